// Records lost on a stalled link: a roller braking at a steady 5 rad/s² and
// a rising load cell are recorded through the real writer on a clock of the
// test's own, delivered in 1 ms blocks. 300 ms of records never reach the
// writer (lost), and a later 100 ms arrive late in one block (a stall without
// loss). The recalculated speed and load cell must stay on their lines after
// the gap, the gap must be found once per table with its length, and the late
// block must not count as one. The same file without the arrival marks (as a
// file of an earlier version) shows the shift the marks remove.
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "FreqFrameDecoding.h"
#include "IIR4.h"
#include "LogCapture.h"
#include "LogWriter.h"
#include "LossPlace.h"
#include "RecordArrival.h"
#include "ProjectEnumerations.h"
#include "RunData.h"
#include "RecordingAnswerer.h"
#include "RunDataHooks.h"
#include "RunFile.h"
#include "RunFileReadNotice.h"
#include "RunDataTestSupport.h"
#include "RunFileTestSupport.h"
#include "RunStopInputs.h"
#include "SettingsFixture.h"
#include "VariableSamplingIIR.h"
#include "VectorChannel.h"
#include "WordGapWatch.h"
#include "ChannelSetup.h"
#include "ContinousDoubleRollingAverage.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QHash>
#include <QTest>
#include <QDoubleSpinBox>
#include <QFormLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <utility>

namespace {

constexpr double kClock = 32000000.0;
constexpr int kPerRotation = 60;
constexpr double kSeconds = 10.0;
constexpr double kLostFrom = 4.0;
constexpr double kLostTo = 4.3;
constexpr double kLateFrom = 6.0;
constexpr double kLateTo = 6.1;
// The load cell's signal, a fraction of its converter's full scale (1/128 at
// the amplifier's default gain of 128), and its gain in N·m per unit of it:
// 50 N·m.
constexpr float kCellSignal = 1000.0f / 1048576.0f;
constexpr double kCellGain = 0.05 * 1048576.0;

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

// Opens the run's file, gives the run its length and loads it whole.
bool loadWhole(RunData& run, double seconds)
{
    if (run.openFile() != 0 || run.loadRunInfo() != 0)
        return false;
    run.updateRunInfoValue(RunListFields::runLength, seconds);
    return run.loadAll() == 0;
}

// Equal to the bit, NaN included.
bool sameBits(const QList<double>& a, const QList<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(double)) == 0;
}

// Every vector of a calculated run by its group and place, as doubles.
using RunVectors = QMap<std::pair<int, int>, QList<double>>;
RunVectors vectorsOf(const RunData& run)
{
    RunVectors all;
    for (auto group = run.vectorChannels.cbegin(); group != run.vectorChannels.cend(); ++group) {
        for (int i = 0; i < group.value().size(); ++i) {
            if (const VectorChannel* vector = group.value().at(i))
                vector->copySamplesTo(&all[{group.key(), i}]);
        }
    }
    return all;
}

// The first vector that differs between the two, or an empty text.
QString firstDifference(const RunVectors& a, const RunVectors& b)
{
    if (a.keys() != b.keys())
        return QStringLiteral("the runs hold other vectors");
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        if (!sameBits(it.value(), b.value(it.key())))
            return QStringLiteral("group %1, vector %2").arg(it.key().first).arg(it.key().second);
    }
    return QString();
}

// Ambient records once a second over the run's `seconds`, then its STOP.
void finishRun(LogWriter& writer, double seconds)
{
    for (int i = 0; i <= int(seconds); ++i) {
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
}

} // namespace

class TestLostRecords : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void lostWordsKeepLaterSamplesInPlace();
    void gridFromWordsMatchesStoredPulses();
    void gridFromWordsOfEveryKind_data();
    void gridFromWordsOfEveryKind();
    void pulseCountWordsOnTheirRate();
    void loadCellWordsThatAreNoNumberLeftOut();
    void gapPlacedAtTheStall_data();
    void gapPlacedAtTheStall();
    void gapsOfCloseSteps_data();
    void gapsOfCloseSteps();
    void gapsOfWholeRecords();
    void jitterAtTheEndIsNoLoss_data();
    void jitterAtTheEndIsNoLoss();
    void gapsInCaptureWords_data();
    void gapsInCaptureWords();
    void liveAndRecalculatedBridgeAlike_data();
    void liveAndRecalculatedBridgeAlike();
    void lossAmongHeldWordsOpenOnlyWhereSpeedAllows();
    void noPowerFromAcrossLostWords_data();
    void noPowerFromAcrossLostWords();
    void lossPlacedByEveryInput_data();
    void lossPlacedByEveryInput();
    void ambientHoldsOverTheWholeRun_data();
    void ambientHoldsOverTheWholeRun();
    void lossModelFitOnlyWhereSomeoneAnswers();
    void freedWhileCalculating();
    void recordsReadAgainFromTheFile();
    void anotherRunsFileIsNotUsed();
    void memoryRefusalKeepsTheRun();
    void speedFilteredWhileLoading_data();
    void speedFilteredWhileLoading();
    void speedFilteredWhileLoadingGoesWithTheLoad();
    void loadRefusedForMemoryOpensNoBox();
    void anotherStandardReadsOnlyTheAmbient();
    void dynoStepInPiecesAsInOne();
    void changedSettingStandsWithItsResults();
    void replacedFileIsNotWrittenInto_data();
    void replacedFileIsNotWrittenInto();
    void fileOpenTwiceIsNotTakenForReplaced();

private:
    // A copy of the run under `name` in the test's folder, its length written
    // into it (a run loaded read-only takes the file's), made once.
    QString runOfItsLength(const QString& name);
    QString writeSteadyRun(double seconds, const QList<uint32_t>& ambientStamps, const QList<double>& temperatures,
                           const std::function<double(double)>& omegaAt = {});
    QTemporaryDir folder;
    // A box of a failing calculation is answered at once and recorded.
    RecordingAnswerer answerer;
    SettingsFixture* settings = nullptr;
    RunFileTest::Database* database = nullptr;
    RunDataTest::Options options;
    QString file;
};

void TestLostRecords::initTestCase()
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
    set(DynoSettingId_loadCellA, 0, kCellGain);

    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    RunFileTest::freshRunsFolder();
    writer.init();
    QVERIFY(writer.initialized);
    // Delivered in 1 ms blocks: the pulses of the braking roller (each word
    // the period that ends in the block) and the load cell at 500 Hz, its
    // value rising 100 per second.
    writer.newFreqFrame(FreqFrame{0}, 0);
    double wordEnd = 0.0;
    uint32_t period = 0;
    int cell = 0;
    QList<uint32_t> lateWords;
    QList<loadCellFrameV2_t> lateCells;
    const auto nextPeriod = [&] {
        const double f = omega(wordEnd) * kPerRotation / (2.0 * M_PI);
        period = uint32_t(std::lround(kClock / f));
        wordEnd += period / kClock;
    };
    nextPeriod();
    for (int block = 1; block <= int(kSeconds * 1000); ++block) {
        const double now = block / 1000.0;
        g_nowUs = 1000000 + qint64(block) * 1000;
        if (now >= kLateTo && (!lateWords.isEmpty() || !lateCells.isEmpty())) {
            // What the stall held arrives with the first block after it.
            for (uint32_t word : std::as_const(lateWords))
                writer.newFreqFrame(FreqFrame{word}, 0);
            for (const loadCellFrameV2_t& cells : std::as_const(lateCells))
                writer.newLoadCellFrameV2(cells);
            lateWords.clear();
            lateCells.clear();
        }
        while (wordEnd <= now) {
            if (wordEnd >= kLateFrom && wordEnd < kLateTo)
                lateWords.append(period);
            else if (wordEnd < kLostFrom || wordEnd >= kLostTo)
                writer.newFreqFrame(FreqFrame{period}, 0);
            nextPeriod();
        }
        for (; (cell + 1) / 500.0 <= now + 1e-9; ++cell) {
            const double end = (cell + 1) / 500.0;
            loadCellFrameV2_t cells{};
            cells.data[0] = float((1000.0 + 100.0 * end) / 1048576.0);
            if (end >= kLostFrom && end < kLostTo)
                continue;
            if (end >= kLateFrom && end < kLateTo)
                lateCells.append(cells);
            else
                writer.newLoadCellFrameV2(cells);
        }
    }
    finishRun(writer, kSeconds);
    file = writer.filePath;
}

void TestLostRecords::cleanupTestCase()
{
    RunAnalysisOptions::install(nullptr);
    delete database;
    delete settings;
}

void TestLostRecords::lostWordsKeepLaterSamplesInPlace()
{
    RunData run(file, false);
    QVERIFY(loadWhole(run, kSeconds));
    QVERIFY(!run.recordArrivals.isEmpty());
    QCOMPARE(run.calculateAll(false), 0);

    // One gap in each table, where its records went missing, as long as they covered.
    QCOMPARE(run.timeGaps.size(), 2);
    QList<int> tables;
    for (const TimeGap& gap : std::as_const(run.timeGaps)) {
        tables.append(gap.table);
        QVERIFY2(std::abs(gap.seconds - (kLostTo - kLostFrom)) < 0.005, qPrintable(QString::number(gap.seconds)));
        QVERIFY2(std::abs(gap.time - kLostTo) < 0.005, qPrintable(QString::number(gap.time)));
    }
    std::sort(tables.begin(), tables.end());
    QCOMPARE(tables, QList<int>({FrameId_freq_1, FrameId_loadCellV2}));
    // A loaded run holds its sensors' channels compact, its time grid double.
    QVERIFY(run.getVectorChannel(ChannelId_loadCellValue, 0)->isCompact());
    QVERIFY(run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->isCompact());
    QVERIFY(!run.mainTimeChannel->isCompact());
    // An input with nothing on it has its speed and acceleration unknown
    // all through, in the one list of its frequency.
    const VectorChannel* idle = run.getVectorChannel(ChannelId_freqInputFrequency, 1);
    QVERIFY(idle);
    for (ChannelId id : {ChannelId_freqInputRotationalSpeed, ChannelId_freqInputRotationalAcceleration}) {
        const VectorChannel* derived = run.getVectorChannel(id, 1);
        QVERIFY(derived);
        QCOMPARE(derived->storageId(), idle->storageId());
        const QList<double>& samples = derived->rawSamples();
        QCOMPARE(samples.size(), run.mainTimeChannel->rawSamples().size());
        QVERIFY(std::all_of(samples.cbegin(), samples.cend(), [](double x) { return std::isnan(x); }));
    }

    // The speed follows the braking before and after the gap, and across the late block.
    const auto speedAt = [&run](double t) {
        const QList<double>& w = run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples();
        return w.value(qsizetype(std::lround(t * RunData::analysisSamplingFrequency())), std::nan(""));
    };
    const auto cellAt = [&run](double t) {
        const QList<double>& raw = run.getVectorChannel(ChannelId_loadCellValue, 0)->rawSamples();
        return raw.value(qsizetype(std::lround(t * RunData::analysisSamplingFrequency())), std::nan(""));
    };
    const double cellAtOne = cellAt(1.0);
    const double cellPerSecond = (cellAt(3.0) - cellAtOne) / 2.0;
    QVERIFY(cellPerSecond > 0.0);
    for (double t : {2.0, 3.8, 4.6, 5.5, 6.05, 7.0, 9.0}) {
        QVERIFY2(std::abs(speedAt(t) - omega(t)) < 0.005 * omega(t),
                 qPrintable(QStringLiteral("%1 rad/s at %2 s, expected %3").arg(speedAt(t)).arg(t).arg(omega(t))));
        // The load cell stays aligned with the speed: still on its line.
        const double expected = cellAtOne + cellPerSecond * (t - 1.0);
        QVERIFY2(std::abs(cellAt(t) - expected) < 0.002 * std::abs(expected),
                 qPrintable(QStringLiteral("load cell %1 at %2 s, expected %3").arg(cellAt(t)).arg(t).arg(expected)));
    }

    // Without the marks every sample after the gap comes 0.3 s early: the
    // speed of 7.3 s shows at 7 s, 1.5 rad/s too slow.
    run.recordArrivals.clear();
    QCOMPARE(run.calculateAll(false), 0);
    QVERIFY(run.timeGaps.isEmpty());
    QVERIFY2(omega(7.0) - speedAt(7.0) > 1.3, qPrintable(QString::number(speedAt(7.0))));
    QVERIFY(cellAt(7.0) - (cellAtOne + cellPerSecond * 6.0) > 0.25 * cellPerSecond);
}

void TestLostRecords::gridFromWordsMatchesStoredPulses()
{
    // The roller's pulses go onto the grid straight from their words and are
    // decoded again when read: filtered and resampled as lists, they give the
    // same bits, the lost time put back in both.
    RunData run(file, false);
    QVERIFY(loadWhole(run, kSeconds));
    QCOMPARE(run.calculateAll(false), 0);
    const QList<double>& grid = run.getVectorChannel(ChannelId_freqInputFrequency, 0)->rawSamples();
    const RawFrequencySamples::Samples& raw = run.rawFrequencySamples.at(0);
    const QList<double>& times = raw.first;
    const QList<double>& freqs = raw.second;
    QCOMPARE(times.size(), freqs.size());
    QVERIFY(times.size() > 2000);
    const qsizetype after = std::upper_bound(times.cbegin(), times.cend(), kLostFrom) - times.cbegin();
    QVERIFY(after > 0 && after < times.size());
    QVERIFY2(times.at(after) - times.at(after - 1) > 0.9 * (kLostTo - kLostFrom),
             qPrintable(QString::number(times.at(after))));

    const double rate = RunData::analysisSamplingFrequency();
    QList<double> expected;
    VariableSamplingIIR::filterToGrid(&freqs, &times, run.getNyquistFilterFrequency(), &expected, rate,
                                      run.mainSampleCount);
    IIR4::filterVectorInplace(&expected, rate, 20.0);
    // The run holds its speeds in single precision.
    for (double& value : expected)
        value = double(float(value));
    QCOMPARE(grid.size(), expected.size());
    QVERIFY(std::memcmp(grid.constData(), expected.constData(), size_t(grid.size()) * sizeof(double)) == 0);

    // Written pulses replace those still to be decoded; a run that let its
    // records go has none left to decode (a changed setting: made whole).
    QCOMPARE(run.calculateAll(false), 0);
    run.rawFrequencySamples[0] = {{1.0}, {2.0}};
    QCOMPARE(run.rawFrequencySamples.at(0).second, QList<double>({2.0}));
    run.updateSettingValue(DynoSettingId_freqInputFilter,
                           run.getSettingValueDouble(DynoSettingId_freqInputFilter, 5, 0.0) + 1.0, 5);
    QCOMPARE(run.calculateAll(false), 0);
    run.clearFrames();
    QVERIFY(run.rawFrequencySamples.at(0).first.isEmpty());
    QCOMPARE(run.rawFrequencySamples.size(), 6);
}

