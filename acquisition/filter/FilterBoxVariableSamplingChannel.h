#pragma once

#include "AbstractFilterBoxChannel.h"
#include "DynoSettingId.h"

#include <cmath>
#include <limits>

// Seven cascaded first-order stages for samples that carry their own time
// step (frequency inputs and their change rates). The decoder writes samples
// as frames arrive; the 10 ms sampler takes the output when there is a new one.
// Run thread only.
class FilterBoxVariableSamplingChannel : public AbstractFilterBoxChannel
{
    Q_OBJECT
public:
    static constexpr int stageCount = 7;

    explicit FilterBoxVariableSamplingChannel(DynoSettingId cutoffSetting, QObject* parent = nullptr);

    void addSample(double x, double dt);
    // The same, and `alongside` through stages of the same response: a
    // signal delayed as much as the output, for a figure that multiplies the
    // two (the speed beside its filtered change rate: a power).
    void addSample(double x, double dt, double alongside);
    double alongsideOutput() const { return settled() ? alongsideStages[stageCount - 1] : std::numeric_limits<double>::quiet_NaN(); }
    bool settled() const { return settlingTime <= elapsed; }
    bool hasNewData() const { return newData; }
    // The output while settled, else NaN; clears the new-data mark.
    double take();
    // The output as the next stage of the decoder reads it (not settled: NaN).
    double peek() const { return settled() ? output : std::numeric_limits<double>::quiet_NaN(); }
    double rawOutput() const { return output; }
    // An input that stopped: everything 0 and valid at once.
    void zero();
    // What it holds no longer follows (words were lost before the next
    // sample): the stages start again from the next sample, and it reads NaN
    // until it has settled on new ones. The sampler takes the NaN at once.
    void invalidate();

    // What the stages hold, to be put back: the decoder shows words of a
    // speed at once while it waits to know whether words were lost before
    // them, and filters them again, with the lost time put back, once it
    // knows.
    struct Memory {
        double stages[stageCount];
        double output;
        double input;
        double elapsed;
    };
    Memory memory() const;
    void recall(const Memory& memory);

    // How far the filter carries a change back when run both ways (s), its
    // settling without the margin live waits beyond it; 0 before its
    // cut-off is set.
    double smoothingReach() const { return k < 0.0 && std::isfinite(k) ? -3.0 / k : 0.0; }

    DynoSettingId cutoffSetting;
    double settlingTime = 0.0;
    double elapsed = 0.0;

public Q_SLOTS:
    void setFilterCutoffFrequency(double cutoffFrequency) override;

private:
    bool newData = false;
    double output = std::numeric_limits<double>::quiet_NaN();
    double k = -std::numeric_limits<double>::infinity();
    double input = std::numeric_limits<double>::quiet_NaN();
    double stages[stageCount];
    double alongsideStages[stageCount];
};
