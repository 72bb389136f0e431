// The arithmetic of the calibration tools, against the worked numbers of the
// tools' documentation and the faults they must not pass on.
#include "CalculateLoadCellGain.h"
#include "DynoPhysics.h"
#include "CalibrateInertiaFallingMass.h"
#include "CalibrateInertiaHardBraking.h"
#include "EngineFactorDialog.h"
#include "InertiaExperimentRun.h"
#include "InertiaFit.h"
#include "LossModelCalculator.h"
#include "OneAxleWheelSet.h"
#include "RecordArrival.h"
#include "RCPulseWizard.h"
#include "RollerLossModelWizard.h"
#include "SensorWizard.h"
#include "SettingsWizards.h"
#include "SimulatedScenario.h"
#include "SimulatedVehiclePlant.h"

#include <QTest>

#include <cmath>
#include <limits>

class TestWizardCalculations : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void fallingMass();
    void fallingMassSkipsSamplesThatCannotBeAverage();
    void hardBraking();
    void inertiaFit();
    void inertiaFromTheLawsOfMotion();
    void samplesNearLostRecords();
    void lossModelTextAndEvaluation();
    void automaticStage();
    void temperatureSensors();
    void loadCellGain();
    void rcPulse_data();
    void rcPulse();
    void rollerLossModel();
    void wheelSetAndEngineFactor();
    void knockAndStepper();
    void fallingMassOnTheSimulatedDyno();
};

void TestWizardCalculations::fallingMass()
{
    // M = 10 kg, r = 0.2 m, α = 5 rad/s², no brake torque, no losses: a = 1 m/s²;
    // the weight r·M·g = 19.6133 N·m (standard gravity) drives J + M·r²,
    // J = 19.6133 / 5 − 0.4 = 3.52266 kg·m².
    const QList<double> model{0, 0, 0};
    using S = CalibrateInertiaFallingMass::Sample;
    const auto times = [](const S& s, int n) { return QList<S>(n, s); };
    auto r = CalibrateInertiaFallingMass::compute({S{5, 10, 0, 2}, S{5, 20, 0, 4}, S{5, 15, 0, 3}}, model, 10, 0.2);
    QCOMPARE(r.fit.used, 3);
    QVERIFY(std::abs(r.inertia - 3.52266) < 1e-12);
    // A model of three zeros gives no loss torque: the report says so.
    QVERIFY(!r.plausible);
    QVERIFY(r.report.endsWith(QStringLiteral("\nLoss model not loaded or invalid")));
    QVERIFY(r.report.startsWith(QString(80, QLatin1Char('#'))));

    // With losses it is plausible. A sample with no acceleration weighs
    // nothing in the fit: it is left out as an outlier, the rest still fit.
    r = CalibrateInertiaFallingMass::compute(times(S{5, 10, 0, 2}, 3), {0, 1, 0}, 10, 0.2);
    QVERIFY2(r.plausible, qPrintable(r.report));
    r = CalibrateInertiaFallingMass::compute(times(S{5, 10, 0, 2}, 10) + QList<S>{S{0, 10, 0, 2}}, {0, 1, 0}, 10,
                                             0.2);
    QVERIFY2(r.plausible, qPrintable(r.report));
    QCOMPARE(r.fit.outliers, 1);
    // The loss torque (1 W per m/s at 2 m/s and 10 rad/s: 0.2 N·m) is
    // subtracted from the weight's: J = (19.6133 − 0.2) / 5 − 0.4.
    QVERIFY(std::abs(r.inertia - 3.48266) < 1e-12);
    // One or two samples are no fit.
    r = CalibrateInertiaFallingMass::compute(times(S{5, 10, 0, 2}, 2), {0, 1, 0}, 10, 0.2);
    QVERIFY(!r.plausible);
    QVERIFY2(r.reason.contains(QStringLiteral("too few samples")), qPrintable(r.reason));
    // A brake that holds more than the rope pulls gives a negative inertia:
    // not offered.
    r = CalibrateInertiaFallingMass::compute(times(S{5, 10, 30, 2}, 3), {0, 1, 0}, 10, 0.2);
    QVERIFY(!r.plausible);
    QCOMPARE(r.reason, QStringLiteral("Calculated inertia is negative !!"));
    // Faster than free fall is implausible.
    r = CalibrateInertiaFallingMass::compute(times(S{60, 10, 0, 2}, 3), {0, 1, 0}, 10, 0.2);
    QVERIFY(!r.plausible);
    // The text names the limit the check uses.
    QVERIFY2(r.report.endsWith(QStringLiteral("exceeded g=9.80665m/s² !!")), qPrintable(r.report.right(60)));
}

