/*
 * Gives the settings page's buttons their actions: registerOpeners() ties each button id to a
 * callback, which constructs a dialog or calls one of the short functions here. The calibration
 * and knock functions find the live settings through setting() and editor() and put their result
 * there, while the stepper function writes a controller register directly. PID tuning gathers
 * channels and editors into a request and passes it to a hook that builds the window. Registration
 * has to come before a button can open anything, and a missing setting or editor generally ends an
 * action without a message.
 */
#include "SettingsWizards.h"

#include "CalculateLoadCellGain.h"
#include "CalibrateInertiaFallingMass.h"
#include "CalibrateInertiaHardBraking.h"
#include "CalibrateLoadCell.h"
#include "ChannelSetupDialog.h"
#include "Channels.h"
#include "DynoRegister.h"
#include "DynoSettingsLossModelEditor.h"
#include "InertiaCalculator.h"
#include "McuThread.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "RCPulseWizard.h"
#include "RollerLossModelWizard.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunListModel.h"
#include "SensorPresets.h"
#include "SensorWizard.h"
#include "SpinBoxWithUnit.h"
#include "lib/Unit.h"
#include "WizardButton.h"
#include "WizardHooks.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace SettingsWizards {

namespace {

// Ohms of a resistor that is not fitted: in a parallel connection 1/∞ adds nothing to the
// conductance, so the formula needs no special case.
constexpr double kInfinite = std::numeric_limits<double>::infinity();

// A missing channel gives NaN instead of 0, since 0 would pass for a real reading. Callers test
// the result with std::isfinite().
double liveValue(ChannelId id, int index)
{
    RunChannel* channel = theChannels.getChannel(id, index);
    return channel ? channel->getValue() : std::numeric_limits<double>::quiet_NaN();
}

// Only an explicit Yes returns true, so any other way of ending the box leaves the settings alone.
bool askYesNo(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::NoButton);
    return DialogAnswerer::exec(&box) == QMessageBox::Yes;
}

// Searches every top-level window, at any depth, for the tab widget by its object name, so
// renaming that widget makes the search fall back to the window holding the given widget. Null
// comes back only when the fallback is null too.
QWidget* mainTabWidget(QWidget* fallback)
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* tabs = top->findChild<QTabWidget*>(QStringLiteral("tabWidget_main")))
            return tabs;
    return fallback ? fallback->window() : nullptr;
}

// Returns the widget without checking its kind, unlike editor(). The tuning request mixes editors
// of several settings, so no single type could be asked for here.
QWidget* rawEditor(DynoSettingId id, int index)
{
    DynoSetting* found = setting(id, index);
    return found ? found->widget : nullptr;
}

// The curve editor is looked up first because the wizard writes into it while open. The wizard
// runs inside its constructor, so the local object is finished with when this function returns.
// Both resistances are in ohms, with kInfinite for one that is absent.
void openTemperatureWizard(WizardButton& button, DynoSettingId characteristic, double pullUp, double toGround)
{
    auto* curve = editor<PointVectorEditor>(characteristic, button.index, SettingWidgetType_pointVectorEditor);
    if (!curve)
        return;
    SensorWizard wizard(&button, curve, pullUp, toGround);
}

} // namespace

// The template editor() goes through here as well, so the check for absent settings covers both
// ways of reaching a setting.
DynoSetting* setting(DynoSettingId id, int index)
{
    return theDynoSettings ? theDynoSettings->getSetting(id, index) : nullptr;
}

// The frequency falls in inverse proportion to the bore: 0.086 m gives 1800 / (π · 0.086), about
// 6662 Hz.
double knockFrequencyFromDiameter(double diameter)
{
    return 1800.0 / (M_PI * diameter);
}

// The same constant with the two quantities swapped, so a round trip returns the starting value:
// 6662 Hz gives about 0.086 m. Changing the constant in one function means changing it in both.
double diameterFromKnockFrequency(double frequency)
{
    return 1800.0 / (M_PI * frequency);
}

// The stepper number sits in the top byte and the steps in the low 16 bits as two's complement.
// The mask keeps a negative count from spreading its sign bits over the stepper number: stepper 1
// with -2 steps gives 0x0100FFFE.
quint32 stepperAdjustWord(int stepper, int steps)
{
    return (quint32(stepper) << 24) | (quint32(steps) & 0xFFFFu);
}

