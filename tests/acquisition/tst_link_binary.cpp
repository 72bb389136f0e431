// The real program and its MCU link: the simulated controller when asked for,
// the real bus otherwise, and the fatal end when the controller stays silent.
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include "ProgramFixture.h"

#include <QTest>

#include <csignal>

namespace {

// Reads the log afresh on each call, so a QTRY_ macro around it polls what the running program has
// written so far.
QString logText(const QString& home)
{
    return ProgramFixture::logText(home);
}

// Sets up the process without starting it, so a test can still add arguments. The pairs in
// `settings` go on top of the fixture's environment and win over what it put there.
void prepare(QProcess& process, const QString& home, const QString& name,
             const QList<QPair<QString, QString>>& settings)
{
    QProcessEnvironment env = ProgramFixture::settledBoard(home, QStringLiteral("link-") + name);
    for (const auto& s : settings) {
        // A null string takes the variable out, while an empty but non-null one would still set
        // it: the missing-bus test passes QString() to unset ZEMBO_SIMULATE.
        if (s.second.isNull())
            env.remove(s.first);
        else
            env.insert(s.first, s.second);
    }
    process.setProcessEnvironment(env);
    // The path comes from the test's own environment; left unset, the program name is empty and
    // waitForStarted() fails.
    process.setProgram(qEnvironmentVariable("ZEMBO_BINARY"));
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

} // namespace

// Each test runs its own process in a fresh temporary home, so the log it searches holds that run
// only and the tests do not depend on their order.
class TestLinkBinary : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void simulatedControllerIsConfirmed();
    void silentControllerEndsTheProgram();
    void missingBusIsNeverReplacedByTheSimulator();
    void testModeUpdatesTheFirmwareByItself();
};

void TestLinkBinary::simulatedControllerIsConfirmed()
{
    // Declared before the process, so destroyed after it: QProcess kills a child still running
    // when a check returns early, and only then is its home removed.
    QTemporaryDir home;
    QProcess zembo;
    prepare(zembo, home.path(), QStringLiteral("ok"), {});
    zembo.start();
    QVERIFY(zembo.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(logText(home.path()).contains(QStringLiteral("serial number 1042")), 60000);
    // The settings store notes the board in its own (GUI) thread.
    QTRY_VERIFY(logText(home.path()).contains(QStringLiteral("device code \"ZR6\"")));
    // One copy for the checks that follow, which do not wait: these lines must be there by the
    // time the device code is.
    const QString log = logText(home.path());
    QVERIFY(log.contains(QStringLiteral("simulated dyno controller on the bus")));
    QVERIFY(log.contains(QStringLiteral("MCU firmware confirmed")));
    // An unhandled SIGTERM would show as CrashExit, so the normal exit with code 0 proves that the
    // program catches the signal and shuts down in order.
    QVERIFY(ProgramFixture::signalProgram(zembo, SIGTERM));
    QVERIFY(zembo.waitForFinished(60000));
    QCOMPARE(zembo.exitStatus(), QProcess::NormalExit);
    QCOMPARE(zembo.exitCode(), 0);
    // Read again, as `log` dates from before the signal.
    QVERIFY(logText(home.path()).contains(QStringLiteral("Peak SPI load in this session: ")));
}

void TestLinkBinary::silentControllerEndsTheProgram()
{
    QTemporaryDir home;
    QProcess zembo;
    // With nobody to press a button, the error dialog has to be answered automatically for the
    // program to reach its end.
    prepare(zembo, home.path(), QStringLiteral("silent"),
            {{QStringLiteral("ZEMBO_SIM_CONTROLLER"), QStringLiteral("silent=1")},
             {QStringLiteral("ZEMBO_ANSWER_DIALOGS"), QStringLiteral("1")}});
    zembo.start();
    QVERIFY(zembo.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(logText(home.path()).contains(QStringLiteral("Main window shown")), 60000);
    // How long the controller gets to answer is tst_mcu_link's: the window
    // may show late on a busy machine, so its time says nothing here (the
    // time-out only guards against a program that never ends).
    QVERIFY(zembo.waitForFinished(60000));
    // A fatal end: not a normal exit with status 0.
    QVERIFY(zembo.exitStatus() == QProcess::CrashExit || zembo.exitCode() != 0);
    const QString log = logText(home.path());
    QVERIFY(log.contains(QStringLiteral("Debug: no device info")));
    QVERIFY(log.contains(QStringLiteral("Dialog answered automatically: Error - No device info received from MCU.")));
    QVERIFY(log.contains(QStringLiteral("Fatal: No device info received from MCU.")));
    QVERIFY(!log.contains(QStringLiteral("MCU firmware confirmed")));
}

// Needs the opening of the bus to fail, hence the skip where the device node exists.
void TestLinkBinary::missingBusIsNeverReplacedByTheSimulator()
{
    if (QFile::exists(QStringLiteral("/dev/spidev1.0")))
        QSKIP("this machine has the controller bus");
    QTemporaryDir home;
    QProcess zembo;
    prepare(zembo, home.path(), QStringLiteral("nobus"),
            {{QStringLiteral("ZEMBO_SIMULATE"), QString()}, {QStringLiteral("ZEMBO_ANSWER_DIALOGS"), QStringLiteral("1")}});
    zembo.start();
    QVERIFY(zembo.waitForStarted(10000));
    QVERIFY(zembo.waitForFinished(60000));
    QVERIFY(zembo.exitStatus() == QProcess::CrashExit || zembo.exitCode() != 0);
    const QString log = logText(home.path());
    QVERIFY(log.contains(QStringLiteral("Unable to open SPI device: ")));
    QVERIFY(!log.contains(QStringLiteral("simulated dyno controller")));
    // An upper bound only: a few failed transfers may be logged, or none, but not an endless run
    // of them.
    QVERIFY(log.count(QStringLiteral("SPI ioctl error. Bytes written: -1")) <= 3);
    QVERIFY(log.contains(QStringLiteral("Fatal: No device info received from MCU.")));
}

void TestLinkBinary::testModeUpdatesTheFirmwareByItself()
{
    QTemporaryDir home;
    QProcess zembo;
    prepare(zembo, home.path(), QStringLiteral("update"),
            {{QStringLiteral("ZEMBO_SIM_CONTROLLER"), QStringLiteral("version=ZMCU_OLD_0.9")}});
    zembo.setArguments({QStringLiteral("--test")});
    zembo.start();
    QVERIFY(zembo.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(logText(home.path()).contains(QStringLiteral("MCU firmware confirmed")), 60000);
    const QString log = logText(home.path());
    // Compares first occurrences, so the update has to be logged ahead of the confirmation.
    QVERIFY(log.indexOf(QStringLiteral("Firmware updated")) < log.indexOf(QStringLiteral("MCU firmware confirmed")));
    QVERIFY(!log.contains(QStringLiteral("closed without upgrade")));
    QVERIFY(ProgramFixture::signalProgram(zembo, SIGTERM));
    QVERIFY(zembo.waitForFinished(60000));
    QCOMPARE(zembo.exitCode(), 0);
}

// The test itself needs no display, only the core application whose events QTRY_ keeps processing
// while it waits.
QTEST_GUILESS_MAIN(TestLinkBinary)
#include "tst_link_binary.moc"
