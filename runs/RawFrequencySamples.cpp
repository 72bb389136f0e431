/*
 * Hands out each input's samples, running a stored decoder the first time an entry is read. `at()`
 * moves that decoder from `pending` to `decoders` on success and puts it back on failure;
 * `letGoOfDecoded()` returns it to `pending`. The four lists share one index, so `reset()` has to
 * size them before `setPending()` writes into them.
 */
#include "RawFrequencySamples.h"

const RawFrequencySamples::Samples& RawFrequencySamples::at(qsizetype i) const
{
    if (i < pending.size() && pending.at(i)) {
        // Taken out first: the decoder runs once, whatever it does.
        const Decoder decoder = std::exchange(pending[i], Decoder());
        const bool read = decoder(lists[i]);
        failed[i] = !read;
        if (!read)
            pending[i] = decoder;
        else
            decoders[i] = decoder;
    }
    return lists.at(i);
}

RawFrequencySamples::Samples& RawFrequencySamples::operator[](qsizetype i)
{
    if (i < pending.size()) {
        // With either decoder left, a later read or `letGoOfDecoded()` would discard what the
        // caller writes.
        pending[i] = Decoder();
        decoders[i] = Decoder();
        failed[i] = false;
    }
    return lists[i];
}

const RawFrequencySamples::Samples* RawFrequencySamples::begin() const
{
    decodeAll();
    // Fetched after decoding, as writing to a shared list detaches it and moves its storage.
    return lists.constData();
}

void RawFrequencySamples::clear()
{
    lists.clear();
    pending.clear();
    decoders.clear();
    failed.clear();
}

QList<RawFrequencySamples::Samples> RawFrequencySamples::reset(qsizetype count)
{
    QList<Samples> previous;
    previous.swap(lists);
    pending.clear();
    decoders.clear();
    failed.clear();
    lists.resize(count);
    pending.resize(count);
    decoders.resize(count);
    failed.resize(count);
    return previous;
}

void RawFrequencySamples::setPending(qsizetype i, Decoder decoder)
{
    pending[i] = std::move(decoder);
}

void RawFrequencySamples::dropPending()
{
    pending.clear();
    pending.resize(lists.size());
    decoders.clear();
    decoders.resize(lists.size());
    failed.clear();
    failed.resize(lists.size());
}

void RawFrequencySamples::letGoOfDecoded()
{
    // Entries without a kept decoder, such as those written through `operator[]`, keep their
    // samples: nothing could rebuild them.
    for (qsizetype i = 0; i < decoders.size() && i < lists.size(); ++i) {
        if (!decoders.at(i))
            continue;
        lists[i] = Samples();
        pending[i] = std::exchange(decoders[i], Decoder());
    }
}

void RawFrequencySamples::decodeAll() const
{
    for (qsizetype i = 0; i < lists.size(); ++i)
        at(i);
}
