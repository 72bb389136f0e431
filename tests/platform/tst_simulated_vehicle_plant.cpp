// The simulated vehicle's throttle servo: "throttle_input pwm N" in a
// scenario, and the plant's throttle following the argument the board writes
// for that PWM output instead of the scenario's profile; the absorber's
// torque target as a share of its torque; the capture words of a speed input
// adding up to the time since the sync, across stands of the roller, and,
// with the sensor's jitter, to the time of each edge within that jitter; a
// scenario held until the first sync.
#include "SimulatedScenario.h"
#include "SimulatedVehiclePlant.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

class Discard : public SimulatedPlant::FrameSink
{
public:
    void push(uint8_t, uint32_t) override {}
};

class Words : public SimulatedPlant::FrameSink
{
public:
    explicit Words(uint8_t reg) : reg(reg) {}
    void push(uint8_t r, uint32_t value) override
    {
        if (r == reg)
            words.append(value);
    }
    uint8_t reg;
    QList<uint32_t> words;
};

uint32_t bits(float f)
{
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

constexpr uint8_t pwmArgument1 = 114; // the board's register of PWM output 1's argument

} // namespace

class TestSimulatedVehiclePlant : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void throttleInputKey_data();
    void throttleInputKey();
    void throttleFollowsThePwmOutput();
    void torqueTargetIsAShareOfTheAbsorber();
    void captureWordsKeepTheTimeAcrossStands();
    void jitterStaysOnTheEdges_data();
    void jitterStaysOnTheEdges();
    void scenarioHeldUntilTheFirstSync_data();
    void scenarioHeldUntilTheFirstSync();
};

void TestSimulatedVehiclePlant::throttleInputKey_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("output"); // -1: the scenario is refused
    QTest::newRow("absent") << QString() << 0;
    QTest::newRow("pwm 1") << QStringLiteral("throttle_input pwm 1") << 1;
    QTest::newRow("pwm 4, spaced") << QStringLiteral("  throttle_input   pwm 4  # servo") << 4;
    QTest::newRow("pwm 0") << QStringLiteral("throttle_input pwm 0") << -1;
    QTest::newRow("pwm 5") << QStringLiteral("throttle_input pwm 5") << -1;
    QTest::newRow("pwm 1.5") << QStringLiteral("throttle_input pwm 1.5") << -1;
    QTest::newRow("no output") << QStringLiteral("throttle_input pwm") << -1;
    QTest::newRow("other path") << QStringLiteral("throttle_input analog 1") << -1;
    QTest::newRow("trailing word") << QStringLiteral("throttle_input pwm 2 x") << -1;
    QTest::newRow("in the installer section") << QStringLiteral("[installer]\nthrottle_input pwm 1") << -1;
}

