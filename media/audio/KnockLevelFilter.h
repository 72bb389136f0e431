#pragma once

#include "IIR.h"

#include <cmath>
#include <limits>

// The knock detector's level filter: the first-order low-pass of the rest of
// the program, plus the restart it needs when live processing is switched on
// and the previous output the knock test compares against.
class KnockLevelFilter : public IIR
{
public:
    void restart()
    {
        m_state = std::numeric_limits<double>::quiet_NaN();
        m_elapsed = 0.0;
    }

    // The filter over one audio block with its state in locals (through the
    // members, every store of the block's loop read them all again):
    // getOutput and addData as the base class has them, the same operations
    // in the same order. `finish` stores the state back.
    class Pass
    {
    public:
        explicit Pass(const KnockLevelFilter& f)
            : state(f.m_state), elapsed(f.m_elapsed), gain(f.m_gain), feedback(f.m_feedback), period(f.m_period),
              settlingTime(f.m_settlingTime)
        {
        }
        double getOutput() const
        {
            return elapsed >= settlingTime ? state : std::numeric_limits<double>::quiet_NaN();
        }
        double addData(double x)
        {
            if (std::isnan(x))
                elapsed = 0.0;
            state = std::isfinite(state) ? gain * x + feedback * state : x;
            if (elapsed >= settlingTime)
                return state;
            elapsed += period;
            return std::numeric_limits<double>::quiet_NaN();
        }
        void finish(KnockLevelFilter& f) const
        {
            f.m_state = state;
            f.m_elapsed = elapsed;
        }

    private:
        double state;
        double elapsed;
        const double gain;
        const double feedback;
        const double period;
        const double settlingTime;
    };
};
