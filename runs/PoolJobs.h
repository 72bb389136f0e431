#pragma once

#include "lib/ThreadHandOver.h"

#include <QList>
#include <QRunnable>
#include <QSemaphore>
#include <QThreadPool>

#include <functional>

// Jobs of a recalculation on the thread pool. Each job writes only what is
// its own: lists of its own (a frequency input's vector, gaps and holes; a
// table's columns), or its own range of lists it shares with the other
// pieces of one loop (inPieces); it reads nothing another job writes. The
// thread that queued them waits for all of them before anything reads what
// they wrote; that is mostly the step that queued them, but the frequency
// inputs' jobs a load starts as soon as a table is read outlive the load and
// are waited for (or let go) by the calculation that takes their vectors.
// Waits only for its own jobs, not for the pool; while it waits, it runs
// those of its jobs that no pool thread has taken yet, so the waiting
// thread's core computes instead of idling (one pool thread on a two-core
// board would otherwise run every job of a step alone).
//
// A run may be recalculated while another one records: the pool's threads run
// below the run thread's priority (nice + `jobNiceIncrement`; the pool serves
// only these jobs) and the pool leaves it a core of its own, so a long
// recalculation never makes the run thread miss its cycles. A job run by the
// waiting thread keeps that thread's priority: it is the work the thread
// would otherwise do in sequence.
class PoolJobs
{
public:
    PoolJobs() = default;
    PoolJobs(const PoolJobs&) = delete;
    PoolJobs& operator=(const PoolJobs&) = delete;
    ~PoolJobs() { wait(); }

    void queue(std::function<void()> job);
    // Runs here those of its jobs no pool thread has taken yet (as wait()
    // does first), so that this thread can do something else before it
    // waits for the others.
    void runUntaken();
    void wait();

    // The pool the jobs run on; the global pool while no application object exists.
    static QThreadPool* pool();
    // How many jobs the pool runs at once: a core is left to the program's
    // own threads. ZEMBO_POOL_THREADS (a test switch) gives the board's count
    // on a machine of fewer cores, where fewer jobs would hold their memory
    // at once than on the board.
    static int workerCount();
    static constexpr int jobNiceIncrement = 5;

    // part(from, to) over 0 .. n in pieces, one for each pool thread and one
    // for this thread, which waits for the others; one piece when `n` is too
    // small to share. Each piece writes only its own range of every list:
    // a sample-by-sample step gives the same values in pieces.
    static void inPieces(qsizetype n, const std::function<void(qsizetype from, qsizetype to)>& part);

private:
    class Job;
    static inline int queueToken = 0;
    QSemaphore done;
    // Owned here, not by the pool, so a job can be taken back until wait() ends.
    QList<Job*> jobs;
    QThreadPool* target = nullptr;
};
