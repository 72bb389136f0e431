// Frequency inputs (decode, anti-alias, resample, filter; then speed,
// acceleration or sensor value) and the per-roller data built on them.
#include "RunData.h"

#include "CharacteristicReader.h"
#include "ContinousDoubleRollingAverage.h"
#include "DynoPhysics.h"
#include "FreqFrameDecoding.h"
#include "IIR4.h"
#include "LossPlace.h"
#include "PoolJobs.h"
#include "RollerSpeedSource.h"
#include "Resampler.h"
#include "SampleList.h"
#include "VariableSamplingIIR.h"
#include "VectorChannel.h"
#include "lib/Tools.h"

#include <QDebug>
#include <QScopeGuard>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int engineSpeedInput = 2;

// The digital speed input a controller input feeds; the engine-speed input feeds none.
int digitalInputOf(int mcuInput)
{
    return mcuInput < engineSpeedInput ? mcuInput : mcuInput - 1;
}

// A plain period's frequency (`word` without the top bit), NaN where it holds
// none: no ticks, longer than the counter reports, or faster than `highest`.
// Without a branch, so a loop over many words divides two at a time.
inline double plainFrequency(uint32_t word, double highest)
{
    const double f = FreqFrameDecoding::clockHz / double(int32_t(word));
    return word <= FreqFrameDecoding::maxPeriodTicks && !(f > highest) ? f : kNaN;
}

// A capture word's frequency as FreqFrameDecoding::decode reads it, and
// whether it holds one. A plain period, nearly every word of a roller, is
// read here without the call and without the time step only the rare check
// of a large step needs (one division a word less); any other word goes
// through decode itself.
inline bool captureFrequency(uint32_t word, McuFreqInput slot, double& frequency)
{
    if (word & 0x80000000u) {
        double dt = 0.0;
        return FreqFrameDecoding::decode(word, FreqInputMode::pulseCapture, slot, frequency, dt);
    }
    const double f = plainFrequency(word, FreqFrameDecoding::maxFrequencyHz(FreqInputMode::pulseCapture, slot));
    if (std::isnan(f))
        return false;
    frequency = f;
    return true;
}

// Whether neither step around a period, from the last one taken into it nor
// from it to the next word, leaves the plausible factor: then no roller's
// limit is crossed and FreqFrameDecoding::leftOutPeriod keeps the period
// without its rates (and their divisions) being worked out. NaN on either
// side is left to the full check.
inline bool stepsWithinFactor(double previous, double frequency, double next)
{
    constexpr double factor = FreqFrameDecoding::plausibleStepFactor;
    return frequency <= factor * previous && frequency * factor >= previous
        && (std::isnan(next) || (next <= factor * frequency && next * factor >= frequency));
}

// Periods of a roller's input that no roller can follow, left out as the run
// thread leaves them out: counted once per word, however often a filter reads
// the words again from an earlier position.
struct StepCheck
{
    double radiansPerPulse = 0.0; // 0: no check (the engine-speed input, a sensor)
    int leftOut = 0;
    qsizetype judgedUpTo = 0; // words up to this index are counted
    // Periods left out that are too long to bridge (a sensor that dropped
    // out): no speed is known across them, as across words the link lost.
    QList<TimeGap> holes;
};

// The run thread's decoding of capture words at the run's clock, one pulse at
// a time: a word stands for its pulses spread evenly over its period, a word
// of no ticks or no pulses for none. Time lost to words that never reached the
// file is put back before the first word after it (and the gap's time noted),
// so later words keep their time. An isolated period no roller can produce
// between its neighbours emits no pulses (its time still passes); across a
// gap a step is judged over the time lost as well.
// A copy is the position to make the same pulses again from.
// Given a list of judgements, the decoder notes there which words gave
// pulses; a decoder that replays them (a copy handed to `replayed`, or one
// sought back to an earlier position) takes each word as noted instead of
// judging it again: the filter onto the grid makes a roller's pulses twice,
// and the judging (the next word's frequency, the steps to either side, the
// spike filter) was a third of each making.
struct PulseDecoder
{
    using Position = PulseDecoder;

    PulseDecoder() = default;
    PulseDecoder(const uint32_t* words, qsizetype count, McuFreqInput slot, double clock, bool spikeFilter,
                 QList<TimeGap>* gaps, StepCheck* steps = nullptr)
        : steps(steps),
          words(words),
          count(count),
          slot(slot),
          clock(clock),
          clockScale(clock / FreqFrameDecoding::clockHz),
          nominalClock(clockScale == 1.0),
          spikeFilter(spikeFilter),
          gaps(gaps->data()),
          gapCount(gaps->size()),
          // No words (a table that could not be read) start at no tick and decode to nothing.
          tick(count > 0 ? double((words[0] & 0x80000000u) ? (words[0] & 0xFFFFu) : words[0]) : 0.0)
    {
    }
    // Every word started from now on notes its judgement in `bits` (sized
    // here, one bit a word); a replay may go over those words only.
    void noteJudgements(QList<quint64>* bits)
    {
        bits->fill(0, (count + 63) / 64);
        judged = bits->data();
    }
    // This position with the words after it taken as noted.
    PulseDecoder replayed() const
    {
        PulseDecoder copy = *this;
        copy.replaying = judged != nullptr;
        return copy;
    }
    Position position() const { return *this; }
    // Back at a position handed out before: its words were judged already.
    void seek(const Position& position) { *this = position.replayed(); }
    qsizetype read(double* times, double* values, qsizetype count) { return advance<true>(times, values, count); }
    bool next(double& time, double& value)
    {
        while (k >= emitting) {
            if (!nextWordStarted())
                return false;
        }
        emitPulses(&time, &value, 1);
        return true;
    }

private:
    // read() with `make`; without it, the words are judged and no pulse made.
    template<bool make>
    qsizetype advance(double* times, double* values, qsizetype count)
    {
        // On a copy, so the state stays in registers rather than being read
        // back after every store into the lists; a word's pulses are written
        // in one tight loop, as next() would make them one by one.
        PulseDecoder decoder = *this;
        qsizetype got = 0;
        while (got < count) {
            if (decoder.k >= decoder.emitting) {
                if (make && decoder.replaying)
                    got += decoder.replayPlainWords(times + got, values + got, count - got);
                else if (decoder.spikeFilter)
                    got += decoder.decodePlainWords<true, make>(times + got, values + got, count - got);
                else
                    got += decoder.decodePlainWords<false, make>(times + got, values + got, count - got);
                if (got >= count)
                    break;
                // One word of another kind (packed, or after lost time),
                // or the end: a word of one pulse is written here as
                // emitPulses writes it, whose loop is set up for many.
                if (!decoder.nextWordStarted())
                    break;
                if (decoder.emitting == 1) {
                    if (make) {
                        const double within = 0.5 * decoder.ticks;
                        times[got] = (within + decoder.tick) / decoder.clock;
                        values[got] = decoder.frequency;
                    }
                    decoder.k = 1;
                    ++got;
                }
                continue;
            }
            const qsizetype take = std::min<qsizetype>(count - got, decoder.emitting - decoder.k);
            if (make)
                decoder.emitPulses(times + got, values + got, take);
            else
                decoder.k += uint32_t(take);
            got += take;
        }
        *this = decoder;
        return got;
    }

    // A replay's plain words from the next one on, as far as the next word
    // of another kind (packed, or after lost time), the end of the words or
    // `room` pulses: the judgement is taken as noted, so a word that gave
    // pulses is known to be a valid period and its frequency is the bare
    // quotient; no bounds, no peeking, no step check. The same sums as
    // startWord and read make, in the same order. Returns the pulses written.
    Q_ALWAYS_INLINE qsizetype replayPlainWords(double* times, double* values, qsizetype room)
    {
        qsizetype i = nextWord;
        double at = tick;
        double span = ticks;
        bool started = inWord;
        bool produced = emitting > 0;
        // Past the last gap the index check needs no load per word.
        const qsizetype gapAt = nextGap < gapCount ? gaps[nextGap].index : count;
        const qsizetype end = std::min(count, gapAt);
        const qsizetype first = i;
        const qsizetype written = inDividedPieces(times, values, room, true, [&](qsizetype got, qsizetype pieceEnd) {
            while (got < pieceEnd && i < end) {
                // A whole group of 64 plain words that all gave pulses, as
                // nearly all of a roller's do, in a loop without a test per
                // word: the same sums.
                constexpr qsizetype groupWords = 64;
                if (started && (i & (groupWords - 1)) == 0 && end - i >= groupWords && pieceEnd - got >= groupWords
                    && judgedBits(judged, i) == ~quint64(0)) {
                    uint32_t packed = 0;
                    for (qsizetype k = 0; k < groupWords; ++k)
                        packed |= words[i + k];
                    if (!(packed & 0x80000000u)) {
                        for (qsizetype k = 0; k < groupWords; ++k) {
                            at += span;
                            span = double(words[i + k]);
                            const double within = 0.5 * span;
                            times[got + k] = within + at;
                            values[got + k] = span;
                        }
                        produced = true;
                        got += groupWords;
                        i += groupWords;
                        continue;
                    }
                }
                const uint32_t word = words[i];
                if (word & 0x80000000u)
                    break;
                if (started)
                    at += span;
                started = true;
                span = double(word);
                produced = (judgedBits(judged, i) >> (i % 64)) & 1u;
                if (produced) {
                    const double within = 0.5 * span;
                    times[got] = within + at;
                    values[got] = span;
                    ++got;
                }
                ++i;
            }
            return got;
        });
        if (i != first) {
            pulses = 1;
            emitting = produced ? 1 : 0;
            k = emitting;
            frequency = produced ? values[written - 1] : 0.0;
        }
        nextWord = i;
        tick = at;
        ticks = span;
        inWord = started;
        return written;
    }