void TestLostRecords::gridFromWordsOfEveryKind_data()
{
    // The engine input's words are read apart from the roller's judging:
    // with its spike filter word by word, without it a group at a time.
    QTest::addColumn<bool>("engineSpikeFilter");
    QTest::newRow("engine spike filter on") << true;
    QTest::newRow("engine spike filter off") << false;
}

void TestLostRecords::gridFromWordsOfEveryKind()
{
    // A roller at 22.8 kHz for 8 s (more pulses than the filter takes in one
    // block) whose words are of every kind: plain periods, packed words of
    // several pulses and of none, words of no measurement (zero ticks, a
    // frequency no input delivers), single periods no roller can follow
    // between plain ones, a sensor that dropped out for 80 ms, and 200 ms of
    // words lost on the link. Onto the grid straight from the words, the
    // pulses give the same bits as decoded into lists and filtered as lists.
    // The same words on the engine-speed input, whose spike filter leaves out
    // the first two periods after each slow one (every third-speed period,
    // and the drop-out): its pulses, decoded in blocks for the rolling
    // average over a rotation, give the same bits as decoded one by one.
    constexpr double seconds = 8.0;
    constexpr uint32_t plain = 1403;
    constexpr double lostFrom = 3.0;
    constexpr double lostTo = 3.2;
    QList<std::pair<uint32_t, double>> words{{0u, 0.0}};
    double end = 0.0;
    const auto add = [&](uint32_t word, uint32_t ticks) {
        end += ticks / kClock;
        words.append({word, end});
    };
    for (int n = 1; words.constLast().second < seconds; ++n) {
        if (n % 997 == 0)
            add(0x80000000u | (10u << 16) | (10u * plain), 10u * plain);
        else if (n % 1499 == 0)
            add(0x80000000u | plain, plain);
        else if (n % 2003 == 0)
            add(0u, 0u);
        else if (n % 2503 == 0)
            add(400u, 400u);
        else if (n % 3001 == 0)
            add(3u * plain, 3u * plain);
        else if (n == 50000)
            add(uint32_t(0.08 * kClock), uint32_t(0.08 * kClock));
        else
            add(plain + uint32_t(n % 7), plain + uint32_t(n % 7));
    }
    constexpr int engineInput = 2;
    QFETCH(bool, engineSpikeFilter);
    set(DynoSettingId_freqInputSpikeFilter, engineInput, engineSpikeFilter);
    const auto noSpikeFilter = qScopeGuard([] { set(DynoSettingId_freqInputSpikeFilter, engineInput, false); });
    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    RunFileTest::freshRunsFolder();
    writer.init();
    QVERIFY(writer.initialized);
    qsizetype next = 0;
    for (int block = 1; block <= int(seconds * 1000); ++block) {
        g_nowUs = 1000000 + qint64(block) * 1000;
        for (; next < words.size() && words.at(next).second <= block / 1000.0; ++next) {
            if (words.at(next).second < lostFrom || words.at(next).second >= lostTo) {
                writer.newFreqFrame(FreqFrame{words.at(next).first}, 0);
                writer.newFreqFrame(FreqFrame{words.at(next).first}, engineInput);
            }
        }
        // The calculation needs the load cell's records.
        if (block % 2 == 0) {
            loadCellFrameV2_t cells{};
            cells.data[0] = kCellSignal;
            writer.newLoadCellFrameV2(cells);
        }
    }
    finishRun(writer, seconds);
    const QString everyKind = writer.filePath;

    RunData run(everyKind, false);
    QVERIFY(loadWhole(run, seconds));
    QCOMPARE(run.calculateAll(false), 0);
    QVERIFY(!run.timeGaps.isEmpty());
    const QList<double>& grid = run.getVectorChannel(ChannelId_freqInputFrequency, 0)->rawSamples();
    const RawFrequencySamples::Samples& raw = run.rawFrequencySamples.at(0);
    QVERIFY(raw.first.size() > 2 * 65536);
    const double rate = RunData::analysisSamplingFrequency();
    QList<double> expected;
    VariableSamplingIIR::filterToGrid(&raw.second, &raw.first, run.getNyquistFilterFrequency(), &expected, rate,
                                      run.mainSampleCount);
    IIR4::filterVectorInplace(&expected, rate, 20.0);
    for (double& value : expected)
        value = double(float(value));
    QVERIFY(sameBits(grid, expected));

    const QList<double>& engine = run.getVectorChannel(ChannelId_engineSpeedInputFrequency, 0)->rawSamples();
    const RawFrequencySamples::Samples& pulses = run.rawFrequencySamples.at(engineInput);
    // Each slow period is one the roller cannot follow between plain ones,
    // left out of its pulses; the engine keeps it, and its spike filter
    // leaves out the two after it instead.
    QVERIFY(pulses.first.size() > 2 * 65536);
    const double plainHz = kClock / plain;
    const qsizetype slowKept = std::count_if(pulses.second.cbegin(), pulses.second.cend(),
                                             [&](double f) { return f < 0.5 * plainHz; });
    QVERIFY2(slowKept > 40, qPrintable(QString::number(slowKept)));
    QCOMPARE(raw.first.size() - pulses.first.size(), engineSpikeFilter ? slowKept : -slowKept);
    QList<double> averaged = pulses.second;
    ContinousDoubleRollingAverage::filterVector(&averaged, kPerRotation);
    QList<double> expectedEngine;
    VariableSamplingIIR::filterToGrid(&averaged, &pulses.first, run.getNyquistFilterFrequency(), &expectedEngine,
                                      rate, run.mainSampleCount);
    IIR4::filterVectorInplace(&expectedEngine, rate, 20.0);
    for (double& value : expectedEngine)
        value = double(float(value));
    QVERIFY(sameBits(engine, expectedEngine));

    // Loaded to be calculated, both inputs are filtered while the other
    // tables load (the roller's and the engine's jobs), to the same bits.
    RunData early(everyKind, true);
    QVERIFY(early.openFile() == 0 && early.loadRunInfo() == 0);
    QCOMPARE(early.loadAll(RunData::LoadFollowedBy::calculation), 0);
    QCOMPARE(early.calculateAll(false), 0);
    QCOMPARE(early.inputsFilteredWhileLoading, 2);
    const QString difference = firstDifference(vectorsOf(early), vectorsOf(run));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestLostRecords::pulseCountWordsOnTheirRate()
{
    // Input 0 counts pulses: one word a millisecond, the frequency as a
    // float. 300 ms of words are lost on the way. The words take their time
    // from the rate stored with their table (they have no constant rate of
    // their own), the lost time goes back in, and nothing says the time was
    // made the wrong way.
    set(DynoSettingId_freqInputMode, 0, 1);
    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    RunFileTest::freshRunsFolder();
    writer.init();
    QVERIFY(writer.initialized);
    for (int word = 0; word < int(kSeconds * 1000); ++word) {
        const double end = (word + 1) / 1000.0;
        g_nowUs = 1000000 + qint64(word + 1) * 1000;
        if (end > kLostFrom && end <= kLostTo)
            continue;
        const float f = float(omega(end) * kPerRotation / (2.0 * M_PI));
        uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        writer.newFreqFrame(FreqFrame{bits}, 0);
        if (word % 2 == 1) {
            loadCellFrameV2_t cells{};
            cells.data[0] = kCellSignal;
            writer.newLoadCellFrameV2(cells);
        }
    }
    finishRun(writer, kSeconds);
    set(DynoSettingId_freqInputMode, 0, 0);

    LogCapture log;
    RunData run(writer.filePath, false);
    QVERIFY(loadWhole(run, kSeconds));
    QCOMPARE(run.calculateAll(false), 0);
    QCOMPARE(log.count(QStringLiteral("Wrong generateTimeVector function called")), 0);
    QCOMPARE(log.count(QStringLiteral("Frame doesn't have constant sampling frequency")), 0);
    bool wordGap = false;
    for (const TimeGap& gap : std::as_const(run.timeGaps))
        wordGap = wordGap || (gap.table == FrameId_freq_1 && std::abs(gap.seconds - (kLostTo - kLostFrom)) < 0.005);
    QVERIFY(wordGap);
    const QList<double>& w = run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples();
    for (double t : {2.0, 3.8, 4.6, 7.0, 9.0}) {
        const double speed = w.value(qsizetype(std::lround(t * RunData::analysisSamplingFrequency())), std::nan(""));
        QVERIFY2(std::abs(speed - omega(t)) < 0.005 * omega(t),
                 qPrintable(QStringLiteral("%1 rad/s at %2 s, expected %3").arg(speed).arg(t).arg(omega(t))));
    }
}

// A load-cell word that is no number or beyond the converter's full scale
// (1/128 at the default amplifier gain), stored as the controller sent it, is
// left out of the recalculation as the live filter leaves it out: neither a
// gap in the brake torque nor an infinity, 1e38 or a clipped peak in it.
void TestLostRecords::loadCellWordsThatAreNoNumberLeftOut()
{
    const float bad[] = {std::nanf(""),
                         std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(),
                         1e38f,
                         -std::numeric_limits<float>::max(),
                         2.0f / 128.0f};
    const QVariant roller = theDynoSettings->getSetting(DynoSettingId_loadCellRoller, 0)->value();
    set(DynoSettingId_loadCellRoller, 0, 1);
    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    RunFileTest::freshRunsFolder();
    writer.init();
    QVERIFY(writer.initialized);
    writer.newFreqFrame(FreqFrame{0}, 0);
    const uint32_t period = uint32_t(std::lround(kClock / (40.0 * kPerRotation / (2.0 * M_PI))));
    double wordEnd = period / kClock;
    for (int cell = 0; cell < int(kSeconds * 500); ++cell) {
        const double end = (cell + 1) / 500.0;
        g_nowUs = 1000000 + qint64(end * 1e6);
        for (; wordEnd <= end; wordEnd += period / kClock)
            writer.newFreqFrame(FreqFrame{period}, 0);
        loadCellFrameV2_t cells{};
        cells.data[0] = kCellSignal;
        // One bad word a second from 3 s.
        for (int k = 0; k < int(std::size(bad)); ++k) {
            if (cell == (3 + k) * 500)
                cells.data[0] = bad[k];
        }
        writer.newLoadCellFrameV2(cells);
    }
    finishRun(writer, kSeconds);
    set(DynoSettingId_loadCellRoller, 0, roller);

    RunData run(writer.filePath, false);
    QVERIFY(loadWhole(run, kSeconds));
    QCOMPARE(run.calculateAll(false), 0);
    const double expected = double(kCellSignal) * theDynoSettings->getSettingValueDouble(DynoSettingId_loadCellA, 0)
                            + theDynoSettings->getSettingValueDouble(DynoSettingId_loadCellB, 0);
    const double fs = RunData::analysisSamplingFrequency();
    for (ChannelId id : {ChannelId_loadCellValue, ChannelId_rollerBrakesTorque}) {
        const QList<double>& x = run.getVectorChannel(id, 0)->rawSamples();
        // From 2 s, after the filters settled, to 9 s.
        for (qsizetype i = qsizetype(2 * fs); i < qsizetype(9 * fs) && i < x.size(); ++i) {
            QVERIFY2(std::abs(x.at(i) - expected) < 1e-6 * std::abs(expected),
                     qPrintable(QStringLiteral("channel %1: %2 at %3 s, expected %4")
                                    .arg(int(id)).arg(x.at(i)).arg(double(i) / fs).arg(expected)));
        }
    }
}

void TestLostRecords::gapPlacedAtTheStall_data()
{
    // A 500 Hz table on a board that receives each record in the 1 ms link
    // tick it is made and hands its buffer to the run thread every 20 ms.
    // The link stalls `stallMs` from `stallAtMs`: the board receives nothing
    // and hands nothing over; the controller keeps the newest `keptMs` of
    // what it makes meanwhile and sends it when the link resumes, the rest
    // is lost. What the board had received since its last hand-over is
    // decoded only after the stall, with the burst.
    QTest::addColumn<int>("stallAtMs");
    QTest::addColumn<int>("stallMs");
    QTest::addColumn<int>("keptMs");
    QTest::addColumn<bool>("stampedAtLink");
    QTest::addColumn<int>("expectedIndex"); // -1: no gap
    QTest::addColumn<int>("expectedLostMs");
    // Record i is made by 2 (i + 1) ms. The records made after 1510 ms and
    // before 1810 ms are lost (298 ms): the first after them is the 756th
    // in the table (index 755).
    QTest::newRow("stall with loss") << 1510 << 500 << 200 << true << 755 << 298;
    QTest::newRow("stall with loss, not at a hand-over") << 1497 << 503 << 200 << true << 748 << 302;
    // Without the link's times, the records the board held are taken for
    // records after the stall, and the gap goes before them (index 750, the
    // first received after the hand-over at 1500 ms).
    QTest::newRow("stall with loss, times of decoding") << 1510 << 500 << 200 << false << 750 << 298;
    QTest::newRow("stall the controller's buffer bridges") << 1510 << 150 << 200 << true << -1 << 0;
    QTest::newRow("no stall") << 0 << 0 << 0 << true << -1 << 0;
}

void TestLostRecords::gapPlacedAtTheStall()
{
    QFETCH(int, stallAtMs);
    QFETCH(int, stallMs);
    QFETCH(int, keptMs);
    QFETCH(bool, stampedAtLink);
    QFETCH(int, expectedIndex);
    QFETCH(int, expectedLostMs);
    constexpr int runMs = 3000;
    constexpr qint64 originUs = 1000000;
    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = originUs;
    RunFileTest::freshRunsFolder();
    writer.init();
    QVERIFY(writer.initialized);
    struct Held {
        int madeMs;
        int receivedMs;
    };
    QList<Held> board; // received, not yet handed over
    const int resumeMs = stallAtMs + stallMs;
    const auto stalled = [&](int ms) { return stallMs > 0 && ms > stallAtMs && ms < resumeMs; };
    for (int ms = 1; ms <= runMs; ++ms) {
        if (ms % 2 == 0) {
            // Made now: received now, or lost, or kept for the end of the stall.
            if (!stalled(ms))
                board.append({ms, ms});
            else if (ms >= resumeMs - keptMs)
                board.append({ms, resumeMs});
        }
        if (ms % 20 == 0 && !stalled(ms)) {
            g_nowUs = originUs + qint64(ms) * 1000 + 10000; // decoded 10 ms later
            std::sort(board.begin(), board.end(), [](const Held& a, const Held& b) { return a.madeMs < b.madeMs; });
            for (const Held& record : std::as_const(board)) {
                if (record.receivedMs > ms)
                    continue;
                writer.linkArrivalUs = stampedAtLink ? originUs + qint64(record.receivedMs) * 1000 : -1;
                loadCellFrameV2_t cells{};
                cells.data[0] = float(record.madeMs);
                writer.newLoadCellFrameV2(cells);
            }
            board.erase(std::remove_if(board.begin(), board.end(), [ms](const Held& r) { return r.receivedMs <= ms; }),
                        board.end());
            writer.linkArrivalUs = -1;
        }
    }
    writer.setStopInputs(RunStopInputs::collect());
    QList<double> markers;
    writer.runStopProcedure(markers);

    RunData run(writer.filePath, false);
    QCOMPARE(run.openFile(), 0);
    QCOMPARE(run.loadAll(), 0);
    const qsizetype count = run.frames.count<loadCellFrameV2_t>(FrameId_loadCellV2);
    const QList<TimeGap> gaps = RecordArrivalGaps::find(FrameId_loadCellV2, count, run.recordArrivals,
                                                        [](qsizetype index) { return double(index + 1) / 500.0; });
    if (expectedIndex < 0) {
        QVERIFY2(gaps.isEmpty(), qPrintable(QStringLiteral("a gap at %1").arg(gaps.value(0).index)));
        return;
    }
    QCOMPARE(gaps.size(), 1);
    QCOMPARE(gaps.first().index, qsizetype(expectedIndex));
    QVERIFY2(std::abs(gaps.first().seconds * 1000.0 - expectedLostMs) < 3.0,
             qPrintable(QString::number(gaps.first().seconds * 1000.0)));
}

// Arrival marks of a 1 kHz table every 10 records, 2 ms after each record
// ends, later for good by each step from its record on: each step is time
// put back where it happened, however small (a stall may lose its records in
// a few bites).
using LagSteps = QList<QPair<int, double>>; // record, ms

void TestLostRecords::gapsOfCloseSteps_data()
{
    QTest::addColumn<LagSteps>("steps");
    QTest::addColumn<int>("gaps");
    QTest::addColumn<double>("lostMs");
    QTest::newRow("one step of 25 ms") << LagSteps{{800, 25.0}} << 1 << 25.0;
    QTest::newRow("steps of 4, 9 and 14 ms") << LagSteps{{800, 4.0}, {830, 9.0}, {870, 14.0}} << 3
                                             << 27.0;
    // A few milliseconds lost are time put back too: at a roller's speed
    // they are a speed gained in no time.
    QTest::newRow("one step of 5 ms") << LagSteps{{800, 5.0}} << 1 << 5.0;
    QTest::newRow("steps of 12 ms, 0.5 s apart") << LagSteps{{800, 12.0}, {1300, 12.0}} << 2 << 24.0;
    QTest::newRow("a step within the link's jitter") << LagSteps{{800, 0.5}} << 0 << 0.0;
}

// A table of fixed rate loses whole records: a 10 Hz table whose lag rises
// by 1.2 ms for good (its own timing) lost nothing; one that rose by
// 101.3 ms lost one record, 100 ms; a 1 kHz one that rose by 12.4 ms, 12.
void TestLostRecords::gapsOfWholeRecords()
{
    const struct {
        double period;
        double rise;
        double lost;
    } cases[] = {{0.1, 0.0012, 0.0}, {0.1, 0.1013, 0.1}, {0.001, 0.0124, 0.012}, {0.002, 0.298, 0.298}};
    for (const auto& c : cases) {
        TimeGap gap;
        gap.index = 5;
        gap.seconds = c.rise;
        QList<TimeGap> gaps{gap};
        RecordArrivalGaps::inWholeRecords(gaps, c.period);
        QCOMPARE(gaps.size(), c.lost > 0.0 ? 1 : 0);
        if (!gaps.isEmpty())
            QVERIFY2(std::abs(gaps.first().seconds - c.lost) < 1e-12, qPrintable(QString::number(gaps.first().seconds)));
    }
}

// The marks of a roller input's words in runs the real program recorded on
// a loaded machine: whole runs held up for 0.1 s just before their stop
// ("held-before-stop", each told 1.2-1.3 ms lost), and runs cut where their
// last marks, over 30 ms or more of the words' time, all stood a few
// milliseconds above the lag before them, as the last marks of a run
// stopped just after the machine held it up stand ("late-last-marks"): the
// words came late, and no record after them shows whether they were held or
// came after lost ones. A line is the mark's time
// (µs), its word (counted from the first mark's) and the word's end on the
// words' own time (s).
void TestLostRecords::jitterAtTheEndIsNoLoss_data()
{
    QTest::addColumn<QString>("file");
    // Lost for good from the last 0.1 s of words on, and from the third mark
    // from the end at least: a rise that only the last mark shows is none
    // known (nothing after it tells a block held at the stop from lost
    // words), and a mark held at the stop, just before it, shows none.
    QTest::addColumn<double>("stepMs");
    const QDir dir(QStringLiteral(ZEMBO_MARKS_DIR));
    for (const QString& name : dir.entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name)) {
        QTest::newRow(qPrintable(name)) << dir.filePath(name) << 0.0;
        QTest::newRow(qPrintable(name + QStringLiteral(", 30 ms lost"))) << dir.filePath(name) << 30.0;
    }
}

