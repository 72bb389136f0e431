// The day log over midnight: each day's lines in that day's file, each line
// with its date, and a folder that cannot take a file says so per line; a
// day's file stops at its size bound and says so.
#include "lib/DayLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

class TestDayLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newFileAtMidnight();
    void unwritableFolderReportsLostLines();
    void dayFileStopsAtItsSizeBound();
    void peerFloodLeavesTheRecordItsRoom();
    void aBoundedNumberOfDaysIsKept();
};

namespace {
QStringList linesOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}
} // namespace

void TestDayLog::newFileAtMidnight()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("log"));
    DayLog log(folder);
    const QDate first(2026, 12, 31);
    const QDateTime evening(first, QTime(23, 59, 59, 900));
    QVERIFY(log.write(evening, QStringLiteral("Debug: before")));
    QVERIFY(log.write(evening.addMSecs(200), QStringLiteral("Debug: after")));
    QVERIFY(log.write(evening.addDays(1).addMSecs(200), QStringLiteral("Debug: a day later")));

    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             QStringList({QStringLiteral("2026-12-31.txt"), QStringLiteral("2027-01-01.txt"),
                          QStringLiteral("2027-01-02.txt")}));
    QCOMPARE(linesOf(folder + QStringLiteral("/2026-12-31.txt")),
             QStringList({QStringLiteral("2026-12-31 23:59:59.900 Debug: before")}));
    QCOMPARE(linesOf(folder + QStringLiteral("/2027-01-01.txt")),
             QStringList({QStringLiteral("2027-01-01 00:00:00.100 Debug: after")}));
    QCOMPARE(linesOf(folder + QStringLiteral("/2027-01-02.txt")),
             QStringList({QStringLiteral("2027-01-02 00:00:00.100 Debug: a day later")}));

    // A later start on the same day appends to that day's file.
    DayLog again(folder);
    QVERIFY(again.write(QDateTime(QDate(2027, 1, 2), QTime(8, 0)), QStringLiteral("Debug: restarted")));
    QCOMPARE(linesOf(folder + QStringLiteral("/2027-01-02.txt")).size(), 2);
}

void TestDayLog::unwritableFolderReportsLostLines()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A file where the folder should be: no day file can be made.
    const QString blocked = dir.filePath(QStringLiteral("log"));
    QFile blocker(blocked);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    DayLog log(blocked);
    QVERIFY(!log.write(QDateTime(QDate(2027, 1, 1), QTime(1, 0)), QStringLiteral("Debug: lost")));
    QVERIFY(!log.isOpen());
    // The folder back, the next line lands.
    QVERIFY(QFile::remove(blocked));
    QVERIFY(log.write(QDateTime(QDate(2027, 1, 1), QTime(1, 0, 1)), QStringLiteral("Debug: kept")));
    QCOMPARE(linesOf(blocked + QStringLiteral("/2027-01-01.txt")),
             QStringList({QStringLiteral("2027-01-01 01:00:01.000 Debug: kept")}));
}

void TestDayLog::dayFileStopsAtItsSizeBound()
{
    // The bound as the test world sets it.
    qputenv("ZEMBO_TEST", "1");
    qputenv("ZEMBO_LOG_MAX_BYTES", "4096");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("log"));
    DayLog log(folder);
    qunsetenv("ZEMBO_LOG_MAX_BYTES");
    const QDateTime morning(QDate(2027, 3, 1), QTime(8, 0));
    // A peer floods the log: ten thousand lines of 80 bytes and more.
    const QString flood = QStringLiteral("Debug: Remote control: connection from 10.0.0.7 refused, too many connections");
    for (int i = 0; i < 10000; ++i) {
        // Left out by the bound is not lost to a fault: the caller need not
        // write it elsewhere.
        QVERIFY(log.write(morning.addMSecs(i), flood));
    }
    const QString first = folder + QStringLiteral("/2027-03-01.txt");
    const QStringList lines = linesOf(first);
    QVERIFY2(QFileInfo(first).size() <= 4096 + 200, qPrintable(QString::number(QFileInfo(first).size())));
    QVERIFY(lines.size() > 10);
    // The last line says why the file ends; every other line is whole.
    QVERIFY2(lines.last().contains(QStringLiteral("reached its size bound of 4096 bytes")), qPrintable(lines.last()));
    for (int i = 0; i + 1 < lines.size(); ++i)
        QVERIFY(lines.at(i).endsWith(flood));

    // The next day starts afresh and tells how many lines the day before lost.
    QVERIFY(log.write(morning.addDays(1), QStringLiteral("Debug: next day")));
    const QStringList next = linesOf(folder + QStringLiteral("/2027-03-02.txt"));
    const int leftOut = 10000 - (lines.size() - 1);
    QCOMPARE(next.size(), 2);
    QVERIFY2(next.first().contains(QStringLiteral("Warning: %1 line(s) of the log of 2027-03-01 left out").arg(leftOut)),
             qPrintable(next.first()));
    QVERIFY(next.last().endsWith(QStringLiteral("Debug: next day")));
}

