#include "LossPlace.h"

#include "FreqFrameDecoding.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace LossPlace {

bool Place::placed() const
{
    return at >= 0 && earlierSeconds <= placeTolerance && laterSeconds <= placeTolerance;
}

bool bridgeable(double lost, double distance, double reach)
{
    if (!(lost <= FreqFrameDecoding::longestBridgedGap))
        return false;
    return lost * distance <= 2.0 * bridgedErrorShare * reach * reach;
}

double Window::before() const
{
    return std::max(0.0, at - earliest);
}

double Window::after() const
{
    return std::max(0.0, latest - at);
}

bool Window::placed() const
{
    return before() <= placeTolerance && after() <= placeTolerance;
}

bool sameLoss(const Window& a, const Window& b)
{
    if (!(a.word > 0.0) || !(b.word > 0.0))
        return false;
    const double edges = a.word + b.word;
    return std::abs(a.lost - b.lost) <= edges + clockSlack && a.earliest <= b.latest + edges + clockSlack
        && b.earliest <= a.latest + edges + clockSlack;
}

void within(Window& own, const Window& other)
{
    if (!sameLoss(own, other))
        return;
    const double edges = own.word + other.word + clockSlack;
    const double earliest = std::max(own.earliest, other.earliest - edges);
    const double latest = std::min(own.latest, other.latest + edges);
    if (earliest > latest)
        return;
    own.earliest = earliest;
    own.latest = latest;
}

Place find(const double* frequency, const double* seconds, std::ptrdiff_t count, std::ptrdiff_t first,
           std::ptrdiff_t last, double lost)
{
    Place place;
    if (!(lost > 0.0) || first < 0 || last < first || last >= count)
        return place;
    // The line's fit over every word read, with the lost time put back
    // before word j, is a least-squares fit of the frequency on
    // x = t + lost·[i ≥ j]: its sums follow from the sums over all words and
    // those from j on, which one walk backward gives for every j. Times are
    // taken from the first word and frequencies from the first read, so the
    // sums stay small against the scatter they are to show.
    double n = 0.0;
    double st = 0.0;
    double stt = 0.0;
    double sf = 0.0;
    double sff = 0.0;
    double stf = 0.0;
    double f0 = std::numeric_limits<double>::quiet_NaN();
    double t = 0.0;
    for (std::ptrdiff_t i = 0; i < count; ++i) {
        const double middle = t + 0.5 * seconds[i];
        t += seconds[i];
        if (!std::isfinite(frequency[i]))
            continue;
        if (std::isnan(f0))
            f0 = frequency[i];
        const double f = frequency[i] - f0;
        n += 1.0;
        st += middle;
        stt += middle * middle;
        sf += f;
        sff += f * f;
        stf += middle * f;
    }
    if (n < 8.0)
        return place;
    const double syy = sff - sf * sf / n;
    // The scatter left with the loss put back before word j.
    const auto scatter = [&](double nj, double tj, double fj) {
        const double sx = st + lost * nj;
        const double sxx = stt + 2.0 * lost * tj + lost * lost * nj;
        const double sxf = stf + lost * fj;
        const double cxx = sxx - sx * sx / n;
        const double cxf = sxf - sx * sf / n;
        return cxx > 0.0 ? syy - cxf * cxf / cxx : syy;
    };
    // From the last word back: the sums from j on, and each place's scatter
    // and time.
    double best = std::numeric_limits<double>::infinity();
    std::ptrdiff_t bestAt = -1;
    double bestTime = 0.0;
    double nj = 0.0;
    double tj = 0.0;
    double fj = 0.0;
    t = 0.0;
    for (std::ptrdiff_t i = 0; i < count; ++i)
        t += seconds[i];
    // Two walks: the first finds the best place, the second judges every
    // place against it and keeps the range of those not clearly worse; the
    // places are few (a few hundred milliseconds of words), and no list is
    // needed (live, the run thread allocates nothing).
    for (int walk = 0; walk < 2; ++walk) {
        nj = tj = fj = 0.0;
        double end = t;
        for (std::ptrdiff_t i = count - 1; i >= first; --i) {
            const double start = end - seconds[i];
            if (std::isfinite(frequency[i])) {
                const double middle = 0.5 * (start + end);
                nj += 1.0;
                tj += middle;
                fj += frequency[i] - f0;
            }
            end = start;
            if (i > last)
                continue;
            const double s = scatter(nj, tj, fj);
            if (walk == 0) {
                if (s < best) {
                    best = s;
                    bestAt = i;
                    bestTime = start;
                }
                continue;
            }
            // The words' own scatter about the best line.
            const double noise = best / std::max(1.0, n - 2.0);
            if (s - best > clearlyWorse * noise)
                continue;
            // Walked backward: the first kept is the latest.
            if (place.latest < 0) {
                place.latest = i;
                place.laterSeconds = std::max(0.0, start - bestTime);
            }
            place.earliest = i;
            place.earlierSeconds = std::max(0.0, bestTime - start);
        }
    }
    place.at = bestAt;
    return place;
}

} // namespace LossPlace
