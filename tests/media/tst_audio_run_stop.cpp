// A run stops while its audio capture is behind: the run's last seconds still
// wait at the sound server. The stop has the capture read the blocks
// captured before it and hand them on, in order after the ones it had read,
// and not those captured after it, nor more than the run lasted. Where they
// cannot be had (a read that fails, a server that delivers nothing), the
// stop learns how much is missing, or that the capture did not answer, and
// is not held beyond its deadline.
#include "AudioSource.h"
#include "Channels.h"
#include "HwInfo.h"
#include "PAThread.h"
#include "lib/Units.h"

#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>

#include <atomic>
#include <chrono>

namespace {

constexpr double blockSeconds = double(PAThread::blockSamples) / PAThread::sampleRate;

// A server that held `heldAtStop` blocks the capture had not read when the
// run stopped, and gains one more every block's time since, block n numbered
// n in every sample. Its latency understates what it holds by `latencyShort`
// blocks, as a server's does after the capture was held up; its buffer is
// `bufferBlocks` long (0: unbounded). After `deliverable` blocks
// it either fails the read or delivers nothing until `release`d.
class BehindSource : public AudioSource
{
public:
    bool openRecord(const QString&, const QString&, int, QString*) override { return true; }
    bool openPlayback(const QString&, QString*) override { return true; }
    void closeRecord() override {}
    void closePlayback() override {}
    bool recordOpen() const override { return true; }
    bool playbackOpen() const override { return false; }
    bool read(int16_t* samples, int count, QString* error) override
    {
        if (delivered.loadAcquire() == deliverable) {
            if (failAfter) {
                *error = QStringLiteral("connection terminated");
                return false;
            }
            release.acquire();
        }
        const int n = delivered.fetchAndAddOrdered(1) + 1;
        for (int i = 0; i < count; ++i)
            samples[i] = int16_t(n);
        return true;
    }
    bool write(const int16_t*, int, QString*) override { return true; }
    quint64 recordLatencyUs() override
    {
        const double since = std::chrono::duration<double>(PAThread::Clock::now() - stop).count();
        const int stated = heldAtStop - latencyShort - delivered.loadAcquire();
        return quint64(std::max(0.0, stated * blockSeconds + since) * 1e6);
    }
    quint64 recordBufferUs() const override { return quint64(bufferBlocks * blockSeconds * 1e6); }
    QString sourceName(int) override { return QString(); }

    PAThread::Clock::time_point stop;
    int heldAtStop = 0;
    int latencyShort = 0;
    int bufferBlocks = 0;
    int deliverable = 1 << 30;
    bool failAfter = false;
    QAtomicInt delivered = 0;
    QSemaphore release;
};

} // namespace

class TestAudioRunStop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void blocksBeforeTheStopAreReadOut_data();
    void blocksBeforeTheStopAreReadOut();
};

void TestAudioRunStop::initTestCase()
{
    theUnits.init();
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
    theChannels.init();
}

void TestAudioRunStop::blocksBeforeTheStopAreReadOut_data()
{
    QTest::addColumn<int>("heldAtStop");
    QTest::addColumn<int>("stoppedBlocksAgo");
    QTest::addColumn<int>("deliverable");
    QTest::addColumn<bool>("failAfter");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<int>("readOut");
    QTest::addColumn<int>("unreadBlocks");
    // The run started (flushed the input) this many blocks before the stop;
    // negative: not in this process.
    QTest::addColumn<int>("runBlocks");
    // The blocks the server's latency leaves out of what it holds, and the
    // server's buffer in blocks (0: unbounded).
    QTest::addColumn<int>("latencyShort");
    QTest::addColumn<int>("bufferBlocks");
    // The blocks read and left out as captured before the run's start.
    QTest::addColumn<int>("beforeStart");
    QTest::newRow("keeping up") << 0 << 0 << 1000 << false << true << 0 << 0 << -1 << 0 << 0 << 0;
    QTest::newRow("40 blocks behind") << 40 << 0 << 1000 << false << true << 40 << 0 << -1 << 0 << 0 << 0;
    // The 10 captured since the stop are not the run's.
    QTest::newRow("40 blocks behind, stopped 10 blocks ago")
        << 40 << 10 << 1000 << false << true << 40 << 0 << -1 << 0 << 0 << 0;
    // The run started while the capture was 15 blocks behind: those were
    // captured before it (the 15th across it) and are left out; the 25 after
    // them are the run's, and no more than the run lasted is read.
    QTest::newRow("40 behind in a run of 25 blocks") << 40 << 0 << 1000 << false << true << 25 << 0 << 25 << 0 << 0 << 15;
    QTest::newRow("40 behind, the read fails after 5") << 40 << 0 << 5 << true << true << 5 << 35 << -1 << 0 << 0 << 0;
    // The capture never gets back to the stop's request: told, not waited for.
    QTest::newRow("40 behind, the server stops delivering after 5")
        << 40 << 0 << 5 << false << false << 5 << 0 << -1 << 0 << 0 << 0;
    // After a hold-up the server's latency understates what it holds by
    // seconds: the run's whole time is read all the same, not the latency's
    // 12 blocks of it.
    QTest::newRow("latency 30 short in a run of 42 blocks")
        << 42 << 0 << 1000 << false << true << 41 << 0 << 42 << 30 << 0 << 1;
    // The capture, held up, fell behind by the server's whole buffer, and the
    // server dropped what came meanwhile: it holds no more than its latency
    // says, and the stop reads that much, not the run's 60 blocks of sound
    // captured after it.
    QTest::newRow("40 behind in a run of 60 blocks, the buffer full")
        << 40 << 0 << 1000 << false << true << 39 << 0 << 60 << 0 << 40 << 1;
}

