#include "RunData.h"

#include "ChannelSetup.h"
#include "PoolJobs.h"
#include "SampleList.h"
#include "VectorChannel.h"

#include <QHash>

#include <algorithm>

#include <cfloat>
#include <cmath>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

// Quantities measured by the dyno's own sensors (ADCs of 12 to 16 bits, load
// cells sent as floats, pulse timing) and what is derived from them: single
// precision resolves a few parts in 10^8 of the value, far below any of them.
// Quantities that accumulate or count (time, distance, energy, integers,
// bit fields) grow past that and stay double unless single precision holds
// every value exactly.
bool sensorQuantity(Quantity quantity)
{
    switch (quantity) {
    case Quantity::Speed:
    case Quantity::Power:
    case Quantity::Torque:
    case Quantity::Pressure:
    case Quantity::TimingAngle:
    case Quantity::Voltage:
    case Quantity::Frequency:
    case Quantity::Temperature:
    case Quantity::Fraction:
    case Quantity::RotationalSpeed:
    case Quantity::RotationalAcceleration:
    case Quantity::Acceleration:
    case Quantity::Current:
    case Quantity::Force:
    case Quantity::AirFuelRatio:
    case Quantity::VolumeFlow:
    case Quantity::MassFlow:
    case Quantity::RelativeHumidity:
    case Quantity::Resistance:
    case Quantity::Density:
    case Quantity::FrequencyRate:
    case Quantity::SoundPressureLevel:
        return true;
    default:
        return false;
    }
}

// What the vectors holding a list let it be narrowed for: values single
// precision holds exactly, values within its range (sensor quantities of the
// program's own groups), or nothing (the time grid).
enum class Narrowing { exactOnly, withinRange, never };

// The list in single precision when it is all Narrowing allows, else an empty
// list. Narrowed and checked in one pass, without a branch per sample, so
// the compiler may take several at once: a run holds tens of lists of
// hundreds of thousands of samples, and reading each twice (whether it fits,
// then to narrow it) was a tenth of a calculation. The check ends at the
// first piece that rules the list out. NaN fits any way; infinity fits
// exactly; a finite value beyond single precision's range is out of it (and
// not converted: that conversion is undefined).
// The two findings gather in words as wide as a sample: gathered in bools,
// every pair of samples had its comparisons packed down to bytes, which took
// longer than the narrowing itself.
QList<float> narrowedIfFits(const QList<double>& samples, Narrowing allowed)
{
    if (allowed == Narrowing::never)
        return {};
    const qsizetype n = samples.size();
    QList<float> out;
    SampleList::resizeForOverwrite(out, n);
    const double* from = samples.constData();
    float* to = out.data();
    constexpr qsizetype piece = 8192;
    quint64 outOfRange = 0;
    quint64 inexact = 0;
    for (qsizetype start = 0; start < n; start += piece) {
        const qsizetype end = std::min(n, start + piece);
        for (qsizetype i = start; i < end; ++i) {
            const double value = from[i];
            const double magnitude = std::fabs(value);
            const bool outside = (magnitude > double(FLT_MAX)) & (magnitude != HUGE_VAL);
            outOfRange |= quint64(outside);
            const double inRange = outside ? 0.0 : value;
            const float narrow = float(inRange);
            inexact |= quint64((double(narrow) != inRange) & (value == value));
            to[i] = narrow;
        }
        if (outOfRange || (inexact && allowed == Narrowing::exactOnly))
            return {};
    }
    return out;
}

} // namespace

void RunData::holdDerivedChannelsCompact()
{
    // Times that are the time grid moved by a constant (the clock time, the
    // time from the selection) are held as that constant, where adding it
    // to the grid gives every sample back bit for bit.
    const QList<double>* grid = mainTimeChannel ? &mainTimeChannel->rawSamples() : nullptr;
    for (const QList<VectorChannel*>& group : std::as_const(vectorChannels)) {
        for (VectorChannel* vector : group) {
            if (!grid || grid->isEmpty() || !vector || vector == mainTimeChannel || vector->isCompact()
                || !vector->setup
                || (vector->setup->quantity != Quantity::Time && vector->setup->quantity != Quantity::ClockTime))
                continue;
            const QList<double>& samples = vector->rawSamples();
            if (samples.size() != grid->size())
                continue;
            const double offset = samples.first() - grid->first();
            bool exact = std::isfinite(offset);
            for (qsizetype i = 0; exact && i < samples.size(); ++i)
                exact = grid->at(i) + offset == samples.at(i);
            if (exact)
                vector->holdAsOffset(mainTimeChannel, offset);
        }
    }

    // A list shared by several vectors becomes one compact list, and only
    // when every vector holding it may be held so: else it stays shared double.
    const auto mayHold = [](const VectorChannel* vector) {
        return vector && !vector->isCompact() && vector->setup && !vector->rawSamples().isEmpty();
    };
    // The lists, each with the vectors holding it and what they let it be
    // narrowed for. The double list goes with the last vector that held it;
    // the keys are not read again after that.
    QHash<const void*, qsizetype> listOf;
    QList<QList<VectorChannel*>> holders;
    QList<Narrowing> allowed;
    for (auto groupIt = vectorChannels.cbegin(); groupIt != vectorChannels.cend(); ++groupIt) {
        // Channels the operator defines (bus inputs, functions, instruments)
        // may carry counters or time stamps under any quantity.
        const bool userGroup = groupIt.key() >= int(ChannelId_legacyObd);
        for (VectorChannel* vector : groupIt.value()) {
            if (!mayHold(vector))
                continue;
            const void* id = vector->rawSamples().constData();
            auto it = listOf.find(id);
            if (it == listOf.end()) {
                it = listOf.insert(id, holders.size());
                holders.append(QList<VectorChannel*>());
                allowed.append(Narrowing::withinRange);
            }
            holders[it.value()].append(vector);
            Narrowing& mayNarrow = allowed[it.value()];
            if (vector == mainTimeChannel)
                mayNarrow = Narrowing::never;
            else if ((userGroup || !sensorQuantity(vector->setup->quantity)) && mayNarrow == Narrowing::withinRange)
                mayNarrow = Narrowing::exactOnly;
        }
    }
    // As many lists at a time as the pool's threads and this one run at
    // once: each narrowed list is fresh memory, and their doubles go before
    // the next ones are made, so no more narrowed lists than that stand
    // beside their doubles (half a list each).
    const qsizetype atOnce = qsizetype(PoolJobs::workerCount()) + 1;
    QList<QList<float>> compact(atOnce);
    for (qsizetype l = 0; l < holders.size(); l += atOnce) {
        const qsizetype these = std::min(atOnce, holders.size() - l);
        {
            PoolJobs jobs;
            for (qsizetype k = 1; k < these; ++k)
                jobs.queue([&compact, k, list = &holders.at(l + k).first()->rawSamples(), may = allowed.at(l + k)] {
                    compact[k] = narrowedIfFits(*list, may);
                });
            compact[0] = narrowedIfFits(holders.at(l).first()->rawSamples(), allowed.at(l));
            jobs.wait();
        }
        for (qsizetype k = 0; k < these; ++k) {
            if (!compact.at(k).isEmpty()) {
                for (VectorChannel* vector : std::as_const(holders.at(l + k)))
                    vector->holdCompact(compact.at(k));
            }
            compact[k] = QList<float>();
        }
    }
#if defined(__GLIBC__)
    // The double lists just let go, and the calculation's working lists,
    // go back to the system: the allocator would keep them for the next
    // calculation, as much again as a loaded run holds.
    malloc_trim(0);
#endif
}
