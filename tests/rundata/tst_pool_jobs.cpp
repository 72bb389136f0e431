// The recalculation's jobs on the thread pool: a waiting thread runs the jobs
// of its own step that no pool thread has taken, keeping its own priority,
// while the pool's threads run theirs below it.
#include "PoolJobs.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>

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
        release.release(threads);
        holders.wait();

        for (int i = 0; i < runs.size(); ++i) {
            QCOMPARE(runs.at(i), 1);
            QCOMPARE(ranIn.at(i), self);
        }
        QCOMPARE(niceOfThisThread(), niceBefore);
        QCOMPARE(poolNice, std::min(niceBefore + PoolJobs::jobNiceIncrement, 19));
    }

    // Jobs free to run anywhere all run once, whichever thread takes them,
    // and wait() returns only after the last one has ended.
    void waitReturnsAfterEveryJob()
    {
        for (int round = 0; round < 20; ++round) {
            QList<int> values(64, 0);
            PoolJobs jobs;
            for (int i = 0; i < values.size(); ++i) {
                jobs.queue([&values, i] {
                    if (i % 7 == 0)
                        QThread::usleep(200);
                    values[i] = i + 1;
                });
            }
            jobs.wait();
            for (int i = 0; i < values.size(); ++i)
                QCOMPARE(values.at(i), i + 1);
        }
    }
};

QTEST_GUILESS_MAIN(TestPoolJobs)
#include "tst_pool_jobs.moc"
