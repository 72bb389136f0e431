// The fixed-rate tables' columns on the analysis grid, for a run in memory:
// every controller output, PID detail and analog input gets the values of
// its own column, whichever columns are alike, next to each other or not,
// and an analog input's value follows its characteristic and supply.
// Records are constants and straight lines, so the grid values are known in
// closed form. The dyno step puts the display range around the engine's peak.
#include "EngineSpeedSource.h"
#include "FrameRecords.h"
#include "RunDataTestSupport.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"
#include "VectorChannel.h"

#include <QPointF>
#include <QScopeGuard>
#include <QTest>

#include <cmath>
#include <cstring>
#include <functional>

using namespace RunDataTest;

namespace {

// Sample i of a grid at `rate` against the closed form at its time; true when
// at least `wanted` samples were finite and all of them matched.
bool followsGrid(const VectorChannel* vector, double rate, const std::function<double(double)>& expected,
                 double lastTime, int wanted, QString* why)
{
    const QList<double>& samples = vector->rawSamples();
    int finite = 0;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const double t = double(i) / rate;
        if (t > lastTime + 1e-12 || !std::isfinite(samples.at(i)))
            continue;
        ++finite;
        const double want = expected(t);
        if (std::abs(samples.at(i) - want) > 1e-9 * std::max(1.0, std::abs(want))) {
            *why = QStringLiteral("sample %1: %2, expected %3").arg(i).arg(samples.at(i), 0, 'g', 17).arg(want, 0, 'g', 17);
            return false;
        }
    }
    if (finite < wanted) {
        *why = QStringLiteral("only %1 finite samples").arg(finite);
        return false;
    }
    return true;
}

} // namespace

class TestRecordColumns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void controllerColumnsKeepTheirOwnValues();
    void pidDetailsLandInTheirChannels_data();
    void pidDetailsLandInTheirChannels();
    void analogInputsFollowTheirCharacteristic();
    void analogInputsInPairsAndAlone();
    void loadCellsInPairsAndAlone();
    void alikeAnalogInputsShareTheirLists_data();
    void alikeAnalogInputsShareTheirLists();
    void alikeControllerColumnsAcrossTables_data();
    void alikeControllerColumnsAcrossTables();
    void rollersOfOneInputShareTheirLists_data();
    void rollersOfOneInputShareTheirLists();
    void displayRangeAroundTheEnginePeak_data();
    void displayRangeAroundTheEnginePeak();

private:
    Options options;
    // The settings' catalogue, which names a run's stored settings.
    SettingsFixture* settings = nullptr;
};

void TestRecordColumns::initTestCase()
{
    RunFileTest::prepareProcess();
    settings = new SettingsFixture(3);
    QVERIFY(settings->start());
    options.rate = 500;
    RunAnalysisOptions::install(&options);
}

void TestRecordColumns::cleanupTestCase()
{
    RunAnalysisOptions::install(nullptr);
    delete settings;
}

void TestRecordColumns::controllerColumnsKeepTheirOwnValues()
{
    // 200 records at 200 Hz in six columns: two alike constants, two alike
    // rising lines, the first constant again after them, a falling line.
    auto run = gridRun(1.0);
    run->hwInfo.analogInputControllers = 6;
    constexpr int records = 200;
    constexpr double fs = 200.0;
    run->frameSamplingType[FrameId_ainController] = 1;
    run->frameSamplingFrequency[FrameId_ainController] = uint32_t(fs);
    auto* table = reinterpret_cast<ainControllerOutFrame_t*>(run->frames.resize(FrameId_ainController, records));
    const std::function<double(double)> columns[6] = {
        [](double) { return 51.0; },       [](double) { return 51.0; }, [](double j) { return j; },
        [](double j) { return j; },        [](double) { return 51.0; }, [](double j) { return 200.0 - j; },
    };
    for (int j = 0; j < records; ++j) {
        for (int c = 0; c < 6; ++c)
            table[j].data[c] = uint8_t(columns[c](j));
    }
    QCOMPARE(run->processControllerFrames(), 0);
    for (int c = 0; c < 6; ++c) {
        const VectorChannel* vector = run->getVectorChannel(ChannelId_ainControllerOutput, c);
        QVERIFY(vector);
        QString why;
        const auto expected = [&](double t) { return columns[c](t * fs) / 255.0; };
        QVERIFY2(followsGrid(vector, options.rate, expected, (records - 1) / fs, 490, &why),
                 qPrintable(QStringLiteral("column %1: ").arg(c) + why));
    }
}

