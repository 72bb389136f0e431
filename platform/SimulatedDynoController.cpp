/*
 * Plays the board's side of a full-duplex link whose frames are 6 bytes: register, 32-bit value
 * with the high byte first, CRC. Simulated time moves only inside transfer: it advances the CAN
 * peers and the plant, fills the caller's buffer from a ring queue, then acts on the received
 * frames, whose answers wait in the queue for a later transfer. A flag selects whether frames go
 * to the application or the bootloader handler, and booting resets the queue and restarts the
 * plant. One mutex guards the state; the public injection and observation methods take it, while
 * the internal helpers expect it to be held.
 */
#include "SimulatedDynoController.h"

#include "FirmwarePageCheck.h"
#include "SimulatedCanopenNode.h"
#include "SimulatedControllerRegisters.h"
#include "SimulatedFirmwareImage.h"
#include "SimulatedKx4Module.h"
#include "SimulatedTestStream.h"
#include "SimulatedVehiclePlant.h"

#include <QDebug>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// The firmware's own frame CRC: CRC-8, polynomial 0x1D, over bytes 0..4.
uint8_t crc8(const unsigned char* data, int n)
{
    // Starts at 0 and works from the top bit down, without a final inversion. The single byte 0x01
    // is shifted seven times to 0x80, and the eighth shift carries out and leaves 0x1D.
    uint8_t crc = 0;
    for (int i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) ? static_cast<uint8_t>((crc << 1) ^ 0x1D) : static_cast<uint8_t>(crc << 1);
    }
    return crc;
}

uint32_t bigEndian(const uint8_t* b)
{
    // The casts come before the shifts so that a first byte of 0x80 or more doesn't shift into the
    // sign of an int.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

constexpr int64_t performancePeriodUs = 1000000;
constexpr int64_t selfTestDurationUs = 300000;
constexpr int maxTraceEntries = 2000000;
constexpr int maxTextLength = 256;

} // namespace

// Stands between the plant and the queue, so the simulated loss and the frequency fault touch
// measured words only. Echoes, CAN frames and status answers are pushed directly and pass it by.
class SimulatedDynoController::Sink : public SimulatedPlant::FrameSink
{
public:
    explicit Sink(SimulatedDynoController& c) : controller(c) {}
    void push(uint8_t reg, uint32_t value) override
    {
        // Checked before the fault below: a frequency word lost here doesn't use up the fault,
        // which then hits the next word that gets through.
        if (controller.dropping())
            return;
        if (reg == SimReg::freq1 && controller.frequencyFaultAtUs >= 0
            && controller.advanceNowUs >= controller.frequencyFaultAtUs) {
            // Back to -1 so that exactly one word is replaced.
            controller.frequencyFaultAtUs = -1;
            value = controller.config.frequencyFaultWord;
            qDebug().noquote() << QStringLiteral("Simulated frequency fault: word 0x%1 on input 1")
                                      .arg(value, 8, 16, QLatin1Char('0'));
        }
        controller.push(reg, value);
    }

private:
    SimulatedDynoController& controller;
};

// Lets a CAN peer answer while the controller is already inside transfer with the mutex held. It
// therefore calls the Locked variant; injectCanFrame would try to take the same mutex again.
class SimulatedDynoController::CanBus : public SimulatedCanPeer::Bus
{
public:
    explicit CanBus(SimulatedDynoController& controller)
        : c(controller)
    {
    }
    void sendToBoard(int bus, uint32_t identifier, const uint8_t* data8) override
    {
        // canNowUs must be set before a peer is called, as it stamps the frame in milliseconds:
        // 2500 µs gives 2.
        c.receiveCanLocked(bus, identifier, data8, uint32_t(c.canNowUs / 1000));
    }

private:
    SimulatedDynoController& c;
};

