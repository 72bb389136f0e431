/*
 * Holds one sampled series and serves it as raw samples, low-pass filtered samples and samples in
 * the setup's unit, the last two being caches built on request. The samples rest in one of three
 * forms: doubles in rawData, floats in compactData, or a base vector plus a constant offset.
 * compactState is true for the latter two; widenCompact turns them into doubles under the widening
 * mutex, while filling a cache leaves them compact. filteredFilter, translatedUnit and
 * translatedFilter record what the caches were made with, and getRawData marks them stale before
 * it hands out the list for writing.
 */
#include "VectorChannel.h"

#include "ChannelSetup.h"
#include "ChannelSetupModel.h"
#include "IIR.h"
#include "RunChannel.h"
#include "SampleList.h"
#include "lib/Units.h"

#include <QDebug>

#include <cmath>

VectorChannel::VectorChannel(ChannelSetup* templateSetup, double rate, const VectorChannel* time)
    : samplingRate(rate)
    , timeVector(time)
{
    usePrivateCopy(templateSetup);
}

VectorChannel::VectorChannel(VectorChannel* source)
    : samplingRate(source->samplingRate)
    , suffix(source->suffix)
    , timeVector(source->timeVector)
    , rawData(source->rawData)
    , compactData(source->compactData)
    , compactState(source->isCompact())
    , offsetBase(source->offsetBase)
    , baseOffset(source->baseOffset)
{
    if (offsetBase) {
        // A copy may outlive the run whose time grid it would refer to.
        QList<double> samples;
        // This has to run before the two resets below: with compactState already false,
        // copySamplesTo would return rawData, which is empty in the offset form.
        copySamplesTo(&samples);
        rawData = samples;
        offsetBase = nullptr;
        compactState.store(false, std::memory_order_release);
    }
    usePrivateCopy(source->setup);
}

VectorChannel::VectorChannel(double rate, int flags, const QString& key, const ChannelSetup* templateSetup,
                             const VectorChannel* time)
    : samplingRate(rate)
    , timeVector(time)
{
    ChannelSetup* shared =
        theVectorChannelSetupModel.getSetup(key, templateSetup->displayName, templateSetup->quantity, templateSetup);
    if (!shared) {
        // No key to share a setup under: the vector keeps its own.
        usePrivateCopy(templateSetup);
        return;
    }
    // A shared setup may belong to another thread than this vector: write only
    // what differs (a setup made for this key carries these already).
    if (shared->runKey != templateSetup->key)
        shared->runKey = templateSetup->key;
    if (shared->flags != quint32(flags))
        shared->flags = quint32(flags);
    setSetup(shared);
}

// Starts with count zeros. The test is for a null suffix, not an empty one: without a suffix the
// vector takes the channel's own name and quantity and the quantity argument is ignored; with one,
// the suffix becomes the name and the argument counts.
VectorChannel::VectorChannel(const RunChannel* channel, int index, int count, double rate,
                             const VectorChannel* time, const QString& channelSuffix, Quantity quantity)
    : samplingRate(rate)
    , suffix(channelSuffix)
    , timeVector(time)
    , rawData(count, 0.0)
{
    ChannelSetup* shared = nullptr;
    if (!channelSuffix.isNull()) {
        const QString key = channel->generateVectorChannelKey(index, channelSuffix, quantity);
        shared = theVectorChannelSetupModel.getSetup(key, channelSuffix, quantity, channel->setup);
    } else {
        const QString key = channel->generateVectorChannelKey(index, QString(), channel->setup->quantity);
        shared = theVectorChannelSetupModel.getSetup(key, channel->generateVectorChannelName(index),
                                                     channel->setup->quantity, channel->setup);
    }
    if (shared->runKey != channel->setup->key)
        shared->runKey = channel->setup->key;
    setSetup(shared);
}

// privateSetup keeps later setup edits with this vector; otherwise it works on the setup shared
// under the generated key.
VectorChannel::VectorChannel(AbstractChannel* source, int count, double rate, const VectorChannel* time,
                             bool privateSetup)
    : samplingRate(rate)
    , timeVector(time)
    , rawData(count, 0.0)
{
    if (privateSetup) {
        usePrivateCopy(source->setup);
        return;
    }
    const QString key = source->generateVectorChannelKey(-1, QString(), static_cast<Quantity>(-1));
    ChannelSetup* shared = theVectorChannelSetupModel.getSetup(key, source->setup->displayName,
                                                               source->setup->quantity, source->setup);
    if (shared->runKey != source->setup->key)
        shared->runKey = source->setup->key;
    setSetup(shared);
}

