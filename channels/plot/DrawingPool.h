#pragma once

#include <functional>

// The few threads a plot's draw shares its long passes out to: a master
// swept up and down over a day keeps nearly all of its 864,000 samples,
// and thinning them, building their line and stroking it took over 100 ms
// on one core. Made once, at most four, below the calling thread's priority.
// GUI thread only: one draw at a time uses the pool.
class DrawingPool
{
public:
    // Calls work(0) ... work(parts - 1), each once, on up to threads()
    // threads at once, the calling thread among them (whoever is free takes
    // the next part, so a thread the machine holds up leaves its share to
    // the others), and returns when every call has returned.
    static void run(int parts, const std::function<void(int part)>& work);

    // Threads that work at once, the calling thread among them: the
    // machine's cores up to kMaxThreads, unless set (0 sets that again).
    static int threads();
    static void setThreads(int count);

    static constexpr int kMaxThreads = 4;
    // How much lower than the calling thread the pool's threads run (nice):
    // the acquisition's link thread runs at normal priority wherever it could
    // not raise itself, and the draw waits for them anyway.
    static constexpr int kNiceIncrement = 5;
};
