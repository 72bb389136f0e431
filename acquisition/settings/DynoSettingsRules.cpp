/*
 * Carries out what follows from a choice in the dyno settings. A handler turns the stored option
 * number into its enum and derives the row visibility from that, so running it again with the same
 * option gives the same rows. Three handlers also reach the RUN tab or the project table through
 * links, testing each link before use. The copy selectors share followCopySelector, which binds a
 * channel's settings to those of an earlier channel.
 */
#include "DynoSettings.h"

#include "AinPidSetPointSource.h"
#include "BrakeControllerMode.h"
#include "Channels.h"
#include "CustomSqlTableModel.h"
#include "DynoSetting.h"
#include "DynoSettingsLossModelEditor.h"
#include "FreqInputMode.h"
#include "FreqInputSensor.h"
#include "HpAinMode.h"
#include "HwInfo.h"
#include "McuSignalSource.h"
#include "MySettings.h"
#include "PwmMode.h"
#include "QuantityComboBox.h"
#include "RunChannel.h"
#include "SpinBoxWithUnit.h"
#include "SwitchedOutputSource.h"
#include "TorqueSetPointSource.h"
#include "TorqueSubtrahendSource.h"
#include "functions/Argument.h"
#include "functions/ProjectFieldSource.h"
#include "lib/FrequencyInputIds.h"
#include "lib/Tools.h"
#include "lib/Unit.h"

#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QListView>

// The rules between settings: a choice in one combo box shows or hides rows
// of the same channel, forces values, binds controller channels to one another
// and steers widgets of the RUN tab. Each runs with the new option index and
// the channel whose combo box changed; addComboBoxSlot applies them once at
// registration.

namespace {

// Gives -1 when no project source is installed, so callers must test for a negative id before
// using it as a column.
int projectField(const char* key)
{
    const ProjectFieldSource* project = Argument::projectFieldSource();
    return project ? project->getFieldIdFromKey(QLatin1String(key)) : -1;
}

} // namespace

void DynoSettings::slot_pwmSourceChanged(int index, int channel)
{
    setSettingVisibility(DynoSettingId_pwmArgument, mcuSignalSourceFromStored(index) == McuSignalSource::argument,
                         channel);
}

// An output without a source shows neither row, one driven by an argument shows both, and any
// other source leaves only the invert row.
void DynoSettings::slot_lsSourceChanged(int index, int channel)
{
    const SwitchedOutputSource source = switchedOutputSourceFromStored(index);
    setSettingVisibility(DynoSettingId_lsOutputArgument, source == SwitchedOutputSource::argument, channel);
    setSettingVisibility(DynoSettingId_lsOutputInvert, source != SwitchedOutputSource::none, channel);
}

// Follows the same rule as slot_lsSourceChanged, on its own pair of settings.
void DynoSettings::slot_hsSourceChanged(int index, int channel)
{
    const SwitchedOutputSource source = switchedOutputSourceFromStored(index);
    setSettingVisibility(DynoSettingId_hsOutputArgument, source == SwitchedOutputSource::argument, channel);
    setSettingVisibility(DynoSettingId_hsOutputInvert, source != SwitchedOutputSource::none, channel);
}

void DynoSettings::slot_aoutSourceChanged(int index, int channel)
{
    setSettingVisibility(DynoSettingId_analogOutputArgument,
                         mcuSignalSourceFromStored(index) == McuSignalSource::argument, channel);
}

void DynoSettings::slot_stepperSourceChanged(int index, int channel)
{
    setSettingVisibility(DynoSettingId_stepperArgument, mcuSignalSourceFromStored(index) == McuSignalSource::argument,
                         channel);
}

void DynoSettings::slot_analogPidSpSourceChanged(int index, int channel)
{
    setSettingVisibility(DynoSettingId_ainPidSpArgument,
                         ainPidSetPointSourceFromStored(index) == AinPidSetPointSource::argument, channel);
}

