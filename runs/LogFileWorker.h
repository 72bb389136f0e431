#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <hdf5.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

// The file side of a recording: packet-table appends and the periodic flush
// run in a thread of their own, so the run thread only copies records into
// memory. HDF5 work waits for the process-wide HDF5 lock, which a run loading
// in the GUI thread can hold for a while; done in the run thread it stalled
// the decoding long enough to lose records from the controller.
//
// Jobs run in the order they were queued, so a table keeps arrival order and
// a flush covers every append queued before it. Buffers are recycled: after
// the first seconds of a run, queueing allocates nothing.
class LogFileWorker
{
public:
    LogFileWorker();
    ~LogFileWorker();
    LogFileWorker(const LogFileWorker&) = delete;
    LogFileWorker& operator=(const LogFileWorker&) = delete;

    // Copies `count` records of `recordSize` bytes for `table`. Waits only
    // when more than `maxQueuedBytes` are still unwritten (a file thread held
    // up for many seconds): then keeping the records beats keeping the pace.
    void queueAppend(hid_t table, const char* records, size_t count, size_t recordSize);
    void queueFlush(hid_t file);
    // Returns once every queued job is done. Call without holding the HDF5
    // lock: the jobs need it.
    void drain();

    // The file the jobs write to, for the messages of failed jobs.
    void setFileName(const QString& name);

    static constexpr size_t maxQueuedBytes = size_t(64) << 20;
    // Recycled buffers kept beyond this count are freed.
    static constexpr qsizetype maxSpareBuffers = 256;

private:
    struct Job {
        hid_t id = -1;
        bool flush = false;
        size_t count = 0;
        QByteArray bytes;
    };
    void run();

    std::mutex mutex;
    std::condition_variable wake;    // the file thread: a job or the end
    std::condition_variable done;    // drain() and a full queue: a job finished
    std::deque<Job> jobs;
    QList<QByteArray> spare;
    QString fileName;
    size_t queuedBytes = 0;
    bool busy = false;
    bool ending = false;
    bool warnedFull = false;
    std::thread thread;
};