// Moves the offset by the present reading, so the cell must carry no load when this runs. The new
// value goes into the settings editor, and only after the operator agrees.
void recalibrateZero(int loadCell)
{
    auto* offset = editor<QDoubleSpinBox>(DynoSettingId_loadCellB, loadCell, SettingWidgetType_doubleSpinBox);
    if (!offset)
        return;
    // Offset and reading are taken once, before the question. The value written is therefore the
    // one shown in the box, even if the live reading moves while it is open.
    const double b = offset->value();
    const double reading = liveValue(ChannelId_loadCellValue, loadCell);
    // A stale reading would put NaN into the controller's offset.
    if (!std::isfinite(reading)) {
        Tools::showError(QObject::tr("No current reading of load cell %1: zero offset unchanged").arg(loadCell + 1));
        return;
    }
    // The reading already contains the old offset, so taking it away brings the reading to zero: b
    // = 5 Nm with a reading of 2 Nm gives 3 Nm and a shown Δ of -2 Nm.
    const double newB = b - reading;
    const QString text = QObject::tr("Are you sure you want to recalibrate load cell zero reading?\nNew b coefficient = ")
                         + QStringLiteral(" %1 Nm\nΔ = %2 Nm").arg(newB).arg(-reading);
    if (askYesNo(QObject::tr("Recalibrate zero on cell ") + QString::number(loadCell + 1), text))
        offset->setValue(newB);
}

// Derives acceleration gains from the speed gains of the same controller index. The feed-forward,
// the filters and the relay amplitude keep their values.
void copySpeedPidToAccPid(int controller)
{
    if (!askYesNo(QObject::tr("Copy from speed PID"), QObject::tr("Are you sure you want to copy settings from speed PID?")))
        return;
    auto* speedKDFast = editor<QDoubleSpinBox>(DynoSettingId_pidKDFast, controller, SettingWidgetType_doubleSpinBox);
    auto* speedKP = editor<QDoubleSpinBox>(DynoSettingId_pidKP, controller, SettingWidgetType_doubleSpinBox);
    auto* accKP = editor<QDoubleSpinBox>(DynoSettingId_accPidKP, controller, SettingWidgetType_doubleSpinBox);
    auto* accKI = editor<QDoubleSpinBox>(DynoSettingId_accPidKI, controller, SettingWidgetType_doubleSpinBox);
    auto* accKDFast = editor<QDoubleSpinBox>(DynoSettingId_accPidKDFast, controller, SettingWidgetType_doubleSpinBox);
    auto* accKD = editor<QDoubleSpinBox>(DynoSettingId_accPidKD, controller, SettingWidgetType_doubleSpinBox);
    // All six editors must exist before the first write, so a missing one cannot leave the
    // acceleration controller with half of the new gains.
    if (!speedKDFast || !speedKP || !accKP || !accKI || !accKDFast || !accKD)
        return;
    // The terms shift by one because acceleration is the derivative of speed: a proportional gain
    // on acceleration acts like a derivative gain on speed, and an integral gain on acceleration
    // like a proportional one on speed.
    accKP->setValue(speedKDFast->value());
    accKI->setValue(speedKP->value());
    // Fixed starting values, not derived from the speed PID. QDoubleSpinBox rounds to its
    // decimals, so this editor needs at least six of them or the value becomes 0.
    accKDFast->setValue(0.000004);
    accKD->setValue(0.00004);
}

