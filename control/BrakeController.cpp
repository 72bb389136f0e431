/*
 * Builds the panel from which an operator, a test window or a remote client sets the absorber's
 * mode, control variable and targets, and passes them to the controller thread and the MCU. The
 * editors publish their values into the atomics of `inputs`, which the thread reads; mode and
 * variable go there too and are signalled in addition. init() makes the editors and registers
 * `inputs` with the thread; until then remote commands are refused. Those commands return a
 * refusal text, empty on success, and act through the same boxes and editors as the operator.
 */
#include "BrakeController.h"

#include "lib/ThreadHandOver.h"

#include "AbsorberLockButton.h"
#include "BrakeControllerFF.h"
#include "BrakeControllerThread.h"
#include "Channels.h"
#include "DynoMode.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "Fonts.h"
#include "HwInfo.h"
#include "McuThread.h"
#include "MySettings.h"
#include "RunChannel.h"
#include "SafeSpinBox.h"
#include "TorqueSetPointSource.h"
#include "VehicleParamId.h"
#include "lib/Unit.h"
#include "BuiltInChannel.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <limits>

namespace {

const QColor kAntiStallColor(255, 224, 77);

// Limiting control to runs is the default: a missing key reads as checked, and only a stored
// Unchecked lifts the limit.
bool absorberControlOnlyDuringRun()
{
    const QString key = theSettings.keyPrefix + QStringLiteral("checkBox_settings_absorberControlOnlyDuringRun");
    return theSettings.value(key, int(Qt::Checked)).toInt() != Qt::Unchecked;
}

} // namespace

// Default curves that init() hands to the feed-forward setups. The engine-speed curve has its x
// values in rad/s: 1000 rpm is 1000 * 2π / 60 = 104.72.
const QList<QPointF> BrakeController::dynoSpeedCurve{QPointF(50, 0), QPointF(100, 1)};
const QList<QPointF> BrakeController::throttleCurve{QPointF(0, 0), QPointF(1, 1)};
const QList<QPointF> BrakeController::manifoldPressureCurve{QPointF(20000, 0), QPointF(100000, 1),
                                                            QPointF(300000, 3)};
// 0, 1000, 2000, 4000 and 8000 rpm.
const QList<QPointF> BrakeController::engineSpeedCurve{QPointF(0, 0), QPointF(104.71975511965977, 0.8),
                                                       QPointF(209.43951023931953, 1.0),
                                                       QPointF(418.87902047863906, 1.0),
                                                       QPointF(837.7580409572781, 0.8)};

// Makes only the timers, the lock button and the two boxes. The timers are not started and the
// boxes are not connected yet; both wait for init() or for external control.
BrakeController::BrakeController(QWidget* parent)
    : QFrame(parent)
{
    targetIndicationTimer = new QTimer(this);
    targetIndicationTimer->setInterval(100);
    connect(targetIndicationTimer, &QTimer::timeout, this, &BrakeController::slot_updateTargetControlIndication);
    antiStallIndicationTimer = new QTimer(this);
    antiStallIndicationTimer->setInterval(200);
    connect(antiStallIndicationTimer, &QTimer::timeout, this, &BrakeController::slot_updateAntiStallIndication);

    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    form = new QFormLayout(this);
    form->setContentsMargins(1, 1, 1, 1);
    form->setSpacing(2);
    form->setLabelAlignment(Qt::AlignRight);

    absorberLockButton = new AbsorberLockButton(this);
    form->addRow(absorberLockButton);

    comboBox_mode = new QComboBox(this);
    comboBox_mode->setObjectName(QStringLiteral("brakeController_mode"));
    // An entry's index is used as the mode value by setMode() and slot_modeChanged(), so the order
    // must match BrakeControllerMode.
    comboBox_mode->addItems({tr("Absorber OFF"), tr("Torque control"), tr("Torque c. joined"), tr("Speed control"),
                             tr("Accel. control")});
    comboBox_mode->setToolTip(
        tr("Basic brake control modes:\n"
           "Absorber OFF - Absorber is turned off. Dyno works like an inertial dyno\n"
           "Torque control - Manually set fraction of available torque per each absorber\n"
           "Torque c. joined - Manually set the same fraction of available torque on all absorbers\n"
           "Speed control - Set a steady state speed that the dyno will keep\n"
           "Accel. control - Set a fixed acceleration rate that the dyno will keep"));
    comboBox_mode->setFont(theFonts.bigFont);
    comboBox_channel = new QComboBox(this);
    comboBox_channel->setObjectName(QStringLiteral("brakeController_variable"));
    // Here too the index is the value, that of BrakeControllerChannel.
    comboBox_channel->addItems({tr("Dyno road speed"), tr("Eng. rot. speed")});
    comboBox_channel->setToolTip(tr("Variable used for control modes: dyno road speed or engine rotational speed"));
    // Only a default: no handler is connected yet, and init() restores the stored choice over it.
    comboBox_channel->setCurrentIndex(BrakeControllerChannel_engineSpeed);
    form->addRow(tr("&Mode"), comboBox_mode);
    form->addRow(tr("&Var."), comboBox_channel);
}