SimulatedDynoController::SimulatedDynoController(const SimulatedControllerConfig& config, const QString& userPageFile)
    : config(config), userPageFile(userPageFile), queue(queueCapacity)
{
    // The clock has to run before bootApplication at the end reads it.
    clock.start();
    if (config.vehiclePlant) {
        SimulatedScenario scenario = SimulatedScenario::standing();
        if (!config.scenarioFile.isEmpty()) {
            QString error;
            scenario = SimulatedScenario::fromFile(config.scenarioFile, &error);
            if (!error.isEmpty())
                qDebug().noquote() << "Simulated controller:" << error << "- the vehicle stands still";
            else
                qDebug().noquote() << "Simulated controller: scenario" << config.scenarioFile;
        }
        auto vehicle = std::make_unique<SimulatedVehiclePlant>(scenario, config.deviceCode);
        vehicle->setLoadCellClipping(config.loadCellClipping);
        vehicle->setScenarioAfterSync(config.scenarioAfterSyncMs);
        // The readings are fetched while the concrete type is still at hand; after the move only
        // the plant interface is left.
        vehicleState = vehicle->readings();
        plant = std::move(vehicle);
    } else {
        auto stream = std::make_unique<SimulatedTestStream>(config.streamFramesPerMs);
        // A raw pointer into the object that plant owns. It is valid only as long as that plant
        // stays, so setPlant clears it.
        testStream = stream.get();
        plant = std::move(stream);
    }
    version = config.firmwareVersion;
    if (config.canopenNode > 0)
        canPeers.push_back(std::make_shared<SimulatedCanopenNode>(config.canopenBus, config.canopenNode));
    for (int i = 0; i < config.kx4Modules; ++i)
        canPeers.push_back(
            std::make_shared<SimulatedKx4Module>(0, SimulatedKx4Module::firstSerialNumber + quint32(i)));
    syncEchoSuppressed = config.noSyncEcho;
    userPageReadsUnanswered = config.noUserPageAnswer;
    flashErrorPage = config.flashErrorPage;
    wrongCheckPage = config.wrongCheckPage;
    silentPage = config.bootloaderSilentPage;
    loadUserPage();
    if (!config.targetLogFile.isEmpty()) {
        targetLog = std::make_unique<QFile>(config.targetLogFile);
        if (!targetLog->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            qDebug().noquote() << "Simulated controller: can't write the target log" << config.targetLogFile;
            // Without an open file the pointer is null, which the target writes take as no
            // logging.
            targetLog.reset();
        }
    }
    // Comes last because it starts the plant, which must exist by then, and queues the first frame
    // the board will see.
    bootApplication(nowUs());
}

SimulatedDynoController::~SimulatedDynoController() = default;

int64_t SimulatedDynoController::nowUs() const
{
    return clock.nsecsElapsed() / 1000;
}

void SimulatedDynoController::encodeFrame(uint8_t reg, uint32_t value, unsigned char* out)
{
    out[0] = reg;
    out[1] = static_cast<unsigned char>(value >> 24);
    out[2] = static_cast<unsigned char>(value >> 16);
    out[3] = static_cast<unsigned char>(value >> 8);
    out[4] = static_cast<unsigned char>(value);
    out[5] = crc8(out, 5);
}

uint8_t SimulatedDynoController::frameCrc(const unsigned char* frame)
{
    return crc8(frame, 5);
}

// ------------------------------------------------------------------ transfer

int SimulatedDynoController::transfer(const unsigned char* tx, unsigned char* rx, int length)
{
    if (length <= 0)
        return -1;
    int64_t heldUs = 0;
    {
        QMutexLocker lock(&mutex);
        // A due stall is taken once: the time is reset under the lock, so a later transfer isn't
        // held again.
        if (stallAtUs >= 0 && nowUs() >= stallAtUs) {
            heldUs = stallLengthUs;
            stallAtUs = -1;
        }
    }
    // Outside the lock: tests inject and observe while the link is held.
    if (heldUs > 0)
        std::this_thread::sleep_for(std::chrono::microseconds(heldUs));
    // Time is read only after the wait, so a stall appears as a jump: after 50 ms held, the plant
    // is advanced over those 50 ms in one step and its frames queue up together.
    QMutexLocker lock(&mutex);
    ++transferCount;
    // Slots that stay unfilled read as register 0, the null frame.
    std::memset(rx, 0, size_t(length));
    if (config.silent)
        return length;

    const int64_t now = nowUs();
    // Advancing first lets what was measured up to now leave with this very transfer, as far as it
    // fits.
    advance(now);
    // The board switches to whole batches once it has confirmed the firmware;
    // only then does it take the serial number (it drops such frames before).
    if (!bootloader && length >= 192 && !serialSent) {
        // 192 bytes are 32 frames. Set after the advance above, so a vehicle's measurements of
        // this transfer are still discarded and the first ones are queued in the next.
        serialSent = true;
        push(SimReg::serialNumber, config.serialNumber);
    }

    if (crcErrorAtUs >= 0 && now >= crcErrorAtUs) {
        crcErrorAtUs = -1;
        corruptFrame = 1;
    }
    // What leaves now was queued before this transfer's frames were seen.
    const int frames = length / 6;
    // corruptFrame counts from 1. The request waits until a transfer carries that many frames:
    // with 3 asked for and 2 queued, nothing is spoiled yet. A pending full-buffer flag counts as
    // one frame because it takes the first slot. This is worked out before the loop, which empties
    // the queue.
    const bool corruptNow = corruptFrame > 0 && frames >= corruptFrame
                            && queueSize + (overflowFlagPending ? 1 : 0) >= corruptFrame;
    for (int i = 0; i < frames; ++i) {
        Frame frame;
        // The flag goes ahead of the queue and not through it, since it is often raised just when
        // the queue has no room.
        if (overflowFlagPending) {
            encodeFrame(SimReg::spiOutputBufferFull, 0, frame.data());
            overflowFlagPending = false;
        } else if (!pop(frame)) {
            break;
        }
        // Changes the CRC byte only, so register and value still arrive as they were queued.
        if (corruptNow && i == corruptFrame - 1)
            frame[5] ^= 0xA5;
        std::memcpy(rx + 6 * i, frame.data(), 6);
    }
    if (corruptNow)
        corruptFrame = 0;

    for (int i = 0; i < frames; ++i) {
        const unsigned char* f = tx + 6 * i;
        if (f[0] == SimReg::null)
            continue;
        const bool crcOk = crc8(f, 5) == f[5];
        // Recorded before the CRC decision, so refused frames appear in the trace too. Once the
        // trace is full, new entries are left out and the old ones stay.
        if (tracing && traceEntries.size() < maxTraceEntries) {
            TraceEntry entry;
            entry.transfer = transferCount;
            entry.transferBytes = length;
            entry.slot = i;
            entry.reg = f[0];
            entry.value = bigEndian(f + 1);
            std::memcpy(entry.bytes.data(), f, 6);
            entry.crcOk = crcOk;
            traceEntries.append(entry);
        }
        // A frame with a wrong CRC also uses up a pending rejection. The refused frame isn't acted
        // on; the board learns of it in a later transfer.
        if (!crcOk || rejectNext) {
            rejectNext = false;
            push(SimReg::mcuSideCrcError, 0);
            continue;
        }
        // The mode is looked up for each frame, so after an enterBootloader frame the rest of the
        // same batch already goes to the bootloader.
        handle(f[0], f + 1, now);
    }
    return length;
}

