/*
 * Ties together a run's speed ratio, slip coefficient and peak engine speed: editing the ratio or
 * the slip recalculates the peak, and editing the peak solves for the ratio. The run does the
 * arithmetic, while the slots convert units and write the result with the target box's signals
 * blocked, so that one edit does not set off another. Edits stay in the dialog until an apply
 * button stores them in one or all visible runs, or slot_setRatioInRunTab writes them to the live
 * settings. The constructor builds, fills and connects the widgets and then runs the dialog, so it
 * returns only after the dialog has closed.
 */
#include "SpeedRatioDialog.h"

#include "DelayedDoubleSpinBox.h"
#include "DialogAnswerer.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "LayoutLine.h"
#include "LoadedRunListModel.h"
#include "RunData.h"
#include "lib/Tools.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>

#include <cmath>
#include <limits>

namespace {

// The run works in rad/s and the peak box in rpm: 100 rad/s is shown as 955.
constexpr double rpmPerRadS = 60.0 / (2.0 * M_PI);

} // namespace

SpeedRatioDialog::SpeedRatioDialog(RunData* dialogRun, LoadedRunListModel* model, QWidget* parent)
    : QDialog(parent)
    , run(dialogRun)
    , runs(model)
{
    setWindowTitle(tr("Engine Speed"));
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    // Without a run the dialog is never executed and the widget pointers stay null.
    if (!run)
        return;

    auto* runLabel = new QLabel(tr("Run: ") + run->getTimestampString(), this);
    runLabel->setAlignment(Qt::AlignCenter);
    form->addRow(runLabel);
    form->addRow(new LayoutLine(this));

    source = new QComboBox(this);
    // The selector lists the sources by their stored numbers.
    const int runSource = run->getSettingValue(DynoSettingId_engineSpeedSource, 0, 0).toInt();
    const EngineSpeedSource recorded = engineSpeedSourceFromStored(runSource);
    if (recorded == EngineSpeedSource::obd || recorded == EngineSpeedSource::canChannel) {
        // For these sources the selector stays empty and hidden. The other methods use isHidden as
        // the sign that there is no source to choose; it reports this explicit hide even before
        // the dialog itself is shown.
        source->hide();
    } else {
        DynoSetting* live = theDynoSettings ? theDynoSettings->getSetting(DynoSettingId_engineSpeedSource, 0) : nullptr;
        QComboBox* liveCombo = live ? live->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox) : nullptr;
        if (liveCombo) {
            Tools::cloneComboBox(liveCombo, source);
            // The dialog follows the RUN tab; a choice here is only for this run.
            disconnect(source, nullptr, liveCombo, nullptr);
        }
        connect(source, &QComboBox::currentIndexChanged, this, &SpeedRatioDialog::slot_updateWidgetAvailability);
        form->addRow(tr("Engine speed source"), source);
    }

    ratio = new DelayedDoubleSpinBox(this);
    ratio->setRange(1e-20, std::numeric_limits<double>::infinity());
    ratio->setDecimals(3);
    ratio->setSingleStep(0.01);
    form->addRow(tr("Speed ratio"), ratio);

    slip = new DelayedDoubleSpinBox(this);
    slip->setRange(0.0, 1.0);
    slip->setDecimals(3);
    form->addRow(tr("Slip estimation coefficient"), slip);

    peak = new DelayedDoubleSpinBox(this);
    peak->setRange(1e-20, std::numeric_limits<double>::infinity());
    peak->setSuffix(QStringLiteral("RPM"));
    peak->setDecimals(0);
    form->addRow(tr("Peak engine speed in selection"), peak);

    form->addRow(new LayoutLine(this));
    auto* applyThis = new QPushButton(tr("Apply to this run"), this);
    auto* applyAll = new QPushButton(tr("Apply to all visible runs"), this);
    setInRunTab = new QPushButton(tr("Set this ratio in RUN tab"), this);
    form->addRow(applyThis);
    form->addRow(applyAll);
    form->addRow(setInRunTab);
    // Called once all widgets exist: with a visible selector it emits currentIndexChanged, and the
    // slot connected above then touches ratio, slip, peak and setInRunTab.
    showRunValues();

    connect(applyThis, &QPushButton::clicked, this, &SpeedRatioDialog::slot_applyToThisRun);
    connect(applyAll, &QPushButton::clicked, this, &SpeedRatioDialog::slot_applyToAllRuns);
    connect(setInRunTab, &QPushButton::clicked, this, &SpeedRatioDialog::slot_setRatioInRunTab);
    connect(ratio, &DelayedDoubleSpinBox::signal_delayedValueChanged, this, &SpeedRatioDialog::slot_speedRatioChanged);
    connect(slip, &DelayedDoubleSpinBox::signal_delayedValueChanged, this,
            &SpeedRatioDialog::slot_slipEstimCoefChanged);
    connect(peak, &DelayedDoubleSpinBox::signal_delayedValueChanged, this,
            &SpeedRatioDialog::slot_peakEngineSpeedInSelectionChanged);
    // A recalculation that was refused (memory, an unreadable file) gives the
    // run back the values of the results shown: so does this dialog, or it
    // would show a ratio and a peak the run does not have.
    connect(run, &RunData::signal_settingsRestored, this, &SpeedRatioDialog::showRunValues);

    // Needed for a hidden selector, for which showRunValues emits nothing; the boxes would
    // otherwise stay enabled.
    slot_updateWidgetAvailability();
    resize(400, minimumSizeHint().height());
    DialogAnswerer::exec(this);
}