void DynoSettings::slot_torquePidSubtrahendSourceChanged(int index, int channel)
{
    setSettingVisibility(DynoSettingId_torquePidSpSubtrahendConstant,
                         torqueSubtrahendSourceFromStored(index) == TorqueSubtrahendSource::constant, channel);
}

void DynoSettings::slot_torquePidSpSourceChanged(int index, int channel)
{
    setSettingVisibility(DynoSettingId_torquePidSpArgument,
                         torqueSetPointSourceFromStored(index) == TorqueSetPointSource::argument, channel);

    // The RUN tab widgets are shared by the torque controllers, so the decision needs a count over
    // the load cells and not just the channel that changed. With two followers the panel is shown
    // and the joined mode offered; when one leaves, the panel stays but the joined mode goes; at
    // zero the panel and the mode selector disappear.
    const int following = loadCellsFollowingPanel();
    if (links.brakeControllerPanel)
        links.brakeControllerPanel->setVisible(following > 0);
    if (links.advancedModeSelector)
        links.advancedModeSelector->setVisible(following > 0);
    if (links.brakeControllerModes)
        Tools::setComboBoxOptionHidden(links.brakeControllerModes, BrakeControllerMode_torqueJoined, following < 2);
}

// Counts from the current values of the source settings, so the changed combo box must already
// hold its new choice.
int DynoSettings::loadCellsFollowingPanel() const
{
    int following = 0;
    for (int cell = 0; cell < theHwInfo.loadCells; ++cell) {
        const DynoSetting* source = getSetting(DynoSettingId_torquePidSpSource, cell);
        // During registration the later cells don't exist yet. They are skipped, and the count
        // catches up as their own handlers run.
        if (source && torqueControllerFollowsPanel(torqueSetPointSourceFromStored(source->value().toInt())))
            ++following;
    }
    return following;
}

void DynoSettings::slot_freqInputSensorChanged(int index, int freqInput)
{
    const FreqInputSensor sensor = freqInputSensorFromStored(index);
    // The two groups of rows exclude each other, and a sensor that is neither kind hides both.
    for (const DynoSettingId id :
         {DynoSettingId_freqInputSignalsPerRotation, DynoSettingId_freqInputMultiplier, DynoSettingId_freqInputDiffFilter})
        setSettingVisibility(id, sensor == FreqInputSensor::shaftSpeed, freqInput);
    for (const DynoSettingId id : {DynoSettingId_freqInputSensorName, DynoSettingId_freqInputSensorQuantity,
                                   DynoSettingId_freqInputSensorCharacteristic})
        setSettingVisibility(id, sensor == FreqInputSensor::generalPurpose, freqInput);

    // What was computed from the old kind of sensor means nothing now.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // One timestamp is shared by the whole reset, so the zeroed channels agree in time. Channels
    // that don't exist are skipped.
    const auto reset = [now](ChannelId id, int count) {
        for (int i = 0; i < count; ++i) {
            if (RunChannel* channel = theChannels.getChannel(id, i))
                channel->resetTo0(now);
        }
    };
    for (const ChannelId id : {ChannelId_freqInputRotationalSpeed, ChannelId_freqInputRotationalAcceleration,
                               ChannelId_freqInputSensorValue})
        reset(id, theHwInfo.freqInputs);
    // The rollers are included because a roller can take its speed from a frequency input, and
    // speed, power, torque and loss follow from it. The handler doesn't look up which roller uses
    // this input, so it resets them all.
    for (const ChannelId id : {ChannelId_rollerRotationalSpeed, ChannelId_rollerRotationalAcceleration,
                               ChannelId_rollerSpeed, ChannelId_rollerPower, ChannelId_rollerInertialTorque,
                               ChannelId_rollerInternalLoss})
        reset(id, theHwInfo.rollers);
}

