#include "UsbSerialTestSupport.h"

#include <usbserial-private.h>

#include <QtTest>

#include <cstring>
#include <atomic>
#include <memory>
#include <random>
#include <thread>

using namespace UsbSerialTest;

namespace {
DeviceExtension* rec(USS_HANDLE h) { return static_cast<DeviceExtension*>(h); }

std::vector<uint8_t> pattern(int n, int seed = 0)
{
    std::vector<uint8_t> v(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        v[size_t(i)] = uint8_t((i * 7 + seed) ^ (i >> 8));
    return v;
}

// An event notification whose mutex the test holds: the thread that signals
// events stops there, right after storing data, until release() (or the end
// of the test, whichever comes first).
struct HeldNotification
{
    NotificationHandle handle;
    bool held = true;

    HeldNotification()
    {
        pthread_mutex_init(&handle.mutex, nullptr);
        pthread_cond_init(&handle.cond, nullptr);
        pthread_mutex_lock(&handle.mutex);
    }
    ~HeldNotification() { release(); }
    HeldNotification(const HeldNotification&) = delete;
    HeldNotification& operator=(const HeldNotification&) = delete;
    void release()
    {
        if (held)
            pthread_mutex_unlock(&handle.mutex);
        held = false;
    }
};

// A record with only a ring, for feeding transfers to the packet parser.
struct RingRecord
{
    DeviceExtension r;
    std::vector<uint8_t> ring;
    explicit RingRecord(int size = 4096)
        : ring(size_t(size))
    {
        r.ring = ring.data();
        r.ringSize = size;
        r.ringFree = size;
        r.maxPacketSize = 64;
    }
    QByteArray stored() const
    {
        QByteArray out;
        for (int32_t k = 0; k < r.ringSize - r.ringFree; ++k)
            out.append(char(r.ring[size_t((r.ringRead + k) % r.ringSize)]));
        return out;
    }
};

std::vector<uint8_t> packet(uint8_t modem, uint8_t line, const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> p{modem, line};
    p.insert(p.end(), payload.begin(), payload.end());
    return p;
}

bool readAll(USS_HANDLE h, std::vector<uint8_t>& into, size_t n)
{
    into.resize(n);
    size_t got = 0;
    while (got < n) {
        uint32_t chunk = 0;
        if (USS_Read(h, into.data() + got, uint32_t(n - got), &chunk) != USS_OK || chunk == 0)
            return false;
        got += chunk;
    }
    return true;
}
} // namespace

class TestUsbSerialIo : public QObject
{
    Q_OBJECT

    SimulatedUsbSerialChip* m_chip = nullptr;
    USS_HANDLE m_h = nullptr;
    // Outlives the handle: a test that fails while the library still has the
    // notification registered must not leave it signalling a dead object.
    std::unique_ptr<HeldNotification> m_notification;

    HeldNotification& heldNotification()
    {
        m_notification = std::make_unique<HeldNotification>();
        return *m_notification;
    }

    void openChip(uint16_t bcd = 0x0600, int packet = 64)
    {
        m_chip = plug(bcd, QStringLiteral("IO1"), 1, QStringLiteral("IO"), packet);
        m_h = openBySerial("IO1");
        QVERIFY(m_h);
        QCOMPARE(USS_SetBaudRate(m_h, 38400), USS_OK);
        QCOMPARE(USS_SetTimeouts(m_h, 5000, 1000), USS_OK);
    }

private slots:
    void cleanup()
    {
        // Let go before the close, which waits for a round held in it.
        if (m_notification)
            m_notification->release();
        if (m_h)
            QCOMPARE(USS_Close(m_h), USS_OK);
        m_h = nullptr;
        m_notification.reset();
        bus().unplugAll();
    }

