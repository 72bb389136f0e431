#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <hdf5.h>

#include <atomic>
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
//
// A full disk must not cost the run: HDF5 writes its superblock and headers
// in place at every flush, also when the chunks they point to could not be
// written, and a file flushed that way no longer opens. So the worker holds
// space ahead of the file's end (`spaceReserve` bytes, allocated on disk
// without growing the file) and stops accepting records, with one last
// flush, as soon as it cannot hold that much any longer: the end of the run
// then still fits. A file-size limit of the process counts as the end of the
// disk. Should a write fail all the same, nothing more is written into the
// file from then on.
class LogFileWorker
{
public:
    enum class State {
        Writing,        // records go into the file
        OutOfSpace,     // no more records; the end of the run still fits in the reserve
        Failed,         // a write failed: nothing more goes into the file
    };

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
    // A new file is being written: `file` is open, nothing is held for it yet.
    // Takes the HDF5 lock. From now on appends check the space left.
    void beginFile(hid_t file, qint64 spaceReserve);
    // The file is closed: the space still held beyond its end is given back.
    // Call after H5Fclose; nothing may be queued for the file any more.
    void endFile();
    // What happens to the records queued from now on. Any thread.
    State state() const { return currentState.load(std::memory_order_acquire); }
    // Makes sure the reserve is held now; false (and OutOfSpace) when it
    // cannot be. Call while nothing is queued; takes the HDF5 lock.
    bool checkSpace();
    // Why the state left Writing (a system error text), once it has.
    QString stateReason() const;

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
    // Called by the file thread, HDF5 lock held, before an append: false when
    // the reserve ahead of the file's end can no longer be kept.
    bool keepReserve();
    void enterState(State state, const QString& reason);

    mutable std::mutex mutex;
    std::condition_variable wake;    // the file thread: a job or the end
    std::condition_variable done;    // drain() and a full queue: a job finished
    std::deque<Job> jobs;
    QList<QByteArray> spare;
    QString fileName;
    size_t queuedBytes = 0;
    bool busy = false;
    bool ending = false;
    bool warnedFull = false;
    std::atomic<State> currentState{State::Writing};
    QString reason;
    // The file being written (-1 when none), its descriptor for the space
    // checks, the reserve, and the end of the space held on disk for it.
    hid_t fileId = -1;
    int fileDescriptor = -1;
    qint64 reserve = 0;
    qint64 heldUntil = 0;
    bool allocationUnsupported = false;
    std::thread thread;
};
