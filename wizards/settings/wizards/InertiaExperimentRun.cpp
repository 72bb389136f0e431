#include "InertiaExperimentRun.h"

#include "DynoSettingId.h"
#include "OpenedRunsManager.h"
#include "PathSaver.h"
#include "RecordArrival.h"
#include "RunData.h"

#include <QDebug>
#include <QObject>

namespace InertiaExperimentRun {

RunData* chooseAndLoad(QWidget*, StepOutcome* outcome)
{
    const QString path = thePathSaver.getOpenFileName(
        Path::openRun, QObject::tr("Select run log from inertia calibration experiment"));
    if (path.isEmpty()) {
        *outcome = StepOutcome::cancelledBy(QString());
        return nullptr;
    }
    RunData* run = theOpenedRunsManager.getRunData(path);
    if (!run) {
        *outcome = StepOutcome::failure(QObject::tr("Error opening run data file") + QLatin1Char('\n') + path);
        return nullptr;
    }
    const int loaded = run->loadAll(RunData::LoadFollowedBy::calculation);
    if (loaded != 0) {
        qDebug() << "Error loading run data";
        // A refusal for memory says what it refused and why; a file that
        // holds no readable run says nothing of itself.
        *outcome = run->takeRefusal();
        if (outcome->text.isEmpty())
            *outcome = StepOutcome::failure(QObject::tr("Error reading run data from file") + QLatin1Char('\n') + path);
        return nullptr;
    }
    if (run->calculateAll(false) != 0) {
        qDebug() << "Error calculating base data";
        *outcome = run->takeRefusal();
        if (outcome->text.isEmpty())
            *outcome = StepOutcome::failure(RunData::calculationFailedHead(run->fileName));
        return nullptr;
    }
    *outcome = StepOutcome::ok();
    return run;
}

QList<double> lossModelOf(RunData* run)
{
    const QVariant value = run->getSettingValue(DynoSettingId_lossModel, 0, QVariant());
    if (value.userType() == qMetaTypeId<QList<double>>())
        return value.value<QList<double>>();
    QList<double> out;
    for (const QVariant& v : value.toList())
        out.append(v.toDouble());
    return out;
}

std::pair<int, int> selectionIndexes(const QList<double>& time, double start, double end)
{
    int first = 0;
    int last = 0;
    for (qsizetype i = 0; i < time.size(); ++i) {
        if (time.at(i) > end)
            break;
        if (time.at(i) <= start)
            first = int(i);
        last = int(i);
    }
    return {first, last - first};
}

QList<bool> nearLostRecords(const QList<double>& time, int first, int count, const QList<TimeGap>& gaps)
{
    QList<bool> near(std::max(0, count), false);
    for (const TimeGap& gap : gaps) {
        // The gap ends at the first record after it, or where its place is
        // open across records held back with it, as late as it may lie; it
        // begins as early as it may lie.
        const double from = gap.time - gap.seconds - gap.earlierSeconds - gapReach;
        const double to = gap.time + gap.uncertainSeconds + gapReach;
        for (int k = 0; k < count; ++k) {
            const double t = time.value(first + k, -1.0);
            if (t >= from && t <= to)
                near[k] = true;
        }
    }
    return near;
}

} // namespace InertiaExperimentRun