    void parser()
    {
        // Three full packets of one transfer: 186 bytes, in order.
        {
            RingRecord rr;
            std::vector<uint8_t> transfer;
            const auto data = pattern(186);
            for (int p = 0; p < 3; ++p) {
                const auto pk = packet(0x11, 0x60, std::vector<uint8_t>(data.begin() + p * 62, data.begin() + p * 62 + 62));
                transfer.insert(transfer.end(), pk.begin(), pk.end());
            }
            ProcessBulkInData(&rr.r, transfer.data(), int(transfer.size()));
            QCOMPARE(rr.stored(), QByteArray(reinterpret_cast<const char*>(data.data()), 186));
        }
        // Status bytes alone store nothing but give the modem and line status.
        {
            RingRecord rr;
            const std::vector<uint8_t> status{0x31, 0x62};
            ProcessBulkInData(&rr.r, status.data(), 2);
            QCOMPARE(rr.r.ringFree, rr.r.ringSize);
            QCOMPARE(rr.r.modemStatus.load(), uint8_t(0x30));
            QCOMPARE(rr.r.lineStatus.load(), uint8_t(0x62));
        }
        // 10 free bytes: the 62 of the first packet are dropped whole, the
        // next packet is parsed from its own status bytes.
        {
            RingRecord rr(100);
            rr.r.ringFree = 10;
            rr.r.ringWrite = 95;
            auto transfer = packet(0x10, 0x60, pattern(62));
            const auto second = packet(0x90, 0x60, {1, 2, 3, 4, 5, 6, 7, 8});
            transfer.insert(transfer.end(), second.begin(), second.end());
            ProcessBulkInData(&rr.r, transfer.data(), int(transfer.size()));
            QCOMPARE(rr.r.ringFree, 2);
            QCOMPARE(rr.r.modemStatus.load(), uint8_t(0x90));
            // ... written across the end of the ring.
            QCOMPARE(int(rr.ring[99]), 5);
            QCOMPARE(int(rr.ring[0]), 6);
            QCOMPARE(rr.r.ringWrite, 3);
        }
        // A fragment shorter than the status bytes is never read past its end.
        {
            RingRecord rr;
            auto one = std::make_unique<uint8_t[]>(1);
            one[0] = 0xF0;
            ProcessBulkInData(&rr.r, one.get(), 1);
            QCOMPARE(rr.r.modemStatus.load(), uint8_t(0));
            const auto full = packet(0x20, 0x60, pattern(62));
            auto tail = std::make_unique<uint8_t[]>(65);
            std::memcpy(tail.get(), full.data(), 64);
            tail[64] = 0xF0;
            ProcessBulkInData(&rr.r, tail.get(), 65);
            QCOMPARE(rr.r.ringSize - rr.r.ringFree, 62);
            QCOMPARE(rr.r.modemStatus.load(), uint8_t(0x20));
        }
    }

    // A transfer of several packets gives the events that signalling its
    // packets one by one gives: in notification mode only the first thing
    // asked for (earliest packet; data, then modem, then line in one packet),
    // in communication-event mode everything asked for, line errors
    // collected whatever the mask. Four-byte packets keep the transfers short.
    void eventsOfATransferAreThoseOfItsPackets_data()
    {
        QTest::addColumn<bool>("notify");
        QTest::addColumn<uint32_t>("mask");
        QTest::addColumn<int>("ringFree");
        QTest::addColumn<QByteArray>("transfer");
        QTest::addColumn<uint32_t>("events"); // event status, or pending communication events
        QTest::addColumn<uint32_t>("errors");
        const uint32_t rxModem = USS_EVENT_RXCHAR | USS_EVENT_MODEM_STATUS;
        // One free byte: the first packet's two are dropped, the last one's one stored.
        QTest::newRow("modem change in a dropped packet, then data")
            << true << rxModem << 1 << QByteArray("\x10\x60" "ab" "\x10\x60" "c", 7) << uint32_t(USS_EVENT_MODEM_STATUS) << 0u;
        QTest::newRow("data and a modem change in one packet")
            << true << rxModem << 100 << QByteArray("\x10\x60" "a", 3) << uint32_t(USS_EVENT_RXCHAR) << 0u;
        QTest::newRow("line error a packet before the modem change")
            << true << uint32_t(USS_EVENT_MODEM_STATUS | USS_EVENT_LINE_STATUS) << 100
            << QByteArray("\x00\x60" "ab" "\x00\x64" "cd" "\x10\x60" "e", 11) << uint32_t(USS_EVENT_LINE_STATUS) << 0u;
        QTest::newRow("line error of a closing status-only packet")
            << true << uint32_t(USS_EVENT_LINE_STATUS) << 100 << QByteArray("\x00\x60" "ab" "\x00\x64", 6) << 0u << 0u;
        QTest::newRow("communication events of all packets")
            << false << uint32_t(USS_EV_CTS | USS_EV_ERR | USS_EV_RXCHAR) << 100
            << QByteArray("\x10\x60" "ab" "\x10\x64" "c", 7) << uint32_t(USS_EV_RXCHAR | USS_EV_CTS | USS_EV_ERR) << 0x04u;
        QTest::newRow("line error with an empty mask")
            << false << 0u << 100 << QByteArray("\x00\x68" "a", 3) << 0u << 0x08u;
        QTest::newRow("DSR up and down again")
            << false << uint32_t(USS_EV_DSR) << 100 << QByteArray("\x20\x60" "ab" "\x00\x60" "c", 7) << uint32_t(USS_EV_DSR) << 0u;
        QTest::newRow("event character in the last packet")
            << false << uint32_t(USS_EV_RXFLAG) << 100 << QByteArray("\x00\x60" "ab" "\x00\x60" "!", 7) << uint32_t(USS_EV_RXFLAG) << 0u;
    }