// Works on the live editor while the dialog is open: each accepted bore changes the filter
// frequency at once, and closing the dialog does not put the old one back.
void knockFrequency(int audioInput)
{
    auto* frequency = editor<SpinBoxWithUnit>(DynoSettingId_audioKnockFrequency, audioInput,
                                              SettingWidgetType_spinBoxWithUnit);
    if (!frequency)
        return;
    QDialog dialog;
    dialog.setWindowTitle(QObject::tr("Cylinder diameter"));
    dialog.resize(200, 60);
    auto* layout = new QVBoxLayout(&dialog);
    auto* diameter = new SpinBoxWithUnit(&dialog, Quantity::Distance);
    diameter->setObjectName(QStringLiteral("spinBox_settings_cylinderDiameter"));
    diameter->setUnitFromName(QStringLiteral("mm"));
    // In metres, whatever unit is shown. The ends correspond to about 40.9 kHz at 14 mm and 573 Hz
    // at 1 m, so small bores can exceed what the frequency editor accepts.
    diameter->setRangeSI(0.014, 1.0);
    layout->addWidget(diameter);
    // Why a bore gives no frequency; empty while it gives one.
    auto* note = new QLabel(&dialog);
    note->setObjectName(QStringLiteral("label_settings_knockFrequencyNote"));
    note->setWordWrap(true);
    layout->addWidget(note);
    diameter->bindToSettings(theSettings);
    // Set after the binding to the stored settings, so the dialog starts from the bore that
    // matches the current filter frequency.
    diameter->setValueSI(diameterFromKnockFrequency(frequency->getValueSI()));
    // Connected after the starting value is set, otherwise merely opening the dialog would write a
    // recalculated frequency back into the editor.
    QObject::connect(diameter, &SpinBoxWithUnit::signal_valueChangedSI, frequency, [frequency, note](double d) {
        const double f = double(float(knockFrequencyFromDiameter(d)));
        // The editor would clamp it to its end without a word, and the
        // band-pass would then listen where this bore does not ring.
        const Unit* unit = frequency->getUnit();
        // maximum() is in the editor's displayed unit while f is in Hz, hence the conversion
        // before comparing. Without a unit the check is skipped and the value is handed over as it
        // is.
        if (unit && unit->getUnitValue(f) > frequency->maximum()) {
            note->setText(QObject::tr("A bore of %1 mm knocks at about %2 kHz, above what the audio input records: "
                                      "the filter frequency is left as it was.")
                              .arg(d * 1000.0, 0, 'f', 1)
                              .arg(f / 1000.0, 0, 'f', 1));
            return;
        }
        note->clear();
        frequency->setValueSI(f);
    });
    DialogAnswerer::exec(&dialog);
}

// Copies the knock settings for one audio input from the last run of the active project into the
// live settings, without asking first. Both early checks come before any write, so a run without
// these settings changes nothing.
void knockSettingsFromLastRun(int audioInput)
{
    RunData* run = theRunListModel ? theRunListModel->getLastRunInActiveProject() : nullptr;
    if (!run) {
        Tools::showError(QObject::tr("No last run available to load settings"));
        return;
    }
    // The run's settings have to be loaded before the lookups below can find them.
    run->loadDynoSettings();
    // -1 can't be a real frequency, so as the default it marks a run that has no value for this
    // input. Only the frequency is tested; the settings below fall back to 0, and the noise curve
    // to an empty list.
    if (run->getSettingValueDouble(DynoSettingId_audioKnockFrequency, audioInput, -1.0) == -1.0) {
        Tools::showError(QObject::tr("No audio settings found in last run"));
        return;
    }
    const auto type = SettingWidgetType_spinBoxWithUnit;
    if (auto* f = editor<SpinBoxWithUnit>(DynoSettingId_audioKnockFrequency, audioInput, type))
        f->setValueSI(run->getSettingValueDouble(DynoSettingId_audioKnockFrequency, audioInput, 0.0));
    if (DynoSetting* shape = setting(DynoSettingId_audioKnockFilterShape, audioInput))
        shape->setValue(run->getSettingValueDouble(DynoSettingId_audioKnockFilterShape, audioInput, 0.0));
    if (DynoSetting* gain = setting(DynoSettingId_audioKnockGain, audioInput))
        gain->setValue(run->getSettingValueDouble(DynoSettingId_audioKnockGain, audioInput, 0.0));
    if (auto* level = editor<SpinBoxWithUnit>(DynoSettingId_audioKnockLevelFilter, audioInput, type))
        level->setValueSI(run->getSettingValueDouble(DynoSettingId_audioKnockLevelFilter, audioInput, 0.0));
    if (auto* noise = editor<PointVectorEditor>(DynoSettingId_audioKnockEngineNoise, audioInput,
                                                SettingWidgetType_pointVectorEditor))
        noise->slot_setVector(
            run->getSettingValue(DynoSettingId_audioKnockEngineNoise, audioInput, QVariant()).value<QList<QPointF>>());
}

