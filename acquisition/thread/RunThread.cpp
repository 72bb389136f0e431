/*
 * Turns blocks of 32-bit register frames from the MCU link into live channel values, log records
 * and CAN batches, and does the periodic work beside it. A timer pass takes one block from the
 * link, decodes it frame by frame and gives it back. A record spread over several registers is
 * gathered in member buffers and passed on when its last register arrives, so the order of the
 * frames matters. Two other timer slots sample the filter bank and send arguments to the
 * controller. A pending fatal error makes all three slots return before they do any work.
 */
#include "RunThread.h"

#include "AbstractLogWriter.h"
#include "Channels.h"
#include "DigitalFreqInputFrameProxy.h"
#include "EngineSpeedFrameProxy.h"
#include "FilterBoxChannel.h"
#include "HwInfo.h"
#include "McuThread.h"
#include "PlatformMode.h"
#include "RunChannel.h"
#include "VehicleParamId.h"
#include "lib/ThreadHandOver.h"
#include "lib/Tools.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaMethod>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

RunThread* theRunThread = nullptr;
RunThreadHooks RunThread::hooks;

namespace {

// Stands for "no value" here: a missing channel reads as NaN, and users test with isnan or
// isfinite before they calculate with it.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int tickMs = 10;

// The ender sits in a function-local static, so it exists from the first call on, whatever order
// the program's globals are built in. It is returned by reference so that setProgramEnder can
// replace it.
std::function<void(const QString&)>& programEnder()
{
    static std::function<void(const QString&)> ender = [](const QString& message) {
        qFatal("%s", qUtf8Printable(message));
    };
    return ender;
}

// Takes the word as the bit pattern of a float: 0x3F800000 gives 1.0, where a plain conversion
// would give 1065353216. The memcpy does this without breaking the aliasing rules, as a pointer
// cast would.
inline float asFloat(uint32_t value)
{
    float f;
    std::memcpy(&f, &value, sizeof f);
    return f;
}

// Two 16-bit values share one word: 0x12345678 splits into 0x1234 here and 0x5678 in low(). Both
// are unsigned; users with signed data cast the result to int16_t.
inline uint16_t high(uint32_t value)
{
    return uint16_t(value >> 16);
}

inline uint16_t low(uint32_t value)
{
    return uint16_t(value & 0xFFFF);
}

} // namespace

// The test switch can shorten a run but not lengthen it. "60000" gives 60000 ms; text that is no
// number, zero, a negative number or one at or above the default gives defaultMaxRunMs.
qint64 RunThread::programMaxRunMs()
{
    bool ok = false;
    const qint64 limit = PlatformMode::testSwitch("ZEMBO_MAX_RUN_MS").toLongLong(&ok);
    return ok && limit > 0 && limit < defaultMaxRunMs ? limit : defaultMaxRunMs;
}

RunThread::RunThread()
{
    theRunThread = this;
    runStartTime = QDateTime::currentMSecsSinceEpoch();
    canFrameBatch.reserve(256);

    // The timers are children of this object, so that moveToThread below takes them along and
    // run() finds them with findChildren.
    filterBoxTimer = new QTimer(this);
    filterBoxTimer->setTimerType(Qt::PreciseTimer);
    connect(filterBoxTimer, &QTimer::timeout, this, &RunThread::slot_sampleFilterBox);
    syncTimer = new QTimer(this);
    syncTimer->setSingleShot(true);
    connect(syncTimer, &QTimer::timeout, this, &RunThread::slot_syncTimeout);
    inputBufferTimer = new QTimer(this);
    inputBufferTimer->setTimerType(Qt::PreciseTimer);
    connect(inputBufferTimer, &QTimer::timeout, this, &RunThread::slot_processInputBuffer);
    mcuArgumentsTimer = new QTimer(this);
    mcuArgumentsTimer->setTimerType(Qt::PreciseTimer);
    connect(mcuArgumentsTimer, &QTimer::timeout, this, &RunThread::slot_updateMcuArguments);

    // Comes after the timers are made: a child must live in its parent's thread, so one created
    // here after the move could not be given this parent. From here on the slots connected above
    // run in the run thread's event loop.
    moveToThread(this);
    IOReadings::install(this);
}

RunThread::~RunThread()
{
    // Qt aborts the program when a running QThread is destroyed. quit() ends the exec() in run(),
    // and wait() returns once run() has stopped the timers.
    if (isRunning()) {
        requestInterruption();
        quit();
        wait();
    }
    // What the thread wrote before it ended is ours now (see run()).
    ThreadHandOver::acquire(this);
    // The decoders may be deleted now that the thread has ended; before that a block in progress
    // could still be using them.
    for (DigitalFreqInputFrameProxy*& proxy : freqInputProxies) {
        delete proxy;
        proxy = nullptr;
    }
    delete engineSpeedProxy;
    engineSpeedProxy = nullptr;
    // Both global pointers are cleared just when they still name this object, so a run thread
    // created later keeps its own registration.
    if (IOReadings::installed() == this)
        IOReadings::install(nullptr);
    if (theRunThread == this)
        theRunThread = nullptr;
}

