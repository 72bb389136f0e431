#include "LostRecordsNotice.h"

#include "RunController.h"
#include "RunData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

LostRecordsNotice::Summary LostRecordsNotice::summarize(const QList<TimeGap>& gaps)
{
    // Where each loss may lie: up to the run time of the first record after
    // it, from as far back as it is long, widened by the stretch that records
    // held back on the link leave open.
    QList<const TimeGap*> lost;
    lost.reserve(gaps.size());
    for (const TimeGap& gap : gaps) {
        if (gap.seconds > 0.0)
            lost.append(&gap);
    }
    const auto from = [](const TimeGap* gap) { return gap->time - gap->seconds - gap->earlierSeconds; };
    const auto to = [](const TimeGap* gap) { return gap->time + gap->uncertainSeconds; };
    std::sort(lost.begin(), lost.end(), [&](const TimeGap* a, const TimeGap* b) { return from(a) < from(b); });
    // Stretches that overlap are one loss of the link seen by several tables;
    // stretches a little apart are the pieces of one stall that lost its
    // records in a few bites, one place whose records between them came
    // through. Every table lost the same time there, each in its own steps:
    // a table of 10 records a second loses a whole 100 ms record of a 60 ms
    // drop. The place is as long as the tables of the finest step saw it,
    // each table's pieces added up; never the tables' losses added up, nor
    // the stretch they cover together.
    Summary summary;
    for (qsizetype i = 0; i < lost.size();) {
        qsizetype end = i + 1;
        for (double reach = to(lost.at(i));
             end < lost.size() && from(lost.at(end)) - reach <= RecordArrivalGaps::clusterSeconds; ++end)
            reach = std::max(reach, to(lost.at(end)));
        double finest = lost.at(i)->resolution;
        for (qsizetype k = i + 1; k < end; ++k)
            finest = std::min(finest, lost.at(k)->resolution);
        QHash<int, double> byTable;
        double placeLost = 0.0;
        double placeStart = 0.0;
        bool started = false;
        for (qsizetype k = i; k < end; ++k) {
            const TimeGap* gap = lost.at(k);
            if (gap->resolution > finest)
                continue;
            double& table = byTable[gap->table];
            table += gap->seconds;
            placeLost = std::max(placeLost, table);
            const double start = gap->time - gap->seconds;
            placeStart = started ? std::min(placeStart, start) : start;
            started = true;
        }
        ++summary.places;
        summary.seconds += placeLost;
        if (placeLost > summary.longest) {
            summary.longest = placeLost;
            summary.longestAt = placeStart;
        }
        i = end;
    }
    return summary;
}

QString LostRecordsNotice::text(const QString& runName, const QList<TimeGap>& gaps,
                                const QList<QPair<double, double>>& unknown, const QStringList& peaksBeside)
{
    const Summary summary = summarize(gaps);
    if (summary.places == 0)
        return QString();
    const QString total = QString::number(summary.seconds * 1000.0, 'f', 0);
    const QString at = QString::number(summary.longestAt, 'f', 1);
    // What the lost time left unknown: the stretches merged where they meet
    // (several tables, or a roller's speed and the engine's, for one loss).
    QList<QPair<double, double>> stretches = unknown;
    std::sort(stretches.begin(), stretches.end());
    QStringList spans;
    for (qsizetype i = 0; i < stretches.size();) {
        double from = stretches.at(i).first;
        double to = stretches.at(i).second;
        for (++i; i < stretches.size() && stretches.at(i).first <= to; ++i)
            to = std::max(to, stretches.at(i).second);
        spans.append(QCoreApplication::translate("LostRecordsNotice", "from %1 to %2 s")
                         .arg(QString::number(from, 'f', 1), QString::number(to, 'f', 1)));
    }
    const QString joiner = QCoreApplication::translate("LostRecordsNotice", " and ");
    QString left = spans.isEmpty()
        ? QCoreApplication::translate("LostRecordsNotice",
                                      "Later times are corrected, and the curves are bridged across the lost time.")
        : QCoreApplication::translate("LostRecordsNotice",
                                      "Later times are corrected; the acceleration and the power are unknown %1.")
              .arg(spans.join(joiner));
    if (!spans.isEmpty() && !peaksBeside.isEmpty())
        left += QLatin1Char(' ')
            + QCoreApplication::translate("LostRecordsNotice",
                                          "The peak of %1 may lie inside an unknown stretch: the curve beside it comes that near.")
                  .arg(peaksBeside.join(joiner));
    if (summary.places == 1)
        return QCoreApplication::translate("LostRecordsNotice",
                                           "Run %1: %2 ms of records were lost at %3 s while recording "
                                           "(the controller link was overloaded).\n%4")
            .arg(runName, total, at, left);
    return QCoreApplication::translate("LostRecordsNotice",
                                       "Run %1: %2 ms of records were lost in %3 places while recording "
                                       "(the controller link was overloaded), the longest %4 ms at %5 s.\n%6")
        .arg(runName, total)
        .arg(summary.places)
        .arg(QString::number(summary.longest * 1000.0, 'f', 0), at, left);
}

QString LostRecordsNotice::takeText(const RunData* run)
{
    // A run is told once: at the export after its stop, or when it is first
    // analysed or loaded; each calculation after that finds the same.
    static QSet<QString> told;
    if (!run || told.contains(run->fileName))
        return QString();
    QStringList beside;
    for (const RunListFieldId figure : run->peaksBesideUnknown) {
        if (figure == RunListFields::measuredEnginePower)
            beside.append(QCoreApplication::translate("LostRecordsNotice", "engine power"));
        else if (figure == RunListFields::measuredEngineTorque)
            beside.append(QCoreApplication::translate("LostRecordsNotice", "engine torque"));
        else if (figure == RunListFields::measuredWheelPower)
            beside.append(QCoreApplication::translate("LostRecordsNotice", "wheel power"));
    }
    const QString message =
        text(QFileInfo(run->fileName).completeBaseName(), run->timeGaps, run->unknownAroundLosses, beside);
    if (!message.isEmpty())
        told.insert(run->fileName);
    return message;
}

bool LostRecordsNotice::tell(const RunData* run, RunController& controller, std::function<void()> then)
{
    const QString message = takeText(run);
    if (message.isEmpty())
        return false;
    // The run is loaded and its times are right: a notice of what the link
    // lost, not an error of the program.
    controller.tellAfterStep(message, RunController::NoticeKind::info, std::move(then));
    return true;
}
