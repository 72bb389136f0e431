// The OBD adapter transports on the USB-serial chip and on a serial port:
// their reads time out on a monotonic clock, and a chip whose requests are
// refused goes down and comes back.
//
// The wall clock is stopped for a read, as when it is set while a read waits
// (NTP on a board without a battery-backed clock): this executable defines
// clock_gettime and gettimeofday, which the Qt and C++ libraries call, and freezes the
// real-time clocks while `g_wallClockStopped` is set (gettimeofday too); every
// other clock runs on.
#include "SimulatedObdAdapter.h"
#include "SimulatedSerialPeer.h"
#include "SimulatedUsbSerialBus.h"
#include "SimulatedUsbSerialChip.h"
#include "UsbObdInterface.h"
#include "UsbSerialObdInterface.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <libusb-1.0/libusb.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_wallClockStopped {false};
std::atomic<long long> g_stoppedAtNs {0};

long long nanoseconds(const timespec& t)
{
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}
} // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* time)
{
    const int result = int(syscall(SYS_clock_gettime, clock, time));
    const bool wall = clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
    if (result == 0 && wall && g_wallClockStopped.load()) {
        const long long frozen = g_stoppedAtNs.load();
        time->tv_sec = time_t(frozen / 1000000000LL);
        time->tv_nsec = long(frozen % 1000000000LL);
    }
    return result;
}

// Qt reads the wall clock through gettimeofday as well.
extern "C" int gettimeofday(struct timeval* time, void*)
{
    timespec now {};
    const int result = clock_gettime(CLOCK_REALTIME, &now);
    if (result == 0) {
        time->tv_sec = now.tv_sec;
        time->tv_usec = now.tv_nsec / 1000;
    }
    return result;
}

namespace {

// Stops the wall clock for its lifetime; a watchdog lets it run again after
// `limit`, so a read that waits on the wall clock ends (late) instead of
// hanging the test.
class StoppedWallClock
{
public:
    explicit StoppedWallClock(std::chrono::milliseconds limit)
    {
        timespec now {};
        syscall(SYS_clock_gettime, CLOCK_REALTIME, &now);
        g_stoppedAtNs = nanoseconds(now);
        g_wallClockStopped = true;
        watchdog = std::thread([this, limit] {
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait_for(lock, limit, [this] { return done; });
            g_wallClockStopped = false;
        });
    }
    ~StoppedWallClock()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        wake.notify_all();
        watchdog.join();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::thread watchdog;
};

SimulatedUsbSerialChipConfig chipConfig(const QString& serial, uint8_t address)
{
    SimulatedUsbSerialChipConfig c;
    c.bcdDevice = 0x0600;
    c.serial = serial;
    c.product = QStringLiteral("OBD adapter");
    c.interfaces = 1;
    c.packetSize = 64;
    c.address = address;
    return c;
}

// The simulated ELM327 behind the chip's serial side.
class ElmPeer : public SimulatedSerialPeer
{
public:
    SimulatedObdAdapter adapter;

    double baudRate() const override { return 38400.0; }
    void receiveFromChip(SimulatedUsbSerialChip& chip, int port, const std::vector<uint8_t>& bytes) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        pending.append(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        for (qsizetype cr = pending.indexOf('\r'); cr >= 0; cr = pending.indexOf('\r')) {
            const QByteArray reply = adapter.handleCommand(pending.left(cr));
            pending.remove(0, cr + 1);
            chip.sendFromPeer(port, std::vector<uint8_t>(reply.begin(), reply.end()));
        }
    }

private:
    std::mutex mutex;
    QByteArray pending;
};

// How long a read that should time out after `timeoutMs` took, on the
// monotonic clock, with the wall clock stopped throughout (at most `limit`).
template<class Read>
qint64 readWithStoppedWallClock(Read read, std::chrono::milliseconds limit)
{
    QElapsedTimer took;
    took.start();
    StoppedWallClock stopped(limit);
    read();
    return took.elapsed();
}

} // namespace

class TestObdReadClock : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void usbSerialReadTimesOutWhileTheWallClockStands();
    void serialPortReadTimesOutWhileTheWallClockStands();
    void refusedRequestsTakeTheLinkDownAndItComesBack();
};