void TestLostRecords::jitterAtTheEndIsNoLoss()
{
    QFETCH(QString, file);
    QFETCH(double, stepMs);
    QFile in(file);
    QVERIFY(in.open(QIODevice::ReadOnly | QIODevice::Text));
    QList<RecordArrival> marks;
    QHash<qsizetype, double> ends;
    while (!in.atEnd()) {
        const QList<QByteArray> fields = in.readLine().simplified().split(' ');
        if (fields.size() != 3 || fields.first().startsWith('#'))
            continue;
        const uint32_t index = fields.at(1).toUInt();
        marks.append({fields.at(0).toLongLong(), index, uint32_t(FrameId_freq_1)});
        ends.insert(index, fields.at(2).toDouble());
    }
    QVERIFY(marks.size() > 100);
    const double lastEnd = ends.value(marks.last().index);
    const double stepFrom = std::min(lastEnd - 0.1, ends.value(marks.at(marks.size() - 3).index));
    for (RecordArrival& mark : marks) {
        if (stepMs > 0.0 && ends.value(mark.index) >= stepFrom)
            mark.timeUs += qint64(stepMs * 1000.0);
    }
    const QList<TimeGap> gaps = RecordArrivalGaps::find(FrameId_freq_1, marks.last().index + 1, marks,
                                                        [&](qsizetype index) { return ends.value(index); });
    if (stepMs == 0.0) {
        QVERIFY2(gaps.isEmpty(), qPrintable(QStringLiteral("%1 ms lost before word %2")
                                                .arg(gaps.value(0).seconds * 1000.0)
                                                .arg(gaps.value(0).index)));
        return;
    }
    QString found;
    for (const TimeGap& gap : gaps)
        found += QStringLiteral(" %1 ms before word %2;").arg(gap.seconds * 1000.0).arg(gap.index);
    // A step among late marks may come in pieces, the first up to a mark
    // before it: as long as the step together, and none earlier.
    double lost = 0.0;
    bool near = true;
    for (const TimeGap& gap : gaps) {
        lost += gap.seconds * 1000.0;
        near = near && ends.value(gap.index) > stepFrom - 0.05;
    }
    QVERIFY2(!gaps.isEmpty() && near && std::abs(lost - stepMs) < 3.0, qPrintable(found));
}

void TestLostRecords::gapsOfCloseSteps()
{
    QFETCH(LagSteps, steps);
    QFETCH(int, gaps);
    QFETCH(double, lostMs);
    const auto endOf = [](qsizetype index) { return double(index + 1) / 1000.0; };
    QList<RecordArrival> marks;
    for (int i = 0; i < 2000; i += 10) {
        double lag = 0.002;
        for (const auto& step : steps)
            lag += step.first <= i ? step.second / 1000.0 : 0.0;
        marks.append({qint64(std::llround((endOf(i) + lag) * 1e6)), uint32_t(i), uint32_t(FrameId_loadCellV2)});
    }
    const QList<TimeGap> found = RecordArrivalGaps::find(FrameId_loadCellV2, 2000, marks, endOf);
    QCOMPARE(found.size(), gaps);
    double sum = 0.0;
    for (qsizetype k = 0; k < found.size(); ++k) {
        QCOMPARE(found.at(k).index, qsizetype(steps.at(k).first));
        sum += found.at(k).seconds * 1000.0;
    }
    QVERIFY2(std::abs(sum - lostMs) < 0.01, qPrintable(QString::number(sum)));
}

// A roller's capture words at 20 kHz with a packed word of three pulses every
// seventh word and a word of 2 ms (a slow period) here or there, marked every
// 10 words from the first to the last, 2 ms after each word ends, later for
// good by each step from its word on. A word's end is the first word's tick
// plus the ticks of every word up to it: a mark read against the end of the
// word before or after it shows a step that is not there, or a step of
// another length.
using MarkExtras = QList<QPair<int, int>>; // word, table (-1: the same index again)

void TestLostRecords::gapsInCaptureWords_data()
{
    QTest::addColumn<QList<int>>("slowWords");
    QTest::addColumn<LagSteps>("steps");
    QTest::addColumn<MarkExtras>("extras");
    QTest::addColumn<LagSteps>("gaps"); // the steps that are time lost
    constexpr int last = 1999;
    const auto row = [](const char* name, const QList<int>& slow, const LagSteps& steps, const MarkExtras& extras,
                        const LagSteps& gaps) { QTest::newRow(name) << slow << steps << extras << gaps; };
    row("a step at a marked slow word", {800}, {{800, 25.0}}, {}, {{800, 25.0}});
    row("a slow word after a mark", {801, 1991}, {}, {}, {});
    row("a step at the first word after the first mark", {1}, {{10, 4.0}}, {}, {{10, 4.0}});
    // Words in step for 50 ms after the step (a thousand words) show it lost.
    row("a step 50 ms before the end", {}, {{last - 999, 12.0}}, {}, {{last - 999, 12.0}});
    // The last words came late and nothing came after them: held at the end
    // of a run on a busy machine as often as lost, they are no loss shown.
    row("the last words late", {last}, {{last, 12.0}}, {}, {});
    // Held words still catching up when the recording stopped: their lag
    // falls to the end, and never stays.
    row("held words catching up at the end", {}, {{last - 9, 30.0}, {last, -20.0}}, {}, {});
    // Marks of another table, a word marked again later and a mark past the
    // last word, each 50 ms late: none is the table's.
    row("marks that are not the words'", {}, {{1200, 6.0}},
        {{300, int(FrameId_freq_3)}, {500, -1}, {last + 5, int(FrameId_freq_1)}}, {{1200, 6.0}});
}

void TestLostRecords::gapsInCaptureWords()
{
    QFETCH(QList<int>, slowWords);
    QFETCH(LagSteps, steps);
    QFETCH(MarkExtras, extras);
    QFETCH(LagSteps, gaps);
    constexpr double clock = 32e6;
    constexpr int count = 2000;
    constexpr uint32_t period = 1600; // ticks: 20 kHz
    QList<uint32_t> words(count);
    words[0] = uint32_t(5 * clock); // the first period starts 5 s into the clock
    for (int i = 1; i < count; ++i) {
        if (slowWords.contains(i))
            words[i] = uint32_t(0.002 * clock);
        else if (i % 7 == 0)
            words[i] = 0x80000000u | (3u << 16) | (3 * period);
        else
            words[i] = period;
    }
    QList<double> ends(count);
    double tick = words[0];
    ends[0] = tick / clock;
    for (int i = 1; i < count; ++i) {
        tick += (words[i] & 0x80000000u) ? (words[i] & 0xFFFFu) : words[i];
        ends[i] = tick / clock;
    }
    const auto markAt = [&](int i, double extraMs, int table) {
        double lag = 0.002 + extraMs / 1000.0;
        for (const auto& step : steps)
            lag += step.first <= i ? step.second / 1000.0 : 0.0;
        const double end = i < count ? ends[i] : ends[count - 1];
        return RecordArrival{qint64(std::llround((end + lag) * 1e6)), uint32_t(i), uint32_t(table)};
    };
    QList<RecordArrival> marks;
    for (int i = 0; i < count; i += 10) {
        marks.append(markAt(i, 0.0, FrameId_freq_1));
        for (const auto& extra : std::as_const(extras)) {
            if (extra.first >= i && extra.first < i + 10)
                marks.append(extra.second < 0 ? markAt(i, 50.0, FrameId_freq_1)
                                              : markAt(extra.first, 50.0, extra.second));
        }
    }
    marks.append(markAt(count - 1, 0.0, FrameId_freq_1));

    const QList<TimeGap> found =
        RecordArrivalGaps::findInWords(FrameId_freq_1, words.constData(), count, clock, marks);
    QCOMPARE(found.size(), gaps.size());
    for (qsizetype k = 0; k < found.size(); ++k) {
        QCOMPARE(found.at(k).table, int(FrameId_freq_1));
        QCOMPARE(found.at(k).index, qsizetype(gaps.at(k).first));
        QVERIFY2(std::abs(found.at(k).seconds * 1000.0 - gaps.at(k).second) < 0.01,
                 qPrintable(QString::number(found.at(k).seconds * 1000.0)));
    }
}

