#pragma once
// First-order low-pass for samples with their own time stamps (seconds).

#include "SampleList.h"

#include <QList>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

class VariableSamplingIIR
{
public:
    // fc in Hz; fc = +inf keeps the previous coefficient and needs no settling.
    void setup(double fc);
    double addData(double x, double dt);
    double getOutput() const;
    // Takes the sample as the state. `settled` also ends the settling period,
    // as for a value that needs no filtering; otherwise the settling goes on.
    void setState(double x, bool settled)
    {
        m_state = x;
        if (settled)
            m_elapsed = m_settlingTime;
    }

    static constexpr qsizetype defaultBlockSamples = 65536;

    // Zero phase, full length: no settling time and no NaN at the edges.
    static void filterVector(QList<double>* data, const QList<double>* time, double fc);
    // filterVector on a copy of `data`, then that copy on the grid of `count`
    // points at `rate` as Resampler::resampleToVector interpolates it, to the
    // last bit, without the copy: the forward pass is kept only at the start
    // of each block of `blockSamples` and run again block by block for the
    // backward pass. Ten minutes of a roller's pulses are 110 MiB a copy.
    static void filterToGrid(const QList<double>* data, const QList<double>* time, double fc, QList<double>* out,
                             double rate, int count, qsizetype blockSamples = defaultBlockSamples);
    // The same from samples that `source` makes one at a time and makes again
    // from a position it handed out earlier, so they need not be kept at all
    // (a frequency input's pulses decoded from their capture words):
    //   Position position() const;       before the next sample
    //   void seek(const Position&);
    //   qsizetype read(double* times, double* values, qsizetype count);
    //       the next samples, up to count; fewer only at the end
    // Needs count >= 1 and blockSamples >= 1; holds eight blocks of samples
    // (times, values, weights and results, for the block the backward pass
    // is in and for the one before it, made again meanwhile).
    // Without any sample `out` stays as it is, as the resampler leaves it for
    // empty data.
    template<class Source>
    static void filterSourceToGrid(Source& source, double fc, QList<double>* out, double rate, int count,
                                   qsizetype blockSamples = defaultBlockSamples);

protected:
    // Weight of the previous state for a step of dt seconds. A step that is not
    // positive (repeated or reversed time stamps) counts as no step, so the
    // weight never exceeds 1; an unset coefficient (-inf) passes samples through.
    static double feedbackFor(double k, double dt)
    {
        if (k == -std::numeric_limits<double>::infinity())
            return 0.0;
        return dt > 0.0 ? std::exp(k * dt) : 1.0;
    }

    // feedbackFor with the weights of recent steps kept: a frequency input's
    // steps between pulses take few distinct values over a stretch (periods
    // of whole clock ticks), and exp was most of the filtering of a recorded
    // run. Answers exactly what feedbackFor answers.
    class FeedbackCache;

    // The loops of filterSourceToGrid over a block, as functions of their
    // own: inlined into a caller as large as a frequency input's job, their
    // state and pointers were kept in memory, a store and a load in the
    // chain of every sample. The weight of each forward step comes from
    // `weightOf` inside the loop, for the step from the sample before (from
    // `timeBefore` for the block's first): the lookup runs beside the
    // filter's chain, which waits on its own last result, where a loop of its
    // own before the filter cost about half as much again as the filter.
    // The forward filter over samples start .. got - 1 of a block that
    // begins at sample n, from `state`, which it returns; with the grid
    // points from `j` on that fall before each sample (see there).
    static double forwardOverBlock(const double* times, const double* values, double timeBefore,
                                   FeedbackCache& weightOf, qsizetype start, qsizetype got, qsizetype n, double state,
                                   double* result, int& j, int count, double period);
    // The forward filter over samples from .. to - 1, each result into `y`
    // and the weight of its step into `weights`, for the backward pass.
    static double forwardInto(const double* times, const double* values, double timeBefore, FeedbackCache& weightOf,
                              double* weights, qsizetype from, qsizetype to, double state, double* y);
    // The backward filter over y[top] down to y[0], from `back`, the result
    // after y[top]; the step after sample r weighs weights[r + 1].
    static void backwardInPlace(double* y, const double* weights, qsizetype top, double back);
    // backwardInPlace(y, weights, top, back), then forwardInto(times, values,
    // timeBefore, weightOf, nextWeights, from, to, state, nextY) over the
    // block before, in one loop: each filter's step waits on its own last
    // result, so two chains side by side take about the time of one. The
    // same results.
    static void backwardWithForward(double* y, const double* weights, qsizetype top, double back,
                                    const double* times, const double* values, double timeBefore,
                                    FeedbackCache& weightOf, double* nextWeights, qsizetype from, qsizetype to,
                                    double state, double* nextY);

