// A recorded run in memory without a file or a connected board: the selection
// and its indexes, the automatic selection, statistics, preview, the time
// grid and derivative, the memory estimate, field updates, the details page
// and the CSV export, on vectors made here. The channel registry stays empty,
// so every group is made from the kinds' own keys and names.
#include "ChannelSetup.h"
#include "CsvReadBack.h"
#include "FrameRecords.h"
#include "LogCapture.h"
#include "MessageBoxCollector.h"
#include "ProgressAborter.h"
#include "RecordedChannelModel.h"
#include "RecordingAnswerer.h"
#include "RunDataTestSupport.h"
#include "RunFileReadNotice.h"
#include "RunFileTestSupport.h"
#include "ProjectListModel.h"
#include "RunListModel.h"
#include "VectorChannel.h"
#include "lib/Tools.h"
#include "lib/Unit.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QDateTime>
#include <QTest>

#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>

using namespace RunDataTest;

namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double rpm = M_PI / 30.0;

// A minute of engine speed on the grid, for the exports that must fail.
std::unique_ptr<RunData> minuteOfEngineSpeed()
{
    auto run = gridRun(60.0);
    addVector(*run, ChannelId_engineSpeed, [](int i) { return 1000.0 + i; });
    return run;
}

// An export made before, which a failed or aborted one must leave as it is.
bool writePreviousExport(const QString& path)
{
    QFile previous(path);
    return previous.open(QIODevice::WriteOnly) && previous.write("previous export\r\n") == 17;
}

QList<QByteArray> csvLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = file.readAll();
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

class TestRunData : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void timeGridAndDerivative();
    void derivedChannelsHeldAtTheirSensorsPrecision();
    void equalListsShareBitForBit_data();
    void equalListsShareBitForBit();
    void singlePrecisionTakesWhatItHolds_data();
    void singlePrecisionTakesWhatItHolds();
    void selectionIndexes_data();
    void selectionIndexes();
    void automaticSelection_data();
    void automaticSelection();
    void automaticSelectionWithoutSpeed();
    void automaticSelectionAcrossASilentVehicle_data();
    void automaticSelectionAcrossASilentVehicle();
    void statisticsAndDistance();
    void figuresNeverKnownHaveNoPeak();
    void previewOfTheSelection();
    void memoryEstimate();
    void runThatFitsPassesTheMemoryCheck();
    void firstEstimateCountsAlikeFieldsOnce_data();
    void firstEstimateCountsAlikeFieldsOnce();
    void recordStepsEstimatedAtTheirEnds_data();
    void recordStepsEstimatedAtTheirEnds();
    void fieldUpdates();
    void csvRows_data();
    void csvRows();
    void csvPresetAndHeader();
    void csvTextIsQuoted();
    void csvTitlesAreUnique();
    void csvTitleMeansOneQuantity();
    void csvCancelAndMissingFile();
    void csvAbortKeepsTheEarlierFile();
    void csvBoxesKeepTheirKindWhenCollected();
    void keptBoxIsLoggedOnceAsShown();
    void csvOnAFullDisk();
    void detailsAreEscaped();
    void recalculationWhileCalculatingIsQueued();
    void perRunInputModels();

private:
    Options options;
    RecordingAnswerer* answerer = nullptr;
    std::unique_ptr<RunFileTest::Database> database;
    QTemporaryDir dir;
};

void TestRunData::initTestCase()
{
    RunFileTest::prepareProcess();
    RunAnalysisOptions::install(&options);
    answerer = new RecordingAnswerer;
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("projects2.db")));
}

void TestRunData::cleanupTestCase()
{
    RunAnalysisOptions::install(nullptr);
    database.reset();
    delete answerer;
}

void TestRunData::init()
{
    options = Options();
    answerer->shown.clear();
    qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
}

void TestRunData::timeGridAndDerivative()
{
    auto run = std::make_unique<RunData>(QString(), true);
    run->updateRunInfoValue(RunListFields::runLength, 10.0);
    run->updateRunInfoValue(RunListFields::creationTimestamp, qint64(1600000000));
    QCOMPARE(run->createMainTimeVector(), 0);
    QCOMPARE(run->mainSampleCount, 5000);
    QCOMPARE(run->mainTimeChannel->rawSamples().at(4999), 4999 * (1.0 / 500));
    QCOMPARE(run->getVectorChannel(ChannelId_clockTime, 0)->rawSamples().at(4999), 4999 * (1.0 / 500) + 1.6e9);
    QCOMPARE(run->getVectorChannel(ChannelId_time, 0)->setup->key, QStringLiteral("time_t"));

    // A failed calculation opens no box: its caller tells the outcome.
    auto tooShort = std::make_unique<RunData>(QStringLiteral("/runs/short.h5"), true);
    tooShort->updateRunInfoValue(RunListFields::runLength, 0.001);
    QCOMPARE(tooShort->createMainTimeVector(), -1);
    QCOMPARE(tooShort->calculateAll(false), -1);
    QVERIFY(answerer->shown.isEmpty());
    const StepOutcome failed = tooShort->takeRefusal();
    QVERIFY(failed.isError());
    QCOMPARE(failed.text, QStringLiteral("The run /runs/short.h5 cannot be calculated:\n"
                                         "Invalid run data in file. Details in .zembo/log/"));
    QVERIFY(tooShort->takeRefusal().done());

    QList<double> out;
    const QList<double> one{4.0};
    run->calculateDiff(&one, &out);
    QCOMPARE(out.size(), 1);
    QVERIFY(std::isnan(out.at(0)));
    const QList<double> three{1.0, 5.0, 3.0};
    run->calculateDiff(&three, &out);
    QCOMPARE(out.size(), 3);
    QVERIFY(std::isnan(out.at(0)) && std::isnan(out.at(2)));
    QCOMPARE(out.at(1), (3.0 - 1.0) * 250.0);
    const QList<double> empty;
    run->calculateDiff(&empty, &out);
    QCOMPARE(out.size(), 3);
}

void TestRunData::singlePrecisionTakesWhatItHolds_data()
{
    // One value among zeros in a sensor's list (a wheel power) and in a bus
    // input's (which may hold counters under any quantity).
    QTest::addColumn<double>("value");
    QTest::addColumn<bool>("sensorCompact");
    QTest::addColumn<bool>("busCompact");
    const double infinity = std::numeric_limits<double>::infinity();
    const double largest = double(std::numeric_limits<float>::max());
    QTest::newRow("not a number") << std::nan("") << true << true;
    QTest::newRow("infinity") << infinity << true << true;
    QTest::newRow("minus infinity") << -infinity << true << true;
    QTest::newRow("single precision's largest") << largest << true << true;
    QTest::newRow("just beyond it") << std::nextafter(largest, infinity) << false << false;
    QTest::newRow("far beyond it, negative") << -1e300 << false << false;
    QTest::newRow("a tenth: rounded") << 0.1 << true << false;
    QTest::newRow("minus zero") << -0.0 << true << true;
    QTest::newRow("below single precision's smallest") << 1e-50 << true << false;
}

void TestRunData::singlePrecisionTakesWhatItHolds()
{
    QFETCH(double, value);
    QFETCH(bool, sensorCompact);
    QFETCH(bool, busCompact);
    auto run = std::make_unique<RunData>(QString(), true);
    run->updateRunInfoValue(RunListFields::runLength, 30.0);
    QCOMPARE(run->createMainTimeVector(), 0);
    const int n = run->mainSampleCount;
    // One sample near the end of the list, where a check that stopped
    // early would not reach it.
    const int at = n - 2;
    const auto samples = [&](int i) { return i == at ? value : 0.0; };
    VectorChannel* sensor = RunDataTest::addVector(*run, ChannelId_dynoOnWheelsPower, samples);
    auto* bus = new VectorChannel(RunData::analysisSamplingFrequency(), QStringLiteral("test_bus"),
                                  QStringLiteral("test_bus"), Quantity::Power, n, run->mainTimeChannel);
    for (int i = 0; i < n; ++i)
        (*bus->getRawData())[i] = samples(i);
    run->vectorChannels[ChannelId_canInputs].append(bus);
    run->holdDerivedChannelsCompact();
    QCOMPARE(sensor->isCompact(), sensorCompact);
    QCOMPARE(bus->isCompact(), busCompact);
    // What is held exactly reads back to the bit; a rounded value within
    // half a unit of single precision's last place.
    for (const VectorChannel* vector : {sensor, bus}) {
        const double read = vector->isCompact() ? double(vector->compactSamples().at(at)) : vector->rawSamples().at(at);
        const double expected = vector->isCompact() ? double(float(value)) : value;
        QVERIFY2(std::memcmp(&read, &expected, sizeof read) == 0 || (std::isnan(read) && std::isnan(expected)),
                 qPrintable(QStringLiteral("%1 read as %2").arg(value, 0, 'g', 17).arg(read, 0, 'g', 17)));
        QCOMPARE(vector->isCompact() ? double(vector->compactSamples().at(at + 1)) : vector->rawSamples().at(at + 1),
                 0.0);
    }
}

