#pragma once

#include "FrameRecords.h"
#include "WordGapWatch.h"

#include <cstdint>

class FilterBoxVariableSamplingChannel;
struct FreqInputSettings;

// The engine-speed input (MCU slot 2): filtered frequency and change rate,
// with an optional spike filter that drops a frequency more than doubling and
// the frame after it. Across words the link lost, the change rate starts
// again (WordGapWatch). Run thread only.
class EngineSpeedFrameProxy
{
public:
    EngineSpeedFrameProxy(FilterBoxVariableSamplingChannel* frequencyChannel,
                          FilterBoxVariableSamplingChannel* rateChannel, const FreqInputSettings* settings);

    // True when the frame reached the filter. `arrivalUs`: when the link
    // received it (steady clock, µs; negative: unknown).
    bool newFreqFrame(const FreqFrame& frame, int64_t arrivalUs = -1);
    // The words came late and may follow lost ones: the change rate is held
    // back (not sampled) until the watch knows.
    bool rateHeld() const { return gapWatch.waiting(); }
    // The last frame was a word the input cannot deliver in its mode, left
    // out (never one of the two frames dropped after a reset).
    bool lastWordImplausible() const { return implausible; }
    void reset();

    FilterBoxVariableSamplingChannel* frequencyChannel;
    FilterBoxVariableSamplingChannel* rateChannel;

private:
    void filter(double f, double dt);
    // Words were lost: as DigitalFreqInputFrameProxy::restartRate.
    void restartRate();

    const FreqInputSettings* settings;
    double lastFilteredFrequency = 0.0;
    double lastRawFrequency = 0.0;
    int framesSinceReset = 0;
    bool spikePending = false;
    double accumulatedTime = 0.0;
    bool implausible = false;
    WordGapWatch gapWatch;
    double rateHoldoff = 0.0;
};