// Withdraws this panel only if the thread still reads it; a newer panel's registration is left
// alone.
BrakeController::~BrakeController()
{
    // The thread must not read a panel that is going away.
    if (theBrakeControllerThread && theBrakeControllerThread->panel() == &inputs)
        theBrakeControllerThread->setPanel(nullptr);
}

// Makes one speed or acceleration editor and ties it to the atomic the thread reads, through a
// connection that stores each new value. Quantity and range are set before the binding, so they
// are in place when the restored value arrives. A null `published` gives an editor that the thread
// does not see.
SafeSpinBox* BrakeController::createEditor(const QString& name, Quantity quantity, double minimum, double maximum,
                                           const QString& toolTip, std::atomic<double>* published)
{
    auto* editor = new SafeSpinBox(this);
    editor->setObjectName(name);
    editor->slot_setQuantity(quantity);
    editor->setRangeSI(minimum, maximum);
    editor->setDecimals(0);
    editor->setFont(theFonts.bigFont);
    editor->configMenuEnabled = true;
    editor->setToolTip(toolTip);
    // Connected before the binding, so the restored value is published too.
    if (published)
        connect(editor, &SpinBoxWithUnit::signal_valueChangedSI, this,
                [published](double value) { published->store(value); });
    editor->bindToSettings(theSettings);
    // Covers a binding that leaves the value as it was and so emits no signal: the start value is
    // stored all the same.
    if (published)
        published->store(editor->getValueSI());
    return editor;
}

void BrakeController::init()
{
    // A second call would add all rows and connections again.
    if (initialized)
        return;
    initialized = true;

    // 1. Road-speed and engine-speed rows.
    const QString minimumTip =
        tr("Minimum speed for anti stall protection.") + QLatin1Char('\n')
        + tr("This must be set lower than the speed you want to operate on.");
    const QString antiStallText = QStringLiteral("  A.S.");
    label_dynoAntiStall = new QLabel(antiStallText, this);
    label_dynoAntiStall->setAutoFillBackground(true);
    label_engineAntiStall = new QLabel(antiStallText, this);
    label_engineAntiStall->setAutoFillBackground(true);
    spinBox_minDynoSpeed = createEditor(QStringLiteral("brakeController_spinBox_minDynoSpeed"), Quantity::Speed, 0.0,
                                        maxRoadSpeed, minimumTip, &inputs.minDynoSpeed);
    spinBox_dynoSpeedTarget = createEditor(QStringLiteral("brakeController_spinBox_dynoSpeedTarget"), Quantity::Speed,
                                           0.0, maxRoadSpeed, tr("Target speed"), &inputs.dynoSpeedTarget);
    // Acceleration ranges reach equally far below zero, so a deceleration can be a target; the
    // speed ranges start at zero.
    spinBox_dynoAccTarget = createEditor(QStringLiteral("brakeController_spinBox_dynoAccTarget"),
                                         Quantity::Acceleration, -maxRoadAcceleration, maxRoadAcceleration,
                                         tr("Target acceleration rate"), &inputs.dynoAccTarget);
    spinBox_minEngineSpeed = createEditor(QStringLiteral("brakeController_spinBox_minEngineSpeed"),
                                          Quantity::RotationalSpeed, 0.0, maxEngineSpeed, minimumTip,
                                          &inputs.minEngineSpeed);
    spinBox_engineSpeedTarget = createEditor(QStringLiteral("brakeController_spinBox_engineSpeedTarget"),
                                             Quantity::RotationalSpeed, 0.0, maxEngineSpeed, tr("Target speed"),
                                             &inputs.engineSpeedTarget);
    spinBox_engineAccTarget = createEditor(QStringLiteral("brakeController_spinBox_engineAccTarget"),
                                           Quantity::RotationalAcceleration, -maxEngineAcceleration,
                                           maxEngineAcceleration, tr("Target acceleration rate"),
                                           &inputs.engineAccTarget);
    // The rows of both variables are added, in display order; updateWidgetVisibility() then shows
    // those of the selected one.
    form->addRow(label_dynoAntiStall, spinBox_minDynoSpeed);
    form->addRow(tr("Spee&d"), spinBox_dynoSpeedTarget);
    form->addRow(tr("&Acc."), spinBox_dynoAccTarget);
    form->addRow(label_engineAntiStall, spinBox_minEngineSpeed);
    form->addRow(tr("Spee&d"), spinBox_engineSpeedTarget);
    form->addRow(tr("&Acc."), spinBox_engineAccTarget);

    // 2. The absorber starts unlocked; the button then follows its argument.
    if (theMCUThread)
        theMCUThread->setAbsorberLock(false);
    absorberLockButton->init();

    // 3. One torque row per load cell.
    const int cells = std::clamp(theHwInfo.loadCells, 0, BrakeControllerPanelInputs::maxLoadCells);
    for (int cell = 0; cell < cells; ++cell)
        addTorqueRow(cell);

    // 4. The feed-forward setups.
    RunChannel* throttle = theChannels.getVehicleParam(VehicleParamId_TPS);
    RunChannel* manifoldPressure = theChannels.getVehicleParam(VehicleParamId_MAP);
    // Local copies, so that the setups are given the addresses of these lists and not of the
    // class's constants.
    QList<QPointF> dynoCurve = dynoSpeedCurve;
    QList<QPointF> throttleDefault = throttleCurve;
    QList<QPointF> pressureDefault = manifoldPressureCurve;
    QList<QPointF> engineCurve = engineSpeedCurve;
    dynoSpeedFF = new BrakeControllerFF(this, QStringLiteral("brakeController_dynoSpeed_accFF"),
                                        tr("Feed Forward Setup - road speed mode"), QStringLiteral("r.s."),
                                        {BuiltInChannel::find(ChannelId_dynoSpeed), throttle, manifoldPressure},
                                        {&dynoCurve, &throttleDefault, &pressureDefault});
    engineSpeedFF = new BrakeControllerFF(this, QStringLiteral("brakeController_engineSpeed_accFF"),
                                          tr("Feed Forward Setup - engine speed mode"), QStringLiteral("e.s."),
                                          {BuiltInChannel::find(ChannelId_engineSpeed), throttle, manifoldPressure},
                                          {&engineCurve, &throttleDefault, &pressureDefault});
    form->addRow(dynoSpeedFF);
    form->addRow(engineSpeedFF);
    // Filled in before setPanel() below, so the thread finds both setups from its first read of
    // the panel.
    inputs.dynoFeedForward = dynoSpeedFF;
    inputs.engineFeedForward = engineSpeedFF;

    // 5. The thread reads this panel from now on. Mode copies and the
    // immediate tick are made under the thread's panel lock, so they never
    // race its own tick and need no call into its event loop.
    connect(this, &BrakeController::signal_updateBrakeControllerThreadMode, this, [] {
        if (theBrakeControllerThread)
            theBrakeControllerThread->slot_updateMode();
    });
    // The inputs are registered before the thread starts. A thread that already runs just gets the
    // new panel.
    if (theBrakeControllerThread) {
        theBrakeControllerThread->setPanel(&inputs);
        if (!theBrakeControllerThread->isRunning())
            theBrakeControllerThread->start(QThread::TimeCriticalPriority);
    }

    // 6. Variable, then mode: restoring them runs their handlers.
    connect(comboBox_channel, &QComboBox::currentIndexChanged, this, &BrakeController::slot_varChanged);
    connect(comboBox_mode, &QComboBox::currentIndexChanged, this, &BrakeController::slot_modeChanged);
    // With the variable restored first, the tick that the mode handler may trigger already uses
    // the right one.
    theSettings.connectComboBox(comboBox_channel);
    theSettings.connectComboBox(comboBox_mode);

    // 8. Indication and the thread's tick.
    antiStallIndicationTimer->start();
    if (theBrakeControllerThread)
        ThreadHandOver::blockingCall(theBrakeControllerThread, [] { theBrakeControllerThread->slot_start(); });
}

