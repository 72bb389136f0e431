#include "CharacteristicReader.h"

#include <cmath>
#include <limits>

namespace {

// The curve's value at x, from the segment found at `position` on (moved to
// x's segment): queries come in order, so the search starts where the last
// one ended. Linear between points, the last point's value beyond it, the
// first's before the curve.
double valueFrom(const QPointF* p, int last, int& position, double x)
{
    while (position < last && x >= p[position + 1].x())
        ++position;
    while (position > 0 && x < p[position].x())
        --position;
    const int i = position;
    if (i == last)
        return p[i].y();
    if (x >= p[i].x())
        return p[i].y() + (x - p[i].x()) * (p[i + 1].y() - p[i].y()) / (p[i + 1].x() - p[i].x());
    return p[0].y();
}

} // namespace

void CharacteristicReader::init(const QList<QPointF>* curve)
{
    m_curve = curve;
    m_position = 0;
}

double CharacteristicReader::getValue(double x)
{
    if (std::isnan(x))
        return std::numeric_limits<double>::quiet_NaN();
    m_last = m_curve ? static_cast<int>(m_curve->size()) - 1 : -1;
    if (m_position > m_last)
        m_position = 0; // the curve got shorter since the last query
    if (m_last < 0)
        return x;
    return valueFrom(m_curve->constData(), m_last, m_position, x);
}

void CharacteristicReader::getValues(const double* in, double* out, qsizetype count)
{
    m_last = m_curve ? static_cast<int>(m_curve->size()) - 1 : -1;
    if (m_position > m_last)
        m_position = 0;
    if (m_last < 0) {
        // x itself, but for NaN, which reads as the quiet NaN whatever its bits.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (qsizetype j = 0; j < count; ++j)
            out[j] = std::isnan(in[j]) ? nan : in[j];
        return;
    }
    const QPointF* p = m_curve->constData();
    const int last = m_last;
    int position = m_position;
    for (qsizetype j = 0; j < count; ++j) {
        const double x = in[j];
        if (std::isnan(x)) {
            out[j] = std::numeric_limits<double>::quiet_NaN();
            continue;
        }
        out[j] = valueFrom(p, last, position, x);
    }
    m_position = position;
}
