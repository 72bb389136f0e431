#include "CameraSettings.h"

#include "CameraThread.h"
#include "MySettings.h"
#include "MdiManager.h"
#include "RunWidget.h"
#include "UI.h"

#include <QCheckBox>
#include <QDebug>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QTimer>

namespace {
// The end of a failing program's output that goes into the log.
constexpr qsizetype outputTailBytes = 2000;
} // namespace

CameraSettings::CameraSettings(QWidget* parent)
    : QWidget(parent)
{
    if (theCameraThread)
        theCameraThread->init();

    auto* form = new QFormLayout(this);
    lineEdit_settings_videoStreamSrcPath = new QLineEdit(this);
    lineEdit_settings_videoStreamSrcPath->setObjectName(QStringLiteral("lineEdit_settings_videoStreamSrcPath"));
    lineEdit_settings_videoStreamSrcPath->setToolTip(
        tr("Source path for IP camera video stream.\nexample:") +
        QStringLiteral("\nrtsp://admin:password@192.168.1.64:554/Streaming/Channels/101"
                       "\nrtsp://rtsp.example.org:554/test-stream"));
    form->addRow(tr("Video stream source path"), lineEdit_settings_videoStreamSrcPath);

    checkBox_settings_enableVideoStream = new QCheckBox(this);
    checkBox_settings_enableVideoStream->setObjectName(QStringLiteral("checkBox_settings_enableVideoStream"));
    checkBox_settings_enableVideoStream->setChecked(true);
    form->addRow(tr("Enable video stream"), checkBox_settings_enableVideoStream);

    auto* note = new QLabel(tr("Camera recordings are placed in") + QLatin1Char(' ')
                                + QDir::toNativeSeparators(theSettings.mediaDir.absolutePath()) + QLatin1Char('\n') +
                                tr("If the video is delayed, or there is excessive load on CPU, set lower resolution "
                                   "and framerate in your camera settings (not in dyno software).") +
                                tr("\nSet your camera to H264 codec"),
                            this);
    note->setWordWrap(true);
    form->addRow(note);

    checkBox_settings_recordDesktop = new QCheckBox(this);
    checkBox_settings_recordDesktop->setObjectName(QStringLiteral("checkBox_settings_recordDesktop"));
    checkBox_settings_recordDesktop->setToolTip(
        QStringLiteral("This option will record desktop from RUN tab along with the run."));
    form->addRow(tr("Record desktop"), checkBox_settings_recordDesktop);

    // Before binding, so the stored source reaches the camera at start-up.
    connect(lineEdit_settings_videoStreamSrcPath, &QLineEdit::editingFinished, this,
            &CameraSettings::slot_videoStreamSrcPathChanged);
    connect(checkBox_settings_enableVideoStream, &QCheckBox::stateChanged, this,
            &CameraSettings::slot_videoStreamSrcPathChanged);
    theSettings.connectLineEdit(lineEdit_settings_videoStreamSrcPath);
    theSettings.connectCheckBox(checkBox_settings_enableVideoStream);
    theSettings.connectCheckBox(checkBox_settings_recordDesktop);
}

