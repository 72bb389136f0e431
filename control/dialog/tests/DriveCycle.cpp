#include "DriveCycle.h"

#include "lib/Units.h"
#include "lib/Unit.h"

#include <QCoreApplication>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

double number(QStringView text)
{
    // A plain decimal number (digits, point, sign, exponent) is converted
    // directly: the general conversion weighs every character against the
    // locale's symbols and took most of a long cycle's reading. Anything
    // else goes the general way, which reads it as before.
    char plain[64];
    qsizetype length = 0;
    if (text.size() < qsizetype(sizeof plain)) {
        for (QChar c : text) {
            const char16_t u = c.unicode();
            if (!((u >= u'0' && u <= u'9') || u == u'.' || u == u'e' || u == u'E' || u == u'+' || u == u'-'))
                break;
            plain[length++] = char(u);
        }
    }
    if (length > 0 && length == text.size()) {
        // A leading '+' is accepted once, before a digit or point.
        const char* begin = plain;
        if (length > 1 && plain[0] == '+' && plain[1] != '+' && plain[1] != '-')
            ++begin;
        double value = 0;
        const auto [end, fault] = std::from_chars(begin, plain + length, value);
        return fault == std::errc() && end == plain + length && std::isfinite(value) ? value : 0.0;
    }
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

double speedFactor(bool mph)
{
    const QString name = mph ? QStringLiteral("mph") : QStringLiteral("km/h");
    if (const Unit* unit = theUnits.getUnitByQuantityAndName(Quantity::Speed, name))
        return unit->factor;
    return mph ? 3.6 / 1.609344 : 3.6;
}

} // namespace

bool DriveCycle::parse(const QString& text, QString* error)
{
    // Read as Latin-1, whatever the source (a character beyond it reads as
    // '?'); a text that holds none is read as it stands, without a copy.
    QString latin = text;
    if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0xff; }))
        latin = QString::fromLatin1(text.toLatin1());
    // Lines are read in place, numbers straight from the text: a day-long
    // cycle has close to 100,000 of them, and a list or string per line or
    // field cost many times the conversion itself. The empty rest after a
    // final line break is no line.
    const QStringView all(latin);
    const qsizetype lineCount = all.count(QLatin1Char('\n')) + (all.endsWith(QLatin1Char('\n')) ? 0 : 1);
    QString newTitle;
    QString newDescription;
    QList<double> newTimes;
    QList<double> newSpeeds;
    newTimes.reserve(std::max<qsizetype>(0, lineCount - 2));
    newSpeeds.reserve(std::max<qsizetype>(0, lineCount - 2));
    double factor = 1;
    qsizetype position = 0;
    for (qsizetype i = 0; i < lineCount; ++i) {
        qsizetype end = all.indexOf(QLatin1Char('\n'), position);
        if (end < 0)
            end = all.size();
        const QStringView line = all.sliced(position, end - position).trimmed();
        position = end + 1;
        if (i == 0) {
            newTitle = line.toString();
            continue;
        }
        if (i == 1) {
            newDescription = line.toString();
            factor = speedFactor(newDescription.contains(QStringLiteral("mph")));
            continue;
        }
        // The first two fields, separated by spaces or tabs; a missing one reads 0.
        QStringView fields[2];
        int found = 0;
        for (qsizetype k = 0; k < line.size() && found < 2;) {
            while (k < line.size() && (line[k] == QLatin1Char(' ') || line[k] == QLatin1Char('\t')))
                ++k;
            const qsizetype start = k;
            while (k < line.size() && line[k] != QLatin1Char(' ') && line[k] != QLatin1Char('\t'))
                ++k;
            if (k > start)
                fields[found++] = line.sliced(start, k - start);
        }
        newTimes.append(number(fields[0]));
        newSpeeds.append(number(fields[1]) / factor);
    }
    if (!newTimes.isEmpty() && *std::max_element(newTimes.cbegin(), newTimes.cend()) > maxDuration) {
        if (error)
            *error = QCoreApplication::translate("RoadSimulationDialog",
                                                 "The drive cycle is longer than 24 hours and was not loaded.");
        return false;
    }
    title = newTitle;
    description = newDescription;
    times = newTimes;
    speeds = newSpeeds;
    // The grid and band of the cycle before no longer apply.
    gridCount = 0;
    bandLow = Polyline();
    bandHigh = Polyline();
    rewind();
    sampleCursor = CycleCursor();
    lookupCursor = CycleCursor();
    return true;
}

