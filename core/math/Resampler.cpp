/*
 * Reads a series at other x values than its own, in two ways. An object answers single queries:
 * getSample moves a position forward over ascending x, and replaceData puts it back to the first
 * point. The static functions keep no state and fill a whole even grid: walkGrid goes once through
 * the times, decides for each grid point whether it lies between samples, on one or outside the
 * data, and leaves writing the value to the functions passed in. Outside the data the grid gets
 * NaN, while getSample holds the end values or gives 0.
 */
#include "Resampler.h"
#include "SampleList.h"

#include "TwoLanes.h"

#include <QDebug>

#include <algorithm>
#include <cmath>
#include <limits>

// m_last is the last index both lists have, and -1 when either is empty, which getSample tests
// for. Both pointers are read here, so neither may be null.
Resampler::Resampler(const QList<double>* x, const QList<double>* y)
    : m_x(x)
    , m_y(y)
    , m_last(static_cast<int>(std::min(x->size(), y->size())) - 1)
{
    if (m_last < 0)
        qDebug() << "Empty vector provided for resampler";
}

Resampler::Resampler(const QList<QPointF>& points)
{
    replaceData(points);
    if (m_last < 0)
        qDebug() << "Empty vector provided for resampler";
}

Resampler::~Resampler()
{
    // Only replaceData creates these lists. With borrowed data both pointers are still null, and
    // deleting null does nothing.
    delete m_ownedX;
    delete m_ownedY;
}

void Resampler::replaceData(const QList<QPointF>& points)
{
    // The lists are made on the first call and reused by later ones.
    if (!m_ownedX)
        m_ownedX = new QList<double>;
    if (!m_ownedY)
        m_ownedY = new QList<double>;
    m_ownedX->resize(points.size());
    m_ownedY->resize(points.size());
    double* x = m_ownedX->data();
    double* y = m_ownedY->data();
    for (qsizetype i = 0; i < points.size(); ++i) {
        x[i] = points[i].x();
        y[i] = points[i].y();
    }
    m_x = m_ownedX;
    m_y = m_ownedY;
    m_last = static_cast<int>(points.size()) - 1;
    m_position = 0;
}

// Tests the upper end only: an x before the first point gives false, and so does one equal to the
// last.
bool Resampler::isOutOfRange(double x) const
{
    return !m_x || m_x->isEmpty() || x > m_x->last();
}

double Resampler::getSample(double x, bool zeroOutside)
{
    if (!m_x || !m_y || m_last < 0)
        return zeroOutside ? 0.0 : std::numeric_limits<double>::quiet_NaN();
    const double* xs = m_x->constData();
    const double* ys = m_y->constData();
    // With xs 0, 2, 4, ys 10, 20, 40 and x = 3 the position stops at 1, and the line gives 20 + 1
    // * 20 / 2 = 30.
    while (m_position < m_last && xs[m_position + 1] <= x)
        ++m_position;
    const int p = m_position;
    if (p >= m_last)
        return zeroOutside ? 0.0 : m_y->last();
    if (xs[p] <= x)
        return ys[p] + (x - xs[p]) * (ys[p + 1] - ys[p]) / (xs[p + 1] - xs[p]);
    if (p == 0)
        return zeroOutside ? 0.0 : ys[0];
    // x lies before a point that an earlier call already reached. The position does not go back,
    // so that point's value is returned.
    return ys[p];
}

