// Frequency words, pulse counting, the frequency decoders and the filter
// channels of the run thread, without a board: the vectors the controller
// really sends and the faults a toothed wheel really shows.
#include "DigitalFreqInputFrameProxy.h"
#include "EngineSpeedFrameProxy.h"
#include "FilterBoxChannel.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "FreqFrameDecoding.h"
#include "FreqInputSettings.h"

#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

uint32_t floatWord(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, sizeof w);
    return w;
}

uint32_t packed(uint32_t n, uint32_t ticks)
{
    return 0x80000000u | (n << 16) | ticks;
}

uint32_t periodWord(double hz)
{
    return uint32_t(std::lround(32000000.0 / hz));
}

} // namespace

class TestFrequencyInputs : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void decodesWords_data();
    void decodesWords();
    void countsPulses_data();
    void countsPulses();
    void wordsBeyondTheRangeLeaveTheInputAlone_data();
    void wordsBeyondTheRangeLeaveTheInputAlone();
    void signalFaultNeedsADropAndARise_data();
    void signalFaultNeedsADropAndARise();
    void generalPurposeSensorRaisesNoFault();
    void resetDropsTheNextTwoFrames();
    void engineSpikeFilterDropsTheJumpAndTheFrameAfter();
    void rateFollowsARampOfFrequency();
    void rateKeepsItsCourseAcrossADropOut();
    void fixedRateChannelSettlesAfterFourTimeConstants();
    void cutoffChangeInvalidatesUntilSettled();
    void stoppedInputReadsZeroAtOnce();
};

void TestFrequencyInputs::decodesWords_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("slot");
    QTest::addColumn<uint>("word");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<double>("dt");
    // A frequency the input cannot deliver, counted (a word without a
    // measurement is dropped as the board means it).
    QTest::addColumn<bool>("implausible");

    const int roller = int(McuFreqInput::Channel0);
    const int engine = int(McuFreqInput::EngineSpeed);
    QTest::newRow("capture 1 kHz") << 0 << roller << 32000u << true << 1000.0 << 0.001 << false;
    QTest::newRow("capture longest period") << 0 << roller << 1073725440u << true << 32000000.0 / 1073725440.0
                                            << 1073725440.0 / 32000000.0 << false;
    QTest::newRow("capture beyond longest period") << 0 << roller << 1073725441u << false << 0.0 << 0.0 << false;
    QTest::newRow("capture zero ticks") << 0 << roller << 0u << false << 0.0 << 0.0 << false;
    QTest::newRow("packed 4 periods in 8000 ticks") << 0 << roller << packed(4, 8000) << true << 16000.0 << 0.00025
                                                    << false;
    QTest::newRow("packed no periods") << 0 << roller << packed(0, 8000) << false << 0.0 << 0.0 << false;
    QTest::newRow("packed zero ticks") << 0 << roller << packed(4, 0) << false << 0.0 << 0.0 << false;
    QTest::newRow("count 25 kHz") << 1 << roller << floatWord(25000.0f) << true << 25000.0 << 0.001 << false;
    QTest::newRow("count NaN") << 1 << roller << floatWord(std::nanf("")) << false << 0.0 << 0.0 << true;
    QTest::newRow("count infinite") << 1 << roller << floatWord(INFINITY) << false << 0.0 << 0.0 << true;
    QTest::newRow("count 3e38 Hz") << 1 << roller << floatWord(3.0e38f) << false << 0.0 << 0.0 << true;
    QTest::newRow("count negative") << 1 << roller << floatWord(-50.0f) << false << 0.0 << 0.0 << true;

    // Each mode up to the top of its range and a margin above it (15 kHz
    // capture, 10 MHz count; 100 kHz count on the engine-speed input): a
    // real signal a little above the top is kept, twice the top is not.
    QTest::newRow("capture 20 kHz") << 0 << roller << 1600u << true << 20000.0 << 0.00005 << false;
    QTest::newRow("capture 30 kHz, the limit") << 0 << roller << periodWord(30000) << true
                                               << 32000000.0 / periodWord(30000) << periodWord(30000) / 32.0e6 << false;
    QTest::newRow("capture 40 kHz") << 0 << roller << 800u << false << 0.0 << 0.0 << true;
    QTest::newRow("capture one tick") << 0 << roller << 1u << false << 0.0 << 0.0 << true;
    QTest::newRow("packed 3.2 MHz") << 0 << roller << packed(100, 1000) << false << 0.0 << 0.0 << true;
    QTest::newRow("packed one period per tick") << 0 << roller << packed(8, 8) << false << 0.0 << 0.0 << true;
    QTest::newRow("packed more periods than ticks") << 0 << roller << packed(32767, 1) << false << 0.0 << 0.0
                                                    << true;
    QTest::newRow("engine capture 40 kHz") << 0 << engine << 800u << false << 0.0 << 0.0 << true;
    QTest::newRow("count 10 MHz") << 1 << roller << floatWord(10.0e6f) << true << 10.0e6 << 0.001 << false;
    QTest::newRow("count 15 MHz") << 1 << roller << floatWord(15.0e6f) << true << 15.0e6 << 0.001 << false;
    QTest::newRow("count 25 MHz") << 1 << roller << floatWord(25.0e6f) << false << 0.0 << 0.0 << true;
    QTest::newRow("engine count 100 kHz") << 1 << engine << floatWord(100.0e3f) << true << 100.0e3 << 0.001 << false;
    QTest::newRow("engine count 150 kHz") << 1 << engine << floatWord(150.0e3f) << true << 150.0e3 << 0.001 << false;
    QTest::newRow("engine count 1 MHz") << 1 << engine << floatWord(1.0e6f) << false << 0.0 << 0.0 << true;
}