void TestRunData::derivedChannelsHeldAtTheirSensorsPrecision()
{
    auto run = std::make_unique<RunData>(QString(), true);
    run->updateRunInfoValue(RunListFields::runLength, 20.0);
    run->updateRunInfoValue(RunListFields::creationTimestamp, qint64(1600000000));
    QCOMPARE(run->createMainTimeVector(), 0);
    const int n = run->mainSampleCount;
    const double rate = RunData::analysisSamplingFrequency();
    VectorChannel* clock = run->getVectorChannel(ChannelId_clockTime, 0);

    // A power of up to 180 kW with digits far below any sensor's, twice in
    // one list (as a power equal to another is kept).
    const auto power = [](int i) { return 180000.0 * std::sin(i * 1e-3) + 1e-4 * i + 0.1234567; };
    VectorChannel* enginePower = RunDataTest::addVector(*run, ChannelId_enginePower, power);
    VectorChannel* corrected = RunDataTest::addVector(*run, ChannelId_engineCorrectedPower, [](int) { return 0.0; });
    *corrected->getRawData() = enginePower->rawSamples();
    // Bus inputs: a 32-bit counter that single precision would round, small
    // whole numbers it holds exactly, and one list shared with a wheel power.
    const auto busVector = [&](const QString& key, Quantity quantity, const std::function<double(int)>& f) {
        auto* vector = new VectorChannel(rate, key, key, quantity, n, run->mainTimeChannel);
        QList<double>* samples = vector->getRawData();
        for (int i = 0; i < n; ++i)
            (*samples)[i] = f(i);
        run->vectorChannels[ChannelId_canInputs].append(vector);
        return vector;
    };
    VectorChannel* counter = busVector(QStringLiteral("test_counter"), Quantity::Speed,
                                       [](int i) { return 4.0e9 + i; });
    VectorChannel* gear = busVector(QStringLiteral("test_gear"), Quantity::Integer,
                                    [](int i) { return i % 6 == 5 ? std::nan("") : double(i % 6); });
    VectorChannel* wheel = RunDataTest::addVector(*run, ChannelId_dynoOnWheelsPower, power);
    VectorChannel* busPower = busVector(QStringLiteral("test_power"), Quantity::Power, [](int) { return 0.0; });
    *busPower->getRawData() = wheel->rawSamples();

    run->holdDerivedChannelsCompact();

    QVERIFY(enginePower->isCompact() && corrected->isCompact());
    QCOMPARE(enginePower->storageId(), corrected->storageId());
    QCOMPARE(enginePower->storageBytes(), quint64(n) * sizeof(float));
    const QList<float> held = enginePower->compactSamples();
    for (int i = 0; i < n; ++i) {
        // Half a unit in the last place of single precision: a few parts in
        // 10^8, where a 16-bit reading resolves 1.5 parts in 10^5 of its range.
        const double error = std::abs(double(held.at(i)) - power(i));
        QVERIFY2(error <= std::abs(power(i)) * 0x1p-24,
                 qPrintable(QStringLiteral("sample %1: %2 against %3").arg(i).arg(held.at(i)).arg(power(i))));
    }
    QVERIFY(gear->isCompact());
    QCOMPARE(gear->rawSamples().at(4), 4.0);
    QVERIFY(std::isnan(gear->rawSamples().at(5)));
    // What single precision would change stays double, shared lists together.
    for (VectorChannel* exact : {run->mainTimeChannel, counter, wheel, busPower})
        QVERIFY2(!exact->isCompact(), qPrintable(exact->setup->key));
    QCOMPARE(run->mainTimeChannel->rawSamples().at(n - 1), (n - 1) * (1.0 / rate));
    // The clock time holds nothing but its distance from the grid; a copy
    // holds its own samples, as it may outlive the grid.
    QVERIFY(clock->isCompact());
    QCOMPARE(clock->storageBytes(), quint64(0));
    {
        VectorChannel copy(clock);
        QVERIFY(!copy.isCompact() && clock->isCompact());
        QCOMPARE(copy.rawSamples().at(n - 1), (n - 1) * (1.0 / rate) + 1.6e9);
    }
    QCOMPARE(clock->rawSamples().at(n - 1), (n - 1) * (1.0 / rate) + 1.6e9);
    QCOMPARE(clock->rawSamples().at(7), 7 * (1.0 / rate) + 1.6e9);
    QCOMPARE(counter->rawSamples().at(n - 1), 4.0e9 + (n - 1));
    QCOMPARE(wheel->storageId(), busPower->storageId());

    // A view's filtered samples come from the compact ones and leave them
    // compact; a reader of the raw samples gets them widened, value for value.
    enginePower->setup->filter = 0.05;
    const QList<double>* filtered = enginePower->getFilteredData();
    QCOMPARE(filtered->size(), qsizetype(n));
    QVERIFY(std::abs(filtered->at(n / 2) - power(n / 2)) < 0.05 * 180000.0);
    QVERIFY(enginePower->isCompact());
    const QList<double>& widened = enginePower->rawSamples();
    QVERIFY(!enginePower->isCompact());
    QCOMPARE(widened.size(), qsizetype(n));
    for (int i = 0; i < n; i += 97)
        QCOMPARE(widened.at(i), double(held.at(i)));
    QVERIFY(corrected->isCompact());
}

void TestRunData::equalListsShareBitForBit_data()
{
    // Two power lists alike but for sample `at` of the second (-1: none; -2:
    // the one before the last), which holds `other` there; the first holds
    // `value` everywhere. Long enough to be compared in pieces, the
    // difference in the first piece or the last, where no sample the lists
    // are told apart by at first is taken.
    QTest::addColumn<int>("at");
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("other");
    QTest::addColumn<bool>("shared");
    const double negativeZero = -0.0;
    quint64 payload = 0;
    std::memcpy(&payload, &NaN, sizeof payload);
    ++payload;
    double otherNaN = 0.0;
    std::memcpy(&otherNaN, &payload, sizeof otherNaN);
    QTest::newRow("equal") << -1 << 2.5 << 2.5 << true;
    QTest::newRow("equal NaN") << -1 << NaN << NaN << true;
    QTest::newRow("second sample differs") << 1 << 2.5 << 2.75 << false;
    QTest::newRow("one before the last differs") << -2 << 2.5 << 2.75 << false;
    QTest::newRow("-0 against 0 there") << -2 << 0.0 << negativeZero << false;
    QTest::newRow("another NaN there") << -2 << NaN << otherNaN << false;
}

void TestRunData::equalListsShareBitForBit()
{
    QFETCH(int, at);
    QFETCH(double, value);
    QFETCH(double, other);
    QFETCH(bool, shared);
    auto run = gridRun(200.0);
    const int n = run->mainSampleCount;
    QVERIFY(n >= 4 * 16384);
    const int differing = at == -2 ? n - 2 : at;
    VectorChannel* first = addVector(*run, ChannelId_enginePower, [&](int) { return value; });
    VectorChannel* second =
        addVector(*run, ChannelId_engineCorrectedPower, [&](int i) { return i == differing ? other : value; });
    // A third vector holding the second's list ends with whatever the
    // second holds, compared or not.
    VectorChannel* third = addVector(*run, ChannelId_engineTorque, [](int) { return 0.0; });
    *third->getRawData() = second->rawSamples();
    QVERIFY(first->storageId() != second->storageId());
    run->shareEqualSamples();
    QCOMPARE(first->storageId() == second->storageId(), shared);
    QCOMPARE(third->storageId(), second->storageId());
    if (differing >= 0) {
        const double held = second->rawSamples().at(differing);
        QCOMPARE(std::memcmp(&held, &other, sizeof held), 0);
    }
}

void TestRunData::selectionIndexes_data()
{
    QTest::addColumn<double>("start");
    QTest::addColumn<double>("end");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::newRow("inside") << 2.5 << 7.25 << 1250 << 3625;
    QTest::newRow("past the end") << 2.5 << 30.0 << 1250 << 9999;
    QTest::newRow("inverted") << 7.25 << 2.5 << 3625 << 3625;
    QTest::newRow("unset") << 0.0 << 0.0 << 0 << 0;
    QTest::newRow("corrupt") << -1e300 << 1e300 << 0 << 9999;
}

