#include "PoolJobs.h"

#include "PlatformMode.h"
#include "lib/ThreadPriority.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <algorithm>

QThreadPool* PoolJobs::pool()
{
    static QMutex mutex;
    static QPointer<QThreadPool> instance;
    QMutexLocker lock(&mutex);
    if (!instance) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return QThreadPool::globalInstance();
        // Owned by the application, so it is stopped with it like the global pool.
        instance = new QThreadPool(application);
        instance->setObjectName(QStringLiteral("recalculation"));
        instance->setMaxThreadCount(workerCount());
    }
    return instance;
}

int PoolJobs::workerCount()
{
    bool given = false;
    const int asked = PlatformMode::testSwitch("ZEMBO_POOL_THREADS").toInt(&given);
    if (given && asked > 0)
        return asked;
    return std::max(1, QThread::idealThreadCount() - 1);
}

// The pool's queue and the semaphore hand the job over and back; the thread
// sanitizer sees neither (both are inside Qt), so the hand-over is stated on
// `done` (lib/ThreadHandOver.h). The job is complete before the hand-over is
// stated, and the hand-over is taken on a fixed address before the job reads
// any of its members; the captures are gone before the waiting thread goes on.
class PoolJobs::Job : public QRunnable
{
public:
    Job(std::function<void()> work, QSemaphore* finished, bool ownPool)
        : work(std::move(work)),
          finished(finished),
          ownPool(ownPool)
    {
        setAutoDelete(false);
    }
    void run() override
    {
        // Before any member: the job was built in the queueing thread.
        ThreadHandOver::acquire(&queueToken);
        if (ownPool)
            ThreadPriority::lowerThisThreadOnce(jobNiceIncrement);
        execute();
        // Read before the hand-over: once it is stated, the waiting thread
        // may delete this job, members and all.
        QSemaphore* const semaphore = finished;
        ThreadHandOver::release(semaphore);
        semaphore->release();
    }
    // In the waiting thread, taken back from the pool's queue.
    void runHere() { execute(); }

private:
    void execute()
    {
        work();
        work = nullptr;
    }
    std::function<void()> work;
    QSemaphore* finished;
    bool ownPool;
};

void PoolJobs::queue(std::function<void()> work)
{
    if (!target)
        target = pool();
    auto* job = new Job(std::move(work), &done, target != QThreadPool::globalInstance());
    jobs.append(job);
    ThreadHandOver::release(&queueToken);
    target->start(job);
}

void PoolJobs::runUntaken()
{
    // Newest first: the pool's threads take the oldest, so the two ends meet.
    for (qsizetype i = jobs.size() - 1; i >= 0; --i) {
        if (target->tryTake(jobs.at(i))) {
            jobs.at(i)->runHere();
            delete jobs.takeAt(i);
        }
    }
}

void PoolJobs::wait()
{
    if (jobs.isEmpty())
        return;
    runUntaken();
    // What is left, the pool's threads have taken: each tells its end once.
    if (!jobs.isEmpty())
        done.acquire(int(jobs.size()));
    ThreadHandOver::acquire(&done);
    qDeleteAll(jobs);
    jobs.clear();
}

void PoolJobs::inPieces(qsizetype n, const std::function<void(qsizetype from, qsizetype to)>& part)
{
    // Below this a piece costs more to hand over than it saves.
    constexpr qsizetype smallestPiece = 16384;
    const qsizetype pieces = std::clamp<qsizetype>(n / smallestPiece, 1, qsizetype(workerCount()) + 1);
    if (pieces <= 1) {
        if (n > 0)
            part(0, n);
        return;
    }
    const qsizetype step = (n + pieces - 1) / pieces;
    PoolJobs jobs;
    for (qsizetype from = step; from < n; from += step)
        jobs.queue([&part, from, to = std::min(n, from + step)] { part(from, to); });
    part(0, step);
    jobs.wait();
}
