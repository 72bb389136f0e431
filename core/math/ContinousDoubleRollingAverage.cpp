/*
 * Averages over a ring buffer whose sum is kept current: the new sample is added and the one it
 * replaces subtracted. addData takes one sample at a time, while filterVectorToOther sends a whole
 * list through two averages of its own, one per direction, by way of run. Since run repeats
 * addData's arithmetic on local copies of the state, a change to one belongs in both.
 */
#include "ContinousDoubleRollingAverage.h"
#include "SampleList.h"

#include <QDebug>

#include <cmath>
#include <limits>
#include <new>

ContinousDoubleRollingAverage::ContinousDoubleRollingAverage(int size)
{
    if (size < 1) {
        qDebug() << "Can't make rolling average with size < 1. Size:" << size;
        size = 1;
    }
    m_size = size;
    try {
        m_buffer = new double[static_cast<size_t>(size)];
    } catch (const std::bad_alloc& e) {
        qDebug() << "Rolling average bad_alloc caught:" << e.what();
        m_buffer = nullptr;
    }
}

ContinousDoubleRollingAverage::~ContinousDoubleRollingAverage()
{
    delete[] m_buffer;
}

// With a window of 3, the samples 3, 6, 9, 12 give NaN, NaN, 6 and then (18 - 3 + 12) / 3 = 9.
double ContinousDoubleRollingAverage::addData(double x)
{
    if (!m_buffer)
        return std::numeric_limits<double>::quiet_NaN();
    // An infinity or NaN could not be subtracted from the sum again, so it clears the window and
    // is handed back as it came.
    if (!std::isfinite(x)) {
        reset();
        return x;
    }
    if (m_count < m_size)
        ++m_count;
    else
        m_sum -= m_buffer[m_index];
    m_buffer[m_index] = x;
    // Wrapped without a division: this runs once per pulse of a recorded run.
    if (++m_index == m_size)
        m_index = 0;
    m_sum += x;
    return m_count == m_size ? m_sum / m_size : std::numeric_limits<double>::quiet_NaN();
}

void ContinousDoubleRollingAverage::reset()
{
    // The buffer keeps its old values: with the count at 0, a slot is rewritten before it is next
    // subtracted.
    m_sum = 0.0;
    m_count = 0;
    m_index = 0;
}

void ContinousDoubleRollingAverage::filterVector(QList<double>* data, int n)
{
    filterVectorToOther(data, data, n);
}

void ContinousDoubleRollingAverage::filterVectorToOther(const QList<double>* in, QList<double>* out, int n)
{
    const qsizetype length = in->size();
    if (length == 0)
        return;
    if (in != out)
        SampleList::resizeForOverwrite(*out, length);
    const double* source = in->constData();
    // data() may detach a shared list and move its storage, so in place the source pointer is
    // replaced by this one.
    double* target = out->data();
    if (in == out)
        source = target;

    // n = 5 gives windows of 3 and 3, n = 4 gives 3 and 2. The forward pass leaves NaN at the
    // start while its window fills, the backward pass at the end.
    ContinousDoubleRollingAverage forward(n / 2 + 1);
    forward.run<1>(source, target, length);
    ContinousDoubleRollingAverage backward(static_cast<int>((static_cast<long long>(n) + 1) / 2));
    backward.run<-1>(target, target, length);
}

template<int Step> void ContinousDoubleRollingAverage::run(const double* source, double* target, qsizetype length)
{
    // addData over a whole vector with the running values in locals: through
    // the members, every store into the vector made the compiler read them
    // again. Same operations in the same order, so the same values.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    double* const buffer = m_buffer;
    const int size = m_size;
    double sum = m_sum;
    int count = m_count;
    int index = m_index;
    qsizetype i = Step > 0 ? 0 : length - 1;
    for (qsizetype k = 0; k < length; ++k, i += Step) {
        const double x = source[i];
        if (!buffer) {
            target[i] = nan;
            continue;
        }
        if (!std::isfinite(x)) {
            sum = 0.0;
            count = 0;
            index = 0;
            target[i] = x;
            continue;
        }
        if (count < size)
            ++count;
        else
            sum -= buffer[index];
        buffer[index] = x;
        if (++index == size)
            index = 0;
        sum += x;
        target[i] = count == size ? sum / size : nan;
    }
    m_sum = sum;
    m_count = count;
    m_index = index;
}
