// The simulated dyno controller seen directly through its SPI transport.
#include "FirmwarePageCheck.h"
#include "LogCapture.h"
#include "SimulatedControllerConfig.h"
#include "SimulatedDynoController.h"
#include "SimulatedFirmwareImage.h"
#include "SimulatedScenario.h"
#include "SimulatedVehiclePlant.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <array>
#include <limits>
#include <cstring>

namespace {

using Frame = std::array<unsigned char, 6>;

// Builds one wire frame of six bytes: register, value with its high byte first, and the CRC of the
// first five in the last. The array starts uninitialised, so this relies on encodeFrame writing
// all six bytes.
Frame frame(uint8_t reg, uint32_t value)
{
    Frame f;
    SimulatedDynoController::encodeFrame(reg, value, f.data());
    return f;
}

// One single-frame transfer: sends `tx`, returns what came back.
Frame transferOne(SimulatedDynoController& sim, const Frame& tx)
{
    Frame rx{};
    // A transfer that does not return six bytes yields a frame whose register is 0xEE and whose
    // other bytes are zero, so the caller's register check fails instead of reading a half-filled
    // frame.
    if (sim.transfer(tx.data(), rx.data(), 6) != 6)
        return Frame{0xEE};
    return rx;
}

// Inverse of the value part of encodeFrame; it does not check the CRC. Bytes 00 00 00 43 give
// 0x43, the letter 'C'. Widening to 32 bits before the shift keeps a high first byte out of the
// sign bit of an int.
uint32_t valueOf(const Frame& f)
{
    return (uint32_t(f[1]) << 24) | (uint32_t(f[2]) << 16) | (uint32_t(f[3]) << 8) | f[4];
}

} // namespace

// The slots share no state: each builds its own simulator, plant or image, so they can run alone
// or in another order. Most of them drive the simulator only by whole frames through transfer()
// and check its replies and its counters.
class TestSimulatedController : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void repliesLeaveWithTheNextTransfer();
    void absorberWithoutTargetLetsGo();
    void silentControllerAnswersNothing();
    void configFromText_data();
    void configFromText();
    void userPageFile();
    void stalledLinkHoldsTheTransfer();
    void syncEchoedAfterTheBufferOverflowed();
    void unreadableUserPageFileIsKeptAside();
    void pageCheckAndImages();
};

void TestSimulatedController::repliesLeaveWithTheNextTransfer()
{
    SimulatedControllerConfig config;
    // The three identity values differ from each other so that each reply below can be traced to
    // the field it came from.
    config.firmwareVersion = QStringLiteral("VER12345");
    config.deviceCode = 2;
    config.revision = 'C';
    SimulatedDynoController sim(config, QString());

    // What the request's own transfer returns was queued before: the start flag.
    const Frame first = transferOne(sim, frame(3, 0));
    QCOMPARE(first[0], uint8_t(8));
    const Frame null{};
    QList<Frame> replies;
    // Five frames make up the answer; the sixth transfer must bring a null frame, which shows that
    // nothing else was queued.
    for (int i = 0; i < 6; ++i)
        replies.append(transferOne(sim, null));
    for (const Frame& f : replies)
        QCOMPARE(SimulatedDynoController::frameCrc(f.data()), f[5]);
    QCOMPARE(replies[0][0], uint8_t(11));
    QCOMPARE(valueOf(replies[0]), uint32_t('C'));
    QCOMPARE(replies[1][0], uint8_t(12));
    QCOMPARE(valueOf(replies[1]), 2u);
    // Eight characters in two frames, then a frame of zeros ends the text.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(replies[2].data() + 1), 4), QByteArray("VER1"));
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(replies[3].data() + 1), 4), QByteArray("2345"));
    QCOMPARE(replies[4][0], uint8_t(3));
    QCOMPARE(valueOf(replies[4]), 0u);
    QCOMPARE(replies[5][0], uint8_t(0));

    // A damaged frame from the board is dropped and answered with the flag.
    Frame damaged = frame(41, 0);
    // Flipping one bit of the last byte breaks the CRC and leaves register and value intact, so
    // only the CRC check can reject the frame.
    damaged[5] ^= 1;
    transferOne(sim, damaged);
    QCOMPARE(transferOne(sim, null)[0], uint8_t(14));
    // Register 41 is the sync request, so a count of zero proves that the damaged frame was not
    // carried out as well as flagged.
    QCOMPARE(sim.syncRequests(), 0);
}

