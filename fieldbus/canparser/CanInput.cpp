/*
 * Decodes one value out of the 64 data bits of a CAN frame and keeps it as a live channel. A frame
 * goes through newData, which decodes it, stores the result and hands it on to a linked vehicle
 * parameter; update puts the timeout value in place when frames stay away. The definition and the
 * channel setup are read from and written to XML, and the written text is cached until something
 * it depends on changes.
 */
#include "CanInput.h"

#include "CanInputsModel.h"
#include "Argument.h"
#include "CanWord.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "lib/Units.h"
#include "XmlAttributes.h"

#include <QDomElement>
#include <QLocale>
#include <QXmlStreamWriter>

#include <cmath>

namespace {

// Two characters long, which getChildName relies on when it cuts them off with mid(2): key "C_Rpm"
// gives the name "Rpm".
const QString kKeyPrefix = QStringLiteral("C_");

} // namespace

CanInput::CanInput()
    : RunChannel(ChannelSetup::FlagCanInput, QString(), 0, QString(), Quantity::None)
{
    def.inputUnit = theUnits.getDefaultUnit(Quantity::None);
    // Made with the input, in the thread that makes it (an import's worker):
    // connecting tens of thousands as they join the list held the window.
    connect(this, &AbstractChannel::signal_setupChanged, this, [this] {
        // Counted before the owner is told, so an owner that asks for savedText() in its slot gets
        // text made from the new setup.
        ++setupVersion;
        if (owner)
            owner->slot_inputSetupChanged(this);
    });
}

CanInput::CanInput(CanInput* source)
    : CanInput()
{
    def = source->def;
    *setup = *source->setup;
    // Set after the assignment, so the copy carries exactly this flag whatever the source's setup
    // had.
    setup->flags = ChannelSetup::FlagCanInput;
    emit setup->signal_setupChanged();
}

// savedTextCurrent uses this to notice an edited definition: a new saved field must be compared
// here too, or the old text would be kept.
bool operator==(const CanInputDefinition& a, const CanInputDefinition& b)
{
    return a.channelId == b.channelId && a.canMask == b.canMask && a.canId == b.canId
        && a.compoundMessage == b.compoundMessage && a.compoundId == b.compoundId
        && a.compoundIdBitOffset == b.compoundIdBitOffset && a.compoundIdBitCount == b.compoundIdBitCount
        && a.bitCount == b.bitCount && a.byteOffset == b.byteOffset && a.bitOffset == b.bitOffset
        && a.endianness == b.endianness && a.isSigned == b.isSigned && a.multiplier == b.multiplier
        && a.divider == b.divider && a.offset == b.offset && a.inputUnit == b.inputUnit
        && a.timeoutEnable == b.timeoutEnable && a.timeoutTime == b.timeoutTime && a.timeoutValue == b.timeoutValue
        && a.vehicleParamId == b.vehicleParamId;
}

QString CanInput::getChildName() const
{
    return setup ? setup->key.mid(2) : QString();
}

void CanInput::setChildName(const QString& name)
{
    setup->key = kKeyPrefix + name;
    emit setup->signal_keyChanged();
}

// Packs channel and identifier into one number: the lowest bit of channelId goes to bit 31 and the
// low 29 bits of canId stay below, so channel 1 with 0x123 gives 0x80000123. canMask has no part
// in it.
quint32 CanInput::parsingMapKey() const
{
    return (quint32(def.channelId) << 31) | (quint32(def.canId) & 0x1FFFFFFFu);
}

double CanInput::parseData(quint64 data, bool* ok) const
{
    const uint64_t word = CanWord::orderedWord(data, def.endianness);
    if (def.compoundMessage
        && !CanWord::compoundMatches(word, def.compoundIdBitOffset, def.compoundIdBitCount, def.compoundId)) {
        if (ok)
            *ok = false;
        return std::nan("");
    }
    // Counted in bits of the ordered word: byte offset 2 with bit offset 4 starts at bit 20.
    const int start = def.byteOffset * 8 + def.bitOffset;
    const double raw = CanWord::extractField(word, start, def.bitCount, def.isSigned);
    const double unitFactor = def.inputUnit ? def.inputUnit->factor : 1.0;
    const double unitOffset = def.inputUnit ? def.inputUnit->offset : 0.0;
    if (ok)
        *ok = true;
    // Scaled in the input unit first, then converted out of it: raw 100 with multiplier 1, divider
    // 2 and offset 0 is 50, and a unit of factor 1.8 and offset 32 makes that (50 - 32) / 1.8 =
    // 10. A zero divider gives infinity or NaN, which newData passes through nonFinite.screen.
    return ((raw * def.multiplier / def.divider) + def.offset - unitOffset) / unitFactor;
}

// False means the frame carried another compound id; the value and lastFrameAt are then left as
// they were.
bool CanInput::newData(quint64 data, qint64 timestamp)
{
    bool ok = false;
    const double parsed = parseData(data, &ok);
    if (!ok)
        return false;
    const double value = nonFinite.screen(parsed, this);
    setData(value, timestamp);
    if (def.vehicleParamId >= 0) {
        if (RunChannel* param = theChannels.getVehicleParam(def.vehicleParamId))
            param->setData(getValue(), timestamp);
    }
    receivedFlag = true;
    lastFrameAt = timestamp;
    return true;
}