namespace {

// The extreme of a sliding window's values, NaN aside, in one pass however
// wide the window: a queue of candidates, each better than every one after
// it. The queue never holds more than the window's points, kept in a ring
// allocated untouched, so only as much of it is written as the data needs.
template<bool maximum> class WindowExtreme
{
public:
    explicit WindowExtreme(qsizetype capacity)
        : size(std::max<qsizetype>(1, capacity))
        , ring(new Candidate[size_t(size)])
    {
    }

    // Values enter in the order of their indexes.
    void push(qsizetype index, double value)
    {
        if (std::isnan(value))
            return;
        while (count > 0 && better(value, ring[slot(count - 1)].value))
            --count;
        ring[slot(count)] = Candidate{index, value};
        ++count;
    }
    // Forgets the values of indexes before `first`.
    void dropBefore(qsizetype first)
    {
        while (count > 0 && ring[head].index < first) {
            head = head + 1 == size ? 0 : head + 1;
            --count;
        }
    }
    // A point's own value widened by the window's; a point without a value
    // of its own stays without one.
    double widen(double own) const
    {
        if (std::isnan(own) || count == 0)
            return own;
        return maximum ? std::max(own, ring[head].value) : std::min(own, ring[head].value);
    }

private:
    struct Candidate {
        qsizetype index;
        double value;
    };
    static bool better(double a, double b) { return maximum ? a >= b : a <= b; }
    qsizetype slot(qsizetype k) const
    {
        const qsizetype p = head + k;
        return p >= size ? p - size : p;
    }

    const qsizetype size;
    const std::unique_ptr<Candidate[]> ring;
    qsizetype head = 0;  // ring position of the best candidate
    qsizetype count = 0; // candidates held
};

// Candidates a window of w points on either side can hold at once, with the
// one entering before the one leaving goes.
qsizetype windowCapacity(qsizetype n, qsizetype w)
{
    return std::min(n, 2 * w + 2);
}

// Equal as a band's values go: the same number (zeros of either sign apart)
// or both NaN.
bool sameValue(double a, double b)
{
    return (a == b && std::signbit(a) == std::signbit(b)) || (std::isnan(a) && std::isnan(b));
}

// Writes a side of the band, point by point in grid order, as the ends of its
// runs of equal values.
class RunWriter
{
public:
    // A band not widened in time follows the cycle, a run a point for the most
    // part: its room is taken at once, so it is written once and never copied.
    // A widened band is flat for long stretches and its lists grow as the
    // runs come (room for a point each would bring in fresh memory at its end).
    RunWriter(DriveCycle::Polyline* out, qsizetype reserved)
        : out(out)
    {
        out->times.reserve(reserved);
        out->values.reserve(reserved);
    }
    void add(qsizetype i, double value)
    {
        if (start >= 0 && sameValue(value, runValue)) {
            end = i;
            return;
        }
        flush();
        start = end = i;
        runValue = value;
    }
    void finish() { flush(); }

private:
    void flush()
    {
        if (start < 0)
            return;
        out->times.append(DriveCycle::gridTime(start));
        out->values.append(runValue);
        if (end > start) {
            out->times.append(DriveCycle::gridTime(end));
            out->values.append(runValue);
        }
    }

    DriveCycle::Polyline* out;
    qsizetype start = -1;
    qsizetype end = -1;
    double runValue = 0;
};

} // namespace

double DriveCycle::Polyline::at(qsizetype i) const
{
    const auto after = std::upper_bound(times.cbegin(), times.cend(), gridTime(i));
    if (after == times.cbegin())
        return std::numeric_limits<double>::quiet_NaN();
    return values.at(after - times.cbegin() - 1);
}

double DriveCycle::speedAt(CycleCursor& cursor, qsizetype j) const
{
    // As Resampler::resampleToVector resamples linearly at `gridRate`: the
    // cursor stands where that pass stood at this grid time (moving it on to a
    // later time skips nothing the pass would have stopped at).
    const qsizetype n = std::min(times.size(), speeds.size());
    return cursor.valueAt(times.constData(), speeds.constData(), n, double(j) * (1.0 / gridRate));
}

double DriveCycle::gridSpeed(qsizetype i) const
{
    return speedAt(lookupCursor, i);
}

