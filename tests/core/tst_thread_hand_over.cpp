// Hand-overs of core/lib/ThreadHandOver.h from a thread that has started a
// child process before. In a thread-sanitizer build this is the case that
// once went wrong: QProcess starts its child the vfork way, and the
// sanitizer's own bookkeeping for that child switched off every later check
// and synchronisation of the starting thread, so the next hand-over from it
// was reported as a race (tests/sanitizers/ChildProcessClone.cpp). A report
// makes the sanitizer's exit status fail this test.
#include "ThreadHandOver.h"

#include <QProcess>
#include <QTest>
#include <QThread>

class TestThreadHandOver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void handOverAfterAChildProcess();
};

void TestThreadHandOver::handOverAfterAChildProcess()
{
    QThread thread;
    auto* target = new QObject;
    target->moveToThread(&thread);
    connect(&thread, &QThread::finished, target, &QObject::deleteLater);
    thread.start();

    // The same order as a run's STOP and next START in the RUN tab: the
    // other thread writes a name, this one reads it, starts a helper
    // process, and has the other thread write the next name.
    QString name;
    QString* shared = &name;
    ThreadHandOver::blockingCall(target, [shared] { *shared = QStringLiteral("first"); });
    const QString first = name;
    QCOMPARE(first, QStringLiteral("first"));

    QProcess helper;
    helper.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo started; exit 3")});
    QVERIFY(helper.waitForFinished(30000));
    QCOMPARE(helper.exitStatus(), QProcess::NormalExit);
    QCOMPARE(helper.exitCode(), 3);
    QCOMPARE(helper.readAllStandardOutput(), QByteArray("started\n"));

    ThreadHandOver::blockingCall(target, [shared] { *shared = QStringLiteral("second"); });
    QCOMPARE(name, QStringLiteral("second"));
    QCOMPARE(first, QStringLiteral("first"));

    thread.quit();
    QVERIFY(thread.wait(30000));
}

QTEST_GUILESS_MAIN(TestThreadHandOver)
#include "tst_thread_hand_over.moc"
