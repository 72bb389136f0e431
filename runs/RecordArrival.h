#pragma once

#include <QList>

#include <hdf5.h>

#include <cstdint>
#include <functional>

// When the records of a table reached the run thread. The records carry no
// time of their own: a frequency word is a period, so its time is the sum of
// the periods before it, and a record of a fixed-rate table is one period of
// its rate after the one before. Records lost on a stalled link would shift
// every later one. The writer marks the first record of a table that arrives
// at least `intervalUs` after the table's previous mark; the recalculation
// finds the lost time from the marks. Stored in the run file's root as the
// packet table "recordArrival".
struct RecordArrival
{
    int64_t timeUs = 0;  // steady clock of the recording, microseconds
    uint32_t index = 0;  // record number in its table
    uint32_t table = 0;  // FrameId of the table

    static constexpr const char* datasetName = "recordArrival";
    static constexpr int64_t intervalUs = 10000;

    // The record's HDF5 compound type (the caller closes it).
    static hid_t createType()
    {
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(RecordArrival));
        H5Tinsert(type, "timeUs", HOFFSET(RecordArrival, timeUs), H5T_NATIVE_INT64);
        H5Tinsert(type, "index", HOFFSET(RecordArrival, index), H5T_NATIVE_UINT32);
        H5Tinsert(type, "table", HOFFSET(RecordArrival, table), H5T_NATIVE_UINT32);
        return type;
    }
};

// Time lost before a record of a table.
struct TimeGap
{
    int table = 0;         // FrameId
    qsizetype index = 0;   // the first record after the gap
    double time = 0.0;     // run time of that record once the gap is counted, s
    double seconds = 0.0;  // length of the gap
    // Records held back on the link came with the first one after it: the
    // time may have been lost anywhere up to this much later on the
    // records' own time, or this much earlier than where the speed puts it
    // (0 both: where it is placed). Such a gap is bridged only as far as
    // LossPlace::bridgeable allows.
    double uncertainSeconds = 0.0;
    double earlierSeconds = 0.0;
    // Where its place was open: the places the words left it (s before and
    // after where it is put back, also where they place it within
    // `LossPlace::placeTolerance`) and the longest word among them (0: no
    // place looked for). Another input's words place the same loss of the
    // link (LossPlace::within).
    double placeEarlier = 0.0;
    double placeLater = 0.0;
    double placeWord = 0.0;
    // The step the table measures lost time in: a table of fixed rate loses
    // whole records (its period), words their own length (0). One loss of
    // the link is as long as the tables of the finest step saw it.
    double resolution = 0.0;
    // The words' length about the record the loss was found at (words: the
    // mean of it and the one before; 0: a table of fixed rate): the verdict
    // on it (bridged or not, open or not) takes its length in whole words
    // (`judgedSeconds`, by `WordGapWatch::judged`), as live does.
    double wordSeconds = 0.0;
    double judgedSeconds() const;
};

namespace RecordArrivalGaps {

// A lag that grows by less than this is read as the link's own jitter
// (the link receives a word within a millisecond of its end).
constexpr double jitterSeconds = 0.001;
// Gaps closer than this to each other are pieces of one stall (a board that
// lost its words in a few bites): one place in the run to the operator.
constexpr double clusterSeconds = 0.1;
// A rise of the lag kept by the marks of this much of the records' time
// after it is time lost (on a loaded machine the run's own jitter never kept
// its marks late by a millisecond for as long); one kept for less is a loss
// only beyond the jitter the run showed over as long, and over as few marks
// not held back (a held mark shows a loss and a hold alike),
// in its last `jitterHistorySeconds`.
constexpr double confirmedSeconds = 0.5;
constexpr double jitterHistorySeconds = 30.0;

// The gaps of one table. `endOf(index)` is the time at which the record ends
// on the records' own time (s, any origin), asked for in increasing index
// order; `count` records are stored. Every mark gives the lag of that time
// behind the clock; a lag that never again falls back below its earlier
// value means time that no record covers, a gap however short.
// `unsure`: records whose own length the clock may not have seen pass, in
// increasing index order. A lag that falls across one is not carried back
// before it: else a corrupted word's length would hide the time lost before
// it. One across which the lag fell by more than half its length came in
// less time than it claims: the time it claimed beyond what the marks give
// it (at least `shortest`) is taken back before the next record, as a gap
// of negative `seconds`.
// The gap goes before the first record that came late; where records held
// back came with it, `TimeGap::uncertainSeconds` tells how far on it may lie.
struct UnsureRecord
{
    qsizetype index = 0;
    double seconds = 0.0;  // its own length
    double shortest = 0.0; // the least it can have taken (its neighbours' length)
};
// `wordsAbout(index)`, where given: the words' length about a record
// (TimeGap::wordSeconds).
QList<TimeGap> find(int table, qsizetype count, const QList<RecordArrival>& marks,
                    const std::function<double(qsizetype)>& endOf, const QList<UnsureRecord>& unsure = {},
                    const std::function<double(qsizetype)>& wordsAbout = {});

// The same for a frequency input's words in pulse-capture mode. A period
// far longer than both its neighbours' (a sensor that dropped out, or a
// corrupted word that came in a word's time) is unsure; the time one of
// them did not take comes as a gap of negative `seconds` before the next
// word, which is no time lost.
QList<TimeGap> findInWords(int table, const uint32_t* words, qsizetype count, double clock,
                           const QList<RecordArrival>& marks);

// Gaps of a table of fixed rate, `period` s a record, as whole records: what
// such a table loses is records, and a rise of its lag by less than half a
// record (a table of 10 records a second late by a millisecond for good) is
// its own timing, no record lost.
void inWholeRecords(QList<TimeGap>& gaps, double period);

// Gaps of a frequency input's words in pulse-capture mode whose place is open
// across words held back (`TimeGap::uncertainSeconds`) are put where the
// speed shows them (LossPlace): open no more where it shows them clearly,
// else open only across the places it leaves (`earlierSeconds` before,
// `uncertainSeconds` after); where it shows nothing, they stay.
void placeAmongHeldWords(QList<TimeGap>& gaps, const uint32_t* words, qsizetype count, double clock);

} // namespace RecordArrivalGaps
