#include "EngineSpeedFrameProxy.h"

#include "FilterBoxVariableSamplingChannel.h"
#include "FreqFrameDecoding.h"
#include "FreqInputSettings.h"

#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
} // namespace

EngineSpeedFrameProxy::EngineSpeedFrameProxy(FilterBoxVariableSamplingChannel* f, FilterBoxVariableSamplingChannel* r,
                                             const FreqInputSettings* inputSettings)
    : frequencyChannel(f)
    , rateChannel(r)
    , settings(inputSettings)
{
}

void EngineSpeedFrameProxy::reset()
{
    framesSinceReset = 0;
    spikePending = false;
    accumulatedTime = 0.0;
    lastFilteredFrequency = 0.0;
    // The words' time goes on across it (gapWatch): words lost at a sync
    // are lost too.
}

void EngineSpeedFrameProxy::restartRate()
{
    lastFilteredFrequency = kNaN;
    accumulatedTime = 0.0;
    rateHoldoff = frequencyChannel->settlingTime;
    rateChannel->invalidate();
}

bool EngineSpeedFrameProxy::newFreqFrame(const FreqFrame& frame, int64_t arrivalUs)
{
    implausible = false;
    // Every word's time counts, also of those dropped below.
    if (gapWatch.word(FreqFrameDecoding::span(frame.data, settings->mode), arrivalUs) == WordGapWatch::Verdict::lost)
        restartRate();
    if (framesSinceReset <= 2)
        ++framesSinceReset;
    if (framesSinceReset < 3) {
        accumulatedTime = 0.0;
        lastFilteredFrequency = kNaN;
        lastRawFrequency = kNaN;
        return false;
    }

    double f = 0.0;
    double dt = 0.0;
    const FreqFrameDecoding::WordReading reading =
        FreqFrameDecoding::read(frame.data, settings->mode, McuFreqInput::EngineSpeed, f, dt);
    if (reading != FreqFrameDecoding::WordReading::valid) {
        implausible = reading == FreqFrameDecoding::WordReading::implausible;
        return false;
    }

    if (settings->spikeFilter) {
        bool drop = false;
        if (spikePending) {
            spikePending = false;
            drop = true;
        } else if (2.0 * lastRawFrequency < f) {
            spikePending = true;
            drop = true;
        }
        if (drop) {
            lastFilteredFrequency = kNaN;
            accumulatedTime = 0.0;
            lastRawFrequency = f;
            return false;
        }
    }
    filter(f, dt);
    lastRawFrequency = f;
    return true;
}

void EngineSpeedFrameProxy::filter(double f, double dt)
{
    frequencyChannel->addSample(f, dt);
    if (!frequencyChannel->settled()) {
        lastFilteredFrequency = kNaN;
        accumulatedTime = 0.0;
        return;
    }
    if (rateHoldoff > 0.0) {
        rateHoldoff -= dt;
        rateChannel->invalidate();
        return;
    }
    accumulatedTime += dt;
    if (accumulatedTime > 0.0) {
        const double output = frequencyChannel->rawOutput();
        if (std::isfinite(lastFilteredFrequency))
            rateChannel->addSample((output - lastFilteredFrequency) / accumulatedTime, accumulatedTime);
        lastFilteredFrequency = output;
        accumulatedTime = 0.0;
    }
}
