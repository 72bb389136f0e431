#include "RecordArrival.h"

#include "FreqFrameDecoding.h"
#include "LossPlace.h"
#include "WordGapWatch.h"

#include <algorithm>
#include <cmath>
#include <limits>

double TimeGap::judgedSeconds() const
{
    return WordGapWatch::judged(seconds, wordSeconds);
}

namespace RecordArrivalGaps {

namespace {

// The most the least lag of the marks over `span` of the records' time, and
// of no more than `count` marks that were not held, stood above the least lag
// before them (back to the gap before, within the window live judges
// against), among the marks before `upTo` in the last `jitterHistorySeconds`:
// how late the run's own jitter kept its marks for that long with nothing
// lost. The least of a few marks stands higher than the least of many: a
// rise that a hold just before the stop left only a mark or two to show (one
// before the held mark and one after it; the held one shows nothing, held
// and lost alike) is judged against as few of the run's own.
double runJitter(double span, qsizetype count, qsizetype upTo, const QList<qsizetype>& gapMarks,
                 const QList<double>& arrived, const QList<bool>& held, const QList<double>& ends)
{
    double most = 0.0;
    qsizetype levelStart = 0;
    qsizetype nextGap = 0;
    qsizetype first = 0;
    while (first < upTo && ends[upTo] - ends[first] > jitterHistorySeconds)
        ++first;
    for (; nextGap < gapMarks.size() && gapMarks[nextGap] <= first; ++nextGap)
        levelStart = gapMarks[nextGap];
    for (qsizetype j = first; j < upTo; ++j) {
        for (; nextGap < gapMarks.size() && gapMarks[nextGap] <= j; ++nextGap)
            levelStart = gapMarks[nextGap];
        const qsizetype levelEnd = nextGap < gapMarks.size() ? std::min(gapMarks[nextGap], upTo) : upTo;
        if (j == levelStart)
            continue;
        double before = std::numeric_limits<double>::infinity();
        for (qsizetype i = j - 1; i >= levelStart && ends[j] - ends[i] < 2.0 * WordGapWatch::windowSeconds; --i)
            before = std::min(before, arrived[i]);
        double least = arrived[j];
        qsizetype shown = held[j] ? 0 : 1;
        qsizetype m = j + 1;
        for (; m < levelEnd && shown < count && ends[m] - ends[j] <= span; ++m) {
            least = std::min(least, arrived[m]);
            shown += held[m] ? 0 : 1;
        }
        // Only windows as long or with as many marks as the one judged: a
        // shorter one at a level's end says nothing of it.
        if (m >= levelEnd && shown < count && !(ends[levelEnd - 1] - ends[j] >= span))
            continue;
        most = std::max(most, least - before);
    }
    return most;
}

// A rise of the lag is time lost when the marks after it keep it. Held
// records still catching up when the recording stopped keep it too for as
// long as they take: on a busy machine the last few marks of a run, after
// it was held up, stand milliseconds above the lag before them for 30 ms
// and more with nothing lost. A rise that fewer than `confirmedSeconds` of
// records after it keep is a loss only where it is more than the run's own
// jitter kept its marks late for as long; else it joins the next rise, which
// is judged from the lag before it.
void keepConfirmed(QList<TimeGap>& gaps, QList<qsizetype>& gapMarks, const QList<double>& arrived,
                   const QList<bool>& held, const QList<double>& ends)
{
    if (gaps.isEmpty())
        return;
    const double lastEnd = ends.last();
    double carried = 0.0;
    for (qsizetype g = 0; g < gaps.size();) {
        const qsizetype k = gapMarks[g];
        const double span = lastEnd - ends[k];
        gaps[g].seconds += carried;
        carried = 0.0;
        const qsizetype shown = std::count(held.begin() + k, held.end(), false);
        if (span >= confirmedSeconds || gaps[g].seconds > runJitter(span, shown, k, gapMarks, arrived, held, ends)) {
            ++g;
            continue;
        }
        carried = gaps[g].seconds;
        gaps.removeAt(g);
        gapMarks.removeAt(g);
    }
}

} // namespace

QList<TimeGap> find(int table, qsizetype count, const QList<RecordArrival>& marks,
                    const std::function<double(qsizetype)>& endOf, const QList<UnsureRecord>& unsure,
                    const std::function<double(qsizetype)>& wordsAbout)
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
    const QList<double> arrived = lags;
    // The smallest lag from each mark on: it rises only where time was lost
    // for good; a late block (a stall without loss) raises one lag, not it.
    // Across a record of unsure length the later lag is carried back as if
    // the record had taken no time: a corrupted word that came in a word's
    // time lowers every later lag by its length, and would cancel a loss
    // before it that is no longer than it. Had it taken its time (a sensor
    // that dropped out), the later lags only stop mattering before it.
    // The mark each smallest lag was taken from: a lag that no later
    // record's stayed by for `WordGapWatch::steadySeconds` of the records'
    // time (the marks of the table's last records) is not known to stay: a
    // block held at the end, or held words still catching up when the
    // recording stopped, look as a loss does until records in step come
    // after them, and none do. Live waits as long for them to catch up.
    QList<qsizetype> from(lags.size());
    if (!lags.isEmpty())
        from.last() = lags.size() - 1;
    qsizetype nextUnsure = unsure.size() - 1;
    for (qsizetype k = lags.size() - 2; k >= 0; --k) {
        double carried = lags[k + 1];
        for (; nextUnsure >= 0 && unsure.at(nextUnsure).index > indices[k]; --nextUnsure) {
            if (unsure.at(nextUnsure).index <= indices[k + 1])
                carried += unsure.at(nextUnsure).seconds;
        }
        // Lags within the link's jitter of the smallest are as small.
        from[k] = lags[k] < carried + jitterSeconds ? k : from[k + 1];
        lags[k] = std::min(lags[k], carried);
    }
    // From the first mark whose lag was taken among the last records on,
    // no rise is known: those marks keep the lag before them.
    qsizetype unconfirmed = lags.size();
    while (unconfirmed > 0 && ends.last() - ends[from[unconfirmed - 1]] < WordGapWatch::steadySeconds)
        --unconfirmed;
    for (qsizetype k = std::max<qsizetype>(unconfirmed, 1); k < lags.size(); ++k)
        lags[k] = std::min(lags[k], lags[k - 1]);
    // A record of unsure length across which the lag fell by more than half
    // its length did not take it: a corrupted word that came in a word's
    // time. It takes the time the marks give it (at least the shorter of its
    // neighbours'), and the time it claimed beyond that is taken back before
    // the next record, so the records after it keep their time: left as it
    // claimed, every later one stands that much late against the other
    // inputs to the run's end. A sensor that dropped out took its time, and
    // the lag stays.
    QList<TimeGap> takenBack;
    {
        qsizetype k = 0;
        for (const UnsureRecord& word : unsure) {
            while (k + 1 < indices.size() && indices[k + 1] < word.index)
                ++k;
            if (k + 1 >= indices.size() || !(indices[k] < word.index) || word.index + 1 >= count)
                continue;
            const double took = FreqFrameDecoding::periodTook(word.seconds, lags[k] - lags[k + 1], word.shortest);
            if (!(took < word.seconds))
                continue;
            TimeGap back;
            back.table = table;
            back.index = word.index + 1;
            back.seconds = took - word.seconds;
            takenBack.append(back);
        }
    }
    // Every rise is time no record covers, however little: a few
    // milliseconds lost at a roller's speed and not put back are a speed
    // gained in no time, an acceleration no roller made. A stall that loses
    // its words in a few steps (a board that slowed before it stopped) gives
    // a gap per step, each put back where it happened.
    // Each gap's length from the least lag of the marks before it (back to
    // the gap before, and to a record of unsure length, within the window
    // live judges a word's lag against): the smallest lag carried back is,
    // just before a gap, one mark's lag and the link's jitter with it, where
    // live takes the least of its window, and the two would bridge a loss
    // at the limit differently.
    QList<TimeGap> gaps;
    QList<qsizetype> gapMarks; // the mark each gap was found at
    qsizetype level = 0; // the first mark after the last gap
    qsizetype nextUnsureMark = 0;
    for (qsizetype k = 1; k < lags.size(); ++k) {
        for (; nextUnsureMark < unsure.size() && unsure.at(nextUnsureMark).index <= indices[k - 1]; ++nextUnsureMark) {
            const qsizetype at = unsure.at(nextUnsureMark).index;
            while (level < k - 1 && indices[level] < at)
                ++level;
        }
        double before = lags[k - 1];
        for (qsizetype j = k - 2; j >= level && ends[k - 1] - ends[j] < 2.0 * WordGapWatch::windowSeconds; --j)
            before = std::min(before, arrived[j]);
        const double rise = lags[k] - before;
        if (!(lags[k] - lags[k - 1] >= jitterSeconds))
            continue;
        level = k;
        TimeGap gap;
        gap.table = table;
        gap.index = indices[k];
        gap.seconds = rise;
        // A board whose buffer filled on a stalled link keeps some of what
        // it made and drops the rest: which part, the marks do not tell. The
        // record here came later than the lag that stays by as much of the
        // records' time as came with it, held back, and the time went
        // missing somewhere among them. Placed at their first, a loss that
        // was at their end shifts them all by its length and leaves the
        // speed it gained as a step at its true place. The lag that stays is
        // the one before and the loss in whole words, as live takes it.
        gap.wordSeconds = wordsAbout ? wordsAbout(indices[k]) : 0.0;
        const double open = arrived[k] - (before + gap.judgedSeconds());
        if (open > FreqFrameDecoding::longestHeldBeforeBridge)
            gap.uncertainSeconds = open;
        gaps.append(gap);
        gapMarks.append(k);
    }
    // Marks of records held back: their lag stands above the one that stays
    // by more than the link's own jitter keeps a mark late.
    QList<bool> held(lags.size());
    for (qsizetype k = 0; k < lags.size(); ++k)
        held[k] = arrived[k] - lags[k] > FreqFrameDecoding::longestHeldBeforeBridge;
    keepConfirmed(gaps, gapMarks, arrived, held, ends);
    if (!takenBack.isEmpty()) {
        // A gap sits at a mark whose lag rose, which no fall across a word
        // just before it shares: no two at one record.
        gaps += takenBack;
        std::stable_sort(gaps.begin(), gaps.end(),
                         [](const TimeGap& a, const TimeGap& b) { return a.index < b.index; });
    }
    return gaps;
}

