#pragma once

#include "FrameRecords.h"
#include "FreqInputMode.h"

#include <cstdint>

// How a frequency-input word reads. Pulse capture: bit 31 clear gives
// the ticks of one period of a 32 MHz clock; bit 31 set gives n periods in
// bits 30..16 and their ticks T in bits 15..0. Pulse count: the word
// is a float, the frequency over a 1 ms window.
namespace FreqFrameDecoding {

constexpr double clockHz = 32000000.0;
// Longest period the capture counter reports, in ticks.
constexpr uint32_t maxPeriodTicks = 0x3FFFC000u;

// The highest frequency an input can deliver. Capture measures a period in
// ticks of its clock, so no period is shorter than one tick; the pulse
// counter is rated up to 10 MHz. A word beyond them (a corrupted frame: one
// float of 3e38 Hz would stay in every peak and statistic of the run) is no
// measurement.
constexpr double maxCaptureFrequencyHz = clockHz;
constexpr double maxCountFrequencyHz = 10.0e6;

enum class WordReading {
    valid,
    // No measurement in the word, as the board sends it: a period longer
    // than the counter holds, zero ticks or periods.
    none,
    // A frequency the input cannot deliver: not finite, negative, or beyond
    // its maximum.
    implausible
};

// Frequency (Hz) and time step (s) of a word, set only when it is valid.
WordReading read(uint32_t word, FreqInputMode mode, double& frequency, double& dt);

// True for a valid word; any other must be dropped.
inline bool decode(uint32_t word, FreqInputMode mode, double& frequency, double& dt)
{
    return read(word, mode, frequency, dt) == WordReading::valid;
}

// Pulses the word stands for (the pulse counter of its input).
uint64_t pulses(uint32_t word, FreqInputMode mode);

} // namespace FreqFrameDecoding
