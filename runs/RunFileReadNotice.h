#pragma once

#include <QObject>
#include <QStringList>

class QTimer;

// Tells the operator once about every run whose queued recalculation failed
// (a changed value or project field starts one per run, and nobody waits for
// its result): a project field changed over ten runs with their folder on a
// failing stick would otherwise raise one box per run. Failures are added as
// the calculations end; the box follows once no run was added for a moment,
// and names each run. A run added while the box is open is told in the next
// one. A calculation with a caller returns its outcome to it instead. GUI
// thread only.
class RunFileReadNotice : public QObject
{
    Q_OBJECT
public:
    // What kept a run from its records.
    enum class Reason { unreadable, replaced };
    // What a calculation that could not read its records returns, naming the file.
    static QString text(const QString& fileName, Reason reason);
    // A failed calculation's text, told with the others added meanwhile.
    static void add(const QString& text);
    // Failed calculations' texts as one, the lines that say what follows
    // for every run that could not read its file last and once.
    static QString joined(const QStringList& texts);
    // The texts added and not yet told, for tests.
    static QStringList pending();

private:
    RunFileReadNotice();
    static RunFileReadNotice& instance();
    void show();
    // The lines of the texts that are no run's, but say what follows for all.
    static QStringList closingLines();

    QTimer* timer = nullptr;
    QStringList lines;
    bool showing = false;
};