    // Pulses a word loop writes before it divides them: two lists of them
    // stay in the nearest cache between the writing and the dividing.
    static constexpr qsizetype dividedPiece = 512;

    // Up to `room` pulses written by `words` a piece at a time, each piece
    // divided (see dividePulses) as soon as it is written. `words(got,
    // pieceEnd)` writes pulses from `got` on, no further than `pieceEnd`,
    // and returns the count written in all; a piece that comes short is the
    // last. Returns the pulses written.
    template<class Words>
    Q_ALWAYS_INLINE qsizetype inDividedPieces(double* times, double* values, qsizetype room, bool fromSpans,
                                              Words&& words, bool make = true) const
    {
        qsizetype got = 0;
        for (;;) {
            const qsizetype from = got;
            const qsizetype pieceEnd = std::min(room, got + dividedPiece);
            got = words(got, pieceEnd);
            if (make)
                dividePulses(times + from, values + from, got - from, fromSpans);
            if (got < pieceEnd || got >= room)
                return got;
        }
    }

    // The times of `got` pulses from their ticks (their sums so far) and, with
    // `fromSpans`, their frequencies from their periods in ticks: divisions
    // with no dependency between them, which the compiler makes two or more
    // at a time.
    Q_ALWAYS_INLINE void dividePulses(double* times, double* values, qsizetype got, bool fromSpans) const
    {
        const double divisor = clock;
        for (qsizetype q = 0; q < got; ++q)
            times[q] = times[q] / divisor;
        if (!fromSpans)
            return;
        if (nominalClock) {
            for (qsizetype q = 0; q < got; ++q)
                values[q] = FreqFrameDecoding::clockHz / values[q];
        } else {
            const double scale = clockScale;
            for (qsizetype q = 0; q < got; ++q)
                values[q] = FreqFrameDecoding::clockHz / values[q] * scale;
        }
    }

    // Whether word `i` of frequency `f` (at the run's clock) is taken, judged
    // against the last one taken (`accepted`) and the word after it, which
    // is read here (`peekAt`, `peekedValid`, `peekedFrequency`: kept, the
    // word's own reading when its turn comes). Only a step out of the
    // plausible factor is judged in full (`fullCheck(next)`, true: left
    // out). One rule for both paths of the decoder: the loop over plain
    // words keeps the state in locals, the general path in the decoder.
    template<class FullCheck>
    static Q_ALWAYS_INLINE bool judgeStep(const uint32_t* in, qsizetype i, qsizetype count, McuFreqInput input,
                                          bool nominal, double scale, double f, qsizetype& peekAt, bool& peekedValid,
                                          double& peekedFrequency, double& accepted, bool& afterLeftOut,
                                          qsizetype& judgedTo, FullCheck&& fullCheck)
    {
        double next = kNaN;
        if (i + 1 < count) {
            peekAt = i + 1;
            // Through a local: a member handed by reference to the decoding
            // of packed words, which is not inlined, made the decoder's
            // working copy in read() a block copied in and out whole.
            double peeked = 0.0;
            peekedValid = captureFrequency(in[i + 1], input, peeked);
            peekedFrequency = peeked;
            if (peekedValid)
                next = nominal ? peeked : peeked * scale;
        }
        const bool leftOut = !afterLeftOut && !stepsWithinFactor(accepted, f, next) && fullCheck(next);
        afterLeftOut = leftOut;
        if (!leftOut)
            accepted = f;
        judgedTo = std::max(judgedTo, i);
        return !leftOut;
    }

    // A step out of the plausible factor, judged in full (the rates and
    // the roller's limit), for word `i` of frequency `f` started at `tick`
    // with `ticks`; a period left out is counted once, and noted as a hole
    // when it is too long to bridge. Rare: kept out of the word loops.
    Q_NEVER_INLINE bool leftOutByFullCheck(qsizetype i, double f, double next, double lostBefore)
    {
        // The next word's length, as decode gives it, over the time lost
        // before it too.
        // Time taken back after this word: it came in less time than it
        // claims (a corrupted word), and took only what is left.
        const double takenBack =
            nextGap < gapCount && gaps[nextGap].index == i + 1 ? std::min(0.0, gaps[nextGap].seconds) : 0.0;
        double nextDt = 0.0;
        if (peekIndex == i + 1 && peekValid) {
            nextDt = FreqFrameDecoding::span(words[i + 1], FreqInputMode::pulseCapture);
            if (!nominalClock)
                nextDt /= clockScale;
            if (nextGap < gapCount && gaps[nextGap].index == i + 1)
                nextDt += std::max(0.0, gaps[nextGap].seconds);
        }
        const double took = ticks / clock + takenBack;
        const bool leftOut = FreqFrameDecoding::leftOutPeriod(lastAccepted, f, took + lostBefore, next, nextDt,
                                                              steps->radiansPerPulse, stepLeftOut);
        if (leftOut && i > steps->judgedUpTo) {
            ++steps->leftOut;
            if (took > FreqFrameDecoding::longestBridgedGap) {
                TimeGap hole;
                hole.index = i;
                hole.seconds = took;
                hole.time = (tick + ticks) / clock + takenBack;
                steps->holes.append(hole);
            }
        }
        return leftOut;
    }

