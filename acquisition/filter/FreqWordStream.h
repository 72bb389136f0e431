#pragma once

#include "FilterBoxVariableSamplingChannel.h"
#include "FrameRecords.h"
#include "FreqFrameDecoding.h"
#include "LossPlace.h"
#include "WordGapWatch.h"

#include <array>
#include <cstdint>
#include <limits>

class LossPlaceBoard;

// What every live frequency decoder does with a word, whichever input it
// belongs to: the word's time (WordGapWatch), the two frames dropped after a
// reset, its reading, the judgement of a shaft sensor's period against its
// neighbours, and the filtered frequency and change rate it feeds. The
// decoders add only what is their own (the engine input's spike filter, the
// roller's signal-fault watch). The recalculation judges the periods by the
// same `FreqFrameDecoding::leftOutPeriod`.
//
// Words that come late may follow lost ones (WordGapWatch): they wait, in a
// buffer of fixed size, until the watch knows. Then they are filtered with
// each loss put back before the word it came before, as the recalculation
// puts it back; a loss too long to bridge
// (`FreqFrameDecoding::longestBridgedGap`) starts the change rate again
// there instead: unknown until the filters have let go of the speed before
// the gap. The speed itself does not wait: a closed
// loop on it (an absorber holding a speed, a ramp turning at a speed) must
// see it move, and on a busy board the watch waits every few hundred
// milliseconds. The waiting words go into the frequency filter at once, and
// its stages are put back and filtered again once the watch knows. Run
// thread only; no allocation.
class FreqWordStream
{
public:
    enum class Arrival {
        // One of the two frames dropped after a reset.
        dropped,
        // No measurement in the word, or one the input cannot deliver.
        none,
        implausible,
        valid
    };
    // The period held back until the next word, once judged.
    enum class Judged { nothing, taken, leftOut };

    FreqWordStream(FilterBoxVariableSamplingChannel* frequencyChannel, FilterBoxVariableSamplingChannel* rateChannel);

    // Every word, first: its time, the framing after a reset, its reading
    // (`frequency` and `dt` set for a valid word).
    Arrival arrive(uint32_t word, FreqInputMode mode, McuFreqInput slot, int64_t arrivalUs, double& frequency,
                   double& dt);
    // A valid period of a shaft sensor (`radiansPerPulse` > 0): held back
    // until the next word shows whether the physics can produce it. The
    // period held before it is judged now and taken or left out.
    Judged judge(double frequency, double dt, double radiansPerPulse);
    // No next period to judge by (a word without measurement): the one held
    // is judged by the period before it alone.
    Judged release(double radiansPerPulse);
    // A word taken: into the frequency filter and the change rate.
    void take(double frequency, double dt);
    // A word of `dt` s the decoder drops by a rule of its own (the spike
    // filter): the rate starts again from the next word, at once, and the
    // word's time goes to it as a left-out period's does (the recalculation
    // keeps the time of the words it drops).
    void drop(double dt);
    // At the sync: the next two frames are dropped.
    void reset();
    // The places of losses among held words are shared with the run
    // thread's other inputs (`board` outlives the stream).
    void sharePlaces(LossPlaceBoard* board);
    bool rateHeld() const { return gapWatch.waiting() || deciding; }
    // The rate is held while words come later than a loss that is bridged:
    // they may follow one that starts the rate again, and the speed they
    // show has gained what the lost time gained, which the held rate knows
    // nothing of.
    bool rateHeldBeyondBridge() const
    {
        return (deciding ? decidingLate : gapWatch.lateSeconds()) > FreqFrameDecoding::longestBridgedGap;
    }

private:
    // `open`: how much of the words' time after this one the loss that
    // starts it again may lie anywhere in; the rate waits out its settling
    // after the last of it.
    void restartRate(double open = 0.0);
    Judged settle(double next, double nextDt, double radiansPerPulse);
    // A period taken that came with `word` (as `WordGapWatch::wordInWait`;
    // -1: before the wait), starting at `start` on the words' own clock.
    void take(double frequency, double dt, int word, double start);
    void filter(double frequency, double dt);
    // `seconds` without a word before one of `to` Hz and `step` s.
    void bridge(double to, double seconds, double step);
    // The words held while the watch waited, filtered, with the watch's
    // losses put back where they were found if `withLosses`; where the
    // place of one is open and other inputs still wait, once they have
    // placed it too (`deciding`). `lateBefore`: how late the words were
    // before the verdict.
    void replay(bool withLosses, double lateBefore = 0.0);
    void finishReplay();
    // A loss the watch found: the word it goes before (as
    // `WordGapWatch::wordInWait`), its length, and how much of the words'
    // time after it it may lie anywhere in; where that is open, the places
    // its words leave (`window.word` 0: none), put back before waiting word
    // `at`; the lost time before it in the same wait (`offset`, s); its
    // length as the verdict on it takes it (`WordGapWatch::judged`).
    struct Loss {
        int before = 0;
        double seconds = 0.0;
        double open = 0.0;
        double judged = 0.0;
        LossPlace::Window window{};
        int at = -1;
        double offset = 0.0;
    };
    // The places a loss open across words held back may lie before, and
    // where the speed puts it (LossPlace::find).
    void placeAmongHeldWords(Loss& loss);
    // Whether such a loss is bridged where it is put back.
    bool bridged(const Loss& loss) const;
    // Whether every loss of the last wait not bridged on its own words is
    // placed by another input too.
    bool placedByOthers() const;
    // Places are shared with the other inputs on the link's clock: the
    // words' own plus their lag before the wait, where it is known.
    bool sharing() const;
    LossPlace::Window onLink(const LossPlace::Window& window) const;
    // The place of such a loss, narrowed by the other inputs' (if shared):
    // put before the waiting word the speed shows it came before where it
    // is bridged, else open from the earliest place it may have been.
    void settlePlace(Loss& loss) const;