void TestSimulatedController::silentControllerAnswersNothing()
{
    SimulatedControllerConfig config;
    config.silent = true;
    SimulatedDynoController sim(config, QString());
    unsigned char tx[192] = {3};
    unsigned char rx[192];
    // The buffer is filled with a non-zero pattern first, so the zeros expected below must have
    // been written by the transfer.
    std::memset(rx, 0x55, sizeof rx);
    // A silent controller still completes the transfer at full length, 32 frames of six bytes;
    // silence shows in the content, not as a transfer error.
    QCOMPARE(sim.transfer(tx, rx, 192), 192);
    QCOMPARE(QByteArray(reinterpret_cast<char*>(rx), 192), QByteArray(192, '\0'));
    QCOMPARE(sim.deviceInfoRequests(), 0);
}

void TestSimulatedController::configFromText_data()
{
    // A refused text must leave the defaults, device code 3 and an empty version, which is why the
    // failing rows expect the same values as the empty one.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("deviceCode");
    QTest::addColumn<QString>("version");
    QTest::newRow("empty") << "" << true << 3 << "";
    QTest::newRow("several") << "deviceCode=2, version=OLD_1.0,revision=D" << true << 2 << "OLD_1.0";
    QTest::newRow("unknown board code") << "deviceCode=200" << true << 200 << "";
    // 255 is the largest code that fits a byte. The row above shows that an unfamiliar code within
    // that range is accepted.
    QTest::newRow("code out of a byte") << "deviceCode=256" << false << 3 << "";
    QTest::newRow("unknown key") << "colour=red" << false << 3 << "";
    QTest::newRow("not a number") << "stream=fast" << false << 3 << "";
    QTest::newRow("no value") << "silent" << false << 3 << "";
    // 254 is 63 words of four bytes and two bytes over.
    QTest::newRow("page size not a multiple of 4") << "pageSize=254" << false << 3 << "";
    QTest::newRow("a stall after the sync") << "stallAfterSync=3000,stallFor=700" << true << 3 << "";
    // One millisecond over the limit of 60000.
    QTest::newRow("a stall of more than a minute") << "stallAfterSync=0,stallFor=60001" << false << 3 << "";
    QTest::newRow("losses after the sync") << "dropAfterSync=6000,dropFor=12,dropCount=4,dropEvery=150" << true << 3
                                           << "";
    QTest::newRow("no losses at all") << "dropAfterSync=6000,dropFor=12,dropCount=0" << false << 3 << "";
}

void TestSimulatedController::configFromText()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(int, deviceCode);
    QFETCH(QString, version);
    QString error;
    const SimulatedControllerConfig config = SimulatedControllerConfig::fromString(text, &error);
    // The error text is the only sign of failure; a config comes back in either case.
    QCOMPARE(error.isEmpty(), ok);
    QCOMPARE(config.deviceCode, deviceCode);
    QCOMPARE(config.firmwareVersion, version);
}

void TestSimulatedController::stalledLinkHoldsTheTransfer()
{
    // The transfer after the request is held at least as long as asked.
    QTemporaryDir dir;
    SimulatedDynoController sim(SimulatedControllerConfig{}, dir.filePath(QStringLiteral("page.txt")));
    sim.stallLink(120);
    QElapsedTimer held;
    // The clock starts after the stall is requested, so it measures the held transfer alone. Only
    // a lower bound is checked, so a slow machine cannot fail the test.
    held.start();
    transferOne(sim, Frame{});
    QVERIFY2(held.elapsed() >= 120, qPrintable(QString::number(held.elapsed())));
    const SimulatedControllerConfig config = SimulatedControllerConfig::fromString(
        QStringLiteral("stallAfterSync=3000,stallFor=700"));
    QCOMPARE(config.stallAfterSyncMs, 3000);
    QCOMPARE(config.stallForMs, 700);
}

