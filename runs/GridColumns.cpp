/*
 * Remembers columns already put on the grid so that an equal one can reuse its vector. The key
 * only narrows the search: find then compares the times and rereads the earlier values through the
 * stored reader before it accepts a match.
 */
#include "GridColumns.h"
#include "ValueFingerprint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

quint64 GridColumns::key(const double* values, qsizetype count, quint64 seed)
{
    return ValueFingerprint::ofList(seed ^ (quint64(count) * 0x9E3779B97F4A7C15ull), count,
                                    [values](qsizetype j) { return values[j]; });
}

VectorChannel* GridColumns::find(const QList<double>& times, const double* values, qsizetype count, quint64 key) const
{
    for (const Placed& earlier : placed) {
        if (earlier.key != key || earlier.count != count || earlier.times.size() != times.size())
            continue;
        // Lists that share storage have the same pointer, which spares comparing the times.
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
        // A mismatch leaves j below count: for 1000 values, one in the second block stops at 512,
        // while a full match ends at 1024.
        if (j >= count)
            return earlier.vector;
    }
    return nullptr;
}

void GridColumns::add(const QList<double>& times, qsizetype count, quint64 key, Reader read, VectorChannel* vector)
{
    placed.append(Placed{times, count, key, std::move(read), vector});
}
