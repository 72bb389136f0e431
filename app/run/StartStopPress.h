#pragma once

#include <QtGlobal>

// Who pressed START/STOP, and when by that presser's own clock. A hand
// (the button by pointer, touch or key, a shortcut of the remote-control
// page), a remote client and a trigger each press; the second press of a
// double press is the habit of a hand or the bounce of a contact, not a
// second wish, and the run controller takes the two as one. What the
// program itself does (the automatic start and stop, a test window, the
// time limit) is no press and never doubled.
struct StartStopPress {
    enum class By {
        program, // no press: never taken as the second of two
        hand,    // the window system's input (its time stamps, ms)
        remote,  // a client of the remote control (the server's clock, ms)
        trigger, // a trigger's argument (a steady clock, ms)
    };
    By by = By::program;
    // Which client or trigger; 0 for the hand.
    quintptr who = 0;
    // When it was pressed, on the clock of `by`.
    qint64 atMs = 0;
    // The presser knew what its last press did before it pressed (a remote
    // client had its reply, or asked something else in between): a wish of
    // its own, never a double.
    bool answered = false;

    bool sameSourceAs(const StartStopPress& other) const
    {
        return by != By::program && by == other.by && who == other.who;
    }
};