// Can be called from other threads. Relaxed order is enough because the counter stands alone and
// no other data is read on the strength of it. A slot outside the array counts as 0 pulses.
uint64_t RunThread::pulseCount(int mcuSlot) const
{
    if (mcuSlot < 0 || mcuSlot >= int(std::size(pulseCounts)))
        return 0;
    return pulseCounts[mcuSlot].load(std::memory_order_relaxed);
}

uint16_t RunThread::supplyMillivolts(int powerInfoId) const
{
    if (powerInfoId < 0 || powerInfoId >= PowerInfoIdCount)
        return 0;
    return supplyMillivoltsNow[powerInfoId].load(std::memory_order_relaxed);
}

bool RunThread::supplyWarningLogged(int powerInfoId) const
{
    if (powerInfoId < 0 || powerInfoId >= PowerInfoIdCount)
        return false;
    return supplyWarningActive[powerInfoId].load(std::memory_order_relaxed);
}

double RunThread::filterOutput(int group, int channel) const
{
    // The flag is tested first, before the bank is touched: until it is set, the channel lists may
    // still be growing in the run thread. NaN covers a bank not yet built, a group out of range
    // and a channel that does not exist.
    if (!filtersBuilt.load(std::memory_order_acquire) || group < 0 || group >= InputDataChannelIdCount)
        return std::numeric_limits<double>::quiet_NaN();
    const FilterBoxChannel* c = filterBox.channel(InputDataChannelId(group), channel);
    return c ? c->value() : std::numeric_limits<double>::quiet_NaN();
}

void RunThread::run()
{
    // Started here, by the thread that owns it: a timer started by the
    // constructor would have to be handed over to this thread by an event
    // that a thread never started leaks, and it could only be stopped from
    // the wrong thread when a never-started run thread is destroyed.
    inputBufferTimer->start(tickMs);
    // Runs the timers and queued slots until quit() is called.
    exec();
    // Timers belong to this thread and are stopped here, before it ends.
    for (QTimer* timer : findChildren<QTimer*>())
        timer->stop();
    // Handed to whoever waits for the thread and then destroys it.
    ThreadHandOver::release(this);
}

void RunThread::setProgramEnder(std::function<void(const QString&)> ender)
{
    // An empty function brings back the qFatal default, so the stored ender can be called without
    // a check; calling an empty std::function would throw.
    programEnder() = ender ? std::move(ender) : [](const QString& message) {
        qFatal("%s", qUtf8Printable(message));
    };
}

// Null is allowed and switches record writing off, as the decoders test the pointer before each
// use. The writer must come without a parent, since Qt does not move an object that has one to
// another thread.
void RunThread::setLogWriter(AbstractLogWriter* writer)
{
    logWriter = writer;
    if (!writer)
        return;
    // The move comes before setParent because parent and child must live in the same thread, and
    // this object already lives in the run thread.
    writer->moveToThread(this);
    writer->setParent(this);
}

QString RunThread::lastRunFilePath() const
{
    // The returned copy is made while the lock is held, so a caller in another thread gets a whole
    // path.
    QMutexLocker locker(&pathMutex);
    return lastPath;
}

McuThread* RunThread::link() const
{
    return useGlobalInputSource ? theMCUThread : inputSource;
}

// Does nothing before the channels are initialised, so it has to be called again after that.
// Repeated calls do no harm: the unique connection keeps one sample from reaching the slot twice.
void RunThread::connectDataSources()
{
    if (!theChannels.isInitialized())
        return;
    RunChannel* vp = theChannels.getVehicleParam(VehicleParamId_engineSpeed);
    if (vp)
        // The vehicle's value as received: its display low-pass would delay
        // the engine speed and the rollers that turn at the vehicle's speed.
        connect(vp, &RunChannel::signal_newSample, this, &RunThread::slot_newEngineSpeedVPData, Qt::UniqueConnection);
}

void RunThread::stopPaThread()
{
    if (hooks.stopAudioCapture)
        hooks.stopAudioCapture();
}

// Null for an input outside 0 to 4, and also for one that has no decoder.
DigitalFreqInputFrameProxy* RunThread::freqInputProxy(int digitalInput) const
{
    return digitalInput >= 0 && digitalInput < 5 ? freqInputProxies[digitalInput] : nullptr;
}

