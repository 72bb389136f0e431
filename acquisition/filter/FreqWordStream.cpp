#include "FreqWordStream.h"

#include "FilterBoxVariableSamplingChannel.h"
#include "LossPlace.h"
#include "LossPlaceBoard.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double kUnknownValue = std::numeric_limits<double>::quiet_NaN();
} // namespace

FreqWordStream::FreqWordStream(FilterBoxVariableSamplingChannel* f, FilterBoxVariableSamplingChannel* r)
    : frequencyChannel(f)
    , rateChannel(r)
{
}

void FreqWordStream::reset()
{
    if (deciding)
        finishReplay();
    framesSinceReset = 0;
    if (places)
        places->clear();
}

void FreqWordStream::sharePlaces(LossPlaceBoard* board)
{
    places = board;
    placesInput = board ? board->join() : -1;
}

void FreqWordStream::restartRate(double open)
{
    lastFilteredFrequency = kUnknownValue;
    accumulatedTime = 0.0;
    rateHoldoff = frequencyChannel->settlingTime + open;
    rateChannel->invalidate();
}

FreqWordStream::Arrival FreqWordStream::arrive(uint32_t word, FreqInputMode mode, McuFreqInput slot,
                                               int64_t arrivalUs, double& frequency, double& dt)
{
    // Every word's time counts, also of those dropped below.
    const double span = FreqFrameDecoding::span(word, mode);
    counted = mode == FreqInputMode::pulseCount;
    const double lateBefore = gapWatch.lateSeconds();
    const bool wasWaiting = gapWatch.waiting();
    const WordGapWatch::Verdict verdict = gapWatch.word(span, arrivalUs);
    arrivingStart = clock;
    clock += span;
    // The words' clock on the link's (the least lag of the words in step
    // over the last one to two windows before a wait, as the watch judges a
    // lag: the board's clock drifts against the program's): every input's
    // words of one moment come on it at that moment, within the link's
    // jitter, whatever each input's own clock lost or gained before.
    if (arrivalUs >= 0) {
        const double lag = double(arrivalUs) * 1e-6 - clock;
        if (clock - lagWindowStart >= WordGapWatch::windowSeconds) {
            previousLeastLag = leastLag;
            leastLag = std::numeric_limits<double>::infinity();
            lagWindowStart = clock;
        }
        if (verdict == WordGapWatch::Verdict::inStep) {
            leastLag = std::min(leastLag, lag);
        } else if (verdict == WordGapWatch::Verdict::late && !wasWaiting) {
            waitLag = std::min(leastLag, previousLeastLag);
        } else if (verdict != WordGapWatch::Verdict::late) {
            // Lost time leaves the lag higher by as much from here on.
            double lost = 0.0;
            for (int loss = 0; loss < gapWatch.lossCount(); ++loss)
                lost += gapWatch.lostSeconds(loss);
            leastLag = previousLeastLag = waitLag + lost;
            lagWindowStart = clock;
        }
    }
    // Waiting for the other inputs' places: until they have given them, or
    // the words wait again, or as long as they would take to know.
    if (deciding) {
        decidingLeft -= span;
        if (verdict != WordGapWatch::Verdict::inStep || decidingLeft <= 0.0 || placedByOthers())
            finishReplay();
    }
    switch (verdict) {
    case WordGapWatch::Verdict::lost:
        replay(true, lateBefore);
        break;
    case WordGapWatch::Verdict::caughtUp:
        replay(false);
        break;
    case WordGapWatch::Verdict::inStep:
    case WordGapWatch::Verdict::late:
        break;
    }
    // A loss is put back before the word it came before: the period held for
    // its next word when the wait began came before every one of them. While
    // the places are decided, words go on after the wait's.
    arrivingWord = deciding ? decidingWord++ : gapWatch.waiting() ? gapWatch.wordInWait() : -1;
    arrivingFall = gapWatch.fell();
    if (framesSinceReset <= 2)
        ++framesSinceReset;
    if (framesSinceReset < 3) {
        if (framesSinceReset == 1) {
            // The words before the reset are the roller's: the period held
            // for its next word and what waited go in as they are.
            if (holding)
                take(heldFrequency, heldDt, heldWord, heldStart);
            holding = false;
            replay(false);
        }
        // The board times its edges on across the reset: the first word
        // after it runs from the reset to the first edge, the second is a
        // whole period, and the period before them straddled the reset.
        // Their time, about twice the second's, is bridged to the first
        // period taken, so the speed gained meanwhile is no step.
        leftOutTime = framesSinceReset == 2 ? 2.0 * FreqFrameDecoding::span(word, mode) : 0.0;
        accumulatedTime = 0.0;
        lastFilteredFrequency = kUnknownValue;
        lastAccepted = kUnknownValue;
        stepLeftOut = false;
        return Arrival::dropped;
    }
    switch (FreqFrameDecoding::read(word, mode, slot, frequency, dt)) {
    case FreqFrameDecoding::WordReading::valid:
        return Arrival::valid;
    case FreqFrameDecoding::WordReading::implausible:
        return Arrival::implausible;
    case FreqFrameDecoding::WordReading::none:
        break;
    }
    return Arrival::none;
}

