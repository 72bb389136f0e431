// The capture thread over a real PulseAudio server (a private daemon with a
// pipe source): when the capture falls behind by its whole buffer at the
// server, the server drops what arrives meanwhile and tells the capture
// nothing. The recording then lacks samples; the capture must say so in the
// log, once for that stretch, and never while it keeps up.
#include "ChannelId.h"
#include "Channels.h"
#include "HwInfo.h"
#include "LogCapture.h"
#include "PAThread.h"
#include "PulseAudioSource.h"
#include "SlowedRun.h"
#include "lib/Units.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int kRate = 48000;
// Sample n of the pipe holds n modulo this, so a recorded stretch tells where
// it came from and a jump shows a gap.
constexpr int kNumbering = 30000;
const QString kLossText = QStringLiteral("lost samples");

bool pulseUp(const QString& server)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("--server=") + server, QStringLiteral("info")});
    return pactl.waitForFinished(10000) && pactl.exitStatus() == QProcess::NormalExit && pactl.exitCode() == 0;
}

// How long the server may leave the pipe unread (or unopened) before the
// test says so: a wait without a limit ended only at CTest's guard, which
// tells nothing of where it stood.
const int pipeGuardMs = SlowedRun::eventLimitMs(30000);
const char* const kPipeUnread = "the server left the pipe unopened or unread (the test's log says which)";

// The pipe's writing end, once the server holds its reading end; -1 if it
// never does within the guard.
int openWriter(const QString& fifo)
{
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0 || errno != ENXIO || waited.elapsed() > pipeGuardMs) {
            if (fd < 0)
                qWarning("pipe not opened for writing: %s", std::strerror(errno));
            return fd;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Writes `count` numbered samples from `first` on into the pipe, waiting
// while it is full, but no longer than the guard for the server to read.
bool writeNumbered(int fd, qint64 first, qint64 count)
{
    std::vector<int16_t> chunk(4800);
    for (qint64 done = 0; done < count;) {
        const qint64 n = std::min<qint64>(qint64(chunk.size()), count - done);
        for (qint64 i = 0; i < n; ++i)
            chunk[size_t(i)] = int16_t((first + done + i) % kNumbering);
        const char* bytes = reinterpret_cast<const char*>(chunk.data());
        size_t left = size_t(n) * sizeof(int16_t);
        while (left > 0) {
            const ssize_t written = ::write(fd, bytes, left);
            if (written < 0 && errno == EAGAIN) {
                pollfd writable{fd, POLLOUT, 0};
                if (::poll(&writable, 1, pipeGuardMs) == 0) {
                    qWarning("the server read nothing of the pipe for %d ms (sample %lld of %lld from %lld)",
                             pipeGuardMs, static_cast<long long>(done), static_cast<long long>(count),
                             static_cast<long long>(first));
                    return false;
                }
                continue;
            }
            if (written <= 0)
                return false;
            bytes += written;
            left -= size_t(written);
        }
        done += n;
    }
    return true;
}

// Samples whose value does not follow the one before: the gaps of a recording.
int jumps(const QList<int16_t>& samples)
{
    int found = 0;
    for (int i = 1; i < samples.size(); ++i) {
        if ((samples.at(i - 1) + 1) % kNumbering != samples.at(i))
            ++found;
    }
    return found;
}

} // namespace

class TestAudioCaptureLoss : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void captureBehindByItsWholeBufferIsTold();
    void behindAtAStopReadsWhatTheServerHolds();

private:
    QTemporaryDir folder;
    QProcess daemon;
    QString server;
    QString fifo;
};

void TestAudioCaptureLoss::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        QSKIP("no pulseaudio");
    theUnits.init();
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
    theChannels.init();

    QVERIFY(folder.isValid());
    fifo = folder.filePath(QStringLiteral("input0"));
    const QString socket = folder.filePath(QStringLiteral("native"));
    QFile script(folder.filePath(QStringLiteral("default.pa")));
    QVERIFY(script.open(QIODevice::WriteOnly));
    const QByteArray text = QStringLiteral(
        "load-module module-native-protocol-unix socket=%1 auth-anonymous=1\n"
        "load-module module-null-sink sink_name=zembo_null\n"
        "set-default-sink zembo_null\n"
        "load-module module-pipe-source source_name=alsa_input.test0 file=%2 format=s16le rate=48000 channels=1\n")
                                .arg(socket, fifo)
                                .toUtf8();
    QCOMPARE(script.write(text), qint64(text.size()));
    script.close();

    server = QStringLiteral("unix:") + socket;
    qputenv("PULSE_SERVER", server.toUtf8());
    qputenv("PULSE_RUNTIME_PATH", folder.path().toUtf8());
    daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    daemon.start(QStringLiteral("pulseaudio"),
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                  QStringLiteral("--use-pid-file=no"), QStringLiteral("--system=no"), QStringLiteral("-F"),
                  script.fileName()});
    QVERIFY(daemon.waitForStarted(30000));
    QTRY_VERIFY_WITH_TIMEOUT(pulseUp(server), 30000);
}