void TestRunData::selectionIndexes()
{
    QFETCH(double, start);
    QFETCH(double, end);
    auto run = gridRun(20.0);
    run->setSelection(QPointF(start, end));
    QFETCH(int, first);
    QFETCH(int, last);
    QCOMPARE(run->getSelectionIndexes().first, first);
    QCOMPARE(run->getSelectionIndexes().second, last);
    // The selected time counts from the selection start.
    QCOMPARE(run->getVectorChannel(ChannelId_selectedTime, 0)->rawSamples().at(1000), 1000 * 0.002 - start);
}

void TestRunData::automaticSelection_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("peakRpm");
    QTest::newRow("backward") << 0 << 7000;
    QTest::newRow("forward") << 1 << 7000;
    QTest::newRow("backward, peak below high") << 0 << 6000;
}

void TestRunData::automaticSelection()
{
    QFETCH(int, mode);
    QFETCH(int, peakRpm);
    options.rate = 100;
    options.mode = displayRangeModeFromStored(mode);
    auto run = gridRun(10.0); // 1000 samples
    const int top = 600;
    auto trace = [&](int i) {
        const double r = i <= top ? 1000.0 + (peakRpm - 1000.0) * i / top
                                  : peakRpm - (peakRpm - 1000.0) * (i - top) / (999.0 - top);
        return r * rpm;
    };
    VectorChannel* speed = addVector(*run, ChannelId_engineSpeed, trace);
    const QList<double> v = speed->rawSamples();
    const double low = 2000 * rpm;
    const double high = 6500 * rpm;
    int start = 0;
    int end = 999;
    if (mode == 0) {
        // From the last sample below low before the top to the last below high before it.
        end = top;
        for (int i = top; i > 0; --i) {
            if (v.at(i) < high) {
                end = i;
                break;
            }
        }
        for (int i = end; i >= 0; --i) {
            if (v.at(i) < low) {
                start = i;
                break;
            }
        }
    } else {
        for (int i = top; i < 999; ++i) {
            if (v.at(i) < high) {
                start = i;
                break;
            }
        }
        for (int i = start; i < 999; ++i) {
            if (v.at(i) < low) {
                end = i;
                break;
            }
        }
    }
    if (peakRpm < 6500)
        QCOMPARE(end, top);
    QSignalSpy vectors(run.get(), &RunData::signal_vectorsChanged);
    run->runAutoSelection(AutoSelectionVector_engineSpeed, low, high);
    QCOMPARE(vectors.size(), 1);
    const QList<double>& t = run->mainTimeChannel->rawSamples();
    QCOMPARE(run->getSelection().first, t.at(start));
    QCOMPARE(run->getSelection().second, t.at(end));
    QVERIFY(answerer->shown.isEmpty());
    // Whole run by time range.
    run->runAutoSelection(AutoSelectionVector_timeRange, 1.0, 2.0);
    QCOMPARE(run->getSelection(), std::make_pair(1.0, 2.0));
}

void TestRunData::automaticSelectionWithoutSpeed()
{
    auto run = gridRun(2.0);
    addVector(*run, ChannelId_engineSpeed, [](int) { return 0.0; });
    run->setSelection(QPointF(0.5, 1.5));
    const StepOutcome selected = run->runAutoSelection(AutoSelectionVector_engineSpeed, 1.0, 2.0);
    QVERIFY(answerer->shown.isEmpty());
    QVERIFY(selected.done());
    QCOMPARE(selected.text, QStringLiteral("No speed data available: ") + run->fileName);
    QCOMPARE(run->getSelection(), std::make_pair(0.5, 1.5));
}

// The vehicle that gives the engine speed falls silent in a pull (sample
// 400 of 1000): its engine speed is unknown from there, the rollers go on to
// the pull's top (sample 700) and brake after it. The selection the engine
// speed ended at its last known sample follows the road speed on, at the
// ratio it had there, to `high` or to the pull's top: the wheel figures are
// the whole pull's.
void TestRunData::automaticSelectionAcrossASilentVehicle_data()
{
    QTest::addColumn<double>("high");    // rad/s
    QTest::addColumn<int>("end");        // the sample the selection ends at
    QTest::newRow("to the top") << 1e6 << 700;
    // The road speed of sample 600 is 60 m/s, 3000 rad/s at 50 rad/s per m/s.
    QTest::newRow("to high") << 3000.0 << 600;
}

void TestRunData::automaticSelectionAcrossASilentVehicle()
{
    QFETCH(double, high);
    QFETCH(int, end);
    options.rate = 100;
    auto run = gridRun(10.0); // 1000 samples
    const auto road = [](int i) { return i <= 700 ? 0.1 * i : 70.0 - 0.1 * (i - 700); };
    addVector(*run, ChannelId_dynoSpeed, road);
    addVector(*run, ChannelId_engineSpeed, [&](int i) { return i <= 400 ? 50.0 * road(i) : NaN; });
    run->runAutoSelection(AutoSelectionVector_engineSpeed, 1000.0, high);
    const QList<double>& t = run->mainTimeChannel->rawSamples();
    // From the last sample below 1000 rad/s (20 m/s).
    QCOMPARE(run->getSelection().first, t.at(199));
    QCOMPARE(run->getSelection().second, t.at(end));
}

void TestRunData::statisticsAndDistance()
{
    auto run = gridRun(60.0);
    addVector(*run, ChannelId_dynoSpeed, [](int) { return 10.0; });
    addVector(*run, ChannelId_engineSpeed, [](int i) { return 100.0 + i * 0.01; });
    addVector(*run, ChannelId_engineCorrectedPower, [](int i) { return i == 100 ? NaN : 1000.0 + (i % 3000); });
    addVector(*run, ChannelId_engineCorrectedTorque, [](int i) { return -5.0 + i * 0.0; });
    addVector(*run, ChannelId_dynoOnWheelsPower, [](int i) { return 500.0 + (i % 700); });
    addVector(*run, ChannelId_dynoLossPower, [](int) { return 0.0; });
    addVector(*run, ChannelId_ambientTemperature, [](int i) { return 290.0 + i; });
    addVector(*run, ChannelId_ambientPressure, [](int i) { return 1e5 + i; });
    addVector(*run, ChannelId_ambientHumidity, [](int) { return 0.4; });
    addVector(*run, ChannelId_ambientCorrectionFactor, [](int i) { return i * 1e-6; });

    struct Case {
        double start, end;
        double power, powerRpm, wheel, temperature;
    };
    // First occurrence of a maximum wins; the last index is not examined;
    // negative torque and zero loss never become a peak: they have none.
    const Case cases[] = {
        {1.0, 10.0, 3999.0, 100.0 + 2999 * 0.01, 1199.0, 290.0 + 2999},
    };
    for (const Case& c : cases) {
        run->setSelection(QPointF(c.start, c.end));
        run->slot_updateRunInfoStats();
        QCOMPARE(run->getRunInfoValue(RunListFields::measuredEnginePower, -1).toDouble(), c.power);
        QCOMPARE(run->getRunInfoValue(RunListFields::measuredEnginePowerRPM, -1).toDouble(), c.powerRpm);
        QCOMPARE(run->getRunInfoValue(RunListFields::measuredWheelPower, -1).toDouble(), c.wheel);
        QVERIFY(run->getRunInfoValue(RunListFields::measuredEngineTorque, QVariant()).isNull());
        QVERIFY(run->getRunInfoValue(RunListFields::measuredEngineTorqueRPM, QVariant()).isNull());
        QVERIFY(run->getRunInfoValue(RunListFields::peakLossPower, QVariant()).isNull());
        QCOMPARE(run->getRunInfoValue(RunListFields::ambientTemperature, -1).toDouble(), c.temperature);
        QCOMPARE(run->getRunInfoValue(RunListFields::selectionLength, -1).toDouble(), c.end - c.start);
        // Over the whole run, whatever the selection: 10 m/s for 60 s.
        QCOMPARE(run->getRunInfoValue(RunListFields::distance, -1).toDouble(), 600.0);
    }
}