void TestFrequencyInputs::decodesWords()
{
    QFETCH(int, mode);
    QFETCH(int, slot);
    QFETCH(uint, word);
    QFETCH(bool, valid);
    QFETCH(double, frequency);
    QFETCH(double, dt);
    QFETCH(bool, implausible);
    const FreqInputMode m = freqInputModeFromStored(mode);
    const McuFreqInput input = McuFreqInput(slot);
    double f = -1.0;
    double step = -1.0;
    QCOMPARE(FreqFrameDecoding::decode(word, m, input, f, step), valid);
    QCOMPARE(FreqFrameDecoding::read(word, m, input, f, step) == FreqFrameDecoding::WordReading::implausible,
             implausible);
    // Nor does such a count or packed word count pulses; a plain period is
    // one edge whatever its length (the run's first word is a start tick).
    if (implausible)
        QCOMPARE(FreqFrameDecoding::pulses(word, m, input), uint64_t(mode == 0 && !(word & 0x80000000u) ? 1 : 0));
    if (!valid)
        return;
    QVERIFY(std::isfinite(f));
    QVERIFY(qAbs(f - frequency) <= 1e-9 * frequency);
    QVERIFY(qAbs(step - dt) <= 1e-12);
}

void TestFrequencyInputs::countsPulses_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<uint>("word");
    QTest::addColumn<int>("pulses");

    QTest::newRow("one period") << 0 << 32000u << 1;
    QTest::newRow("four packed periods") << 0 << packed(4, 8000) << 4;
    QTest::newRow("period at the limit") << 0 << 0x3FFFC000u << 0;
    QTest::newRow("zero ticks") << 0 << 0u << 0;
    QTest::newRow("count 25 kHz") << 1 << floatWord(25000.0f) << 25;
    QTest::newRow("count rounds half away from zero") << 1 << floatWord(1500.0f) << 2;
    QTest::newRow("count below half a pulse") << 1 << floatWord(499.0f) << 0;
    QTest::newRow("count NaN") << 1 << floatWord(std::nanf("")) << 0;
}

