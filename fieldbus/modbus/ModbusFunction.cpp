/*
 * Builds the request frame of one Modbus transaction, checks the reply and publishes the result as
 * this channel's value. The frame from generateQuery is sent and its reply given to parseResponse;
 * an empty frame means a refusal, whose reason waits in refusalText for refuseTransaction. For
 * writes the two steps share sourceValue and writtenValue, which a query stores and the echo is
 * checked against. Replies, refusals and an absent port all end in finish, and a failure passes
 * NaN to setData.
 */
#include "ModbusFunction.h"

#include "Argument.h"
#include "ChannelSetup.h"
#include "lib/Tools.h"
#include "lib/Units.h"
#include "XmlAttributes.h"

#include <QDebug>
#include <QDomElement>
#include <QLocale>

#include <cmath>

namespace {

const QString kKeyPrefix = QStringLiteral("M_");

// The frame's CRC as it goes on the wire: low-order byte first.
void appendCrc(QByteArray& frame)
{
    const uint16_t crc = Tools::crc16(reinterpret_cast<unsigned char*>(frame.data()),
                                      static_cast<unsigned short>(frame.size()));
    // parseResponse joins the last two bytes in this same order before it compares them with
    // crc16, so the two must change together.
    frame.append(char(crc >> 8));
    frame.append(char(crc & 0xFF));
}

} // namespace

ModbusFunction::ModbusFunction(QObject* parent)
    : RunChannel(ChannelSetup::FlagModbusInput, QString(), 0, QString(), Quantity::None)
{
    if (parent)
        setParent(parent);
    argument = new Argument(this);
    inputUnit = theUnits.getDefaultUnit(Quantity::None);
    outputUnit = theUnits.getDefaultUnit(Quantity::None);
}

ModbusFunction::~ModbusFunction() = default;

// Skips the two characters of kKeyPrefix; a prefix of another length needs another number here.
QString ModbusFunction::getChildName() const
{
    return setup ? setup->key.mid(2) : QString();
}

void ModbusFunction::setChildName(const QString& name)
{
    setup->key = kKeyPrefix + name;
    emit setup->signal_keyChanged();
}

// Returns an 8-byte frame, or an empty one with the reason in refusalText. That text is cleared at
// each call, previews included, so refuseTransaction reports what the latest call left.
QByteArray ModbusFunction::generateQuery(bool preview)
{
    refusalText.clear();
    const int code = int(functionCode);
    if (code < 1 || code > 6) {
        refusalText = QStringLiteral("Unsupported function code %1").arg(code);
        return QByteArray();
    }
    QByteArray frame(6, '\0');
    frame[0] = char(slaveId & 0xFF);
    frame[1] = char(code & 0xFF);
    frame[2] = char((address >> 8) & 0xFF);
    frame[3] = char(address & 0xFF);
    if (code <= 4) {
        // Reads ask for a quantity of one coil or register, which is why parseResponse accepts one
        // data byte or one register and no more.
        frame[4] = 0x00;
        frame[5] = 0x01;
    } else {
        const double s = argument ? argument->getValue() : qQNaN();
        // A source without a finite value must not reach the device as some number, so the write
        // is refused before any scaling.
        if (!std::isfinite(s)) {
            refusalText = QStringLiteral("Source value not available: nothing written");
            return QByteArray();
        }
        const Unit* unit = outputUnit ? outputUnit : theUnits.getDefaultUnit(Quantity::None);
        const double u = unit ? unit->getUnitValue(s) : s;
        // The offset is added before scaling, while parseResponse adds it after. 25 with offset
        // 40, multiplier 10 and divider 1 writes 650.
        const double r = (u + offset) * multiplier / divider;
        quint16 word = 0;
        // Clipping comes before the cast because converting NaN or a number outside 0 to 65535 to
        // quint16 is undefined. Fractions are cut off: 650.9 writes 650.
        if (std::isnan(r) || r < 0)
            word = 0;
        else if (r > 65535)
            word = 65535;
        else
            word = quint16(r);
        // A preview leaves both values alone; otherwise one made between a write and its reply
        // would break the comparison with the echo.
        if (!preview) {
            sourceValue = s;
            writtenValue = word;
        }
        frame[4] = char(word >> 8);
        frame[5] = char(word & 0xFF);
    }
    appendCrc(frame);
    return frame;
}

