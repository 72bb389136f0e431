#pragma once
// First-order low-pass for samples with their own time stamps (seconds).

#include "SampleList.h"

#include <QList>

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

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

    // Zero phase, full length: no settling time and no NaN at the edges.
    static void filterVector(QList<double>* data, const QList<double>* time, double fc);
    // filterVector on a copy of `data`, then that copy on the grid of `count`
    // points at `rate` as Resampler::resampleToVector interpolates it, to the
    // last bit, without the copy: the forward pass is kept only at the start
    // of each block of `blockSamples` and run again block by block for the
    // backward pass. Ten minutes of a roller's pulses are 110 MiB a copy.
    static void filterToGrid(const QList<double>* data, const QList<double>* time, double fc, QList<double>* out,
                             double rate, int count, qsizetype blockSamples = 65536);
    // The same from samples that `source` makes one at a time and makes again
    // from a position it handed out earlier, so they need not be kept at all
    // (a frequency input's pulses decoded from their capture words):
    //   Position position() const;       before the next sample
    //   void seek(const Position&);
    //   qsizetype read(double* times, double* values, qsizetype count);
    //       the next samples, up to count; fewer only at the end
    // Needs count >= 1 and blockSamples >= 1; holds three blocks of samples.
    // Without any sample `out` stays as it is, as the resampler leaves it for
    // empty data.
    template<class Source>
    static void filterSourceToGrid(Source& source, double fc, QList<double>* out, double rate, int count,
                                   qsizetype blockSamples = 65536);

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
        if (slot.bits != bits)
            slot = Slot{bits, feedbackFor(m_k, dt)};
        return slot.alpha;
    }

private:
    static constexpr int slotBits = 8;
    struct Slot
    {
        std::uint64_t bits;
        double alpha;
    };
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
    QList<typename Source::Position> starts{source.position()};
    qsizetype got = source.read(bt, bx, B);
    if (got == 0)
        return;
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
    // The weight of each step of a block, worked out before the filter runs
    // over it: a weight not seen yet calls exp, and a call inside the
    // filter's loop kept its state in memory, a store and a load in the
    // chain of every sample. Then, for the backward pass, from the forward
    // pass: the same step gives the same weight, and exp is most of the work.
    QList<double> weights(got, 0.0);
    double* w = weights.data();
    double state = bx[0];
    double previousTime = bt[0];
    qsizetype n = 0;
    int j = 0;
    for (;;) {
        const qsizetype start = n == 0 ? 1 : 0;
        for (qsizetype q = start; q < got; ++q)
            w[q] = feedback(bt[q] - (q == 0 ? previousTime : bt[q - 1]));
        for (qsizetype q = start; q < got; ++q) {
            const qsizetype i = n + q;
            const double t = bt[q];
            // The point stays at sample i - 1 while sample i lies after the grid time.
            for (; j < count && !(t <= j * period); ++j)
                result[j] = double(i - 1);
            const double alpha = w[q];
            state = std::isfinite(state) ? (1.0 - alpha) * bx[q] + alpha * state : bx[q];
        }
        previousTime = bt[got - 1];
        n += got;
        if (got < B)
            break;
        const typename Source::Position position = source.position();
        got = source.read(bt, bx, B);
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
    const qsizetype blocks = starts.size();
    const qsizetype length = std::min(B, n);
    QList<double> buffer(length, 0.0);
    double* y = buffer.data();
    double after = nan; // backward result of the sample after the block
    j = count - 1;
    for (qsizetype b = blocks - 1; b >= 0; --b) {
        const qsizetype s = b * B;
        const qsizetype e = std::min(n, s + B);
        source.seek(starts.at(b));
        source.read(bt, bx, e - s);
        // The times just outside the block.
        const double before = timeBefore.at(b);
        const double next = e < n ? firstTime.at(b + 1) : nan;
        qsizetype first = s;
        if (s == 0) {
            y[0] = bx[0];
            state = bx[0];
            first = 1;
        } else {
            state = entering.at(b);
        }
        for (qsizetype i = first; i < e; ++i)
            w[i - s] = feedback(bt[i - s] - (i == s ? before : bt[i - 1 - s]));
        for (qsizetype i = first; i < e; ++i) {
            const double alpha = w[i - s];
            state = std::isfinite(state) ? (1.0 - alpha) * bx[i - s] + alpha * state : bx[i - s];
            y[i - s] = state;
        }
        double back = e == n ? y[n - 1 - s] : after;
        for (qsizetype i = (e == n ? n - 2 : e - 1); i >= s; --i) {
            const double alpha = i + 1 < e ? w[i + 1 - s] : feedback(next - bt[i - s]);
            if (std::isfinite(back))
                y[i - s] = (1.0 - alpha) * y[i - s] + alpha * back;
            back = y[i - s];
        }
        for (; j >= 0; --j) {
            const qsizetype p = qsizetype(result[j]);
            if (p < s)
                break;
            const double at = j * period;
            const double here = y[p - s];
            const double tp = bt[p - s];
            if (p < n - 1 && tp <= at) {
                const bool inside = p + 1 < e;
                const double following = inside ? y[p + 1 - s] : after;
                result[j] = here + (at - tp) * (following - here) / ((inside ? bt[p + 1 - s] : next) - tp);
            } else if (p == n - 1 && at == tp) {
                result[j] = here;
            } else if (p == 0 || p == n - 1) {
                result[j] = nan;
            } else {
                result[j] = here;
            }
        }
        after = y[0];
    }
}
