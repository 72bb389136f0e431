#pragma once
// One series' value at times asked mostly in increasing order, by linear
// interpolation, computed when asked instead of resampling the whole series
// onto a grid first (a grid of every channel, or of a day-long cycle, would be
// more memory than the series themselves).
//
// Contract: the arithmetic is that of Resampler::resampleToVector with
// SamplingMode::Interpolate, step for step, so the value at a time j / rate
// equals, to the last bit, the one that pass writes at grid point j. At t:
// - between two samples (xs[i] <= t < xs[i + 1]) the straight line through
//   them, ys[i] + (t - xs[i]) * (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
// - exactly at the last sample's time, the last value;
// - before the first sample or after the last, NaN; with no samples, NaN.
// xs are meant to ascend; where they do not, the cursor stops at the first
// sample after which a later time is not reached, as the pass does.
//
// The cursor remembers the sample it stands at, so a sweep of increasing
// times costs linear time overall; a time before the last one asked starts
// again from the first sample (rows asked in any order stay right). It holds
// no pointer to the series: the caller passes the same series on each call,
// and a fresh cursor for another one.
#include <QtGlobal>

#include <limits>

class InterpolationCursor
{
public:
    double valueAt(const double* xs, const double* ys, qsizetype n, double t)
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        if (n == 0)
            return nan;
        if (t < lastTime)
            point = 0;
        lastTime = t;
        qsizetype& i = point;
        while (i < n - 1 && xs[i + 1] <= t)
            ++i;
        if (i < n - 1 && xs[i] <= t)
            return ys[i] + (t - xs[i]) * (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
        if (i == n - 1 && t == xs[n - 1])
            return ys[n - 1];
        if (i == 0 || i == n - 1)
            return nan;
        return ys[i];
    }

private:
    // The sample at or before the last time asked.
    qsizetype point = 0;
    double lastTime = -std::numeric_limits<double>::infinity();
};
