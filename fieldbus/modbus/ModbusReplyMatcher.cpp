/*
 * Cuts the bytes received in one wait into checksummed frames and decides which of them answers
 * the current request. The intended cycle is signatureOf() for the query, held() before sending,
 * and take() once the wait is over. The list of outstanding requests links these cycles: take()
 * adds and removes entries, held() reads them, and both drop expired ones first. Times come from
 * the caller and must share one millisecond clock.
 */
#include "ModbusReplyMatcher.h"

#include "lib/Tools.h"

namespace {

bool crcHolds(const QByteArray& frame)
{
    const qsizetype n = frame.size();
    // Slave, function code and two CRC bytes are the least a frame can have.
    if (n < 4)
        return false;
    // A copy, because crc16() takes a pointer to non-const bytes.
    QByteArray body = frame.left(n - 2);
    const auto* b = reinterpret_cast<const unsigned char*>(frame.constData());
    const uint16_t crc
        = Tools::crc16(reinterpret_cast<unsigned char*>(body.data()), static_cast<unsigned short>(body.size()));
    // The first CRC byte on the line is compared as the high one: bytes 0x12 0x34 must equal a
    // result of 0x1234.
    return crc == uint16_t(b[n - 2] << 8 | b[n - 1]);
}

// The length a reply starting at `b` has by its own header, or 0.
qsizetype replyLength(const unsigned char* b, qsizetype available)
{
    if (available < 5)
        return 0;
    const int code = b[1];
    // An exception reply is slave, code, exception code and CRC, whatever was asked.
    if (code & 0x80)
        return 5;
    // A read reply adds its data to five fixed bytes: two registers give a byte count of 4 and a
    // length of 9.
    if (code >= 1 && code <= 4)
        return 5 + b[2];
    if (code == 5 || code == 6)
        return 8;
    return 0;
}

} // namespace

ModbusReplyMatcher::ModbusReplyMatcher(qint64 lateMs)
    : lateMs(lateMs)
{
}

bool ModbusReplyMatcher::signatureOf(const QByteArray& query, Signature* signature)
{
    if (query.size() != 8)
        return false;
    const auto* b = reinterpret_cast<const unsigned char*>(query.constData());
    const int code = b[1];
    const quint16 address = quint16(b[2] << 8 | b[3]);
    const quint16 count = quint16(b[4] << 8 | b[5]);
    signature->slave = b[0];
    signature->code = quint8(code);
    // Coils and inputs are packed eight to a byte, rounded up: 10 coils give (10 + 7) / 8 = 2
    // bytes. Three registers give 6.
    if (code == 1 || code == 2)
        signature->detail = quint16((count + 7) / 8);
    else if (code == 3 || code == 4)
        signature->detail = quint16(2 * count);
    else if (code == 5 || code == 6)
        signature->detail = address;
    else
        return false;
    return true;
}

bool ModbusReplyMatcher::matches(const QByteArray& frame, const Signature& signature)
{
    const auto* b = reinterpret_cast<const unsigned char*>(frame.constData());
    const qsizetype n = frame.size();
    if (n < 5 || b[0] != signature.slave)
        return false;
    // An exception carries neither byte count nor address, so slave and code alone have to
    // identify it.
    if (b[1] == (signature.code | 0x80))
        return n == 5;
    if (b[1] != signature.code)
        return false;
    if (signature.code <= 4)
        return b[2] == signature.detail && n == 5 + qsizetype(b[2]);
    return n == 8 && quint16(b[2] << 8 | b[3]) == signature.detail;
}

QList<QByteArray> ModbusReplyMatcher::splitFrames(const QByteArray& bytes, QByteArray* rest)
{
    QList<QByteArray> frames;
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const qsizetype length = replyLength(b + i, n - i);
        if (length > 0 && i + length <= n) {
            const QByteArray candidate = bytes.mid(i, length);
            if (crcHolds(candidate)) {
                frames.append(candidate);
                i += length;
                continue;
            }
        }
        // No valid frame starts here, so the search moves on by one byte and can find a frame
        // behind noise.
        rest->append(bytes.at(i));
        ++i;
    }
    return frames;
}

void ModbusReplyMatcher::forget(qint64 nowMs)
{
    outstanding.removeIf([this, nowMs](const Request& r) { return nowMs - r.sentMs >= lateMs; });
}

bool ModbusReplyMatcher::held(const Signature& signature, qint64 nowMs, qint64* readyAtMs)
{
    forget(nowMs);
    qint64 ready = nowMs;
    // The latest matching request decides. With lateMs 1000 and a query sent at 5000, the
    // signature is held at 5999 and free at 6000.
    for (const Request& r : std::as_const(outstanding)) {
        if (r.signature == signature)
            ready = qMax(ready, r.sentMs + lateMs);
    }
    if (readyAtMs)
        *readyAtMs = ready;
    return ready > nowMs;
}

ModbusReplyMatcher::Outcome ModbusReplyMatcher::take(const QByteArray& bytes, const Signature& inFlight,
                                                     qint64 sentMs, qint64 nowMs)
{
    forget(nowMs);
    Outcome outcome;
    QByteArray rest;
    const QList<QByteArray> frames = splitFrames(bytes, &rest);
    QList<QByteArray> own;
    QByteArray others;
    bool ownSignatureSeen = false;
    for (const QByteArray& frame : frames) {
        // The oldest outstanding request it answers: late, dropped with it.
        auto late = std::find_if(outstanding.begin(), outstanding.end(),
                                 [&frame](const Request& r) { return matches(frame, r.signature); });
        if (late != outstanding.end()) {
            if (late->signature == inFlight)
                ownSignatureSeen = true;
            outstanding.erase(late);
            ++outcome.lateDropped;
            continue;
        }
        if (matches(frame, inFlight)) {
            own.append(frame);
            ownSignatureSeen = true;
            continue;
        }
        ++outcome.strayDropped;
        // Strays are also kept, to serve as the reply when no frame of the request's own came.
        others += frame;
    }
    if (own.size() == 1)
        outcome.reply = own.first();
    else if (own.size() > 1)
        outcome.reply = own.join();
    else
        outcome.reply = others + rest;
    // Nothing of its signature came: its reply may still be on the way.
    if (!ownSignatureSeen)
        outstanding.append({inFlight, sentMs});
    return outcome;
}