void TestRecordColumns::pidDetailsLandInTheirChannels_data()
{
    QTest::addColumn<bool>("legacy");
    QTest::newRow("current records") << false;
    QTest::newRow("older records, no fast derivative") << true;
}

void TestRecordColumns::pidDetailsLandInTheirChannels()
{
    QFETCH(bool, legacy);
    auto run = gridRun(1.0);
    constexpr int records = 500;
    const FrameId id = legacy ? FrameId_pidDetails : FrameId_pidDetailsV2;
    run->frameSamplingType[id] = 1;
    run->frameSamplingFrequency[id] = 500;
    // Each member its own line: the error rises, every word a constant of its own.
    if (legacy) {
        auto* table = reinterpret_cast<pidDetailsFrame_legacy_t*>(run->frames.resize(id, records));
        for (int j = 0; j < records; ++j)
            table[j] = pidDetailsFrame_legacy_t{float(0.5 * j), 100, 200, 300, 400, 500, 600};
    } else {
        auto* table = reinterpret_cast<pidDetailsFrameV2_t*>(run->frames.resize(id, records));
        for (int j = 0; j < records; ++j)
            table[j] = pidDetailsFrameV2_t{float(0.5 * j), 100, 200, 300, 400, 500, 600, 700, 0};
    }
    QCOMPARE(run->processControllerDetailsFrames(), 0);
    const double scale = 1.0 / 32767.0;
    const QList<std::pair<ChannelId, double>> words = {
        {ChannelId_pidDetailsFF, 100 * scale},   {ChannelId_pidDetailsP, 200 * scale},
        {ChannelId_pidDetailsI, 300 * scale},    {ChannelId_pidDetailsDSlow, 400 * scale},
        {ChannelId_pidDetailsDD, 500 * scale},   {ChannelId_pidDetailsOUT, 600 * scale},
    };
    QString why;
    const VectorChannel* error = run->getVectorChannel(ChannelId_pidDetailsE, 0);
    QVERIFY(error);
    QVERIFY2(followsGrid(error, options.rate, [](double t) { return 0.5 * t * 500.0; }, 0.998, 490, &why),
             qPrintable(why));
    for (const auto& [channel, value] : words) {
        const VectorChannel* vector = run->getVectorChannel(channel, 0);
        QVERIFY(vector);
        QVERIFY2(followsGrid(vector, options.rate, [value = value](double) { return value; }, 0.998, 490, &why),
                 qPrintable(QStringLiteral("channel %1: ").arg(int(channel)) + why));
    }
    const VectorChannel* fast = run->getVectorChannel(ChannelId_pidDetailsDFast, 0);
    if (legacy) {
        QVERIFY(!fast);
    } else {
        QVERIFY(fast);
        QVERIFY2(followsGrid(fast, options.rate, [scale](double) { return 700 * scale; }, 0.998, 490, &why),
                 qPrintable(why));
    }
}

