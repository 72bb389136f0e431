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

// Where the speed puts a loss: the word it most likely came before, and the
// earliest and latest words it may have come before (every place farther
// away fits clearly worse), with their distance from it on the words' time.
struct Place
{
    std::ptrdiff_t at = -1; // -1: the speed does not tell (too few words)
    std::ptrdiff_t earliest = -1;
    std::ptrdiff_t latest = -1;
    double earlierSeconds = 0.0;
    double laterSeconds = 0.0;
    // Every place farther than `placeTolerance` fits clearly worse.
    bool placed() const;
};

// Words: their frequencies (Hz; not finite: no reading, left out of the fit)
// and lengths (s) in order, on the words' own clock, `count` of them; the
// loss, `lost` s, went missing before one of the words `first` to `last`
// (indices into them). The words outside that range are the speed's course
// on either side. A roller that gains too little over the lost time to show
// above its jitter leaves many places as good as the best: the place is then
// known only within the range they span.
Place find(const double* frequency, const double* seconds, std::ptrdiff_t count, std::ptrdiff_t first,
           std::ptrdiff_t last, double lost);

// Whether the speed across a loss of `lost` s put back at its likeliest
// place is bridged although it may lie up to `distance` s of the words'
// time away, with the acceleration smoothed over `reach` s each way (the
// frequency and the rate filters' reach, 3 / (2π fc) each). Put back in the
// wrong place, the loss shifts the words in between by its length: the speed
// there stands off by what the roller gained in the lost time, its own
// acceleration times `lost`, and the smoothed acceleration by at most that
// times the filters' steepest slope over `distance`, about distance / (2
// reach²) of the roller's own acceleration times `lost`: a share of the
// acceleration that bounds the power's error whatever the roller's
// acceleration was. Bridged when that share stays within
// `bridgedErrorShare`, as a loss of the longest bridged length placed
// within `placeTolerance` does; longer than
// `FreqFrameDecoding::longestBridgedGap`, never.
bool bridgeable(double lost, double distance, double reach);
// The most the acceleration may be off, as a share of its own, where a loss
// is bridged at a place not known exactly.
constexpr double bridgedErrorShare = 0.005;

// One loss of the link as one input's words place it, on a clock the same
// for every input (s: the recalculation's run time; live, the link's clock,
// each input's words on it by their lag before the wait): put back before
// the word starting `at`, where its
// speed fits best, it may lie from `earliest` to `latest`; `lost` s long;
// `word` the longest word among those places (0: no place found). A frame
// the link lost is lost for every input it carries at that moment, so the
// loss lies where every input's words allow: each input's range narrowed by
// the others' (`within`). Live and the recalculation narrow by this rule.
struct Window
{
    double at = 0.0;
    double earliest = 0.0;
    double latest = 0.0;
    double lost = 0.0;
    double word = 0.0;
    // How far before and after `at` it may lie, and whether it is as good
    // as there (within `placeTolerance` both ways).
    double before() const;
    double after() const;
    bool placed() const;
};

// Whether two inputs' windows are of one loss. A place is a word's edge:
// another input's edge of the same moment lies up to a word of each away,
// and each input's loss runs between such edges, so the lengths agree as
// closely; the board's clock of each input is off by the lost time before
// it, each measured from the words' lag to within the link's own jitter
// (live, the lag before the wait, within as much).
bool sameLoss(const Window& a, const Window& b);
// `own` narrowed to where `other`, if of the same loss, allows it (its
// `earliest` and `latest`; `at` stays where the words were put back). Ranges
// that do not meet leave `own` as it is: one of the two fits missed its
// place, and which one is not known.
void within(Window& own, const Window& other);
// The link's own jitter and the lost time it leaves uncounted, between two
// inputs' clocks (s).
constexpr double clockSlack = 0.002;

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