void TestWizardCalculations::fallingMassSkipsSamplesThatCannotBeAverage()
{
    using S = CalibrateInertiaFallingMass::Sample;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A standing roller (ω = 0: infinite loss torque), a NaN or infinite
    // brake torque and an infinite acceleration would pass every check (NaN
    // < 0 is false) and make the fit NaN.
    auto r = CalibrateInertiaFallingMass::compute({S{5, 0, 0, 0}, S{5, 10, nan, 2}, S{5, 10, 0, 2}, S{5, -3, 0, 2},
                                                   S{5, 10, inf, 2}, S{inf, 10, 0, 2}, S{5, 10, 0, 2}, S{5, 10, 0, 2}},
                                                  {0, 1, 0}, 10, 0.2);
    QCOMPARE(r.skipped, 5);
    QCOMPARE(r.fit.used, 3);
    QVERIFY(std::isfinite(r.inertia));
    QVERIFY(r.plausible);
    QVERIFY(r.report.contains(QStringLiteral("5 samples skipped")));
    // Nothing usable: nothing is offered.
    r = CalibrateInertiaFallingMass::compute({S{5, 0, 0, 0}}, {0, 1, 0}, 10, 0.2);
    QVERIFY(!r.plausible);
    QVERIFY(std::isnan(r.inertia));
}

void TestWizardCalculations::hardBraking()
{
    using S = CalibrateInertiaHardBraking::Sample;
    const auto times = [](const S& s, int n) { return QList<S>(n, s); };
    // τb = 200 N·m, α = −40 rad/s², no losses, Jd_old = 1, Jr_old = 3.
    auto r = CalibrateInertiaHardBraking::compute(times(S{-40, 50, 200, 10}, 3), {}, 1.0, 3.0);
    QCOMPARE(r.total, 5.0);
    QCOMPARE(r.roller, 4.0);
    QCOMPARE(r.drivetrain, 2.0);
    QVERIFY(r.reason.isEmpty());
    // A sample that does not decelerate is left out.
    r = CalibrateInertiaHardBraking::compute(QList<S>{S{0, 50, 200, 10}} + times(S{-40, 50, 200, 10}, 3), {}, 1.0,
                                             3.0);
    QCOMPARE(r.notDecelerating, 1);
    QCOMPARE(r.total, 5.0);
    r = CalibrateInertiaHardBraking::compute({S{0, 50, 200, 10}}, {}, 1.0, 3.0);
    QVERIFY(std::isnan(r.roller));
    QVERIFY(!r.reason.isEmpty());
    // Losses decelerate too: the brake alone did less. 1000 W at 50 rad/s is 20 N·m.
    r = CalibrateInertiaHardBraking::compute(times(S{-40, 50, 200, 10}, 3), {0, 100, 0}, 1.0, 3.0);
    QVERIFY(std::abs(r.total - (200.0 + 20.0) / 40.0) < 1e-12);
    QVERIFY(r.reason.isEmpty());
    // Nothing decelerates, or the brake pushed: nothing is offered, and why.
    r = CalibrateInertiaHardBraking::compute({S{0, 50, 200, 10}, S{3, 50, 200, 10}}, {}, 0.0, 0.0);
    QCOMPARE(r.notDecelerating, 2);
    QCOMPARE(r.fit.used, 0);
    QVERIFY(r.reason.contains(QStringLiteral("did not decelerate")));
    r = CalibrateInertiaHardBraking::compute(times(S{-40, 50, -200, 10}, 3), {}, 0.0, 0.0);
    QVERIFY(r.total < 0);
    QVERIFY(r.reason.contains(QStringLiteral("not positive")));
}

