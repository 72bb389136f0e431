#include "RunData.h"

#include "ChannelSetup.h"
#include "PoolJobs.h"
#include "SampleList.h"
#include "VectorChannel.h"

#include <QHash>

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

enum class FloatFit { exact, withinRange, outOfRange };

FloatFit floatFit(const QList<double>& samples)
{
    // Without a branch per sample, so the compiler may take several at once:
    // a run holds tens of lists of hundreds of thousands of samples, and the
    // question whether each fits was a tenth of a calculation. NaN fits any
    // way; infinity fits exactly; a finite value beyond single precision's
    // range is out of it (and not converted: that conversion is undefined).
    bool outOfRange = false;
    bool inexact = false;
    for (const double value : samples) {
        const double magnitude = std::fabs(value);
        const bool beyond = magnitude > double(FLT_MAX);
        outOfRange |= beyond & (magnitude != HUGE_VAL);
        const double inRange = beyond ? 0.0 : value;
        inexact |= (double(float(inRange)) != inRange) & (value == value);
    }
    if (outOfRange)
        return FloatFit::outOfRange;
    return inexact ? FloatFit::withinRange : FloatFit::exact;
}

QList<float> narrowed(const QList<double>& samples)
{
    QList<float> out;
    SampleList::resizeForOverwrite(out, samples.size());
    const double* from = samples.constData();
    float* to = out.data();
    for (qsizetype i = 0; i < samples.size(); ++i)
        to[i] = float(from[i]);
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
    // Whether each list fits, on the pool: tens of lists of hundreds of
    // thousands of samples, read only.
    QHash<const void*, qsizetype> listOf;
    QList<const QList<double>*> lists;
    for (const QList<VectorChannel*>& group : std::as_const(vectorChannels)) {
        for (const VectorChannel* vector : group) {
            if (mayHold(vector) && !listOf.contains(vector->rawSamples().constData())) {
                listOf.insert(vector->rawSamples().constData(), lists.size());
                lists.append(&vector->rawSamples());
            }
        }
    }
    QList<FloatFit> fits(lists.size(), FloatFit::outOfRange);
    {
        FloatFit* const out = fits.data();
        PoolJobs jobs;
        for (qsizetype l = 0; l < lists.size(); ++l)
            jobs.queue([out, list = lists.at(l), l] { out[l] = floatFit(*list); });
        jobs.wait();
    }
    QHash<const void*, bool> allowed;
    QList<VectorChannel*> candidates;
    for (auto groupIt = vectorChannels.cbegin(); groupIt != vectorChannels.cend(); ++groupIt) {
        // Channels the operator defines (bus inputs, functions, instruments)
        // may carry counters or time stamps under any quantity.
        const bool userGroup = groupIt.key() >= int(ChannelId_legacyObd);
        for (VectorChannel* vector : groupIt.value()) {
            if (!mayHold(vector))
                continue;
            const void* id = vector->rawSamples().constData();
            const FloatFit fit = fits.at(listOf.value(id));
            const bool mayNarrow = vector != mainTimeChannel
                && (fit == FloatFit::exact
                    || (fit == FloatFit::withinRange && !userGroup && sensorQuantity(vector->setup->quantity)));
            auto allowedIt = allowed.find(id);
            if (allowedIt == allowed.end())
                allowed.insert(id, mayNarrow);
            else
                allowedIt.value() = allowedIt.value() && mayNarrow;
            candidates.append(vector);
        }
    }
    // The lists to narrow, each with the vectors holding it. The double list
    // goes with the last vector that held it; the keys are not read again
    // after that.
    QList<QList<VectorChannel*>> holders;
    {
        QHash<const void*, qsizetype> holdersOf;
        for (VectorChannel* vector : std::as_const(candidates)) {
            const void* id = vector->rawSamples().constData();
            if (!allowed.value(id))
                continue;
            auto it = holdersOf.find(id);
            if (it == holdersOf.end()) {
                it = holdersOf.insert(id, holders.size());
                holders.append(QList<VectorChannel*>());
            }
            holders[it.value()].append(vector);
        }
    }
    // Two lists at a time, one on the pool: each narrowed list is fresh
    // memory, and both doubles go before the next two are made, so no more
    // than two narrowed lists stand beside their doubles.
    for (qsizetype l = 0; l < holders.size(); l += 2) {
        QList<float> compact[2];
        {
            PoolJobs jobs;
            if (l + 1 < holders.size())
                jobs.queue([&compact, list = &holders.at(l + 1).first()->rawSamples()] {
                    compact[1] = narrowed(*list);
                });
            compact[0] = narrowed(holders.at(l).first()->rawSamples());
            jobs.wait();
        }
        for (qsizetype k = 0; k < 2 && l + k < holders.size(); ++k) {
            for (VectorChannel* vector : std::as_const(holders.at(l + k)))
                vector->holdCompact(compact[k]);
        }
    }
#if defined(__GLIBC__)
    // The double lists just let go, and the calculation's working lists,
    // go back to the system: the allocator would keep them for the next
    // calculation, as much again as a loaded run holds.
    malloc_trim(0);
#endif
}
