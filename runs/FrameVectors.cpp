/*
 * Keeps each table's packed records as a byte list, with two bit masks beside the lists: stored
 * marks tables that match the file, releasedTables those whose bytes were dropped. Releasing
 * empties a list but keeps its record count, from which recordCount and the byte totals still
 * answer; resize and clear drop both bits.
 */
#include "FrameVectors.h"

#include "LogDescriptor.h"

qsizetype FrameVectors::recordCount(FrameId id) const
{
    if (releasedTables & table(id))
        return releasedCounts[id];
    return lists[id].size() / qsizetype(theLogDescriptor.frameDescriptors.at(id)->frameType->recordSize);
}

char* FrameVectors::resize(FrameId id, qsizetype records, bool zeroed)
{
    // Zeroed: a member that a file's older record type lacks reads as 0.
    const qsizetype bytes = records * qsizetype(theLogDescriptor.frameDescriptors.at(id)->frameType->recordSize);
    lists[id] = zeroed ? QByteArray(bytes, '\0') : QByteArray(bytes, Qt::Uninitialized);
    // New contents no longer match the file, so release skips this table until markStored is
    // called.
    stored &= ~table(id);
    releasedTables &= ~table(id);
    ++changes;
    return lists[id].data();
}

void FrameVectors::release(uint32_t tables)
{
    for (int i = 0; i < FrameIdCount; ++i) {
        const FrameId id = static_cast<FrameId>(i);
        // Passing over tables already let go keeps generation unchanged when nothing is dropped.
        if (!(tables & stored & table(id)) || (releasedTables & table(id)))
            continue;
        // The count is taken before setReleased empties the list: 800 bytes of 8-byte records
        // leave 100.
        setReleased(id, recordCount(id));
    }
}

void FrameVectors::setReleased(FrameId id, qsizetype records)
{
    lists[id] = QByteArray();
    releasedCounts[id] = records;
    stored |= table(id);
    releasedTables |= table(id);
    ++changes;
}

quint64 FrameVectors::heldBytes() const
{
    quint64 bytes = 0;
    for (const QByteArray& list : lists)
        bytes += quint64(list.size());
    return bytes;
}

quint64 FrameVectors::releasedBytes(uint32_t tables) const
{
    quint64 bytes = 0;
    for (int i = 0; i < FrameIdCount; ++i) {
        const FrameId id = static_cast<FrameId>(i);
        if (releasedTables & tables & table(id))
            bytes += quint64(releasedCounts[id]) * theLogDescriptor.frameDescriptors.at(id)->frameType->recordSize;
    }
    return bytes;
}

quint64 FrameVectors::bytes(uint32_t tables) const
{
    quint64 held = 0;
    for (int i = 0; i < FrameIdCount; ++i) {
        if (tables & table(static_cast<FrameId>(i)))
            held += quint64(lists[i].size());
    }
    // A released table's list is empty, so no table is counted twice.
    return held + releasedBytes(tables);
}

void FrameVectors::clear(FrameId id)
{
    lists[id] = QByteArray();
    stored &= ~table(id);
    releasedTables &= ~table(id);
    releasedCounts[id] = 0;
    ++changes;
}

void FrameVectors::clearAll()
{
    for (int i = 0; i < FrameIdCount; ++i)
        clear(static_cast<FrameId>(i));
}