void TestRecordColumns::analogInputsFollowTheirCharacteristic()
{
    // Four inputs at 2.5 V + 0.1 V each: no characteristic, a line from
    // 0 V to 5 V onto 0 to 100, ratiometric to a 4 V supply, and ratiometric
    // with a characteristic. The volts stay as read in every case.
    auto run = gridRun(2.0);
    run->hwInfo.analogInputs = 4;
    constexpr int records = 1000;
    run->frameSamplingType[FrameId_ain] = 1;
    run->frameSamplingFrequency[FrameId_ain] = 500;
    auto* table = reinterpret_cast<ainFrame_t*>(run->frames.resize(FrameId_ain, records));
    for (int j = 0; j < records; ++j) {
        for (int c = 0; c < 6; ++c)
            table[j].data[c] = uint16_t(2500 + 100 * c);
    }
    addVector(*run, ChannelId_voltage5, [](int) { return 4.0; });
    const QList<QPointF> line{{0.0, 0.0}, {5.0, 100.0}};
    run->updateSettingValue(DynoSettingId_ainCharacteristic, QVariant::fromValue(line), 1);
    run->updateSettingValue(DynoSettingId_ainRatiometric, true, 2);
    run->updateSettingValue(DynoSettingId_ainRatiometric, true, 3);
    run->updateSettingValue(DynoSettingId_ainCharacteristic, QVariant::fromValue(line), 3);
    QCOMPARE(run->processAINFrames(), 0);
    const double volts[4] = {2.5, 2.6, 2.7, 2.8};
    const double values[4] = {2.5, 52.0, 2.7 * 5.0 / 4.0, 2.8 * 5.0 / 4.0 * 20.0};
    for (int input = 0; input < 4; ++input) {
        const VectorChannel* voltage = run->getVectorChannel(ChannelId_ainVoltage, input);
        const VectorChannel* value = run->getVectorChannel(ChannelId_ain, input);
        QVERIFY(voltage && value);
        QString why;
        QVERIFY2(followsGrid(voltage, options.rate, [&](double) { return volts[input]; }, 1.998, 900, &why),
                 qPrintable(QStringLiteral("volts of input %1: ").arg(input) + why));
        QVERIFY2(followsGrid(value, options.rate, [&](double) { return values[input]; }, 1.998, 900, &why),
                 qPrintable(QStringLiteral("value of input %1: ").arg(input) + why));
        // Unknown where the volts are unknown (the filters settling at the ends).
        for (qsizetype i = 0; i < voltage->rawSamples().size(); ++i)
            QCOMPARE(std::isfinite(value->rawSamples().at(i)), std::isfinite(voltage->rawSamples().at(i)));
    }
}

// Inputs go onto the grid two at a time: an input equal to one still waiting
// for its partner shares that one's volts once they are made, and an odd one
// out goes alone. Columns 0 and 1 alike, 2 and 3 apart, 4 alone.
void TestRecordColumns::analogInputsInPairsAndAlone()
{
    auto run = gridRun(2.0);
    run->hwInfo.analogInputs = 5;
    constexpr int records = 1000;
    run->frameSamplingType[FrameId_ain] = 1;
    run->frameSamplingFrequency[FrameId_ain] = 500;
    auto* table = reinterpret_cast<ainFrame_t*>(run->frames.resize(FrameId_ain, records));
    const uint16_t words[6] = {2500, 2500, 2600, 2700, 2800, 2900};
    for (int j = 0; j < records; ++j) {
        for (int c = 0; c < 6; ++c)
            table[j].data[c] = words[c];
    }
    QCOMPARE(run->processAINFrames(), 0);
    for (int input = 0; input < 5; ++input) {
        const VectorChannel* voltage = run->getVectorChannel(ChannelId_ainVoltage, input);
        QVERIFY(voltage);
        QString why;
        QVERIFY2(followsGrid(voltage, options.rate, [&](double) { return words[input] / 1000.0; }, 1.9, 800, &why),
                 qPrintable(QStringLiteral("volts of input %1: ").arg(input) + why));
    }
    QCOMPARE(run->getVectorChannel(ChannelId_ainVoltage, 1)->storageId(),
             run->getVectorChannel(ChannelId_ainVoltage, 0)->storageId());
}

