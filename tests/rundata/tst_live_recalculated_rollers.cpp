// Live and recalculated figures from the same rollers: the run thread's chain
// (roller -> dyno -> engine, sample by sample as the speeds arrive) and the
// recalculation of a recorded run (roller vectors -> dyno vectors) must give
// the same road speed, acceleration, wheel power, slip, engine speed and
// engine power in every roller set-up, not only with one driven roller.
// Set-ups: support rollers, a wheel that lifts during the run, four rollers
// of different sizes, rollers nothing drives with a loss model of 1 kW at
// rest, a roller unknown for a while, an input that recorded nothing, and
// seeded random set-ups. A roller whose speed is the vehicle parameter's
// gets its true acceleration live and recalculated alike. A recorded
// high-precision input converts by its mode as the run thread does. What
// the run thread turns unknown when the vehicle falls silent (its engine
// speed parameter, the numbers read through its adapter) is unknown in the
// recalculation too, however the grid holds or joins the recorded numbers.
#include "ActiveProjectSnapshot.h"
#include "Channels.h"
#include "ChannelSetup.h"
#include "DynoSettingId.h"
#include "EngineSpeedSource.h"
#include "FrameRecords.h"
#include "HwInfo.h"
#include "RecordedChannelModel.h"
#include "ProjectListFieldId.h"
#include "RunChannel.h"
#include "RunDataTestSupport.h"
#include "RunThreadFixture.h"
#include "VectorChannel.h"
#include "VehicleParamId.h"

#include <QRandomGenerator>
#include <QTest>

#include <cmath>

namespace {

constexpr int samples = 60;
constexpr double rate = 100.0; // Hz

// One roller of a set-up: its settings and what its input and load cell say
// at each sample.
struct Roller {
    double diameter = 0.5;
    double inertia = 5.0;
    QList<double> lossModel;
    bool support = false;
    std::function<double(int)> omega;  // rad/s
    std::function<double(int)> alpha;  // rad/s²
    std::function<double(int)> brake;  // N·m
    // Its input sent nothing: the recording has no samples of it.
    bool recordedNothing = false;
};

struct SetUp {
    QList<Roller> rollers; // the others of the board stand still
};

std::function<double(int)> constant(double value)
{
    return [value](int) { return value; };
}

// A roller that accelerates from `from` at `acceleration` (rad/s²).
Roller driven(double from, double acceleration, double brake)
{
    Roller r;
    r.omega = [from, acceleration](int k) { return from + acceleration * k / rate; };
    r.alpha = constant(acceleration);
    r.brake = [brake](int k) { return brake * (1.0 + 0.01 * k); };
    return r;
}

Roller standing(const QList<double>& lossModel = {})
{
    Roller r;
    r.lossModel = lossModel;
    r.omega = constant(0.0);
    r.alpha = constant(0.0);
    r.brake = constant(0.0);
    return r;
}

bool same(double live, double recalculated)
{
    if (std::isnan(live) || std::isnan(recalculated))
        return std::isnan(live) && std::isnan(recalculated);
    return std::fabs(live - recalculated) <= 1e-9 * std::max({1.0, std::fabs(live), std::fabs(recalculated)});
}

const ChannelId compared[] = {ChannelId_dynoSpeed,
                              ChannelId_dynoAcceleration,
                              ChannelId_dynoOnWheelsPower,
                              ChannelId_dynoEstimatedSlip,
                              ChannelId_engineSpeed,
                              ChannelId_dynoLossPowerFromSpeed,
                              ChannelId_drivetrainInertialPower,
                              ChannelId_engineInertialPower,
                              ChannelId_enginePower};
const char* const comparedNames[] = {"road speed",        "acceleration",   "wheel power",
                                     "estimated slip",    "engine speed",   "speed loss",
                                     "drivetrain power",  "engine inertia power", "engine power"};

} // namespace

Q_DECLARE_METATYPE(SetUp)

class TestLiveRecalculatedRollers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void liveEqualsRecalculated_data();
    void liveEqualsRecalculated();
    void rollerFromTheVehicle();
    void highPrecisionModesRecalculated();
    void numbersOfASilentVehicleUnknown_data();
    void numbersOfASilentVehicleUnknown();

