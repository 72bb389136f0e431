#include "LostRecordsNotice.h"

#include "FreqFrameDecoding.h"
#include "RunController.h"
#include "RunData.h"

#include <QCoreApplication>
#include <QFileInfo>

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
    auto closePlace = [&] {
        placeLost += end - start;
        ++summary.places;
        summary.seconds += placeLost;
        summary.longest = std::max(summary.longest, placeLost);
        placeLost = 0.0;
    };
    for (qsizetype i = 0; i < spans.size(); ++i) {
        const std::pair<double, double>& span = spans.at(i);
        if (i > 0 && span.first <= end) {
            end = std::max(end, span.second);
            continue;
        }
        if (i > 0 && span.first - end <= RecordArrivalGaps::clusterSeconds)
            placeLost += end - start;
        else if (i > 0)
            closePlace();
        start = span.first;
        end = span.second;
    }
    if (!spans.isEmpty())
        closePlace();
    return summary;
}

QString LostRecordsNotice::text(const QString& runName, const QList<TimeGap>& gaps)
{
    const Summary summary = summarize(gaps);
    if (summary.places == 0)
        return QString();
    const QString total = QString::number(summary.seconds * 1000.0, 'f', 0);
    // Short gaps are bridged, and the curves go on across them.
    const QString bridged = QString::number(FreqFrameDecoding::longestBridgedGap * 1000.0, 'f', 0);
    if (summary.places == 1)
        return QCoreApplication::translate("LostRecordsNotice",
                                           "Run %1: %2 ms of records were lost while recording "
                                           "(the controller link stalled).\n"
                                           "Later times are corrected; the curves have no data in a gap "
                                           "longer than %3 ms.")
            .arg(runName, total, bridged);
    return QCoreApplication::translate("LostRecordsNotice",
                                       "Run %1: %2 ms of records were lost in %3 places while recording "
                                       "(the controller link stalled), the longest %4 ms.\n"
                                       "Later times are corrected; the curves have no data in a gap "
                                       "longer than %5 ms.")
        .arg(runName, total)
        .arg(summary.places)
        .arg(QString::number(summary.longest * 1000.0, 'f', 0))
        .arg(bridged);
}

bool LostRecordsNotice::tell(const RunData* run, RunController& controller, std::function<void()> then)
{
    if (!run)
        return false;
    const QString message = text(QFileInfo(run->fileName).completeBaseName(), run->timeGaps);
    if (message.isEmpty())
        return false;
    // The run is loaded and its times are right: a notice of what the link
    // lost, not an error of the program.
    controller.tellAfterStep(message, RunController::NoticeKind::info, std::move(then));
    return true;
}
