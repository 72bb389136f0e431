/*
 * Converts between a channel's settings and the bytes on a serial line. encodeCommand() makes the
 * bytes of a command; decodeReply() goes the other way, letting readNumber() isolate the number
 * and one of three readers parse it, then applying scaling and the unit. A reply is taken whole or
 * refused: leftover characters, a second line or a number out of range make it fail. The XML
 * methods load and store the same settings that decoding uses.
 */
#include "SerialInputChannel.h"

#include "ChannelSetup.h"
#include "lib/Units.h"
#include "XmlAttributes.h"

#include <QDebug>
#include <QDomElement>
#include <QLocale>

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

const QString kKeyPrefix = QStringLiteral("S_");

// Gives -1 for a character that is no hexadecimal digit; one caller refuses the text on it, the
// other skips the character.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

QByteArray trimmed(const QByteArray& bytes)
{
    qsizetype start = 0;
    qsizetype end = bytes.size();
    while (start < end && isSpace(bytes.at(start)))
        ++start;
    while (end > start && isSpace(bytes.at(end - 1)))
        --end;
    return bytes.mid(start, end - start);
}

bool readDecimal(const QByteArray& reply, double* number)
{
    const QByteArray text = trimmed(reply);
    if (text.isEmpty())
        return false;
    // This filter keeps out forms that strtod would accept, such as "inf", "nan" and "0x1A".
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E'))
            return false;
    }
    // strtod in the C locale the program runs in; the whole text must be
    // the number.
    const QByteArray terminated = text + '\0';
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old ERANGE would refuse a
    // good number.
    errno = 0;
    const double value = std::strtod(terminated.constData(), &end);
    // The end pointer must reach the end of the text: "12-3" stops after "12" and is refused.
    // "1e999" fails by ERANGE.
    if (end != terminated.constData() + text.size() || errno == ERANGE || !std::isfinite(value))
        return false;
    *number = value;
    return true;
}

bool readHexadecimal(const QByteArray& reply, double* number)
{
    QByteArray text = trimmed(reply);
    if (text.startsWith("0x") || text.startsWith("0X"))
        text = text.mid(2);
    if (text.isEmpty())
        return false;
    quint64 value = 0;
    for (char c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return false;
        value = value * 16 + quint64(d);
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // Leading zeros do no harm, and "1F" gives 1 * 16 + 15 = 31.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    *number = double(value);
    return true;
}

bool readBinary(const QByteArray& reply, bool bigEndian, double* number)
{
    if (reply.isEmpty())
        return false;
    quint64 value = 0;
    for (qsizetype i = 0; i < reply.size(); ++i) {
        // Bytes are taken with the most significant first: 01 02 is 258 in big endian and 513 in
        // little endian.
        const quint8 b = quint8(reply.at(bigEndian ? i : reply.size() - 1 - i));
        value = (value << 8) | b;
        // The limit is on the value, not the length, so more than four bytes pass if the excess
        // high bytes are zero.
        if (value > 0xFFFFFFFFull)
            return false;
    }
    *number = double(value);
    return true;
}

} // namespace

SerialInputChannel::SerialInputChannel()
    : RunChannel(ChannelSetup::FlagSerialInput, QString(), 0, QString(), Quantity::None)
{
    inputUnit = theUnits.getDefaultUnit(Quantity::None);
}

SerialInputChannel::~SerialInputChannel() = default;

QString SerialInputChannel::getChildName() const
{
    // Drops the two characters of the "S_" prefix that setChildName() puts in front.
    return setup ? setup->key.mid(2) : QString();
}

void SerialInputChannel::setChildName(const QString& name)
{
    setup->key = kKeyPrefix + name;
    emit setup->signal_keyChanged();
}

QByteArray SerialInputChannel::encodeCommand(const QString& command, int commandFormat, int newLineType)
{
    QByteArray body;
    const QByteArray latin = command.toLatin1();
    if (commandFormat == CommandFormat_text) {
        body = latin;
    } else if (commandFormat == CommandFormat_binaryHexadecimal) {
        QList<int> digits;
        // Characters that are no hexadecimal digits count as separators and are skipped.
        for (char c : latin) {
            const int d = hexDigit(c);
            if (d >= 0)
                digits.append(d);
        }
        // Paired from the end: an odd first digit stands alone.
        qsizetype i = 0;
        // "123" becomes the bytes 01 23, and so does "1 23", because the separators are already
        // gone.
        if (digits.size() % 2 == 1) {
            body.append(char(digits.at(0)));
            i = 1;
        }
        for (; i + 1 < digits.size(); i += 2)
            body.append(char(digits.at(i) << 4 | digits.at(i + 1)));
    }
    // The line end is added to binary commands too; a type other than these two adds nothing.
    if (newLineType == NewLineType_CR)
        body.append('\r');
    else if (newLineType == NewLineType_CRLF)
        body.append("\r\n");
    return body;
}

