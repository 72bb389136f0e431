// The day log over midnight: each day's lines in that day's file, each line
// with its date, and a folder that cannot take a file says so per line.
#include "lib/DayLog.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDayLog : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void newFileAtMidnight();
    void unwritableFolderReportsLostLines();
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

QTEST_GUILESS_MAIN(TestDayLog)
#include "tst_day_log.moc"
