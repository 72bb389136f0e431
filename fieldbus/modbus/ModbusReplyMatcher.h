#pragma once

#include <QByteArray>
#include <QList>

// Which reply answers which request on a Modbus RTU line. An RTU reply names
// its slave, its function and, for a read, its byte count (a write its
// address), nothing more: that is a request's signature. A request that got
// no reply of its signature in its wait is outstanding for `lateMs` from its
// query: its reply may still come. Frames that come are matched to the
// oldest outstanding request of their signature first (a late reply,
// dropped), then to the request in flight; what matches neither is dropped.
// While a request is outstanding no other of its signature may go: two
// replies of one signature in one wait cannot be told apart by anything they
// carry, nor by their order (a slave may answer a later request first).
// Other signatures go on, so an absent slave holds back only its own
// requests.
class ModbusReplyMatcher
{
public:
    struct Signature {
        quint8 slave = 0;
        quint8 code = 0;
        // A read's byte count, or a write's register or coil address.
        quint16 detail = 0;
        bool operator==(const Signature& other) const
        {
            return slave == other.slave && code == other.code && detail == other.detail;
        }
    };

    explicit ModbusReplyMatcher(qint64 lateMs);

    // The signature of a query frame (slave, code, address, count or value,
    // CRC); false for one that is no read or write of one item.
    static bool signatureOf(const QByteArray& query, Signature* signature);
    static bool matches(const QByteArray& frame, const Signature& signature);
    // The CRC-checked frames in `bytes`, in order; what belongs to none goes
    // to `rest`.
    static QList<QByteArray> splitFrames(const QByteArray& bytes, QByteArray* rest);

    // True while a request of this signature may not be sent at `nowMs`;
    // `readyAtMs` gets when it may.
    bool held(const Signature& signature, qint64 nowMs, qint64* readyAtMs = nullptr);

    struct Outcome {
        // What the request in flight is to check: its one frame; with more
        // than one of its signature, all of them (which fails the checks);
        // with none, whatever else came (its checks name the fault; empty
        // when nothing came).
        QByteArray reply;
        int lateDropped = 0;
        int strayDropped = 0;
    };
    // What came in the wait of the request `inFlight`, sent at `sentMs`.
    Outcome take(const QByteArray& bytes, const Signature& inFlight, qint64 sentMs, qint64 nowMs);

    void clear() { outstanding.clear(); }
    int outstandingCount() const { return int(outstanding.size()); }

private:
    struct Request {
        Signature signature;
        qint64 sentMs = 0;
    };
    void forget(qint64 nowMs);

    qint64 lateMs;
    QList<Request> outstanding;
};
