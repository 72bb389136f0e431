#include "FittingAxisTicker.h"

#include <QFontMetrics>

#include <algorithm>

int FittingAxisTicker::roomOf(const QCPAxis* axis)
{
    if (!axis || !axis->axisRect())
        return 0;
    const bool across = axis->orientation() == Qt::Horizontal;
    const int length = across ? axis->axisRect()->width() : axis->axisRect()->height();
    if (length <= 0)
        return 0;
    const QFontMetrics metrics(axis->tickLabelFont());
    const QCPRange range = axis->range();
    const QString format = axis->numberFormat();
    const char kind = format.isEmpty() ? 'g' : format.at(0).toLatin1();
    const auto width = [&](double value) {
        return metrics.horizontalAdvance(QLocale::c().toString(value, kind, axis->numberPrecision()));
    };
    // Two characters apart, so that two labels never touch.
    const int gap = 2 * metrics.averageCharWidth();
    const int extent = across ? std::max(width(range.lower), width(range.upper)) + gap : metrics.height() + gap / 2;
    // One: a step over the whole range, its two ends labelled, on an axis
    // too short for more.
    return std::max(1, length / std::max(1, extent));
}

double FittingAxisTicker::getTickStep(const QCPRange& range)
{
    const int hint = mTickCount;
    if (room > 0 && room < hint)
        mTickCount = room;
    const double step = QCPAxisTicker::getTickStep(range);
    mTickCount = hint;
    return step;
}