VectorChannel::VectorChannel(double rate, const QString& key, const QString& name, Quantity quantity, int count,
                             const VectorChannel* time)
    : samplingRate(rate)
    , timeVector(time)
    , rawData(count, 0.0)
{
    if (key.isEmpty()) {
        usePrivateCopy(nullptr);
        return;
    }
    setSetup(theVectorChannelSetupModel.getSetup(key, name, quantity, nullptr));
}

// Cuts a range out of source. An offset source has no samples in its own lists, so it is read as
// doubles; a float source is cut as floats and stays compact.
VectorChannel::VectorChannel(VectorChannel* source, int index, int count, const QString& displayName)
    : samplingRate(source->samplingRate)
    , suffix(source->suffix)
    , timeVector(source->timeVector)
    , rawData(source->offsetBase ? source->rawSamples().mid(index, count) : source->rawData.mid(index, count))
    , compactData(source->compactData.mid(index, count))
    , compactState(source->isCompact())
{
    usePrivateCopy(source->setup);
    // The name goes into the private copy just made, so source keeps its own.
    if (!displayName.isNull())
        setup->displayName = displayName;
}

VectorChannel::~VectorChannel() = default;

void VectorChannel::usePrivateCopy(const ChannelSetup* templateSetup)
{
    // A child of this vector, so it lives in the vector's thread and dies with it.
    setSetup(new ChannelSetup(this, templateSetup));
}

// Each constructor gets its setup through here, directly or by usePrivateCopy, so shared and
// private setups alike report changes to slot_channelSetupChanged.
void VectorChannel::setSetup(ChannelSetup* newSetup)
{
    AbstractChannel::setSetup(newSetup);
    if (setup)
        connect(setup, &ChannelSetup::signal_setupChanged, this, &VectorChannel::slot_channelSetupChanged);
}

// The caller may write through the result, so the samples become doubles and the caches stale
// first. A pointer kept from earlier does not mark them again: call this anew before changing
// samples once a view has been read.
QList<double>* VectorChannel::getRawData()
{
    if (isCompact())
        widenCompact();
    translatedUnit = nullptr;
    // -1 differs from every time constant of 0 or more, which forces the next filtered view to be
    // rebuilt.
    filteredFilter = -1.0;
    return &rawData;
}

void VectorChannel::holdCompact(const QList<float>& samples)
{
    QMutexLocker lock(&widening);
    compactData = samples;
    // copySamplesTo tests offsetBase before the floats, so a base left here would hide the new
    // samples.
    offsetBase = nullptr;
    becomeCompactLocked();
}

// Stores no samples: sample i is the base's sample i plus offset, so a base of 0 and 0.1 with
// offset 2.5 reads 2.5 and 2.6. The base is a plain pointer read later, so it must stay alive,
// with its samples unchanged, until this vector is widened.
void VectorChannel::holdAsOffset(const VectorChannel* base, double offset)
{
    QMutexLocker lock(&widening);
    compactData = QList<float>();
    offsetBase = base;
    baseOffset = offset;
    becomeCompactLocked();
}

// The caller must hold the widening mutex.
void VectorChannel::becomeCompactLocked()
{
    // The wide samples and every view made of them describe the old samples:
    // a reader widens or filters again from the compact ones.
    rawData = QList<double>();
    filteredData = QList<double>();
    translatedData = QList<double>();
    translatedUnit = nullptr;
    filteredFilter = -1.0;
    // Stored last with release, so a thread that loads true with acquire also sees the lists set
    // before it.
    compactState.store(true, std::memory_order_release);
}

void VectorChannel::widenCompact() const
{
    // Views may read one vector from several threads at once: one of them widens.
    QMutexLocker lock(&widening);
    // Tested again under the lock, because another thread may have widened while this one waited.
    if (!compactState.load(std::memory_order_relaxed))
        return;
    // compactState stays true until rawData is filled: copySamplesTo chooses its source by it, and
    // other threads take false to mean that rawData is ready.
    copySamplesTo(&rawData);
    compactData = QList<float>();
    offsetBase = nullptr;
    compactState.store(false, std::memory_order_release);
}