    void eventsOfATransferAreThoseOfItsPackets()
    {
        QFETCH(bool, notify);
        QFETCH(uint32_t, mask);
        QFETCH(int, ringFree);
        QFETCH(QByteArray, transfer);
        QFETCH(uint32_t, events);
        QFETCH(uint32_t, errors);
        RingRecord rr;
        rr.r.maxPacketSize = 4;
        rr.r.ringFree = ringFree;
        rr.r.eventChar = '!';
        rr.r.eventCharEnabled = 1;
        if (notify) {
            rr.r.notificationOn = 1;
            rr.r.notificationMask = mask;
        } else {
            rr.r.commEventMask = mask;
        }
        ProcessBulkInData(&rr.r, reinterpret_cast<const uint8_t*>(transfer.constData()), int(transfer.size()));
        QCOMPARE(notify ? rr.r.eventStatus : rr.r.commPending, events);
        QCOMPARE(rr.r.commErrors, errors);
        // The status of the last packet stays.
        const int last = (int(transfer.size()) - 1) / 4 * 4;
        QCOMPARE(rr.r.modemStatus.load(), uint8_t(transfer[last] & 0xF0));
        QCOMPARE(rr.r.lineStatus.load(), uint8_t(transfer[last + 1]));
    }

    // Transfers that complete in one round of event handling are emptied
    // together: their events are those of their packets in arrival order
    // across the transfers. A modem change in a status-only transfer comes
    // before the data of the next one, so it is what the event status
    // records. The event thread is held in the round before (by the
    // notification's mutex) while both transfers complete.
    void eventsOfOneRoundAreThoseOfItsPacketsInOrder()
    {
        openChip();
        m_chip->setSilent(true); // no status packets of the chip's own in between
        HeldNotification& notification = heldNotification();
        const uint32_t mask = USS_EVENT_RXCHAR | USS_EVENT_MODEM_STATUS;
        QCOMPARE(USS_SetEventNotification(m_h, mask, &notification.handle), USS_OK);
        uint32_t rx = 0, tx = 0, events = 0;
        QCOMPARE(USS_GetStatus(m_h, &rx, &tx, &events), USS_OK);
        // Every slot out with the chip before the packets come, so that none
        // is submitted between them.
        QTRY_COMPARE(m_chip->pendingInTransfers(), kInSlots);
        const int outstanding = kInSlots;
        m_chip->queueRawTransfer(0, packet(0x00, 0x60, {'x'}));
        // Stopped while it signals the data: clear what it recorded (the
        // try macro may ask again after the status was read and cleared).
        uint32_t recorded = 0;
        QTRY_VERIFY((USS_GetStatus(m_h, &rx, &tx, &events), recorded |= events, recorded == USS_EVENT_RXCHAR));
        m_chip->queueRawTransfer(0, packet(0x10, 0x60, {}));
        m_chip->queueRawTransfer(0, packet(0x10, 0x60, {'a', 'b'}));
        QCOMPARE(m_chip->pendingInTransfers(), outstanding - 3);
        notification.release();
        std::vector<uint8_t> got;
        QVERIFY(readAll(m_h, got, 3));
        QCOMPARE(got, (std::vector<uint8_t>{'x', 'a', 'b'}));
        // A round's events are recorded once the ring lock is let go, so its
        // bytes can be read a moment before them: wait for the record.
        uint32_t after = 0;
        QTRY_VERIFY((USS_GetStatus(m_h, &rx, &tx, &events), after |= events, after != 0));
        QCOMPARE(after, uint32_t(USS_EVENT_MODEM_STATUS));
        QCOMPARE(USS_SetEventNotification(m_h, 0, &notification.handle), USS_OK);
    }

    void loopbackInOrderAcrossTheRingEnd()
    {
        openChip();
        // More than the ring in two rounds, so the second wraps.
        for (int round = 0; round < 2; ++round) {
            const auto data = pattern(round == 0 ? 200000 : 100000, round);
            m_chip->sendFromPeer(0, data);
            std::vector<uint8_t> got;
            QVERIFY(readAll(m_h, got, data.size()));
            QVERIFY(got == data);
        }
        QVERIFY(rec(m_h)->ringRead != 0);
        QVERIFY(rec(m_h)->ringRead < 100000);
        // Written bytes come back through the loopback plug.
        uint8_t out[5] = {'h', 'e', 'l', 'l', 'o'};
        uint32_t n = 0;
        QCOMPARE(USS_Write(m_h, out, 5, &n), USS_OK);
        uint8_t in[5];
        QCOMPARE(USS_Read(m_h, in, 5, &n), USS_OK);
        QCOMPARE(QByteArray(reinterpret_cast<char*>(in), 5), QByteArray("hello"));
    }