// Apply sends the adjustment and leaves the dialog open, so the operator can repeat the same move.
// Every click is a separate register write.
void adjustStepper(int stepper)
{
    QDialog dialog;
    dialog.setWindowTitle(QObject::tr("Adjust stepper motor position"));
    dialog.resize(200, 60);
    auto* layout = new QHBoxLayout(&dialog);
    auto* steps = new QSpinBox(&dialog);
    steps->setObjectName(QStringLiteral("spinBox_stepperAdjustmentValue"));
    steps->setSuffix(QObject::tr("steps"));
    // Exactly the signed 16-bit range that stepperAdjustWord() can carry; a wider one would lose
    // bits there. It is set before the binding because a new QSpinBox spans only 0 to 99 and
    // clamps what is put into it.
    steps->setRange(-32768, 32767);
    theSettings.connectSpinBox(steps);
    auto* apply = new QPushButton(QObject::tr("Apply"), &dialog);
    apply->setObjectName(QStringLiteral("pushButton_apply"));
    layout->addWidget(steps);
    layout->addWidget(apply);
    // The controller thread is checked at the click, not when the dialog opens, since it may come
    // or go in between. The box is read at the click too.
    QObject::connect(apply, &QPushButton::clicked, &dialog, [steps, stepper] {
        if (theMCUThread)
            theMCUThread->writeReg(DynoRegister::stepperAdjust, stepperAdjustWord(stepper, steps->value()));
    });
    DialogAnswerer::exec(&dialog);
}

void openChannelSetup(int input)
{
    RunChannel* channel = theChannels.getChannel(ChannelId_ain, input);
    if (!channel || !channel->setup)
        return;
    ChannelSetupDialog dialog(channel->setup, nullptr, false, false);
    DialogAnswerer::exec(&dialog);
}