// Counts the timers that have been created, whether they are running or not.
int RunThread::stoppedInputTimerCount() const
{
    int n = 0;
    for (QTimer* timer : stoppedInputTimers)
        n += timer ? 1 : 0;
    return n;
}

// ------------------------------------------------------------ channel access

void RunThread::setChannel(ChannelId id, int index, double value, qint64 now)
{
    // A channel that does not exist is passed over, so the decoders need not ask which channels
    // this hardware has.
    if (RunChannel* channel = theChannels.getChannel(id, index))
        channel->setData(value, now);
}

double RunThread::channelValue(ChannelId id, int index) const
{
    const RunChannel* channel = theChannels.getChannel(id, index);
    return channel ? channel->getValue() : kNaN;
}

double RunThread::chainValue(ChannelId id, int index) const
{
    const RunChannel* channel = theChannels.getChannel(id, index);
    return channel ? channel->getLastSample() : kNaN;
}

// ------------------------------------------------------------ input blocks

void RunThread::slot_processInputBuffer()
{
    // Counted ahead of the early returns, so a watcher sees the thread alive even when there is no
    // block or a fatal error has halted the work.
    cycles.fetch_add(1, std::memory_order_relaxed);
    McuThread* source = link();
    if (!source || fatalPending)
        return;
    McuThreadFrameBuffer* block = source->acquireInput();
    if (!block)
        return;
    // Data that arrive before the settings exist cannot be decoded; the block
    // is given back unread.
    if (!theDynoSettingsSnapshot.ready()) {
        // A block that was acquired has to be released on each way out, or the link would not get
        // its buffer back.
        source->releaseInput(block);
        return;
    }
    processBlock(block->frames.get(), block->count, block->arrivals, block->arrivalCount);
    // Released after decoding, because processBlock reads the frames in place and the link may
    // refill the buffer from this moment.
    source->releaseInput(block);
}

void RunThread::processBlock(const SpiDynoFrame* frames, int count, const McuThreadFrameBuffer::Arrival* arrivals,
                             int arrivalCount)
{
    // One time is taken for the whole block, so the channel values set directly from its frames
    // carry the same time stamp.
    blockTime = QDateTime::currentMSecsSinceEpoch();
    if (arrivalCount > 0) {
        // The maximum keeps the latest arrival from moving backwards; zero in firstLinkArrivalUs
        // means that no block with arrival times has come yet.
        lastLinkArrivalUs = std::max(lastLinkArrivalUs, arrivals[arrivalCount - 1].timeUs);
        if (firstLinkArrivalUs == 0)
            firstLinkArrivalUs = arrivals[0].timeUs;
    }
    // Settings are taken before the loop, once per block instead of once per frame.
    if (decodersReady)
        refreshSettings();
    canFrameBatch.clear();
    // The writer marks records by when the board received them, not by when
    // they are decoded: records the link held through a stall are then not
    // taken for records after it. The frequency decoders judge their words
    // by the same time.
    int arrival = 0; // the entry of frames[i]: the first whose end lies beyond i
    // The arrival index moves along with the frames, so the table is walked once. With entries
    // {end 3, time 100} and {end 5, time 200} and six frames, frames 0 to 2 get 100, frames 3 and
    // 4 get 200, and frame 5 gets -1 because no entry covers it. Without a table every frame gets
    // -1.
    for (int i = 0; i < count; ++i) {
        while (arrival < arrivalCount && arrivals[arrival].end <= i)
            ++arrival;
        frameArrivalUs = arrival < arrivalCount ? arrivals[arrival].timeUs : -1;
        if (logWriter)
            logWriter->linkArrivalUs = frameArrivalUs;
        processIncomingFrame(frames[i]);
    }
    // Back to "unknown", so that anything decoded or written outside this loop does not inherit
    // the last frame's arrival.
    frameArrivalUs = -1;
    if (logWriter)
        logWriter->linkArrivalUs = -1;
    // Waits until the whole block is decoded, when it is known which slots had frames.
    restartStoppedInputTimers();
    if (!canFrameBatch.isEmpty())
        emit signal_newCanFrameBatch(canFrameBatch);
}

