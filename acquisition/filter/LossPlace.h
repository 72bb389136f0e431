#pragma once

#include "WordGapWatch.h"

#include <cstddef>

// Where among words held back on the link the time the link lost lies. A
// board whose transmit buffer filled keeps what it measured first and drops
// what comes after, and the words it held catch up with the ones after the
// loss: their lag behind the link's clock shows the loss somewhere among them
// (WordGapWatch, RecordArrivalGaps), not where. Their speed shows it: put
// back in the wrong place, the loss leaves the speed standing still for its
// length and then a step of what the roller gained meanwhile, the roller's
// own acceleration times the lost time. So the place is the one at which the
// speed, with the lost time put back there, follows one straight line best,
// and it is known when every place a few milliseconds away fits clearly
// worse. Live and the recalculation place a loss by this one rule.
namespace LossPlace {

// Words: their frequencies (Hz; not finite: no reading, left out of the fit)
// and lengths (s) in order, on the words' own clock, `count` of them; the
// loss, `lost` s, went missing before one of the words `first` to `last`
// (indices into them). The words outside that range are the speed's course
// on either side. Returns the index of the word the loss came before, or -1
// when the speed does not tell it (too few words, a roller that gains too
// little over the lost time to show above its jitter).
std::ptrdiff_t find(const double* frequency, const double* seconds, std::ptrdiff_t count, std::ptrdiff_t first,
                    std::ptrdiff_t last, double lost);

// How far (s, of the words' time) another place may lie and still count as
// the same: the acceleration's smoothing averages over about 0.2 s, and a
// loss put back this close to its place leaves nothing of it there.
constexpr double placeTolerance = 0.01;
// How much worse (in the words' own scatter about the line, squared) every
// place farther away must fit.
constexpr double clearlyWorse = 16.0;
// Words of the speed's course before the places that a place is judged with.
constexpr double courseSeconds = 0.05;
// The places looked at go this far (s) beyond the stretch the loss is open
// across: the recalculation reckons that stretch from its arrival marks,
// which are a record's interval apart.
constexpr double placeMargin = 0.01;
// Words of the course after the places: as many as live has of the wait
// when the watch gives its verdict (the lag steady for
// `WordGapWatch::steadySeconds` after the words held back), so that live and
// the recalculation judge a place on the same words.
constexpr double courseAfterSeconds = WordGapWatch::steadySeconds - placeMargin;

} // namespace LossPlace