// The fit itself: a near-zero acceleration among good samples, samples of
// two inertias mixed, and noise too large for the torque.
void TestWizardCalculations::inertiaFit()
{
    // 4 kg·m², 50 samples from −10 to −40 rad/s² with 0.5 % noise on the torque.
    QList<double> alpha, torque;
    for (int i = 0; i < 50; ++i) {
        alpha.append(-10.0 - 30.0 * i / 49.0);
        torque.append(4.0 * alpha.last() * (1.0 + 0.005 * std::sin(1.7 * i)));
    }
    InertiaFit f = InertiaFit::fit(alpha, torque);
    QVERIFY2(f.ok(), qPrintable(f.reason));
    QVERIFY(std::abs(f.inertia - 4.0) < 0.01);
    QCOMPARE(f.outliers, 0);
    QVERIFY(f.relativeScatter > 0.001 && f.relativeScatter < 0.01);
    // One sample's acceleration read as 1e-4 rad/s²: as a ratio it would be
    // −1.3e6 kg·m²; in the fit it is an outlier and the rest keep 4 kg·m².
    QList<double> glitch = alpha;
    glitch[20] = -1e-4;
    f = InertiaFit::fit(glitch, torque);
    QVERIFY2(f.ok(), qPrintable(f.reason));
    QCOMPARE(f.outliers, 1);
    QVERIFY(std::abs(f.inertia - 4.0) < 0.01);
    QCOMPARE(f.residuals.size(), alpha.size());
    QVERIFY(std::abs(f.residuals.at(20) - torque.at(20)) < 1e-3 * std::abs(torque.at(20)));
    // Half the samples from 6 kg·m²: no one inertia, and it says so.
    QList<double> mixed = torque;
    for (int i = 0; i < 50; i += 2)
        mixed[i] = 6.0 * alpha.at(i);
    f = InertiaFit::fit(alpha, mixed);
    QVERIFY(!f.ok());
    QVERIFY2(f.reason.contains(QStringLiteral("do not follow one inertia"))
                 || f.reason.contains(QStringLiteral("scatter")),
             qPrintable(f.reason));
    // Noise of 30 % of the torque: refused for its scatter.
    QList<double> noisy = torque;
    for (int i = 0; i < 50; ++i)
        noisy[i] *= 1.0 + 0.3 * std::sin(2.3 * i);
    f = InertiaFit::fit(alpha, noisy);
    QVERIFY(!f.ok());
    QVERIFY2(f.reason.contains(QStringLiteral("scatter")), qPrintable(f.reason));
    // No acceleration at all.
    f = InertiaFit::fit(QList<double>(5, 0.0), QList<double>(5, 10.0));
    QVERIFY(!f.ok());
    QVERIFY(std::isnan(f.inertia) || !f.ok());
}