void CanInput::update(qint64 now)
{
    if (!def.timeoutEnable)
        return;
    double value = 0.0;
    qint64 last = 0;
    getTimestampedData(value, last);
    // Times are in milliseconds, timeoutTime in seconds: with 1.5 and a last value at 10000, 11500
    // is still in time and 11501 is not. `now` must come from the same clock as newData's
    // timestamps.
    if (double(now - last) <= def.timeoutTime * 1000.0)
        return;
    // Cleared before the comparison below, so it falls even when the channel already holds the
    // timeout value and nothing is stored.
    receivedFlag = false;
    if (!std::isnan(value) && value == def.timeoutValue)
        return;
    setData(def.timeoutValue, now);
    if (def.vehicleParamId >= 0) {
        if (RunChannel* param = theChannels.getVehicleParam(def.vehicleParamId))
            param->setData(def.timeoutValue, now);
    }
}

QString CanInput::canIdAndCompoundString() const
{
    // toUpper also raises the prefix, so it is put back: 427 goes from "0x1ab" over "0X1AB" to
    // "0x1AB".
    QString text = QStringLiteral("0x%1").arg(quint32(def.canId), 0, 16).toUpper().replace(QLatin1String("0X"),
                                                                                               QLatin1String("0x"));
    if (def.compoundMessage)
        text += QStringLiteral(", C:%1").arg(def.compoundId);
    return text;
}

QString CanInput::timeoutString() const
{
    if (!def.timeoutEnable)
        return QString();
    return tr("after") + QStringLiteral(" %1s ").arg(def.timeoutTime, 0, 'g', 6) + tr("set")
           + QStringLiteral(" %1").arg(setup->getStringWithUnitFromValue(def.timeoutValue));
}

// ---------------------------------------------------------------- XML

void CanInput::parseDomElement(const QDomElement* element)
{
    // Read first, because the unit below is looked up by the quantity the setup holds.
    const QDomElement setupElement = element->firstChildElement(QStringLiteral("variableSetup"));
    if (!setupElement.isNull())
        setup->parseChannelDomElement(&setupElement);
    {
        const Unit* unit = theUnits.getUnitByQuantityAndName(setup->quantity, element->attribute(QStringLiteral("inputUnit")));
        def.inputUnit = unit ? unit : theUnits.getDefaultUnit(setup->quantity);
    }
    def.channelId = XmlAttributes::intOf(element, QStringLiteral("channelId"), 0);
    // Read as unsigned, since a mask with bit 31 set, such as 4294967295, does not fit the int of
    // intOf. Without the attribute the mask stays as it was.
    if (element->hasAttribute(QStringLiteral("canMask"))) {
        bool ok = false;
        const uint mask = element->attribute(QStringLiteral("canMask")).toUInt(&ok);
        def.canMask = ok ? mask : 0;
    }
    def.canId = XmlAttributes::intOf(element, QStringLiteral("canId"), 0);
    def.compoundMessage = XmlAttributes::intOf(element, QStringLiteral("compoundMessage"), 0) != 0;
    def.compoundId = XmlAttributes::intOf(element, QStringLiteral("compoundId"), 0);
    def.bitCount = XmlAttributes::intOf(element, QStringLiteral("bitCount"), 0);
    def.byteOffset = XmlAttributes::intOf(element, QStringLiteral("byteOffset"), 0);
    def.bitOffset = XmlAttributes::intOf(element, QStringLiteral("bitOffset"), 0);
    // Only 1 selects little endian here, and signed below. The writer stores the enumerators' own
    // numbers, so those two must be 1 for a reload to match.
    def.endianness = XmlAttributes::intOf(element, QStringLiteral("endianness"), 0) == 1 ? Endianness_little : Endianness_big;
    def.isSigned = XmlAttributes::intOf(element, QStringLiteral("isSigned"), 0) == 1 ? Signedness_signed : Signedness_unsigned;
    def.multiplier = XmlAttributes::doubleOf(element, QStringLiteral("multiplier"));
    def.divider = XmlAttributes::doubleOf(element, QStringLiteral("divider"));
    def.offset = XmlAttributes::doubleOf(element, QStringLiteral("offset"));
    def.timeoutEnable = XmlAttributes::intOf(element, QStringLiteral("timeoutEnable"), 0) != 0;
    def.timeoutTime = XmlAttributes::doubleOf(element, QStringLiteral("timeoutTime"));
    def.timeoutValue = XmlAttributes::doubleOf(element, QStringLiteral("timeoutValue"));
    // Without the attribute the id is 8 bits wide, at bits 56 to 63 for big endian and 0 to 7
    // otherwise, so the endianness has to be read before this.
    if (element->hasAttribute(QStringLiteral("compoundIdBitCount"))) {
        def.compoundIdBitCount = XmlAttributes::intOf(element, QStringLiteral("compoundIdBitCount"), 0);
        def.compoundIdBitOffset = XmlAttributes::intOf(element, QStringLiteral("compoundIdBitOffset"), 0);
    } else {
        // Files from before the position was configurable: data byte 0.
        def.compoundIdBitOffset = def.endianness == Endianness_big ? 56 : 0;
        def.compoundIdBitCount = 8;
    }
    // -1 stands for no linked parameter, which newData and update test for; 0 would already link
    // one.
    def.vehicleParamId = element->hasAttribute(QStringLiteral("vehicleParamId"))
                             ? XmlAttributes::intOf(element, QStringLiteral("vehicleParamId"), 0)
                             : -1;
    // Comes after the setup was read, so that it replaces any sampling found there.
    if (element->hasAttribute(QStringLiteral("analysisMode")))
        setup->sampling = static_cast<SamplingMode>(XmlAttributes::intOf(element, QStringLiteral("analysisMode"), 0));
}

