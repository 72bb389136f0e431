/*
 * Carries dyno settings from the GUI thread to the threads that use them. publish copies the
 * values first, then updates the snapshot's own arguments and swaps the copy in under the mutex
 * that current and mcuArguments also take. Operating points travel the other way, through relaxed
 * atomics without a lock.
 */
#include "DynoSettingsSnapshot.h"

#include "functions/Argument.h"

#include <QMutexLocker>

#include <cmath>
#include <limits>

DynoSettingsSnapshot theDynoSettingsSnapshot;

DynoSettingsSnapshot::DynoSettingsSnapshot()
{
    // The header's initialiser leaves zeros, which could pass for a real position on a curve.
    for (auto& row : operatingPoints) {
        for (std::atomic<double>& point : row)
            point.store(std::numeric_limits<double>::quiet_NaN(), std::memory_order_relaxed);
    }
}

Argument* DynoSettingsSnapshot::argument(McuArgumentKind kind, int channel)
{
    // Takes no lock itself: publish calls it with the mutex held, and a QMutex is not recursive.
    Argument*& slot = arguments[int(kind)][channel];
    if (!slot)
        slot = new Argument;
    return slot;
}

void DynoSettingsSnapshot::publish(const DynoSettingValues& newValues, const ArgumentSources& sources)
{
    auto made = std::make_shared<const DynoSettingValues>(newValues);
    QMutexLocker lock(&mutex);
    for (int kind = 0; kind < McuArgumentKindCount; ++kind) {
        for (int channel = 0; channel < kMaxMcuArgumentChannels; ++channel) {
            const Argument* source = sources[kind][channel];
            // A channel that lost its source goes on to be reset, or its old argument would stay
            // live.
            if (!source && !arguments[kind][channel])
                continue;
            Argument* own = argument(McuArgumentKind(kind), channel);
            // A project field is read here, in the GUI thread, into the values.
            if (!source || made->mcuArguments[kind][channel].fromProject)
                own->setNull(false);
            else
                *own = *source;
        }
    }
    // Only after the loop, which still reads made; the move leaves it null.
    values = std::move(made);
    published.fetch_add(1, std::memory_order_acq_rel);
    isReady.store(true, std::memory_order_release);
}

void DynoSettingsSnapshot::clear()
{
    QMutexLocker lock(&mutex);
    isReady.store(false, std::memory_order_release);
    values.reset();
    for (auto& row : arguments) {
        for (Argument* own : row) {
            if (own)
                own->setNull(false);
        }
    }
    // Clearing counts too: a reader that remembers 5 sees 6 and fetches again, now getting null.
    published.fetch_add(1, std::memory_order_acq_rel);
}

std::shared_ptr<const DynoSettingValues> DynoSettingsSnapshot::current() const
{
    QMutexLocker lock(&mutex);
    return values;
}

void DynoSettingsSnapshot::mcuArguments(McuArgumentKind kind, double* out, int count) const
{
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    QMutexLocker lock(&mutex);
    const int k = int(kind);
    // With a count above the maximum, the rest of out stays untouched.
    for (int channel = 0; channel < count && channel < kMaxMcuArgumentChannels; ++channel) {
        if (values && values->mcuArguments[k][channel].fromProject)
            out[channel] = values->mcuArguments[k][channel].projectValue;
        else
            out[channel] = arguments[k][channel] ? arguments[k][channel]->getValue() : kNaN;
    }
}

void DynoSettingsSnapshot::noteOperatingPoint(SettingCurve curve, int channel, double x)
{
    if (channel >= 0 && channel < kMaxSettingCurveChannels)
        operatingPoints[int(curve)][channel].store(x, std::memory_order_relaxed);
}

double DynoSettingsSnapshot::operatingPoint(SettingCurve curve, int channel) const
{
    if (channel < 0 || channel >= kMaxSettingCurveChannels)
        return std::numeric_limits<double>::quiet_NaN();
    return operatingPoints[int(curve)][channel].load(std::memory_order_relaxed);
}