FreqWordStream::Judged FreqWordStream::settle(double next, double nextDt, double radiansPerPulse)
{
    if (!holding)
        return Judged::nothing;
    holding = false;
    const bool leftOut = FreqFrameDecoding::leftOutPeriod(lastAccepted, heldFrequency, heldDt, next, nextDt,
                                                          radiansPerPulse, stepLeftOut);
    stepLeftOut = leftOut;
    if (leftOut) {
        // A long period that came in a word's time takes a word's time, as
        // the recalculation gives it: taken as claimed, every later word
        // stands that much late, and the time is no stretch to bridge.
        double took = heldDt;
        if (heldDt > FreqFrameDecoding::longestBridgedGap) {
            const double shortest = nextDt > 0.0 ? std::min(lastAcceptedDt, nextDt) : lastAcceptedDt;
            took = FreqFrameDecoding::periodTook(heldDt, heldFall, shortest);
        }
        leftOutTime += took;
        return Judged::leftOut;
    }
    lastAccepted = heldFrequency;
    lastAcceptedDt = heldDt;
    take(heldFrequency, heldDt, heldWord, heldStart);
    return Judged::taken;
}

FreqWordStream::Judged FreqWordStream::judge(double frequency, double dt, double radiansPerPulse)
{
    const Judged judged = settle(frequency, dt, radiansPerPulse);
    heldFrequency = frequency;
    heldDt = dt;
    heldFall = arrivingFall;
    heldWord = arrivingWord;
    heldStart = arrivingStart;
    holding = true;
    return judged;
}

FreqWordStream::Judged FreqWordStream::release(double radiansPerPulse)
{
    return settle(kUnknownValue, 0.0, radiansPerPulse);
}

void FreqWordStream::drop(double dt)
{
    lastFilteredFrequency = kUnknownValue;
    accumulatedTime = 0.0;
    leftOutTime += dt;
}

void FreqWordStream::showWaiting(double f, double dt)
{
    if (!showingWaiting) {
        beforeWaiting = frequencyChannel->memory();
        showingWaiting = true;
    }
    frequencyChannel->addSample(f, dt);
}

void FreqWordStream::unshowWaiting()
{
    if (!showingWaiting)
        return;
    frequencyChannel->recall(beforeWaiting);
    showingWaiting = false;
}

void FreqWordStream::placeAmongHeldWords(Loss& loss)
{
    // The waiting words the loss may have come before, as far on as it is
    // open (and the recalculation's marks leave it open), after the course
    // before them; then the course after them, as far as the wait has it.
    int course = 0;
    for (double t = 0.0; course < courseCount && t < LossPlace::courseSeconds; ++course)
        t += courseDt[(courseNext - 1 - course + courseCapacity) % courseCapacity];
    int row = 0;
    for (int k = course; k > 0; --k) {
        const int at = (courseNext - k + courseCapacity) % courseCapacity;
        placeFrequency[row] = courseFrequency[at];
        placeDt[row] = courseDt[at];
        ++row;
    }
    int first = -1;
    int last = -1;
    double candidates = 0.0;
    double after = 0.0;
    for (int k = 0; k < waitingCount && after < LossPlace::courseAfterSeconds; ++k) {
        const Waiting& word = waiting[k];
        if (word.word >= loss.before && first < 0)
            first = row;
        if (first >= 0 && candidates < loss.open + LossPlace::placeMargin) {
            candidates += word.dt;
            last = row;
        } else if (first >= 0) {
            after += word.dt;
        }
        placeFrequency[row] = word.frequency;
        placeDt[row] = word.dt;
        ++row;
    }
    if (first < 0)
        return;
    const LossPlace::Place place =
        LossPlace::find(placeFrequency.data(), placeDt.data(), row, first, last, loss.seconds);
    // Where the speed shows nothing, the loss may lie anywhere it is open
    // across from the first word late.
    loss.at = (place.at < 0 ? first : place.at) - course;
    LossPlace::Window& window = loss.window;
    window.at = waiting[loss.at].start + loss.offset;
    window.earliest = window.at - (place.at < 0 ? 0.0 : place.earlierSeconds);
    window.latest = window.at + (place.at < 0 ? loss.open : place.laterSeconds);
    window.lost = loss.seconds;
    window.word = *std::max_element(placeDt.begin() + first, placeDt.begin() + last + 1);
}