void TestAudioCaptureLoss::cleanupTestCase()
{
    if (daemon.state() != QProcess::NotRunning) {
        daemon.terminate();
        if (!daemon.waitForFinished(10000))
            daemon.kill();
    }
}

void TestAudioCaptureLoss::captureBehindByItsWholeBufferIsTold()
{
    auto* source = new PulseAudioSource;
    QString error;
    QVERIFY2(source->openRecord(QStringLiteral("alsa_input.test0"), QStringLiteral("Zembo_record_1"),
                                PAThread::blockSamples * int(sizeof(int16_t)), &error),
             qPrintable(error));
    const quint64 bufferUs = source->recordBufferUs();
    QVERIFY(bufferUs > 0);
    const quint64 fullMarkUs = bufferUs - PAThread::fullBufferMarginUs;
    PAThread thread(0, std::unique_ptr<AudioSource>(source));
    QList<int16_t> recorded;
    connect(&thread, &PAThread::signal_saveBuffer, this, [&](const AudioBlock& block) {
        recorded.append(QList<int16_t>(block.samples, block.samples + AudioBlock::sampleCount));
    });
    LogCapture log;
    // What the capture was seen doing, for every verdict below.
    const auto observed = [&]() {
        const QStringList told = log.messages().filter(kLossText);
        return QStringLiteral("latency %1 s, buffer %2 s (full from %3 s), %4 samples recorded, %5 jumps, "
                              "told %6 times%7")
            .arg(double(source->recordLatencyUs()) / 1e6, 0, 'f', 3)
            .arg(double(bufferUs) / 1e6, 0, 'f', 3)
            .arg(double(fullMarkUs) / 1e6, 0, 'f', 3)
            .arg(recorded.size())
            .arg(jumps(recorded))
            .arg(told.size())
            .arg(told.isEmpty() ? QString() : QStringLiteral(": ") + told.join(QStringLiteral(" | ")));
    };

    // The pipe source passes on whatever the pipe holds at once, not at the
    // sample rate, so a writer ahead of the capture fills the capture's
    // buffer at the server as fast as it writes.
    const int fd = openWriter(fifo);
    QVERIFY2(fd >= 0, kPipeUnread);

    // Kept up with: two seconds written, then read, block by block.
    const qint64 keptUp = 2 * kRate;
    QVERIFY2(writeNumbered(fd, 0, keptUp), kPipeUnread);
    const int keptUpBlocks = int(keptUp / PAThread::blockSamples) - 1;
    for (int b = 0; b < keptUpBlocks; ++b)
        thread.slot_checkStream();
    QVERIFY2(log.count(kLossText) == 0 && jumps(recorded) == 0, qPrintable(QStringLiteral("kept up: ") + observed()));
    const int beforeBehind = recorded.size();

    // Behind: ten seconds more than the buffer holds arrive while the
    // capture reads nothing.
    const qint64 behind = qint64(bufferUs) * kRate / 1000000 + 10 * kRate;
    QVERIFY2(writeNumbered(fd, keptUp, behind), kPipeUnread);
    // All of it reached the server within a fraction of a second, and the
    // latency the capture reads follows the server's timing reports (about
    // one a second) only by degrees: it rises to the truth over some 30 s.
    // Each block read takes its length off that latency at once, so a
    // capture reading as soon as the latency touches the full mark reads
    // itself below it before it looks (once seen here: nothing told), and
    // reading back more than the latency vouches for waits for ever. So the
    // read-back starts once the latency covers every block it reads: the
    // first block read then leaves it well past the full mark.
    const int blocksKept = int(qint64(bufferUs) * kRate / 1000000 / PAThread::blockSamples) - 4;
    const quint64 readBackUs = quint64(blocksKept) * PAThread::blockSamples * 1000000 / kRate;
    QTRY_VERIFY2_WITH_TIMEOUT(source->recordLatencyUs() >= readBackUs,
                              qPrintable(QStringLiteral("never behind by the %1 s read back: ")
                                             .arg(double(readBackUs) / 1e6, 0, 'f', 3)
                                         + observed()),
                              90000);

    // What the server kept is read back; two seconds written after it show
    // whether the samples that came while the buffer was full are there.
    for (int b = 0; b < blocksKept; ++b)
        thread.slot_checkStream();
    QVERIFY2(writeNumbered(fd, keptUp + behind, 2 * kRate), kPipeUnread);
    ::close(fd);
    for (int b = 0; b < kRate / PAThread::blockSamples; ++b)
        thread.slot_checkStream();
    QVERIFY2(jumps(recorded.mid(beforeBehind - 1)) >= 1,
             qPrintable(QStringLiteral("the server kept every sample, nothing was lost: ") + observed()));
    const QStringList told = log.messages().filter(kLossText);
    QVERIFY2(told.size() == 1 && told.first().contains(QStringLiteral("Audio input 1")),
             qPrintable(QStringLiteral("behind by the whole buffer: ") + observed()));
}