void SimulatedDynoController::advance(int64_t now)
{
    // The application stands still while the bootloader runs: no measurements, no CAN peers, no
    // periodic status.
    if (bootloader)
        return;
    if (!canPeers.empty()) {
        canNowUs = now;
        CanBus bus(*this);
        for (const auto& peer : canPeers)
            peer->advance(bus, now);
    }
    // The sink compares this time with the loss and fault times, so it is set before the plant
    // runs.
    advanceNowUs = now;
    Sink sink(*this);
    // The test stream flows from boot on; another plant is heard only after the serial number was
    // queued. Its time moves on either way.
    if (testStream || serialSent) {
        plant->advance(now, sink);
    } else {
        // The firmware streams measurements only once the board takes whole
        // batches; before that they would only fill the transmit buffer.
        class Discard : public SimulatedPlant::FrameSink
        {
        public:
            void push(uint8_t, uint32_t) override {}
        } discard;
        plant->advance(now, discard);
    }
    if (now >= nextPerformanceUs) {
        // Average load 12 %, peak 35 %, 1400 bytes of free stack.
        push(SimReg::systemPerformance, (12u << 24) | (35u << 16) | 1400u);
        // Counted from now and not from the missed due time, so a long pause yields one word and
        // no burst.
        nextPerformanceUs = now + performancePeriodUs;
    }
    if (selfTestDoneUs >= 0 && now >= selfTestDoneUs) {
        selfTestDoneUs = -1;
        push(SimReg::selftest, 0);
    }
}

// --------------------------------------------------------------------- queue

bool SimulatedDynoController::dropping()
{
    // Asked once per measured word, and moves the schedule on as it goes. With 20 ms lost, 2
    // times, 100 ms apart from time T, words from T to T+20 ms are lost. The first word after that
    // gets through, lowers dropsLeft to 1 and moves the start to T+100 ms, where the second loss
    // begins.
    if (dropsLeft <= 0 || advanceNowUs < dropAtUs)
        return false;
    if (advanceNowUs < dropAtUs + dropLengthUs) {
        // A transmit buffer that overflowed: lost, and the board says so.
        ++dropped;
        overflowFlagPending = true;
        return true;
    }
    // This stretch is over; the next one, if any, starts later.
    --dropsLeft;
    dropAtUs += int64_t(config.dropEveryMs) * 1000;
    return false;
}

void SimulatedDynoController::push(uint8_t reg, uint32_t value)
{
    Frame frame;
    encodeFrame(reg, value, frame.data());
    pushFrame(frame);
}

void SimulatedDynoController::pushRaw(uint8_t reg, const uint8_t* bytes4)
{
    // Takes the four bytes in the order they are to travel, for text and CAN data. A number goes
    // through push, which puts its high byte first.
    Frame frame;
    frame[0] = reg;
    std::memcpy(frame.data() + 1, bytes4, 4);
    frame[5] = crc8(frame.data(), 5);
    pushFrame(frame);
}