void TestRunData::figuresNeverKnownHaveNoPeak()
{
    // A figure with no known sample in the selection, or none above 0,
    // stores no peak (shown and exported as nothing), never 0 W at 0 rpm; a
    // peak taken where the engine speed was unknown has no engine speed.
    using namespace RunListFields;
    const QList<RunListFieldId> fields = {measuredEnginePower, measuredEnginePowerRPM, measuredEngineTorque,
                                          measuredEngineTorqueRPM, measuredWheelPower, measuredWheelPowerRPM,
                                          peakLossPower, peakLossPowerRPM, peakRoadSpeed, peakEngineSpeed};
    // How the power, torque and loss figures run: rising from above 0,
    // unknown, or at 0 and below (a roller at rest, a braked coast).
    enum class Figures { rising, unknown, neverPositive };
    struct Case {
        const char* name;
        Figures figures;
        bool engineSpeedKnown;
        double start, end;
        QList<RunListFieldId> unknown;
    };
    const QList<RunListFieldId> powerPeaks = {measuredEnginePower, measuredEnginePowerRPM, measuredEngineTorque,
                                              measuredEngineTorqueRPM, measuredWheelPower, measuredWheelPowerRPM,
                                              peakLossPower, peakLossPowerRPM};
    const Case cases[] = {
        {"power unknown all through", Figures::unknown, true, 1.0, 10.0, powerPeaks},
        {"power never above 0", Figures::neverPositive, true, 1.0, 10.0, powerPeaks},
        {"engine speed unknown all through", Figures::rising, false, 1.0, 10.0,
         {measuredEnginePowerRPM, measuredEngineTorqueRPM, measuredWheelPowerRPM, peakLossPowerRPM,
          peakEngineSpeed}},
        {"empty selection", Figures::rising, true, 2.0, 2.0, fields},
    };
    for (const Case& c : cases) {
        auto run = gridRun(20.0);
        const auto figure = [&](double base, int i) {
            switch (c.figures) {
            case Figures::rising: return base + i;
            case Figures::unknown: return NaN;
            case Figures::neverPositive: return i % 2 ? -base : 0.0;
            }
            return NaN;
        };
        addVector(*run, ChannelId_dynoSpeed, [](int i) { return 10.0 + i * 0.001; });
        addVector(*run, ChannelId_engineSpeed, [&](int i) { return c.engineSpeedKnown ? 300.0 + i * 0.01 : NaN; });
        addVector(*run, ChannelId_engineCorrectedPower, [&](int i) { return figure(1000.0, i); });
        addVector(*run, ChannelId_engineCorrectedTorque, [&](int i) { return figure(50.0, i); });
        addVector(*run, ChannelId_dynoOnWheelsPower, [&](int i) { return figure(900.0, i); });
        addVector(*run, ChannelId_dynoLossPower, [&](int i) { return figure(100.0, i); });
        run->setSelection(QPointF(c.start, c.end));
        run->slot_updateRunInfoStats();
        for (RunListFieldId field : fields) {
            const QVariant stored = run->getRunInfoValue(field, QVariant());
            const bool unknown = stored.isNull();
            const QString what =
                QStringLiteral("%1: field %2 stored %3").arg(c.name).arg(int(field)).arg(stored.toString());
            QVERIFY2(unknown == c.unknown.contains(field), qPrintable(what));
            if (!unknown)
                QVERIFY2(std::isfinite(stored.toDouble()) && stored.toDouble() > 0.0, qPrintable(what));
        }
    }
}

void TestRunData::previewOfTheSelection()
{
    auto run = gridRun(10.0);
    addVector(*run, ChannelId_engineCorrectedPower, [](int i) { return double(i); });
    addVector(*run, ChannelId_engineCorrectedTorque, [](int i) { return 2.0 * i; });
    addVector(*run, ChannelId_engineSpeed, [](int i) { return 3.0 * i; });
    // 80 samples: the last 20 preview points are NaN.
    run->setSelection(QPointF(1.0, 1.0 + 79 * 0.002 + 0.0001));
    run->updatePreviewData();
    // Without a wheel-power vector there is no wheel preview (not the engine's).
    QVERIFY(run->previewWheelPower.isEmpty());
    addVector(*run, ChannelId_dynoOnWheelsPower, [](int i) { return 0.5 * i; });
    run->updatePreviewData();
    QCOMPARE(run->previewWheelPower.size(), 100);
    QCOMPARE(run->previewWheelPower.at(0), 250.0);
    QCOMPARE(run->previewWheelPower.at(79), 289.5);
    QVERIFY(std::isnan(run->previewWheelPower.at(80)));
    QCOMPARE(run->previewPower.size(), 100);
    QCOMPARE(run->previewPower.at(0), 500.0);
    QCOMPARE(run->previewPower.at(79), 579.0);
    QVERIFY(std::isnan(run->previewPower.at(80)) && std::isnan(run->previewMaster.at(99)));
    // 250 samples: every second sample from the start (step 2, not 2.5).
    run->setSelection(QPointF(1.0, 1.0 + 249 * 0.002 + 0.0001));
    run->updatePreviewData();
    QCOMPARE(run->previewTorque.at(99), 2.0 * (500 + 99 * 2));
    QCOMPARE(run->previewMaster.at(1), 3.0 * 502);
}

void TestRunData::memoryEstimate()
{
    // A board without inputs, 10 s at 500 Hz: 5000 grid points, at most 27
    // lists (see below), trunc(5000 * 8 * 27 / 2^20) + 16 = 17 MiB; no
    // records, no pulses, nothing held.
    auto run = std::make_unique<RunData>(QString(), true);
    run->updateRunInfoValue(RunListFields::runLength, 10.0);
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "17");
    QCOMPARE(run->estimateRequiredMemory(), 0);
    QVERIFY(answerer->shown.isEmpty());
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "16");
    QCOMPARE(run->estimateRequiredMemory(), -1);
    QVERIFY(answerer->shown.isEmpty());
    const QString refused = run->takeRefusal().text;
    QVERIFY2(refused.endsWith(QStringLiteral("Required memory: 17 MiB\nAvailable memory: 16 MiB")), qPrintable(refused));
    QVERIFY2(refused.contains(QStringLiteral("\nNot enough RAM memory to process the run file.")), qPrintable(refused));

    // A length whose grid overflows 32 bits (and one beyond any integer) is
    // refused, not wrapped into a small estimate.
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "1000000");
    for (double length : {4.3e6 * 2, 1e30}) {
        run->updateRunInfoValue(RunListFields::runLength, length);
        QCOMPARE(run->estimateRequiredMemory(), -1);
        QVERIFY(run->takeRefusal().isError());
    }
    // Negative or not a number: invalid data, progress still ends at 1.
    for (double length : {-5.0, NaN}) {
        answerer->shown.clear();
        run->updateRunInfoValue(RunListFields::runLength, length);
        QSignalSpy progress(run.get(), &RunData::signal_progress);
        QCOMPARE(run->calculateAll(false), -1);
        QCOMPARE(progress.last().first().toFloat(), 1.0f);
        QVERIFY(run->takeRefusal().text.endsWith(QStringLiteral("\nInvalid run data in file. Details in .zembo/log/")));
    }
    // Memory refused: -2, the one message, progress ends at 1.
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "10");
    run->updateRunInfoValue(RunListFields::runLength, 10.0);
    QSignalSpy progress(run.get(), &RunData::signal_progress);
    QCOMPARE(run->calculateAll(false), -2);
    QVERIFY(run->takeRefusal().text.contains(QStringLiteral("\nNot enough RAM memory to process the run file.")));
    QVERIFY(answerer->shown.isEmpty());
    QCOMPARE(progress.last().first().toFloat(), 1.0f);
}

void TestRunData::firstEstimateCountsAlikeFieldsOnce_data()
{
    // 600 s at 1000 Hz on a board of twelve analog inputs and nothing else:
    // lists of 600,000 doubles. At the top of the later steps the six of the
    // time grid, clock and ambient, the 21 of the dyno step and one per
    // distinct analog voltage are held: trunc(600000 * 8 * lists / 2^20) + 16.
    // The records are too few to count; the characteristic is unset, so each
    // input's value is its voltage.
    QTest::addColumn<int>("valuesPerTable");
    QTest::addColumn<bool>("secondTableAlike");
    QTest::addColumn<quint64>("mib");
    // One value in all twelve fields: one list (28 in all, 128.2 MiB).
    QTest::newRow("one constant") << 1 << true << quint64(144);
    // Six fields apart, the second table recorded as the first: 33 lists.
    QTest::newRow("second table alike") << 6 << true << quint64(167);
    // Twelve fields apart: 39 lists.
    QTest::newRow("all apart") << 6 << false << quint64(194);
}

void TestRunData::firstEstimateCountsAlikeFieldsOnce()
{
    QFETCH(int, valuesPerTable);
    QFETCH(bool, secondTableAlike);
    QFETCH(quint64, mib);
    options.rate = 1000;
    auto run = std::make_unique<RunData>(QString(), true);
    run->updateRunInfoValue(RunListFields::runLength, 600.0);
    run->hwInfo.analogInputs = 12;
    constexpr qsizetype records = 500;
    // As filled by hand, or as read from the run file (stored).
    const auto fill = [&run](int values, bool alike, bool stored) {
        for (FrameId table : {FrameId_ain, FrameId_ain_2}) {
            auto* ain = reinterpret_cast<ainFrame_t*>(run->frames.resize(table, records));
            const int offset = table == FrameId_ain_2 && !alike ? values : 0;
            for (qsizetype j = 0; j < records; ++j) {
                for (int c = 0; c < 6; ++c)
                    ain[j].data[c] = uint16_t(2500 + offset + c % values + (j % 2) * 7);
            }
            if (stored)
                run->frames.markStored(table);
        }
    };
    fill(valuesPerTable, secondTableAlike, false);
    QCOMPARE(run->requiredMemoryMiB(), mib);
    // Records read from the file are looked into once; records read again
    // (here: others) are looked into anew, and so are records changed by hand.
    fill(valuesPerTable, secondTableAlike, true);
    QCOMPARE(run->requiredMemoryMiB(), mib);
    QCOMPARE(run->requiredMemoryMiB(), mib);
    fill(1, true, true);
    QCOMPARE(run->requiredMemoryMiB(), quint64(144));
    fill(valuesPerTable, secondTableAlike, true);
    QCOMPARE(run->requiredMemoryMiB(), mib);
    fill(1, true, false);
    QCOMPARE(run->requiredMemoryMiB(), quint64(144));
}