QList<TimeGap> findInWords(int table, const uint32_t* words, qsizetype count, double clock,
                           const QList<RecordArrival>& marks)
{
    if (count < 2 || !(clock > 0.0))
        return {};
    // The first word is the tick at which the first period starts.
    const auto wholeTicksOf = [](uint32_t word) { return quint64((word & 0x80000000u) ? word & 0xFFFFu : word); };
    const auto ticksOf = [&](uint32_t word) { return double(wholeTicksOf(word)); };
    const auto periodOf = [&](uint32_t word) {
        const uint32_t periods = (word & 0x80000000u) ? (word >> 16) & 0x7FFFu : 1u;
        return periods > 0 ? ticksOf(word) / periods : 0.0;
    };
    // The records find() asks the end of: the table's marks within the
    // words, each after the one before, as it takes them.
    QList<qsizetype> asked;
    for (const RecordArrival& mark : marks) {
        if (int(mark.table) == table && qsizetype(mark.index) < count
            && (asked.isEmpty() || qsizetype(mark.index) > asked.last()))
            asked.append(qsizetype(mark.index));
    }
    QList<quint64> endTicks(asked.size(), 0);
    QList<UnsureRecord> unsure;
    const double longest = FreqFrameDecoding::longestBridgedGap * clock;
    // One walk over the words, which a roller has millions of: the sum of
    // their ticks, kept at each record asked for, and the unsure periods.
    // The length alone rules out nearly every word; the periods, three
    // divisions a word, are worked out only for the few it leaves.
    // Ticks are whole numbers: added as integers they give the sums that
    // doubles give as long as every sum is exact in a double (below 2^53,
    // nine years at the nominal clock), and an integer sum does not wait
    // the latency of a floating-point addition per word.
    quint64 tick = wholeTicksOf(words[0]);
    qsizetype nextAsked = 0;
    // Past the last record asked for, no index matches.
    qsizetype askedAt = asked.isEmpty() ? count : asked.first();
    const auto keepAsked = [&](qsizetype i) {
        while (askedAt == i) {
            endTicks[nextAsked++] = tick;
            askedAt = nextAsked < asked.size() ? asked.at(nextAsked) : count;
        }
    };
    keepAsked(0);
    // A stretch at a time, up to the next record asked for: its sum and its
    // longest word in a loop without a branch, and the stretch walked again
    // for unsure periods only where a word in it is long enough to be one.
    for (qsizetype i = 1; i < count;) {
        const qsizetype stop = std::min(count, askedAt + 1);
        quint64 sum = 0;
        quint64 widest = 0;
        for (qsizetype q = i; q < stop; ++q) {
            const quint64 whole = wholeTicksOf(words[q]);
            sum += whole;
            widest = std::max(widest, whole);
        }
        if (double(widest) > longest) {
            for (qsizetype q = std::max<qsizetype>(i, 2); q < stop && q + 1 < count; ++q) {
                const double ticks = ticksOf(words[q]);
                if (!(ticks > longest))
                    continue;
                const double period = periodOf(words[q]);
                const double before = periodOf(words[q - 1]);
                const double after = periodOf(words[q + 1]);
                if (before > 0.0 && after > 0.0
                    && period > FreqFrameDecoding::plausibleStepFactor * std::max(before, after))
                    unsure.append({q, ticks / clock, std::min(before, after) / clock});
            }
        }
        tick += sum;
        if (stop - 1 == askedAt)
            keepAsked(askedAt);
        i = stop;
    }
    // The words' length about a record, as live takes it about the word a
    // loss was found at: the mean of it and the one before.
    const auto wordsAbout = [&](qsizetype index) {
        return index >= 1 ? 0.5 * (ticksOf(words[index - 1]) + ticksOf(words[index])) / clock : 0.0;
    };
    QList<TimeGap> gaps;
    if (tick < (quint64(1) << 53)) {
        qsizetype k = 0;
        gaps = find(
            table, count, marks, [&](qsizetype) { return double(endTicks.at(k++)) / clock; }, unsure, wordsAbout);
    } else {
        qsizetype next = 1;
        double sum = ticksOf(words[0]);
        gaps = find(
            table, count, marks,
            [&](qsizetype index) {
                for (; next <= index; ++next)
                    sum += ticksOf(words[next]);
                return sum / clock;
            },
            unsure, wordsAbout);
    }
    placeAmongHeldWords(gaps, words, count, clock);
    // A loss placed among held words may have come to a word that time is
    // taken back before: one entry a word, the loss's, the time taken back
    // going before the word after it (the decoder takes one per word).
    std::stable_sort(gaps.begin(), gaps.end(), [](const TimeGap& a, const TimeGap& b) { return a.index < b.index; });
    for (qsizetype k = 0; k + 1 < gaps.size(); ++k) {
        if (gaps.at(k).index != gaps.at(k + 1).index)
            continue;
        const qsizetype after = gaps.at(k).index + 1;
        const qsizetype nextIndex = k + 2 < gaps.size() ? gaps.at(k + 2).index : count;
        TimeGap back = gaps.takeAt(gaps.at(k).seconds < 0.0 ? k : k + 1);
        if (after < count && after < nextIndex) {
            back.index = after;
            gaps.insert(k + 1, back);
        }
    }
    return gaps;
}