// Opens one tuning window per button: the button remembers the window, and a later click raises
// it. The button's id selects the controller and its index the instance. Without a hook nothing
// opens.
void openPidTuning(WizardButton& button)
{
    if (button.tool) {
        button.tool->show();
        button.tool->raise();
        return;
    }
    const auto& open = WizardHooks::instance().openTunePid;
    if (!open)
        return;
    const int n = button.index;
    const QString number = QStringLiteral(" %1").arg(n + 1);
    // Speed and acceleration are measured through the roller's frequency input, whose number can
    // differ from the roller's. The clamp keeps the index within the four rollers for this lookup
    // only; the other lookups use n unchanged.
    const int freqInput = int(Tools::mcuFreqInputFromRollerId(RollerId(std::clamp(n, 0, 3))));
    // The four controllers' live channels and settings editors; kNoSetting
    // where a controller has no such term.
    constexpr DynoSettingId kNoSetting = DynoSettingIdCount;
    struct PidRow {
        SettingWizardId wizard;
        ChannelId setPoint, processValue;
        DynoSettingId inputFilter;
        bool filterPerFreqInput; // the roller's frequency input, not the controller's index
        DynoSettingId relayAmplitude, kFF, kP, kI, kDFast, kD, kDD, errorFilter, kDFilter, kDDFilter, extra1;
        const char* title;
        const char* setPointLabel;
        const char* valueLabel;
        const char* extra1Label; // null: the window's own
    };
    // One row per controller, in the member order of PidRow, so a new member needs a value at the
    // same place in every row. The texts are only marked for translation here and translated on
    // opening, because the table is built once.
    static const PidRow rows[] = {
        {SettingWizardId_tuneAccPid, ChannelId_accControllerSP, ChannelId_rollerRotationalAcceleration,
         DynoSettingId_freqInputDiffFilter, true, DynoSettingId_accPidRelayAmplitude, DynoSettingId_accPidKFF,
         DynoSettingId_accPidKP, DynoSettingId_accPidKI, DynoSettingId_accPidKDFast, DynoSettingId_accPidKD,
         kNoSetting, DynoSettingId_accPidKFilter, DynoSettingId_accPidKDFilter, kNoSetting,
         DynoSettingId_accPidSyncGain, QT_TRANSLATE_NOOP("QObject", "Acc. PID"),
         QT_TRANSLATE_NOOP("QObject", "Acceleration SP [rad/s]"),
         QT_TRANSLATE_NOOP("QObject", "Acceleration value [rad/s]"),
         QT_TRANSLATE_NOOP("QObject", "Synchronization gain")},
        {SettingWizardId_tuneSpeedPid, ChannelId_speedControllerSP, ChannelId_rollerRotationalSpeed,
         DynoSettingId_freqInputFilter, true, DynoSettingId_pidRelayAmplitude, DynoSettingId_pidKFF,
         DynoSettingId_pidKP, DynoSettingId_pidKI, DynoSettingId_pidKDFast, DynoSettingId_pidKD,
         DynoSettingId_pidKDD, DynoSettingId_pidKFilter, DynoSettingId_pidKDFilter, DynoSettingId_pidKDDFilter,
         kNoSetting, QT_TRANSLATE_NOOP("QObject", "Speed PID"), QT_TRANSLATE_NOOP("QObject", "Speed SP [rad]"),
         QT_TRANSLATE_NOOP("QObject", "Speed value [rad]"), nullptr},
        {SettingWizardId_tuneTorquePid, ChannelId_torqueControllerSP, ChannelId_loadCellValue,
         DynoSettingId_loadCellFilter, false, DynoSettingId_torquePidRelayAmplitude, DynoSettingId_torquePidKFF,
         DynoSettingId_torquePidKP, DynoSettingId_torquePidKI, DynoSettingId_torquePidKDFast,
         DynoSettingId_torquePidKD, kNoSetting, DynoSettingId_torquePidKFilter, DynoSettingId_torquePidKDFilter,
         kNoSetting, kNoSetting, QT_TRANSLATE_NOOP("QObject", "Torque PID"),
         QT_TRANSLATE_NOOP("QObject", "Torque SP [Nm]"), QT_TRANSLATE_NOOP("QObject", "Torque value [Nm]"), nullptr},
        {SettingWizardId_tuneAinPid, ChannelId_ainControllerSP, ChannelId_ainVoltage, DynoSettingId_ainFilter, false,
         DynoSettingId_ainPidRelayAmplitude, DynoSettingId_ainPidKFF, DynoSettingId_ainPidKP, DynoSettingId_ainPidKI,
         DynoSettingId_ainPidKDFast, DynoSettingId_ainPidKD, kNoSetting, DynoSettingId_ainPidKFilter,
         DynoSettingId_ainPidKDFilter, kNoSetting, kNoSetting, QT_TRANSLATE_NOOP("QObject", "AIN PID"),
         QT_TRANSLATE_NOOP("QObject", "Analog in SP [V]"), QT_TRANSLATE_NOOP("QObject", "Analog in value [V]"),
         nullptr},
    };
    const PidRow* row = nullptr;
    for (const PidRow& candidate : rows)
        if (candidate.wizard == button.id)
            row = &candidate;
    if (!row)
        return;
    // Tests for kNoSetting before the lookup, since that value is one past the last real id and
    // must not reach the settings.
    auto editorOf = [n](DynoSettingId id) { return id == kNoSetting ? nullptr : rawEditor(id, n); };
    // Members may stay null where the controller has no such term or the settings lack the
    // instance, so whoever takes the request must allow for that. For example, a torque tuning has
    // neither kDD nor extra1.
    PidTuningRequest r;
    r.extra1Label = QStringLiteral("extra1");
    r.extra2Label = QStringLiteral("extra2");
    r.pidDetails = rawEditor(DynoSettingId_pidDetails, 0);
    r.setPoint = theChannels.getChannel(row->setPoint, n);
    r.processValue = theChannels.getChannel(row->processValue, n);
    r.inputFilter = rawEditor(row->inputFilter, row->filterPerFreqInput ? freqInput : n);
    r.relayAmplitude = editorOf(row->relayAmplitude);
    r.kFF = editorOf(row->kFF);
    r.kP = editorOf(row->kP);
    r.kI = editorOf(row->kI);
    r.kDFast = editorOf(row->kDFast);
    r.kD = editorOf(row->kD);
    r.kDD = editorOf(row->kDD);
    r.errorFilter = editorOf(row->errorFilter);
    r.kDFilter = editorOf(row->kDFilter);
    r.kDDFilter = editorOf(row->kDDFilter);
    r.extra1 = editorOf(row->extra1);
    r.title = QObject::tr(row->title) + number;
    r.setPointLabel = QObject::tr(row->setPointLabel);
    r.valueLabel = QObject::tr(row->valueLabel);
    if (row->extra1Label)
        r.extra1Label = QObject::tr(row->extra1Label);
    // Parented to the main tab widget when there is one, and kept in the button so that the next
    // click finds it.
    QWidget* window = open(r, mainTabWidget(&button));
    button.tool = window;
    if (window)
        window->show();
}

