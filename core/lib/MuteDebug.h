#pragma once

#include <QtGlobal>

// Mutes the calling thread's log chatter while it lives: a noisy call (the
// Bluetooth stack's start-up, for one) is wrapped in a guard. Only the lines
// the guarding thread writes below critical are dropped; what other threads
// write meanwhile, and every critical or fatal line, still reaches the log,
// so the reason of an abort is never lost. Guards nest, and an exception
// cannot leave the thread muted.
class MuteDebug
{
public:
    MuteDebug();
    ~MuteDebug();
    MuteDebug(const MuteDebug&) = delete;
    MuteDebug& operator=(const MuteDebug&) = delete;

    // Whether a message handler drops a message of `type` written by the
    // calling thread.
    static bool drops(QtMsgType type);
};