CameraSettings::~CameraSettings()
{
    // Leaving the program: each recording gets a short chance to finish its file.
    const QList<QProcess*> processes = findChildren<QProcess*>(QString(), Qt::FindDirectChildrenOnly);
    for (QProcess* process : processes) {
        disconnect(process, nullptr, this, nullptr);
        if (process->state() == QProcess::NotRunning)
            continue;
        process->write("q\n");
        process->waitForBytesWritten(1000);
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
}

void CameraSettings::setRecordRunVideoBox(QCheckBox* box)
{
    recordRunVideo = box;
    slot_videoStreamSrcPathChanged();
}

void CameraSettings::slot_videoStreamSrcPathChanged()
{
    const QString source =
        checkBox_settings_enableVideoStream->isChecked() ? lineEdit_settings_videoStreamSrcPath->text() : QString();
    if (theCameraThread) {
        // Our callback ends any blocking call of the decoder at once.
        theCameraThread->requestInterruption();
        theCameraThread->wait();
        theCameraThread->streamAddress = source;
    }
    if (recordRunVideo)
        recordRunVideo->setVisible(!source.isEmpty());
}

QString CameraSettings::grabDisplay()
{
    const QString display = qEnvironmentVariable("DISPLAY");
    return display.isEmpty() ? QStringLiteral(":0.0") : display;
}

QStringList CameraSettings::cameraArguments(const QString& runName) const
{
    return {QStringLiteral("-rtsp_transport"),
            QStringLiteral("tcp"),
            QStringLiteral("-i"),
            lineEdit_settings_videoStreamSrcPath->text(),
            QStringLiteral("-c:a"),
            QStringLiteral("aac"),
            QStringLiteral("-vcodec"),
            QStringLiteral("copy"),
            QStringLiteral("-metadata"),
            QStringLiteral("title=''"),
            theSettings.mediaDir.filePath(runName + QStringLiteral(".mp4"))};
}

QStringList CameraSettings::desktopArguments(const QString& runName) const
{
    QTabWidget* tabs = desktopTabs;
    if (!tabs && theUI && theUI->runWidget)
        tabs = theUI->runWidget->mdiManager;
    QWidget* page = tabs ? tabs->currentWidget() : nullptr;
    if (!page)
        return {};
    const QRect geometry = page->geometry();
    const QPoint corner = page->mapToGlobal(QPoint(0, 0));
    return {QStringLiteral("-video_size"),
            QStringLiteral("%1x%2").arg(geometry.width()).arg(geometry.height()),
            QStringLiteral("-framerate"),
            QStringLiteral("25"),
            QStringLiteral("-f"),
            QStringLiteral("x11grab"),
            QStringLiteral("-i"),
            QStringLiteral("%1+%2,%3").arg(grabDisplay()).arg(corner.x()).arg(corner.y()),
            QStringLiteral("-c:v"),
            QStringLiteral("libx264rgb"),
            QStringLiteral("-crf"),
            QStringLiteral("0"),
            QStringLiteral("-preset"),
            QStringLiteral("ultrafast"),
            QStringLiteral("-color_range"),
            QStringLiteral("2"),
            theSettings.mediaDir.filePath(runName + QStringLiteral("_desktop.mp4"))};
}

QProcess* CameraSettings::startFfmpeg(const QStringList& arguments, const QString& file)
{
    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // ffmpeg reports all the time; only the end is worth keeping for a failure.
    auto tail = std::make_shared<QByteArray>();
    connect(process, &QProcess::readyRead, process, [process, tail] {
        tail->append(process->readAll());
        if (tail->size() > outputTailBytes)
            tail->remove(0, tail->size() - outputTailBytes);
    });
    connect(process, &QProcess::errorOccurred, this, [file](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            qDebug() << "Recording program ffmpeg could not be started for" << file;
    });
    connect(process, &QProcess::finished, this, [this, process, tail, file](int exitCode, QProcess::ExitStatus status) {
        tail->append(process->readAll());
        if (status != QProcess::NormalExit || exitCode != 0) {
            qDebug().noquote() << "Recording program ffmpeg for" << file << "ended with exit code" << exitCode
                               << (status == QProcess::NormalExit ? QString() : QStringLiteral("(crashed)"))
                               << "\n" + QString::fromLocal8Bit(tail->right(outputTailBytes));
        }
        if (cameraProcess == process)
            cameraProcess = nullptr;
        if (desktopProcess == process)
            desktopProcess = nullptr;
        process->deleteLater();
        emit signal_recordingEnded(file, status == QProcess::NormalExit ? exitCode : -1);
    });
    process->start(QStringLiteral("ffmpeg"), arguments, QIODevice::ReadWrite);
    return process;
}

void CameraSettings::startRecording(const QString& runName)
{
    theSettings.mediaDir.mkpath(QStringLiteral("."));
    if (recordRunVideo && recordRunVideo->isChecked() && !lineEdit_settings_videoStreamSrcPath->text().isEmpty() &&
        checkBox_settings_enableVideoStream->isChecked() && !cameraProcess) {
        const QStringList arguments = cameraArguments(runName);
        cameraProcess = startFfmpeg(arguments, arguments.last());
    }
    if (checkBox_settings_recordDesktop->isChecked() && !desktopProcess) {
        const QStringList arguments = desktopArguments(runName);
        if (!arguments.isEmpty())
            desktopProcess = startFfmpeg(arguments, arguments.last());
    }
}

void CameraSettings::finishProcess(QProcess* process)
{
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    // ffmpeg's own command to close its file; then terminate and kill, each
    // only if the program is still there when its time comes.
    process->write("q\n");
    process->closeWriteChannel();
    QPointer<QProcess> guard(process);
    const int killAfter = killLimitMs;
    QTimer::singleShot(writeLimitMs + finishLimitMs, this, [guard, killAfter, this] {
        if (!guard || guard->state() == QProcess::NotRunning)
            return;
        guard->terminate();
        QTimer::singleShot(killAfter, this, [guard] {
            if (guard && guard->state() != QProcess::NotRunning)
                guard->kill();
        });
    });
}

void CameraSettings::stopRecording()
{
    if (QProcess* process = cameraProcess) {
        cameraProcess = nullptr;
        finishProcess(process);
    }
    if (QProcess* process = desktopProcess) {
        desktopProcess = nullptr;
        finishProcess(process);
    }
}
