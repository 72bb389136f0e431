/*
 * Decodes each engine-speed word through the word stream and hands accepted frequencies to the
 * filter channels. Dropped, invalid and spike words return false before they reach the filter. The
 * spike check compares with the last accepted frequency, so a left-out spike never becomes the
 * reference for the next word.
 */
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
                                             const FreqInputSettings* inputSettings, LossPlaceBoard* places)
    : frequencyChannel(f)
    , rateChannel(r)
    , settings(inputSettings)
    , stream(f, r)
{
    stream.sharePlaces(places);
}

void EngineSpeedFrameProxy::reset()
{
    // A spike seen before the reset must not cost a word after it.
    spikePending = false;
    // The words' time goes on across it: words lost at a sync are lost too.
    stream.reset();
}

bool EngineSpeedFrameProxy::newFreqFrame(const FreqFrame& frame, int64_t arrivalUs)
{
    implausible = false;
    double f = 0.0;
    double dt = 0.0;
    const FreqWordStream::Arrival arrival =
        stream.arrive(frame.data, settings->mode, McuFreqInput::EngineSpeed, arrivalUs, f, dt);
    if (arrival == FreqWordStream::Arrival::dropped) {
        // The frequency from before the gap is no reference for the next valid word.
        lastRawFrequency = kNaN;
        return false;
    }
    if (arrival != FreqWordStream::Arrival::valid) {
        implausible = arrival == FreqWordStream::Arrival::implausible;
        return false;
    }

    if (settings->spikeFilter && FreqFrameDecoding::spikeLeftOut(f, lastRawFrequency, spikePending)) {
        // The value is left out, but its time step is still given to the stream.
        stream.drop(dt);
        return false;
    }
    stream.take(f, dt);
    lastRawFrequency = f;
    return true;
}
