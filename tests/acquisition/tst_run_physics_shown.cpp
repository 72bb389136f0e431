// The run thread's engine and peak figures against the physics of a
// synthetic drive: the engine speed from the vehicle parameter (samples at
// the vehicle's irregular pace, in quarter rpm, read a little after they were
// taken) gives the engine's true acceleration and power, a roller driven by
// it its true acceleration and power, and the live peak of
// the wheel power is the peak of what the power display shows.
#include "ActiveProjectSnapshot.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "DynoSettingsSnapshot.h"
#include "HwInfo.h"
#include "VehicleParamId.h"
#include "RunChannel.h"
#include "RunThreadFixture.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr double rpm = 2.0 * M_PI / 60.0; // rad/s per rpm

double written(ChannelId id, int index = 0)
{
    const RunChannel* c = theChannels.getChannel(id, index);
    return c ? c->getLastSample() : std::nan("");
}

double shown(ChannelId id, int index = 0)
{
    const RunChannel* c = theChannels.getChannel(id, index);
    return c ? c->getValue() : std::nan("");
}

// Sets a channel's display low-pass (time constant in s), as an edit of its
// set-up does; returns the one it had.
double setDisplayFilter(ChannelId id, double timeConstant)
{
    RunChannel* c = theChannels.getChannel(id, 0);
    const double before = c->setup->filter;
    c->setup->filter = timeConstant;
    emit c->setup->signal_setupChanged();
    return before;
}

} // namespace

class TestRunPhysicsShown : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void engineFromTheVehicleFollowsTheWheels();
    void engineFromTheVehicleStanding();
    void engineFromTheVehicleShownSmoothly();
    void rollerFromTheVehicleAccelerates();
    void wheelPowerPeakIsThePeakShown();
    void standingRollerHasNoPower();
    void vehicleValueReadAsReceived();
    void silentVehicleIsNotLive();

private:
    // Every roller standing with no brake torque (run thread).
    void allRollersAtRest(qint64 t);
    std::unique_ptr<RunThreadFixture> fixture;
};

void TestRunPhysicsShown::initTestCase()
{
    fixture = std::make_unique<RunThreadFixture>(3);
    QVERIFY(fixture->start());
    QVERIFY(fixture->setRollerDyno(10.0));
    fixture->setSetting(DynoSettingId_lossFromLoadFactor, 0, 0.0);
    fixture->feed({}); // a block: the thread takes the settings
    const std::shared_ptr<const DynoSettingValues> settings = theDynoSettingsSnapshot.current();
    QVERIFY(settings);
    // No loss model anywhere: the power is the inertias' alone.
    QVERIFY(settings->internalLossModel.size() < 3 && settings->speedLossModel.size() < 3);
    for (int j = 0; j < theHwInfo.rollers; ++j)
        QVERIFY(settings->rollers[j].lossModel.size() < 3);
}

void TestRunPhysicsShown::cleanupTestCase()
{
    theActiveProjectSnapshot.clear();
    fixture.reset();
}

void TestRunPhysicsShown::allRollersAtRest(qint64 t)
{
    for (int j = 0; j < theHwInfo.rollers; ++j) {
        theChannels.getChannel(ChannelId_rollerBrakesTorque, j)->setDataWithoutFilter(0.0, t);
        fixture->thread->propagateSpeedDataToRoller(j, 0.0, 0.0, t);
    }
}

