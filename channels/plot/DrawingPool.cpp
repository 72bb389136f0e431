#include "DrawingPool.h"

#include "lib/ThreadHandOver.h"
#include "lib/ThreadPriority.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QRunnable>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

namespace {

std::atomic<int> g_threads{0};

// The threads other than the caller's; owned by the application, so they
// stop with it. Kept once started: a thread that expired would be started
// again at the next draw.
QThreadPool* pool()
{
    static QMutex mutex;
    static QPointer<QThreadPool> instance;
    QMutexLocker lock(&mutex);
    if (!instance) {
        QCoreApplication* application = QCoreApplication::instance();
        if (!application)
            return nullptr;
        instance = new QThreadPool(application);
        instance->setObjectName(QStringLiteral("drawing"));
        instance->setMaxThreadCount(DrawingPool::kMaxThreads - 1);
        instance->setExpiryTimeout(-1);
    }
    return instance;
}

// The parts of one run and the next one to take.
struct Share {
    const std::function<void(int)>* work = nullptr;
    int parts = 0;
    std::atomic<int> next{0};
    void workUntilNoneLeft()
    {
        for (int part = next.fetch_add(1); part < parts; part = next.fetch_add(1))
            (*work)(part);
    }
};

// The pool's queue and the semaphore hand the share over and back; the
// thread sanitizer sees neither (both inside Qt), so it is stated
// (lib/ThreadHandOver.h).
class Helper : public QRunnable
{
public:
    Helper(Share* share, QSemaphore* finished)
        : share(share),
          finished(finished)
    {
        setAutoDelete(false);
    }
    void run() override
    {
        // The token is the job itself: its members are what the caller
        // wrote, so none of them may be read before the hand-over.
        ThreadHandOver::acquire(this);
        ThreadPriority::lowerThisThreadOnce(DrawingPool::kNiceIncrement);
        share->workUntilNoneLeft();
        // Once the semaphore is released the caller may destroy this job:
        // nothing of it is read after the hand-over back.
        QSemaphore* done = finished;
        ThreadHandOver::release(done);
        done->release();
    }

private:
    Share* share;
    QSemaphore* finished;
};

} // namespace

int DrawingPool::threads()
{
    const int set = g_threads.load(std::memory_order_relaxed);
    return set > 0 ? set : std::clamp(QThread::idealThreadCount(), 1, kMaxThreads);
}

void DrawingPool::setThreads(int count)
{
    g_threads.store(count > 0 ? std::min(count, kMaxThreads) : 0, std::memory_order_relaxed);
}

void DrawingPool::run(int parts, const std::function<void(int part)>& work)
{
    Share share;
    share.work = &work;
    share.parts = parts;
    QThreadPool* threadPool = parts > 1 ? pool() : nullptr;
    const int helpers = threadPool ? std::min(threads(), parts) - 1 : 0;
    QSemaphore finished;
    std::vector<std::unique_ptr<Helper>> jobs;
    for (int i = 0; i < helpers; ++i)
        jobs.push_back(std::make_unique<Helper>(&share, &finished));
    for (const auto& job : jobs) {
        ThreadHandOver::release(job.get());
        threadPool->start(job.get());
    }
    share.workUntilNoneLeft();
    // A helper no thread has started yet would find no part left: taken back.
    int running = 0;
    for (const auto& job : jobs)
        running += threadPool->tryTake(job.get()) ? 0 : 1;
    finished.acquire(running);
    ThreadHandOver::acquire(&finished);
}
