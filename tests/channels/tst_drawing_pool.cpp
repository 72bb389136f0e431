// The drawing pool a plot's draw shares its long passes out to: every part
// done once, no more threads at once than set, the same few threads from
// draw to draw, and those below the calling thread's priority.

#include "DrawingPool.h"

#include <QMutex>
#include <QSet>
#include <QtTest>

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <vector>

class TestDrawingPool : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { DrawingPool::setThreads(0); }
    void everyPartOnceOnTheSameFewThreads_data();
    void everyPartOnceOnTheSameFewThreads();
    void poolThreadsRunBelowTheCaller();
};

void TestDrawingPool::everyPartOnceOnTheSameFewThreads_data()
{
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("parts");
    QTest::newRow("one thread") << 1 << 16;
    QTest::newRow("two threads") << 2 << 16;
    QTest::newRow("four threads") << 4 << 64;
    QTest::newRow("four threads, fewer parts") << 4 << 2;
    QTest::newRow("more than the pool has") << 16 << 64;
}

void TestDrawingPool::everyPartOnceOnTheSameFewThreads()
{
    QFETCH(int, threads);
    QFETCH(int, parts);
    DrawingPool::setThreads(threads);
    const int allowed = std::min(threads, int(DrawingPool::kMaxThreads));
    QCOMPARE(DrawingPool::threads(), allowed);

    QSet<pid_t> seen;
    QMutex mutex;
    std::atomic<int> active{0};
    std::atomic<int> mostActive{0};
    for (int draw = 0; draw < 20; ++draw) {
        std::vector<std::atomic<int>> calls(static_cast<size_t>(parts));
        DrawingPool::run(parts, [&](int part) {
            const int now = active.fetch_add(1) + 1;
            int most = mostActive.load();
            while (now > most && !mostActive.compare_exchange_weak(most, now)) {
            }
            // Some work, so that the threads meet.
            volatile double sum = 0.0;
            for (int i = 0; i < 20000; ++i)
                sum = sum + i * 0.5;
            {
                QMutexLocker lock(&mutex);
                seen.insert(::gettid());
            }
            calls[size_t(part)].fetch_add(1);
            active.fetch_sub(1);
        });
        for (int part = 0; part < parts; ++part)
            QCOMPARE(calls[size_t(part)].load(), 1);
    }
    QVERIFY2(mostActive.load() <= std::min(allowed, parts), qPrintable(QString::number(mostActive.load())));
    // Twenty draws on the same threads: the caller and the pool's few, which
    // it keeps (a thread per draw would show as new ones).
    const int threadsEver = allowed == 1 ? 1 : DrawingPool::kMaxThreads;
    QVERIFY2(seen.size() <= threadsEver, qPrintable(QString::number(seen.size())));
    // Alone, the caller draws every part itself. With helpers it takes what
    // they leave: on a busy machine a helper started first may take the few
    // parts of a draw before the caller comes to them, draw after draw.
    if (allowed == 1)
        QCOMPARE(seen, QSet<pid_t>{::gettid()});
}

void TestDrawingPool::poolThreadsRunBelowTheCaller()
{
    DrawingPool::setThreads(DrawingPool::kMaxThreads);
    errno = 0;
    const int callerNice = ::getpriority(PRIO_PROCESS, 0);
    QCOMPARE(errno, 0);
    std::map<pid_t, int> niceOf;
    QMutex mutex;
    for (int draw = 0; draw < 20; ++draw) {
        DrawingPool::run(32, [&](int) {
            volatile double sum = 0.0;
            for (int i = 0; i < 20000; ++i)
                sum = sum + i * 0.5;
            const int nice = ::getpriority(PRIO_PROCESS, 0);
            QMutexLocker lock(&mutex);
            niceOf[::gettid()] = nice;
        });
    }
    QVERIFY(niceOf.count(::gettid()) == 1);
    QCOMPARE(niceOf[::gettid()], callerNice);
    for (const auto& [thread, nice] : niceOf)
        if (thread != ::gettid())
            QCOMPARE(nice, std::min(callerNice + DrawingPool::kNiceIncrement, 19));
}

QTEST_GUILESS_MAIN(TestDrawingPool)
#include "tst_drawing_pool.moc"
