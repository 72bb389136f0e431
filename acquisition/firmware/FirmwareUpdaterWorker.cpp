/*
 * Decides whether the controller's firmware is accepted and, on request, transfers the image as a
 * chain of events rather than a loop. slot_startUpdate enters the bootloader and sends the first
 * page; a matching answer in slot_firmwareCRC advances pageIndex and sends the next. The end of
 * the image, a wrong check value, a flash error, a read error and a timeout all lead to updateEnd,
 * which restores polling and asks for the device information again. updateActive marks the span in
 * which answers count.
 */
#include "FirmwareUpdaterWorker.h"

#include "FirmwareImage.h"
#include "McuThread.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

#include <new>

// FirmwareImage checks the whole file first; the worker then keeps its own handle open and reads
// from it page by page during an update.
FirmwareUpdaterWorker::FirmwareUpdaterWorker(McuThread* link, const QString& imagePath)
    : QObject(link), link(link)
{
    const QString path = imagePath.isEmpty() ? FirmwareImage::pathFor(FirmwareImage::Device::controller) : imagePath;
    FirmwareImage image;
    if (image.load(path, FirmwareImage::Device::controller)) {
        imageVersion = image.version;
        pageSizeBytes = image.pageSize;
        pages = image.pageCount;
        file.setFileName(path);
        imageAvailable = file.open(QIODevice::ReadOnly);
        if (!imageAvailable) {
            imageError = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
            qDebug() << "Cannot open the firmware image" << path << file.errorString();
        }
    } else {
        // Nothing is offered that we cannot vouch for: the controller keeps
        // the firmware it has.
        imageError = image.error;
        qDebug().noquote() << "No controller firmware to offer:" << image.error;
    }
    try {
        // Without an image the size is 0 and the buffer stays empty. A failed allocation is only
        // noted here; sendPage ends the update when it finds pageBufferOk false.
        pageBuffer.resize(pageSizeBytes);
        pageBufferOk = true;
    } catch (const std::bad_alloc& error) {
        qDebug() << "firmware updater page allocation bad_alloc caught:" << error.what();
    }
}

void FirmwareUpdaterWorker::init()
{
    // Created here and not in the constructor because a QTimer has to be started and stopped in
    // the thread it belongs to.
    responseTimer = new QTimer(this);
    responseTimer->setSingleShot(true);
    responseTimer->setInterval(1000);
    connect(responseTimer, &QTimer::timeout, this, &FirmwareUpdaterWorker::slot_responseTimeout);
    // Queued, so an answer is handled from the event loop after the emitting code has returned,
    // never in the middle of sendPage.
    connect(link, &McuThread::signal_firmwareUpdateCrc, this, &FirmwareUpdaterWorker::slot_firmwareCRC,
            Qt::QueuedConnection);
    connect(link, &McuThread::signal_firmwareUpdateFlashError, this, &FirmwareUpdaterWorker::slot_firmwareFlashError,
            Qt::QueuedConnection);
}

void FirmwareUpdaterWorker::checkDeviceInfo(const QString& text)
{
    emit signal_currentFirmware(text);
    emit signal_progressInfo(QString());
    // Withdrawn for every new text, so an earlier confirmation does not outlive a change of
    // firmware.
    link->firmwareConfirmed = false;
    if (!link->boardSupported()) {
        // The program is ending; no firmware is offered to a board it cannot drive.
        return;
    }

    // Debug firmware is accepted by its prefix alone, before any comparison with the image.
    if (text.startsWith(QLatin1String("DEBUG_"))) {
        qDebug().noquote() << "!DEBUG FIRMWARE IN THE DEVICE!" << text;
        if (link->confirmFirmware())
            emit link->signal_firmwareVersionConfirmed();
        return;
    }
    // The texts must be identical: "2.0.3" against "2.0.3b" counts as different and opens the
    // dialog.
    if (text == imageVersion || !imageAvailable) {
        if (!imageAvailable) {
            qDebug().noquote() << "No firmware image to compare with; the controller's firmware" << text
                               << "is used as it is";
            emit signal_firmwareNotCompared(
                tr("The controller runs firmware \"%1\". It could not be compared with the firmware this program "
                   "expects (%2), so it is used as it is.")
                    .arg(text, imageError));
        }
        // The same path closes a dialog left open by a successful update, when the new firmware
        // reports the expected version.
        if (link->confirmFirmware()) {
            emit signal_closeUI();
            emit link->signal_firmwareVersionConfirmed();
        }
        return;
    }
    qDebug() << "Firmware size:" << pages << "pages";
    qDebug() << "Page size:" << pageSizeBytes;
    emit signal_showUI();
}

