/*
 * Filters samples whose spacing varies, computing the stage weight anew from each sample's time
 * step. Output is withheld until the summed steps reach the settling time. A mark tells the
 * sampler that something new is there, which includes the NaN after invalidate. memory and recall
 * let the decoder go back and filter the same words again.
 */
#include "FilterBoxVariableSamplingChannel.h"

#include <algorithm>
#include <cmath>
#include <iterator>

FilterBoxVariableSamplingChannel::FilterBoxVariableSamplingChannel(DynoSettingId cutoff, QObject* parent)
    : AbstractFilterBoxChannel(parent)
    , cutoffSetting(cutoff)
{
    for (double& stage : stages)
        stage = std::numeric_limits<double>::quiet_NaN();
    for (double& stage : alongsideStages)
        stage = std::numeric_limits<double>::quiet_NaN();
}

void FilterBoxVariableSamplingChannel::setFilterCutoffFrequency(double cutoff)
{
    if (std::isinf(cutoff) && cutoff > 0.0) {
        settlingTime = 0.0;
        elapsed = 0.0;
        return;
    }
    k = -2.0 * M_PI * cutoff;
    // For 1 Hz this is 0.477 s plus the fixed margin, about 0.68 s.
    settlingTime = 3.0 / (2.0 * M_PI * cutoff) + 0.2;
    elapsed = 0.0;
}

void FilterBoxVariableSamplingChannel::addSample(double x, double dt)
{
    // Counted before filtering, so the sample that completes the settling is already valid.
    if (elapsed < settlingTime)
        elapsed += dt;
    // Never set up (k = -inf): exp gives 0 and every stage follows its input.
    const double w = std::isinf(k) ? 0.0 : std::exp(dt * k);
    input = x;
    for (double& stage : stages) {
        // A NaN stage starts at its input, so the first sample after invalidate passes straight
        // through all of them.
        if (!std::isnan(stage))
            x = (1.0 - w) * x + w * stage;
        stage = x;
    }
    newData = true;
    output = stages[stageCount - 1];
}

void FilterBoxVariableSamplingChannel::addSample(double x, double dt, double alongside)
{
    // The case for infinite k also avoids 0 times infinity, which would give NaN for a dt of 0.
    const double w = std::isinf(k) ? 0.0 : std::exp(dt * k);
    for (double& stage : alongsideStages) {
        if (!std::isnan(stage))
            alongside = (1.0 - w) * alongside + w * stage;
        stage = alongside;
    }
    // Comes second, but both cascades use the same dt and k, so their delays match.
    addSample(x, dt);
}

FilterBoxVariableSamplingChannel::Memory FilterBoxVariableSamplingChannel::memory() const
{
    Memory m{};
    std::copy(std::begin(stages), std::end(stages), std::begin(m.stages));
    m.output = output;
    m.input = input;
    m.elapsed = elapsed;
    return m;
}

void FilterBoxVariableSamplingChannel::recall(const Memory& m)
{
    // Restores the main stages only; the alongside stages and the new-data mark stay as they are.
    std::copy(std::begin(m.stages), std::end(m.stages), std::begin(stages));
    output = m.output;
    input = m.input;
    // A cut-off set meanwhile started the settling again: it stays started.
    elapsed = std::min(m.elapsed, elapsed);
}

double FilterBoxVariableSamplingChannel::take()
{
    // Cleared even when NaN is returned, so an unsettled sample is also taken just once.
    newData = false;
    return settled() ? output : std::numeric_limits<double>::quiet_NaN();
}

void FilterBoxVariableSamplingChannel::zero()
{
    output = 0.0;
    input = 0.0;
    for (double& stage : stages)
        stage = 0.0;
    for (double& stage : alongsideStages)
        stage = 0.0;
    // Counts as settled at once, so the sampler reads 0 and not NaN.
    elapsed = settlingTime;
    newData = true;
}

void FilterBoxVariableSamplingChannel::invalidate()
{
    output = std::numeric_limits<double>::quiet_NaN();
    input = output;
    for (double& stage : stages)
        stage = output;
    for (double& stage : alongsideStages)
        stage = output;
    elapsed = 0.0;
    // Without the mark the sampler would not fetch the NaN and would go on with its last value.
    newData = true;
}
