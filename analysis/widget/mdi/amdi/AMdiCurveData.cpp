/*
 * Loads a run's samples into a plot curve and empties it again, hiding from callers which of two
 * curve kinds they hold. A thinned curve gets the whole lists and the window to show, while a
 * plain curve gets copies of just the samples in that window.
 */
#include "AMdiCurveData.h"

#include "ThinnedCurve.h"

#include <qcustomplot.h>

namespace AMdiCurveData {

void fillCurve(QCPCurve* curve, const QList<double>& t, const QList<double>& keys, const QList<double>& values,
               int first, int count)
{
    // A thinned curve keeps the lists and hands the plot what its pixels show.
    if (auto* thinnedCurve = qobject_cast<ThinnedCurve*>(curve)) {
        thinnedCurve->setSamples(t, keys, values, first, count);
        return;
    }
    curve->data()->clear();
    // With first 10, count 50 and a shortest list of 40 samples, 30 are available and 30 are
    // drawn. A negative first or an empty window returns before any iterator is formed, and leaves
    // the curve cleared.
    const qsizetype available = std::min({t.size(), keys.size(), values.size()}) - first;
    const qsizetype n = std::min<qsizetype>(count, available);
    if (first < 0 || n <= 0)
        return;
    QVector<double> tt(t.constBegin() + first, t.constBegin() + first + n);
    QVector<double> kk(keys.constBegin() + first, keys.constBegin() + first + n);
    QVector<double> vv(values.constBegin() + first, values.constBegin() + first + n);
    curve->addData(tt, kk, vv, true);
}

void clearCurve(QCPCurve* curve)
{
    if (auto* thinnedCurve = qobject_cast<ThinnedCurve*>(curve))
        thinnedCurve->clearSamples();
    else
        curve->data()->clear();
}

} // namespace AMdiCurveData