namespace {

// The grid points at t = j / rate against ascending times xs[0 .. n - 1]:
// between(j, i, t) for a point within [xs[i], xs[i + 1]), at(j, i) for one
// that takes sample i as it is (exactly on the last, or inside a stretch of
// times that are not ascending), unknown(j) before the first and after the
// last.
template<class Between, class At, class Unknown>
void walkGrid(const double* xs, qsizetype n, double rate, int count, Between&& between, At&& at, Unknown&& unknown)
{
    // Each time is j * period and not a running sum, so rounding errors do not add up along the
    // grid.
    const double period = 1.0 / rate;
    qsizetype i = 0;
    for (int j = 0; j < count; ++j) {
        const double t = j * period;
        // Of several equal times the last sample is taken: times 0, 1, 1, 2 and t = 1 stop at
        // index 2. The next time is then later than t, so the interpolation does not divide by
        // zero.
        while (i < n - 1 && xs[i + 1] <= t)
            ++i;
        if (i < n - 1 && xs[i] <= t)
            between(j, i, t);
        else if (i == n - 1 && t == xs[n - 1])
            // The last recorded sample itself, so a grid that ends exactly on
            // the last time stamp does not lose the final value.
            at(j, n - 1);
        else if (i == 0 || i == n - 1)
            unknown(j);
        else
            at(j, i);
    }
}

} // namespace

void Resampler::resampleToVector(const QList<double>* x, const QList<double>* y, QList<double>* out, double rate,
                                 int count, SamplingMode mode)
{
    const qsizetype n = std::min(x->size(), y->size());
    if (n == 0) {
        qDebug() << "Empty vector provided for resampler";
        return;
    }
    // Every grid point is written below: no zeros first, no spare capacity.
    if (out == x || out == y)
        out->resize(std::max(count, 0));
    else
        SampleList::resizeForOverwrite(*out, std::max(count, 0));
    const double* xs = x->constData();
    const double* ys = y->constData();
    double* result = out->data();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const bool interpolate = mode == SamplingMode::Interpolate;
    // A mode that is neither of the two gives 0 within the data and NaN outside it.
    const bool hold = mode == SamplingMode::SampleAndHold;
    walkGrid(
        xs, n, rate, count,
        [&](int j, qsizetype i, double t) {
            if (interpolate)
                result[j] = ys[i] + (t - xs[i]) * (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
            else
                result[j] = hold ? ys[i] : 0.0;
        },
        [&](int j, qsizetype i) { result[j] = (interpolate || hold) ? ys[i] : 0.0; },
        [&](int j) { result[j] = nan; });
}

void Resampler::resampleTwoToVectors(const QList<double>* x, const QList<double>* first, const QList<double>* second,
                                     QList<double>* firstOut, QList<double>* secondOut, double rate, int count,
                                     SamplingMode mode)
{
    const qsizetype n = std::min(x->size(), first->size());
    // The joint walk needs one length for all three lists and two separate results. The other
    // modes have no division to share and also take the single way.
    const bool apart = mode != SamplingMode::Interpolate || n == 0 || second->size() != first->size()
        || x->size() != first->size() || firstOut == secondOut;
    const auto isInput = [&](const QList<double>* out) { return out == x || out == first || out == second; };
    if (apart || isInput(firstOut) || isInput(secondOut)) {
        resampleToVector(x, first, firstOut, rate, count, mode);
        resampleToVector(x, second, secondOut, rate, count, mode);
        return;
    }
    using TwoLanes::Pair;
    SampleList::resizeForOverwrite(*firstOut, std::max(count, 0));
    SampleList::resizeForOverwrite(*secondOut, std::max(count, 0));
    const double* xs = x->constData();
    const double* ya = first->constData();
    const double* yb = second->constData();
    double* ra = firstOut->data();
    double* rb = secondOut->data();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    walkGrid(
        xs, n, rate, count,
        [&](int j, qsizetype i, double t) {
            const Pair y0 = {ya[i], yb[i]};
            const Pair y1 = {ya[i + 1], yb[i + 1]};
            // The time factors apply to both lanes, in the same order of operations as in
            // resampleToVector, so each lane rounds the same way. For 0 to 10 and 5 to 1 over one
            // second, t = 0.25 gives 2.5 and 4.
            const Pair value = y0 + (t - xs[i]) * (y1 - y0) / (xs[i + 1] - xs[i]);
            ra[j] = value[0];
            rb[j] = value[1];
        },
        [&](int j, qsizetype i) {
            ra[j] = ya[i];
            rb[j] = yb[i];
        },
        [&](int j) {
            ra[j] = nan;
            rb[j] = nan;
        });
}
