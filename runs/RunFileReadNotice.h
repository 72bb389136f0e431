#pragma once

#include <QObject>
#include <QStringList>

class QTimer;

// Collects, to be told once, every run whose queued recalculation failed (a
// changed value or project field starts one per run, and nobody waits for its
// result): a project field changed over ten runs with their folder on a
// failing stick would otherwise raise one box per run. Failures are added as
// the calculations end; once no run was added for a moment the notice says
// they wait, and whoever tells the operator takes them as one text naming
// each run (the run controller, after the step under way and never during a
// run: no box opens from here, inside whatever step the timer fired in). A
// run added while that box is open is told in the next one. A calculation
// with a caller returns its outcome to it instead. GUI thread only.
class RunFileReadNotice : public QObject
{
    Q_OBJECT
public:
    // What kept a run from its records, or its figures from its file
    // (`unwritten`: told here too, one box for a pass over many runs).
    enum class Reason { unreadable, replaced, unwritten };
    // What a calculation that could not read its records returns, naming the file.
    static QString text(const QString& fileName, Reason reason);
    // A failed calculation's text, told with the others added meanwhile.
    static void add(const QString& text);
    // Failed calculations' texts as one, the lines that say what follows
    // for every run that could not read its file last and once.
    static QString joined(const QStringList& texts);
    // The texts added and not yet taken.
    static QStringList pending();
    // The texts added and not yet taken (told as one, `joined`); emptied.
    static QStringList take();
    // The one notice, whose signal says that failures wait to be taken.
    static RunFileReadNotice* instance();

Q_SIGNALS:
    // No failure was added for a moment, and some wait to be told.
    void signal_pending();

private:
    RunFileReadNotice();
    void slot_settled();
    // The lines of the texts that are no run's, but say what follows for all.
    static QStringList closingLines();

    QTimer* timer = nullptr;
    QStringList lines;
};
