#include "WordGapWatch.h"

#include "FreqFrameDecoding.h"

#include <algorithm>
#include <cmath>

double WordGapWatch::judged(double seconds, double wordSeconds)
{
    if (!(wordSeconds > 0.0) || !(seconds > 0.0) || seconds > wholeWordsUpTo)
        return seconds;
    const double words = std::round(seconds / wordSeconds);
    const double whole = words * wordSeconds;
    const double off = std::abs(seconds - whole);
    return words >= 1.0 && off <= jitterSeconds && off <= 0.25 * wordSeconds ? whole : seconds;
}

double WordGapWatch::openSeconds(int loss) const
{
    // Above the lag that stays as the verdict takes it: the least lag before
    // and the loss in whole words. The least lag after it is live's of the
    // few words it waited for, the recalculation's of every mark after it,
    // and the two stand further apart than those before it.
    const double before = loss > 0 ? stretches[loss - 1].least : lagBefore;
    const double open = stretches[loss].first - (before + judgedLostSeconds(loss));
    return open > FreqFrameDecoding::longestHeldBeforeBridge ? open : 0.0;
}

WordGapWatch::Verdict WordGapWatch::word(double seconds, int64_t arrivalUs)
{
    // The words' length about a rise that begins at this word.
    const double about = 0.5 * (previousSeconds + seconds);
    previousSeconds = seconds;
    lossesFound = 0;
    lastFall = 0.0;
    if (seconds > 0.0)
        clock += seconds;
    if (state == State::waiting)
        ++waitWord;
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
        // Held words catch up to the lag before them, not far below it.
        lastFall = std::max(0.0, lagBefore - lag);
        // Held words catching up: the rise they came after was no loss, or
        // less of one than it looked. A word that was only held alone (the
        // link's jitter) leaves the lag as steady as it was before it.
        while (stretchCount > 1 && lag < stretches[stretchCount - 2].least + minimumGapSeconds) {
            --stretchCount;
            fellAt = stretches[stretchCount].steadySince;
        }
        Stretch& last = stretches[stretchCount - 1];
        if (lag < last.least) {
            if (lag < last.least - jitterSeconds)
                fellAt = clock;
            last.least = lag;
        } else if (lag >= last.least + minimumGapSeconds) {
            // Time missing before this word, or a word held again: a stretch
            // of its own, judged from here on.
            if (stretchCount == stretchCapacity) {
                stretches[stretchCount - 2].least = last.least;
                --stretchCount;
            }
            stretches[stretchCount] = {waitWord, lag, fellAt, lag, about};
            ++stretchCount;
            fellAt = clock;
        }
        // Back within a gap's worth of the lag before: whatever is missing
        // is too little to count.
        const bool within = stretchCount == 1 && stretches[0].least < lagBefore + minimumGapSeconds;
        if (!within && clock - fellAt < steadySeconds && clock - waitStart < longestWaitSeconds)
            return Verdict::late;
        const double least = stretches[stretchCount - 1].least;
        state = State::watching;
        windowStart = clock;
        windowLeast = least;
        previousWindowLeast = within ? std::min(least, lagBefore) : least;
        lossesFound = within ? 0 : stretchCount;
        return within ? Verdict::caughtUp : Verdict::lost;
    }

    if (clock - windowStart >= windowSeconds) {
        previousWindowLeast = windowLeast;
        windowLeast = lag;
        windowStart = clock;
    }
    const double before = std::min(windowLeast, previousWindowLeast);
    lastFall = std::max(0.0, before - lag);
    if (lag >= before + minimumGapSeconds) {
        state = State::waiting;
        lagBefore = before;
        stretches[0] = {0, lag, clock, lag, about};
        stretchCount = 1;
        waitWord = 0;
        waitStart = clock;
        fellAt = clock;
        return Verdict::late;
    }
    windowLeast = std::min(windowLeast, lag);
    return Verdict::inStep;
}