// Adds the torque editor of one load cell. The value is a fraction in SI form and is shown in per
// cent as the only unit: 0.35 appears as 35 %. It is published like those of createEditor(), into
// the array slot of its cell.
void BrakeController::addTorqueRow(int cell)
{
    auto* editor = new SafeSpinBox(this);
    editor->setObjectName(QStringLiteral("brakeController_spinBox_brakeTarget"));
    editor->slot_setQuantity(Quantity::Fraction);
    editor->setUnitFromName(QStringLiteral("%"));
    editor->restrictUnits({QStringLiteral("%")});
    editor->unitMenuEnabled = false;
    const TargetRange range = targetRange(BrakeRemoteTarget::brakePower);
    editor->setRangeSI(range.minimum, range.maximum);
    editor->setDecimals(0);
    editor->setFont(theFonts.bigFont);
    editor->configMenuEnabled = true;
    editor->setToolTip(tr("Target fraction of available absorber torque"));
    std::atomic<double>* published = &inputs.torqueTarget[cell];
    connect(editor, &SpinBoxWithUnit::signal_valueChangedSI, this,
            [published](double value) { published->store(value); });
    editor->bindToSettings(theSettings);
    published->store(editor->getValueSI());
    // Cell 1 is labelled "Torque 2". The first row has no number yet, because
    // updateWidgetVisibility() rewrites its label to suit the mode.
    auto* label = new QLabel(cell == 0 ? tr("Torque") : tr("Torque") + QLatin1Char(' ') + QString::number(cell + 1),
                             this);
    form->addRow(label, editor);
    spinBox_brakeTargets.append(editor);
    label_brakeTargets.append(label);
}