private:
    std::unique_ptr<RunThreadFixture> fixture;
    RunDataTest::Options options;
};

void TestLiveRecalculatedRollers::initTestCase()
{
    fixture = std::make_unique<RunThreadFixture>(3); // a board with four rollers
    QVERIFY(fixture->start());
    QCOMPARE(theHwInfo.rollers, 4);
    options.rate = int(rate);
    RunAnalysisOptions::install(&options);
}

void TestLiveRecalculatedRollers::cleanupTestCase()
{
    theActiveProjectSnapshot.clear();
    fixture.reset();
}

void TestLiveRecalculatedRollers::liveEqualsRecalculated_data()
{
    QTest::addColumn<SetUp>("setUp");
    {
        // Rollers 0 and 1 carry the driven axle, roller 2 supports the car.
        Roller support = driven(60.0, 8.0, 40.0);
        support.support = true;
        support.lossModel = {200.0, 1.0, 0.01};
        QTest::newRow("support roller") << SetUp{{driven(60.0, 8.0, 300.0), driven(61.0, 8.0, 280.0), support}};
    }
    {
        // Roller 1's wheel lifts halfway through: it stops at once.
        Roller lifted = driven(60.0, 8.0, 250.0);
        lifted.omega = [](int k) { return k < samples / 2 ? 60.0 + 8.0 * k / rate : 0.0; };
        lifted.alpha = [](int k) { return k < samples / 2 ? 8.0 : 0.0; };
        lifted.lossModel = {150.0, 2.0, 0.02};
        QTest::newRow("one lifted wheel") << SetUp{{driven(60.0, 8.0, 300.0), lifted}};
    }
    {
        SetUp fourRollers;
        const double diameters[4] = {0.5, 0.5, 0.318, 0.318};
        for (int j = 0; j < 4; ++j) {
            Roller r = driven(40.0 / diameters[j], 5.0 + j, 100.0 + 30.0 * j);
            r.diameter = diameters[j];
            r.inertia = 3.0 + j;
            r.lossModel = {20.0 * j, 1.5, 0.01, 0.0001};
            fourRollers.rollers.append(r);
        }
        QTest::newRow("four rollers") << fourRollers;
    }
    QTest::newRow("unused rollers with a loss at rest")
        << SetUp{{driven(70.0, 10.0, 300.0), standing({1000.0, 0.0, 0.0}), standing({1000.0, 5.0, 0.1})}};
    {
        // Everything stands, then the driven roller starts.
        Roller starting = driven(0.0, 0.0, 0.0);
        starting.omega = [](int k) { return k < 10 ? 0.0 : 3.0 * (k - 10); };
        starting.alpha = [](int k) { return k < 10 ? 0.0 : 300.0; };
        starting.lossModel = {50.0, 1.0, 0.01};
        QTest::newRow("standing, then starting") << SetUp{{starting, standing({1000.0, 0.0, 0.0})}};
    }
    {
        // Roller 1's speed is unknown for a while (its filter settles after
        // an edit): so is everything then.
        Roller unknown = driven(60.0, 8.0, 200.0);
        unknown.omega = [](int k) { return k >= 20 && k < 30 ? std::nan("") : 60.0 + 8.0 * k / rate; };
        QTest::newRow("a roller unknown for a while") << SetUp{{driven(60.0, 8.0, 300.0), unknown}};
    }
    {
        // Roller 1's input never sends: live it reads as a stopped input
        // (0), the recording has no records for it.
        Roller silent = standing({1000.0, 0.0, 0.0});
        silent.recordedNothing = true;
        QTest::newRow("an input without records") << SetUp{{driven(60.0, 8.0, 300.0), silent}};
    }
    QRandomGenerator random(72);
    for (int i = 0; i < 12; ++i) {
        SetUp setUp;
        const int count = 1 + int(random.bounded(4));
        for (int j = 0; j < count; ++j) {
            const int kind = int(random.bounded(4)); // driven, support, standing, slowly turning
            Roller r = kind == 2 ? standing() : driven(random.bounded(80.0), random.bounded(20.0) - 5.0,
                                                        random.bounded(400.0));
            if (kind == 3)
                r = driven(random.bounded(3.0), 0.0, 10.0);
            r.support = kind == 1;
            r.diameter = 0.3 + random.bounded(0.4);
            r.inertia = random.bounded(10.0);
            if (random.bounded(2))
                r.lossModel = {random.bounded(1000.0), random.bounded(5.0), random.bounded(0.05)};
            setUp.rollers.append(r);
        }
        QTest::newRow(qPrintable(QStringLiteral("random %1").arg(i))) << setUp;
    }
}

