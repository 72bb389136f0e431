#pragma once

#include <QCoreApplication>
#include <QString>

#include <functional>

// What the program could not save, told to the operator. While the window is
// up a failure is told in a box, through the teller when one is set. While the program starts, a box
// would hold the start-up (and the remote control) until answered: the
// failures are collected and told once the program is up. While it ends,
// nobody is there to answer a box: a failure is logged and written into a
// file of the configuration folder, in room reserved there at start, so it
// is kept even when the disk is full and the next start tells it.
class SaveFailureNotice
{
    Q_DECLARE_TR_FUNCTIONS(SaveFailureNotice)
public:
    enum class Phase { Starting, Running, Ending };

    static void setPhase(Phase phase);
    static Phase phase();
    // While the window is up: who tells the operator, in the GUI thread (the
    // run controller's queue of notices: one box at a time, never over a
    // run). Unset, a box opens at once.
    static void setTeller(std::function<void(const QString&)> teller);

    // A save that failed, in words for the operator: which file, why, and
    // what that means ("It keeps its previous content."). Logged in any case.
    static void report(const QString& message);

    // At start: what the program could not save when it ended last time
    // (one text, empty when nothing), read from "notSaved.txt" in `folder`;
    // then the file is emptied and its room reserved for this run.
    static QString takeFromLastRun(const QString& folder);
    // What could not be saved while the program started (one text, empty
    // when nothing); the collection starts anew.
    static QString takeFromStart();

    // The size of the room kept in the file.
    static constexpr int reservedBytes = 16384;
};
