/*
 * Looks up a channel by kind and index; an out-of-range id or index, or a null list, gives null.
 */
#include "BuiltInChannel.h"

#include "Channels.h"

RunChannel* BuiltInChannel::find(ChannelId id, int index)
{
    const QList<QList<RunChannel*>*>& lists = theChannels.channelLists;
    const QList<RunChannel*>* list = id >= 0 && id < lists.size() ? lists.at(id) : nullptr;
    return list && index >= 0 && index < list->size() ? list->at(index) : nullptr;
}