void TestAudioRunStop::blocksBeforeTheStopAreReadOut()
{
    QFETCH(int, heldAtStop);
    QFETCH(int, stoppedBlocksAgo);
    QFETCH(int, deliverable);
    QFETCH(bool, failAfter);
    QFETCH(bool, answered);
    QFETCH(int, readOut);
    QFETCH(int, unreadBlocks);
    QFETCH(int, runBlocks);
    QFETCH(int, latencyShort);
    QFETCH(int, bufferBlocks);
    QFETCH(int, beforeStart);

    const auto block = std::chrono::microseconds(qint64(blockSeconds * 1e6));
    auto stop = PAThread::Clock::now() - stoppedBlocksAgo * block;
    auto* source = new BehindSource;
    source->stop = stop;
    source->heldAtStop = heldAtStop;
    source->latencyShort = latencyShort;
    source->bufferBlocks = bufferBlocks;
    source->deliverable = deliverable;
    source->failAfter = failAfter;
    PAThread capture(0, std::unique_ptr<AudioSource>(source));
    QMutex mutex;
    QList<int> handedOn;
    const auto taken = [&] {
        QMutexLocker lock(&mutex);
        return handedOn;
    };
    connect(
        &capture, &PAThread::signal_saveBuffer, this,
        [&](const AudioBlock& block) {
            QMutexLocker lock(&mutex);
            handedOn.append(block.samples[0]);
        },
        Qt::DirectConnection);
    // The thread's loop runs, but nothing started its reading: the whole
    // backlog is still at the server when the run stops.
    capture.start();
    const auto end = qScopeGuard([&] {
        source->release.release(1000);
        capture.quit();
        capture.wait();
    });
    QTRY_VERIFY(capture.isRunning());
    if (runBlocks >= 0) {
        // The run's length is a quarter block past its whole blocks, by a
        // clock read before the flush: a flush that a busy machine draws out
        // to three quarters of a block still leaves it nearer them.
        const auto flushed = PAThread::Clock::now();
        capture.flushNextBuffer();
        stop = flushed + runBlocks * block + block / 4;
        source->stop = stop;
        QTRY_VERIFY(PAThread::Clock::now() >= stop);
    }

    // Far enough off for a loaded machine to read 40 blocks; a capture that
    // never answers costs the whole of it.
    const auto deadline = PAThread::Clock::now() + std::chrono::seconds(answered ? 30 : 1);
    const PAThread::ReadOut result = capture.readOutBefore(stop, deadline);

    QCOMPARE(result.answered, answered);
    if (answered) {
        QCOMPARE(result.blocks, beforeStart + readOut);
        QCOMPARE(std::lround(result.unreadSeconds / blockSeconds), long(unreadBlocks));
    }
    // The waiting blocks, in their order: 1, 2, ...
    QList<int> expected;
    for (int b = beforeStart + 1; int(expected.size()) < readOut; ++b)
        expected.append(b);
    QTRY_COMPARE(taken(), expected);
}

QTEST_GUILESS_MAIN(TestAudioRunStop)
#include "tst_audio_run_stop.moc"
