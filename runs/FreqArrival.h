#pragma once

#include <QList>

#include <hdf5.h>

#include <cstdint>

// When the words of a frequency input reached the run thread: the words carry
// periods only, so their own time is the sum of the periods before them, and
// a word lost on a stalled link would shift every later one. The writer marks
// the first word of an input that arrives at least `interval` after the
// input's previous mark; the recalculation finds lost time from the marks.
// Stored in the run file's root as the packet table "freqArrival".
struct FreqArrival
{
    int64_t timeUs = 0;  // steady clock of the recording, microseconds
    uint32_t index = 0;  // record number of the word in its "freq_N" table
    uint32_t input = 0;  // controller frequency input, 0 .. 5

    static constexpr const char* datasetName = "freqArrival";
    static constexpr int64_t intervalUs = 10000;

    // The record's HDF5 compound type (the caller closes it).
    static hid_t createType()
    {
        const hid_t type = H5Tcreate(H5T_COMPOUND, sizeof(FreqArrival));
        H5Tinsert(type, "timeUs", HOFFSET(FreqArrival, timeUs), H5T_NATIVE_INT64);
        H5Tinsert(type, "index", HOFFSET(FreqArrival, index), H5T_NATIVE_UINT32);
        H5Tinsert(type, "input", HOFFSET(FreqArrival, input), H5T_NATIVE_UINT32);
        return type;
    }
};

// Time lost before a word of a frequency input.
struct PulseGap
{
    int input = 0;
    qsizetype index = 0;   // the first word after the gap, in its table
    double time = 0.0;     // run time of that word once the gap is counted, s
    double seconds = 0.0;  // length of the gap
};

namespace FreqArrivalGaps {

// A lag that grows by less than this is read as the link's own jitter.
constexpr double minimumGapSeconds = 0.02;

// The gaps of one input in pulse-capture mode: `words` as stored, `marks` the
// input's arrival marks in order. Every mark gives the lag of the words'
// own time behind the clock; a lag that never again falls back below its
// earlier value means time that no word covers.
QList<PulseGap> find(int input, const uint32_t* words, qsizetype count, double clock,
                     const QList<FreqArrival>& marks);

} // namespace FreqArrivalGaps
