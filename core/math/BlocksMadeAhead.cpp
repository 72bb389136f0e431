#include "BlocksMadeAhead.h"

#include "SampleList.h"

void BlocksMadeAhead::begin()
{
    std::lock_guard<std::mutex> lock(mutex);
    begun = true;
}

void BlocksMadeAhead::offerForward(qsizetype samples, ReadNext read)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (finished)
        return;
    readNext = std::move(read);
    blockSamples = samples;
    forward = true;
    changed.notify_all();
}

bool BlocksMadeAhead::takeNextRead(double** blockTimes, double** blockValues, qsizetype* got, int* buffer)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!forward)
        return false;
    for (;;) {
        if (!readAhead.isEmpty()) {
            const Read read = readAhead.takeFirst();
            ++forwardTaken;
            *blockTimes = times[read.buffer].data();
            *blockValues = values[read.buffer].data();
            *got = read.got;
            *buffer = read.buffer;
            return true;
        }
        // A helper is reading it, or is there to read it once a buffer is free.
        const bool helperReads = forwardClaimed > forwardTaken;
        if (!helperReads && (helping == 0 || forwardEnded))
            break;
        changed.wait(lock);
    }
    // No helper reads from the source while this thread does.
    sourceBusy = true;
    ++forwardClaimed;
    ++forwardTaken;
    return false;
}

void BlocksMadeAhead::readHere(qsizetype got)
{
    std::lock_guard<std::mutex> lock(mutex);
    sourceBusy = false;
    forwardEnded = got < blockSamples;
    changed.notify_all();
}

void BlocksMadeAhead::offer(qsizetype blocks, qsizetype samples, Make maker)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (finished)
        return;
    forward = false;
    readNext = nullptr;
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
    forward = false;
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

void BlocksMadeAhead::takeBuffer(int buffer)
{
    free[buffer] = false;
    if (times[buffer].size() < blockSamples) {
        SampleList::resizeForOverwrite(times[buffer], blockSamples);
        SampleList::resizeForOverwrite(values[buffer], blockSamples);
    }
}

void BlocksMadeAhead::assist()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (!begun)
        return;
    ++helping;
    for (;;) {
        int buffer = -1;
        bool reading = false;
        changed.wait(lock, [&] {
            if (finished || (offered && nextUnclaimed < 0))
                return true;
            buffer = freeBuffer();
            if (buffer < 0)
                return false;
            reading = forward && !forwardEnded && !sourceBusy;
            return reading || offered;
        });
        if (finished || (offered && nextUnclaimed < 0))
            break;
        takeBuffer(buffer);
        double* const t = times[buffer].data();
        double* const x = values[buffer].data();
        if (reading) {
            sourceBusy = true;
            ++forwardClaimed;
            lock.unlock();
            const qsizetype got = readNext(buffer, t, x);
            lock.lock();
            sourceBusy = false;
            forwardEnded = got < blockSamples;
            readAhead.append({buffer, got});
        } else {
            const qsizetype block = nextUnclaimed--;
            lock.unlock();
            make(block, t, x);
            lock.lock();
            madeInto[block] = buffer;
        }
        changed.notify_all();
    }
    // A filter waiting for a helper to read its next block reads it itself.
    --helping;
    changed.notify_all();
}