void TestFrequencyInputs::countsPulses()
{
    QFETCH(int, mode);
    QFETCH(uint, word);
    QFETCH(int, pulses);
    QCOMPARE(int(FreqFrameDecoding::pulses(word, freqInputModeFromStored(mode), McuFreqInput::Channel0)), pulses);
}

void TestFrequencyInputs::wordsBeyondTheRangeLeaveTheInputAlone_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("engineInput");
    QTest::addColumn<double>("steady");
    QTest::addColumn<uint>("word");
    QTest::addColumn<bool>("used");

    QTest::newRow("roller capture 40 kHz") << 0 << false << 1000.0 << 800u << false;
    // Inside the capture range: a step a roller may take is kept, one no
    // roller can follow (20 or 10 kHz where it turns at 1 kHz) is left out.
    QTest::newRow("roller capture 1.5 kHz after 1 kHz") << 0 << false << 1000.0 << periodWord(1500) << true;
    QTest::newRow("roller capture 20 kHz after 1 kHz") << 0 << false << 1000.0 << 1600u << false;
    QTest::newRow("roller capture 10 kHz after 1 kHz") << 0 << false << 1000.0 << 3200u << false;
    // A sensor that dropped out for a quarter second: slow enough a step into
    // it over its own length (660 rad/s² at 36 pulses per turn), none a
    // roller can take back to 1 kHz within the next millisecond.
    QTest::newRow("roller capture 0.26 s after 1 kHz") << 0 << false << 1000.0 << 0x00800000u << false;
    QTest::newRow("roller capture 600 Hz after 1 kHz") << 0 << false << 1000.0 << periodWord(600) << true;
    QTest::newRow("roller packed 3.2 MHz") << 0 << false << 1000.0 << packed(100, 1000) << false;
    QTest::newRow("roller count 25 MHz") << 1 << false << 20000.0 << floatWord(25.0e6f) << false;
    QTest::newRow("roller count 12 MHz") << 1 << false << 20000.0 << floatWord(12.0e6f) << true;
    QTest::newRow("engine capture 40 kHz") << 0 << true << 1000.0 << 800u << false;
    QTest::newRow("engine count 1 MHz") << 1 << true << 20000.0 << floatWord(1.0e6f) << false;
    QTest::newRow("engine count 120 kHz") << 1 << true << 20000.0 << floatWord(120.0e3f) << true;
}

void TestFrequencyInputs::wordsBeyondTheRangeLeaveTheInputAlone()
{
    QFETCH(int, mode);
    QFETCH(bool, engineInput);
    QFETCH(double, steady);
    QFETCH(uint, word);
    QFETCH(bool, used);
    FilterBoxVariableSamplingChannel frequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel rate(DynoSettingId_freqInputDiffFilter);
    frequency.setFilterCutoffFrequency(10.0);
    rate.setFilterCutoffFrequency(3.0);
    FreqInputSettings settings;
    settings.mode = freqInputModeFromStored(mode);
    settings.signalsPerRotation = 36;
    DigitalFreqInputFrameProxy roller(McuFreqInput::Channel0, &frequency, &rate, &settings);
    EngineSpeedFrameProxy engine(&frequency, &rate, &settings);
    const auto feed = [&](uint32_t w) {
        if (engineInput)
            engine.newFreqFrame({w});
        else
            roller.newFreqFrame({w});
    };
    // Left out words are said, to be counted once each: by the word itself
    // when its input cannot deliver it, by the word after it when its period
    // is judged by its neighbours.
    const auto said = [&] {
        if (engineInput)
            return engine.lastWordImplausible() ? 1 : 0;
        return (roller.lastWordImplausible() ? 1 : 0) + (roller.lastPeriodLeftOut() ? 1 : 0);
    };
    // A filter that follows each sample, so the output shows what it took.
    frequency.setFilterCutoffFrequency(1.0e6);
    const uint32_t steadyWord = mode == 0 ? periodWord(steady) : floatWord(float(steady));
    for (int i = 0; i < 2000; ++i)
        feed(steadyWord);
    QVERIFY(frequency.settled());
    QVERIFY(qAbs(frequency.rawOutput() - steady) < 1e-6 * steady);
    int told = 0;
    double moved = 0.0;
    for (uint32_t w : {word, steadyWord, steadyWord}) {
        feed(w);
        told += said();
        moved = std::max(moved, qAbs(frequency.rawOutput() - steady));
    }
    QCOMPARE(told, used ? 0 : 1);
    // Left out, the filter saw the steady speed only.
    if (used)
        QVERIFY(moved > 1e-3 * steady);
    else
        QVERIFY2(moved < 1e-6 * steady, qPrintable(QString::number(moved)));
}

