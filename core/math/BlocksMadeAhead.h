#pragma once
// A second thread making blocks of samples again for a filter's backward pass.

#include <QList>

#include <condition_variable>
#include <functional>
#include <mutex>

// VariableSamplingIIR::filterSourceToGrid makes its samples twice: once for
// the forward pass, then again block by block, from the last block down, for
// the backward pass. The second making is the larger half of that pass and
// needs nothing of the filter's results, so a thread that has nothing else to
// do (the GUI thread waiting for a roller's job) makes blocks below the one
// the filter is at, into buffers of its own, while the filter works.
//
// Blocks are claimed in one order, from the highest down, by whichever
// thread comes first: the filter claims the block it needs when the helper
// has not, and waits only for a block the helper is making. The helper stops
// when every block is claimed or the filter is done, and holds at most
// `buffers` blocks, so it never runs far ahead of the filter's memory.
// The same block is made the same way by either thread: the results are the
// same bits whoever made it.
class BlocksMadeAhead
{
public:
    // Makes block `block` (of `blockSamples` samples, fewer for the last)
    // into the two arrays. Runs on the helping thread: it may read only what
    // the filtering thread no longer changes.
    using Make = std::function<void(qsizetype block, double* times, double* values)>;
    static constexpr int buffers = 4;

    // In the filtering thread.
    // The job that filters has started: a helper that comes now waits for
    // its blocks (or its end) rather than leaving at once.
    void begin();
    // Blocks 0 .. blocks - 1 may be made, from `blocks - 1` down.
    void offer(qsizetype blocks, qsizetype blockSamples, Make make);
    // Whether the helper made block `block` (waiting while it makes it):
    // then its arrays are in `times` and `values` until `release(buffer)`.
    // False: the caller claimed it and makes it itself.
    bool takeMade(qsizetype block, double** times, double** values, int* buffer);
    void release(int buffer);
    // No more blocks: a helper returns. Idempotent; every job that began
    // calls it before it ends.
    void finish();

    // In the helping thread: makes blocks while there are any to make, and
    // returns once the filter no longer needs it. Returns at once when the
    // job has not begun (its pool may not have started it: the caller then
    // runs or waits for it).
    void assist();

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
    bool finished = false;
    bool offered = false;
    Make make;
    qsizetype blockSamples = 0;
    // The highest block nobody has claimed; -1 when all are.
    qsizetype nextUnclaimed = -1;
    // Per block: the buffer the helper made it into, -1 while not made.
    QList<int> madeInto;
    QList<double> times[buffers];
    QList<double> values[buffers];
    bool free[buffers] = {true, true, true, true};
};
