// The fixture that starts the real program for the tests signals that
// program only. The test runs the signalling in a child of its own process
// group, so a signal that strays to the caller's group ends the child, not
// CTest and the tests running beside this one.
#include "ProgramFixture.h"

#include <QProcess>
#include <QTest>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

class TestProgramFixture : public QObject
{
    Q_OBJECT
private slots:
    void signalProgram_data();
    void signalProgram();
};

void TestProgramFixture::signalProgram_data()
{
    QTest::addColumn<bool>("running");
    QTest::newRow("running program") << true;
    // QProcess names no process once its program has ended.
    QTest::newRow("ended program") << false;
}

void TestProgramFixture::signalProgram()
{
    QFETCH(bool, running);
    QProcess program;
    program.start(QStringLiteral("/bin/sleep"), {QStringLiteral("30")});
    QVERIFY(program.waitForStarted());
    if (!running) {
        program.kill();
        QVERIFY(program.waitForFinished());
    }
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // Only what a child of a forked process may do: a group of its own,
        // the signal, a moment for a stray one to arrive, the answer.
        ::setpgid(0, 0);
        const bool wasSent = ProgramFixture::signalProgram(program, SIGTERM);
        ::usleep(200000);
        ::_exit(wasSent ? 1 : 0);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFEXITED(status), qPrintable(QStringLiteral("the signalling child ended by signal %1")
                                               .arg(WIFSIGNALED(status) ? WTERMSIG(status) : -1)));
    QCOMPARE(WEXITSTATUS(status) == 1, running);
    if (running) {
        QVERIFY(program.waitForFinished());
        QCOMPARE(program.exitStatus(), QProcess::CrashExit);
    }
}

QTEST_GUILESS_MAIN(TestProgramFixture)
#include "tst_program_fixture.moc"