bool FreqWordStream::sharing() const
{
    // Counted pulses place no loss (`counted`): nothing to share.
    return places && !counted && std::isfinite(waitLag);
}

LossPlace::Window FreqWordStream::onLink(const LossPlace::Window& window) const
{
    LossPlace::Window shared = window;
    shared.at += waitLag;
    shared.earliest += waitLag;
    shared.latest += waitLag;
    return shared;
}

bool FreqWordStream::placedByOthers() const
{
    for (int loss = 0; loss < pendingCount; ++loss) {
        const Loss& placed = pending[loss];
        if (placed.window.word > 0.0 && !bridged(placed)
            && !places->placedElsewhere(placesInput, onLink(placed.window)))
            return false;
    }
    return true;
}

bool FreqWordStream::bridged(const Loss& loss) const
{
    const double reach = frequencyChannel->smoothingReach() + rateChannel->smoothingReach();
    const LossPlace::Window& window = loss.window;
    return window.placed()
        || LossPlace::bridgeable(loss.judged, std::max(window.before(), window.after()), reach);
}

void FreqWordStream::settlePlace(Loss& loss) const
{
    if (!(loss.window.word > 0.0))
        return;
    if (sharing()) {
        LossPlace::Window shared = onLink(loss.window);
        places->narrow(placesInput, shared);
        loss.window.earliest = shared.earliest - waitLag;
        loss.window.latest = shared.latest - waitLag;
    }
    // Placed, or near enough that the acceleration across it stays true
    // (LossPlace::bridgeable, as the recalculation judges it): put back at
    // its likeliest place. Else the rate starts again from the earliest
    // place it may have been (a word's start at or before it) and waits out
    // the latest.
    if (bridged(loss)) {
        loss.before = waiting[loss.at].word;
        loss.open = 0.0;
        return;
    }
    const LossPlace::Window& window = loss.window;
    const double from = window.at - window.before();
    int k = loss.at;
    const double origin = loss.offset;
    while (k > 0 && waiting[k].start + origin > from + startTolerance)
        --k;
    loss.before = waiting[k].word;
    loss.open = window.at + window.after() - (waiting[k].start + origin);
}

void FreqWordStream::replay(bool withLosses, double lateBefore)
{
    // Words that waited too long went in as they came: the time lost before
    // them can no longer be put back, and the rate starts again instead.
    const int found = withLosses ? gapWatch.lossCount() : 0;
    pendingCount = waitingOverflowed ? 0 : found;
    pendingLost = 0.0;
    bool unbridged = false;
    for (int loss = 0; loss < found; ++loss) {
        const double seconds = gapWatch.lostSeconds(loss);
        if (loss < pendingCount) {
            Loss& placed = pending[loss];
            placed = Loss{gapWatch.lostBeforeWord(loss), seconds, gapWatch.openSeconds(loss),
                          gapWatch.judgedLostSeconds(loss)};
            placed.offset = pendingLost;
            if (placed.open > 0.0 && !counted)
                placeAmongHeldWords(placed);
            if (placed.window.word > 0.0) {
                if (sharing())
                    places->post(placesInput, onLink(placed.window));
                unbridged = unbridged || !bridged(placed);
            }
        }
        pendingLost += seconds;
    }
    // A frame the link lost is lost for every input it carries: another
    // input may place the loss nearer.
    if (unbridged && sharing() && places->othersJoined(placesInput)) {
        deciding = true;
        decidingLeft = placeWaitSeconds;
        decidingLate = lateBefore;
        decidingWord = gapWatch.wordInWait();
        return;
    }
    finishReplay();
}