void TestRunData::recordStepsEstimatedAtTheirEnds_data()
{
    // 600 s at 500 Hz on a board of twelve analog inputs, each table's six
    // fields apart, recorded at 1000 Hz (600,000 records of 12 bytes a
    // table); lists of 300,000 doubles (2.4 MB). Before the analog step the
    // grid, clock and ambient (6) and the engine input's three are made; the
    // analog step adds twelve voltages (21), the later steps hold 39.
    // The analog step holds both tables (14.4 MB), a time list and two
    // columns of 600,000 doubles for each pair it runs at once (one on each
    // pool thread and one on the waiting thread), beside its 21 lists (50.4 MB).
    // With high-precision records (eight equal fields: one list more before
    // and after), their table of 9.6 MB and their step's 43.2 MB of doubles,
    // held together before the analog step, are gone when it runs.
    // Summing the tops of records, step and lists from different moments
    // asked 141 and 153 MiB.
    QTest::addColumn<int>("poolThreads");
    QTest::addColumn<bool>("highPrecision");
    QTest::addColumn<quint64>("mib");
    // 14.4 + 4.8 * (1 + 2 * 4) + 50.4 = 108 MB: trunc(102.997) + 16.
    QTest::newRow("three pool threads") << 3 << false << quint64(118);
    // 14.4 + 4.8 * 5 + 50.4 = 88.8 MB, below the later steps' 39 lists: 93.6 MB.
    QTest::newRow("one pool thread") << 1 << false << quint64(105);
    // Six pairs at once: 14.4 + 4.8 * 13 + 50.4 = 127.2 MB.
    QTest::newRow("seven pool threads") << 7 << false << quint64(137);
    // The high-precision step's end: 24 + 43.2 + 10 * 2.4 = 91.2 MB; the
    // analog step's: 14.4 + 43.2 + 22 * 2.4 = 110.4 MB (105.3 MiB).
    QTest::newRow("high-precision table gone") << 3 << true << quint64(121);
}

void TestRunData::recordStepsEstimatedAtTheirEnds()
{
    QFETCH(int, poolThreads);
    QFETCH(bool, highPrecision);
    QFETCH(quint64, mib);
    const QByteArray threads = qgetenv("ZEMBO_POOL_THREADS");
    qputenv("ZEMBO_POOL_THREADS", QByteArray::number(poolThreads));
    options.rate = 500;
    auto run = std::make_unique<RunData>(QString(), true);
    run->updateRunInfoValue(RunListFields::runLength, 600.0);
    run->hwInfo.analogInputs = 12;
    constexpr qsizetype records = 600000;
    for (FrameId table : {FrameId_ain, FrameId_ain_2}) {
        auto* ain = reinterpret_cast<ainFrame_t*>(run->frames.resize(table, records));
        const int offset = table == FrameId_ain_2 ? 6 : 0;
        for (qsizetype j = 0; j < records; ++j) {
            for (int c = 0; c < 6; ++c)
                ain[j].data[c] = uint16_t(2500 + offset + c + (j % 2) * 7);
        }
    }
    if (highPrecision) {
        run->hwInfo.hpAnalogInputs = 8;
        auto* hp = reinterpret_cast<hpAinFrame_t*>(run->frames.resize(FrameId_hpAin, records));
        for (qsizetype j = 0; j < records; ++j) {
            for (int c = 0; c < 8; ++c)
                hp[j].data[c] = int16_t(100 + (j % 2));
        }
    }
    const quint64 required = run->requiredMemoryMiB();
    if (threads.isNull())
        qunsetenv("ZEMBO_POOL_THREADS");
    else
        qputenv("ZEMBO_POOL_THREADS", threads);
    QCOMPARE(required, mib);
}

void TestRunData::runThatFitsPassesTheMemoryCheck()
{
    // 60 s at 1000 Hz without records on a board without inputs: the vectors
    // are sized exactly, 60,000 points each, and at the top of the later
    // steps the record steps' six lists (time grid, clock time, the four
    // ambient ones) and the 21 of the later ones are held, with no records,
    // pulses or working lists of records beside them, so
    // trunc(60000 * 8 * 27 / 2^20) + 16 = 28 MiB. An estimate that counted
    // every list twice and 200 MiB besides (243 MiB) refused this run with
    // 100 MiB free.
    options.rate = 1000;
    auto run = std::make_unique<RunData>(QString(), true);
    run->updateRunInfoValue(RunListFields::runLength, 60.0);
    QCOMPARE(run->requiredMemoryMiB(), quint64(28));
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "100");
    QCOMPARE(run->estimateRequiredMemory(), 0);
    // Past the check the calculation makes its grid; this run without a file
    // stops later, at its missing records, not at the memory.
    QSignalSpy progress(run.get(), &RunData::signal_progress);
    QVERIFY(run->calculateAll(false) != -2);
    for (const RecordingAnswerer::Shown& box : std::as_const(answerer->shown))
        QVERIFY2(!box.text.startsWith(QStringLiteral("Not enough RAM")), qPrintable(box.text));
    QVERIFY(progress.size() > 2 && progress.at(2).first().toFloat() == 0.1f);
    QCOMPARE(run->mainSampleCount, 60000);
}

void TestRunData::fieldUpdates()
{
    auto run = gridRun(1.0);
    QSignalSpy changed(run.get(), &RunData::signal_runInfoChanged);
    QCOMPARE(run->updateRunInfoValue(RunListFields::comment, QStringLiteral("x")), 0);
    QCOMPARE(changed.size(), 1);
    run->modificationTimer->stop();
    QCOMPARE(run->updateRunInfoValue(RunListFields::comment, QStringLiteral("x")), 0);
    QCOMPARE(changed.size(), 1);
    QVERIFY(!run->modificationTimer->isActive());
    run->updateRunInfoValue(RunListFields::lastAccessTimestamp, qint64(5));
    QVERIFY(!run->modificationTimer->isActive());

    QCOMPARE(run->getVectorChannel(ChannelId_time, -1), nullptr);
    QCOMPARE(run->getVectorChannel(ChannelId_time, 1), nullptr);
    QCOMPARE(run->getVectorChannel(ChannelId_engineSpeed, 0), nullptr);
    QCOMPARE(run->getSettingValue(DynoSettingId_inertia, 0, 7.5).toDouble(), 7.5);

    // Export base names.
    run->updateRunInfoValue(RunListFields::creationTimestamp, qint64(0));
    QCOMPARE(run->getExportFileString(), QDateTime::fromSecsSinceEpoch(0).toString("yyyy-MM-dd_hh-mm-ss"));
    run->projectInfo[7] = QStringLiteral("KR 4711");
    QCOMPARE(run->getExportFileString(), QStringLiteral("KR 4711"));
    run->projectInfo[8] = QStringLiteral("Focus");
    QCOMPARE(run->getExportFileString(), QStringLiteral("KR 4711 Focus"));
}

void TestRunData::csvRows_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("period");
    QTest::addColumn<QPointF>("selection");
    QTest::addColumn<QList<double>>("markers");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("rows");
    QTest::newRow("all, 599 rows") << 0 << 0.1 << QPointF() << QList<double>() << 0 << 599;
    QTest::newRow("selection, rows 20 to 41") << 1 << 0.1 << QPointF(2.05, 4.01) << QList<double>() << 20 << 22;
    QTest::newRow("markers, row 2500 only") << 2 << 0.1 << QPointF() << QList<double>{0.0, 5.0} << 2500 << 1;
}