void TestLiveRecalculatedRollers::liveEqualsRecalculated()
{
    QFETCH(SetUp, setUp);
    const int rollers = theHwInfo.rollers;
    while (setUp.rollers.size() < rollers)
        setUp.rollers.append(standing());

    std::unique_ptr<RunData> run = RunDataTest::gridRun(samples / rate);
    QCOMPARE(run->mainSampleCount, samples);
    run->hwInfo = theHwInfo;
    // A run of this program: inertia setting n is roller n's.
    run->legacyInertiaIndexing = false;
    run->projectInfo.resize(64);

    auto set = [&](DynoSettingId id, int index, const QVariant& value) {
        fixture->setSetting(id, index, value);
        run->updateSettingValue(id, value, index);
    };
    set(DynoSettingId_dynoType, 0, 1);
    set(DynoSettingId_engineSpeedSource, 0, 0);
    set(DynoSettingId_engineSpeedRatio, 0, 3.2);
    set(DynoSettingId_slipEstimationCoefficient, 0, 0.05);
    set(DynoSettingId_internalLossModel, 0, QVariant::fromValue(QList<double>{15.0, 2.0, 0.4}));
    set(DynoSettingId_lossModel, 0, QVariant::fromValue(QList<double>{40.0, 6.0, 0.9}));
    set(DynoSettingId_lossFromLoadFactor, 0, 0.04);
    for (int j = 0; j < rollers; ++j) {
        const Roller& r = setUp.rollers.at(j);
        set(DynoSettingId_rollerDiameter, j, r.diameter);
        set(DynoSettingId_inertia, j, r.inertia);
        set(DynoSettingId_rollerInternalLossModel, j, QVariant::fromValue(r.lossModel));
        set(DynoSettingId_rollerSupportRoller, j, r.support ? 1 : 0);
        set(DynoSettingId_rollerSpeedSource, j, 0);
    }
    ActiveProjectValues project;
    project.active = true;
    project.mass = 1400.0;
    project.driveWheels = 1;
    project.drivetrainInertia = 0.8;
    project.engineInertia = 0.15;
    project.lossFromLoadFactor = 0.05;
    theActiveProjectSnapshot.publish(project);
    run->projectInfo[ProjectListFields::mass] = project.mass;
    run->projectInfo[ProjectListFields::driveWheels] = project.driveWheels;
    run->projectInfo[ProjectListFields::drivetrainInertia] = project.drivetrainInertia;
    run->projectInfo[ProjectListFields::engineInertia] = project.engineInertia;
    run->projectInfo[ProjectListFields::lossFromLoadFactor] = project.lossFromLoadFactor;
    fixture->feed({}); // a block: the run thread reads the settings and the project

    // Recalculated: the inputs' speed and acceleration and the brake torques
    // as a recorded run has them, through the roller and the dyno steps.
    const int inputs = theHwInfo.freqInputs;
    QList<VectorChannel*>& omega = run->addVectorChannels(ChannelId_freqInputRotationalSpeed, inputs, samples,
                                                          run->mainTimeChannel, nullptr, nullptr);
    QList<VectorChannel*>& alpha = run->addVectorChannels(ChannelId_freqInputRotationalAcceleration, inputs, samples,
                                                          run->mainTimeChannel, nullptr, nullptr);
    QList<VectorChannel*>& brakes = run->addVectorChannels(ChannelId_rollerBrakesTorque, rollers, samples,
                                                           run->mainTimeChannel, nullptr, nullptr);
    for (int j = 0; j < rollers; ++j) {
        const Roller& r = setUp.rollers.at(j);
        for (int k = 0; k < samples; ++k) {
            (*omega[j]->getRawData())[k] = r.recordedNothing ? std::nan("") : r.omega(k);
            (*alpha[j]->getRawData())[k] = r.recordedNothing ? std::nan("") : r.alpha(k);
            (*brakes[j]->getRawData())[k] = r.brake(k);
        }
    }
    QCOMPARE(run->calculateRollerData(), 0);
    QCOMPARE(run->calculateDynoData(LossModelFit::never), 0);

    // Live: each sample's rollers arrive one after the other; the figures
    // after the last one are the sample's.
    RunThread* thread = fixture->thread.get();
    int compared_ = 0;
    for (int k = 0; k < samples; ++k) {
        double live[std::size(compared)];
        fixture->inRunThread([&] {
            const qint64 now = 1000000 + k * 10;
            theChannels.getChannel(ChannelId_ambientCorrectionFactor, 0)->setData(0.0, now);
            for (int j = 0; j < rollers; ++j) {
                const Roller& r = setUp.rollers.at(j);
                theChannels.getChannel(ChannelId_rollerBrakesTorque, j)->setData(r.brake(k), now);
                thread->propagateSpeedDataToRoller(j, r.omega(k), r.alpha(k), now);
            }
            for (size_t c = 0; c < std::size(compared); ++c)
                live[c] = theChannels.getChannel(compared[c], 0)->getLastSample();
        });
        for (size_t c = 0; c < std::size(compared); ++c) {
            const VectorChannel* vector = run->getVectorChannel(compared[c], 0);
            QVERIFY(vector);
            const double recalculated = vector->rawSamples().value(k, std::nan(""));
            QVERIFY2(same(live[c], recalculated),
                     qPrintable(QStringLiteral("%1 at sample %2: live %3, recalculated %4")
                                    .arg(QLatin1String(comparedNames[c]))
                                    .arg(k)
                                    .arg(live[c], 0, 'g', 12)
                                    .arg(recalculated, 0, 'g', 12)));
            ++compared_;
        }
    }
    QCOMPARE(compared_, samples * int(std::size(compared)));
}