bool SerialInputChannel::isTextFormat(int replyFormat)
{
    return replyFormat == ReplyFormat_textDecimal || replyFormat == ReplyFormat_textHexadecimal;
}

SerialInputChannel::TextLines SerialInputChannel::textLines(const QByteArray& reply, qsizetype* lineLength)
{
    // For "12\r\n" the line length is 2 and the position after the line end is 4, the whole size,
    // so it is one line.
    qsizetype end = 0;
    while (end < reply.size() && reply.at(end) != '\r' && reply.at(end) != '\n')
        ++end;
    if (lineLength)
        *lineLength = end;
    if (end == reply.size())
        return TextLines::noLineEnd;
    qsizetype after = end + 1;
    // CR LF counts as a single line end; otherwise the LF would look like the start of another
    // line.
    if (reply.at(end) == '\r' && after < reply.size() && reply.at(after) == '\n')
        ++after;
    return after == reply.size() ? TextLines::oneLine : TextLines::moreThanOneLine;
}

bool SerialInputChannel::readNumber(QByteArray reply, int replyFormat, bool removeSpaces, int echoLength,
                                    double* number)
{
    // Line ends and spaces are text: in a binary reply 0x0D, 0x0A and 0x20
    // are bytes of the number like any other.
    if (isTextFormat(replyFormat)) {
        // What follows the line end is another reply (a repeat, or one that
        // came late), and an exchange that holds two cannot tell which one
        // is this channel's.
        qsizetype length = 0;
        if (textLines(reply, &length) == TextLines::moreThanOneLine)
            return false;
        // A reply without a line end is accepted as well: its length is the full size and nothing
        // is cut.
        reply.truncate(length);
        if (removeSpaces)
            reply.replace(" ", "");
    }
    // If the echo covers the whole reply, nothing is left and the readers refuse the empty text.
    if (echoLength > 0)
        reply = echoLength >= reply.size() ? QByteArray() : reply.mid(echoLength);
    switch (replyFormat) {
    case ReplyFormat_textDecimal: return readDecimal(reply, number);
    case ReplyFormat_textHexadecimal: return readHexadecimal(reply, number);
    case ReplyFormat_binaryBigEndian: return readBinary(reply, true, number);
    case ReplyFormat_binaryLittleEndian: return readBinary(reply, false, number);
    default:
        qDebug() << "Unknown serial reply format";
        return false;
    }
}

bool SerialInputChannel::decodeReply(const QByteArray& reply, int replyFormat, bool removeSpaces, bool removeEcho,
                                     double* value) const
{
    double n = 0.0;
    if (!readNumber(reply, replyFormat, removeSpaces, removeEcho ? int(command.size()) : 0, &n))
        return false;
    // Scaling happens in the input unit, before the conversion to SI: 200 with multiplier 1,
    // divider 10 and offset -5 gives 15.
    const double x = n * multiplier / divider + offset;
    const Unit* unit = inputUnit ? inputUnit : theUnits.getDefaultUnit(Quantity::None);
    *value = nonFinite.screen(unit ? unit->getSIValue(x) : x, this);
    // The value has been written even when this returns false, so callers must go by the result.
    return !std::isnan(*value);
}

void SerialInputChannel::parseDomElement(const QDomElement* element)
{
    const QDomElement setupElement = element->firstChildElement(QStringLiteral("variableSetup"));
    if (!setupElement.isNull())
        setup->parseChannelDomElement(&setupElement);
    // The setup is parsed first because the unit name is looked up within its quantity.
    inputUnit = theUnits.getUnitByQuantityAndName(setup->quantity, element->attribute(QStringLiteral("inputUnit")));
    multiplier = XmlAttributes::doubleOf(element, QStringLiteral("multiplier"));
    divider = XmlAttributes::doubleOf(element, QStringLiteral("divider"));
    offset = XmlAttributes::doubleOf(element, QStringLiteral("offset"));
    // When present, this attribute overrides the sampling mode taken from the setup element; when
    // absent, that mode stays.
    if (element->hasAttribute(QStringLiteral("analysisMode")))
        setup->sampling = static_cast<SamplingMode>(element->attribute(QStringLiteral("analysisMode")).toInt());
    command = element->attribute(QStringLiteral("command"));
}

void SerialInputChannel::writeSetupToDomElement(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("name"), getChildName());
    element->setAttribute(QStringLiteral("command"), command);
    element->setAttribute(QStringLiteral("multiplier"), XmlAttributes::numberText(multiplier));
    element->setAttribute(QStringLiteral("divider"), XmlAttributes::numberText(divider));
    element->setAttribute(QStringLiteral("offset"), XmlAttributes::numberText(offset));
    element->setAttribute(QStringLiteral("inputUnit"), inputUnit ? inputUnit->name : QString());
    // The child is created by the document that owns the parent element, so both belong to the
    // same tree.
    QDomElement setupElement = element->ownerDocument().createElement(QStringLiteral("variableSetup"));
    setup->writeSetupToDomElement(&setupElement);
    element->appendChild(setupElement);
}