void DynoSettings::slot_freqInputModeChanged(int index, int freqInput)
{
    const bool pulseCapture = freqInputModeFromStored(index) == FreqInputMode::pulseCapture;
    // Another input in pulse capture gets the reject time but no spike filter; outside pulse
    // capture both rows are hidden.
    setSettingVisibility(DynoSettingId_freqInputNextEdgeRejectTime, pulseCapture, freqInput);
    // Only the engine-speed input has a spike filter.
    setSettingVisibility(DynoSettingId_freqInputSpikeFilter,
                         pulseCapture && freqInput == int(McuFreqInput::EngineSpeed), freqInput);
}

// Each mode has its own rows: duty cycle shows one frequency and a range, frequency mode shows the
// two frequency limits, and a stepper mode replaces the source with the motor number.
void DynoSettings::slot_pwmModeChanged(int index, int channel)
{
    const PwmMode mode = pwmModeFromStored(index);
    const bool stepper = pwmDrivesStepper(mode);
    for (const DynoSettingId id : {DynoSettingId_pwmFrequency, DynoSettingId_pwmRangeMin, DynoSettingId_pwmRangeMax})
        setSettingVisibility(id, mode == PwmMode::dutyCycle, channel);
    for (const DynoSettingId id : {DynoSettingId_pwmFreqMin, DynoSettingId_pwmFreqMax})
        setSettingVisibility(id, mode == PwmMode::frequency, channel);
    setSettingVisibility(DynoSettingId_pwmSource, !stepper, channel);
    setSettingVisibility(DynoSettingId_pwmStepperMotorId, stepper, channel);
    // A stepper output takes its position from the stepper motor, not from a source.
    if (stepper) {
        // The earlier source isn't remembered: when the mode changes back, the row returns with no
        // source chosen. The setting may not be registered yet when this runs for the first time.
        if (DynoSetting* source = getSetting(DynoSettingId_pwmSource, channel))
            source->setValue(storedNumber(McuSignalSource::none));
    }
    // The servo wizard is offered only in duty-cycle mode, the mode whose frequency and range rows
    // are shown.
    showWizardButton(SettingWizardId_rcServoPulse, channel, mode == PwmMode::dutyCycle);
}

void DynoSettings::slot_hpAinInputModeChanged(int index, int channel)
{
    const bool thermocouple = hpAinModeFromStored(index) == HpAinMode::kTypeThermocouple;
    DynoSetting* unitType = getSetting(DynoSettingId_hpAinUnitType, channel);
    auto* quantity = unitType ? unitType->getWidgetHelper<QuantityComboBox>(SettingWidgetType_quantityComboBox)
                              : nullptr;
    if (quantity) {
        // A thermocouple reads temperature; the quantity stays when the mode changes back.
        if (thermocouple)
            quantity->setQuantity(Quantity::Temperature);
        // Locks the choice while a thermocouple is selected, so it can't be moved away from
        // temperature.
        quantity->setEnabled(!thermocouple);
    }
    // The characteristic and its wizard are for the other sensors and are hidden together for a
    // thermocouple.
    setSettingVisibility(DynoSettingId_hpAinCharacteristic, !thermocouple, channel);
    showWizardButton(SettingWizardId_hpAinTemperatureSensor, channel, !thermocouple);
}

