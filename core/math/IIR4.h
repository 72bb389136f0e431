#pragma once
// Four IIR stages in cascade, sharing coefficients and settling time. The
// base's state holds the output of the last stage, so IIR::getOutput reads it.

#include "IIR.h"
#include "TwoLanes.h"

#include <cmath>
#include <limits>

class IIR4 : public IIR
{
public:
    double addData(double x);

    static void filterVectorInplace(QList<double>* data, double fs, double fc);
    static void filterVectorToOther(const QList<double>* in, QList<double>* out, double fs, double fc);
    // filterVectorInplace on two lists of one length at once: each gets
    // exactly what it would get alone. Two lanes of one vector register take
    // the two lists' steps while both are settled and finite, about half
    // the instructions of one list after the other.
    static void filterVectorsInplace(QList<double>* first, QList<double>* second, double fs, double fc);

    // One direction of filterVectorToOther, for callers that make each sample
    // as it goes in and use each result as it comes out: no vector of their
    // own in between. `input(i)` gives sample i, `output(i, y)` takes its
    // result; i runs up (Step 1) or down (Step -1) over 0 .. n - 1. A forward
    // pass over the samples and a backward pass over its results give exactly
    // what filterVectorToOther gives.
    class VectorPass;

private:
    double m_input = std::numeric_limits<double>::quiet_NaN();
    double m_stage[4] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                         std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
};

// addData of a filter fresh from its set-up, run with the state in locals:
// through the members, every store of a result (a double that might be one of
// them) made the compiler read them all again. Same operations in the same
// order as addData, so the same values.
class IIR4::VectorPass : IIR4
{
    // Vector code of some libraries (building a QCustomPlot, for one) leaves
    // the upper halves of the AVX registers marked in use, and until they
    // are cleared every SSE instruction of ours waits on them: a pass took
    // 2.4 times as long. Clearing them takes one instruction and changes no
    // value we hold. Code built for AVX has no SSE instructions to slow.
    static void clearUpperVectorHalves()
    {
#if defined(__x86_64__) && !defined(__AVX__)
        if (__builtin_cpu_supports("avx"))
            __asm__ volatile("vzeroupper");
#endif
    }

public:
    VectorPass(double fs, double fc) { setup(fs, fc); }

    template<int Step, class Input, class Output> void run(qsizetype n, Input&& input, Output&& output) const
    {
        static_assert(Step == 1 || Step == -1, "a pass runs up or down");
        clearUpperVectorHalves();
        Lane lane = start();
        qsizetype i = Step > 0 ? 0 : n - 1;
        for (qsizetype k = 0; k < n; ++k, i += Step)
            output(i, step(lane, input(i)));
    }

    // run over two lists of n samples in place, each as run alone would
    // leave it. While both lanes are settled and finite, one vector
    // operation takes the same step of both (the same operations on each
    // lane, so the same values); a sample that leaves either lane not finite
    // is taken again one lane at a time, from the state before it.
    template<int Step> void runPair(qsizetype n, double* first, double* second) const
    {
        clearUpperVectorHalves();
        using TwoLanes::Pair;
        const Pair gain = {m_gain, m_gain};
        const Pair feedback = {m_feedback, m_feedback};
        Lane lanes[2] = {start(), start()};
        const auto ready = [this](const Lane& lane) { return lane.allFinite && lane.elapsed >= m_settlingTime; };
        const auto together = [&](qsizetype& k, qsizetype& i) {
            Pair s0 = {lanes[0].s0, lanes[1].s0};
            Pair s1 = {lanes[0].s1, lanes[1].s1};
            Pair s2 = {lanes[0].s2, lanes[1].s2};
            Pair s3 = {lanes[0].s3, lanes[1].s3};
            for (; k < n; ++k, i += Step) {
                const Pair x = {first[i], second[i]};
                const Pair t0 = gain * x + feedback * s0;
                const Pair t1 = gain * t0 + feedback * s1;
                const Pair t2 = gain * t1 + feedback * s2;
                const Pair t3 = gain * t2 + feedback * s3;
                // Zero in a lane whose last stage is finite, NaN otherwise.
                const Pair finite = t3 - t3;
                if (!(finite[0] == 0.0 && finite[1] == 0.0))
                    break;
                s0 = t0;
                s1 = t1;
                s2 = t2;
                s3 = t3;
                first[i] = t3[0];
                second[i] = t3[1];
            }
            for (int l = 0; l < 2; ++l) {
                lanes[l].s0 = s0[l];
                lanes[l].s1 = s1[l];
                lanes[l].s2 = s2[l];
                lanes[l].s3 = s3[l];
            }
        };
        TwoLanes::pass<Step>(n, first, second, lanes, ready, together,
                             [this](Lane& lane, double x) { return step(lane, x); });
    }

private:
    // One list's filter state through a pass.
    struct Lane
    {
        double s0;
        double s1;
        double s2;
        double s3;
        double elapsed;
        // While every stage holds a finite value, each takes the weighted
        // sum without a test and a branch of its own: the same arithmetic. A
        // stage that is not finite makes every later stage's sum not finite
        // (a product with it is never finite, not even by a gain of 0), so a
        // finite last stage vouches for all four.
        bool allFinite;
    };

    Lane start() const
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return Lane{nan, nan, nan, nan, m_elapsed, false};
    }

    // addData's step from the lane's state: the result, or NaN while
    // settling.
    Q_ALWAYS_INLINE double step(Lane& lane, double x) const
    {
        const double gain = m_gain;
        const double feedback = m_feedback;
        if (lane.allFinite) {
            lane.s0 = gain * x + feedback * lane.s0;
            lane.s1 = gain * lane.s0 + feedback * lane.s1;
            lane.s2 = gain * lane.s1 + feedback * lane.s2;
            lane.s3 = gain * lane.s2 + feedback * lane.s3;
            if (!std::isfinite(lane.s3)) {
                lane.allFinite = false;
                if (!std::isfinite(x))
                    lane.elapsed = 0.0;
            }
        } else {
            if (!std::isfinite(x))
                lane.elapsed = 0.0;
            lane.s0 = std::isfinite(lane.s0) ? gain * x + feedback * lane.s0 : x;
            lane.s1 = std::isfinite(lane.s1) ? gain * lane.s0 + feedback * lane.s1 : lane.s0;
            lane.s2 = std::isfinite(lane.s2) ? gain * lane.s1 + feedback * lane.s2 : lane.s1;
            lane.s3 = std::isfinite(lane.s3) ? gain * lane.s2 + feedback * lane.s3 : lane.s2;
            lane.allFinite = std::isfinite(lane.s3);
        }
        if (lane.elapsed >= m_settlingTime)
            return lane.s3;
        lane.elapsed += m_period;
        return std::numeric_limits<double>::quiet_NaN();
    }
};
