// Pulse words lost on a stalled link: a roller braking at a steady 5 rad/s²
// is recorded through the real writer on a clock of the test's own, its
// words delivered in 1 ms blocks. 300 ms of words never reach the writer
// (lost), and a later 100 ms arrive late in one block (a stall without loss).
// The recalculated speed must stay on the braking line after the gap, the
// gap must be found once with its length, and the late block must not count
// as one. The same file without the arrival marks (as a file of an earlier
// version) shows the shift the marks remove.
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "LogWriter.h"
#include "RunData.h"
#include "RunDataTestSupport.h"
#include "RunFileTestSupport.h"
#include "RunStopInputs.h"
#include "SettingsFixture.h"
#include "VectorChannel.h"

#include <QTemporaryDir>
#include <QTest>

#include <cmath>

namespace {

constexpr double kClock = 32000000.0;
constexpr int kPerRotation = 60;
constexpr double kSeconds = 10.0;
constexpr double kLostFrom = 4.0;
constexpr double kLostTo = 4.3;
constexpr double kLateFrom = 6.0;
constexpr double kLateTo = 6.1;

qint64 g_nowUs = 0;
qint64 testClockUs()
{
    return g_nowUs;
}

double omega(double t)
{
    return 60.0 - 5.0 * t;
}

void set(DynoSettingId id, int channel, const QVariant& value)
{
    if (DynoSetting* setting = theDynoSettings->getSetting(id, channel))
        setting->setValue(value);
}

} // namespace

class TestPulseGaps : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lostWordsKeepLaterSamplesInPlace();

private:
    QTemporaryDir folder;
    SettingsFixture* settings = nullptr;
    RunFileTest::Database* database = nullptr;
    RunDataTest::Options options;
    QString file;
};

void TestPulseGaps::initTestCase()
{
    RunFileTest::prepareProcess();
    settings = new SettingsFixture(3);
    QVERIFY(settings->start());
    database = new RunFileTest::Database(folder.filePath(QStringLiteral("projects2.db")));
    RunAnalysisOptions::install(&options);
    for (int input = 0; input < 6; ++input) {
        set(DynoSettingId_freqInputMode, input, 0);
        set(DynoSettingId_freqInputSignalsPerRotation, input, kPerRotation);
        set(DynoSettingId_freqInputMultiplier, input, 1.0);
        set(DynoSettingId_freqInputFilter, input, 20.0);
        set(DynoSettingId_freqInputDiffFilter, input, 5.0);
    }
    set(DynoSettingId_rollerDiameter, 0, 0.5);
    set(DynoSettingId_loadCellA, 0, 0.05);

    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    writer.init();
    QVERIFY(writer.initialized);
    // The pulses of the braking roller: each word is the period that ends at
    // `end`, delivered with the 1 ms block in which it ended.
    writer.newFreqFrame(FreqFrame{0}, 0);
    double end = 0.0;
    int block = 1;
    QList<uint32_t> late;
    while (end < kSeconds) {
        const double f = omega(end) * kPerRotation / (2.0 * M_PI);
        const uint32_t period = uint32_t(std::lround(kClock / f));
        end += period / kClock;
        while (end > block / 1000.0)
            ++block;
        if (end >= kLostFrom && end < kLostTo)
            continue;
        if (end >= kLateFrom && end < kLateTo) {
            late.append(period);
            continue;
        }
        if (!late.isEmpty()) {
            // The held words arrive with the first block after the stall.
            g_nowUs = 1000000 + qint64(kLateTo * 1e6);
            for (uint32_t held : std::as_const(late))
                writer.newFreqFrame(FreqFrame{held}, 0);
            late.clear();
        }
        g_nowUs = 1000000 + qint64(block) * 1000;
        writer.newFreqFrame(FreqFrame{period}, 0);
    }
    for (int i = 0; i < int(kSeconds * 500); ++i) {
        loadCellFrameV2_t cells{};
        cells.data[0] = 1000.0f;
        writer.newLoadCellFrameV2(cells);
    }
    for (int i = 0; i <= int(kSeconds); ++i) {
        ambientFrame_t ambient{};
        ambient.pressure = 101325.0;
        ambient.temperature = 20.0;
        ambient.humidity = 50.0;
        ambient.timestamp = uint32_t(i * 1000);
        writer.slot_newAmbientFrame(ambient);
    }
    writer.setStopInputs(RunStopInputs::collect());
    QList<double> markers;
    writer.runStopProcedure(markers);
    file = writer.filePath;
}

void TestPulseGaps::cleanupTestCase()
{
    RunAnalysisOptions::install(nullptr);
    delete database;
    delete settings;
}

void TestPulseGaps::lostWordsKeepLaterSamplesInPlace()
{
    RunData run(file, false);
    QCOMPARE(run.openFile(), 0);
    QCOMPARE(run.loadRunInfo(), 0);
    run.updateRunInfoValue(RunListFields::runLength, kSeconds);
    QCOMPARE(run.loadAll(), 0);
    QVERIFY(!run.freqArrivals.isEmpty());
    QCOMPARE(run.calculateAll(false), 0);

    // One gap, where the words went missing, as long as they covered.
    QCOMPARE(run.pulseGaps.size(), 1);
    const PulseGap gap = run.pulseGaps.first();
    QCOMPARE(gap.input, 0);
    QVERIFY2(std::abs(gap.seconds - (kLostTo - kLostFrom)) < 0.005, qPrintable(QString::number(gap.seconds)));
    QVERIFY2(std::abs(gap.time - kLostTo) < 0.005, qPrintable(QString::number(gap.time)));

    // The speed follows the braking before and after the gap, and across the late block.
    const auto speedAt = [&run](double t) {
        const QList<double>& w = run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples();
        return w.value(qsizetype(std::lround(t * RunData::analysisSamplingFrequency())), std::nan(""));
    };
    for (double t : {2.0, 3.8, 4.6, 5.5, 6.05, 7.0, 9.0}) {
        QVERIFY2(std::abs(speedAt(t) - omega(t)) < 0.005 * omega(t),
                 qPrintable(QStringLiteral("%1 rad/s at %2 s, expected %3").arg(speedAt(t)).arg(t).arg(omega(t))));
    }

    // Without the marks every sample after the gap comes 0.3 s early: the
    // speed of 7.3 s shows at 7 s, 1.5 rad/s too slow.
    run.freqArrivals.clear();
    QCOMPARE(run.calculateAll(false), 0);
    QVERIFY(run.pulseGaps.isEmpty());
    QVERIFY2(omega(7.0) - speedAt(7.0) > 1.3, qPrintable(QString::number(speedAt(7.0))));
}

QTEST_MAIN(TestPulseGaps)
#include "tst_pulse_gaps.moc"
