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
// before ended. One helper at a time passes over the next block (judges its
// samples without making them: a decoder judges each word by the ones
// around it) and keeps where it starts; any helper then makes a block that
// was passed over, from its start, beside the others. A helper alone reads
// the next block whole instead, when the filter makes none itself: passing
// over and making again cost more than the reading, which pays only where
// another thread makes the blocks meanwhile. The filter makes a
// block itself when it was passed over and no helper has taken it, and
// reads it straight from the source while no helper is there. The backward
// pass's blocks are claimed in one order, from the highest down, by
// whichever thread comes first: the filter claims the block it needs when
// no helper has, and waits only for a block a helper is making. A helper
// runs the forward filter over its block again as well, from the state
// the forward pass kept at the block's start: the filter's thread then
// runs only the backward filter over it, one chain of results where it ran
// two side by side, the longest part of the backward pass. A helper
// stops when every block is claimed or the filter is done, and the helpers
// hold at most `buffers` blocks, so they never run far ahead of the
// filter's memory.
// The same block is made the same way by any thread: the results are the
// same bits whoever made it.
class BlocksMadeAhead
{
public:
    // Makes block `block` of the backward pass (of `blockSamples` samples,
    // fewer for the last) into the first two arrays, and runs the forward
    // filter over it again into the other two (the weight of each step and
    // the filtered value), from the state the forward pass kept for it: the
    // filtering thread then runs only the backward filter over the block.
    // Runs on a helping thread: it may read only what the filtering thread
    // no longer changes.
    using Make = std::function<void(qsizetype block, double* times, double* values, double* weights,
                                    double* filtered)>;
    // Passes over the forward pass's block `block`, the next one, in the
    // source itself: keeps where it starts (for `positions` blocks at most)
    // and returns how many samples it holds, up to `blockSamples`: fewer only
    // at the end. With arrays, makes the block into them as well (read). Runs
    // on one helping thread at a time.
    using PassOver = std::function<qsizetype(qsizetype block, double* times, double* values)>;
    // Makes the forward pass's block `block`, passed over before, of `count`
    // samples, into the two arrays, from where it starts.
    using MakeForward = std::function<void(qsizetype block, qsizetype count, double* times, double* values)>;
    static constexpr int buffers = 4;
    // How many blocks' starts are kept: the passing over runs no further
    // ahead of the block the filter has.
    static constexpr int positions = 8;
    // How the filter has the forward pass's next block.
    enum class Next
    {
        made,     // a helper made it: in its buffer until release()
        makeHere, // passed over: the filter makes it from where it starts
        readHere, // the filter reads it from the source, then tells readHere()
    };

    // In the filtering thread.
    // The job that filters has started: a helper that comes now waits for
    // its blocks (or its end) rather than leaving at once.
    void begin();
    // The forward pass's blocks may be passed over and made, from the
    // next one on.
    void offerForward(qsizetype blockSamples, PassOver passOver, MakeForward make);
    // The forward pass's next block, waiting while a helper passes over it
    // or makes it: made, its arrays and count are in `times`, `values` and
    // `got` until `release(buffer)`; to be made here, its count is in `got`.
    Next takeNext(double** times, double** values, qsizetype* got, int* buffer);
    void readHere(qsizetype got);
    // The forward pass is over; blocks 0 .. blocks - 1 may be made for the
    // backward pass, from `blocks - 1` down.
    void offer(qsizetype blocks, qsizetype blockSamples, Make make);
    // Whether a helper made block `block` (waiting while it makes it):
    // then its arrays are in `times`, `values`, `weights` and `filtered`
    // until `release(buffer)`. False: the caller claimed it and makes it
    // itself.
    bool takeMade(qsizetype block, double** times, double** values, double** weights, double** filtered,
                  int* buffer);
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
    // -1 when none is free. A block of the backward pass needs the forward
    // filter's arrays as well.
    int freeBuffer() const;
    void takeBuffer(int buffer, bool filtering);
    // The forward pass's next block passed over (or read) by the thread
    // that held the source, `got` samples, made into `buffer` (-1: not made).
    void notePassed(qsizetype got, int buffer);

    std::mutex mutex;
    std::condition_variable changed;
    bool begun = false;
    bool finished = false;
    int helping = 0;
    qsizetype blockSamples = 0;
    // Forward pass: whether it is on, whether its source has reached its
    // end, and whether a thread is passing over a block or reading it.
    PassOver passOver;
    MakeForward makeForward;
    bool forward = false;
    bool forwardEnded = false;
    bool passing = false;
    // Blocks passed over (or read by the filter), the next one to be made,
    // and the next one the filter takes.
    qsizetype passed = 0;
    qsizetype claimed = 0;
    qsizetype taken = 0;
    // Per block passed over: its count, and the buffer a helper made it
    // into (-1 while not made).
    QList<qsizetype> passedCount;
    QList<int> madeForward;
    // Backward pass.
    bool offered = false;
    Make make;
    // The highest block nobody has claimed; -1 when all are.
    qsizetype nextUnclaimed = -1;
    // Per block: the buffer the helper made it into, -1 while not made.
    QList<int> madeInto;
    QList<double> times[buffers];
    QList<double> values[buffers];
    QList<double> weights[buffers];
    QList<double> filtered[buffers];
    bool free[buffers] = {true, true, true, true};
};