// The request without its CRC and, for writes, without the value: those bytes stay 0, so the
// result does not change with the source. It reads no argument and stores nothing, unlike
// generateQuery.
QByteArray ModbusFunction::querySignatureFrame() const
{
    QByteArray frame(8, '\0');
    frame[0] = char(slaveId & 0xFF);
    frame[1] = char(int(functionCode) & 0xFF);
    frame[2] = char((address >> 8) & 0xFF);
    frame[3] = char(address & 0xFF);
    frame[5] = int(functionCode) <= 4 ? 0x01 : 0x00;
    return frame;
}

QString ModbusFunction::exceptionText(int code)
{
    switch (code) {
    case 1: return QStringLiteral("illegal function");
    case 2: return QStringLiteral("illegal data address");
    case 3: return QStringLiteral("illegal data value");
    case 4: return QStringLiteral("server device failure");
    case 5: return QStringLiteral("acknowledge");
    case 6: return QStringLiteral("server device busy");
    case 8: return QStringLiteral("memory parity error");
    case 10: return QStringLiteral("gateway path unavailable");
    case 11: return QStringLiteral("gateway target device failed to respond");
    default: return QStringLiteral("unknown");
    }
}

// Returns true when the reply is accepted. On each failure `value` stays NaN, and finish publishes
// the outcome either way. For a write, the non-preview generateQuery of the same transaction must
// have run before.
bool ModbusFunction::parseResponse(const QByteArray& response, qint64 timestamp, double& value)
{
    value = qQNaN();
    const auto* b = reinterpret_cast<const unsigned char*>(response.constData());
    const int n = int(response.size());
    const int code = int(functionCode);
    QString failure;
    // The shortest valid reply is an exception: slave, function, exception code and two CRC bytes.
    // The check also keeps the indexing below within the data.
    if (n < 5) {
        failure = QStringLiteral("Response too short");
    } else {
        QByteArray body = response.left(n - 2);
        const uint16_t crc = Tools::crc16(reinterpret_cast<unsigned char*>(body.data()),
                                          static_cast<unsigned short>(body.size()));
        const uint16_t received = uint16_t(b[n - 2] << 8 | b[n - 1]);
        // The CRC comes first, since no other byte means anything in a damaged frame. The
        // exception test precedes the function comparison, which would report the raised code as a
        // mismatch: a refused read 3 answers 0x83.
        if (crc != received)
            failure = QStringLiteral("CRC error");
        else if (int(b[0]) != slaveId)
            failure = QStringLiteral("Slave ID mismatch");
        else if (int(b[1]) == code + 0x80)
            failure = QStringLiteral("Exception: ") + exceptionText(b[2]);
        else if (int(b[1]) != code)
            failure = QStringLiteral("Function code mismatch");
        else if (code == 1 || code == 2 || code == 3 || code == 4) {
            const bool bits = code <= 2;
            // Slave, function and byte count, then one byte of bits or two of a register, then the
            // CRC: 6 or 7 bytes.
            if (n != (bits ? 6 : 7))
                failure = QStringLiteral("Invalid response length");
            else if (b[2] != (bits ? 1 : 2))
                failure = QStringLiteral("Response length mismatch");
            else {
                const double raw = bits ? double(b[3]) : double(quint16(b[3] << 8 | b[4]));
                // Register 250 with multiplier 1, divider 10 and offset -40 gives 25 - 40 = -15 in
                // the input unit, converted to SI below.
                const double v = raw * multiplier / divider + offset;
                const Unit* unit = inputUnit ? inputUnit : theUnits.getDefaultUnit(Quantity::None);
                value = nonFinite.screen(unit ? unit->getSIValue(v) : v, this);
                if (std::isnan(value))
                    failure = QStringLiteral("No finite value: check the multiplier and the divider");
            }
        } else if (code == 5 || code == 6) {
            if (n != 8)
                failure = QStringLiteral("Invalid response length");
            else if (quint16(b[4] << 8 | b[5]) != writtenValue)
                failure = QStringLiteral("Data write confirmation mismatch");
            else
                value = sourceValue;
        } else {
            qDebug() << "not supported Modbus function";
            failure = QStringLiteral("Unsupported function code %1").arg(code);
        }
    }
    finish(response, failure, value, timestamp);
    return failure.isEmpty();
}

