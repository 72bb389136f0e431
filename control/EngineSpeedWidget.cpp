/*
 * Builds the engine speed panel, ties its editors to the dyno settings and turns measured speeds
 * into the engine to roller speed ratio. The constructor only lays out the rows; init() must
 * follow once the settings exist, because it does the mirroring and connects the signals. From
 * then on a change of source runs slot_updateWidgetSettings(), which picks the visible rows and
 * refreshes the missing-ratio notice. The calibrations by dialog, stored run or ratio channel all
 * end in applyRatio(), which writes the ratio editor. NaN stands for an unavailable measurement
 * throughout, so a failed reading travels through the arithmetic and is rejected at the end.
 */
#include "EngineSpeedWidget.h"

#include "ChannelId.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "EngineSpeedRatio.h"
#include "Fonts.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunListFieldId.h"
#include "RunListModel.h"
#include "RunThread.h"
#include "SafeSpinBox.h"
#include "TriggerThread.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

namespace {

// Marks a value that is not available. Arithmetic on it gives NaN again, so callers need only one
// std::isfinite() test on the final result.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// The controller's engine speed input.
constexpr int engineSpeedInput = 1;

// Current value of the channel at index 0, or NaN when there is no such channel, so callers treat
// a missing channel and an invalid reading alike.
double channelValue(ChannelId id)
{
    const RunChannel* channel = theChannels.getChannel(id, 0);
    return channel ? channel->getValue() : kNaN;
}

// Radius that turns road speed into roller angular speed. It is NaN without the settings, which
// makes ratioFromEngineSpeed() return NaN too.
double roadSpeedRadius()
{
    return theDynoSettings ? theDynoSettings->getRoadSpeedRadius(0) : kNaN;
}

} // namespace

// Creates all rows with the notice and its button hidden. No settings are touched here, so the
// panel can be built before they exist; the ranges and values of the editors come with init().
EngineSpeedWidget::EngineSpeedWidget(QWidget* parent)
    : QFrame(parent)
{
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);
    form = new QFormLayout(this);
    form->setContentsMargins(1, 1, 1, 1);
    form->setSpacing(1);
    form->setLabelAlignment(Qt::AlignRight);

    comboBox_runEngineSpeedSource = new QComboBox(this);
    comboBox_runEngineSpeedSource->setObjectName(QStringLiteral("comboBox_runEngineSpeedSource"));
    comboBox_runEngineSpeedSource->setToolTip(
        tr("Source for the main engine speed channel\ncalculated - calculated with a fixed ratio from roller speed\neng. "
           "speed in - sourced from engine speed input in the controller\nVP_engineSpeed - sourced from Vehicle "
           "Parameter engineSpeed channel, which gets data from OBD, CAN bus, etc."));
    form->addRow(tr("Eng. speed src"), comboBox_runEngineSpeedSource);

    spinBox_engineSpeedRatio = new SafeSpinBox(this);
    // Makes a right click emit customContextMenuRequested, which init() connects to the
    // calibration menu, instead of opening the spin box's own edit menu.
    spinBox_engineSpeedRatio->setContextMenuPolicy(Qt::CustomContextMenu);
    spinBox_engineSpeedRatio->setToolTip(
        tr("Engine speed / Roller speed ratio for measurement - click RMB for automatic setup"));
    form->addRow(tr("Eng. speed ratio"), spinBox_engineSpeedRatio);

    spinBox_slipCoefficient = new SafeSpinBox(this);
    spinBox_slipCoefficient->setToolTip(
        tr("Slip amount per utilized tire grip\nestimated slip = (tractive force / vehicle weight on driving wheels) * "
           "slip estimation coefficient"));
    form->addRow(tr("Slip estim. coef."), spinBox_slipCoefficient);

    spinBox_multiplier = new QDoubleSpinBox(this);
    spinBox_multiplier->setToolTip(
        tr("When using one signal per four stroke engine cycle, set:\nmultiplier = 2\ndivider = 1"));
    form->addRow(tr("Multiplier"), spinBox_multiplier);

    spinBox_divider = new QSpinBox(this);
    spinBox_divider->setToolTip(tr("Signals per engine rotation"));
    form->addRow(tr("Divider"), spinBox_divider);

    label_ratioMissing = new QLabel(
        tr("Engine speed ratio not set: engine speed and torque are the rollers', not the engine's"), this);
    label_ratioMissing->setObjectName(QStringLiteral("label_ratioMissing"));
    label_ratioMissing->setWordWrap(true);
    label_ratioMissing->setStyleSheet(QStringLiteral("color: rgb(200, 0, 0); font-weight: bold"));
    form->addRow(label_ratioMissing);
    pushButton_setRatio = new QPushButton(tr("Set engine speed ratio"), this);
    pushButton_setRatio->setFocusPolicy(Qt::NoFocus);
    form->addRow(pushButton_setRatio);
    // The point (0, height) is the button's lower left corner, so the menu opens directly beneath
    // it.
    connect(pushButton_setRatio, &QPushButton::clicked, this, [this] {
        offerRatioCalibration(pushButton_setRatio->mapToGlobal(QPoint(0, pushButton_setRatio->height())));
    });
    // Hiding goes through the form's rows, so both widgets must already have been added.
    // updateRatioNotice() shows them when the ratio proves to be missing.
    setWidgetVisible(label_ratioMissing, false);
    setWidgetVisible(pushButton_setRatio, false);

    vpTimer = new QTimer(this);
    vpTimer->setSingleShot(true);
    vpTimer->setInterval(vpCalibrationMs);
    // Ends the wait begun by slot_calculateVPSpeedRatioShortcutTriggered(). Changing the index
    // back to the calculated source fires currentIndexChanged, and slot_updateWidgetSettings()
    // then takes over the ratio channel's value; the timer itself computes nothing.
    connect(vpTimer, &QTimer::timeout, this, [this] {
        comboBox_runEngineSpeedSource->setCurrentIndex(storedNumber(EngineSpeedSource::calculated));
    });
}