    // A first pass's plain words of one pulse from the next one on, as far
    // as the next word of another kind (packed, or after lost time), the end
    // of the words or `room` pulses: startWord's spike filter, judgement and
    // read's pulse in one loop, the state in locals (the general path keeps
    // it in memory across its branches) and written back before the rare
    // full check, which reads it. The same sums in the same order. Returns
    // the pulses written. The spike filter is a parameter of its own: the
    // loop of a decoder without it has no branch for it. A function of its
    // own, called once for many words: inlined into read beside the replay
    // and the general path, it shared their registers and kept part of its
    // state on the stack.
    template<bool spikes, bool make>
    Q_NEVER_INLINE qsizetype decodePlainWords(double* times, double* values, qsizetype room)
    {
        const bool judging = steps && steps->radiansPerPulse > 0.0;
        const uint32_t* const in = words;
        const qsizetype gapAt = nextGap < gapCount ? gaps[nextGap].index : count;
        const qsizetype end = std::min(count, gapAt);
        const McuFreqInput input = slot;
        const double scale = clockScale;
        const bool nominal = nominalClock;
        quint64* const noted = judged;
        StepCheck* const check = steps;
        qsizetype i = nextWord;
        bool started = inWord;
        double at = tick;
        double span = ticks;
        qsizetype peekAt = peekIndex;
        bool peekedValid = peekValid;
        double peekedFrequency = peekFrequency;
        double accepted = lastAccepted;
        bool afterLeftOut = stepLeftOut;
        double before = previous;
        bool skipNext = skip;
        double f = frequency;
        bool produce = emitting > 0;
        // The judgements and the last word judged, in registers: stored
        // through the lists' pointers, the compiler kept both in memory, a
        // load and a store in the chain of every word. Written back at the
        // end of a group of 64 words, before the full check (which reads the
        // last word judged) and after the loop.
        qsizetype group = i >> 6;
        quint64 bits = 0;
        qsizetype judgedTo = check ? check->judgedUpTo : 0;
        // The state the full check and the next call read, from the locals.
        const auto writeBack = [&] {
            tick = at;
            ticks = span;
            peekIndex = peekAt;
            peekValid = peekedValid;
            peekFrequency = peekedFrequency;
            lastAccepted = accepted;
            stepLeftOut = afterLeftOut;
        };
        // Words that pass every check, as nearly all of a roller's do, are
        // taken a group at a time: their frequencies worked out in one loop
        // without a branch (the divisions two at a time), the checks in a
        // second, and their pulses in a third, where the word loop below
        // takes each word through its branches. The same divisions and
        // comparisons, so the same decisions and values; the first word
        // that fails a check goes through the loop below. After a group's
        // first word fails, the next try waits for twice as many words each
        // time, so words that keep failing do not pay for the groups too.
        constexpr qsizetype groupWords = 64;
        // A word's frequency at the run's clock, NaN where it holds none.
        double frequencies[groupWords + 1];
        const double highest = FreqFrameDecoding::maxFrequencyHz(FreqInputMode::pulseCapture, input);
        qsizetype retryAt = i;
        qsizetype retryAfter = 1;
        // How many words from `i` on (at most `room`) the group's checks
        // let through, with their frequencies in `frequencies` and the
        // word after them read there too.
        const auto passingWords = [&](qsizetype room) -> qsizetype {
            const qsizetype groupEnd = (i | (groupWords - 1)) + 1;
            // Judged words need the word after them, read as they peek it.
            qsizetype read = std::min(end, groupEnd + (judging ? 1 : 0)) - i;
            uint32_t packed = 0;
            for (qsizetype k = 0; k < read; ++k) {
                const uint32_t word = in[i + k];
                const double q = plainFrequency(word & 0x7FFFFFFFu, highest);
                frequencies[k] = nominal ? q : q * scale;
                packed |= word;
            }
            // A packed word is read as decode reads it, in the loop below.
            if (packed & 0x80000000u) {
                qsizetype k = 0;
                while (!(in[i + k] & 0x80000000u))
                    ++k;
                read = k;
            }
            const qsizetype most = std::min(judging ? read - 1 : read, room);
            qsizetype k = 0;
            if (!judging) {
                while (k < most && !std::isnan(frequencies[k]))
                    ++k;
                return k;
            }
            // A period after one left out is not judged (see judgeStep).
            if (afterLeftOut) {
                if (most < 1 || std::isnan(frequencies[0]))
                    return 0;
                k = 1;
            }
            double before = k == 0 ? accepted : frequencies[0];
            // No word without a frequency passes; the next word's NaN is
            // what judgeStep takes for it too.
            for (; k < most && stepsWithinFactor(before, frequencies[k], frequencies[k + 1]); ++k)
                before = frequencies[k];
            return k;
        };
        const qsizetype written = inDividedPieces(times, values, room, false, [&](qsizetype got, qsizetype pieceEnd) {
            while (got < pieceEnd && i < end) {
                const uint32_t word = in[i];
                if (word & 0x80000000u)
                    break;
                if ((i >> 6) != group) {
                    if (noted && bits)
                        noteJudged(noted, group, bits);
                    bits = 0;
                    group = i >> 6;
                }
                if (!spikes && i >= retryAt) {
                    const qsizetype passing = passingWords(pieceEnd - got);
                    if (passing == 0) {
                        retryAt = i + retryAfter;
                        retryAfter = std::min<qsizetype>(2 * retryAfter, groupWords);
                    } else {
                        retryAfter = 1;
                        for (qsizetype k = 0; k < passing; ++k) {
                            if (started)
                                at += span;
                            started = true;
                            span = double(in[i + k]);
                            if (make) {
                                const double within = 0.5 * span;
                                times[got + k] = within + at;
                                values[got + k] = frequencies[k];
                            }
                        }
                        const qsizetype last = passing - 1;
                        f = frequencies[last];
                        produce = true;
                        if (judging) {
                            // As the last word's judgement leaves it.
                            peekAt = i + passing;
                            peekedValid = !std::isnan(frequencies[passing]);
                            peekedFrequency = peekedValid ? plainFrequency(in[i + passing], highest) : 0.0;
                            accepted = f;
                            afterLeftOut = false;
                            judgedTo = std::max(judgedTo, i + last);
                        }
                        const quint64 run = passing >= groupWords ? ~quint64(0) : (quint64(1) << passing) - 1;
                        bits |= run << (i & (groupWords - 1));
                        got += passing;
                        i += passing;
                        continue;
                    }
                }
                if (started)
                    at += span;
                started = true;
                span = double(word);
                f = 0.0;
                if (peekAt == i) {
                    produce = peekedValid;
                    f = peekedValid ? peekedFrequency : 0.0;
                } else {
                    produce = captureFrequency(word, input, f);
                }
                if (!nominal)
                    f *= scale;
                if (spikes && produce && FreqFrameDecoding::spikeLeftOut(f, before, skipNext))
                    produce = false;
                if (produce && judging) {
                    produce = judgeStep(in, i, count, input, nominal, scale, f, peekAt, peekedValid, peekedFrequency,
                                        accepted, afterLeftOut, judgedTo, [&](double next) {
                                            writeBack();
                                            check->judgedUpTo = judgedTo;
                                            return leftOutByFullCheck(i, f, next, 0.0);
                                        });
                }
                if (produce) {
                    bits |= quint64(1) << (i & 63);
                    if (make) {
                        const double within = 0.5 * span;
                        times[got] = within + at;
                        values[got] = f;
                    }
                    ++got;
                }
                ++i;
            }
            return got;
        }, make);
        if (noted && bits)
            noteJudged(noted, group, bits);
        if (check)
            check->judgedUpTo = judgedTo;
        if (i != nextWord) {
            frequency = f;
            pulses = 1;
            emitting = produce ? 1 : 0;
            k = emitting;
        }
        nextWord = i;
        inWord = started;
        writeBack();
        previous = before;
        skip = skipNext;
        return written;
    }

    // The word after the one emitted; false past the last word. Inlined
    // into read, so the decoder's state stays in registers across words as
    // it does across a word's pulses (a call per word kept it in memory).
    Q_ALWAYS_INLINE bool nextWordStarted()
    {
        if (inWord) {
            tick += ticks;
            inWord = false;
        }
        if (nextWord >= count)
            return false;
        startWord(nextWord++);
        return true;
    }

    // The next `take` pulses of the word being emitted. A plain period (one
    // pulse) skips the division by its pulse count, which is exact by one:
    // most words of a roller are plain, and the divisions were most of the
    // decoding. The product is a statement of its own so that no compiler
    // fuses it with the sum where the division kept them apart.
    void emitPulses(double* times, double* values, qsizetype take)
    {
        if (pulses == 1) {
            for (qsizetype q = 0; q < take; ++q) {
                const double within = (double(k) + 0.5) * ticks;
                times[q] = (within + tick) / clock;
                values[q] = frequency;
                ++k;
            }
            return;
        }
        for (qsizetype q = 0; q < take; ++q) {
            times[q] = ((double(k) + 0.5) * ticks / double(pulses) + tick) / clock;
            values[q] = frequency;
            ++k;
        }
    }

    Q_ALWAYS_INLINE void startWord(qsizetype i)
    {
        // A period after lost time is judged by the step over both: the
        // roller turned on meanwhile, no faster than it can.
        double lostBefore = 0.0;
        if (nextGap < gapCount && gaps[nextGap].index == i) {
            TimeGap& gap = gaps[nextGap++];
            tick += gap.seconds * clock;
            // A replay comes to the same time, which the first pass wrote.
            if (!replaying)
                gap.time = tick / clock;
            // Time taken back belongs to the word before, no loss before this one.
            lostBefore = std::max(0.0, gap.seconds);
        }
        const uint32_t word = words[i];
        const bool packed = (word & 0x80000000u) != 0;
        pulses = packed ? (word >> 16) & 0x7FFFu : 1;
        ticks = double(packed ? word & 0xFFFFu : word);
        double f = 0.0;
        if (replaying) {
            // The frequency as judged: the same word read the same way.
            const bool produce = (judgedBits(judged, i) >> (i % 64)) & 1u;
            if (produce) {
                captureFrequency(word, slot, f);
                if (!nominalClock)
                    f *= clockScale;
            }
            frequency = f;
            emitting = produce ? pulses : 0;
            k = 0;
            inWord = true;
            return;
        }
        // A roller's word was read already, to judge the one before it.
        bool produce = false;
        if (peekIndex == i) {
            produce = peekValid;
            f = peekValid ? peekFrequency : 0.0;
        } else {
            produce = captureFrequency(word, slot, f);
        }
        // Scaled only off the nominal clock: by one, the product and the
        // quotient below are the values themselves.
        if (!nominalClock)
            f *= clockScale;
        if (produce && spikeFilter && FreqFrameDecoding::spikeLeftOut(f, previous, skip))
            produce = false;
        if (produce && steps && steps->radiansPerPulse > 0.0) {
            // Judged against the word after it too, over the time lost
            // before that one if any.
            produce = judgeStep(words, i, count, slot, nominalClock, clockScale, f, peekIndex, peekValid, peekFrequency,
                                lastAccepted, stepLeftOut, steps->judgedUpTo,
                                [&](double next) { return leftOutByFullCheck(i, f, next, lostBefore); });
        }
        if (judged && produce)
            noteJudged(judged, i / 64, quint64(1) << (i % 64));
        frequency = f;
        emitting = produce ? pulses : 0;
        k = 0;
        inWord = true;
    }

    // A replay of earlier words reads the bits the first pass noted; each
    // word of 64 of them is read and set whole.
    static quint64 judgedBits(const quint64* bits, qsizetype i) { return __atomic_load_n(bits + i / 64, __ATOMIC_RELAXED); }
    static void noteJudged(quint64* bits, qsizetype group, quint64 set)
    {
        __atomic_fetch_or(bits + group, set, __ATOMIC_RELAXED);
    }

    StepCheck* steps = nullptr;
    // One bit a word: whether it gave pulses (null: nothing noted).
    quint64* judged = nullptr;
    bool replaying = false;
    // The next word as read to judge this one: its index, whether it holds
    // a frequency and which (at the nominal clock).
    qsizetype peekIndex = -1;
    bool peekValid = false;
    double peekFrequency = 0.0;
    double lastAccepted = kNaN;
    bool stepLeftOut = false;
    const uint32_t* words = nullptr;
    qsizetype count = 0;
    McuFreqInput slot = McuFreqInput::Channel0;
    double clock = 0.0;
    double clockScale = 0.0;
    bool nominalClock = false;
    bool spikeFilter = false;
    TimeGap* gaps = nullptr;
    qsizetype gapCount = 0;
    qsizetype nextGap = 0;
    qsizetype nextWord = 1;
    double tick = 0.0;
    // The word being emitted: its ticks, pulses, frequency, the pulses it
    // emits (none when it has no frequency) and those emitted so far.
    double ticks = 0.0;
    uint32_t pulses = 0;
    double frequency = 0.0;
    uint32_t emitting = 0;
    uint32_t k = 0;
    bool inWord = false;
    double previous = kInf;
    bool skip = false;
};

