/*
 * Passes each word of a frequency input to the word stream, which decodes it and feeds the filter
 * channels, then compares the frequency with the previous one to find signal faults. A step by
 * more than the factor opens a window of nine frames; a step the other way inside it is a fault.
 * Left-out periods still take part in that comparison, while dropped and invalid words return
 * before it.
 */
#include "DigitalFreqInputFrameProxy.h"

#include "FilterBoxVariableSamplingChannel.h"
#include "FreqInputSettings.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double stepFactor = 1.9;
constexpr int faultWindowFrames = 9;
} // namespace

DigitalFreqInputFrameProxy::DigitalFreqInputFrameProxy(McuFreqInput s, FilterBoxVariableSamplingChannel* f,
                                                       FilterBoxVariableSamplingChannel* r,
                                                       const FreqInputSettings* inputSettings,
                                                       LossPlaceBoard* places)
    : frequencyChannel(f)
    , rateChannel(r)
    , slot(s)
    , settings(inputSettings)
    , stream(f, r)
{
    stream.sharePlaces(places);
}

double DigitalFreqInputFrameProxy::judgedRadiansPerPulse() const
{
    // 0 switches the judging of periods off; the check on signalsPerRotation also guards the
    // division below.
    if (settings->mode != FreqInputMode::pulseCapture || settings->sensor != 0 || settings->signalsPerRotation <= 0)
        return 0.0;
    // With 60 signals per rotation and a multiplier of 1 a pulse is 2π/60, about 0.105 rad.
    return 2.0 * M_PI / settings->signalsPerRotation * settings->multiplier;
}

bool DigitalFreqInputFrameProxy::newFreqFrame(const FreqFrame& frame, int64_t arrivalUs)
{
    implausible = false;
    periodLeftOut = false;
    double f = 0.0;
    double dt = 0.0;
    const FreqInputMode mode = settings->mode;
    const double radiansPerPulse = judgedRadiansPerPulse();
    const FreqWordStream::Arrival arrival = stream.arrive(frame.data, mode, slot, arrivalUs, f, dt);
    if (arrival == FreqWordStream::Arrival::dropped) {
        // Comparisons with NaN are false, so the first valid frame after dropped ones cannot count
        // as a step.
        lastRawFrequency = kNaN;
        return false;
    }
    if (arrival != FreqWordStream::Arrival::valid) {
        implausible = arrival == FreqWordStream::Arrival::implausible;
        periodLeftOut = stream.release(radiansPerPulse) == FreqWordStream::Judged::leftOut;
        return false;
    }
    // A period no roller can produce between its neighbours is left out and
    // counted, as the recalculation of the run leaves it out (the fault watch
    // below still sees it: a missing or an extra tooth is such a period).
    if (radiansPerPulse > 0.0) {
        periodLeftOut = stream.judge(f, dt, radiansPerPulse) == FreqWordStream::Judged::leftOut;
    } else {
        // Without judging, a period still held by the stream is released first, so that the
        // samples stay in order.
        stream.release(radiansPerPulse);
        stream.take(f, dt);
    }

    bool fault = false;
    if (frequencyChannel->settled()) {
        if (settings->sensor == 0) {
            // In pulse capture the watch starts above half a turn per second: 30 Hz for 60 signals
            // per rotation.
            const double threshold = mode == FreqInputMode::pulseCapture ? settings->signalsPerRotation * 0.5 : 10000.0;
            const double previous = lastRawFrequency;
            if (f <= threshold) {
                dropWindow = 0;
                riseWindow = 0;
            } else if (f * stepFactor < previous) {
                if (riseWindow > 0)
                    fault = true;
                else
                    dropWindow = faultWindowFrames;
            } else if (previous * stepFactor < f) {
                if (dropWindow > 0)
                    fault = true;
                else
                    riseWindow = faultWindowFrames;
            } else if (riseWindow > 0) {
                if (dropWindow > 0)
                    fault = true;
                else
                    --riseWindow;
            } else if (dropWindow > 0) {
                --dropWindow;
            }
            if (fault) {
                // Both frequencies are kept for the caller, and both windows close so that the
                // next fault needs a fresh pair of steps.
                faultFrequency = f;
                faultPreviousFrequency = previous;
                dropWindow = 0;
                riseWindow = 0;
            }
        }
    }
    lastRawFrequency = f;
    return fault;
}
