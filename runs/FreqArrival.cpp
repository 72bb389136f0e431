#include "FreqArrival.h"

#include <algorithm>
#include <cmath>

namespace FreqArrivalGaps {

QList<PulseGap> find(int input, const uint32_t* words, qsizetype count, double clock,
                     const QList<FreqArrival>& marks)
{
    QList<PulseGap> gaps;
    if (count < 2 || !(clock > 0.0))
        return gaps;
    // Lag of each mark: its arrival time minus the end of its word on the
    // words' own time, both in seconds from an arbitrary origin.
    QList<double> lags;
    QList<qsizetype> indices;
    double tick = double((words[0] & 0x80000000u) ? (words[0] & 0xFFFFu) : words[0]);
    qsizetype next = 1;
    for (const FreqArrival& mark : marks) {
        if (int(mark.input) != input || mark.index < 1 || qsizetype(mark.index) >= count)
            continue;
        if (!indices.isEmpty() && qsizetype(mark.index) <= indices.last())
            continue;
        for (; next <= qsizetype(mark.index); ++next) {
            const uint32_t word = words[next];
            tick += double((word & 0x80000000u) ? word & 0xFFFFu : word);
        }
        lags.append(double(mark.timeUs) / 1e6 - tick / clock);
        indices.append(qsizetype(mark.index));
    }
    // The smallest lag from each mark on: it rises only where time was lost
    // for good; a late block (a stall without loss) raises one lag, not it.
    for (qsizetype k = lags.size() - 2; k >= 0; --k)
        lags[k] = std::min(lags[k], lags[k + 1]);
    double shift = 0.0;
    for (qsizetype k = 1; k < lags.size(); ++k) {
        const double rise = lags[k] - lags[k - 1];
        if (!(rise >= minimumGapSeconds))
            continue;
        PulseGap gap;
        gap.input = input;
        gap.index = indices[k];
        gap.seconds = rise;
        shift += rise;
        gaps.append(gap);
    }
    return gaps;
}

} // namespace FreqArrivalGaps
