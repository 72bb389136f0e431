#pragma once

#include <QString>

#include <functional>

class LoadedRunListModel;
class RunData;

// Where the reports find the ANALYZE tab's loaded runs (and through them its
// desktops). The main window's settings tab sets the provider at start-up;
// tests set their own. No provider means no runs.
class ReportSources
{
public:
    static void setLoadedRunsProvider(std::function<LoadedRunListModel*()> provider);
    static LoadedRunListModel* loadedRuns();
    // The first loaded run, or null.
    static RunData* firstRun();
    // The first loaded run's export name made safe to be part of a file name;
    // empty without a run. Printing proposes its files under this name.
    static QString firstRunFileName();
};
