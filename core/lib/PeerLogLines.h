#pragma once

// Marks the calling thread's log lines as lines about remote peers while it
// lives: the remote-control server's thread holds one for its whole life.
// The day log keeps part of its bound from such lines, which a peer can make
// without end, for the program's own record. Guards nest; per thread.
class PeerLogLines
{
public:
    PeerLogLines();
    ~PeerLogLines();
    PeerLogLines(const PeerLogLines&) = delete;
    PeerLogLines& operator=(const PeerLogLines&) = delete;

    // Whether the calling thread's lines are about peers now.
    static bool active();
};
