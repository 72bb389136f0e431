// The selection and its sample indexes, the automatic selection between two
// speed thresholds around the top speed, markers, the 100-point preview and
// the run statistics written into the run fields.
#include "RunData.h"
#include "RunFileReadNotice.h"
#include "SampleList.h"

#include "MasterChannelId.h"
#include "RunAnalysisOptions.h"
#include "RunFile.h"
#include "VectorChannel.h"
#include "lib/Tools.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Beside an unknown stretch, the known curve over this long (s) on each side
// tells how fast it changes there, each change taken over `slopeBaseSeconds`
// (the smoothed curve's own scatter from one sample to the next would pass
// for a slope).
constexpr double besideSeconds = 1.0;
constexpr double slopeBaseSeconds = 0.1;

// Whether a curve's peak `peak`, taken over samples [first, last) at `rate`
// a second, may lie inside a stretch where the curve is unknown that meets
// one the lost records left unknown (`lost`, run time from and to): inside
// it, the curve may rise from its known edge before no faster than it rose
// just before, and towards its known edge after no faster than it fell just
// after. At the top of the curve (or on a level pull) that reaches above the
// peak; where the curve climbs well below its peak, it cannot.
bool peakMayLieInside(const QList<double>& curve, int first, int last, double peak,
                      const QList<QPair<double, double>>& lost, double rate)
{
    if (!(peak > 0.0) || lost.isEmpty() || !(rate > 0.0))
        return false;
    first = std::max(first, 0);
    last = std::min(last, int(curve.size()));
    const int beside = int(std::ceil(besideSeconds * rate));
    const int base = std::max(1, int(std::lround(slopeBaseSeconds * rate)));
    const auto known = [&](int k) { return k >= first && k < last && std::isfinite(curve.at(k)); };
    // The steepest rise (per s) over `base` samples ending in [from, to).
    const auto steepestRise = [&](int from, int to, int sign) {
        double rise = 0.0;
        for (int k = from; k < to; ++k) {
            if (known(k) && known(k - base))
                rise = std::max(rise, sign * (curve.at(k) - curve.at(k - base)) * rate / base);
        }
        return rise;
    };
    for (int a = first; a < last; ++a) {
        if (known(a))
            continue;
        const int unknownFrom = a;
        while (a + 1 < last && !known(a + 1))
            ++a;
        const int unknownTo = a;
        const double from = unknownFrom / rate;
        const double to = (unknownTo + 1) / rate;
        const bool meetsLoss = std::any_of(lost.cbegin(), lost.cend(), [&](const QPair<double, double>& stretch) {
            return stretch.first <= to && stretch.second >= from;
        });
        if (!meetsLoss)
            continue;
        const double length = to - from;
        const bool before = known(unknownFrom - 1);
        const bool after = known(unknownTo + 1);
        if (!before && !after)
            return true;
        // The highest the curve can reach inside: where the line rising from
        // the edge before meets the one rising back from the edge after.
        const double fromBefore = before ? curve.at(unknownFrom - 1) : 0.0;
        const double riseBefore = steepestRise(unknownFrom - beside, unknownFrom, 1);
        const double fromAfter = after ? curve.at(unknownTo + 1) : 0.0;
        const double riseAfter = steepestRise(unknownTo + 1 + base, unknownTo + 1 + beside, -1);
        double highest = 0.0;
        if (!after) {
            highest = fromBefore + riseBefore * length;
        } else if (!before) {
            highest = fromAfter + riseAfter * length;
        } else {
            const double sum = riseBefore + riseAfter;
            const double at = sum > 0.0 ? std::clamp((fromAfter - fromBefore + riseAfter * length) / sum, 0.0, length)
                                        : 0.0;
            highest = std::min(fromBefore + riseBefore * at, fromAfter + riseAfter * (length - at));
        }
        if (highest >= peak)
            return true;
    }
    return false;
}

} // namespace

