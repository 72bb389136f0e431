// The dyno odometer with a recording link to the controller's user page:
// the labels of reported words, the run's accumulation, the words written
// back at the run end, and counters that wait for words not yet reported.
#include "DynoOdometer.h"
#include "SaveFailureNotice.h"

#include <QTest>

#include <cmath>
#include <limits>

namespace {

struct Write {
    int id;
    uint32_t value;
    bool operator==(const Write& other) const { return id == other.id && value == other.value; }
};

} // namespace

class TestOdometer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void labels_data();
    void labels();
    void trapezoidDistance();
    void runEndWritesWords();
    void peaksOnlyRaise_data();
    void peaksOnlyRaise();
    void runBeforeWordsKnownWaits();
    void conversionsClamp_data();
    void conversionsClamp();
    void badRunValuesAddNothing();
    void commitReadBack_data();
    void commitReadBack();
    void readBackOfAnEarlierCommit_data();
    void readBackOfAnEarlierCommit();
    void unansweredReadBacksStayBounded();

private:
    void reportAll(uint32_t runs, uint32_t seconds, uint32_t metres, uint32_t speed, uint32_t acc, uint32_t dec);
    void endRunOfTwelveSeconds();
    std::unique_ptr<DynoOdometer> odometer;
    QList<int> reads;
    QList<Write> writes;
    int commits = 0;
};

void TestOdometer::init()
{
    reads.clear();
    writes.clear();
    commits = 0;
    odometer = std::make_unique<DynoOdometer>();
    DynoOdometer::Link link;
    link.read = [this](uint8_t id) { reads.append(id); };
    link.write = [this](uint8_t id, uint32_t value) { writes.append({id, value}); };
    link.commit = [this] { ++commits; };
    odometer->setLink(link);
    odometer->init();
}

void TestOdometer::reportAll(uint32_t runs, uint32_t seconds, uint32_t metres, uint32_t speed, uint32_t acc,
                             uint32_t dec)
{
    odometer->slot_userPageData(2, runs);
    odometer->slot_userPageData(3, seconds);
    odometer->slot_userPageData(4, metres);
    odometer->slot_userPageData(5, speed);
    odometer->slot_userPageData(6, acc);
    odometer->slot_userPageData(7, dec);
}

// The words known (10 runs, 3600 s), one run of 12 s ended, and the notices
// collected rather than shown, as while starting: the test reads them.
void TestOdometer::endRunOfTwelveSeconds()
{
    SaveFailureNotice::setPhase(SaveFailureNotice::Phase::Starting);
    SaveFailureNotice::takeFromStart();
    reportAll(10, 3600, 5000, 40, 5000, 6000);
    reads.clear();
    odometer->slot_runFinished(12.0);
}

void TestOdometer::labels_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<uint>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("runs") << 2 << 17u << QStringLiteral("Total run count: 17");
    QTest::newRow("time") << 3 << 3725u << QStringLiteral("Total run time: 1h : 2m : 5s");
    QTest::newRow("distance") << 4 << 123456u << QStringLiteral("Total run distance: 123456 m");
    QTest::newRow("speed") << 5 << 71u << QStringLiteral("Peak road speed: 71 m/s");
    QTest::newRow("acceleration") << 6 << 9810u << QStringLiteral("Peak road acceleration: 9.81 m/s²");
    QTest::newRow("deceleration") << 7 << 12500u << QStringLiteral("Peak road deceleration: 12.5 m/s²");
}

void TestOdometer::labels()
{
    QFETCH(int, id);
    QFETCH(uint, value);
    QFETCH(QString, text);
    // Requested at start-up, shown with placeholders until reported.
    QCOMPARE(reads, QList<int>({2, 3, 4, 5, 6, 7}));
    QVERIFY(odometer->labelText(id).contains(QLatin1Char('%')));
    odometer->slot_userPageData(uchar(id), value);
    QCOMPARE(odometer->labelText(id), text);
    // Ids outside the counters are ignored.
    odometer->slot_userPageData(9, 5);
    QCOMPARE(odometer->word(9), 0u);
}

void TestOdometer::trapezoidDistance()
{
    odometer->runStarted(1000);
    // 10 m/s for 20 s after a first sample 1 s into the run (the start counts as 0 m/s).
    for (qint64 t = 2000; t <= 22000; t += 10)
        odometer->newSpeedInfo(10.0, t);
    QCOMPARE(odometer->runDistance(), 205.0);
    odometer->newAccelerationInfo(3.0);
    odometer->newAccelerationInfo(-12.5);
    odometer->newAccelerationInfo(1.0);
    QCOMPARE(odometer->peakAcceleration(), 3.0);
    QCOMPARE(odometer->peakDeceleration(), -12.5);
    // A new run starts from nothing.
    odometer->runStarted(50000);
    QCOMPARE(odometer->runDistance(), 0.0);
    QCOMPARE(odometer->peakDeceleration(), 0.0);
}