void SimulatedDynoController::pushFrame(const Frame& frame)
{
    // The newest frame is the one given up; what is already queued keeps its place and order.
    if (queueSize >= queueCapacity) {
        // The transmit buffer is full: the frame is lost and the board is told.
        ++dropped;
        overflowFlagPending = true;
        return;
    }
    // The free slot follows the last queued frame and wraps round: with the head at the last slot
    // and one frame queued, the next goes to slot 0.
    queue[(queueHead + queueSize) % queueCapacity] = frame;
    ++queueSize;
}

bool SimulatedDynoController::pop(Frame& frame)
{
    if (queueSize == 0)
        return false;
    frame = queue[queueHead];
    queueHead = (queueHead + 1) % queueCapacity;
    --queueSize;
    return true;
}

void SimulatedDynoController::clearQueue()
{
    // Resetting the indices is enough, as pop reads only slots counted by queueSize. A pending
    // full-buffer flag belongs to the lost frames and goes with them.
    queueHead = 0;
    queueSize = 0;
    overflowFlagPending = false;
}

// ---------------------------------------------------------- frames received

void SimulatedDynoController::handle(uint8_t reg, const uint8_t* bytes, int64_t now)
{
    const uint32_t value = bigEndian(bytes);
    if (bootloader) {
        handleBootloader(reg, value, bytes, now);
        return;
    }
    handleApplication(reg, value, bytes, now);
}

