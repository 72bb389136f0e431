/*
 * Turns the bytes of a protocol line into values and values back into reply text, keeping no state
 * between calls. ServerThread passes each line, its LF removed, to isHttpLine first. A PASSWD line
 * then goes through passwordWord to digestMatches, while the words of other commands go through
 * percentDecode, parseNumber or parseIndex. formatValue and percentEncode write the replies.
 */
#include "RemoteProtocol.h"

#include <QList>
#include <QLocale>

#include <cmath>

namespace RemoteProtocol {

namespace {

// Gives -1 for a byte that is no hexadecimal digit, so callers test the sign before they use the
// result.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

QByteArray percentEncode(const QByteArray& bytes)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(bytes.size() * 3);
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xE9 would be negative and index before the table;
        // unsigned, it gives hex[14] and hex[9], "%E9".
        const auto b = static_cast<unsigned char>(c);
        const bool unreserved = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9')
                                || b == '-' || b == '.' || b == '_' || b == '~';
        if (unreserved) {
            out.append(c);
        } else {
            out.append('%');
            out.append(hex[b >> 4]);
            out.append(hex[b & 0x0F]);
        }
    }
    return out;
}

QByteArray percentDecode(const QByteArray& word)
{
    QByteArray out;
    out.reserve(word.size());
    for (int i = 0; i < word.size(); ++i) {
        // Both digits must lie inside the word: "%4" at its end is copied as it stands.
        if (word.at(i) == '%' && i + 2 < word.size() && hexValue(word.at(i + 1)) >= 0
            && hexValue(word.at(i + 2)) >= 0) {
            out.append(char(hexValue(word.at(i + 1)) * 16 + hexValue(word.at(i + 2))));
            // Steps over the digits, so decoded output is never decoded again: "%2541" gives
            // "%41", not "A".
            i += 2;
        } else {
            out.append(word.at(i));
        }
    }
    return out;
}

QByteArray formatValue(double value)
{
    if (std::isnan(value))
        return QByteArrayLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QByteArrayLiteral("inf") : QByteArrayLiteral("-inf");
    // Qt formats in the C locale whatever the process locale says, which
    // printf would not; 'g' with six significant digits is printf's %g,
    // except that Qt drops the sign of a negative zero.
    if (value == 0.0)
        return std::signbit(value) ? QByteArrayLiteral("-0") : QByteArrayLiteral("0");
    return QByteArray::number(value, 'g', 6);
}

bool parseNumber(const QByteArray& word, double* value)
{
    bool ok = false;
    const double parsed = word.trimmed().toDouble(&ok);
    // On failure the caller's variable keeps its old value.
    if (ok)
        *value = parsed;
    return ok;
}

bool parseIndex(const QByteArray& word, int* index)
{
    bool ok = false;
    const int parsed = word.toInt(&ok, 10);
    if (ok)
        *index = parsed;
    return ok;
}

bool digestMatches(const QByteArray& word, const QByteArray& digest)
{
    // An empty digest matches nothing, not even an empty word.
    if (digest.size() != 32)
        return false;
    if (word.size() == 32)
        return word == digest;
    if (word.size() == 64) {
        // QByteArray::fromHex skips invalid characters instead of failing, so each one is checked
        // first.
        for (const char c : word) {
            if (hexValue(c) < 0)
                return false;
        }
        return QByteArray::fromHex(word) == digest;
    }
    return false;
}

QByteArray passwordWord(const QByteArray& line)
{
    static const QByteArray head = QByteArrayLiteral("PASSWD ");
    if (!line.startsWith(head))
        return QByteArray();
    QByteArray rest = line.mid(head.size());
    // One byte beyond a digest's length can only be the CR of a CRLF line end. With exactly 32
    // bytes, a final CR belongs to the raw digest and stays.
    if ((rest.size() == 33 || rest.size() == 65) && rest.endsWith('\r'))
        rest.chop(1);
    if (rest.size() == 32 || rest.size() == 64)
        return rest;
    rest.replace('\r', QByteArray());
    return rest.split(' ').first();
}

bool rawDigestFitsOneLine(const QByteArray& digest)
{
    return !digest.contains('\n');
}

bool isHttpLine(const QByteArray& line)
{
    const QList<QByteArray> words = line.trimmed().split(' ');
    // "METHOD target HTTP/1.1", also HTTP/2's "PRI * HTTP/2.0".
    if (words.size() >= 3 && words.last().startsWith("HTTP/"))
        return true;
    // "Name: value": no command of this protocol holds a colon in its first word.
    const QByteArray& first = words.first();
    // "Host: x" has its colon at 4, and the four bytes before it are checked below; a missing or
    // leading colon makes it no header.
    const int colon = first.indexOf(':');
    if (colon <= 0)
        return false;
    for (int i = 0; i < colon; ++i) {
        const char c = first.at(i);
        const bool token = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        if (!token)
            return false;
    }
    return true;
}

} // namespace RemoteProtocol
