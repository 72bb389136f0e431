#include "LogFileWorker.h"

#include "Hdf5Lock.h"

#include <QDebug>

#include <H5PTpublic.h>

#include <cstring>

LogFileWorker::LogFileWorker()
{
    thread = std::thread([this] { run(); });
}

LogFileWorker::~LogFileWorker()
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        ending = true;
    }
    wake.notify_all();
    thread.join();
}

void LogFileWorker::queueAppend(hid_t table, const char* records, size_t count, size_t recordSize)
{
    if (count == 0)
        return;
    const size_t size = count * recordSize;
    std::unique_lock<std::mutex> locker(mutex);
    if (queuedBytes > maxQueuedBytes) {
        if (!warnedFull) {
            warnedFull = true;
            qDebug() << "Run file writing is behind by more than" << (maxQueuedBytes >> 20)
                     << "MiB; recording waits for it";
        }
        done.wait(locker, [this] { return queuedBytes <= maxQueuedBytes; });
    }
    Job job;
    job.id = table;
    job.count = count;
    if (!spare.isEmpty())
        job.bytes = spare.takeLast();
    locker.unlock();
    // The copy happens outside the lock, so the file thread never waits on it.
    job.bytes.resize(qsizetype(size));
    std::memcpy(job.bytes.data(), records, size);
    locker.lock();
    queuedBytes += size;
    jobs.push_back(std::move(job));
    locker.unlock();
    wake.notify_one();
}

void LogFileWorker::queueFlush(hid_t file)
{
    Job job;
    job.id = file;
    job.flush = true;
    {
        std::lock_guard<std::mutex> locker(mutex);
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void LogFileWorker::drain()
{
    std::unique_lock<std::mutex> locker(mutex);
    done.wait(locker, [this] { return jobs.empty() && !busy; });
}

void LogFileWorker::setFileName(const QString& name)
{
    std::lock_guard<std::mutex> locker(mutex);
    fileName = name;
}

void LogFileWorker::run()
{
    std::unique_lock<std::mutex> locker(mutex);
    for (;;) {
        wake.wait(locker, [this] { return ending || !jobs.empty(); });
        if (jobs.empty())
            return; // ending, and nothing left to write
        Job job = std::move(jobs.front());
        jobs.pop_front();
        busy = true;
        locker.unlock();

        bool ok = true;
        {
            Hdf5Lock lock;
            if (job.flush)
                ok = H5Fflush(job.id, H5F_SCOPE_LOCAL) >= 0;
            else
                ok = H5PTappend(job.id, job.count, job.bytes.constData()) >= 0;
        }

        locker.lock();
        if (!ok) {
            qDebug().noquote() << (job.flush ? QStringLiteral("Error flushing run file ")
                                             : QStringLiteral("Error writing log frame to run file ")) + fileName;
        }
        if (!job.flush) {
            queuedBytes -= size_t(job.bytes.size());
            if (spare.size() < maxSpareBuffers)
                spare.append(std::move(job.bytes));
        }
        busy = false;
        if (jobs.empty())
            warnedFull = false;
        done.notify_all();
    }
}
