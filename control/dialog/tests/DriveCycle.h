#pragma once

#include "InterpolationCursor.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <limits>

// A prescribed speed over time for the road simulation, read from text: the
// title, the description (speeds in mph when it says "mph", else km/h), then
// one "time speed" pair a line. Unreadable and non-finite numbers count as 0;
// times are kept as they stand.
//
// The cycle is resampled on a 10 Hz grid with a tolerance band around it. A
// day-long cycle has 864,000 grid points, and memory new to the program cost
// many times the arithmetic (four lists of them took a fifth of a second on a
// busy machine), so none of the grid is kept point by point: the speed at a
// grid point is resampled from the cycle when asked, and each side of the band
// is kept as the polyline through the ends of its runs of equal values (a band
// widened in time is flat for long stretches), which draws the same lines as
// the points it stands for.
class DriveCycle
{
public:
    // A cycle longer than this would need an unreasonable grid.
    static constexpr double maxDuration = 24 * 3600.0;
    static constexpr double gridRate = 10.0; // grid points per second
    // Time tolerances up to this many grid points keep each point's own band
    // values for the widening; longer ones resample the cycle again.
    static constexpr qsizetype kOwnRing = 65536;

    // False with `error` set when the text is refused; the cycle is then
    // unchanged. A cycle read has no grid until computeBand.
    bool parse(const QString& text, QString* error = nullptr);
    bool isEmpty() const { return times.isEmpty(); }

    // The tolerance band around a target speed x (m/s): absolute a (m/s) and
    // relative r (fraction).
    static void lowHigh(double x, double a, double r, double& low, double& high)
    {
        low = std::max(0.0, std::min(x - a, (1.0 - r) * x));
        high = std::max(x + a, (1.0 + r) * x);
    }
    // The grid (t = i / 10 for i below last time · 10) and the band around
    // the cycle resampled on it, widened by the time tolerance tau (s, no
    // wider than the cycle), in time linear in the cycle's length; the largest
    // finite high is returned (0 without any).
    double computeBand(double a, double r, double tau);
    // Over a window of w points on either side: the largest (or smallest)
    // finite value together with the point's own; NaN where the own is NaN.
    static QList<double> slidingExtreme(const QList<double>& values, int w, bool maximum);

    // The grid: its points, their times (s) and the cycle's speed at each
    // (m/s, linear between the cycle's points, NaN outside them; quick for
    // points asked in rising order).
    qsizetype gridSize() const { return gridCount; }
    static double gridTime(qsizetype i) { return double(i) / gridRate; }
    double gridSpeed(qsizetype i) const;
    // The band at grid point i (m/s).
    double gridLow(qsizetype i) const { return bandLow.at(i); }
    double gridHigh(qsizetype i) const { return bandHigh.at(i); }

    // At time t (s): the target speed, low and high, each linear between the
    // two grid points around t, the first point's value before the grid and
    // the last one's after it (NaN without a grid). Reads on from where the
    // last call left off, so t must not go back between rewinds.
    void sample(double t, double& target, double& low, double& high);
    void rewind() { samplePosition = 0; }

    // One side of the band: its values at grid points as the polyline through
    // the first and last point of every run of equal values (one point for a
    // run of one), in grid order; NaN points are a gap as before.
    struct Polyline {
        QList<double> times;  // s, grid times
        QList<double> values; // m/s
        // The value at grid point i of the grid it was made for.
        double at(qsizetype i) const;
    };

    QString title;
    QString description;
    QList<double> times;  // s
    QList<double> speeds; // m/s

    Polyline bandLow;
    Polyline bandHigh;

private:
    // Where the resampling of the cycle stands: the cycle point at or before
    // the last grid time asked for.
    using CycleCursor = InterpolationCursor;
    // The cycle's speed at grid point j, moving the cursor there (back to the
    // start first when j lies before it).
    double speedAt(CycleCursor& cursor, qsizetype j) const;

    qsizetype gridCount = 0;
    // Where sample() stands on the grid, and the cycle at that grid point.
    qsizetype samplePosition = 0;
    CycleCursor sampleCursor;
    // Where gridSpeed() last read the cycle.
    mutable CycleCursor lookupCursor;
};