void EngineSpeedWidget::init()
{
    // Without settings the flag stays false, so a later call can still do the work. Once it has
    // run, further calls return here and cannot connect the signals twice.
    if (initialized || !theDynoSettings)
        return;
    // Must be set before the closing slot_updateWidgetSettings() call, since ratioMissing()
    // reports false as long as the flag is unset.
    initialized = true;
    // An editor whose setting has another kind of editor stays unmirrored.
    if (DynoSetting* s = theDynoSettings->getSetting(DynoSettingId_engineSpeedSource, 0)) {
        if (auto* combo = s->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox))
            Tools::cloneComboBox(combo, comboBox_runEngineSpeedSource);
    }
    if (DynoSetting* s = theDynoSettings->getSetting(DynoSettingId_engineSpeedRatio, 0)) {
        if (auto* box = s->getWidgetHelper<QDoubleSpinBox>(SettingWidgetType_doubleSpinBox))
            Tools::cloneDoubleSpinBox(box, spinBox_engineSpeedRatio);
    }
    if (DynoSetting* s = theDynoSettings->getSetting(DynoSettingId_slipEstimationCoefficient, 0)) {
        if (auto* box = s->getWidgetHelper<QDoubleSpinBox>(SettingWidgetType_doubleSpinBox))
            Tools::cloneDoubleSpinBox(box, spinBox_slipCoefficient);
    }
    if (DynoSetting* s = theDynoSettings->getSetting(DynoSettingId_freqInputMultiplier, engineSpeedInput)) {
        if (auto* box = s->getWidgetHelper<QDoubleSpinBox>(SettingWidgetType_doubleSpinBox))
            Tools::cloneDoubleSpinBox(box, spinBox_multiplier);
    }
    if (DynoSetting* s = theDynoSettings->getSetting(DynoSettingId_freqInputSignalsPerRotation, engineSpeedInput)) {
        if (auto* box = s->getWidgetHelper<QSpinBox>(SettingWidgetType_spinBox))
            Tools::cloneSpinBox(box, spinBox_divider);
    }
    // Set after the mirroring, so these values hold whatever the cloning left in the editors. With
    // three decimals a ratio of 3.14159 is held as 3.142.
    spinBox_engineSpeedRatio->setDecimals(3);
    spinBox_slipCoefficient->setDecimals(3);
    spinBox_multiplier->setDecimals(2);
    // Keeps the multiplier above zero; 0.01 is also the smallest amount two decimals can show.
    spinBox_multiplier->setMinimum(0.01);
    spinBox_multiplier->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);

    // Connected before signal_settingsChanged, and Qt calls direct connections in the order they
    // were made. Listeners of the signal therefore find the rows and the ratio already updated for
    // the new source.
    connect(comboBox_runEngineSpeedSource, &QComboBox::currentIndexChanged, this,
            &EngineSpeedWidget::slot_updateWidgetSettings);
    connect(comboBox_runEngineSpeedSource, &QComboBox::currentIndexChanged, this,
            &EngineSpeedWidget::signal_settingsChanged);
    connect(spinBox_slipCoefficient, &QDoubleSpinBox::valueChanged, this, &EngineSpeedWidget::signal_settingsChanged);
    connect(spinBox_engineSpeedRatio, &QWidget::customContextMenuRequested, this,
            &EngineSpeedWidget::slot_runEngineSpeedRatio_customContextMenuRequested);
    // Any change of the ratio, typed or calibrated, re-evaluates the notice, so it disappears as
    // soon as the ratio no longer counts as missing.
    connect(spinBox_engineSpeedRatio, &QDoubleSpinBox::valueChanged, this, &EngineSpeedWidget::updateRatioNotice);
    // Brings the rows in line with the mirrored source, as the mirroring above took place before
    // the signals were connected.
    slot_updateWidgetSettings();
}

