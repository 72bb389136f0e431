#pragma once

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QString>

// The program's debug log: one file a day, "<folder>/yyyy-MM-dd.txt", each
// line stamped with its date and time. A program left running over midnight
// starts the new day's file with the first line of that day, and a line is
// found in the file of the day it was written. The files of the last
// `keptDays` days are kept, older ones removed when a day's file is opened.
//
// A day's file stops growing at its size bound (the board's flash card is
// small and a runaway or a flooded peer may log without end). Lines about
// remote-control peers stop earlier: the last part of the bound is kept for
// the program's own record (runs, saves, failures), which a flood from the
// network must never push out. Each stop is noted once in the day's file,
// the next day's file begins with how many lines were left out, and the
// first line left out of a day is reported (takeLeftOutNotice) so the
// operator can be told once.
// Not thread-safe: the caller serializes the lines.
class DayLog
{
public:
    // Who a line is about: the program's own record, or a remote peer's
    // connection or request (lines a peer can make without end).
    enum class Kind { record, peer };

    // A day's file grows to this size at most (ZEMBO_LOG_MAX_BYTES in the
    // test and simulated worlds).
    static constexpr qint64 defaultMaxBytes = 16 * 1024 * 1024;
    // The part of the bound that peer lines never take.
    static qint64 recordReserve(qint64 maxBytes) { return maxBytes / 8; }
    // Day files kept, today's included.
    static constexpr int keptDays = 31;

    explicit DayLog(const QString& folder);

    // Writes one line stamped with `now`, in the file of `now`'s day (opened
    // first when the day changed). False when the line should have reached
    // the file and did not; a line left out by the size bound is only counted.
    bool write(const QDateTime& now, const QString& text, Kind kind = Kind::record);
    // Opens the file of `day` for appending; false when it cannot be opened.
    bool open(const QDate& day);
    bool isOpen() const { return file.isOpen(); }
    QString fileName() const { return file.fileName(); }
    QString errorString() const { return file.errorString(); }
    QString filePath(const QDate& day) const;
    // The stamp a line of `now` starts with.
    static QString stamp(const QDateTime& now);
    // Once a day, after the first line left out: what to tell the operator.
    // Empty otherwise; taking it clears it.
    QString takeLeftOutNotice();

private:
    bool writeLine(const QByteArray& line);
    void removeOldDays(const QDate& today);

    QString folder;
    qint64 maxBytes;
    QDate day;
    // The day whose opening removed the days beyond the bound.
    QDate cleanedFor;
    QFile file;
    // The size of the day's file as this object knows it.
    qint64 bytes = 0;
    // The bound (of the peers' lines, of all lines) was met and said so in the day's file.
    bool peerBoundNoted = false;
    bool boundNoted = false;
    // Lines left out of `day`'s file.
    qint64 leftOut = 0;
    qint64 peerLeftOut = 0;
    // The operator was (to be) told about `day`'s left-out lines.
    bool leftOutTold = false;
    QString leftOutNotice;
};
