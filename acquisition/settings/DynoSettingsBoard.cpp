/*
 * Fits the settings registry to the connected board as theHwInfo describes it. One step records in
 * allowedOptions which options a setting offers; the others work through getSetting on editors
 * that already exist, so they can run only after registration. Options and rows are then narrowed
 * by zero-based channel, and the curve editors get their axes and default points. Several steps
 * change a value as well as its display, because hiding a row or an option alone would leave the
 * old value in effect.
 */
#include "DynoSettings.h"

#include "DynoSetting.h"
#include "DynoSettingsLossModelEditor.h"
#include "HwInfo.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "PointVectorEditorAxis.h"
#include "TorqueSetPointSource.h"
#include "WizardButton.h"
#include "lib/Tools.h"

#include <QComboBox>
#include <QListView>
#include <QTabWidget>

#include <initializer_list>
#include <limits>

namespace {

// Converts named sources to the numbers the option lists hold, keeping their order, so the board
// lists below depend on storedNumber and not on literals that would have to follow the enum by
// hand.
QList<int> torqueSetPointSources(std::initializer_list<TorqueSetPointSource> sources)
{
    QList<int> numbers;
    for (const TorqueSetPointSource source : sources)
        numbers.append(storedNumber(source));
    return numbers;
}

} // namespace

// What the connected board changes on the pages: the options it offers, the
// frequency-input tabs, the channels a controller may copy from, and the rows
// its variant has no use for.

void DynoSettings::fillAllowedOptions()
{
    // Starting from an empty map keeps entries of a previously handled board from surviving, since
    // the cases below insert only the ids they restrict.
    allowedOptions.clear();
    allowedOptions.insert(DynoSettingId_engineSpeedSource,
                          {storedNumber(EngineSpeedSource::calculated), storedNumber(EngineSpeedSource::engineSpeedInput),
                           storedNumber(EngineSpeedSource::vehicleParameter)});
    const QList<int> upTo13{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    // These lists hold per setting id and so apply alike to its channels; limits that differ by
    // channel, such as a roller not supporting itself, are added later by restrictChannelOptions.
    switch (theHwInfo.deviceCode) {
    case DeviceCode_ZR5:
        allowedOptions.insert(DynoSettingId_freqInputMode, {0});
        allowedOptions.insert(DynoSettingId_loadCellRoller, {0, 1, 2});
        // Option 0 means no support roller and option n means roller n, so this board offers two
        // rollers, while the reduced boards below offer only {0, 1}.
        allowedOptions.insert(DynoSettingId_rollerSupportRoller, {0, 1, 2});
        allowedOptions.insert(DynoSettingId_analogOutputSource, upTo13);
        allowedOptions.insert(DynoSettingId_pwmSource, upTo13);
        allowedOptions.insert(DynoSettingId_torquePidSpSource,
                              torqueSetPointSources({TorqueSetPointSource::none, TorqueSetPointSource::argument,
                                                     TorqueSetPointSource::speedAccController1,
                                                     TorqueSetPointSource::speedAccController2}));
        allowedOptions.insert(DynoSettingId_pidDetails, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 15, 16});
        break;
    case DeviceCode_ZR5L:
        allowedOptions.insert(DynoSettingId_loadCellRoller, {0, 1});
        allowedOptions.insert(DynoSettingId_rollerSupportRoller, {0, 1});
        for (const DynoSettingId id :
             {DynoSettingId_analogOutputSource, DynoSettingId_pwmSource, DynoSettingId_stepperSource})
            allowedOptions.insert(id, {0, 1, 2, 8, 9, 12});
        allowedOptions.insert(DynoSettingId_ainPidSpSource, {0, 1, 2, 3});
        allowedOptions.insert(DynoSettingId_torquePidSpSource,
                              torqueSetPointSources({TorqueSetPointSource::none, TorqueSetPointSource::argument,
                                                     TorqueSetPointSource::speedAccController1}));
        allowedOptions.insert(DynoSettingId_torquePidSpSubtrahend, {0, 1, 2, 3});
        allowedOptions.insert(DynoSettingId_pidDetails, {0, 1, 7, 8, 11, 15});
        break;
    case DeviceCode_ZR6L:
        allowedOptions.insert(DynoSettingId_loadCellRoller, {0, 1});
        allowedOptions.insert(DynoSettingId_rollerSupportRoller, {0, 1});
        for (const DynoSettingId id :
             {DynoSettingId_analogOutputSource, DynoSettingId_pwmSource, DynoSettingId_stepperSource})
            allowedOptions.insert(id, {0, 1, 2, 8, 12});
        allowedOptions.insert(DynoSettingId_ainPidSpSource, {0, 1, 2});
        allowedOptions.insert(DynoSettingId_torquePidSpSource,
                              torqueSetPointSources({TorqueSetPointSource::none, TorqueSetPointSource::argument,
                                                     TorqueSetPointSource::speedAccController1}));
        allowedOptions.insert(DynoSettingId_torquePidSpSubtrahend, {0, 1, 2});
        allowedOptions.insert(DynoSettingId_pidDetails, {0, 1, 7, 11, 15});
        break;
    // Other boards, the ZR6 among them, keep just the engine-speed source entry made before the
    // switch.
    default:
        break;
    }
}

