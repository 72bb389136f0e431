/*
 * Shares out blocks of samples between one filtering thread and the helpers inside assist(). One
 * mutex guards the counters, lists and buffer flags, while the callbacks that do the sample work
 * run with it unlocked. The filter calls begin(), offerForward(), takeNext() block by block, then
 * offer(), takeMade() from the highest block down, and finish(). A block belongs to whichever
 * thread moves claimed or nextUnclaimed past it under the lock.
 */
#include "BlocksMadeAhead.h"

#include "SampleList.h"

void BlocksMadeAhead::begin()
{
    std::lock_guard<std::mutex> lock(mutex);
    begun = true;
}

void BlocksMadeAhead::offerForward(qsizetype samples, PassOver pass, MakeForward maker)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (finished)
        return;
    passOver = std::move(pass);
    makeForward = std::move(maker);
    blockSamples = samples;
    forward = true;
    changed.notify_all();
}

BlocksMadeAhead::Next BlocksMadeAhead::takeNext(double** blockTimes, double** blockValues, qsizetype* got,
                                                int* buffer)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!forward)
        return Next::readHere;
    const qsizetype block = taken;
    for (;;) {
        // Its sample count is known by now; what is left to settle is who makes it.
        if (block < passed) {
            const int made = madeForward.at(block);
            if (made >= 0) {
                ++taken;
                *blockTimes = times[made].data();
                *blockValues = values[made].data();
                *got = passedCount.at(block);
                *buffer = made;
                return Next::made;
            }
            // Below claimed and without a buffer, a helper is at work on it, so control falls
            // through to the wait.
            if (block >= claimed) {
                // Every helper is busy: no use waiting for one.
                claimed = block + 1;
                ++taken;
                *got = passedCount.at(block);
                return Next::makeHere;
            }
        } else if (!passing && (helping == 0 || forwardEnded)) {
            // Nobody is passing over the block and nobody will: no helper is there, or the source
            // has ended.
            break;
        }
        // A helper is passing over it or making it, or is there to.
        changed.wait(lock);
    }
    // No helper passes over while this thread reads.
    passing = true;
    // Keeps helpers from making this block once readHere() has counted it as passed.
    claimed = block + 1;
    ++taken;
    return Next::readHere;
}

void BlocksMadeAhead::readHere(qsizetype got)
{
    std::lock_guard<std::mutex> lock(mutex);
    // No buffer is needed: taken is already past this block, so takeNext() does not look it up
    // again.
    notePassed(got, -1);
    changed.notify_all();
}

// Called with the lock held. Both lists grow in step with passed, so a block's number is its index
// in them. A short block ends the source: with blockSamples at 2048, a count of 2048 leaves it
// open and 500 ends it, so a source that stops exactly on a block edge gives one more block of 0
// samples.
void BlocksMadeAhead::notePassed(qsizetype got, int buffer)
{
    passing = false;
    passedCount.append(got);
    madeForward.append(buffer);
    ++passed;
    forwardEnded = got < blockSamples;
}

void BlocksMadeAhead::offer(qsizetype blocks, qsizetype samples, Make maker)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (finished)
        return;
    forward = false;
    passOver = nullptr;
    makeForward = nullptr;
    make = std::move(maker);
    blockSamples = samples;
    madeInto.fill(-1, blocks);
    // With no blocks this is -1, which together with offered tells the helpers that nothing is
    // left to do.
    nextUnclaimed = blocks - 1;
    offered = true;
    changed.notify_all();
}

bool BlocksMadeAhead::takeMade(qsizetype block, double** blockTimes, double** blockValues, double** blockWeights,
                               double** blockFiltered, int* buffer)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!offered || block >= madeInto.size())
        return false;
    // The filter can claim only the highest unclaimed block, so it must ask in descending order:
    // with nextUnclaimed at 5, asking for 5 claims it, while asking for 3 waits until a helper has
    // worked its way down to it.
    if (block == nextUnclaimed) {
        --nextUnclaimed;
        return false;
    }
    // Claimed before: by the helper, which is making it or has.
    changed.wait(lock, [&] { return madeInto.at(block) >= 0; });
    const int made = madeInto.at(block);
    *blockTimes = times[made].data();
    *blockValues = values[made].data();
    *blockWeights = weights[made].data();
    *blockFiltered = filtered[made].data();
    *buffer = made;
    return true;
}

void BlocksMadeAhead::release(int buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    free[buffer] = true;
    // A helper may be waiting for a free buffer.
    changed.notify_all();
}

