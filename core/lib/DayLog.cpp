#include "DayLog.h"

#include <QDir>

DayLog::DayLog(const QString& folder)
    : folder(folder)
{
}

QString DayLog::filePath(const QDate& date) const
{
    return QDir(folder).filePath(date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"));
}

QString DayLog::stamp(const QDateTime& now)
{
    return now.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
}

bool DayLog::open(const QDate& date)
{
    if (file.isOpen())
        file.close();
    day = date;
    QDir().mkpath(folder);
    file.setFileName(filePath(date));
    return file.open(QIODevice::WriteOnly | QIODevice::Append);
}

bool DayLog::write(const QDateTime& now, const QString& text)
{
    // A day that cannot be opened is tried again at its next line.
    if ((now.date() != day || !file.isOpen()) && !open(now.date()))
        return false;
    const QByteArray line = (stamp(now) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    const bool written = file.write(line) == line.size() && file.flush();
    if (!written)
        file.unsetError();
    return written;
}