QPointF RunData::getSelectionPoint() const
{
    return QPointF(getRunInfoValue(RunListFields::selectionStart, 0.0).toDouble(),
                   getRunInfoValue(RunListFields::selectionEnd, 0.0).toDouble());
}

std::pair<double, double> RunData::getSelection() const
{
    const QPointF selection = getSelectionPoint();
    return {selection.x(), selection.y()};
}

void RunData::setSelection(const QPointF& selection)
{
    updateRunInfoValue(RunListFields::selectionStart, selection.x());
    updateRunInfoValue(RunListFields::selectionEnd, selection.y());
    updateAfterSelectionChange();
}

std::pair<int, int> RunData::getSelectionIndexes() const
{
    if (!mainTimeChannel)
        return {0, 0};
    const qsizetype n = mainTimeChannel->rawSamples().size();
    if (n == 0)
        return {0, 0};
    const double f = mainTimeChannel->samplingRate;
    const QPointF selection = getSelectionPoint();
    // Clamped in double first: a corrupt bound must not overflow the integer.
    const double s = std::clamp(std::trunc(selection.x() * f), -1.0, double(n));
    const double e = std::clamp(std::trunc(selection.y() * f), -1.0, double(n));
    int first = int(std::min<double>(s, double(n - 1)));
    first = std::max(first, 0);
    int last = int(std::min<double>(e, double(n - 1)));
    last = std::max(last, first);
    return {first, last};
}

void RunData::updateAfterSelectionChange()
{
    VectorChannel* selected = getVectorChannel(ChannelId_selectedTime, 0);
    if (!selected || !mainTimeChannel)
        return;
    const double start = getRunInfoValue(RunListFields::selectionStart, 0.0).toDouble();
    const QList<double>& time = mainTimeChannel->rawSamples();
    QList<double>* samples = selected->getRawData();
    SampleList::resizeForOverwrite(*samples, time.size());
    double* out = samples->data();
    for (qsizetype i = 0; i < time.size(); ++i)
        out[i] = time.at(i) - start;
}

qsizetype RunData::pullEndAcrossUnknownEngineSpeed(const double* engine, const double* road, qsizetype n,
                                                   qsizetype end, double high)
{
    // A vehicle that fell silent in a pull leaves its engine speed unknown,
    // not the pull: the rollers go on measuring it, and the wheel figures do
    // not depend on the vehicle. Across the unknown stretch the end follows
    // the road speed, at the engine-to-road ratio of the last known sample,
    // up to `high` or to the top of the pull (the road speed falling back
    // from it, the throttle closed); the engine figures stay unknown there.
    if (end < 0 || end + 1 >= n || !std::isnan(engine[end + 1]) || !std::isfinite(engine[end])
        || !(road[end] > 0.0))
        return end;
    constexpr double fallenBack = 0.9;
    const double ratio = engine[end] / road[end];
    qsizetype top = end;
    for (qsizetype k = end + 1; k < n && std::isnan(engine[k]); ++k) {
        const double v = road[k];
        if (!std::isfinite(v))
            break;
        if (v > road[top])
            top = k;
        if (v * ratio >= high)
            return k;
        if (v < fallenBack * road[top])
            break;
    }
    return top;
}