// Decodes one frame in stages. Registers that need no decoders come first, then a gate, then runs
// of neighbouring registers tested by range, and last the single ones. The range tests and index
// subtractions rely on the registers of a group having consecutive numbers in DynoRegister. A
// handled frame returns at once, so it cannot match a later stage.
void RunThread::processIncomingFrame(const SpiDynoFrame& frame)
{
    const int reg = int(frame.reg);
    const uint32_t value = frame.value;
    const qint64 now = blockTime;

    switch (frame.reg) {
    case DynoRegister::flag_startOfTransmission:
        if (synced)
            qDebug() << "Start of transmission flag when synced";
        return;
    case DynoRegister::readUserPageWord:
        // The page data comes in two frames: userPageWord brings the content, which is latched,
        // and this register then brings the word's id and sends both out. An id without new
        // content before it goes out with the content latched earlier.
        emit signal_userPageDataReceived(static_cast<unsigned char>(value & 0xFF), userPageWordLatch);
        return;
    case DynoRegister::userPageWord:
        userPageWordLatch = value;
        return;
    case DynoRegister::canBus0Status:
        emit signal_newCanBus0Status(value);
        return;
    case DynoRegister::canBus1Status:
        emit signal_newCanBus1Status(value);
        return;
    case DynoRegister::sync:
        // Set before the call, so that synced_() already finds the run thread marked as synced.
        synced = true;
        synced_();
        return;
    default:
        break;
    }
    // Frames that reach this point before the decoders are ready are dropped, while the sync and
    // status registers above still get through.
    if (reg < 42 || !decodersReady)
        return;

    const HwInfo& hw = theHwInfo;
    switch (frame.reg) {
    case DynoRegister::canData0:
        canData0Latch = value;
        return;
    case DynoRegister::canData1:
        canData1Latch = value;
        return;
    case DynoRegister::canTimestamp:
        pendingCanFrame.timestamp = value;
        return;
    case DynoRegister::canId:
        // The id register completes a CAN frame, so data and timestamp must have arrived before
        // it. Data words 0x11223344 and 0x55667788 join to 0x1122334455667788. A part that did not
        // arrive keeps its value from the frame before. The batch takes the frame with or without
        // a run; the writer gets it just while logging.
        pendingCanFrame.canChannelAndId = value;
        pendingCanFrame.canData = (uint64_t(canData0Latch) << 32) | uint64_t(canData1Latch);
        canFrameBatch.append(pendingCanFrame);
        if (logging && logWriter)
            logWriter->newCANFrame(pendingCanFrame);
        return;
    case DynoRegister::debugChannel1:
    case DynoRegister::debugChannel2:
        setChannel(ChannelId_debugChannel, reg - int(DynoRegister::debugChannel1), asFloat(value), now);
        return;
    default:
        break;
    }

    if (reg >= int(DynoRegister::freq1_frequency) && reg <= int(DynoRegister::freq6_dt)) {
        // The six frequency registers are followed by the six dt registers, and both map to the
        // same slots: freq1_frequency and freq1_dt give slot 0, freq6_frequency and freq6_dt give
        // slot 5.
        const int slot = reg <= int(DynoRegister::freq6_frequency) ? reg - int(DynoRegister::freq1_frequency)
                                                                   : reg - int(DynoRegister::freq1_dt);
        // The first limit is what the hardware has, the second the size of the per-slot arrays.
        if (slot >= hw.mcuFreqSlots || slot >= 6)
            return;
        const FreqFrame record{value};
        freqFrameSplitter(record, slot);
        toothCounter(record, slot);
        if (logging && logWriter)
            logWriter->newFreqFrame(record, static_cast<unsigned char>(slot));
        return;
    }

    if (reg >= int(DynoRegister::ain1_2) && reg <= int(DynoRegister::ain11_12)) {
        // Six registers carry two blocks of three value pairs. The fifth register (offset 4)
        // belongs to block 1 with k = 1 and fills entries 2 and 3.
        const int block = reg <= int(DynoRegister::ain5_6) ? 0 : 1;
        const int k = (reg - int(DynoRegister::ain1_2)) % 3;
        ainFrame.data[2 * k] = high(value);
        ainFrame.data[2 * k + 1] = low(value);
        // The third register of a block completes it. On the lite variant the first one already
        // does, and entries 2 to 5 then hold whatever was there before. Both blocks share
        // ainFrame, so it must be used up here before the next block overwrites it.
        const bool complete = frame.reg == DynoRegister::ain5_6 || frame.reg == DynoRegister::ain11_12
                              || (frame.reg == DynoRegister::ain1_2 && hw.liteVariant);
        if (complete) {
            newAinData(ainFrame, block);
            if (logging && logWriter)
                logWriter->newAinFrame(ainFrame, block);
        }
        return;
    }

    if (reg >= int(DynoRegister::accPID_1_SP) && reg <= int(DynoRegister::ainPID_6_SP)) {
        // The branches below rely on the order acceleration, speed, torque, analog input among the
        // registers. Each stores the set point in any case, shows it just for fitted channels, and
        // writes the record when the last fitted one arrives. With two rollers that is at i = 1,
        // and entries 2 and 3 keep their old content. With none, no record is written.
        const float sp = asFloat(value);
        if (reg <= int(DynoRegister::accPID_4_SP)) {
            const int i = reg - int(DynoRegister::accPID_1_SP);
            accControllerSPFrame.data[i] = sp;
            if (i < hw.rollers)
                setChannel(ChannelId_accControllerSP, i, sp, now);
            if (i == hw.rollers - 1 && logging && logWriter)
                logWriter->newAccControllerSPFrame(accControllerSPFrame);
        } else if (reg <= int(DynoRegister::speedPID_4_SP)) {
            const int i = reg - int(DynoRegister::speedPID_1_SP);
            speedControllerSPFrame.data[i] = sp;
            if (i < hw.rollers)
                setChannel(ChannelId_speedControllerSP, i, sp, now);
            if (i == hw.rollers - 1 && logging && logWriter)
                logWriter->newSpeedControllerSPFrame(speedControllerSPFrame);
        } else if (reg <= int(DynoRegister::torquePID_4_SP)) {
            const int i = reg - int(DynoRegister::torquePID_1_SP);
            torqueControllerSPFrame.data[i] = sp;
            // Torque set points are counted by load cells, not by rollers as in the two branches
            // above.
            if (i < hw.loadCells)
                setChannel(ChannelId_torqueControllerSP, i, sp, now);
            if (i == hw.loadCells - 1 && logging && logWriter)
                logWriter->newTorqueControllerSPFrame(torqueControllerSPFrame);
        } else {
            const int i = reg - int(DynoRegister::ainPID_1_SP);
            ainControllerSPFrame.data[i] = sp;
            if (i < hw.analogInputControllers)
                setChannel(ChannelId_ainControllerSP, i, sp, now);
            if (i == hw.analogInputControllers - 1 && logging && logWriter)
                logWriter->newAINControllerSPFrame(ainControllerSPFrame);
        }
        return;
    }

    if (reg >= int(DynoRegister::tcCh1_2) && reg <= int(DynoRegister::tcCh7_8)) {
        const int k = reg - int(DynoRegister::tcCh1_2);
        // These inputs are signed: 0xFFFE is stored as -2, not as 65534.
        hpAinFrame.data[2 * k] = int16_t(high(value));
        hpAinFrame.data[2 * k + 1] = int16_t(low(value));
        if (frame.reg == DynoRegister::tcCh7_8 || (frame.reg == DynoRegister::tcCh3_4 && hw.liteVariant)) {
            newHpAinData(hpAinFrame);
            if (logging && logWriter)
                logWriter->newTcFrame(hpAinFrame);
        }
        return;
    }

    switch (frame.reg) {
    case DynoRegister::ainlc1_2:
    case DynoRegister::ainlc3_4: {
        const int k = reg - int(DynoRegister::ainlc1_2);
        loadCellFrame.data[2 * k] = high(value);
        loadCellFrame.data[2 * k + 1] = low(value);
        // The second register normally completes the record; on the ZR5L each of the two does, so
        // a record may hold the other pair from earlier.
        if (frame.reg == DynoRegister::ainlc3_4 || hw.deviceCode == DeviceCode_ZR5L) {
            newLoadCellData(loadCellFrame);
            if (logging && logWriter)
                logWriter->newLoadCellFrame(loadCellFrame);
        }
        return;
    }
    case DynoRegister::ainlcV2_1:
    case DynoRegister::ainlcV2_2:
    case DynoRegister::ainlcV2_3:
    case DynoRegister::ainlcV2_4: {
        // This generation sends one float per cell, and the last fitted cell completes the record.
        // The cells must therefore arrive in ascending order for a record to hold values of one
        // moment.
        const int i = reg - int(DynoRegister::ainlcV2_1);
        loadCellFrameV2.data[i] = asFloat(value);
        if (i == hw.loadCells - 1) {
            newLoadCellDataV2(loadCellFrameV2);
            if (logging && logWriter)
                logWriter->newLoadCellFrameV2(loadCellFrameV2);
        }
        return;
    }
    case DynoRegister::accPID_output:
    case DynoRegister::speedPID_output:
    case DynoRegister::torquePID_output: {
        // One word holds four outputs, most significant byte first, with 255 as full scale:
        // 0xFF800000 gives 255, 128, 0 and 0, shown as 1.0, about 0.502, 0 and 0.
        speedControllerOutFrame_t record;
        for (int i = 0; i < 4; ++i)
            record.data[i] = uint8_t(value >> (24 - 8 * i));
        ChannelId id = ChannelId_accControllerOutput;
        int count = hw.rollers;
        if (frame.reg == DynoRegister::speedPID_output)
            id = ChannelId_speedControllerOutput;
        else if (frame.reg == DynoRegister::torquePID_output) {
            id = ChannelId_torqueControllerOutput;
            count = hw.loadCells;
        }
        for (int i = 0; i < count && i < 4; ++i)
            setChannel(id, i, record.data[i] / 255.0, now);
        if (logging && logWriter) {
            if (frame.reg == DynoRegister::accPID_output)
                logWriter->newAccControllerOutFrame(record);
            else if (frame.reg == DynoRegister::speedPID_output)
                logWriter->newSpeedControllerOutFrame(record);
            else {
                // The writer takes torque outputs as a type of their own, so the bytes are copied
                // over. The size comes from the target, whose array must not be longer than the
                // one in record.
                torqueControllerOutFrame_t torque;
                std::memcpy(torque.data, record.data, sizeof torque.data);
                logWriter->newTorqueControllerOutFrame(torque);
            }
        }
        return;
    }
    // Six outputs need two words. The first four are kept here without being shown; the second
    // word adds the last two and then sets all channels and writes the record, so it has to come
    // after this one.
    case DynoRegister::ainPID_output1:
        for (int i = 0; i < 4; ++i)
            ainControllerOutFrame.data[i] = uint8_t(value >> (24 - 8 * i));
        return;
    case DynoRegister::ainPID_output2:
        ainControllerOutFrame.data[4] = uint8_t(value >> 24);
        ainControllerOutFrame.data[5] = uint8_t(value >> 16);
        for (int i = 0; i < hw.analogInputControllers && i < 6; ++i)
            setChannel(ChannelId_ainControllerOutput, i, ainControllerOutFrame.data[i] / 255.0, now);
        if (logging && logWriter)
            logWriter->newAINControllerOutFrame(ainControllerOutFrame);
        return;
    // Five words make up one record of controller details. Each word updates its channels at once,
    // but the record is written with the fifth, so the other four must come before it.
    case DynoRegister::pidDetails1:
        pidDetailsFrame.e = asFloat(value);
        setChannel(ChannelId_pidDetailsE, 0, pidDetailsFrame.e, now);
        return;
    case DynoRegister::pidDetails2:
        pidDetailsFrame.ff = int16_t(high(value));
        pidDetailsFrame.p = int16_t(low(value));
        // The stored value stays a raw 16-bit integer for the log; the channel shows it as a
        // fraction of full scale, so 32767 becomes 1.0 and 16384 about 0.5.
        setChannel(ChannelId_pidDetailsFF, 0, pidDetailsFrame.ff / 32767.0, now);
        setChannel(ChannelId_pidDetailsP, 0, pidDetailsFrame.p / 32767.0, now);
        return;
    case DynoRegister::pidDetails3:
        pidDetailsFrame.i = int16_t(high(value));
        pidDetailsFrame.dSlow = int16_t(low(value));
        setChannel(ChannelId_pidDetailsI, 0, pidDetailsFrame.i / 32767.0, now);
        setChannel(ChannelId_pidDetailsDSlow, 0, pidDetailsFrame.dSlow / 32767.0, now);
        return;
    case DynoRegister::pidDetails4:
        pidDetailsFrame.dd = int16_t(high(value));
        pidDetailsFrame.out = int16_t(low(value));
        setChannel(ChannelId_pidDetailsDD, 0, pidDetailsFrame.dd / 32767.0, now);
        setChannel(ChannelId_pidDetailsOUT, 0, pidDetailsFrame.out / 32767.0, now);
        return;
    case DynoRegister::pidDetails5:
        pidDetailsFrame.dFast = int16_t(high(value));
        pidDetailsFrame.lowerHalfOfFifthWord = low(value);
        setChannel(ChannelId_pidDetailsDFast, 0, pidDetailsFrame.dFast / 32767.0, now);
        if (logging && logWriter)
            logWriter->newPidDetailsFrame(pidDetailsFrame);
        return;
    case DynoRegister::diagVcc_diag5V:
        // Each word carries two supplies in millivolts. The last two arguments are the tolerances
        // in percent below and above nominal: here 4850 to 5200 mV are accepted, and 4850 to 5150
        // mV for the external 5 V.
        checkPowerInfo(high(value), PowerInfoId_vccMcu, "MCU VCC", 5000, 3, 4);
        checkPowerInfo(low(value), PowerInfoId_external5V, "External 5V", 5000, 3, 3);
        return;
    case DynoRegister::diag12V_diag24V:
        // Accepts 11400 to 12600 mV, and 22800 to 25200 mV for the 24 V supply. The lite variant
        // skips the lower half, so its 24 V reading stays at 0 without a warning.
        checkPowerInfo(high(value), PowerInfoId_external12V, "External 12V", 12000, 5, 5);
        if (!hw.liteVariant)
            checkPowerInfo(low(value), PowerInfoId_external24V, "External 24V", 24000, 5, 5);
        return;
    case DynoRegister::bridgeCurrents:
        if (hw.deviceCode != DeviceCode_ZR6)
            return;
        // Each byte counts in steps of 0.125: 80 becomes 10.0, and the largest value is 31.875.
        for (int i = 0; i < 4; ++i)
            setChannel(ChannelId_bridgeCurrent, i, uint8_t(value >> (24 - 8 * i)) * 0.125, now);
        return;
    default:
        // 42..45, 50..52 and everything above the data range carry nothing here.
        return;
    }
}

