#pragma once

#include <array>
#include <cstdint>

// Finds words of one frequency input that the link lost, from each word's lag
// behind the link's arrival clock. A word's own time is the sum of the
// periods before it, and it reaches the program a little after it ends. Words
// the board held while the link stalled come late and then catch up; after
// words that never came, the lag stays higher by the time they covered. Which
// of the two a late word is shows only once the late words have caught up
// (the board's full-buffer flag comes ahead of the frames it held, so it
// cannot tell where the words are missing). One wait may hold several losses
// (a late word, then a stall; a stall in a few bites): each rise of the lag
// is a stretch of its own, and a lag that falls back below the stretch
// before rejoins the two (held words catching up), so each loss is the rise
// that no later word takes back, as the recalculation of the run finds it.
// Run thread only; no allocation.
class WordGapWatch
{
public:
    enum class Verdict {
        // The word came in step with the ones before it.
        inStep,
        // Late, or still catching up: held on the link, or after lost words.
        late,
        // The late words have caught up and no time is missing.
        caughtUp,
        // They have caught up with time missing: `lossCount()` losses, each
        // before a word of the wait.
        lost
    };

    // The least time counted as lost, as the recalculation of a run counts
    // it: a lag that grows by less is the link's own jitter (it receives a
    // word within a millisecond of its end).
    static constexpr double minimumGapSeconds = 0.001;
    // Rises of the lag kept apart within one wait; a further one joins the
    // last two (the time they lost stays counted, only its place is coarser).
    static constexpr int stretchCapacity = 8;
    // A lag that falls by less than this is jitter, not a word catching up.
    static constexpr double jitterSeconds = 0.00025;
    // Late words have caught up once the lag has not fallen for this long of
    // the words' own time, or at the latest after `longestWaitSeconds`.
    static constexpr double steadySeconds = 0.03;
    static constexpr double longestWaitSeconds = 1.0;
    // The lag a word is judged against is the least of the last one to two
    // windows of this length: a board clock that drifts against the
    // program's moves it slowly, never by a gap's worth.
    static constexpr double windowSeconds = 1.0;
    // Losses up to this long are judged in whole words (`judged`): as far
    // as the verdict on them turns (twice
    // `FreqFrameDecoding::longestBridgedGap`); a longer one sees the words'
    // length drift with the speed, and is not bridged whatever it is.
    static constexpr double wholeWordsUpTo = 0.1;

    // The length of a loss as the verdict on it (bridged or not, open or
    // not) takes it, live and in the recalculation alike. The link loses
    // whole words; each side measures their time from the least lags it
    // sees, live every word's and the recalculation its arrival marks',
    // which stand a few tens of microseconds apart: at a limit the two would
    // fall either way.
    // Within the link's jitter (and a quarter of a word) of a whole number
    // of the words about it (`wordSeconds`: the mean of the word it was found
    // at and the one before; 0: unknown), it is that many words, the same on
    // both sides; else as measured.
    static double judged(double seconds, double wordSeconds);

    // One word: the time it spans on its own clock (s) and when the link
    // received it (steady clock, µs; negative: unknown, the word is in step).
    Verdict word(double seconds, int64_t arrivalUs);
    // Between a late word and the verdict on it.
    bool waiting() const { return state == State::waiting; }
    // While waiting: the last word given, counted from the first late one (0).
    int wordInWait() const { return waitWord; }
    // How far the last word's lag fell below the least lag before it (s;
    // while waiting, the one before the wait: held words catch up to it,
    // not far below it): a word that came in less time than it claims.
    double fell() const { return lastFall; }
    // While waiting: how much later than in step the last word came (s).
    double lateSeconds() const { return state == State::waiting ? lastLag - lagBefore : 0.0; }
    // With the `lost` verdict, until the next word: the losses in the order
    // of the words, each its own length (at least `minimumGapSeconds`) and
    // the word it goes before (as `wordInWait`).
    int lossCount() const { return lossesFound; }
    double lostSeconds(int loss) const
    {
        return stretches[loss].least - (loss > 0 ? stretches[loss - 1].least : lagBefore);
    }
    int lostBeforeWord(int loss) const { return stretches[loss].word; }
    // Its length as the verdict on it takes it (`judged`).
    double judgedLostSeconds(int loss) const { return judged(lostSeconds(loss), stretches[loss].wordSeconds); }
    // How much of the words' own time from that word on the loss may lie
    // anywhere in: the word came later than the lag that stays by as much
    // as came with it, held back, and words held before a loss catch up as
    // words held after one do (0 up to
    // `FreqFrameDecoding::longestHeldBeforeBridge`, the link's own jitter).
    // The lag that stays is the one before and the loss as `judged`.
    double openSeconds(int loss) const;

private:
    enum class State { fresh, watching, waiting };

    State state = State::fresh;
    int64_t originUs = 0;
    double clock = 0.0;
    double windowStart = 0.0;
    double windowLeast = 0.0;
    double previousWindowLeast = 0.0;
    // A rise of the lag while waiting: the word it began at, the least lag
    // since (the least of each lies a gap's worth above the one before),
    // since when the lag had not fallen when it began, the lag of the word
    // it began at, and the words' length about it (`judged`).
    struct Stretch {
        int word;
        double least;
        double steadySince;
        double first;
        double wordSeconds;
    };
    // While waiting: the lag before the late words, the rises since, and
    // when (words' clock) the wait began and the lag last fell or rose.
    double lagBefore = 0.0;
    std::array<Stretch, stretchCapacity> stretches{};
    int stretchCount = 0;
    int waitWord = 0;
    double waitStart = 0.0;
    double fellAt = 0.0;
    int lossesFound = 0;
    double lastLag = 0.0;
    double lastFall = 0.0;
    // The length of the word before the one given.
    double previousSeconds = 0.0;
};