// Changes only what the list offers, not the current choice. A caller that may hide the selected
// option has to follow up with fallBackFromHiddenOption. The channel is zero-based, while the
// option is the number stored for the setting.
void DynoSettings::setOptionHidden(DynoSettingId id, int channel, int option, bool hidden)
{
    DynoSetting* setting = getSetting(id, channel);
    auto* combo = setting ? setting->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox) : nullptr;
    Tools::setComboBoxOptionHidden(combo, option, hidden);
}

// Works on tab positions, so the order matters: numbering comes first, while positions still equal
// slot numbers, then the move of slot 2, then the removal of slot 1, which the move has not
// shifted. Running it twice would move and remove the wrong pages.
void DynoSettings::arrangeFrequencyInputPages()
{
    QTabWidget* pages = frequencyInputPages;
    if (pages) {
        // Slots 3 to 5 are speed inputs 3 to 5: slot 2 is the engine-speed input.
        for (int position = 3; position <= 5; ++position) {
            // The check covers boards with fewer slots. With five slots and the help page,
            // position 5 is the help page and is briefly labelled "5"; the last step of this block
            // names it again.
            if (position < pages->count())
                pages->setTabText(position, QString::number(position));
        }
        // The page goes in just before the last tab. With seven tabs, removing position 2 leaves
        // six, and inserting at 5 puts it between input 5 and the help page. removeTab does not
        // delete the page widget, so the pointer stays valid for insertTab.
        if (pages->count() > 2) {
            QWidget* engineSpeed = pages->widget(2);
            pages->removeTab(2);
            pages->insertTab(pages->count() - 1, engineSpeed, tr("Engine speed"));
        }
        // The reduced boards fit no slot 1.
        if (theHwInfo.deviceCode != DeviceCode_ZR5 && theHwInfo.liteVariant && pages->count() > 1)
            pages->removeTab(1);
        if (pages->count() > 0)
            pages->setTabText(pages->count() - 1, tr("Help"));
    }
    // Channel 2 is the engine-speed input, whose second mode is worded differently. Only the
    // displayed text changes; the option keeps index 1, so stored values keep their meaning.
    if (DynoSetting* mode = getSetting(DynoSettingId_freqInputMode, 2)) {
        if (auto* combo = mode->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox); combo && combo->count() > 1)
            combo->setItemText(1, tr("pulse count 10kHz - 100kHz"));
    }
}