// ----------------------------------------------------------------- supplies

bool RunThread::isVoltageFaulty(uint16_t millivolts, uint16_t nominal, int lowPercent, int highPercent)
{
    // Calculates in unsigned int because the products outgrow 16 bits: 24000 * 105 is 2520000. The
    // limits themselves still count as good, so 4850 mV passes at 5000 nominal with 3 percent.
    // lowPercent must not exceed 100, or the subtraction would turn into a huge limit.
    const unsigned mv = millivolts;
    const unsigned lowLimit = unsigned(100 - lowPercent) * nominal / 100u;
    const unsigned highLimit = unsigned(nominal) * unsigned(100 + highPercent) / 100u;
    return mv < lowLimit || mv > highLimit;
}

void RunThread::checkPowerInfo(uint16_t millivolts, ::PowerInfoId id, const char* name, uint16_t nominal,
                               int lowPercent, int highPercent)
{
    // The id indexes the table and both arrays below, so it is checked before anything is stored.
    if (id < 0 || id >= PowerInfoIdCount)
        return;
    // The order must match PowerInfoId, because the id is used as the index.
    static const ChannelId channels[PowerInfoIdCount] = {ChannelId_voltage5Mcu, ChannelId_voltage5,
                                                         ChannelId_voltage12, ChannelId_voltage24};
    setChannel(channels[id], 0, millivolts / 1000.0, blockTime);
    supplyMillivoltsNow[id].store(millivolts, std::memory_order_relaxed);
    // The first good reading ends an excursion and arms the warning again. There is no hysteresis,
    // so a supply that wavers around a limit is logged each time it leaves the range.
    if (!isVoltageFaulty(millivolts, nominal, lowPercent, highPercent)) {
        supplyWarningActive[id].store(false, std::memory_order_relaxed);
        return;
    }
    // Once per excursion: a supply that stays out of range would flood the log.
    if (supplyWarningActive[id].load(std::memory_order_relaxed))
        return;
    qDebug().noquote() << name << "voltage warning" << millivolts << "mV";
    supplyWarningActive[id].store(true, std::memory_order_relaxed);
}

