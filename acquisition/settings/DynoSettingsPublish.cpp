// What the registry publishes for the run and brake-controller threads: the
// values of the settings they use, read from the editors in the GUI thread.
#include "DynoSettings.h"

#include "ArgumentWidget.h"
#include "DynoSetting.h"
#include "DynoSettingsSnapshot.h"
#include "HwInfo.h"
#include "PointVectorEditor.h"
#include "functions/Argument.h"

#include <QPointF>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {

// Reads one channel's setting as a plain type. The fallback stands in only for a setting that
// isn't registered; a value that exists but can't be converted gives the zero or empty result of
// QVariant. Holds a reference to the registry, so it must not outlive it.
class Reader
{
public:
    explicit Reader(const DynoSettings& registry)
        : registry(registry)
    {
    }
    int integer(DynoSettingId id, int channel, int fallback) const
    {
        const DynoSetting* s = registry.getSetting(id, channel);
        return s ? s->value().toInt() : fallback;
    }
    double real(DynoSettingId id, int channel, double fallback) const
    {
        const DynoSetting* s = registry.getSetting(id, channel);
        return s ? s->value().toDouble() : fallback;
    }
    QList<double> list(DynoSettingId id, int channel) const
    {
        const DynoSetting* s = registry.getSetting(id, channel);
        return s ? s->value().value<QList<double>>() : QList<double>();
    }
    QList<QPointF> curve(DynoSettingId id, int channel) const
    {
        const DynoSetting* s = registry.getSetting(id, channel);
        return s ? s->value().value<QList<QPointF>>() : QList<QPointF>();
    }
    // Gives the editor's own argument, not a copy. The widget type is checked first because the
    // static_cast is valid only for an argument widget; another type gives null, like a missing
    // setting.
    const Argument* argument(DynoSettingId id, int channel) const
    {
        const DynoSetting* s = registry.getSetting(id, channel);
        if (!s || s->widgetType != SettingWidgetType_argumentWidget)
            return nullptr;
        return static_cast<const ArgumentWidget*>(s->widget)->argument;
    }

private:
    const DynoSettings& registry;
};

} // namespace

// Builds a complete set of values from the editors as they are now. Visibility plays no part: a
// hidden row's value is read like a visible one's, so a rule that hides a setting must also clear
// it if it should stop counting.
DynoSettingValues DynoSettings::collectValues() const
{
    const HwInfo& hw = theHwInfo;
    const Reader read(*this);
    DynoSettingValues v;
    // Bounded by the board and by the size of the array. With four slots, entries 0 to 3 are
    // filled and the other two keep their initial values. The loops over rollers, load cells and
    // analog inputs follow the same pattern.
    for (int s = 0; s < hw.mcuFreqSlots && s < 6; ++s) {
        FreqInputSettings& f = v.freqInputs[s];
        f.mode = freqInputModeFromStored(read.integer(DynoSettingId_freqInputMode, s, 0));
        f.sensor = read.integer(DynoSettingId_freqInputSensor, s, 0);
        // A stored 0 or negative number is published as 1, so readers get a count of at least one
        // signal per rotation.
        f.signalsPerRotation = std::max(1, read.integer(DynoSettingId_freqInputSignalsPerRotation, s, 1));
        f.multiplier = read.real(DynoSettingId_freqInputMultiplier, s, 1.0);
        f.spikeFilter = read.integer(DynoSettingId_freqInputSpikeFilter, s, 0) != 0;
    }
    for (int j = 0; j < hw.rollers && j < 4; ++j) {
        DynoSettingValues::Roller& r = v.rollers[j];
        // The fallback is given as a stored number because it takes the same route through the
        // conversion as a real setting.
        r.speedSource = rollerSpeedSourceFromStored(
            read.integer(DynoSettingId_rollerSpeedSource, j, storedNumber(RollerSpeedSource::frequencyInput)));
        r.supportRoller = read.integer(DynoSettingId_rollerSupportRoller, j, 0);
        r.inertia = read.real(DynoSettingId_inertia, j, 0.0);
        r.diameter = read.real(DynoSettingId_rollerDiameter, j, 1.0);
        // NaN tells a missing ramp limit apart from a limit of 0.
        r.accRampLimit = read.real(DynoSettingId_accPidRampLimit, j, DynoSettingValues::kNaN);
        r.lossModel = read.list(DynoSettingId_rollerInternalLossModel, j);
    }
    for (int i = 0; i < hw.loadCells && i < 4; ++i) {
        DynoSettingValues::LoadCell& l = v.loadCells[i];
        l.roller = read.integer(DynoSettingId_loadCellRoller, i, 0);
        l.direction = read.integer(DynoSettingId_loadCellDirection, i, 0);
        l.a = read.real(DynoSettingId_loadCellA, i, 0.0);
        l.b = read.real(DynoSettingId_loadCellB, i, 0.0);
        l.voltageCheckLow = read.real(DynoSettingId_loadCellVoltageCheckLow, i, 0.0);
        l.voltageCheckHigh = read.real(DynoSettingId_loadCellVoltageCheckHigh, i, 5.0);
        l.pgaGain = read.integer(DynoSettingId_loadCellPgaGain, i, 7);
    }
    for (int i = 0; i < hw.analogInputs && i < 12; ++i) {
        v.ains[i].calibration = read.real(DynoSettingId_ainCalibration, i, 0.0);
        v.ains[i].ratiometric = read.integer(DynoSettingId_ainRatiometric, i, 0) != 0;
    }
    for (int i = 0; i < hw.hpAnalogInputs && i < 8; ++i) {
        v.hpAins[i].mode = read.integer(DynoSettingId_hpAinMode, i, 0);
        v.hpAins[i].calibration = read.real(DynoSettingId_hpAinCalibration, i, 0.0);
    }
    v.dynoType = dynoTypeFromStored(read.integer(DynoSettingId_dynoType, 0, storedNumber(DynoType::roller)));
    v.engineSpeedSource = engineSpeedSourceFromStored(read.integer(DynoSettingId_engineSpeedSource, 0, 0));
    v.engineSpeedRatio = read.real(DynoSettingId_engineSpeedRatio, 0, 1.0);
    v.slipEstimationCoefficient = read.real(DynoSettingId_slipEstimationCoefficient, 0, 0.0);
    v.lossFromLoadFactor = read.real(DynoSettingId_lossFromLoadFactor, 0, 0.0);
    v.internalLossModel = read.list(DynoSettingId_internalLossModel, 0);
    v.speedLossModel = read.list(DynoSettingId_lossModel, 0);

    // Filters and curves are read for each channel the arrays can hold, whatever the board has. A
    // channel without the setting yields NaN for a cutoff and an empty list for a curve.
    for (int k = 0; k < DynoSettingValues::kFilterSettingCount; ++k) {
        for (int channel = 0; channel < DynoSettingValues::kMaxFilterChannels; ++channel)
            v.filterCutoffs[k][channel] =
                read.real(DynoSettingValues::filterSettings[k], channel, DynoSettingValues::kNaN);
    }
    for (int curve = 0; curve < SettingCurveCount; ++curve) {
        for (int channel = 0; channel < kMaxSettingCurveChannels; ++channel)
            v.curves[curve][channel] = read.curve(settingOf(SettingCurve(curve)), channel);
    }
    for (int kind = 0; kind < McuArgumentKindCount; ++kind) {
        for (int channel = 0; channel < kMaxMcuArgumentChannels; ++channel) {
            const Argument* source = read.argument(settingOf(McuArgumentKind(kind)), channel);
            // Without an argument editor the entry keeps its initial state and isn't marked
            // present.
            if (!source)
                continue;
            DynoSettingValues::McuArgument& a = v.mcuArguments[kind][channel];
            a.present = true;
            // Only an argument taken from the project has its value copied here. Others are just
            // marked present; their sources are passed on separately by publishSnapshot.
            if (source->getType() == ArgumentType_projectInfo) {
                a.fromProject = true;
                a.projectValue = source->getValue();
            }
        }
    }
    return v;
}

