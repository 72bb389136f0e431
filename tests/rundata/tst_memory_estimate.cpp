// The memory check against the memory a calculation really takes: the 600 s
// full-rate run of the recalculation benchmark is loaded and calculated at two
// analysis rates in this process, with the program's own allocator set-up,
// and the estimate is held against the growth of the resident size at its
// peak (Linux). The first calculation (with the loading before it), a
// recalculation after a changed setting and one after another correction
// standard must each be estimated within a quarter of their peak. The run
// records constants in several tables and one table twice over, so the first
// estimate must know from the records which lists come out alike.
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "ProcessMemory.h"
#include "RunData.h"
#include "RunDataTestSupport.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"
#include "lib/AllocatorTuning.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include <malloc.h>

namespace {

void set(DynoSettingId id, int channel, const QVariant& value)
{
    if (DynoSetting* setting = theDynoSettings->getSetting(id, channel))
        setting->setValue(value);
}

} // namespace

class TestMemoryEstimate : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void estimateMatchesThePeak_data();
    void estimateMatchesThePeak();

private:
    QTemporaryDir folder;
    SettingsFixture* settings = nullptr;
    RunFileTest::Database* database = nullptr;
    RunDataTest::Options options;
    QString file;
};

void TestMemoryEstimate::initTestCase()
{
#if defined(ZEMBO_SANITIZER_ADDRESS) || defined(ZEMBO_SANITIZER_THREAD)
    // The sanitizers keep shadow memory beside every block and hold freed
    // blocks back for a while, under an allocator of their own: the resident
    // peak is then theirs, not the one the estimate stands for.
    QSKIP("the resident peak under a sanitizer is not the program's");
#endif
    const QString shared = qEnvironmentVariable("ZEMBO_BUILD_DIR") + QStringLiteral("/bench-cache/run-600s.h5");
    if (!QFileInfo::exists(shared))
        QSKIP("the long run is made by the make_long_run test");
    // A copy of its own: other tests open the shared file at the same time,
    // and a file that another process holds open cannot be opened for
    // writing (the loaded-run test then failed to load it).
    file = folder.filePath(QStringLiteral("run-600s.h5"));
    QVERIFY(QFile::copy(shared, file));
    if (ProcessMemory::statusKiB("VmHWM") < 0 || !ProcessMemory::resetPeak())
        QSKIP("no peak resident size to measure here");
    RunFileTest::prepareProcess();
    settings = new SettingsFixture(3);
    QVERIFY(settings->start());
    database = new RunFileTest::Database(folder.filePath(QStringLiteral("projects2.db")));
    RunAnalysisOptions::install(&options);
    // The set-up the run was recorded with.
    for (int input = 0; input < 6; ++input) {
        set(DynoSettingId_freqInputMode, input, 0);
        set(DynoSettingId_freqInputSignalsPerRotation, input, 60);
    }
    set(DynoSettingId_rollerDiameter, 0, 0.5);
    set(DynoSettingId_inertia, 0, 10.0);
    set(DynoSettingId_loadCellA, 0, 50000.0);
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "1000000");
}

void TestMemoryEstimate::cleanupTestCase()
{
    qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
    RunAnalysisOptions::install(nullptr);
    delete database;
    delete settings;
}

void TestMemoryEstimate::estimateMatchesThePeak_data()
{
    QTest::addColumn<int>("rate");
    QTest::newRow("500 Hz") << 500;
    QTest::newRow("1000 Hz") << 1000;
}