// Roller 0 turns at the vehicle parameter's speed: the shaft gains 20 rad/s²
// from 100 rad/s, reported in quarter rpm, 20 ms late, at intervals of 3 to
// 37 ms; the recording holds each report on its 100 Hz grid until the next.
// Live (each report as it comes) and recalculated (the recorded grid), the
// roller gains 20 rad/s² and takes I·α·ω within 3 %, and the two agree.
void TestLiveRecalculatedRollers::rollerFromTheVehicle()
{
    constexpr double seconds = 4.0;
    constexpr double inertia = 10.0;
    constexpr double alpha = 20.0;
    constexpr double omega0 = 100.0;
    constexpr double rpm = 2.0 * M_PI / 60.0;
    constexpr int latencyMs = 20;
    const int intervals[] = {3, 4, 37, 5, 31, 12, 3};
    auto shaft = [&](double seconds_) { return omega0 + alpha * seconds_; };
    // The reports: time (ms from the start) and the value read then.
    QList<std::pair<int, double>> reports;
    for (int t = 0, i = 0; t < int(seconds * 1000.0); t += intervals[i++ % std::size(intervals)])
        reports.append({t, std::round(shaft((t - latencyMs) * 1e-3) / rpm * 4.0) / 4.0 * rpm});

    const int rollers = theHwInfo.rollers;
    std::unique_ptr<RunData> run = RunDataTest::gridRun(seconds);
    const int n = run->mainSampleCount;
    run->hwInfo = theHwInfo;
    run->legacyInertiaIndexing = false;
    run->projectInfo.resize(64);
    auto set = [&](DynoSettingId id, int index, const QVariant& value) {
        fixture->setSetting(id, index, value);
        run->updateSettingValue(id, value, index);
    };
    set(DynoSettingId_dynoType, 0, 1);
    set(DynoSettingId_engineSpeedSource, 0, 0);
    set(DynoSettingId_engineSpeedRatio, 0, 3.2);
    set(DynoSettingId_slipEstimationCoefficient, 0, 0.0);
    set(DynoSettingId_internalLossModel, 0, QVariant::fromValue(QList<double>{}));
    set(DynoSettingId_lossModel, 0, QVariant::fromValue(QList<double>{}));
    set(DynoSettingId_lossFromLoadFactor, 0, 0.0);
    for (int j = 0; j < rollers; ++j) {
        set(DynoSettingId_rollerDiameter, j, 0.5);
        set(DynoSettingId_inertia, j, j == 0 ? inertia : 0.0);
        set(DynoSettingId_rollerInternalLossModel, j, QVariant::fromValue(QList<double>{}));
        set(DynoSettingId_rollerSupportRoller, j, 0);
        set(DynoSettingId_rollerSpeedSource, j, j == 0 ? 2 : 0);
    }
    theActiveProjectSnapshot.publish(ActiveProjectValues());
    fixture->feed({});

    // Recalculated: the other rollers stand, no brake torque.
    for (ChannelId id : {ChannelId_freqInputRotationalSpeed, ChannelId_freqInputRotationalAcceleration})
        run->addVectorChannels(id, theHwInfo.freqInputs, n, run->mainTimeChannel, nullptr, nullptr);
    run->addVectorChannels(ChannelId_rollerBrakesTorque, rollers, n, run->mainTimeChannel, nullptr, nullptr);
    for (ChannelId id : {ChannelId_freqInputRotationalSpeed, ChannelId_freqInputRotationalAcceleration,
                         ChannelId_rollerBrakesTorque}) {
        for (int i = 0; VectorChannel* vector = run->getVectorChannel(id, i); ++i)
            vector->getRawData()->fill(0.0);
    }
    QList<double>* recorded = run->getVPChannelForWriting(VehicleParamId_engineSpeed)->getRawData();
    recorded->resize(n);
    for (int k = 0, r = 0; k < n; ++k) {
        while (r + 1 < reports.size() && reports.at(r + 1).first <= k * 1000 / int(rate))
            ++r;
        (*recorded)[k] = reports.at(r).second;
    }
    QCOMPARE(run->calculateRollerData(), 0);
    QCOMPARE(run->calculateDynoData(LossModelFit::never), 0);
    const QList<double>& recalculatedAcceleration =
        run->getVectorChannel(ChannelId_rollerRotationalAcceleration, 0)->rawSamples();
    const QList<double>& recalculatedPower = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0)->rawSamples();

    // Live: the figures as they stand at each grid time.
    QList<double> liveAcceleration(n, std::nan(""));
    QList<double> livePower(n, std::nan(""));
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([&] {
        const qint64 start = 2000000;
        for (int j = 0; j < rollers; ++j) {
            theChannels.getChannel(ChannelId_rollerBrakesTorque, j)->setData(0.0, start - 1000);
            thread->propagateSpeedDataToRoller(j, 0.0, 0.0, start - 1000);
        }
        int k = 0;
        for (qsizetype r = 0; r < reports.size(); ++r) {
            thread->slot_newEngineSpeedVPData(reports.at(r).second, start + reports.at(r).first);
            const int next = r + 1 < reports.size() ? reports.at(r + 1).first : int(seconds * 1000.0);
            for (; k < n && k * 1000 / int(rate) < next; ++k) {
                liveAcceleration[k] = theChannels.getChannel(ChannelId_rollerRotationalAcceleration, 0)->getLastSample();
                livePower[k] = theChannels.getChannel(ChannelId_dynoOnWheelsPower, 0)->getLastSample();
            }
        }
    });
    set(DynoSettingId_rollerSpeedSource, 0, 0);
    fixture->feed({});

    int compared_ = 0;
    for (int k = int(rate); k < 3 * int(rate); ++k) {
        const double power = inertia * alpha * shaft(k / rate);
        const QString at = QStringLiteral(" at %1 s: live %2, recalculated %3").arg(k / rate);
        QVERIFY2(std::abs(liveAcceleration.at(k) / alpha - 1.0) < 0.03 &&
                     std::abs(recalculatedAcceleration.value(k) / alpha - 1.0) < 0.03 &&
                     std::abs(liveAcceleration.at(k) - recalculatedAcceleration.value(k)) < 0.03 * alpha,
                 qPrintable(QStringLiteral("acceleration") +
                            at.arg(liveAcceleration.at(k)).arg(recalculatedAcceleration.value(k))));
        QVERIFY2(std::abs(livePower.at(k) / power - 1.0) < 0.03 &&
                     std::abs(recalculatedPower.value(k) / power - 1.0) < 0.03 &&
                     std::abs(livePower.at(k) - recalculatedPower.value(k)) < 0.03 * power,
                 qPrintable(QStringLiteral("wheel power") + at.arg(livePower.at(k)).arg(recalculatedPower.value(k))));
        ++compared_;
    }
    QCOMPARE(compared_, 2 * int(rate));

    // A vehicle silent beyond its time-out says nothing of the roller's speed
    // either: unknown there in the recalculation, as the engine speed taken
    // from the vehicle is, however the grid holds its last number.
    run->updateSettingValue(DynoSettingId_rollerSpeedSource, 2, 0);
    run->vehicleEngineSilences = {{1.5, 2.5}};
    QCOMPARE(run->calculateRollerData(), 0);
    const QList<double>& silentSpeed = run->getVectorChannel(ChannelId_rollerRotationalSpeed, 0)->rawSamples();
    const QList<double>& silentPower = run->getVectorChannel(ChannelId_rollerPower, 0)->rawSamples();
    for (int k = int(rate); k < 3 * int(rate); ++k) {
        const double t = k / rate;
        const bool silent = t > 1.5 && t < 2.5;
        QVERIFY2(std::isfinite(silentSpeed.value(k)) != silent && std::isfinite(silentPower.value(k)) != silent,
                 qPrintable(QStringLiteral("at %1 s: speed %2, power %3")
                                .arg(t)
                                .arg(silentSpeed.value(k))
                                .arg(silentPower.value(k))));
    }
}