void TestOdometer::runEndWritesWords()
{
    reportAll(10, 3600, 5000, 40, 5000, 6000);
    odometer->runStarted(0);
    odometer->newSpeedInfo(10.0, 10000);
    odometer->newAccelerationInfo(6.0);
    odometer->slot_runFinished(12.7);
    const QList<Write> expected = {{2, 11}, {3, 3612}, {4, 5050}, {5, 40}, {6, 6000}, {7, 6000}};
    QCOMPARE(writes.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        QCOMPARE(writes.at(i).id, expected.at(i).id);
        QCOMPARE(writes.at(i).value, expected.at(i).value);
    }
    QCOMPARE(commits, 1);
    QCOMPARE(odometer->labelText(2), QStringLiteral("Total run count: 11"));
    QCOMPARE(odometer->getRunTime(), 3612.0);
    QCOMPARE(odometer->getTotalRunDistance(), 5050.0);
}

void TestOdometer::peaksOnlyRaise_data()
{
    QTest::addColumn<uint>("stored");
    QTest::addColumn<uint>("after");
    QTest::newRow("below") << 12000u << 12500u;
    QTest::newRow("above") << 13000u << 13000u;
}

void TestOdometer::peaksOnlyRaise()
{
    QFETCH(uint, stored);
    QFETCH(uint, after);
    reportAll(0, 0, 0, 0, 0, stored);
    odometer->runStarted(0);
    odometer->newAccelerationInfo(-12.5);
    odometer->slot_runFinished(1.0);
    QCOMPARE(odometer->word(7), after);
}

void TestOdometer::runBeforeWordsKnownWaits()
{
    // Only some words reported when the run ends: nothing is written back,
    // zeros would wipe the lifetime counters.
    odometer->slot_userPageData(2, 100);
    odometer->slot_userPageData(4, 90000);
    odometer->runStarted(0);
    odometer->newSpeedInfo(20.0, 10000);
    odometer->slot_runFinished(10.0);
    QVERIFY(writes.isEmpty());
    QCOMPARE(commits, 0);
    QVERIFY(odometer->hasPendingRuns());
    // A second run before the page arrives adds to the same pending counters.
    odometer->runStarted(20000);
    odometer->newSpeedInfo(10.0, 30000);
    odometer->slot_runFinished(5.0);
    QVERIFY(writes.isEmpty());

    odometer->slot_userPageData(3, 7200);
    odometer->slot_userPageData(5, 30);
    odometer->slot_userPageData(6, 1000);
    QVERIFY(writes.isEmpty());
    odometer->slot_userPageData(7, 0xFFFFFFFFu); // never written: counts as 0
    QVERIFY(!odometer->hasPendingRuns());
    QCOMPARE(commits, 1);
    QCOMPARE(odometer->word(2), 102u);
    QCOMPARE(odometer->word(3), 7215u);
    QCOMPARE(odometer->word(4), 90000u + 100u + 50u);
    QCOMPARE(odometer->word(7), 0u);
}

void TestOdometer::conversionsClamp_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<uint>("word");
    QTest::newRow("truncates") << 12.9 << 12u;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0u;
    QTest::newRow("negative") << -5.0 << 0u;
    QTest::newRow("infinite") << std::numeric_limits<double>::infinity() << 4294967295u;
    QTest::newRow("too large") << 5e9 << 4294967295u;
}

void TestOdometer::conversionsClamp()
{
    QFETCH(double, value);
    QFETCH(uint, word);
    QCOMPARE(DynoOdometer::toWord(value), word);
}

void TestOdometer::badRunValuesAddNothing()
{
    reportAll(4294967295u - 1, 4294967200u, 1000, 0, 0, 0);
    odometer->runStarted(10000);
    // Backwards samples give a negative distance.
    odometer->newSpeedInfo(-5.0, 20000);
    odometer->slot_runFinished(std::numeric_limits<double>::quiet_NaN());
    QCOMPARE(odometer->word(2), 4294967295u);
    QCOMPARE(odometer->word(3), 4294967200u);
    QCOMPARE(odometer->word(4), 1000u);
    // Counters at their limit stay there instead of wrapping to 0.
    odometer->runStarted(0);
    odometer->slot_runFinished(1000.0);
    QCOMPARE(odometer->word(2), 4294967295u);
    QCOMPARE(odometer->word(3), 4294967295u);
}

void TestOdometer::commitReadBack_data()
{
    QTest::addColumn<uint>("runsReadBack");
    QTest::addColumn<bool>("told");
    QTest::newRow("stored") << 11u << false;
    QTest::newRow("the controller kept the old count") << 10u << true;
}

