#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

// The program's debug log: one file a day, "<folder>/yyyy-MM-dd.txt", each
// line stamped with its date and time. A program left running over midnight
// starts the new day's file with the first line of that day, and a line is
// found in the file of the day it was written. A day's file stops growing at
// its size bound (the board's flash card is small and a runaway or a flooded
// peer may log without end): one line says so, the rest of the day is left
// out, and the next day's file begins with how many lines were.
// Not thread-safe: the caller serializes the lines.
class DayLog
{
public:
    // A day's file grows to this size at most (ZEMBO_LOG_MAX_BYTES in the
    // test and simulated worlds).
    static constexpr qint64 defaultMaxBytes = 16 * 1024 * 1024;

    explicit DayLog(const QString& folder);

    // Writes one line stamped with `now`, in the file of `now`'s day (opened
    // first when the day changed). False when the line should have reached
    // the file and did not; a line left out by the size bound is only counted.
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
    bool writeLine(const QByteArray& line);

    QString folder;
    qint64 maxBytes;
    QDate day;
    QFile file;
    // The size of the day's file as this object knows it.
    qint64 bytes = 0;
    // The bound was met and said so in the day's file.
    bool boundNoted = false;
    // Lines left out of `day`'s file.
    qint64 leftOut = 0;
};
