#pragma once

#include "FrameRecords.h"
#include "FreqWordStream.h"

#include <cstdint>

class FilterBoxVariableSamplingChannel;
class LossPlaceBoard;
struct FreqInputSettings;

// The engine-speed input (MCU slot 2): filtered frequency and change rate,
// with an optional spike filter that drops a frequency more than doubling and
// the frame after it; the rest as every input's words (FreqWordStream). Run
// thread only.
class EngineSpeedFrameProxy
{
public:
    EngineSpeedFrameProxy(FilterBoxVariableSamplingChannel* frequencyChannel,
                          FilterBoxVariableSamplingChannel* rateChannel, const FreqInputSettings* settings,
                          LossPlaceBoard* places = nullptr);

    // True when the frame reached the filter. `arrivalUs`: when the link
    // received it (steady clock, µs; negative: unknown).
    bool newFreqFrame(const FreqFrame& frame, int64_t arrivalUs = -1);
    // The words came late and may follow lost ones: the change rate is held
    // back (not sampled) until the watch knows.
    bool rateHeld() const { return stream.rateHeld(); }
    bool rateHeldBeyondBridge() const { return stream.rateHeldBeyondBridge(); }
    // The last frame was a word the input cannot deliver in its mode, left
    // out (never one of the two frames dropped after a reset).
    bool lastWordImplausible() const { return implausible; }
    void reset();

    FilterBoxVariableSamplingChannel* frequencyChannel;
    FilterBoxVariableSamplingChannel* rateChannel;

private:
    const FreqInputSettings* settings;
    FreqWordStream stream;
    double lastRawFrequency = 0.0;
    bool spikePending = false;
    bool implausible = false;
};
