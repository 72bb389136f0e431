/*
 * Drives a KX4 module from a dialog: operator actions become eight-byte frames, and the module's
 * replies update the log, the boxes and the firmware update. Outgoing frames pass through
 * writeConfigurationFrame and sendFrame; work that needs waiting is queued with then and pause,
 * and starts only when runSteps is called. Replies enter at slot_newCanFrameBatch and reach
 * newCanFrame once no sequence is running. An update is a loop through that path: sendPage queues
 * one page, the module's checksum reply reaches firmwareCRC, and a match calls sendPage again
 * until updateEnd closes it.
 */
#include "KX4Tool.h"

#include "FirmwareImage.h"

#include "McuThread.h"
#include "MySettings.h"
#include "RunThread.h"
#include "lib/Tools.h"

#include <QDebug>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMutexLocker>
#include <QPushButton>
#include <QSpinBox>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <atomic>
#include <cmath>
#include <new>

namespace {

// Returned by reference so that setSender can replace the stored function; while it is empty,
// sendFrame uses theMCUThread. It is read without a lock, so install a sender before other threads
// start sending.
KX4Tool::Sender& frameSender()
{
    static KX4Tool::Sender s;
    return s;
}

std::function<void()>& frameCommitter()
{
    static std::function<void()> c;
    return c;
}

// Read anew for each pause, so a change also applies to pauses already queued. Atomic, because it
// may be set from another thread than the one running the steps.
std::atomic<double> g_pauseScale{1.0};

// Empty: the image FirmwareImage offers for the module.
QString& imagePath()
{
    static QString path;
    return path;
}

// The module's pauses, in microseconds: it needs them to write flash and settings.
constexpr qint64 settingPauseUs = 51000;
constexpr qint64 pageStartPauseUs = 50000;
// One pause per 16 data bytes, that is per four frames; a 512-byte page has 32 of them, about 133
// ms.
constexpr qint64 dataGroupPauseUs = 4160;
constexpr qint64 pageEndPauseUs = 51000;
constexpr qint64 enterUpdatePauseUs = 1000000;
constexpr qint64 updateEndPauseUs = 2000000;
constexpr qint64 canTestPauseUs = 500;
constexpr int canTestFrames = 10000;

} // namespace

// ---------------------------------------------------------------- the frame