// Whether every sample is the quiet NaN an input without pulses is filled
// with, bit for bit.
bool onlyDefaultNaN(const QList<double>& samples)
{
    const double unknown = kNaN;
    return std::all_of(samples.cbegin(), samples.cend(),
                       [&unknown](const double& x) { return std::memcmp(&x, &unknown, sizeof x) == 0; });
}

// How long a filter of the frequency inputs takes to follow its input again
// after it lost track: the time the live filters wait before they are read.
double lostWordsReach(double cutoff)
{
    return std::isfinite(cutoff) && cutoff > 0.0 ? 3.0 / (2.0 * M_PI * cutoff) + 0.2 : 0.0;
}

// How far a disturbance spreads back through a filter run forward and
// backward: its own settling, without the live filters' margin.
double smoothingReach(double cutoff)
{
    return std::isfinite(cutoff) && cutoff > 0.0 ? 3.0 / (2.0 * M_PI * cutoff) : 0.0;
}

// Makes the samples unknown around each gap the speed cannot be bridged
// across (longer than `FreqFrameDecoding::longestBridgedGap`): from `back`
// before it, as far as the smoothing carries its kink back, to `forward`
// after it, as long as live waits after lost words. A shorter gap is bridged
// (its time put back) and its samples stay known, unless its place is open
// across records the link held back and their speed did not show it near
// enough (RecordArrivalGaps::placeAmongHeldWords, LossPlace::bridgeable with
// the smoothing's reach `back`): put back elsewhere, the speed stands still
// over the lost time and the speed it gained is a step wherever the loss
// truly was. Such a gap is unknown from `back` before the earliest place it
// may have been (the smoothing, run both ways, spreads a step as far as a
// kink) to `forward` after the latest.
// The run time (s) a gap leaves unknown, as above; false for one bridged.
bool unknownAroundGap(const TimeGap& gap, double back, double forward, double& from, double& to)
{
    if (LossPlace::bridgeable(gap.judgedSeconds(), std::max(gap.earlierSeconds, gap.uncertainSeconds), back))
        return false;
    from = gap.time - gap.seconds - gap.earlierSeconds - back;
    to = gap.time + gap.uncertainSeconds + forward;
    return true;
}

void unknownAroundGaps(QList<double>* samples, const QList<TimeGap>& gaps, double rate, double back, double forward)
{
    const qsizetype n = samples->size();
    for (const TimeGap& gap : gaps) {
        double start = 0.0;
        double end = 0.0;
        if (!unknownAroundGap(gap, back, forward, start, end))
            continue;
        const qsizetype from = std::max<qsizetype>(0, qsizetype(std::floor(start * rate)));
        const qsizetype to = std::min<qsizetype>(n, qsizetype(std::ceil(end * rate)) + 1);
        if (from < to)
            std::fill(samples->begin() + from, samples->begin() + to, kNaN);
    }
}

// The most pulses capture words may stand for: a list sized by it is written
// through plain pointers, 10 minutes of a roller being 14 M pulses.
qsizetype pulseBound(const uint32_t* words, qsizetype n)
{
    qsizetype bound = 0;
    for (qsizetype i = 1; i < n; ++i) {
        const uint32_t word = words[i];
        if (word & 0x80000000u)
            bound += (word & 0xFFFFu) != 0 ? qsizetype((word >> 16) & 0x7FFFu) : 0;
        else
            bound += word != 0 ? 1 : 0;
    }
    return bound;
}

// The pulses' times as the decoder makes them again, with the values of a
// list made from its pulses (their rolling average): the filter onto the grid
// reads them block by block, so the times need no list of their own.
struct DecodedTimesWithValues
{
    struct Position
    {
        PulseDecoder decoder;
        qsizetype index = 0;
    };
    PulseDecoder decoder;
    const double* values = nullptr;
    qsizetype count = 0;
    qsizetype index = 0;

    Position position() const { return Position{decoder, index}; }
    void seek(const Position& position)
    {
        decoder = position.decoder;
        index = position.index;
    }
    qsizetype read(double* times, double* out, qsizetype wanted)
    {
        // The decoder's own values land in `out` first and are written over.
        const qsizetype got = decoder.read(times, out, std::min(wanted, count - index));
        std::copy(values + index, values + index + got, out);
        index += got;
        return got;
    }
};

// A frame the link lost is lost for every input it carries at that moment:
// where words held back leave a loss's place open on several inputs, it lies
// where all of them allow (LossPlace::within), each input's loss staying
// where its own words put it back. Every input is narrowed by the others'
// ranges as their own words left them, so the order of the inputs does not
// matter.
void placeAcrossInputs(QList<QList<TimeGap>>& inputs)
{
    const auto windowOf = [](const TimeGap& gap) {
        LossPlace::Window window;
        window.at = gap.time - gap.seconds;
        window.earliest = window.at - gap.placeEarlier;
        window.latest = window.at + gap.placeLater;
        window.lost = gap.seconds;
        window.word = gap.placeWord;
        return window;
    };
    QList<QList<LossPlace::Window>> windows(inputs.size());
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        for (const TimeGap& gap : std::as_const(inputs.at(i))) {
            if (gap.placeWord > 0.0)
                windows[i].append(windowOf(gap));
        }
    }
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        for (TimeGap& gap : inputs[i]) {
            if (!(gap.placeWord > 0.0) || !(gap.earlierSeconds > 0.0 || gap.uncertainSeconds > 0.0))
                continue;
            LossPlace::Window window = windowOf(gap);
            for (qsizetype j = 0; j < windows.size(); ++j) {
                for (const LossPlace::Window& other : std::as_const(windows.at(j))) {
                    if (j != i)
                        LossPlace::within(window, other);
                }
            }
            const bool placed = window.placed();
            gap.earlierSeconds = placed ? 0.0 : window.before();
            gap.uncertainSeconds = placed ? 0.0 : window.after();
        }
    }
}

// The gaps of lost time alone: the time taken back after a word that came in
// less time than it claims is no loss to tell or to leave unknown around.
QList<TimeGap> lostTimeOnly(QList<TimeGap> gaps)
{
    gaps.removeIf([](const TimeGap& gap) { return !(gap.seconds > 0.0); });
    return gaps;
}

// All pulses of at least two capture words into `times` and `freqs`; returns
// the time gaps found.
QList<TimeGap> decodeCaptureWords(const uint32_t* words, qsizetype n, McuFreqInput slot, double clock, bool spikeFilter,
                                  int table, const QList<RecordArrival>& arrivals, QList<double>& times,
                                  QList<double>& freqs, StepCheck* steps = nullptr)
{
    const qsizetype bound = pulseBound(words, n);
    SampleList::resizeForOverwrite(times, bound);
    SampleList::resizeForOverwrite(freqs, bound);
    double* timeOut = times.data();
    double* freqOut = freqs.data();
    QList<TimeGap> gaps = RecordArrivalGaps::findInWords(table, words, n, clock, arrivals);
    PulseDecoder decoder(words, n, slot, clock, spikeFilter, &gaps, steps);
    qsizetype emitted = 0;
    double t = 0.0;
    double f = 0.0;
    // To the last word, so that every gap gets its time.
    while (decoder.next(t, f)) {
        if (emitted < bound) {
            timeOut[emitted] = t;
            freqOut[emitted] = f;
            ++emitted;
        }
    }
    times.resize(emitted);
    freqs.resize(emitted);
    return lostTimeOnly(gaps);
}

void tellLeftOut(int input, qsizetype leftOut)
{
    if (leftOut > 0)
        qDebug() << "Frequency input" << input + 1 << ":" << leftOut << "periods no roller can follow were left out";
}

} // namespace

// Every value a frequency input's job is given, each once: (type, name,
// initial value). The job's fields and its equality are both made from this
// list, so the early job started while the run loads is taken only when all
// of them are the same, and a value added to the job is compared with no
// second list to keep.
//   input, mode, table: the input, its mode and its records' table;
//   words, n: the table's words (held by FreqInputJob::records) and their count;
//   radiansPerPulse: a roller's shaft per pulse, for the check of its
//     periods (0: none);
//   perRotation, averagePerRotation: an engine-speed input in capture mode,
//     its rolling average over a rotation;
//   decodeOnly: an invalid setting of this input ends the calculation after
//     its decoding;
//   fromWords: capture words filtered onto the grid as they are decoded;
//     the raw samples are decoded again when read;
//   rawWhenRead: the pulses are decoded into the job's own lists, which it
//     filters in place and lets go; the raw samples are decoded again when read;
//   hasTarget: whether the input has a frequency vector (FreqInputJob::target).
#define ZEMBO_FREQ_INPUT_WORK(X)                                                                                      \
    X(int, input, 0)                                                                                                  \
    X(FreqInputMode, mode, FreqInputMode::pulseCapture)                                                               \
    X(const uint32_t*, words, nullptr)                                                                                \
    X(qsizetype, n, 0)                                                                                                \
    X(FrameId, table, FrameId_freq_1)                                                                                 \
    X(double, clock, 0.0)                                                                                             \
    X(bool, spikeFilter, false)                                                                                       \
    X(double, radiansPerPulse, 0.0)                                                                                   \
    X(int, perRotation, 0)                                                                                            \
    X(bool, averagePerRotation, false)                                                                                \
    X(bool, decodeOnly, false)                                                                                        \
    X(bool, fromWords, false)                                                                                         \
    X(bool, rawWhenRead, false)                                                                                       \
    X(double, lastTime, 0.0)                                                                                          \
    X(double, nyquist, 0.0)                                                                                           \
    X(double, rate, 0.0)                                                                                              \
    X(int, sampleCount, 0)                                                                                            \
    X(double, cutoff, 0.0)                                                                                            \
    X(QList<RecordArrival>, arrivals, )                                                                               \
    X(bool, hasTarget, false)

