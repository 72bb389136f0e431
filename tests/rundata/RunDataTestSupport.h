#pragma once

// Helpers of the recorded-run tests: runs built in memory on a time grid, and
// options that a test sets instead of the program's pages.
#include "ChannelId.h"
#include "RunAnalysisOptions.h"
#include "RunData.h"

#include <QList>

#include <functional>
#include <memory>

namespace RunDataTest {

struct Options : RunAnalysisOptions {
    int rate = 500;
    DisplayRangeMode mode = DisplayRangeMode::topSpeedBackward;
    int standard = 0;
    MainGraphMasterChannel master = MainGraphMasterChannel::engineSpeed;
    int analysisSamplingFrequency() const override { return rate; }
    DisplayRangeMode selectionMode() const override { return mode; }
    CorrectionStandard correctionStandard() const override { return correctionStandardFromStored(standard); }
    MainGraphMasterChannel masterChannel() const override { return master; }
};

// A read-only run of `seconds` at the options' rate with its time grid and no
// file behind it.
std::unique_ptr<RunData> gridRun(double seconds);
// One instance of `id` on the run's grid with value f(i) at sample i (no
// display filter).
VectorChannel* addVector(RunData& run, ChannelId id, const std::function<double(int)>& f);

} // namespace RunDataTest
