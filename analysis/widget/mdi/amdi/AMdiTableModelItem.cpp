#include "AMdiTableModelItem.h"

#include "AnalyzeWidget.h"
#include "ChannelSetup.h"
#include "RunData.h"
#include "VectorChannel.h"

#include <QDebug>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A sample this close to a multiple of the step (relative to the larger of
// the two, in steps) is on it: 0.1 * 3 is 0.30000000000000004 in binary and
// 0.3 / 0.1 is 2.9999999999999996, and the top row of a time master ending on
// 0.3 s would otherwise be lost. Readings are nowhere near this fine.
constexpr double kOnStepTolerance = 1e-9;

// The sample in steps, an exact whole number when it lies on a step.
double inSteps(double value, double step)
{
    const double units = value / step;
    const double nearest = std::nearbyint(units);
    if (std::fabs(units - nearest) <= kOnStepTolerance * std::max(1.0, std::fabs(units)))
        return nearest;
    return units;
}

} // namespace

AMdiTableModelItem::AMdiTableModelItem(RunData* runData)
    : run(runData)
{
}

bool AMdiTableModelItem::searchSteps(const QList<double>& m, int first, int last, double step, int* firstStep,
                                     QList<int>* indexes)
{
    indexes->clear();
    *firstStep = 0;
    // A vector shorter than the selection is missing beyond its end.
    last = std::min<int>(last, int(m.size()) - 1);
    if (!(step > 0) || first < 0 || last < first)
        return false;
    // The search runs over the selection's numbers only: a NaN sample is
    // bridged by its neighbours, so a target that falls in a gap is taken at
    // the sample before it, and no target is left unfound for want of a pair.
    QList<int> valid;
    valid.reserve(last - first + 1);
    for (int i = first; i <= last; ++i)
        if (!std::isnan(m.at(i)))
            valid.append(i);
    if (valid.isEmpty())
        return false;
    // Everything below is compared in steps, where every target is a whole
    // number: a target and a sample on it are equal however the binary
    // fractions of the step and the samples round.
    QList<double> units;
    units.reserve(valid.size());
    for (int i : std::as_const(valid))
        units.append(inSteps(m.at(i), step));
    const auto at = [&](int k) { return units.at(k); };
    const int n = int(valid.size());
    double minimum = at(0), maximum = at(0);
    int imin = 0, imax = 0;
    for (int k = 1; k < n; ++k) {
        const double v = at(k);
        if (v < minimum) {
            minimum = v;
            imin = k;
        }
        if (v > maximum) {
            maximum = v;
            imax = k;
        }
    }
    if (!std::isfinite(minimum) || !std::isfinite(maximum)) {
        if (std::isfinite(m.at(valid.at(imin))) && std::isfinite(m.at(valid.at(imax))))
            qDebug() << "Result table: master value" << m.at(valid.at(imax)) << "out of the step range of step"
                     << step;
        return false;
    }
    // A selection that climbs to its top before it falls (a pull and then its
    // coast-down, drawn by hand) is read on the climb, even when the coast
    // ends lower than the pull began: the climb starts at the lowest sample
    // before the top. A climb of less than one step (jitter at the start of a
    // coast-down) has nothing to tabulate and leaves the coast-down searched.
    bool rising = imin < imax;
    if (imin > imax) {
        double lowBeforeTop = maximum;
        for (int k = 0; k < imax; ++k)
            lowBeforeTop = std::min(lowBeforeTop, at(k));
        if (maximum - lowBeforeTop >= 1.0) {
            rising = true;
            minimum = lowBeforeTop;
        }
    }
    const double lowest = std::ceil(minimum);
    if (!(std::fabs(lowest) < double(INT_MAX) - double(kMaxEntries))) {
        qDebug() << "Result table: master value" << minimum * step << "out of the step range of step" << step;
        return false;
    }
    // Every target from the lowest step up to the top is crossed between two
    // neighbouring samples of the selection, its last samples included: a
    // coast-down that ends on a step or just below one has that step too.
    *firstStep = int(lowest);
    double target = *firstStep;
    const auto next = [&]() { target += 1.0; };
    bool capped = false;
    if (rising) {
        for (int j = 0; j < n - 1 && target <= maximum;) {
            if (at(j) <= target && target < at(j + 1)) {
                if (indexes->size() >= kMaxEntries) {
                    capped = true;
                    break;
                }
                indexes->append(valid.at(j));
                next();
            } else {
                ++j;
            }
        }
    } else {
        for (int k = n - 1; k >= 1 && target <= maximum && !capped; --k) {
            while (at(k) <= target && target < at(k - 1) && target <= maximum) {
                if (indexes->size() >= kMaxEntries) {
                    capped = true;
                    break;
                }
                indexes->append(valid.at(k));
                next();
            }
        }
    }
    // The top of the range is reached, never passed: the crossing rule above
    // cannot find a step that lies exactly on the selection's maximum (a pull
    // ending on 6000 rpm, a coast-down starting on a step, a time master
    // ending on a whole second, a master standing on a step). That step is
    // taken at the sample where the master reaches it, searched on from the
    // previous step's sample in the run's own direction.
    if (!capped && target == maximum) {
        if (indexes->size() >= kMaxEntries) {
            capped = true;
        } else if (rising) {
            int k = 0;
            while (k < n && valid.at(k) < (indexes->isEmpty() ? valid.at(0) : indexes->last()))
                ++k;
            while (k < n && at(k) != maximum)
                ++k;
            if (k < n)
                indexes->append(valid.at(k));
        } else {
            int k = n - 1;
            while (k >= 0 && valid.at(k) > (indexes->isEmpty() ? valid.at(n - 1) : indexes->last()))
                --k;
            while (k >= 0 && at(k) != maximum)
                --k;
            if (k >= 0)
                indexes->append(valid.at(k));
        }
    }
    if (capped)
        qDebug() << "Result table: more than" << kMaxEntries << "steps in a run, the rest left out (step" << step
                 << "from" << minimum * step << "to" << maximum * step << ")";
    return true;
}

