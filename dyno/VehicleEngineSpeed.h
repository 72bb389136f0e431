#pragma once

#include "SpeedDerivative.h"

#include <cmath>
#include <limits>

// The engine speed a vehicle reports (its OBD answers, a CAN input, the
// vehicle parameter) comes in steps of the vehicle's resolution, at the pace
// the vehicle answers and stamped when the answer was read: two samples a few
// milliseconds apart differ by a step or by nothing, and their difference is
// no acceleration (hundreds of rad/s² where the engine gains twenty).
//
// While the wheels turn the engine through the gears, the engine turns at the
// wheels' speed times a ratio that only a gear change or a slipping clutch
// changes. That ratio, low-passed over the vehicle's samples, gives the
// engine's speed and acceleration from the wheels' measured ones, as a
// calculated engine speed does from its fixed ratio. Standing (below
// minRoadSpeed) the wheels say nothing of the engine: its speed is then the
// vehicle's, its acceleration the vehicle's speed's SpeedDerivative.
//
// One object follows one stream of samples in time order: the run thread's
// live samples, or a recorded run's samples on its grid. Not thread-safe.
class VehicleEngineSpeed
{
public:
    // The ratio follows a gear change within a few time constants.
    static constexpr double ratioTimeConstant = 0.5; // s
    // Below this road speed the ratio is neither learnt nor used.
    static constexpr double minRoadSpeed = 1.0; // m/s
    // A vehicle that gave no number for longer than this no longer says what
    // its engine does: the engine speed taken from it, and what derives from
    // it, are unknown until it answers again (live and recalculated alike).
    static constexpr int silentMs = 1000;

    // One sample of the vehicle's engine speed (rad/s) with the road speed
    // (m/s) and the wheels' shaft speed (rad/s, roller 0's terms) at that
    // moment; dt: seconds since the previous sample (not positive or not
    // finite: the first of a stream).
    void addSample(double engineSpeed, double roadSpeed, double wheelSpeed, double dt)
    {
        const bool first = !(dt > 0.0) || !std::isfinite(dt);
        derivative.addSample(engineSpeed, dt);
        vehicleSpeed = engineSpeed;

        if (!first)
            sinceRatio += dt;
        const double sample = engineSpeed / wheelSpeed;
        if (!(roadSpeed >= minRoadSpeed) || !std::isfinite(sample) || !(sample > 0.0))
            return;
        if (!std::isfinite(filteredRatio) || !(sinceRatio > 0.0))
            filteredRatio = sample;
        else
            filteredRatio += (1.0 - std::exp(-sinceRatio / ratioTimeConstant)) * (sample - filteredRatio);
        sinceRatio = 0.0;
    }

    // The wheels drive the engine at a known ratio.
    bool coupled(double roadSpeed) const { return std::isfinite(filteredRatio) && roadSpeed >= minRoadSpeed; }
    // The low-passed engine-to-wheel ratio, NaN until the wheels turned.
    double ratio() const { return filteredRatio; }
    // Standing: the vehicle's last sample and the low-passed derivative.
    double standingSpeed() const { return vehicleSpeed; }
    double standingAcceleration() const { return derivative.acceleration(); }

    void reset() { *this = VehicleEngineSpeed(); }

private:
    double filteredRatio = std::numeric_limits<double>::quiet_NaN();
    double sinceRatio = 0.0;
    double vehicleSpeed = std::numeric_limits<double>::quiet_NaN();
    SpeedDerivative derivative;
};