StepOutcome RunData::runAutoSelection(AutoSelectionVector vector, double low, double high)
{
    if (vector == AutoSelectionVector_timeRange) {
        setSelection(QPointF(low, high));
        slot_updateRunInfoStats();
        emit signal_vectorsChanged();
        return StepOutcome::ok();
    }
    VectorChannel* source = vector == AutoSelectionVector_engineSpeed ? getVectorChannel(ChannelId_engineSpeed, 0)
                            : vector == AutoSelectionVector_roadSpeed ? getVectorChannel(ChannelId_dynoSpeed, 0)
                                                                      : nullptr;
    if (vector != AutoSelectionVector_engineSpeed && vector != AutoSelectionVector_roadSpeed) {
        slot_updateRunInfoStats();
        emit signal_vectorsChanged();
        return StepOutcome::ok();
    }
    StepOutcome outcome = StepOutcome::ok();
    const QList<double> v = source ? *source->getFilteredData() : QList<double>();
    const QList<double> t = mainTimeChannel ? mainTimeChannel->rawSamples() : QList<double>();
    const qsizetype n = v.size();
    double maximum = kNaN;
    qsizetype p = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (std::isnan(v.at(i)))
            continue;
        if (std::isnan(maximum) || v.at(i) > maximum) {
            maximum = v.at(i);
            p = i;
        }
    }
    if (n == 0 || std::isnan(maximum) || maximum == 0.0) {
        outcome = StepOutcome::ok(tr("No speed data available") + QStringLiteral(": ") + fileName);
    } else {
        qsizetype start = 0;
        qsizetype end = n - 1;
        if (RunAnalysisOptions::current().selectionMode() != DisplayRangeMode::topSpeedForward) {
            qsizetype j = p;
            bool failed = false;
            for (;;) {
                if (j == 0) {
                    failed = true;
                    end = n - 1;
                    break;
                }
                if (v.at(j) < high || std::isnan(v.at(j - 1))) {
                    end = j;
                    break;
                }
                --j;
            }
            qsizetype k = failed ? p : end;
            for (;;) {
                if (k == 0) {
                    start = 0;
                    break;
                }
                if (v.at(k) < low || std::isnan(v.at(k - 1))) {
                    start = k;
                    break;
                }
                --k;
            }
            // The start found, the end follows the rollers' pull on where the
            // engine speed went unknown.
            if (!failed) {
                VectorChannel* road = getVectorChannel(ChannelId_dynoSpeed, 0);
                const QList<double> r = road ? *road->getFilteredData() : QList<double>();
                if (vector == AutoSelectionVector_engineSpeed && r.size() >= n)
                    end = pullEndAcrossUnknownEngineSpeed(v.constData(), r.constData(), n, end, high);
            }
        } else {
            qsizetype i = p;
            bool found = false;
            while (i < n - 1) {
                if (v.at(i) < high || std::isnan(v.at(i + 1))) {
                    start = i;
                    found = true;
                    break;
                }
                ++i;
            }
            qsizetype k = start;
            if (!found) {
                start = 0;
                k = p;
            }
            end = n - 1;
            while (k < n - 1) {
                if (v.at(k) < low || std::isnan(v.at(k + 1))) {
                    end = k;
                    break;
                }
                ++k;
            }
        }
        setSelection(QPointF(t.value(start), t.value(end)));
    }
    slot_updateRunInfoStats();
    emit signal_vectorsChanged();
    return outcome;
}

void RunData::addMarker(double time, const QString& channelKey)
{
    if (markerTimes.contains(time))
        return;
    markerTimes.append(time);
    markerChannelKeys.append(channelKey);
    emit signal_updateMarkers();
    file()->updateMarkers(markerTimes, markerChannelKeys);
}

void RunData::slot_clearMarkers()
{
    markerTimes.clear();
    markerChannelKeys.clear();
    emit signal_updateMarkers();
    file()->updateMarkers(markerTimes, markerChannelKeys);
}

