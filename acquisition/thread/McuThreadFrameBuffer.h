#pragma once

#include "SpiDynoFrame.h"

#include <atomic>
#include <cstdint>
#include <memory>

// A queue of frames that is filled, then handed over whole. It holds
// `capacity` frames and never more: an append beyond it is refused (the owner
// counts the loss), so a full buffer is never wrapped and overwritten. A batch
// of padding behind the last frame lets the link complete a partial batch with
// null frames in place.
struct McuThreadFrameBuffer {
    static constexpr int capacity = 65536;
    static constexpr int padding = 32;

    McuThreadFrameBuffer() : frames(new SpiDynoFrame[capacity + padding]()) {}

    bool append(const SpiDynoFrame& frame)
    {
        if (count >= capacity)
            return false;
        frames[count++] = frame;
        return true;
    }

    // When the frames reached the board: the frames before `end` (and from
    // the previous entry's end) came in with a transfer of the link that
    // ended at `timeUs` (steady clock, microseconds). Records held in
    // a buffer while the link stalls are thus known as received before the
    // stall, however late they are decoded.
    struct Arrival {
        int end = 0;
        int64_t timeUs = 0;
    };
    static constexpr int arrivalCapacity = 128;

    // Called by the link after each transfer. A full table gives the newest
    // frames the later time: they look late, never early (a late block is
    // not taken for lost time).
    void markArrival(int64_t timeUs)
    {
        if (arrivalCount > 0 && arrivals[arrivalCount - 1].end == count)
            return;
        if (arrivalCount == arrivalCapacity)
            --arrivalCount;
        arrivals[arrivalCount++] = Arrival{count, timeUs};
    }

    std::unique_ptr<SpiDynoFrame[]> frames;
    int count = 0;
    Arrival arrivals[arrivalCapacity];
    int arrivalCount = 0;
    // Set when the buffer has been handed over; cleared (release) by its reader
    // as its last access, which gives the buffer back.
    std::atomic<bool> ready{false};
};
