/*
 * Keeps two process-wide notes behind one mutex: the names of the channel-changing windows open
 * now, added and taken off with each object's lifetime, and the name of the run under way. Code
 * about to start a run asks for the first. Code about to change channels asks about the second.
 */
#include "ChannelSetEdit.h"

#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDebug>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>

namespace {

QMutex editsMutex;

QStringList& openEdits()
{
    static QStringList edits;
    return edits;
}

QString& runUnderWay()
{
    static QString run;
    return run;
}

} // namespace

ChannelSetEdit::ChannelSetEdit(const QString& what)
    : what(what)
{
    QMutexLocker lock(&editsMutex);
    openEdits().append(what);
}

ChannelSetEdit::~ChannelSetEdit()
{
    QMutexLocker lock(&editsMutex);
    openEdits().removeOne(what);
}

QString ChannelSetEdit::openNow()
{
    QMutexLocker lock(&editsMutex);
    return openEdits().join(QStringLiteral(", "));
}

void ChannelSetEdit::setRunUnderWay(const QString& what)
{
    QMutexLocker lock(&editsMutex);
    runUnderWay() = what;
}

// The name is copied under the lock and the lock released before the message appears, so an open
// message does not hold up threads calling openNow.
bool ChannelSetEdit::refusedDuringRun()
{
    QString run;
    {
        QMutexLocker lock(&editsMutex);
        run = runUnderWay();
    }
    if (run.isEmpty())
        return false;
    const QString text = QCoreApplication::translate("ChannelSetEdit",
                                                     "Channels are not added, changed or removed while %1: "
                                                     "they can be once the run has stopped.")
                             .arg(run);
    qDebug().noquote() << "Channel change refused:" << text;
    Tools::showError(text);
    return true;
}
