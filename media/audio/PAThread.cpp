#include "PAThread.h"

#include "ChannelId.h"
#include "Channels.h"
#include "PointVectorEditor.h"
#include "RunChannel.h"
#include "SystemAlarmType.h"
#include "ThreadHandOver.h"

#include <QDateTime>
#include <QDebug>
#include <QMutexLocker>
#include <QSemaphore>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kBlockBytes = PAThread::blockSamples * int(sizeof(int16_t));
// Past a stop's read-out deadline: a block or two.
constexpr qint64 answerGraceMs = 200;
constexpr PAThread::Clock::duration blockDuration =
    std::chrono::nanoseconds(qint64(PAThread::blockSamples) * 1000000000 / PAThread::sampleRate);
// A read that waited this long for its block had it whole only as it returned.
constexpr PAThread::Clock::duration waitedForBlock = blockDuration / 4;
// How far the stream's origin may move later each block: well above how far
// a sound card's clock runs slow of this machine's (some 100 ppm).
constexpr PAThread::Clock::duration originCreep = blockDuration / 1000;
} // namespace

PAThread::PAThread(int input, std::unique_ptr<AudioSource> audioSource)
    : inputIndex(input)
    , source(audioSource ? std::move(audioSource) : AudioSource::create(input))
    , ring(size_t(ringBlocks) * blockSamples, 0)
    , filtered(blockSamples, 0)
    , scaled(blockSamples, 0.0f)
{
    checkTimer = new QTimer(this);
    checkTimer->setInterval(1);
    connect(checkTimer, &QTimer::timeout, this, &PAThread::slot_checkStream);
    moveToThread(this);
}

PAThread::~PAThread()
{
    // The streams belong to the audio thread; by now its event loop has ended.
    source->closeRecord();
    source->closePlayback();
}

void PAThread::setSetup(const Setup& setup)
{
    QMutexLocker locker(&setupMutex);
    pending = setup;
    setupChanged = true;
}

void PAThread::resetFilters()
{
    QMutexLocker locker(&setupMutex);
    filterResetPending = true;
}

void PAThread::flushNextBuffer(Clock::time_point start)
{
    QMutexLocker locker(&handOverMutex);
    startCut.store(StartCut::FirstBlock);
    flushedAt = start;
    handedOnSinceFlush = 0;
    leftOutOfRun = Clock::duration::zero();
    // A buffer still full drops the run's first samples as well.
    lostSinceFlush = bufferFull.load() ? 1 : 0;
    // A block analysed while the run thread zeroed the count may have written
    // its older total since.
    if (RunChannel* count = theChannels.getChannel(ChannelId_audioKnockCount, inputIndex))
        count->setDataWithoutFilter(0.0, QDateTime::currentMSecsSinceEpoch());
}

void PAThread::resetKnockCount()
{
    QMutexLocker locker(&handOverMutex);
    knockCountReset.store(true);
}

void PAThread::copyScaledBlock(float* out) const
{
    QMutexLocker locker(&blockMutex);
    std::copy(scaled.begin(), scaled.end(), out);
}

void PAThread::slot_startReading()
{
    if (source->recordOpen()) {
        checkTimer->start();
        return;
    }
    const QString device = source->sourceName(inputIndex);
    QString error;
    const Clock::time_point opening = Clock::now();
    if (!source->openRecord(device, QStringLiteral("Zembo_record_%1").arg(inputIndex + 1), kBlockBytes, &error)) {
        qDebug() << "Error connecting to pulseaudio for record stream:" << error;
    } else {
        // What came while the stream was closed is nowhere to be read.
        noteLoss();
        // The stream begins with the sound captured as it opened: no earlier
        // than the opening was asked for. A capture that falls behind from
        // there on reads no block that it waited for, and the server's
        // latency, its only other measure, told of 2.4 s (or nothing) where
        // it held 16 s, on a machine that stopped the program now and then.
        streamOrigin = opening;
        streamOriginKnown = true;
        // A stream opened since a run's start holds nothing from before it:
        // its first block is the run's unless its capture time says not.
        QMutexLocker locker(&handOverMutex);
        StartCut first = StartCut::FirstBlock;
        startCut.compare_exchange_strong(first, StartCut::BeforeStart);
    }
    if (!source->openPlayback(QStringLiteral("Zembo_playback_%1").arg(inputIndex + 1), &error))
        qDebug() << "Error connecting to pulseaudio for playback stream:" << error;
    if (source->recordOpen())
        checkTimer->start();
}