    // Random chunks at random moments, read the way the OBD transport reads,
    // while reception is paused and restarted and the endpoint stalls: every
    // byte arrives once and in order, whichever thread empties a transfer.
    void streamArrivesWholeAndInOrder_data()
    {
        QTest::addColumn<int>("packet");
        QTest::addColumn<uint32_t>("transferSize");
        QTest::addColumn<int>("latencyMs");
        QTest::addColumn<bool>("pauses");
        QTest::addColumn<bool>("stalls");
        QTest::addColumn<uint32_t>("seed");
        QTest::newRow("one packet a transfer, 1 ms") << 64 << 64u << 1 << false << false << 1u;
        QTest::newRow("one packet a transfer, paused and stalled") << 64 << 64u << 1 << true << true << 2u;
        QTest::newRow("4096-byte transfers, paused") << 64 << 4096u << 2 << true << false << 3u;
        // A stall ends a transfer that already holds packets: they are kept.
        QTest::newRow("4096-byte transfers, stalled") << 64 << 4096u << 2 << false << true << 5u;
        QTest::newRow("high-speed packets, paused and stalled") << 512 << 4096u << 1 << true << true << 6u;
        QTest::newRow("high-speed packets, paused") << 512 << 4096u << 1 << true << false << 4u;
    }

    void streamArrivesWholeAndInOrder()
    {
        QFETCH(int, packet);
        QFETCH(uint32_t, transferSize);
        QFETCH(int, latencyMs);
        QFETCH(bool, pauses);
        QFETCH(bool, stalls);
        QFETCH(uint32_t, seed);
        openChip(packet == 512 ? 0x0900 : 0x0600, packet);
        QCOMPARE(USS_SetUSBParameters(m_h, transferSize, transferSize), USS_OK);
        QCOMPARE(USS_SetLatencyTimer(m_h, uint8_t(latencyMs)), USS_OK);
        if (stalls) // and none of the requests of the open's size is still out
            QTRY_VERIFY([&] {
                const auto s = m_chip->inSubmissions();
                return s.size() > 8 && uint32_t(s[s.size() - 5].length) == transferSize;
            }());
        std::mt19937 random(seed);
        // Less than the ring holds, so nothing may be dropped however late we read.
        std::vector<uint8_t> sent(200000);
        for (uint8_t& b : sent)
            b = uint8_t(random());
        std::atomic<bool> fed{false};
        std::thread feeder([&, seed] {
            std::mt19937 r(seed + 100);
            size_t at = 0;
            while (at < sent.size()) {
                const size_t n = std::min(sent.size() - at, size_t(1 + r() % 700));
                m_chip->sendFromPeer(0, std::vector<uint8_t>(sent.begin() + long(at), sent.begin() + long(at + n)));
                at += n;
                if (r() % 4 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(r() % 2000));
            }
            fed = true;
        });
        std::thread disturber([&, seed] {
            std::mt19937 r(seed + 200);
            while ((pauses || stalls) && !fed) {
                std::this_thread::sleep_for(std::chrono::microseconds(500 + r() % 3000));
                if (stalls && (!pauses || r() % 3 == 0)) {
                    m_chip->injectStall(0);
                } else {
                    USS_StopInTask(m_h);
                    std::this_thread::sleep_for(std::chrono::microseconds(r() % 5000));
                    USS_RestartInTask(m_h);
                }
            }
        });
        std::vector<uint8_t> got;
        std::vector<uint8_t> buffer(65536);
        bool ok = true;
        while (ok && got.size() < sent.size()) {
            uint32_t rx = 0, tx = 0, ev = 0;
            uint32_t n = 0;
            if (random() % 2) {
                ok = USS_GetStatus(m_h, &rx, &tx, &ev) == USS_OK;
                if (ok && rx == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(500));
                else if (ok)
                    ok = USS_Read(m_h, buffer.data(), rx, &n) == USS_OK && n == rx;
            } else {
                // A waiting read; its time-out is far beyond any pause or stall.
                const uint32_t want = std::min<uint32_t>(uint32_t(sent.size() - got.size()), 1 + random() % 300);
                ok = USS_Read(m_h, buffer.data(), want, &n) == USS_OK && n == want;
            }
            got.insert(got.end(), buffer.begin(), buffer.begin() + n);
        }
        feeder.join();
        disturber.join();
        QVERIFY2(ok, qPrintable(QStringLiteral("stopped after %1 bytes").arg(got.size())));
        QCOMPARE(got.size(), sent.size());
        const auto mismatch = std::mismatch(got.begin(), got.end(), sent.begin());
        QCOMPARE(long(mismatch.first - got.begin()), long(sent.size()));
        // Nothing more than was sent.
        uint32_t extra = 0;
        QCOMPARE(USS_GetQueueStatus(m_h, &extra), USS_OK);
        QCOMPARE(extra, 0u);
    }