// A roller's words at a steady 1 kHz, each received in the first link
// transfer after it ends (one a millisecond, a little late by a seeded
// scatter of up to 0.4 ms), with `lostMs` of them lost 2 s in; `heldMs`
// of the words before the loss held back and received with the first
// transfer after it (a board whose buffer filled keeps what it measured
// first). Live (WordGapWatch, word by word) and the recalculation (the
// arrival marks the writer keeps, one every 10 ms at least) must bridge
// alike: a loss up to `FreqFrameDecoding::longestBridgedGap`, unless more
// than `FreqFrameDecoding::longestHeldBeforeBridge` of words came held
// with it (a steady roller's speed shows no place of it), and measure it
// alike (within 50 µs). At the limits themselves either may fall either
// way.
void TestLostRecords::liveAndRecalculatedBridgeAlike_data()
{
    QTest::addColumn<int>("lostMs");
    QTest::addColumn<int>("heldMs");
    QTest::addColumn<uint32_t>("oddWord"); // in place of the first word after the loss (0: none)
    // 1 bridged, 0 not, 2 either (alike), -1 no loss at all, 3 nothing
    // unknown on either side (no loss, or one bridged)
    QTest::addColumn<int>("verdict");
    QTest::newRow("19 ms lost") << 19 << 0 << 0u << 1;
    QTest::newRow("20 ms lost") << 20 << 0 << 0u << 1;
    QTest::newRow("21 ms lost") << 21 << 0 << 0u << 1;
    QTest::newRow("49 ms lost") << 49 << 0 << 0u << 1;
    // Exactly the longest bridged gap: whole words on both sides.
    QTest::newRow("50 ms lost") << 50 << 0 << 0u << 1;
    QTest::newRow("51 ms lost") << 51 << 0 << 0u << 0;
    QTest::newRow("30 ms lost after 19 ms held") << 30 << 19 << 0u << 1;
    // Exactly the longest hold a loss is bridged after: the first word held
    // came later than the lag that stays by the words held and as much as
    // the link's transfer was late, either way, the same on both sides but
    // where it came within the least lags' scatter (live sees every word's,
    // the recalculation its marks') of the lag before.
    QTest::newRow("30 ms lost after 20 ms held") << 30 << 20 << 0u << 2;
    QTest::newRow("30 ms lost after 21 ms held") << 30 << 21 << 0u << 0;
    // A corrupted word that came in a word's time: one of a quarter second
    // (a drop-out's), no time lost; one of 20 kHz, which leaves 0.95 ms of
    // the clock that no word covers: live, where the link's jitter lifts
    // it to a millisecond, a loss of one word, bridged; recalculated, less
    // than one (the recalculation does not yet give a short word the time
    // it took, as it does a long one). Known on both sides.
    QTest::newRow("a long word") << 0 << 0 << 0x00800000u << -1;
    QTest::newRow("a short word") << 0 << 0 << 1600u << 3;
}

void TestLostRecords::liveAndRecalculatedBridgeAlike()
{
    QFETCH(int, lostMs);
    QFETCH(int, heldMs);
    QFETCH(uint32_t, oddWord);
    QFETCH(int, verdict);
    constexpr double clock = 32e6;
    constexpr int lostFrom = 2000; // ms: the words that end after it
    constexpr int count = 4000;
    // Each link transfer comes between 0.3 and 0.7 ms after the millisecond:
    // the least lags live and the recalculation see (every word's, the
    // arrival marks') stand apart by a few tens of microseconds, another
    // way with each seed.
    for (int seed = 1; seed <= 100; ++seed) {
        // Word i (from 1) ends at i ms + 0.1 ms; word 0 is the start tick.
        QList<uint32_t> words(count + 1, 32000u);
        words[0] = 3200u;
        if (oddWord != 0u)
            words[lostFrom + lostMs + 1] = oddWord;
        QRandomGenerator random(seed);
        struct Received {
            int word;
            qint64 atUs;
        };
        QList<Received> received;
        // The least lag before the loss, and how much later than it the
        // first word held came (µs).
        qint64 leastLagUs = std::numeric_limits<qint64>::max();
        qint64 heldLateUs = 0;
        for (int ms = 1; ms <= count; ++ms) {
            const qint64 atUs = qint64(ms) * 1000 + 300 + qint64(random.bounded(400));
            const bool lost = ms > lostFrom && ms <= lostFrom + lostMs;
            const bool held = ms > lostFrom - heldMs && ms <= lostFrom;
            if (held || lost)
                continue;
            // Received in this transfer: word ms - 1 (it ended 0.1 ms after
            // ms - 1), and after the loss first the words held.
            if (ms == lostFrom + lostMs + 1) {
                heldLateUs = atUs - (lostFrom - heldMs) * 1000 - 100 - qint64(lostMs + heldMs) * 1000 - leastLagUs;
                for (int w = lostFrom - heldMs; w < lostFrom; ++w)
                    received.append({w, atUs});
            }
            if (ms <= lostFrom)
                leastLagUs = std::min(leastLagUs, atUs - (ms - 1) * 1000 - 100);
            received.append({ms - 1, atUs});
        }
        // What reached the file: the words received, in order.
        QList<uint32_t> kept{words[0]};
        QList<RecordArrival> marks;
        qint64 lastMarkUs = std::numeric_limits<qint64>::min();
        WordGapWatch watch;
        struct Loss {
            double seconds;
            double judged;
            double open;
        };
        QList<Loss> live;
        for (const Received& r : std::as_const(received)) {
            if (r.word == 0)
                continue;
            if (lastMarkUs == std::numeric_limits<qint64>::min() || r.atUs - lastMarkUs >= RecordArrival::intervalUs) {
                marks.append({r.atUs, uint32_t(kept.size()), uint32_t(FrameId_freq_1)});
                lastMarkUs = r.atUs;
            }
            kept.append(words[r.word]);
            const double span = FreqFrameDecoding::span(words[r.word], FreqInputMode::pulseCapture);
            if (watch.word(span, r.atUs) == WordGapWatch::Verdict::lost) {
                for (int k = 0; k < watch.lossCount(); ++k)
                    live.append({watch.lostSeconds(k), watch.judgedLostSeconds(k), watch.openSeconds(k)});
            }
        }
        // Time a word did not take is taken back, no loss.
        QList<TimeGap> recalculated =
            RecordArrivalGaps::findInWords(FrameId_freq_1, kept.constData(), kept.size(), clock, marks);
        recalculated.removeIf([](const TimeGap& gap) { return !(gap.seconds > 0.0); });
        const QString seen = QStringLiteral("seed %1: live %2, recalculated %3")
                                 .arg(seed)
                                 .arg(live.isEmpty() ? QStringLiteral("no loss")
                                                     : QStringLiteral("%1 ms (%2) open %3 ms")
                                                           .arg(live.first().seconds * 1e3)
                                                           .arg(live.first().judged * 1e3)
                                                           .arg(live.first().open * 1e3))
                                 .arg(recalculated.isEmpty()
                                          ? QStringLiteral("no loss")
                                          : QStringLiteral("%1 ms (%2) open %3 ms")
                                                .arg(recalculated.first().seconds * 1e3)
                                                .arg(recalculated.first().judgedSeconds() * 1e3)
                                                .arg((recalculated.first().earlierSeconds
                                                      + recalculated.first().uncertainSeconds)
                                                     * 1e3));
        if (verdict < 0) {
            QVERIFY2(live.isEmpty() && recalculated.isEmpty(), qPrintable(seen));
            continue;
        }
        if (verdict == 3) {
            for (const Loss& loss : std::as_const(live))
                QVERIFY2(!(loss.open > 0.0) && loss.judged <= FreqFrameDecoding::longestBridgedGap, qPrintable(seen));
            for (const TimeGap& gap : std::as_const(recalculated))
                QVERIFY2(LossPlace::bridgeable(gap.judgedSeconds(), gap.earlierSeconds + gap.uncertainSeconds, 0.2),
                         qPrintable(seen));
            continue;
        }
        QVERIFY2(live.size() == 1 && recalculated.size() == 1, qPrintable(seen));
        const TimeGap& gap = recalculated.first();
        // The time put back: each as its least lags measure it, within the
        // link's jitter of the other.
        QVERIFY2(std::abs(live.first().seconds - gap.seconds) < 0.0001, qPrintable(seen));
        // The verdict: one length, one stretch open, one answer. The speed
        // of a steady roller shows no place of a loss among words held:
        // open across every one of them, on whichever side of the place it
        // is put at.
        QVERIFY2(live.first().judged == gap.judgedSeconds(), qPrintable(seen));
        const bool liveOpen = live.first().open > 0.0;
        const bool recalculatedOpen = gap.earlierSeconds + gap.uncertainSeconds > 0.0;
        if (verdict == 2 && std::abs(heldLateUs) <= 5)
            continue;
        QVERIFY2(liveOpen == recalculatedOpen, qPrintable(seen + QStringLiteral(", held %1 µs late").arg(heldLateUs)));
        const bool liveBridged = !liveOpen && live.first().judged <= FreqFrameDecoding::longestBridgedGap;
        const bool recalculatedBridged = !recalculatedOpen && LossPlace::bridgeable(gap.judgedSeconds(), 0.0, 0.2);
        QVERIFY2(liveBridged == recalculatedBridged, qPrintable(seen));
        if (verdict != 2)
            QVERIFY2(liveBridged == (verdict == 1), qPrintable(seen));
    }
}

// A roller at 1 kHz gaining 100 Hz/s, each period off by a seeded scatter of
// 0.2 %, each word received in the first link transfer after it ends; 15 ms
// of words lost 2 s in, the 0.2 s of words before the loss held back and
// received with the first transfer after it (a busy board's pause). Their
// lag shows no place of the loss; the speed gains 1.5 Hz over it against a
// scatter of 2 Hz a word, so it shows the place only roughly. The loss is
// then open only across the places the speed leaves, which hold its own and
// span far less than the words held: the figures stay unknown only there.
void TestLostRecords::lossAmongHeldWordsOpenOnlyWhereSpeedAllows()
{
    constexpr double clock = 32e6;
    constexpr double lostFrom = 2.0;
    constexpr double lost = 0.015;
    constexpr double held = 0.2;
    QRandomGenerator random(127);
    QList<uint32_t> words{3200u};
    QList<double> ends;
    for (double t = 0.0001; t < 4.0;) {
        const double period = 1.0 / (1000.0 + 100.0 * t) * (1.0 + 0.002 * (random.bounded(2.0) - 1.0));
        const uint32_t ticks = uint32_t(std::llround(period * clock));
        t += ticks / clock;
        words.append(ticks);
        ends.append(t);
    }
    // Word k + 1 ends at ends[k]; received in the transfer after it, late
    // by up to 0.7 ms, but for those lost and those held.
    QList<uint32_t> kept{words.first()};
    QList<RecordArrival> marks;
    qint64 lastMarkUs = std::numeric_limits<qint64>::min();
    QList<int> heldWords;
    qsizetype trueIndex = -1; // the kept word the loss came before
    for (qsizetype k = 0; k < ends.size(); ++k) {
        const double end = ends.at(k);
        if (end > lostFrom && end <= lostFrom + lost)
            continue;
        if (end > lostFrom - held && end <= lostFrom) {
            heldWords.append(int(k));
            continue;
        }
        const qint64 atUs = qint64(std::ceil(end * 1000.0)) * 1000 + 300 + qint64(random.bounded(400));
        QList<int> now = {int(k)};
        if (!heldWords.isEmpty() && end > lostFrom) {
            now = heldWords + now;
            heldWords.clear();
        }
        for (int w : std::as_const(now)) {
            if (lastMarkUs == std::numeric_limits<qint64>::min() || atUs - lastMarkUs >= RecordArrival::intervalUs) {
                marks.append({atUs, uint32_t(kept.size()), uint32_t(FrameId_freq_1)});
                lastMarkUs = atUs;
            }
            if (trueIndex < 0 && ends.at(w) > lostFrom)
                trueIndex = kept.size();
            kept.append(words.at(w + 1));
        }
    }
    const QList<TimeGap> gaps =
        RecordArrivalGaps::findInWords(FrameId_freq_1, kept.constData(), kept.size(), clock, marks);
    QCOMPARE(gaps.size(), 1);
    const TimeGap& gap = gaps.first();
    QVERIFY2(std::abs(gap.seconds - lost) < 0.0005, qPrintable(QString::number(gap.seconds)));
    // Where the loss is put, and how far from its true place on the words'
    // own time.
    double apart = 0.0;
    for (qsizetype i = std::min(gap.index, trueIndex); i < std::max(gap.index, trueIndex); ++i)
        apart += double(kept.at(i)) / clock;
    const double open = gap.earlierSeconds + gap.uncertainSeconds;
    const QString where = QStringLiteral("put %1 s %2 its place, open %3 s before and %4 s after")
                              .arg(apart)
                              .arg(gap.index < trueIndex ? "before" : "after")
                              .arg(gap.earlierSeconds)
                              .arg(gap.uncertainSeconds);
    QVERIFY2(open > 0.0, qPrintable(where));
    QVERIFY2(open < 0.5 * held, qPrintable(where));
    QVERIFY2(apart <= (gap.index < trueIndex ? gap.uncertainSeconds : gap.earlierSeconds) + 0.001, qPrintable(where));
}

