#pragma once

#include "DynoSettingValues.h"

#include <QMutex>

#include <atomic>
#include <cstdint>
#include <memory>

class Argument;

// How the run and brake-controller threads read the dyno settings: the GUI
// thread publishes a whole DynoSettingValues when the registry is ready and
// again after every change of a setting (or of the active project, which
// project-field arguments read); a thread takes the current one as data.
//
// The values are published as one immutable object behind a shared pointer,
// swapped under a mutex: a reader holds what it took for as long as it needs
// it, and never sees half of one change and half of another. `generation`
// lets a reader skip the copy while nothing changed.
//
// The argument-driven MCU settings need the live value of a channel every
// 10 ms, not a value frozen at publication: the snapshot keeps an argument of
// its own per setting channel, which takes the editor's source at every
// publication and is read under the same mutex (Argument reads are safe
// against channels going away). A source that is a project field is not read
// from the thread at all: the GUI puts its value into the values instead.
class DynoSettingsSnapshot
{
public:
    DynoSettingsSnapshot();
    DynoSettingsSnapshot(const DynoSettingsSnapshot&) = delete;
    DynoSettingsSnapshot& operator=(const DynoSettingsSnapshot&) = delete;

    // The editors' arguments of the MCU argument settings, by kind and
    // channel (null where the board has none).
    using ArgumentSources = const Argument* [McuArgumentKindCount][kMaxMcuArgumentChannels];

    // GUI thread.
    void publish(const DynoSettingValues& values, const ArgumentSources& sources);
    // GUI thread: nothing published any more (the registry goes away).
    void clear();

    // Any thread. Null before the first publication and after clear().
    std::shared_ptr<const DynoSettingValues> current() const;
    bool ready() const { return isReady.load(std::memory_order_acquire); }
    // Counts publications; a reader that saw this number has the values of it.
    uint64_t generation() const { return published.load(std::memory_order_acquire); }

    // Any thread: the current value of `count` channels of an MCU argument
    // setting, as the last publication defined them (NaN where unset).
    void mcuArguments(McuArgumentKind kind, double* values, int count) const;

    // The run thread notes where it read a characteristic; the registry
    // marks that point on the curve's editor (GUI thread). NaN: none yet.
    void noteOperatingPoint(SettingCurve curve, int channel, double x);
    double operatingPoint(SettingCurve curve, int channel) const;

private:
    Argument* argument(McuArgumentKind kind, int channel);

    mutable QMutex mutex;
    std::shared_ptr<const DynoSettingValues> values;
    // Made on the first publication, in the GUI thread; never destroyed, like
    // the snapshot itself, so a thread still reading at exit finds them.
    Argument* arguments[McuArgumentKindCount][kMaxMcuArgumentChannels] = {};
    std::atomic<double> operatingPoints[SettingCurveCount][kMaxSettingCurveChannels] = {};
    std::atomic<bool> isReady{false};
    std::atomic<uint64_t> published{0};
};

extern DynoSettingsSnapshot theDynoSettingsSnapshot;