// Switches between one value for all absorbers and one value each. Joined, the first editor leads
// and the others copy it and are locked; each follower still publishes into its own slot, so the
// thread needs no special case for the copies. Otherwise the editors are independent, and enabled
// in torque mode only.
void BrakeController::linkTorqueEditors(bool joined)
{
    // Old links go first, or joining repeatedly would stack them and leaving joined mode would not
    // separate the editors.
    for (const QMetaObject::Connection& link : std::as_const(torqueLinks))
        disconnect(link);
    torqueLinks.clear();
    if (spinBox_brakeTargets.isEmpty())
        return;
    SafeSpinBox* first = spinBox_brakeTargets.first();
    if (joined) {
        first->setEnabled(true);
        for (int i = 1; i < spinBox_brakeTargets.size(); ++i) {
            SafeSpinBox* other = spinBox_brakeTargets.at(i);
            torqueLinks.append(connect(first, &SpinBoxWithUnit::signal_valueChangedSI, other,
                                       &SpinBoxWithUnit::setValueSI));
            // The link acts on the next change only, so the present value is copied by hand.
            other->setValueSI(first->getValueSI());
            other->setEnabled(false);
        }
        return;
    }
    const bool enabled = comboBox_mode->currentIndex() == BrakeControllerMode_torque;
    for (SafeSpinBox* editor : std::as_const(spinBox_brakeTargets))
        editor->setEnabled(enabled);
}

// Runs for every change of the mode box, whether by the operator, a test, a remote client or the
// restored setting. The mode is published before updateDeviceMode(), which may return early
// outside a run.
void BrakeController::slot_modeChanged(int modeId)
{
    inputs.mode.store(modeId);
    if (RunChannel* channel = BuiltInChannel::find(ChannelId_brakeControlMode))
        channel->setDataWithoutFilter(modeId, QDateTime::currentMSecsSinceEpoch());
    // Makes getRunType() report no single mode for this run, unless an advanced test decides the
    // type. startRun() clears it.
    modeChangedDuringRun = true;
    updateDeviceMode();
    linkTorqueEditors(modeId == BrakeControllerMode_torqueJoined);
    updateWidgetVisibility();
}

// The device mode depends on the mode alone, so a new variable only has to reach the thread and
// the visible rows.
void BrakeController::slot_varChanged(int varId)
{
    inputs.variable.store(varId);
    emit signal_updateBrakeControllerThreadMode();
    updateWidgetVisibility();
}

// Derives the MCU's mode from the run state and the mode box. Outside a run, with control limited
// to runs, the MCU is put in idle and the selection just waits: with speed control selected, it
// goes from idle to lockSpeed when startRun() calls this again.
void BrakeController::updateDeviceMode()
{
    if (!runActive && absorberControlOnlyDuringRun()) {
        deviceMode = int(DynoMode::idle);
        if (theMCUThread)
            theMCUThread->setDeviceMode(DynoMode::idle);
        return;
    }
    const int mode = comboBox_mode->currentIndex();
    switch (mode) {
    // A switched-off absorber is inertia here, not idle; idle stands for no run or an unknown
    // index.
    case BrakeControllerMode_off: deviceMode = int(DynoMode::inertia); break;
    // Both torque modes are the same to the MCU, since joining happens between the editors.
    case BrakeControllerMode_torque:
    case BrakeControllerMode_torqueJoined: deviceMode = int(DynoMode::remoteTorque); break;
    case BrakeControllerMode_speed: deviceMode = int(DynoMode::lockSpeed); break;
    case BrakeControllerMode_acceleration: deviceMode = int(DynoMode::lockAcc); break;
    // Also reached with index -1, which the box has when nothing is selected.
    default:
        qDebug() << "unhandled mode" << mode;
        deviceMode = int(DynoMode::idle);
        break;
    }
    // Stored again because startRun() and stopRun() come here without any change of the boxes.
    inputs.mode.store(mode);
    inputs.variable.store(comboBox_channel->currentIndex());
    emit signal_updateBrakeControllerThreadMode();
    // The new targets reach the MCU before the mode that acts on them.
    if (theBrakeControllerThread)
        theBrakeControllerThread->slot_tick();
    if (theMCUThread)
        theMCUThread->setDeviceMode(DynoMode(deviceMode));
}

// Hides a row as a whole, label and editor, so the form closes the gap. A widget that does not
// exist is ignored.
void BrakeController::setWidgetAndLabelVisible(QWidget* widget, bool visible)
{
    if (widget)
        form->setRowVisible(widget, visible);
}