void PAThread::slot_stopReading()
{
    checkTimer->stop();
    source->closeRecord();
    source->closePlayback();
}

void PAThread::takeSetup()
{
    QMutexLocker locker(&setupMutex);
    if (setupChanged) {
        current = pending;
        setupChanged = false;
        if (current.bandpassFrequency != appliedFrequency || current.bandpassQ != appliedQ) {
            bandpass.setFrequencyAndQ(float(sampleRate), current.bandpassFrequency, current.bandpassQ);
            appliedFrequency = current.bandpassFrequency;
            appliedQ = current.bandpassQ;
        }
        if (current.levelCutoff != appliedCutoff) {
            levelFilter.setup(sampleRate, current.levelCutoff);
            appliedCutoff = current.levelCutoff;
        }
    }
    if (filterResetPending) {
        bandpass.reset();
        levelFilter.restart();
        filterResetPending = false;
    }
}

int16_t* PAThread::nextRingSlot()
{
    if (ringIndex > ringBlocks - 1)
        ringIndex = 0;
    int16_t* slot = ring.data() + size_t(ringIndex) * blockSamples;
    ++ringIndex;
    return slot;
}

struct PAThread::ReadOutRequest {
    Clock::time_point stop;
    Clock::time_point deadline;
    // The caller gave up waiting: the audio thread reads no further.
    std::atomic<bool> abandoned{false};
    ReadOut result;
    QSemaphore done;
};

PAThread::ReadOut PAThread::readOutBefore(Clock::time_point stop, Clock::time_point deadline)
{
    // A capture that is not running read nothing of the run, and owes nothing.
    if (!isRunning()) {
        ReadOut nothing;
        nothing.answered = true;
        return nothing;
    }
    auto request = std::make_shared<ReadOutRequest>();
    request->stop = stop;
    request->deadline = deadline;
    // Qt's event queue and the semaphore hand the request over and back in
    // ways the thread sanitizer cannot see; the hand-over is stated for it.
    ThreadHandOver::release(request.get());
    QMetaObject::invokeMethod(
        this,
        [this, request] {
            ThreadHandOver::acquire(request.get());
            readOut(*request);
            ThreadHandOver::release(request.get());
            request->done.release();
        },
        Qt::QueuedConnection);
    // The read-out ends at the deadline by itself; a block read then, and
    // the answer, are waited for a little longer.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count() + answerGraceMs;
    if (!request->done.tryAcquire(1, int(std::clamp<qint64>(left, 0, std::numeric_limits<int>::max())))) {
        request->abandoned.store(true);
        return {};
    }
    ThreadHandOver::acquire(request.get());
    return request->result;
}