void inWholeRecords(QList<TimeGap>& gaps, double period)
{
    if (!(period > 0.0))
        return;
    for (TimeGap& gap : gaps) {
        gap.seconds = std::round(gap.seconds / period) * period;
        gap.resolution = period;
    }
    gaps.removeIf([](const TimeGap& gap) { return gap.seconds == 0.0; });
}

void placeAmongHeldWords(QList<TimeGap>& gaps, const uint32_t* words, qsizetype count, double clock)
{
    QList<double> frequency;
    QList<double> seconds;
    for (TimeGap& gap : gaps) {
        if (!(gap.uncertainSeconds > 0.0) || gap.index < 1 || gap.index >= count)
            continue;
        // The words the loss may have come before (as far on as the marks,
        // a record's interval apart, leave it open), and the speed's course
        // on either side of them.
        const auto lengthOf = [&](qsizetype i) {
            const uint32_t word = words[i];
            return double((word & 0x80000000u) ? word & 0xFFFFu : word) / clock;
        };
        const double open = gap.uncertainSeconds + LossPlace::placeMargin;
        qsizetype from = gap.index;
        for (double t = 0.0; from > 1 && t < LossPlace::courseSeconds; --from)
            t += lengthOf(from - 1);
        qsizetype last = gap.index;
        for (double t = lengthOf(last); last + 1 < count && t < open; t += lengthOf(++last)) {
        }
        qsizetype to = last;
        for (double t = 0.0; to + 1 < count && t < LossPlace::courseAfterSeconds; t += lengthOf(++to)) {
        }
        frequency.resize(to - from + 1);
        seconds.resize(to - from + 1);
        for (qsizetype i = from; i <= to; ++i) {
            double f = 0.0;
            double dt = 0.0;
            const bool read = FreqFrameDecoding::decode(words[i], FreqInputMode::pulseCapture, McuFreqInput::Channel0,
                                                        f, dt);
            frequency[i - from] = read ? f : std::numeric_limits<double>::quiet_NaN();
            seconds[i - from] = lengthOf(i);
        }
        const LossPlace::Place place = LossPlace::find(frequency.constData(), seconds.constData(), to - from + 1,
                                                       gap.index - from, last - from, gap.seconds);
        gap.placeWord = *std::max_element(seconds.constBegin() + (gap.index - from),
                                          seconds.constBegin() + (last - from) + 1);
        gap.placeEarlier = gap.earlierSeconds;
        gap.placeLater = gap.uncertainSeconds;
        if (place.at < 0)
            continue;
        gap.index = from + place.at;
        gap.placeEarlier = place.earlierSeconds;
        gap.placeLater = place.laterSeconds;
        const bool placed = place.placed();
        gap.earlierSeconds = placed ? 0.0 : place.earlierSeconds;
        gap.uncertainSeconds = placed ? 0.0 : place.laterSeconds;
    }
}

} // namespace RecordArrivalGaps
