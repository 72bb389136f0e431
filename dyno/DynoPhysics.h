#pragma once

#include "CorrectionStandard.h"
#include "DynoType.h"
#include "EngineSpeedSource.h"
#include "PowerCorrectionEngineType.h"

#include <QList>

#include <cmath>
#include <limits>

// The dyno's physics, written once: every formula works on one sample, in SI
// units (rad/s, rad/s², m, m/s, m/s², N·m, N, W, kg, kg·m², K, Pa). The run
// thread calls them for each new sample; the recalculation of a recorded run
// calls the same functions in a loop over its vectors. Change a formula here
// and the live figure and the recalculated one change together.
//
// Inputs that are NaN give NaN; no function reports an error. The functions
// are inline because the recalculation runs them over millions of samples.
namespace DynoPhysics {

constexpr double gravity = 9.81; // m/s²
// Below this engine speed (0.1 rpm, and for every negative speed) an engine
// has no torque worth dividing by: its torque reads 0.
constexpr double minTorqueSpeed = 0.010471975511965976; // rad/s

// Loss polynomial of a roller or of the dyno: c0 + c1·x + c2·x² + c3·x³ + c4·x⁴
// over the coefficients given; fewer than three mean no model (0 W), those
// after c4 are ignored. Roller losses take the roller's rotational speed, the
// dyno's losses the road speed.
inline double lossPolynomial(const double* c, qsizetype n, double x)
{
    if (n < 3)
        return 0.0;
    double loss = c[0] + c[1] * x + c[2] * x * x;
    if (n > 3)
        loss += c[3] * x * x * x;
    if (n > 4)
        loss += c[4] * x * x * x * x;
    return loss;
}

inline double lossPolynomial(const QList<double>& c, double x)
{
    return lossPolynomial(c.constData(), c.size(), x);
}

// Loss power of one roller at its rotational speed: its loss model while it
// turns. A roller that stands loses nothing: the model's constant term
// describes a turning roller (its bearings and air), and at rest it would
// show a power that nothing delivers. An unknown speed gives an unknown loss.
inline double rollerLoss(const QList<double>& c, double rotationalSpeed)
{
    return rotationalSpeed == 0.0 ? 0.0 : lossPolynomial(c, rotationalSpeed);
}

// The radius that turns a roller's rotational speed into road speed: half the
// roller diameter, or on a hub dyno half the project's wheel diameter when one
// is given (> 0).
inline double roadSpeedRadius(DynoType type, double rollerDiameter, double wheelDiameter)
{
    if (type == DynoType::hub && wheelDiameter > 0.0)
        return wheelDiameter / 2.0;
    return rollerDiameter / 2.0;
}

// One roller at one sample, as the road speed and the wheel power take it.
struct RollerSample {
    double speed;        // road speed at its surface, m/s (NaN: unknown)
    double acceleration; // its radius × its rotational acceleration, m/s²
    double power;        // power it receives, W
    bool support;        // a support roller: its power counts, its speed not
};

// The rollers taken together at one sample: road speed and acceleration
// (the mean over the speed rollers) and the power of the rollers in use
// (without the dyno's own internal loss).
struct RollersTogether {
    double speed;
    double acceleration;
    double power;
};

// The one rule for which rollers make the road speed and the wheel power,
// sample by sample, live and in a recorded run alike. A roller is in use
// while it turns forwards at a tenth of the fastest or more: a roller nothing
// drives (an axle without a wheel, a lifted wheel) stands, and its loss
// model, which describes a turning roller, must not add power. While any
// roller's speed is unknown, so is which rollers are in use: everything is
// unknown (a brake controller must not take that for a standstill). When
// nothing turns, the road speed and acceleration are 0 and no roller adds
// power. Support rollers in use add power, not speed.
inline bool rollerInUse(double speed, double fastest)
{
    return speed > 0.0 && speed >= 0.1 * fastest;
}

inline RollersTogether combineRollers(const RollerSample* rollers, int count)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (count <= 0)
        return {nan, nan, nan};
    double fastest = 0.0;
    for (int j = 0; j < count; ++j) {
        if (!std::isfinite(rollers[j].speed))
            return {nan, nan, nan};
        if (rollers[j].speed > fastest)
            fastest = rollers[j].speed;
    }
    double speedSum = 0.0;
    double accelerationSum = 0.0;
    double power = 0.0;
    int speedRollers = 0;
    for (int j = 0; j < count; ++j) {
        const RollerSample& roller = rollers[j];
        if (!rollerInUse(roller.speed, fastest))
            continue;
        power += roller.power;
        if (roller.support)
            continue;
        speedSum += roller.speed;
        accelerationSum += roller.acceleration;
        ++speedRollers;
    }
    if (speedRollers == 0)
        return {0.0, 0.0, power};
    return {speedSum / speedRollers, accelerationSum / speedRollers, power};
}

// Slip can be estimated only on a roller dyno whose engine speed is
// calculated from the rollers, and only when every roller of the board
// carries a driven wheel (no support roller). `isSupportRoller(j)` answers
// for roller j.
template<class IsSupportRoller>
bool slipEstimationAvailable(DynoType type, EngineSpeedSource source, int rollers, IsSupportRoller isSupportRoller)
{
    if (type != DynoType::roller || source != EngineSpeedSource::calculated)
        return false;
    for (int j = 0; j < rollers; ++j) {
        if (isSupportRoller(j))
            return false;
    }
    return true;
}

