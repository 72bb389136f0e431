#pragma once

class RunChannel;

// Told first thing when any live channel is destroyed, in the destroying
// thread, while the channel is still whole: a table of channels that another
// thread reads (the remote-control server's) drops the channel there, before
// its value and lock are gone. One observer for the process; nullptr removes it.
void setRunChannelDestructionObserver(void (*observer)(RunChannel*));
