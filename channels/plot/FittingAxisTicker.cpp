#include "FittingAxisTicker.h"

#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace {

// The roundest value inside `range`: a multiple of the largest step of the
// 1, 2, 5 series that has one there, the one nearest the middle.
double roundestInside(const QCPRange& range)
{
    const double size = range.size();
    if (!(size > 0) || !std::isfinite(size))
        return range.center();
    double step = std::pow(10.0, std::ceil(std::log10(size)) + 1);
    for (int i = 0; i < 64; ++i) {
        const double first = std::ceil(range.lower / step) * step;
        if (first <= range.upper) {
            const double middle = std::round(range.center() / step) * step;
            return range.contains(middle) ? middle : first;
        }
        // 10 → 5 → 2 → 1 of each decade.
        const double mantissa = step / std::pow(10.0, std::floor(std::log10(step) + 1e-9));
        step *= mantissa > 4.0 ? 0.4 : 0.5;
    }
    return range.center();
}

} // namespace

bool FittingAxisTicker::apart(const QVector<double>& ticks, const QVector<QString>& labels) const
{
    const QFontMetrics metrics(measured->tickLabelFont());
    const bool across = measured->orientation() == Qt::Horizontal;
    // Two characters apart across, a character's half above one another.
    const int gap = 2 * metrics.averageCharWidth();
    for (qsizetype i = 0; i + 1 < ticks.size() && i + 1 < labels.size(); ++i) {
        const double distance = std::abs(measured->coordToPixel(ticks.at(i + 1)) - measured->coordToPixel(ticks.at(i)));
        const double needed =
            across ? (metrics.horizontalAdvance(labels.at(i)) + metrics.horizontalAdvance(labels.at(i + 1))) / 2.0 + gap
                   : metrics.height() + gap / 2.0;
        if (distance < needed)
            return false;
    }
    return true;
}

void FittingAxisTicker::generate(const QCPRange& range, const QLocale& locale, QChar formatChar, int precision,
                                 QVector<double>& ticks, QVector<double>* subTicks, QVector<QString>* tickLabels)
{
    const bool measurable = measured && measured->axisRect() && measured->range() == range;
    if (measurable)
        length = measured->orientation() == Qt::Horizontal ? measured->axisRect()->width() : measured->axisRect()->height();
    const int hint = mTickCount;
    QVector<QString> labels;
    const auto done = [&] {
        mTickCount = hint;
        if (tickLabels)
            *tickLabels = labels;
    };
    // The hint's ticks, and fewer, as the stock ticker steps them.
    for (int count = hint; count >= 1; --count) {
        mTickCount = count;
        QCPAxisTicker::generate(range, locale, formatChar, precision, ticks, subTicks, &labels);
        if (!measurable || length <= 0 || (ticks.size() >= 2 && apart(ticks, labels)))
            return done();
    }
    // Its rounding of the step left one tick or labels too close: the
    // steps of the 1, 2, 2.5, 5 series up to the range, the first whose
    // labels (two at least) stand apart.
    if (subTicks)
        subTicks->clear();
    const double size = range.size();
    if (size > 0 && std::isfinite(size)) {
        const double decade = std::pow(10.0, std::floor(std::log10(size / (hint + 1))));
        for (double power = decade; power <= size * 10; power *= 10) {
            for (const double mantissa : {1.0, 2.0, 2.5, 5.0}) {
                const double step = mantissa * power;
                if (step > size)
                    break;
                ticks.clear();
                const double first = std::ceil(range.lower / step - 1e-9) * step;
                for (qsizetype i = 0;; ++i) {
                    const double tick = first + double(i) * step;
                    // Far from 0 for its size (a level channel whose values
                    // differ in their last bits), a step below the values'
                    // resolution adds nothing: a count of steps from 0 no
                    // longer grew, and the loop never ended.
                    if (tick > range.upper + step * 1e-9 || (i > 0 && !(tick > ticks.last())))
                        break;
                    ticks.append(tick);
                }
                labels = createLabelVector(ticks, locale, formatChar, precision);
                if (ticks.size() >= 2 && apart(ticks, labels))
                    return done();
            }
        }
    }
    // Not even two: one label, at a round value inside.
    ticks = {roundestInside(range)};
    labels = createLabelVector(ticks, locale, formatChar, precision);
    done();
}