// Shows just the rows that matter for the present mode, variable and torque sources. It must be
// called after each change of mode or variable.
void BrakeController::updateWidgetVisibility()
{
    // The torque sources are looked up in the dyno settings, and the rows exist only after init().
    // A call that comes too early is made good by the next one, at the latest in showEvent().
    if (!theDynoSettings || !theDynoSettings->initialized || !spinBox_minDynoSpeed)
        return;
    const int mode = comboBox_mode->currentIndex();
    // A torque row needs a cell whose set point follows the panel and a mode that reads it: torque
    // mode shows each such row, joined mode only the first.
    for (int cell = 0; cell < spinBox_brakeTargets.size(); ++cell) {
        const DynoSetting* source = theDynoSettings->getSetting(DynoSettingId_torquePidSpSource, cell);
        const bool driven =
            source && torqueControllerFollowsPanel(torqueSetPointSourceFromStored(source->value().toInt()));
        const bool shown = driven
                           && (mode == BrakeControllerMode_torque
                               || (mode == BrakeControllerMode_torqueJoined && cell == 0));
        setWidgetAndLabelVisible(spinBox_brakeTargets.at(cell), shown);
    }
    // In joined mode the number is dropped, because the one value serves all cells.
    if (!label_brakeTargets.isEmpty())
        label_brakeTargets.first()->setText(mode == BrakeControllerMode_torqueJoined ? tr("Torque") + QLatin1Char(' ')
                                                                                     : tr("Torque") + QStringLiteral(" 1"));
    const bool road = comboBox_channel->currentIndex() == BrakeControllerChannel_roadSpeed;
    const bool engine = comboBox_channel->currentIndex() == BrakeControllerChannel_engineSpeed;
    // The minimum speed and the feed-forward row follow the variable alone; the targets also need
    // the mode that reads them.
    setWidgetAndLabelVisible(spinBox_minDynoSpeed, road);
    setWidgetAndLabelVisible(spinBox_dynoSpeedTarget, road && mode == BrakeControllerMode_speed);
    setWidgetAndLabelVisible(spinBox_dynoAccTarget, road && mode == BrakeControllerMode_acceleration);
    setWidgetAndLabelVisible(dynoSpeedFF, road);
    setWidgetAndLabelVisible(spinBox_minEngineSpeed, engine);
    setWidgetAndLabelVisible(spinBox_engineSpeedTarget, engine && mode == BrakeControllerMode_speed);
    setWidgetAndLabelVisible(spinBox_engineAccTarget, engine && mode == BrakeControllerMode_acceleration);
    setWidgetAndLabelVisible(engineSpeedFF, engine);
}

// The dyno settings may have become ready or changed while the panel was hidden.
void BrakeController::showEvent(QShowEvent* event)
{
    QFrame::showEvent(event);
    updateWidgetVisibility();
}

// Starts the bookkeeping for getRunType() afresh and puts the selected mode into force.
void BrakeController::startRun()
{
    modeChangedDuringRun = false;
    // Set before updateDeviceMode(), which would otherwise keep the MCU in idle when control is
    // limited to runs.
    runActive = true;
    updateDeviceMode();
    // Drops the tests of earlier runs but keeps one that is active now, as a test may start before
    // its run does.
    clearPreviousAdvancedTests();
}

// With control limited to runs this puts the MCU in idle; otherwise the selected mode stays in
// force.
void BrakeController::stopRun()
{
    runActive = false;
    updateDeviceMode();
}

// Classifies the finished run by the first rule that fits: hidden panel, exactly one advanced
// test, mode changed on the way, then the selected mode. Past the hidden check it also clears the
// test list, so a second call can give another answer.
unsigned BrakeController::getRunType()
{
    // Hidden by the operator's choice; a panel on a tab not shown counts as visible.
    if (isHidden())
        return 1;
    // Test types 1 to 8 give run types 6 to 13. Two starts, even of the same test, make the list
    // longer than one and fall through. This comes before the check for mode changes because a
    // test that sets the mode raises that flag itself.
    if (previousAdvancedTests.size() == 1) {
        const int test = previousAdvancedTests.first();
        if (test >= 1 && test <= 8) {
            clearPreviousAdvancedTests();
            return unsigned(test + 5);
        }
    }
    clearPreviousAdvancedTests();
    // 0 stands for a run that no single mode describes, and below also for an index without a
    // type.
    if (modeChangedDuringRun)
        return 0;
    switch (comboBox_mode->currentIndex()) {
    case BrakeControllerMode_off: return 1;
    case BrakeControllerMode_torque:
    case BrakeControllerMode_torqueJoined: return 2;
    case BrakeControllerMode_speed: return 3;
    case BrakeControllerMode_acceleration: return 5;
    default: return 0;
    }
}

// Works through the box, so slot_modeChanged() does the rest. Setting the mode already selected
// emits nothing and has no effect.
void BrakeController::setMode(BrakeControllerMode mode)
{
    comboBox_mode->setCurrentIndex(mode);
}

void BrakeController::setChannel(BrakeControllerChannel channel)
{
    comboBox_channel->setCurrentIndex(channel);
}

// The type is kept after the test stops, so that getRunType() can still name the run by it.
void BrakeController::advancedTestStarted(int type)
{
    advancedTestActive = true;
    previousAdvancedTests.append(type);
}

void BrakeController::advancedTestStopped()
{
    advancedTestActive = false;
}

// An active test stays listed, because its start will not be reported again: {2, 5} with 5 still
// running becomes {5}.
void BrakeController::clearPreviousAdvancedTests()
{
    if (advancedTestActive && !previousAdvancedTests.isEmpty()) {
        const int last = previousAdvancedTests.last();
        previousAdvancedTests = {last};
    } else {
        previousAdvancedTests.clear();
    }
}

// ------------------------------------------------------- external control