// A roller of 4 kg·m² driven at a level 20 kW, nothing braking it: its
// speed is sqrt(ω0² + 2 P t / I), so the power from its inertia is P at every
// moment. Some of its words are lost early in the pull, where the speed bends
// most. The recalculation puts the lost time back. Across half a second it
// knows no speed: the speed runs straight across, its slope there is the
// mean over the gap, and the power taken from it dips inside the gap and
// stands above P at its end, by the ratio of the speed there to the mean
// (about 5 %), the smoothing filters spreading both either side: unknown
// there, both ways, and no further than the filters reach. A few lost
// milliseconds (a busy board's) are bridged: the straight line across them
// is the roller's within what the smoothing shows, and the power stays known.
// No power recalculated, and no peak stored, may come from across a gap.
using LostStretches = QList<QPair<double, double>>; // s, from and to

void TestLostRecords::noPowerFromAcrossLostWords_data()
{
    QTest::addColumn<LostStretches>("lost");
    QTest::addColumn<bool>("bridged");
    // The first word that ends from this time on (s) is replaced by one of a
    // quarter-second period, as a corrupted frame or a sensor that dropped
    // out brings it; negative: none.
    QTest::addColumn<double>("dropOutAt");
    // Words made from this time (s) to the first lost stretch are held back
    // on the link and come with the first block after it, as a controller
    // whose buffer filled on a stalled link sends what it kept; negative:
    // none.
    QTest::addColumn<double>("heldFrom");
    QTest::newRow("half a second") << LostStretches{{2.0, 2.5}} << false << -1.0 << -1.0;
    QTest::newRow("four of 10 to 16 ms") << LostStretches{{2.0, 2.010}, {2.15, 2.163}, {2.3, 2.316}, {2.45, 2.462}}
                                          << true << -1.0 << -1.0;
    // The drop-out's word comes in a word's time, so the lag of the words
    // behind the link falls by its period: that fall must not hide the loss
    // before it, or the speed the roller gained over the lost time is a step.
    QTest::newRow("a quarter second, then a drop-out") << LostStretches{{2.0, 2.25}} << false << 2.45 << -1.0;
    // A corrupted word that came in a word's time, nothing lost: it takes a
    // word's time, or every later word stands a quarter second late (against
    // the other inputs, to the run's end), and its time is no stretch
    // without a speed.
    QTest::newRow("a drop-out word in a word's time") << LostStretches{} << true << 2.45 << -1.0;
    // The words held back before a loss show no place of it in their lag
    // (a busy board's pause: its buffer keeps the first 170 ms, the rest is
    // lost), but the speed does: put back before the words held, the speed
    // it gained is a step after them. Placed where it was, a short loss is
    // bridged as any other, and a long one is unknown only about its place.
    QTest::newRow("30 ms after 170 ms held back") << LostStretches{{2.17, 2.2}} << true << -1.0 << 2.0;
    QTest::newRow("15 ms after 200 ms held back") << LostStretches{{2.2, 2.215}} << true << -1.0 << 2.0;
    QTest::newRow("80 ms after 170 ms held back") << LostStretches{{2.17, 2.25}} << false << -1.0 << 2.0;
}

void TestLostRecords::noPowerFromAcrossLostWords()
{
    QFETCH(LostStretches, lost);
    QFETCH(bool, bridged);
    QFETCH(double, dropOutAt);
    QFETCH(double, heldFrom);
    const double dropOutFrom = dropOutAt;
    constexpr uint32_t dropOutWord = 0x00800000u; // 0.262 s
    constexpr double power = 20000.0;
    constexpr double inertia = 4.0;
    constexpr double omega0 = 30.0;
    constexpr double seconds = 8.0;
    const auto speed = [](double t) { return std::sqrt(omega0 * omega0 + 2.0 * power * t / inertia); };
    const auto isLost = [&](double t) {
        return std::any_of(lost.cbegin(), lost.cend(), [t](const auto& l) { return t >= l.first && t < l.second; });
    };
    set(DynoSettingId_inertia, 0, inertia);
    const auto restore = qScopeGuard([] { set(DynoSettingId_inertia, 0, 0.0); });

    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    RunFileTest::freshRunsFolder();
    writer.init();
    QVERIFY(writer.initialized);
    writer.newFreqFrame(FreqFrame{0}, 0);
    double wordEnd = 0.0;
    uint32_t period = 0;
    const auto nextPeriod = [&] {
        period = uint32_t(std::lround(kClock / (speed(wordEnd) * kPerRotation / (2.0 * M_PI))));
        wordEnd += period / kClock;
    };
    nextPeriod();
    const double heldTo = heldFrom >= 0.0 ? lost.first().first : -1.0;
    const auto isHeld = [&](double t) { return t >= heldFrom && t < heldTo; };
    QList<uint32_t> heldWords;
    int heldCells = 0;
    for (int block = 1; block <= int(seconds * 1000); ++block) {
        const double now = block / 1000.0;
        g_nowUs = 1000000 + qint64(block) * 1000;
        if (heldTo >= 0.0 && now >= lost.first().second) {
            for (uint32_t word : std::as_const(heldWords))
                writer.newFreqFrame(FreqFrame{word}, 0);
            for (; heldCells > 0; --heldCells)
                writer.newLoadCellFrameV2(loadCellFrameV2_t{});
            heldWords.clear();
        }
        while (wordEnd <= now) {
            const bool dropOut = dropOutAt >= 0.0 && wordEnd >= dropOutAt;
            if (dropOut)
                dropOutAt = -1.0;
            if (isHeld(wordEnd))
                heldWords.append(period);
            else if (!isLost(wordEnd))
                writer.newFreqFrame(FreqFrame{dropOut ? dropOutWord : period}, 0);
            nextPeriod();
        }
        // The absorber idle: its load cell reads nothing.
        if (block % 2 == 0 && isHeld(now))
            ++heldCells;
        else if (block % 2 == 0 && !isLost(now))
            writer.newLoadCellFrameV2(loadCellFrameV2_t{});
    }
    finishRun(writer, seconds);

    RunData run(writer.filePath, false);
    QVERIFY(loadWhole(run, seconds));
    QCOMPARE(run.calculateAll(false), 0);
    const int rate = RunData::analysisSamplingFrequency();
    QList<TimeGap> rollerGaps;
    for (const TimeGap& gap : std::as_const(run.timeGaps)) {
        if (gap.table == FrameId_freq_1)
            rollerGaps.append(gap);
    }
    QCOMPARE(rollerGaps.size(), lost.size());
    for (qsizetype i = 0; i < lost.size(); ++i) {
        const double ms = 1000.0 * (lost.at(i).second - lost.at(i).first);
        QVERIFY2(std::abs(rollerGaps.at(i).seconds * 1000.0 - ms) < 1.5,
                 qPrintable(QStringLiteral("%1 ms put back for %2").arg(rollerGaps.at(i).seconds * 1000.0).arg(ms)));
        // Where it was lost, after the words held back too: the time the
        // first word after it ends, once the loss is put back.
        QCOMPARE(rollerGaps.at(i).uncertainSeconds, 0.0);
        QVERIFY2(std::abs(rollerGaps.at(i).time - lost.at(i).second) < 0.05,
                 qPrintable(QStringLiteral("put back before %1 s").arg(rollerGaps.at(i).time)));
    }
    const QList<double>& rollerPower = run.getVectorChannel(ChannelId_rollerPower, 0)->rawSamples();
    const QList<double>& wheelPower = run.getVectorChannel(ChannelId_dynoOnWheelsPower, 0)->rawSamples();
    // The roller's speed in time with the roller from a second after the
    // last disturbance on: the power from its inertia is P at every moment
    // of this pull, late or not, so only the speed shows words standing late.
    const QList<double>& rollerSpeed = run.getVectorChannel(ChannelId_rollerRotationalSpeed, 0)->rawSamples();
    double settled = std::max(dropOutFrom, heldTo);
    for (const auto& stretch : std::as_const(lost))
        settled = std::max(settled, stretch.second);
    QStringList late;
    for (qsizetype k = qsizetype((settled + 1.0) * rate); k < rollerSpeed.size() - rate && late.size() < 5; ++k) {
        const double t = double(k) / rate;
        if (!(std::abs(rollerSpeed.at(k) / speed(t) - 1.0) <= 0.002))
            late.append(QStringLiteral("%1 rad/s at %2 s, the roller's %3").arg(rollerSpeed.at(k)).arg(t).arg(speed(t)));
    }
    QVERIFY2(late.isEmpty(), qPrintable(late.join(QStringLiteral(", "))));
    // The first and last second: the filters' own ends. Elsewhere within
    // 1 % wherever known, and never above P.
    QStringList off;
    int known = 0;
    for (qsizetype k = rate; k < rollerPower.size() - rate; ++k) {
        const double t = double(k) / rate;
        for (const QList<double>* values : {&rollerPower, &wheelPower}) {
            const double value = values->at(k);
            if (!std::isfinite(value)) {
                if (bridged && off.size() < 10)
                    off.append(QStringLiteral("unknown at %1 s").arg(t));
                continue;
            }
            known += values == &rollerPower ? 1 : 0;
            if ((std::abs(value - power) > 0.01 * power || value > 1.01 * power) && off.size() < 10)
                off.append(QStringLiteral("%1 W at %2 s").arg(value).arg(t));
        }
    }
    QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral(", "))));
    if (!bridged) {
        // Unknown just before the gap, where the smoothing carries its kink
        // back; known again within the filters' reach either side, also
        // after words held back before it.
        const double from = lost.first().first;
        const double reachBack = 0.5;
        const double to = lost.last().second;
        const auto at = [&](double t) { return rollerPower.value(qsizetype(t * rate), std::nan("")); };
        QVERIFY2(!std::isfinite(at(from - 0.02)), qPrintable(QString::number(at(from - 0.02))));
        for (double t : {from - reachBack, to + 1.0, 6.0})
            QVERIFY2(std::isfinite(at(t)), qPrintable(QString::number(t)));
    }
    QVERIFY(known > 4 * rate);
    // The peak the run keeps, over the pull without the filters' ends.
    run.setSelection(QPointF(1.0, seconds - 1.0));
    run.slot_updateRunInfoStats();
    const double stored = run.getRunInfoValue(RunListFields::measuredWheelPower, 0).toDouble();
    QVERIFY2(std::abs(stored - power) <= 0.01 * power, qPrintable(QString::number(stored)));
}

// A busy board's pause loses the same frames of every input: 25 ms after
// 0.17 s of words held, 2 s into a pull at a steady 15 rad/s² from 60 rad/s
// (36 pulses a turn, the filters at their defaults, 10 and 3 Hz). The
// roller's teeth scatter its edges by 0.5 % of a period: its speed alone
// places the loss too roughly to bridge it. The engine's input, in gear at
// 2.5 times the roller's speed with teeth ten times as true, places it to a
// few milliseconds, and the roller's loss lies where both allow: bridged,
// the power known throughout and the pull's. A loss of the engine's words
// elsewhere (an earlier stall of the same length) narrows nothing. Live does
// the same (tst_lost_words_live).
void TestLostRecords::lossPlacedByEveryInput_data()
{
    QTest::addColumn<bool>("engine");
    QTest::addColumn<double>("engineLostFrom"); // s
    QTest::addColumn<bool>("bridged");
    // The engine's input counting pulses: a word a millisecond, its rate as
    // a float, which places no loss.
    QTest::addColumn<bool>("counted");
    QTest::newRow("the roller alone") << false << 2.0 << false << false;
    QTest::newRow("the roller and the engine") << true << 2.0 << true << false;
    QTest::newRow("the engine's words lost 0.3 s earlier") << true << 1.7 << false << false;
    QTest::newRow("the engine counting pulses") << true << 2.0 << false << true;
}

