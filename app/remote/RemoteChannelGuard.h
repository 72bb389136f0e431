#pragma once

#include <QtGlobal>

class RunChannel;

// The live channels the remote-control server may still touch. The server
// thread holds raw channel pointers from a table built in the GUI thread,
// while the operator may delete a function or a CAN input at any moment: it
// reads and writes a channel only through here, and a channel leaves this
// table (waiting for a read in progress) before any part of it is destroyed.
// A channel is known by its address and its unique id together, so a new
// channel that happens to get a freed address is never taken for the old one.
class RemoteChannelGuard
{
public:
    RemoteChannelGuard() = delete;

    // GUI thread, when the table is built.
    static void track(RunChannel* channel);
    // Any thread. False (nothing read or written) when the channel is gone.
    static bool read(const RunChannel* channel, int uniqueId, double* value, qint64* timestamp);
    static bool write(RunChannel* channel, int uniqueId, double value, qint64 timestamp);

private:
    static void channelDestroyed(RunChannel* channel);
};
