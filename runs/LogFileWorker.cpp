/*
 * Moves run-file writing onto one thread fed by a queue. Callers copy records into jobs under the
 * mutex; run() takes one job at a time, releases the mutex, takes the HDF5 lock and appends or
 * flushes, checking the reserve before each append. The outcome comes back through an atomic
 * state, not through the queueing calls. beginFile and endFile bracket each file and need an
 * empty, idle queue, because the file thread reads the file's fields without the mutex. Where both
 * locks are held, the HDF5 lock is taken first.
 */
#include "LogFileWorker.h"

#include "Hdf5Lock.h"

#include <QDebug>
#include <QFile>

#include <H5PTpublic.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

LogFileWorker::LogFileWorker()
{
    // Started in the body, when every member the thread uses has been initialised.
    thread = std::thread([this] { run(); });
}

LogFileWorker::~LogFileWorker()
{
    {
        std::lock_guard<std::mutex> locker(mutex);
        // Set under the mutex, so the thread cannot miss it between testing its condition and
        // going to sleep. Jobs still queued are worked off before join returns.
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
    // Tested before this append is counted, so the queue can pass the limit by one append. The
    // caller must not hold the HDF5 lock here: the jobs that would end the wait need it.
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
    // Counted in the same locked step as the push; otherwise the file thread could subtract the
    // bytes first and wrap the unsigned total.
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
    // An empty queue is not enough: a job leaves it before it is carried out, and `busy` covers
    // that time.
    done.wait(locker, [this] { return jobs.empty() && !busy; });
}

void LogFileWorker::setFileName(const QString& name)
{
    std::lock_guard<std::mutex> locker(mutex);
    fileName = name;
}

void LogFileWorker::beginFile(hid_t file, qint64 spaceReserve)
{
    int descriptor = -1;
    {
        Hdf5Lock lock;
        void* handle = nullptr;
        // The default driver's handle is its file descriptor.
        if (H5Fget_vfd_handle(file, H5P_DEFAULT, &handle) >= 0 && handle)
            descriptor = *static_cast<int*>(handle);
    }
    // Taken after the HDF5 lock is released. Setting Writing here is also what ends a Failed
    // state, which enterState does not leave.
    std::lock_guard<std::mutex> locker(mutex);
    fileId = file;
    fileDescriptor = descriptor;
    reserve = spaceReserve;
    heldUntil = 0;
    allocationUnsupported = false;
    reason.clear();
    currentState.store(State::Writing, std::memory_order_release);
}

void LogFileWorker::endFile()
{
    std::lock_guard<std::mutex> locker(mutex);
    // The old descriptor serves only as a sign that the file had one: after the close its number
    // may belong to another file.
    if (fileDescriptor >= 0 && heldUntil > 0) {
        // The descriptor is closed with the file: give the space back by name.
        const int descriptor = ::open(QFile::encodeName(fileName).constData(), O_WRONLY | O_CLOEXEC);
        if (descriptor >= 0) {
            struct stat info;
            if (::fstat(descriptor, &info) == 0 && heldUntil > info.st_size)
                ::fallocate(descriptor, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, info.st_size,
                            heldUntil - info.st_size);
            ::close(descriptor);
        }
    }
    fileId = -1;
    fileDescriptor = -1;
    heldUntil = 0;
}

QString LogFileWorker::stateReason() const
{
    std::lock_guard<std::mutex> locker(mutex);
    return reason;
}

bool LogFileWorker::checkSpace()
{
    Hdf5Lock lock;
    return keepReserve();
}

void LogFileWorker::enterState(State state, const QString& why)
{
    std::lock_guard<std::mutex> locker(mutex);
    // Failed is final for this file, while OutOfSpace can still turn into Failed. The caller must
    // not hold the mutex, which is not recursive.
    if (currentState.load(std::memory_order_relaxed) == State::Failed)
        return;
    reason = why;
    currentState.store(state, std::memory_order_release);
}

bool LogFileWorker::keepReserve()
{
    if (fileId < 0 || reserve <= 0)
        return true;
    hsize_t size = 0;
    haddr_t allocated = 0;
    qint64 end = 0;
    if (H5Fget_filesize(fileId, &size) >= 0)
        end = qint64(size);
    // The larger value counts, so space the library has assigned but not yet written is not taken
    // for free.
    if (H5Fget_eoa(fileId, &allocated) >= 0 && qint64(allocated) > end)
        end = qint64(allocated);
    const qint64 needed = end + reserve;

    rlimit limit;
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && needed > qint64(limit.rlim_cur)) {
        enterState(State::OutOfSpace, QStringLiteral("the file-size limit of %1 bytes is reached")
                                          .arg(qint64(limit.rlim_cur)));
        return false;
    }
    // With a reserve of 10 MiB, a first call at end 0 holds space up to 20 MiB; calls return here
    // until the end passes 10 MiB.
    if (needed <= heldUntil)
        return true;
    if (!allocationUnsupported && fileDescriptor >= 0) {
        // Two reserves at a time, so this runs once per reserve of growth;
        // near the end of the disk one is enough.
        for (const qint64 target : {end + 2 * reserve, needed}) {
            if (::fallocate(fileDescriptor, FALLOC_FL_KEEP_SIZE, end, target - end) == 0) {
                heldUntil = target;
                return true;
            }
            // A full disk or quota is worth a second try with the smaller target; another error
            // would meet that one too.
            if (errno != ENOSPC && errno != EDQUOT)
                break;
        }
        const int error = errno;
        if (error != EOPNOTSUPP && error != ENOSYS) {
            enterState(State::OutOfSpace, QString::fromLocal8Bit(std::strerror(error)));
            return false;
        }
        allocationUnsupported = true;
    }
    // A file system that cannot hold space ahead: its free space instead,
    // looked at again after every eighth of a reserve of growth.
    const qint64 slack = reserve / 8;
    struct statvfs info;
    if (fileDescriptor >= 0 && ::fstatvfs(fileDescriptor, &info) == 0
        && qint64(info.f_bavail) * qint64(info.f_frsize) < reserve + slack) {
        enterState(State::OutOfSpace, QString::fromLocal8Bit(std::strerror(ENOSPC)));
        return false;
    }
    // No space is held here; this marks where to look again. With a reserve of 8 MiB, 9 MiB must
    // be free, so 1 MiB of growth still leaves 8 if nothing else fills the disk.
    heldUntil = needed + slack;
    return true;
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
        // Released for the whole job: callers can go on queueing, and enterState takes this mutex
        // itself.
        locker.unlock();

        // Only this thread changes the state while jobs run (beginFile and
        // endFile come when nothing is queued).
        const State before = currentState.load(std::memory_order_acquire);
        bool ok = true;
        // Out of space, flushes still run and only appends are dropped; after a failure both are.
        bool dropped = before == State::Failed || (!job.flush && before == State::OutOfSpace);
        bool spaceEnded = false;
        if (!dropped) {
            Hdf5Lock lock;
            if (job.flush) {
                ok = H5Fflush(job.id, H5F_SCOPE_LOCAL) >= 0;
            } else if (!keepReserve()) {
                // What was accepted goes to disk now, within the reserve.
                dropped = true;
                spaceEnded = true;
                // The job's id names a table here, so the flush goes to the file's own id.
                if (fileId >= 0)
                    ok = H5Fflush(fileId, H5F_SCOPE_LOCAL) >= 0;
            } else {
                ok = H5PTappend(job.id, job.count, job.bytes.constData()) >= 0;
            }
        }
        if (!ok) {
            const int error = errno;
            enterState(State::Failed, QString::fromLocal8Bit(std::strerror(error ? error : EIO)));
        }

        locker.lock();
        if (spaceEnded)
            qDebug().noquote() << QStringLiteral("Recording stopped, no space left for run file ") + fileName + ": "
                                      + reason;
        if (!ok) {
            qDebug().noquote() << (job.flush || spaceEnded ? QStringLiteral("Error flushing run file ")
                                                           : QStringLiteral("Error writing log frame to run file "))
                                      + fileName + QStringLiteral("; nothing more is written into it");
        }
        if (!job.flush) {
            // Dropped appends pass here too, so a caller waiting on a full queue is let go even
            // when nothing is written.
            queuedBytes -= size_t(job.bytes.size());
            if (spare.size() < maxSpareBuffers)
                spare.append(std::move(job.bytes));
        }
        busy = false;
        if (jobs.empty())
            warnedFull = false;
        // drain() and a full queue wait here on different conditions; waking just one could pick
        // the waiter whose condition does not hold yet.
        done.notify_all();
    }
}