void TestObdReadClock::cleanup()
{
    g_wallClockStopped = false;
    SimulatedUsbSerialBus::instance().unplugAll();
}

// A silent adapter: the read ends after its 300 ms by the monotonic clock.
// Timed by the wall clock, it would wait until the watchdog (20 s) let the
// wall clock run again.
void TestObdReadClock::usbSerialReadTimesOutWhileTheWallClockStands()
{
    SimulatedUsbSerialBus::instance().plug(chipConfig(QStringLiteral("CLK1"), 31));
    UsbSerialObdInterface transport;
    transport.slot_setDevice(QStringLiteral("CLK1"));
    transport.slot_connectDevice();
    QVERIFY(transport.isConnected());
    // Nothing sent, nothing to answer: the read can only end by its time-out.
    qint64 elapsed = 0;
    QByteArray reply;
    const qint64 took = readWithStoppedWallClock([&] { reply = transport.readData(300, elapsed); },
                                                 std::chrono::milliseconds(20000));
    QVERIFY(reply.isEmpty());
    QVERIFY2(elapsed > 300, qPrintable(QString::number(elapsed)));
    QVERIFY2(took < 15000, qPrintable(QStringLiteral("the read took %1 ms").arg(took)));
    QVERIFY(transport.isConnected());
}

void TestObdReadClock::serialPortReadTimesOutWhileTheWallClockStands()
{
    int master = -1;
    int slave = -1;
    char name[256] = {};
    QVERIFY(openpty(&master, &slave, name, nullptr, nullptr) == 0);
    ::close(slave);
    UsbObdInterface transport;
    transport.slot_setPortName(QString::fromLocal8Bit(name));
    transport.slot_connectDevice();
    qint64 elapsed = 0;
    QByteArray reply;
    const qint64 took = readWithStoppedWallClock([&] { reply = transport.readData(300, elapsed); },
                                                 std::chrono::milliseconds(20000));
    ::close(master);
    QVERIFY(reply.isEmpty());
    QVERIFY2(elapsed > 300, qPrintable(QString::number(elapsed)));
    QVERIFY2(took < 15000, qPrintable(QStringLiteral("the read took %1 ms").arg(took)));
}

// Every bulk-IN request refused with libusb's "other error": the chip is
// failed, the transport's next read takes the link down (the OBD thread then
// reconnects), and once the chip takes requests again the link is back and
// the adapter answers.
void TestObdReadClock::refusedRequestsTakeTheLinkDownAndItComesBack()
{
    ElmPeer peer;
    SimulatedUsbSerialChip* chip = SimulatedUsbSerialBus::instance().plug(chipConfig(QStringLiteral("CLK2"), 32));
    chip->attachPeer(0, &peer);
    UsbSerialObdInterface transport;
    QSignalSpy connected(&transport, &AbstractObdInterface::signal_connectedSignal);
    transport.slot_setDevice(QStringLiteral("CLK2"));
    transport.slot_connectDevice();
    QVERIFY(transport.isConnected());

    chip->setSubmitError(LIBUSB_ERROR_OTHER);
    // The requests already out complete; no new one can be submitted. Reads
    // find the device failed within the chip's time-outs (bounded here by a
    // loaded machine's start-up, not by the protocol).
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            transport.writeData("ATI\r");
            qint64 elapsed = 0;
            transport.readData(200, elapsed);
            return !transport.isConnected();
        }(),
        30000);
    QCOMPARE(connected.last().at(0).toBool(), false);

    chip->setSubmitError(0);
    transport.slot_connectDevice();
    QVERIFY(transport.isConnected());
    QVERIFY(transport.writeData("ATI\r"));
    qint64 elapsed = 0;
    const QByteArray reply = transport.readData(5000, elapsed);
    QVERIFY2(reply.contains("ELM327") && reply.endsWith('>'), reply.constData());
    chip->attachPeer(0, nullptr);
}

QTEST_MAIN(TestObdReadClock)
#include "tst_obd_read_clock.moc"
