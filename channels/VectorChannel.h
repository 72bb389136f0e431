#pragma once

#include "AbstractChannel.h"

#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>

class RunChannel;
class Unit;

// The samples of one channel of one recorded run, on the run's common time
// base, in SI units (NaN where the channel had no value). Hands out the raw
// samples, the samples low-pass filtered (zero phase) with the setup's filter
// time, and those converted to the setup's unit; the last two are cached per
// filter time and unit. Used by one thread at a time: the views write the caches.
class VectorChannel : public AbstractChannel
{
    Q_OBJECT
public:
    // No samples; a private copy of the template's setup.
    VectorChannel(ChannelSetup* templateSetup, double samplingRate, const VectorChannel* timeVector);
    // The source's samples (shared until one side writes), a private copy of
    // its setup, its time vector, sampling rate and suffix.
    explicit VectorChannel(VectorChannel* source);
    // No samples; the analysis setup of `key`, made from the template when new.
    VectorChannel(double samplingRate, int flags, const QString& key, const ChannelSetup* templateSetup,
                  const VectorChannel* timeVector);
    // `count` zero samples of instance index + 1 of a live channel's kind.
    VectorChannel(const RunChannel* channel, int index, int count, double samplingRate,
                  const VectorChannel* timeVector, const QString& suffix, Quantity quantity);
    // `count` zero samples of any channel; a private copy of its setup or the
    // analysis setup of its recorded key.
    VectorChannel(AbstractChannel* source, int count, double samplingRate, const VectorChannel* timeVector,
                  bool privateSetup);
    // `count` zero samples with the analysis setup of `key` (a private default
    // setup when the key is empty).
    VectorChannel(double samplingRate, const QString& key, const QString& name, Quantity quantity, int count,
                  const VectorChannel* timeVector);
    // Samples index .. index + count - 1 of the source, with a private setup copy.
    VectorChannel(VectorChannel* source, int index, int count, const QString& displayName);
    ~VectorChannel() override;

    // The samples for writing: both caches are dropped, and samples held
    // compact are widened for good.
    QList<double>* getRawData();
    // The samples for reading only; the caches stay. Samples held compact are
    // widened on the first read and kept wide from then on.
    const QList<double>& rawSamples() const
    {
        if (compactState.load(std::memory_order_acquire))
            widenCompact();
        return rawData;
    }
    // Holds `samples` in place of the double samples, which are let go; the
    // list may be shared with other vectors. Meant for channels whose sensor
    // resolution lies far below single precision.
    void holdCompact(const QList<float>& samples);
    // Holds the samples as `base`'s plus `offset` (a clock time, a time from
    // the selection): nothing of their own. `base` outlives this vector and
    // is never held so itself.
    void holdAsOffset(const VectorChannel* base, double offset);
    bool isCompact() const { return compactState.load(std::memory_order_acquire); }
    // The compact samples while they are held that way, else empty.
    const QList<float>& compactSamples() const { return compactData; }
    // The list the samples live in (compact or not), for counting lists that
    // vectors share once, without widening anything.
    const void* storageId() const;
    quint64 storageBytes() const;
    // The samples as doubles into `out` (a shared copy unless compact),
    // without widening this vector: for readers that pass over a whole run once.
    void copySamplesTo(QList<double>* out) const;
    const QList<double>* getFilteredData();
    const QList<double>* getTranslatedData();
    // The time vector; the channel itself (after a debug line) when it has none.
    const VectorChannel* getTimeVector() const;
    void setTimeVector(const VectorChannel* vector) { timeVector = vector; }
    void mid(VectorChannel* source, int index, int count);
    void setSetup(ChannelSetup* newSetup) override;

    double samplingRate = 0.0;
    QString suffix;

public Q_SLOTS:
    void slot_channelSetupChanged();

private:
    void usePrivateCopy(const ChannelSetup* templateSetup);
    void rebuildFiltered(double tau);
    void widenCompact() const;
    // Called with the widening lock held.
    void becomeCompactLocked();

    const VectorChannel* timeVector = nullptr;
    QList<double> filteredData;
    QList<double> translatedData;
    mutable QList<double> rawData;
    // Samples held in single precision; rawData is empty while compactState is set.
    mutable QList<float> compactData;
    mutable std::atomic<bool> compactState{false};
    // While set (and compactState), the samples are offsetBase's plus baseOffset.
    mutable const VectorChannel* offsetBase = nullptr;
    double baseOffset = 0.0;
    mutable QMutex widening;
    const Unit* translatedUnit = nullptr;
    double translatedFilter = -1.0;
    double filteredFilter = -1.0;
};
