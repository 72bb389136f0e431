/*
 * Runs an McuThread against a simulated controller and gathers what it delivers. The constructor
 * builds and connects both, start() launches the thread, and a timer then moves frames from the
 * link into received. The timer needs a running event loop, which waitConfirmed() provides while
 * it waits. The ending messages are static, so fixtures share them and each new one clears them.
 */
#include "LinkFixture.h"

#include "FirmwareImage.h"
#include "HwInfo.h"
#include "ThreadHandOver.h"

#include <QFile>
#include <QTest>

static void initFirmwareResource()
{
    Q_INIT_RESOURCE(firmware);
}

QMutex LinkFixture::endingMutex;
QStringList LinkFixture::endingMessages;

LinkFixture::LinkFixture(SimulatedControllerConfig config, const QString& imagePath, const QString& userPageFile)
{
    initFirmwareResource();
    theHwInfo = HwInfo();
    {
        QMutexLocker lock(&endingMutex);
        endingMessages.clear();
    }
    McuThread::setProgramEnder([](const QString& message) {
        QMutexLocker lock(&endingMutex);
        endingMessages.append(message);
    });
    // Without a configured version, the simulator takes the one in the header of the image at
    // imagePath, or of the default controller image if that path is empty.
    if (config.firmwareVersion.isEmpty())
        config.firmwareVersion =
            imageVersion(imagePath.isEmpty() ? FirmwareImage::pathFor(FirmwareImage::Device::controller) : imagePath);
    sim = std::make_unique<SimulatedDynoController>(
        config, userPageFile.isEmpty() ? dir.filePath(QStringLiteral("userPage.txt")) : userPageFile);
    sim->setTraceEnabled(true);
    link = std::make_unique<McuThread>(sim.get(), imagePath);
    // With drainTimer as context, the lambda runs in that timer's thread even when the link thread
    // emits the signal.
    QObject::connect(link.get(), &McuThread::signal_firmwareVersionConfirmed, &drainTimer,
                     [this] { confirmed = true; });
    drainTimer.setInterval(10);
    QObject::connect(&drainTimer, &QTimer::timeout, &drainTimer, [this] { drain(); });
}

LinkFixture::~LinkFixture()
{
    // The order matters: drain() uses link, and link holds a raw pointer to sim, so each user goes
    // before what it uses.
    drainTimer.stop();
    link.reset();
    sim.reset();
    McuThread::setProgramEnder(nullptr);
}

void LinkFixture::start(bool poll)
{
    link->start(QThread::TimeCriticalPriority);
    if (poll)
        link->polling = true;
    drainTimer.start();
}

bool LinkFixture::waitConfirmed(int timeoutMs)
{
    return QTest::qWaitFor([this] { return confirmed; }, timeoutMs);
}

void LinkFixture::drain()
{
    McuThreadFrameBuffer* buffer = link->acquireInput();
    if (!buffer)
        return;
    // Frames are copied out before the buffer goes back to the link.
    for (int i = 0; i < buffer->count; ++i)
        received.append(buffer->frames[i]);
    link->releaseInput(buffer);
}

QList<SpiDynoFrame> LinkFixture::receivedOf(DynoRegister reg) const
{
    QList<SpiDynoFrame> frames;
    for (const SpiDynoFrame& f : received)
        if (f.reg == reg)
            frames.append(f);
    return frames;
}

void LinkFixture::inLinkThread(const std::function<void()>& work)
{
    ThreadHandOver::blockingCall(link.get(), work);
}

QStringList LinkFixture::endings() const
{
    QMutexLocker lock(&endingMutex);
    return endingMessages;
}

QString LinkFixture::imageVersion(const QString& imagePath)
{
    QFile file(imagePath);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray header = file.read(128);
    // The version ends at the first NUL: "1.2\0..." gives "1.2". Without a NUL, all the bytes read
    // are used.
    const int end = header.indexOf('\0');
    return QString::fromLatin1(end < 0 ? header : header.left(end));
}