namespace {

// The records' arrival marks are compared by their bytes (the same list
// shares its data).
bool sameInput(const QList<RecordArrival>& a, const QList<RecordArrival>& b)
{
    return a.size() == b.size()
        && (a.constData() == b.constData()
            || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(RecordArrival)) == 0);
}

template<class T>
bool sameInput(const T& a, const T& b)
{
    return a == b;
}

// What one frequency input's job is given. The records' arrival marks are
// held by the job: a job started while the run still loads reads nothing of
// the run.
struct FreqInputWork
{
#define ZEMBO_FREQ_INPUT_FIELD(type, name, initial) type name{initial};
    ZEMBO_FREQ_INPUT_WORK(ZEMBO_FREQ_INPUT_FIELD)
#undef ZEMBO_FREQ_INPUT_FIELD

    // Whether the two make the same vector, gaps and holes.
    bool operator==(const FreqInputWork& other) const
    {
#define ZEMBO_FREQ_INPUT_SAME(type, name, initial) &&sameInput(name, other.name)
        return true ZEMBO_FREQ_INPUT_WORK(ZEMBO_FREQ_INPUT_SAME);
#undef ZEMBO_FREQ_INPUT_SAME
    }
};

} // namespace

// What one frequency input needs to be decoded, filtered and put on the
// grid, taken from the run in the GUI thread (FreqInputWork), and where the
// job puts what it makes: the job reads no setting, map or vector of the run
// itself, so the other steps go on while it runs.
struct RunData::FreqInputJob : FreqInputWork
{
    // The table's words, held by the job: the run lets go of its own list
    // once the jobs are queued, so each table goes as soon as its job ends.
    QByteArray records;
    // Null when the input has no frequency vector.
    QList<double>* target = nullptr;
    std::pair<QList<double>, QList<double>>* raw = nullptr;
    QList<TimeGap>* gaps = nullptr;
    QList<TimeGap>* holes = nullptr;
    // Where a job started while the run loaded leaves the count of periods
    // it left out, told when a calculation takes its vector; null: the job
    // tells it.
    qsizetype* leftOut = nullptr;

    // Whether the two make the same vector, gaps and holes: the same words,
    // marks and settings.
    bool sameWork(const FreqInputJob& other) const
    {
        return static_cast<const FreqInputWork&>(*this) == other;
    }
};
#undef ZEMBO_FREQ_INPUT_WORK

struct RunData::PendingFreqInputs
{
    PendingFreqInputs() = default;
    PendingFreqInputs(const PendingFreqInputs&) = delete;
    PendingFreqInputs& operator=(const PendingFreqInputs&) = delete;
    // The jobs write into the lists below, which go before the jobs member.
    ~PendingFreqInputs() { jobs.wait(); }

    PoolJobs jobs;
    QList<QList<TimeGap>> gaps;
    QList<QList<TimeGap>> holes;
    int result = 0;

    // Of a start made while the run loaded: every input's job as it would
    // be queued, which of them were, and their own vectors and counts.
    QList<FreqInputJob> described;
    QList<bool> queued;
    // The bytes each queued job holds while it runs (0: not queued).
    QList<quint64> holding;
    QList<QList<double>> targets;
    QList<qsizetype> leftOut;

    // Of a calculation: the start made while loading, and which of its
    // vectors this calculation takes (its job's index, the vector).
    std::shared_ptr<PendingFreqInputs> early;
    QList<std::pair<qsizetype, QList<double>*>> taken;
};

// Runs in a pool thread (or in the waiting GUI thread): touches only the job's
// own lists and the run's loaded records, which nothing changes meanwhile.
void RunData::runFreqInputJob(const FreqInputJob& job, const RunData* run)
{
    QList<double> ownTimes;
    QList<double> ownFreqs;
    // A job started while the run loaded has no raw lists of the run's.
    QList<double>& times = job.rawWhenRead || !job.raw ? ownTimes : job.raw->first;
    QList<double>& freqs = job.rawWhenRead || !job.raw ? ownFreqs : job.raw->second;
    const qsizetype n = job.n;
    const uint32_t* words = job.words;
    const double clock = job.clock;
    StepCheck steps;
    steps.radiansPerPulse = job.radiansPerPulse;
    const auto reportLeftOut = [&] {
        if (job.holes)
            *job.holes = steps.holes;
        if (job.leftOut)
            *job.leftOut = steps.leftOut;
        else
            tellLeftOut(job.input, steps.leftOut);
    };
    if (job.mode == FreqInputMode::pulseCount && n > 2) {
        *job.gaps = run->timeVectorAtSamplingFrequency(job.table, int(n), &times);
        SampleList::resizeForOverwrite(freqs, n);
        freqs[0] = kNaN;
        freqs[1] = kNaN;
        for (qsizetype i = 2; i < n; ++i) {
            double f = kNaN;
            double dt = 0.0;
            if (!FreqFrameDecoding::decode(words[i], FreqInputMode::pulseCount, McuFreqInput(job.input), f, dt))
                f = kNaN;
            freqs[i] = f;
        }
    } else if (job.fromWords) {
        QList<TimeGap> gaps = RecordArrivalGaps::findInWords(int(job.table), words, n, clock, job.arrivals);
        PulseDecoder decoder(words, n, McuFreqInput(job.input), clock, job.spikeFilter, &gaps, &steps);
        if (job.target) {
            QList<quint64> judgements;
            decoder.noteJudgements(&judgements);
            VariableSamplingIIR::filterSourceToGrid(decoder, job.nyquist, job.target, job.rate, job.sampleCount,
                                                    VariableSamplingIIR::defaultBlockSamples);
            IIR4::filterVectorInplace(job.target, job.rate, job.cutoff);
        } else {
            // No vector: the words are only walked for the time of each gap.
            double t = 0.0;
            double f = 0.0;
            while (decoder.next(t, f)) {
            }
        }
        *job.gaps = lostTimeOnly(gaps);
        reportLeftOut();
        return;
    } else if (job.rawWhenRead && job.averagePerRotation && job.sampleCount >= 1) {
        // The engine input's pulses: only their values are kept, for the
        // rolling average over a rotation, which runs both ways over the
        // whole list; their times are made again by a copy of the decoder
        // as the filter onto the grid reads them. Ten minutes of the engine
        // input are 29 MiB of fresh memory less, and no pass of their own.
        QList<TimeGap> gaps = RecordArrivalGaps::findInWords(int(job.table), words, n, clock, job.arrivals);
        PulseDecoder decoder(words, n, McuFreqInput(job.input), clock, job.spikeFilter, &gaps, &steps);
        QList<quint64> judgements;
        decoder.noteJudgements(&judgements);
        const PulseDecoder first = decoder;
        const qsizetype bound = pulseBound(words, n);
        QList<double> working;
        SampleList::resizeForOverwrite(working, bound);
        constexpr qsizetype block = 1024;
        double blockTimes[block];
        double blockValues[block];
        qsizetype emitted = 0;
        // To the last word, so that every gap gets its time. The values land
        // in the list itself while a whole block fits there.
        for (;;) {
            const qsizetype room = bound - emitted;
            double* values = room >= block ? working.data() + emitted : blockValues;
            const qsizetype got = decoder.read(blockTimes, values, block);
            const qsizetype kept = std::min(got, room);
            if (values == blockValues)
                std::copy(blockValues, blockValues + kept, working.data() + emitted);
            emitted += kept;
            if (got < block)
                break;
        }
        working.resize(emitted);
        ContinousDoubleRollingAverage::filterVector(&working, job.perRotation);
        // Without any pulse the grid stays as the resampler leaves it.
        DecodedTimesWithValues source{first.replayed(), working.constData(), emitted};
        VariableSamplingIIR::filterSourceToGrid(source, job.nyquist, job.target, job.rate, job.sampleCount,
                                                std::clamp<qsizetype>(emitted, 1, VariableSamplingIIR::defaultBlockSamples));
        IIR4::filterVectorInplace(job.target, job.rate, job.cutoff);
        *job.gaps = lostTimeOnly(gaps);
        reportLeftOut();
        return;
    } else if (job.mode != FreqInputMode::pulseCount && n >= 2) {
        *job.gaps = decodeCaptureWords(words, n, McuFreqInput(job.input), clock, job.spikeFilter, int(job.table),
                                       job.arrivals, times, freqs, &steps);
        reportLeftOut();
    } else {
        times = {0.0, job.lastTime};
        freqs = {kNaN, kNaN};
        // Without two pulses the speed is unknown all through: the filters
        // would carry the unknown value to every point of the grid.
        if (!job.decodeOnly && job.target) {
            job.target->fill(kNaN, job.sampleCount);
            return;
        }
    }
    if (job.decodeOnly || !job.target)
        return;

    // Stored raw lists stay as decoded; the job's own are filtered in place.
    // Without the rolling average the anti-alias filter goes onto the grid
    // without a copy of the pulses.
    if (job.averagePerRotation) {
        QList<double> working;
        if (job.rawWhenRead) {
            working.swap(freqs);
        } else {
            SampleList::resizeForOverwrite(working, freqs.size());
            std::copy(freqs.cbegin(), freqs.cend(), working.data());
        }
        ContinousDoubleRollingAverage::filterVector(&working, job.perRotation);
        VariableSamplingIIR::filterVector(&working, &times, job.nyquist);
        Resampler::resampleToVector(&times, &working, job.target, job.rate, job.sampleCount, SamplingMode::Interpolate);
    } else {
        VariableSamplingIIR::filterToGrid(&freqs, &times, job.nyquist, job.target, job.rate, job.sampleCount);
    }
    IIR4::filterVectorInplace(job.target, job.rate, job.cutoff);
}