void FirmwareUpdaterWorker::slot_startUpdate()
{
    if (!imageAvailable) {
        qDebug() << "Firmware update refused: no image to send";
        // The dialog disabled its button before posting the request; this signal enables it again.
        emit signal_updateFinished();
        return;
    }
    updateActive = true;
    // Returns to the first page on each attempt, as an earlier one leaves the file position
    // further on. Page n starts at 136 + n * (page size + 1): with 1024-byte pages, page 2 is at
    // 2186.
    file.seek(headerSize);

    link->polling = false;
    for (int i = 0; i < 32; ++i)
        link->writeReg(DynoRegister::enterBootloader, 0);
    emit signal_currentFirmware(QStringLiteral("BOOTLOADER"));
    link->slot_commitWriteReg();
    // Blocks this thread for a second, so the first page goes out only after that pause.
    QThread::msleep(1000);
    link->restartLoopTimer();

    emit signal_progressValue(0);
    transferOk = true;
    pageIndex = 0;
    sendPage();
}

// Sends one page and returns; the next call comes from slot_firmwareCRC. File position and
// pageIndex must advance together, since the position is not set again for each page.
void FirmwareUpdaterWorker::sendPage()
{
    if (!updateActive)
        return;
    if (!pageBufferOk) {
        transferOk = false;
        updateEnd();
        return;
    }
    if (pageIndex >= uint32_t(pages)) {
        updateEnd();
        return;
    }
    if (developerMode) {
        // Skipped pages are still read, with their check bytes, to keep the file position in step.
        // Of 100 pages, the first one sent is page 32 and 68 are sent in all.
        while (pageIndex <= 31 && pageIndex < uint32_t(pages)) {
            file.read(pageSizeBytes);
            file.read(1);
            ++pageIndex;
        }
        if (pageIndex >= uint32_t(pages)) {
            updateEnd();
            return;
        }
    }
    if (file.read(pageBuffer.data(), pageSizeBytes) < pageSizeBytes) {
        transferOk = false;
        qDebug() << "Error reading firmware file. Page" << pageIndex;
        updateEnd();
        return;
    }
    char check = 0;
    if (file.read(&check, 1) != 1) {
        transferOk = false;
        qDebug() << "Error reading firmware file. Page" << pageIndex << "checksum";
        updateEnd();
        return;
    }
    // Where char is signed, a check byte of 0xF0 would be -16 and widen to 4294967280; as uint8_t
    // it is 240 and can equal the received value.
    checkByte = static_cast<uint8_t>(check);
    link->sendFirmwarePage(pageIndex, uint32_t(pageSizeBytes), reinterpret_cast<const uint8_t*>(pageBuffer.constData()));
    // Each page gets its own second for the answer.
    responseTimer->start(1000);
}

void FirmwareUpdaterWorker::slot_firmwareCRC(uint32_t crc)
{
    if (!updateActive) {
        // A late or stray answer must not finish an update a second time.
        qDebug() << "Firmware page check value received outside an update; ignored";
        return;
    }
    responseTimer->stop();
    // The bootloader's answer is compared with the check byte stored in the file behind this page.
    if (crc == uint32_t(checkByte)) {
        emit signal_progressInfo(QString::asprintf("PAGE %d OF %d", int(pageIndex) + 1, pages));
        emit signal_progressValue(int(pageIndex) + 1);
        ++pageIndex;
        sendPage();
        return;
    }
    emit signal_progressInfo(QString::asprintf("Checksum error. Page %d", int(pageIndex)));
    qDebug() << "CRC error. Anticipated: " << int(checkByte) << "Received: " << crc;
    // A mismatch ends the whole update; the page is not sent again.
    transferOk = false;
    updateEnd();
}

void FirmwareUpdaterWorker::slot_firmwareFlashError()
{
    if (!updateActive) {
        qDebug() << "Firmware flash error reported outside an update; ignored";
        return;
    }
    responseTimer->stop();
    transferOk = false;
    qDebug() << "Flash write error";
    updateEnd();
}

void FirmwareUpdaterWorker::slot_responseTimeout()
{
    if (!updateActive)
        return;
    const QString text = QStringLiteral("Response timeout. No response from bootloader");
    emit signal_progressInfo(text);
    qDebug().noquote() << text;
    emit signal_currentFirmware(QStringLiteral("no response ???"));
    transferOk = false;
    updateEnd();
}

void FirmwareUpdaterWorker::updateEnd()
{
    // Success needs both an untroubled transfer and pageIndex moved past the last page.
    if (transferOk && pages != 0 && pageIndex == uint32_t(pages)) {
        emit signal_currentFirmware(QStringLiteral("..."));
        emit signal_progressInfo(QStringLiteral("Firmware updated. Waiting for firmware information..."));
        qDebug() << "Firmware updated";
        // Written on success only, and sent by the commit below that both outcomes share.
        link->writeReg(DynoRegister::firmwareConfirmCRC, 0);
    } else {
        emit signal_currentFirmware(QStringLiteral("Update error. Waiting for firmware information..."));
        qDebug() << "Firmware update error";
    }
    link->polling = false;
    link->slot_commitWriteReg();
    QThread::msleep(1000);
    link->polling = true;
    link->restartLoopTimer();
    // Cleared after the pause: answers queued meanwhile are delivered once this method has
    // returned, and are then ignored.
    updateActive = false;
    link->getDeviceInfo();
    emit signal_updateFinished();
}
