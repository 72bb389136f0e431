/*
 * Finds a roller's inertia from a run in which a falling mass pulled it by a rope. The constructor
 * loads the run and its radius before the dialog loop starts. After that, a new pulling mass leads
 * to recalculateInertia(), which takes the selected samples, passes them to the static compute()
 * and either offers the result or refuses it with a reason. The load button's enabled state
 * decides whether slot_acceptInertia() may hand the stored value to the settings editor.
 */
#include "CalibrateInertiaFallingMass.h"
#include "DynoPhysics.h"
#include "InertiaFit.h"

#include "LossModelCalculator.h"
#include "RangeSelectionPlot.h"
#include "MySettings.h"
#include "RunData.h"
#include "SettingsWizards.h"
#include "SpinBoxWithUnit.h"
#include "VectorScatterPlot.h"
#include "lib/Unit.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QDebug>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

// Works in three stages: turn samples into acceleration and torque pairs, fit a line whose slope
// is the total inertia, then test the result for physical sense. The function uses no dialog
// state, and a refused result still carries its report and residuals.
CalibrateInertiaFallingMass::Result CalibrateInertiaFallingMass::compute(const QList<Sample>& samples,
                                                                        const QList<double>& model, double M,
                                                                        double r)
{
    Result res;
    // The roller's own law of motion with the mass on its rope:
    // (J + M·r²)·α = r·M·g − τb − T, the rope's tension being M·(g − α·r).
    // Nothing here depends on the inertia the run was recorded with (a dyno
    // that was never calibrated holds 0).
    QList<double> alpha, torque, linear, ropeTorque, brakeTorque, loss;
    for (const Sample& s : samples) {
        const double a = s.alpha * r;
        const double tm = r * M * (kGravity - a);
        // The polynomial gives loss power, so dividing by ω makes it a torque. A standing roller
        // gives infinity or NaN here, and the ω test below drops that sample.
        const double lossTorque = DynoPhysics::lossPolynomial(model, s.speed) / s.omega;
        // Uses the full weight torque and not the rope torque tm, because the falling mass's own
        // inertia is left in the fitted slope. With M = 10 kg, r = 0.2 m and α = 5 rad/s² the
        // weight gives 19.61 Nm and the rope 17.61 Nm; the 2 Nm between them are M·r²·α. tm serves
        // the report.
        const double drive = r * M * kGravity - s.brakeTorque - lossTorque;
        // NaN compares false against every limit below: such a sample would
        // pass the plausibility checks and make the fit NaN.
        if (!(s.omega > 0.0) || !std::isfinite(a) || !std::isfinite(tm) || !std::isfinite(s.brakeTorque)
            || !std::isfinite(lossTorque) || !std::isfinite(drive)) {
            ++res.skipped;
            continue;
        }
        // These lists and res.omega grow together, so one index means the same sample in all of
        // them and in the fit's kept flags. Append to all or to none.
        alpha.append(s.alpha);
        torque.append(drive);
        linear.append(a);
        ropeTorque.append(tm);
        brakeTorque.append(s.brakeTorque);
        loss.append(lossTorque);
        res.omega.append(s.omega);
    }
    res.fit = InertiaFit::fit(alpha, torque);
    // The slope is J + M·r², so the mass's share comes off: a slope of 2.4 with 10 kg at 0.2 m
    // leaves 2.4 - 0.4 = 2.0 kg·m².
    res.inertia = res.fit.inertia - M * r * r;
    // The plausibility checks judge the samples the fit used: one the fit
    // left out as an outlier (a glitch of the acceleration) neither refuses
    // the result nor shows in the extremes.
    double maxA = 0, minA = 0, maxTm = 0, minTm = 0, maxTb = 0, maxT = 0, minT = 0;
    // The extremes start from the first kept sample; starting from 0 would report a minimum of 0
    // for accelerations that all lie above it.
    bool firstSample = true;
    for (qsizetype i = 0; i < alpha.size(); ++i) {
        // A sample for which the fit holds no flag counts as kept.
        if (!res.fit.kept.value(i, true))
            continue;
        if (firstSample) {
            maxA = minA = linear.at(i);
            maxTm = minTm = ropeTorque.at(i);
            maxTb = brakeTorque.at(i);
            maxT = minT = loss.at(i);
            firstSample = false;
        } else {
            maxA = std::max(maxA, linear.at(i));
            minA = std::min(minA, linear.at(i));
            maxTm = std::max(maxTm, ropeTorque.at(i));
            minTm = std::min(minTm, ropeTorque.at(i));
            maxTb = std::max(maxTb, brakeTorque.at(i));
            maxT = std::max(maxT, loss.at(i));
            minT = std::min(minT, loss.at(i));
        }
    }
    QString& t = res.report;
    // t is a reference to res.report, so lines added through it and through refuse() below end up
    // in the same text.
    t = QString(80, QLatin1Char('#'));
    if (res.skipped > 0)
        t += QObject::tr("\n%1 samples skipped (not moving or not a number)").arg(res.skipped);
    // The last line the report gets is why nothing is offered.
    const auto refuse = [&res](const QString& line) {
        // Returns a copy of res with plausible still false, and keeps the line separately as the
        // short reason for the label.
        res.report += QLatin1Char('\n') + line;
        res.reason = line;
        return res;
    };
    if (alpha.isEmpty())
        return refuse(QObject::tr("No usable sample in the selected range"));
    t += QObject::tr("\nmaximum linear acceleration of test mass %1 m/s²").arg(maxA);
    // A mass hanging on a rope cannot fall faster than gravity pulls it, so a higher value points
    // to a wrong radius or range.
    if (maxA > kGravity)
        return refuse(QObject::tr("maximum linear acceleration exceeded g=%1m/s² !!").arg(kGravity, 0, 'g', 6));
    t += QObject::tr("\nminimum linear acceleration of test mass %1 m/s²").arg(minA);
    // A negative value means that the roller was slowing down within the range, so the mass was
    // not accelerating it there.
    if (minA < 0)
        return refuse(QObject::tr("minimum linear acceleration was negative !!"));
    t += QObject::tr("\nmaximum load mass torque %1 Nm").arg(maxTm);
    t += QObject::tr("\nminimum load mass torque %1 Nm").arg(minTm);
    t += QObject::tr("\nmaximum torque measured on load cell %1 Nm").arg(maxTb);
    t += QObject::tr("\nmaximum loss torque %1 Nm").arg(maxT);
    // A model whose coefficients are all zero gives exactly 0 torque for each sample and is caught
    // here.
    if (maxT == 0)
        return refuse(QObject::tr("Loss model not loaded or invalid"));
    t += QObject::tr("\nminimum loss torque %1 Nm").arg(minT);
    t += QLatin1Char('\n') + res.fit.summary();
    // Tested after the physical limits, so that a wrong range is named as such before the quality
    // of the fit is.
    if (!res.fit.ok())
        return refuse(QObject::tr("No inertia fits the selected range: %1").arg(res.fit.reason));
    // Happens when M·r² is larger than the fitted slope, for instance when too large a mass was
    // entered.
    if (res.inertia < 0)
        return refuse(QObject::tr("Calculated inertia is negative !!"));
    // A zero inertia is no more a roller's than a negative one.
    if (!(res.inertia > 0) || !std::isfinite(res.inertia))
        return refuse(QObject::tr("Calculated inertia is zero !!"));
    // Reached only when none of the checks above refused; the dialog offers a value on this flag
    // alone.
    res.plausible = true;
    return res;
}

