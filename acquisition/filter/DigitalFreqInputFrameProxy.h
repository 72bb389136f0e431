#pragma once

#include "FrameRecords.h"
#include "FreqWordStream.h"
#include "lib/FrequencyInputIds.h"

#include <cstdint>

class FilterBoxVariableSamplingChannel;
class LossPlaceBoard;
struct FreqInputSettings;

// Turns the words of one digital frequency input into filtered frequency and
// frequency-change-rate samples (FreqWordStream), and watches a shaft speed
// sensor for signal faults: a drop and a rise by more than a factor 1.9
// within nine frames of each other (a missing or an extra tooth), where one
// step alone is a real change of speed. A fault is returned with its
// frequencies, not said: a wheel that misses a tooth faults every turn, and
// the caller says it as often as it raises the alarm. Run thread only.
class DigitalFreqInputFrameProxy
{
public:
    DigitalFreqInputFrameProxy(McuFreqInput slot, FilterBoxVariableSamplingChannel* frequencyChannel,
                               FilterBoxVariableSamplingChannel* rateChannel, const FreqInputSettings* settings,
                               LossPlaceBoard* places = nullptr);

    // True when the frame showed a signal fault. `arrivalUs`: when the link
    // received it (steady clock, µs; negative: unknown).
    bool newFreqFrame(const FreqFrame& frame, int64_t arrivalUs = -1);
    // The words came late and may follow lost ones: the change rate is held
    // back (not sampled) until the watch knows.
    bool rateHeld() const { return stream.rateHeld(); }
    bool rateHeldBeyondBridge() const { return stream.rateHeldBeyondBridge(); }
    // The last frame was a word the input cannot deliver in its mode, left
    // out (the two frames dropped after a reset are never judged: the first
    // holds the start tick, which may lie any time after the sync).
    bool lastWordImplausible() const { return implausible; }
    // The last frame showed that the period before it was one no roller can
    // produce between its neighbours: that period was left out.
    bool lastPeriodLeftOut() const { return periodLeftOut; }
    // The next two frames are dropped (a fresh start without stale history).
    // The words' time goes on across it: words lost at a sync are lost too.
    void reset() { stream.reset(); }

    FilterBoxVariableSamplingChannel* frequencyChannel;
    FilterBoxVariableSamplingChannel* rateChannel;
    McuFreqInput slot;
    // The frequencies of the last signal fault, to be said by the caller.
    double faultFrequency = 0.0;
    double faultPreviousFrequency = 0.0;

private:
    // Shaft per pulse when the periods are judged (a shaft sensor timing
    // periods), else 0.
    double judgedRadiansPerPulse() const;

    const FreqInputSettings* settings;
    FreqWordStream stream;
    double lastRawFrequency = 0.0;
    int dropWindow = 0;
    int riseWindow = 0;
    bool implausible = false;
    bool periodLeftOut = false;
};