    double m_state = std::numeric_limits<double>::quiet_NaN();
    double m_settlingTime = 0.0;
    double m_elapsed = 0.0;
    double m_k = -std::numeric_limits<double>::infinity(); // -2*pi*fc, 1/s
};

class VariableSamplingIIR::FeedbackCache
{
public:
    explicit FeedbackCache(double k)
        : m_k(k)
    {
        // Every slot starts as the step of zero, so a lookup never needs a
        // flag of its own.
        const double alpha = feedbackFor(k, 0.0);
        for (Slot& slot : m_slots)
            slot = Slot{0, alpha};
    }
    double operator()(double dt)
    {
        std::uint64_t bits;
        std::memcpy(&bits, &dt, sizeof bits);
        Slot& slot = m_slots[(bits * 0x9E3779B97F4A7C15ull) >> (64 - slotBits)];
        if (Q_UNLIKELY(slot.bits != bits))
            return refill(slot, bits, dt);
        return slot.alpha;
    }

private:
    static constexpr int slotBits = 8;
    struct Slot
    {
        std::uint64_t bits;
        double alpha;
    };
    // Out of the loops that look weights up, so that the call to exp that a
    // weight not seen yet makes costs their state nothing on every other
    // step.
    Q_NEVER_INLINE double refill(Slot& slot, std::uint64_t bits, double dt)
    {
        slot = Slot{bits, feedbackFor(m_k, dt)};
        return slot.alpha;
    }
    double m_k;
    Slot m_slots[1 << slotBits];
};