// Narrows options channel by channel, hiding first and falling back second: the fallback can only
// notice a choice that is already hidden.
void DynoSettings::restrictChannelOptions()
{
    // A channel copies settings only from a channel before it; options 1 to 4
    // are the 1-based channel numbers.
    const auto copyOnlyFromEarlier = [this](DynoSettingId id, int channel) {
        // The first channel has nothing before it to copy from. Its selector is set to 0, no
        // copying, before the row disappears, so that a restored choice cannot stay active out of
        // sight.
        if (channel == 0) {
            if (DynoSetting* selector = getSetting(id, 0))
                selector->setValue(0);
            setSettingVisibility(id, false, 0);
            return;
        }
        // Starts at the channel's own 1-based number. For channel 1, the second one, options 2 to
        // 4 are hidden and 0 and 1 remain. This also rules out two channels copying from each
        // other.
        for (int option = channel + 1; option <= 4; ++option)
            setOptionHidden(id, channel, option, true);
        fallBackFromHiddenOption(id, channel, 0);
    };

    for (int roller = 0; roller < theHwInfo.rollers; ++roller) {
        // A roller cannot support itself.
        setOptionHidden(DynoSettingId_rollerSupportRoller, roller, roller + 1, true);
        fallBackFromHiddenOption(DynoSettingId_rollerSupportRoller, roller, 0);
        if (DynoSetting* loss = getSetting(DynoSettingId_rollerInternalLossModel, roller)) {
            if (auto* editor = loss->getWidgetHelper<DynoSettingsLossModelEditor>(SettingWidgetType_lossModelEditor))
                editor->setVariableLabel(QStringLiteral("ω"));
        }
        copyOnlyFromEarlier(DynoSettingId_accPidSyncSettingsCh, roller);
        copyOnlyFromEarlier(DynoSettingId_pidSyncSettingsCh, roller);
    }

    for (int cell = 0; cell < theHwInfo.loadCells; ++cell) {
        // The voltage check moved into the amplifier on the second generation,
        // which in turn has a selectable gain.
        if (theHwInfo.generation == 2) {
            setSettingVisibility(DynoSettingId_loadCellVoltageCheckHigh, false, cell);
            setSettingVisibility(DynoSettingId_loadCellVoltageCheckLow, false, cell);
        } else {
            setSettingVisibility(DynoSettingId_loadCellPgaGain, false, cell);
        }
        // A controller does not subtract its own load cell.
        setOptionHidden(DynoSettingId_torquePidSpSubtrahend, cell, cell + 2, true);
        fallBackFromHiddenOption(DynoSettingId_torquePidSpSubtrahend, cell, 0);
        copyOnlyFromEarlier(DynoSettingId_torquePidSyncSettingsCh, cell);
    }
}

// Prepares one curve editor: speed on x, a fraction on y from 0 to yMax. A channel without this
// setting, or without a curve editor, is passed over, so callers may loop over a fixed number of
// channels.
void DynoSettings::setUpCurveEditor(DynoSettingId id, int channel, const QString& xLabel, const QString& yLabel,
                                    double yMax, const QList<QPointF>& defaultCurve)
{
    DynoSetting* setting = getSetting(id, channel);
    auto* curve = setting ? setting->getWidgetHelper<PointVectorEditor>(SettingWidgetType_pointVectorEditor) : nullptr;
    if (!curve)
        return;
    PointVectorEditorAxis* x = curve->axes[PointVectorField_x];
    PointVectorEditorAxis* y = curve->axes[PointVectorField_y];
    x->slot_setLabel(xLabel);
    x->slot_setQuantity(Quantity::RotationalSpeed);
    // Ranges are in SI units, here rad/s. Speed has no upper limit, so points may lie beyond the
    // last default point.
    x->slot_setRangeSI(0.0, std::numeric_limits<double>::infinity());
    y->slot_setLabel(yLabel);
    y->slot_setQuantity(Quantity::Fraction);
    y->slot_setRangeSI(0.0, yMax);
    // Binding comes before the test for an empty curve: the default fills in only where the editor
    // has no points once it is bound, and an existing curve is kept.
    curve->bindToSettings(theSettings);
    if (curve->vector().isEmpty())
        curve->slot_setVector(defaultCurve);
}