// Adapts the settings and the RUN tab to the kind of dyno. The thresholds must get their quantity
// before they are bound to the store, and the two link callbacks run last, when the rows, values
// and quantities have already changed.
void DynoSettings::slot_dynoTypeChanged(int index, int channel)
{
    Q_UNUSED(channel);
    // The selector lists the kinds by their stored numbers.
    const DynoType type = dynoTypeFromStored(index);
    // Roller and hub dynos both work with a road speed and a diameter; the other kinds are handled
    // by rotational speed.
    const bool rollers = type == DynoType::roller || type == DynoType::hub;
    if (type == DynoType::roller) {
        setSettingVisibility(DynoSettingId_internalLossModel, true, 0);
    } else {
        // Hiding the row isn't enough, because collectValues reads the list whether or not it can
        // be seen. It is therefore emptied, and returning to a roller dyno shows an empty model.
        if (DynoSetting* loss = getSetting(DynoSettingId_internalLossModel, 0)) {
            if (auto* editor = loss->getWidgetHelper<DynoSettingsLossModelEditor>(SettingWidgetType_lossModelEditor))
                editor->setLossModel({});
        }
        setSettingVisibility(DynoSettingId_internalLossModel, false, 0);
    }

    // Roller and hub dynos share one diameter setting under different labels. For an engine dyno
    // it is overwritten with 0.01 m, so an earlier diameter doesn't come back when the type is
    // changed again. Any other type leaves the row as it is.
    for (int roller = 0; roller < theHwInfo.rollers; ++roller) {
        DynoSetting* diameter = getSetting(DynoSettingId_rollerDiameter, roller);
        if (!diameter)
            continue;
        QLabel* label = getSettingLabel(diameter->widget);
        if (rollers) {
            if (label)
                label->setText(type == DynoType::roller ? tr("Roller diameter") : tr("Vehicle wheel diameter"));
            setSettingVisibility(DynoSettingId_rollerDiameter, true, roller);
        } else if (type == DynoType::engine) {
            // An engine dyno has no roller to measure: a fixed diameter, off the page.
            if (auto* spin = diameter->getWidgetHelper<SpinBoxWithUnit>(SettingWidgetType_spinBoxWithUnit))
                spin->setValueSI(0.01);
            setSettingVisibility(DynoSettingId_rollerDiameter, false, roller);
        }
    }
    // The table is asked for at each change and may be absent. The column is touched only if the
    // project has that field; a type other than hub, engine or roller leaves it alone.
    if (theHwInfo.rollers > 0 && links.projectTable) {
        const int wheelDiameter = projectField("wheelDiameter");
        if (CustomSqlTableModel* projects = links.projectTable(); projects && wheelDiameter >= 0) {
            if (type == DynoType::hub)
                projects->forceShowColumnInEditor(wheelDiameter);
            else if (type == DynoType::engine || type == DynoType::roller)
                projects->forceHideColumn(wheelDiameter);
        }
    }

    const Quantity speedKind = rollers ? Quantity::Speed : Quantity::RotationalSpeed;
    // A threshold widget that was left out or has since been destroyed reads as null here.
    SpinBoxWithUnit* start = links.autoStartThreshold;
    SpinBoxWithUnit* stop = links.autoStopThreshold;
    for (SpinBoxWithUnit* threshold : {start, stop}) {
        if (threshold)
            threshold->slot_setQuantity(speedKind);
    }
    // Their stored value and unit only mean something once they have their
    // quantity: bound to the store the first time through here.
    if (start && stop && start->property("initialized").toBool() != true) {
        // The mark sits on the start widget but stands for both. An unset property reads as false,
        // so the first pass binds the pair, and later type changes don't bind them again.
        start->setProperty("initialized", true);
        start->bindToSettings(theSettings);
        stop->bindToSettings(theSettings);
    }
    if (links.updateEngineSpeedPanel)
        links.updateEngineSpeedPanel();
    if (links.updateStartButton)
        links.updateStartButton();
}

void DynoSettings::slot_supportRollerChanged(int index, int roller)
{
    Q_UNUSED(index);
    Q_UNUSED(roller);
    // Both depend on isSlipEstimationAvailable.
    if (links.updateEngineSpeedPanel)
        links.updateEngineSpeedPanel();
    if (links.updateStartButton)
        links.updateStartButton();
}

