#pragma once
// Other threads making blocks of samples for a filter that reads them twice.

#include <QList>

#include <condition_variable>
#include <functional>
#include <mutex>

// VariableSamplingIIR::filterSourceToGrid makes its samples twice: once for
// the forward pass, block after block from the first, then again block by
// block, from the last block down, for the backward pass. Making a block
// (decoding a roller's capture words) costs more than filtering it and
// needs nothing of the filter's results, so threads that have nothing else
// to do (a free pool thread, the GUI thread waiting for a roller's job) make
// the blocks into buffers of their own while the filter works through the
// ones it has.
//
// The forward pass's blocks come from one source, each from where the one
// before ended: one helper at a time reads the next, and the filter reads a
// block itself only while no helper is there. The backward pass's blocks
// are claimed in one order, from the highest down, by whichever thread comes
// first: the filter claims the block it needs when no helper has, and waits
// only for a block a helper is making. A helper stops when every block is
// claimed or the filter is done, and the helpers hold at most `buffers`
// blocks, so they never run far ahead of the filter's memory.
// The same block is made the same way by any thread: the results are the
// same bits whoever made it.
class BlocksMadeAhead
{
public:
    // Makes block `block` of the backward pass (of `blockSamples` samples,
    // fewer for the last) into the two arrays. Runs on a helping thread: it
    // may read only what the filtering thread no longer changes.
    using Make = std::function<void(qsizetype block, double* times, double* values)>;
    // Reads the forward pass's next block, up to `blockSamples` samples, into
    // the arrays of `buffer` and returns how many it read: fewer only at the
    // end. Runs on a helping thread while the filter works on earlier blocks.
    using ReadNext = std::function<qsizetype(int buffer, double* times, double* values)>;
    static constexpr int buffers = 4;

    // In the filtering thread.
    // The job that filters has started: a helper that comes now waits for
    // its blocks (or its end) rather than leaving at once.
    void begin();
    // The forward pass's blocks may be read, from the next one on.
    void offerForward(qsizetype blockSamples, ReadNext read);
    // Whether a helper read the forward pass's next block (waiting while one
    // reads it or is there to): then its arrays and its count are in `times`,
    // `values` and `got` until `release(buffer)`. False: no helper is there;
    // the caller reads the block itself, then tells `readHere`.
    bool takeNextRead(double** times, double** values, qsizetype* got, int* buffer);
    void readHere(qsizetype got);
    // The forward pass is over; blocks 0 .. blocks - 1 may be made for the
    // backward pass, from `blocks - 1` down.
    void offer(qsizetype blocks, qsizetype blockSamples, Make make);
    // Whether a helper made block `block` (waiting while it makes it):
    // then its arrays are in `times` and `values` until `release(buffer)`.
    // False: the caller claimed it and makes it itself.
    bool takeMade(qsizetype block, double** times, double** values, int* buffer);
    void release(int buffer);
    // No more blocks: a helper returns. Idempotent; every job that began
    // calls it before it ends.
    void finish();

    // In a helping thread: makes blocks while there are any to make, and
    // returns once the filter no longer needs it. Returns at once when the
    // job has not begun (its pool may not have started it: the caller then
    // runs or waits for it).
    void assist();
    // How many threads are in assist().
    int helpers();

private:
    // A free buffer, sized for a block (by the helper that takes it: the
    // filter's thread allocates nothing for a helper that never comes);
    // -1 when none is free.
    int freeBuffer() const;
    void takeBuffer(int buffer);

    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
    bool finished = false;
    int helping = 0;
    qsizetype blockSamples = 0;
    // Forward pass: whether it is on, whether its source has reached its
    // end, and whether a thread is reading from it.
    ReadNext readNext;
    bool forward = false;
    bool forwardEnded = false;
    bool sourceBusy = false;
    // The blocks claimed for reading and those the filter has, so far.
    qsizetype forwardClaimed = 0;
    qsizetype forwardTaken = 0;
    // Blocks read by helpers the filter has not taken yet, in order.
    struct Read
    {
        int buffer;
        qsizetype got;
    };
    QList<Read> readAhead;
    // Backward pass.
    bool offered = false;
    Make make;
    // The highest block nobody has claimed; -1 when all are.
    qsizetype nextUnclaimed = -1;
    // Per block: the buffer the helper made it into, -1 while not made.
    QList<int> madeInto;
    QList<double> times[buffers];
    QList<double> values[buffers];
    bool free[buffers] = {true, true, true, true};
};
