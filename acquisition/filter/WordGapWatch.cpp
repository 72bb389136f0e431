#include "WordGapWatch.h"

#include <algorithm>

WordGapWatch::Verdict WordGapWatch::word(double seconds, int64_t arrivalUs)
{
    if (seconds > 0.0)
        clock += seconds;
    if (arrivalUs < 0)
        return state == State::waiting ? Verdict::late : Verdict::inStep;
    if (state == State::fresh) {
        originUs = arrivalUs;
        clock = 0.0;
        windowStart = 0.0;
        windowLeast = 0.0;
        previousWindowLeast = 0.0;
        state = State::watching;
        return Verdict::inStep;
    }
    const double lag = double(arrivalUs - originUs) * 1e-6 - clock;
    lastLag = lag;

    if (state == State::waiting) {
        if (lag < least) {
            if (lag < least - jitterSeconds)
                fellAt = clock;
            least = lag;
        }
        // Back within a gap's worth of the lag before: whatever is missing
        // is too little to count.
        const bool within = least < lagBefore + minimumGapSeconds;
        if (!within && clock - fellAt < steadySeconds && clock - waitStart < longestWaitSeconds)
            return Verdict::late;
        state = State::watching;
        windowStart = clock;
        windowLeast = least;
        previousWindowLeast = within ? std::min(least, lagBefore) : least;
        lost = within ? 0.0 : least - lagBefore;
        return within ? Verdict::caughtUp : Verdict::lost;
    }

    if (clock - windowStart >= windowSeconds) {
        previousWindowLeast = windowLeast;
        windowLeast = lag;
        windowStart = clock;
    }
    const double before = std::min(windowLeast, previousWindowLeast);
    if (lag >= before + minimumGapSeconds) {
        state = State::waiting;
        lagBefore = before;
        least = lag;
        waitStart = clock;
        fellAt = clock;
        return Verdict::late;
    }
    windowLeast = std::min(windowLeast, lag);
    return Verdict::inStep;
}
