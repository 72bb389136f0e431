#pragma once

#include <QString>

// A run file whose recording ended without STOP (the program killed, the
// power cut): its records are on disk, flushed every few seconds, but what
// STOP writes (the run's length, its settings and set-ups) never was, and the
// run has no row in the runs table. What a look at a file, through a handle
// that cannot write, finds: whether it is such a run and, for one, the time
// its records cover and the project it was recorded in.
struct InterruptedRun
{
    enum class Kind {
        interrupted, // start information and records, not finished: it can come back
        // It ended with STOP (its length and markers), came back before (its
        // row's id), or is of an older format.
        finished,
        noRecords,   // started, but its records cover no time
        notRunFile,  // an HDF5 file, but no run file
        unreadable,  // no file the HDF5 library can open, or no start information
    };

    Kind kind = Kind::unreadable;
    // What the records cover on the run's time axis, s: the longest of the
    // fixed-rate tables, each its records over its rate and the time the
    // arrival marks show lost before them (the recalculation puts that time
    // back, so no record falls off the end).
    double length = 0.0;
    double lostSeconds = 0.0; // of `length`, lost on the link
    // The table that covers `length`: its name, records and rate.
    QString table;
    qint64 tableRecords = 0;
    unsigned tableRate = 0;
    // The project the run was recorded in (written at its start); -1 when
    // the file does not say (files of earlier versions).
    int projectId = -1;
    qint64 created = 0; // s since the epoch
    // Why it cannot come back, for the kinds other than `interrupted` and `finished`.
    QString why;

    static InterruptedRun examine(const QString& path);
};