void SpeedRatioDialog::showRunValues()
{
    if (!source->isHidden()) {
        const int runSource = run->getSettingValue(DynoSettingId_engineSpeedSource, 0, 0).toInt();
        {
            const QSignalBlocker blocker(source);
            source->setCurrentIndex(runSource);
        }
        // setCurrentIndex is silent when the index does not change. Blocking it and emitting by
        // hand gives one signal in either case, so the enabled state is refreshed every time.
        Q_EMIT source->currentIndexChanged(runSource);
    }
    // The blockers last to the end of the method. The three values are shown as the run has them,
    // without a new ratio setting off a calculation of the peak.
    const QSignalBlocker ratioBlocker(ratio);
    const QSignalBlocker slipBlocker(slip);
    const QSignalBlocker peakBlocker(peak);
    ratio->setValue(run->getRunInfoValue(RunListFields::engineSpeedRatio, 1.0).toDouble());
    slip->setValue(run->getSettingValueDouble(DynoSettingId_slipEstimationCoefficient, 0, 0.0));
    peak->setValue(run->getRunInfoValue(RunListFields::peakEngineSpeed, 0.0).toDouble() * rpmPerRadS);
}

// Shows the peak the run would have with these trial values. They are passed as arguments, because
// the slot that calls this has one of them from its signal and reads the other from its box.
void SpeedRatioDialog::showPeak(double slipCoefficient, double speedRatio)
{
    // An empty selection has no peak: the box then shows its minimum.
    const double speed = run->getPeakEngineSpeedAfterChange(slipCoefficient, speedRatio);
    const QSignalBlocker blocker(peak);
    peak->setValue(std::isfinite(speed) ? speed * rpmPerRadS : peak->minimum());
}

void SpeedRatioDialog::slot_speedRatioChanged(double speedRatio)
{
    showPeak(slip->value(), speedRatio);
}

void SpeedRatioDialog::slot_slipEstimCoefChanged(double coef)
{
    showPeak(coef, ratio->value());
}

void SpeedRatioDialog::slot_peakEngineSpeedInSelectionChanged(double engineSpeed)
{
    // A selection whose peak is at standstill cannot give a ratio (the run
    // divides by that speed): the ratio stays as it is.
    const double solved = run->getSpeedRatioAfterChange(slip->value(), engineSpeed / rpmPerRadS);
    if (!std::isfinite(solved) || solved <= 0.0)
        return;
    // Without the blocker the new ratio would lead to showPeak, which would overwrite the peak the
    // user has just typed.
    const QSignalBlocker blocker(ratio);
    ratio->setValue(solved);
}

void SpeedRatioDialog::slot_updateWidgetAvailability()
{
    // The selector is connected to this slot before the ratio box is created, so the slot has to
    // cope with a call that comes too early.
    if (!ratio)
        return;
    // Goes by the source chosen in the dialog, which may not have been applied to the run yet. A
    // hidden selector counts as not calculated, which locks ratio, peak, slip and the RUN tab
    // button.
    const bool calculated = !source->isHidden()
        && engineSpeedSourceFromStored(source->currentIndex()) == EngineSpeedSource::calculated;
    ratio->setEnabled(calculated);
    peak->setEnabled(calculated);
    setInRunTab->setEnabled(calculated);
    slip->setEnabled(calculated && run->isSlipEstimationAvailable());
}

void SpeedRatioDialog::slot_applyToThisRun()
{
    run->updateSettingValue(DynoSettingId_engineSpeedRatio, ratio->value(), 0);
    run->updateSettingValue(DynoSettingId_slipEstimationCoefficient, slip->value(), 0);
    // A hidden selector has no entries and its index is -1; storing that would replace the run's
    // OBD or CAN source.
    if (!source->isHidden())
        run->updateSettingValue(DynoSettingId_engineSpeedSource, source->currentIndex(), 0);
    // Whether slip estimation is available is asked of the run, whose settings have just changed.
    slot_updateWidgetAvailability();
}

void SpeedRatioDialog::slot_applyToAllRuns()
{
    if (runs) {
        runs->applySpeedRatioToAllVisible(ratio->value(), slip->value());
        // The source is passed on separately from ratio and slip, and again only if there was one
        // to choose.
        if (!source->isHidden())
            runs->applyEngineSpeedSourceToAllVisible(source->currentIndex());
    }
    slot_updateWidgetAvailability();
}

void SpeedRatioDialog::slot_setRatioInRunTab()
{
    // The live settings, not the RUN panel's spin boxes: they edit the same
    // settings, and the panel need not exist.
    if (!theDynoSettings)
        return;
    // Ratio and slip are copied, the source is not. The two settings are looked up independently,
    // so one that is missing does not hold back the other.
    if (DynoSetting* setting = theDynoSettings->getSetting(DynoSettingId_engineSpeedRatio, 0))
        setting->setValue(ratio->value());
    if (DynoSetting* setting = theDynoSettings->getSetting(DynoSettingId_slipEstimationCoefficient, 0))
        setting->setValue(slip->value());
}