const QList<DynoSettingId>& RunData::freqInputJobSettings()
{
    // Every setting freqInputJobs reads. One it reads that is missing here
    // costs no figure: the job started while loading then differs from the
    // calculation's, which makes it again.
    static const QList<DynoSettingId> ids{DynoSettingId_freqInputClockFrequency,
                                          DynoSettingId_freqInputMode,
                                          DynoSettingId_freqInputSpikeFilter,
                                          DynoSettingId_freqInputSensor,
                                          DynoSettingId_freqInputSignalsPerRotation,
                                          DynoSettingId_freqInputMultiplier,
                                          DynoSettingId_freqInputFilter};
    return ids;
}

QList<RunData::FreqInputJob> RunData::freqInputJobs(double rate, int sampleCount, double lastTime, bool tell,
                                                   int* result) const
{
    const int inputs = std::clamp(hwInfo.mcuFreqSlots, 0, 6);
    const int digital = std::clamp(hwInfo.freqInputs, 0, 5);
    // Settings first, in the order the inputs are taken: an invalid one ends
    // the calculation once the inputs before it (and its own decoding, for
    // the engine input's pulses per rotation) are done.
    QList<FreqInputJob> jobs;
    for (int j = 0; j < inputs; ++j) {
        const double clock = getSettingValueDouble(DynoSettingId_freqInputClockFrequency, 0, 0.0);
        if (!(clock > 0.0)) {
            if (tell)
                qDebug() << "invalid settings in log file: clock frequency";
            *result = -1;
            break;
        }
        FreqInputJob job;
        job.input = j;
        job.mode = freqInputModeFromStored(getSettingValue(DynoSettingId_freqInputMode, j, 0).toInt());
        job.table = static_cast<FrameId>(FrameId_freq_1 + j);
        job.records = frames.sharedList(job.table);
        job.n = job.records.size() / qsizetype(sizeof(uint32_t));
        job.words = reinterpret_cast<const uint32_t*>(job.records.constData());
        job.clock = clock;
        job.spikeFilter = j == engineSpeedInput && job.mode != FreqInputMode::pulseCount && job.n >= 2
            && getSettingValue(DynoSettingId_freqInputSpikeFilter, j, false).toBool();
        if (j != engineSpeedInput && job.mode == FreqInputMode::pulseCapture
            && getSettingValue(DynoSettingId_freqInputSensor, j, 0).toInt() == 0) {
            const double perRotation = getSettingValueDouble(DynoSettingId_freqInputSignalsPerRotation, j, 0.0);
            const double multiplier = getSettingValueDouble(DynoSettingId_freqInputMultiplier, j, 1.0);
            if (perRotation > 0.0 && multiplier > 0.0)
                job.radiansPerPulse = 2.0 * M_PI / perRotation * multiplier;
        }
        job.lastTime = lastTime;
        job.nyquist = getNyquistFilterFrequency();
        job.rate = rate;
        job.sampleCount = sampleCount;
        job.cutoff = getSettingValueDouble(DynoSettingId_freqInputFilter, j, rate);
        job.arrivals = recordArrivals;
        if (j == engineSpeedInput && job.mode != FreqInputMode::pulseCount) {
            job.perRotation = getSettingValue(DynoSettingId_freqInputSignalsPerRotation, j, 0).toInt();
            job.averagePerRotation = true;
            if (job.perRotation < 1) {
                if (tell)
                    qDebug() << "invalid file data: engine speed input - signals per rotation";
                job.decodeOnly = true;
                *result = -1;
            }
        }
        job.hasTarget = j == engineSpeedInput || digitalInputOf(j) < digital;
        // The rolling average and the sampling mode work on the stored pulses.
        const bool captured = job.mode != FreqInputMode::pulseCount && job.n >= 2;
        job.fromWords = captured && !job.averagePerRotation && !job.decodeOnly;
        job.rawWhenRead = captured && job.averagePerRotation && !job.decodeOnly && job.hasTarget;
        jobs.append(job);
        if (job.decodeOnly)
            break;
    }
    return jobs;
}

void RunData::startFreqFrameEarly(FrameId table, quint64 roomMiB)
{
    // The grid as the calculation will make it, from the run's length.
    const int rate = analysisSamplingFrequency();
    const int sampleCount = gridSampleCount(rate, getRunInfoValue(RunListFields::runLength, 0.0).toDouble());
    if (sampleCount == 0)
        return;
    const double lastTime = double(sampleCount - 1) * (1.0 / double(rate));
    int result = 0;
    const QList<FreqInputJob> jobs = freqInputJobs(rate, sampleCount, lastTime, false, &result);
    const qsizetype j = qsizetype(table) - qsizetype(FrameId_freq_1);
    // Only an input filtered onto the grid from its words, a roller's or
    // the engine input's pulses: its job makes nothing but the vector, its
    // gaps and holes.
    if (result != 0 || j < 0 || j >= jobs.size() || !(jobs.at(j).fromWords || jobs.at(j).rawWhenRead)
        || !jobs.at(j).hasTarget)
        return;
    // It holds its vector and the filter's eight blocks of samples
    // meanwhile; the engine input's job holds its pulses' values and a
    // judgement bit a word as well.
    constexpr quint64 filterBlocksBytes = 8 * VariableSamplingIIR::defaultBlockSamples * sizeof(double);
    quint64 bytes = quint64(sampleCount) * sizeof(double) + filterBlocksBytes;
    if (jobs.at(j).rawWhenRead)
        bytes += quint64(pulseBound(jobs.at(j).words, jobs.at(j).n)) * sizeof(double)
            + quint64((jobs.at(j).n + 63) / 64) * sizeof(quint64);
    if (!earlyFreqInputs) {
        // Sized for every input before any job starts: each writes only its own entry.
        constexpr qsizetype inputs = FrameId_freq_6 - FrameId_freq_1 + 1;
        auto early = std::make_shared<PendingFreqInputs>();
        early->described.resize(inputs);
        early->queued.fill(false, inputs);
        early->holding.fill(0, inputs);
        early->targets.resize(inputs);
        early->gaps.resize(inputs);
        early->holes.resize(inputs);
        early->leftOut.fill(0, inputs);
        earlyFreqInputs = early;
    }
    PendingFreqInputs& early = *earlyFreqInputs;
    // Nothing for an input not queued.
    quint64 held = bytes;
    for (quint64 other : std::as_const(early.holding))
        held += other;
    if (j >= early.queued.size() || early.queued.at(j) || held / 1048576 + 1 > roomMiB)
        return;
    early.holding[j] = bytes;
    FreqInputJob job = jobs.at(j);
    job.target = &early.targets[j];
    job.gaps = &early.gaps[j];
    job.holes = &early.holes[j];
    job.leftOut = &early.leftOut[j];
    early.described[j] = job;
    early.queued[j] = true;
    // No run: the job has all it reads.
    early.jobs.queue([job]() mutable {
        runFreqInputJob(job, nullptr);
        job.records = QByteArray();
    });
}

