#include "RawFrequencySamples.h"

const RawFrequencySamples::Samples& RawFrequencySamples::at(qsizetype i) const
{
    if (i < pending.size() && pending.at(i)) {
        // Taken out first: the decoder runs once, whatever it does.
        const Decoder decoder = std::exchange(pending[i], Decoder());
        decoder(lists[i]);
    }
    return lists.at(i);
}

RawFrequencySamples::Samples& RawFrequencySamples::operator[](qsizetype i)
{
    if (i < pending.size())
        pending[i] = Decoder();
    return lists[i];
}

const RawFrequencySamples::Samples* RawFrequencySamples::begin() const
{
    decodeAll();
    return lists.constData();
}

void RawFrequencySamples::clear()
{
    lists.clear();
    pending.clear();
}

QList<RawFrequencySamples::Samples> RawFrequencySamples::reset(qsizetype count)
{
    QList<Samples> previous;
    previous.swap(lists);
    pending.clear();
    lists.resize(count);
    pending.resize(count);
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
}

void RawFrequencySamples::decodeAll() const
{
    for (qsizetype i = 0; i < lists.size(); ++i)
        at(i);
}