void SimulatedDynoController::handleApplication(uint8_t reg, uint32_t value, const uint8_t* bytes, int64_t now)
{
    switch (reg) {
    case SimReg::deviceInfo:
        answerDeviceInfo();
        break;
    case SimReg::enterBootloader:
        // Answers still queued are dropped, also those to earlier frames of the same batch. With
        // pageIndex at -1, content is ignored until a page number comes, and the emptied flash
        // keeps pages of an earlier attempt from completing this one.
        bootloader = true;
        clearQueue();
        pageIndex = -1;
        pageData.clear();
        flash.clear();
        break;
    case SimReg::bye:
        break;
    case SimReg::sync:
        ++syncCount;
        // The faults set from here on are tied to the first sync request. Their scheduled flags
        // stay set, even over a reboot, so later run starts don't repeat them.
        if (!stallScheduled && config.stallAfterSyncMs >= 0 && config.stallForMs > 0) {
            stallScheduled = true;
            // Widened to 64 bits before the multiplication: a delay above about 2147 seconds would
            // overflow an int in microseconds.
            stallAtUs = now + int64_t(config.stallAfterSyncMs) * 1000;
            stallLengthUs = int64_t(config.stallForMs) * 1000;
            qDebug() << "Simulated link stall of" << config.stallForMs << "ms scheduled"
                     << config.stallAfterSyncMs << "ms after the sync";
        }
        if (!dropScheduled && config.dropAfterSyncMs >= 0 && config.dropForMs > 0) {
            dropScheduled = true;
            dropAtUs = now + int64_t(config.dropAfterSyncMs) * 1000;
            dropLengthUs = int64_t(config.dropForMs) * 1000;
            dropsLeft = config.dropCount;
            qDebug() << "Simulated loss of" << config.dropForMs << "ms scheduled" << config.dropAfterSyncMs
                     << "ms after the sync," << config.dropCount << "times";
        }
        if (!frequencyFaultScheduled && config.frequencyFaultAfterSyncMs >= 0) {
            frequencyFaultScheduled = true;
            frequencyFaultAtUs = now + int64_t(config.frequencyFaultAfterSyncMs) * 1000;
            qDebug() << "Simulated frequency fault scheduled" << config.frequencyFaultAfterSyncMs
                     << "ms after the sync";
        }
        if (!crcErrorScheduled && config.crcErrorAfterSyncMs >= 0) {
            crcErrorScheduled = true;
            crcErrorAtUs = now + int64_t(config.crcErrorAfterSyncMs) * 1000;
            qDebug() << "Simulated CRC error scheduled" << config.crcErrorAfterSyncMs << "ms after the sync";
        }
        // A suppressed echo also keeps the plant from hearing of the sync. The request has been
        // counted and the faults scheduled all the same.
        if (!syncEchoSuppressed) {
            push(SimReg::sync, 0);
            plant->synced();
        }
        break;
    case SimReg::selftest:
        // A second request before the result is out restarts the wait, and one answer follows for
        // both.
        selfTestDoneUs = now + selfTestDurationUs;
        break;
    case SimReg::canBus0Status:
        push(SimReg::canBus0Status, canStatus[0]);
        // Boards with codes 2 and 4 report no second bus.
        if (config.deviceCode != 2 && config.deviceCode != 4)
            push(SimReg::canBus1Status, canStatus[1]);
        break;
    case SimReg::readUserPageWord: {
        if (userPageReadsUnanswered)
            break;
        const uint8_t id = static_cast<uint8_t>(value & 0xFF);
        // The word goes first and its id second. A word that was never written reads as
        // 0xFFFFFFFF.
        push(SimReg::userPageWord, userPage.value(id, 0xFFFFFFFFu));
        push(SimReg::readUserPageWord, id);
        break;
    }
    case SimReg::userPageWord:
        // Writing takes two frames: the value is held here and stored when writeUserPageWord
        // brings the id. It reaches the file only with a commit.
        userPageLatch = value;
        break;
    case SimReg::writeUserPageWord:
        userPage.insert(static_cast<uint8_t>(value & 0xFF), userPageLatch);
        break;
    case SimReg::commitUserPageWrite:
        saveUserPage();
        break;
    case SimReg::configAddress:
        // The upper 16 bits are the word address and the lower 16 the channel. The latch stays
        // after a value, so a second configValue overwrites the first.
        configAddressLatch = value;
        break;
    case SimReg::configValue:
        configMemory.insert(configAddressLatch, value);
        plant->configWritten(static_cast<uint16_t>(configAddressLatch >> 16),
                             static_cast<uint16_t>(configAddressLatch & 0xFFFF), value);
        break;
    case SimReg::canData0:
        // The payload is collected in two halves and goes out when canId arrives. It isn't cleared
        // afterwards, so a canId alone sends the same 8 bytes again.
        std::memcpy(canData.data(), bytes, 4);
        break;
    case SimReg::canData1:
        std::memcpy(canData.data() + 4, bytes, 4);
        break;
    case SimReg::canId: {
        SentCanFrame frame;
        // Bit 31 is the bus and the low 29 bits are the identifier: 0x80000181 is identifier 0x181
        // on bus 1.
        frame.bus = int(value >> 31);
        frame.identifier = value & 0x1FFFFFFFu;
        frame.data = QByteArray(reinterpret_cast<const char*>(canData.data()), 8);
        // Outputs repeat for hours under `make run`: keep the newest frames only.
        if (canSent.size() >= maxSentCanFrames)
            canSent.remove(0, maxSentCanFrames / 4);
        canSent.append(frame);
        if (config.canLoopback) {
            pushRaw(SimReg::canData0, canData.data());
            pushRaw(SimReg::canData1, canData.data() + 4);
            push(SimReg::canTimestamp, uint32_t(now));
            // XOR with 1 swaps bus 0 and bus 1. The identifier comes last, as in receiveCanLocked.
            push(SimReg::canId, (uint32_t(frame.bus ^ 1) << 31) | frame.identifier);
        }
        if (!canPeers.empty()) {
            // Peers may answer at once from within frameFromBoard, and their answers are stamped
            // with this time.
            canNowUs = now;
            CanBus bus(*this);
            const std::array<uint8_t, 8> sent = canData;
            for (const auto& peer : canPeers)
                peer->frameFromBoard(bus, frame.bus, frame.identifier, sent.data());
        }
        break;
    }
    default:
        // Registers 114 to 168; writeEnd itself is outside.
        if (reg >= SimReg::writeFirst && reg < SimReg::writeEnd) {
            // The separate flag makes the first write of a register count as new even when it
            // equals the value already held. The plant below is told of unchanged writes as well.
            if (targetLog && (!targetLogged[reg] || targets[reg] != value)) {
                targetLogged[reg] = true;
                char line[24];
                // The longest line, such as "168 ffffffff" with its line end, takes 13 characters
                // and the closing zero, so 24 are enough.
                const int length = std::snprintf(line, sizeof line, "%u %08x\n", unsigned(reg), unsigned(value));
                targetLog->write(line, length);
                // Flushed line by line so that a reader outside the process sees a value as soon
                // as it is written.
                targetLog->flush();
            }
            targets[reg] = value;
            plant->targetWritten(reg, value);
        } else if (reg == SimReg::stepperAdjust) {
            // Kept for target() only; it is neither logged nor passed to the plant.
            targets[reg] = value;
        }
        break;
    }
}

void SimulatedDynoController::answerDeviceInfo()
{
    ++deviceInfoCount;
    push(SimReg::hardwareRevision, static_cast<uint8_t>(config.revision));
    push(SimReg::hardwareVersion, static_cast<uint32_t>(config.deviceCode & 0xFF));
    // Four characters per frame in text order; the first frame holding a zero
    // byte ends the text, so a text whose length is a multiple of four needs
    // one more frame.
    QByteArray text = version.toLatin1().left(maxTextLength);
    // Adds 1 to 4 zero bytes: 7 characters get one and fill 2 frames, 8 get four and fill 3, and
    // an empty text still sends one frame of zeros.
    text.append(4 - text.size() % 4, '\0');
    for (int i = 0; i < text.size(); i += 4)
        pushRaw(SimReg::deviceInfo, reinterpret_cast<const uint8_t*>(text.constData() + i));
}

