// A thread that mutes its own log chatter (the Bluetooth stack's start-up)
// must not silence the rest of the program: lines other threads write
// meanwhile, and critical or fatal lines of any thread, reach the day's log.
// A fatal line cannot be sent here without ending the test, so a child
// process of this same program sends it and the test reads what it left.
#include "DynoApplication.h"
#include "MySettings.h"
#include "lib/MuteDebug.h"

#include <QCoreApplication>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QTest>

#include <stdexcept>
#include <thread>

namespace {

const char* const kFatalChild = "--fatal-while-muted";
const char* const kFatalText = "fatal line of a muted thread";

QString logText()
{
    QFile file(theSettings.settingsDir.filePath(QStringLiteral("log/%1.txt")
                                                    .arg(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")))));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

void send(QtMsgType type, const QString& text)
{
    switch (type) {
    case QtDebugMsg: qDebug().noquote() << text; break;
    case QtInfoMsg: qInfo().noquote() << text; break;
    case QtWarningMsg: qWarning().noquote() << text; break;
    case QtCriticalMsg: qCritical().noquote() << text; break;
    case QtFatalMsg: break;
    }
}

enum class Writer { MutingThread, OtherThread };

} // namespace

Q_DECLARE_METATYPE(QtMsgType)
Q_DECLARE_METATYPE(Writer)

namespace {

// The child's whole life: mutes its thread and dies of a fatal line.
int fatalChild()
{
    qInstallMessageHandler(&DynoApplication::debugHandler);
    const MuteDebug mute;
    qFatal("%s", kFatalText);
}

} // namespace

class TestDebugLogMute : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void linesWhileMuted_data();
    void linesWhileMuted();
    void muteEndsWithItsScope();
    void fatalLineOfMutedThreadIsKept();
};

void TestDebugLogMute::initTestCase()
{
    qInstallMessageHandler(&DynoApplication::debugHandler);
}

void TestDebugLogMute::cleanupTestCase()
{
    qInstallMessageHandler(nullptr);
}

void TestDebugLogMute::linesWhileMuted_data()
{
    QTest::addColumn<Writer>("writer");
    QTest::addColumn<QtMsgType>("type");
    QTest::addColumn<bool>("logged");

    QTest::newRow("own debug") << Writer::MutingThread << QtDebugMsg << false;
    QTest::newRow("own info") << Writer::MutingThread << QtInfoMsg << false;
    QTest::newRow("own warning") << Writer::MutingThread << QtWarningMsg << false;
    QTest::newRow("own critical") << Writer::MutingThread << QtCriticalMsg << true;
    QTest::newRow("other's debug") << Writer::OtherThread << QtDebugMsg << true;
    QTest::newRow("other's info") << Writer::OtherThread << QtInfoMsg << true;
    QTest::newRow("other's warning") << Writer::OtherThread << QtWarningMsg << true;
    QTest::newRow("other's critical") << Writer::OtherThread << QtCriticalMsg << true;
}

void TestDebugLogMute::linesWhileMuted()
{
    QFETCH(Writer, writer);
    QFETCH(QtMsgType, type);
    QFETCH(bool, logged);

    const QString text = QStringLiteral("line while muted: %1").arg(QString::fromLatin1(QTest::currentDataTag()));
    {
        const MuteDebug mute;
        if (writer == Writer::MutingThread) {
            send(type, text);
        } else {
            // Written and finished while this thread still holds its guard.
            std::thread other([&] { send(type, text); });
            other.join();
        }
    }
    QCOMPARE(logText().contains(text), logged);
}

void TestDebugLogMute::muteEndsWithItsScope()
{
    // Nested guards, the inner one left by an exception: the thread speaks
    // again once the outer one is gone, not before.
    const QString inner = QStringLiteral("after the inner guard");
    const QString outer = QStringLiteral("after the outer guard");
    {
        const MuteDebug mute;
        try {
            const MuteDebug nested;
            throw std::runtime_error("thrown while muted");
        } catch (const std::runtime_error&) {
        }
        qDebug().noquote() << inner;
    }
    qDebug().noquote() << outer;
    const QString log = logText();
    QVERIFY(!log.contains(inner));
    QVERIFY(log.contains(outer));
}

void TestDebugLogMute::fatalLineOfMutedThreadIsKept()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(kFatalChild)});
    QVERIFY(child.waitForFinished(-1));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    const QString expected = QStringLiteral("Fatal: %1").arg(QString::fromLatin1(kFatalText));
    // The program aborts right after: standard error and the log both say why.
    QVERIFY2(QString::fromUtf8(child.readAllStandardError()).contains(expected), "standard error");
    QVERIFY2(logText().contains(expected), "day's log");
}

int main(int argc, char** argv)
{
    if (argc > 1 && qstrcmp(argv[1], kFatalChild) == 0)
        return fatalChild();
    QCoreApplication app(argc, argv);
    TestDebugLogMute test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_debug_log_mute.moc"
