#include "PoolJobs.h"

#include <QCoreApplication>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>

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
        instance->setMaxThreadCount(std::max(1, QThread::idealThreadCount() - 1));
    }
    return instance;
}

void PoolJobs::lowerThisThread()
{
    // Linux keeps the nice value per thread; the pool's threads serve only
    // these jobs, so a thread is lowered once and stays so.
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        setpriority(PRIO_PROCESS, 0, std::min(current + jobNiceIncrement, 19));
}