CalibrateInertiaFallingMass::CalibrateInertiaFallingMass(QWidget* parent, RollerId rollerId)
    : InertiaExperimentDialog(parent, rollerId)
{
    setWindowTitle(tr("Falling Mass Inertia Calibration"));
    resize(700, 700);
    auto* layout = new QVBoxLayout(this);
    addTip(tr("This tool allows calculating roller inertia from experiment, where the roller is accelerated by "
              "falling mass connected to the roller by a rope through a pulley."));
    addTip(tr("1. Load Loss Model (click the box with right mouse button):"));
    makeCommonWidgets(tr("Loss") + QStringLiteral("(v) = a0 + a1*v + a2*v² + a3*v³"));
    layout->addWidget(lossLabel);
    addTip(tr("2. Select range where roller was accelerated by calibration mass:"));
    layout->addWidget(rangePlot);
    addTip(tr("3. Enter calibration pulling mass value:"));
    pullingMass = new SpinBoxWithUnit(this, Quantity::Mass);
    pullingMass->setToolTip(tr("Mass that is accelerating the roller"));
    pullingMass->setObjectName(QStringLiteral("calibrateInertia_pullingMass"));
    // The lower limit keeps the mass above zero, since without a pulling mass there is no driving
    // torque to fit.
    pullingMass->setRangeSI(0.001, std::numeric_limits<double>::infinity());
    layout->addWidget(pullingMass);
    addTip(tr("4. Here is calculated inertia for selected range:"));
    layout->addWidget(scatter);
    addTip(tr("5. And the inertia fitted over this range:"));
    averageLabel = new QLabel(tr("Average inertia") + QStringLiteral(" = x kg*m²"), this);
    averageLabel->setFrameShape(QFrame::Box);
    layout->addWidget(averageLabel);
    loadButton = new QPushButton(tr("Load calculated value to settings"), this);
    loadButton->setEnabled(false);
    layout->addWidget(loadButton);
    connect(loadButton, &QPushButton::clicked, this, &CalibrateInertiaFallingMass::slot_acceptInertia);

    // Without a usable run the constructor ends before the dialog loop, so the window is not run
    // at all.
    if (!loadRun(ChannelId_rollerRotationalSpeed))
        return;
    // Read before the mass box is connected, because a recalculation uses this radius for both the
    // torque and the M·r² share.
    radius = run->getRoadSpeedRadius(int(roller));
    pullingMass->bindToSettings(theSettings);
    // Connected after the binding, so a mass restored while binding does not start a recalculation
    // through this slot.
    connect(pullingMass, &SpinBoxWithUnit::signal_valueChangedSI, this,
            &CalibrateInertiaFallingMass::slot_pullingMass_valueChanged);
    DialogAnswerer::exec(this);
}