    // A purge that comes while a transfer is being emptied into the ring
    // drops what came before it and nothing after it: not the rest of that
    // transfer after the purge, and not a later transfer of the same slot.
    // The event notification's mutex, held here, stops the emptying thread
    // right after it has stored data, while the purge runs.
    void purgeWhileATransferIsEmptiedLosesNothingLater()
    {
        openChip();
        HeldNotification& notification = heldNotification();
        QCOMPARE(USS_SetEventNotification(m_h, USS_EVENT_RXCHAR, &notification.handle), USS_OK);
        const auto stale = pattern(124, 1);
        auto before = packet(0x10, 0x60, std::vector<uint8_t>(stale.begin(), stale.begin() + 62));
        const auto second = packet(0x10, 0x60, std::vector<uint8_t>(stale.begin() + 62, stale.end()));
        before.insert(before.end(), second.begin(), second.end());
        m_chip->queueRawTransfer(0, before);
        DeviceExtension* r = rec(m_h);
        QTRY_VERIFY([r] {
            std::lock_guard<std::mutex> g(r->eventStatusLock);
            return (r->eventStatus & USS_EVENT_RXCHAR) != 0;
        }());
        QCOMPARE(USS_Purge(m_h, USS_PURGE_RX), USS_OK);
        notification.release();
        // Two rounds over the four slots, one packet each.
        const auto fresh = pattern(8 * 62, 2);
        for (int k = 0; k < 8; ++k)
            m_chip->queueRawTransfer(0, packet(0x10, 0x60, std::vector<uint8_t>(fresh.begin() + k * 62,
                                                                                 fresh.begin() + (k + 1) * 62)));
        std::vector<uint8_t> got;
        QVERIFY(readAll(m_h, got, fresh.size()));
        // Where the first byte differs: 0 when bytes from before the purge
        // came first, a multiple of 62 when a transfer went missing.
        const auto mismatch = std::mismatch(got.begin(), got.end(), fresh.begin());
        QCOMPARE(long(mismatch.first - got.begin()), long(fresh.size()));
        uint32_t extra = 0;
        QCOMPARE(USS_GetQueueStatus(m_h, &extra), USS_OK);
        QCOMPARE(extra, 0u);
        QCOMPARE(USS_SetEventNotification(m_h, 0, &notification.handle), USS_OK);
    }

    // A chip streaming at 1 ms latency is submitted thousands of requests a
    // second: it keeps only the latest for tests to read, however long it runs.
    void submissionRecordStaysBounded()
    {
        openChip();
        QCOMPARE(USS_SetLatencyTimer(m_h, 1), USS_OK);
        QCOMPARE(USS_SetUSBParameters(m_h, 64, 64), USS_OK);
        const size_t kept = SimulatedUsbSerialChip::kSubmissionsKept;
        // Several times the record's length, the last of them 64 bytes long.
        const auto data = pattern(int(kept) * 4 * 62);
        m_chip->sendFromPeer(0, data);
        std::vector<uint8_t> got;
        QVERIFY(readAll(m_h, got, data.size()));
        QVERIFY(got == data);
        const auto s = m_chip->inSubmissions();
        QCOMPARE(s.size(), kept);
        for (const auto& one : s)
            QCOMPARE(one.length, 64);
    }

    // The serial side only understands the host at the plug's rate (within
    // 3 %) on an 8N1 line.
    void lineMustMatchThePeer()
    {
        openChip();
        const std::vector<uint8_t> text{'A', 'T', 'Z', '\r'};
        auto echo = [&] {
            uint32_t n = 0;
            USS_Write(m_h, const_cast<uint8_t*>(text.data()), 4, &n);
            std::vector<uint8_t> back;
            return readAll(m_h, back, 4) && back == text;
        };
        QVERIFY(echo());
        QCOMPARE(USS_SetBaudRate(m_h, 37500), USS_OK); // 2.3 % off
        QVERIFY(echo());
        QCOMPARE(USS_SetBaudRate(m_h, 57600), USS_OK);
        QVERIFY(!echo());
        QCOMPARE(USS_SetBaudRate(m_h, 38400), USS_OK);
        QCOMPARE(USS_SetDataCharacteristics(m_h, 7, 0, 0), USS_OK);
        QVERIFY(!echo());
        QCOMPARE(USS_SetDataCharacteristics(m_h, 8, 0, 0), USS_OK);
        QVERIFY(echo());
    }