void PAThread::readOut(ReadOutRequest& request)
{
    ReadOut& result = request.result;
    result.answered = true;
    if (!source->recordOpen())
        return;
    // What the server holds by its own account: what was captured up to
    // now, the oldest `latency` ago, of which what is older than the stop
    // belongs to the run. A block that straddles the stop goes to the run
    // when most of it lies before it.
    constexpr double blockUs = double(blockSamples) * 1e6 / double(sampleRate);
    const double sinceStopUs =
        double(std::max<qint64>(0, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - request.stop)
                                       .count()));
    const quint64 latencyUs = source->recordLatencyUs();
    // A capture held up until now finds its loss here first.
    noteBufferFull(latencyUs);
    const double heldUs = double(latencyUs) - sinceStopUs;
    double owedUs = heldUs;
    // What the server holds still has the blocks captured before the run's
    // start when the capture was behind then; the run's time has not.
    bool owedHasBlocksBeforeStart = true;
    {
        QMutexLocker locker(&handOverMutex);
        if (flushedAt != Clock::time_point{}) {
            // What the run owes is its time less the blocks it has had. The
            // server's latency is no measure of it: after a hold-up it
            // understated what the server held by seconds, and a stop that
            // trusted it left the run's last seconds unread without a word;
            // where it overstates (its timing reports come about once a
            // second), the stop would wait for sound captured after it.
            // Timed by this machine's clock against the sound card's, a card
            // some 100 ppm off misreads a long run's end by a fraction of a
            // second (0.36 s an hour).
            const double runUs = double(std::chrono::duration_cast<std::chrono::microseconds>(request.stop - flushedAt)
                                            .count());
            owedUs = runUs - double(handedOnSinceFlush) * blockUs
                     - double(std::chrono::duration_cast<std::chrono::microseconds>(leftOutOfRun).count());
            owedHasBlocksBeforeStart = false;
            // Where the server dropped samples, or the stream began anew, the
            // run's time has more than the server holds: reading on would
            // take sound captured after the stop for the run's.
            if (lostSinceFlush > 0 && heldUs < owedUs) {
                owedUs = heldUs;
                owedHasBlocksBeforeStart = true;
            }
        }
    }
    QString error;
    while (owedUs >= blockUs / 2 && !request.abandoned.load() && Clock::now() < request.deadline) {
        int16_t* slot = nextRingSlot();
        const Clock::time_point askedAt = Clock::now();
        if (!source->read(slot, blockSamples, &error)) {
            qDebug() << "Error reading pulseaudio stream" << error;
            break;
        }
        const Clock::time_point readAt = Clock::now();
        const Clock::time_point capturedFrom = noteBlockRead(askedAt, readAt, source->recordLatencyUs());
        ++result.blocks;
        // Analysed and handed on as any block, but not played back: the
        // live playback is no use for sound seconds old.
        takeSetup();
        if (knockCountReset.exchange(false))
            knockTotal = 0.0;
        // A run that stopped before the capture had got past its start.
        Clock::duration inRun{};
        if (capturedBeforeStart(capturedFrom, &inRun)) {
            knockTotal = 0.0;
            owedUs -= owedHasBlocksBeforeStart
                          ? blockUs
                          : double(std::chrono::duration_cast<std::chrono::microseconds>(inRun).count());
            continue;
        }
        processBlock(slot);
        owedUs -= blockUs;
    }
    result.unreadSeconds = owedUs >= blockUs / 2 ? owedUs / 1e6 : 0.0;
}

void PAThread::slot_checkStream()
{
    int16_t* slot = nextRingSlot();

    QString error;
    const Clock::time_point askedAt = Clock::now();
    if (!source->read(slot, blockSamples, &error)) {
        qDebug() << "Error reading pulseaudio stream" << error;
        QThread::msleep(100);
        checkTimer->stop();
        source->closeRecord();
        source->closePlayback();
        QThread::msleep(100);
        slot_startReading();
        return;
    }
    const Clock::time_point readAt = Clock::now();

    const quint64 latency = source->recordLatencyUs();
    noteBufferFull(latency);
    const Clock::time_point capturedFrom = noteBlockRead(askedAt, readAt, latency);
    if (latency >= latencySkipOnUs) {
        if (!latencySkip.exchange(true))
            qDebug() << "latency skip playback:" << latency;
    } else if (latency < latencySkipOffUs) {
        latencySkip.store(false);
    }

    takeSetup();
    const bool playbackAllowed = !latencySkip.load() && !muteFlag.load();
    if (playbackAllowed && current.playbackMode == PlaybackDirect && source->playbackOpen()
        && !source->write(slot, blockSamples, &error))
        qDebug() << "Error playing pulseaudio stream" << error;

    if (knockCountReset.exchange(false))
        knockTotal = 0.0;
    if (capturedBeforeStart(capturedFrom, nullptr))
        knockTotal = 0.0;
    else
        processBlock(slot);

    if (playbackAllowed && current.playbackMode == PlaybackFiltered && source->playbackOpen()
        && !source->write(filtered.data(), blockSamples, &error))
        qDebug() << "Error playing pulseaudio stream" << error;
}

