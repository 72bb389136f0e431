#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class RunData;

// Keeps one opened RunData per run file, keyed by the file name exactly as
// given, so the run table, the analysis and the tools all work on the same
// object. Owns what it caches. One instance, theOpenedRunsManager, made before
// main. GUI thread only.
//
// A run stays cached (its pointer valid) until closeRun/closeAllRuns, but at
// most maxOpenFiles of the cached runs hold their file open: hovering or
// editing a project of a thousand runs would otherwise use up the process's
// file descriptors. The file of the run used least recently is closed and
// opened again by the run when it is next needed (RunData::file).
class OpenedRunsManager : public QObject
{
    Q_OBJECT
public:
    OpenedRunsManager();
    ~OpenedRunsManager() override;

    // The cached run, or a newly opened and cached one; null when no file
    // exists at the name or it cannot be opened. Loads nothing.
    RunData* getRunData(const QString& fileName);
    // Deletes every cached run: every pointer handed out becomes invalid.
    void closeAllRuns();
    // Deletes the cached run of this file, if any, so its file can go or be replaced.
    void closeRun(const QString& fileName);

    static constexpr int maxOpenFiles = 32;
    QMap<QString, RunData*> cache;

private:
    // A cached run used its file: it becomes the most recent, and the least
    // recent files beyond maxOpenFiles are closed.
    void fileUsed(RunData* run);
    void forget(RunData* run);
    // The cached runs whose file is open, least recently used first.
    QList<RunData*> openFiles;
};

extern OpenedRunsManager theOpenedRunsManager;
