#pragma once
// Sizing of sample lists that are written in full right after: a recorded
// run's pulse lists and working buffers run to hundreds of MiB, and the zeros
// QList::resize writes first cost as much as the values themselves.

#include <QList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace SampleList {

// Sizes `list` to `count` elements whose values are left unset; the caller
// writes every one of them before anything reads it. Keeps the list's own
// storage when it is unshared and large enough, so a working buffer sized
// again for the next, shorter input costs no new memory.
template<class T> void resizeForOverwrite(QList<T>& list, qsizetype count)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                  "only plain values may be left unset");
    if (count <= 0) {
        list.clear();
        return;
    }
    if (list.isDetached() && list.capacity() >= count) {
        // Within storage already touched: at most the added tail is zeroed.
        list.resize(count);
        return;
    }
    QArrayDataPointer<T> storage(QTypedArrayData<T>::allocate(count), count);
    list = QList<T>(storage);
}

// Copies `count` values into `to` past the nearest caches where the compiler
// can store so, and makes them visible to other threads before it returns:
// for arrays another thread reads next. A plain store into a line that
// another core read last takes the line back from that core first.
inline void streamOut(double* to, const double* from, qsizetype count)
{
#if defined(__clang__)
    typedef double Pair __attribute__((vector_size(16)));
    qsizetype q = 0;
    for (; q < count && (reinterpret_cast<quintptr>(to + q) % sizeof(Pair)) != 0; ++q)
        to[q] = from[q];
    for (; q + 2 <= count; q += 2) {
        Pair pair;
        std::memcpy(&pair, from + q, sizeof pair);
        __builtin_nontemporal_store(pair, reinterpret_cast<Pair*>(to + q));
    }
    for (; q < count; ++q)
        to[q] = from[q];
    // Stores past the caches are ordered by none of the locks that hand
    // the values over.
#if defined(__SSE2__)
    _mm_sfence();
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
#else
    std::copy(from, from + count, to);
#endif
}

} // namespace SampleList