// A car in one gear pulling on roller 1: the wheels' shaft gains 8 rad/s²,
// the engine (gear and tyre 2.54 times faster) about 20 rad/s². The vehicle
// reports its engine speed in quarter rpm, 20 ms after it was taken, at
// intervals of 3 to 37 ms; the rollers every 10 ms. Truth: the engine turns
// at G·ω, gains G·α, and its power is what the roller's inertia takes plus
// what the engine's own inertia takes, I·α·ω + J·(G·α)·(G·ω).
void TestRunPhysicsShown::engineFromTheVehicleFollowsTheWheels()
{
    constexpr double gear = 3.2 * 0.25 / 0.315;
    constexpr double rollerInertia = 10.0;
    constexpr double engineInertia = 0.15;
    constexpr double alpha = 8.0;    // rad/s², roller shaft
    constexpr double omega0 = 40.0;  // rad/s at the start
    constexpr qint64 latencyMs = 20;
    const qint64 intervals[] = {3, 4, 37, 5, 31, 12, 3};

    ActiveProjectValues project;
    project.active = true;
    project.engineInertia = engineInertia;
    theActiveProjectSnapshot.publish(project);
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 4);
    fixture->feed({});

    struct Worst {
        double acceleration = 0.0; // relative
        double power = 0.0;
        double speed = 0.0;
        int samples = 0;
    } worst;
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([&] {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        allRollersAtRest(start - 1000);
        auto wheel = [&](qint64 t) { return omega0 + alpha * double(t - start) * 1e-3; };
        qint64 nextRoller = start;
        qint64 nextVehicle = start + 1;
        int i = 0;
        while (nextRoller < start + 4000 || nextVehicle < start + 4000) {
            qint64 t;
            if (nextRoller <= nextVehicle) {
                t = nextRoller;
                thread->propagateSpeedDataToRoller(0, wheel(t), alpha, t);
                nextRoller += 10;
            } else {
                t = nextVehicle;
                const double engineRpm = gear * wheel(t - latencyMs) / rpm;
                thread->slot_newEngineSpeedVPData(std::round(engineRpm * 4.0) / 4.0 * rpm, t);
                nextVehicle += intervals[i++ % std::size(intervals)];
            }
            if (t < start + 1000) // the ratio learnt over the first second
                continue;
            const double w = wheel(t);
            const double engineAlpha = gear * alpha;
            const double power = rollerInertia * alpha * w + engineInertia * engineAlpha * gear * w;
            worst.acceleration = std::max(
                worst.acceleration, std::abs(written(ChannelId_engineRotationalAcceleration) / engineAlpha - 1.0));
            worst.power = std::max(worst.power, std::abs(written(ChannelId_enginePower) / power - 1.0));
            worst.speed = std::max(worst.speed, std::abs(written(ChannelId_engineSpeed) / (gear * w) - 1.0));
            ++worst.samples;
        }
    });
    theActiveProjectSnapshot.clear();
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 0);
    fixture->feed({});

    QVERIFY(worst.samples > 300);
    QVERIFY2(worst.speed < 0.01, qPrintable(QString::number(worst.speed)));
    QVERIFY2(worst.acceleration < 0.05, qPrintable(QString::number(worst.acceleration)));
    QVERIFY2(worst.power < 0.05, qPrintable(QString::number(worst.power)));
}

// The same pull as the vehicle's samples reach the run thread: read by the
// adapter's thread up to 10 ms before the run thread dated its last roller
// sample, they arrive after it. The engine power the display shows is the
// written one through its low-pass: for power rising on a line, the line
// τ late. A sample dated before the channel's last one restarts the low-pass
// at the unfiltered value, so the shown engine power would run τ·dP/dt
// ahead of the wheel power shown beside it at every such sample.
void TestRunPhysicsShown::engineFromTheVehicleShownSmoothly()
{
    constexpr double gear = 3.2 * 0.25 / 0.315;
    constexpr double rollerInertia = 10.0;
    constexpr double engineInertia = 0.15;
    constexpr double alpha = 8.0;   // rad/s², roller shaft
    constexpr double omega0 = 40.0; // rad/s at the start
    constexpr double tau = 0.5;     // s, the engine power's display low-pass
    const qint64 intervals[] = {3, 4, 37, 5, 31, 12, 3};

    ActiveProjectValues project;
    project.active = true;
    project.engineInertia = engineInertia;
    theActiveProjectSnapshot.publish(project);
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 4);
    const double filterBefore = setDisplayFilter(ChannelId_enginePower, tau);
    fixture->feed({});

    double worst = 0.0;
    int samples = 0;
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([&] {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        allRollersAtRest(start - 1000);
        auto wheel = [&](double t) { return omega0 + alpha * (t - double(start)) * 1e-3; };
        // (I + J·G²)·α·ω: what the roller's and the engine's inertia take.
        auto power = [&](double t) { return (rollerInertia + engineInertia * gear * gear) * alpha * wheel(t); };
        qint64 nextVehicle = start + 1;
        int i = 0;
        for (qint64 t = start; t < start + 4000; t += 10) {
            thread->propagateSpeedDataToRoller(0, wheel(double(t)), alpha, t);
            // Read since the last roller sample, handed over after it.
            while (nextVehicle <= t) {
                const qint64 read = nextVehicle;
                const double engineRpm = gear * wheel(double(read)) / rpm;
                thread->slot_newEngineSpeedVPData(std::round(engineRpm * 4.0) / 4.0 * rpm, read);
                nextVehicle += intervals[i++ % std::size(intervals)];
            }
            if (t < start + 2000) // the ratio learnt, the low-pass settled
                continue;
            const double expected = power(double(t) - tau * 1000.0);
            const double off = std::abs(shown(ChannelId_enginePower) / expected - 1.0);
            worst = std::isnan(off) || std::isnan(worst) ? std::nan("") : std::max(worst, off);
            ++samples;
        }
    });
    setDisplayFilter(ChannelId_enginePower, filterBefore);
    theActiveProjectSnapshot.clear();
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 0);
    fixture->feed({});

    QVERIFY(samples > 150);
    QVERIFY2(worst < 0.015, qPrintable(QString::number(worst)));
}

