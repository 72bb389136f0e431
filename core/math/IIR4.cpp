#include "IIR4.h"
#include "SampleList.h"

#include <cmath>
#include <limits>

double IIR4::addData(double x)
{
    // Unlike the single stage, an infinite sample restarts the settling too.
    if (!std::isfinite(x))
        m_elapsed = 0.0;
    m_input = x;
    double value = x;
    for (double& stage : m_stage) {
        stage = std::isfinite(stage) ? m_gain * value + m_feedback * stage : value;
        value = stage;
    }
    m_state = value;
    if (m_elapsed >= m_settlingTime)
        return value;
    m_elapsed += m_period;
    return std::numeric_limits<double>::quiet_NaN();
}

void IIR4::filterVectorInplace(QList<double>* data, double fs, double fc)
{
    filterVectorToOther(data, data, fs, fc);
}

namespace {

// addData of a filter fresh from its set-up, run over a whole vector with the
// state in locals: through the members, every store into the vector (a
// double that might be one of them) made the compiler read them all again.
// Same operations in the same order, so the same values.
struct Iir4VectorPass : IIR4
{
    Iir4VectorPass(double fs, double fc) { setup(fs, fc); }

    template<int Step> void run(const double* source, double* target, qsizetype n) const
    {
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
        qsizetype i = Step > 0 ? 0 : n - 1;
        for (qsizetype k = 0; k < n; ++k, i += Step) {
            const double x = source[i];
            if (!std::isfinite(x))
                elapsed = 0.0;
            s0 = std::isfinite(s0) ? gain * x + feedback * s0 : x;
            s1 = std::isfinite(s1) ? gain * s0 + feedback * s1 : s0;
            s2 = std::isfinite(s2) ? gain * s1 + feedback * s2 : s1;
            s3 = std::isfinite(s3) ? gain * s2 + feedback * s3 : s2;
            if (elapsed >= settlingTime) {
                target[i] = s3;
            } else {
                elapsed += period;
                target[i] = nan;
            }
        }
    }
};

} // namespace

void IIR4::filterVectorToOther(const QList<double>* in, QList<double>* out, double fs, double fc)
{
    const qsizetype n = in->size();
    if (in != out)
        SampleList::resizeForOverwrite(*out, n);
    if (n == 0)
        return;
    const double* source = in->constData();
    double* target = out->data();
    if (in == out)
        source = target;

    const Iir4VectorPass pass(fs, fc);
    pass.run<1>(source, target, n);
    pass.run<-1>(target, target, n);
}
