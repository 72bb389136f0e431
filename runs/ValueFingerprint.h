#pragma once

#include <QtGlobal>

#include <cstring>

// Fingerprints of lists of values, to find lists that may be equal without
// comparing every pair: equal lists always give equal fingerprints, unequal
// ones almost never do, so a caller that shares what a fingerprint matched
// confirms the match first or accepts that chance.
namespace ValueFingerprint {

inline quint64 bitsOf(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Folds one value into a fingerprint.
inline quint64 mixed(quint64 fingerprint, quint64 value)
{
    fingerprint ^= value + 0x9E3779B97F4A7C15ull + (fingerprint << 6) + (fingerprint >> 2);
    return fingerprint;
}

// The fingerprint of `count` values from `seed`, `valueAt(j)` giving the j-th.
// Four values are folded side by side, each into a lane of its own: one chain
// waited on every multiplication, and a run's lists are fingerprinted at its
// load and again at each calculation.
template <class ValueAt>
quint64 ofList(quint64 seed, qsizetype count, ValueAt valueAt)
{
    constexpr quint64 prime = 0x100000001B3ull;
    quint64 lanes[4] = {seed, 1, 2, 3};
    qsizetype j = 0;
    for (; j + 4 <= count; j += 4) {
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = (lanes[lane] ^ bitsOf(double(valueAt(j + lane)))) * prime;
    }
    for (; j < count; ++j)
        lanes[0] = (lanes[0] ^ bitsOf(double(valueAt(j)))) * prime;
    quint64 fingerprint = lanes[0];
    for (int lane = 1; lane < 4; ++lane)
        fingerprint = mixed(fingerprint, lanes[lane]);
    return fingerprint;
}

} // namespace ValueFingerprint
