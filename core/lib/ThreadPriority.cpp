#include "ThreadPriority.h"

#include <algorithm>
#include <cerrno>

#include <sys/resource.h>

namespace ThreadPriority {

namespace {
// The highest nice value Linux has.
constexpr int kLowestNice = 19;
} // namespace

void lowerThisThreadOnce(int increment)
{
    thread_local bool lowered = false;
    if (lowered)
        return;
    lowered = true;
    // getpriority may return -1 as a value: only errno tells a failure.
    errno = 0;
    const int current = ::getpriority(PRIO_PROCESS, 0);
    if (errno == 0)
        ::setpriority(PRIO_PROCESS, 0, std::min(current + increment, kLowestNice));
}

} // namespace ThreadPriority
