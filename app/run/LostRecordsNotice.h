#pragma once

#include "RecordArrival.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>

class RunController;
class RunData;

// Tells the operator, in the window, that a run loaded for analysis misses
// records that a stalled controller link never delivered. The recalculation
// finds one gap per table and stall; a stall seen by several tables is one
// place in the run, as long as the tables that measure it finest saw it.
class LostRecordsNotice
{
public:
    LostRecordsNotice() = delete;

    struct Summary {
        int places = 0;        // separate stretches of run time without records
        double seconds = 0.0;  // time lost at them together
        double longest = 0.0;  // the longest stretch, s
        double longestAt = 0.0; // where it begins, run time in s
    };
    static Summary summarize(const QList<TimeGap>& gaps);

    // The message for a run; empty when nothing was lost. It says where, and
    // what the lost time left unknown (`unknown`: run time from and to, s,
    // as `RunData::unknownAroundLosses`), or that the curves are bridged,
    // and which stored peaks (`peaksBeside`, the figures' names) may lie
    // inside an unknown stretch.
    static QString text(const QString& runName, const QList<TimeGap>& gaps,
                        const QList<QPair<double, double>>& unknown = {}, const QStringList& peaksBeside = {});

    // The message for a calculated run, once per run file in the session
    // (empty after that, and when nothing was lost).
    static QString takeText(const RunData* run);

    // Hands the message for a freshly calculated run, if it has one, to
    // `controller`, which tells it as it tells its own notices (one box at a
    // time, never during a run) and runs `then` once it has been answered.
    // False when there is nothing to tell, or it was told already; `then`
    // is not run then.
    static bool tell(const RunData* run, RunController& controller, std::function<void()> then = {});
};
