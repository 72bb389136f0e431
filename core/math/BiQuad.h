#pragma once
// Second-order band-pass with 0 dB peak gain, in single precision: the knock
// channel runs it on every 48 kHz audio sample.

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
            : b0(f.m_b0), b2(f.m_b2), a0(f.m_a0), a1(f.m_a1), a2(f.m_a2), x1(f.m_x1), x2(f.m_x2), y1(f.m_y1),
              y2(f.m_y2)
        {
        }
        float addData(float x)
        {
            const float y = (b0 * x + b2 * x2 - a1 * y1 - a2 * y2) / a0;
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
            f.m_y = y1;
        }

    private:
        const float b0, b2, a0, a1, a2;
        float x1, x2, y1, y2;
    };

private:
    float m_y = 0.0f;
    float m_y1 = 0.0f;
    float m_y2 = 0.0f;
    float m_x1 = 0.0f;
    float m_x2 = 0.0f;
    // A new filter outputs 0 until it is given a frequency.
    float m_b0 = 0.0f;
    float m_b1 = 0.0f; // zero for the band-pass, hence no x1 term in the step
    float m_b2 = 0.0f;
    float m_a0 = 1.0f;
    float m_a1 = 0.0f;
    float m_a2 = 0.0f;
};