void RunData::updatePreviewData()
{
    const std::pair<int, int> range = getSelectionIndexes();
    const int first = range.first;
    const int m = range.second - range.first + 1;
    const MainGraphMasterChannel master = RunAnalysisOptions::current().masterChannel();
    const ChannelId masterId = masterChannelId(master);
    const VectorChannel* power = getVectorChannel(ChannelId_engineCorrectedPower, 0);
    const VectorChannel* torque = getVectorChannel(ChannelId_engineCorrectedTorque, 0);
    const VectorChannel* wheels = getVectorChannel(ChannelId_dynoOnWheelsPower, 0);
    const VectorChannel* masterVector = getVectorChannel(masterId, 0);
    previewMasterChannel = master;
    const QList<double> empty;
    const QList<double>& p = power ? power->rawSamples() : empty;
    const QList<double>& t = torque ? torque->rawSamples() : empty;
    const QList<double>& w = wheels ? wheels->rawSamples() : empty;
    const QList<double>& x = masterVector ? masterVector->rawSamples() : empty;
    previewPower = QList<double>(100, kNaN);
    previewTorque = QList<double>(100, kNaN);
    previewWheelPower = QList<double>(100, kNaN);
    previewMaster = QList<double>(100, kNaN);
    if (m > 100) {
        const int step = m / 100;
        for (int i = 0; i < 100; ++i) {
            const int index = first + i * step;
            previewPower[i] = p.value(index, kNaN);
            previewWheelPower[i] = w.value(index, kNaN);
            previewTorque[i] = t.value(index, kNaN);
            previewMaster[i] = x.value(index, kNaN);
        }
    } else {
        for (int i = 0; i < m; ++i) {
            previewPower[i] = p.value(first + i, kNaN);
            previewWheelPower[i] = w.value(first + i, kNaN);
            previewTorque[i] = t.value(first + i, kNaN);
            previewMaster[i] = x.value(first + i, kNaN);
        }
    }
    // A run opened read-only keeps its file as it is (its curves in memory).
    if (!readOnly
        && file()->updatePreviewData(previewPower, previewTorque, previewMaster, previewMasterChannel,
                                     wheels ? previewWheelPower : QList<double>())
               != 0)
        RunFileReadNotice::add(RunFileReadNotice::text(fileName, RunFileReadNotice::Reason::unwritten));
    if (!wheels)
        previewWheelPower.clear();
}

void RunData::loadPreviewData()
{
    if (!previewPower.isEmpty())
        return;
    file()->getPreviewData(previewPower, previewTorque, previewMaster, previewMasterChannel, &previewWheelPower);
}