// The run thread converts a mode no board offers (a damaged file's, a newer
// program's) to no value and the thermocouple to kelvin; the recalculation
// of the recorded words must not read an unknown mode as the nearest known
// one (a temperature, or the 5 V range).
void TestLiveRecalculatedRollers::highPrecisionModesRecalculated()
{
    std::unique_ptr<RunData> run = RunDataTest::gridRun(2.0);
    run->hwInfo = theHwInfo;
    run->hwInfo.hpAnalogInputs = 4;
    run->frameSamplingType[FrameId_hpAin] = 1;
    run->frameSamplingFrequency[FrameId_hpAin] = 100;
    const qsizetype n = 200;
    auto* records = reinterpret_cast<hpAinFrame_t*>(run->frames.resize(FrameId_hpAin, n));
    for (qsizetype i = 0; i < n; ++i) {
        for (int16_t& word : records[i].data)
            word = 400;
    }
    const int modes[] = {6, 7, -1, 1000};
    for (int input = 0; input < 4; ++input)
        run->updateSettingValue(DynoSettingId_hpAinMode, modes[input], input);
    QCOMPARE(run->getSettingValue(DynoSettingId_hpAinMode, 1, 0).toInt(), 7);
    run->processHpAinFrames();

    const auto middle = [&run](int input) {
        const VectorChannel* channel = run->getVectorChannel(ChannelId_hpAin, input);
        return channel ? channel->rawSamples().at(channel->rawSamples().size() / 2) : -1.0;
    };
    // 400 counts of 0.0625 degrees are 25 °C.
    QVERIFY2(std::fabs(middle(0) - 298.15) < 1e-6, qPrintable(QString::number(middle(0))));
    for (int input = 1; input < 4; ++input)
        QVERIFY2(std::isnan(middle(input)),
                 qPrintable(QStringLiteral("mode %1 reads %2").arg(modes[input]).arg(middle(input))));
}