// ------------------------------------------------------------ MCU arguments

void RunThread::updateMcuArgument(McuArgumentKind kind, DynoRegister firstRegister, int count)
{
    // Arguments go to the global link even when setInputSource has given the input blocks another
    // source.
    McuThread* mcu = theMCUThread;
    if (!mcu || !settingsTaken)
        return;
    // Keeps the count within the local array that the snapshot fills.
    count = std::min(count, kMaxMcuArgumentChannels);
    double values[kMaxMcuArgumentChannels];
    theDynoSettingsSnapshot.mcuArguments(kind, values, count);
    for (int i = 0; i < count; ++i) {
        // A channel without an argument in the settings is not written, so its register is left as
        // it was.
        if (!dynoSettings.mcuArguments[int(kind)][i].present)
            continue;
        // An argument that has no value is sent as 0, so the controller does not receive NaN here.
        mcu->writeCachedReg(firstRegister, i, float(std::isnan(values[i]) ? 0.0 : values[i]));
    }
}

void RunThread::slot_updateMcuArguments()
{
    McuThread* mcu = theMCUThread;
    if (!decodersReady || !mcu || fatalPending)
        return;
    // Taken first, because the argument flags, load cell assignments and curves used below come
    // from these settings.
    refreshSettings();
    const HwInfo& hw = theHwInfo;
    // Each count is the smaller of what the hardware has and the number of registers served here.
    updateMcuArgument(McuArgumentKind::pwm, DynoRegister::pwmArgument1, std::min(hw.mcuPwmOutputs, 4));
    updateMcuArgument(McuArgumentKind::lsOutput, DynoRegister::lsOutputArgument1, std::min(hw.mcuPwmOutputs, 4));
    updateMcuArgument(McuArgumentKind::hsOutput, DynoRegister::hsOutputArgument1, std::min(hw.mcuPwmOutputs, 4));
    updateMcuArgument(McuArgumentKind::analogOutput, DynoRegister::analogOutputArgument1,
                      std::min(hw.analogOutputs, 4));
    updateMcuArgument(McuArgumentKind::ainPidSetPoint, DynoRegister::ainPID_SP1,
                      std::min(hw.analogInputControllers, 6));
    updateMcuArgument(McuArgumentKind::torquePidSetPoint, DynoRegister::torquePID_SP1, std::min(hw.loadCells, 4));
    updateMcuArgument(McuArgumentKind::stepper, DynoRegister::stepperArgument1, 2);

    const RunChannel* vp = theChannels.getVehicleParam(VehicleParamId_engineSpeed);
    // Unlike the arguments above, a missing engine speed is sent as NaN and not replaced by 0.
    mcu->writeCachedReg(DynoRegister::engineSpeedVP, 0, float(vp ? vp->getValue() : kNaN));

    for (int i = 0; i < hw.loadCells && i < 4; ++i) {
        // The settings number rollers from 1, so roller 2 becomes index 1. A 0 becomes -1 and the
        // cell is skipped, like one whose roller this hardware does not have.
        const int r = dynoSettings.loadCells[i].roller - 1;
        if (r < 0 || r >= hw.rollers)
            continue;
        // The correction belongs to the load cell, but it is read at the speed of the roller the
        // cell is assigned to. Without a finite speed or result nothing is written, and the
        // register keeps its last correction.
        const double omega = channelValue(ChannelId_rollerRotationalSpeed, r);
        if (!std::isfinite(omega))
            continue;
        const float v = float(characteristicAt(SettingCurve::torquePidSpeedCorrection, i, omega));
        if (std::isfinite(v))
            mcu->writeCachedReg(DynoRegister::torquePidSpeedCorrection1, i, v);
    }
    for (int j = 0; j < hw.rollers && j < 4; ++j) {
        const double omega = channelValue(ChannelId_rollerRotationalSpeed, j);
        if (!std::isfinite(omega))
            continue;
        // The speed and acceleration corrections are checked separately, so a curve without a
        // result does not hold back the other one.
        const float v = float(characteristicAt(SettingCurve::speedPidSpeedCorrection, j, omega));
        if (std::isfinite(v))
            mcu->writeCachedReg(DynoRegister::pidSpeedCorrection1, j, v);
        const float w = float(characteristicAt(SettingCurve::accPidSpeedCorrection, j, omega));
        if (std::isfinite(w))
            mcu->writeCachedReg(DynoRegister::accPidSpeedCorrection1, j, w);
    }
}

