#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

// The program's debug log: one file a day, "<folder>/yyyy-MM-dd.txt", each
// line stamped with its date and time. A program left running over midnight
// starts the new day's file with the first line of that day, so no file grows
// without bound and a line is found in the file of the day it was written.
// Not thread-safe: the caller serializes the lines.
class DayLog
{
public:
    explicit DayLog(const QString& folder);

    // Writes one line stamped with `now`, in the file of `now`'s day (opened
    // first when the day changed). False when the line did not reach the file.
    bool write(const QDateTime& now, const QString& text);
    // Opens the file of `day` for appending; false when it cannot be opened.
    bool open(const QDate& day);
    bool isOpen() const { return file.isOpen(); }
    QString fileName() const { return file.fileName(); }
    QString errorString() const { return file.errorString(); }
    QString filePath(const QDate& day) const;
    // The stamp a line of `now` starts with.
    static QString stamp(const QDateTime& now);

private:
    QString folder;
    QDate day;
    QFile file;
};
