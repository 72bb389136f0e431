#include "FreqFrameDecoding.h"

#include <cmath>
#include <cstring>

namespace FreqFrameDecoding {

WordReading read(uint32_t word, FreqInputMode mode, McuFreqInput slot, double& frequency, double& dt)
{
    const double highest = maxFrequencyHz(mode, slot);
    if (mode == FreqInputMode::pulseCount) {
        float f;
        std::memcpy(&f, &word, sizeof f);
        if (!std::isfinite(f) || f < 0.0f || double(f) > highest)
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
        if (clockHz / q > highest)
            return WordReading::implausible;
        frequency = clockHz / q;
        dt = double(ticks) / clockHz;
        return WordReading::valid;
    }
    if (word == 0 || word > maxPeriodTicks)
        return WordReading::none;
    if (clockHz / double(word) > highest)
        return WordReading::implausible;
    frequency = clockHz / double(word);
    dt = double(word) / clockHz;
    return WordReading::valid;
}

uint64_t pulses(uint32_t word, FreqInputMode mode, McuFreqInput slot)
{
    double f = 0.0;
    double dt = 0.0;
    const bool implausible = read(word, mode, slot, f, dt) == WordReading::implausible;
    if (mode == FreqInputMode::pulseCount) {
        // A count the input cannot have measured counts no pulses.
        const double count = implausible ? 0.0 : std::round(f / 1000.0);
        return count > 0 ? uint64_t(count) : 0;
    }
    if (word & 0x80000000u)
        return implausible ? 0 : (word >> 16) & 0x7FFFu;
    // A plain word is one edge however short: also the start tick a run's
    // first word holds, which may lie any time after the sync. A capture of
    // zero ticks is no pulse.
    return (word != 0 && word < maxPeriodTicks) ? 1 : 0;
}

} // namespace FreqFrameDecoding
