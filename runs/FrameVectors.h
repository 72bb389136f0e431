#pragma once

#include "FrameId.h"

#include <QByteArray>

#include <cstdint>

// The raw records of a recorded run: one list per FrameId, each holding the
// records of that table in their stored (packed) layout, read back with a
// typed view: records<canFrame_t>(FrameId_can).
//
// A table read from the run file may be let go once the calculation has used
// it: the file holds the same records, and a loaded run would otherwise keep
// them twice over, once as records and once as the vectors made of them.
// A let-go table still knows how many records it had; RunData reads it again
// from the file before anything reads the records themselves.
class FrameVectors
{
public:
    // One table in a mask of tables.
    static constexpr uint32_t table(FrameId id) { return 1u << unsigned(id); }
    static constexpr uint32_t allTables = (1u << FrameIdCount) - 1u;

    template<class Record> const Record* records(FrameId id) const
    {
        return reinterpret_cast<const Record*>(lists[id].constData());
    }
    template<class Record> qsizetype count(FrameId id) const { return lists[id].size() / qsizetype(sizeof(Record)); }
    // Number of records by the catalogue's record size of the table; that of
    // the file for a table that was let go.
    qsizetype recordCount(FrameId id) const;
    // Sizes the list of a table to `records` records; returns its storage.
    // With `zeroed` false the bytes are left unset, for a caller that writes
    // every one of them (ten minutes of a roller's words are 55 MB).
    // The table counts as filled by hand until markStored.
    char* resize(FrameId id, qsizetype records, bool zeroed = true);
    // The table holds what the run file holds: it may be let go.
    void markStored(FrameId id)
    {
        stored |= table(id);
        ++changes;
    }
    // Whether the table holds the file's records, as read (or let go of them).
    bool isStored(FrameId id) const { return (stored & table(id)) != 0; }
    // Grows with every change of which records the tables hold: what was
    // worked out from stored records holds while it stays the same.
    quint64 generation() const { return changes; }
    // Lets go of the stored tables of `tables`; tables filled by hand stay.
    void release(uint32_t tables);
    // The table is let go with `records` records (a read of it again failed).
    void setReleased(FrameId id, qsizetype records);
    // The tables of `tables` that were let go.
    uint32_t released(uint32_t tables) const { return releasedTables & tables; }
    // The list of a table, shared: it stays valid for its holder when the run
    // lets go of the table or reads it again.
    QByteArray sharedList(FrameId id) const { return lists[id]; }
    // Bytes of records held in memory (the tables not let go).
    quint64 heldBytes() const;
    // Bytes the file holds for the tables of `tables` that were let go: what
    // reading them again costs.
    quint64 releasedBytes(uint32_t tables) const;
    // Bytes of the records of `tables`, held or let go.
    quint64 bytes(uint32_t tables) const;
    void clear(FrameId id);
    void clearAll();

private:
    QByteArray lists[FrameIdCount];
    qsizetype releasedCounts[FrameIdCount] = {};
    uint32_t stored = 0;
    uint32_t releasedTables = 0;
    quint64 changes = 0;
};
