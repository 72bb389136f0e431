#include "BlocksMadeAhead.h"

#include "SampleList.h"

void BlocksMadeAhead::begin()
{
    std::lock_guard<std::mutex> lock(mutex);
    begun = true;
}

void BlocksMadeAhead::offer(qsizetype blocks, qsizetype samples, Make maker)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (finished)
        return;
    make = std::move(maker);
    blockSamples = samples;
    madeInto.fill(-1, blocks);
    nextUnclaimed = blocks - 1;
    offered = true;
    changed.notify_all();
}

bool BlocksMadeAhead::takeMade(qsizetype block, double** blockTimes, double** blockValues, int* buffer)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!offered || block >= madeInto.size())
        return false;
    if (block == nextUnclaimed) {
        --nextUnclaimed;
        return false;
    }
    // Claimed before: by the helper, which is making it or has.
    changed.wait(lock, [&] { return madeInto.at(block) >= 0; });
    const int made = madeInto.at(block);
    *blockTimes = times[made].data();
    *blockValues = values[made].data();
    *buffer = made;
    return true;
}

void BlocksMadeAhead::release(int buffer)
{
    std::lock_guard<std::mutex> lock(mutex);
    free[buffer] = true;
    changed.notify_all();
}

void BlocksMadeAhead::finish()
{
    std::lock_guard<std::mutex> lock(mutex);
    finished = true;
    // The filter has taken and given back every block it waited for; the
    // buffers go with the filter rather than with the job's end.
    for (int b = 0; b < buffers; ++b) {
        if (free[b]) {
            times[b] = QList<double>();
            values[b] = QList<double>();
        }
    }
    changed.notify_all();
}

void BlocksMadeAhead::assist()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!begun)
        return;
    for (;;) {
        int buffer = -1;
        changed.wait(lock, [&] {
            if (finished || (offered && nextUnclaimed < 0))
                return true;
            if (!offered)
                return false;
            for (int b = 0; b < buffers; ++b) {
                if (free[b]) {
                    buffer = b;
                    return true;
                }
            }
            return false;
        });
        if (finished || nextUnclaimed < 0)
            return;
        const qsizetype block = nextUnclaimed--;
        free[buffer] = false;
        // The filter's thread allocates nothing for a helper that never
        // comes: the buffers are the helper's, made on its first block.
        if (times[buffer].size() < blockSamples) {
            SampleList::resizeForOverwrite(times[buffer], blockSamples);
            SampleList::resizeForOverwrite(values[buffer], blockSamples);
        }
        double* const t = times[buffer].data();
        double* const x = values[buffer].data();
        lock.unlock();
        make(block, t, x);
        lock.lock();
        madeInto[block] = buffer;
        changed.notify_all();
    }
}