void SimulatedDynoController::handleBootloader(uint8_t reg, uint32_t value, const uint8_t* bytes, int64_t now)
{
    switch (reg) {
    case SimReg::firmwarePage:
        // A new page number throws away a page begun before, so a page can be sent again from its
        // start.
        pageIndex = int(value);
        pageData.clear();
        break;
    case SimReg::firmwareContent:
        // No page is open: none was named yet, or the last one is already finished.
        if (pageIndex < 0)
            break;
        pageData.append(reinterpret_cast<const char*>(bytes), 4);
        if (pageData.size() == config.bootloaderPageSize)
            finishPage();
        break;
    case SimReg::firmwareConfirmCRC: {
        // End of the update: boot the flashed image when it is whole, else the
        // previous one, which a failed update leaves in place.
        if (!flash.isEmpty()) {
            int pages = 0;
            QString flashedVersion;
            const int last = flash.lastKey();
            // The last flashed page carries the version and the page count. With a count of 40 its
            // index must be 39; if it is 38, the end is missing and the version that ran before
            // stays.
            bool whole = SimulatedFirmwareImage::readVersionMarker(flash.value(last), &pages, &flashedVersion)
                         && last == pages - 1;
            // Looks for gaps between the lowest flashed page and the last. A page that failed its
            // check or was left unanswered isn't in the map, so it shows up here unless it was
            // sent again.
            for (int p = flash.firstKey(); whole && p <= last; ++p)
                whole = flash.contains(p);
            if (whole)
                version = flashedVersion;
        }
        bootApplication(now);
        break;
    }
    case SimReg::deviceInfo:
        // Asked for its identity, the bootloader starts the application it has.
        bootApplication(now);
        answerDeviceInfo();
        break;
    default:
        break;
    }
}

void SimulatedDynoController::finishPage()
{
    const int page = pageIndex;
    // Closes the page before any of the outcomes below, so further content is ignored until the
    // next page number.
    pageIndex = -1;
    if (page == silentPage)
        return;
    if (page == flashErrorPage) {
        push(SimReg::firmwareFlashError, 0);
        return;
    }
    uint8_t check = firmwarePageCheck(reinterpret_cast<const unsigned char*>(pageData.constData()),
                                      int(pageData.size()));
    // XOR with a non-zero constant guarantees a value that differs from the right one. Such a page
    // isn't stored, so the image stays incomplete until that page is accepted.
    if (page == wrongCheckPage)
        check ^= 0x5A;
    else
        flash.insert(page, pageData);
    push(SimReg::firmwareConfirmCRC, check);
}

void SimulatedDynoController::bootApplication(int64_t now)
{
    bootloader = false;
    // Must come before the push below, so that startOfTransmission is the first frame after a
    // boot.
    clearQueue();
    // Holds a vehicle's measurements back again until the board sends a batch of 32 frames. User
    // page, configuration memory and targets survive the reboot.
    serialSent = false;
    selfTestDoneUs = -1;
    nextPerformanceUs = now + performancePeriodUs;
    plant->start(now);
    push(SimReg::startOfTransmission, 0);
}

// ----------------------------------------------------------------- user page

void SimulatedDynoController::loadUserPage()
{
    QFile file(userPageFile);
    if (userPageFile.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    // Lines are gathered here and taken over only when the whole file was read, so a bad line
    // can't leave half a user page.
    QMap<uint8_t, uint32_t> words;
    bool ok = true;
    QTextStream in(&file);
    while (ok && !in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty())
            continue;
        const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        bool idOk = false;
        bool valueOk = false;
        const uint id = parts.size() == 2 ? parts.at(0).toUInt(&idOk) : 0;
        const uint value = parts.size() == 2 ? parts.at(1).toUInt(&valueOk) : 0;
        // A line is two unsigned numbers, id and value, such as "12 4294967295". The id must fit
        // in the 8 bits it is stored in.
        ok = idOk && valueOk && id < 256;
        words.insert(static_cast<uint8_t>(id), value);
    }
    // Closed before the rename, which fails on an open file on some platforms.
    file.close();
    if (!ok) {
        const QString bad = userPageFile + QStringLiteral(".bad");
        // QFile::rename doesn't overwrite, so an older .bad file has to go first.
        QFile::remove(bad);
        QFile::rename(userPageFile, bad);
        qDebug().noquote() << "Simulated controller: user page file" << userPageFile
                           << "cannot be read; kept as" << bad << "and started empty";
        return;
    }
    userPage = words;
}