void TestDayLog::peerFloodLeavesTheRecordItsRoom()
{
    qputenv("ZEMBO_TEST", "1");
    qputenv("ZEMBO_LOG_MAX_BYTES", "65536");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("log"));
    DayLog log(folder);
    qunsetenv("ZEMBO_LOG_MAX_BYTES");
    const QDateTime morning(QDate(2027, 3, 1), QTime(8, 0));
    const QString flood = QStringLiteral("Debug: Remote ANALYZE refused: no saved run to analyze");
    QVERIFY(log.takeLeftOutNotice().isEmpty());
    for (int i = 0; i < 5000; ++i)
        QVERIFY(log.write(morning.addMSecs(i), flood, DayLog::Kind::peer));
    // Told once, at the first line left out.
    const QString notice = log.takeLeftOutNotice();
    QVERIFY2(notice.contains(QStringLiteral("2027-03-01")) && notice.contains(QStringLiteral("remote-control")),
             qPrintable(notice));
    // The program's record after the flood, and more flood between.
    const QStringList record = {QStringLiteral("Debug: Run START"), QStringLiteral("Debug: Run STOP"),
                                QStringLiteral("Debug: Run data exported to CSV: \"/x.csv\"")};
    // Forty rounds fit the record's part of the bound (an eighth).
    for (int n = 0; n < 40; ++n) {
        for (const QString& line : record) {
            QVERIFY(log.write(morning.addSecs(10 + n), line));
            QVERIFY(log.write(morning.addSecs(10 + n), flood, DayLog::Kind::peer));
        }
    }
    QVERIFY(log.takeLeftOutNotice().isEmpty());
    const QString path = folder + QStringLiteral("/2027-03-01.txt");
    const QStringList lines = linesOf(path);
    QVERIFY(QFileInfo(path).size() <= 65536 + 200);
    QCOMPARE(lines.filter(QStringLiteral("Debug: Run START")).size(), 40);
    QCOMPARE(lines.filter(QStringLiteral("exported to CSV")).size(), 40);
    // The peers' lines stopped at their share, which the file says once.
    QCOMPARE(lines.filter(QStringLiteral("the share of remote-control clients")).size(), 1);
    const int floodLines = lines.filter(flood).size();
    QVERIFY(floodLines > 100 && floodLines < 5000);
    QVERIFY(QFileInfo(path).size() <= 65536 - 65536 / 8 + 40 * 150 + 300);

    // Once the record itself fills the bound, it stops too; the next day
    // counts both.
    const QString own = QStringLiteral("Debug: a runaway of the program's own") + QString(60, QLatin1Char('.'));
    for (int i = 0; i < 2000; ++i)
        QVERIFY(log.write(morning.addSecs(200), own));
    QVERIFY(QFileInfo(path).size() <= 65536 + 200);
    QVERIFY(log.write(morning.addDays(1), QStringLiteral("Debug: next day")));
    const QStringList next = linesOf(folder + QStringLiteral("/2027-03-02.txt"));
    const int ownLeftOut = 2000 - linesOf(path).filter(own).size();
    const int peerLeftOut = 5000 + 120 - floodLines;
    QVERIFY2(next.first().contains(QStringLiteral("%1 line(s) of the log of 2027-03-01 left out").arg(ownLeftOut + peerLeftOut))
                 && next.first().contains(QStringLiteral("%1 of them about remote-control clients").arg(peerLeftOut)),
             qPrintable(next.first()));
}

void TestDayLog::aBoundedNumberOfDaysIsKept()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("log"));
    QVERIFY(QDir().mkpath(folder));
    QStringList names;
    for (QDate date(2027, 1, 1); names.size() < DayLog::keptDays + 9; date = date.addDays(1))
        names.append(date.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(".txt"));
    // Not day files: never touched.
    const QStringList others = {QStringLiteral("notes.txt"), QStringLiteral("2027-13-45.txt"),
                                QStringLiteral("2026-01-01.txt.bak")};
    for (const QString& name : names + others) {
        QFile file(QDir(folder).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    DayLog log(folder);
    // The clock set back behind the days written: today's file stays among
    // the newest of the others.
    QVERIFY(log.write(QDateTime(QDate(2026, 6, 1), QTime(9, 0)), QStringLiteral("Debug: clock set back")));
    QStringList kept = names.mid(names.size() - (DayLog::keptDays - 1));
    kept << QStringLiteral("2026-06-01.txt") << others;
    kept.sort();
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), kept);
    // Each new day removes the oldest beyond the bound.
    QVERIFY(log.write(QDateTime(QDate(2027, 6, 1), QTime(9, 0)), QStringLiteral("Debug: a new day")));
    const QStringList days = QDir(folder).entryList({QStringLiteral("20*-*-*.txt")}, QDir::Files, QDir::Name);
    QCOMPARE(days.size(), DayLog::keptDays + 1); // the invalid date's name stays
    QVERIFY(days.contains(QStringLiteral("2027-06-01.txt")));
    QVERIFY(!days.contains(QStringLiteral("2026-06-01.txt")));
}

QTEST_GUILESS_MAIN(TestDayLog)
#include "tst_day_log.moc"