// Samples made from the laws of motion of the two experiments with a known
// inertia: each tool must give that inertia back exactly, whatever inertias
// the run was recorded with (the old estimate divided the losses by them,
// and a fresh dyno stores 0).
void TestWizardCalculations::inertiaFromTheLawsOfMotion()
{
    // Standard gravity (the falling mass's weight is M·g with this g).
    constexpr double g = 9.80665;
    constexpr double J = 10.0;
    constexpr double r = 0.25;
    constexpr double M = 20.0;
    // Loss power over road speed: 3 W/(m/s) + 0.4 W/(m/s)² + 0.02 W/(m/s)³.
    const QList<double> model{0.0, 3.0, 0.4, 0.02};
    const auto lossTorque = [&](double w) {
        const double v = w * r;
        return (3.0 * v + 0.4 * v * v + 0.02 * v * v * v) / w;
    };
    // Falling mass: (J + M r²) α = r M g − τb − T.
    QList<CalibrateInertiaFallingMass::Sample> drop;
    for (double w = 2.0; w <= 60.0; w += 2.0) {
        const double brake = 0.5 + 0.01 * w;
        const double alpha = (r * M * g - brake - lossTorque(w)) / (J + M * r * r);
        drop.append({alpha, w, brake, w * r});
    }
    const auto fall = CalibrateInertiaFallingMass::compute(drop, model, M, r);
    QVERIFY2(fall.plausible, qPrintable(fall.report));
    QVERIFY2(std::abs(fall.inertia - J) < 1e-9 * J, qPrintable(QString::number(fall.inertia)));
    QCOMPARE(fall.fit.outliers, 0);
    for (double residual : fall.fit.residuals)
        QVERIFY(std::abs(residual) < 1e-9 * r * M * g);
    // One glitch of the acceleration, a little below zero: the fit leaves it
    // out, and the checks judge the samples the fit used, so the result
    // stands and the glitch is in neither extreme of the report.
    QList<CalibrateInertiaFallingMass::Sample> glitch = drop;
    glitch[12].alpha = -1e-4;
    const auto withGlitch = CalibrateInertiaFallingMass::compute(glitch, model, M, r);
    QVERIFY2(withGlitch.plausible, qPrintable(withGlitch.report));
    QCOMPARE(withGlitch.fit.outliers, 1);
    QVERIFY(!withGlitch.fit.kept.at(12));
    QVERIFY2(std::abs(withGlitch.inertia - J) < 1e-9 * J, qPrintable(QString::number(withGlitch.inertia)));
    QVERIFY2(!withGlitch.report.contains(QStringLiteral("-2.5e-05")), qPrintable(withGlitch.report));
    // A sample the fit keeps still refuses a negative acceleration.
    QList<CalibrateInertiaFallingMass::Sample> slowing;
    for (double w = 60.0; w >= 2.0; w -= 2.0) {
        const double brake = 55.0 + 0.01 * w;
        slowing.append({(r * M * g - brake - lossTorque(w)) / (J + M * r * r), w, brake, w * r});
    }
    const auto slowed = CalibrateInertiaFallingMass::compute(slowing, model, M, r);
    QVERIFY(!slowed.plausible);
    QCOMPARE(slowed.reason, QStringLiteral("minimum linear acceleration was negative !!"));

    // Hard braking: J α = −τb − T; the drivetrain's share is read from the run.
    QList<CalibrateInertiaHardBraking::Sample> braking;
    for (double w = 60.0; w >= 2.0; w -= 2.0)
        braking.append({-(60.0 + lossTorque(w)) / J, w, 60.0, w * r});
    struct Stored {
        double drivetrain, roller;
    };
    for (const Stored& stored : {Stored{0.0, 0.0}, Stored{0.0, 0.1}, Stored{0.0, 3.0}, Stored{2.0, 8.0}}) {
        const auto b = CalibrateInertiaHardBraking::compute(braking, model, stored.drivetrain, stored.roller);
        QVERIFY2(std::abs(b.total - J) < 1e-9 * J, qPrintable(QString::number(b.total)));
        QVERIFY(std::abs(b.roller - (J - stored.drivetrain)) < 1e-9 * J);
        QVERIFY(std::abs(b.drivetrain - (J - stored.roller)) < 1e-9 * J);
        QVERIFY(b.reason.isEmpty());
    }
}