void TestRecordColumns::loadCellsInPairsAndAlone()
{
    // Three cells of their own words and scales, the first two filtered as a
    // pair and the third alone: each lands in its own channel, and a word
    // that is no number in the second is bridged by that cell's word before.
    auto run = gridRun(2.0);
    run->hwInfo.loadCells = 3;
    run->hwInfo.rollers = 2;
    constexpr int records = 1000;
    run->frameSamplingType[FrameId_loadCellV2] = 1;
    run->frameSamplingFrequency[FrameId_loadCellV2] = 500;
    auto* table = reinterpret_cast<loadCellFrameV2_t*>(run->frames.resize(FrameId_loadCellV2, records));
    const float words[3] = {0.001f, -0.002f, 0.0005f};
    const double a[3] = {50000.0, 20000.0, 80000.0};
    const double b[3] = {1.5, -2.0, 0.25};
    for (int j = 0; j < records; ++j) {
        for (int c = 0; c < 3; ++c)
            table[j].data[c] = words[c];
    }
    table[400].data[1] = std::nanf("");
    for (int cell = 0; cell < 3; ++cell) {
        run->updateSettingValue(DynoSettingId_loadCellA, a[cell], cell);
        run->updateSettingValue(DynoSettingId_loadCellB, b[cell], cell);
        run->updateSettingValue(DynoSettingId_loadCellRoller, cell < 2 ? 1 : 2, cell);
        run->updateSettingValue(DynoSettingId_loadCellDirection, 1, cell);
    }
    QCOMPARE(run->processLoadCellFrames(), 0);
    const auto torque = [&](int cell) { return double(words[cell]) * a[cell] + b[cell]; };
    for (int cell = 0; cell < 3; ++cell) {
        const VectorChannel* value = run->getVectorChannel(ChannelId_loadCellValue, cell);
        QVERIFY(value);
        QString why;
        QVERIFY2(followsGrid(value, options.rate, [&](double) { return torque(cell); }, 1.9, 800, &why),
                 qPrintable(QStringLiteral("cell %1: ").arg(cell) + why));
    }
    QString why;
    QVERIFY2(followsGrid(run->getVectorChannel(ChannelId_rollerBrakesTorque, 0), options.rate,
                         [&](double) { return torque(0) + torque(1); }, 1.9, 800, &why),
             qPrintable(QStringLiteral("first roller: ") + why));
    QVERIFY2(followsGrid(run->getVectorChannel(ChannelId_rollerBrakesTorque, 1), options.rate,
                         [&](double) { return torque(2); }, 1.9, 800, &why),
             qPrintable(QStringLiteral("second roller: ") + why));
}

void TestRecordColumns::alikeAnalogInputsShareTheirLists_data()
{
    // Input 8 reads the second table's column 1, as input 2 reads the first's;
    // the tables hold the same words unless a row says otherwise.
    QTest::addColumn<QString>("differs");
    QTest::addColumn<bool>("sameVolts");
    QTest::addColumn<bool>("sameValues");
    QTest::newRow("nothing") << QString() << true << true;
    QTest::newRow("its last word") << QStringLiteral("word") << false << false;
    QTest::newRow("its calibration") << QStringLiteral("calibration") << false << false;
    QTest::newRow("its filter") << QStringLiteral("filter") << false << false;
    QTest::newRow("its characteristic") << QStringLiteral("characteristic") << true << false;
    QTest::newRow("its ratiometric reading") << QStringLiteral("ratiometric") << true << false;
}

void TestRecordColumns::alikeAnalogInputsShareTheirLists()
{
    QFETCH(QString, differs);
    QFETCH(bool, sameVolts);
    QFETCH(bool, sameValues);
    auto run = gridRun(2.0);
    run->hwInfo.analogInputs = 12;
    constexpr int records = 1000;
    for (FrameId id : {FrameId_ain, FrameId_ain_2}) {
        run->frameSamplingType[id] = 1;
        run->frameSamplingFrequency[id] = 500;
        auto* table = reinterpret_cast<ainFrame_t*>(run->frames.resize(id, records));
        for (int j = 0; j < records; ++j) {
            for (int c = 0; c < 6; ++c)
                table[j].data[c] = uint16_t(2500 + 100 * c);
        }
        if (id == FrameId_ain_2 && differs == QLatin1String("word"))
            table[records - 1].data[1] = 2601;
    }
    constexpr int first = 1;
    constexpr int second = 7;
    double calibration = 0.0;
    double supply = 5.0;
    const QList<QPointF> line{{0.0, 0.0}, {5.0, 100.0}};
    bool characteristic = false;
    if (differs == QLatin1String("calibration")) {
        calibration = 0.05;
        run->updateSettingValue(DynoSettingId_ainCalibration, calibration, second);
    } else if (differs == QLatin1String("filter")) {
        run->updateSettingValue(DynoSettingId_ainFilter, 5.0, second);
    } else if (differs == QLatin1String("characteristic")) {
        characteristic = true;
        run->updateSettingValue(DynoSettingId_ainCharacteristic, QVariant::fromValue(line), second);
    } else if (differs == QLatin1String("ratiometric")) {
        supply = 4.0;
        addVector(*run, ChannelId_voltage5, [](int) { return 4.0; });
        run->updateSettingValue(DynoSettingId_ainRatiometric, true, second);
    }
    QCOMPARE(run->processAINFrames(), 0);
    const double volts = 2.6;
    const struct
    {
        int input;
        double volts;
        double value;
    } expected[2] = {{first, volts, volts},
                     {second, volts + calibration,
                      characteristic ? (volts + calibration) * 20.0 : (volts + calibration) * 5.0 / supply}};
    for (const auto& input : expected) {
        const VectorChannel* voltage = run->getVectorChannel(ChannelId_ainVoltage, input.input);
        const VectorChannel* value = run->getVectorChannel(ChannelId_ain, input.input);
        QVERIFY(voltage && value);
        QString why;
        QVERIFY2(followsGrid(voltage, options.rate, [&](double) { return input.volts; }, 1.9, 800, &why),
                 qPrintable(QStringLiteral("volts of input %1: ").arg(input.input) + why));
        QVERIFY2(followsGrid(value, options.rate, [&](double) { return input.value; }, 1.9, 800, &why),
                 qPrintable(QStringLiteral("value of input %1: ").arg(input.input) + why));
    }
    // One list where the samples are the same bit for bit; where they are
    // not, each input holds its own.
    const auto sameList = [&run](ChannelId id) {
        return run->getVectorChannel(id, first)->storageId() == run->getVectorChannel(id, second)->storageId();
    };
    const auto sameBits = [&run](ChannelId id) {
        const QList<double>& a = run->getVectorChannel(id, first)->rawSamples();
        const QList<double>& b = run->getVectorChannel(id, second)->rawSamples();
        return a.size() == b.size()
            && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(double)) == 0;
    };
    QCOMPARE(sameList(ChannelId_ainVoltage), sameVolts);
    QCOMPARE(sameBits(ChannelId_ainVoltage), sameVolts);
    QCOMPARE(sameList(ChannelId_ain), sameValues);
    QCOMPARE(sameBits(ChannelId_ain), sameValues);
}

