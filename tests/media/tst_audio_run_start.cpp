// A run starts: the run thread zeroes the knock count, flushes the input and
// connects the recorder. The recording must begin with sound captured after
// the start, also when the capture is behind then (a busy board, the server
// holding blocks it has not read yet), when the server's latency says
// nothing of that backlog (as after a hold-up), and when the start falls
// while a block is analysed (that block must neither be recorded nor undo
// the start's zero of the knock count).
#include "AudioSource.h"
#include "ChannelId.h"
#include "Channels.h"
#include "HwInfo.h"
#include "PAThread.h"
#include "RunChannel.h"
#include "lib/Units.h"

#include <QRegularExpression>
#include <QTest>

#include <chrono>
#include <thread>

namespace {

using Clock = PAThread::Clock;
const Clock::duration block = std::chrono::nanoseconds(qint64(1e9 * PAThread::blockSamples / PAThread::sampleRate));

// A server capturing in real time from `origin` (the stream's opening) on:
// block n (from 1) is captured over [origin + (n - 1) block, origin + n
// block), and a read of it waits until then. Every sample of block n is n.
// Its latency is what it holds beyond the blocks read, or 0 when
// `latencyKnown` is off. With `failNextRead`, the next read fails, as when
// the device is lost.
class PacedSource : public AudioSource
{
public:
    bool openRecord(const QString&, const QString&, int, QString*) override
    {
        open = true;
        origin = Clock::now();
        delivered = 0;
        return true;
    }
    bool openPlayback(const QString&, QString*) override { return true; }
    void closeRecord() override { open = false; }
    void closePlayback() override {}
    bool recordOpen() const override { return open; }
    bool playbackOpen() const override { return false; }
    bool read(int16_t* samples, int count, QString* error) override
    {
        if (failNextRead) {
            failNextRead = false;
            *error = QStringLiteral("device lost");
            return false;
        }
        const int n = ++delivered;
        const Clock::time_point asked = Clock::now();
        const Clock::time_point due = capturedFrom(n + 1);
        std::this_thread::sleep_until(due);
        // Waited for its block and had it at once: the capture can tell
        // from such a read when the stream's blocks were captured.
        if (asked + block / 4 <= due && Clock::now() - due < block / 40)
            ++promptReads;
        for (int i = 0; i < count; ++i)
            samples[i] = int16_t(n);
        return true;
    }
    bool write(const int16_t*, int, QString*) override { return true; }
    quint64 recordLatencyUs() override
    {
        if (!latencyKnown)
            return 0;
        const auto held = Clock::now() - capturedFrom(delivered + 1);
        return quint64(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::microseconds>(held).count()));
    }
    QString sourceName(int) override { return QString(); }

    Clock::time_point capturedFrom(int n) const { return origin + (n - 1) * block; }

    Clock::time_point origin;
    bool open = true;
    bool failNextRead = false;
    bool latencyKnown = true;
    int delivered = 0;
    int promptReads = 0;
};

} // namespace

class TestAudioRunStart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void recordingBeginsAtTheStart_data();
    void recordingBeginsAtTheStart();
};

void TestAudioRunStart::initTestCase()
{
    theUnits.init();
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
    theChannels.init();
}

void TestAudioRunStart::recordingBeginsAtTheStart_data()
{
    // Blocks the capture read in time before the run (-1: none, the server
    // held its backlog from the stream's start), the blocks it is behind at
    // the start, whether the server's latency tells of them, whether the
    // start falls while a block is analysed, and whether the device is lost
    // at the start (its stream opened again a fifth of a second later).
    QTest::addColumn<int>("readInTime");
    QTest::addColumn<int>("behind");
    QTest::addColumn<bool>("latencyKnown");
    QTest::addColumn<bool>("duringBlock");
    QTest::addColumn<bool>("lostAtStart");
    QTest::newRow("keeping up") << 6 << 0 << true << false << false;
    QTest::newRow("keeping up, started while a block is analysed") << 6 << 0 << true << true << false;
    QTest::newRow("5 blocks behind") << 6 << 5 << true << false << false;
    QTest::newRow("5 blocks behind, the latency silent of them") << 6 << 5 << false << false << false;
    QTest::newRow("5 blocks behind, started while one is analysed") << 6 << 5 << false << true << false;
    QTest::newRow("behind since the stream began") << -1 << 5 << true << false << false;
    QTest::newRow("5 blocks behind, the device lost at the start") << 6 << 5 << false << false << true;
}