void TestWizardCalculations::samplesNearLostRecords()
{
    // 0.1 s apart from 0 to 3 s; 0.2 s of records lost before the record of
    // 1.5 s, so the first record after the gap is at 1.5 s and the stretch
    // the recalculation bridges runs from 1.3 s.
    QList<double> time;
    for (int i = 0; i <= 30; ++i)
        time.append(0.1 * i);
    TimeGap gap;
    gap.index = 13;
    gap.time = 1.5;
    gap.seconds = 0.2;
    const double reach = InertiaExperimentRun::gapReach;
    QCOMPARE(reach, 0.5);
    QList<bool> near = InertiaExperimentRun::nearLostRecords(time, 0, 31, {gap});
    for (int i = 0; i <= 30; ++i)
        QVERIFY2(near.at(i) == (i >= 8 && i <= 20), qPrintable(QString::number(i)));
    // A selection from 1.8 s: its first samples are flagged, counted from the selection.
    near = InertiaExperimentRun::nearLostRecords(time, 18, 5, {gap});
    QCOMPARE(near, (QList<bool>{true, true, true, false, false}));
    // Two gaps; none; an empty selection.
    TimeGap late = gap;
    late.time = 2.9;
    late.seconds = 0.05;
    near = InertiaExperimentRun::nearLostRecords(time, 0, 31, {gap, late});
    QCOMPARE(near.count(true), 13 + 7);
    // Its place open across 0.25 s of records held back with it: flagged to
    // where it may have been.
    TimeGap open = gap;
    open.uncertainSeconds = 0.25;
    near = InertiaExperimentRun::nearLostRecords(time, 0, 31, {open});
    for (int i = 0; i <= 30; ++i)
        QVERIFY2(near.at(i) == (i >= 8 && i <= 22), qPrintable(QString::number(i)));
    QCOMPARE(InertiaExperimentRun::nearLostRecords(time, 0, 31, {}).count(true), 0);
    QVERIFY(InertiaExperimentRun::nearLostRecords(time, 5, 0, {gap}).isEmpty());
}

void TestWizardCalculations::lossModelTextAndEvaluation()
{
    const QList<double> model{10, 2, 0.5, 0, 0};
    QCOMPARE(LossModelCalculator::printLossModelString(&model),
             QStringLiteral("Loss(x) = 10.000000 +2.00E+00 * v +5.00E-01 * v² +0.00E+00 * v³ +0.00E+00 * v<sup>4</sup>"));
    const QList<double> empty;
    QCOMPARE(LossModelCalculator::printLossModelString(&empty),
             QStringLiteral("Loss(x) = 0.000000 +0.00E+00 * v +0.00E+00 * v² +0.00E+00 * v³ +0.00E+00 * v<sup>4</sup>"));
    QCOMPARE(DynoPhysics::lossPolynomial({10, 2}, 5.0), 0.0);
    QCOMPARE(DynoPhysics::lossPolynomial({10, 2, 0.5}, 2.0), 16.0);
    QCOMPARE(DynoPhysics::lossPolynomial({0, 0, 0, 1, 1}, 2.0), 24.0);
}

void TestWizardCalculations::automaticStage()
{
    // A coast-down from 30 m/s, 1 m/s per sample: the stage runs from the
    // last sample above 21 m/s to the last one above 3 m/s.
    QList<double> speed;
    QList<double> loss;
    for (int i = 0; i <= 30; ++i) {
        speed.append(30 - i);
        loss.append(i < 2 ? std::nan("") : 1.0);
    }
    auto [start, end] = LossModelCalculator::findStage(speed, loss, 30, 0.7);
    QCOMPARE(start, 8);
    QCOMPARE(end, 26);
    // A run that ends above the start fraction sets both on its last sample.
    std::tie(start, end) = LossModelCalculator::findStage({10, 20, 30, 29}, {1, 1, 1, 1}, 30, 0.7);
    QCOMPARE(start, 3);
    QCOMPARE(end, 3);
    std::tie(start, end) = LossModelCalculator::findStage({0, 0, 0}, {1, 1, 1}, 0, 0.7);
    QCOMPARE(start, -1);

    // The coast-down that stays above the start fraction, at 10 samples a
    // second: a pull (negative loss) for 5 s from sample 0, then a coast.
    const auto coast = [](int coastSamples, int pullAgain) {
        QList<double> v;
        QList<double> l;
        for (int i = 0; i < 50; ++i) {
            v.append(10 + i);
            l.append(-5.0);
        }
        for (int i = 0; i < coastSamples; ++i) {
            v.append(59 - 0.1 * i);
            l.append(2.0);
        }
        for (int i = 0; i < pullAgain; ++i) {
            v.append(v.last() + 1);
            l.append(-5.0);
        }
        return std::make_pair(v, l);
    };
    const struct {
        int coastSamples;
        int pullAgain;
        int start;
        int end;
    } cases[] = {{50, 0, 70, 99},      // to the run's end: two seconds off its start only
                 {60, 20, 70, 99},     // a pull again: two seconds off its start, one off its end
                 {39, 0, -1, -1},      // under two seconds left
                 {0, 0, -1, -1}};      // no coast at all
    for (const auto& c : cases) {
        const auto [v, l] = coast(c.coastSamples, c.pullAgain);
        std::tie(start, end) = LossModelCalculator::findCoastStage(v, l, 59, 10.0);
        QCOMPARE(start, c.start);
        QCOMPARE(end, c.end);
    }
    // A run started while the roller coasted: the tail of that coast (6 s)
    // before the pull outlasts the head of the next one (2.5 s) at its end.
    auto [v, l] = coast(25, 0);
    for (int i = 0; i < 60; ++i) {
        v.prepend(70 - 0.1 * i);
        l.prepend(2.0);
    }
    std::tie(start, end) = LossModelCalculator::findCoastStage(v, l, 70, 10.0);
    QCOMPARE(start, 20);
    QCOMPARE(end, 49);
}