void TestLostRecords::lossPlacedByEveryInput()
{
    QFETCH(bool, engine);
    QFETCH(double, engineLostFrom);
    QFETCH(bool, bridged);
    QFETCH(bool, counted);
    constexpr double lostFrom = 2.0;
    constexpr double lostFor = 0.025;
    constexpr double heldFor = 0.17;
    constexpr double omega0 = 60.0;
    constexpr double alpha = 15.0;
    constexpr double inertia = 4.0;
    constexpr double seconds = 5.0;
    constexpr int perRotation = 36;
    constexpr int engineSlot = 2;
    constexpr double engineRatio = 2.54;
    set(DynoSettingId_freqInputMode, engineSlot, counted ? 1 : 0);
    for (int input : {0, engineSlot}) {
        set(DynoSettingId_freqInputSignalsPerRotation, input, perRotation);
        set(DynoSettingId_freqInputFilter, input, 10.0);
        set(DynoSettingId_freqInputDiffFilter, input, 3.0);
    }
    set(DynoSettingId_inertia, 0, inertia);
    const auto restore = qScopeGuard([] {
        for (int input : {0, engineSlot}) {
            set(DynoSettingId_freqInputSignalsPerRotation, input, kPerRotation);
            set(DynoSettingId_freqInputFilter, input, 20.0);
            set(DynoSettingId_freqInputDiffFilter, input, 5.0);
        }
        set(DynoSettingId_inertia, 0, 0.0);
        set(DynoSettingId_freqInputMode, engineSlot, 0);
    });
    // A shaft's words as the link delivers them, by the block they come
    // in: edge k where it has turned k pulses, off its tooth by a seeded
    // scatter.
    struct Shaft {
        Shaft(int s, double r, double sc, double from, quint32 seed)
            : slot(s), ratio(r), scatter(sc), lostFrom(from), random(seed)
        {
        }
        int slot;
        double ratio;
        double scatter;
        double lostFrom;
        QRandomGenerator random;
        int edge = 0;
        int64_t lastTick = 0;
        double end = 0.0;
        uint32_t word = 0;
        QList<uint32_t> held;
        void next()
        {
            const double perPulse = 2.0 * M_PI / perRotation / ratio;
            ++edge;
            const double exact = (std::sqrt(omega0 * omega0 + 2.0 * alpha * edge * perPulse) - omega0) / alpha;
            const double period = perPulse / (omega0 + alpha * exact);
            end = exact + scatter * period * (random.bounded(2.0) - 1.0);
            const int64_t tick = std::llround(end * kClock);
            word = uint32_t(tick - lastTick);
            lastTick = tick;
        }
    };
    QList<Shaft> shafts{Shaft(0, 1.0, 0.005, lostFrom, 1)};
    if (engine && !counted)
        shafts.append(Shaft(engineSlot, engineRatio, 0.0005, engineLostFrom, 2));
    QList<uint32_t> countedHeld;

    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    RunFileTest::freshRunsFolder();
    writer.init();
    QVERIFY(writer.initialized);
    for (Shaft& shaft : shafts) {
        writer.newFreqFrame(FreqFrame{0}, shaft.slot);
        shaft.next();
    }
    for (int block = 1; block <= int(seconds * 1000); ++block) {
        const double now = block / 1000.0;
        g_nowUs = 1000000 + qint64(block) * 1000;
        for (Shaft& shaft : shafts) {
            if (now >= shaft.lostFrom + lostFor) {
                for (uint32_t word : std::as_const(shaft.held))
                    writer.newFreqFrame(FreqFrame{word}, shaft.slot);
                shaft.held.clear();
            }
            for (; shaft.end <= now; shaft.next()) {
                if (shaft.end > shaft.lostFrom - heldFor && shaft.end <= shaft.lostFrom)
                    shaft.held.append(shaft.word);
                else if (!(shaft.end > shaft.lostFrom && shaft.end <= shaft.lostFrom + lostFor))
                    writer.newFreqFrame(FreqFrame{shaft.word}, shaft.slot);
            }
        }
        if (counted) {
            if (now >= engineLostFrom + lostFor) {
                for (uint32_t word : std::as_const(countedHeld))
                    writer.newFreqFrame(FreqFrame{word}, engineSlot);
                countedHeld.clear();
            }
            const float f = float((omega0 + alpha * (now - 0.0005)) * engineRatio * perRotation / (2.0 * M_PI));
            uint32_t word = 0;
            std::memcpy(&word, &f, sizeof word);
            if (now > engineLostFrom - heldFor && now <= engineLostFrom)
                countedHeld.append(word);
            else if (!(now > engineLostFrom && now <= engineLostFrom + lostFor))
                writer.newFreqFrame(FreqFrame{word}, engineSlot);
        }
        if (block % 2 == 0)
            writer.newLoadCellFrameV2(loadCellFrameV2_t{});
    }
    finishRun(writer, seconds);

    RunData run(writer.filePath, false);
    QVERIFY(loadWhole(run, seconds));
    QCOMPARE(run.calculateAll(false), 0);
    QList<TimeGap> rollerGaps;
    for (const TimeGap& gap : std::as_const(run.timeGaps)) {
        if (gap.table == FrameId_freq_1)
            rollerGaps.append(gap);
    }
    QCOMPARE(rollerGaps.size(), 1);
    const TimeGap& gap = rollerGaps.first();
    const QString where = QStringLiteral("%1 ms put back before %2 s, open %3 s before and %4 s after")
                              .arg(gap.seconds * 1e3)
                              .arg(gap.time)
                              .arg(gap.earlierSeconds)
                              .arg(gap.uncertainSeconds);
    // Open before any narrowing: the roller's words alone leave it so.
    QVERIFY2(gap.placeEarlier + gap.placeLater > 0.0, qPrintable(where));
    const int rate = RunData::analysisSamplingFrequency();
    const QList<double>& rollerPower = run.getVectorChannel(ChannelId_rollerPower, 0)->rawSamples();
    int unknown = 0;
    QStringList off;
    for (qsizetype k = rate; k < rollerPower.size() - rate; ++k) {
        const double t = double(k) / rate;
        const double truth = inertia * alpha * (omega0 + alpha * t);
        if (!std::isfinite(rollerPower.at(k)))
            ++unknown;
        else if (std::abs(rollerPower.at(k) / truth - 1.0) > 0.03 && off.size() < 5)
            off.append(QStringLiteral("%1 W at %2 s, the pull's %3").arg(rollerPower.at(k)).arg(t).arg(truth));
    }
    QVERIFY2(off.isEmpty(), qPrintable(off.join(QStringLiteral(", "))));
    if (bridged)
        QVERIFY2(unknown == 0, qPrintable(QStringLiteral("%1 samples unknown; %2").arg(unknown).arg(where)));
    else
        QVERIFY2(unknown > 0, qPrintable(where));
    // The engine's own loss: its captured words place it near enough to
    // bridge; counted pulses place none, and its acceleration is unknown
    // about it (live alike).
    if (engine) {
        const QList<double>& engineAcceleration =
            run.getVectorChannel(ChannelId_engineSpeedInputRotationalAcceleration, 0)->rawSamples();
        const auto engineUnknown = std::count_if(engineAcceleration.cbegin() + rate, engineAcceleration.cend() - rate,
                                                 [](double a) { return !std::isfinite(a); });
        QVERIFY2((engineUnknown > 0) == counted, qPrintable(QStringLiteral("%1 samples unknown").arg(engineUnknown)));
    }
}

QString TestLostRecords::writeSteadyRun(double seconds, const QList<uint32_t>& ambientStamps,
                                        const QList<double>& temperatures,
                                        const std::function<double(double)>& omegaAt)
{
    // A roller at a steady 30 rad/s (or at `omegaAt` of each word's start,
    // rad/s) and the load cell at 500 Hz, delivered in 1 ms blocks, and the
    // ambient readings with the given stamps (ms after the run start).
    LogWriter writer;
    writer.arrivalClockUs = &testClockUs;
    g_nowUs = 1000000;
    RunFileTest::freshRunsFolder();
    writer.init();
    if (!writer.initialized)
        return QString();
    writer.newFreqFrame(FreqFrame{0}, 0);
    const auto periodAt = [&omegaAt](double t) {
        const double omega = omegaAt ? omegaAt(t) : 30.0;
        return uint32_t(std::lround(kClock / (omega * kPerRotation / (2.0 * M_PI))));
    };
    uint32_t period = periodAt(0.0);
    double wordEnd = period / kClock;
    for (int block = 1; block <= int(seconds * 1000); ++block) {
        g_nowUs = 1000000 + qint64(block) * 1000;
        for (; wordEnd <= block / 1000.0; period = periodAt(wordEnd), wordEnd += period / kClock)
            writer.newFreqFrame(FreqFrame{period}, 0);
        if (block % 2 == 0) {
            loadCellFrameV2_t cells{};
            cells.data[0] = 1500.0f;
            writer.newLoadCellFrameV2(cells);
        }
    }
    for (int i = 0; i < ambientStamps.size(); ++i) {
        ambientFrame_t ambient{};
        ambient.pressure = 101325.0;
        ambient.temperature = float(temperatures.at(i));
        ambient.humidity = 50.0;
        ambient.timestamp = ambientStamps.at(i);
        writer.slot_newAmbientFrame(ambient);
    }
    writer.setStopInputs(RunStopInputs::collect());
    QList<double> markers;
    writer.runStopProcedure(markers);
    return writer.filePath;
}

void TestLostRecords::ambientHoldsOverTheWholeRun_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QList<uint32_t>>("stamps");
    QTest::addColumn<QList<double>>("temperatures");
    // Readings once a second from 0.6 s: the first after the start, the last
    // 0.4 s before the end.
    QTest::newRow("readings inside the run") << 5.0 << QList<uint32_t>{600, 1600, 2600, 3600, 4600}
                                             << QList<double>{10.0, 15.0, 20.0, 25.0, 30.0};
    // Read 4 ms before the run thread set the run start, as earlier versions
    // stamped it (wrapped).
    QTest::newRow("first reading stamped before the start")
        << 3.0 << QList<uint32_t>{4294967292u, 1000, 2000} << QList<double>{10.0, 20.0, 30.0};
    QTest::newRow("run shorter than one reading's period") << 0.8 << QList<uint32_t>{300} << QList<double>{25.0};
}

void TestLostRecords::ambientHoldsOverTheWholeRun()
{
    QFETCH(double, seconds);
    QFETCH(QList<uint32_t>, stamps);
    QFETCH(QList<double>, temperatures);
    const QString path = writeSteadyRun(seconds, stamps, temperatures);
    QVERIFY(!path.isEmpty());
    RunData run(path, false);
    QVERIFY(loadWhole(run, seconds));
    QCOMPARE(run.calculateAll(false), 0);
    const int rate = RunData::analysisSamplingFrequency();

    // Every ambient sample is defined; before the first reading the first
    // holds, after the last the last.
    const QList<double>& kelvin = run.getVectorChannel(ChannelId_ambientTemperature, 0)->rawSamples();
    const QList<double>& factor = run.getVectorChannel(ChannelId_ambientCorrectionFactor, 0)->rawSamples();
    QCOMPARE(kelvin.size(), qsizetype(run.mainSampleCount));
    for (const QList<double>* vector : {&kelvin, &factor}) {
        for (qsizetype k = 0; k < vector->size(); ++k)
            QVERIFY2(std::isfinite(vector->at(k)), qPrintable(QStringLiteral("NaN at %1 s").arg(double(k) / rate)));
    }
    // Held to well within the sensor's resolution of 0.01 K.
    const auto near = [](double value, double expected) { return std::abs(value - expected) < 1e-4; };
    QVERIFY(near(kelvin.first(), temperatures.first() + 273.15));
    QVERIFY(near(kelvin.last(), temperatures.last() + 273.15));
    const qsizetype firstReading = stamps.first() >= 0x80000000u ? 0 : qsizetype(stamps.first()) * rate / 1000;
    QVERIFY(near(kelvin.at(firstReading / 2), temperatures.first() + 273.15));
    if (stamps.size() > 1) {
        // Between the last two readings, the line between them.
        const qsizetype last = stamps.size() - 1;
        const double middle = (double(stamps.at(last - 1)) + double(stamps.at(last))) / 2000.0;
        const double expected = (temperatures.at(last - 1) + temperatures.at(last)) / 2 + 273.15;
        QVERIFY(std::abs(kelvin.at(qsizetype(std::lround(middle * rate))) - expected) < 0.05);
    }

    // The corrected power is undefined only where the engine power is (the
    // filters' settling at the ends), not for want of an ambient reading.
    const QList<double>& power = run.getVectorChannel(ChannelId_enginePower, 0)->rawSamples();
    const QList<double>& corrected = run.getVectorChannel(ChannelId_engineCorrectedPower, 0)->rawSamples();
    QCOMPARE(corrected.size(), power.size());
    for (qsizetype k = 0; k < power.size(); ++k)
        QCOMPARE(std::isfinite(corrected.at(k)), std::isfinite(power.at(k)));
}

void TestLostRecords::lossModelFitOnlyWhereSomeoneAnswers()
{
    // The calculator is a dialog: the fit on run load asks it, the export at
    // STOP and the passes over many runs never do.
    struct FitOnLoad : RunDataTest::Options {
        bool calculateLossModelOnRunLoad() const override { return true; }
    } fitOnLoad;
    RunAnalysisOptions::install(&fitOnLoad);
    int asked = 0;
    RunDataHooks::instance().lossModelCalculator = [&asked](RunData*, bool) { ++asked; };
    RunData run(file, false);
    QVERIFY(loadWhole(run, kSeconds));
    QCOMPARE(run.calculateAll(LossModelFit::never), 0);
    QCOMPARE(asked, 0);
    QCOMPARE(run.calculateAll(LossModelFit::onRunLoad), 0);
    QCOMPARE(asked, 1);
    // Closed without a model: not asked again at the next recalculation.
    QCOMPARE(run.calculateAll(LossModelFit::onRunLoad), 0);
    QCOMPARE(asked, 1);
    QCOMPARE(run.calculateAll(LossModelFit::always), 0);
    QCOMPARE(asked, 2);
    RunDataHooks::instance().lossModelCalculator = nullptr;
    RunAnalysisOptions::install(&options);
}

void TestLostRecords::freedWhileCalculating()
{
    // The calculator's dialog runs an event loop in the middle of the
    // calculation; a run freed from there (a stop that exported it, a run
    // closed) keeps its vectors until the calculation has ended, and that
    // calculation is not reported as done.
    RunData run(file, false);
    QVERIFY(loadWhole(run, kSeconds));
    int nested = 0;
    RunDataHooks::instance().lossModelCalculator = [&nested](RunData* inside, bool) {
        nested = inside->calculateAll(false);
        inside->freeMemory();
    };
    QCOMPARE(run.calculateAll(true), RunData::calculationFreed);
    RunDataHooks::instance().lossModelCalculator = nullptr;
    QCOMPARE(nested, RunData::calculationQueued);
    QVERIFY(run.listVectorChannels().isEmpty());
    QVERIFY(!run.allLoaded);
    QVERIFY(!run.recalculationTimer->isActive());
    // Loaded again, it calculates as before.
    QCOMPARE(run.loadAll(), 0);
    QCOMPARE(run.calculateAll(false), 0);
}