QList<SafeSpinBox*> BrakeController::targetEditors() const
{
    // The anti-stall minimums and the torque editors are left out, so external control neither
    // locks nor mutes them.
    return {spinBox_dynoSpeedTarget, spinBox_engineSpeedTarget, spinBox_dynoAccTarget, spinBox_engineAccTarget};
}

// Saves the variable, the minimums and the targets, but not the mode, which
// disableExternalThreadControl() sets to off. Before init() there is nothing to save.
void BrakeController::backupSettings()
{
    if (!spinBox_minDynoSpeed)
        return;
    backupVariable = comboBox_channel->currentIndex();
    // Values are kept by position, so this order must match the list in restoreSettings().
    const SafeSpinBox* editors[6] = {spinBox_minDynoSpeed,   spinBox_dynoSpeedTarget,   spinBox_dynoAccTarget,
                                     spinBox_minEngineSpeed, spinBox_engineSpeedTarget, spinBox_engineAccTarget};
    for (int i = 0; i < 6; ++i)
        backupValues[i] = editors[i]->getValueSI();
}

// If this runs while external control is on, the targets change silently; the signals emitted at
// the end of disableExternalThreadControl() then publish them.
void BrakeController::restoreSettings()
{
    if (!spinBox_minDynoSpeed)
        return;
    comboBox_channel->setCurrentIndex(backupVariable);
    SafeSpinBox* editors[6] = {spinBox_minDynoSpeed,   spinBox_dynoSpeedTarget,   spinBox_dynoAccTarget,
                               spinBox_minEngineSpeed, spinBox_engineSpeedTarget, spinBox_engineAccTarget};
    for (int i = 0; i < 6; ++i)
        editors[i]->setValueSI(backupValues[i]);
}

// Hands mode and targets to a test. The boxes and target editors are locked and from now on only
// display what the thread holds as external targets.
void BrakeController::enableExternalThreadControl()
{
    if (!spinBox_minDynoSpeed)
        return;
    comboBox_mode->setEnabled(false);
    comboBox_channel->setEnabled(false);
    for (SafeSpinBox* editor : targetEditors()) {
        editor->setEnabled(false);
        // What they show now is the test's target: neither stored nor sent.
        editor->blockSignals(true);
    }
    targetIndicationTimer->start();
    // The member serves the refusal checks of this class, the atomic tells the thread.
    externalControl = true;
    inputs.externalControl.store(true);
}

// Gives the panel back to the operator, with the absorber off whatever mode was selected before.
void BrakeController::disableExternalThreadControl()
{
    if (!spinBox_minDynoSpeed)
        return;
    comboBox_mode->setEnabled(true);
    comboBox_channel->setEnabled(true);
    externalControl = false;
    inputs.externalControl.store(false);
    targetIndicationTimer->stop();
    for (SafeSpinBox* editor : targetEditors()) {
        editor->setEnabled(true);
        editor->blockSignals(false);
    }
    // The boxes and editors are usable again at this point, so the mode handler finds them in
    // their normal state.
    setMode(BrakeControllerMode_off);
    // Changes made while the signals were blocked reached nobody. Emitting by hand brings the
    // stored values and the thread's inputs level with what the editors show.
    for (SafeSpinBox* editor : targetEditors())
        emit editor->signal_valueChangedSI(editor->getValueSI());
}

// Runs every 100 ms while a test has control. The editors' signals are blocked then, so this
// changes the display and not the operator's published targets.
void BrakeController::slot_updateTargetControlIndication()
{
    BrakeControllerThread* thread = theBrakeControllerThread;
    if (!thread || !spinBox_minDynoSpeed)
        return;
    spinBox_dynoSpeedTarget->setValueSI(thread->externalDynoSpeedTarget.load());
    spinBox_engineSpeedTarget->setValueSI(thread->externalEngineSpeedTarget.load());
    spinBox_dynoAccTarget->setValueSI(thread->externalDynoAccTarget.load());
    spinBox_engineAccTarget->setValueSI(thread->externalEngineAccTarget.load());
}

void BrakeController::slot_updateAntiStallIndication()
{
    if (!label_dynoAntiStall)
        return;
    // exchange() reads and clears in one step, so an activation set by the thread between the two
    // cannot be lost. Even a brief one colours the labels until the next tick, 200 ms later.
    const bool stalled = theBrakeControllerThread && theBrakeControllerThread->antiStallActive.exchange(false);
    for (QLabel* label : {label_dynoAntiStall, label_engineAntiStall}) {
        if (stalled) {
            QPalette coloured = label->palette();
            coloured.setColor(QPalette::Window, kAntiStallColor);
            label->setPalette(coloured);
        } else {
            // An empty palette returns the label to its inherited colours.
            label->setPalette(QPalette());
        }
    }
}