uint32_t KX4ConfigurationCanFrame::value() const
{
    // Each byte is widened before the shift: a plain uint8_t promotes to int, and 0x80 or more
    // shifted by 24 would not fit its positive range. Bytes 00 00 0F FF give 4095.
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

void KX4ConfigurationCanFrame::setValue(uint32_t value)
{
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

uint8_t KX4ConfigurationCanFrame::computeCrc() const
{
    return Tools::crc8(bytes.data(), 6);
}

// ------------------------------------------------------------- static hooks

void KX4Tool::setSender(Sender s)
{
    frameSender() = std::move(s);
}

void KX4Tool::setCommitter(std::function<void()> c)
{
    frameCommitter() = std::move(c);
}

void KX4Tool::setPauseScale(double scale)
{
    g_pauseScale = scale;
}

void KX4Tool::setImagePath(const QString& path)
{
    imagePath() = path;
}

// ---------------------------------------------------------- construction

KX4Tool::KX4Tool(QWidget* parent, int canBus) : QDialog(parent), bus(canBus & 1)
{
    // A path set by setImagePath wins over the one from FirmwareImage. The bus was masked to 0 or
    // 1 above, matching the single bus bit that received frames carry.
    const QString path =
        imagePath().isEmpty() ? FirmwareImage::pathFor(FirmwareImage::Device::kx4) : imagePath();
    FirmwareImage checked;
    // The page count and version are set only after the image has passed the check and the file is
    // open. Otherwise the count stays 0, hasImage is false and no update can start.
    if (checked.load(path, FirmwareImage::Device::kx4)) {
        image.setFileName(path);
        if (image.open(QIODevice::ReadOnly)) {
            // Reading the header leaves the file at byte 136, where the first page begins. The
            // file stays open for the life of the dialog, as sendPage reads from it page by page.
            header = image.read(headerSize);
            imageVersion = checked.version;
            pageSize = checked.pageSize;
            pageCount = checked.pageCount;
        }
    } else {
        // No update is offered that we cannot vouch for.
        qDebug().noquote() << "No KX4 firmware to offer:" << checked.error;
    }
    try {
        // At least one byte is asked for even without an image. If the allocation fails the
        // pointer stays null, which sendPage treats as a read error.
        pageBuffer.reset(new uint8_t[size_t(std::max(pageSize, 1))]);
    } catch (const std::bad_alloc& e) {
        qDebug() << "firmware updater page allocation bad_alloc caught:" << e.what();
    }

    setWindowTitle(tr("KX4 Tool (CAN %1)").arg(bus + 1));
    resize(900, 700);

    auto* layout = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* help = new QLabel(
        tr("KX4 communication uses IDs 0x160 - 0x16a and 500kbps speed.") + QLatin1Char('\n')
            + tr("You should have only KX4 connected to CAN during configuration process.") + QLatin1Char('\n')
            + tr("Other devices should be disconnected.") + QLatin1Char('\n')
            + tr("0x160 ZR5 -> KX4 configuration frame") + QLatin1Char('\n')
            + tr("0x161 KX4 -> ZR5 configuration response") + QLatin1Char('\n') + tr("0x163 - 0x16a KX4 status frames")
            + QLatin1Char('\n')
            + tr("[current 10mA/5mA / bit][switch count / 10ms][temperature 0.1°C/bit][reserved]"),
        this);
    left->addWidget(help);
    left->addWidget(new QLabel(tr("Detected KX4 devices:"), this));
    deviceList = new QListWidget(this);
    left->addWidget(deviceList);
    layout->addLayout(left);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignRight);
    scanButton = new QPushButton(tr("Scan for KX4 devices"), this);
    form->addRow(scanButton);
    assignButton = new QPushButton(tr("Assign selected KX4 to channel"), this);
    channelBox = new QSpinBox(this);
    channelBox->setRange(1, 8);
    form->addRow(assignButton, channelBox);
    currentRangeButton = new QPushButton(tr("Set current range [%]"), this);
    currentRangeBox = new QDoubleSpinBox(this);
    currentRangeBox->setRange(0, 100);
    currentRangeBox->setDecimals(0);
    currentRangeBox->setValue(100);
    form->addRow(currentRangeButton, currentRangeBox);
    fanButton = new QPushButton(tr("Test fan"), this);
    form->addRow(fanButton);
    outputButton = new QPushButton(tr("Test output"), this);
    outputButton->setToolTip(tr("Command the KX4 to output 5%DC 1000Hz PWM signal for 1.5s"));
    form->addRow(outputButton);
    upgradeButton = new QPushButton(tr("Upgrade firmware"), this);
    // Stays off until the module reports a firmware text that differs from the image's version;
    // see checkDeviceInfo.
    upgradeButton->setEnabled(false);
    form->addRow(upgradeButton);
    logPane = new QTextEdit(this);
    logPane->setReadOnly(true);
    form->addRow(logPane);
    layout->addLayout(form);

    // Limits the wait for the reply to a firmware page. It is started as the last step of the page
    // and stopped by firmwareCRC or firmwareFlashError.
    responseTimer = new QTimer(this);
    responseTimer->setSingleShot(true);
    responseTimer->setInterval(1000);
    connect(responseTimer, &QTimer::timeout, this, &KX4Tool::slot_responseTimeout);
    // Each change of selection restarts this second, so moving quickly through the list queries
    // only the row where the operator stops.
    selectionTimer = new QTimer(this);
    selectionTimer->setSingleShot(true);
    selectionTimer->setInterval(1000);
    connect(selectionTimer, &QTimer::timeout, this, &KX4Tool::slot_newDeviceSelection);
    stepTimer = new QTimer(this);
    stepTimer->setSingleShot(true);
    // The default coarse timer may be off by about 5 %, too loose for pauses of a few
    // milliseconds.
    stepTimer->setTimerType(Qt::PreciseTimer);
    connect(stepTimer, &QTimer::timeout, this, &KX4Tool::runSteps);
    // Must run before the first runSteps, which measures its due times on this clock.
    stepClock.start();

    connect(scanButton, &QPushButton::clicked, this, &KX4Tool::slot_scanForDevices);
    connect(assignButton, &QPushButton::clicked, this, &KX4Tool::slot_assignToChannel);
    connect(currentRangeButton, &QPushButton::clicked, this, &KX4Tool::slot_setCurrentRange);
    connect(fanButton, &QPushButton::clicked, this, &KX4Tool::slot_testFan);
    connect(outputButton, &QPushButton::clicked, this, &KX4Tool::slot_testPWM);
    connect(upgradeButton, &QPushButton::clicked, this, &KX4Tool::slot_upgradeFirmware);
    // The empty qOverload picks start() without arguments, which keeps the interval of 1000 ms.
    connect(deviceList, &QListWidget::itemSelectionChanged, selectionTimer, qOverload<>(&QTimer::start));
    // Queued, so the slot runs in the dialog's thread, where widgets may be touched, whichever
    // thread emits the batch. With no run thread, no replies arrive.
    if (theRunThread)
        connect(theRunThread, &RunThread::signal_newCanFrameBatch, this, &KX4Tool::slot_newCanFrameBatch,
                Qt::QueuedConnection);

    // Comes after the connections, since the click starts the scan through one of them. Replies
    // are delivered queued, so they are handled after the constructor has returned.
    scanButton->click();
    show();
}

KX4Tool::~KX4Tool()
{
    image.close();
}

// ------------------------------------------------------------- frame sending

void KX4Tool::sendFrame(const KX4ConfigurationCanFrame& frame)
{
    // An installed sender takes precedence; with neither a sender nor an MCU thread the frame is
    // dropped silently.
    if (frameSender())
        frameSender()(uint8_t(bus), hostIdentifier, frame.bytes.data());
    else if (theMCUThread)
        theMCUThread->sendCanData(uint8_t(bus), hostIdentifier, frame.bytes.data());
}

void KX4Tool::writeConfigurationFrame(KX4ConfigurationCanFrame& frame)
{
    // The checksum goes in last: a byte changed after this would no longer match it.
    frame.bytes[7] = frame.computeCrc();
    sendFrame(frame);
}

void KX4Tool::writeReg(KX4Register command)
{
    writeReg(command, 0);
}

void KX4Tool::writeReg(KX4Register command, uint32_t value)
{
    KX4ConfigurationCanFrame frame;
    frame.setValue(value);
    frame.bytes[4] = uint8_t(command);
    writeConfigurationFrame(frame);
}

// Puts the low byte first, the reverse of writeReg: 0x11223344 goes out as 44 33 22 11, where
// writeReg sends 11 22 33 44.
void KX4Tool::writeRegRaw(KX4Register command, uint32_t value)
{
    KX4ConfigurationCanFrame frame;
    frame.bytes[0] = uint8_t(value);
    frame.bytes[1] = uint8_t(value >> 8);
    frame.bytes[2] = uint8_t(value >> 16);
    frame.bytes[3] = uint8_t(value >> 24);
    frame.bytes[4] = uint8_t(command);
    writeConfigurationFrame(frame);
}

void KX4Tool::writeSetting(KX4Setting id, uint32_t value)
{
    KX4ConfigurationCanFrame frame;
    frame.setValue(value);
    frame.bytes[4] = uint8_t(KX4Register::writeSetting);
    frame.bytes[5] = uint8_t(id);
    writeConfigurationFrame(frame);
}

void KX4Tool::getSetting(KX4Setting id)
{
    KX4ConfigurationCanFrame frame;
    frame.bytes[4] = uint8_t(KX4Register::readSetting);
    frame.bytes[5] = uint8_t(id);
    writeConfigurationFrame(frame);
}

void KX4Tool::commit()
{
    if (frameCommitter())
        frameCommitter()();
    else if (theMCUThread)
        QMetaObject::invokeMethod(theMCUThread, &McuThread::slot_commitWriteReg, Qt::QueuedConnection);
}

// The selection stays in force for the commands that follow, so callers send this first and give
// up when it returns true. A list entry that is not an unsigned 32-bit number is sent as serial 0.
bool KX4Tool::sendTalkingToMessage()
{
    const QList<QListWidgetItem*> selected = deviceList->selectedItems();
    if (selected.isEmpty()) {
        newInfoToLog(tr("Select KX4 device first"));
        return true;
    }
    const QString text = selected.first()->text();
    bool ok = false;
    uint32_t serial = text.toUInt(&ok);
    if (!ok)
        serial = 0;
    writeReg(KX4Register::talkingTo, serial);
    newInfoToLog(tr("Talking to ") + text);
    return false;
}

// The answer comes later, as text frames that newCanFrame collects and passes to checkDeviceInfo.
void KX4Tool::checkFirmware()
{
    if (!sendTalkingToMessage())
        writeReg(KX4Register::firmwareText);
}

// Touches the log widget, so it belongs to the GUI thread; playNote, which may run elsewhere, does
// not call it.
void KX4Tool::newInfoToLog(const QString& text)
{
    logPane->append(text);
    qDebug().noquote() << "KX4Tool" << text;
}

// ------------------------------------------------------------------- tones

uint32_t KX4Tool::toneWord(float frequencyHz, float durationS, float duty)
{
    // 5.1 s × 50 is 255, the most the duration byte holds. Without the cap, 5.2 s would give 260,
    // wrap to 4 and last only 0.08 s.
    if (durationS > 5.1f)
        durationS = 5.1f;
    // The conversion goes through int64_t because turning a negative float directly into an
    // unsigned type is undefined. 440 Hz, 0.5 s and duty 0.5 give 4400, 25 and 127, so the word is
    // 0x11307F19. Above 6553.5 Hz the frequency wraps: 7000 Hz is sent as 446.4 Hz.
    const auto frequency = uint32_t(int64_t(frequencyHz * 10.0f)) & 0xFFFFu;
    const auto dutyByte = uint32_t(int64_t(duty * 255.0f)) & 0xFFu;
    const auto durationByte = uint32_t(int64_t(durationS * 50.0f)) & 0xFFu;
    return (frequency << 16) | (dutyByte << 8) | durationByte;
}

void KX4Tool::playNote(int deviceRow, float frequencyHz, float durationS, float duty)
{
    quint32 serial = 0;
    {
        // The lock covers only the lookup and is released before sending, so a slow send cannot
        // hold up refreshSerialNumbers in the GUI thread.
        QMutexLocker lock(&serialMutex);
        if (deviceRow < 0 || deviceRow >= serials.size())
            return;
        serial = serials.at(deviceRow);
    }
    writeReg(KX4Register::talkingTo, serial);
    if (duty < 0.0f || duty > 1.0f)
        return;
    writeReg(KX4Register::tone, toneWord(frequencyHz, durationS, duty));
}

QList<quint32> KX4Tool::serialNumbers() const
{
    QMutexLocker lock(&serialMutex);
    return serials;
}

// Must follow every change of the device list, or playNote would address rows that no longer
// match. An entry that is not a number is kept as 0 rather than left out, so index and row stay
// equal.
void KX4Tool::refreshSerialNumbers()
{
    QList<quint32> list;
    for (int i = 0; i < deviceList->count(); ++i) {
        bool ok = false;
        const uint32_t serial = deviceList->item(i)->text().toUInt(&ok);
        list.append(ok ? serial : 0);
    }
    QMutexLocker lock(&serialMutex);
    serials = list;
}

// ---------------------------------------------------------- operator actions

void KX4Tool::slot_scanForDevices()
{
    deviceList->clear();
    refreshSerialNumbers();
    writeReg(KX4Register::scan);
}

void KX4Tool::slot_newDeviceSelection()
{
    // An empty selection, as after a scan has cleared the list, returns here quietly;
    // sendTalkingToMessage would log a request to select a device.
    if (deviceList->selectedItems().isEmpty() || sendTalkingToMessage())
        return;
    writeReg(KX4Register::firmwareText);
    getSetting(KX4Setting::outputChannel);
    getSetting(KX4Setting::currentRange);
}

void KX4Tool::slot_assignToChannel()
{
    // busy() is tested first, so that a refused click does not put a selection frame into the
    // middle of a running sequence.
    if (busy() || sendTalkingToMessage())
        return;
    // The box shows 1 to 8 and the module counts from 0: channel 3 is sent as 2.
    const uint32_t value = uint32_t(channelBox->value() - 1);
    writeSetting(KX4Setting::outputChannel, value);
    newInfoToLog(tr("Assign to channel ") + channelBox->text());
    commit();
    pause(settingPauseUs);
    // The value is captured now, because the box may be changed before the pause is over.
    then([this, value] {
        // The read carries the same value bytes as the write.
        KX4ConfigurationCanFrame frame;
        frame.setValue(value);
        frame.bytes[4] = uint8_t(KX4Register::readSetting);
        frame.bytes[5] = uint8_t(KX4Setting::outputChannel);
        writeConfigurationFrame(frame);
    });
    runSteps();
}

void KX4Tool::slot_setCurrentRange()
{
    if (busy() || sendTalkingToMessage())
        return;
    // The fraction is cut off: 50 % gives 2047.5 and is sent as 2047.
    const auto value = uint32_t(currentRangeBox->value() / 100.0 * 4095.0);
    writeSetting(KX4Setting::currentRange, value);
    newInfoToLog(tr("Set current range ") + currentRangeBox->text() + QLatin1Char('%'));
    commit();
    pause(settingPauseUs);
    // The module's answer, not the value entered, is what finally appears in the log and the box.
    then([this] { getSetting(KX4Setting::currentRange); });
    runSteps();
}

void KX4Tool::slot_testFan()
{
    if (sendTalkingToMessage())
        return;
    writeReg(KX4Register::fanTest);
    newInfoToLog(tr("Turn ON fan for 1s"));
}

void KX4Tool::slot_testPWM()
{
    if (sendTalkingToMessage())
        return;
    // 10000 = 1000.0 Hz, duty 12/255, 75 × 20 ms = 1.5 s.
    writeReg(KX4Register::tone, 0x27100C4Bu);
    newInfoToLog(tr("Test output: PWM 5%DC, Frequency: 1000Hz, Duration: 1.5s"));
}

// Queues 10000 numbered echo frames with a pause after each, about 5 s in all; nothing of this
// goes out before runSteps.
void KX4Tool::slot_testCAN()
{
    if (busy())
        return;
    sendTalkingToMessage();
    for (int i = 0; i < canTestFrames; ++i) {
        then([this, i] { writeReg(KX4Register::echo, uint32_t(i)); });
        pause(canTestPauseUs);
    }
    runSteps();
}

// ------------------------------------------------------------------ replies

void KX4Tool::slot_newCanFrameBatch(QList<canFrame_t> canFrameBatch)
{
    for (const canFrame_t& frame : canFrameBatch) {
        // The top bit of the word is the bus and the low 29 bits are the identifier; the two bits
        // between are ignored.
        if (int(frame.canChannelAndId >> 31) != bus || (frame.canChannelAndId & 0x1FFFFFFFu) != moduleIdentifier)
            continue;
        // A sequence stands for one blocking exchange: replies that arrive
        // meanwhile are handled when it ends.
        if (busy() || !pendingFrames.isEmpty())
            pendingFrames.append(frame);
        else
            newCanFrame(frame);
    }
}

// The frame is taken off the list before it is handled, and busy() is asked again each time,
// because a reply can start a new sequence: a good page checksum sends the next page. The
// remaining frames then wait for that sequence to end.
void KX4Tool::handlePendingFrames()
{
    while (!pendingFrames.isEmpty() && !busy())
        newCanFrame(pendingFrames.takeFirst());
}

void KX4Tool::newCanFrame(const canFrame_t& canFrame)
{
    KX4ConfigurationCanFrame frame;
    // Byte 0 of the frame is the highest byte of the 64-bit word: i = 0 shifts by 56, i = 7 by 0.
    for (int i = 0; i < 8; ++i)
        frame.bytes[size_t(i)] = uint8_t(canFrame.canData >> (56 - 8 * i));
    if (!frame.crcValid())
        newInfoToLog(QStringLiteral("Invalid CRC in KX4 response"));
    const uint32_t value = frame.value();
    switch (frame.code()) {
    case 1:
        qDebug() << "KX4 ECHO" << value;
        break;
    // Text comes four characters per frame and ends at the first zero byte. "ABCDE" arrives as A B
    // C D and then E 0 0 0, so replyText must persist between frames.
    case 3:
        for (int i = 0; i < 4; ++i) {
            const uint8_t byte = frame.bytes[size_t(i)];
            if (byte == 0) {
                // The collected text is cleared before it is used, so the next reply starts empty.
                // The break below leaves only the loop over the bytes.
                const QString text = replyText;
                replyText.clear();
                if (!text.isEmpty())
                    checkDeviceInfo(text);
                break;
            }
            replyText.append(QChar(ushort(byte)));
        }
        break;
    case 6:
        firmwareCRC(value);
        break;
    case 7:
        firmwareFlashError(value);
        break;
    case 10:
        newInfoToLog(tr("KX4 serial number ") + QString::number(value));
        deviceList->addItem(QString::number(value));
        // The copy read by playNote is renewed before the row is selected. Selecting row 0 for the
        // first module starts selectionTimer; further modules leave that selection as it is.
        refreshSerialNumbers();
        deviceList->setCurrentRow(0);
        break;
    case 13:
        if (frame.bytes[5] == uint8_t(KX4Setting::outputChannel)) {
            newInfoToLog(tr("Assigned to channel") + QStringLiteral(" %1").arg(value + 1));
            channelBox->setValue(int(value + 1));
        } else if (frame.bytes[5] == uint8_t(KX4Setting::currentRange)) {
            // Rounding undoes the truncation made when sending: 2047 is 49.99 %, shown as 50,
            // where cutting off would show 49.
            const auto percent = qint64(std::round(double(value) * 100.0 / 4095.0));
            newInfoToLog(tr("Current range set to") + QStringLiteral(" %1%").arg(percent));
            currentRangeBox->setValue(double(percent));
        } else {
            newInfoToLog(QStringLiteral("Setting %1 value: %2").arg(frame.bytes[5]).arg(value));
        }
        break;
    case 14:
        qDebug() << "KX4 debug number" << value;
        break;
    default:
        break;
    }
}

// The texts are compared only for equality, so an image is offered whether it is older or newer
// than the firmware in the module.
void KX4Tool::checkDeviceInfo(const QString& text)
{
    if (!hasImage()) {
        newInfoToLog(tr("Firmware in device: ") + text);
        upgradeButton->setEnabled(false);
        return;
    }
    if (text == imageVersion) {
        upgradeButton->setEnabled(false);
        return;
    }
    newInfoToLog(tr("Firmware in device: ") + text);
    newInfoToLog(tr("Available update: ") + imageVersion);
    upgradeButton->setEnabled(true);
}

// ---------------------------------------------------------- firmware update

void KX4Tool::slot_upgradeFirmware()
{
    if (busy() || !hasImage())
        return;
    if (sendTalkingToMessage()) {
        newInfoToLog(QStringLiteral("Error activating device (talking to)"));
        return;
    }
    upgradeButton->setEnabled(false);
    newInfoToLog(tr("Starting firmware update"));
    // An earlier attempt may have left the file anywhere, so reading goes back to the first page.
    image.seek(headerSize);
    writeReg(KX4Register::enterFirmwareUpdate);
    commit();
    pause(enterUpdatePauseUs);
    // Runs after the one-second pause. updateIsActive must be set before sendPage, which otherwise
    // returns at once. The dialog stays disabled until updateEnd enables it again.
    then([this] {
        sendTalkingToMessage();
        noError = true;
        updateIsActive = true;
        pageIndex = 0;
        setEnabled(false);
        sendPage();
    });
    runSteps();
}

// Handles one page per call. In the file each page is followed by one check byte, and reading is
// sequential, so the file position and pageIndex must advance together.
void KX4Tool::sendPage()
{
    if (!updateIsActive)
        return;
    if (pageIndex >= pageCount) {
        updateEnd();
        return;
    }
    if (theSettings.developerMode) {
        // The first 32 pages (the loader's) stay as they are.
        while (pageIndex <= 31 && pageIndex < pageCount) {
            // Skipped pages are still read, with their check bytes, so that the next read starts
            // at the page pageIndex names.
            image.read(pageSize);
            image.read(1);
            ++pageIndex;
        }
        if (pageIndex >= pageCount) {
            updateEnd();
            return;
        }
    }
    // A short read ends the update before anything of this page is sent.
    if (!pageBuffer || image.read(reinterpret_cast<char*>(pageBuffer.get()), pageSize) != pageSize) {
        noError = false;
        qDebug() << "Error reading firmware file. Page" << pageIndex;
        updateEnd();
        return;
    }
    char check = 0;
    if (image.read(&check, 1) != 1) {
        noError = false;
        qDebug() << "Error reading firmware file. Page" << pageIndex << "checksum";
        updateEnd();
        return;
    }
    checkByte = uint8_t(check);
    sendFirmwarePage(uint32_t(pageIndex), uint32_t(pageSize), pageBuffer.get());
    // Started as a step, after the page's last pause. A reply that came during the sequence is
    // held in pendingFrames until then, so the stop in firmwareCRC always follows this start.
    then([this] { responseTimer->start(); });
    runSteps();
}

void KX4Tool::sendFirmwarePage(uint32_t index, uint32_t size, const uint8_t* data)
{
    // Each frame carries four bytes. For another size nothing is sent, and the update ends when
    // responseTimer runs out.
    if (size % 4 != 0) {
        qDebug() << "Invalid page size";
        return;
    }
    // Sent at once rather than as a step, so this method relies on the step queue being empty when
    // it is called.
    writeReg(KX4Register::firmwarePageStart, index);
    commit();
    pause(pageStartPauseUs);
    // The page is copied: the buffer is read again for the next page only
    // after this one is confirmed, but a copy keeps the steps self-contained.
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    for (uint32_t i = 0; i < size; i += 4) {
        // Before each group of four frames, the previous group is committed and given its pause.
        // With 512 bytes this happens at i = 0, 16, up to 496.
        if (i % 16 == 0) {
            then([this] { commit(); });
            pause(dataGroupPauseUs);
        }
        // The steps capture the QByteArray by value, but its data is shared, so the page is not
        // copied again for each frame.
        then([this, bytes, i] {
            KX4ConfigurationCanFrame frame;
            for (uint32_t k = 0; k < 4; ++k)
                frame.bytes[k] = uint8_t(bytes.at(int(i + k)));
            frame.bytes[4] = uint8_t(KX4Register::firmwareData);
            writeConfigurationFrame(frame);
        });
    }
    // The loop commits ahead of each group, so the last four frames need this commit of their own.
    then([this] { commit(); });
    pause(pageEndPauseUs);
}

void KX4Tool::firmwareCRC(uint32_t value)
{
    responseTimer->stop();
    // The module's value is compared with the check byte read from the image. Only a match
    // advances pageIndex, so it also counts the pages confirmed or skipped so far.
    if (value == checkByte) {
        newInfoToLog(QString::asprintf("PAGE %d OF %d", pageIndex + 1, pageCount));
        ++pageIndex;
        sendPage();
        return;
    }
    newInfoToLog(QStringLiteral("Firmware checksum error. Page %1").arg(pageIndex));
    noError = false;
    updateEnd();
}

void KX4Tool::firmwareFlashError(uint32_t code)
{
    // Stopped first, or the timeout would later end the same update a second time.
    responseTimer->stop();
    noError = false;
    newInfoToLog(QStringLiteral("Firmware flash write error %1").arg(code));
    updateEnd();
}

void KX4Tool::slot_responseTimeout()
{
    newInfoToLog(QStringLiteral("Response timeout"));
    noError = false;
    updateEnd();
}

void KX4Tool::updateEnd()
{
    // Success needs every page confirmed, not merely the absence of an error. Otherwise no end
    // command is sent, and the dialog is enabled at once.
    if (noError && pageCount != 0 && pageIndex == pageCount) {
        writeReg(KX4Register::firmwareUpdateEnd);
        newInfoToLog(tr("Firmware updated"));
        commit();
        pause(updateEndPauseUs);
        then([this] {
            updateIsActive = false;
            // The firmware text is asked for again, so checkDeviceInfo can compare the module's
            // new version with the image. The signal goes out last, when the dialog is usable
            // again.
            if (!sendTalkingToMessage())
                writeReg(KX4Register::firmwareText);
            setEnabled(true);
            emit signal_updateFinished(true);
        });
        runSteps();
        return;
    }
    newInfoToLog(QStringLiteral("Firmware update error"));
    updateIsActive = false;
    setEnabled(true);
    emit signal_updateFinished(false);
}

// ------------------------------------------------------------ step sequence

bool KX4Tool::busy() const
{
    // Both parts are needed: stepsRunning covers the last action or pause, when the queue is
    // already empty, and the queue covers steps added before runSteps starts them.
    return stepsRunning || !steps.isEmpty();
}

void KX4Tool::then(std::function<void()> action)
{
    steps.append(Step{std::move(action), 0});
}

void KX4Tool::pause(qint64 microseconds)
{
    // A step without an action is a pause; runSteps tells the two kinds apart by that.
    steps.append(Step{nullptr, microseconds});
}

void KX4Tool::runSteps()
{
    // Steps that an action adds run from the loop already going.
    if (stepTimer->isActive() || inStepLoop)
        return;
    if (!stepsRunning) {
        stepsRunning = true;
        // The planned time starts from now for each new sequence; after a timer wait it is kept,
        // since stepsRunning is still true.
        stepDueUs = stepClock.nsecsElapsed() / 1000;
    }
    inStepLoop = true;
    while (!steps.isEmpty()) {
        // Taken out of the list before it runs, because an action may append steps and so move the
        // list's contents.
        Step step = steps.takeFirst();
        if (step.action) {
            step.action();
            continue;
        }
        const auto scaled = qint64(double(step.pauseUs) * g_pauseScale.load());
        // With a scale of 0 the pauses vanish and the whole sequence runs in this one call,
        // without the timer.
        if (scaled <= 0)
            continue;
        // Anchored to the planned time, so the pauses add up as written.
        stepDueUs += scaled;
        const qint64 remainingUs = stepDueUs - stepClock.nsecsElapsed() / 1000;
        if (remainingUs > 0) {
            // Rounded up to whole milliseconds. A 500 µs pause waits 1 ms, but the next one is
            // then due at 1000 µs, already reached, and is passed without waiting.
            stepTimer->start(int((remainingUs + 999) / 1000));
            inStepLoop = false;
            return;
        }
    }
    // Both flags are cleared before the held replies are handled: handlePendingFrames does nothing
    // while busy() is true, and a reply must be able to start a new sequence.
    inStepLoop = false;
    stepsRunning = false;
    handlePendingFrames();
}