void ModbusFunction::refuseTransaction(qint64 timestamp)
{
    finish(QByteArray(), refusalText, qQNaN(), timestamp);
}

void ModbusFunction::markPortAway(qint64 timestamp)
{
    finish(QByteArray(), QStringLiteral("Port not available"), qQNaN(), timestamp);
}

// The common end of a transaction. The texts are made and emitted just when enabled, but setData
// runs regardless, so failures reach the channel as NaN too.
void ModbusFunction::finish(const QByteArray& response, const QString& failure, double value, qint64 timestamp)
{
    if (responseTextsEnabled) {
        QString hex = Tools::hexStringFromByteArray(response);
        emit signal_responseString(hex);
        QString text = failure.isEmpty() ? QStringLiteral("OK, value = ") + QString::number(value, 'g', 6) : failure;
        emit signal_responseInterpretation(text);
    }
    setData(value, timestamp);
}

void ModbusFunction::parseDomElement(const QDomElement* element)
{
    // Read first because the input unit is looked up by setup->quantity, which this element may
    // change.
    const QDomElement setupElement = element->firstChildElement(QStringLiteral("variableSetup"));
    if (!setupElement.isNull())
        setup->parseChannelDomElement(&setupElement);
    slaveId = XmlAttributes::intOf(element, QStringLiteral("slaveId"));
    functionCode = static_cast<ModbusFunctionCode>(XmlAttributes::intOf(element, QStringLiteral("functionCode")));
    address = XmlAttributes::intOf(element, QStringLiteral("address"));
    responseWaitTime = XmlAttributes::doubleOf(element, QStringLiteral("responseWaitTime"));
    // When present, this attribute overrides the sampling mode that the nested setup has just
    // given.
    if (element->hasAttribute(QStringLiteral("analysisMode")))
        setup->sampling = static_cast<SamplingMode>(XmlAttributes::intOf(element, QStringLiteral("analysisMode")));
    inputUnit = theUnits.getUnitByQuantityAndName(setup->quantity, element->attribute(QStringLiteral("inputUnit")));
    // Likewise before the output unit, whose lookup needs the argument's quantity.
    const QDomElement argumentElement = element->firstChildElement(QStringLiteral("argument"));
    if (!argumentElement.isNull())
        argument->parseDomElement(&argumentElement);
    outputUnit =
        theUnits.getUnitByQuantityAndName(argument->quantity, element->attribute(QStringLiteral("outputUnit")));
    multiplier = XmlAttributes::doubleOf(element, QStringLiteral("multiplier"));
    divider = XmlAttributes::doubleOf(element, QStringLiteral("divider"));
    offset = XmlAttributes::doubleOf(element, QStringLiteral("offset"));
}

void ModbusFunction::writeSetupToDomElement(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("name"), getChildName());
    element->setAttribute(QStringLiteral("slaveId"), slaveId);
    element->setAttribute(QStringLiteral("functionCode"), int(functionCode));
    element->setAttribute(QStringLiteral("address"), address);
    element->setAttribute(QStringLiteral("responseWaitTime"), XmlAttributes::numberText(responseWaitTime));
    // Units are stored by name, and a null unit as empty text; parseDomElement finds them again by
    // quantity and name.
    element->setAttribute(QStringLiteral("inputUnit"), inputUnit ? inputUnit->name : QString());
    QDomElement argumentElement = element->ownerDocument().createElement(QStringLiteral("argument"));
    argument->writeToDomElement(&argumentElement);
    element->appendChild(argumentElement);
    element->setAttribute(QStringLiteral("outputUnit"), outputUnit ? outputUnit->name : QString());
    element->setAttribute(QStringLiteral("multiplier"), XmlAttributes::numberText(multiplier));
    element->setAttribute(QStringLiteral("divider"), XmlAttributes::numberText(divider));
    element->setAttribute(QStringLiteral("offset"), XmlAttributes::numberText(offset));
    QDomElement setupElement = element->ownerDocument().createElement(QStringLiteral("variableSetup"));
    setup->writeSetupToDomElement(&setupElement);
    element->appendChild(setupElement);
}

QString ModbusFunction::getModbusValueString() const
{
    return getDataTranslatedWithUnit();
}

// Has the argument look up its source channel again; generateQuery takes the value to write from
// it.
void ModbusFunction::updateArgumentPointer()
{
    argument->updateChannelPointer();
}
