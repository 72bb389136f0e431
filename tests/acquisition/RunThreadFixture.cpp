/*
 * Runs a RunThread against simulated board settings, with a log writer that keeps what the thread
 * hands it. The settings must come up before the thread starts. Blocks of register frames are then
 * decoded inside that thread by blocking calls, so a test may look at the results as soon as a
 * call returns. The writer's counters and lists are shared between the run thread and the test,
 * and one mutex guards them.
 */
#include "RunThreadFixture.h"

#include "ActiveProjectSnapshot.h"
#include "Channels.h"
#include "DigitalFreqInputFrameProxy.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "DynoSettingsSnapshot.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "HwInfo.h"
#include "RunChannel.h"
#include "lib/ThreadHandOver.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

// Takes the mutex itself. QMutex is not recursive by default, so a caller that also appends to a
// list must call this before it locks.
void RecordingLogWriter::count(const char* kind)
{
    QMutexLocker lock(&mutex);
    ++counts[QByteArray(kind)];
}

// Freezes a copy of the counts, so a record that comes after the stop raises records() but not
// recordsAtStop(). The caller's marker list is copied first and then left empty.
void RecordingLogWriter::runStopProcedure(QList<double>& markerTimes)
{
    QMutexLocker lock(&mutex);
    ++stopCount;
    countsAtStop = counts;
    markers = markerTimes;
    markerTimes.clear();
}

// Counts each frame twice: for input 2 under "freq2" and under the total "freq".
void RecordingLogWriter::newFreqFrame(const FreqFrame&, unsigned char input)
{
    count(QByteArray("freq").append(char('0' + input)).constData());
    count("freq");
}

void RecordingLogWriter::newAccControllerSPFrame(const speedControllerSPFrame_t& frame)
{
    count("accSP");
    QMutexLocker lock(&mutex);
    acc.append(frame);
}

void RecordingLogWriter::newCANFrame(const canFrame_t& frame)
{
    count("can");
    QMutexLocker lock(&mutex);
    can.append(frame);
}

// The sender tells the channels apart later. It is null when this is called directly instead of
// through a signal.
void RecordingLogWriter::slot_newChannelData(double data, qint64 timestamp)
{
    QMutexLocker lock(&mutex);
    samples.append({sender(), data, timestamp});
}

int RecordingLogWriter::records(const char* kind) const
{
    QMutexLocker lock(&mutex);
    return counts.value(QByteArray(kind));
}

int RecordingLogWriter::recordsAtStop(const char* kind) const
{
    QMutexLocker lock(&mutex);
    return countsAtStop.value(QByteArray(kind));
}

QList<canFrame_t> RecordingLogWriter::canFrames() const
{
    QMutexLocker lock(&mutex);
    return can;
}

QList<speedControllerSPFrame_t> RecordingLogWriter::accSetPoints() const
{
    QMutexLocker lock(&mutex);
    return acc;
}

QList<RecordingLogWriter::Sample> RecordingLogWriter::channelSamples() const
{
    QMutexLocker lock(&mutex);
    return samples;
}

int RecordingLogWriter::stops() const
{
    QMutexLocker lock(&mutex);
    return stopCount;
}

QList<double> RecordingLogWriter::storedMarkers() const
{
    QMutexLocker lock(&mutex);
    return markers;
}

// Leaves the stop count and the stored markers as they are, so stops() goes on counting across a
// clear.
void RecordingLogWriter::clear()
{
    QMutexLocker lock(&mutex);
    counts.clear();
    countsAtStop.clear();
    can.clear();
    acc.clear();
    samples.clear();
}

RunThreadFixture::RunThreadFixture(int deviceCode, bool takeBlocksFromLink)
    : settings(deviceCode)
{
    // Set before the thread exists, so a program end from its constructor on lands in `endings`.
    RunThread::setProgramEnder([this](const QString& message) { endings.append(message); });
    thread = std::make_unique<RunThread>();
    if (!takeBlocksFromLink)
        thread->setInputSource(nullptr);
    writer = new RecordingLogWriter;
    thread->setLogWriter(writer);
}

RunThreadFixture::~RunThreadFixture()
{
    // The thread goes first: the ender captures this fixture and must stay valid while the thread
    // can still call it.
    thread.reset();
    RunThread::setProgramEnder(nullptr);
}

bool RunThreadFixture::start()
{
    if (!settings.start())
        return false;
    thread->start();
    RunThread* t = thread.get();
    // Blocks until the slot has run, so the decoder state returned below is the one it left.
    ThreadHandOver::blockingCall(t, [t] { t->slot_settingsReady(); });
    return thread->areDecodersReady();
}

