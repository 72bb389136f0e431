// Roller, dyno and engine physics: every new speed sample of a roller runs the
// chain roller -> dyno -> engine. SI throughout (rad/s, m/s, N·m, N, W). Each
// stage reads the values of the stages before it as they were written
// (chainValue): a channel's display low-pass delays what it shows, not the
// channels computed from it.
#include "RunThread.h"

#include "ActiveProjectSnapshot.h"
#include "Channels.h"
#include "DynoPhysics.h"
#include "HwInfo.h"
#include "RunChannel.h"
#include "VehicleParamId.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

} // namespace

double RunThread::rollerRadius(int roller) const
{
    if (roller < 0 || roller >= 4)
        return kNaN;
    return DynoPhysics::roadSpeedRadius(dynoSettings.dynoType, dynoSettings.rollers[roller].diameter,
                                        project.active ? project.wheelDiameter : 0.0);
}

void RunThread::propagateSpeedDataToRoller(int j, double omega, double alpha, qint64 t, double powerSpeed)
{
    if (j < 0 || j >= 4 || j >= theHwInfo.rollers)
        return;
    const DynoSettingValues::Roller& roller = dynoSettings.rollers[j];
    const double powerOmega = std::isnan(powerSpeed) ? omega : powerSpeed;
    rollerPowerSpeed[j] = powerSpeed;
    const double loss = DynoPhysics::rollerLoss(roller.lossModel, powerOmega);
    setChannel(ChannelId_rollerInternalLoss, j, loss, t);
    const double brakeTorque = chainValue(ChannelId_rollerBrakesTorque, j);
    setChannel(ChannelId_rollerRotationalSpeed, j, omega, t);
    setChannel(ChannelId_rollerRotationalAcceleration, j, alpha, t);
    setChannel(ChannelId_rollerSpeed, j, rollerRadius(j) * omega, t);
    const double inertialTorque = DynoPhysics::inertialTorque(roller.inertia, alpha);
    setChannel(ChannelId_rollerPower, j, DynoPhysics::rollerPower(powerOmega, inertialTorque, brakeTorque, loss), t);
    setChannel(ChannelId_rollerInertialTorque, j, inertialTorque, t);
    calculateChannelsFromAllRollers(t);
}

