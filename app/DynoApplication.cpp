#include "DynoApplication.h"

#include "MySettings.h"
#include "lib/DayLog.h"
#include "lib/MuteDebug.h"
#include "lib/PeerLogLines.h"
#include "RunController.h"
#include "PlatformMode.h"

#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QNetworkAccessManager>
#include <QSharedMemory>
#include <QTextStream>
#include <QTimer>

#include <cstdio>

bool g_devModeEnabled = false;
bool g_testModeEnabled = false;
bool g_nofanModeEnabled = false;
bool g_midiEnabled = false;

QNetworkAccessManager* theNAM = nullptr;

namespace {
// One line at a time from any thread: lines never interleave. A basic mutex
// has nothing to tear down, so it still works for lines written while the
// statics go.
QBasicMutex g_logMutex;
// Set when the day's log file could not be opened and the lines go to the
// standard error stream instead.
bool g_logToStandardError = false;

DayLog& dayLog()
{
    // The settings store exists before the application object and knows where
    // the configuration folder is (not below HOME when that is "/").
    // Never destroyed: global objects made before it (the cache of opened
    // runs, the settings store) still log from their destructors at exit,
    // after every function's static is gone. Each line is flushed as it is
    // written, so nothing waits for a close.
    static DayLog* const log = new DayLog(theSettings.settingsDir.filePath(QStringLiteral("log")));
    return *log;
}

// Tells the operator, after the run's step and never during a run, that the
// day's log leaves lines out; the window may not be there yet.
void tellLeftOutLines(const QString& notice)
{
    if (theRunController) {
        // Lines left out are no failure of the program: a notice, not an error.
        theRunController->tellAfterStep(notice, RunController::NoticeKind::info);
        return;
    }
    QTimer::singleShot(1000, qApp, [notice] { tellLeftOutLines(notice); });
}

void writeStandardError(const QString& line)
{
    const QByteArray utf8 = line.toUtf8();
    std::fwrite(utf8.constData(), 1, size_t(utf8.size()), stderr);
    std::fflush(stderr);
}
} // namespace

DynoApplication::DynoApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    theNAM = new QNetworkAccessManager(this);

    // Without its file the log would lose every line; standard error keeps them.
    g_logToStandardError = !dayLog().open(QDate::currentDate());
    qInstallMessageHandler(&DynoApplication::debugHandler);
    qDebug() << "Debug log start"
             << QDateTime::currentDateTime().toString(QStringLiteral("yy-MM-dd hh:mm:ss"));
    if (g_logToStandardError)
        qDebug().noquote() << "Log file" << dayLog().fileName() << "cannot be opened:" << dayLog().errorString()
                           << "- logging to standard error";

    sharedMemory = new QSharedMemory(instanceKey(), this);

    QCommandLineParser parser;
    const QCommandLineOption dev(QStringLiteral("dev"), QStringLiteral("developer mode"));
    const QCommandLineOption test(QStringLiteral("test"), QStringLiteral("test mode"));
    const QCommandLineOption nofan(QStringLiteral("nofan"), QStringLiteral("fan disabled"));
    const QCommandLineOption midi(QStringLiteral("midi"), QStringLiteral("midi player enabled"));
    parser.addOption(dev);
    parser.addOption(test);
    parser.addOption(nofan);
    parser.addOption(midi);
    parser.process(*this);
    g_testModeEnabled = parser.isSet(test);
    g_devModeEnabled = parser.isSet(dev);
    g_nofanModeEnabled = parser.isSet(nofan);
    g_midiEnabled = parser.isSet(midi);

    if (g_devModeEnabled)
        qDebug() << "Developer mode enabled. Debug printed to out in release build";
    if (g_testModeEnabled)
        qDebug() << "Test mode enabled. Auto firmware update + auto test";
    if (g_nofanModeEnabled)
        qDebug() << "Fan control disabled";
}

DynoApplication::~DynoApplication()
{
    // The network manager goes while the application is still whole. As a
    // child it would go only after the application's own teardown, and a
    // request still in flight then (the start-up update check, when the
    // program is ended early) leaves its HTTP thread's objects behind.
    delete theNAM;
    theNAM = nullptr;
    if (sharedMemory && sharedMemory->isAttached())
        sharedMemory->detach();
}

QString DynoApplication::instanceKey()
{
    // Tests run side by side with keys of their own; a board has the one key.
    const QString overridden = PlatformMode::testSwitch("ZEMBO_INSTANCE_KEY");
    return overridden.isEmpty() ? QStringLiteral("PNSVD-RshipmSprsyrAvpRxktMfrZaakekuz") : overridden;
}

bool DynoApplication::lock()
{
    if (sharedMemory->attach(QSharedMemory::ReadOnly))
        sharedMemory->detach();
    if (sharedMemory->attach(QSharedMemory::ReadOnly)) {
        sharedMemory->detach();
        qDebug() << "Other instance of app is running";
        return false;
    }
    if (!sharedMemory->create(1, QSharedMemory::ReadWrite)) {
        qDebug() << "Failed to create shared memory for only one instance.";
        return false;
    }
    return true;
}

void DynoApplication::debugHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (MuteDebug::drops(type))
        return;
    QString text;
    switch (type) {
    case QtDebugMsg: text = QStringLiteral("Debug: %1").arg(message); break;
    case QtWarningMsg: text = QStringLiteral("Warning: %1").arg(message); break;
    case QtCriticalMsg: text = QStringLiteral("Critical: %1").arg(message); break;
    case QtFatalMsg: text = QStringLiteral("Fatal: %1").arg(message); break;
    case QtInfoMsg: text = QStringLiteral("Info: %1").arg(message); break;
    }
    const QDateTime now = QDateTime::currentDateTime();
    QMutexLocker locker(&g_logMutex);
    if (g_logToStandardError) {
        writeStandardError(DayLog::stamp(now) + QLatin1Char(' ') + text + QLatin1Char('\n'));
        return;
    }
    // A full disk must not swallow the lines that say what went wrong.
    const bool lost =
        !dayLog().write(now, text, PeerLogLines::active() ? DayLog::Kind::peer : DayLog::Kind::record);
    const QString leftOut = dayLog().takeLeftOutNotice();
    if (!leftOut.isEmpty() && qApp)
        QMetaObject::invokeMethod(qApp, [leftOut] { tellLeftOutLines(leftOut); }, Qt::QueuedConnection);
    if (g_devModeEnabled || type == QtFatalMsg || lost)
        writeStandardError(DayLog::stamp(now) + QLatin1Char(' ') + text + QLatin1Char('\n'));
}

void DynoApplication::timestampedDebugHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (MuteDebug::drops(type))
        return;
    const QByteArray line =
        (QTime::currentTime().toString(QStringLiteral("hh:mm:ss.zzz")) + QLatin1Char(' ') + message + QLatin1Char('\n'))
            .toUtf8();
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
}
