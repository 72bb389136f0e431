#include "IIR.h"
#include "SampleList.h"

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
        const double gain = m_gain;
        const double feedback = m_feedback;
        const double period = m_period;
        const double settlingTime = m_settlingTime;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        double elapsed = m_elapsed;
        double state = m_state;
        qsizetype i = Step > 0 ? 0 : n - 1;
        for (qsizetype k = 0; k < n; ++k, i += Step) {
            const double x = source[i];
            if (std::isnan(x))
                elapsed = 0.0;
            state = std::isfinite(state) ? gain * x + feedback * state : x;
            if (elapsed >= settlingTime) {
                target[i] = state;
            } else {
                elapsed += period;
                target[i] = nan;
            }
        }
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
