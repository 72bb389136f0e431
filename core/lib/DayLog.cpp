#include "DayLog.h"

#include "PlatformMode.h"

#include <QDir>

DayLog::DayLog(const QString& folder)
    : folder(folder)
{
    bool ok = false;
    const qint64 overridden = PlatformMode::testSwitch("ZEMBO_LOG_MAX_BYTES").toLongLong(&ok);
    maxBytes = ok && overridden > 0 ? overridden : defaultMaxBytes;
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
    if (date != day)
        boundNoted = false;
    day = date;
    QDir().mkpath(folder);
    file.setFileName(filePath(date));
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Append);
    bytes = opened ? file.size() : 0;
    return opened;
}

bool DayLog::writeLine(const QByteArray& line)
{
    const bool written = file.write(line) == line.size() && file.flush();
    if (written)
        bytes += line.size();
    else
        file.unsetError();
    return written;
}

bool DayLog::write(const QDateTime& now, const QString& text)
{
    const QDate previousDay = day;
    // A day that cannot be opened is tried again at its next line.
    if ((now.date() != day || !file.isOpen()) && !open(now.date()))
        return false;
    if (leftOut > 0 && day != previousDay) {
        const QString note = QStringLiteral("Warning: %1 line(s) of the log of %2 left out after it reached its size bound")
                                 .arg(leftOut)
                                 .arg(previousDay.toString(QStringLiteral("yyyy-MM-dd")));
        writeLine((stamp(now) + QLatin1Char(' ') + note + QLatin1Char('\n')).toUtf8());
        leftOut = 0;
    }
    const QByteArray line = (stamp(now) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    if (bytes + line.size() > maxBytes) {
        if (!boundNoted) {
            boundNoted = true;
            const QString note = QStringLiteral("Warning: the log of the day reached its size bound of %1 bytes; "
                                                "further lines of the day are left out")
                                     .arg(maxBytes);
            writeLine((stamp(now) + QLatin1Char(' ') + note + QLatin1Char('\n')).toUtf8());
        }
        ++leftOut;
        return true;
    }
    return writeLine(line);
}
