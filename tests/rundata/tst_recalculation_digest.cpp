// The recalculation of a full-rate run gives the same bytes whatever its
// work is shared out as: every vector and the decoded pulses of a run the
// test makes itself (its records and arrival marks on their own clock, so
// the file is the same on any machine), digested at both analysis rates and
// held against the digests this calculation has always given. A change to
// how the calculation is scheduled, its buffers or its threads must leave
// them as they are; a change to what it computes changes them here, on
// purpose and said so.
#include "PoolJobs.h"
#include "RunData.h"
#include "RunDataTestSupport.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"

#include <QTemporaryDir>
#include <QTest>

class TestRecalculationDigest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameBytesHoweverShared_data();
    void sameBytesHoweverShared();

private:
    QTemporaryDir folder;
    QString file;
    RunDataTest::Options options;
    SettingsFixture* settings = nullptr;
    RunFileTest::Database* database = nullptr;
};

void TestRecalculationDigest::initTestCase()
{
    RunFileTest::prepareProcess();
    settings = new SettingsFixture(3);
    QVERIFY(settings->start());
    database = new RunFileTest::Database(folder.filePath(QStringLiteral("projects2.db")));
    RunAnalysisOptions::install(&options);
    file = folder.filePath(QStringLiteral("run-30s.h5"));
    QVERIFY(RunDataTest::writeFullRateRun(file, 30, true));
}

void TestRecalculationDigest::sameBytesHoweverShared_data()
{
    QTest::addColumn<int>("rate");
    QTest::addColumn<QByteArray>("poolThreads");
    QTest::addColumn<QByteArray>("digest");
    // One pool thread: every job in turn, the waiting thread taking those no
    // pool thread has; three: the jobs side by side with helpers.
    for (const char* threads : {"1", "3"}) {
        QTest::addRow("500 Hz, %s pool threads", threads) << 500 << QByteArray(threads) << QByteArray("a047147c0cdfaef5");
        QTest::addRow("1000 Hz, %s pool threads", threads) << 1000 << QByteArray(threads) << QByteArray("9e196e057d1c75f5");
    }
}

void TestRecalculationDigest::sameBytesHoweverShared()
{
    QFETCH(int, rate);
    QFETCH(QByteArray, poolThreads);
    QFETCH(QByteArray, digest);
    qputenv("ZEMBO_POOL_THREADS", poolThreads);
    options.rate = rate;
    RunData run(file, true);
    QCOMPARE(run.openFile(), 0);
    // Loaded for a calculation: the rollers' jobs start while the load goes on.
    QCOMPARE(run.loadAll(RunData::LoadFollowedBy::calculation), 0);
    QCOMPARE(run.calculateAll(false), 0);
    const RunDataTest::Kept first = RunDataTest::keptBy(run);
    QCOMPARE(first.digest, digest);
    // Recalculated whole after a setting of an input without records
    // changed: from the records read again, the same bytes.
    run.updateSettingValue(DynoSettingId_freqInputFilter,
                           run.getSettingValueDouble(DynoSettingId_freqInputFilter, 5, 0.0) + 1.0, 5);
    QCOMPARE(run.calculateAll(false), 0);
    QCOMPARE(RunDataTest::keptBy(run).digest, digest);
    qunsetenv("ZEMBO_POOL_THREADS");
}

QTEST_MAIN(TestRecalculationDigest)
#include "tst_recalculation_digest.moc"