void BlocksMadeAhead::finish()
{
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    forward = false;
    // The filter has taken and given back every block it waited for; the
    // buffers go with the filter rather than with the job's end.
    for (int b = 0; b < buffers; ++b) {
        // A buffer still marked as taken may be in use by a helper that is writing to it outside
        // the lock, so its arrays stay.
        if (free[b]) {
            times[b] = QList<double>();
            values[b] = QList<double>();
            weights[b] = QList<double>();
            filtered[b] = QList<double>();
        }
    }
    changed.notify_all();
}

int BlocksMadeAhead::helpers()
{
    std::lock_guard<std::mutex> lock(mutex);
    return helping;
}

int BlocksMadeAhead::freeBuffer() const
{
    for (int b = 0; b < buffers; ++b) {
        if (free[b])
            return b;
    }
    return -1;
}

void BlocksMadeAhead::takeBuffer(int buffer, bool filtering)
{
    free[buffer] = false;
    // Called with the lock held. The arrays only grow here, so a reused buffer is normally not
    // allocated again.
    if (times[buffer].size() < blockSamples) {
        SampleList::resizeForOverwrite(times[buffer], blockSamples);
        SampleList::resizeForOverwrite(values[buffer], blockSamples);
    }
    // Checked apart from times: a buffer used so far for the forward pass alone has the first two
    // arrays but not these.
    if (filtering && weights[buffer].size() < blockSamples) {
        SampleList::resizeForOverwrite(weights[buffer], blockSamples);
        SampleList::resizeForOverwrite(filtered[buffer], blockSamples);
    }
}

void BlocksMadeAhead::assist()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!begun)
        return;
    ++helping;
    for (;;) {
        enum class Work { passOver, makeForward, makeBackward } work = Work::makeBackward;
        int buffer = -1;
        // The predicate also chooses: it leaves the kind of work and the buffer in the locals. Its
        // last run is under the lock that the wait returns with, so the choice still holds below.
        changed.wait(lock, [&] {
            if (finished || (offered && nextUnclaimed < 0))
                return true;
            // Passing over comes first: every other helper waits on it.
            // Its starts are kept for `positions` blocks, and the filter
            // reads the start of the block it took after it took it.
            if (forward && !forwardEnded && !passing && passed < taken + positions - 1) {
                // With positions = 8 and taken = 3, block 9 is the last one passed over: the
                // filter's current block 2 and the seven after it.
                work = Work::passOver;
                return true;
            }
            buffer = freeBuffer();
            if (buffer < 0)
                return false;
            // An empty last block is not made here; takeNext() gives it to the filter as makeHere
            // with a count of 0.
            if (forward && claimed < passed && passedCount.at(claimed) > 0) {
                work = Work::makeForward;
                return true;
            }
            work = Work::makeBackward;
            return offered;
        });
        if (finished || (offered && nextUnclaimed < 0))
            break;
        if (work == Work::passOver) {
            passing = true;
            const qsizetype block = passed;
            // Alone, and with every block before claimed: read it whole.
            const int whole = helping == 1 && claimed == passed ? freeBuffer() : -1;
            double* t = nullptr;
            double* x = nullptr;
            if (whole >= 0) {
                takeBuffer(whole, false);
                t = times[whole].data();
                x = values[whole].data();
                // Claimed before the lock opens, so that no other helper makes the block again
                // once passed has moved on.
                claimed = block + 1;
            }
            // While the lock is open, passing keeps the other helpers and the filter away from the
            // source.
            lock.unlock();
            const qsizetype got = passOver(block, t, x);
            lock.lock();
            notePassed(got, whole);
        } else {
            takeBuffer(buffer, work == Work::makeBackward);
            double* const t = times[buffer].data();
            double* const x = values[buffer].data();
            if (work == Work::makeForward) {
                const qsizetype block = claimed++;
                const qsizetype count = passedCount.at(block);
                lock.unlock();
                makeForward(block, count, t, x);
                lock.lock();
                // Set only after the arrays are filled, since a buffer number here is what lets
                // takeNext() hand them to the filter.
                madeForward[block] = buffer;
            } else {
                const qsizetype block = nextUnclaimed--;
                double* const w = weights[buffer].data();
                double* const y = filtered[buffer].data();
                lock.unlock();
                make(block, t, x, w, y);
                lock.lock();
                // Ends the wait in takeMade() for this block.
                madeInto[block] = buffer;
            }
        }
        changed.notify_all();
    }
    // A filter waiting for a helper to pass over its next block reads it itself.
    --helping;
    changed.notify_all();
}