void TestWizardCalculations::temperatureSensors()
{
    const NTCCharacteristic bosch = SensorWizard::builtInPresets().value(QStringLiteral("Bosch NTC M12"));
    const auto c = SensorWizard::steinhartHart(bosch);
    QVERIFY(std::abs(c.A - 1.3031e-3) < 1e-7);
    QVERIFY(std::abs(c.B - 2.5886e-4) < 1e-8);
    QVERIFY(std::abs(c.C - 1.7093e-7) < 1e-11);
    const double inf = std::numeric_limits<double>::infinity();
    const QList<QPointF> raw = SensorWizard::rawCharacteristic(false, c, inf, 2200, inf);
    QCOMPARE(raw.size(), 4801);
    QVERIFY(std::abs(raw.first().y() - 435.3) < 0.1);
    QVERIFY(std::abs(raw.at(2400).y() - 296.4) < 0.1);
    QVERIFY(std::abs(raw.last().y() - 218.9) < 0.1);
    // The points in reverse order give a negative B.
    NTCCharacteristic reversed = bosch;
    std::swap(reversed.T1, reversed.T3);
    QVERIFY(SensorWizard::steinhartHart(reversed).B < 0);

    QCOMPARE(SensorWizard::temperatureFromResistancePT100(100), 273.15);
    QVERIFY(std::abs(SensorWizard::temperatureFromResistancePT100(138.51) - 373.16) < 0.01);
    QVERIFY(std::abs(SensorWizard::temperatureFromResistancePT100(80) - 221.21) < 0.01);
    QVERIFY(std::isnan(SensorWizard::temperatureFromResistancePT100(1e6)));
}

void TestWizardCalculations::loadCellGain()
{
    QCOMPARE(CalculateLoadCellGain::gain(2, 500, 0.5, 2, 0, 0), 1226250.0);
    QVERIFY(std::abs(CalculateLoadCellGain::gain(1, 500, 0.5, 2, 10, 106) - 1.156840) < 1e-6);
}

void TestWizardCalculations::rcPulse_data()
{
    QTest::addColumn<int>("slider");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("duty");
    QTest::newRow("1 ms at 50 Hz") << 0 << 50.0 << 0.95;
    QTest::newRow("2 ms at 50 Hz") << 100 << 50.0 << 0.90;
    QTest::newRow("1.5 ms at 50 Hz") << 50 << 50.0 << 0.925;
    QTest::newRow("2 ms at 100 Hz") << 100 << 100.0 << 0.8;
}

void TestWizardCalculations::rcPulse()
{
    QFETCH(int, slider);
    QFETCH(double, frequency);
    QFETCH(double, duty);
    QVERIFY(std::abs(RCPulseWizard::dutyCycle(RCPulseWizard::pulseOf(slider), frequency) - duty) < 1e-12);
    QCOMPARE(RCPulseWizard::workingFrequency(1000), 100.0);
    QCOMPARE(RCPulseWizard::workingFrequency(20), 40.0);
    QCOMPARE(RCPulseWizard::workingFrequency(40), 40.0);
    QCOMPARE(RCPulseWizard::workingFrequency(50), 50.0);
}