void TestAudioRunStart::recordingBeginsAtTheStart()
{
    QFETCH(int, readInTime);
    QFETCH(int, behind);
    QFETCH(bool, latencyKnown);
    QFETCH(bool, duringBlock);
    QFETCH(bool, lostAtStart);

    auto* source = new PacedSource;
    source->latencyKnown = latencyKnown;
    source->origin = Clock::now() - (readInTime < 0 ? behind * block + block / 2 : Clock::duration::zero());
    PAThread thread(0, std::unique_ptr<AudioSource>(source));
    RunChannel* count = theChannels.getChannel(ChannelId_audioKnockCount, 0);
    RunChannel* level = theChannels.getChannel(ChannelId_audioLevel, 0);
    QVERIFY(count && level);

    QList<int> recorded;
    bool recorderConnected = false;
    QObject::connect(&thread, &PAThread::signal_saveBuffer, [&](const AudioBlock& block) {
        if (recorderConnected)
            recorded.append(block.samples[0]);
    });
    // Writes of the count from the run start on: only recorded blocks may count.
    int countWrites = -1;
    QObject::connect(count, &RunChannel::signal_newData, &thread, [&] {
        if (countWrites >= 0)
            ++countWrites;
    }, Qt::DirectConnection);
    // What the run thread does at the start, in its order, between two
    // readings of the clock.
    Clock::time_point startFrom;
    Clock::time_point startTo;
    const auto runStart = [&] {
        startFrom = Clock::now();
        count->setDataWithoutFilter(0.0, 1);
        thread.flushNextBuffer();
        recorderConnected = true;
        countWrites = 0;
        startTo = Clock::now();
    };

    // A machine that stops the program now and then (as a busy one does)
    // hands the capture its blocks late; it reads on until one came in time.
    for (int b = 0; readInTime >= 0 && (b < readInTime || source->promptReads == 0); ++b)
        thread.slot_checkStream();
    if (readInTime >= 0) {
        // The capture is held up while the server captures on: the start
        // comes in the middle of a block, `behind` blocks after the last read.
        const Clock::time_point resume = source->capturedFrom(source->delivered + 1 + behind) + block / 2;
        std::this_thread::sleep_until(resume);
    }
    if (duringBlock) {
        // The block's level is written before its count and its hand-over.
        QMetaObject::Connection inFlight;
        inFlight = QObject::connect(level, &RunChannel::signal_newData, &thread, [&] {
            QObject::disconnect(inFlight);
            runStart();
        }, Qt::DirectConnection);
        thread.slot_checkStream();
        QVERIFY(recorderConnected);
        QCOMPARE(recorded, QList<int>());
        QCOMPARE(countWrites, 0);
    } else {
        runStart();
    }
    const int firstAfter = source->delivered + 1;
    if (lostAtStart) {
        source->failNextRead = true;
        // The capture opens its stream again and goes on by its check timer,
        // which this test, calling it from outside its thread, stands in for.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QObject::startTimer: ")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^QObject::killTimer: ")));
        thread.slot_checkStream();
        QVERIFY(source->open);
    }
    // Until the recording has its first blocks: the blocks still held from
    // before the start, however many a busy machine let come, go first. (A
    // capture that left out every block would be read a minute long.)
    for (int b = 0; recorded.size() < 4 && b < 1400; ++b)
        thread.slot_checkStream();

    QCOMPARE(recorded.size(), 4);
    QCOMPARE(count->getValue() >= 0.0, true);
    QCOMPARE(countWrites, int(recorded.size()));
    for (int i = 1; i < recorded.size(); ++i)
        QCOMPARE(recorded[i], recorded[0] + i);
    // The first recorded block was captured after the start (a block the
    // capture was reading then is not); the one before it, before the start
    // or across it. Both by a margin of an eighth of a block for the time
    // between reading the clock and the flush.
    const int first = recorded.first();
    const auto margin = block / 8;
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    QVERIFY2(source->capturedFrom(first) >= startFrom - margin,
             qPrintable(QStringLiteral("block %1, captured from %2 ms before the start, recorded as the run's first "
                                       "(the first read after the start: %3)")
                            .arg(first)
                            .arg(ms(startFrom - source->capturedFrom(first)), 0, 'f', 1)
                            .arg(firstAfter)));
    if (first > 1)
        QVERIFY2(source->capturedFrom(first - 1) < startTo + margin,
                 qPrintable(QStringLiteral("block %1, captured after the start, left out").arg(first - 1)));
}

QTEST_GUILESS_MAIN(TestAudioRunStart)
#include "tst_audio_run_start.moc"