void PAThread::noteBufferFull(quint64 latencyUs)
{
    // The server drops what arrives while the capture's buffer there is full
    // and tells the capture nothing, so the recording would lack samples
    // without a trace. A full buffer shows as a latency short of the
    // buffer's length by what is in flight (1 to 2.5 s measured with the
    // server's largest buffer), so a latency within the margin of the
    // length is taken as full. Told once for each stretch behind, which
    // ends once the capture has caught up by half the buffer.
    const quint64 bufferUs = source->recordBufferUs();
    if (bufferUs == 0)
        return;
    if (latencyUs + fullBufferMarginUs >= bufferUs) {
        if (!bufferFull.exchange(true)) {
            noteLoss();
            qWarning().noquote() << QStringLiteral("Audio input %1 lost samples: the capture fell %2 s behind, "
                                                   "the whole of its buffer at the sound server, which drops "
                                                   "what comes while the buffer is full")
                                        .arg(inputIndex + 1)
                                        .arg(double(latencyUs) / 1e6, 0, 'f', 1);
        }
    } else if (latencyUs < bufferUs / 2) {
        bufferFull.store(false);
    }
}

void PAThread::noteLoss()
{
    // The stream's blocks no longer follow on from its origin.
    streamOriginKnown = false;
    streamBlocks = 0;
    originBlock = 0;
    QMutexLocker locker(&handOverMutex);
    ++lostSinceFlush;
}

PAThread::Clock::time_point PAThread::noteBlockRead(Clock::time_point askedAt, Clock::time_point readAt,
                                                   quint64 latencyUs)
{
    // When the block just read began to be captured. No block is read before
    // it has all arrived, and the stream goes on without a gap, so each read
    // bounds the stream's origin; a read that had to wait for its block
    // meets the bound; so does the stream's opening. The server's latency is
    // no measure of it where the origin is known: after a hold-up it
    // understated what the server held by seconds. It serves only where the
    // server dropped samples, until a read has waited again.
    const qint64 block = streamBlocks++;
    if (readAt - askedAt >= waitedForBlock) {
        // An earlier bound holds less the further back it was taken: the
        // sound card's clock may run slow of this machine's.
        if (streamOriginKnown)
            streamOrigin += Clock::rep(block - originBlock) * originCreep;
        const Clock::time_point origin = readAt - Clock::rep(block + 1) * blockDuration;
        if (!streamOriginKnown || origin < streamOrigin)
            streamOrigin = origin;
        streamOriginKnown = true;
        originBlock = block;
    }
    Clock::time_point end = readAt - std::chrono::duration_cast<Clock::duration>(std::chrono::microseconds(latencyUs));
    if (streamOriginKnown)
        end = streamOrigin + Clock::rep(block + 1) * blockDuration;
    return std::min(end, readAt) - blockDuration;
}

bool PAThread::capturedBeforeStart(Clock::time_point capturedFrom, Clock::duration* inRun)
{
    if (startCut.load() == StartCut::None)
        return false;
    QMutexLocker locker(&handOverMutex);
    const StartCut cut = startCut.load();
    if (cut == StartCut::BeforeStart && capturedFrom >= flushedAt) {
        startCut.store(StartCut::None);
        return false;
    }
    // The block read (or being read) when the run started began before it,
    // whatever the estimate says.
    if (cut == StartCut::FirstBlock)
        startCut.store(StartCut::BeforeStart);
    // What of the block left out lies in the run: the recording lacks it.
    const Clock::duration part = std::clamp(capturedFrom + blockDuration - flushedAt, Clock::duration::zero(),
                                            blockDuration);
    leftOutOfRun += part;
    if (inRun)
        *inRun = part;
    return true;
}