void RunThread::calculateChannelsFromAllRollers(qint64 t)
{
    const int rollers = std::min(theHwInfo.rollers, 4);
    DynoPhysics::RollerSample samples[4];
    for (int j = 0; j < rollers; ++j) {
        samples[j] = {chainValue(ChannelId_rollerSpeed, j),
                      rollerRadius(j) * chainValue(ChannelId_rollerRotationalAcceleration, j),
                      chainValue(ChannelId_rollerPower, j), dynoSettings.rollers[j].supportRoller != 0};
    }
    const DynoPhysics::RollersTogether together = DynoPhysics::combineRollers(samples, rollers);
    lastChainTime = t;
    const double v = together.speed;
    const double a = together.acceleration;
    // The road speed the powers are taken from, of the rollers' delayed
    // speeds as the road speed is of theirs.
    for (int j = 0; j < rollers; ++j) {
        if (!std::isnan(rollerPowerSpeed[j]))
            samples[j].speed = rollerRadius(j) * rollerPowerSpeed[j];
    }
    const double vp = DynoPhysics::combineRollers(samples, rollers).speed;
    chainPowerSpeed = vp;

    const double r0 = rollerRadius(0);
    const double wheelSpeed = v / r0;
    const double wheelAcceleration = a / r0;
    const double drivetrainInertia = project.drivetrainInertia;
    setChannel(ChannelId_drivetrainInertialPower, 0,
               DynoPhysics::drivetrainInertialPower(drivetrainInertia, wheelAcceleration, vp / r0), t);

    const double internalLoss = DynoPhysics::lossPolynomial(dynoSettings.internalLossModel, vp);
    setChannel(ChannelId_dynoLossPowerFromSpeedInternal, 0, internalLoss, t);
    const double wheelPower = internalLoss + together.power;

    const double force = DynoPhysics::tractiveForce(wheelPower, vp);

    // No slip estimated (a coefficient of 0): the engine speed is the
    // wheels' by the ratio, known wherever they are, also while the force is
    // not (an acceleration starting again after lost words). Unknown, an
    // absorber holding the engine's speed or acceleration would let go.
    double slip = 0.0;
    const double slipPerNewton = slipEstimationAvailable && project.active
        ? DynoPhysics::slipMultiplier(dynoSettings.slipEstimationCoefficient, project.mass, project.driveWheels)
        : 0.0;
    if (slipPerNewton != 0.0)
        slip = DynoPhysics::estimatedSlip(force, slipPerNewton);

    setChannel(ChannelId_dynoEstimatedSlip, 0, slip, t);
    setChannel(ChannelId_dynoTractiveForce, 0, force, t);
    setChannel(ChannelId_dynoSpeed, 0, v, t);
    setChannel(ChannelId_dynoAcceleration, 0, a, t);
    setChannel(ChannelId_dynoOnWheelsPower, 0, wheelPower, t);

    if (logging) {
        if (hooks.odometerSpeed)
            hooks.odometerSpeed(std::isnan(v) ? 0.0 : v, t);
        if (hooks.odometerAcceleration)
            hooks.odometerAcceleration(std::isnan(a) ? 0.0 : a);
    }

    setChannel(ChannelId_dynoLossPowerFromSpeed, 0, DynoPhysics::lossPolynomial(dynoSettings.speedLossModel, vp), t);

    if (dynoSettings.engineSpeedSource != EngineSpeedSource::engineSpeedInput
        && dynoSettings.engineSpeedSource != EngineSpeedSource::vehicleParameter)
        enginePowerSpeed = kNaN;
    if (dynoSettings.engineSpeedSource == EngineSpeedSource::calculated) {
        const double ratio = dynoSettings.engineSpeedRatio;
        setChannel(ChannelId_engineSpeed, 0, DynoPhysics::calculatedEngineSpeed(ratio, wheelSpeed, slip), t);
        setChannel(ChannelId_engineRotationalAcceleration, 0,
                   DynoPhysics::calculatedEngineSpeed(ratio, wheelAcceleration, slip), t);
        setChannel(ChannelId_engineRollerSpeedRatio, 0, DynoPhysics::slipCorrectedRatio(ratio, slip), t);
        enginePowerSpeed = DynoPhysics::calculatedEngineSpeed(ratio, vp / r0, slip);
    } else if (dynoSettings.engineSpeedSource == EngineSpeedSource::vehicleParameter && vehicleSilent(t)) {
        vehicleEngineUnknown(t);
    } else if (dynoSettings.engineSpeedSource == EngineSpeedSource::vehicleParameter && vehicleEngine.coupled(v)) {
        // Between the vehicle's samples the engine follows the wheels.
        const double ratio = vehicleEngine.ratio();
        setChannel(ChannelId_engineSpeed, 0, DynoPhysics::calculatedEngineSpeed(ratio, wheelSpeed, 0.0), t);
        enginePowerSpeed = DynoPhysics::calculatedEngineSpeed(ratio, vp / r0, 0.0);
        setChannel(ChannelId_engineRotationalAcceleration, 0,
                   DynoPhysics::calculatedEngineSpeed(ratio, wheelAcceleration, 0.0), t);
        setChannel(ChannelId_engineRollerSpeedRatio, 0, ratio, t);
    }

    calculateEnginePowerAndTorque(t);

    // Peaks of what the power and speed displays show (after their low-pass):
    // the unfiltered sum stands above anything shown, and one spike after
    // lost records would stay in it for the rest of the run. A NaN (a display
    // still settling) or an infinity never replaces a valid peak; the peak held is the one
    // written, whatever a later edit of the peak channel's own display does.
    const auto raisePeak = [this, t](ChannelId shownId, ChannelId peakId) {
        const double shown = channelValue(shownId);
        const double peak = chainValue(peakId);
        if (std::isfinite(shown) && (std::isnan(peak) || peak < shown))
            setChannel(peakId, 0, shown, t);
    };
    raisePeak(ChannelId_dynoOnWheelsPower, ChannelId_dynoOnWheelsPowerMax);
    raisePeak(ChannelId_dynoSpeed, ChannelId_dynoSpeedMax);
}