template<class Source>
void VariableSamplingIIR::filterSourceToGrid(Source& source, double fc, QList<double>* out, double rate, int count,
                                             qsizetype blockSamples)
{
    const double k = (std::isinf(fc) && fc > 0.0) ? -std::numeric_limits<double>::infinity() : -2.0 * M_PI * fc;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    FeedbackCache feedback(k);
    const qsizetype B = blockSamples;
    QList<double> times(B, 0.0);
    QList<double> values(B, 0.0);
    double* bt = times.data();
    double* bx = values.data();
    using Position = typename Source::Position;
    const auto readNext = [&](Position* position) {
        *position = source.position();
        return source.read(bt, bx, B);
    };
    Position position{};
    qsizetype got = readNext(&position);
    if (got == 0)
        return;
    QList<Position> starts{position};
    SampleList::resizeForOverwrite(*out, count);
    double* result = out->data();

    // One pass over the samples, a block at a time: the forward filter,
    // keeping the state that enters each block with the times on both sides
    // of its start, and the sample each grid point falls after, found as the
    // resampler finds it (kept in the result until the point's value
    // replaces it).
    const double period = 1.0 / rate;
    QList<double> entering{0.0};
    QList<double> timeBefore{nan};
    QList<double> firstTime{bt[0]};
    // The weights of the steps, for the backward pass, are kept from the
    // forward pass over each block made again: the same step gives the same
    // weight, and exp is most of the work.
    QList<double> weights(got, 0.0);
    double* w = weights.data();
    double state = bx[0];
    double previousTime = bt[0];
    qsizetype n = 0;
    int j = 0;
    for (;;) {
        const qsizetype start = n == 0 ? 1 : 0;
        state = forwardOverBlock(bt, bx, previousTime, feedback, start, got, n, state, result, j, count, period);
        previousTime = bt[got - 1];
        n += got;
        if (got < B)
            break;
        got = readNext(&position);
        if (got == 0)
            break;
        starts.append(position);
        entering.append(state);
        timeBefore.append(previousTime);
        firstTime.append(bt[0]);
    }
    for (; j < count; ++j)
        result[j] = double(n - 1);

    // Blocks from the end: the samples made again, the forward pass again,
    // then the backward pass, then the grid points that fall in the block.
    // The block before is made again and filtered forward while the
    // backward pass runs over this one.
    const qsizetype blocks = starts.size();
    const qsizetype length = std::min(B, n);
    QList<double> buffer(length, 0.0);
    QList<double> otherTimes(length, 0.0);
    QList<double> otherValues(length, 0.0);
    QList<double> otherWeights(length, 0.0);
    QList<double> otherBuffer(length, 0.0);
    struct Block
    {
        double* t;
        double* x;
        double* w;
        double* y;
        qsizetype first;   // the first sample the forward pass makes
        double state;      // the forward state entering it
        double timeBefore; // the time of the sample before it
        int own;           // which set of the arrays holds t, x, w and y
    };
    double* const ownTimes[2] = {bt, otherTimes.data()};
    double* const ownValues[2] = {bx, otherValues.data()};
    double* const ownWeights[2] = {w, otherWeights.data()};
    double* const ownFiltered[2] = {buffer.data(), otherBuffer.data()};
    Block here{bt, bx, w, buffer.data(), 0, nan, nan, 0};
    Block before{otherTimes.data(), otherValues.data(), otherWeights.data(), otherBuffer.data(), 0, nan, nan, 1};
    // The samples of block b made again; the forward pass weighs their steps.
    const auto load = [&](qsizetype b, Block& block, int own) {
        const qsizetype s = b * B;
        const qsizetype e = std::min(n, s + B);
        block.own = own;
        block.t = ownTimes[own];
        block.x = ownValues[own];
        block.w = ownWeights[own];
        block.y = ownFiltered[own];
        source.seek(starts.at(b));
        source.read(block.t, block.x, e - s);
        block.timeBefore = timeBefore.at(b);
        block.first = s;
        if (s == 0) {
            block.y[0] = block.x[0];
            block.state = block.x[0];
            block.first = 1;
        } else {
            block.state = entering.at(b);
        }
    };
    load(blocks - 1, here, 0);
    {
        const qsizetype s = (blocks - 1) * B;
        forwardInto(here.t, here.x, here.timeBefore, feedback, here.w, here.first - s, n - s, here.state, here.y);
    }
    double after = nan; // backward result of the sample after the block
    j = count - 1;
    for (qsizetype b = blocks - 1; b >= 0; --b) {
        const qsizetype s = b * B;
        const qsizetype e = std::min(n, s + B);
        const double* const t = here.t;
        double* const y = here.y;
        // The time just after the block.
        const double next = e < n ? firstTime.at(b + 1) : nan;
        double back = e == n ? y[n - 1 - s] : after;
        qsizetype top = e == n ? n - 2 : e - 1;
        if (e < n) {
            // The step to the next block's first sample.
            const double alpha = feedback(next - t[top - s]);
            if (std::isfinite(back))
                y[top - s] = (1.0 - alpha) * y[top - s] + alpha * back;
            back = y[top - s];
            --top;
        }
        if (b > 0) {
            load(b - 1, before, here.own == 0 ? 1 : 0);
            const qsizetype previousStart = (b - 1) * B;
            backwardWithForward(y, here.w, top - s, back, before.t, before.x, before.timeBefore, feedback, before.w,
                                before.first - previousStart, s - previousStart, before.state, before.y);
        } else {
            backwardInPlace(y, here.w, top - s, back);
        }
        for (; j >= 0; --j) {
            const qsizetype p = qsizetype(result[j]);
            if (p < s)
                break;
            const double at = j * period;
            const double value = y[p - s];
            const double tp = t[p - s];
            if (p < n - 1 && tp <= at) {
                const bool inside = p + 1 < e;
                const double following = inside ? y[p + 1 - s] : after;
                result[j] = value + (at - tp) * (following - value) / ((inside ? t[p + 1 - s] : next) - tp);
            } else if (p == n - 1 && at == tp) {
                result[j] = value;
            } else if (p == 0 || p == n - 1) {
                result[j] = nan;
            } else {
                result[j] = value;
            }
        }
        after = y[0];
        std::swap(here, before);
    }
}
