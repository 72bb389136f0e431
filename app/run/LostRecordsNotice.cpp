#include "LostRecordsNotice.h"

#include "RunData.h"
#include "lib/Tools.h"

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
    Summary summary;
    double start = 0.0;
    double end = 0.0;
    auto close = [&] {
        ++summary.places;
        summary.seconds += end - start;
        summary.longest = std::max(summary.longest, end - start);
    };
    for (qsizetype i = 0; i < spans.size(); ++i) {
        if (i > 0 && spans.at(i).first <= end) {
            end = std::max(end, spans.at(i).second);
            continue;
        }
        if (i > 0)
            close();
        start = spans.at(i).first;
        end = spans.at(i).second;
    }
    if (!spans.isEmpty())
        close();
    return summary;
}

QString LostRecordsNotice::text(const QString& runName, const QList<TimeGap>& gaps)
{
    const Summary summary = summarize(gaps);
    if (summary.places == 0)
        return QString();
    const QString total = QString::number(summary.seconds * 1000.0, 'f', 0);
    if (summary.places == 1)
        return QCoreApplication::translate("LostRecordsNotice",
                                           "Run %1: %2 ms of records were lost while recording "
                                           "(the controller link stalled).\n"
                                           "Later times are corrected; the curves have no data in the gap.")
            .arg(runName, total);
    return QCoreApplication::translate("LostRecordsNotice",
                                       "Run %1: %2 ms of records were lost in %3 places while recording "
                                       "(the controller link stalled), the longest %4 ms.\n"
                                       "Later times are corrected; the curves have no data in the gaps.")
        .arg(runName, total)
        .arg(summary.places)
        .arg(QString::number(summary.longest * 1000.0, 'f', 0));
}

void LostRecordsNotice::tell(const RunData* run)
{
    if (!run)
        return;
    const QString message = text(QFileInfo(run->fileName).completeBaseName(), run->timeGaps);
    if (!message.isEmpty())
        // The run is loaded and its times are right: a notice of what the
        // link lost, not an error of the program.
        Tools::showInfo(message);
}