    void queueStatusCaps()
    {
        openChip();
        m_chip->sendFromPeer(0, pattern(100000));
        uint32_t n = 0;
        QTRY_VERIFY_WITH_TIMEOUT((USS_GetQueueStatusEx(m_h, &n), n == 100000), 20000);
        QCOMPARE(USS_GetQueueStatus(m_h, &n), USS_OK);
        QCOMPARE(n, 65536u);
        uint32_t rx = 0, tx = 9, ev = 0;
        QCOMPARE(USS_GetStatus(m_h, &rx, &tx, &ev), USS_OK);
        QCOMPARE(rx, 65536u);
        QCOMPARE(tx, 0u);
        QCOMPARE(USS_GetStatus(m_h, &rx, nullptr, &ev), USS_INVALID_PARAMETER);
        QCOMPARE(USS_GetQueueStatus(m_h, nullptr), USS_INVALID_PARAMETER);
    }

    void readTimeoutAndArguments()
    {
        openChip();
        uint8_t b[10];
        uint32_t got = 7;
        QCOMPARE(USS_Read(m_h, b, 0, &got), USS_OK);
        QCOMPARE(got, 0u);
        QCOMPARE(USS_Read(m_h, nullptr, 1, &got), USS_INVALID_PARAMETER);
        QCOMPARE(USS_Read(m_h, b, 1, nullptr), USS_INVALID_PARAMETER);
        QCOMPARE(USS_SetTimeouts(m_h, 50, 0), USS_OK);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(USS_Read(m_h, b, 10, &got), USS_OK);
        QCOMPARE(got, 0u);
        QVERIFY(clock.elapsed() >= 45);
        // A time-out hands over what is there.
        m_chip->sendFromPeer(0, {1, 2, 3});
        QTRY_VERIFY((USS_GetQueueStatus(m_h, &got), got == 3));
        QCOMPARE(USS_Read(m_h, b, 10, &got), USS_OK);
        QCOMPARE(got, 3u);
    }

    void timeoutsAndTransferSizes()
    {
        openChip();
        DeviceExtension* r = rec(m_h);
        QCOMPARE(r->usbTimeout.load(), 5000u);
        QCOMPARE(USS_SetLatencyTimer(m_h, 16), USS_OK);
        QCOMPARE(r->usbTimeout.load(), 6056u); // 4096 / 62 = 66 packets × 16 ms + 5000
        QTRY_VERIFY(m_chip->inSubmissions().back().timeoutMs == 6056u);
        QCOMPARE(USS_SetDeadmanTimeout(m_h, 0), USS_INVALID_PARAMETER);
        QCOMPARE(r->usbTimeout.load(), 6056u);
        QCOMPARE(USS_SetUSBParameters(m_h, 64, 64), USS_OK);
        QCOMPARE(r->inTransferSize.load(), 64u);
        QTRY_VERIFY(m_chip->inSubmissions().back().length == 64);
        QCOMPARE(USS_SetUSBParameters(m_h, 100000, 32), USS_OK);
        QCOMPARE(r->inTransferSize.load(), 65536u);
        QCOMPARE(r->outTransferSize.load(), 64u); // 32 is below a packet: unchanged
        QCOMPARE(USS_Close(m_h), USS_OK);
        m_h = nullptr;
        bus().unplugAll();
        openChip(0x0900, 512);
        QCOMPARE(USS_SetUSBParameters(m_h, 64, 64), USS_OK);
        QCOMPARE(rec(m_h)->inTransferSize.load(), 4096u);
    }

    void pauseAndRestart()
    {
        openChip();
        uint32_t n = 0;
        QCOMPARE(USS_RestartInTask(m_h), USS_OK); // at 0: nothing
        QCOMPARE(rec(m_h)->pauseCount.load(), 0);
        QCOMPARE(USS_StopInTask(m_h), USS_OK);
        QCOMPARE(USS_StopInTask(m_h), USS_OK);
        QTRY_VERIFY([&] {
            std::lock_guard<std::mutex> g(rec(m_h)->taskLock);
            return rec(m_h)->paused == 1;
        }());
        QTest::qWait(1000); // the processor's own wait ends and it sees the pause
        m_chip->sendFromPeer(0, {9, 8, 7});
        QTest::qWait(200);
        QCOMPARE(USS_GetQueueStatus(m_h, &n), USS_OK);
        QCOMPARE(n, 0u);
        QCOMPARE(USS_RestartInTask(m_h), USS_OK);
        QTest::qWait(200);
        QCOMPARE(USS_GetQueueStatus(m_h, &n), USS_OK);
        QCOMPARE(n, 0u);
        QCOMPARE(USS_RestartInTask(m_h), USS_OK);
        QTRY_VERIFY((USS_GetQueueStatus(m_h, &n), n == 3));
    }

