#pragma once

#include <QList>

#include <functional>
#include <utility>

// Per controller frequency input: the decoded sample times and frequencies
// of the last calculation, before filtering and resampling. An input whose
// pulses went onto the time grid straight from their capture words is decoded
// again only when its samples are first asked for: ten minutes of a roller
// are 14 M pulses, 220 MiB that only the speed-signal analyser reads.
//
// Reads like a list of pairs; reading an entry decodes it if still pending.
// GUI thread only, like the rest of the run outside its pool jobs.
class RawFrequencySamples
{
public:
    using Samples = std::pair<QList<double>, QList<double>>;
    // False when the records to decode could not be read.
    using Decoder = std::function<bool(Samples&)>;

    qsizetype size() const { return lists.size(); }
    bool isEmpty() const { return lists.isEmpty(); }
    const Samples& at(qsizetype i) const;
    Samples value(qsizetype i) const { return i >= 0 && i < lists.size() ? at(i) : Samples(); }
    // The entry as it is, without decoding it; null while it is pending.
    const Samples* decoded(qsizetype i) const
    {
        return i < pending.size() && pending.at(i) ? nullptr : &lists.at(i);
    }
    // A pending entry whose records could not be read when it was asked for:
    // it is empty, and is decoded again at the next read.
    bool unreadable(qsizetype i) const { return i < failed.size() && failed.at(i); }
    bool anyUnreadable() const { return failed.contains(true); }
    // For writing: whatever the entry was to be decoded into is replaced.
    Samples& operator[](qsizetype i);
    const Samples* begin() const;
    const Samples* end() const { return begin() + lists.size(); }
    void clear();

    // For the calculation: `count` entries, empty and not pending; the lists
    // they held before are handed back, so their storage can be used again.
    QList<Samples> reset(qsizetype count);
    // The entry's storage as it is, without decoding, for a pool job to fill.
    Samples* storage(qsizetype i) { return &lists[i]; }
    // The entry is filled by `decoder` when first read.
    void setPending(qsizetype i, Decoder decoder);
    // Pending entries stay empty: the records they would be decoded from are gone.
    void dropPending();
    // Entries decoded when read let go of their lists and are decoded again
    // at their next read, as after a calculation (one that kept them).
    void letGoOfDecoded();

private:
    void decodeAll() const;
    mutable QList<Samples> lists;
    mutable QList<Decoder> pending;
    // The decoders of the entries decoded when read, to decode them again.
    mutable QList<Decoder> decoders;
    mutable QList<bool> failed;
};
