// The recalculation's jobs on the thread pool: a waiting thread runs the jobs
// of its own step that no pool thread has taken, keeping its own priority,
// while the pool's threads run theirs below it.
#include "PoolJobs.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QSet>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>

namespace {

int niceOfThisThread()
{
    errno = 0;
    const int value = getpriority(PRIO_PROCESS, 0);
    return errno == 0 ? value : -100;
}

} // namespace

class TestPoolJobs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Every pool thread held by a job of another step: the waiting thread runs
    // its own jobs itself, at its own priority, each exactly once.
    void waitingThreadRunsJobsNoPoolThreadTook()
    {
        QThreadPool* pool = PoolJobs::pool();
        const int threads = pool->maxThreadCount();
        QSemaphore started;
        QSemaphore release;
        int poolNice = -100;
        QMutex niceMutex;
        PoolJobs holders;
        for (int i = 0; i < threads; ++i) {
            holders.queue([&] {
                {
                    QMutexLocker lock(&niceMutex);
                    poolNice = niceOfThisThread();
                }
                started.release();
                // Bounded, so a fault here fails the test instead of hanging it.
                release.tryAcquire(1, 20000);
            });
        }
        QVERIFY(started.tryAcquire(threads, 20000));

        const int niceBefore = niceOfThisThread();
        QThread* self = QThread::currentThread();
        QList<int> runs(8, 0);
        QList<QThread*> ranIn(8, nullptr);
        {
            PoolJobs jobs;
            for (int i = 0; i < runs.size(); ++i) {
                jobs.queue([&runs, &ranIn, i] {
                    ++runs[i];
                    ranIn[i] = QThread::currentThread();
                });
            }
            jobs.wait();
            // A second wait (and the destructor) finds nothing left to run.
            jobs.wait();
        }
        // Run before the wait, the same jobs run here, each once, and the
        // wait has none left.
        QList<int> before(8, 0);
        {
            PoolJobs jobs;
            for (int i = 0; i < before.size(); ++i)
                jobs.queue([&before, i] { ++before[i]; });
            jobs.runUntaken();
            for (int i = 0; i < before.size(); ++i)
                QCOMPARE(before.at(i), 1);
            jobs.wait();
        }
        release.release(threads);
        holders.wait();

        for (int i = 0; i < runs.size(); ++i) {
            QCOMPARE(runs.at(i), 1);
            QCOMPARE(ranIn.at(i), self);
        }
        for (int i = 0; i < before.size(); ++i)
            QCOMPARE(before.at(i), 1);
        QCOMPARE(niceOfThisThread(), niceBefore);
        QCOMPARE(poolNice, std::min(niceBefore + PoolJobs::jobNiceIncrement, 19));
    }

    // Jobs free to run anywhere all run once, whichever thread takes them,
    // and wait() returns only after the last one has ended, also when the
    // waiting thread ran those no pool thread had taken first.
    void waitReturnsAfterEveryJob()
    {
        for (int round = 0; round < 40; ++round) {
            QList<int> values(64, 0);
            PoolJobs jobs;
            for (int i = 0; i < values.size(); ++i) {
                jobs.queue([&values, i] {
                    if (i % 7 == 0)
                        QThread::usleep(200);
                    values[i] = i + 1;
                });
            }
            if (round % 2 == 1)
                jobs.runUntaken();
            jobs.wait();
            for (int i = 0; i < values.size(); ++i)
                QCOMPARE(values.at(i), i + 1);
        }
    }

    // A step split into pieces visits every sample exactly once, in ranges
    // that meet end to end; a list long enough to share is shared with the
    // pool, and one too short stays one piece on the calling thread.
    void piecesCoverEverySampleOnce_data()
    {
        QTest::addColumn<qsizetype>("n");
        QTest::addColumn<bool>("shared");
        QTest::newRow("none") << qsizetype(0) << false;
        QTest::newRow("one") << qsizetype(1) << false;
        QTest::newRow("below two pieces") << qsizetype(32767) << false;
        QTest::newRow("two pieces") << qsizetype(32768) << true;
        QTest::newRow("ten minutes at 1000 Hz") << qsizetype(600001) << true;
    }
    void piecesCoverEverySampleOnce()
    {
        QFETCH(qsizetype, n);
        QFETCH(bool, shared);
        QList<int> visits(n, 0);
        int* const counts = visits.data();
        QMutex mutex;
        QList<std::pair<qsizetype, qsizetype>> ranges;
        QSet<QThread*> threads;
        PoolJobs::inPieces(n, [&](qsizetype from, qsizetype to) {
            for (qsizetype k = from; k < to; ++k)
                ++counts[k];
            QMutexLocker lock(&mutex);
            ranges.append({from, to});
            threads.insert(QThread::currentThread());
        });
        QVERIFY(std::all_of(visits.cbegin(), visits.cend(), [](int v) { return v == 1; }));
        std::sort(ranges.begin(), ranges.end());
        qsizetype reached = 0;
        for (const auto& [from, to] : std::as_const(ranges)) {
            QCOMPARE(from, reached);
            QVERIFY(to > from);
            reached = to;
        }
        QCOMPARE(reached, n);
        QCOMPARE(ranges.size() > 1, shared);
        if (!shared)
            QVERIFY(threads.isEmpty() || threads == QSet<QThread*>{QThread::currentThread()});
    }
};

QTEST_GUILESS_MAIN(TestPoolJobs)
#include "tst_pool_jobs.moc"
