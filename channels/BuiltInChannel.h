#pragma once

#include "ChannelId.h"

class RunChannel;

// A built-in live channel for the panels, dialogs and threads that may ask
// before the controller confirmed its firmware: null while the registry has
// not made the kind (or the board has none), where Channels::getChannel
// would end the program. Built-in channels live as long as the program, so
// the pointer may be kept.
class BuiltInChannel
{
public:
    BuiltInChannel() = delete;

    static RunChannel* find(ChannelId id, int index = 0);
};
