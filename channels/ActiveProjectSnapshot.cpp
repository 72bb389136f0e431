/*
 * Swaps a shared pointer to an immutable value under a mutex, so a reader keeps the old value
 * alive while a new one is published.
 */
#include "ActiveProjectSnapshot.h"

#include <QMutexLocker>

ActiveProjectSnapshot theActiveProjectSnapshot;

ActiveProjectSnapshot::ActiveProjectSnapshot()
    : values(std::make_shared<const ActiveProjectValues>())
{
}

void ActiveProjectSnapshot::publish(const ActiveProjectValues& newValues)
{
    // Copied before locking, so readers do not wait for the allocation.
    auto made = std::make_shared<const ActiveProjectValues>(newValues);
    QMutexLocker lock(&mutex);
    values = std::move(made);
    published.fetch_add(1, std::memory_order_acq_rel);
}

void ActiveProjectSnapshot::clear()
{
    publish(ActiveProjectValues());
}

std::shared_ptr<const ActiveProjectValues> ActiveProjectSnapshot::current() const
{
    QMutexLocker lock(&mutex);
    return values;
}
