#pragma once

#include <QString>

// A run file whose recording ended without STOP (the program killed, the
// power cut): its records are on disk, flushed every few seconds, but what
// STOP writes (the run's length, its settings and set-ups) never was, and the
// run has no row in the runs table. Or a run whose STOP wrote its end but
// whose row was never stored (the program ended in between, or before a
// database held by another program took the row). What a look at a file,
// through a handle that cannot write, finds: whether it is such a run and,
// for one, the time its records cover and the project it was recorded in.
//
// STOP writes a run's record in one order, and this reads it back: the
// end-of-run data with the markers last, flushed to the disk; then the row;
// then the row's id into the file. A file with an id had its row (one the
// operator removed since stays removed) or was kept out of the table by
// choice (RunFile::noRowId).
struct InterruptedRun
{
    enum class Kind {
        interrupted, // start information and records, not finished: it can come back
        rowNotStored, // ended with STOP (its length and markers), but no row's id: its row can come back
        // It has its row's id (stored, removed since or kept out by choice),
        // or is of an older format.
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
    // Why it cannot come back, for the kinds other than `interrupted`, `rowNotStored` and `finished`.
    QString why;

    static InterruptedRun examine(const QString& path);
    // The same, for the start-up's recovery: a file that reads as no run
    // file, or none at all, and whose recorded end disagrees with its length
    // (killed, or a close that failed, in the middle of a flush) gets its end
    // mended (RunFile::restoreRecordedLength, RunFile::raiseRecordedEnd) and
    // is looked at again. Other files are not changed.
    static InterruptedRun mendAndExamine(const QString& path);
    // The kinds whose run the next start takes back into the runs table.
    bool comesBack() const { return kind == Kind::interrupted || kind == Kind::rowNotStored; }
};