// Torque that accelerates a roller's connected inertia.
inline double inertialTorque(double inertia, double acceleration)
{
    return inertia * acceleration;
}

// Power a roller receives: what accelerates its inertia and what the brake
// absorbs, times its speed, plus its own losses.
inline double rollerPower(double rotationalSpeed, double rollerInertialTorque, double brakeTorque, double loss)
{
    return rotationalSpeed * (rollerInertialTorque + brakeTorque) + loss;
}

// Power that accelerates the drivetrain's inertia (at the wheel's speed and acceleration).
inline double drivetrainInertialPower(double drivetrainInertia, double wheelAcceleration, double wheelSpeed)
{
    return drivetrainInertia * wheelAcceleration * wheelSpeed;
}

// Force on the rollers' surface. Below 1 m/s the power is divided by 1, so
// standing still gives no infinite force; an unknown speed gives an unknown force.
inline double tractiveForce(double wheelPower, double roadSpeed)
{
    return wheelPower / (roadSpeed < 1.0 ? 1.0 : roadSpeed);
}

// The mass resting on the driven wheels: half of it for a vehicle driving one
// axle (drive wheels -1, 0 "FWD" or 1 "RWD"), all of it otherwise.
inline double drivenMass(double mass, int driveWheels)
{
    return driveWheels >= -1 && driveWheels <= 1 ? mass * 0.5 : mass;
}

// The estimated slip per newton of tractive force: coefficient / (driven
// mass × g); 0 without a mass.
inline double slipMultiplier(double coefficient, double mass, int driveWheels)
{
    if (!(mass > 0.0))
        return 0.0;
    return coefficient / (drivenMass(mass, driveWheels) * gravity);
}

inline double estimatedSlip(double force, double multiplier)
{
    return force * multiplier;
}

// Engine speed (or acceleration) calculated from the wheel's: the
// engine-to-wheel ratio, stretched by the slip of the tyres.
inline double calculatedEngineSpeed(double ratio, double wheelSpeed, double slip)
{
    return ratio * wheelSpeed * (1.0 + slip);
}

// The engine-to-wheel ratio with the slip in it: what a calculated engine
// speed divides the wheel's speed by.
inline double slipCorrectedRatio(double ratio, double slip)
{
    return ratio * (1.0 + slip);
}

// Engine-to-wheel speed ratio seen in a sample (r0: roller 0's road-speed radius).
inline double speedRatio(double engineSpeed, double roadSpeed, double r0)
{
    return engineSpeed / (roadSpeed / r0);
}

// Power that accelerates the engine's own inertia.
inline double engineInertialPower(double engineInertialTorque, double engineSpeed)
{
    return engineInertialTorque * engineSpeed;
}

struct EnginePower {
    double power;        // at the engine's crank
    double lossPower;    // power minus wheel power
    double lossFromLoad; // the part of the losses that grows with the load
};

// Engine power from the wheel power: the dyno's speed losses added, the
// dyno's load losses (fraction) and the drivetrain's inertia, then the
// drivetrain's load losses (fraction) and the engine's inertia.
inline EnginePower enginePower(double wheelPower, double speedLoss, double drivetrainPower, double inertialPower,
                               double dynoLoadLossFactor, double drivetrainLoadLossFactor)
{
    const double x = (wheelPower + speedLoss) * (1.0 + dynoLoadLossFactor) + drivetrainPower;
    const double power = x + drivetrainLoadLossFactor * x + inertialPower;
    return {power, power - wheelPower, (power - wheelPower) - drivetrainPower - speedLoss - inertialPower};
}

// Power at reference conditions; the correction channels hold the factor minus 1.
inline double correctedPower(double power, double correctionFactorMinusOne)
{
    return (correctionFactorMinusOne + 1.0) * power;
}

// Torque at an engine speed: NaN while the speed is unknown (a torque of 0
// would pass for a measured one), 0 below minTorqueSpeed (standing or turning
// backwards).
inline double engineTorque(double power, double engineSpeed)
{
    if (std::isnan(engineSpeed))
        return std::numeric_limits<double>::quiet_NaN();
    return engineSpeed < minTorqueSpeed ? 0.0 : power / engineSpeed;
}

// Reference conditions and exponents of a correction standard for an engine kind.
struct CorrectionConstants {
    double referencePressure;    // Pa, dry air
    double referenceTemperature; // K
    double pressureExponent;
    double temperatureExponent;
    bool corrects; // false: the number names no standard
};

CorrectionConstants correctionConstants(CorrectionStandard standard, PowerCorrectionEngineType engineType);

// Correction factor of a standard at an ambient temperature (K), pressure
// (Pa) and relative humidity (fraction): the factor on the indicated power,
// raised to the project's correction exponent, applied to the engine's
// internal power (mechanical efficiency in (0, 1], otherwise taken as 1).
// 1 for no standard or exponent 0; NaN when the dry-air pressure is not
// positive (logged once until it is again).
double correctionFactor(double temperature, double pressure, double humidity, CorrectionStandard standard,
                        PowerCorrectionEngineType engineType, double efficiency, double exponent);

} // namespace DynoPhysics