void TestSimulatedVehiclePlant::throttleInputKey()
{
    QFETCH(QString, line);
    QFETCH(int, output);
    QString error;
    const SimulatedScenario s =
        SimulatedScenario::fromText(QStringLiteral("constant_torque 100\n") + line + QStringLiteral("\n"), &error);
    if (output < 0) {
        QVERIFY(error.contains(QStringLiteral("not understood")));
        QVERIFY(!s.constantTorqueSet); // the standing vehicle
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(s.throttlePwmOutput, output);
}

void TestSimulatedVehiclePlant::throttleFollowsThePwmOutput()
{
    // 100 N·m at full throttle on one roller of 10 kg·m²; the profile would
    // give full throttle all along. Wheel as large as the roller, gear 3: the
    // engine turns three times the roller.
    const SimulatedScenario s = SimulatedScenario::fromText(
        QStringLiteral("rollers 1\nroller_inertia 10\nvehicle_inertia 0\nroller_diameter 0.5\nwheel_diameter 0.5\n"
                       "gear_ratio 3\nconstant_torque 100\nthrottle 0 1\nthrottle_input pwm 2\n"));
    SimulatedVehiclePlant plant(s, 3);
    Discard sink;
    plant.start(0);
    int64_t now = 0;
    auto run = [&](double seconds) {
        now += int64_t(seconds * 1e6);
        plant.advance(now, sink);
    };
    // Nothing written yet: closed, standing.
    run(0.5);
    QCOMPARE(plant.throttle(), 0.0);
    QCOMPARE(plant.rollerSpeed(0), 0.0);

    // Half throttle on output 2: 50 N·m accelerate 10 kg·m² at 5 rad/s².
    plant.targetWritten(pwmArgument1 + 1, bits(0.5f));
    run(1.0);
    QCOMPARE(plant.throttle(), 0.5);
    QVERIFY2(std::abs(plant.rollerSpeed(0) - 5.0) < 0.01, qPrintable(QString::number(plant.rollerSpeed(0))));
    QVERIFY(std::abs(plant.engineSpeed() - 3.0 * plant.rollerSpeed(0)) < 1e-9);

    // Another output moves nothing; out of range and NaN are held to 0..1.
    struct Case {
        uint8_t reg;
        float value;
        double throttle;
    };
    const Case cases[] = {
        {pwmArgument1, 1.0f, 0.5},
        {pwmArgument1 + 1, 1.7f, 1.0},
        {pwmArgument1 + 1, -0.3f, 0.0},
        {pwmArgument1 + 1, std::numeric_limits<float>::quiet_NaN(), 0.0},
        {pwmArgument1 + 1, 0.25f, 0.25},
    };
    for (const Case& c : cases) {
        plant.targetWritten(c.reg, bits(c.value));
        const double before = plant.rollerSpeed(0);
        run(0.2);
        QCOMPARE(plant.throttle(), c.throttle);
        const double rate = (plant.rollerSpeed(0) - before) / 0.2;
        QVERIFY2(std::abs(rate - 10.0 * c.throttle) < 0.05,
                 qPrintable(QStringLiteral("argument %1: %2 rad/s²").arg(c.value).arg(rate)));
    }

    // A target that is not a number leaves the absorber free: the roller goes
    // on accelerating instead of stopping dead.
    constexpr uint16_t deviceModeWord = 428; // byte address 1712
    constexpr uint8_t accelerationTarget1 = 151;
    plant.configWritten(deviceModeWord, 0, 4); // acceleration lock
    plant.targetWritten(accelerationTarget1, bits(1.0f));
    double before = plant.rollerSpeed(0);
    run(0.2);
    QVERIFY2(std::abs((plant.rollerSpeed(0) - before) / 0.2 - 1.0) < 0.01, qPrintable(QString::number(plant.rollerSpeed(0))));
    plant.targetWritten(accelerationTarget1, bits(std::numeric_limits<float>::quiet_NaN()));
    before = plant.rollerSpeed(0);
    run(0.2);
    QCOMPARE(plant.absorberTorque(0), 0.0);
    QVERIFY2(std::abs((plant.rollerSpeed(0) - before) / 0.2 - 2.5) < 0.01, qPrintable(QString::number(plant.rollerSpeed(0))));

    // Without the key the profile drives, whatever the board writes.
    SimulatedScenario profile = s;
    profile.throttlePwmOutput = 0;
    SimulatedVehiclePlant other(profile, 3);
    other.start(0);
    other.targetWritten(pwmArgument1 + 1, bits(0.0f));
    other.advance(100000, sink);
    QCOMPARE(other.throttle(), 1.0);
}

void TestSimulatedVehiclePlant::torqueTargetIsAShareOfTheAbsorber()
{
    // The board reads its torque targets as the fraction of the absorber's
    // torque the brake controller wants: 20 % of 3000 N·m brake with 600 N·m.
    const SimulatedScenario s = SimulatedScenario::fromText(
        QStringLiteral("rollers 1\nroller_inertia 10\nvehicle_inertia 0\nroller_diameter 0.5\nconstant_torque 5000\n"
                       "throttle 0 1\nabsorber_max_torque 3000\n"));
    SimulatedVehiclePlant plant(s, 3);
    Discard sink;
    plant.start(0);
    constexpr uint16_t deviceModeWord = 428;
    constexpr uint8_t torqueTarget1 = 143;
    plant.configWritten(deviceModeWord, 0, 2); // remote torque
    struct Case {
        float target;
        double torque;
    };
    int64_t now = 0;
    for (const Case& c : {Case{0.2f, 600.0}, Case{1.0f, 3000.0}, Case{1.5f, 3000.0}, Case{-0.3f, 0.0},
                          Case{0.05f, 150.0}}) {
        plant.targetWritten(torqueTarget1, bits(c.target));
        now += 20000;
        plant.advance(now, sink);
        QVERIFY2(std::abs(plant.absorberTorque(0) - c.torque) < 1e-3 * 3000.0,
                 qPrintable(QStringLiteral("target %1: %2 N·m").arg(c.target).arg(plant.absorberTorque(0))));
    }
}

void TestSimulatedVehiclePlant::captureWordsKeepTheTimeAcrossStands()
{
    // The roller stands until the throttle opens 2 s after the start and
    // 1.5 s after the sync; 100 N·m on 10 kg·m² turn it at 10 rad/s², 36
    // pulses a turn: the first edge comes sqrt(2·2π / (36·10)) s later. Then
    // the absorber lock stops it for a while and lets it go again.
    const SimulatedScenario s = SimulatedScenario::fromText(
        QStringLiteral("noise 0\nrollers 1\nroller_inertia 10\nvehicle_inertia 0\nroller_diameter 0.5\n"
                       "constant_torque 100\nthrottle 0 0\nthrottle 2 0\nthrottle 2.000001 1\n"
                       "absorber_max_torque 3000\n"));
    SimulatedVehiclePlant plant(s, 3);
    Words words(55); // the first roller's speed input
    // In the 1 ms transfers of the link: a longer gap would be a stall, whose
    // frames the board drops.
    int64_t now = 0;
    const auto until = [&](int64_t us) {
        while (now < us) {
            now += 1000;
            plant.advance(now, words);
        }
    };
    plant.start(0);
    until(500000);
    plant.synced();
    words.words.clear();
    constexpr uint16_t absorberLockWord = 429;
    until(4000000);
    plant.configWritten(absorberLockWord, 0, 1);
    until(5000000);
    QCOMPARE(plant.rollerSpeed(0), 0.0);
    plant.configWritten(absorberLockWord, 0, 0);
    until(7000000);
    QVERIFY(plant.rollerSpeed(0) > 10.0);

    // The words as the recalculation reads them: the first is the tick of the
    // first edge, each further one a period (or periods) after it.
    QVERIFY(words.words.size() > 100);
    const auto ticksOf = [](uint32_t w) { return double((w & 0x80000000u) ? (w & 0xFFFFu) : w); };
    constexpr double clock = 32e6;
    const double firstEdge = 1.5 + std::sqrt(2.0 * 2.0 * M_PI / (36.0 * 10.0));
    const double first = ticksOf(words.words.first()) / clock;
    QVERIFY2(std::abs(first - firstEdge) < 0.002,
             qPrintable(QStringLiteral("first edge at %1 s after the sync, the physics %2 s").arg(first).arg(firstEdge)));
    double total = 0.0;
    for (uint32_t w : words.words)
        total += ticksOf(w);
    total /= clock;
    // The last edge lies at most one period (20 rad/s: 8.7 ms) before the end.
    const double elapsed = 6.5;
    QVERIFY2(total <= elapsed + 1e-3 && total > elapsed - 0.012,
             qPrintable(QStringLiteral("words add up to %1 s of %2 s").arg(total).arg(elapsed)));
}

void TestSimulatedVehiclePlant::jitterStaysOnTheEdges_data()
{
    QTest::addColumn<double>("omega"); // rad/s of the roller
    // 36 pulses a turn: 573 Hz, a word per period; 1432 Hz, a word per
    // millisecond holding its periods.
    QTest::newRow("word per period") << 100.0;
    QTest::newRow("periods per word") << 250.0;
}

// A roller turning steadily (no torque, no losses) under the sensor noise of
// `make run`'s scenario. A sensor's jitter moves each edge a little about the
// tooth that makes it, so a period's error is the difference of its two
// edges' and the periods add up to the time between any two edges within
// the jitter of those two: the tooth wheel does not wander off the roller.
// Errors that add up from word to word instead become a slow error of the
// speed, which the derivative turns into a ripple of the power.
void TestSimulatedVehiclePlant::jitterStaysOnTheEdges()
{
    QFETCH(double, omega);
    constexpr double noise = 0.002;
    constexpr double pulsesPerTurn = 36.0;
    const SimulatedScenario s = SimulatedScenario::fromText(
        QStringLiteral("noise %1\nrollers 1\nroller_inertia 10\nvehicle_inertia 0\nroller_diameter 0.5\n"
                       "roller_loss 0 0 0\nstart_speed %2\nabsorber_max_torque 3000\n")
            .arg(noise)
            .arg(omega * 0.25));
    SimulatedVehiclePlant plant(s, 3);
    Words words(55);
    int64_t now = 0;
    const auto until = [&](int64_t us) {
        while (now < us) {
            now += 1000;
            plant.advance(now, words);
        }
    };
    plant.start(0);
    until(300000);
    plant.synced();
    words.words.clear();
    until(20300000);
    QCOMPARE(plant.rollerSpeed(0), omega);

    constexpr double clock = 32e6;
    const double period = 2.0 * M_PI / (pulsesPerTurn * omega);
    // Each word's end is an edge: the time from the first word's edge to it
    // against the number of periods between them.
    QVERIFY(words.words.size() > 10000);
    double ticks = 0.0;
    qint64 pulses = 0;
    double worst = 0.0;
    double sumSquares = 0.0;
    int singles = 0;
    for (qsizetype i = 1; i < words.words.size(); ++i) {
        const uint32_t w = words.words.at(i);
        const int count = (w & 0x80000000u) ? int((w >> 16) & 0x7FFFu) : 1;
        const double t = double((w & 0x80000000u) ? (w & 0xFFFFu) : w);
        ticks += t;
        pulses += count;
        worst = std::max(worst, std::abs(ticks / clock - double(pulses) * period));
        if (count == 1) {
            sumSquares += std::pow(t / clock / period - 1.0, 2);
            ++singles;
        }
    }
    // Two edges' jitter (the noise is bounded at 3.5 of its deviations).
    QVERIFY2(worst < 8.0 * noise * period,
             qPrintable(QStringLiteral("the edges wander %1 µs off the roller's, jitter %2 µs")
                            .arg(worst * 1e6)
                            .arg(noise * period * 1e6)));
    // The periods still jitter as the scenario says.
    if (singles > 1000) {
        const double deviation = std::sqrt(sumSquares / singles);
        QVERIFY2(deviation > 0.5 * noise && deviation < 1.5 * noise, qPrintable(QString::number(deviation)));
    }
}

void TestSimulatedVehiclePlant::scenarioHeldUntilTheFirstSync_data()
{
    QTest::addColumn<int>("afterSyncMs"); // -1: not held
    QTest::addColumn<double>("speed");    // rad/s, 14 s after the start
    // 20 rad/s at the start; 5 N·m of loss slow 10 kg·m² by 0.5 rad/s², and
    // once the throttle opens 2 s into the scenario, 100 N·m speed it up by
    // 9.5 rad/s². Held, the car waits at 20 rad/s until the sync at 10 s
    // and the delay after it; not held, the sync changes nothing.
    QTest::newRow("from the sync") << 0 << 20.0 - 0.5 * 2.0 + 9.5 * 2.0;
    QTest::newRow("a second after the sync") << 1000 << 20.0 - 0.5 * 2.0 + 9.5 * 1.0;
    QTest::newRow("not held") << -1 << 20.0 - 0.5 * 2.0 + 9.5 * 12.0;
}

void TestSimulatedVehiclePlant::scenarioHeldUntilTheFirstSync()
{
    QFETCH(int, afterSyncMs);
    QFETCH(double, speed);
    const SimulatedScenario s = SimulatedScenario::fromText(
        QStringLiteral("noise 0\nrollers 1\nroller_inertia 10\nvehicle_inertia 0\nroller_diameter 0.5\n"
                       "start_speed 5\nroller_loss 5 0 0\nconstant_torque 100\n"
                       "throttle 0 0\nthrottle 2 0\nthrottle 2.000001 1\n"));
    SimulatedVehiclePlant plant(s, 3);
    plant.setScenarioAfterSync(afterSyncMs);
    Discard sink;
    int64_t now = 0;
    const auto until = [&](int64_t us) {
        while (now < us) {
            now += 10000;
            plant.advance(now, sink);
        }
    };
    plant.start(0);
    until(10000000);
    if (afterSyncMs >= 0)
        QCOMPARE(plant.rollerSpeed(0), 20.0);
    plant.synced();
    until(13000000);
    // A later run's sync does not start the scenario over.
    plant.synced();
    until(14000000);
    QVERIFY2(std::abs(plant.rollerSpeed(0) - speed) < 0.05,
             qPrintable(QStringLiteral("%1 rad/s, the physics %2 rad/s").arg(plant.rollerSpeed(0)).arg(speed)));
}

QTEST_GUILESS_MAIN(TestSimulatedVehiclePlant)
#include "tst_simulated_vehicle_plant.moc"