void EngineSpeedWidget::setWidgetVisible(QWidget* widget, bool visible)
{
    // Hides or shows the whole form row, so the caption goes with its editor and no gap remains.
    form->setRowVisible(widget, visible);
}

bool EngineSpeedWidget::isWidgetVisible(QWidget* widget) const
{
    // Asks whether the widget was explicitly hidden, not whether it is on screen. isVisible()
    // would give false for a shown row while a parent, such as an inactive tab, is hidden.
    return !widget->isHidden();
}

// Runs at the end of init() and on every change of source. Besides the row visibility it may
// change the ratio: with the calculated source, the ratio channel's current value is written to
// the editor if it is finite and above 0.
void EngineSpeedWidget::slot_updateWidgetSettings()
{
    // The selector lists the sources by their stored numbers.
    const EngineSpeedSource source = engineSpeedSourceFromStored(comboBox_runEngineSpeedSource->currentIndex());
    setWidgetVisible(spinBox_engineSpeedRatio, source == EngineSpeedSource::calculated);
    // Slip depends on the dyno's settings and not on the chosen source, so this row may show
    // together with any of the others.
    setWidgetVisible(spinBox_slipCoefficient, theDynoSettings && theDynoSettings->initialized
                                                  && theDynoSettings->isSlipEstimationAvailable());
    setWidgetVisible(spinBox_multiplier, source == EngineSpeedSource::engineSpeedInput);
    setWidgetVisible(spinBox_divider, source == EngineSpeedSource::engineSpeedInput);
    if (source == EngineSpeedSource::calculated)
        applyRatio(channelValue(ChannelId_engineRollerSpeedRatio));
    updateRatioNotice();
}

bool EngineSpeedWidget::ratioMissing() const
{
    // Nothing is reported before the settings are ready, because the editors would not yet hold
    // the stored source and ratio.
    if (!initialized || !theDynoSettings || !theDynoSettings->initialized)
        return false;
    return engineSpeedRatioMissing(theDynoSettings->dynoType(),
                                   engineSpeedSourceFromStored(comboBox_runEngineSpeedSource->currentIndex()),
                                   spinBox_engineSpeedRatio->value());
}

void EngineSpeedWidget::updateRatioNotice()
{
    const bool missing = ratioMissing();
    setWidgetVisible(label_ratioMissing, missing);
    setWidgetVisible(pushButton_setRatio, missing);
    // An empty style sheet removes the pink background and restores the normal look.
    spinBox_engineSpeedRatio->setStyleSheet(missing ? QStringLiteral("background-color: rgb(255, 200, 200)")
                                                    : QString());
}

double EngineSpeedWidget::ratioFromEngineSpeed(double rpm, double roadSpeed, double radius, double slip)
{
    // Engine angular speed divided by roller angular speed, reduced by the slip. At 3000 rpm the
    // engine turns at 314.16 rad/s; 20 m/s on a 0.2 m radius is 100 rad/s, giving 3.142 without
    // slip and 3.142 / 1.05 = 2.992 with a slip of 0.05.
    const double ratio = (rpm * 2.0 * M_PI / 60.0) / (roadSpeed / radius) / (slip + 1.0);
    // A speed of 0 gives infinity, a radius of 0 gives a ratio of 0, and a negative speed gives a
    // negative ratio. All of these become NaN, as does any NaN input.
    return std::isfinite(ratio) && ratio > 0.0 ? ratio : kNaN;
}

