#pragma once

#include <QString>

#include <atomic>

// The mark that a run file is being written: a lock on the file itself that
// its writer holds from the moment the file exists until its run is stored
// (the end of STOP), so that no other program on the same runs folder (a
// second instance in another session, a second board sharing one home) takes
// it for an interrupted run or offers it for deletion, and a program that
// writes into another run's file (the recovery) holds it while it writes.
//
// An open-file-description lock: it belongs to this handle alone, so the
// library opening and closing the same file in this process (a read of the
// run, a check that it is readable) never lets it go, and it goes by itself
// when the program ends, however it ends. A second handle of this program
// sees the lock as any other program does.
//
// The library's own file locking is not used: it is held only while the
// library has the file open (not while the row is stored after the file is
// closed), a program that has it switched off ignores it, and a refused open
// cannot be told from a damaged file.
class RunFileLock
{
public:
    enum class Result {
        taken,
        heldElsewhere, // another writer holds it
        // No lock here (the file cannot be opened for writing, or its file
        // system has no locks); `error` says why.
        notTaken,
    };

    RunFileLock() = default;
    ~RunFileLock() { release(); }
    RunFileLock(const RunFileLock&) = delete;
    RunFileLock& operator=(const RunFileLock&) = delete;
    // The lock changes hands without being let go (the writer's lock kept
    // until the run's row is stored).
    RunFileLock(RunFileLock&& other) noexcept : fd(other.fd.exchange(-1, std::memory_order_acq_rel)) {}
    RunFileLock& operator=(RunFileLock&& other) noexcept;

    // Makes `path`, which must not exist yet, empty, and takes its lock
    // before anything is written into it. `error` is the system's error
    // number when it fails (EEXIST: the name is taken). A file system
    // without locks leaves the file made and unlocked (`taken` false): a run
    // is not refused for that.
    bool create(const QString& path, int* error, bool* taken = nullptr);
    // Takes the lock of an existing file, for as long as this lives or until
    // release().
    Result take(const QString& path, int* error = nullptr);
    // Any thread: the writer takes the lock in the run thread, the end of
    // STOP lets it go from the GUI thread.
    void release();
    bool held() const { return fd.load(std::memory_order_acquire) >= 0; }

    // Whether a writer holds the lock of `path` now (another program, or
    // another handle of this one). A file that cannot be opened is not held.
    static bool heldElsewhere(const QString& path);

    // Deletes the run file `path` while holding its lock, so that no writer
    // loses the file it records into: a file a writer holds stays.
    enum class Removal {
        removed, // gone (or was not there)
        beingWritten,
        failed, // the system refused (no rights, a read-only medium)
    };
    static Removal remove(const QString& path);

private:
    std::atomic<int> fd{-1};
};