void TestLostRecords::recordsReadAgainFromTheFile()
{
    // A calculated run keeps its vectors, not its records: the file holds
    // them, and a recalculation reads them again, to the same bits. While the
    // file cannot be read, a recalculation fails and the run keeps what it
    // had, its vectors and its let-go records, with one box after it; back
    // in place, the file calculates again.
    const QString copy = folder.filePath(QStringLiteral("read-again.h5"));
    QVERIFY(QFile::copy(file, copy));
    RunData run(copy, false);
    QVERIFY(loadWhole(run, kSeconds));
    const qsizetype cells = run.frames.count<loadCellFrameV2_t>(FrameId_loadCellV2);
    const qsizetype words = run.frames.count<uint32_t>(FrameId_freq_1);
    QVERIFY(cells > 1000 && words > 1000);

    const auto bits = [&run] {
        QByteArray all;
        for (ChannelId id : {ChannelId_freqInputRotationalSpeed, ChannelId_loadCellValue, ChannelId_dynoOnWheelsPower}) {
            const VectorChannel* vector = run.getVectorChannel(id, 0);
            if (!vector)
                return QByteArray();
            const QList<double>& samples = vector->rawSamples();
            all.append(reinterpret_cast<const char*>(samples.constData()), samples.size() * qsizetype(sizeof(double)));
        }
        return all;
    };
    QCOMPARE(run.calculateAll(false), 0);
    const QByteArray first = bits();
    QVERIFY(first.size() > 1000);
    // Let go, and still counted.
    QCOMPARE(run.frames.count<loadCellFrameV2_t>(FrameId_loadCellV2), 0);
    QCOMPARE(run.frames.count<uint32_t>(FrameId_freq_1), 0);
    QCOMPARE(run.frames.recordCount(FrameId_loadCellV2), cells);
    QCOMPARE(run.frames.recordCount(FrameId_freq_1), words);
    QCOMPARE(run.frameTable(FrameId_loadCellV2).size(), cells * qsizetype(sizeof(loadCellFrameV2_t)));
    QCOMPARE(run.frames.count<loadCellFrameV2_t>(FrameId_loadCellV2), 0);
    QCOMPARE(run.calculateAll(false), 0);
    QVERIFY(bits() == first);

    run.closeFileUntilUsed();
    QVERIFY(QFile::rename(copy, copy + QStringLiteral(".away")));
    answerer.shown.clear();
    QSignalSpy progress(&run, &RunData::signal_progress);
    QCOMPARE(run.calculateAll(false), -1);
    QCOMPARE(progress.last().first().toFloat(), 1.0f);
    QVERIFY(run.calculated);
    QVERIFY(bits() == first);
    bool readable = true;
    QVERIFY(run.frameTable(FrameId_loadCellV2, &readable).isEmpty());
    QVERIFY(!readable);
    QCOMPARE(run.frames.recordCount(FrameId_loadCellV2), cells);
    QCOMPARE(run.frames.recordCount(FrameId_freq_1), words);
    QCOMPARE(run.frames.heldBytes(), quint64(0));
    // No box from inside: the caller has the outcome, naming the file.
    QVERIFY(answerer.shown.isEmpty());
    const StepOutcome unread = run.takeRefusal();
    QVERIFY2(unread.isError() && unread.text.startsWith(QStringLiteral("The run file could not be read again: ") + copy),
             qPrintable(unread.text));

    QVERIFY(QFile::rename(copy + QStringLiteral(".away"), copy));
    answerer.shown.clear();
    QCOMPARE(run.calculateAll(false), 0);
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(bits() == first);
}

void TestLostRecords::anotherRunsFileIsNotUsed()
{
    // Another run's file put under the run's name (a copy from another
    // board, a file restored from a backup) is not recalculated as this
    // run: the run keeps its vectors and the operator is told the file
    // changed. The run's own file back, it calculates again.
    const QString own = folder.filePath(QStringLiteral("own.h5"));
    QVERIFY(QFile::copy(file, own));
    const QString other = writeSteadyRun(6.0, {0, 1000, 2000, 3000, 4000, 5000, 6000}, {20, 20, 20, 20, 20, 20, 20});
    QVERIFY(!other.isEmpty());
    RunData run(own, false);
    QVERIFY(loadWhole(run, kSeconds));
    QCOMPARE(run.calculateAll(false), 0);
    const QList<double> speed = run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples();

    run.closeFileUntilUsed();
    QVERIFY(QFile::rename(own, own + QStringLiteral(".own")));
    QVERIFY(QFile::copy(other, own));
    answerer.shown.clear();
    QCOMPARE(run.calculateAll(false), -1);
    QVERIFY(run.fileReplaced);
    QVERIFY(run.calculated);
    QVERIFY(sameBits(run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples(), speed));
    QVERIFY(answerer.shown.isEmpty());
    const QString replaced = run.takeRefusal().text;
    QVERIFY2(replaced.startsWith(QStringLiteral("The file under the run's name is another run's: ") + own),
             qPrintable(replaced));

    QVERIFY(QFile::remove(own));
    QVERIFY(QFile::rename(own + QStringLiteral(".own"), own));
    answerer.shown.clear();
    QCOMPARE(run.calculateAll(false), 0);
    QVERIFY(!run.fileReplaced);
    QVERIFY(sameBits(run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples(), speed));
    QTest::qWait(300);
    QVERIFY(answerer.shown.isEmpty());
}

void TestLostRecords::memoryRefusalKeepsTheRun()
{
    // With too little memory a recalculation is refused, saying why, and
    // the run keeps its result: nothing is let go before the check. What the
    // run holds counts as available: the calculation lets go of it first.
    // Alike for a recalculation that keeps the vectors made of the records
    // and for one made whole after a changed setting.
    RunData run(file, true);
    QVERIFY(loadWhole(run, kSeconds));
    QCOMPARE(run.calculateAll(false), 0);
    const QList<double> speed = run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples();
    for (const bool whole : {false, true}) {
        if (whole)
            run.updateSettingValue(DynoSettingId_freqInputFilter,
                                   run.getSettingValueDouble(DynoSettingId_freqInputFilter, 5, 0.0) + 1.0, 5);
        QCOMPARE(run.keepsRecordSteps(), !whole);
        const quint64 required = run.requiredMemoryMiB();
        const quint64 held = run.heldMiB();
        QVERIFY(required > held);

        answerer.shown.clear();
        qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", QByteArray::number(required - held - 1));
        QCOMPARE(run.calculateAll(false), -2);
        QVERIFY(answerer.shown.isEmpty());
        const QString refused = run.takeRefusal().text;
        QVERIFY2(refused.startsWith(RunData::calculationFailedHead(file)
                                    + QStringLiteral("\nNot enough RAM memory to process the run file.")),
                 qPrintable(refused));
        QVERIFY2(refused.endsWith(QStringLiteral("Required memory: %1 MiB\nAvailable memory: %2 MiB")
                                      .arg(required)
                                      .arg(required - 1)),
                 qPrintable(refused));
        QVERIFY(run.calculated);
        QVERIFY(sameBits(run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples(), speed));

        answerer.shown.clear();
        qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", QByteArray::number(required - held));
        QCOMPARE(run.calculateAll(false), 0);
        QVERIFY(answerer.shown.isEmpty());
        QVERIFY(sameBits(run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples(), speed));
    }
    qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
}

QString TestLostRecords::runOfItsLength(const QString& name)
{
    const QString copy = folder.filePath(name);
    if (QFile::exists(copy))
        return copy;
    if (!QFile::copy(file, copy))
        return QString();
    RunData run(copy, false);
    if (run.openFile() != 0 || run.loadRunInfo() != 0
        || run.updateRunInfoValue(RunListFields::runLength, kSeconds) != 0)
        return QString();
    return copy;
}

void TestLostRecords::speedFilteredWhileLoading_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("nothing changed") << QString();
    QTest::newRow("roller's cut-off changed") << QStringLiteral("cut-off");
    QTest::newRow("analysis rate changed") << QStringLiteral("rate");
}

