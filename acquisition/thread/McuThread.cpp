/*
 * Runs the SPI link to the dyno controller. Writers queue register frames into one of two output
 * buffers under a mutex; the link thread swaps the buffers and exchanges the frames in fixed-size
 * batches, and each transfer also brings frames back. Received frames are checked, partly handled
 * here, and otherwise stored in one of two input buffers, which a reader takes with acquireInput()
 * and gives back with releaseInput(). Until confirmFirmware() succeeds, frames go out singly and
 * most register types are held back by number. Errors for the operator pass through a queue that
 * shows one notice at a time.
 */
#include "McuThread.h"

#include "DynoRegisterNames.h"
#include "FirmwareUpdaterWorker.h"
#include "HwInfo.h"
#include "MySettings.h"
#include "PlatformMode.h"
#include "SimulatedControllerConfig.h"
#include "SimulatedDynoController.h"
#include "SpiChannel.h"
#include "SystemCommandRunner.h"
#include "lib/ThreadHandOver.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QMetaMethod>
#include <QTimer>

#include <chrono>
#include <cstring>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

McuThread* theMCUThread = nullptr;

namespace {

constexpr int batchFrames = SpiDynoFrameBatch::frameCount;
constexpr int batchBytes = int(sizeof(SpiDynoFrameBatch));
// Shared by the link thread and the kernel's SPI worker, see pinAndPrioritise().
constexpr int linkCpu = 3;
// Byte addresses; setSetting() sends them as word indices, here 1712 / 4 = 428.
constexpr uint32_t deviceModeAddress = 1712;
constexpr uint32_t absorberLockAddress = 1716;

// Kept as a function-local static, so it is set up on first use whatever the order of static
// initialisation. The reference lets setProgramEnder() replace it; the default aborts the program
// with the message.
std::function<void(const QString&)>& programEnder()
{
    static std::function<void(const QString&)> ender = [](const QString& message) {
        qFatal("%s", qUtf8Printable(message));
    };
    return ender;
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

McuThread::McuThread(SpiTransport* transport, const QString& firmwareImagePath)
{
    nullFrame = SpiDynoFrame::make(DynoRegister::null, 0);
    for (SpiDynoFrame& frame : nullBatch.frames)
        frame = nullFrame;

    // Has to exist before the transport is chosen, since the simulated controller may take its
    // version from the updater's image.
    firmwareUpdater = new FirmwareUpdaterWorker(this, firmwareImagePath);

    // A transport passed in stays the caller's and has to outlive this object; the other two
    // branches create one that ownedTransport keeps. All later transfers use the plain pointer
    // only.
    if (transport) {
        spi = transport;
    } else if (PlatformMode::simulated()) {
        SimulatedControllerConfig config = SimulatedControllerConfig::fromEnvironment();
        // With no version configured, the simulated controller takes that of the firmware image.
        if (config.firmwareVersion.isEmpty())
            config.firmwareVersion = firmwareUpdater->imageVersion;
        ownedTransport = std::make_unique<SimulatedDynoController>(
            config, theSettings.settingsDir.filePath(QStringLiteral("simulatedControllerUserPage.txt")));
        spi = ownedTransport.get();
        qDebug() << "MCU link: simulated dyno controller on the bus";
    } else {
        auto channel = std::make_unique<SpiChannel>();
        channel->init(QStringLiteral("/dev/spidev1.0"), 8000000, SPI_MODE_0, 8);
        // The raw pointer has to be taken before the move, which leaves the local pointer empty.
        spi = channel.get();
        ownedTransport = std::move(channel);
    }

    loadWindowStart = nowMs();

    // The timers are children of this object, so moveToThread() below takes them along and their
    // slots run in the link thread. Transfers run every 1 ms, the output swap every 10 ms and the
    // input swap every 20 ms; the device-information timer fires once per start.
    processTimer = new QTimer(this);
    processTimer->setTimerType(Qt::PreciseTimer);
    processTimer->setInterval(1);
    inputSwapTimer = new QTimer(this);
    inputSwapTimer->setTimerType(Qt::PreciseTimer);
    inputSwapTimer->setInterval(20);
    outputSwapTimer = new QTimer(this);
    outputSwapTimer->setTimerType(Qt::PreciseTimer);
    outputSwapTimer->setInterval(10);
    deviceInfoTimer = new QTimer(this);
    deviceInfoTimer->setSingleShot(true);
    deviceInfoTimer->setInterval(1000);
    connect(processTimer, &QTimer::timeout, this, &McuThread::slot_processBuffers);
    connect(inputSwapTimer, &QTimer::timeout, this, &McuThread::slot_swapInputBuffer);
    connect(outputSwapTimer, &QTimer::timeout, this, &McuThread::slot_swapOutputBuffer);
    connect(deviceInfoTimer, &QTimer::timeout, this, &McuThread::slot_getDeviceInfoTimeout);

    moveToThread(this);
}

McuThread::~McuThread()
{
    if (isRunning()) {
        quit();
        wait();
    }
    // What the link wrote until it ended (its last transfer into the frame
    // buffers, its timers' slot calls) is ours to tear down now (see run()).
    ThreadHandOver::acquire(this);
}

void McuThread::setProgramEnder(std::function<void(const QString&)> ender)
{
    // An empty function restores the aborting default, so there is always something callable when
    // a fatal error has to end the program.
    programEnder() = ender ? std::move(ender) : [](const QString& message) {
        qFatal("%s", qUtf8Printable(message));
    };
}

// --------------------------------------------------------------- thread start

void McuThread::run()
{
    // The kernel's id for this thread, which the priority calls need; it can only be asked for
    // from within the thread.
    linkThreadId = static_cast<int>(::syscall(SYS_gettid));
    pinAndPrioritise();

    // Started only now because a QTimer has to be started in its own thread, and after the
    // pinning, whose external commands would otherwise delay the first ticks.
    processTimer->start();
    loopTimer.restart();
    inputSwapTimer->start();
    outputSwapTimer->start();
    firmwareUpdater->init();

    exec();

    processTimer->stop();
    inputSwapTimer->stop();
    outputSwapTimer->stop();
    deviceInfoTimer->stop();
    // Handed to whoever waits for the thread and then destroys it.
    ThreadHandOver::release(this);
}

void McuThread::pinAndPrioritise()
{
    // Pinning fails on a board with fewer cores; the link then runs unpinned.
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(linkCpu, &set);
    // Process id 0 means the calling thread, not the whole program.
    if (::sched_setaffinity(0, sizeof set, &set) != 0)
        qDebug() << "Error setting MCUThread affinity";

    SystemCommandRunner* runner = SystemCommandRunner::instance();
    const int tid = linkThreadId;
    // Raising the priority needs root; the board's user has password-less sudo.
    if (::setpriority(PRIO_PROCESS, id_t(tid), -10) != 0) {
        const SystemCommandResult renice = runner->run(
            QStringLiteral("renice"), {QStringLiteral("-n"), QStringLiteral("-10"), QStringLiteral("-p"),
                                       QString::number(tid)}, true);
        if (!renice.started || renice.exitCode != 0)
            qDebug() << "Failed to raise MCUThread priority";
    }

    // The kernel's SPI worker belongs on the link's CPU too.
    const SystemCommandResult pgrep = runner->run(QStringLiteral("pgrep"), {QStringLiteral("spi1")}, false);
    if (!pgrep.started) {
        qDebug() << "Failed to execute pgrep spi1";
        return;
    }
    QByteArray line = pgrep.standardOutput;
    // The command prints one process id per line and only the first is used: "57" followed by "81"
    // pins 57. Text that is no number converts to 0 and is rejected by the test for a positive id.
    const int newline = line.indexOf('\n');
    if (newline >= 0)
        line.truncate(newline);
    line = line.left(49).trimmed();
    if (line.isEmpty())
        return;
    const int pid = line.toInt();
    if (pid > 0)
        runner->run(QStringLiteral("taskset"),
                    {QStringLiteral("-p"), QStringLiteral("-c"), QString::number(linkCpu), QString::number(pid)},
                    true);
}

// ------------------------------------------------------------------ queueing

void McuThread::appendFrame(const SpiDynoFrame& frame)
{
    // Guards the write index as well as the buffer: without it a swap could hand the buffer to the
    // sender in the middle of an append. A frame that finds the buffer full is dropped and
    // counted, and the caller is not told.
    QMutexLocker lock(&queueMutex);
    if (outputBuffers[writeIndex].append(frame))
        return;
    ++outputFramesLost;
    if (!outputLossReported.exchange(true))
        qDebug() << "MCU output queue full: register writes are dropped (further losses are only counted)";
}

void McuThread::writeRegRaw(DynoRegister reg, uint32_t raw)
{
    appendFrame(SpiDynoFrame::makeRaw(reg, raw));
}

void McuThread::writeReg(DynoRegister reg, uint32_t value)
{
    appendFrame(SpiDynoFrame::make(reg, value));
}

// The register number is the base plus the index. Each call queues a frame, even when the value
// has not changed.
void McuThread::writeCachedReg(DynoRegister base, int index, float value)
{
    appendFrame(SpiDynoFrame::makeFloat(static_cast<DynoRegister>(static_cast<int>(base) + index), value));
}

// A setting takes two frames, address then value. The mutex spans both, so two threads cannot pair
// one's address with the other's value. The address travels as a word index in the upper half and
// the channel in the lower: address 1712 on channel 0 gives 428 << 16 = 0x01AC0000.
void McuThread::setSetting(uint32_t address, uint32_t value, uint16_t channel)
{
    QMutexLocker lock(&settingMutex);
    writeReg(DynoRegister::configAddress, ((address / 4) << 16) | channel);
    writeReg(DynoRegister::configValue, value);
}

void McuThread::setSettingFloat(uint32_t address, float value, uint16_t channel)
{
    uint32_t bits;
    // Sends the float's bit pattern, not its rounded number: 1.0 goes out as 0x3F800000.
    std::memcpy(&bits, &value, sizeof bits);
    setSetting(address, bits, channel);
}

void McuThread::setDeviceMode(DynoMode mode)
{
    // The step through a signed integer keeps the two's complement pattern of a negative mode: -1
    // is sent as 0xFFFFFFFF.
    setSetting(deviceModeAddress, static_cast<uint32_t>(static_cast<int32_t>(mode)), 0);
}

void McuThread::setAbsorberLock(bool on)
{
    setSetting(absorberLockAddress, on ? 1 : 0, 0);
}

void McuThread::readUserPageWord(UserPageWordId id)
{
    // The word's id sits in the top byte, so id 3 gives 0x03000000.
    writeRegRaw(DynoRegister::readUserPageWord, uint32_t(id) << 24);
}

void McuThread::writeUserPageWord(UserPageWordId id, uint32_t value)
{
    // The value goes first and the frame naming its word second; the mutex keeps the pairs of two
    // writers apart. slot_commitUserPageWrite() sends the separate commit command.
    QMutexLocker lock(&userPageMutex);
    writeReg(DynoRegister::userPageWord, value);
    writeRegRaw(DynoRegister::writeUserPageWord, uint32_t(id) << 24);
}

void McuThread::sendCanData(uint8_t bus, uint32_t identifier, const uint8_t* data8)
{
    // The first byte goes into the lowest position: 01 02 03 04 become 0x04030201. All eight bytes
    // are read, so a shorter message has to be padded by the caller.
    const uint32_t low = uint32_t(data8[0]) | (uint32_t(data8[1]) << 8) | (uint32_t(data8[2]) << 16)
                         | (uint32_t(data8[3]) << 24);
    const uint32_t high = uint32_t(data8[4]) | (uint32_t(data8[5]) << 8) | (uint32_t(data8[6]) << 16)
                          | (uint32_t(data8[7]) << 24);
    // Keeps the three frames of one message together when several threads send.
    QMutexLocker lock(&canMutex);
    writeRegRaw(DynoRegister::canData0, low);
    writeRegRaw(DynoRegister::canData1, high);
    // Bit 31 carries the bus and the lower 29 bits the identifier: bus 1 with identifier 0x123
    // gives 0x80000123. Only the lowest bit of the bus number counts.
    writeReg(DynoRegister::canId, (uint32_t(bus & 1) << 31) | (identifier & 0x1FFFFFFFu));
}

void McuThread::getDeviceInfo()
{
    // The timer and the tick count belong to the link thread, so another caller has the restart
    // queued there. The request itself can be queued from any thread.
    if (QThread::currentThread() == this) {
        deviceInfoTicks = 0;
        deviceInfoTimer->start(1000);
    } else {
        QMetaObject::invokeMethod(deviceInfoTimer, [this] {
            deviceInfoTicks = 0;
            deviceInfoTimer->start(1000);
        }, Qt::QueuedConnection);
    }
    writeReg(DynoRegister::deviceInfo, 0);
}

bool McuThread::runSelfTest()
{
    // The flag stays set until the controller's self-test frame arrives, so calls in between send
    // no second request; they return true all the same.
    if (!selfTestRunning.exchange(true))
        writeReg(DynoRegister::selftest, 0);
    return true;
}

int McuThread::getTxBufferFill()
{
    QMutexLocker lock(&queueMutex);
    // Counts the frames still waiting for a swap, not those already handed to the sender.
    return outputBuffers[writeIndex].count;
}

void McuThread::printStatistic()
{
    qDebug() << "Peak SPI load in this session: " << peakSpiLoad.load();
    if (inputFramesLost || outputFramesLost)
        qDebug() << "MCU link frames lost in this session: received" << inputFramesLost.load() << "queued"
                 << outputFramesLost.load();
}

void McuThread::logPeakLoad()
{
    qDebug() << "Peak SPI load in this session: " << peakSpiLoad.load();
}

// ------------------------------------------------------------ transfer tick

void McuThread::slot_processBuffers()
{
    transferTick(true);
}

// One exchange with the controller, run in the link thread by the timer or by commit(). The loop
// timer is restarted at the start and at the end, so the pause measured is the time between two
// ticks and not the transfer time.
void McuThread::transferTick(bool fromTimer)
{
    // 1: the pause since the previous tick ended.
    const qint64 pauseUs = loopTimer.nsecsElapsed() / 1000;
    loopTimer.restart();
    if (pauseUs > peakLoopDelayUs.load(std::memory_order_relaxed))
        peakLoopDelayUs.store(pauseUs, std::memory_order_relaxed);
    // Whole milliseconds, so a pause below 1 ms adds 0 while still counting in the average. The
    // sums start again once more than 1000 ms of pauses have accumulated.
    const qint64 d = pauseUs / 1000;
    loopDelayTotal += d;
    ++loopDelayCount;
    loopDelayMax = std::max(loopDelayMax, d);
    if (d > 150)
        qDebug() << "high SPI loop delay: " << d << "ms, average SPI loop delay" << loopDelayTotal / loopDelayCount
                 << "ms, peak delay" << loopDelayMax;
    if (loopDelayTotal > 1000) {
        loopDelayTotal = 0;
        loopDelayCount = 0;
        loopDelayMax = 0;
    }

    transferTicks.fetch_add(1, std::memory_order_relaxed);

    // 2: the first device-information request, once polling is on.
    if (deviceInfoTicks < deviceInfoAnswerTicks)
        ++deviceInfoTicks;
    // Only on a timer tick: writeReg() takes the queue mutex, which commit() already holds during
    // its own ticks. The pending flag makes this request happen once.
    if (fromTimer && deviceInfoPending && polling) {
        deviceInfoTicks = 0;
        deviceInfoTimer->start(1000);
        writeReg(DynoRegister::deviceInfo, 0);
        deviceInfoPending = false;
    }

    // 3: what the writers queued, in batches; null frames complete the last one.
    McuThreadFrameBuffer& out = outputBuffers[sendIndex];
    McuThreadFrameBuffer& in = inputBuffers[inputFillIndex.load(std::memory_order_relaxed)];
    // The send buffer belongs to the link thread until the next swap, so its frames can be read
    // here without the queue mutex.
    const int queued = out.count;
    // Pads the last batch so that no old frames behind the queue are sent again. If a batch held 8
    // frames, 10 queued ones would go out as two batches, the second with 6 null frames. A whole
    // batch is written whatever the count, so the array needs that much room behind a full queue.
    for (int i = 0; i < batchFrames; ++i)
        out.frames[queued + i] = nullFrame;
    // When each batch's frames reached the board, for the run file's arrival
    // marks: a transfer that blocks (a stall) comes between two batches.
    const auto noteArrival = [&in] {
        in.markArrival(std::chrono::duration_cast<std::chrono::microseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count());
    };
    int received = 0;
    for (int i = 0; i < queued; i += batchFrames) {
        received += writeReadFrameBatch(&out.frames[i], in);
        noteArrival();
    }

    // 4, 5
    int last = writeReadFrameBatch(nullBatch.frames, in);
    noteArrival();
    received += last;
    // The empty count is what allows the next swap. It is set whether or not the transfers
    // succeeded; frames are not sent again.
    out.count = 0;
    out.ready.store(false, std::memory_order_relaxed);

    // 6: collect while the MCU keeps sending full batches.
    while (polling && last == batchFrames && received < McuThread::maxFramesPerTick) {
        // A full batch suggests that the controller has more waiting. The limit is tested before
        // each transfer, so a tick can pass it by part of one batch but cannot go on without end.
        last = writeReadFrameBatch(nullBatch.frames, in);
        noteArrival();
        received += last;
    }

    // 7: received frames per second over windows of at least one second.
    loadFrameCount += received;
    framesReceived.fetch_add(quint64(received), std::memory_order_relaxed);
    const qint64 now = nowMs();
    const qint64 elapsed = now - loadWindowStart;
    if (elapsed > 999) {
        // Scaled by the real length of the window: 4500 frames in 1500 ms give 3000 per second.
        const float load = float(loadFrameCount) * 1000.0f / float(elapsed);
        spiLoad = load;
        if (load > peakSpiLoad)
            peakSpiLoad = load;
        loadFrameCount = 0;
        loadWindowStart = now;
    }

    // 8
    loopTimer.restart();
}

// Returns the number of non-null frames received, or 0 after a failed transfer. The receive batch
// is a member that each call overwrites, so frames worth keeping have to be stored before
// returning.
int McuThread::writeReadFrameBatch(const SpiDynoFrame* batch, McuThreadFrameBuffer& input)
{
    SpiDynoFrame* rx = receiveBatch.frames;
    const auto* tx = reinterpret_cast<const unsigned char*>(batch);
    // Once the firmware is confirmed, a batch goes out as one transfer. Before that, each 6-byte
    // frame is transferred alone, and without polling null frames are left out, so the bus carries
    // only what was queued.
    if (firmwareConfirmed.load(std::memory_order_relaxed)) {
        const int result = spi->transfer(tx, reinterpret_cast<unsigned char*>(rx), batchBytes);
        if (result != batchBytes) {
            logTransferError(result);
            return 0;
        }
    } else {
        const bool poll = polling.load(std::memory_order_relaxed);
        for (int i = 0; i < batchFrames; ++i) {
            if (!poll && batch[i].isNull()) {
                // Fills the place of the omitted transfer, so that an old answer in the receive
                // batch is not evaluated again.
                rx[i] = nullFrame;
                continue;
            }
            const int result = spi->transfer(tx + 6 * i, reinterpret_cast<unsigned char*>(&rx[i]), 6);
            if (result != 6) {
                logTransferError(result);
                return 0;
            }
        }
    }

    int count = 0;
    for (int i = 0; i < batchFrames; ++i) {
        if (rx[i].isNull())
            continue;
        // Counts frames consumed here as well as stored ones, because the load figure and the test
        // for a full batch concern the traffic on the bus.
        ++count;
        switch (preprocessFrame(rx[i])) {
        case FrameResult::Store:
            if (!input.append(rx[i])) {
                ++inputFramesLost;
                if (!inputLossReported) {
                    inputLossReported = true;
                    qDebug() << "MCU input buffer full: received frames are dropped, the reader is not keeping up "
                                "(further losses are only counted)";
                }
            }
            break;
        // Ends the evaluation at the first bad frame: it is included in the count, and the rest of
        // the batch is discarded.
        case FrameResult::CrcError:
            return count;
        case FrameResult::Consumed:
            break;
        }
    }
    return count;
}

void McuThread::logTransferError(int result)
{
    // A dead bus fails twice per millisecond: report the first failure and
    // then at most once a second, with the number of failures in between.
    const qint64 now = nowMs();
    // A negative time means that nothing has been reported yet. With one failure per millisecond,
    // the first is logged at 0 ms, the next 999 are counted, and the one at 1000 ms is logged
    // along with that number.
    if (lastTransferErrorLog >= 0 && now - lastTransferErrorLog < 1000) {
        ++suppressedTransferErrors;
        return;
    }
    qDebug() << "SPI ioctl error. Bytes written:" << result;
    qDebug() << "MCU SPI R/W error" << true;
    if (suppressedTransferErrors > 0)
        qDebug() << suppressedTransferErrors << "more failed SPI transfers since the last report";
    suppressedTransferErrors = 0;
    lastTransferErrorLog = now;
}

// ----------------------------------------------------------- received frames

bool McuThread::appendText(QString& text, const SpiDynoFrame& frame, QString* complete)
{
    // Text arrives four characters per frame, and a zero byte in any of the four ends it.
    const bool ends = frame.bytes[0] == 0 || frame.bytes[1] == 0 || frame.bytes[2] == 0 || frame.bytes[3] == 0;
    QString done = Tools::readString(&text, frame.rawValue());
    // The limit keeps a stream that never sends a zero byte from growing the text without bound.
    if (text.size() > textCapacity || done.size() > textCapacity) {
        text.truncate(textCapacity);
        done.truncate(textCapacity);
        if (!textOverflowLogged) {
            textOverflowLogged = true;
            qDebug() << "MCU text longer than" << textCapacity << "characters; the rest is dropped";
        }
    }
    // The caller's string is written only when the text is complete; until then the part received
    // stays in the member passed as text.
    if (ends)
        *complete = done;
    return ends;
}

// Decides whether a frame is finished here or goes to the reader. The first switch works on the
// bytes as received, the second on the converted value. Frames handled in the first, such as sync
// or debug text, reach the default of the second and are therefore stored for the reader too.
McuThread::FrameResult McuThread::preprocessFrame(SpiDynoFrame& frame)
{
    // Before the confirmation, frames above the protected range are discarded. This comes ahead of
    // the CRC test, so they raise no CRC notice either.
    const auto reg = static_cast<uint8_t>(frame.reg);
    if (!firmwareConfirmed.load(std::memory_order_relaxed) && reg > uint8_t(DynoRegister::lastProtectedReg))
        return FrameResult::Consumed;

    // Has to be computed before convertToHostOrder() below changes the frame.
    const uint8_t calculated = frame.computeCrc();
    if (calculated != frame.crc) {
        qDebug() << "";
        qDebug() << "frame crc error";
        qDebug() << "reg" << frame.reg;
        qDebug() << "data" << frame.rawValue();
        qDebug() << "frame CRC" << int(frame.crc);
        qDebug() << "calculated CRC" << int(calculated);
        logPeakLoad();
        raiseNotice(Notice::CrcError);
        return FrameResult::CrcError;
    }

    // Handled on the bytes as received.
    switch (frame.reg) {
    case DynoRegister::flag_spiInputBufferFull:
        qDebug() << "SPI Input buffer full flag (RPI->MCU) (this is sent only once per SPI connection session even "
                    "if it happens more times)";
        logPeakLoad();
        break;
    case DynoRegister::flag_mcuSideCrcError:
        logPeakLoad();
        raiseNotice(Notice::CrcErrorMcu);
        break;
    case DynoRegister::debug: {
        QString text;
        if (appendText(debugText, frame, &text))
            qDebug().noquote() << "MCU Debug: " + text;
        break;
    }
    case DynoRegister::firmwareContent:
        qDebug().noquote() << QString::asprintf("%02x %02x %02x %02x", frame.bytes[0], frame.bytes[1],
                                                frame.bytes[2], frame.bytes[3]);
        break;
    case DynoRegister::flag_spiOutputBufferFull: {
        qDebug() << "SPI Output buffer full flag (MCU->RPI)";
        logPeakLoad();
        // One overload lasts as long as the flags keep coming: the operator
        // is told of it once, not again for each exchange it spans.
        const auto now = std::chrono::steady_clock::now();
        const bool sameOverload = overloadFlagSeen && now - lastOverloadFlag < overloadQuiet;
        overloadFlagSeen = true;
        // Renewed with each flag, so the quiet time runs from the latest flag and not from the
        // first one of the overload.
        lastOverloadFlag = now;
        if (!sameOverload)
            raiseFatal(QStringLiteral("SPI overloaded (MCU->RPI)"), false);
        break;
    }
    case DynoRegister::sync:
        syncEchoes.fetch_add(1, std::memory_order_release);
        break;
    case DynoRegister::deviceInfo: {
        QString text;
        if (appendText(deviceInfoText, frame, &text)) {
            // The timeout is stopped only when the whole text has arrived; an answer that breaks
            // off still runs into it.
            deviceInfoTimer->stop();
            firmwareUpdater->checkDeviceInfo(text);
        }
        break;
    }
    default:
        break;
    }

    frame.convertToHostOrder();
    const uint32_t value = frame.value;

    switch (frame.reg) {
    case DynoRegister::selftest:
        selfTestRunning = false;
        return FrameResult::Consumed;
    case DynoRegister::systemPerformance: {
        // The top byte is the average load, the next the peak and the lower half the signed free
        // stack: 0x32500400 means 50 %, 80 % and 1024 B. The signed type makes a negative stack
        // value trigger the message as well.
        const auto average = static_cast<uint8_t>(value >> 24);
        const auto peak = static_cast<uint8_t>(value >> 16);
        const auto stack = static_cast<int16_t>(value & 0xFFFF);
        mcuAverageLoad = average;
        mcuPeakLoad = peak;
        if (average > 80 || stack <= 255)
            qDebug() << "MCU peak load: " << int(peak) << "% , average load:" << int(average) << "% , free stack:" << stack
                     << "B";
        return FrameResult::Consumed;
    }
    case DynoRegister::debugRead:
        qDebug() << "debugRead INT:" << value << " float: " << frame.valueFloat;
        return FrameResult::Consumed;
    case DynoRegister::serialNumber: {
        // The board sends it once it has confirmed the firmware, so it is
        // written when it first arrives; a repeat changes nothing.
        if (serialNumberReported)
            return FrameResult::Consumed;
        serialNumberReported = true;
        reportedSerialNumber = value;
        qDebug() << "serial number" << value;
        if (hardwareLocked)
            publishLateSerialNumber(value);
        return FrameResult::Consumed;
    }
    case DynoRegister::hardwareRevision: {
        // The board data is frozen at the confirmation, so a later report must not alter what
        // other threads already read.
        if (hardwareLocked)
            return FrameResult::Consumed;
        const char revision = static_cast<char>(value & 0xFF);
        if (!revisionReported || reportedRevision != revision)
            qDebug() << "hardware revision" << revision;
        revisionReported = true;
        reportedRevision = revision;
        return FrameResult::Consumed;
    }
    case DynoRegister::hardwareVersion: {
        const int code = int(value & 0xFF);
        if (hardwareLocked) {
            // Everything has been sized from the board reported first.
            qDebug() << "hardware version" << code << "received after the firmware was confirmed; ignored";
            return FrameResult::Consumed;
        }
        if (!HwInfo::isKnownDeviceCode(code)) {
            // Makes confirmFirmware() refuse, so a board of unknown layout is not published to the
            // rest of the program.
            unsupportedBoard = true;
            qDebug() << "hardware version" << code << "is no controller board this program supports";
            raiseFatal(QStringLiteral("Unsupported controller board (device code %1).\n"
                                      "This program cannot drive it; please update the program.")
                           .arg(code),
                       true);
            return FrameResult::Consumed;
        }
        reportedDeviceCode = code;
        return FrameResult::Consumed;
    }
    case DynoRegister::firmwareConfirmCRC:
        emit signal_firmwareUpdateCrc(value);
        return FrameResult::Consumed;
    case DynoRegister::firmwareFlashError:
        emit signal_firmwareUpdateFlashError();
        return FrameResult::Consumed;
    default:
        return FrameResult::Store;
    }
}

bool McuThread::confirmFirmware()
{
    if (unsupportedBoard) {
        qDebug() << "Firmware not confirmed: the controller board is not supported";
        return false;
    }
    // Has to come before the flag is set: from then on batches go out whole and all register types
    // are let through, and whoever acts on the confirmation expects complete board data.
    publishBoard();
    firmwareConfirmed = true;
    qDebug() << "MCU firmware confirmed";
    return true;
}

void McuThread::publishBoard()
{
    if (hardwareLocked)
        return;
    // Written once, before the confirmation is announced: what the other
    // threads do on it (sizing the channels, registering the settings) comes
    // after this and finds the whole board.
    if (reportedDeviceCode >= 0) {
        // The device code goes to the hardware description and to the settings together, so the
        // two agree on the board. A value the controller has not reported leaves the existing
        // entry alone.
        theHwInfo.setDeviceCode(static_cast<DeviceCode>(reportedDeviceCode));
        theSettings.setDeviceCode(static_cast<DeviceCode>(reportedDeviceCode));
    }
    if (serialNumberReported)
        theHwInfo.serialNumber = reportedSerialNumber;
    if (revisionReported)
        theHwInfo.revision = reportedRevision;
    // The GUI thread reads the board once the confirmation's queued signal
    // reaches it, a hand-over inside Qt's event queue.
    ThreadHandOver::release(&theHwInfo);
    // Set last: from here on hardware reports are ignored, and a serial number that arrives later
    // takes the route through publishLateSerialNumber().
    hardwareLocked = true;
}

void McuThread::publishLateSerialNumber(uint32_t serial)
{
    // The board sends it only after the confirmation, when the GUI thread
    // already reads theHwInfo: this thread no longer writes there, the GUI
    // thread takes the number in at its next turn of the event loop.
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no event loop to queue the call to, so the number is
    // written directly.
    if (!app) {
        theHwInfo.serialNumber = serial;
        return;
    }
    QMetaObject::invokeMethod(app, [serial] { theHwInfo.serialNumber = serial; }, Qt::QueuedConnection);
}

// ------------------------------------------------------------------- buffers

void McuThread::slot_swapInputBuffer()
{
    const int read = inputReadIndex.load(std::memory_order_relaxed);
    // The reader has not given back its buffer yet. Filling goes on in the current one and the
    // swap is tried again at the next timer tick.
    if (inputBuffers[read].ready.load(std::memory_order_acquire))
        return;
    const int fill = inputFillIndex.load(std::memory_order_relaxed);
    inputFillIndex.store(read, std::memory_order_relaxed);
    inputReadIndex.store(fill, std::memory_order_release);
    // Set after the frames and the index, with release order, so a reader that sees the flag also
    // sees the whole content. Between the two stores the reader merely finds nothing ready.
    inputBuffers[fill].ready.store(true, std::memory_order_release);
}

// Returns null while nothing is ready. The buffer stays the reader's until releaseInput(); a
// second call before that returns the same one, because no swap happens while it is marked ready.
McuThreadFrameBuffer* McuThread::acquireInput()
{
    McuThreadFrameBuffer& buffer = inputBuffers[inputReadIndex.load(std::memory_order_acquire)];
    return buffer.ready.load(std::memory_order_acquire) ? &buffer : nullptr;
}

void McuThread::releaseInput(McuThreadFrameBuffer* buffer)
{
    buffer->count = 0;
    buffer->arrivalCount = 0;
    // Has to come last: once the flag is cleared, the link thread may fill the buffer again, so
    // the counts must be reset before and the reader must not touch it after.
    buffer->ready.store(false, std::memory_order_release);
}

void McuThread::slot_swapOutputBuffer()
{
    // The link thread does not wait for a writer here; if the queue is busy, the swap is left to
    // the next timer tick.
    if (!queueMutex.tryLock())
        return;
    swapOutputBuffers();
    queueMutex.unlock();
}

void McuThread::swapOutputBuffers()
{
    // The caller holds the queue mutex. A swap with unsent frames would turn their buffer into the
    // write buffer and send newer frames before them.
    if (outputBuffers[sendIndex].count > 0) {
        qDebug() << "MCU Output buffer swap skipped";
        return;
    }
    std::swap(writeIndex, sendIndex);
    outputBuffers[sendIndex].ready.store(true, std::memory_order_relaxed);
}

void McuThread::slot_commitWriteReg()
{
    if (QThread::currentThread() != this) {
        qDebug() << "Don't commit write from another thread.";
        return;
    }
    commit();
}

void McuThread::commit()
{
    // Sends all that is queued before returning. The first tick empties the send buffer, the swap
    // brings in the queued frames, and the second tick transfers them. The mutex is held
    // throughout, so writers wait until it is done. It has to run in the link thread and, unlike
    // slot_commitWriteReg(), does not check that itself.
    QMutexLocker lock(&queueMutex);
    transferTick(false);
    if (outputBuffers[sendIndex].count == 0)
        swapOutputBuffers();
    transferTick(false);
}

void McuThread::slot_startPolling()
{
    polling = true;
}

void McuThread::slot_stopPollingWithoutBye()
{
    polling = false;
}

void McuThread::slot_stopPolling()
{
    polling = false;
    // The goodbye is only queued here and leaves with a later swap or commit. It is left out while
    // the firmware is unconfirmed.
    if (firmwareConfirmed)
        writeRegRaw(DynoRegister::bye, 0);
}

void McuThread::sendFirmwarePage(uint32_t pageIndex, uint32_t length, const uint8_t* bytes)
{
    // Content goes out four bytes per frame, so another length would make the last frame read past
    // the end of the data.
    if (length % 4 != 0) {
        qDebug() << "Invalid page size";
        return;
    }
    polling = false;
    if (firmwareConfirmed)
        writeRegRaw(DynoRegister::bye, 0);
    writeReg(DynoRegister::firmwarePage, pageIndex);
    // Sends the page number on its own, 50 ms ahead of the content.
    commit();
    QThread::msleep(50);
    // A page of 1024 bytes makes 256 frames, the first byte of each in the lowest position. They
    // are all queued before the commit, so the write buffer needs room for the whole page.
    for (uint32_t i = 0; i < length; i += 4)
        writeRegRaw(DynoRegister::firmwareContent, uint32_t(bytes[i]) | (uint32_t(bytes[i + 1]) << 8)
                                                       | (uint32_t(bytes[i + 2]) << 16)
                                                       | (uint32_t(bytes[i + 3]) << 24));
    commit();
    QThread::msleep(51);
    polling = true;
}

void McuThread::slot_commitUserPageWrite()
{
    if (QThread::currentThread() != this) {
        // The commit transfers and sleeps in the link thread, never in the caller's.
        QMetaObject::invokeMethod(this, &McuThread::slot_commitUserPageWrite, Qt::QueuedConnection);
        return;
    }
    // Sends the user-page words queued so far, so that they reach the controller before the
    // command that commits them.
    commit();
    polling = false;
    writeReg(DynoRegister::commitUserPageWrite, 0);
    commit();
    QThread::msleep(51);
    // Keeps the deliberate sleep out of the loop-delay figures.
    loopTimer.restart();
    polling = true;
}

// ------------------------------------------------------------------- notices

void McuThread::slot_getDeviceInfoTimeout()
{
    // A link thread kept from running (a loaded board) may not even have sent
    // the request yet: the controller is silent only once the link has had its
    // transfers to hear it, a tick a millisecond while it runs.
    if (deviceInfoTicks < deviceInfoAnswerTicks) {
        // A missing tick is counted as a millisecond: with 300 ticks to go, the timer runs 300 ms
        // more and the check is repeated.
        deviceInfoTimer->start(deviceInfoAnswerTicks - deviceInfoTicks);
        return;
    }
    qDebug() << "no device info";
    raiseFatal(QStringLiteral("No device info received from MCU."), true);
}

void McuThread::raiseFatal(const QString& message, bool endsProgram)
{
    {
        QMutexLocker lock(&fatalMutex);
        // A message already waiting is not added twice, and the list is kept to 8.
        if (!pendingFatalMessages.contains(message) && pendingFatalMessages.size() < 8)
            pendingFatalMessages.append(message);
        // The first error that ends the program fixes the ending message; later ones do not
        // replace it.
        if (endsProgram && !programEnding) {
            endingMessage = message;
            programEnding = true;
        }
    }
    // Called after the lock's scope has ended, because deliverNextNotice() takes the same mutex.
    raiseNotice(Notice::FatalError);
}

void McuThread::raiseNotice(Notice notice)
{
    // One bit per kind, so repeated CRC errors merge into one waiting notice; fatal messages keep
    // their own list beside it.
    pendingNotices.fetch_or(1 << int(notice));
    deliverNextNotice();
}

void McuThread::deliverNextNotice()
{
    // Whoever finds the flag clear may deliver. If a notice is already open, the new bit simply
    // stays set until noticeClosed() starts the next round.
    if (noticeOpen.exchange(true))
        return;
    for (const Notice notice : {Notice::FatalError, Notice::CrcError, Notice::CrcErrorMcu}) {
        const int bit = 1 << int(notice);
        // Clears the bit and learns in the same step whether it was set, so two threads cannot
        // both deliver the same notice.
        if (!(pendingNotices.fetch_and(~bit) & bit))
            continue;
        switch (notice) {
        case Notice::FatalError: {
            QString message;
            bool ending = false;
            {
                QMutexLocker lock(&fatalMutex);
                if (pendingFatalMessages.isEmpty())
                    continue;
                message = pendingFatalMessages.takeFirst();
                // The bit stands for the whole list, so it is set again while messages remain.
                if (!pendingFatalMessages.isEmpty())
                    pendingNotices.fetch_or(bit);
                ending = programEnding && message == endingMessage;
            }
            // Remembered for noticeClosed(), which ends the program only after the operator has
            // closed this message.
            shownFatalEndsProgram = ending;
            if (!isSignalConnected(QMetaMethod::fromSignal(&McuThread::signal_fatalError))) {
                // Nobody shows it: a fatal error still ends the program.
                if (ending)
                    programEnder()(message);
                continue;
            }
            emit signal_fatalError(message);
            // Returns with the notice still marked open. The receiver has to call noticeClosed(),
            // or all later notices stay waiting.
            return;
        }
        case Notice::CrcError:
            if (!isSignalConnected(QMetaMethod::fromSignal(&McuThread::signal_crcError)))
                continue;
            emit signal_crcError();
            return;
        case Notice::CrcErrorMcu:
            if (!isSignalConnected(QMetaMethod::fromSignal(&McuThread::signal_crcErrorMcu)))
                continue;
            emit signal_crcErrorMcu();
            return;
        }
    }
    // Reached when nothing was shown, so the next notice may be delivered at once.
    noticeOpen = false;
}

void McuThread::noticeClosed(Notice notice)
{
    if (notice == Notice::FatalError && shownFatalEndsProgram) {
        QString ending;
        {
            QMutexLocker lock(&fatalMutex);
            ending = endingMessage;
        }
        programEnder()(ending);
        return;
    }
    noticeOpen = false;
    // Queued to the link thread, so the next notice is raised from there and not from within the
    // caller that is just closing this one.
    QMetaObject::invokeMethod(this, [this] { deliverNextNotice(); }, Qt::QueuedConnection);
}