// Standing, the wheels say nothing of the engine: the engine speed is the
// vehicle's, and an idle that flickers by a quarter rpm every few ms is no
// acceleration (a difference over 3 ms makes it ±8.7 rad/s²).
void TestRunPhysicsShown::engineFromTheVehicleStanding()
{
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 4);
    fixture->feed({});
    double largest = 0.0;
    double lastSpeed = 0.0;
    double lastAcceleration = std::nan("");
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([&] {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        allRollersAtRest(start);
        for (int k = 0; k < 600; ++k) {
            const double idle = (k % 2 ? 850.25 : 850.0) * rpm;
            thread->slot_newEngineSpeedVPData(idle, start + 1 + 3 * k);
            lastSpeed = written(ChannelId_engineSpeed);
            lastAcceleration = written(ChannelId_engineRotationalAcceleration);
            if (k > 100)
                largest = std::max(largest, std::abs(lastAcceleration));
        }
    });
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 0);
    fixture->feed({});
    QVERIFY2(std::abs(lastSpeed / (850.125 * rpm) - 1.0) < 1e-3, qPrintable(QString::number(lastSpeed / rpm)));
    QVERIFY(std::isfinite(lastAcceleration));
    QVERIFY2(largest < 1.0, qPrintable(QString::number(largest)));
}

// A roller whose speed is the vehicle parameter's: the shaft gains 20 rad/s²
// from 100 rad/s, reported in quarter rpm, 20 ms late, at intervals of 3 to
// 37 ms. Truth: it gains 20 rad/s² and takes I·α·ω; a difference of two
// samples 3 ms apart says 0 or 8.7 rad/s², 37 ms apart anything near 20.
void TestRunPhysicsShown::rollerFromTheVehicleAccelerates()
{
    constexpr double rollerInertia = 10.0;
    constexpr double alpha = 20.0;
    constexpr double omega0 = 100.0;
    constexpr qint64 latencyMs = 20;
    const qint64 intervals[] = {3, 4, 37, 5, 31, 12, 3};
    fixture->setSetting(DynoSettingId_rollerSpeedSource, 0, 2);
    fixture->feed({});

    struct Worst {
        double acceleration = 0.0; // relative
        double rollerPower = 0.0;
        double wheelPower = 0.0;
        int samples = 0;
    } worst;
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([&] {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        allRollersAtRest(start - 1000);
        auto shaft = [&](qint64 t) { return omega0 + alpha * double(t - start) * 1e-3; };
        qint64 t = start + 1;
        for (int i = 0; t < start + 4000; t += intervals[i++ % std::size(intervals)]) {
            thread->slot_newEngineSpeedVPData(std::round(shaft(t - latencyMs) / rpm * 4.0) / 4.0 * rpm, t);
            if (t < start + 500) // the filters settle
                continue;
            const double power = rollerInertia * alpha * shaft(t);
            worst.acceleration = std::max(
                worst.acceleration, std::abs(written(ChannelId_rollerRotationalAcceleration) / alpha - 1.0));
            worst.rollerPower = std::max(worst.rollerPower, std::abs(written(ChannelId_rollerPower) / power - 1.0));
            worst.wheelPower =
                std::max(worst.wheelPower, std::abs(written(ChannelId_dynoOnWheelsPower) / power - 1.0));
            ++worst.samples;
        }
    });
    fixture->setSetting(DynoSettingId_rollerSpeedSource, 0, 0);
    fixture->feed({});

    QVERIFY(worst.samples > 200);
    QVERIFY2(worst.acceleration < 0.03, qPrintable(QString::number(worst.acceleration)));
    QVERIFY2(worst.rollerPower < 0.03, qPrintable(QString::number(worst.rollerPower)));
    QVERIFY2(worst.wheelPower < 0.03, qPrintable(QString::number(worst.wheelPower)));
}