void TestSimulatedController::syncEchoedAfterTheBufferOverflowed()
{
    // A program held up long enough for the board's transmit buffer to
    // overflow: the measurements made meanwhile are lost, but the batch that
    // carries the next request takes its frames out first, so the request's
    // echo always finds room and the run can start.
    QTemporaryDir dir;
    SimulatedDynoController sim(SimulatedControllerConfig{}, dir.filePath(QStringLiteral("page.txt")));
    sim.setStreamRate(100);
    // Each round takes out one frame after at least 20 ms of streaming at the raised rate, so the
    // buffer fills faster than it empties. The round limit turns a buffer that never overflows
    // into a failure below instead of an endless loop.
    for (int i = 0; i < 10000 && sim.framesDropped() == 0; ++i) {
        QTest::qSleep(20);
        transferOne(sim, Frame{});
    }
    QVERIFY(sim.framesDropped() > 0);
    // Back to the low rate, so that the transfers below can empty the buffer faster than new
    // measurements fill it.
    sim.setStreamRate(1);

    constexpr int batch = 32;
    std::array<unsigned char, 6 * batch> tx{};
    std::array<unsigned char, 6 * batch> rx{};
    // The request is the first frame of the batch and the other 31 stay null.
    const Frame request = frame(41, 0);
    std::memcpy(tx.data(), request.data(), 6);
    QCOMPARE(sim.transfer(tx.data(), rx.data(), int(tx.size())), int(tx.size()));
    QCOMPARE(sim.syncRequests(), 1);
    // Without this each draining transfer would send the request again and add further echoes.
    tx.fill(0);
    int echoes = 0;
    // Drained until the board has nothing older left (a null frame).
    bool drained = false;
    for (int i = 0; i < 100000 && !drained; ++i) {
        QCOMPARE(sim.transfer(tx.data(), rx.data(), int(tx.size())), int(tx.size()));
        for (int f = 0; f < batch; ++f) {
            // Every frame of the batch is looked at, even after a null one. The total must be
            // exactly one: zero would mean the echo was lost to the full buffer, two that it was
            // queued twice.
            echoes += rx[6 * f] == 41 ? 1 : 0;
            drained = drained || rx[6 * f] == 0;
        }
    }
    QVERIFY(drained);
    QCOMPARE(echoes, 1);
}

void TestSimulatedController::userPageFile()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.txt"));
    {
        SimulatedDynoController sim(SimulatedControllerConfig(), path);
        const Frame null{};
        // The same layout as encodeFrame, written out by hand: register 35 with the value 6, the
        // number of the word. Register 37 carries the word's content, 77, and is sent first.
        unsigned char idFrame[6] = {35, 0, 0, 0, 6, 0};
        idFrame[5] = SimulatedDynoController::frameCrc(idFrame);
        transferOne(sim, frame(37, 77));
        transferOne(sim, Frame{idFrame[0], idFrame[1], idFrame[2], idFrame[3], idFrame[4], idFrame[5]});
        // The two writes so far change only the simulator's memory; register 36 is what stores the
        // page in the file.
        QVERIFY(!QFile::exists(path));
        transferOne(sim, frame(36, 0));
        QVERIFY(QFile::exists(path));
        transferOne(sim, null);
    }
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("6 77\n"));
    // A second simulator on the same path must find the word again, which shows that the file is
    // read back at construction.
    SimulatedDynoController again(SimulatedControllerConfig(), path);
    uint32_t value = 0;
    QVERIFY(again.userPageWord(6, &value));
    QCOMPARE(value, 77u);
}

void TestSimulatedController::unreadableUserPageFileIsKeptAside()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The first line is well formed and the second is not, so the test can tell a file refused as
    // a whole from one read up to the error.
    file.write("2 100\nthree 4\n");
    file.close();
    // The capture has to exist before the simulator, whose constructor reads the file and logs the
    // complaint.
    LogCapture log;
    SimulatedDynoController sim(SimulatedControllerConfig(), path);
    // Even the good word 2 is not taken over. The file is then moved aside with its bytes
    // unchanged, so its content is not lost.
    QVERIFY(!sim.userPageWord(2, nullptr));
    QVERIFY(!QFile::exists(path));
    QFile bad(path + QStringLiteral(".bad"));
    QVERIFY(bad.open(QIODevice::ReadOnly));
    QCOMPARE(bad.readAll(), QByteArray("2 100\nthree 4\n"));
    QCOMPARE(log.count(QStringLiteral("cannot be read")), 1);
}

