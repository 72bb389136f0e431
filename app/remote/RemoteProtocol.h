#pragma once

#include <QByteArray>

// The text forms of the remote-control line protocol, kept apart from the
// server so they can be checked against independent implementations.
namespace RemoteProtocol {

// Longest line a client may send; a longer one closes its connection.
constexpr int maxLineLength = 64 * 1024;

// Every byte except letters, digits, "-", ".", "_" and "~" as "%" and two
// upper-case hexadecimal digits.
QByteArray percentEncode(const QByteArray& bytes);
// Each "%" followed by two hexadecimal digits stands for one byte; every other
// byte, a lone "%" included, stands for itself.
QByteArray percentDecode(const QByteArray& word);
// A value as printf's "%g" writes it in the C locale ("nan", "inf", "-inf").
QByteArray formatValue(double value);
// C-locale floating-point text, surrounding white space ignored.
bool parseNumber(const QByteArray& word, double* value);
// A decimal integer.
bool parseIndex(const QByteArray& word, int* index);
// The SHA-256 digest of the password's UTF-8 bytes, sent either as its 32 raw
// bytes or as 64 hexadecimal digits (either case).
bool digestMatches(const QByteArray& word, const QByteArray& digest);
// The digest word of a "PASSWD" line, the line as received without its LF
// (its CR bytes still in it). A raw digest may hold a space or a CR byte: the
// 32 bytes after "PASSWD " are the digest (a CR after them ends the line).
// Any other line gives its second word, as every other command is read.
QByteArray passwordWord(const QByteArray& line);
// A raw digest with an LF byte ends its line early: such a password can only
// be confirmed in the hexadecimal form.
bool rawDigestFitsOneLine(const QByteArray& digest);
// An HTTP request line ("POST / HTTP/1.1") or header line ("Host: ..."):
// no client of this protocol sends one, a web browser's request does.
bool isHttpLine(const QByteArray& line);

} // namespace RemoteProtocol