void TestMemoryEstimate::estimateMatchesThePeak()
{
    QFETCH(int, rate);
    options.rate = rate;
    // The same calculation peaks up to a third apart from try to try: with
    // how the pool's jobs met the waiting thread and the allocator's arenas
    // (1000 Hz, a changed setting: 277 MiB with seven pool threads on a quiet
    // machine, 345 MiB with one, 304 MiB with eight busy loops beside it). So
    // a quarter either side of one machine's peak is the benchmark's figure
    // to hold; here the estimate must not fall a quarter below the peak (a run
    // that does not fit would be let through) nor ask half as much again as
    // the largest peak of a few tries (a run that fits would be refused).
    const auto within = [](quint64 estimate, double peak) {
        return double(estimate) >= 0.75 * peak && double(estimate) <= 1.5 * peak;
    };
    constexpr int tries = 3;

    // Loading and the first calculation, from before the run is made.
    std::unique_ptr<RunData> run;
    quint64 first = 0;
    double firstPeak = 0.0;
    for (int t = 0; t < tries; ++t) {
        run.reset();
        malloc_trim(0);
        const long base = ProcessMemory::statusKiB("VmRSS");
        QVERIFY(ProcessMemory::resetPeak());
        run = std::make_unique<RunData>(file, true);
        QCOMPARE(run->openFile(), 0);
        QCOMPARE(run->loadAll(), 0);
        first = run->requiredMemoryMiB();
        QCOMPARE(run->calculateAll(false), 0);
        firstPeak = std::max(firstPeak, (ProcessMemory::statusKiB("VmHWM") - base) / 1024.0);
    }

    // A changed setting recalculates the run whole; what the run holds is
    // part of its peak (the check counts it as available).
    quint64 whole = 0;
    double wholePeak = 0.0;
    for (int t = 0; t < tries; ++t) {
        run->updateSettingValue(DynoSettingId_freqInputFilter,
                                run->getSettingValueDouble(DynoSettingId_freqInputFilter, 5, 0.0) + 1.0, 5);
        QVERIFY(!run->keepsRecordSteps());
        malloc_trim(0);
        const long held = ProcessMemory::statusKiB("VmRSS") - long(run->heldMiB() * 1024);
        whole = std::max(run->requiredMemoryMiB(),
                         run->heldMiB() + run->frames.releasedBytes(FrameVectors::allTables) / 1048576);
        QVERIFY(ProcessMemory::resetPeak());
        QCOMPARE(run->calculateAll(false), 0);
        wholePeak = std::max(wholePeak, (ProcessMemory::statusKiB("VmHWM") - held) / 1024.0);
    }

    // Another correction standard keeps the vectors made of the records.
    quint64 kept = 0;
    double keptPeak = 0.0;
    for (int t = 0; t < tries; ++t) {
        options.standard = options.standard == 1 ? 2 : 1;
        QVERIFY(run->keepsRecordSteps());
        malloc_trim(0);
        const long held = ProcessMemory::statusKiB("VmRSS") - long(run->heldMiB() * 1024);
        kept = run->requiredMemoryMiB();
        QVERIFY(ProcessMemory::resetPeak());
        QCOMPARE(run->calculateAll(false), 0);
        keptPeak = std::max(keptPeak, (ProcessMemory::statusKiB("VmHWM") - held) / 1024.0);
    }
    qInfo("%d Hz, estimate / largest peak MiB: first %llu / %.0f, whole %llu / %.0f, kept %llu / %.0f", rate,
          static_cast<unsigned long long>(first), firstPeak, static_cast<unsigned long long>(whole), wholePeak,
          static_cast<unsigned long long>(kept), keptPeak);
    QVERIFY2(within(first, firstPeak),
             qPrintable(QStringLiteral("first: estimate %1 MiB, peak %2 MiB").arg(first).arg(firstPeak)));
    QVERIFY2(within(whole, wholePeak),
             qPrintable(QStringLiteral("whole: estimate %1 MiB, peak %2 MiB").arg(whole).arg(wholePeak)));
    QVERIFY2(within(kept, keptPeak),
             qPrintable(QStringLiteral("kept: estimate %1 MiB, peak %2 MiB").arg(kept).arg(keptPeak)));
}

int main(int argc, char** argv)
{
    // The program's own allocator set-up: the peak depends on it.
    AllocatorTuning::restartTunedIfNeeded(argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    TestMemoryEstimate test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_memory_estimate.moc"
