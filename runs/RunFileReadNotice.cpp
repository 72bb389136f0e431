#include "RunFileReadNotice.h"

#include "lib/Tools.h"

#include <QTimer>

namespace {
// Long enough for the other runs' recalculations, queued on the same timer, to
// fail in turn before the box is raised.
constexpr int settleMs = 200;
} // namespace

RunFileReadNotice::RunFileReadNotice()
{
    timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(settleMs);
    connect(timer, &QTimer::timeout, this, &RunFileReadNotice::show);
}

RunFileReadNotice& RunFileReadNotice::instance()
{
    static RunFileReadNotice notice;
    return notice;
}

void RunFileReadNotice::add(const QString& fileName, Reason reason)
{
    RunFileReadNotice& notice = instance();
    const QString line = reason == Reason::replaced
        ? tr("The file under the run's name is another run's: ") + fileName
        : tr("The run file could not be read again: ") + fileName;
    if (!notice.lines.contains(line))
        notice.lines.append(line);
    if (!notice.showing)
        notice.timer->start();
}

QStringList RunFileReadNotice::pending()
{
    return instance().lines;
}

void RunFileReadNotice::show()
{
    if (showing || lines.isEmpty())
        return;
    showing = true;
    const QString text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n')
        + tr("Each run keeps what it showed; the next recalculation reads its file again.") + QLatin1Char('\n')
        + tr("Details in") + QStringLiteral(" .zembo/log/");
    lines.clear();
    Tools::showError(text);
    showing = false;
    if (!lines.isEmpty())
        timer->start();
}