void RunThreadFixture::inRunThread(const std::function<void()>& work)
{
    ThreadHandOver::blockingCall(thread.get(), work);
}

void RunThreadFixture::feed(const QList<QPair<int, uint32_t>>& frames)
{
    QList<SpiDynoFrame> block;
    for (const auto& f : frames) {
        SpiDynoFrame frame{};
        frame.reg = static_cast<DynoRegister>(f.first);
        frame.value = f.second;
        block.append(frame);
    }
    RunThread* t = thread.get();
    // The local block can be captured by reference because the call returns only after the thread
    // has decoded it.
    inRunThread([t, &block] { t->processBlock(block.constData(), int(block.size())); });
}

void RunThreadFixture::startLoggingRun()
{
    RunThread* t = thread.get();
    inRunThread([t] { t->slot_startRun(); });
    feed({{int(DynoRegister::sync), 0}});
}

void RunThreadFixture::setSetting(DynoSettingId id, int channel, const QVariant& value)
{
    theDynoSettings->getSetting(id, channel)->setValue(value);
}

void RunThreadFixture::estimateSlip()
{
    setSetting(DynoSettingId_engineSpeedRatio, 0, 3.0);
    setSetting(DynoSettingId_slipEstimationCoefficient, 0, 0.05);
    ActiveProjectValues project;
    project.active = true;
    project.mass = 1000.0;
    project.driveWheels = 1;
    theActiveProjectSnapshot.publish(project);
}

// Waits on the inertia of the last roller, the last value written, looking at index 3 at most: 2
// rollers give index 1, 6 give index 3. With no rollers the index is -1, the condition never holds
// and the result is false after 60 s.
bool RunThreadFixture::setRollerDyno(double inertia)
{
    setSetting(DynoSettingId_dynoType, 0, 1); // roller dyno
    for (int j = 0; j < theHwInfo.rollers; ++j) {
        setSetting(DynoSettingId_rollerSupportRoller, j, 0);
        setSetting(DynoSettingId_rollerSpeedSource, j, 0);
        setSetting(DynoSettingId_rollerDiameter, j, 0.5);
        setSetting(DynoSettingId_inertia, j, inertia);
    }
    // A block fed before the publication would take the former settings.
    const int last = std::min(theHwInfo.rollers, 4) - 1;
    return QTest::qWaitFor(
        [last, inertia] {
            const std::shared_ptr<const DynoSettingValues> published = theDynoSettingsSnapshot.current();
            return published && last >= 0 && published->rollers[last].inertia == inertia;
        },
        60000);
}

// Gives NaN for a channel that does not exist, which is unequal to every number.
double RunThreadFixture::channel(ChannelId id, int index)
{
    const RunChannel* c = theChannels.getChannel(id, index);
    return c ? c->getValue() : std::nan("");
}

// Folds neighbouring frames of equal time into one arrival, whose `end` is the index after its
// last frame. Times 100, 100, 250 become {2, 100} and {3, 250}. `receivedUs` needs an entry for
// every frame.
void RunThreadFixture::giveBlock(const QList<SpiDynoFrame>& frames, const QList<int64_t>& receivedUs)
{
    QList<McuThreadFrameBuffer::Arrival> arrivals;
    for (qsizetype k = 0; k < frames.size(); ++k) {
        if (!arrivals.isEmpty() && arrivals.last().timeUs == receivedUs.at(k))
            arrivals.last().end = int(k + 1);
        else
            arrivals.append({int(k + 1), receivedUs.at(k)});
    }
    thread->processBlock(frames.constData(), int(frames.size()), arrivals.constData(), int(arrivals.size()));
}

DigitalFreqInputFrameProxy* RunThreadFixture::freshRollerInput(qint64 ms)
{
    DigitalFreqInputFrameProxy* proxy = thread->freqInputProxy(0);
    proxy->reset();
    proxy->frequencyChannel->invalidate();
    proxy->rateChannel->invalidate();
    for (int j = 0; j < theHwInfo.rollers; ++j) {
        theChannels.getChannel(ChannelId_rollerBrakesTorque, j)->setDataWithoutFilter(0.0, ms);
        // Roller 0 is left out because its speed is to come from the input just reset.
        if (j > 0)
            thread->propagateSpeedDataToRoller(j, 0.0, 0.0, ms);
    }
    theChannels.getChannel(ChannelId_dynoOnWheelsPowerMax, 0)->setData(std::nan(""), ms);
    return proxy;
}