// ---------------------------------------------------------------- sampling

void RunThread::slot_sampleFilterBox()
{
    if (!decodersReady || fatalPending)
        return;
    // Read once, so that the time channels and all five samplers below work with the same moment.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 elapsed = now - runStartTime;
    // Once a run: the ticks go on until the stop reaches this thread, and
    // each further request would be taken for a new press of START.
    if (elapsed > maxRunMs.load(std::memory_order_relaxed) && logging && !maxRunTimeSignalled) {
        // Set before the signals go out, so the next tick finds it and stays quiet.
        maxRunTimeSignalled = true;
        emit signal_error(QStringLiteral("Maximum single run time reached"));
        emit signal_maxRunTimeReached();
    }
    // Channels take seconds: 12345 ms since the start is shown as 12.345. The clock channel counts
    // from the epoch instead of from the start of the run.
    setChannel(ChannelId_time, 0, elapsed / 1000.0, now);
    setChannel(ChannelId_selectedTime, 0, elapsed / 1000.0, now);
    setChannel(ChannelId_clockTime, 0, now / 1000.0, now);

    // Comes before the samplers, so that they work with the latest published settings.
    refreshSettings();
    sampleFreqData(now);
    sampleEngineSpeedData(now);
    sampleAinData(now);
    sampleHpAinData(now);
    sampleLoadCellData(now);
}

// ------------------------------------------------------------------- fatal

void RunThread::raiseFatalError(const QString& message)
{
    // The exchange tests and sets the flag in one step: the first error wins, and a later one
    // returns without replacing its message. From here on the timer slots stop their work.
    if (fatalPending.exchange(true))
        return;
    fatalMessage = message;
    // With nobody connected to show the message, no one could ever report it closed, so the
    // program is ended directly. The return matters when a replaced ender comes back, which qFatal
    // does not.
    if (!isSignalConnected(QMetaMethod::fromSignal(&RunThread::signal_fatalError))) {
        programEnder()(message);
        return;
    }
    emit signal_fatalError(message);
}

void RunThread::fatalErrorClosed()
{
    // Without a pending error the call does nothing. The flag is not cleared afterwards, so the
    // thread stays halted even if a replaced ender returns.
    if (!fatalPending)
        return;
    programEnder()(fatalMessage);
}
