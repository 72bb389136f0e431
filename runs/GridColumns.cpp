#include "GridColumns.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

quint64 bitsOf(double value)
{
    quint64 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

quint64 GridColumns::key(const double* values, qsizetype count, quint64 seed)
{
    // Four lanes, each a chain of its own, so no multiplication waits on the one before.
    constexpr quint64 prime = 0x100000001B3ull;
    quint64 lanes[4] = {seed ^ (quint64(count) * 0x9E3779B97F4A7C15ull), 1, 2, 3};
    qsizetype j = 0;
    for (; j + 4 <= count; j += 4) {
        for (int lane = 0; lane < 4; ++lane)
            lanes[lane] = (lanes[lane] ^ bitsOf(values[j + lane])) * prime;
    }
    for (; j < count; ++j)
        lanes[0] = (lanes[0] ^ bitsOf(values[j])) * prime;
    quint64 key = lanes[0];
    for (int lane = 1; lane < 4; ++lane)
        key = (key ^ (lanes[lane] + 0x9E3779B97F4A7C15ull + (key << 6) + (key >> 2))) * prime;
    return key;
}

VectorChannel* GridColumns::find(const QList<double>& times, const double* values, qsizetype count, quint64 key) const
{
    for (const Placed& earlier : placed) {
        if (earlier.key != key || earlier.count != count || earlier.times.size() != times.size())
            continue;
        if (earlier.times.constData() != times.constData()
            && std::memcmp(earlier.times.constData(), times.constData(), size_t(times.size()) * sizeof(double)) != 0)
            continue;
        // Bit for bit: NaN matches only the same NaN, and -0 is not 0. A
        // block at a time, so the reader is called once a block.
        constexpr qsizetype block = 512;
        double again[block];
        qsizetype j = 0;
        for (; j < count; j += block) {
            const qsizetype take = std::min(block, count - j);
            earlier.read(j, take, again);
            if (std::memcmp(again, values + j, size_t(take) * sizeof(double)) != 0)
                break;
        }
        if (j >= count)
            return earlier.vector;
    }
    return nullptr;
}

void GridColumns::add(const QList<double>& times, qsizetype count, quint64 key, Reader read, VectorChannel* vector)
{
    placed.append(Placed{times, count, key, std::move(read), vector});
}
