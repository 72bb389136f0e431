#pragma once

#include "lib/FrequencyInputIds.h"
#include "lib/StepOutcome.h"

#include <QList>
#include <QString>

struct TimeGap;

class QWidget;
class RunData;

// What the two roller-inertia experiments share: choosing and loading the
// recorded run, its loss model, and mapping a time selection to samples.
namespace InertiaExperimentRun {

// Asks for the run file and loads and calculates it; null when there is
// nothing to show, and then `outcome` says why (cancelled when no file was
// chosen), for the tool to tell once before it gives up.
RunData* chooseAndLoad(QWidget* parent, StepOutcome* outcome);
QList<double> lossModelOf(RunData* run);
// First sample index and count for a selection between two times (s).
std::pair<int, int> selectionIndexes(const QList<double>& time, double start, double end);

// How far from a stretch of lost records a sample's acceleration is still
// made up (s): the recalculation bridges the stretch, and the acceleration,
// filtered at a few hertz, spreads the jump over about half a second.
constexpr double gapReach = 0.5;
// For `count` samples from `first`: true where the sample lies in a stretch
// whose records were lost (a run's `timeGaps`) or within `gapReach` of one.
QList<bool> nearLostRecords(const QList<double>& time, int first, int count, const QList<TimeGap>& gaps);

} // namespace InertiaExperimentRun
