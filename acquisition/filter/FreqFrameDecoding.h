#pragma once

#include "FrameRecords.h"
#include "FreqInputMode.h"
#include "lib/FrequencyInputIds.h"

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

// Frequency (Hz) and time step (s) of a word, set only when it is valid.
WordReading read(uint32_t word, FreqInputMode mode, McuFreqInput slot, double& frequency, double& dt);

// True for a valid word; any other must be dropped.
inline bool decode(uint32_t word, FreqInputMode mode, McuFreqInput slot, double& frequency, double& dt)
{
    return read(word, mode, slot, frequency, dt) == WordReading::valid;
}

// Pulses the word stands for (the pulse counter of its input): none for a
// packed or counted word beyond the mode's range, one for any plain period.
uint64_t pulses(uint32_t word, FreqInputMode mode, McuFreqInput slot);

} // namespace FreqFrameDecoding
