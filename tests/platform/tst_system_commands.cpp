/*
 * Checks how system commands are run, recorded and fed with input, and which directory stands for
 * the board's "/". Commands go either to a recorder, which keeps the lines and answers given
 * results, or to a runner that starts real processes; the tests compare exit codes, output and
 * recorded text. The recorder from SystemCommandRunner::instance() is shared between tests, and
 * the path mapping follows process-wide environment variables, so a test clears or restores what
 * the next one relies on. ZEMBO_SIMULATE has to come from the environment of the test run, since
 * the tests only save it and put it back.
 */
#include "LogCapture.h"
#include "PlatformMode.h"
#include "RecordingCommandRunner.h"
#include "SudoCommandRunner.h"
#include "SystemRoot.h"

#include <QDir>
#include <QFile>
#include <QTest>

namespace {
// A runner written before standard input could be passed.
class ArgumentsOnlyRunner : public SystemCommandRunner
{
public:
    // Only the form without input is overridden, so runWithInput() comes from the base class. It
    // answers success, so a call that slipped through shows in the counter alone.
    SystemCommandResult run(const QString&, const QStringList&, bool) override
    {
        ++runs;
        SystemCommandResult ok;
        ok.started = true;
        ok.exitCode = 0;
        return ok;
    }
    // Calls that reached run(); it has to stay 0 when input is refused.
    int runs = 0;
};
} // namespace

class TestSystemCommands : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void testsGetTheRecordingStandIn();
    void recordsAndAnswersScriptedResults();
    void realRunnerUsesArgumentLists();
    void realRunnerPassesStandardInput();
    void recordedLinesReadAsShellLines();
    void recordedInputStaysOutOfTheLog();
    void runnerWithoutInputSupportRefuses();
    void systemRootOnlyForStandIns();
    void simulatedBoardIsSetUpUnlessFirstBoot();
};

void TestSystemCommands::testsGetTheRecordingStandIn()
{
    QVERIFY(PlatformMode::underTest());
    QVERIFY(PlatformMode::systemCommandsRecorded());
    // The cast gives null for another kind of runner, so this fails if tests were handed one that
    // starts processes.
    QVERIFY(dynamic_cast<RecordingCommandRunner*>(SystemCommandRunner::instance()));
}

void TestSystemCommands::recordsAndAnswersScriptedResults()
{
    auto* runner = dynamic_cast<RecordingCommandRunner*>(SystemCommandRunner::instance());
    QVERIFY(runner);
    // The instance is shared, so lines recorded earlier would otherwise precede the three expected
    // below.
    runner->clear();
    SystemCommandResult failed;
    failed.started = true;
    failed.exitCode = 3;
    failed.standardOutput = "nope";
    // The result is tied to the program name: swapoff answers 3 and "nope", while renice, which
    // has no script, answers 0.
    runner->script(QStringLiteral("swapoff"), failed);
    const SystemCommandResult r1 = runner->run(QStringLiteral("swapoff"), {QStringLiteral("-a")}, true);
    const SystemCommandResult r2 = runner->run(QStringLiteral("renice"), {QStringLiteral("-n"), QStringLiteral("-20"),
                                                                          QStringLiteral("-p"), QStringLiteral("42")},
                                               true);
    const SystemCommandResult r3 = runner->run(QStringLiteral("pgrep"), {QStringLiteral("zembo")}, false);
    QCOMPARE(r1.exitCode, 3);
    QCOMPARE(r1.standardOutput, QByteArray("nope"));
    QCOMPARE(r2.exitCode, 0);
    QVERIFY(r3.started);
    // The last argument of run() decides the prefix: true records "sudo " before the program,
    // false leaves it out, as for pgrep.
    QCOMPARE(runner->commandLines(),
             (QStringList{"sudo swapoff -a", "sudo renice -n -20 -p 42", "pgrep zembo"}));
}

void TestSystemCommands::realRunnerUsesArgumentLists()
{
    // Text that a shell would expand stays one literal argument.
    SudoCommandRunner real(5000);
    const SystemCommandResult r =
        real.run(QStringLiteral("/bin/echo"), {QStringLiteral("$HOME; rm -rf /tmp/x `id`")}, false);
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, 0);
    // A shell would have replaced $HOME, split the line at the semicolon and run id. The newline
    // at the end is echo's own.
    QCOMPARE(r.standardOutput, QByteArray("$HOME; rm -rf /tmp/x `id`\n"));
    const SystemCommandResult missing = real.run(QStringLiteral("/nonexistent/program"), {}, false);
    // A program that cannot be started is told by the started flag, not by an exit code.
    QVERIFY(!missing.started);
}