// Attribute names must match those in parseDomElement, which reads all of them but `name`. They
// have to come before the variableSetup child, as the stream writer takes attributes only right
// after a start element.
void CanInput::writeSetupToXmlStream(QXmlStreamWriter& writer) const
{
    writer.writeStartElement(QStringLiteral("canInput"));
    writer.writeAttribute(QStringLiteral("name"), getChildName());
    writer.writeAttribute(QStringLiteral("channelId"), QString::number(def.channelId));
    writer.writeAttribute(QStringLiteral("canMask"), QString::number(def.canMask));
    writer.writeAttribute(QStringLiteral("canId"), QString::number(def.canId));
    writer.writeAttribute(QStringLiteral("compoundMessage"), QString::number(def.compoundMessage ? 1 : 0));
    writer.writeAttribute(QStringLiteral("compoundId"), QString::number(def.compoundId));
    writer.writeAttribute(QStringLiteral("compoundIdBitOffset"), QString::number(def.compoundIdBitOffset));
    writer.writeAttribute(QStringLiteral("compoundIdBitCount"), QString::number(def.compoundIdBitCount));
    writer.writeAttribute(QStringLiteral("bitCount"), QString::number(def.bitCount));
    writer.writeAttribute(QStringLiteral("byteOffset"), QString::number(def.byteOffset));
    writer.writeAttribute(QStringLiteral("bitOffset"), QString::number(def.bitOffset));
    writer.writeAttribute(QStringLiteral("endianness"), QString::number(int(def.endianness)));
    writer.writeAttribute(QStringLiteral("isSigned"), QString::number(int(def.isSigned)));
    // Shortest round-trip text: a reload gives the same doubles.
    writer.writeAttribute(QStringLiteral("multiplier"), XmlAttributes::numberText(def.multiplier));
    writer.writeAttribute(QStringLiteral("divider"), XmlAttributes::numberText(def.divider));
    writer.writeAttribute(QStringLiteral("offset"), XmlAttributes::numberText(def.offset));
    writer.writeAttribute(QStringLiteral("inputUnit"), def.inputUnit ? def.inputUnit->name : QString());
    writer.writeAttribute(QStringLiteral("timeoutEnable"), QString::number(def.timeoutEnable ? 1 : 0));
    writer.writeAttribute(QStringLiteral("timeoutTime"), XmlAttributes::numberText(def.timeoutTime));
    writer.writeAttribute(QStringLiteral("timeoutValue"), XmlAttributes::numberText(def.timeoutValue));
    writer.writeAttribute(QStringLiteral("vehicleParamId"), QString::number(def.vehicleParamId));
    writer.writeStartElement(QStringLiteral("variableSetup"));
    setup->writeSetupToXmlStream(writer);
    writer.writeEndElement();
    writer.writeEndElement();
}

// The key is compared on its own because setChildName announces a new name with signal_keyChanged,
// and the definition by value because assigning it raises no signal.
bool CanInput::savedTextCurrent() const
{
    // An alarm gate names another channel, which may be renamed without this
    // input hearing of it: its text is made afresh each time.
    return !savedTextBytes.isEmpty() && savedTextVersion == setupVersion && savedTextDefinition == def
        && savedTextKey == setup->key && setup->alarmGate->getType() == ArgumentType_null;
}

const QByteArray& CanInput::savedText()
{
    if (savedTextCurrent())
        return savedTextBytes;
    // Written inside the file's root, so that the indentation is the file's;
    // the root's own tags are cut off.
    QByteArray bytes;
    QXmlStreamWriter writer(&bytes);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(QStringLiteral("canInputs"));
    writeSetupToXmlStream(writer);
    writer.writeEndElement();
    const QByteArray open = "<canInputs>";
    const qsizetype begin = bytes.indexOf(open) + open.size();
    const qsizetype end = bytes.lastIndexOf("\n</canInputs>");
    // What remains starts with the line break before the canInput element and ends without one, so
    // such texts can be put one after another.
    savedTextBytes = bytes.mid(begin, end - begin);
    // Stored together with the text, since savedTextCurrent judges it by these three. The caller
    // gets a reference to the member, whose content changes when the text is next rebuilt.
    savedTextDefinition = def;
    savedTextKey = setup->key;
    savedTextVersion = setupVersion;
    return savedTextBytes;
}