void TestRunData::csvRows()
{
    QFETCH(int, samples);
    QFETCH(double, period);
    QFETCH(QPointF, selection);
    QFETCH(QList<double>, markers);
    QFETCH(int, firstRow);
    QFETCH(int, rows);
    auto run = gridRun(60.0);
    run->getVectorChannel(ChannelId_time, 0)->setup->displayName = QStringLiteral("Time");
    VectorChannel* power = addVector(*run, ChannelId_debugChannel, [](int) { return 123456.7; });
    power->setup->quantity = Quantity::None;
    run->setSelection(selection);
    run->markerTimes = markers;
    const QString path = dir.filePath(QStringLiteral("rows.csv"));
    run->exportToCSV(path, period, CsvExportSampleOption(samples),
                     {run->mainTimeChannel->setup->key, power->setup->key}, false, CsvExportPreset_none, false, 5);
    const QList<QByteArray> lines = csvLines(path);
    QCOMPARE(lines.size(), rows + 1);
    QCOMPARE(lines.first(), QByteArray("\"Time [s]\",\"") + power->setup->getNameWithUnit().toUtf8() + "\"\r");
    const double step = samples == 2 ? 0.002 : period;
    for (int r = 0; r < rows; ++r) {
        const QByteArray expected =
            "\"" + QByteArray::number((firstRow + r) * step, 'f', 3) + "\",\"1.2346e+05\"\r";
        QCOMPARE(lines.at(r + 1), expected);
    }
    if (samples == 0)
        QCOMPARE(lines.last(), QByteArray("\"59.800\",\"1.2346e+05\"\r"));
}

void TestRunData::csvPresetAndHeader()
{
    auto run = gridRun(2.0);
    for (ChannelId id : {ChannelId_engineSpeed, ChannelId_engineCorrectedPower, ChannelId_engineCorrectedTorque})
        addVector(*run, id, [](int i) { return 100.0 + i; });
    addVector(*run, ChannelId_rollerSpeed, [](int) { return 1.0; }); // intermediate
    run->updateRunInfoValue(RunListFields::comment, QStringLiteral("say \"hi\""));
    run->updateRunInfoValue(RunListFields::ambientHumidity, 0.4);
    run->updateRunInfoValue(RunListFields::ambientTemperature, 298.15);
    run->updateRunInfoValue(RunListFields::creationTimestamp, qint64(1600000000));
    const QString path = dir.filePath(QStringLiteral("preset.csv"));
    run->exportToCSV(path, 0.5, CsvExportSample_all, {}, true, CsvExportPreset_duvir, true, 5);
    const QList<QByteArray> lines = csvLines(path);
    const char* keys[] = {"duvir_softwareName", "duvir_activeSoftwareVersion", "duvir_hardware",
                          "duvir_ambientTemperature [K]", "duvir_ambientPressure [Pa]", "duvir_ambientHumidity [%]",
                          "duvir_ambientCorrectionFactor [%]", "duvir_ambientCorrectionStandard",
                          "duvir_runSoftwareVersion", "duvir_runTimestamp", "duvir_runComment", "duvir_runName",
                          "duvir_vehicleWeight [kg]", "duvir_vehicleMake", "duvir_vehicleModel",
                          "duvir_vehicleSeries", "duvir_vehicleYear", "duvir_engineDisplacement [L]",
                          "duvir_engineValveCount", "duvir_engineBoostType", "duvir_engineCode",
                          "duvir_customerEmail", "duvir_projectName"};
    QVERIFY(lines.size() > 30);
    for (int i = 0; i < 23; ++i)
        QVERIFY2(lines.at(i).startsWith(QByteArray("\"") + keys[i] + "\",\""), lines.at(i).constData());
    QCOMPARE(lines.at(0), QByteArray("\"duvir_softwareName\",\"KOLVO\"\r"));
    QCOMPARE(lines.at(3), QByteArray("\"duvir_ambientTemperature [K]\",\"298.15\"\r"));
    QCOMPARE(lines.at(5), QByteArray("\"duvir_ambientHumidity [%]\",\"40\"\r"));
    QCOMPARE(lines.at(9), QByteArray("\"duvir_runTimestamp\",\"1600000000\"\r"));
    QCOMPARE(lines.at(10), QByteArray("\"duvir_runComment\",\"say \"\"hi\"\"\"\r"));
    QCOMPARE(lines.at(12), QByteArray("\"duvir_vehicleWeight [kg]\",\"0\"\r"));
    QCOMPARE(lines.at(23), QByteArray("\r"));
    QCOMPARE(lines.at(24), QByteArray("Project information\r"));
    const int runHeader = int(lines.indexOf(QByteArray("Run information\r")));
    QVERIFY(runHeader > 25);
    QCOMPARE(lines.at(runHeader - 1), QByteArray("\r"));
    // After the run lines an empty line, the key of each column under its
    // title, an empty line, then the titles: the four preset columns first;
    // the intermediate roller channel is left out.
    int keysHeader = runHeader + 1;
    while (keysHeader < lines.size() && lines.at(keysHeader) != "\r")
        ++keysHeader;
    QCOMPARE(lines.value(keysHeader + 1), QByteArray("Channel keys\r"));
    int title = keysHeader + 2;
    while (title < lines.size() && lines.at(title) != "\r")
        ++title;
    const QByteArray titles = lines.value(title + 1);
    const int columnCount = int(titles.count(',')) + 1;
    QCOMPARE(title - (keysHeader + 2), columnCount);
    QVERIFY2(lines.at(keysHeader + 2).startsWith("\"duvir_time [s]\",\""), lines.at(keysHeader + 2).constData());
    const QByteArray speedKey = run->getVectorChannel(ChannelId_engineSpeed, 0)->setup->key.toUtf8();
    QCOMPARE(lines.at(keysHeader + 3), "\"duvir_engineSpeed [RPM]\",\"" + speedKey + "\"\r");
    QVERIFY2(titles.startsWith("\"duvir_time [s]\",\"duvir_engineSpeed [RPM]\",\"duvir_enginePower [kW]\","
                               "\"duvir_engineTorque [Nm]\","),
             titles.constData());
    QVERIFY(!titles.contains("oller"));
    for (const QByteArray& line : lines)
        QVERIFY2(line.endsWith('\r'), line.constData());
    QCOMPARE(lines.size(), title + 2 + 3); // rows at 0, 0.5, 1.0 s
}

void TestRunData::csvTextIsQuoted()
{
    // The operator's text with commas, quotes and a line break, in every
    // place of the file that carries text: preamble, project and run
    // information, channel keys and titles. Read back as another program
    // reads it, each text is one whole cell.
    const QString description = QStringLiteral("Clutch \"slips\", over 5000 rpm");
    const QString comment = QStringLiteral("2nd gear,\nwet \"road\"");
    const QString channelName = QStringLiteral("Boost, \"left\" bank");
    auto run = gridRun(2.0);
    addVector(*run, ChannelId_engineSpeed, [](int i) { return 100.0 + i; });
    VectorChannel* named = addVector(*run, ChannelId_engineCorrectedPower, [](int i) { return 5.0 + i; });
    named->setup->displayName = channelName;
    run->updateProjectInfoValue(ProjectListFields::description, description, false);
    run->updateProjectInfoValue(ProjectListFields::projectName, description, false);
    run->updateRunInfoValue(RunListFields::comment, comment);
    const QString path = dir.filePath(QStringLiteral("quoted.csv"));
    QVERIFY(run->exportToCSV(path, 0.5, CsvExportSample_all, {}, true, CsvExportPreset_duvir, false, 5));
    const QList<QStringList> rows = csvRowsReadByPython(path);
    QVERIFY(!rows.isEmpty());
    const auto valueOf = [&rows](const QString& key) {
        for (const QStringList& row : rows) {
            if (row.size() == 2 && row.first() == key)
                return row.last();
        }
        return QStringLiteral("(no row %1)").arg(key);
    };
    QCOMPARE(valueOf(QStringLiteral("duvir_runComment")), comment);
    QCOMPARE(valueOf(QStringLiteral("duvir_projectName")), description);
    const QString descriptionLabel = theProjectListModel->descriptor(ProjectListFields::description)->headerLabel;
    QVERIFY(valueOf(descriptionLabel).startsWith(description));
    const QString title = channelName + QStringLiteral(" [") + named->setup->unit->name + QLatin1Char(']');
    QCOMPARE(valueOf(title), named->setup->key);
    // The titles row and every data row have as many cells as columns.
    int titles = -1;
    for (int r = 0; r < rows.size(); ++r) {
        if (rows.at(r).value(0) == QLatin1String("duvir_time [s]"))
            titles = r;
    }
    QVERIFY(titles > 0);
    QVERIFY2(rows.at(titles).contains(title), qPrintable(rows.at(titles).join(QLatin1Char('|'))));
    QCOMPARE(rows.size(), titles + 1 + 3);
    for (int r = titles + 1; r < rows.size(); ++r)
        QCOMPARE(rows.at(r).size(), rows.at(titles).size());
}