void TestSystemCommands::realRunnerPassesStandardInput()
{
    SudoCommandRunner real(5000);
    // The quote, dollar sign and backticks would change if the input passed through a shell line;
    // cat has to give back the same bytes, newline included.
    const QByteArray input("pi:it's $HOME; `id`\n");
    const SystemCommandResult echoed = real.runWithInput(QStringLiteral("/bin/cat"), {}, false, input);
    QVERIFY(echoed.started);
    QCOMPARE(echoed.exitCode, 0);
    QCOMPARE(echoed.standardOutput, input);
    // Without input a command that reads it sees its end instead of waiting
    // for the time-out, which would kill it (exit code not 0).
    const SystemCommandResult empty = real.run(QStringLiteral("/bin/cat"), {}, false);
    QCOMPARE(empty.exitCode, 0);
    QVERIFY(empty.standardOutput.isEmpty());
}

void TestSystemCommands::recordedLinesReadAsShellLines()
{
    RecordingCommandRunner runner;
    runner.run(QStringLiteral("sed"),
               {QStringLiteral("-i"), QStringLiteral("s/rootwait/rootwait isolcpus=3/"), QStringLiteral("/boot/cmdline.txt")},
               true);
    // This argument holds both kinds of quotes and a dollar sign. The recorded line puts it in
    // double quotes, with a backslash before each inner double quote and the dollar sign.
    runner.run(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo 'A==\"usb\", B=\"$x\"' > /tmp/f")}, true);
    // The empty argument has to appear as '' or it would vanish from the line; backslash and
    // backticks stay literal inside single quotes.
    runner.run(QStringLiteral("printf"), {QString(), QStringLiteral("a\\b `id`")}, false);
    QCOMPARE(runner.commandLines(),
             (QStringList{QStringLiteral("sudo sed -i 's/rootwait/rootwait isolcpus=3/' /boot/cmdline.txt"),
                          QStringLiteral("sudo sh -c \"echo 'A==\\\"usb\\\", B=\\\"\\$x\\\"' > /tmp/f\""),
                          QStringLiteral("printf '' 'a\\b `id`'")}));
    // A shell reading the words of each line gets back the arguments asked for.
    SudoCommandRunner shell(5000);
    // commandLines() and argumentLists() run in step, one entry for each run() call, so one index
    // serves both.
    for (int i = 0; i < runner.commandLines().size(); ++i) {
        const QString line = runner.commandLines().at(i);
        // Cuts off the program and, if present, sudo: "sudo sed -i ..." is taken from field 2,
        // "printf '' ..." from field 1.
        const QString words = line.section(QLatin1Char(' '), line.startsWith(QStringLiteral("sudo ")) ? 2 : 1);
        // The shell parses the recorded words itself and prints each with a bar after it, so a
        // word split or joined wrongly moves the bars.
        const SystemCommandResult split = shell.run(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"), QStringLiteral("for a in ") + words + QStringLiteral("; do printf '%s|' \"$a\"; done")},
            false);
        // The loop prints a bar after the last word too, hence the one added to the joined list.
        QCOMPARE(QString::fromUtf8(split.standardOutput),
                 runner.argumentLists().at(i).join(QLatin1Char('|')) + QLatin1Char('|'));
    }
}

void TestSystemCommands::recordedInputStaysOutOfTheLog()
{
    RecordingCommandRunner runner;
    LogCapture log;
    runner.runWithInput(QStringLiteral("chpasswd"), {}, true, QByteArray("pi:s3cret\n"));
    QCOMPARE(runner.commandLines(), QStringList{QStringLiteral("sudo chpasswd")});
    // The input is kept in a list of its own, where a test can inspect it, while the command line
    // and the log show the command alone.
    QCOMPARE(runner.standardInputs(), QList<QByteArray>{QByteArray("pi:s3cret\n")});
    QCOMPARE(log.count(QStringLiteral("s3cret")), 0);
    QCOMPARE(log.count(QStringLiteral("sudo chpasswd")), 1);
}

void TestSystemCommands::runnerWithoutInputSupportRefuses()
{
    ArgumentsOnlyRunner runner;
    const SystemCommandResult r =
        runner.runWithInput(QStringLiteral("chpasswd"), {}, true, QByteArray("pi:secret\n"));
    QVERIFY(!r.started);
    // Refusing has to come before running: a chpasswd started without its input could look like a
    // success.
    QCOMPARE(runner.runs, 0);
}

