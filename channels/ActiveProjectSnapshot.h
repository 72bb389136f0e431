#pragma once

#include "ActiveProjectValues.h"

#include <QMutex>

#include <atomic>
#include <cstdint>
#include <memory>

// How other threads read the active project: the project table belongs to the
// GUI thread, and the layer that owns it publishes a whole ActiveProjectValues
// whenever the active project or its data change. A reader takes the current
// one as data and holds it for as long as it needs it: it never sees half of
// one project and half of the next while the operator switches.
class ActiveProjectSnapshot
{
public:
    ActiveProjectSnapshot();
    ActiveProjectSnapshot(const ActiveProjectSnapshot&) = delete;
    ActiveProjectSnapshot& operator=(const ActiveProjectSnapshot&) = delete;

    // GUI thread (and tests that stand in for it).
    void publish(const ActiveProjectValues& values);
    // No project is active.
    void clear();

    // Any thread; never null (before any publication: no project).
    std::shared_ptr<const ActiveProjectValues> current() const;
    // Counts publications.
    uint64_t generation() const { return published.load(std::memory_order_acquire); }

private:
    mutable QMutex mutex;
    std::shared_ptr<const ActiveProjectValues> values;
    std::atomic<uint64_t> published{0};
};

extern ActiveProjectSnapshot theActiveProjectSnapshot;