void TestRunData::csvTitlesAreUnique()
{
    // The analysis shows the corrected engine power and torque under the
    // names the run gives the uncorrected ones: those columns take the names
    // the run gives each channel, not internal keys; a title no other column
    // shares stays as it is, and one that is still shared is numbered.
    auto run = gridRun(1.0);
    run->getVectorChannel(ChannelId_time, 0)->setup->displayName = QStringLiteral("Time");
    const struct {
        ChannelId id;
        const char* shown;
        const char* title;
    } columns[] = {{ChannelId_enginePower, "Engine power", "Engine uncorr. power"},
                   {ChannelId_engineCorrectedPower, "Engine power", "Engine corr. power"},
                   {ChannelId_engineTorque, "Engine torque", "Engine uncorr. torque"},
                   {ChannelId_engineCorrectedTorque, "Engine torque", "Engine corr. torque"},
                   {ChannelId_engineSpeed, "Engine speed", "Engine speed"},
                   {ChannelId_dynoOnWheelsPower, "Engine corr. power", "Engine corr. power (2)"}};
    QStringList keys{run->mainTimeChannel->setup->key};
    for (const auto& column : columns) {
        VectorChannel* vector = addVector(*run, column.id, [](int) { return 1.0; });
        vector->setup->displayName = QLatin1String(column.shown);
        keys.append(vector->setup->key);
    }
    const QString path = dir.filePath(QStringLiteral("titles.csv"));
    QVERIFY(run->exportToCSV(path, 0.1, CsvExportSample_all, keys, false, CsvExportPreset_none, false, 5));
    const QList<QByteArray> titles = csvLines(path).value(0).chopped(1).split(',');
    QCOMPARE(titles.size(), 7);
    QCOMPARE(QSet<QByteArray>(titles.cbegin(), titles.cend()).size(), 7);
    QCOMPARE(titles.first(), QByteArray("\"Time [s]\""));
    for (int i = 1; i < 7; ++i) {
        const VectorChannel* vector = run->getChannelByAnalyzeKey(keys.at(i));
        QVERIFY(vector->setup->unit);
        QCOMPARE(titles.at(i), QByteArray("\"") + columns[i - 1].title + " [" + vector->setup->unit->name.toUtf8() + "]\"");
    }
}

// "Engine power" must not be the corrected power in one export and the
// uncorrected one in the next: whether or not the uncorrected power goes
// along (the "Remove intermediate channels" option), the corrected column is
// titled as corrected, and the uncorrected one as uncorrected. An input nobody named is titled with its input's
// words, not its key.
void TestRunData::csvTitleMeansOneQuantity()
{
    auto run = gridRun(1.0);
    VectorChannel* power = addVector(*run, ChannelId_enginePower, [](int) { return 1000.0; });
    VectorChannel* corrected = addVector(*run, ChannelId_engineCorrectedPower, [](int) { return 976.0; });
    VectorChannel* input = addVector(*run, ChannelId_ain, [](int) { return 2.5; });
    power->setup->displayName = QStringLiteral("Engine power");
    corrected->setup->displayName = QStringLiteral("Engine power");
    input->setup->displayName.clear();
    const QString unit = QStringLiteral(" [%1]\"").arg(corrected->setup->unit->name);
    const auto titlesOf = [&](const QStringList& keys) {
        const QString path = dir.filePath(QStringLiteral("one-quantity.csv"));
        run->exportToCSV(path, 0.5, CsvExportSample_all, keys, false, CsvExportPreset_none, false, 5);
        return QString::fromUtf8(csvLines(path).value(0).chopped(1)).split(QLatin1Char(','));
    };
    const QString time = run->mainTimeChannel->setup->key;

    const QStringList alone = titlesOf({time, corrected->setup->key});
    QCOMPARE(alone.value(1), QStringLiteral("\"Engine corr. power") + unit);
    const QStringList both = titlesOf({time, power->setup->key, corrected->setup->key});
    QCOMPARE(both.value(1), QStringLiteral("\"Engine uncorr. power") + unit);
    QCOMPARE(both.value(2), QStringLiteral("\"Engine corr. power") + unit);

    const QStringList unnamed = titlesOf({time, input->setup->key});
    QVERIFY2(unnamed.value(1).startsWith(QStringLiteral("\"AIN 1 [")), qPrintable(unnamed.join(QLatin1Char('|'))));
    QVERIFY2(!unnamed.value(1).contains(input->setup->key), qPrintable(unnamed.value(1)));
}

void TestRunData::csvCancelAndMissingFile()
{
    // A run without calculated data has nothing to export, and says so.
    {
        RunData uncalculated(dir.filePath(QStringLiteral("uncalculated.h5")), true);
        const QString path = dir.filePath(QStringLiteral("uncalculated.csv"));
        const StepOutcome outcome =
            uncalculated.exportToCSV(path, 0.1, CsvExportSample_all, {}, false, CsvExportPreset_none, false, 5);
        QVERIFY(outcome.isError());
        QCOMPARE(outcome.text,
                 QStringLiteral("CSV export: the run uncalculated.h5 has no calculated data, so there is nothing to "
                                "export. No file was written."));
        QVERIFY(!QFile::exists(path));
    }

    auto run = gridRun(1.0);
    addVector(*run, ChannelId_engineSpeed, [](int) { return 1.0; });
    const QString missing = dir.filePath(QStringLiteral("no/such/folder/x.csv"));
    const StepOutcome failed = run->exportToCSV(missing, 0.1, CsvExportSample_all, {}, false, CsvExportPreset_none,
                                                false, 5);
    QVERIFY(failed.isError());
    // The text names the file and the system's reason.
    const QString told = failed.text;
    QVERIFY2(told.startsWith(QStringLiteral("Can't open file for writing")) && told.contains(missing)
                 && told.contains(QStringLiteral("No such file or directory")),
             qPrintable(told));
    const QString path = dir.filePath(QStringLiteral("markers.csv"));
    const StepOutcome noMarkers =
        run->exportToCSV(path, 0.1, CsvExportSample_markers, {}, false, CsvExportPreset_none, false, 5);
    QVERIFY(noMarkers.done());
    QCOMPARE(noMarkers.text, QStringLiteral("No markers found in current run"));
    QCOMPARE(csvLines(path).size(), 1);
    // The caller tells each after the export: none opened a box itself.
    QVERIFY(answerer->shown.isEmpty());
}

void TestRunData::csvAbortKeepsTheEarlierFile()
{
    // Abort in the progress dialog: the export written before stays whole,
    // nothing half-written takes its name, and the operator is told.
    auto run = minuteOfEngineSpeed();
    const QString path = dir.filePath(QStringLiteral("aborted.csv"));
    QVERIFY(writePreviousExport(path));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    // Sixty million rows: the dialog shows itself, as for any long export.
    StepOutcome outcome;
    {
        ProgressAborter aborter;
        outcome = run->exportToCSV(path, 1e-6, CsvExportSample_all, {}, false, CsvExportPreset_none, false, 5);
        QCOMPARE(aborter.presses, 1);
    }
    QVERIFY(outcome.kind == StepOutcome::Kind::cancelled);
    QCOMPARE(csvLines(path), QList<QByteArray>{QByteArray("previous export\r")});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    QCOMPARE(outcome.text,
             QStringLiteral("CSV export cancelled. Nothing was written to %1; a file there before is unchanged.")
                 .arg(path));
    QVERIFY(answerer->shown.isEmpty());
}

// The export at STOP tells its outcome after the stop: a cancelled export
// is a notice there too, a file that cannot be written an error, so the box
// told after the stop is titled as the export's own would have been.
void TestRunData::csvBoxesKeepTheirKindWhenCollected()
{
    auto run = minuteOfEngineSpeed();
    const struct {
        const char* name;
        bool aborted;
        bool error;
    } cases[] = {{"cancelled.csv", true, false}, {"no/such/folder/failed.csv", false, true}};
    for (const auto& item : cases) {
        MessageBoxCollector collector;
        const QString path = dir.filePath(QLatin1String(item.name));
        StepOutcome outcome;
        {
            std::optional<ProgressAborter> aborter;
            if (item.aborted)
                aborter.emplace();
            outcome = run->exportToCSV(path, item.aborted ? 1e-6 : 0.1, CsvExportSample_all, {}, false,
                                       CsvExportPreset_none, false, 5);
        }
        QVERIFY(!outcome.done());
        QVERIFY2(outcome.isError() == item.error, qPrintable(outcome.text));
        QVERIFY(!outcome.text.isEmpty());
        // Told once, by the caller: nothing went into a box on the way.
        QVERIFY(collector.take().isEmpty());
        QVERIFY(!QFile::exists(path));
    }
    QVERIFY(answerer->shown.isEmpty());
}

