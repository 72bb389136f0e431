#include "PagesAhead.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace {

// A huge page at a time where the allocator asked for them; whole small
// pages otherwise.
constexpr std::uintptr_t stepBytes = std::uintptr_t(2) << 20;
constexpr std::uintptr_t pageBytes = 4096;

std::atomic<int> g_populateWorks{-1};

} // namespace

bool PagesAhead::supported()
{
    int known = g_populateWorks.load(std::memory_order_relaxed);
    if (known < 0) {
        // An empty range answers whether the advice is known at all.
        void* page = ::mmap(nullptr, pageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        known = 0;
        if (page != MAP_FAILED) {
            known = ::madvise(page, pageBytes, MADV_POPULATE_WRITE) == 0 ? 1 : 0;
            ::munmap(page, pageBytes);
        }
        g_populateWorks.store(known, std::memory_order_relaxed);
    }
    return known == 1;
}

PagesAhead::PagesAhead(char* begin, qsizetype bytes)
    : begin(begin),
      bytes(bytes)
{
    if (begin && bytes >= minimumBytes && supported())
        jobs.queue([this] { run(); });
}

void PagesAhead::stop()
{
    stopped.store(true, std::memory_order_relaxed);
    jobs.wait();
}

void PagesAhead::run()
{
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(begin);
    const std::uintptr_t end = start + std::uintptr_t(bytes);
    // Whole pages inside the buffer: the kernel takes page bounds, and the
    // partial pages at its ends are the filler's to fault in.
    const std::uintptr_t first = (start + pageBytes - 1) & ~(pageBytes - 1);
    const std::uintptr_t last = end & ~(pageBytes - 1);
    std::uintptr_t at = first;
    while (at < last && !stopped.load(std::memory_order_relaxed)) {
        // Past what the filler writes now: the pages it is in are its own to fault.
        const std::uintptr_t reached = start + std::uintptr_t(filled.load(std::memory_order_relaxed));
        at = std::max(at, std::min(last, (reached + pageBytes - 1) & ~(pageBytes - 1)));
        const std::uintptr_t to = std::min(last, (at + stepBytes) & ~(stepBytes - 1));
        if (to <= at)
            break;
        if (::madvise(reinterpret_cast<void*>(at), to - at, MADV_POPULATE_WRITE) != 0 && errno != EINTR)
            break;
        at = to;
    }
}