void TestSimulatedController::pageCheckAndImages()
{
    // CRC-8 with polynomial 0x07: the check value of "123456789" is 0xF4.
    QCOMPARE(int(firmwarePageCheck(reinterpret_cast<const unsigned char*>("123456789"), 9)), 0xF4);

    const QByteArray image = SimulatedFirmwareImage::build(QStringLiteral("ZMCU_X"), 64, 3, 5);
    // Each page of 64 bytes is followed by one check byte, hence the stride of 65: page 2 starts
    // 130 bytes after the header and its check byte lies at 194.
    QCOMPARE(image.size(), SimulatedFirmwareImage::headerSize + 3 * 65);
    QCOMPARE(image.left(7), QByteArray("ZMCU_X\0", 7));
    QCOMPARE(uint8_t(image[128]), uint8_t(64));
    QCOMPARE(uint8_t(image[130]), uint8_t(3));
    for (int p = 0; p < 3; ++p) {
        const QByteArray page = image.mid(SimulatedFirmwareImage::headerSize + p * 65, 64);
        QCOMPARE(uint8_t(image[SimulatedFirmwareImage::headerSize + p * 65 + 64]),
                 firmwarePageCheck(reinterpret_cast<const unsigned char*>(page.constData()), 64));
    }
    int pages = 0;
    QString version;
    // The last page carries the page count and the version, so both can be recovered without the
    // header.
    QVERIFY(SimulatedFirmwareImage::readVersionMarker(image.mid(SimulatedFirmwareImage::headerSize + 2 * 65, 64),
                                                      &pages, &version));
    QCOMPARE(pages, 3);
    QCOMPARE(version, QStringLiteral("ZMCU_X"));
    // The same arguments must give the same bytes.
    QCOMPARE(SimulatedFirmwareImage::build(QStringLiteral("ZMCU_X"), 64, 3, 5), image);

    // Impossible requests give an empty image: a page size of 62, no pages, a version of 200
    // characters that would run over the header fields at 128 and 130, and 17 characters for a
    // single page of 8 bytes.
    QVERIFY(SimulatedFirmwareImage::build(QStringLiteral("V"), 62, 3, 1).isEmpty());
    QVERIFY(SimulatedFirmwareImage::build(QStringLiteral("V"), 64, 0, 1).isEmpty());
    QVERIFY(SimulatedFirmwareImage::build(QString(200, QLatin1Char('V')), 512, 1, 1).isEmpty());
    QVERIFY(SimulatedFirmwareImage::build(QStringLiteral("LONG_VERSION_TEXT"), 8, 1, 1).isEmpty());
}

void TestSimulatedController::absorberWithoutTargetLetsGo()
{
    // A roller of 4 kg·m² coasting at 40 rad/s without losses; the board
    // writes the device mode (configuration word 428) and the targets.
    QString error;
    // The start speed is in m/s at the roller's surface: 10 m/s over a radius of 0.25 m gives 40
    // rad/s.
    const SimulatedScenario scenario = SimulatedScenario::fromText(
        QStringLiteral("rollers 1\nroller_diameter 0.5\nroller_inertia 4\nvehicle_inertia 0\nconstant_torque 0\n"
                       "noise 0\nstart_speed 10\nabsorber_max_torque 100\n"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    class Discard : public SimulatedPlant::FrameSink
    {
    public:
        void push(uint8_t, uint32_t) override {}
    } sink;
    // Targets travel as the bit pattern of a float, so the bits are copied; a numeric conversion
    // would lose fractions and NaN.
    auto bits = [](float f) {
        uint32_t b;
        std::memcpy(&b, &f, sizeof b);
        return b;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int mode;
        uint8_t targetRegister; // speed target 147, acceleration target 151
    };
    for (const Case c : {Case{3, 147}, Case{4, 151}}) {
        // A new plant for each mode, so the second case also starts at 40 rad/s.
        SimulatedVehiclePlant plant(scenario, 3);
        plant.start(0);
        plant.configWritten(428, 0, uint32_t(c.mode));
        plant.targetWritten(c.targetRegister, bits(nan));
        // Times are absolute microseconds: this runs to 0.1 s, and the later call to 0.2 s adds
        // another 0.1 s.
        plant.advance(100000, sink);
        QCOMPARE(plant.absorberTorque(0), 0.0);
        QCOMPARE(plant.rollerSpeed(0), 40.0);
        // A target again: the absorber brakes, from a clean start.
        plant.targetWritten(c.targetRegister, bits(c.mode == 3 ? 0.0f : -10.0f));
        plant.advance(200000, sink);
        // 100 N·m on 4 kg·m² slow the roller by at most 25 rad/s², so 2.5 rad/s in 0.1 s. The
        // lower bound of 20 catches a roller that stops dead, and a NaN left over from the missing
        // target fails every comparison.
        QVERIFY2(plant.absorberTorque(0) > 0.0 && plant.rollerSpeed(0) < 40.0 && plant.rollerSpeed(0) > 20.0,
                 qPrintable(QStringLiteral("mode %1: %2 N·m, %3 rad/s").arg(c.mode).arg(plant.absorberTorque(0))
                                .arg(plant.rollerSpeed(0))));
    }
}

QTEST_GUILESS_MAIN(TestSimulatedController)
#include "tst_simulated_controller.moc"
