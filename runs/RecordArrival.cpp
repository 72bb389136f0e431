#include "RecordArrival.h"

#include <algorithm>
#include <cmath>

namespace RecordArrivalGaps {

QList<TimeGap> find(int table, qsizetype count, const QList<RecordArrival>& marks,
                    const std::function<double(qsizetype)>& endOf)
{
    QList<double> lags;
    QList<double> ends;
    QList<qsizetype> indices;
    for (const RecordArrival& mark : marks) {
        if (int(mark.table) != table || qsizetype(mark.index) >= count)
            continue;
        if (!indices.isEmpty() && qsizetype(mark.index) <= indices.last())
            continue;
        ends.append(endOf(qsizetype(mark.index)));
        lags.append(double(mark.timeUs) / 1e6 - ends.last());
        indices.append(qsizetype(mark.index));
    }
    // The smallest lag from each mark on: it rises only where time was lost
    // for good; a late block (a stall without loss) raises one lag, not it.
    for (qsizetype k = lags.size() - 2; k >= 0; --k)
        lags[k] = std::min(lags[k], lags[k + 1]);
    // Every rise is time no record covers, however little: a few
    // milliseconds lost at a roller's speed and not put back are a speed
    // gained in no time, an acceleration no roller made. A stall that loses
    // its words in a few steps (a board that slowed before it stopped) gives
    // a gap per step, each put back where it happened.
    QList<TimeGap> gaps;
    for (qsizetype k = 1; k < lags.size(); ++k) {
        const double rise = lags[k] - lags[k - 1];
        if (!(rise >= jitterSeconds))
            continue;
        TimeGap gap;
        gap.table = table;
        gap.index = indices[k];
        gap.seconds = rise;
        gaps.append(gap);
    }
    return gaps;
}

QList<TimeGap> findInWords(int table, const uint32_t* words, qsizetype count, double clock,
                           const QList<RecordArrival>& marks)
{
    if (count < 2 || !(clock > 0.0))
        return {};
    // The first word is the tick at which the first period starts.
    double tick = double((words[0] & 0x80000000u) ? (words[0] & 0xFFFFu) : words[0]);
    qsizetype next = 1;
    return find(table, count, marks, [&](qsizetype index) {
        for (; next <= index; ++next) {
            const uint32_t word = words[next];
            tick += double((word & 0x80000000u) ? word & 0xFFFFu : word);
        }
        return tick / clock;
    });
}

} // namespace RecordArrivalGaps
