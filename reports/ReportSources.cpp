/*
 * Holds one provider function for the whole process and asks it again on each call, so no run
 * pointer is kept here. The first-run helpers build on that lookup and pass "no runs" on as null
 * or an empty name.
 */
#include "ReportSources.h"

#include "LoadedRunListModel.h"
#include "RunData.h"
#include "lib/Tools.h"

namespace {
std::function<LoadedRunListModel*()> g_provider;
}

void ReportSources::setLoadedRunsProvider(std::function<LoadedRunListModel*()> provider)
{
    g_provider = std::move(provider);
}

LoadedRunListModel* ReportSources::loadedRuns()
{
    return g_provider ? g_provider() : nullptr;
}

RunData* ReportSources::firstRun()
{
    LoadedRunListModel* runs = loadedRuns();
    return runs && runs->rowCount() > 0 ? runs->runAt(0) : nullptr;
}

QString ReportSources::firstRunFileName()
{
    RunData* run = firstRun();
    if (!run)
        return QString();
    QString name = run->getExportFileString();
    Tools::replaceSpecialCharacters(name);
    return name;
}