void TestFrequencyInputs::signalFaultNeedsADropAndARise_data()
{
    QTest::addColumn<QList<double>>("after");
    QTest::addColumn<int>("faults");

    // A missing tooth halves the frequency for a few frames and then it comes back.
    QTest::newRow("five low frames, then back") << QList<double>{400, 400, 400, 400, 400, 1000} << 1;
    // A real drop of speed stays down: one step is no fault.
    QTest::newRow("eleven low frames") << QList<double>(11, 400.0) << 0;
    QTest::newRow("small steps") << QList<double>{700, 990, 700, 990} << 0;
    // At or below half a pulse per turn a sensor is only starting to turn.
    QTest::newRow("below threshold") << QList<double>{10, 1000} << 0;
}

void TestFrequencyInputs::signalFaultNeedsADropAndARise()
{
    QFETCH(QList<double>, after);
    QFETCH(int, faults);
    FilterBoxVariableSamplingChannel frequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel rate(DynoSettingId_freqInputDiffFilter);
    frequency.setFilterCutoffFrequency(10.0);
    rate.setFilterCutoffFrequency(3.0);
    FreqInputSettings settings;
    settings.signalsPerRotation = 36; // threshold 18 Hz
    DigitalFreqInputFrameProxy proxy(McuFreqInput::Channel0, &frequency, &rate, &settings);

    // Settled at 1000 Hz first: no fault detection while the filter settles.
    int count = 0;
    for (int i = 0; i < 400; ++i)
        count += proxy.newFreqFrame({periodWord(1000)}) ? 1 : 0;
    QVERIFY(frequency.settled());
    QCOMPARE(count, 0);
    for (double hz : after)
        count += proxy.newFreqFrame({periodWord(hz)}) ? 1 : 0;
    QCOMPARE(count, faults);
}

void TestFrequencyInputs::generalPurposeSensorRaisesNoFault()
{
    FilterBoxVariableSamplingChannel frequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel rate(DynoSettingId_freqInputDiffFilter);
    frequency.setFilterCutoffFrequency(10.0);
    FreqInputSettings settings;
    settings.sensor = 1;
    DigitalFreqInputFrameProxy proxy(McuFreqInput::Channel1, &frequency, &rate, &settings);
    int count = 0;
    for (int i = 0; i < 400; ++i)
        count += proxy.newFreqFrame({periodWord(1000)}) ? 1 : 0;
    for (double hz : {400.0, 400.0, 1000.0})
        count += proxy.newFreqFrame({periodWord(hz)}) ? 1 : 0;
    QCOMPARE(count, 0);
}

