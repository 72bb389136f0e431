#include "IIR.h"
#include "SampleList.h"
#include "TwoLanes.h"

#include <cmath>
#include <limits>

void IIR::setup(double fs, double fc)
{
    m_feedback = std::exp(-2.0 * M_PI * fc / fs);
    m_gain = 1.0 - m_feedback;
    m_period = 1.0 / fs;
    m_settlingTime = 4.0 / (2.0 * M_PI * fc);
    // The state is kept: a running filter that gets new coefficients carries
    // on from its value but withholds its output until it has settled again.
    m_elapsed = 0.0;
}

double IIR::addData(double x)
{
    if (std::isnan(x))
        m_elapsed = 0.0;
    if (std::isfinite(m_state))
        m_state = m_gain * x + m_feedback * m_state;
    else
        m_state = x;
    if (m_elapsed >= m_settlingTime)
        return m_state;
    m_elapsed += m_period;
    return std::numeric_limits<double>::quiet_NaN();
}

double IIR::getOutput() const
{
    return m_elapsed >= m_settlingTime ? m_state : std::numeric_limits<double>::quiet_NaN();
}

void IIR::filterVectorInplace(QList<double>* data, double fs, double fc)
{
    filterVectorToOther(data, data, fs, fc);
}

namespace {

// addData of a filter fresh from its set-up, run over a whole vector with the
// state in locals (see IIR4.cpp): the same operations, so the same values.
struct IirVectorPass : IIR
{
    IirVectorPass(double fs, double fc) { setup(fs, fc); }

    template<int Step> void run(const double* source, double* target, qsizetype n) const
    {
        Lane lane{m_state, m_elapsed};
        qsizetype i = Step > 0 ? 0 : n - 1;
        for (qsizetype k = 0; k < n; ++k, i += Step)
            target[i] = step(lane, source[i]);
    }

    // run over two lists in place, each as run alone would leave it. While
    // both lanes are settled with a finite state, one vector operation takes
    // the same step of both (the same operations on each lane, so the same
    // values); a sample that leaves either lane without a finite state (a
    // NaN, which also restarts the settling, or an infinity) is taken again
    // one lane at a time, from the state before it.
    template<int Step> void runPair(qsizetype n, double* first, double* second) const
    {
        using TwoLanes::Pair;
        const Pair gain = {m_gain, m_gain};
        const Pair feedback = {m_feedback, m_feedback};
        Lane lanes[2] = {Lane{m_state, m_elapsed}, Lane{m_state, m_elapsed}};
        const auto ready = [this](const Lane& lane) {
            return std::isfinite(lane.state) && lane.elapsed >= m_settlingTime;
        };
        const auto together = [&](qsizetype& k, qsizetype& i) {
            Pair state = {lanes[0].state, lanes[1].state};
            for (; k < n; ++k, i += Step) {
                const Pair x = {first[i], second[i]};
                const Pair next = gain * x + feedback * state;
                // Zero in a lane whose new state is finite, NaN otherwise.
                const Pair finite = next - next;
                if (!(finite[0] == 0.0 && finite[1] == 0.0))
                    break;
                state = next;
                first[i] = next[0];
                second[i] = next[1];
            }
            lanes[0].state = state[0];
            lanes[1].state = state[1];
        };
        TwoLanes::pass<Step>(n, first, second, lanes, ready, together,
                             [this](Lane& lane, double x) { return step(lane, x); });
    }

private:
    struct Lane
    {
        double state;
        double elapsed;
    };

    // addData's step from the lane's state: the result, or NaN while settling.
    inline double step(Lane& lane, double x) const
    {
        if (std::isnan(x))
            lane.elapsed = 0.0;
        lane.state = std::isfinite(lane.state) ? m_gain * x + m_feedback * lane.state : x;
        if (lane.elapsed >= m_settlingTime)
            return lane.state;
        lane.elapsed += m_period;
        return std::numeric_limits<double>::quiet_NaN();
    }
};

} // namespace

void IIR::filterVectorToOther(const QList<double>* in, QList<double>* out, double fs, double fc)
{
    const qsizetype n = in->size();
    if (in != out)
        SampleList::resizeForOverwrite(*out, n);
    if (n == 0)
        return;
    const double* source = in->constData(); // read before out detaches when in == out
    double* target = out->data();
    if (in == out)
        source = target;

    const IirVectorPass pass(fs, fc);
    pass.run<1>(source, target, n);
    pass.run<-1>(target, target, n);
}

void IIR::filterVectorsInplace(QList<double>* first, QList<double>* second, double fs, double fc)
{
    TwoLanes::filterInPlace<IirVectorPass>(first, second, fs, fc, &IIR::filterVectorInplace);
}