void TestRecordColumns::alikeControllerColumnsAcrossTables_data()
{
    // The speed controllers' outputs and set points at one rate, each holding
    // the acceleration controllers' output words in column 0.
    QTest::addColumn<FrameId>("table");
    QTest::addColumn<ChannelId>("channel");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("lastWordDiffers");
    QTest::newRow("output, same words") << FrameId_speedController << ChannelId_speedControllerOutput << 255.0 << false;
    QTest::newRow("output, last word differs")
        << FrameId_speedController << ChannelId_speedControllerOutput << 255.0 << true;
    QTest::newRow("set point, same words: other scale")
        << FrameId_speedControllerSP << ChannelId_speedControllerSP << 1.0 << false;
}

void TestRecordColumns::alikeControllerColumnsAcrossTables()
{
    QFETCH(FrameId, table);
    QFETCH(ChannelId, channel);
    QFETCH(double, scale);
    QFETCH(bool, lastWordDiffers);
    auto run = gridRun(1.0);
    run->hwInfo.rollers = 1;
    constexpr int records = 200;
    constexpr double fs = 200.0;
    for (FrameId id : {FrameId_accController, table}) {
        run->frameSamplingType[id] = 1;
        run->frameSamplingFrequency[id] = uint32_t(fs);
    }
    const auto word = [](int j) { return j / 2; };
    auto* accelerations =
        reinterpret_cast<speedControllerOutFrame_t*>(run->frames.resize(FrameId_accController, records));
    for (int j = 0; j < records; ++j)
        accelerations[j].data[0] = uint8_t(word(j));
    const int last = word(records - 1) + (lastWordDiffers ? 1 : 0);
    if (table == FrameId_speedController) {
        auto* outputs = reinterpret_cast<speedControllerOutFrame_t*>(run->frames.resize(table, records));
        for (int j = 0; j < records; ++j)
            outputs[j].data[0] = uint8_t(j + 1 < records ? word(j) : last);
    } else {
        auto* points = reinterpret_cast<speedControllerSPFrame_t*>(run->frames.resize(table, records));
        for (int j = 0; j < records; ++j)
            points[j].data[0] = float(j + 1 < records ? word(j) : last);
    }
    QCOMPARE(run->processControllerFrames(), 0);
    const VectorChannel* acceleration = run->getVectorChannel(ChannelId_accControllerOutput, 0);
    const VectorChannel* other = run->getVectorChannel(channel, 0);
    QVERIFY(acceleration && other);
    // Linear between the records, as the resampler puts them on the grid.
    const auto onGrid = [&](double t, double divisor) {
        const double r = t * fs;
        const int j = int(std::floor(r));
        return (word(j) + (r - j) * (word(j + 1) - word(j))) / divisor;
    };
    QString why;
    QVERIFY2(followsGrid(acceleration, options.rate, [&](double t) { return onGrid(t, 255.0); }, (records - 2) / fs,
                         400, &why),
             qPrintable(why));
    QVERIFY2(followsGrid(other, options.rate, [&](double t) { return onGrid(t, scale); }, (records - 2) / fs, 400,
                         &why),
             qPrintable(why));
    const bool shared = acceleration->storageId() == other->storageId();
    QCOMPARE(shared, scale == 255.0 && !lastWordDiffers);
}