namespace {

// Channels given as series: the engine speed feeding its vehicle parameter,
// and a second number read alongside it.
class GivenSeries : public RecordedChannelModel
{
public:
    GivenSeries(const QList<RecordedChannelSeries>& given) : series(given)
    {
        for (int i = 0; i < 2; ++i) {
            setups[i].key = QStringLiteral("given%1").arg(i);
            setups[i].quantity = Quantity::RotationalSpeed;
            series[i].liveSetup = &setups[i];
            series[i].vectorKey = setups[i].key;
        }
    }
    int channelCount() const override { return int(series.size()); }
    QList<RecordedChannelSeries> split(const FrameVectors&) const override { return series; }
    QList<RecordedChannelSeries> series;
    ChannelSetup setups[2];
};

using Stretches = QList<std::pair<double, double>>;

// Samples every `step` from `from` to `to` (inclusive), the value 100 + t.
void appendSamples(RecordedChannelSeries* s, double from, double to, double step)
{
    for (double t = from; t <= to + 1e-9; t += step) {
        s->times.append(t);
        s->values.append(100.0 + t);
    }
}

} // namespace

void TestLiveRecalculatedRollers::numbersOfASilentVehicleUnknown_data()
{
    QTest::addColumn<FrameId>("table");
    QTest::addColumn<int>("source");
    QTest::addColumn<SamplingMode>("sampling");
    // The vehicle's engine speed: answered to 2 s, then from `answersAgain`
    // (0: never) to 6 s; `givesUp` > 0: a failed read recorded then for each
    // channel (no number), as the adapter records one when its read gives up.
    QTest::addColumn<double>("answersAgain");
    QTest::addColumn<double>("givesUp");
    // The second number: every `step` through the run, or only to 2 s and
    // from `otherAgain` (0: never) when `alongside`.
    QTest::addColumn<double>("step");
    QTest::addColumn<bool>("alongside");
    QTest::addColumn<double>("otherAgain");
    QTest::addColumn<Stretches>("engineUnknown");
    QTest::addColumn<Stretches>("otherUnknown");

    const int fromVehicle = storedNumber(EngineSpeedSource::vehicleParameter);
    const double never = 8.0;
    for (SamplingMode mode : {SamplingMode::SampleAndHold, SamplingMode::Interpolate}) {
        const QByteArray joined = mode == SamplingMode::Interpolate ? " joined" : " held";
        // The last value kept over failed reads: no record until the vehicle
        // answers again at 4 s; unknown from the time-out on (3 s).
        QTest::newRow("last value kept" + joined) << FrameId_udsInputChannel << fromVehicle << mode << 4.0 << 0.0
                                                 << 0.1 << true << 4.0 << Stretches{{3.0, 4.0}} << Stretches{{3.0, 4.0}};
        // A number polled slowly (its last at 1.5 s) stays unknown until
        // its own next sample, after the vehicle answers again.
        QTest::newRow("slow number" + joined) << FrameId_udsInputChannel << fromVehicle << mode << 4.0 << 0.0 << 1.5
                                             << true << 4.5 << Stretches{{3.0, 4.0}} << Stretches{{3.0, 4.5}};
    }
    // A hanging adapter: its read gives up 5 s after the last number, which
    // a held channel would show until then.
    QTest::newRow("held until the read gives up")
        << FrameId_udsInputChannel << fromVehicle << SamplingMode::SampleAndHold << 0.0 << 7.0 << 0.1 << true << 0.0
        << Stretches{{3.0, never}} << Stretches{{3.0, never}};
    // A number another control unit still gives stands.
    QTest::newRow("number still given") << FrameId_udsInputChannel << fromVehicle << SamplingMode::SampleAndHold
                                        << 4.0 << 0.0 << 0.1 << false << 0.0 << Stretches{{3.0, 4.0}} << Stretches{};
    // Live the silence is judged only with the engine speed from the
    // vehicle: otherwise the numbers stand as recorded.
    QTest::newRow("engine speed from the rollers")
        << FrameId_udsInputChannel << storedNumber(EngineSpeedSource::calculated) << SamplingMode::SampleAndHold
        << 4.0 << 0.0 << 0.1 << true << 4.0 << Stretches{} << Stretches{};
    // The vehicle's engine speed from a CAN input: its parameter goes
    // unknown, the bus's own channels are not the adapter's.
    QTest::newRow("engine speed from a CAN input") << FrameId_can << fromVehicle << SamplingMode::SampleAndHold
                                                   << 4.0 << 0.0 << 0.1 << true << 4.0
                                                   << Stretches{{3.0, 4.0}} << Stretches{};
}

