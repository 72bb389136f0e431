#pragma once

#include <QList>
#include <QPointF>

#include <cstdint>

// The engine-noise characteristic proposed from a knock-free part of a run:
// the highest level per engine-speed bin, carried one bin towards higher
// speed, empty bins filled from above, times the tolerance.
namespace KnockEngineNoise {

// A recorded sample beyond this share of full scale was clipped, as the live
// clipping alarm judges it.
constexpr double clipLimit = 0.95;
// A level below one step of the 16-bit recording is no sound at all.
constexpr double silentLevel = 1.0 / 32767.0;

// What a part of a run gives: a characteristic, or why it cannot.
enum class Finding {
    proposed,
    tooShort,        // fewer than two samples
    clipped,         // the recording clipped: the noise read lower than it was
    noEngineSpeed,   // no engine speed that falls in a bin
    noLevel,         // no audio level that is a number where the speed is
    silent,          // no level above one step of the recording
    unusableBinning  // the speed resolution gives no table
};

struct Proposal {
    Finding finding = Finding::tooShort;
    // Set only when proposed.
    QList<QPointF> points;
};

// `speeds` in the display unit, `binWidth` in the same unit; points with x in
// that unit. Empty when the bin width is not a positive number. A level or
// speed that is no finite number is left out.
QList<QPointF> characteristic(const QList<double>& levels, const QList<double>& speeds, double binWidth,
                              double tolerance);

// The characteristic of a selection, or why it cannot give one; `audio` are
// the recorded samples of the selection (none when the run kept none).
Proposal propose(const QList<double>& levels, const QList<double>& speeds, double binWidth, double tolerance,
                 const int16_t* audio, qsizetype audioCount);

} // namespace KnockEngineNoise
