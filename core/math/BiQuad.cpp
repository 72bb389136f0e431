/*
 * Derives the band-pass coefficients from sampling rate, centre frequency and Q, and runs single
 * samples through Pass, loading and storing the state around each one.
 */
#include "BiQuad.h"

#include <cmath>

void BiQuad::setFrequencyAndQ(float fs, float f0, float Q)
{
    const float w0 = static_cast<float>(2.0 * M_PI * static_cast<double>(f0) / static_cast<double>(fs));
    const float sine = std::sin(w0);
    const float cosine = std::cos(w0);
    const float alpha = sine / (2.0f * Q);
    const float a0 = 1.0f + alpha;
    m_b0 = alpha / a0;
    m_b2 = -alpha / a0;
    m_a1 = -2.0f * cosine / a0;
    m_a2 = (1.0f - alpha) / a0;
    // Outputs made with the old coefficients would otherwise feed the new recursion.
    reset();
}

void BiQuad::reset()
{
    m_y1 = m_y2 = m_x1 = m_x2 = 0.0f;
}

float BiQuad::addData(float x)
{
    Pass pass(*this);
    const float y = pass.addData(x);
    pass.finish(*this);
    return y;
}