void RunThread::calculateEnginePowerAndTorque(qint64 t)
{
    const double speed = chainValue(ChannelId_engineSpeed);
    // Of the same moment as the acceleration (NaN: the speed itself).
    const double omega = std::isnan(enginePowerSpeed) || std::isnan(speed) ? speed : enginePowerSpeed;
    const double alpha = chainValue(ChannelId_engineRotationalAcceleration);
    const double engineInertia = project.engineInertia;
    const double inertialTorque = DynoPhysics::inertialTorque(engineInertia, alpha);
    setChannel(ChannelId_engineInertialTorque, 0, inertialTorque, t);
    const double inertiaPower = DynoPhysics::engineInertialPower(inertialTorque, omega);
    setChannel(ChannelId_engineInertialPower, 0, inertiaPower, t);

    const double wheelPower = chainValue(ChannelId_dynoOnWheelsPower);
    const double speedLoss = chainValue(ChannelId_dynoLossPowerFromSpeed);
    const double drivetrainPower = chainValue(ChannelId_drivetrainInertialPower);
    const DynoPhysics::EnginePower engine = DynoPhysics::enginePower(
        wheelPower, speedLoss, drivetrainPower, inertiaPower, dynoSettings.lossFromLoadFactor,
        project.lossFromLoadFactor);

    setChannel(ChannelId_dynoLossPowerFromLoad, 0, engine.lossFromLoad, t);
    setChannel(ChannelId_dynoLossPower, 0, engine.lossPower, t);
    setChannel(ChannelId_enginePower, 0, engine.power, t);

    // The channel holds the correction factor minus 1 (0: no correction).
    const double corrected =
        DynoPhysics::correctedPower(engine.power, channelValue(ChannelId_ambientCorrectionFactor));
    setChannel(ChannelId_engineCorrectedPower, 0, corrected, t);
    setChannel(ChannelId_engineTorque, 0, DynoPhysics::engineTorque(engine.power, omega), t);
    setChannel(ChannelId_engineCorrectedTorque, 0, DynoPhysics::engineTorque(corrected, omega), t);
}

void RunThread::updateSpeedRatio(double engineSpeed, qint64 t)
{
    setChannel(ChannelId_engineRollerSpeedRatio, 0,
               DynoPhysics::speedRatio(engineSpeed, chainValue(ChannelId_dynoSpeed), rollerRadius(0)), t);
}

void RunThread::slot_newEngineSpeedVPData(double x, qint64 t)
{
    if (!decodersReady)
        return;
    // Rollers turning at the vehicle's speed: its samples come in steps at
    // the vehicle's pace, so their acceleration is the filtered derivative
    // (a difference of two samples a few ms apart is none). A sample stamped
    // with the last one's time changes nothing; one stamped before it (the
    // clock went back) starts the stream anew.
    if (lastVehicleRollerSampleTime <= 0 || t != lastVehicleRollerSampleTime) {
        const qint64 d = t - lastVehicleRollerSampleTime;
        vehicleRollerSpeed.addSample(x, lastVehicleRollerSampleTime > 0 && d > 0 ? double(d) * 0.001 : 0.0);
        lastVehicleRollerSampleTime = t;
        const double alpha = vehicleRollerSpeed.acceleration();
        for (int j = 0; j < theHwInfo.rollers && j < 4; ++j) {
            if (dynoSettings.rollers[j].speedSource == RollerSpeedSource::vehicleParameter)
                propagateSpeedDataToRoller(j, x, alpha, t);
        }
    }
    if (dynoSettings.engineSpeedSource != EngineSpeedSource::vehicleParameter)
        return;
    // The vehicle's samples teach the engine-to-wheel ratio; while the wheels
    // turn the engine, its speed and acceleration are the wheels' through it
    // (a difference of two of the vehicle's samples is no acceleration).
    // A first sample, or one stamped before the last (the clock went back),
    // starts the stream anew.
    const double dt = lastVehicleSampleTime > 0 ? double(t - lastVehicleSampleTime) * 0.001 : 0.0;
    lastVehicleSampleTime = t;
    if (std::isfinite(x)) {
        if (vehicleSilenceTold)
            qDebug() << "The vehicle answers again: engine speed from the vehicle parameter";
        lastVehicleAnswerTime = t;
        vehicleSilenceTold = false;
    }
    // The vehicle's own time paces its ratio; the channels take the chain's.
    const qint64 stamp = std::max(t, lastChainTime);
    const double v = chainValue(ChannelId_dynoSpeed);
    const double r0 = rollerRadius(0);
    const double wheelSpeed = v / r0;
    vehicleEngine.addSample(x, v, wheelSpeed, dt);
    if (vehicleSilent(stamp)) {
        // Failed reads (no number) for longer than the time-out.
        vehicleEngineUnknown(stamp);
    } else if (vehicleEngine.coupled(v)) {
        const double ratio = vehicleEngine.ratio();
        setChannel(ChannelId_engineSpeed, 0, DynoPhysics::calculatedEngineSpeed(ratio, wheelSpeed, 0.0), stamp);
        enginePowerSpeed = DynoPhysics::calculatedEngineSpeed(ratio, chainPowerSpeed / r0, 0.0);
        setChannel(ChannelId_engineRotationalAcceleration, 0,
                   DynoPhysics::calculatedEngineSpeed(ratio, chainValue(ChannelId_dynoAcceleration) / r0, 0.0), stamp);
        setChannel(ChannelId_engineRollerSpeedRatio, 0, ratio, stamp);
    } else {
        enginePowerSpeed = kNaN;
        setChannel(ChannelId_engineSpeed, 0, vehicleEngine.standingSpeed(), stamp);
        setChannel(ChannelId_engineRotationalAcceleration, 0, vehicleEngine.standingAcceleration(), stamp);
        updateSpeedRatio(x, stamp);
    }
    calculateEnginePowerAndTorque(stamp);
}