void TestLiveRecalculatedRollers::numbersOfASilentVehicleUnknown()
{
    QFETCH(FrameId, table);
    QFETCH(int, source);
    QFETCH(SamplingMode, sampling);
    QFETCH(double, answersAgain);
    QFETCH(double, givesUp);
    QFETCH(double, step);
    QFETCH(bool, alongside);
    QFETCH(double, otherAgain);
    QFETCH(Stretches, engineUnknown);
    QFETCH(Stretches, otherUnknown);

    const double seconds = 8.0;
    std::unique_ptr<RunData> run = RunDataTest::gridRun(seconds);
    run->createVPChannels();
    run->updateSettingValue(DynoSettingId_engineSpeedSource, source, 0);
    run->frames.resize(table, 1);

    QList<RecordedChannelSeries> given(2);
    given[0].vehicleParam = VehicleParamId_engineSpeed;
    appendSamples(&given[0], 0.0, 2.0, 0.1);
    if (answersAgain > 0)
        appendSamples(&given[0], answersAgain, 6.0, 0.1);
    if (alongside) {
        appendSamples(&given[1], 0.0, 2.0, step);
        if (otherAgain > 0)
            appendSamples(&given[1], otherAgain, 6.0, step);
    } else {
        appendSamples(&given[1], 0.0, 6.0, step);
    }
    for (RecordedChannelSeries& s : given) {
        s.sampling = sampling;
        if (givesUp > 0 && !s.times.isEmpty() && s.times.last() < givesUp) {
            s.times.append(givesUp);
            s.values.append(std::numeric_limits<double>::quiet_NaN());
        }
    }
    const ChannelId group = table == FrameId_can ? ChannelId_canInputs : ChannelId_uds;
    if (table == FrameId_can) {
        run->canInputsModel = std::make_unique<GivenSeries>(given);
        QCOMPARE(run->processCanFrames(), 0);
    } else {
        run->udsChannelModel = std::make_unique<GivenSeries>(given);
        QCOMPARE(run->processUdsFrames(), 0);
    }

    const VectorChannel* engine = run->getVectorChannel(group, 0);
    const VectorChannel* other = run->getVectorChannel(group, 1);
    const VectorChannel* parameter = run->getVPChannel(VehicleParamId_engineSpeed);
    QVERIFY(engine && other && parameter);
    const double gridRate = run->analysisSamplingFrequency();
    const double edge = 2.0 / gridRate;
    const auto inside = [edge](const Stretches& stretches, double t, bool* near) {
        *near = false;
        for (const std::pair<double, double>& s : stretches) {
            if (std::abs(t - s.first) <= edge || std::abs(t - s.second) <= edge)
                *near = true;
            if (s.first < t && t < s.second)
                return true;
        }
        return false;
    };
    // Known wherever the grid would join or hold the samples anyway (judged
    // up to the last sample, 6 s).
    const auto recorded = [&](const RecordedChannelSeries& s, double t) {
        return s.times.first() <= t && t <= s.times.last()
            && !(givesUp > 0 && t > (sampling == SamplingMode::Interpolate ? 2.0 : givesUp));
    };
    const bool busChannel = table == FrameId_can;
    struct Judged {
        const char* name;
        const VectorChannel* vector;
        const RecordedChannelSeries& series;
        const Stretches& unknown;
    };
    const Judged judged[] = {{"engine speed", engine, given[0], busChannel ? Stretches{} : engineUnknown},
                             {"vehicle parameter", parameter, given[0], engineUnknown},
                             {"other number", other, given[1], otherUnknown}};
    for (const Judged& j : judged) {
        const QList<double>& samples = j.vector->rawSamples();
        QCOMPARE(samples.size(), qsizetype(seconds * gridRate));
        for (qsizetype k = 0; k < samples.size() && double(k) / gridRate < 6.0 - edge; ++k) {
            const double t = double(k) / gridRate;
            bool near = false;
            const bool unknown = inside(j.unknown, t, &near) || !recorded(j.series, t);
            if (near)
                continue;
            QVERIFY2(std::isfinite(samples.at(k)) != unknown,
                     qPrintable(QStringLiteral("%1 at %2 s: %3").arg(QLatin1String(j.name)).arg(t).arg(samples.at(k))));
        }
    }
}

QTEST_MAIN(TestLiveRecalculatedRollers)
#include "tst_live_recalculated_rollers.moc"
