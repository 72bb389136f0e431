/*
 * Gathers the texts of failed recalculations and reports them with one signal after 200 ms without
 * a new one. add() puts a text into the shared list and restarts the single-shot timer, whose
 * timeout emits signal_pending(). The receiver empties the list with take(), while pending() only
 * looks at it. joined() relies on the closing lines that text() appends.
 */
#include "RunFileReadNotice.h"

#include <QTimer>

#include <utility>

namespace {
// Long enough for the other runs' recalculations, queued on the same timer, to
// fail in turn before the failures are told.
constexpr int settleMs = 200;

} // namespace

QStringList RunFileReadNotice::closingLines()
{
    return {tr("Each run keeps what it showed; the next recalculation reads its file again."),
            tr("Details in") + QStringLiteral(" .zembo/log/")};
}

RunFileReadNotice::RunFileReadNotice()
{
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(settleMs);
    connect(timer, &QTimer::timeout, this, &RunFileReadNotice::slot_settled);
}

RunFileReadNotice* RunFileReadNotice::instance()
{
    static RunFileReadNotice notice;
    return &notice;
}

QString RunFileReadNotice::text(const QString& fileName, Reason reason)
{
    if (reason == Reason::unwritten)
        return tr("The run's figures could not be written into its file, and the runs table keeps its former ones: ")
               + fileName;
    const QString line = reason == Reason::replaced
        ? tr("The file under the run's name is another run's: ") + fileName
        : tr("The run file could not be read again: ") + fileName;
    return (QStringList {line} + closingLines()).join(QLatin1Char('\n'));
}

QString RunFileReadNotice::joined(const QStringList& texts)
{
    // Runs that could not read their files share the lines that say what
    // follows: those come last, once.
    const QStringList closing = closingLines();
    QStringList runs;
    QStringList after;
    // Lines are told apart by exact comparison with closingLines(), so text() must append those
    // unchanged. Two unreadable runs bring six lines and leave four: one for each run, then the
    // two closing ones.
    for (const QString& text : texts) {
        for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!closing.contains(line))
                runs.append(line);
            else if (!after.contains(line))
                after.append(line);
        }
    }
    return (runs + after).join(QLatin1Char('\n'));
}

void RunFileReadNotice::add(const QString& text)
{
    RunFileReadNotice* notice = instance();
    if (!notice->lines.contains(text))
        notice->lines.append(text);
    // Starting a running timer begins its wait anew, also for a text already listed: adds at 0,
    // 150 and 300 ms give one signal at about 500 ms.
    notice->timer->start();
}

QStringList RunFileReadNotice::pending()
{
    return instance()->lines;
}

QStringList RunFileReadNotice::take()
{
    return std::exchange(instance()->lines, QStringList());
}

void RunFileReadNotice::slot_settled()
{
    if (!lines.isEmpty())
        emit signal_pending();
}
