#include "ChannelSetEdit.h"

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
