#pragma once

// The knock detector's band-pass (a second-order section, bandwidth set by
// Q), in single precision like the audio it filters. The coefficients are
// divided by the leading denominator term once, when set: a division in every
// sample's recursion made it wait for the divider, which held a 2048-sample
// audio block to twice the time of the multiply-adds alone.
class BiQuad
{
public:
    void setFrequencyAndQ(float fs, float f0, float Q);
    void reset();
    float addData(float x);

    // The filter over a block with its state in locals (through the members,
    // each sample's stores were read back by the next): addData's operations
    // in the same order, so the same values. `finish` stores the state back.
    class Pass
    {
    public:
        explicit Pass(const BiQuad& f)
            : b0(f.m_b0), b2(f.m_b2), a1(f.m_a1), a2(f.m_a2), x1(f.m_x1), x2(f.m_x2), y1(f.m_y1), y2(f.m_y2)
        {
        }
        float addData(float x)
        {
            // The terms of the older samples first: the last output then
            // waits for one multiply and one subtraction only.
            const float y = (b0 * x + b2 * x2 - a2 * y2) - a1 * y1;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return y;
        }
        void finish(BiQuad& f) const
        {
            f.m_x1 = x1;
            f.m_x2 = x2;
            f.m_y1 = y1;
            f.m_y2 = y2;
        }

    private:
        const float b0, b2, a1, a2;
        float x1, x2, y1, y2;
    };

private:
    float m_y1 = 0.0f;
    float m_y2 = 0.0f;
    float m_x1 = 0.0f;
    float m_x2 = 0.0f;
    // Divided by the leading denominator term. A new filter outputs 0 until
    // it is given a frequency.
    // The band-pass has no term in the previous input (b1 = 0).
    float m_b0 = 0.0f;
    float m_b2 = 0.0f;
    float m_a1 = 0.0f;
    float m_a2 = 0.0f;
};