void TestSystemCommands::systemRootOnlyForStandIns()
{
    // Under tests without the simulator and without a configured root: "/".
    const QByteArray simulateBefore = qgetenv("ZEMBO_SIMULATE");
    // With the simulator on and no root configured, paths lead to the simulated board, so it has
    // to be off to see the plain "/".
    qunsetenv("ZEMBO_SIMULATE");
    qunsetenv("ZEMBO_SYSTEM_ROOT");
    QCOMPARE(SystemRoot::filePath(QStringLiteral("/boot/cmdline.txt")), QStringLiteral("/boot/cmdline.txt"));
    qputenv("ZEMBO_SIMULATE", simulateBefore);
    qputenv("ZEMBO_SYSTEM_ROOT", "/tmp/fixture/");
    // The slash that ends the root and the one that starts the path become a single one.
    QCOMPARE(SystemRoot::filePath(QStringLiteral("/boot/cmdline.txt")), QStringLiteral("/tmp/fixture/boot/cmdline.txt"));
    // A board (no simulation, not under test) reads its own files.
    const QByteArray test = qgetenv("ZEMBO_TEST");
    const QByteArray simulate = qgetenv("ZEMBO_SIMULATE");
    // ZEMBO_SYSTEM_ROOT is still set here, so the next check also shows that a board ignores it.
    qunsetenv("ZEMBO_TEST");
    qunsetenv("ZEMBO_SIMULATE");
    QCOMPARE(SystemRoot::filePath(QStringLiteral("/boot/cmdline.txt")), QStringLiteral("/boot/cmdline.txt"));
    qputenv("ZEMBO_TEST", test);
    qputenv("ZEMBO_SIMULATE", simulate);
    qunsetenv("ZEMBO_SYSTEM_ROOT");
}

// The simulator never reads the development machine's "/" as the board's
// system: without a configured root it has a board of its own, set up, whose
// stock password no longer logs in; on request one fresh from the image.
void TestSystemCommands::simulatedBoardIsSetUpUnlessFirstBoot()
{
    qunsetenv("ZEMBO_SYSTEM_ROOT");
    qunsetenv("ZEMBO_SIM_FIRST_BOOT");
    QVERIFY(PlatformMode::simulated());
    QVERIFY(SystemRoot::simulatedBoard());
    // The path is mapped on each call, so the same lambda follows the changes of environment
    // below. A file that cannot be opened gives "<missing>", which differs from an empty one.
    auto read = [](const QString& path) {
        QFile file(SystemRoot::filePath(path));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    };
    // Gives the exit code of a login with the stock password: 0 when it is accepted, 1 when it is
    // refused.
    auto su = [] {
        return SystemCommandRunner::instance()
            ->runWithInput(QStringLiteral("su"), {QStringLiteral("pi")}, false, "quibrotel\n")
            .exitCode;
    };

    const QString settled = QDir::home().filePath(QStringLiteral(".zembo/simulatedSystem"));
    QCOMPARE(SystemRoot::root(), settled);
    // Core 3 is isolated, in agreement with isolcpus=3 on the kernel command line checked below.
    QCOMPARE(read(QStringLiteral("/sys/devices/system/cpu/isolated")), QByteArray("3\n"));
    QCOMPARE(read(QStringLiteral("/etc/modprobe.d/usbserial.conf")), QByteArray("blacklist ftdi_sio\n"));
    QVERIFY(read(QStringLiteral("/boot/cmdline.txt")).contains("rootwait isolcpus=3"));
    QCOMPARE(su(), 1);
    // The kernel's live figures are this machine's (the status bar's CPU load
    // and memory read them); the board's configuration stays simulated.
    QCOMPARE(SystemRoot::filePath(QStringLiteral("/proc/stat")), QStringLiteral("/proc/stat"));
    QVERIFY(read(QStringLiteral("/proc/stat")).startsWith("cpu "));
    QVERIFY(read(QStringLiteral("/proc/meminfo")).contains("MemAvailable:"));

    // The variable takes effect in the running process: the root moves to another directory
    // without a restart.
    qputenv("ZEMBO_SIM_FIRST_BOOT", "1");
    QVERIFY(SystemRoot::simulatedFirstBoot());
    QCOMPARE(SystemRoot::root(), QDir::home().filePath(QStringLiteral(".zembo/simulatedFirstBootSystem")));
    QCOMPARE(read(QStringLiteral("/etc/modprobe.d/usbserial.conf")), QByteArray("<missing>"));
    QCOMPARE(read(QStringLiteral("/sys/devices/system/cpu/isolated")), QByteArray("\n"));
    // The line ends right after rootwait, so isolcpus has not been added yet, which fits the empty
    // list of isolated cores.
    QVERIFY(read(QStringLiteral("/boot/cmdline.txt")).contains("rootwait\n"));
    QCOMPARE(su(), 0);

    // A configured root wins, and with it the runner has no board of its own.
    qputenv("ZEMBO_SYSTEM_ROOT", "/tmp/fixture");
    QVERIFY(!SystemRoot::simulatedBoard());
    QVERIFY(!SystemRoot::simulatedFirstBoot());
    QCOMPARE(su(), 0);
    qunsetenv("ZEMBO_SYSTEM_ROOT");
    qunsetenv("ZEMBO_SIM_FIRST_BOOT");
}

QTEST_GUILESS_MAIN(TestSystemCommands)
#include "tst_system_commands.moc"