void RunData::startFreqFrames()
{
    auto pending = std::make_shared<PendingFreqInputs>();
    pendingFreqInputs = pending;
    const double rate = analysisSamplingFrequency();
    const int digital = std::clamp(hwInfo.freqInputs, 0, 5);
    const QList<VectorChannel*> frequencies =
        addVectorChannels(ChannelId_freqInputFrequency, digital, 0, mainTimeChannel, nullptr, nullptr);
    const QList<VectorChannel*> engineFrequency =
        addVectorChannels(ChannelId_engineSpeedInputFrequency, 1, 0, mainTimeChannel, nullptr, nullptr);
    // The lists of the previous calculation lend their storage to the new
    // ones (a corrected setting recalculates at once): hundreds of MiB that
    // need not be given back and faulted in again.
    const double lastTime = mainTimeChannel->rawSamples().isEmpty() ? 0.0 : mainTimeChannel->rawSamples().last();

    QList<FreqInputJob> jobs = freqInputJobs(rate, mainSampleCount, lastTime, true, &pending->result);
    for (FreqInputJob& job : jobs) {
        VectorChannel* target = nullptr;
        if (job.hasTarget && job.input == engineSpeedInput)
            target = engineFrequency.value(0);
        else if (job.hasTarget)
            target = frequencies.value(digitalInputOf(job.input));
        job.target = target ? target->getRawData() : nullptr;
    }

    // Each job writes only its own entry: sized here, before any job starts.
    QList<RawFrequencySamples::Samples> previousRaw = rawFrequencySamples.reset(jobs.size());
    pending->gaps.resize(jobs.size());
    pending->holes.resize(jobs.size());
    for (qsizetype j = 0; j < jobs.size(); ++j) {
        const FreqInputJob& job = jobs.at(j);
        RawFrequencySamples::Samples* raw = rawFrequencySamples.storage(j);
        if (job.fromWords || job.rawWhenRead) {
            // The words are let go after the calculation and read again from
            // the file when the samples are asked for; a run that frees its
            // memory drops what is still pending.
            rawFrequencySamples.setPending(
                j, [this, slot = McuFreqInput(job.input), clock = job.clock, spikeFilter = job.spikeFilter,
                    table = job.table, arrivals = recordArrivals,
                    radiansPerPulse = job.radiansPerPulse](RawFrequencySamples::Samples& samples) {
                    bool readable = true;
                    const QByteArray list = frameTable(table, &readable);
                    StepCheck steps;
                    steps.radiansPerPulse = radiansPerPulse;
                    decodeCaptureWords(reinterpret_cast<const uint32_t*>(list.constData()),
                                       list.size() / qsizetype(sizeof(uint32_t)), slot, clock, spikeFilter, int(table),
                                       arrivals, samples.first, samples.second, &steps);
                    return readable;
                });
        } else if (j < previousRaw.size()) {
            raw->first.swap(previousRaw[j].first);
            raw->second.swap(previousRaw[j].second);
        }
        jobs[j].raw = raw;
        jobs[j].gaps = &pending->gaps[j];
        jobs[j].holes = &pending->holes[j];
    }
    previousRaw.clear();
    // What the start made while the run loaded holds for every input whose
    // words, marks and settings are still the same; the others are made now.
    pending->early = std::exchange(earlyFreqInputs, {});
    const PendingFreqInputs* early = pending->early.get();
    for (qsizetype j = 0; j < jobs.size(); ++j) {
        FreqInputJob& job = jobs[j];
        if (early && job.target && j < early->described.size() && early->queued.at(j)
            && early->described.at(j).sameWork(job)) {
            pending->taken.append({j, job.target});
            continue;
        }
        pending->jobs.queue([job = job, this]() mutable {
            runFreqInputJob(job, this);
            job.records = QByteArray();
        });
    }
    uint32_t tables = 0;
    for (const FreqInputJob& job : std::as_const(jobs))
        tables |= FrameVectors::table(job.table);
    frames.release(tables);
}

void RunData::waitFreqFrames()
{
    if (pendingFreqInputs)
        pendingFreqInputs->jobs.wait();
}

int RunData::processFreqFrames()
{
    if (!pendingFreqInputs)
        startFreqFrames();
    const std::shared_ptr<PendingFreqInputs> pending = std::move(pendingFreqInputs);
    pendingFreqInputs.reset();
    inputsFilteredWhileLoading = 0;
    pending->jobs.wait();
    if (pending->early) {
        PendingFreqInputs& early = *pending->early;
        early.jobs.wait();
        inputsFilteredWhileLoading = int(pending->taken.size());
        for (const auto& [j, target] : std::as_const(pending->taken)) {
            target->swap(early.targets[j]);
            pending->gaps[j] = early.gaps.at(j);
            pending->holes[j] = early.holes.at(j);
            tellLeftOut(early.described.at(j).input, early.leftOut.at(j));
        }
        pending->early.reset();
    }
    placeAcrossInputs(pending->gaps);
    for (const QList<TimeGap>& gaps : std::as_const(pending->gaps))
        reportTimeGaps(gaps);
    if (pending->result != 0)
        return -1;
    const double rate = analysisSamplingFrequency();
    const int inputs = std::clamp(hwInfo.mcuFreqSlots, 0, 6);
    const int digital = std::clamp(hwInfo.freqInputs, 0, 5);
    PoolJobs jobs;

    // Second pass: speeds, accelerations and sensor values.
    QList<QString> names;
    QList<Quantity> quantities;
    for (int d = 0; d < digital; ++d) {
        const int j = d < engineSpeedInput ? d : d + 1;
        if (getSettingValue(DynoSettingId_freqInputSensor, j, 0).toInt() != 0) {
            names.append(getSettingValue(DynoSettingId_freqInputSensorName, j, QString()).toString());
            quantities.append(static_cast<Quantity>(getSettingValue(DynoSettingId_freqInputSensorQuantity, j, 0).toInt()));
        } else {
            names.append(QString());
            quantities.append(Quantity::None);
        }
    }
    addVectorChannels(ChannelId_freqInputRotationalSpeed, digital, 0, mainTimeChannel, nullptr, nullptr);
    addVectorChannels(ChannelId_freqInputRotationalAcceleration, digital, 0, mainTimeChannel, nullptr, nullptr);
    addVectorChannels(ChannelId_freqInputSensorValue, digital, 0, mainTimeChannel, &names, &quantities);
    addVectorChannels(ChannelId_engineSpeedInputRotationalSpeed, 1, 0, mainTimeChannel, nullptr, nullptr);
    addVectorChannels(ChannelId_engineSpeedInputRotationalAcceleration, 1, 0, mainTimeChannel, nullptr, nullptr);

    for (int j = 0; j < inputs; ++j) {
        const int sensor = getSettingValue(DynoSettingId_freqInputSensor, j, 0).toInt();
        VectorChannel* source = nullptr;
        VectorChannel* speed = nullptr;
        VectorChannel* acceleration = nullptr;
        VectorChannel* sensorVector = nullptr;
        if (j == engineSpeedInput) {
            source = getVectorChannel(ChannelId_engineSpeedInputFrequency, 0);
            speed = getVectorChannel(ChannelId_engineSpeedInputRotationalSpeed, 0);
            acceleration = getVectorChannel(ChannelId_engineSpeedInputRotationalAcceleration, 0);
        } else {
            const int d = digitalInputOf(j);
            if (d >= digital)
                continue;
            source = getVectorChannel(ChannelId_freqInputFrequency, d);
            speed = getVectorChannel(ChannelId_freqInputRotationalSpeed, d);
            acceleration = getVectorChannel(ChannelId_freqInputRotationalAcceleration, d);
            QList<VectorChannel*>& sensors = vectorChannels[ChannelId_freqInputSensorValue];
            if (sensor != 0) {
                sensorVector = sensors.value(d);
            } else if (d < sensors.size()) {
                delete sensors[d];
                sensors[d] = nullptr;
            }
        }
        if (!source || !speed || !acceleration || source->rawSamples().isEmpty())
            continue;
        const QList<double>& f = source->rawSamples();
        const qsizetype n = f.size();
        QList<double>* w = speed->getRawData();
        QList<double>* a = acceleration->getRawData();
        if (sensor == 0) {
            const double perRotation = getSettingValueDouble(DynoSettingId_freqInputSignalsPerRotation, j, kInf);
            const double multiplier = getSettingValueDouble(DynoSettingId_freqInputMultiplier, j, 1.0);
            if (perRotation <= 0.0) {
                qDebug() << "invalid settings in log file: clock frequency | signals per rotation";
                jobs.wait();
                return -1;
            }
            const double factor = 2.0 * M_PI / perRotation * multiplier;
            // An input unknown all through (no pulses: an input with nothing
            // on it) has an unknown speed and acceleration all through: the
            // product, the difference and the filters carry its NaN as it
            // is. Its list, not two more of the same in fresh memory.
            if (!std::isnan(factor) && onlyDefaultNaN(f)) {
                *w = f;
                *a = f;
                continue;
            }
            SampleList::resizeForOverwrite(*w, n);
            SampleList::resizeForOverwrite(*a, n);
            double* speedOut = w->data();
            const double* frequency = f.constData();
            for (qsizetype k = 0; k < n; ++k)
                speedOut[k] = factor * frequency[k];
            calculateDiff(w, a);
            const double cutoff = getSettingValueDouble(DynoSettingId_freqInputDiffFilter, j, rate);
            // Across lost words the speed runs straight from the last word
            // before to the first after: its slope there is the mean over the
            // gap, and the smoothing spreads the kink at its end after it. A
            // power from there can stand above any the roller made, and a
            // run's peak be taken from it. As live, where the rate is unknown
            // after lost words until both filters have settled again, the
            // acceleration is unknown across a gap too long to bridge and for
            // as long after; before it as far as the smoothing, run both
            // ways, carries the kink back.
            const double frequencyCutoff = getSettingValueDouble(DynoSettingId_freqInputFilter, j, rate);
            const double forward = lostWordsReach(frequencyCutoff) + lostWordsReach(cutoff);
            const double back = smoothingReach(frequencyCutoff) + smoothingReach(cutoff);
            const QList<TimeGap> unbridged = pending->gaps.value(j) + pending->holes.value(j);
            for (const TimeGap& gap : unbridged) {
                double from = 0.0;
                double to = 0.0;
                if (unknownAroundGap(gap, back, forward, from, to))
                    unknownAroundLosses.append({std::max(0.0, from), to});
            }
            jobs.queue([a, rate, cutoff, back, forward, gaps = unbridged] {
                IIR4::filterVectorInplace(a, rate, cutoff);
                unknownAroundGaps(a, gaps, rate, back, forward);
            });
        } else {
            w->fill(0.0, n);
            a->fill(0.0, n);
            if (sensorVector) {
                QList<double>* value = sensorVector->getRawData();
                SampleList::resizeForOverwrite(*value, n);
                const QList<QPointF> curve =
                    getSettingValue(DynoSettingId_freqInputSensorCharacteristic, j, QVariant()).value<QList<QPointF>>();
                CharacteristicReader reader;
                reader.init(&curve);
                reader.getValues(f.constData(), value->data(), n);
            }
        }
    }
    jobs.wait();
    return 0;
}