void TestRecordColumns::rollersOfOneInputShareTheirLists_data()
{
    // Rollers 1 and 2 read one input's lists and one brake list; a row may
    // set roller 2 apart.
    QTest::addColumn<QString>("apart");
    QTest::addColumn<bool>("shared");
    QTest::newRow("nothing") << QString() << true;
    QTest::newRow("its diameter") << QStringLiteral("diameter") << false;
    QTest::newRow("its loss model") << QStringLiteral("loss") << false;
    QTest::newRow("its brake") << QStringLiteral("brake") << false;
}

// Rollers of the same inputs and settings have one set of lists, made once,
// holding what each would have made alone; a roller set apart by any of them
// has its own.
void TestRecordColumns::rollersOfOneInputShareTheirLists()
{
    QFETCH(QString, apart);
    QFETCH(bool, shared);
    const ChannelId made[] = {ChannelId_rollerRotationalSpeed, ChannelId_rollerRotationalAcceleration,
                              ChannelId_rollerSpeed,           ChannelId_rollerPower,
                              ChannelId_rollerInertialTorque,  ChannelId_rollerInternalLoss};
    // The same run twice: once with rollers 1 and 2 on one list of each,
    // once with each on a copy of its own, which nothing can share.
    const auto calculated = [&](bool oneList) {
        std::unique_ptr<RunData> run = gridRun(2.0);
        run->hwInfo.rollers = 3;
        const int n = run->mainSampleCount;
        for (int r = 0; r < 3; ++r) {
            run->updateSettingValue(DynoSettingId_rollerSpeedSource, 0, r);
            run->updateSettingValue(DynoSettingId_rollerDiameter, apart == QLatin1String("diameter") && r == 2 ? 0.6 : 0.5, r);
            run->updateSettingValue(DynoSettingId_rollerInternalLossModel,
                                    QVariant::fromValue(apart == QLatin1String("loss") && r == 2
                                                            ? QList<double>{10.0, 2.0}
                                                            : QList<double>{12.0, 1.5}),
                                    r);
        }
        QList<VectorChannel*>& omega = run->addVectorChannels(ChannelId_freqInputRotationalSpeed, 3, n,
                                                              run->mainTimeChannel, nullptr, nullptr);
        QList<VectorChannel*>& alpha = run->addVectorChannels(ChannelId_freqInputRotationalAcceleration, 3, n,
                                                              run->mainTimeChannel, nullptr, nullptr);
        QList<VectorChannel*>& brakes = run->addVectorChannels(ChannelId_rollerBrakesTorque, 3, n,
                                                               run->mainTimeChannel, nullptr, nullptr);
        for (int k = 0; k < n; ++k) {
            (*omega[0]->getRawData())[k] = 30.0 + 0.01 * k;
            (*alpha[0]->getRawData())[k] = 1.0;
            (*omega[1]->getRawData())[k] = k % 7 == 0 ? std::nan("") : 20.0 + 0.02 * k;
            (*alpha[1]->getRawData())[k] = 2.0 - 0.001 * k;
            (*brakes[0]->getRawData())[k] = 100.0;
            (*brakes[1]->getRawData())[k] = 40.0 + 0.1 * k;
        }
        const auto take = [oneList](const VectorChannel* from, VectorChannel* to) {
            *to->getRawData() = from->rawSamples();
            if (!oneList)
                to->getRawData()->detach();
        };
        take(omega[1], omega[2]);
        take(alpha[1], alpha[2]);
        take(brakes[1], brakes[2]);
        if (apart == QLatin1String("brake"))
            (*brakes[2]->getRawData())[n / 2] += 1.0;
        if (run->calculateRollerData() != 0)
            run.reset();
        return run;
    };
    const std::unique_ptr<RunData> together = calculated(true);
    const std::unique_ptr<RunData> alone = calculated(false);
    QVERIFY(together && alone);
    for (ChannelId id : made) {
        for (int r = 0; r < 3; ++r) {
            const QList<double>& a = together->getVectorChannel(id, r)->rawSamples();
            const QList<double>& b = alone->getVectorChannel(id, r)->rawSamples();
            QVERIFY2(!a.isEmpty() && a.size() == b.size()
                         && std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(double)) == 0,
                     qPrintable(QStringLiteral("list %1 of roller %2").arg(int(id)).arg(r)));
        }
        // The speed and acceleration are the input's own lists in any case.
        const bool input = id == ChannelId_rollerRotationalSpeed || id == ChannelId_rollerRotationalAcceleration;
        QVERIFY2((together->getVectorChannel(id, 2)->storageId() == together->getVectorChannel(id, 1)->storageId())
                     == (shared || input),
                 qPrintable(QStringLiteral("list %1").arg(int(id))));
        QVERIFY(together->getVectorChannel(id, 0)->storageId() != together->getVectorChannel(id, 1)->storageId());
    }
}

