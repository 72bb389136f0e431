/*
 * Talks to the adapter's USB-serial chip through the usbserial library. slot_setDevice() stores
 * which chip to use, slot_connectDevice() opens it and runs init(), and writeData() and readData()
 * then work on the open handle. That handle is the shared state: null means no link. When opening,
 * set-up, a write or a read fails, resetSocket() closes the handle and reports the link down, and
 * slot_connectDevice() must run again before data can flow.
 */
#include "UsbSerialObdInterface.h"

#include "usbserial.h"

#include <QElapsedTimer>
#include <QDebug>
#include <QThread>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

// A name's position is its status code, so the order must not change: entry 4 names status 4.
// ftStatusToStr() gives a null string from 20 upwards.
const char* const USS_STATUS_description[20] = {
    "USS_OK",
    "USS_INVALID_HANDLE",
    "USS_DEVICE_NOT_FOUND",
    "USS_DEVICE_NOT_OPENED",
    "USS_IO_ERROR",
    "USS_INSUFFICIENT_RESOURCES",
    "USS_INVALID_PARAMETER",
    "USS_INVALID_BAUD_RATE",
    "USS_DEVICE_NOT_OPENED_FOR_ERASE",
    "USS_DEVICE_NOT_OPENED_FOR_WRITE",
    "USS_FAILED_TO_WRITE_DEVICE",
    "USS_EEPROM_READ_FAILED",
    "USS_EEPROM_WRITE_FAILED",
    "USS_EEPROM_ERASE_FAILED",
    "USS_EEPROM_NOT_PRESENT",
    "USS_EEPROM_NOT_PROGRAMMED",
    "USS_INVALID_ARGS",
    "USS_NOT_SUPPORTED",
    "USS_OTHER_ERROR",
    "USS_DEVICE_LIST_NOT_READY",
};

UsbSerialObdInterface::UsbSerialObdInterface(QObject* parent)
    : AbstractObdInterface(parent)
{
}

UsbSerialObdInterface::~UsbSerialObdInterface()
{
    if (handle)
        USS_Close(handle);
    handle = nullptr;
}

QString UsbSerialObdInterface::ftStatusToStr(unsigned int status)
{
    if (status >= std::size(USS_STATUS_description))
        return QString();
    return QString::fromLatin1(USS_STATUS_description[status]);
}

void UsbSerialObdInterface::slot_setDevice(const QString& deviceString)
{
    // "A1 = Adapter" gives the serial number A1 and the description Adapter; parts after a second
    // " = " are ignored.
    const QStringList parts = deviceString.split(QStringLiteral(" = "));
    if (!parts.isEmpty()) {
        serialNumber = parts.at(0);
        description = parts.size() >= 2 ? parts.at(1) : parts.at(0);
    }
    // An open handle still belongs to the previous chip; if it were kept, slot_connectDevice()
    // would report it as connected and not open the new one.
    resetSocket();
    emit signal_connectedSignal(false);
}

QString UsbSerialObdInterface::deviceName()
{
    return serialNumber;
}

void UsbSerialObdInterface::slot_connectDevice()
{
    if (serialNumber.isEmpty()) {
        emit signal_socketErrorTxt(tr("Device serial number empty"));
        return;
    }
    // Opening again would overwrite the handle and leave the first one unclosed, so this only
    // repeats the signal.
    if (handle) {
        emit signal_connectedSignal(true);
        return;
    }
    QByteArray serial = serialNumber.toUtf8();
    serial.append('\0');
    USS_HANDLE opened = nullptr;
    const USS_STATUS openStatus = USS_OpenEx(serial.data(), USS_OPEN_BY_SERIAL_NUMBER, &opened);
    if (openStatus != 0 || !opened) {
        emit signal_whatsGoingOn(QStringLiteral("USB-serial chip open by serial error"));
        resetSocket();
        emit signal_socketStateTxt(ftStatusToStr(openStatus));
        return;
    }
    // Stored before init(), whose steps use the member, and so that resetSocket() can close the
    // chip if a step fails.
    handle = opened;
    const unsigned int status = init();
    if (status == 0) {
        emit signal_connectedSignal(true);
        emit signal_socketStateTxt(QStringLiteral("USS_OK"));
        return;
    }
    emit signal_whatsGoingOn(QStringLiteral("USB-serial chip init error"));
    resetSocket();
    // Sent after resetSocket(), so that the cause is the last state text and not "Disconnected".
    emit signal_socketStateTxt(ftStatusToStr(status));
}

unsigned int UsbSerialObdInterface::init()
{
    // Each call is paired with its name for the log, because the returned status does not tell
    // which step failed.
    const struct {
        const char* name;
        std::function<USS_STATUS()> call;
    } steps[] = {
        {"USS_SetUSBParameters", [this] { return USS_SetUSBParameters(handle, 64, 64); }},
        {"USS_SetBaudRate", [this] { return USS_SetBaudRate(handle, uint32_t(baudRate)); }},
        {"USS_SetDataCharacteristics", [this] { return USS_SetDataCharacteristics(handle, 8, 0, 0); }},
        {"USS_SetFlowControl", [this] { return USS_SetFlowControl(handle, 0, 0, 0); }},
        {"USS_SetTimeouts", [this] { return USS_SetTimeouts(handle, 2000, 100); }},
        {"USS_SetLatencyTimer", [this] { return USS_SetLatencyTimer(handle, 1); }},
        {"USS_Purge", [this] { return USS_Purge(handle, 3); }},
    };
    for (const auto& step : steps) {
        const USS_STATUS status = step.call();
        if (status != 0) {
            qDebug() << step.name;
            return status;
        }
    }
    return 0;
}

