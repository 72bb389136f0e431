#pragma once
// Four IIR stages in cascade, sharing coefficients and settling time. The
// base's state holds the output of the last stage, so IIR::getOutput reads it.

#include "IIR.h"

#include <cmath>
#include <limits>

class IIR4 : public IIR
{
public:
    double addData(double x);

    static void filterVectorInplace(QList<double>* data, double fs, double fc);
    static void filterVectorToOther(const QList<double>* in, QList<double>* out, double fs, double fc);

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
        const double gain = m_gain;
        const double feedback = m_feedback;
        const double period = m_period;
        const double settlingTime = m_settlingTime;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        double elapsed = m_elapsed;
        double s0 = nan;
        double s1 = nan;
        double s2 = nan;
        double s3 = nan;
        // While every stage holds a finite value, each takes the weighted sum
        // without a test and a branch of its own: the same arithmetic. A
        // stage that is not finite makes every later stage's sum not finite
        // (a product with it is never finite, not even by a gain of 0), so a
        // finite last stage vouches for all four.
        bool allFinite = false;
        qsizetype i = Step > 0 ? 0 : n - 1;
        for (qsizetype k = 0; k < n; ++k, i += Step) {
            const double x = input(i);
            if (allFinite) {
                s0 = gain * x + feedback * s0;
                s1 = gain * s0 + feedback * s1;
                s2 = gain * s1 + feedback * s2;
                s3 = gain * s2 + feedback * s3;
                if (!std::isfinite(s3)) {
                    allFinite = false;
                    if (!std::isfinite(x))
                        elapsed = 0.0;
                }
            } else {
                if (!std::isfinite(x))
                    elapsed = 0.0;
                s0 = std::isfinite(s0) ? gain * x + feedback * s0 : x;
                s1 = std::isfinite(s1) ? gain * s0 + feedback * s1 : s0;
                s2 = std::isfinite(s2) ? gain * s1 + feedback * s2 : s1;
                s3 = std::isfinite(s3) ? gain * s2 + feedback * s3 : s2;
                allFinite = std::isfinite(s3);
            }
            if (elapsed >= settlingTime) {
                output(i, s3);
            } else {
                elapsed += period;
                output(i, nan);
            }
        }
    }
};