void TestOdometer::commitReadBack()
{
    QFETCH(uint, runsReadBack);
    QFETCH(bool, told);
    endRunOfTwelveSeconds();
    QCOMPARE(commits, 1);
    QCOMPARE(reads, (QList<int>{2, 3, 4, 5, 6, 7}));
    reportAll(runsReadBack, 3612, 5000, 40, 5000, 6000);
    const QString notice = SaveFailureNotice::takeFromStart();
    SaveFailureNotice::setPhase(SaveFailureNotice::Phase::Running);
    QCOMPARE(!notice.isEmpty(), told);
    if (told)
        QVERIFY2(notice.contains(QStringLiteral("Total run count")), qPrintable(notice));
    // What was written stays the count, read back or not.
    QCOMPARE(odometer->labelText(2), QStringLiteral("Total run count: 11"));
}

// Two runs end before the first read-back is answered (a slow link): the
// answers of the first read-back come in order, each from the page as it was
// then, and only a value no commit since its question wrote is a failure.
void TestOdometer::readBackOfAnEarlierCommit_data()
{
    QTest::addColumn<uint>("firstAnswer");  // run count of the first read-back
    QTest::addColumn<uint>("secondAnswer"); // and of the second
    QTest::addColumn<bool>("told");
    QTest::addColumn<int>("lostWord"); // an answer of the first read-back the link lost; 0: none
    QTest::newRow("first read before the second write") << 11u << 12u << false << 0;
    QTest::newRow("both read after the second write") << 12u << 12u << false << 0;
    QTest::newRow("second commit not stored") << 11u << 11u << true << 0;
    QTest::newRow("neither stored") << 10u << 10u << true << 0;
    QTest::newRow("first answer lost") << 11u << 12u << false << 2;
    QTest::newRow("last answer lost, second commit not stored") << 11u << 11u << true << 7;
    QTest::newRow("last answer lost, stored") << 11u << 12u << false << 7;
    // The first read-back saw the old page; the second, the last commit stored.
    QTest::newRow("last answer lost, first not stored") << 10u << 12u << false << 7;
}

void TestOdometer::readBackOfAnEarlierCommit()
{
    QFETCH(uint, firstAnswer);
    QFETCH(uint, secondAnswer);
    QFETCH(bool, told);
    QFETCH(int, lostWord);
    endRunOfTwelveSeconds();
    odometer->slot_runFinished(10.0);
    QCOMPARE(commits, 2);
    QCOMPARE(reads.size(), 12);
    // The run time as each state of the page holds it.
    const auto seconds = [](uint runs) { return runs == 12u ? 3622u : runs == 11u ? 3612u : 3600u; };
    const uint32_t first[] = {firstAnswer, seconds(firstAnswer), 5000, 40, 5000, 6000};
    for (int id = DynoOdometer::firstWord; id <= DynoOdometer::lastWord; ++id) {
        if (id != lostWord)
            odometer->slot_userPageData(uchar(id), first[id - DynoOdometer::firstWord]);
    }
    const QString early = SaveFailureNotice::takeFromStart();
    reportAll(secondAnswer, seconds(secondAnswer), 5000, 40, 5000, 6000);
    const QString notice = SaveFailureNotice::takeFromStart();
    SaveFailureNotice::setPhase(SaveFailureNotice::Phase::Running);
    // Told once, for the page as the last commit left it.
    QVERIFY2(early.isEmpty(), qPrintable(early));
    QCOMPARE(!notice.isEmpty(), told);
    if (told)
        QVERIFY2(notice.contains(QStringLiteral("Total run count, Total run time")), qPrintable(notice));
    QCOMPARE(odometer->labelText(2), QStringLiteral("Total run count: 12"));
}

// Read-backs nobody answers: a link without reads (a tool, a test) asks
// none; a controller that never answers leaves a few commits' questions, not
// one more set per run for the whole session.
void TestOdometer::unansweredReadBacksStayBounded()
{
    for (const bool reading : {false, true}) {
        odometer = std::make_unique<DynoOdometer>();
        DynoOdometer::Link link;
        if (reading)
            link.read = [this](uint8_t id) { reads.append(id); };
        link.write = [this](uint8_t id, uint32_t value) { writes.append({id, value}); };
        link.commit = [this] { ++commits; };
        odometer->setLink(link);
        odometer->init();
        reportAll(10, 3600, 5000, 40, 5000, 6000);
        commits = 0;
        reads.clear();
        for (int run = 0; run < 200; ++run)
            odometer->slot_runFinished(1.0);
        QCOMPARE(commits, 200);
        QCOMPARE(reads.size(), reading ? 200 * 6 : 0);
        const int waiting = odometer->readBacksWaiting();
        if (!reading)
            QCOMPARE(waiting, 0);
        else
            QVERIFY2(waiting > 0 && waiting <= 8 * 6, qPrintable(QString::number(waiting)));
        // The counters themselves are unaffected.
        QCOMPARE(odometer->labelText(2), QStringLiteral("Total run count: 210"));
    }
}

QTEST_MAIN(TestOdometer)
#include "tst_odometer.moc"
