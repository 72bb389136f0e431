#pragma once

#include "PoolJobs.h"

#include <QtGlobal>

#include <atomic>

// Makes the pages of a buffer present on a pool thread while another thread
// fills it from the front: memory new to the process costs the kernel more
// to hand over the first time than the copy into it, and much of loading a
// run's records was that, on one thread while the pool idled. The pages are
// asked of the kernel (never written from here), so what the filling thread
// has written stays as it is; the pool thread keeps ahead of what is filled
// and stops at the end, at `stop`, or when the filler passed it. A buffer
// below `minimumBytes` is not worth a job.
class PagesAhead
{
public:
    static constexpr qsizetype minimumBytes = qsizetype(4) << 20;

    PagesAhead(char* begin, qsizetype bytes);
    PagesAhead(const PagesAhead&) = delete;
    PagesAhead& operator=(const PagesAhead&) = delete;
    // Waits for the job: the buffer may go once this returns.
    ~PagesAhead() { stop(); }

    // The filler's progress: bytes from the front written or being written.
    void filledTo(qsizetype bytes) { filled.store(bytes, std::memory_order_relaxed); }
    void stop();

    // Whether this kernel makes pages present on request; without it nothing
    // is queued and the filler faults its pages in as before.
    static bool supported();

private:
    void run();

    char* const begin;
    const qsizetype bytes;
    std::atomic<qsizetype> filled{0};
    std::atomic<bool> stopped{false};
    PoolJobs jobs;
};