void UsbSerialObdInterface::resetSocket()
{
    // Sent even without a handle, so that a failed open also reports the link down.
    emit signal_connectedSignal(false);
    if (!handle)
        return;
    emit signal_socketStateTxt(tr("Reset issued"));
    USS_Close(handle);
    handle = nullptr;
    emit signal_socketStateTxt(tr("Disconnected"));
}

unsigned int UsbSerialObdInterface::getRxQueueBytes()
{
    // A result of 0 can mean an empty queue or a failed query; this flag, cleared at each query,
    // lets readData() tell them apart.
    queueQueryFailed = false;
    uint32_t rx = 0;
    uint32_t tx = 0;
    uint32_t events = 0;
    if (!handle || USS_GetStatus(handle, &rx, &tx, &events) != 0) {
        queueQueryFailed = true;
        resetSocket();
        return 0;
    }
    return rx;
}

unsigned int UsbSerialObdInterface::purgeRx()
{
    // 3 is the index of USS_DEVICE_NOT_OPENED in the status table.
    if (!handle)
        return 3;
    return USS_Purge(handle, 1);
}

// Polls the receive queue and gathers bytes until the reply ends with '>', a stop is requested or
// the time is up; the last two return the partial reply. The limit covers the whole read, not the
// gap between bytes. A failed query or read drops everything gathered so far.
QByteArray UsbSerialObdInterface::readData(qint64 timeoutMs, qint64& elapsedMs)
{
    if (!handle) {
        qDebug() << "Reading from not connected UsbSerial interface";
        resetSocket();
        return QByteArray();
    }
    // A monotonic clock: a wall clock set while we wait (NTP on a board
    // without a battery-backed clock) must neither end nor stretch the wait.
    QElapsedTimer clock;
    clock.start();
    QByteArray collected;
    for (;;) {
        const unsigned int queued = getRxQueueBytes();
        if (queueQueryFailed)
            return QByteArray();
        if (queued > 0) {
            const qsizetype before = collected.size();
            // Reads straight into the new tail: with 10 bytes held and 5 queued, the array grows
            // to 15 and the read starts at offset 10.
            collected.resize(before + qsizetype(queued));
            uint32_t got = 0;
            const USS_STATUS status = USS_Read(handle, collected.data() + before, queued, &got);
            if (status != 0 || got < queued) {
                qDebug().noquote() << ftStatusToStr(status);
                resetSocket();
                return QByteArray();
            }
            if (collected.endsWith('>'))
                return collected;
        }
        if (stopRequested())
            return collected;
        elapsedMs = clock.elapsed();
        if (elapsedMs > timeoutMs)
            return collected;
        // Nothing new yet: the chip's 1 ms latency timer decides when bytes
        // show, so polling faster than that only burns the board's CPU.
        if (queued == 0)
            QThread::usleep(500);
    }
}

bool UsbSerialObdInterface::writeData(const QByteArray& data)
{
    if (!handle)
        return false;
    uint32_t written = 0;
    QByteArray bytes = data;
    const USS_STATUS status = USS_Write(handle, bytes.data(), uint32_t(bytes.size()), &written);
    if (status != 0) {
        qDebug() << "UsbSerial write failed";
        resetSocket();
        return false;
    }
    return true;
}

QStringList UsbSerialObdInterface::listDevices()
{
    QStringList devices;
    uint32_t count = 0;
    const USS_STATUS created = USS_CreateDeviceInfoList(&count);
    if (created != 0) {
        qDebug().noquote() << "USS_CreateDeviceInfoList error" << ftStatusToStr(created);
        count = 0;
    }
    if (count == 0)
        return devices;
    std::vector<DeviceInfoNode> nodes(count);
    uint32_t filled = count;
    const USS_STATUS status = USS_GetDeviceInfoList(nodes.data(), &filled);
    if (status != 0) {
        qDebug().noquote() << "USS_GetDeviceInfoList error" << ftStatusToStr(status);
        return devices;
    }
    // The smaller count keeps the loop inside the vector even if the library reports more entries
    // than were allocated.
    const uint32_t entries = std::min<uint32_t>(filled, count);
    for (uint32_t i = 0; i < entries; ++i) {
        const DeviceInfoNode& node = nodes[i];
        // The field's size bounds the length, so a text that fills the field without a closing NUL
        // is not read past its end.
        const QString serial = QString::fromUtf8(node.serialNumber, qstrnlen(node.serialNumber, sizeof node.serialNumber));
        const QString text = QString::fromUtf8(node.description, qstrnlen(node.description, sizeof node.description));
        // slot_setDevice() splits on this same " = ", so the two must change together.
        devices.append(QStringLiteral("%1 = %2").arg(serial, text));
    }
    return devices;
}
