#include "VariableSamplingIIR.h"
#include "Resampler.h"
#include "SampleList.h"

#include <QDebug>

#include <cmath>

void VariableSamplingIIR::setup(double fc)
{
    if (std::isinf(fc) && fc > 0.0) {
        m_settlingTime = 0.0;
    } else {
        m_k = -2.0 * M_PI * fc;
        m_settlingTime = 3.0 / (2.0 * M_PI * fc) + 0.2;
    }
    m_elapsed = 0.0;
}

double VariableSamplingIIR::addData(double x, double dt)
{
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

    double state = d[0];
    for (qsizetype i = 1; i < n; ++i) {
        const double alpha = feedbackFor(k, t[i] - t[i - 1]);
        if (std::isfinite(state))
            d[i] = (1.0 - alpha) * d[i] + alpha * state;
        state = d[i];
    }
    state = d[n - 1];
    for (qsizetype i = n - 2; i >= 0; --i) {
        const double alpha = feedbackFor(k, t[i + 1] - t[i]);
        if (std::isfinite(state))
            d[i] = (1.0 - alpha) * d[i] + alpha * state;
        state = d[i];
    }
}

void VariableSamplingIIR::filterToGrid(const QList<double>* data, const QList<double>* time, double fc,
                                       QList<double>* out, double rate, int count, qsizetype blockSamples)
{
    const qsizetype n = data->size();
    if (n == 0 || time->size() != n || count < 1 || blockSamples < 1 || out == data || out == time) {
        // The plain way, with what it logs for lists that do not fit.
        QList<double> copy = *data;
        copy.detach();
        filterVector(&copy, time, fc);
        Resampler::resampleToVector(time, &copy, out, rate, count, SamplingMode::Interpolate);
        return;
    }
    const double k = (std::isinf(fc) && fc > 0.0) ? -std::numeric_limits<double>::infinity() : -2.0 * M_PI * fc;
    const double* x = data->constData();
    const double* t = time->constData();
    SampleList::resizeForOverwrite(*out, count);
    double* result = out->data();

    // The sample each grid point falls after, found as the resampler finds
    // it; kept in the result until the point's value replaces it.
    const double period = 1.0 / rate;
    qsizetype i = 0;
    for (int j = 0; j < count; ++j) {
        const double at = j * period;
        while (i < n - 1 && t[i + 1] <= at)
            ++i;
        result[j] = double(i);
    }

    // Forward pass, keeping the state that enters each block.
    const qsizetype blocks = (n + blockSamples - 1) / blockSamples;
    QList<double> entering(blocks, 0.0);
    double state = x[0];
    for (i = 1; i < n; ++i) {
        if (i % blockSamples == 0)
            entering[i / blockSamples] = state;
        const double alpha = feedbackFor(k, t[i] - t[i - 1]);
        state = std::isfinite(state) ? (1.0 - alpha) * x[i] + alpha * state : x[i];
    }

    // Blocks from the end: the forward pass again, then the backward pass,
    // then the grid points that fall in the block.
    QList<double> buffer(std::min(blockSamples, n), 0.0);
    double* y = buffer.data();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double after = nan; // backward result of the sample after the block
    int j = count - 1;
    for (qsizetype b = blocks - 1; b >= 0; --b) {
        const qsizetype s = b * blockSamples;
        const qsizetype e = std::min(n, s + blockSamples);
        qsizetype first = s;
        if (s == 0) {
            y[0] = x[0];
            state = x[0];
            first = 1;
        } else {
            state = entering.at(b);
        }
        for (i = first; i < e; ++i) {
            const double alpha = feedbackFor(k, t[i] - t[i - 1]);
            state = std::isfinite(state) ? (1.0 - alpha) * x[i] + alpha * state : x[i];
            y[i - s] = state;
        }
        double back = e == n ? y[n - 1 - s] : after;
        for (i = (e == n ? n - 2 : e - 1); i >= s; --i) {
            const double alpha = feedbackFor(k, t[i + 1] - t[i]);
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
            if (p < n - 1 && t[p] <= at) {
                const double next = p + 1 < e ? y[p + 1 - s] : after;
                result[j] = here + (at - t[p]) * (next - here) / (t[p + 1] - t[p]);
            } else if (p == n - 1 && at == t[n - 1]) {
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
