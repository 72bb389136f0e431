#include "LostRecordsNotice.h"

#include "RunController.h"
#include "RunData.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <utility>

LostRecordsNotice::Summary LostRecordsNotice::summarize(const QList<TimeGap>& gaps)
{
    // Each gap ends at the run time of the first record after it.
    QList<std::pair<double, double>> spans;
    spans.reserve(gaps.size());
    for (const TimeGap& gap : gaps) {
        if (gap.seconds > 0.0)
            spans.append({gap.time - gap.seconds, gap.time});
    }
    std::sort(spans.begin(), spans.end());
    // Overlapping spans are one loss seen by several tables; spans a little
    // apart are the pieces of one stall that lost its records in a few bites,
    // one place whose records between them came through.
    Summary summary;
    double start = 0.0;
    double end = 0.0;
    double placeLost = 0.0;
    double placeStart = 0.0;
    auto closePlace = [&] {
        placeLost += end - start;
        ++summary.places;
        summary.seconds += placeLost;
        if (placeLost > summary.longest) {
            summary.longest = placeLost;
            summary.longestAt = placeStart;
        }
        placeLost = 0.0;
    };
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const std::pair<double, double>& span = spans.at(i);
        if (i > 0 && span.first <= end) {
            end = std::max(end, span.second);
            continue;
        }
        if (i > 0 && span.first - end <= RecordArrivalGaps::clusterSeconds) {
            placeLost += end - start;
        } else {
            if (i > 0)
                closePlace();
            placeStart = span.first;
        }
        start = span.first;
        end = span.second;
    }
    if (!spans.isEmpty())
        closePlace();
    return summary;
}

QString LostRecordsNotice::text(const QString& runName, const QList<TimeGap>& gaps,
                                const QList<QPair<double, double>>& unknown)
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
    const QString left = spans.isEmpty()
        ? QCoreApplication::translate("LostRecordsNotice",
                                      "Later times are corrected, and the curves are bridged across the lost time.")
        : QCoreApplication::translate("LostRecordsNotice",
                                      "Later times are corrected; the acceleration and the power are unknown %1.")
              .arg(spans.join(QCoreApplication::translate("LostRecordsNotice", " and ")));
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
    const QString message = text(QFileInfo(run->fileName).completeBaseName(), run->timeGaps, run->unknownAroundLosses);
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