// The gate that the calibrations pass through. A rejected ratio leaves the editor, and with it the
// setting, as it was.
bool EngineSpeedWidget::applyRatio(double ratio)
{
    if (!std::isfinite(ratio) || ratio <= 0.0)
        return false;
    spinBox_engineSpeedRatio->setValueSI(ratio);
    return true;
}

// Asks for the engine speed while the engine is running and divides it by the roller speed
// measured at the moment of confirmation. The dialog runs its own event loop, so this method can
// be entered again while it is open; calibrationDialog detects that.
void EngineSpeedWidget::setRatioFromCurrentEngineSpeed(bool fromShortcut)
{
    if (calibrationDialog) {
        // A second press of the trigger confirms the entry; any other call
        // leaves the open dialog alone.
        if (fromShortcut)
            calibrationDialog->accept();
        return;
    }
    auto* dialog = new QDialog(this);
    // Must be set before the dialog is executed, so that a second trigger press finds it. As a
    // QPointer it becomes null when the dialog is deleted, which allows the next calibration.
    calibrationDialog = dialog;
    dialog->setWindowTitle(tr("Calibrate engine speed ratio"));
    dialog->setFont(theFonts.normalFont);
    dialog->setMinimumWidth(400);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(tr("Enter current engine speed [RPM]"), dialog));
    auto* rpm = new QDoubleSpinBox(dialog);
    rpm->setObjectName(QStringLiteral("setEngineSpeedRatioFromCurrentEngineSpeed_engineSpeed"));
    rpm->setDecimals(0);
    rpm->setRange(1, std::numeric_limits<double>::max());
    rpm->setSingleStep(1000);
    rpm->setValue(3000);
    rpm->setFont(theFonts.hugeFont);
    theSettings.connectDoubleSpinBox(rpm);
    layout->addWidget(rpm);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    // Hands the trigger shortcuts to the dialog while it is open, so that a second press can reach
    // this method and confirm the entry.
    if (theTriggerThread)
        theTriggerThread->reparentShortcuts(dialog);

    if (DialogAnswerer::exec(dialog) == QDialog::Accepted) {
        // Read after the dialog closes, not when it opens: the entered engine speed has to match
        // the speed held at confirmation.
        const double v = channelValue(ChannelId_dynoSpeed);
        if (!std::isfinite(v)) {
            Tools::showError(tr("Speed not available"));
        } else {
            double slip = channelValue(ChannelId_dynoEstimatedSlip);
            if (!std::isfinite(slip))
                slip = 0.0; // a stale slip estimate is no slip
            // Also fails when the speed is 0 or the radius is unknown, hence the same message as
            // for a missing speed.
            if (!applyRatio(ratioFromEngineSpeed(rpm->value(), v, roadSpeedRadius(), slip)))
                Tools::showError(tr("Speed not available"));
        }
    }
    // Has to precede the deletion, since a QObject deletes its remaining children with it.
    if (theTriggerThread)
        theTriggerThread->restoreDefaultShortcutsParent();
    delete dialog;
}