void RunThread::vehicleEngineUnknown(qint64 t)
{
    enginePowerSpeed = kNaN;
    setChannel(ChannelId_engineSpeed, 0, kNaN, t);
    setChannel(ChannelId_engineRotationalAcceleration, 0, kNaN, t);
    setChannel(ChannelId_engineRollerSpeedRatio, 0, kNaN, t);
    // The vehicle's own number goes with what is derived from it: the
    // adapter's read gives up only seconds later, and until then the number
    // would stand on the screens, and go to the controller, as measured.
    // Once: its sample comes back here through slot_newEngineSpeedVPData.
    RunChannel* vp = theChannels.isInitialized() ? theChannels.getVehicleParam(VehicleParamId_engineSpeed) : nullptr;
    if (vp && !std::isnan(vp->getLastSample()))
        vp->setData(kNaN, t);
    // And so does every other number read through the same adapter, each
    // once it is older than the time-out (asked on every step of the
    // silence): one of a request the vehicle still answers stands.
    if (hooks.vehicleSilent)
        hooks.vehicleSilent(t - vehicleSilentMs, t);
    if (vehicleSilenceTold)
        return;
    vehicleSilenceTold = true;
    const QString message = tr("The vehicle has not answered for %1 s: the engine speed it gives, and the engine "
                               "power and torque, are unknown until it answers again.")
                                .arg(double(vehicleSilentMs) / 1000.0);
    qDebug().noquote() << message;
    emit signal_error(message);
}

double RunThread::rollerRotSpeedFromDynoSpeed(double speed, RollerId roller)
{
    // Called from the brake controller's thread: the settings and the
    // project as last published, not the run thread's copies.
    const std::shared_ptr<const DynoSettingValues> settings = theDynoSettingsSnapshot.current();
    const int r = int(roller);
    if (!settings || r < 0 || r >= 4)
        return kNaN;
    const std::shared_ptr<const ActiveProjectValues> project = theActiveProjectSnapshot.current();
    const double radius = DynoPhysics::roadSpeedRadius(settings->dynoType, settings->rollers[r].diameter,
                                                       project->active ? project->wheelDiameter : 0.0);
    return speed / radius;
}

double RunThread::rollerRotSpeedFromEngineSpeed(double engineSpeed, RollerId roller)
{
    // The ratio as written, not as displayed: the brake controller's targets
    // must not go NaN while the ratio's display settles after a set-up edit.
    const double ratio = theChannels.isInitialized()
                             ? theChannels.getChannel(ChannelId_engineRollerSpeedRatio, 0)->getLastSample()
                             : kNaN;
    if (!std::isfinite(ratio))
        return kNaN;
    const double r0 = rollerRotSpeedFromDynoSpeed(1.0, RollerId::Roller0);
    const double rj = rollerRotSpeedFromDynoSpeed(1.0, roller);
    // speed / r: r0 / rj = rj_inverse / r0_inverse.
    return engineSpeed / ratio * rj / r0;
}
