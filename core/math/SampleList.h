#pragma once
// Sizing of sample lists that are written in full right after: a recorded
// run's pulse lists and working buffers run to hundreds of MiB, and the zeros
// QList::resize writes first cost as much as the values themselves.

#include <QList>

#include <type_traits>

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

} // namespace SampleList
