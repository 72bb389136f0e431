/*
 * Low-pass filtering of samples with uneven spacing: each step weighs the old state against the
 * new sample by the time between them. addData does this for a live signal and withholds its
 * output until enough time has passed, while filterVector runs a whole list forward and backward
 * and withholds nothing. The block functions do the same arithmetic in pieces, handing the state
 * and the last time from one piece to the next and keeping the weights for the way back.
 * filterToGrid also puts the filtered series on an even time grid.
 */
#include "VariableSamplingIIR.h"
#include "Resampler.h"
#include "SampleList.h"

#include <QDebug>

#include <algorithm>
#include <cmath>

// Filters samples start to got - 1 of a block whose first sample has index n in the series, and
// returns the state for the next block. On the way it writes into result, for each grid point
// passed, the index of the last sample at or before it, or -1 before the first sample. With period
// 0.1 and times 0, 0.04 and 0.12, points 0 and 1 get indices 0 and 1. Points not yet passed wait
// for the next block through j.
double VariableSamplingIIR::forwardOverBlock(const double* times, const double* values, double timeBefore,
                                             FeedbackCache& weightOf, qsizetype start, qsizetype got, qsizetype n,
                                             double state, double* result, int& j, int count, double period)
{
    int point = j;
    // The point's grid time, worked out once a point rather than once a
    // sample: a roller's pulses come many to a point.
    double pointTime = point * period;
    double previous = start > 0 ? times[start - 1] : timeBefore;
    for (qsizetype q = start; q < got; ++q) {
        const qsizetype i = n + q;
        const double t = times[q];
        // The point stays at sample i - 1 while sample i lies after the grid time.
        if (!(t <= pointTime)) {
            // The negated test makes a NaN time count as later than the grid point, as the search
            // in Resampler's grid walk does.
            for (; point < count && !(t <= point * period); ++point)
                result[point] = double(i - 1);
            pointTime = point * period;
        }
        const double alpha = weightOf(t - previous);
        previous = t;
        state = std::isfinite(state) ? (1.0 - alpha) * values[q] + alpha * state : values[q];
    }
    j = point;
    return state;
}

// The same filter, but every result and weight is kept: weights[q] belongs to the step from sample
// q - 1 to q, and backwardInPlace needs it again.
double VariableSamplingIIR::forwardInto(const double* times, const double* values, double timeBefore,
                                        FeedbackCache& weightOf, double* weights, qsizetype from, qsizetype to,
                                        double state, double* y)
{
    double previous = from > 0 ? times[from - 1] : timeBefore;
    for (qsizetype q = from; q < to; ++q) {
        const double alpha = weightOf(times[q] - previous);
        previous = times[q];
        weights[q] = alpha;
        state = std::isfinite(state) ? (1.0 - alpha) * values[q] + alpha * state : values[q];
        y[q] = state;
    }
    return state;
}

// Goes down from sample top, with back as the value of sample top + 1. The step from r + 1 to r
// spans the same time as the forward one, so its weight is weights[r + 1], and the array must
// reach top + 1. A back that is not finite leaves y[r] as it is and the filter starts again from
// there.
void VariableSamplingIIR::backwardInPlace(double* y, const double* weights, qsizetype top, double back)
{
    for (qsizetype r = top; r >= 0; --r) {
        const double alpha = weights[r + 1];
        if (std::isfinite(back))
            y[r] = (1.0 - alpha) * y[r] + alpha * back;
        back = y[r];
    }
}

// Takes backward steps of one block and forward steps of another in turn. Neither chain uses the
// other's results, so the processor can overlap them; the two sets of buffers must be separate.
void VariableSamplingIIR::backwardWithForward(double* y, const double* weights, qsizetype top, double back,
                                              const double* times, const double* values, double timeBefore,
                                              FeedbackCache& weightOf, double* nextWeights, qsizetype from,
                                              qsizetype to, double state, double* nextY)
{
    qsizetype r = top;
    qsizetype q = from;
    double previous = from > 0 ? times[from - 1] : timeBefore;
    for (; r >= 0 && q < to; --r, ++q) {
        const double alpha = weights[r + 1];
        if (std::isfinite(back))
            y[r] = (1.0 - alpha) * y[r] + alpha * back;
        back = y[r];
        const double beta = weightOf(times[q] - previous);
        previous = times[q];
        nextWeights[q] = beta;
        state = std::isfinite(state) ? (1.0 - beta) * values[q] + beta * state : values[q];
        nextY[q] = state;
    }
    // At most one of the two chains has steps left here.
    if (r >= 0)
        backwardInPlace(y, weights, r, back);
    if (q < to)
        forwardInto(times, values, previous, weightOf, nextWeights, q, to, state, nextY);
}