void TestLostRecords::speedFilteredWhileLoading()
{
    // A load followed by a calculation filters the roller's pulses onto the
    // grid while the other tables load. Whatever changes between the load
    // and the calculation, the calculation gives, to the bit, what a run
    // loaded without that start gives after the same change.
    QFETCH(QString, change);
    const QString copy = runOfItsLength(QStringLiteral("early.h5"));
    QVERIFY(!copy.isEmpty());
    const int rateBefore = options.rate;
    const auto restoreRate = qScopeGuard([&] { options.rate = rateBefore; });
    int taken = -1;
    QMap<QString, QVariant> settings;
    const auto calculated = [&](RunData::LoadFollowedBy next, bool changed) {
        RunData run(copy, true);
        options.rate = rateBefore;
        RunVectors vectors;
        if (run.openFile() != 0 || run.loadRunInfo() != 0 || run.loadAll(next) != 0)
            return vectors;
        settings = run.settingValues;
        if (changed && change == QLatin1String("cut-off"))
            run.updateSettingValue(DynoSettingId_freqInputFilter,
                                   run.getSettingValueDouble(DynoSettingId_freqInputFilter, 0, 0.0) / 2.0, 0);
        if (changed && change == QLatin1String("rate"))
            options.rate = rateBefore / 2;
        if (run.calculateAll(false) == 0)
            vectors = vectorsOf(run);
        taken = run.inputsFilteredWhileLoading;
        return vectors;
    };
    const RunVectors unchanged = calculated(RunData::LoadFollowedBy::nothing, false);
    const QMap<QString, QVariant> allSettings = settings;
    QCOMPARE(taken, 0);
    const RunVectors plain = calculated(RunData::LoadFollowedBy::nothing, true);
    const RunVectors early = calculated(RunData::LoadFollowedBy::calculation, true);
    // The roller's vector made while loading is the calculation's own when
    // nothing it depends on changed: the load read what its job reads
    // before the records, and the other settings after them.
    QCOMPARE(taken, change.isEmpty() ? 1 : 0);
    QCOMPARE(settings, allSettings);
    QVERIFY(!unchanged.isEmpty() && !plain.isEmpty());
    // The change is one the roller's figures show.
    const std::pair<int, int> speed{ChannelId_freqInputRotationalSpeed, 0};
    QVERIFY(plain.contains(speed));
    QCOMPARE(sameBits(plain.value(speed), unchanged.value(speed)), change.isEmpty());
    const QString difference = firstDifference(early, plain);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestLostRecords::speedFilteredWhileLoadingGoesWithTheLoad()
{
    // What the start made during a load goes with a load refused for
    // memory, with a run let go, and with a run deleted before its
    // calculation; a later load and calculation are as a run's without it.
    const QString copy = runOfItsLength(QStringLiteral("early.h5"));
    QVERIFY(!copy.isEmpty());
    RunData reference(copy, true);
    QVERIFY(reference.openFile() == 0 && reference.loadRunInfo() == 0 && reference.loadAll() == 0);
    const quint64 required = reference.requiredMemoryMiB();
    QCOMPARE(reference.calculateAll(false), 0);
    const RunVectors expected = vectorsOf(reference);
    const auto loadFollowed = [](RunData& run) {
        if (run.openFile() != 0 || run.loadRunInfo() != 0)
            return 1;
        return run.loadAll(RunData::LoadFollowedBy::calculation);
    };

    RunData refused(copy, true);
    answerer.shown.clear();
    // Room for the roller's start, not for the run.
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", QByteArray::number(required - 1));
    const int loaded = loadFollowed(refused);
    qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
    QCOMPARE(loaded, -1);
    QVERIFY(answerer.shown.isEmpty());
    const QString why = refused.takeRefusal().text;
    QVERIFY2(why.startsWith(QStringLiteral("Not enough memory to load run file: ") + copy), qPrintable(why));
    QCOMPARE(refused.loadAll(RunData::LoadFollowedBy::calculation), 0);
    QCOMPARE(refused.calculateAll(false), 0);
    QString difference = firstDifference(vectorsOf(refused), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    RunData freed(copy, true);
    QCOMPARE(loadFollowed(freed), 0);
    freed.freeMemory();
    QCOMPARE(freed.loadAll(RunData::LoadFollowedBy::calculation), 0);
    QCOMPARE(freed.calculateAll(false), 0);
    difference = firstDifference(vectorsOf(freed), expected);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    auto* deleted = new RunData(copy, true);
    QCOMPARE(loadFollowed(*deleted), 0);
    delete deleted;
}

void TestLostRecords::loadRefusedForMemoryOpensNoBox()
{
    // A load refused for memory may be one step of a batch or of the export
    // after STOP: it opens no box, and returns what it refused and why,
    // naming the file, for its caller to tell once the step has ended.
    RunData run(file, true);
    QVERIFY(run.openFile() == 0 && run.loadRunInfo() == 0);
    run.updateRunInfoValue(RunListFields::runLength, kSeconds);
    answerer.shown.clear();
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "1");
    const int loaded = run.loadAll();
    qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
    QCOMPARE(loaded, -1);
    QVERIFY2(answerer.shown.isEmpty(), qPrintable(answerer.shown.value(0).text));
    const StepOutcome refused = run.takeRefusal();
    QVERIFY(refused.isError());
    QVERIFY2(refused.text.startsWith(QStringLiteral("Not enough memory to load run file: ") + file + QLatin1Char('\n')),
             qPrintable(refused.text));
    QVERIFY(refused.text.endsWith(QStringLiteral("Available memory: 1 MiB")));
    // Told once: taken, it is gone; a load that succeeds has none.
    QVERIFY(run.takeRefusal().text.isEmpty());
    QCOMPARE(run.loadAll(), 0);
    QVERIFY(run.takeRefusal().done());
}

void TestLostRecords::anotherStandardReadsOnlyTheAmbient()
{
    // Another correction standard changes the corrected figures alone: the
    // vectors made of the speed and load-cell records stay, and only the
    // ambient records are read again. The result is the same, to the bit, as
    // that of the run loaded and calculated whole under the new standard. A
    // changed setting still reads every table again; a file that cannot be
    // read keeps the run as it was.
    const QString copy = folder.filePath(QStringLiteral("standard.h5"));
    QVERIFY(QFile::copy(file, copy));
    const int standardBefore = options.standard;
    options.standard = storedNumber(CorrectionStandard::none);
    // An engine whose power the standards correct.
    const auto gasoline = [](RunData& run) {
        run.updateProjectInfoValue(ProjectListFields::engineFuelType, storedNumber(FuelType::gasoline), false);
        run.updateProjectInfoValue(ProjectListFields::engineCorrectionFactor, 1.0, false);
    };
    RunData run(copy, false);
    QVERIFY(loadWhole(run, kSeconds));
    gasoline(run);
    QCOMPARE(run.calculateAll(false), 0);
    const quint64 ambientBytes = quint64(run.frames.recordCount(FrameId_ambient)) * sizeof(ambientFrame_t);
    const quint64 allBytes = run.frames.releasedBytes(FrameVectors::allTables);
    QVERIFY(ambientBytes > 0 && allBytes > 100 * ambientBytes);
    const QList<double> uncorrected = run.getVectorChannel(ChannelId_ambientCorrectionFactor, 0)->rawSamples();

    // Every vector by group, index and key, with its samples.
    const auto sameVectors = [](const RunData& a, const RunData& b) -> QByteArray {
        if (a.vectorChannels.keys() != b.vectorChannels.keys())
            return "other groups";
        for (auto group = a.vectorChannels.cbegin(); group != a.vectorChannels.cend(); ++group) {
            const QList<VectorChannel*>& other = b.vectorChannels.value(group.key());
            if (other.size() != group.value().size())
                return "group " + QByteArray::number(group.key()) + " of another size";
            for (qsizetype i = 0; i < other.size(); ++i) {
                const VectorChannel* x = group.value().at(i);
                const VectorChannel* y = other.at(i);
                if (!x || !y) {
                    if (x != y)
                        return "group " + QByteArray::number(group.key()) + " without a vector";
                    continue;
                }
                if (x->setup->key != y->setup->key || !sameBits(x->rawSamples(), y->rawSamples()))
                    return x->setup->key.toUtf8() + " differs";
            }
        }
        return QByteArray();
    };
    const auto wholeUnder = [&gasoline](RunData& fresh) {
        if (!loadWhole(fresh, kSeconds))
            return false;
        gasoline(fresh);
        return fresh.calculateAll(false) == 0;
    };

    // The project's statistics, which each calculation of a run of the
    // project changes and the project table passes into all its runs, are
    // no input of the steps that read the records.
    run.updateProjectInfoValue(ProjectListFields::measuredEnginePower, 123456.789, false);
    run.updateProjectInfoValue(ProjectListFields::runCount, 7, false);
    run.updateProjectInfoValue(ProjectListFields::runDistance, 4321.0, false);
    options.standard = storedNumber(CorrectionStandard::saeJ1349);
    quint64 before = run.recordBytesRead;
    QCOMPARE(run.calculateAll(false), 0);
    QCOMPARE(run.recordBytesRead - before, ambientBytes);
    QVERIFY(!sameBits(run.getVectorChannel(ChannelId_ambientCorrectionFactor, 0)->rawSamples(), uncorrected));
    QCOMPARE(run.getRunInfoValue(RunListFields::enginePowerCorrectionStandard, 0).toInt(),
             storedNumber(CorrectionStandard::saeJ1349));
    {
        RunData fresh(copy, true);
        QVERIFY(wholeUnder(fresh));
        const QByteArray difference = sameVectors(run, fresh);
        QVERIFY2(difference.isEmpty(), difference.constData());
    }

    // The file away: the run keeps what it had, and says so once.
    run.closeFileUntilUsed();
    QVERIFY(QFile::rename(copy, copy + QStringLiteral(".away")));
    const QList<double> corrected = run.getVectorChannel(ChannelId_ambientCorrectionFactor, 0)->rawSamples();
    answerer.shown.clear();
    options.standard = storedNumber(CorrectionStandard::din70020);
    QCOMPARE(run.calculateAll(false), -1);
    QVERIFY(run.calculated);
    QVERIFY(sameBits(run.getVectorChannel(ChannelId_ambientCorrectionFactor, 0)->rawSamples(), corrected));
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(run.takeRefusal().text.startsWith(QStringLiteral("The run file could not be read again: ") + copy));
    QVERIFY(QFile::rename(copy + QStringLiteral(".away"), copy));
    QCOMPARE(run.calculateAll(false), 0);
    {
        RunData fresh(copy, true);
        QVERIFY(wholeUnder(fresh));
        const QByteArray difference = sameVectors(run, fresh);
        QVERIFY2(difference.isEmpty(), difference.constData());
    }

    // A changed setting of the speed input reads every table again.
    run.updateSettingValue(DynoSettingId_freqInputFilter, 10.0, 0);
    before = run.recordBytesRead;
    QCOMPARE(run.calculateAll(false), 0);
    QCOMPARE(run.recordBytesRead - before, allBytes);
    {
        RunData fresh(copy, true);
        QVERIFY(wholeUnder(fresh));
        const QByteArray difference = sameVectors(run, fresh);
        QVERIFY2(difference.isEmpty(), difference.constData());
    }
    options.standard = standardBefore;
}

void TestLostRecords::dynoStepInPiecesAsInOne()
{
    // The dyno step shares its samples out in pieces, one for each pool
    // thread and one for the waiting thread: where the pieces meet changes
    // no value. 85 s at 1000 Hz are 85,000 samples: two pieces with one pool
    // thread, five with four. The roller slows all along.
    const int rateBefore = options.rate;
    const QByteArray threadsBefore = qgetenv("ZEMBO_POOL_THREADS");
    const auto restore = qScopeGuard([&] {
        options.rate = rateBefore;
        if (threadsBefore.isNull())
            qunsetenv("ZEMBO_POOL_THREADS");
        else
            qputenv("ZEMBO_POOL_THREADS", threadsBefore);
    });
    options.rate = 1000;
    constexpr double seconds = 85.0;
    const QString path =
        writeSteadyRun(seconds, {600, 40600, 80600}, {20.0, 25.0, 30.0}, [](double t) { return 60.0 - 0.4 * t; });
    QVERIFY(!path.isEmpty());
    RunVectors first;
    for (const char* threads : {"1", "4"}) {
        qputenv("ZEMBO_POOL_THREADS", threads);
        RunData run(path, false);
        QVERIFY(loadWhole(run, seconds));
        QCOMPARE(run.calculateAll(false), 0);
        QCOMPARE(run.mainSampleCount, 85000);
        const QList<double>& speed = run.getVectorChannel(ChannelId_dynoSpeed, 0)->rawSamples();
        QVERIFY(std::isfinite(speed.at(20000)) && std::isfinite(speed.at(80000)));
        QVERIFY(speed.at(20000) > speed.at(80000));
        const RunVectors all = vectorsOf(run);
        if (first.isEmpty()) {
            first = all;
            continue;
        }
        const QString difference = firstDifference(first, all);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void TestLostRecords::changedSettingStandsWithItsResults()
{
    // A setting changed on a run that shows results is held, shown and
    // stored only with the results of it. A recalculation refused for want
    // of memory, or failing because the file cannot be read, puts the value
    // back: the run's, its file's and the settings editor's box. Applied
    // again, the same value then recalculates and is stored.
    const QString copy = folder.filePath(QStringLiteral("setting.h5"));
    QVERIFY(QFile::copy(file, copy));
    RunData run(copy, false);
    QVERIFY(loadWhole(run, kSeconds));
    QCOMPARE(run.calculateAll(false), 0);
    const auto held = [&run](DynoSettingId id) { return run.getSettingValueDouble(id, 0, -1.0); };
    const auto stored = [&copy](DynoSettingId id) {
        RunData reader(copy, true);
        if (reader.openFile() != 0 || reader.loadDynoSettings() != 0)
            return -2.0;
        return reader.getSettingValueDouble(id, 0, -1.0);
    };
    const double filter = held(DynoSettingId_freqInputFilter);
    const double ratio = held(DynoSettingId_engineSpeedRatio);
    QCOMPARE(stored(DynoSettingId_freqInputFilter), filter);
    const QList<double> speed = run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples();
    QSignalSpy restored(&run, &RunData::signal_settingsRestored);

    QWidget form;
    auto* layout = new QFormLayout(&form);
    run.generateDynoSettingsEditor(layout);
    QDoubleSpinBox* box = nullptr;
    for (QDoubleSpinBox* candidate : form.findChildren<QDoubleSpinBox*>()) {
        if (candidate->property("settingId").toInt() == DynoSettingId_freqInputFilter
            && candidate->property("number").toInt() == 0)
            box = candidate;
    }
    QVERIFY(box);

    answerer.shown.clear();
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "1");
    box->setValue(filter + 5.0);
    // The editor asked for the calculation: it tells the outcome, once.
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY2(answerer.shown.first().text.startsWith(RunData::calculationFailedHead(copy)
                                                    + QStringLiteral("\nNot enough RAM memory to process the run file.")),
             qPrintable(answerer.shown.first().text));
    QCOMPARE(held(DynoSettingId_freqInputFilter), filter);
    QCOMPARE(stored(DynoSettingId_freqInputFilter), filter);
    QCOMPARE(box->value(), filter);
    QCOMPARE(restored.size(), 1);
    QVERIFY(sameBits(run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples(), speed));
    // Nothing is left to try again behind the operator's back.
    QTest::qWait(400);
    QCOMPARE(answerer.shown.size(), 1);

    qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
    box->setValue(filter + 5.0);
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(held(DynoSettingId_freqInputFilter), filter + 5.0);
    QCOMPARE(stored(DynoSettingId_freqInputFilter), filter + 5.0);
    QVERIFY(!sameBits(run.getVectorChannel(ChannelId_freqInputRotationalSpeed, 0)->rawSamples(), speed));

    // A file that cannot be read, through the timer a changed value starts.
    run.closeFileUntilUsed();
    QVERIFY(QFile::rename(copy, copy + QStringLiteral(".away")));
    answerer.shown.clear();
    QSignalSpy failed(RunFileReadNotice::instance(), &RunFileReadNotice::signal_pending);
    QVERIFY(!run.updateSettingValue(DynoSettingId_engineSpeedRatio, ratio + 0.1, 0));
    QCOMPARE(held(DynoSettingId_engineSpeedRatio), ratio + 0.1);
    QTRY_COMPARE(restored.size(), 2);
    QCOMPARE(held(DynoSettingId_engineSpeedRatio), ratio);
    // Handed on to be told, once the other runs have had their turn; no box
    // opens from the timer.
    QTRY_COMPARE(failed.size(), 1);
    const QStringList unread = RunFileReadNotice::take();
    QCOMPARE(unread.size(), 1);
    QVERIFY(unread.first().startsWith(QStringLiteral("The run file could not be read again: ")));
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(QFile::rename(copy + QStringLiteral(".away"), copy));
    QCOMPARE(stored(DynoSettingId_engineSpeedRatio), ratio);
    QVERIFY(!run.updateSettingValue(DynoSettingId_engineSpeedRatio, ratio + 0.1, 0));
    QCOMPARE(run.calculateAll(false), 0);
    QCOMPARE(held(DynoSettingId_engineSpeedRatio), ratio + 0.1);
    QCOMPARE(stored(DynoSettingId_engineSpeedRatio), ratio + 0.1);
    QCOMPARE(restored.size(), 2);
}

void TestLostRecords::replacedFileIsNotWrittenInto_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<bool>("endsAtOnce");
    QTest::newRow("copied over in place") << true << false;
    QTest::newRow("renamed over") << false << false;
    QTest::newRow("copied over in place, the run ends") << true << true;
    QTest::newRow("renamed over, the run ends") << false << true;
}

void TestLostRecords::replacedFileIsNotWrittenInto()
{
    // Another run's file put under a loaded run's name, its bytes written
    // over the run's own (as cp does) or renamed over it: the run's writes
    // (a run field, the preview the main graph writes, a marker), a
    // recalculation that finds the other run, and the run's end leave the
    // file under the name exactly as it was put there.
    QFETCH(bool, inPlace);
    QFETCH(bool, endsAtOnce);
    const QString own = folder.filePath(QStringLiteral("replaced-%1-%2.h5").arg(inPlace).arg(endsAtOnce));
    QVERIFY(QFile::copy(file, own));
    const QString other = writeSteadyRun(6.0, {0, 1000, 2000, 3000, 4000, 5000, 6000}, {20, 20, 20, 20, 20, 20, 20});
    QVERIFY(!other.isEmpty());
    const auto bytesOf = [](const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray otherBytes = bytesOf(other);
    QVERIFY(!otherBytes.isEmpty());
    {
        RunData run(own, false);
        QVERIFY(loadWhole(run, kSeconds));
        QCOMPARE(run.calculateAll(false), 0);
        run.updatePreviewData();
        if (inPlace) {
            QFile target(own);
            QVERIFY(target.open(QIODevice::ReadWrite | QIODevice::Truncate));
            QCOMPARE(target.write(otherBytes), otherBytes.size());
        } else {
            QVERIFY(QFile::copy(other, own + QStringLiteral(".part")));
            QVERIFY(::rename(QFile::encodeName(own + QStringLiteral(".part")).constData(),
                             QFile::encodeName(own).constData())
                    == 0);
        }
        // Whatever the run still holds goes at its end alone, or after its writes.
        if (!endsAtOnce) {
            answerer.shown.clear();
            QVERIFY(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("after the copy")) != 0);
            QCOMPARE(bytesOf(own), otherBytes);
            run.updatePreviewData();
            run.addMarker(1.5, QString());
            QCOMPARE(bytesOf(own), otherBytes);
            QCOMPARE(run.calculateAll(false), -1);
            QVERIFY(run.fileReplaced);
            const QString replaced = run.takeRefusal().text;
            QVERIFY2(replaced.startsWith(QStringLiteral("The file under the run's name is another run's: ") + own),
                     qPrintable(replaced));
            run.updatePreviewData();
            run.flushFile();
            QCOMPARE(bytesOf(own), otherBytes);
        }
    }
    QCOMPARE(bytesOf(own), otherBytes);
    RunData reader(own, true);
    QCOMPARE(reader.openFile(), 0);
    QCOMPARE(reader.loadAll(), 0);
}

void TestLostRecords::fileOpenTwiceIsNotTakenForReplaced()
{
    // The same file open through two runs of this process (a tool's private
    // reader beside the cached run): the library shares one descriptor, and
    // one run's writes are not another program's for the other.
    const QString copy = folder.filePath(QStringLiteral("twice.h5"));
    QVERIFY(QFile::copy(file, copy));
    RunData run(copy, false);
    QVERIFY(loadWhole(run, kSeconds));
    QCOMPARE(run.calculateAll(false), 0);
    {
        RunData reader(copy, false);
        QCOMPARE(reader.openFile(), 0);
        QCOMPARE(reader.loadRunInfo(), 0);
        QCOMPARE(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("first")), 0);
        QCOMPARE(reader.updateRunInfoValue(RunListFields::comment, QStringLiteral("second")), 0);
        QCOMPARE(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("third")), 0);
    }
    QCOMPARE(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("fourth")), 0);
    QVERIFY(run.file()->isOpen());
    QVERIFY(!run.file()->handleDropped());
    QCOMPARE(run.calculateAll(false), 0);
    QVERIFY(!run.fileReplaced);
    RunData check(copy, true);
    QCOMPARE(check.openFile(), 0);
    QCOMPARE(check.loadRunInfo(), 0);
    QCOMPARE(check.getRunInfoValue(RunListFields::comment, QVariant()).toString(), QStringLiteral("fourth"));
}

QTEST_MAIN(TestLostRecords)
#include "tst_lost_records.moc"