// A box kept during a step and told by its caller after it is one box for
// whoever reads the log: only the telling is logged as shown.
void TestRunData::keptBoxIsLoggedOnceAsShown()
{
    LogCapture log;
    QStringList kept;
    {
        MessageBoxCollector collector;
        Tools::showError(QStringLiteral("error kept"));
        Tools::showInfo(QStringLiteral("notice kept"));
        kept = collector.take();
    }
    QCOMPARE(kept, (QStringList{QStringLiteral("error kept"), QStringLiteral("notice kept")}));
    QCOMPARE(log.count(QStringLiteral("showError:")), 0);
    QCOMPARE(log.count(QStringLiteral("showInfo:")), 0);
    QCOMPARE(log.count(QStringLiteral("kept for after the step")), 2);
    Tools::showError(kept.first());
    Tools::showInfo(kept.last());
    QCOMPARE(log.count(QStringLiteral("showError: \"error kept\"")), 1);
    QCOMPARE(log.count(QStringLiteral("showInfo: \"notice kept\"")), 1);
    answerer->shown.clear();
}

void TestRunData::csvOnAFullDisk()
{
    // The disk fills up in the middle of the rows (the file size limit of
    // this process stands in for it): the export says so, and neither a
    // truncated file nor the loss of the previous export is left behind.
    auto run = minuteOfEngineSpeed();
    const QString path = dir.filePath(QStringLiteral("full.csv"));
    QVERIFY(writePreviousExport(path));
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    const sighandler_t oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 64 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const StepOutcome written =
        run->exportToCSV(path, 0.001, CsvExportSample_all, {}, false, CsvExportPreset_none, false, 5);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(written.isError());
    // The system's reason, not Qt's "Unknown error" for a write that went
    // out in part before the rest was refused.
    QCOMPARE(written.text, QStringLiteral("CSV export failed, no file was written:\n") + path
                                               + QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(EFBIG)));
    QCOMPARE(csvLines(path), QList<QByteArray>{QByteArray("previous export\r")});
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);

    // With room again the same export is whole.
    const StepOutcome whole =
        run->exportToCSV(path, 0.001, CsvExportSample_all, {}, false, CsvExportPreset_none, false, 5);
    QVERIFY(whole.done() && whole.text.isEmpty());
    QVERIFY(answerer->shown.isEmpty());
    QCOMPARE(csvLines(path).size(), 1 + 59998); // rows at 0 to 59.997 s
}

void TestRunData::detailsAreEscaped()
{
    auto run = gridRun(1.0);
    run->updateRunInfoValue(RunListFields::comment, QStringLiteral("<b>bold</b> & co"));
    run->settingValues.insert(QStringLiteral("unknown_<key>"), QStringLiteral("<i>"));
    const QString html = run->generateRunDetailsHTML();
    QVERIFY(html.startsWith(QStringLiteral("<h1>Project information</h1><table border=\"1\" cellpadding=\"3\" "
                                           "cellspacing='0'>")));
    QVERIFY(html.contains(QStringLiteral("&lt;b&gt;bold&lt;/b&gt; &amp; co")));
    QVERIFY(!html.contains(QStringLiteral("<b>bold")));
    QVERIFY(html.contains(QStringLiteral("<tr><td>unknown_&lt;key&gt;</td><td>&lt;i&gt;</td></tr>")));
    QVERIFY(html.contains(QStringLiteral("</table><br><h1>Run information</h1>")));
    QVERIFY(html.endsWith(QStringLiteral("</table>")));
}

void TestRunData::recalculationWhileCalculatingIsQueued()
{
    // Whatever a calculation's progress reaches (a progress bar that lets
    // events through, a recalculation timer firing there) must not start a
    // second, nested calculation.
    auto run = std::make_unique<RunData>(QStringLiteral("/runs/nested.h5"), true);
    run->updateRunInfoValue(RunListFields::runLength, 0.0001);
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "100000");
    int nested = 0;
    int calls = 0;
    const QMetaObject::Connection inside = connect(run.get(), &RunData::signal_progress, this, [&] {
        if (++calls == 1)
            nested = run->calculateAll(false);
    });
    QCOMPARE(run->calculateAll(false), -1);
    disconnect(inside);
    // Queued, and not taken for a calculated run: a caller that exported or
    // freed the vectors now would pull them from under the running one.
    QCOMPARE(nested, RunData::calculationQueued);
    QVERIFY(run->recalculationTimer->isActive());
    // The caller has the failure; nothing was told from inside.
    QVERIFY(run->takeRefusal().isError());
    QVERIFY(answerer->shown.isEmpty());
    // The queued one ran afterwards, and nobody waits for it: its failure is
    // handed on to be told, naming the run, once; no box opens from inside.
    QSignalSpy pending(RunFileReadNotice::instance(), &RunFileReadNotice::signal_pending);
    QTRY_COMPARE(pending.size(), 1);
    const QStringList failures = RunFileReadNotice::take();
    QCOMPARE(failures.size(), 1);
    QVERIFY2(failures.first().startsWith(RunData::calculationFailedHead(run->fileName)), qPrintable(failures.first()));
    QTest::qWait(300);
    QCOMPARE(pending.size(), 1);
    QVERIFY(RunFileReadNotice::pending().isEmpty());
    QVERIFY(answerer->shown.isEmpty());
}

namespace {

// Five CAN inputs of which two received frames; the second feeds the
// vehicle-parameter engine speed. The samples are the records' data words.
class FiveInputs : public RecordedChannelModel
{
public:
    FiveInputs()
    {
        for (int i = 0; i < 5; ++i) {
            setups[i].key = QStringLiteral("C_input%1").arg(i);
            setups[i].displayName = QStringLiteral("Input %1").arg(i);
            setups[i].quantity = Quantity::RotationalSpeed;
        }
    }
    int channelCount() const override { return 5; }
    QList<RecordedChannelSeries> split(const FrameVectors& frames) const override
    {
        QList<RecordedChannelSeries> series(5);
        const qsizetype n = frames.recordCount(FrameId_can);
        const char* data = frames.records<char>(FrameId_can);
        for (int i = 0; i < 5; ++i) {
            series[i].liveSetup = &setups[i];
            series[i].vectorKey = setups[i].key + QStringLiteral("_w");
            series[i].vehicleParam = i == 3 ? VehicleParamId_engineSpeed : -1;
        }
        for (qsizetype r = 0; r < n; ++r) {
            quint64 word;
            quint32 id;
            quint32 stamp;
            std::memcpy(&word, data + r * 16, 8);
            std::memcpy(&id, data + r * 16 + 8, 4);
            std::memcpy(&stamp, data + r * 16 + 12, 4);
            series[int(id)].times.append(stamp / 1000.0);
            series[int(id)].values.append(double(word));
        }
        return series;
    }
    ChannelSetup setups[5];
};

} // namespace

void TestRunData::perRunInputModels()
{
    auto run = gridRun(2.0);
    char* records = run->frames.resize(FrameId_can, 6);
    const quint32 ids[6] = {1, 3, 1, 3, 1, 3};
    for (int r = 0; r < 6; ++r) {
        const quint64 word = quint64(10 * (r + 1));
        const quint32 stamp = quint32(r * 300);
        std::memcpy(records + r * 16, &word, 8);
        std::memcpy(records + r * 16 + 8, &ids[r], 4);
        std::memcpy(records + r * 16 + 12, &stamp, 4);
    }
    // No model for the family (nothing registered): its XML stays, no group.
    QCOMPARE(run->processCanFrames(), -1);
    QCOMPARE(run->getVectorChannel(ChannelId_canInputs, 0), nullptr);

    run->createVPChannels();
    run->canInputsModel = std::make_unique<FiveInputs>();
    QCOMPARE(run->processCanFrames(), 0);
    VectorChannel* first = run->getVectorChannel(ChannelId_canInputs, 0);
    VectorChannel* second = run->getVectorChannel(ChannelId_canInputs, 1);
    QVERIFY(first && second);
    QCOMPARE(run->getVectorChannel(ChannelId_canInputs, 2), nullptr);
    QCOMPARE(first->setup->key, QStringLiteral("C_input1_w"));
    QCOMPARE(first->setup->runKey, QStringLiteral("C_input1"));
    QCOMPARE(first->setup->flags, quint32(16));
    QCOMPARE(run->canVectorsByKey.value(QStringLiteral("C_input3")), second);
    QCOMPARE(run->getChannelByRunKey(QStringLiteral("C_input3")), second);
    // Interpolated on the grid, NaN after the last sample: 0.45 s lies
    // between 10 at 0 s and 30 at 0.6 s.
    QCOMPARE(first->rawSamples().at(225), 25.0);
    QVERIFY(std::isnan(first->rawSamples().at(999)));
    // The engine-speed vehicle parameter shares the samples of input 3.
    QCOMPARE(run->getVPChannel(VehicleParamId_engineSpeed)->rawSamples().constData(),
             second->rawSamples().constData());
}

QTEST_MAIN(TestRunData)
#include "tst_run_data.moc"