// Gives the editor whose value steers the present mode. Remote steps and the focus after a remote
// mode change both rely on it. It is null with the absorber off, and in the torque modes of a dyno
// without load cells, so callers have to check.
QWidget* BrakeController::getWidgetForFocus() const
{
    const bool engine = comboBox_channel->currentIndex() == BrakeControllerChannel_engineSpeed;
    switch (comboBox_mode->currentIndex()) {
    case BrakeControllerMode_torque:
    case BrakeControllerMode_torqueJoined:
        return spinBox_brakeTargets.isEmpty() ? nullptr : spinBox_brakeTargets.first();
    case BrakeControllerMode_speed: return engine ? spinBox_engineSpeedTarget : spinBox_dynoSpeedTarget;
    case BrakeControllerMode_acceleration: return engine ? spinBox_engineAccTarget : spinBox_dynoAccTarget;
    default: return nullptr;
    }
}

// ------------------------------------------------------------ remote slots

QString BrakeController::notReadyRefusal() const
{
    // `initialized` is set at the start of init(), so the editor pointer is needed to tell that
    // the rows have been reached.
    if (!initialized || !spinBox_minDynoSpeed)
        return tr("the absorber panel is not ready");
    // The test's window sets mode and targets; the panel only shows them.
    if (externalControl)
        return tr("a test mode holds the absorber");
    return QString();
}

QString BrakeController::remoteRefusal(BrakeControllerMode mode) const
{
    const QString refusal = notReadyRefusal();
    if (!refusal.isEmpty())
        return refusal;
    // The mode may be any integer cast to the enum, and the box would take an index outside its
    // entries as no selection.
    if (int(mode) < 0 || int(mode) >= comboBox_mode->count())
        return tr("no such absorber mode");
    return QString();
}

QString BrakeController::remoteRefusal(BrakeRemoteTarget target) const
{
    const QString refusal = notReadyRefusal();
    if (!refusal.isEmpty())
        return refusal;
    // A target the controller does not read now would be a value nobody
    // reads: the speed and acceleration modes control the torque themselves,
    // and a speed target is read in speed control of its own variable only.
    const int mode = comboBox_mode->currentIndex();
    const QString modeText = comboBox_mode->itemText(mode);
    if (target == BrakeRemoteTarget::brakePower) {
        if (mode != BrakeControllerMode_torque && mode != BrakeControllerMode_torqueJoined)
            return tr("the brake power is a target in torque control only, the mode is %1").arg(modeText);
        // remoteSetTarget() takes the first torque editor without asking, so an empty list has to
        // be refused here.
        if (spinBox_brakeTargets.isEmpty())
            return tr("this dyno has no torque target");
        return QString();
    }
    const bool road = target == BrakeRemoteTarget::roadSpeed;
    const QString what = road ? tr("the road-speed target") : tr("the engine-speed target");
    if (mode != BrakeControllerMode_speed)
        return tr("%1 is read in speed control only, the mode is %2").arg(what, modeText);
    // The text names the other variable as the one in use: a road-speed target sent while the
    // engine speed is selected is answered with "engine speed".
    const int variable = road ? BrakeControllerChannel_roadSpeed : BrakeControllerChannel_engineSpeed;
    if (comboBox_channel->currentIndex() != variable)
        return tr("%1 is not read: speed control follows the %2")
            .arg(what, road ? tr("engine speed") : tr("road speed"));
    return QString();
}

// The limits in SI units, a fraction, m/s or rad/s, equal to those of the editors. A value that
// passes here is therefore not clamped by its editor.
BrakeController::TargetRange BrakeController::targetRange(BrakeRemoteTarget target)
{
    switch (target) {
    case BrakeRemoteTarget::brakePower: return {0.0, 1.0};
    case BrakeRemoteTarget::roadSpeed: return {0.0, maxRoadSpeed};
    case BrakeRemoteTarget::engineSpeed: return {0.0, maxEngineSpeed};
    }
    return {0.0, 0.0};
}

bool BrakeController::inRange(BrakeRemoteTarget target, double value)
{
    // Both ends belong to the range: a brake power of 1.0 passes, 1.01 does not.
    const TargetRange range = targetRange(target);
    // Written so that NaN fails too.
    return value >= range.minimum && value <= range.maximum;
}

// Tests the value alone, whatever the mode. A brake power of 1.5 gives "a fraction from 0 to 1,
// not 1.5".
QString BrakeController::valueRefusal(BrakeRemoteTarget target, double value)
{
    if (inRange(target, value))
        return QString();
    const TargetRange range = targetRange(target);
    const auto number = [](double v) { return QString::number(v, 'g', 6); };
    switch (target) {
    case BrakeRemoteTarget::brakePower:
        return tr("the brake power is a fraction from %1 to %2, not %3")
            .arg(number(range.minimum), number(range.maximum), number(value));
    case BrakeRemoteTarget::roadSpeed:
        return tr("the road-speed target is from %1 to %2 m/s, not %3")
            .arg(number(range.minimum), number(range.maximum), number(value));
    case BrakeRemoteTarget::engineSpeed:
        return tr("the engine-speed target is from %1 to %2 rad/s, not %3")
            .arg(number(range.minimum), number(range.maximum), number(value));
    }
    return QString();
}