void TestWizardCalculations::rollerLossModel()
{
    const QList<double> out = RollerLossModelWizard::convert({10, 2, 0.5, 0, 0}, 0.2, 2, 1);
    const QList<double> expected{5, 0.2, 0.01, 0, 0};
    QCOMPARE(out.size(), 5);
    for (int k = 0; k < 5; ++k)
        QVERIFY(std::abs(out.at(k) - expected.at(k)) < 1e-12);
    QCOMPARE(RollerLossModelWizard::convert({}, 0.2, 1, 1), (QList<double>{0, 0, 0, 0, 0}));
}

void TestWizardCalculations::wheelSetAndEngineFactor()
{
    const auto m = OneAxleWheelSet::model(200, 40, 17);
    QVERIFY(std::abs(m.diameter - 0.5918) < 1e-9);
    QVERIFY(std::abs(m.wheelInertia - 0.921) < 0.001);
    const double set = 2 * m.wheelInertia;
    QVERIFY(std::abs(set - 1.843) < 0.001);
    QVERIFY(std::abs(set / std::pow(m.diameter / 2, 2) - 21.05) < 0.01);
    QVERIFY(std::abs(set * std::pow(0.5 / m.diameter, 2) - 1.315) < 0.001);

    QVERIFY(std::abs(EngineFactorDialog::factor(60, 1) - 1.02) < 1e-12);
    QCOMPARE(EngineFactorDialog::factor(60, 2), 0.2);
    QCOMPARE(EngineFactorDialog::factor(100, 1.5), 1.2);
}

void TestWizardCalculations::knockAndStepper()
{
    QVERIFY(std::abs(SettingsWizards::diameterFromKnockFrequency(10000) - 0.0573) < 0.0001);
    QVERIFY(std::abs(SettingsWizards::knockFrequencyFromDiameter(0.1) - 5729.6) < 0.1);
    QCOMPARE(SettingsWizards::stepperAdjustWord(2, -1), 0x0200FFFFu);
    QCOMPARE(SettingsWizards::stepperAdjustWord(0, 5), 5u);
}

void TestWizardCalculations::fallingMassOnTheSimulatedDyno()
{
    // 10 kg on 2 m of rope over a 0.5 m roller of 5 kg·m², nothing else.
    QString error;
    const SimulatedScenario scenario = SimulatedScenario::fromText(
        QStringLiteral("rollers 1\nroller_diameter 0.5\nroller_inertia 5\nvehicle_inertia 0\nconstant_torque 0\n"
                       "noise 0\nfalling_mass 10\nfalling_mass_drop 2\n"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(scenario.fallingMass, 10.0);
    SimulatedVehiclePlant plant(scenario, 3);
    class Discard : public SimulatedPlant::FrameSink
    {
    public:
        void push(uint8_t, uint32_t) override {}
    } sink;
    plant.start(0);
    const double r = 0.25;
    const double alpha = r * 10 * 9.80665 / (5.0 + 10 * r * r);
    plant.advance(500000, sink);
    QVERIFY(std::abs(plant.rollerSpeed(0) - alpha * 0.5) < 1e-9 * alpha);
    // Off the rope after 2 m (θ = 8 rad): the roller keeps the speed it had.
    const double tOff = std::sqrt(2.0 * (2.0 / r) / alpha);
    plant.advance(int64_t((tOff + 1.0) * 1e6), sink);
    const double off = plant.rollerSpeed(0);
    QVERIFY(std::abs(off - alpha * tOff) < 0.01 * alpha * tOff);
    plant.advance(int64_t((tOff + 3.0) * 1e6), sink);
    QCOMPARE(plant.rollerSpeed(0), off);
}

QTEST_MAIN(TestWizardCalculations)
#include "tst_wizard_calculations.moc"
