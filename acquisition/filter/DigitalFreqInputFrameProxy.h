#pragma once

#include "FrameRecords.h"
#include "WordGapWatch.h"
#include "lib/FrequencyInputIds.h"

#include <cstdint>

class FilterBoxVariableSamplingChannel;
struct FreqInputSettings;

// Turns the words of one digital frequency input into filtered frequency and
// frequency-change-rate samples, and watches a shaft speed sensor for signal
// faults: a drop and a rise by more than a factor 1.9 within nine frames of
// each other (a missing or an extra tooth), where one step alone is a real
// change of speed. Across words the link lost, the change rate starts again
// (WordGapWatch): the speed gained meanwhile is no acceleration of the words
// around the gap. Run thread only.
class DigitalFreqInputFrameProxy
{
public:
    DigitalFreqInputFrameProxy(McuFreqInput slot, FilterBoxVariableSamplingChannel* frequencyChannel,
                               FilterBoxVariableSamplingChannel* rateChannel, const FreqInputSettings* settings);

    // True when the frame showed a signal fault. `arrivalUs`: when the link
    // received it (steady clock, µs; negative: unknown).
    bool newFreqFrame(const FreqFrame& frame, int64_t arrivalUs = -1);
    // The words came late and may follow lost ones: the change rate is held
    // back (not sampled) until the watch knows.
    bool rateHeld() const { return gapWatch.waiting(); }
    // The last frame was a word the input cannot deliver in its mode, left
    // out (the two frames dropped after a reset are never judged: the first
    // holds the start tick, which may lie any time after the sync).
    bool lastWordImplausible() const { return implausible; }
    // The next two frames are dropped (a fresh start without stale history).
    // The words' time goes on across it: words lost at a sync are lost too.
    void reset() { framesSinceReset = 0; }

    FilterBoxVariableSamplingChannel* frequencyChannel;
    FilterBoxVariableSamplingChannel* rateChannel;
    McuFreqInput slot;

private:
    const FreqInputSettings* settings;
    int framesSinceReset = 0;
    double lastFilteredFrequency = 0.0;
    double lastRawFrequency = 0.0;
    double accumulatedTime = 0.0;
    // The last period taken, and whether the period before this one was
    // left out as a step no roller can follow.
    double lastAcceptedFrequency = 0.0;
    bool stepLeftOut = false;
    // Words were lost: the rate is invalid, and takes no sample until the
    // frequency's filter has let go of the speed before the gap (s left).
    void restartRate();
    WordGapWatch gapWatch;
    double rateHoldoff = 0.0;
    int dropWindow = 0;
    int riseWindow = 0;
    bool implausible = false;
};