// Leaves the stored form as it is, and takes no lock because widenCompact calls it with the mutex
// held.
void VectorChannel::copySamplesTo(QList<double>* out) const
{
    if (!compactState.load(std::memory_order_acquire)) {
        *out = rawData;
        return;
    }
    if (offsetBase) {
        const QList<double>& base = offsetBase->rawSamples();
        SampleList::resizeForOverwrite(*out, base.size());
        const double* from = base.constData();
        double* to = out->data();
        for (qsizetype i = 0; i < base.size(); ++i)
            to[i] = from[i] + baseOffset;
        return;
    }
    const qsizetype n = compactData.size();
    SampleList::resizeForOverwrite(*out, n);
    const float* from = compactData.constData();
    double* to = out->data();
    for (qsizetype i = 0; i < n; ++i)
        to[i] = double(from[i]);
}

// Vectors whose lists implicitly share one buffer give the same id; an offset vector owns no
// buffer and gives null. The id changes when the vector is widened.
const void* VectorChannel::storageId() const
{
    QMutexLocker lock(&widening);
    if (compactState.load(std::memory_order_relaxed) && offsetBase)
        return nullptr;
    return compactState.load(std::memory_order_relaxed) ? static_cast<const void*>(compactData.constData())
                                                       : static_cast<const void*>(rawData.constData());
}

// Counts reserved capacity, not size: room for 1,000 samples is 4,000 bytes as floats and 8,000 as
// doubles. The filtered and translated caches are not included.
quint64 VectorChannel::storageBytes() const
{
    QMutexLocker lock(&widening);
    if (compactState.load(std::memory_order_relaxed) && offsetBase)
        return 0;
    return compactState.load(std::memory_order_relaxed) ? quint64(compactData.capacity()) * sizeof(float)
                                                       : quint64(rawData.capacity()) * sizeof(double);
}

void VectorChannel::rebuildFiltered(double tau)
{
    // Time constant to cut-off frequency: 0.1 s gives about 1.59 Hz. tau must not be 0; both
    // callers deal with that case before they get here.
    const double cutoff = 1.0 / (2.0 * M_PI * tau);
    if (isCompact()) {
        // The filtered list is a cache of its own: the compact samples stay.
        copySamplesTo(&filteredData);
        IIR::filterVectorInplace(&filteredData, samplingRate, cutoff);
    } else {
        IIR::filterVectorToOther(&rawData, &filteredData, samplingRate, cutoff);
    }
    filteredFilter = tau;
}

// A time constant of 0 means no filter and returns the raw samples without a cache. The result
// points into this vector, and a later rebuild overwrites it.
const QList<double>* VectorChannel::getFilteredData()
{
    const double tau = setup->filter;
    if (tau == 0.0)
        return &rawSamples();
    if (tau != filteredFilter)
        rebuildFiltered(tau);
    return &filteredData;
}

const QList<double>* VectorChannel::getTranslatedData()
{
    const Unit* unit = setup->unit;
    const double tau = setup->filter;
    // Factor 1 with offset 0 changes no number, so no translated copy is kept.
    if (!unit || (unit->factor == 1.0 && unit->offset == 0.0))
        return getFilteredData();
    // Both must match, since the translated list is made from filtered samples and a new time
    // constant alone outdates it.
    if (unit == translatedUnit && tau == translatedFilter)
        return &translatedData;
    if (tau != 0.0) {
        if (tau != filteredFilter)
            rebuildFiltered(tau);
        unit->translateVector(&filteredData, &translatedData);
    } else if (isCompact()) {
        // Translated in place from the compact samples, which stay compact.
        copySamplesTo(&translatedData);
        unit->translateVector(&translatedData, &translatedData);
    } else {
        unit->translateVector(&rawData, &translatedData);
    }
    translatedUnit = unit;
    translatedFilter = tau;
    return &translatedData;
}

// Without a time vector the result is this vector itself, not null.
const VectorChannel* VectorChannel::getTimeVector() const
{
    if (!timeVector) {
        qDebug().noquote() << "Time vector is not set on VectorChannel" << (setup ? setup->key : QString());
        return this;
    }
    return timeVector;
}

// Overwrites the samples but keeps setup and rate. Unlike QList::mid, at() does not clip: index 90
// with count 20 needs at least 110 samples in source.
void VectorChannel::mid(VectorChannel* source, int index, int count)
{
    QList<double>* samples = getRawData();
    samples->resize(count);
    const QList<double>& from = source->rawSamples();
    for (int i = 0; i < count; ++i)
        (*samples)[i] = from.at(index + i);
}

void VectorChannel::slot_channelSetupChanged()
{
    // A changed unit or time constant is also caught by the comparisons in the getters. With an
    // unchanged filter, an edit such as a new name keeps the translated list.
    if (setup && setup->filter != filteredFilter)
        translatedUnit = nullptr;
}
