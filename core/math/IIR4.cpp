/*
 * Runs samples through four equal low-pass stages, one at a time in addData or as whole lists. The
 * list functions go forward and then backward, which cancels the delay, and each direction starts
 * with empty stages. Both ends of a list therefore become NaN for the settling time.
 */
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
    // An empty stage takes its input unchanged: a first sample of 5 puts 5 in all four.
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

void IIR4::filterVectorToOther(const QList<double>* in, QList<double>* out, double fs, double fc)
{
    const qsizetype n = in->size();
    if (in != out)
        SampleList::resizeForOverwrite(*out, n);
    if (n == 0)
        return;
    const double* source = in->constData();
    double* target = out->data();
    // data() may have moved the list to storage of its own.
    if (in == out)
        source = target;

    const VectorPass pass(fs, fc);
    const auto write = [target](qsizetype i, double y) { target[i] = y; };
    pass.run<1>(n, [source](qsizetype i) { return source[i]; }, write);
    pass.run<-1>(n, [target](qsizetype i) { return target[i]; }, write);
}

void IIR4::filterVectorsInplace(QList<double>* first, QList<double>* second, double fs, double fc)
{
    TwoLanes::filterInPlace<VectorPass>(first, second, fs, fc, &IIR4::filterVectorInplace);
}
