#pragma once

#include <QObject>
#include <QStringList>

class QTimer;

// Tells the operator once about every loaded run whose file could not be read
// again: a setting that recalculates all loaded runs (the correction
// standard) with their folder on a failing stick would otherwise raise one box
// per run. Runs are added as their calculations fail; the box follows once
// no run was added for a moment, and names each file. A run added while the
// box is open is told in the next one. GUI thread only.
class RunFileReadNotice : public QObject
{
    Q_OBJECT
public:
    // What kept a run from its records.
    enum class Reason { unreadable, replaced };
    static void add(const QString& fileName, Reason reason);
    // The lines of the runs added and not yet told, for tests.
    static QStringList pending();

private:
    RunFileReadNotice();
    static RunFileReadNotice& instance();
    void show();

    QTimer* timer = nullptr;
    QStringList lines;
    bool showing = false;
};