double RunData::getRollerInertia(RollerId roller) const
{
    const int index = legacyInertiaIndexing ? int(Tools::mcuFreqInputFromRollerId(roller)) : int(roller);
    return getSettingValueDouble(DynoSettingId_inertia, index, 0.0);
}

double RunData::getEngineFreqInputInertia() const
{
    return legacyInertiaIndexing ? getSettingValueDouble(DynoSettingId_inertia, engineSpeedInput, 0.0) : 0.0;
}

double RunData::getRoadSpeedRadius(int roller) const
{
    return DynoPhysics::roadSpeedRadius(dynoTypeFromStored(getSettingValue(DynoSettingId_dynoType, 0, 0).toInt()),
                                        getSettingValueDouble(DynoSettingId_rollerDiameter, roller, 0.0),
                                        getProjectInfoValue(ProjectListFields::wheelDiameter, 0.0).toDouble());
}

int RunData::calculateRollerData()
{
    const int rollers = std::max(0, hwInfo.rollers);
    // Every list a roller has, made here.
    const ChannelId rollerLists[] = {ChannelId_rollerRotationalSpeed, ChannelId_rollerRotationalAcceleration,
                                     ChannelId_rollerSpeed,           ChannelId_rollerPower,
                                     ChannelId_rollerInertialTorque,  ChannelId_rollerInternalLoss};
    for (ChannelId id : rollerLists)
        addVectorChannels(id, rollers, 0, mainTimeChannel, nullptr, nullptr);

    QList<double> vpSpeed;
    QList<double> vpAcceleration;
    bool vpDone = false;
    // A roller of the same inputs and settings as one before it (rollers
    // without a sensor of their own) has that one's lists, made once.
    struct Made
    {
        const double* omega;
        const double* alpha;
        const double* brake;
        qsizetype length;
        double radius;
        double inertia;
        QList<double> coefficients;
        int roller;
    };
    QList<Made> made;
    QList<std::pair<int, int>> copies; // (roller, the roller whose lists it takes)
    PoolJobs jobs;
    for (int r = 0; r < rollers; ++r) {
        const double radius = getRoadSpeedRadius(r);
        const double inertia = getRollerInertia(static_cast<RollerId>(std::min(r, 3)));
        const RollerSpeedSource source =
            rollerSpeedSourceFromStored(getSettingValue(DynoSettingId_rollerSpeedSource, r, 0).toInt());
        const QList<double>* omega = nullptr;
        const QList<double>* alpha = nullptr;
        if (source == RollerSpeedSource::engineSpeedInput) {
            const VectorChannel* w = getVectorChannel(ChannelId_engineSpeedInputRotationalSpeed, 0);
            const VectorChannel* a = getVectorChannel(ChannelId_engineSpeedInputRotationalAcceleration, 0);
            omega = w ? &w->rawSamples() : nullptr;
            alpha = a ? &a->rawSamples() : nullptr;
        } else if (source == RollerSpeedSource::vehicleParameter) {
            if (!vpDone) {
                vpDone = true;
                if (const VectorChannel* vp = getVPChannel(VehicleParamId_engineSpeed)) {
                    vehicleSpeedDerivative(vp->rawSamples(), &vpSpeed, &vpAcceleration);
                    // A vehicle that gave no number for longer than the
                    // time-out says nothing of the roller's speed, however the
                    // grid holds or joins its last numbers: unknown there, as
                    // live and as the engine speed taken from it.
                    const double rate = analysisSamplingFrequency();
                    const qsizetype n = std::min(vpSpeed.size(), vpAcceleration.size());
                    for (const std::pair<double, double>& silence : std::as_const(vehicleEngineSilences)) {
                        const qsizetype from = std::max<qsizetype>(0, qsizetype(std::floor(silence.first * rate)) + 1);
                        const qsizetype to =
                            std::isfinite(silence.second)
                                ? std::min<qsizetype>(n, qsizetype(std::ceil(silence.second * rate)))
                                : n;
                        for (qsizetype k = from; k < to; ++k) {
                            vpSpeed[k] = kNaN;
                            vpAcceleration[k] = kNaN;
                        }
                    }
                }
            }
            omega = &vpSpeed;
            alpha = &vpAcceleration;
        } else {
            const VectorChannel* w = getVectorChannel(ChannelId_freqInputRotationalSpeed, r);
            const VectorChannel* a = getVectorChannel(ChannelId_freqInputRotationalAcceleration, r);
            omega = w ? &w->rawSamples() : nullptr;
            alpha = a ? &a->rawSamples() : nullptr;
        }
        const QList<double> coefficients =
            getSettingValue(DynoSettingId_rollerInternalLossModel, r, QVariant()).value<QList<double>>();
        const VectorChannel* brakes = getVectorChannel(ChannelId_rollerBrakesTorque, r);
        if (!omega || !alpha || !brakes)
            continue;
        const qsizetype length = std::min({alpha->size(), brakes->rawSamples().size(), omega->size()});
        const auto bitsEqual = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
        const auto same = std::find_if(made.cbegin(), made.cend(), [&](const Made& earlier) {
            return earlier.omega == omega->constData() && earlier.alpha == alpha->constData()
                && earlier.brake == brakes->rawSamples().constData() && earlier.length == length
                && bitsEqual(earlier.radius, radius) && bitsEqual(earlier.inertia, inertia)
                && earlier.coefficients.size() == coefficients.size()
                && std::equal(earlier.coefficients.cbegin(), earlier.coefficients.cend(), coefficients.cbegin(),
                              bitsEqual);
        });
        if (same != made.cend()) {
            copies.append({r, same->roller});
            continue;
        }
        made.append(Made{omega->constData(), alpha->constData(), brakes->rawSamples().constData(), length, radius,
                         inertia, coefficients, r});
        QList<double>* outSpeed = getVectorChannel(ChannelId_rollerRotationalSpeed, r)->getRawData();
        QList<double>* outAcceleration = getVectorChannel(ChannelId_rollerRotationalAcceleration, r)->getRawData();
        QList<double>* outRoad = getVectorChannel(ChannelId_rollerSpeed, r)->getRawData();
        QList<double>* outPower = getVectorChannel(ChannelId_rollerPower, r)->getRawData();
        QList<double>* outTorque = getVectorChannel(ChannelId_rollerInertialTorque, r)->getRawData();
        QList<double>* outLoss = getVectorChannel(ChannelId_rollerInternalLoss, r)->getRawData();
        // The roller's speed and acceleration are those of its input: the same
        // samples shared, not copied, whenever the lengths agree.
        const bool share = omega->size() == length && alpha->size() == length;
        if (share) {
            *outSpeed = *omega;
            *outAcceleration = *alpha;
        }
        const double* brake = brakes->rawSamples().constData();
        // One job per roller: each writes only its own vectors.
        jobs.queue([=] {
            if (!share) {
                SampleList::resizeForOverwrite(*outSpeed, length);
                SampleList::resizeForOverwrite(*outAcceleration, length);
            }
            for (QList<double>* out : {outRoad, outPower, outTorque, outLoss})
                SampleList::resizeForOverwrite(*out, length);
            const double* omegaIn = omega->constData();
            const double* alphaIn = alpha->constData();
            double* speedOut = share ? nullptr : outSpeed->data();
            double* accelerationOut = share ? nullptr : outAcceleration->data();
            double* roadOut = outRoad->data();
            double* torqueOut = outTorque->data();
            double* lossOut = outLoss->data();
            double* powerOut = outPower->data();
            for (qsizetype k = 0; k < length; ++k) {
                const double w = omegaIn[k];
                const double a = alphaIn[k];
                const double torque = DynoPhysics::inertialTorque(inertia, a);
                const double loss = DynoPhysics::rollerLoss(coefficients, w);
                if (!share) {
                    speedOut[k] = w;
                    accelerationOut[k] = a;
                }
                roadOut[k] = radius * w;
                torqueOut[k] = torque;
                lossOut[k] = loss;
                powerOut[k] = DynoPhysics::rollerPower(w, torque, brake[k], loss);
            }
        });
    }
    jobs.wait();
    for (const std::pair<int, int>& copy : std::as_const(copies)) {
        for (ChannelId id : rollerLists)
            *getVectorChannel(id, copy.first)->getRawData() = getVectorChannel(id, copy.second)->rawSamples();
    }
    return 0;
}
