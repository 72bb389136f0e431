#pragma once

#include "FrameRecords.h"
#include "FreqInputMode.h"
#include "lib/FrequencyInputIds.h"

#include <algorithm>
#include <cstdint>

// How a frequency-input word reads. Pulse capture: bit 31 clear gives
// the ticks of one period of a 32 MHz clock; bit 31 set gives n periods in
// bits 30..16 and their ticks T in bits 15..0. Pulse count: the word
// is a float, the frequency over a 1 ms window.
namespace FreqFrameDecoding {

constexpr double clockHz = 32000000.0;
// Longest period the capture counter reports, in ticks.
constexpr uint32_t maxPeriodTicks = 0x3FFFC000u;

// The top of the range each mode is made for: capture times periods up to
// 15 kHz; the pulse counter counts up to 10 MHz, on the engine-speed input up
// to 100 kHz. A real signal near the top may read somewhat above it, so only
// a word beyond it by `rangeMargin` is no measurement (a corrupted frame:
// one float of 3e38 Hz would stay in every peak and statistic of the run).
constexpr double captureRangeTopHz = 15000.0;
constexpr double countRangeTopHz = 10.0e6;
constexpr double engineCountRangeTopHz = 100.0e3;
constexpr double rangeMargin = 2.0;

// The highest frequency a word of `slot` in `mode` can stand for.
constexpr double maxFrequencyHz(FreqInputMode mode, McuFreqInput slot)
{
    if (mode == FreqInputMode::pulseCount)
        return rangeMargin * (slot == McuFreqInput::EngineSpeed ? engineCountRangeTopHz : countRangeTopHz);
    return rangeMargin * captureRangeTopHz;
}

enum class WordReading {
    valid,
    // No measurement in the word, as the board sends it: a period longer
    // than the counter holds, zero ticks or periods.
    none,
    // A frequency the input cannot deliver in its mode: not finite,
    // negative, or beyond its maximum.
    implausible
};

// A roller's period that no roller can produce between its neighbours: the
// frequency stepped by more than `plausibleStepFactor` up or down, at a rate
// that, with `radiansPerPulse` of the shaft per pulse, is a rotational
// acceleration beyond `maxRollerAcceleration` (a roller with a car on it
// gains or loses a few tens of rad/s²). Both must hold: jitter of the teeth
// at speed gives large rates but small steps, a roller starting from rest
// large steps at small rates. Such a period, standing alone, is a corrupted
// word (one period of 20 kHz where the roller turns at 650 Hz) or a sensor
// that dropped out (a quarter second where it turns at 1190 Hz) and is left
// out; a second one in a row is the roller's new speed. No check below
// `minJudgedSpeed` of the side the step is judged from: the first word after
// a stand holds the time since the edge before it, not a speed, and the next
// one steps from it by any factor.
constexpr double plausibleStepFactor = 1.9;
constexpr double maxRollerAcceleration = 1000.0; // rad/s²
constexpr double minJudgedSpeed = 5.0;           // rad/s

// From `from` to `to` (Hz) within `dt` (s): a step no roller can follow.
inline bool unfollowable(double from, double to, double dt, double radiansPerPulse)
{
    if (!(dt > 0.0) || !(radiansPerPulse > 0.0))
        return false;
    if (to <= plausibleStepFactor * from && to * plausibleStepFactor >= from)
        return false;
    const double rate = (to > from ? to - from : from - to) / dt;
    return rate * radiansPerPulse > maxRollerAcceleration;
}

// The step into a period of `dt` (s) from the last one taken.
inline bool implausibleStep(double previous, double frequency, double dt, double radiansPerPulse)
{
    return previous * radiansPerPulse >= minJudgedSpeed && unfollowable(previous, frequency, dt, radiansPerPulse);
}

// Whether a period is left out, judged both ways: the step into it from the
// last one taken (`previous`, over its own length `dt`) and the step out of
// it to the next word (`next`, over that one's length `nextDt`; NaN: no next
// word to judge by). A long period's own length makes the step into it look
// slow; the step out of it, over the next short period, shows it for what it
// is, as long as the words on either side agree with each other (else the
// odd one is the next word, judged in its turn). `afterLeftOut`: the period
// before was left out, this one is taken.
inline bool leftOutPeriod(double previous, double frequency, double dt, double next, double nextDt,
                          double radiansPerPulse, bool afterLeftOut)
{
    if (afterLeftOut || !(radiansPerPulse > 0.0))
        return false;
    if (implausibleStep(previous, frequency, dt, radiansPerPulse))
        return true;
    return previous * radiansPerPulse >= minJudgedSpeed && next * radiansPerPulse >= minJudgedSpeed
        && unfollowable(frequency, next, nextDt, radiansPerPulse)
        && !unfollowable(previous, next, dt + nextDt, radiansPerPulse);
}

// The engine input's spike filter, over the frequencies of the valid
// periods in their order (`previous` and `skip` its state; at the start no
// frequency before, NaN or infinity, and false): a jump to more than twice
// the frequency before is left out, and so is the period after it.
inline bool spikeLeftOut(double frequency, double& previous, bool& skip)
{
    const bool jump = frequency > 2.0 * previous;
    const bool leftOut = skip || jump;
    skip = !skip && jump;
    previous = frequency;
    return leftOut;
}

// The time a period of `claimed` s took, across which its input's lag
// behind the link's arrival clock fell by `fall` s: by more than half of
// it, it came in less time than it claims (a corrupted word that came in a
// word's time, not a sensor that dropped out), and took what is left, at
// least `shortest` (the shorter of its neighbours'); else its own. Live
// and the recalculation give a period longer than `longestBridgedGap`,
// far longer than both its neighbours, the time it took by this rule.
inline double periodTook(double claimed, double fall, double shortest)
{
    if (!(fall > 0.5 * claimed))
        return claimed;
    const double left = claimed - fall;
    return std::min(claimed, left > shortest ? left : shortest);
}

// The longest time without words (lost on the link, or a period left out)
// that the speed is bridged across by a straight line and stays known: the
// acceleration's smoothing averages over about as long (its time constant at
// 3 Hz), so it shows nothing of the roller's own that a line across hides.
// Longer, the acceleration is unknown across the gap and as far as its
// filters reach, live and in the recalculation alike.
constexpr double longestBridgedGap = 0.05;
// Words held back on the link ahead of a loss show no place of it: their lag
// falls as they catch up and stays up only after the last of them, the lag
// of words held after a loss. Held for longer than this (a few transfers of
// the link's own jitter), a loss of any length is not bridged: the speed it
// gained is a step somewhere among them, and the acceleration is unknown
// from the first of them until its filters have settled after the last.
constexpr double longestHeldBeforeBridge = 0.02;

// Frequency (Hz) and time step (s) of a word, set only when it is valid.
WordReading read(uint32_t word, FreqInputMode mode, McuFreqInput slot, double& frequency, double& dt);

// True for a valid word; any other must be dropped.
inline bool decode(uint32_t word, FreqInputMode mode, McuFreqInput slot, double& frequency, double& dt)
{
    return read(word, mode, slot, frequency, dt) == WordReading::valid;
}

// The time a word covers on the input's own clock (s), whatever it reads:
// the ticks of a capture word (packed or not; the first word of a run, the
// start tick, too), one window of a counted one. Lost words are found from it
// (WordGapWatch), as the recalculation finds them from the same sum.
inline double span(uint32_t word, FreqInputMode mode)
{
    if (mode == FreqInputMode::pulseCount)
        return 0.001;
    return double((word & 0x80000000u) ? word & 0xFFFFu : word) / clockHz;
}

// Pulses the word stands for (the pulse counter of its input): none for a
// packed or counted word beyond the mode's range, one for any plain period.
uint64_t pulses(uint32_t word, FreqInputMode mode, McuFreqInput slot);

} // namespace FreqFrameDecoding