// Makes the listed settings of a channel follow those of an earlier one, or stand alone. The
// selector's previous choice isn't known here, so the bindings to each earlier channel are removed
// first. If channel 2 moves from option 1 to option 2, it is released from channels 0 and 1 and
// then bound to channel 1. Without the release it would follow both.
void DynoSettings::followCopySelector(const QList<DynoSettingId>& ids, int index, int channel)
{
    for (const DynoSettingId id : ids) {
        for (int earlier = 0; earlier < channel; ++earlier)
            unsyncSetting(getSetting(id, earlier), getSetting(id, channel));
    }
    // Option k copies channel k - 1, and only a channel before this one: the
    // binding of a later channel would outlive this selector's changes.
    const int source = index - 1;
    // Option 0 means no copying, so the method ends after the release. Channel 0 has no earlier
    // channel and can't be bound; channel 1 accepts only option 1, since option 2 would name
    // itself.
    if (index <= 0 || source >= channel)
        return;
    for (const DynoSettingId id : ids)
        syncSetting(getSetting(id, source), getSetting(id, channel));
}

// The list decides what is copied: a controller setting that isn't in it stays separate for each
// channel, so a new one has to be added here to follow the selector.
void DynoSettings::slot_pidSyncChChanged(int index, int pid)
{
    static const QList<DynoSettingId> ids{
        DynoSettingId_pidRelayAmplitude, DynoSettingId_pidKFF, DynoSettingId_pidKP, DynoSettingId_pidKI,
        DynoSettingId_pidKDFast, DynoSettingId_pidKD, DynoSettingId_pidKDD, DynoSettingId_pidKFilter,
        DynoSettingId_pidKDFilter, DynoSettingId_pidKDDFilter, DynoSettingId_pidNotchEnable,
        DynoSettingId_pidNotchWidth, DynoSettingId_pidFixedNotch1Enable, DynoSettingId_pidFixedNotch1Width,
        DynoSettingId_pidFixedNotch1Freq, DynoSettingId_pidRampLimit, DynoSettingId_pidBrakingSlip,
        DynoSettingId_pidSpeedCorrectionSens};
    followCopySelector(ids, index, pid);
}

// Works like slot_pidSyncChChanged with a list of its own, which also holds the sync gain and a
// second fixed notch.
void DynoSettings::slot_accPIDSyncChChanged(int index, int pid)
{
    static const QList<DynoSettingId> ids{
        DynoSettingId_accPidRelayAmplitude, DynoSettingId_accPidKFF, DynoSettingId_accPidKP,
        DynoSettingId_accPidKI, DynoSettingId_accPidKDFast, DynoSettingId_accPidKD, DynoSettingId_accPidKFilter,
        DynoSettingId_accPidKDFilter, DynoSettingId_accPidSyncGain, DynoSettingId_accPidNotchEnable,
        DynoSettingId_accPidNotchWidth, DynoSettingId_accPidFixedNotch1Enable, DynoSettingId_accPidFixedNotch1Width,
        DynoSettingId_accPidFixedNotch1Freq, DynoSettingId_accPidFixedNotch2Enable,
        DynoSettingId_accPidFixedNotch2Width, DynoSettingId_accPidFixedNotch2Freq, DynoSettingId_accPidRampLimit,
        DynoSettingId_accPidSpeedCorrectionSens};
    followCopySelector(ids, index, pid);
}

// The set-point source is not in this list, so a torque controller that copies another's tuning
// still chooses its own source. The subtrahend constant is copied, but the selector that shows or
// hides its row isn't.
void DynoSettings::slot_torquePIDSyncChChanged(int index, int pid)
{
    static const QList<DynoSettingId> ids{
        DynoSettingId_torquePidRelayAmplitude, DynoSettingId_torquePidSpRange,
        DynoSettingId_torquePidSpSubtrahendConstant, DynoSettingId_torquePidKFF, DynoSettingId_torquePidKP,
        DynoSettingId_torquePidKI, DynoSettingId_torquePidKDFast, DynoSettingId_torquePidKD,
        DynoSettingId_torquePidKFilter, DynoSettingId_torquePidKDFilter, DynoSettingId_torquePidDisableFBInSpeedAndAcc,
        DynoSettingId_torquePidZeroOutputOn0SP, DynoSettingId_torquePidLinearization,
        DynoSettingId_torquePidSpeedCorrection};
    followCopySelector(ids, index, pid);
}