double DriveCycle::computeBand(double a, double r, double tau)
{
    bandLow = Polyline();
    bandHigh = Polyline();
    rewind();
    sampleCursor = CycleCursor();
    lookupCursor = CycleCursor();
    double maxHigh = 0;
    const qsizetype n = times.isEmpty() ? 0 : std::max(0, int(times.last() * gridRate));
    gridCount = n;
    if (n == 0)
        return maxHigh;
    // A tolerance beyond the cycle's length widens no further: clamping it
    // first also keeps the window's width within an int.
    const double span = double(n) / gridRate;
    const qsizetype w = std::isfinite(tau) && tau > 0.0 ? int(std::min(tau, span) * gridRate) : 0;

    // One pass: the cycle resampled at each grid point as it enters the
    // window, the point w behind it resampled again for its own values once
    // the window around it is complete, widened, and written as runs.
    WindowExtreme<false> lows(windowCapacity(n, w));
    WindowExtreme<true> highs(windowCapacity(n, w));
    RunWriter lowOut(&bandLow, w >= 1 ? 0 : n);
    RunWriter highOut(&bandHigh, w >= 1 ? 0 : n);
    CycleCursor entering;
    CycleCursor widened;
    // A point's own values are needed again w points later: kept in a ring
    // while the window is short, resampled again when it is longer (a ring as
    // long as the cycle would be as much fresh memory as the lists).
    struct Own {
        double low;
        double high;
    };
    const qsizetype ringSize = w >= 1 && w < kOwnRing ? std::min(n, w + 1) : 0;
    const std::unique_ptr<Own[]> own(ringSize > 0 ? new Own[size_t(ringSize)] : nullptr);
    qsizetype enterSlot = 0;
    qsizetype leaveSlot = 0;
    double low = 0;
    double high = 0;
    for (qsizetype j = 0; j < n + w; ++j) {
        if (j < n) {
            lowHigh(speedAt(entering, j), a, r, low, high);
            if (std::isfinite(high))
                maxHigh = std::max(maxHigh, high);
            if (w >= 1) {
                lows.push(j, low);
                highs.push(j, high);
            }
            if (ringSize > 0) {
                own[size_t(enterSlot)] = Own{low, high};
                enterSlot = enterSlot + 1 == ringSize ? 0 : enterSlot + 1;
            }
        }
        const qsizetype i = j - w;
        if (i < 0)
            continue;
        if (w >= 1) {
            if (ringSize > 0) {
                low = own[size_t(leaveSlot)].low;
                high = own[size_t(leaveSlot)].high;
                leaveSlot = leaveSlot + 1 == ringSize ? 0 : leaveSlot + 1;
            } else {
                lowHigh(speedAt(widened, i), a, r, low, high);
            }
            lows.dropBefore(i - w);
            highs.dropBefore(i - w);
            low = lows.widen(low);
            high = highs.widen(high);
        }
        lowOut.add(i, low);
        highOut.add(i, high);
    }
    lowOut.finish();
    highOut.finish();
    return maxHigh;
}

QList<double> DriveCycle::slidingExtreme(const QList<double>& values, int w, bool maximum)
{
    QList<double> result = values;
    const qsizetype n = values.size();
    if (w < 1 || n == 0)
        return result;
    const auto pass = [&](auto& window) {
        for (qsizetype j = 0; j < n + w; ++j) {
            if (j < n)
                window.push(j, values.at(j));
            const qsizetype i = j - w;
            if (i >= 0) {
                window.dropBefore(i - w);
                result[i] = window.widen(values.at(i));
            }
        }
    };
    if (maximum) {
        WindowExtreme<true> window(windowCapacity(n, w));
        pass(window);
    } else {
        WindowExtreme<false> window(windowCapacity(n, w));
        pass(window);
    }
    return result;
}

void DriveCycle::sample(double t, double& target, double& low, double& high)
{
    // As a resampler over the grid's times and the three lists would give it.
    const qsizetype last = gridCount - 1;
    if (last < 0) {
        target = low = high = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    qsizetype& p = samplePosition;
    // Far ahead at once (a run's time is seconds to hours into the grid):
    // every grid time passed over lies a grid step or more before t.
    if (t > 0 && !std::isfinite(t)) {
        p = last;
    } else if (std::isfinite(t)) {
        const double ahead = std::floor(t * gridRate) - 1.0;
        if (ahead > double(p))
            p = ahead >= double(last) ? last : qsizetype(ahead);
    }
    while (p < last && gridTime(p + 1) <= t)
        ++p;
    if (p >= last) {
        target = speedAt(sampleCursor, last);
        low = bandLow.at(last);
        high = bandHigh.at(last);
        return;
    }
    const double here = speedAt(sampleCursor, p);
    if (!(gridTime(p) <= t)) {
        // Before the first grid point.
        target = here;
        low = bandLow.at(p);
        high = bandHigh.at(p);
        return;
    }
    CycleCursor next = sampleCursor;
    const double x0 = gridTime(p);
    const double dx = gridTime(p + 1) - x0;
    const auto between = [t, x0, dx](double y0, double y1) { return y0 + (t - x0) * (y1 - y0) / dx; };
    target = between(here, speedAt(next, p + 1));
    low = between(bandLow.at(p), bandLow.at(p + 1));
    high = between(bandHigh.at(p), bandHigh.at(p + 1));
}
