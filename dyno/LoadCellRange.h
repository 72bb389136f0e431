#pragma once

#include <cmath>

// What a load-cell sample can be, from the board's set-up of that load cell.
//
// A second-generation load cell sends its signal as a fraction of the
// converter's full scale before the internal amplifier: amplified by 2^g (g
// the "Internal amplifier gain" option) it cannot pass the converter's full
// scale of 1. A sample beyond it by more than rounding (a corrupted word: one
// float of 1e38 gives a brake torque of 1e38 N·m, and the power's peak and the
// run's statistics keep it) was never measured, and is left out as a sample
// that is no number is.
//
// A first-generation load cell sends millivolts of a converter whose input
// spans 0 to 5 V (the range its alarm thresholds are set in); a word beyond
// that span by more than rounding is left out alike.
//
// The live run thread and the recalculation of a recorded run ask the same
// rule, so a live peak and a recalculated one leave out the same samples.
namespace LoadCellRange {

// Room above full scale for the converter's own rounding and offset: a
// clipping converter reads about full scale, never half as much again.
constexpr double fullScaleMargin = 1.1;
// The first generation's converter input, in millivolts.
constexpr double firstGenerationSpanMillivolts = 5000.0;
// The amplifier's option indices: gains 1, 2, 4, ..., 128.
constexpr int maxPgaGainIndex = 7;

// The largest |sample| the converter can deliver at amplifier option g.
inline double secondGenerationFullScale(int pgaGainIndex)
{
    const int g = pgaGainIndex < 0 ? 0 : pgaGainIndex > maxPgaGainIndex ? maxPgaGainIndex : pgaGainIndex;
    return 1.0 / double(1 << g);
}

// True when a second-generation sample is a measurement.
inline bool secondGenerationSampleValid(double x, int pgaGainIndex)
{
    return std::isfinite(x) && std::fabs(x) <= fullScaleMargin * secondGenerationFullScale(pgaGainIndex);
}

// True when a first-generation sample (millivolts) is a measurement.
inline bool firstGenerationSampleValid(double millivolts)
{
    return millivolts <= fullScaleMargin * firstGenerationSpanMillivolts;
}

} // namespace LoadCellRange