void CalibrateInertiaFallingMass::slot_pullingMass_valueChanged(double)
{
    // The argument is ignored; the recalculation reads the mass from the box in SI units.
    recalculateInertia();
}

// Leaves the inertia member as it was, so the disabled button is what keeps an earlier value from
// being loaded.
void CalibrateInertiaFallingMass::refuse(const QString& reason)
{
    loadButton->setEnabled(false);
    averageLabel->setText(tr("No value offered: %1").arg(reason));
}

void CalibrateInertiaFallingMass::recalculateInertia()
{
    if (!run || count < 1) {
        refuse(tr("select the range where the mass pulled the roller"));
        return;
    }
    if (lossModel.isEmpty()) {
        refuse(tr("load a loss model first"));
        return;
    }
    QList<Sample> samples;
    int nearLost = 0;
    if (!selectedSamples(&samples, &nearLost))
        return;
    if (samples.isEmpty()) {
        refuse(tr("records were lost on the link within the selected range"));
        return;
    }
    Result result = compute(samples, lossModel, pullingMass->getValueSI(), radius);
    // Added after compute(), which starts the report afresh. The report is shown only when the
    // result is refused.
    if (nearLost > 0)
        result.report += tr("\n%1 samples near records lost on the link left out").arg(nearLost);
    // Drawn for refused results too, so the operator can see how the samples stray from the fit.
    showResiduals(result.omega, result.fit.residuals);
    if (result.plausible) {
        inertia = result.inertia;
        averageLabel->setText(QString::asprintf("%f kg*m²", inertia) + QLatin1Char('\n') + result.fit.summary());
        loadButton->setEnabled(true);
        return;
    }
    // The label gets the short reason, while the message box gets the full report with the
    // extremes that led to it.
    refuse(result.reason);
    Tools::showError(result.report);
}

void CalibrateInertiaFallingMass::slot_acceptInertia()
{
    // Repeats the conditions for an offer, since a slot can also be called without a click on the
    // button.
    if (!loadButton->isEnabled() || !(inertia > 0) || !std::isfinite(inertia))
        return;
    if (auto* editor = SettingsWizards::editor<SpinBoxWithUnit>(DynoSettingId_inertia, int(roller),
                                                                SettingWidgetType_spinBoxWithUnit))
        editor->setValueSI(inertia);
    accept();
}