// Stepping needs no particular mode, only one that has a target editor; with the absorber off
// there is none.
QString BrakeController::remoteStepRefusal() const
{
    const QString refusal = notReadyRefusal();
    if (!refusal.isEmpty())
        return refusal;
    if (!getWidgetForFocus())
        return tr("the mode %1 has no target to step").arg(comboBox_mode->itemText(comboBox_mode->currentIndex()));
    return QString();
}

// Changes the mode as the operator would, through the box, and returns an empty text when done.
QString BrakeController::remoteChangeBrakeMode(BrakeControllerMode mode)
{
    const QString refusal = remoteRefusal(mode);
    if (!refusal.isEmpty())
        return refusal;
    setMode(mode);
    // Asked after setMode(), so the focus goes to the editor of the new mode and the next key
    // strokes act on its target.
    if (QWidget* target = getWidgetForFocus())
        target->setFocus(Qt::OtherFocusReason);
    return QString();
}

// Checks readiness first, then the value, then whether the present mode reads this target; the
// first refusal is returned and nothing is changed.
QString BrakeController::remoteSetTarget(BrakeRemoteTarget target, double value)
{
    // The value before the mode: the editors would clamp what lies outside
    // their range, and set NaN as their upper end (full brake, or no speed
    // hold at all).
    QString refusal = notReadyRefusal();
    if (refusal.isEmpty())
        refusal = valueRefusal(target, value);
    if (refusal.isEmpty())
        refusal = remoteRefusal(target);
    if (!refusal.isEmpty())
        return refusal;
    // Brake power goes to the first editor. In joined mode the links carry it to the other
    // absorbers; in plain torque mode only the first one changes.
    switch (target) {
    case BrakeRemoteTarget::brakePower: spinBox_brakeTargets.first()->setValueSI(value); break;
    case BrakeRemoteTarget::roadSpeed: spinBox_dynoSpeedTarget->setValueSI(value); break;
    case BrakeRemoteTarget::engineSpeed: spinBox_engineSpeedTarget->setValueSI(value); break;
    }
    return QString();
}

// Steps the present target by sending its editor the matching key, so the size of a step stays the
// editor's own affair.
QString BrakeController::remoteStep(BrakeRemoteStep step)
{
    const QString refusal = remoteStepRefusal();
    if (!refusal.isEmpty())
        return refusal;
    int key = Qt::Key_Up;
    switch (step) {
    case BrakeRemoteStep::roughUp: key = Qt::Key_PageUp; break;
    case BrakeRemoteStep::fineUp: key = Qt::Key_Up; break;
    case BrakeRemoteStep::fineDown: key = Qt::Key_Down; break;
    case BrakeRemoteStep::roughDown: key = Qt::Key_PageDown; break;
    }
    // Sent, not posted: the editor has stepped by its own rule when the
    // client hears that it did.
    auto* editor = qobject_cast<SafeSpinBox*>(getWidgetForFocus());
    // Compared after the key press to see whether anything moved. At 100 % brake power a step up
    // leaves the value equal, and the client is told the range instead of a success.
    const double before = editor ? editor->getValueSI() : 0.0;
    // sendEvent() returns after delivery, so the event can live on the stack.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(getWidgetForFocus(), &press);
    // At the end of its range the editor stays where it is: no step was made.
    if (editor && editor->getValueSI() == before)
        return tr("the target is at the end of its range, %1 to %2%3")
            .arg(QString::number(editor->minimum(), 'f', editor->decimals()),
                 QString::number(editor->maximum(), 'f', editor->decimals()), editor->suffix());
    return QString();
}

// The triggers and the remote-value rows have nobody to tell: what the panel
// does not take is left.

void BrakeController::slot_remote_changeBrakeMode(BrakeControllerMode mode)
{
    remoteChangeBrakeMode(mode);
}

// Expects a fraction: 0.4 sets 40 %, while 40 is out of range and dropped.
void BrakeController::slot_remote_setBrakePower(double value)
{
    remoteSetTarget(BrakeRemoteTarget::brakePower, value);
}

// In m/s; takes effect only in speed control with the road speed as variable.
void BrakeController::slot_remote_setRoadSpeed(double value)
{
    remoteSetTarget(BrakeRemoteTarget::roadSpeed, value);
}

// In rad/s, so 3000 rpm has to arrive as 314.16; needs speed control with the engine speed as
// variable.
void BrakeController::slot_remote_setEngineSpeed(double value)
{
    remoteSetTarget(BrakeRemoteTarget::engineSpeed, value);
}

// Like the three slots after it, this acts on whichever target the mode has at that moment, be it
// torque, speed or acceleration, and does nothing with the absorber off.
void BrakeController::slot_remote_roughStepUp()
{
    remoteStep(BrakeRemoteStep::roughUp);
}

void BrakeController::slot_remote_roughStepDown()
{
    remoteStep(BrakeRemoteStep::roughDown);
}

void BrakeController::slot_remote_fineStepUp()
{
    remoteStep(BrakeRemoteStep::fineUp);
}

void BrakeController::slot_remote_fineStepDown()
{
    remoteStep(BrakeRemoteStep::fineDown);
}