void TestFrequencyInputs::resetDropsTheNextTwoFrames()
{
    FilterBoxVariableSamplingChannel frequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel rate(DynoSettingId_freqInputDiffFilter);
    FreqInputSettings settings;
    DigitalFreqInputFrameProxy proxy(McuFreqInput::Channel0, &frequency, &rate, &settings);
    FilterBoxVariableSamplingChannel engineFrequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel engineRate(DynoSettingId_freqInputDiffFilter);
    EngineSpeedFrameProxy engine(&engineFrequency, &engineRate, &settings);

    for (int round = 0; round < 2; ++round) {
        proxy.reset();
        engine.reset();
        frequency.take();
        engineFrequency.take();
        for (int i = 0; i < 2; ++i) {
            proxy.newFreqFrame({periodWord(500)});
            QVERIFY(!engine.newFreqFrame({periodWord(500)}));
        }
        // Only the roller's period held for its next word before the reset,
        // which goes in as it is.
        QCOMPARE(frequency.hasNewData(), round > 0);
        frequency.take();
        QVERIFY(!engineFrequency.hasNewData());
        proxy.newFreqFrame({periodWord(500)});
        QVERIFY(engine.newFreqFrame({periodWord(500)}));
        QVERIFY(engineFrequency.hasNewData());
        // A roller's period waits for the next word, which shows whether a
        // roller can produce it.
        QVERIFY(!frequency.hasNewData());
        proxy.newFreqFrame({periodWord(500)});
        QVERIFY(frequency.hasNewData());
        // Never set up: the filter passes the sample straight through.
        QCOMPARE(frequency.take(), 500.0);
    }
    // A word that cannot be decoded adds nothing of its own; there is no
    // next period to judge the one held by, which is taken alone.
    frequency.take();
    proxy.newFreqFrame({0u});
    QCOMPARE(frequency.take(), 500.0);
    proxy.newFreqFrame({0u});
    QVERIFY(!frequency.hasNewData());
    // The first word after a sync is the tick its first pulse started at,
    // which may be a few ticks: dropped, never judged a frequency.
    proxy.reset();
    engine.reset();
    proxy.newFreqFrame({5u});
    engine.newFreqFrame({5u});
    QVERIFY(!proxy.lastWordImplausible());
    QVERIFY(!engine.lastWordImplausible());
}

void TestFrequencyInputs::engineSpikeFilterDropsTheJumpAndTheFrameAfter()
{
    FilterBoxVariableSamplingChannel frequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel rate(DynoSettingId_freqInputDiffFilter);
    FreqInputSettings settings;
    settings.spikeFilter = true;
    EngineSpeedFrameProxy engine(&frequency, &rate, &settings);
    engine.newFreqFrame({periodWord(100)});
    engine.newFreqFrame({periodWord(100)});

    QList<bool> used;
    for (double hz : {100.0, 100.0, 250.0, 120.0, 120.0})
        used.append(engine.newFreqFrame({periodWord(hz)}));
    QCOMPARE(used, (QList<bool>{true, true, false, false, true}));

    settings.spikeFilter = false;
    QVERIFY(engine.newFreqFrame({periodWord(400)}));
}

void TestFrequencyInputs::rateFollowsARampOfFrequency()
{
    // 1000 Hz rising by 200 Hz/s: once settled, the rate channel reads 200.
    FilterBoxVariableSamplingChannel frequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel rate(DynoSettingId_freqInputDiffFilter);
    frequency.setFilterCutoffFrequency(10.0);
    rate.setFilterCutoffFrequency(3.0);
    FreqInputSettings settings;
    settings.signalsPerRotation = 36;
    DigitalFreqInputFrameProxy proxy(McuFreqInput::Channel0, &frequency, &rate, &settings);
    double t = 0.0;
    double hz = 1000.0;
    while (t < 3.0) {
        proxy.newFreqFrame({periodWord(hz)});
        t += 1.0 / hz;
        hz = 1000.0 + 200.0 * t;
    }
    QVERIFY(rate.settled());
    QVERIFY2(qAbs(rate.take() - 200.0) < 2.0, "rate of a 200 Hz/s ramp");
    // The output lags the input by the filter's delay, a little over 0.1 s at 10 Hz.
    const double lag = (hz - frequency.take()) / 200.0;
    QVERIFY2(lag > 0.08 && lag < 0.15, qPrintable(QString::number(lag)));
}

