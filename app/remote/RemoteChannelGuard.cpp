/*
 * Keeps a table of live channels, address to unique id. track() fills it and registers the
 * observer that empties it. read() and write() hold the lock shared through the channel call
 * itself, so channelDestroyed(), which takes it exclusively, waits for them.
 */
#include "RemoteChannelGuard.h"

#include "RunChannel.h"
#include "RunChannelDestructionObserver.h"

#include <QHash>

#include <mutex>
#include <shared_mutex>

namespace {

struct Table {
    std::shared_mutex lock;
    QHash<const RunChannel*, int> alive;
};

// Never destroyed: channels owned by static objects go during exit, in no
// fixed order with other statics, and still report here.
Table& table()
{
    static Table* instance = new Table;
    return *instance;
}

} // namespace

void RemoteChannelGuard::track(RunChannel* channel)
{
    if (!channel)
        return;
    Table& t = table();
    {
        std::unique_lock<std::shared_mutex> locker(t.lock);
        // Tracking the same address again replaces its id: holders of the old id then get false.
        t.alive.insert(channel, channel->uniqueId);
    }
    setRunChannelDestructionObserver(&RemoteChannelGuard::channelDestroyed);
}

bool RemoteChannelGuard::read(const RunChannel* channel, int uniqueId, double* value, qint64* timestamp)
{
    Table& t = table();
    std::shared_lock<std::shared_mutex> locker(t.lock);
    const auto it = t.alive.constFind(channel);
    // With id 8 stored and 7 asked for, the call ends here, before the pointer is dereferenced.
    if (it == t.alive.constEnd() || it.value() != uniqueId)
        return false;
    channel->getTimestampedData(*value, *timestamp);
    return true;
}

bool RemoteChannelGuard::write(RunChannel* channel, int uniqueId, double value, qint64 timestamp)
{
    Table& t = table();
    std::shared_lock<std::shared_mutex> locker(t.lock);
    const auto it = t.alive.constFind(channel);
    if (it == t.alive.constEnd() || it.value() != uniqueId)
        return false;
    channel->setData(value, timestamp);
    return true;
}

void RemoteChannelGuard::channelDestroyed(RunChannel* channel)
{
    Table& t = table();
    std::unique_lock<std::shared_mutex> locker(t.lock);
    t.alive.remove(channel);
}