void AMdiTableModelItem::update(double step, const ChannelSetup* master)
{
    if (step <= 0) {
        qDebug() << "step<=0";
        return;
    }
    if (!master) {
        qDebug() << "no master channel setup";
        return;
    }
    VectorChannel* masterVector =
        run->getChannelByAnalyzeKey(AnalyzeWidget::getChannelKeyFromMainGraphMasterChannelKey(master->key));
    if (masterVector) {
        const auto [first, last] = run->getSelectionIndexes();
        searchSteps(*masterVector->getTranslatedData(), first, last, step, &firstStep, &sampleIndexes);
    }
    for (int k = 0; k < channelKeys.size(); ++k) {
        channelVectors[k] = run->getChannelByAnalyzeKey(channelKeys.at(k));
        updateChannelMinMax(k);
    }
}

void AMdiTableModelItem::addChannel(const QString& key)
{
    channelKeys.append(key);
    channelVectors.append(run->getChannelByAnalyzeKey(key));
    maxPositions.append(-1);
    minPositions.append(-1);
    updateChannelMinMax(int(channelKeys.size()) - 1);
}

void AMdiTableModelItem::removeChannel(int channel)
{
    if (channel < 0 || channel >= channelKeys.size())
        return;
    channelKeys.removeAt(channel);
    channelVectors.removeAt(channel);
    maxPositions.removeAt(channel);
    minPositions.removeAt(channel);
}

void AMdiTableModelItem::updateChannelMinMax(int channel)
{
    if (channel < 0 || channel >= channelKeys.size())
        return;
    maxPositions[channel] = -1;
    minPositions[channel] = -1;
    VectorChannel* vector = channelVectors.at(channel);
    if (!vector)
        return;
    const QList<double>& filtered = *vector->getFilteredData();
    double maximum = kNaN, minimum = kNaN;
    for (int p = 0; p < sampleIndexes.size(); ++p) {
        const double v = filtered.value(sampleIndexes.at(p), kNaN);
        if (std::isnan(v))
            continue;
        if (maxPositions[channel] < 0 || v > maximum) {
            maximum = v;
            maxPositions[channel] = p;
        }
        if (minPositions[channel] < 0 || v < minimum) {
            minimum = v;
            minPositions[channel] = p;
        }
    }
}

double AMdiTableModelItem::data(int channel, int stepNumber) const
{
    const int p = stepNumber - firstStep;
    if (p < 0 || p >= sampleIndexes.size() || channel < 0 || channel >= channelVectors.size())
        return kNaN;
    VectorChannel* vector = channelVectors.at(channel);
    if (!vector)
        return kNaN;
    return vector->getFilteredData()->value(sampleIndexes.at(p), kNaN);
}

QString AMdiTableModelItem::stringData(int channel, int stepNumber, const AMdiTableModelItem* reference) const
{
    double value = data(channel, stepNumber);
    if (reference)
        value -= reference->data(channel, stepNumber);
    if (std::isnan(value))
        return QString();
    VectorChannel* vector = channelVectors.value(channel);
    if (!vector || !vector->setup)
        return QString();
    const QString text = vector->setup->getStringFromValue(value);
    return reference && value > 0 ? QStringLiteral("+") + text : text;
}

int AMdiTableModelItem::getMinMaxFlag(int channel, int stepNumber) const
{
    const int p = stepNumber - firstStep;
    if (p < 0 || p >= sampleIndexes.size() || channel < 0 || channel >= maxPositions.size())
        return 0;
    if (p == maxPositions.at(channel))
        return 2;
    if (p == minPositions.at(channel))
        return 1;
    return 0;
}

QColor AMdiTableModelItem::getAlarmWarningColor(int channel, int stepNumber) const
{
    const double v = data(channel, stepNumber);
    VectorChannel* vector = channelVectors.value(channel);
    if (std::isnan(v) || !vector || !vector->setup)
        return Qt::black;
    const ChannelSetup* setup = vector->setup;
    if (v > setup->alarmHigh)
        return QColor(255, 0, 0);
    if (v > setup->warningHigh)
        return QColor(255, 150, 0);
    if (v < setup->alarmLow)
        return QColor(0, 0, 255);
    if (v < setup->warningLow)
        return QColor(0, 150, 255);
    return Qt::black;
}