// The same ramp, and a sensor that drops out for a quarter second: one word
// of 0.262 s, after which the roller turns as fast as it has come to
// meanwhile. The period is left out; its time is the roller's, so the speed
// it gained is no jump: the rate keeps to 200 Hz/s (within what the filters
// make of the missing pulses), where the speed taken at the next word's
// length alone reads several times that.
void TestFrequencyInputs::rateKeepsItsCourseAcrossADropOut()
{
    FilterBoxVariableSamplingChannel frequency(DynoSettingId_freqInputFilter);
    FilterBoxVariableSamplingChannel rate(DynoSettingId_freqInputDiffFilter);
    frequency.setFilterCutoffFrequency(10.0);
    rate.setFilterCutoffFrequency(3.0);
    FreqInputSettings settings;
    settings.signalsPerRotation = 36;
    DigitalFreqInputFrameProxy proxy(McuFreqInput::Channel0, &frequency, &rate, &settings);
    constexpr uint32_t dropOut = 0x00800000u;
    double t = 0.0;
    double hz = 1000.0;
    bool dropped = false;
    int leftOut = 0;
    double lowest = 200.0;
    double highest = 200.0;
    while (t < 5.0) {
        if (!dropped && t >= 3.0) {
            dropped = true;
            proxy.newFreqFrame({dropOut});
            t += dropOut / 32000000.0;
        } else {
            proxy.newFreqFrame({periodWord(hz)});
            t += 1.0 / hz;
        }
        leftOut += proxy.lastPeriodLeftOut() ? 1 : 0;
        hz = 1000.0 + 200.0 * t;
        if (dropped && rate.hasNewData()) {
            const double r = rate.take();
            lowest = std::min(lowest, r);
            highest = std::max(highest, r);
        }
    }
    QCOMPARE(leftOut, 1);
    QVERIFY2(lowest > 150.0 && highest < 250.0, qPrintable(QStringLiteral("%1 .. %2").arg(lowest).arg(highest)));
}

void TestFrequencyInputs::fixedRateChannelSettlesAfterFourTimeConstants()
{
    FilterBoxChannel channel(500, DynoSettingId_ainFilter);
    channel.setFilterCutoffFrequency(10.0);
    // 4 / (2π · 10 Hz) = 63.7 ms: 32 samples at 500 Hz.
    for (int i = 0; i < 31; ++i) {
        channel.addSample(2500.0);
        QVERIFY(std::isnan(channel.value()));
    }
    channel.addSample(2500.0);
    QCOMPARE(channel.value(), 2500.0);
    // A gap in the signal starts the settling over.
    channel.addSample(std::nan(""));
    channel.addSample(2500.0);
    QVERIFY(std::isnan(channel.value()));
}

void TestFrequencyInputs::cutoffChangeInvalidatesUntilSettled()
{
    FilterBoxVariableSamplingChannel channel(DynoSettingId_freqInputFilter);
    channel.setFilterCutoffFrequency(5.0);
    const double settling = 3.0 / (2.0 * M_PI * 5.0) + 0.2;
    double t = 0.0;
    while (t + 0.001 < settling) {
        channel.addSample(100.0, 0.001);
        t += 0.001;
        QVERIFY(std::isnan(channel.take()));
    }
    channel.addSample(100.0, 0.002);
    QCOMPARE(channel.take(), 100.0);
}

void TestFrequencyInputs::stoppedInputReadsZeroAtOnce()
{
    FilterBoxVariableSamplingChannel channel(DynoSettingId_freqInputFilter);
    channel.setFilterCutoffFrequency(5.0);
    channel.addSample(100.0, 0.001);
    QVERIFY(std::isnan(channel.take()));
    channel.zero();
    QVERIFY(channel.hasNewData());
    QCOMPARE(channel.take(), 0.0);
    // New frames filter upwards from 0.
    channel.addSample(100.0, 0.01);
    const double next = channel.take();
    QVERIFY(next > 0.0 && next < 100.0);
}

QTEST_GUILESS_MAIN(TestFrequencyInputs)
#include "tst_frequency_inputs.moc"
