#pragma once

#include <atomic>

class AbstractChannel;

// A number an input decoded from a reply, a frame or a register that is
// infinite (a divider of 0 in a stored set-up, an equation that divides by a
// byte of 0, a scaling that overflows) is no reading: as an infinity it would
// stay in a channel's low-pass, in a vehicle parameter the physics use, in a
// peak and in the run's statistics. It becomes NaN, the "no reading" every
// consumer already leaves out; the input counts them and logs the first once.
// NaN passes as the missing reading it already is. Any thread; the counting
// is lock-free and the log line is written once per input.
class NonFiniteReadings
{
public:
    // value, or NaN when it is infinite.
    double screen(double value, const AbstractChannel* input);
    int count() const { return counted.load(std::memory_order_relaxed); }

private:
    std::atomic<int> counted {0};
};