// A run stops while its capture is seconds behind: the sound the server
// holds of the time before the stop is the run's, read at the stop, whole.
void TestAudioCaptureLoss::behindAtAStopReadsWhatTheServerHolds()
{
    auto* source = new PulseAudioSource;
    QString error;
    QVERIFY2(source->openRecord(QStringLiteral("alsa_input.test0"), QStringLiteral("Zembo_record_1"),
                                PAThread::blockSamples * int(sizeof(int16_t)), &error),
             qPrintable(error));
    PAThread thread(0, std::unique_ptr<AudioSource>(source));
    QMutex mutex;
    QList<int16_t> recorded;
    connect(
        &thread, &PAThread::signal_saveBuffer, this,
        [&](const AudioBlock& block) {
            QMutexLocker lock(&mutex);
            recorded.append(QList<int16_t>(block.samples, block.samples + AudioBlock::sampleCount));
        },
        Qt::DirectConnection);
    const auto taken = [&] {
        QMutexLocker lock(&mutex);
        return recorded;
    };
    // Its loop runs, but it reads nothing: the capture is as far behind as
    // the server holds.
    thread.start();
    const auto stopThread = qScopeGuard([&] {
        thread.quit();
        thread.wait();
    });
    const int fd = openWriter(fifo);
    QVERIFY2(fd >= 0, kPipeUnread);
    const auto closeWriter = qScopeGuard([fd] { ::close(fd); });
    // Three seconds the capture is behind by, then the source goes on at
    // the sample rate as a sound card does (the server's latency assumes it
    // does: a source that fell silent would be taken to hold more).
    constexpr int blocks = 70;
    constexpr qint64 behind = qint64(blocks) * PAThread::blockSamples;
    QVERIFY2(writeNumbered(fd, 0, behind), kPipeUnread);
    std::atomic<bool> feeding{true};
    std::thread feeder([&] {
        for (qint64 next = behind; feeding.load(); next += kRate / 10) {
            if (!writeNumbered(fd, next, kRate / 10))
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const auto end = qScopeGuard([&] {
        feeding.store(false);
        feeder.join();
    });
    // The latency the capture reads follows the server's timing reports by
    // degrees: it is waited for until it covers the three seconds and half a
    // block more, as a block goes to the run only when most of it lies before
    // the stop. Short of that, the stop rightly leaves the last block.
    const quint64 behindUs =
        (quint64(blocks) * PAThread::blockSamples + PAThread::blockSamples / 2) * 1000000 / kRate;
    QTRY_VERIFY_WITH_TIMEOUT(source->recordLatencyUs() >= behindUs, 60000);
    QVERIFY(taken().isEmpty());

    const PAThread::ReadOut readOut =
        thread.readOutBefore(PAThread::Clock::now(), PAThread::Clock::now() + std::chrono::seconds(30));
    const QList<int16_t> atTheStop = taken();
    QVERIFY(readOut.answered);
    QCOMPARE(readOut.unreadSeconds, 0.0);
    // Every block written before the stop, from the first on, with no gap.
    QVERIFY2(atTheStop.size() >= behind,
             qPrintable(QStringLiteral("%1 samples of %2").arg(atTheStop.size()).arg(blocks * PAThread::blockSamples)));
    QCOMPARE(atTheStop.first(), int16_t(0));
    QCOMPARE(jumps(atTheStop), 0);
}

QTEST_GUILESS_MAIN(TestAudioCaptureLoss)
#include "tst_audio_capture_loss.moc"