    // A transfer that completed while reception was paused is emptied by the
    // processor after the restart, and that wakes whoever waits on the ring
    // as the event thread's emptying does. One-packet transfers and a long
    // latency timer keep the chip's status-only transfers from filling the
    // slots first. The deadline is only there to fail rather than hang.
    void dataEmptiedAfterAPauseWakesReaders()
    {
        openChip();
        QCOMPARE(USS_SetUSBParameters(m_h, 64, 64), USS_OK);
        QCOMPARE(USS_SetLatencyTimer(m_h, 255), USS_OK);
        DeviceExtension* r = rec(m_h);
        QCOMPARE(USS_StopInTask(m_h), USS_OK);
        QTRY_VERIFY([&] {
            std::lock_guard<std::mutex> g(r->taskLock);
            return r->paused == 1;
        }());
        const int outstanding = m_chip->pendingInTransfers();
        QVERIFY(outstanding >= 1);
        m_chip->sendFromPeer(0, pattern(62));
        QTRY_COMPARE(m_chip->pendingInTransfers(), outstanding - 1);
        uint32_t n = 0;
        QCOMPARE(USS_GetQueueStatus(m_h, &n), USS_OK);
        QCOMPARE(n, 0u);

        std::atomic<bool> waiting{false};
        bool timedOut = false;
        std::thread reader([&] {
            std::unique_lock<std::mutex> g(r->ringLock);
            waiting = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (r->ringFree == r->ringSize && !timedOut)
                timedOut = r->ringChanged.wait_until(g, deadline) == std::cv_status::timeout;
        });
        QTRY_VERIFY(waiting.load());
        { std::lock_guard<std::mutex> g(r->ringLock); } // taken back only once the reader waits
        QCOMPARE(USS_RestartInTask(m_h), USS_OK);
        reader.join();
        QVERIFY(!timedOut);
        std::vector<uint8_t> got;
        QVERIFY(readAll(m_h, got, 62));
        QVERIFY(got == pattern(62));
    }

    void stallIsCleared()
    {
        openChip();
        m_chip->injectStall(0);
        QTRY_VERIFY(m_chip->clearHaltCount() >= 1);
        m_chip->sendFromPeer(0, pattern(500));
        std::vector<uint8_t> got;
        QVERIFY(readAll(m_h, got, 500));
        QVERIFY(got == pattern(500));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::newRow("unplugged") << "unplug";
        QTest::newRow("silent") << "silent";
        QTest::newRow("overflow") << "overflow";
        QTest::newRow("submission refused") << "submit";
        QTest::newRow("submission refused, other error") << "submit other";
    }

    // Whatever stops the data, the device is reported failed rather than
    // left to answer every read with nothing.
    void failures()
    {
        QFETCH(QString, fault);
        openChip();
        uint32_t n = 0;
        if (fault == QLatin1String("silent")) {
            QCOMPARE(USS_SetUSBParameters(m_h, 64, 64), USS_OK);
            QCOMPARE(USS_SetLatencyTimer(m_h, 1), USS_OK);
            QCOMPARE(USS_SetDeadmanTimeout(m_h, 50), USS_OK);
            QCOMPARE(rec(m_h)->usbTimeout.load(), 51u);
            // Every outstanding request carries the short time-out before the chip falls silent.
            QTRY_VERIFY([&] {
                const auto s = m_chip->inSubmissions();
                return s.size() > 8 && s[s.size() - 5].timeoutMs == 51u;
            }());
            m_chip->setSilent(true);
        } else if (fault == QLatin1String("overflow")) {
            m_chip->injectOverflow(0);
        } else if (fault == QLatin1String("submit")) {
            m_chip->setSubmitError(LIBUSB_ERROR_BUSY);
        } else if (fault == QLatin1String("submit other")) {
            m_chip->setSubmitError(LIBUSB_ERROR_OTHER);
        }
        // A reader waiting without limit must be woken by the failure.
        QCOMPARE(USS_SetTimeouts(m_h, 0, 0), USS_OK);
        USS_STATUS readStatus = USS_OK;
        std::thread reader([&] {
            uint8_t b;
            uint32_t got = 0;
            readStatus = USS_Read(m_h, &b, 1, &got);
        });
        if (fault == QLatin1String("unplug"))
            bus().unplug(m_chip);
        reader.join();
        QCOMPARE(readStatus, USS_IO_ERROR);
        uint32_t rx, tx, ev;
        QCOMPARE(USS_GetStatus(m_h, &rx, &tx, &ev), USS_IO_ERROR);
        QCOMPARE(USS_GetQueueStatus(m_h, &n), USS_IO_ERROR);
        QCOMPARE(USS_GetQueueStatusEx(m_h, &n), USS_IO_ERROR);
        QCOMPARE(n, 0u);
        QCOMPARE(USS_Close(m_h), USS_OK);
        m_h = nullptr;
        QCOMPARE(m_chip->openHandles(), 0);
    }