void RunData::slot_updateRunInfoStats()
{
    const QList<double> empty;
    auto filtered = [this, &empty](ChannelId id) -> QList<double> {
        VectorChannel* vector = getVectorChannel(id, 0);
        return vector ? *vector->getFilteredData() : empty;
    };
    const QList<double> power = filtered(ChannelId_engineCorrectedPower);
    const QList<double> engineSpeed = filtered(ChannelId_engineSpeed);
    const QList<double> torque = filtered(ChannelId_engineCorrectedTorque);
    const QList<double> wheelPower = filtered(ChannelId_dynoOnWheelsPower);
    const QList<double> loss = filtered(ChannelId_dynoLossPower);
    const QList<double> roadSpeed = filtered(ChannelId_dynoSpeed);

    const std::pair<int, int> range = getSelectionIndexes();
    // A peak is the greatest positive value in the selection. A figure that
    // was never above 0 there (its input silent or at rest all through, a
    // pull on a stalled engine, an empty selection) has no peak: a 0 would
    // stand in the runs table and on the certificate as a measured figure.
    double peakPower = 0, peakPowerSpeed = 0, peakTorque = 0, peakTorqueSpeed = 0, peakWheel = 0,
           peakWheelSpeed = 0, peakLoss = 0, peakLossSpeed = 0, peakEngineSpeed = 0, peakRoadSpeed = 0;
    int peakPowerIndex = 0;
    for (int i = range.first; i < range.second; ++i) {
        const double s = engineSpeed.value(i, kNaN);
        if (power.value(i, kNaN) > peakPower) {
            peakPower = power.at(i);
            peakPowerIndex = i;
            peakPowerSpeed = s;
        }
        if (torque.value(i, kNaN) > peakTorque) {
            peakTorque = torque.at(i);
            peakTorqueSpeed = s;
        }
        if (wheelPower.value(i, kNaN) > peakWheel) {
            peakWheel = wheelPower.at(i);
            peakWheelSpeed = s;
        }
        if (loss.value(i, kNaN) > peakLoss) {
            peakLoss = loss.at(i);
            peakLossSpeed = s;
        }
        if (s > peakEngineSpeed)
            peakEngineSpeed = s;
        if (roadSpeed.value(i, kNaN) > peakRoadSpeed)
            peakRoadSpeed = roadSpeed.at(i);
    }
    // A peak is not known to be the run's where the curve comes near it
    // beside a stretch the lost records left unknown.
    peaksBesideUnknown.clear();
    const double rate = analysisSamplingFrequency();
    const std::pair<RunListFieldId, const QList<double>*> curves[] = {{RunListFields::measuredEnginePower, &power},
                                                                      {RunListFields::measuredEngineTorque, &torque},
                                                                      {RunListFields::measuredWheelPower, &wheelPower}};
    const double peaks[] = {peakPower, peakTorque, peakWheel};
    for (int c = 0; c < 3; ++c) {
        if (peakMayLieInside(*curves[c].second, range.first, range.second, peaks[c], unknownAroundLosses, rate))
            peaksBesideUnknown.append(curves[c].first);
    }
    double sum = 0.0;
    for (double v : roadSpeed) {
        if (std::isfinite(v))
            sum += v;
    }
    const double distance = sum / double(analysisSamplingFrequency());
    const QPointF selection = getSelectionPoint();
    auto at = [this](ChannelId id, int index) {
        const VectorChannel* vector = getVectorChannel(id, 0);
        return vector ? vector->rawSamples().value(index, kNaN) : kNaN;
    };
    // Unknown is stored as no value (the file keeps its 0, marked unknown),
    // as for any run figure nobody could give; so is the engine speed of a
    // peak taken where the engine speed was not known.
    const auto peak = [](double value) { return value > 0 ? QVariant(value) : QVariant(); };
    const auto speedAt = [](double peakValue, double speed) {
        return peakValue > 0 && std::isfinite(speed) ? QVariant(speed) : QVariant();
    };
    const int failuresBefore = runInfoWriteFailures;
    updateRunFigure(RunListFields::measuredEnginePower, peak(peakPower));
    updateRunFigure(RunListFields::measuredEnginePowerRPM, speedAt(peakPower, peakPowerSpeed));
    updateRunFigure(RunListFields::measuredEngineTorque, peak(peakTorque));
    updateRunFigure(RunListFields::measuredEngineTorqueRPM, speedAt(peakTorque, peakTorqueSpeed));
    updateRunFigure(RunListFields::measuredWheelPower, peak(peakWheel));
    updateRunFigure(RunListFields::measuredWheelPowerRPM, speedAt(peakWheel, peakWheelSpeed));
    updateRunFigure(RunListFields::peakLossPower, peak(peakLoss));
    updateRunFigure(RunListFields::peakLossPowerRPM, speedAt(peakLoss, peakLossSpeed));
    updateRunFigure(RunListFields::peakRoadSpeed, peak(peakRoadSpeed));
    updateRunFigure(RunListFields::peakEngineSpeed, peak(peakEngineSpeed));
    updateRunInfoValue(RunListFields::enginePowerCorrectionStandard, storedNumber(RunAnalysisOptions::current().correctionStandard()));
    updateRunInfoValue(RunListFields::distance, distance);
    updateRunInfoValue(RunListFields::selectionLength, selection.y() - selection.x());
    updateRunInfoValue(RunListFields::ambientHumidity, at(ChannelId_ambientHumidity, peakPowerIndex));
    updateRunInfoValue(RunListFields::ambientPressure, at(ChannelId_ambientPressure, peakPowerIndex));
    updateRunInfoValue(RunListFields::ambientTemperature, at(ChannelId_ambientTemperature, peakPowerIndex));
    updateRunInfoValue(RunListFields::enginePowerCorrectionValue, at(ChannelId_ambientCorrectionFactor, peakPowerIndex));
    // Nobody waits for these writes (a selection moved, a recalculation):
    // what the file refused is told after the step, with the file's name.
    if (runInfoWriteFailures != failuresBefore)
        RunFileReadNotice::add(RunFileReadNotice::text(fileName, RunFileReadNotice::Reason::unwritten));
}