// With the power display's low-pass (0.2 s), a steady 30 kW and then one
// sample whose acceleration is a spike (a roller's speed difference over a
// gap of lost records): the peak is the largest value the display showed,
// well below the spike's unfiltered sum.
void TestRunPhysicsShown::wheelPowerPeakIsThePeakShown()
{
    const double filterBefore = setDisplayFilter(ChannelId_dynoOnWheelsPower, 0.2);
    double peak = std::nan("");
    double largestShown = -1.0;
    double spikePower = std::nan("");
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([&] {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        allRollersAtRest(start - 1000);
        theChannels.getChannel(ChannelId_dynoOnWheelsPowerMax, 0)->setData(std::nan(""), start - 1000);
        constexpr double omega = 60.0;
        // 30 kW into the brake: 500 N·m at 60 rad/s.
        theChannels.getChannel(ChannelId_rollerBrakesTorque, 0)->setDataWithoutFilter(500.0, start);
        for (int k = 0; k < 300; ++k) {
            const qint64 t = start + 10 * k;
            const double alpha = k == 200 ? 150.0 : 0.0;
            thread->propagateSpeedDataToRoller(0, omega, alpha, t);
            if (k == 200)
                spikePower = written(ChannelId_dynoOnWheelsPower);
            const double value = shown(ChannelId_dynoOnWheelsPower);
            if (std::isfinite(value))
                largestShown = std::max(largestShown, value);
        }
        peak = written(ChannelId_dynoOnWheelsPowerMax);
    });
    setDisplayFilter(ChannelId_dynoOnWheelsPower, filterBefore);

    // The spike: (500 + 10·150)·60 = 120 kW unfiltered.
    QVERIFY2(std::abs(spikePower - 120000.0) < 1.0, qPrintable(QString::number(spikePower)));
    QVERIFY(largestShown > 30000.0 - 1.0 && largestShown < 0.5 * spikePower);
    QVERIFY2(std::abs(peak - largestShown) <= 1e-9 * largestShown,
             qPrintable(QStringLiteral("peak %1, largest shown %2").arg(peak).arg(largestShown)));
}

