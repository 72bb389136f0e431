/*
 * Finds the inertia of the rotating masses from a run in which the brake slowed the roller hard.
 * The constructor builds the window, loads the run and enters the dialog loop.
 * recalculateInertia() passes the selected samples to the static compute() and keeps its answer in
 * last, from which the labels, the buttons and both load slots take their numbers. The total is
 * split by subtracting the old inertia of one part to get the other, and loading either part
 * closes the dialog.
 */
#include "CalibrateInertiaHardBraking.h"
#include "DynoPhysics.h"
#include "InertiaFit.h"

#include "LossModelCalculator.h"
#include "RangeSelectionPlot.h"
#include "ProjectListFieldId.h"
#include "RunData.h"
#include "SettingsWizards.h"
#include "SpinBoxWithUnit.h"
#include "VectorScatterPlot.h"
#include "lib/Unit.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>
#include <limits>

// Fits torque against acceleration over the decelerating samples and derives both parts from the
// slope. The old inertias enter only in the final subtraction, not in the fit. The numbers are
// filled in even when the fit is poor, so a caller must look at reason before using them.
CalibrateInertiaHardBraking::Result CalibrateInertiaHardBraking::compute(const QList<Sample>& samples,
                                                                        const QList<double>& model, double jdOld,
                                                                        double jrOld)
{
    Result res;
    QList<double> alpha, torque;
    for (const Sample& s : samples) {
        // Only a decelerating roller tells its inertia: brake and loss torque
        // slow the rotating masses, J·α = −τb − T. The inertias the run was
        // recorded with play no part (a fresh dyno holds 0).
        if (!(s.alpha < 0.0)) {
            // The negated test also sends a NaN acceleration here, so it is counted as not
            // decelerating.
            ++res.notDecelerating;
            continue;
        }
        // Loss power over ω gives torque; the result for ω = 0 is discarded by the check below.
        const double lossTorque = DynoPhysics::lossPolynomial(model, s.speed) / s.omega;
        // Torque and acceleration are both negative here, which makes the slope positive: 90 Nm of
        // brake and 10 Nm of loss at -50 rad/s² give -100 / -50 = 2 kg·m².
        const double braking = -(s.brakeTorque + lossTorque);
        if (!(s.omega > 0.0) || !std::isfinite(braking) || !std::isfinite(s.alpha)) {
            ++res.skipped;
            continue;
        }
        alpha.append(s.alpha);
        torque.append(braking);
        res.omega.append(s.omega);
    }
    res.fit = InertiaFit::fit(alpha, torque);
    res.total = res.fit.inertia;
    // Either part is right only if the other's old value is. With a total of 2.5, an old
    // drivetrain of 0.5 and an old roller of 1.9, the roller becomes 2.0 or the drivetrain 0.6;
    // taking both would add up to 2.6, not 2.5.
    res.roller = res.total - jdOld;
    res.drivetrain = res.total - jrOld;
    // The order matters: an empty selection is named before the fit's own complaint, and the
    // negated test on the total catches NaN as well as zero and negative values.
    if (alpha.isEmpty())
        res.reason = res.notDecelerating > 0 ? QObject::tr("the roller did not decelerate in the selected range")
                                             : QObject::tr("no usable sample in the selected range");
    else if (!res.fit.ok())
        res.reason = QObject::tr("no inertia fits the selected range: %1").arg(res.fit.reason);
    else if (!(res.total > 0.0))
        res.reason = QObject::tr("the calculated inertia is not positive");
    return res;
}

CalibrateInertiaHardBraking::CalibrateInertiaHardBraking(QWidget* parent, RollerId rollerId)
    : InertiaExperimentDialog(parent, rollerId)
{
    setWindowTitle(tr("Hard Braking Inertia Calibration"));
    resize(700, 700);
    auto* form = new QFormLayout(this);
    addTip(tr("This tool allows calculating roller inertia from experiment, where the rotating roller is "
              "decelerated rapidly by dyno brake."));
    addTip(tr("1. Load loss model (click the box with right mouse button):"));
    makeCommonWidgets(tr("Loss") + QStringLiteral("(v) = a0 + a1*v + a2*v² + a3*v³"));
    form->addRow(lossLabel);
    addTip(tr("2. Select range where roller was rapidly decelerated with brake:"));
    form->addRow(rangePlot);
    addTip(tr("3. Here is calculated inertia for selected range:"));
    form->addRow(scatter);
    addTip(tr("4. And the inertia fitted over this range:"));
    resultLabel = new QLabel(this);
    resultLabel->setFrameShape(QFrame::Box);
    form->addRow(resultLabel);
    rollerLabel = new QLabel(this);
    rollerLabel->setFrameShape(QFrame::Box);
    rollerButton = new QPushButton(tr("Load to dyno settings"), this);
    rollerButton->setEnabled(false);
    form->addRow(rollerLabel, rollerButton);
    drivetrainLabel = new QLabel(this);
    drivetrainLabel->setFrameShape(QFrame::Box);
    drivetrainButton = new QPushButton(tr("Load to project settings"), this);
    drivetrainButton->setEnabled(false);
    form->addRow(drivetrainLabel, drivetrainButton);
    connect(rollerButton, &QPushButton::clicked, this, &CalibrateInertiaHardBraking::slot_loadRollerInertia);
    connect(drivetrainButton, &QPushButton::clicked, this, &CalibrateInertiaHardBraking::slot_loadDtInertia);

    // If the run cannot be loaded, the constructor returns without entering the dialog loop.
    if (!loadRun(ChannelId_rollerBrakesTorque))
        return;
    DialogAnswerer::exec(this);
}