void TestRecordColumns::displayRangeAroundTheEnginePeak_data()
{
    // The engine input's speed: 100 rad/s to 4 s, up to 500 at 10 s, down
    // to 100 at 12 s and level to the end. The range runs from the peak to
    // the low before it (backward) or after it (forward): where the smoothed
    // speed (3 Hz, both ways) stops falling, on the level stretch, whose
    // last two seconds before or after the corner its tails still reach.
    // The whole run (0 to 19.99 s) would be a peak not found.
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("startFrom");
    QTest::addColumn<double>("startTo");
    QTest::addColumn<double>("endFrom");
    QTest::addColumn<double>("endTo");
    QTest::newRow("backward") << 0 << 1.5 << 4.0 << 9.9 << 10.1;
    QTest::newRow("forward") << 1 << 9.9 << 10.1 << 12.0 << 14.5;
}

void TestRecordColumns::displayRangeAroundTheEnginePeak()
{
    // The dyno step smooths the engine speed as the steps before it left it
    // (beside the steps after it, on the pool) and puts the range there.
    QFETCH(int, mode);
    QFETCH(double, startFrom);
    QFETCH(double, startTo);
    QFETCH(double, endFrom);
    QFETCH(double, endTo);
    const int rate = options.rate;
    options.rate = 100;
    options.mode = displayRangeModeFromStored(mode);
    const auto restore = qScopeGuard([&] {
        options.rate = rate;
        options.mode = DisplayRangeMode::topSpeedBackward;
    });
    auto run = gridRun(20.0);
    run->hwInfo.rollers = 1;
    run->updateSettingValue(DynoSettingId_engineSpeedSource, storedNumber(EngineSpeedSource::engineSpeedInput), 0);
    const auto profile = [](int i) {
        const double t = i / 100.0;
        if (t <= 4.0)
            return 100.0;
        if (t <= 10.0)
            return 100.0 + 400.0 * (t - 4.0) / 6.0;
        if (t <= 12.0)
            return 500.0 - 400.0 * (t - 10.0) / 2.0;
        return 100.0;
    };
    addVector(*run, ChannelId_rollerSpeed, [](int) { return 20.0; });
    addVector(*run, ChannelId_engineSpeedInputRotationalSpeed, profile);
    addVector(*run, ChannelId_engineSpeedInputRotationalAcceleration, [](int) { return 0.0; });
    QCOMPARE(run->calculateDynoData(LossModelFit::never), 0);
    const std::pair<double, double> range = run->getSelection();
    QVERIFY2(range.first >= startFrom && range.first <= startTo, qPrintable(QString::number(range.first)));
    QVERIFY2(range.second >= endFrom && range.second <= endTo, qPrintable(QString::number(range.second)));
}

QTEST_MAIN(TestRecordColumns)
#include "tst_record_columns.moc"