void SimulatedDynoController::saveUserPage()
{
    if (userPageFile.isEmpty())
        return;
    // QSaveFile writes beside the target and replaces it on commit, so a failed write leaves the
    // old file whole.
    QSaveFile file(userPageFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return;
    QByteArray text;
    for (auto it = userPage.cbegin(); it != userPage.cend(); ++it)
        text += QByteArray::number(it.key()) + ' ' + QByteArray::number(it.value()) + '\n';
    file.write(text);
    if (!file.commit())
        qDebug() << "Simulated controller: user page not saved:" << file.errorString();
}

// ----------------------------------------------------- injection, observation

void SimulatedDynoController::setPlant(std::unique_ptr<SimulatedPlant> newPlant)
{
    QMutexLocker lock(&mutex);
    // The new plant must not be null, since it is started right away. With testStream cleared,
    // setStreamRate has no effect any more and measurements wait for the serial number.
    plant = std::move(newPlant);
    testStream = nullptr;
    plant->start(nowUs());
}

void SimulatedDynoController::restartPlant()
{
    QMutexLocker lock(&mutex);
    // Restarts the plant alone: the queue, the serial number state and the firmware mode stay as
    // they are.
    plant->start(nowUs());
}

void SimulatedDynoController::setStreamRate(int framesPerMs)
{
    QMutexLocker lock(&mutex);
    if (testStream)
        testStream->setRate(framesPerMs, nowUs());
}

void SimulatedDynoController::stallLink(int ms)
{
    QMutexLocker lock(&mutex);
    // Due at once, so the next transfer is held. It replaces a stall that a sync had scheduled,
    // and a length of 0 or less cancels it without a wait.
    stallAtUs = nowUs();
    stallLengthUs = int64_t(std::max(ms, 0)) * 1000;
}

void SimulatedDynoController::setSilent(bool silent)
{
    QMutexLocker lock(&mutex);
    // While silent, transfers return zeros before time is advanced, so queued frames stay and go
    // out when the controller speaks again.
    config.silent = silent;
}

void SimulatedDynoController::corruptCrcOfFrame(int n)
{
    QMutexLocker lock(&mutex);
    // Counts from 1 within a transfer; 0 or less withdraws a request that hasn't struck yet.
    corruptFrame = n;
}

void SimulatedDynoController::reportOutputBufferFull()
{
    QMutexLocker lock(&mutex);
    // A flag and not a queued frame: several calls before the next transfer produce one report.
    overflowFlagPending = true;
}

void SimulatedDynoController::reportInputBufferFull()
{
    QMutexLocker lock(&mutex);
    // Reported once; a reboot doesn't make it report again.
    if (inputFullReported)
        return;
    inputFullReported = true;
    push(SimReg::spiInputBufferFull, 0);
}

void SimulatedDynoController::rejectNextBoardFrame()
{
    QMutexLocker lock(&mutex);
    // Hits the next frame that isn't null, whatever its CRC.
    rejectNext = true;
}

void SimulatedDynoController::setSyncEchoSuppressed(bool suppressed)
{
    QMutexLocker lock(&mutex);
    syncEchoSuppressed = suppressed;
}

void SimulatedDynoController::setBootloaderFaults(int flashError, int wrongCheck, int silent)
{
    QMutexLocker lock(&mutex);
    // Page indices as in the configuration; a negative one switches that fault off.
    flashErrorPage = flashError;
    wrongCheckPage = wrongCheck;
    silentPage = silent;
}

void SimulatedDynoController::sendFrame(uint8_t reg, uint32_t value)
{
    QMutexLocker lock(&mutex);
    push(reg, value);
}

void SimulatedDynoController::sendFrames(const QList<QPair<uint8_t, uint32_t>>& frames)
{
    QMutexLocker lock(&mutex);
    // One lock for the whole list keeps the frames next to each other, with no transfer in
    // between.
    for (const auto& f : frames)
        push(f.first, f.second);
}

void SimulatedDynoController::sendRawFrame(const unsigned char* bytes)
{
    QMutexLocker lock(&mutex);
    Frame frame;
    // Copies 6 bytes including the caller's CRC, which isn't recomputed, so a frame with a wrong
    // one can be sent.
    std::memcpy(frame.data(), bytes, 6);
    pushFrame(frame);
}

void SimulatedDynoController::addCanPeer(std::shared_ptr<SimulatedCanPeer> peer)
{
    QMutexLocker lock(&mutex);
    // From here on the peer is called under the controller's mutex, so it must not call the public
    // methods from its callbacks.
    canPeers.push_back(std::move(peer));
}

void SimulatedDynoController::injectCanFrame(int bus, uint32_t identifier, const unsigned char* data8,
                                             uint32_t timestamp)
{
    QMutexLocker lock(&mutex);
    receiveCanLocked(bus, identifier, data8, timestamp);
}

void SimulatedDynoController::receiveCanLocked(int bus, uint32_t identifier, const uint8_t* data8,
                                               uint32_t timestamp)
{
    // Needs the mutex held. The two data halves and the time go first and the identifier last: bus
    // 1 with identifier 0x181 ends as 0x80000181.
    pushRaw(SimReg::canData0, data8);
    pushRaw(SimReg::canData1, data8 + 4);
    push(SimReg::canTimestamp, timestamp);
    push(SimReg::canId, (uint32_t(bus & 1) << 31) | (identifier & 0x1FFFFFFFu));
}

void SimulatedDynoController::setCanStatus(uint32_t bus0, uint32_t bus1)
{
    QMutexLocker lock(&mutex);
    canStatus[0] = bus0;
    canStatus[1] = bus1;
    // The firmware reports a change of a bus state without being asked.
    push(SimReg::canBus0Status, canStatus[0]);
    if (config.deviceCode != 2 && config.deviceCode != 4)
        push(SimReg::canBus1Status, canStatus[1]);
}

void SimulatedDynoController::setLoadCellClipping(bool clipping)
{
    QMutexLocker lock(&mutex);
    // Without effect when another plant is in place, such as the test stream.
    if (auto* vehicle = dynamic_cast<SimulatedVehiclePlant*>(plant.get()))
        vehicle->setLoadCellClipping(clipping);
}

void SimulatedDynoController::setUserPageReadsUnanswered(bool unanswered)
{
    QMutexLocker lock(&mutex);
    userPageReadsUnanswered = unanswered;
}

void SimulatedDynoController::setTraceEnabled(bool enabled)
{
    QMutexLocker lock(&mutex);
    tracing = enabled;
}

QList<SimulatedDynoController::TraceEntry> SimulatedDynoController::trace() const
{
    QMutexLocker lock(&mutex);
    return traceEntries;
}

void SimulatedDynoController::clearTrace()
{
    QMutexLocker lock(&mutex);
    traceEntries.clear();
}

QString SimulatedDynoController::runningVersion() const
{
    QMutexLocker lock(&mutex);
    return version;
}

bool SimulatedDynoController::inBootloader() const
{
    QMutexLocker lock(&mutex);
    return bootloader;
}

bool SimulatedDynoController::configWord(uint32_t byteAddress, uint16_t channel, uint32_t* value) const
{
    QMutexLocker lock(&mutex);
    // Builds the key the way configAddress delivers it, with a word address in the upper half:
    // byte address 8 and channel 3 give 0x00020003.
    const uint32_t key = ((byteAddress / 4) << 16) | channel;
    const auto it = configMemory.constFind(key);
    if (it == configMemory.cend())
        return false;
    if (value)
        *value = it.value();
    return true;
}

uint32_t SimulatedDynoController::target(uint8_t reg) const
{
    QMutexLocker lock(&mutex);
    return targets[reg];
}

QList<SimulatedDynoController::SentCanFrame> SimulatedDynoController::sentCanFrames() const
{
    QMutexLocker lock(&mutex);
    return canSent;
}

bool SimulatedDynoController::userPageWord(uint8_t id, uint32_t* value) const
{
    QMutexLocker lock(&mutex);
    // Tells a missing word apart from one that holds 0xFFFFFFFF, which the board can't see over
    // the link. Words not yet committed are found too.
    if (!userPage.contains(id))
        return false;
    if (value)
        *value = userPage.value(id);
    return true;
}

QList<int> SimulatedDynoController::flashedPages() const
{
    QMutexLocker lock(&mutex);
    // In ascending order. The pages stay listed after the boot, until the next enterBootloader
    // clears them.
    return flash.keys();
}

int SimulatedDynoController::deviceInfoRequests() const
{
    QMutexLocker lock(&mutex);
    return deviceInfoCount;
}

int SimulatedDynoController::syncRequests() const
{
    QMutexLocker lock(&mutex);
    return syncCount;
}

quint64 SimulatedDynoController::framesDropped() const
{
    QMutexLocker lock(&mutex);
    // Counts frames lost to a full queue and to simulated losses, but not those thrown away by a
    // cleared queue or held back before the serial number.
    return dropped;
}

quint64 SimulatedDynoController::transfers() const
{
    QMutexLocker lock(&mutex);
    // Silent transfers are counted, those refused for their length are not.
    return transferCount;
}
