// The notice of records lost on a stalled link: gaps that several tables
// report for one stall count once, separate stalls add up, and a run without
// gaps says nothing.
#include "LostRecordsNotice.h"

#include <QTest>

#include <cmath>

Q_DECLARE_METATYPE(TimeGap)

class TestLostRecordsNotice : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void summary_data();
    void summary();
    void message();
};

namespace {

TimeGap gap(int table, double endsAt, double seconds, double resolution = 0.0, double earlier = 0.0,
            double later = 0.0)
{
    TimeGap g;
    g.table = table;
    g.time = endsAt;
    g.seconds = seconds;
    g.resolution = resolution;
    g.earlierSeconds = earlier;
    g.uncertainSeconds = later;
    return g;
}

} // namespace

void TestLostRecordsNotice::summary_data()
{
    QTest::addColumn<QList<TimeGap>>("gaps");
    QTest::addColumn<int>("places");
    QTest::addColumn<double>("milliseconds");
    QTest::addColumn<double>("longest");
    QTest::newRow("none") << QList<TimeGap>{} << 0 << 0.0 << 0.0;
    // Speed and load cell lose the same 300 ms.
    QTest::newRow("one stall, two tables") << QList<TimeGap>{gap(1, 4.3, 0.3), gap(7, 4.3, 0.3)} << 1 << 300.0 << 300.0;
    // The tables' records end a little apart: one loss, as long as each
    // table saw it, not the stretch both cover.
    QTest::newRow("overlapping") << QList<TimeGap>{gap(7, 4.31, 0.3), gap(1, 4.3, 0.3)} << 1 << 300.0 << 300.0;
    // The link lost 60 ms: a 10 Hz table loses a whole record of 100 ms
    // that ends later, a 500 Hz one 60 ms in whole records. The loss is told
    // as the tables that measure it finest saw it.
    QTest::newRow("one drop, a table of whole records")
        << QList<TimeGap>{gap(1, 2.060, 0.0601), gap(3, 2.060, 0.060, 0.002), gap(9, 2.100, 0.1, 0.1)} << 1 << 60.1
        << 60.1;
    // Words held back on the link: each table's 30 ms loss lies somewhere
    // in the stretch its held records open, the speed put the two roller
    // inputs' apart, and the 10 Hz table lost a record of 100 ms. One loss
    // of about 30 ms (a recorded run told "164 ms" of it).
    QTest::newRow("one loss among held records")
        << QList<TimeGap>{gap(9, 1.600, 0.1, 0.1, 0.0, 0.124), gap(3, 1.578, 0.032, 0.002, 0.0, 0.200),
                          gap(1, 1.679, 0.0319, 0.0, 0.101, 0.109), gap(2, 1.781, 0.0316, 0.0, 0.204, 0.006)}
        << 1 << 31.9 << 31.9;
    QTest::newRow("two stalls") << QList<TimeGap>{gap(1, 4.3, 0.3), gap(1, 8.1, 0.1), gap(7, 4.3, 0.3)} << 2 << 400.0
                                << 300.0;
    // One stall that lost its words in three bites, the words between them
    // came through: one place, the bites' time lost (not the stretch).
    QTest::newRow("one stall in pieces") << QList<TimeGap>{gap(1, 4.010, 0.004), gap(1, 4.040, 0.009),
                                                           gap(1, 4.080, 0.014), gap(7, 4.080, 0.014)}
                                         << 1 << 27.0 << 27.0;
    QTest::newRow("pieces and another stall") << QList<TimeGap>{gap(1, 4.010, 0.004), gap(1, 4.040, 0.009),
                                                                gap(1, 8.1, 0.1)}
                                              << 2 << 113.0 << 100.0;
}

void TestLostRecordsNotice::summary()
{
    QFETCH(QList<TimeGap>, gaps);
    QFETCH(int, places);
    QFETCH(double, milliseconds);
    QFETCH(double, longest);
    const LostRecordsNotice::Summary s = LostRecordsNotice::summarize(gaps);
    QCOMPARE(s.places, places);
    QVERIFY2(std::abs(s.seconds * 1000.0 - milliseconds) < 1e-6, qPrintable(QString::number(s.seconds)));
    QVERIFY2(std::abs(s.longest * 1000.0 - longest) < 1e-6, qPrintable(QString::number(s.longest)));
    QCOMPARE(LostRecordsNotice::text(QStringLiteral("run"), gaps).isEmpty(), places == 0);
}

void TestLostRecordsNotice::message()
{
    const QString one = LostRecordsNotice::text(QStringLiteral("Golf_3"), {gap(1, 4.3, 0.3), gap(7, 4.3, 0.3)});
    QVERIFY2(one.contains(QStringLiteral("Run Golf_3: 300 ms of records were lost")), qPrintable(one));
    const QString two =
        LostRecordsNotice::text(QStringLiteral("Golf_3"), {gap(1, 4.3, 0.3), gap(1, 8.1, 0.1)});
    QVERIFY2(two.contains(QStringLiteral("400 ms of records were lost in 2 places")), qPrintable(two));
    QVERIFY2(two.contains(QStringLiteral("the longest 300 ms at 4.0 s")), qPrintable(two));
    // Where it was, and what it left unknown: nothing where the curves were
    // bridged (a busy board's few milliseconds), else the stretches the
    // recalculation left unknown, merged where they meet; no claim of a
    // gap of a fixed length (a 30 ms loss may leave a second unknown).
    const QString bridged = LostRecordsNotice::text(QStringLiteral("Golf_3"), {gap(1, 4.03, 0.03)});
    QVERIFY2(bridged.contains(QStringLiteral("30 ms of records were lost at 4.0 s")), qPrintable(bridged));
    QVERIFY2(bridged.contains(QStringLiteral("the curves are bridged")), qPrintable(bridged));
    QVERIFY2(!bridged.contains(QStringLiteral("no data")), qPrintable(bridged));
    const QString unknown = LostRecordsNotice::text(QStringLiteral("Golf_3"), {gap(1, 4.03, 0.03), gap(1, 7.5, 0.3)},
                                                    {{3.8, 5.0}, {3.9, 5.1}, {7.0, 7.9}});
    QVERIFY2(unknown.contains(QStringLiteral("the acceleration and the power are unknown from 3.8 to 5.1 s and "
                                             "from 7.0 to 7.9 s")),
             qPrintable(unknown));
    QVERIFY2(!unknown.contains(QStringLiteral("bridged")), qPrintable(unknown));
    QVERIFY2(!unknown.contains(QStringLiteral("peak")), qPrintable(unknown));
    // Peaks that may lie inside an unknown stretch are named; with nothing
    // left unknown no peak is suspect.
    const QStringList beside{QStringLiteral("engine power"), QStringLiteral("wheel power")};
    const QString suspect = LostRecordsNotice::text(QStringLiteral("Golf_3"), {gap(1, 7.5, 0.3)}, {{7.0, 7.9}}, beside);
    QVERIFY2(suspect.contains(QStringLiteral("The peak of engine power and wheel power may lie inside an unknown "
                                             "stretch: the curve beside it comes that near.")),
             qPrintable(suspect));
    const QString none = LostRecordsNotice::text(QStringLiteral("Golf_3"), {gap(1, 4.03, 0.03)}, {}, beside);
    QVERIFY2(!none.contains(QStringLiteral("peak")), qPrintable(none));
}

QTEST_MAIN(TestLostRecordsNotice)
#include "tst_lost_records_notice.moc"