    struct Waiting {
        double frequency;
        double dt;
        double leftOut; // time of periods left out just before it
        int word;       // the word it came with, as `WordGapWatch::wordInWait`
        double start;   // on the words' own clock, the time lost not counted
    };
    // Late words at 15 kHz for a quarter second; a longer wait filters them
    // as they come and starts the rate again.
    static constexpr int waitingCapacity = 4096;
    std::array<Waiting, waitingCapacity> waiting{};
    int waitingCount = 0;
    // The word arriving (as `WordGapWatch::wordInWait`; -1: not in a wait)
    // and the one the period held for its next word came with.
    int arrivingWord = -1;
    int heldWord = -1;
    bool waitingOverflowed = false;
    // The frequency filter's stages before the first waiting word went into
    // it for the speed shown; put back before the waiting words are
    // filtered for good.
    FilterBoxVariableSamplingChannel::Memory beforeWaiting{};
    bool showingWaiting = false;
    void showWaiting(double frequency, double dt);
    void unshowWaiting();

    // The periods last filtered before a wait (a ring): the speed's course
    // a loss among the waiting words is placed against. 50 ms of a 15 kHz
    // input.
    static constexpr int courseCapacity = 1024;
    std::array<double, courseCapacity> courseFrequency{};
    std::array<double, courseCapacity> courseDt{};
    int courseNext = 0;
    int courseCount = 0;
    // The course and the waiting words in one row, for LossPlace.
    std::array<double, courseCapacity + waitingCapacity> placeFrequency{};
    std::array<double, courseCapacity + waitingCapacity> placeDt{};

    // The words' own clock (s, the sum of their spans): where the next word
    // starts, where the one arriving and the period held for its next word
    // did. The least lag behind the link's clock (s of the steady clock) of
    // the words in step in the last one to two windows (after a wait, the
    // lag before it with the time it lost), and before the wait that is on.
    double clock = 0.0;
    double arrivingStart = 0.0;
    double heldStart = 0.0;
    double leastLag = std::numeric_limits<double>::infinity();
    double previousLeastLag = std::numeric_limits<double>::infinity();
    double lagWindowStart = 0.0;
    double waitLag = std::numeric_limits<double>::infinity();
    LossPlaceBoard* places = nullptr;
    int placesInput = -1;
    // The words are pulses counted (FreqInputMode::pulseCount): a rate each
    // millisecond, no edges. The recalculation places no loss by them, and
    // live alike a loss among them stays open across the words held, neither
    // narrowing another input's place nor narrowed by one.
    bool counted = false;
    // The losses of the last wait, while their places wait for the other
    // inputs' (`deciding`, at most `placeWaitSeconds` of the words), and all
    // they lost. The inputs catch up on the same transfers and each knows
    // once its lag has stood for `WordGapWatch::steadySeconds`: on the
    // simulated dyno under load, up to 29 ms apart.
    static constexpr double placeWaitSeconds = 2.0 * WordGapWatch::steadySeconds;
    std::array<Loss, WordGapWatch::stretchCapacity> pending{};
    int pendingCount = 0;
    double pendingLost = 0.0;
    bool deciding = false;
    double decidingLeft = 0.0;
    double decidingLate = 0.0;
    int decidingWord = 0;

    FilterBoxVariableSamplingChannel* frequencyChannel;
    FilterBoxVariableSamplingChannel* rateChannel;
    WordGapWatch gapWatch;
    int framesSinceReset = 0;
    double lastFilteredFrequency = 0.0;
    double accumulatedTime = 0.0;
    // Words were lost: the rate is invalid, and takes no sample until the
    // frequency's filter has let go of the speed before the gap (s left).
    double rateHoldoff = 0.0;
    // The last period taken; the one held back for its next word; whether
    // the one before it was left out; the time of periods left out, which
    // the next one taken carries (the roller turned on meanwhile).
    double lastAccepted = 0.0;
    double lastAcceptedDt = 0.0;
    double heldFrequency = 0.0;
    double heldDt = 0.0;
    // How far the lag fell across the period held (WordGapWatch::fell), and
    // across the word arriving.
    double heldFall = 0.0;
    double arrivingFall = 0.0;
    bool holding = false;
    bool stepLeftOut = false;
    double leftOutTime = 0.0;
    double lastTakenFrequency = std::numeric_limits<double>::quiet_NaN();
    static constexpr double minimumBridgeStep = 0.0005;
    // Two sums of the same words' times, added up in another order.
    static constexpr double startTolerance = 1e-6;
    static constexpr int maxBridgeSteps = 200;
};
