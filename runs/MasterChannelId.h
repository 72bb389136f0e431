#pragma once

#include "ChannelId.h"
#include "MainGraphMasterChannel.h"

// The channel an analysis graph's x channel stands for.
constexpr ChannelId masterChannelId(MainGraphMasterChannel channel)
{
    switch (channel) {
    case MainGraphMasterChannel::roadSpeed: return ChannelId_dynoSpeed;
    case MainGraphMasterChannel::time: return ChannelId_time;
    case MainGraphMasterChannel::engineSpeed: break;
    }
    return ChannelId_engineSpeed;
}
