/*
 * Appends stamped lines to one file per day and counts its bytes against a bound. Control runs
 * through write(): it opens the file if the date changed or none is open, reports what the
 * previous day left out, tests the peers' limit, then the whole bound, and only then writes the
 * line. open() resets the once-a-day flags on a new date but leaves the counters of left-out lines
 * alone, because write() still has to report them.
 */
#include "DayLog.h"

#include "PlatformMode.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <functional>

DayLog::DayLog(const QString& folder)
    : folder(folder)
{
    bool ok = false;
    // A value that is no number, or is zero or negative, leaves the default bound in force.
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

void DayLog::removeOldDays(const QDate& today)
{
    // Only day files, by their names; today's is never among the removed,
    // even when the clock was set back behind days already written.
    static const QRegularExpression dayName(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.txt$"));
    QDir dir(folder);
    QStringList days;
    const QString todayName = QFileInfo(filePath(today)).fileName();
    // The pattern alone would accept 2024-13-40.txt, so the name must also parse as a real date
    // before the file counts as a day's log.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        if (name != todayName && dayName.match(name).hasMatch()
            && QDate::fromString(name.left(10), QStringLiteral("yyyy-MM-dd")).isValid())
            days.append(name);
    }
    // The newest go first; today's file is one of the days kept.
    std::sort(days.begin(), days.end(), std::greater<QString>());
    // Names in yyyy-MM-dd form sort as text in date order. With keptDays at 31, indexes 0 to 29
    // stay beside today's file and removal starts at index 30.
    for (int i = keptDays - 1; i < days.size(); ++i)
        dir.remove(days.at(i));
}

bool DayLog::open(const QDate& date)
{
    if (file.isOpen())
        file.close();
    // Compared before day is overwritten: reopening the same day keeps the flags, so its notices
    // are not repeated.
    if (date != day) {
        boundNoted = false;
        peerBoundNoted = false;
        leftOutTold = false;
    }
    day = date;
    QDir().mkpath(folder);
    // Once a day: a folder that cannot take the file is tried at every line.
    if (cleanedFor != date) {
        cleanedFor = date;
        removeOldDays(date);
    }
    file.setFileName(filePath(date));
    const bool opened = file.open(QIODevice::WriteOnly | QIODevice::Append);
    // Appending continues a file left by an earlier start, so what it already holds counts towards
    // the bound.
    bytes = opened ? file.size() : 0;
    return opened;
}

bool DayLog::writeLine(const QByteArray& line)
{
    // The flush takes the line out of QFile's buffer, so a failed write shows up at this line and
    // not at a later one.
    const bool written = file.write(line) == line.size() && file.flush();
    if (written)
        bytes += line.size();
    else
        file.unsetError();
    return written;
}

QString DayLog::takeLeftOutNotice()
{
    QString notice;
    notice.swap(leftOutNotice);
    return notice;
}

bool DayLog::write(const QDateTime& now, const QString& text, Kind kind)
{
    // Kept because open() overwrites day; it tells whether the day changed and which date the
    // left-out lines belong to.
    const QDate previousDay = day;
    // A day that cannot be opened is tried again at its next line.
    if ((now.date() != day || !file.isOpen()) && !open(now.date()))
        return false;
    // The counters are cleared once the note is written, so the new day counts from zero. leftOut
    // holds only record lines, which is why the note adds both counters for its total and then
    // names the peers' part.
    if ((leftOut > 0 || peerLeftOut > 0) && day != previousDay) {
        const QString note =
            QStringLiteral("Warning: %1 line(s) of the log of %2 left out after it reached its size bound, "
                           "%3 of them about remote-control clients")
                .arg(leftOut + peerLeftOut)
                .arg(previousDay.toString(QStringLiteral("yyyy-MM-dd")))
                .arg(peerLeftOut);
        writeLine((stamp(now) + QLatin1Char(' ') + note + QLatin1Char('\n')).toUtf8());
        leftOut = 0;
        peerLeftOut = 0;
    }
    const QByteArray line = (stamp(now) + QLatin1Char(' ') + text + QLatin1Char('\n')).toUtf8();
    const QString date = day.toString(QStringLiteral("yyyy-MM-dd"));
    // With the default bound of 16777216 bytes the reserve is 2097152, so peer lines stop at
    // 14680064. A line that lands exactly on the limit is still written.
    if (kind == Kind::peer && bytes + line.size() > maxBytes - recordReserve(maxBytes)) {
        if (!peerBoundNoted) {
            peerBoundNoted = true;
            const QString note = QStringLiteral("Warning: the log of the day reached the share of remote-control "
                                                "clients, %1 bytes; their further lines of the day are left out, "
                                                "the rest is kept for the program's own record")
                                     .arg(maxBytes - recordReserve(maxBytes));
            writeLine((stamp(now) + QLatin1Char(' ') + note + QLatin1Char('\n')).toUtf8());
        }
        // Shared with the whole bound below: whichever limit is met first makes the day's one
        // notice to the operator.
        if (!leftOutTold) {
            leftOutTold = true;
            leftOutNotice = QStringLiteral("The debug log of %1 is full of lines about remote-control clients: "
                                           "their further lines of the day are left out. Runs, saves and "
                                           "failures are still logged.")
                                .arg(date);
        }
        ++peerLeftOut;
        return true;
    }
    // Only record lines can exceed this: a peer line that passed the test above already fits the
    // smaller limit.
    if (bytes + line.size() > maxBytes) {
        if (!boundNoted) {
            boundNoted = true;
            const QString note = QStringLiteral("Warning: the log of the day reached its size bound of %1 bytes; "
                                                "further lines of the day are left out")
                                     .arg(maxBytes);
            writeLine((stamp(now) + QLatin1Char(' ') + note + QLatin1Char('\n')).toUtf8());
        }
        if (!leftOutTold) {
            leftOutTold = true;
            leftOutNotice = QStringLiteral("The debug log of %1 reached its size bound: further lines of the day "
                                           "are left out.")
                                .arg(date);
        }
        ++leftOut;
        return true;
    }
    return writeLine(line);
}
