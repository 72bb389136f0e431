#include "DigitalFreqInputFrameProxy.h"

#include "FilterBoxVariableSamplingChannel.h"
#include "FreqFrameDecoding.h"
#include "FreqInputSettings.h"

#include <QDebug>

#include <cmath>
#include <limits>

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double stepFactor = 1.9;
constexpr int faultWindowFrames = 9;
} // namespace

DigitalFreqInputFrameProxy::DigitalFreqInputFrameProxy(McuFreqInput s, FilterBoxVariableSamplingChannel* f,
                                                       FilterBoxVariableSamplingChannel* r,
                                                       const FreqInputSettings* inputSettings)
    : frequencyChannel(f)
    , rateChannel(r)
    , slot(s)
    , settings(inputSettings)
{
}

void DigitalFreqInputFrameProxy::restartRate()
{
    lastFilteredFrequency = kNaN;
    accumulatedTime = 0.0;
    rateHoldoff = frequencyChannel->settlingTime;
    rateChannel->invalidate();
}

bool DigitalFreqInputFrameProxy::newFreqFrame(const FreqFrame& frame, int64_t arrivalUs)
{
    implausible = false;
    // Every word's time counts, also of those dropped below.
    const FreqInputMode mode = settings->mode;
    if (gapWatch.word(FreqFrameDecoding::span(frame.data, mode), arrivalUs) == WordGapWatch::Verdict::lost)
        restartRate();
    if (framesSinceReset <= 2)
        ++framesSinceReset;
    if (framesSinceReset < 3) {
        accumulatedTime = 0.0;
        lastFilteredFrequency = kNaN;
        lastRawFrequency = kNaN;
        lastAcceptedFrequency = kNaN;
        stepLeftOut = false;
        return false;
    }

    double f = 0.0;
    double dt = 0.0;
    const FreqFrameDecoding::WordReading reading = FreqFrameDecoding::read(frame.data, mode, slot, f, dt);
    if (reading != FreqFrameDecoding::WordReading::valid) {
        implausible = reading == FreqFrameDecoding::WordReading::implausible;
        return false;
    }

    // An isolated period no roller can follow is left out and counted, as
    // the recalculation of the run leaves it out (the fault watch below still
    // sees it: a missing or an extra tooth is such a period).
    bool leftOut = false;
    if (mode == FreqInputMode::pulseCapture && settings->sensor == 0) {
        const double radiansPerPulse = 2.0 * M_PI / settings->signalsPerRotation * settings->multiplier;
        if (!stepLeftOut && FreqFrameDecoding::implausibleStep(lastAcceptedFrequency, f, dt, radiansPerPulse))
            leftOut = true;
    }
    stepLeftOut = leftOut;
    if (leftOut) {
        implausible = true;
    } else {
        lastAcceptedFrequency = f;
        frequencyChannel->addSample(f, dt);
    }
    bool fault = false;
    if (!leftOut && !frequencyChannel->settled()) {
        lastFilteredFrequency = kNaN;
        accumulatedTime = 0.0;
    } else if (!leftOut && rateHoldoff > 0.0) {
        rateHoldoff -= dt;
        rateChannel->invalidate();
    } else if (!leftOut) {
        accumulatedTime += dt;
        if (accumulatedTime > 0.0) {
            const double output = frequencyChannel->rawOutput();
            if (std::isfinite(lastFilteredFrequency))
                rateChannel->addSample((output - lastFilteredFrequency) / accumulatedTime, accumulatedTime);
            lastFilteredFrequency = output;
            accumulatedTime = 0.0;
        }
    }
    if (frequencyChannel->settled()) {
        if (settings->sensor == 0) {
            const double threshold = mode == FreqInputMode::pulseCapture ? settings->signalsPerRotation * 0.5 : 10000.0;
            const double previous = lastRawFrequency;
            const int slotNumber = int(slot);
            if (f <= threshold) {
                dropWindow = 0;
                riseWindow = 0;
            } else if (f * stepFactor < previous) {
                qDebug() << "Freq signal fault PRECURSOR on input:" << slotNumber << " Freq:" << f << " Last freq"
                         << previous;
                if (riseWindow > 0)
                    fault = true;
                else
                    dropWindow = faultWindowFrames;
            } else if (previous * stepFactor < f) {
                qDebug() << "Freq signal fault PRECURSOR on input:" << slotNumber << " Freq:" << f << " Last freq"
                         << previous;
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
                qDebug() << "Freq signal fault on input:" << slotNumber << " Freq:" << f << " Last freq" << previous;
                dropWindow = 0;
                riseWindow = 0;
            }
        }
    }
    lastRawFrequency = f;
    return fault;
}
