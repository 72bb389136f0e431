#pragma once

#include <cmath>
#include <limits>

// The acceleration of a speed that a vehicle reports (its OBD answers, a CAN
// input, the vehicle parameter): samples in steps of the vehicle's
// resolution, at its irregular pace, stamped when they were read. Two samples
// a few milliseconds apart differ by one step or by nothing, so their
// difference is no acceleration. The speed is low-passed (speedCutoff), its
// rate of change low-passed again (accelerationCutoff): the same two
// cut-offs a recorded run's vector filters use on its grid.
//
// Live, the samples come at any spacing. The speed's low-pass takes the
// speed as a straight line between two samples (not as a step held until
// the next): a speed that rises evenly then lags by the same time constant
// after a 3 ms and after a 37 ms gap, and its rate is the true acceleration
// whatever the spacing (held steps give ±10 % at a vehicle's irregular pace).
//
// One object follows one stream of samples in time order. Not thread-safe;
// allocates nothing.
class SpeedDerivative
{
public:
    static constexpr double speedCutoff = 20.0;       // Hz
    static constexpr double accelerationCutoff = 5.0; // Hz
    // A longer gap between samples starts the derivative anew.
    static constexpr double maxSampleGap = 9.999; // s

    // One sample (rad/s or any speed); dt: seconds since the previous one
    // (not positive or not finite: the first of a stream). A NaN sample
    // changes nothing.
    void addSample(double sample, double dt)
    {
        const bool first = !(dt > 0.0) || !std::isfinite(dt) || dt > maxSampleGap || !std::isfinite(speed);
        if (first) {
            speed = sample;
            lastSample = sample;
            rate = std::numeric_limits<double>::quiet_NaN();
            return;
        }
        if (!std::isfinite(sample))
            return;
        constexpr double tau = 1.0 / (2.0 * M_PI * speedCutoff);
        const double slope = (sample - lastSample) / dt;
        const double decay = std::exp(-dt / tau);
        const double before = speed;
        // First-order low-pass of an input that runs straight from the last
        // sample to this one.
        speed = sample - tau * slope + decay * (before - lastSample + tau * slope);
        lastSample = sample;
        const double change = (speed - before) / dt;
        if (!std::isfinite(change))
            return;
        rate = std::isfinite(rate) ? rate + (1.0 - std::exp(-2.0 * M_PI * accelerationCutoff * dt)) * (change - rate)
                                   : change;
    }

    // The low-passed acceleration; NaN after the first sample of a stream.
    double acceleration() const { return rate; }

    void reset() { *this = SpeedDerivative(); }

private:
    double speed = std::numeric_limits<double>::quiet_NaN(); // low-passed
    double lastSample = std::numeric_limits<double>::quiet_NaN();
    double rate = std::numeric_limits<double>::quiet_NaN();
};