    void write_data()
    {
        QTest::addColumn<int>("bcd");
        QTest::addColumn<int>("packet");
        QTest::addColumn<bool>("threaded");
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("zlp");
        QTest::newRow("ZLP chip, 512 of 512") << 0x1700 << 512 << false << 512 << true;
        QTest::newRow("ZLP chip, 1024 of 512") << 0x1700 << 512 << false << 1024 << true;
        QTest::newRow("ZLP chip, 511") << 0x1700 << 512 << false << 511 << false;
        QTest::newRow("ZLP chip, write thread") << 0x1700 << 512 << true << 512 << false;
        QTest::newRow("other chip") << 0x0900 << 512 << false << 512 << false;
        QTest::newRow("other chip, write thread") << 0x0600 << 64 << true << 64 << false;
    }

    void write()
    {
        QFETCH(int, bcd);
        QFETCH(int, packet);
        QFETCH(bool, threaded);
        QFETCH(int, n);
        QTemporaryDir dir;
        const QString previous = QDir::currentPath();
        QDir::setCurrent(dir.path());
        if (threaded) {
            QFile f(dir.filePath(QStringLiteral("usbserial.cfg")));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("[Globals]\nConfigFlags=0x40000000\n");
        }
        m_chip = plug(uint16_t(bcd), QStringLiteral("WR1"), 1, QStringLiteral("W"), packet);
        m_h = openBySerial("WR1");
        QDir::setCurrent(previous);
        QVERIFY(m_h);
        QCOMPARE(rec(m_h)->writer == &USS_WriteMultiThread, threaded);
        m_chip->clearRecords();
        const auto data = pattern(n);
        uint32_t written = 0;
        QCOMPARE(USS_Write(m_h, const_cast<uint8_t*>(data.data()), uint32_t(n), &written), USS_OK);
        QCOMPARE(written, uint32_t(n));
        const auto out = m_chip->bulkOut();
        QFETCH(bool, zlp);
        QCOMPARE(out.size(), size_t(zlp ? 2 : 1));
        QVERIFY(out[0].data == data);
        if (zlp)
            QVERIFY(out[1].data.empty());
    }

    void writeFaultsAndArguments()
    {
        openChip();
        uint32_t written = 5;
        QCOMPARE(USS_Write(m_h, nullptr, 0, &written), USS_OK);
        QCOMPARE(written, 0u);
        QCOMPARE(USS_Write(m_h, nullptr, 3, &written), USS_INVALID_PARAMETER);
        uint8_t b[4] = {1, 2, 3, 4};
        QCOMPARE(USS_Write(m_h, b, 4, nullptr), USS_INVALID_PARAMETER);
        // Output not taken: the time-out is not an error, the count tells.
        QCOMPARE(USS_SetTimeouts(m_h, 2000, 100), USS_OK);
        m_chip->setOutputNotTaken(true);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(USS_Write(m_h, b, 4, &written), USS_OK);
        QCOMPARE(written, 0u);
        QVERIFY(clock.elapsed() >= 90);
        m_chip->setOutputNotTaken(false);
        bus().unplug(m_chip);
        QCOMPARE(USS_Write(m_h, b, 4, &written), USS_IO_ERROR);
    }

    // Closing while requests are in flight, data is flowing and the bus is
    // slow to give cancelled requests back: nothing is freed before the bus
    // has returned every request (the sanitizer builds check the memory).
    void closeWhileTransfersInFlight()
    {
        m_chip = plug(0x0600, QStringLiteral("CYC1"));
        for (int cycle = 0; cycle < 100; ++cycle) {
            m_chip->setSlowCancellation(cycle % 10 == 0 ? 400 : cycle % 3);
            USS_HANDLE h = openBySerial("CYC1");
            QVERIFY(h);
            QCOMPARE(USS_SetBaudRate(h, 38400), USS_OK);
            if (cycle % 2)
                QCOMPARE(USS_SetLatencyTimer(h, 1), USS_OK);
            m_chip->sendFromPeer(0, pattern(300 + cycle));
            QCOMPARE(USS_Close(h), USS_OK);
            QCOMPARE(m_chip->pendingInTransfers(), 0);
        }
        QCOMPARE(m_chip->openHandles(), 0);
        QCOMPARE(m_chip->claimedInterfaces(), 0);
    }
};

QTEST_GUILESS_MAIN(TestUsbSerialIo)
#include "tst_usbserial_io.moc"