// Clears both part labels so that numbers from an earlier selection do not stay beside disabled
// buttons. The member last is kept, and the slots rely on the button state.
void CalibrateInertiaHardBraking::refuse(const QString& reason)
{
    rollerButton->setEnabled(false);
    drivetrainButton->setEnabled(false);
    resultLabel->setText(tr("No value offered: %1").arg(reason));
    rollerLabel->clear();
    drivetrainLabel->clear();
}

void CalibrateInertiaHardBraking::recalculateInertia()
{
    // With no run or no selection there is nothing to compute, so both buttons go off before an
    // older result can be loaded.
    if (count < 1 || !run) {
        rollerButton->setEnabled(false);
        drivetrainButton->setEnabled(false);
        return;
    }
    QList<Sample> samples;
    int left = 0;
    if (!selectedSamples(&samples, &left))
        return;
    const double jdOld = run->getProjectInfoValue(ProjectListFields::drivetrainInertia, 0.0).toDouble();
    const double jrOld = run->getRollerInertia(roller);
    last = compute(samples, lossModel, jdOld, jrOld);
    // Samples dropped near lost records did not reach compute(), so they are added here to make
    // the count in the text complete.
    last.skipped += left;
    // Replaces compute()'s general message about no usable sample with the actual cause, when lost
    // records emptied the selection.
    if (samples.isEmpty() && left > 0)
        last.reason = tr("records were lost on the link within the selected range");
    // Comes before the refusal, so the residuals of a rejected fit are visible as well.
    showResiduals(last.omega, last.fit.residuals);
    if (!last.reason.isEmpty()) {
        refuse(last.reason);
        return;
    }
    QString text = QString::asprintf("Calculated Inertia = %f kg*m²\nOld Roller Inertia = %f kg*m²\nOld "
                                     "Drivetrain Inertia = %f kg*m²",
                                     last.total, jrOld, jdOld);
    text += QLatin1Char('\n') + last.fit.summary();
    if (last.skipped + last.notDecelerating > 0)
        text += tr("\n%1 samples left out (not decelerating, not a number or near records lost on the link)")
                    .arg(last.skipped + last.notDecelerating);
    resultLabel->setText(text);
    rollerLabel->setText(
        QString::asprintf("Roller Inertia = %f kg*m² - %f kgm² = %f kg*m²", last.total, jdOld, last.roller));
    drivetrainLabel->setText(
        QString::asprintf("Drivetrain Inertia = %f kg*m² - %f kgm² = %f kg*m²", last.total, jrOld, last.drivetrain));
    // The parts are judged separately, as one can fail alone: a total of 0.4 with an old
    // drivetrain of 0.5 gives a roller of -0.1 and no offer, while an old roller of 0.3 still
    // leaves 0.1 for the drivetrain.
    rollerButton->setEnabled(std::isfinite(last.roller) && last.roller > 0);
    drivetrainButton->setEnabled(std::isfinite(last.drivetrain) && last.drivetrain > 0);
}

void CalibrateInertiaHardBraking::slot_loadRollerInertia()
{
    // The button is enabled only for a finite positive value, so this one test also covers direct
    // calls of the slot.
    if (!rollerButton->isEnabled())
        return;
    // The value goes to the inertia editor belonging to this roller, in SI units, provided that
    // such an editor is found.
    if (auto* inertia = SettingsWizards::editor<SpinBoxWithUnit>(DynoSettingId_inertia, int(roller),
                                                                 SettingWidgetType_spinBoxWithUnit))
        inertia->setValueSI(last.roller);
    accept();
}

void CalibrateInertiaHardBraking::slot_loadDtInertia()
{
    if (!drivetrainButton->isEnabled())
        return;
    // The drivetrain belongs to the run's project and not to the dyno, so this value is written to
    // the run's project information instead of a settings editor.
    run->updateProjectInfoValue(ProjectListFields::drivetrainInertia, last.drivetrain, true);
    accept();
}
