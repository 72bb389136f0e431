// Hand-overs of core/lib/ThreadHandOver.h. In a thread-sanitizer build a
// report makes the sanitizer's exit status fail this test, so the cases here
// are the ones that once were reported: a caller that uses its stack again
// after a blocking call, and a thread that has started a child process.
#include "ThreadHandOver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QEvent>
#include <QProcess>
#include <QTest>
#include <QThread>

#include <cstdint>
#include <iterator>
#include <thread>

class TestThreadHandOver : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void callerReusesItsStackAfterTheCall();
    void droppedCallReleasesTheCaller();
    void handOverAfterAChildProcess();
};

namespace {

// Writes a stretch of this thread's stack below the caller's frame, where the
// frames of a call it has just returned from lay, word by word, each write
// one the thread sanitizer checks.
Q_NEVER_INLINE void scribbleOnTheStack(int round)
{
    std::uint64_t stretch[8 * 1024];
    // Seen from outside, so the writes are neither left out nor taken for
    // writes to a variable no other thread can reach.
    asm volatile("" : : "r"(stretch) : "memory");
    volatile std::uint64_t* const words = stretch;
    for (std::size_t i = 0; i < std::size(stretch); ++i)
        words[i] = std::uint64_t(round);
}

} // namespace

void TestThreadHandOver::callerReusesItsStackAfterTheCall()
{
    QThread thread;
    auto* target = new QObject;
    target->moveToThread(&thread);
    connect(&thread, &QThread::finished, target, &QObject::deleteLater);
    thread.start();

    // As the RUN tab's controller does it: a call into the other thread, then
    // on with other work on the same stack, again and again. The work's
    // results are the caller's to read once the call has returned.
    QList<int> seen;
    QList<QThread*> ranIn;
    for (int round = 1; round <= 20; ++round) {
        int value = 0;
        QThread* where = nullptr;
        ThreadHandOver::blockingCall(target, [&value, &where, round] {
            value = round * round;
            where = QThread::currentThread();
        });
        seen.append(value);
        ranIn.append(where);
        scribbleOnTheStack(round);
    }

    QList<int> squares;
    for (int round = 1; round <= 20; ++round)
        squares.append(round * round);
    QCOMPARE(seen, squares);
    QCOMPARE(ranIn, QList<QThread*>(20, &thread));

    thread.quit();
    QVERIFY(thread.wait(30000));
}

void TestThreadHandOver::droppedCallReleasesTheCaller()
{
    // The target lives in this thread, which takes no events while the call
    // waits, and drops the call from its queue instead, as deleting the
    // target does: the caller must not wait for a call that can no longer come.
    QObject target;
    QAtomicInt ran = 0;
    QAtomicInt returned = 0;
    std::thread caller([&target, &ran, &returned] {
        ThreadHandOver::blockingCall(&target, [&ran] { ran.storeRelease(1); });
        returned.storeRelease(1);
    });
    while (returned.loadAcquire() == 0) {
        QCoreApplication::removePostedEvents(&target, QEvent::MetaCall);
        QThread::msleep(1);
    }
    caller.join();
    QCOMPARE(ran.loadAcquire(), 0);
    // Nothing left behind that could still run it.
    QCoreApplication::sendPostedEvents(&target);
    QCOMPARE(ran.loadAcquire(), 0);
}

// QProcess starts its child the vfork way, and the thread sanitizer's own
// bookkeeping for that child once switched off every later check and
// synchronisation of the starting thread, so the next hand-over from it was
// reported as a race (tests/sanitizers/ChildProcessClone.cpp).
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