// Roller 1 drives (1 kN·m into the brake at 60 rad/s), roller 2 stands; both
// have a loss model whose constant is 1 kW. A roller that stands takes no
// power and loses none: roller 2 shows 0 W, and its model's constant is in
// neither its loss nor the wheel power. The turning roller keeps its loss.
void TestRunPhysicsShown::standingRollerHasNoPower()
{
    const QList<double> model{1000.0, 0.0, 0.0};
    fixture->setSetting(DynoSettingId_rollerInternalLossModel, 0, QVariant::fromValue(model));
    fixture->setSetting(DynoSettingId_rollerInternalLossModel, 1, QVariant::fromValue(model));
    fixture->feed({});
    double standingPower = std::nan(""), standingLoss = std::nan(""), turningLoss = std::nan("");
    double wheelPower = std::nan("");
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([&] {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        allRollersAtRest(start - 1000);
        theChannels.getChannel(ChannelId_rollerBrakesTorque, 0)->setDataWithoutFilter(1000.0, start);
        for (int k = 0; k < 20; ++k) {
            const qint64 t = start + 10 * k;
            thread->propagateSpeedDataToRoller(1, 0.0, 0.0, t);
            thread->propagateSpeedDataToRoller(0, 60.0, 0.0, t);
        }
        standingPower = written(ChannelId_rollerPower, 1);
        standingLoss = written(ChannelId_rollerInternalLoss, 1);
        turningLoss = written(ChannelId_rollerInternalLoss, 0);
        wheelPower = written(ChannelId_dynoOnWheelsPower);
    });
    fixture->setSetting(DynoSettingId_rollerInternalLossModel, 0, QVariant::fromValue(QList<double>{}));
    fixture->setSetting(DynoSettingId_rollerInternalLossModel, 1, QVariant::fromValue(QList<double>{}));
    fixture->feed({});

    QCOMPARE(standingPower, 0.0);
    QCOMPARE(standingLoss, 0.0);
    QCOMPARE(turningLoss, 1000.0);
    // 1000 N·m · 60 rad/s + the turning roller's 1 kW.
    QVERIFY2(std::abs(wheelPower - 61000.0) < 1e-6, qPrintable(QString::number(wheelPower)));
}

// The vehicle's engine speed as it reaches the run thread, through its
// channel, with a display low-pass of 0.3 s on that channel: the engine speed
// the physics computes is the vehicle's (G·ω of the wheels), not what the
// vehicle's display shows 0.3 s late, and a roller that turns at the
// vehicle's speed is the vehicle's speed, not the display's.
void TestRunPhysicsShown::vehicleValueReadAsReceived()
{
    constexpr double gear = 3.2 * 0.25 / 0.315;
    constexpr double alpha = 8.0;   // rad/s², roller shaft
    constexpr double omega0 = 40.0; // rad/s at the start
    const qint64 intervals[] = {23, 31, 17, 40, 25};
    RunChannel* vp = theChannels.getVehicleParam(VehicleParamId_engineSpeed);
    QVERIFY(vp);
    const double filterBefore = vp->setup->filter;
    vp->setup->filter = 0.3;
    emit vp->setup->signal_setupChanged();
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([thread] { thread->connectDataSources(); });

    // The engine from the vehicle, the rollers from their inputs.
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 4);
    fixture->feed({});
    double worstEngine = 0.0;
    int engineSamples = 0;
    fixture->inRunThread([&] {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        allRollersAtRest(start - 1000);
        auto wheel = [&](qint64 t) { return omega0 + alpha * double(t - start) * 1e-3; };
        qint64 nextVehicle = start + 1;
        int i = 0;
        for (qint64 t = start; t < start + 4000; t += 10) {
            thread->propagateSpeedDataToRoller(0, wheel(t), alpha, t);
            while (nextVehicle <= t) {
                vp->setData(gear * wheel(nextVehicle), nextVehicle);
                nextVehicle += intervals[i++ % std::size(intervals)];
            }
            if (t < start + 1500)
                continue;
            worstEngine = std::max(worstEngine, std::abs(written(ChannelId_engineSpeed) / (gear * wheel(t)) - 1.0));
            ++engineSamples;
        }
    });

    // Roller 1 from the vehicle, the engine from its input.
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 0);
    fixture->setSetting(DynoSettingId_rollerSpeedSource, 0, 2);
    fixture->feed({});
    double worstRoller = 0.0;
    int rollerSamples = 0;
    fixture->inRunThread([&] {
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        allRollersAtRest(start - 1000);
        auto shaft = [&](qint64 t) { return 100.0 + 20.0 * double(t - start) * 1e-3; };
        qint64 t = start + 1;
        for (int i = 0; t < start + 4000; t += intervals[i++ % std::size(intervals)]) {
            vp->setData(shaft(t), t);
            if (t < start + 1000)
                continue;
            worstRoller = std::max(worstRoller, std::abs(written(ChannelId_rollerRotationalSpeed) / shaft(t) - 1.0));
            ++rollerSamples;
        }
    });
    fixture->setSetting(DynoSettingId_rollerSpeedSource, 0, 0);
    fixture->feed({});
    vp->setup->filter = filterBefore;
    emit vp->setup->signal_setupChanged();

    QVERIFY(engineSamples > 200 && rollerSamples > 80);
    // Read through the display, the engine is 4 % slow and the roller 0.3 s late (6 rad/s).
    QVERIFY2(worstEngine < 0.01, qPrintable(QString::number(worstEngine)));
    QVERIFY2(worstRoller < 1e-9, qPrintable(QString::number(worstRoller)));
}

