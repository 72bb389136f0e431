#include "DriveCycle.h"

#include "Resampler.h"
#include "SampleList.h"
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
    return true;
}

double DriveCycle::computeBand(double a, double r, double tau)
{
    double maxHigh = 0;
    const int n = times.isEmpty() ? 0 : std::max(0, int(times.last() * 10));
    if (n == 0) {
        gridTimes.clear();
        gridSpeeds.clear();
        gridLow.clear();
        gridHigh.clear();
        return maxHigh;
    }
    // The lists keep their storage: a tolerance change or the next cycle of
    // no greater length writes over memory already in use (never zeroed
    // first), which costs a fraction of memory new to the program.
    Resampler::resampleToVector(&times, &speeds, &gridSpeeds, 10, n, SamplingMode::Interpolate);
    gridSpeeds.resize(n, std::numeric_limits<double>::quiet_NaN());
    // A day-long cycle has close to a million points: the band is written
    // straight into its lists and widened there, with no list in between (each
    // one more would cost as much as the arithmetic many times over).
    SampleList::resizeForOverwrite(gridTimes, n);
    SampleList::resizeForOverwrite(gridLow, n);
    SampleList::resizeForOverwrite(gridHigh, n);
    double* times10 = gridTimes.data();
    double* lows = gridLow.data();
    double* highs = gridHigh.data();
    const double* speedsAt = gridSpeeds.constData();
    for (int i = 0; i < n; ++i) {
        times10[i] = i / 10.0;
        lowHigh(speedsAt[i], a, r, lows[i], highs[i]);
        if (std::isfinite(highs[i]))
            maxHigh = std::max(maxHigh, highs[i]);
    }
    // A tolerance beyond the cycle's length widens no further: clamping it
    // first also keeps the window's width within an int.
    const double span = double(n) / 10.0;
    const int w = std::isfinite(tau) && tau > 0.0 ? int(std::min(tau, span) * 10) : 0;
    if (w >= 1) {
        widenInPlace<false>(lows, n, w);
        widenInPlace<true>(highs, n, w);
    }
    return maxHigh;
}

QList<double> DriveCycle::slidingExtreme(const QList<double>& values, int w, bool maximum)
{
    QList<double> result = values;
    if (w >= 1 && !result.isEmpty()) {
        if (maximum)
            widenInPlace<true>(result.data(), result.size(), w);
        else
            widenInPlace<false>(result.data(), result.size(), w);
    }
    return result;
}

template<bool maximum> void DriveCycle::widenInPlace(double* v, qsizetype n, qsizetype w)
{
    // Each point's own value, widened by the values (NaN aside) within w points on
    // either side; a point without a value of its own stays without one. A
    // queue of candidates, each better than every one after it, gives each
    // window's extreme in one pass, however wide the window. The candidates
    // carry their values, so a point may be overwritten once its result is
    // known: the points still to enter the window lie beyond it. The queue
    // never holds more than the window's points, kept in a ring allocated
    // untouched, so only as much of it is written as the data needs.
    struct Candidate {
        qsizetype index;
        double value;
    };
    const qsizetype capacity = std::min<qsizetype>(n, 2 * w + 2);
    const std::unique_ptr<Candidate[]> ring(new Candidate[size_t(capacity)]);
    qsizetype head = 0;  // ring position of the best candidate
    qsizetype count = 0; // candidates held
    const auto slot = [capacity, &head](qsizetype k) {
        const qsizetype p = head + k;
        return p >= capacity ? p - capacity : p;
    };
    const auto better = [](double a, double b) { return maximum ? a >= b : a <= b; };
    qsizetype next = 0; // the next index to enter the window
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype last = std::min<qsizetype>(i + w, n - 1);
        for (; next <= last; ++next) {
            const double value = v[next];
            if (std::isnan(value))
                continue;
            while (count > 0 && better(value, ring[slot(count - 1)].value))
                --count;
            ring[slot(count)] = Candidate{next, value};
            ++count;
        }
        while (count > 0 && ring[head].index < i - w) {
            head = head + 1 == capacity ? 0 : head + 1;
            --count;
        }
        const double own = v[i];
        if (!std::isnan(own) && count > 0)
            v[i] = maximum ? std::max(own, ring[head].value) : std::min(own, ring[head].value);
    }
}
