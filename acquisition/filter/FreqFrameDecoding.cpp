#include "FreqFrameDecoding.h"

#include <cmath>
#include <cstring>

namespace FreqFrameDecoding {

WordReading read(uint32_t word, FreqInputMode mode, double& frequency, double& dt)
{
    if (mode == FreqInputMode::pulseCount) {
        float f;
        std::memcpy(&f, &word, sizeof f);
        if (!std::isfinite(f) || f < 0.0f || double(f) > maxCountFrequencyHz)
            return WordReading::implausible;
        frequency = f;
        dt = 0.001;
        return WordReading::valid;
    }
    if (word & 0x80000000u) {
        const uint32_t n = (word >> 16) & 0x7FFFu;
        const uint32_t ticks = word & 0xFFFFu;
        // No periods or no ticks would be an infinite or undefined frequency.
        if (n == 0 || ticks == 0)
            return WordReading::none;
        const double q = double(ticks) / double(n);
        if (q > double(maxPeriodTicks))
            return WordReading::none;
        // More periods than ticks: periods shorter than the clock can time.
        if (clockHz / q > maxCaptureFrequencyHz)
            return WordReading::implausible;
        frequency = clockHz / q;
        dt = double(ticks) / clockHz;
        return WordReading::valid;
    }
    if (word == 0 || word > maxPeriodTicks)
        return WordReading::none;
    frequency = clockHz / double(word);
    dt = double(word) / clockHz;
    return WordReading::valid;
}

uint64_t pulses(uint32_t word, FreqInputMode mode)
{
    double f = 0.0;
    double dt = 0.0;
    // A word the input cannot have measured counts no pulses either.
    if (read(word, mode, f, dt) == WordReading::implausible)
        return 0;
    if (mode == FreqInputMode::pulseCount) {
        const double count = std::round(f / 1000.0);
        return count > 0 ? uint64_t(count) : 0;
    }
    if (word & 0x80000000u)
        return (word >> 16) & 0x7FFFu;
    // A capture of zero ticks is no pulse.
    return (word != 0 && word < maxPeriodTicks) ? 1 : 0;
}

} // namespace FreqFrameDecoding