void FreqWordStream::finishReplay()
{
    deciding = false;
    unshowWaiting();
    bool restart = waitingOverflowed;
    const int losses = pendingCount;
    std::array<Loss, WordGapWatch::stretchCapacity> found = pending;
    for (int loss = 0; loss < losses; ++loss)
        settlePlace(found[loss]);
    // Placed, a loss may come after the next one's first word.
    std::sort(found.begin(), found.begin() + losses,
              [](const Loss& a, const Loss& b) { return a.before < b.before; });
    int loss = 0;
    for (int k = 0; k < waitingCount; ++k) {
        const Waiting& word = waiting[k];
        double lost = 0.0;
        double open = 0.0;
        for (; loss < losses && found[loss].before <= word.word; ++loss) {
            lost += found[loss].seconds;
            restart = restart || found[loss].judged > FreqFrameDecoding::longestBridgedGap;
            open = std::max(open, found[loss].open);
        }
        bridge(word.frequency, word.leftOut + lost, word.dt);
        if (restart || open > 0.0 || word.leftOut > FreqFrameDecoding::longestBridgedGap)
            restartRate(open);
        restart = false;
        filter(word.frequency, word.dt);
    }
    // Losses before periods not taken yet (the verdict's own word's, or the
    // one held for its next word): they go before the next one taken, as
    // the time of periods left out does.
    for (; loss < losses; ++loss)
        leftOutTime += found[loss].seconds;
    if (waitingCount == 0 && restart)
        restartRate();
    waitingCount = 0;
    waitingOverflowed = false;
    pendingCount = 0;
    pendingLost = 0.0;
}

void FreqWordStream::bridge(double to, double seconds, double step)
{
    // The speed across time no word covers, as the recalculation takes it: a
    // straight line from the last period taken to the next, in steps of
    // about the next one's length. Put in at once, the speed gained over it
    // would be a step the filters turn into an acceleration.
    if (!(seconds > 0.0))
        return;
    const double from = std::isfinite(lastTakenFrequency) ? lastTakenFrequency : to;
    const int n = std::clamp(int(std::ceil(seconds / std::max(step, minimumBridgeStep))), 1, maxBridgeSteps);
    const double dt = seconds / n;
    for (int i = 1; i <= n; ++i)
        filter(from + (to - from) * (double(i) - 0.5) / n, dt);
}

void FreqWordStream::take(double f, double wordDt)
{
    take(f, wordDt, arrivingWord, arrivingStart);
}

void FreqWordStream::take(double f, double wordDt, int word, double start)
{
    // Places that waited for other inputs' as long as the words can wait
    // are settled with what is known.
    if (deciding && waitingCount == waitingCapacity)
        finishReplay();
    // The time of periods left out goes to the next one taken: the roller
    // turned on meanwhile. Too long to bridge, the rate starts again.
    const double leftOut = leftOutTime;
    leftOutTime = 0.0;
    if (gapWatch.waiting() || deciding) {
        if (waitingCount < waitingCapacity) {
            waiting[waitingCount] = {f, wordDt, leftOut, word, start};
            ++waitingCount;
            showWaiting(f, wordDt);
            return;
        }
        // Waited too long to hold every word: what waited goes in now.
        waitingOverflowed = true;
        unshowWaiting();
        for (int k = 0; k < waitingCount; ++k) {
            bridge(waiting[k].frequency, waiting[k].leftOut, waiting[k].dt);
            if (waiting[k].leftOut > FreqFrameDecoding::longestBridgedGap)
                restartRate();
            filter(waiting[k].frequency, waiting[k].dt);
        }
        waitingCount = 0;
    }
    bridge(f, leftOut, wordDt);
    if (leftOut > FreqFrameDecoding::longestBridgedGap)
        restartRate();
    filter(f, wordDt);
}

void FreqWordStream::filter(double f, double dt)
{
    lastTakenFrequency = f;
    courseFrequency[courseNext] = f;
    courseDt[courseNext] = dt;
    courseNext = (courseNext + 1) % courseCapacity;
    courseCount = std::min(courseCount + 1, courseCapacity);
    frequencyChannel->addSample(f, dt);
    if (!frequencyChannel->settled()) {
        lastFilteredFrequency = kUnknownValue;
        accumulatedTime = 0.0;
        return;
    }
    if (rateHoldoff > 0.0) {
        rateHoldoff -= dt;
        rateChannel->invalidate();
        return;
    }
    accumulatedTime += dt;
    if (accumulatedTime > 0.0) {
        const double output = frequencyChannel->rawOutput();
        if (std::isfinite(lastFilteredFrequency))
            rateChannel->addSample((output - lastFilteredFrequency) / accumulatedTime, accumulatedTime,
                                   0.5 * (output + lastFilteredFrequency));
        lastFilteredFrequency = output;
        accumulatedTime = 0.0;
    }
}