// The engine speed from the vehicle in a pull; the vehicle stops answering
// after 2 s (no sample at all, then only failed reads, NaN) while the wheels
// go on. Past the time-out the engine speed, its acceleration and the engine
// power and torque are unknown, not the last ratio times the wheels, and the
// operator is told once; when the vehicle answers again they are its own.
void TestRunPhysicsShown::silentVehicleIsNotLive()
{
    constexpr double gear = 3.2 * 0.25 / 0.315;
    constexpr double alpha = 8.0;
    constexpr double omega0 = 40.0;
    constexpr qint64 timeout = RunThread::vehicleSilentMs;
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 4);
    fixture->feed({});
    RunThread* thread = fixture->thread.get();
    QSignalSpy told(thread, &RunThread::signal_error);
    struct Seen {
        int liveWhileSilent = 0;   // samples past the time-out with a finite engine figure
        int unknownWhileHeard = 0; // samples within it with an unknown one
        int silentSamples = 0;
        double speedAfter = std::nan("");
        double expectedAfter = std::nan("");
    } seen;
    for (const bool failedReads : {false, true}) {
        fixture->inRunThread([&] {
            const qint64 start = QDateTime::currentMSecsSinceEpoch();
            allRollersAtRest(start - 1000);
            auto wheel = [&](qint64 t) { return omega0 + alpha * double(t - start) * 1e-3; };
            const qint64 silentFrom = start + 2000, silentTo = start + 5000;
            for (qint64 t = start; t < start + 6000; t += 10) {
                thread->propagateSpeedDataToRoller(0, wheel(t), alpha, t);
                const bool silent = t >= silentFrom && t < silentTo;
                if ((t - start) % 30 == 0) {
                    if (!silent)
                        thread->slot_newEngineSpeedVPData(gear * wheel(t), t + 1);
                    else if (failedReads)
                        thread->slot_newEngineSpeedVPData(std::nan(""), t + 1);
                }
                const bool finite = std::isfinite(written(ChannelId_engineSpeed))
                    || std::isfinite(written(ChannelId_enginePower)) || std::isfinite(written(ChannelId_engineTorque));
                if (t > silentFrom + timeout + 20 && t < silentTo) {
                    ++seen.silentSamples;
                    seen.liveWhileSilent += finite ? 1 : 0;
                } else if (t > start + 500 && (t < silentFrom + timeout - 40 || t > silentTo + 100)) {
                    seen.unknownWhileHeard += std::isfinite(written(ChannelId_engineSpeed))
                            && std::isfinite(written(ChannelId_enginePower)) ? 0 : 1;
                }
            }
            seen.speedAfter = written(ChannelId_engineSpeed);
            seen.expectedAfter = gear * wheel(start + 5990);
        });
        QVERIFY(seen.silentSamples > 150);
        QCOMPARE(seen.liveWhileSilent, 0);
        QCOMPARE(seen.unknownWhileHeard, 0);
        QVERIFY2(std::abs(seen.speedAfter / seen.expectedAfter - 1.0) < 0.01, qPrintable(QString::number(seen.speedAfter)));
        // Told once per silence.
        QCOMPARE(told.count(), failedReads ? 2 : 1);
        seen = Seen();
    }
    fixture->setSetting(DynoSettingId_engineSpeedSource, 0, 0);
    fixture->feed({});
}

QTEST_MAIN(TestRunPhysicsShown)
#include "tst_run_physics_shown.moc"