void PAThread::processBlock(const int16_t* samples)
{
    double engineSpeed = kNaN;
    if (RunChannel* channel = theChannels.getChannel(ChannelId_engineSpeed, 0))
        engineSpeed = channel->getValue();
    // An empty characteristic would hand back the engine speed itself (rad/s)
    // as a threshold against a level below 1: no threshold at all is meant.
    float threshold = std::numeric_limits<float>::quiet_NaN();
    if (current.engineNoise && !current.engineNoiseEmpty && std::isfinite(engineSpeed))
        threshold = float(current.engineNoise->getValue(engineSpeed));

    // The scaling and the extremes in loops of their own, which the compiler
    // turns into vector instructions (one loop with the clip test in it ran a
    // division per sample). The scaling rises with the sample, so the block
    // clips exactly when its largest or smallest sample does.
    int16_t lowest = 0;
    int16_t highest = 0;
    {
        QMutexLocker locker(&blockMutex);
        float* out = scaled.data();
        for (int i = 0; i < blockSamples; ++i)
            out[i] = float(samples[i]) / 32767.0f;
    }
    for (int i = 0; i < blockSamples; ++i) {
        lowest = std::min(lowest, samples[i]);
        highest = std::max(highest, samples[i]);
    }
    const bool clipping = float(highest) / 32767.0f > clipLimit || float(lowest) / 32767.0f < -clipLimit;

    const bool filteredPlayback = current.playbackMode == PlaybackFiltered;
    int holdOff = 0;
    int knocks = 0;
    double maximum = kNaN;
    // Both filters with their state in locals: the two recursions then run
    // side by side instead of each waiting on the stores of the last sample.
    BiQuad::Pass bandPass(bandpass);
    KnockLevelFilter::Pass levelPass(levelFilter);
    const double gain = current.gain;
    for (int i = 0; i < blockSamples; ++i) {
        const float y = bandPass.addData(scaled[size_t(i)]);
        const float g = float(double(y) * gain);
        if (filteredPlayback) {
            const float limited = std::clamp(g, -1.0f, 1.0f);
            filtered[size_t(i)] = int16_t(limited * 32767.0f);
        }
        const double previous = levelPass.getOutput();
        const double level = levelPass.addData(std::fabs(double(g)));
        if (holdOff > 0) {
            --holdOff;
        } else if (previous <= threshold && threshold < level) {
            ++knocks;
            holdOff = knockHoldOff;
        }
        if (level > maximum || std::isnan(maximum))
            maximum = level;
    }
    bandPass.finish(bandpass);
    levelPass.finish(levelFilter);

    if (std::isfinite(maximum)) {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        if (RunChannel* level = theChannels.getChannel(ChannelId_audioLevel, inputIndex))
            level->setData(maximum, now);
        if (RunChannel* peak = theChannels.getChannel(ChannelId_audioLevelPeak, inputIndex)) {
            const double held = peak->getValue();
            if (std::isnan(held) || held < maximum)
                peak->setDataWithoutFilter(maximum, now);
            else
                peak->setData(maximum, now);
        }
        if (RunChannel* knockLevel = theChannels.getChannel(ChannelId_audioKnockLevel, inputIndex))
            knockLevel->setData(double(float(maximum) - threshold), now);
    }

    if (clipping)
        emit signal_systemAlarm(SystemAlarmType_audioInputClipping);
    std::copy(samples, samples + blockSamples, outgoing.samples);

    QMutexLocker locker(&handOverMutex);
    // A run started while this block was analysed: it was captured before
    // the start, and the block after it is skipped, so recording it would
    // leave a gap behind the run's first block; its count would undo the
    // start's zero.
    if (startCut.load() != StartCut::None)
        return;
    if (std::isfinite(maximum) && !knockCountReset.load()) {
        // Counted here rather than added to the channel's value: one moment
        // without a value would leave the channel NaN for the rest of the run.
        // (A knock needs a settled level, so a block without one has none.)
        knockTotal += knocks;
        if (RunChannel* count = theChannels.getChannel(ChannelId_audioKnockCount, inputIndex))
            count->setData(knockTotal, QDateTime::currentMSecsSinceEpoch());
    }
    ++handedOnSinceFlush;
    emit signal_saveBuffer(outgoing);
}