// The openers that only construct a dialog call nothing on it afterwards and destroy it on return,
// so the constructor has to do the whole job.
void registerOpeners()
{
    auto reg = [](SettingWizardId id, WizardButton::Opener opener) { WizardButton::registerOpener(id, std::move(opener)); };
    reg(SettingWizardId_loadCellArmAndWeight, [](WizardButton& b) { CalibrateLoadCell dialog(&b, b.index); });
    reg(SettingWizardId_loadCellNominal, [](WizardButton& b) { CalculateLoadCellGain dialog(&b, b.index); });
    reg(SettingWizardId_loadCellZeroOffset, [](WizardButton& b) { recalibrateZero(b.index); });
    reg(SettingWizardId_inertiaFallingMass,
        [](WizardButton& b) { CalibrateInertiaFallingMass dialog(&b, RollerId(b.index)); });
    reg(SettingWizardId_inertiaHardBraking,
        [](WizardButton& b) { CalibrateInertiaHardBraking dialog(&b, RollerId(b.index)); });
    reg(SettingWizardId_inertiaGeometry, [](WizardButton& b) { InertiaCalculator dialog(&b, b.index); });
    reg(SettingWizardId_internalLossModel, [](WizardButton& b) { RollerLossModelWizard dialog(&b, b.index); });
    // The four share an opener because openPidTuning() tells them apart by the button's id.
    // Another controller needs an entry here and a row in its table.
    for (SettingWizardId pid : {SettingWizardId_tuneAccPid, SettingWizardId_tuneSpeedPid, SettingWizardId_tuneTorquePid,
                                SettingWizardId_tuneAinPid})
        reg(pid, [](WizardButton& b) { openPidTuning(b); });
    reg(SettingWizardId_copySpeedPidToAccPid, [](WizardButton& b) { copySpeedPidToAccPid(b.index); });
    // The fitted 1 MΩ resistor depends on the input's parity: index 0 has it to ground and no
    // pull-up, index 1 has it as the pull-up and nothing to ground. Swapping the two would bend
    // the computed curve.
    reg(SettingWizardId_hpAinTemperatureSensor, [](WizardButton& b) {
        const bool even = b.index % 2 == 0;
        openTemperatureWizard(b, DynoSettingId_hpAinCharacteristic, even ? kInfinite : 1e6, even ? 1e6 : kInfinite);
    });
    // These inputs all have the 1 MΩ pull-up and no resistor to ground, whatever their index.
    reg(SettingWizardId_ainTemperatureSensor,
        [](WizardButton& b) { openTemperatureWizard(b, DynoSettingId_ainCharacteristic, 1e6, kInfinite); });
    reg(SettingWizardId_rcServoPulse, [](WizardButton& b) { RCPulseWizard dialog(&b, b.index); });
    reg(SettingWizardId_knockFrequency, [](WizardButton& b) { knockFrequency(b.index); });
    reg(SettingWizardId_audioSettingsFromLastRun, [](WizardButton& b) { knockSettingsFromLastRun(b.index); });
    reg(SettingWizardId_stepperAdjust, [](WizardButton& b) { adjustStepper(b.index); });
    reg(SettingWizardId_openChannelSetup, [](WizardButton& b) { openChannelSetup(b.index); });
    reg(SettingWizardId_exportSensorPreset, [](WizardButton& b) { SensorPresets::exportPreset(b.index); });
    reg(SettingWizardId_importSensorPreset, [](WizardButton& b) { SensorPresets::importPreset(b.index); });
}

} // namespace SettingsWizards