// Uses the peak speed channel instead of the current speed, so the rollers may already have
// stopped. Slip is taken as 0 here, and the new ratio can also be written into the last run's
// file.
void EngineSpeedWidget::setRatioFromMaxEngineSpeed()
{
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Calibrate engine speed ratio"));
    dialog.setFont(theFonts.normalFont);
    auto* layout = new QFormLayout(&dialog);
    layout->setLabelAlignment(Qt::AlignRight);
    auto* rpm = new QDoubleSpinBox(&dialog);
    rpm->setObjectName(QStringLiteral("setEngineSpeedRatioFromMaxEngineSpeed_engineSpeed"));
    rpm->setDecimals(0);
    rpm->setRange(1, std::numeric_limits<double>::max());
    rpm->setValue(7000);
    rpm->setFont(theFonts.bigFont);
    theSettings.connectDoubleSpinBox(rpm);
    layout->addRow(tr("Maximum engine speed [RPM] from last run"), rpm);
    auto* update = new QCheckBox(&dialog);
    update->setObjectName(QStringLiteral("setEngineSpeedRatioFromMaxEngineSpeed_updateInLastRun"));
    theSettings.connectCheckBox(update);
    layout->addRow(tr("Update speed ratio in last run file"), update);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    dialog.resize(500, dialog.sizeHint().height());
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return;

    const double vmax = channelValue(ChannelId_dynoSpeedMax);
    const double ratio = std::isfinite(vmax) ? ratioFromEngineSpeed(rpm->value(), vmax, roadSpeedRadius(), 0.0) : kNaN;
    if (!applyRatio(ratio)) {
        Tools::showError(tr("Max speed not available"));
        return;
    }
    // A run being recorded writes its own settings when it ends.
    if (!update->isChecked() || !theRunThread || theRunThread->runActive)
        return;
    const QString file = theRunThread->lastRunFilePath();
    if (file.isEmpty())
        return;
    // Stores the computed ratio itself, not the editor's rounded value. If the manager returns no
    // run for that path, only the panel's ratio changes.
    if (RunData* run = theOpenedRunsManager.getRunData(file))
        run->updateSettingValue(DynoSettingId_engineSpeedRatio, ratio, 0);
}

void EngineSpeedWidget::slot_runEngineSpeedRatio_customContextMenuRequested(const QPoint& pos)
{
    offerRatioCalibration(spinBox_engineSpeedRatio->mapToGlobal(pos));
}

void EngineSpeedWidget::offerRatioCalibration(const QPoint& globalPos)
{
    auto* menu = new MyMenu(this);
    QAction* current = menu->addAction(tr("Set from current engine speed"));
    QAction* maximum = menu->addAction(tr("Set from max engine speed"));
    // Offered only when the active project has a run.
    QAction* lastRun = nullptr;
    RunData* last = theRunListModel ? theRunListModel->getLastRunInActiveProject() : nullptr;
    if (last)
        lastRun = menu->addAction(tr("Set from last run in active project"));
    QAction* chosen = MyMenu::execForOwner(menu, globalPos, MyMenu::Answer::byAnswerer);
    // Null means the menu was dismissed. Returning here also keeps the comparison with lastRun
    // sound, as lastRun is null when that entry was not offered.
    if (!chosen)
        return;
    if (chosen == current)
        setRatioFromCurrentEngineSpeed(false);
    else if (chosen == maximum)
        setRatioFromMaxEngineSpeed();
    else if (chosen == lastRun)
        setRatioFromRun(last);
}

bool EngineSpeedWidget::setRatioFromRun(RunData* run)
{
    if (!run)
        return false;
    run->loadRunInfo();
    // NaN is the fallback for a run without a stored ratio, so it is refused by the same test as
    // an invalid one.
    const double ratio = run->getRunInfoValue(RunListFields::engineSpeedRatio, kNaN).toDouble();
    if (!std::isfinite(ratio) || ratio <= 0.0) {
        qDebug() << "Invalid speed ratio in file";
        return false;
    }
    // Read before anything is applied; a run without this setting falls back to 0.
    const double slip = run->getSettingValueDouble(DynoSettingId_slipEstimationCoefficient, 0, 0.0);
    applyRatio(ratio);
    if (isWidgetVisible(spinBox_slipCoefficient) && std::isfinite(slip))
        spinBox_slipCoefficient->setValueSI(slip);
    return true;
}

// The first press selects the calculated source and opens the entry dialog; a press while the
// dialog is open confirms it. Without a runTabCurrent function the RUN tab counts as current.
void EngineSpeedWidget::slot_calculateSpeedRatioShortcutTriggered()
{
    if (runTabCurrent && !runTabCurrent())
        return;
    comboBox_runEngineSpeedSource->setCurrentIndex(storedNumber(EngineSpeedSource::calculated));
    setRatioFromCurrentEngineSpeed(true);
}

// Switches to the vehicle parameter source for vpCalibrationMs, 2000 ms, after which the timer
// returns to the calculated source and the ratio is taken over. Another press during the wait
// restarts the full interval.
void EngineSpeedWidget::slot_calculateVPSpeedRatioShortcutTriggered()
{
    comboBox_runEngineSpeedSource->setCurrentIndex(storedNumber(EngineSpeedSource::vehicleParameter));
    vpTimer->start();
}
