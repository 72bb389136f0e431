#pragma once

// Helpers of the recorded-run tests: runs built in memory on a time grid, and
// options that a test sets instead of the program's pages.
#include "ChannelId.h"
#include "RunAnalysisOptions.h"
#include "RunData.h"

#include <QByteArray>
#include <QList>
#include <QString>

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

// A run at the controller's full rate (32,000 records a second: a roller's
// and the engine's capture words, load cells, analog inputs, controllers,
// ambient), `seconds` long, written through the real writer into `path`,
// with the settings it is calculated with (setFullRateSettings, which the
// board's settings must be ready for). With `stampedArrivals` the link's
// arrival marks are its records' own times, 5 ms late, and its creation time
// is fixed, so the run calculates to the same bytes however and whenever the
// machine made it; otherwise both are the writer's clock. False when the
// file could not be made.
void setFullRateSettings();
bool writeFullRateRun(const QString& path, int seconds, bool stampedArrivals);

// What a recalculation kept, and a digest of every value of it (every
// vector and the decoded pulses), so that a faster version shows it
// computes the same bytes.
struct Kept
{
    qint64 vectors = 0;
    double vectorMiB = 0;
    double rawMiB = 0;
    QByteArray digest;
};
Kept keptBy(const RunData& run);

} // namespace RunDataTest