void VariableSamplingIIR::setup(double fc)
{
    if (std::isinf(fc) && fc > 0.0) {
        m_settlingTime = 0.0;
    } else {
        m_k = -2.0 * M_PI * fc;
        // For fc = 1 this is 3 / 6.283 + 0.2, about 0.68 s.
        m_settlingTime = 3.0 / (2.0 * M_PI * fc) + 0.2;
    }
    m_elapsed = 0.0;
}

double VariableSamplingIIR::addData(double x, double dt)
{
    // Steps of zero, negative or NaN length do not count towards settling.
    if (dt > 0.0 && m_elapsed < m_settlingTime)
        m_elapsed += dt;
    const double alpha = feedbackFor(m_k, dt);
    if (std::isfinite(m_state))
        m_state = (1.0 - alpha) * x + alpha * m_state;
    else
        m_state = x;
    return m_elapsed >= m_settlingTime ? m_state : std::numeric_limits<double>::quiet_NaN();
}

double VariableSamplingIIR::getOutput() const
{
    return m_elapsed >= m_settlingTime ? m_state : std::numeric_limits<double>::quiet_NaN();
}

void VariableSamplingIIR::filterVector(QList<double>* data, const QList<double>* time, double fc)
{
    const qsizetype n = data->size();
    if (n == 0)
        return;
    if (time->size() < n) {
        qDebug().noquote() << "static void VariableSamplingIIR::filterVector(QVector<double>*, QVector<double>*, double)"
                           << "data length bigger than timeVector length. Data length: " << n
                           << ", time length: " << time->size();
        return;
    }
    const double k = (std::isinf(fc) && fc > 0.0) ? -std::numeric_limits<double>::infinity() : -2.0 * M_PI * fc;
    double* d = data->data();
    const double* t = time->constData();
    FeedbackCache feedback(k);

    // The first sample is the starting state and stays as it is. With a weight of 0.5 the samples
    // 0, 10 become 0, 5 going forward and 2.5, 5 going back.
    double state = d[0];
    for (qsizetype i = 1; i < n; ++i) {
        const double alpha = feedback(t[i] - t[i - 1]);
        if (std::isfinite(state))
            d[i] = (1.0 - alpha) * d[i] + alpha * state;
        state = d[i];
    }
    state = d[n - 1];
    for (qsizetype i = n - 2; i >= 0; --i) {
        const double alpha = feedback(t[i + 1] - t[i]);
        if (std::isfinite(state))
            d[i] = (1.0 - alpha) * d[i] + alpha * state;
        state = d[i];
    }
}

namespace {

// Samples of two lists, for filterSourceToGrid.
struct ListSamples
{
    using Position = qsizetype;
    const double* x;
    const double* t;
    qsizetype n;
    qsizetype i = 0;
    // A position saved before a read and given to seek makes the same samples come again.
    Position position() const { return i; }
    void seek(Position p) { i = p; }
    qsizetype read(double* times, double* values, qsizetype count)
    {
        // The last read may give fewer samples than asked, and 0 once the lists are used up.
        const qsizetype got = std::min(count, n - i);
        std::copy(t + i, t + i + got, times);
        std::copy(x + i, x + i + got, values);
        i += got;
        return got;
    }
};

} // namespace

void VariableSamplingIIR::filterToGrid(const QList<double>* data, const QList<double>* time, double fc,
                                       QList<double>* out, double rate, int count, qsizetype blockSamples)
{
    const qsizetype n = data->size();
    if (n == 0 || time->size() != n || count < 1 || blockSamples < 1 || out == data || out == time) {
        // The plain way, with what it logs for lists that do not fit.
        QList<double> copy = *data;
        // filterVector works in place, so it gets a copy and data keeps its samples.
        copy.detach();
        filterVector(&copy, time, fc);
        Resampler::resampleToVector(time, &copy, out, rate, count, SamplingMode::Interpolate);
        return;
    }
    ListSamples samples{data->constData(), time->constData(), n};
    // A block is no longer than the list: 1000 samples with blocks of 4096 give 1000.
    filterSourceToGrid(samples, fc, out, rate, count, std::min(blockSamples, n));
}
