#include "StoppedRunCalculation.h"

#include "OpenedRunsManager.h"
#include "RunData.h"

#include <QDebug>

StoppedRunCalculation::StoppedRunCalculation(const QString& file, Use use)
{
    if (use == Use::sharedWhereFree) {
        RunData* shared = theOpenedRunsManager.getRunData(file);
        if (shared && !shared->holdsData()) {
            used = shared;
            return;
        }
        if (!shared)
            return;
        qDebug().noquote() << "Run in use elsewhere, calculated on its own after the stop:" << file;
    }
    own = std::make_unique<RunData>(file, true);
    if (own->openFile() != 0) {
        own.reset();
        return;
    }
    used = own.get();
}

StoppedRunCalculation::~StoppedRunCalculation()
{
    // The cache's run was free: it holds nothing again, as before.
    if (used && !own)
        used->freeMemory();
}

int StoppedRunCalculation::calculate()
{
    if (!used)
        return -1;
    if (const int loaded = used->loadAll(RunData::LoadFollowedBy::calculation); loaded != 0)
        return loaded;
    return used->calculateAll(LossModelFit::never);
}