void DynoSettings::setUpCurveEditors()
{
    // 10000 rpm, the top of the speed-dependent curves.
    constexpr double topSpeed = 1047.1975511965977;
    // A constant 1.0 from standstill to the top speed. Speeds are in rad/s: 10000 rpm times 2π/60
    // gives about 1047.2.
    const QList<QPointF> flat{QPointF(0.0, 1.0), QPointF(topSpeed, 1.0)};
    for (int roller = 0; roller < theHwInfo.rollers; ++roller)
        setUpCurveEditor(DynoSettingId_pidSpeedCorrectionSens, roller, tr("Absorber speed"),
                         tr("Sensitivity correction"), 100.0, flat);
    for (int roller = 0; roller < theHwInfo.rollers; ++roller)
        setUpCurveEditor(DynoSettingId_accPidSpeedCorrectionSens, roller, tr("Absorber speed"),
                         tr("Sensitivity correction"), 100.0, flat);
    for (int cell = 0; cell < theHwInfo.loadCells; ++cell)
        setUpCurveEditor(DynoSettingId_torquePidSpeedCorrection, cell, tr("Absorber speed"), tr("Output correction"),
                         100.0, flat);
    // Engine noise at 0, 2000, 4000, 6000, 7000 and 10000 rpm.
    const QList<QPointF> noise{QPointF(0.0, 0.3),
                               QPointF(209.43951023931953, 0.3),
                               QPointF(418.87902047863906, 0.4),
                               QPointF(628.3185307179587, 0.6),
                               QPointF(733.0382858376183, 0.65),
                               QPointF(topSpeed, 0.7)};
    for (int input = 0; input < 2; ++input)
        setUpCurveEditor(DynoSettingId_audioKnockEngineNoise, input, tr("Engine speed"), tr("Engine noise"), 1.0,
                         noise);
}

void DynoSettings::adjustToBoardVariant()
{
    // Writes the value first and then hides the row, for channel 0 only, which is enough for
    // settings of the single roller. Without the write, a value restored from the store would
    // remain in force with no editor to change it.
    const auto setAndHide = [this](DynoSettingId id, const QVariant& value) {
        if (DynoSetting* setting = getSetting(id, 0)) {
            setting->setValue(value);
            setSettingVisibility(id, false, 0);
        }
    };
    // The reduced boards have one roller: nothing to support it, synchronise
    // with or slip against.
    if (theHwInfo.liteVariant) {
        setAndHide(DynoSettingId_rollerSupportRoller, 0);
        setAndHide(DynoSettingId_accPidSyncGain, 0.0);
        setAndHide(DynoSettingId_pidBrakingSlip, 1.0);
    }
    if (theHwInfo.deviceCode == DeviceCode_ZR6L)
        setAndHide(DynoSettingId_torquePidSpSubtrahend, 0);
    // Only the ZR6 keeps the rows of these outputs. On other boards they are hidden for as many
    // channels as there are MCU PWM outputs, and their values are left as they are.
    if (theHwInfo.deviceCode != DeviceCode_ZR6) {
        for (int output = 0; output < theHwInfo.mcuPwmOutputs; ++output) {
            for (const DynoSettingId id :
                 {DynoSettingId_hsOutputSource, DynoSettingId_hsOutputArgument, DynoSettingId_hsOutputInvert})
                setSettingVisibility(id, false, output);
        }
    } else {
        // Inputs 7 and up have no ratiometric reference.
        for (int input = 6; input < theHwInfo.analogInputs; ++input) {
            // Index 6 is input 7. The option is switched off before its row goes, and the
            // temperature-sensor wizard button is withdrawn for the same inputs.
            if (DynoSetting* ratiometric = getSetting(DynoSettingId_ainRatiometric, input))
                ratiometric->setValue(false);
            setSettingVisibility(DynoSettingId_ainRatiometric, false, input);
            showWizardButton(SettingWizardId_ainTemperatureSensor, input, false);
        }
    }
}