// Hands the run side a fresh set of values together with the arguments behind them. A call that
// comes before registration has finished, or on another registry, does nothing.
void DynoSettings::publishSnapshot()
{
    // Only the registry the program uses, and only once it is whole: while
    // the catalogue registers, one change follows the next.
    if (theDynoSettings != this || !initialized.load(std::memory_order_relaxed))
        return;
    const Reader read(*this);
    // Channels without an argument editor end up as null pointers, so whoever reads the table has
    // to test for that.
    DynoSettingsSnapshot::ArgumentSources sources = {};
    for (int kind = 0; kind < McuArgumentKindCount; ++kind) {
        for (int channel = 0; channel < kMaxMcuArgumentChannels; ++channel)
            sources[kind][channel] = read.argument(settingOf(McuArgumentKind(kind)), channel);
    }
    theDynoSettingsSnapshot.publish(collectValues(), sources);

    // The timer starts with the first real publication, since there are no operating points to
    // show before it. Later publications find it running and leave it alone.
    if (!operatingPointTimer) {
        // As often as the editors refresh their marks themselves.
        operatingPointTimer = new QTimer(this);
        operatingPointTimer->setInterval(100);
        connect(operatingPointTimer, &QTimer::timeout, this, &DynoSettings::markOperatingPoints);
        operatingPointTimer->start();
    }
}

// Brings the curve positions back from the snapshot to the editors, the opposite way to
// publishSnapshot, so each visible curve shows where it is being used.
void DynoSettings::markOperatingPoints()
{
    for (int curve = 0; curve < SettingCurveCount; ++curve) {
        for (int channel = 0; channel < kMaxSettingCurveChannels; ++channel) {
            const double x = theDynoSettingsSnapshot.operatingPoint(SettingCurve(curve), channel);
            double& marked = markedOperatingPoints[curve][channel];
            // NaN means there is no point to mark. It needs its own test because NaN compares
            // unequal to everything, itself included.
            if (std::isnan(x) || x == marked)
                continue;
            const DynoSetting* setting = getSetting(settingOf(SettingCurve(curve)), channel);
            auto* editor = setting ? setting->getWidgetHelper<PointVectorEditor>(SettingWidgetType_pointVectorEditor)
                                   : nullptr;
            // A hidden editor is passed over without recording x, so the point still counts as new
            // and is marked on the first tick after the editor is shown.
            if (!editor || !editor->isVisible())
                continue;
            // Read in this thread, the editor marks the point at once.
            editor->getValue(x);
            marked = x;
        }
    }
}
