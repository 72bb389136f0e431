#include "BiQuad.h"
#include "ContinousDoubleRollingAverage.h"
#include "IIR.h"
#include "IIR4.h"
#include "LogCapture.h"
#include "Resampler.h"
#include "VariableSamplingIIR.h"
#include "VariableSamplingIIRN.h"

#include <QTest>

#include <vector>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <limits>

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();
} // namespace

class TestFilters : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void shortAndEmptyVectors();
    void setupAgainRestartsSettling();
    void nonFiniteSamples();
    void variableSamplingMatchesFixedRate();
    void variableSamplingStepsThatAreNotPositive_data();
    void variableSamplingStepsThatAreNotPositive();
    void variableSamplingWithoutCutOff();
    void variableSamplingShortTimeVector();
    void sevenStagesOutputAtOnce();
    void bandPass();
    void bandPassFollowsItsDifferenceEquation();
    void wholeVectorPassesMatchSampleBySample();
    void pairedListsFilterAsAlone_data();
    void pairedListsFilterAsAlone();
    void filterToGridMatchesCopyFilteredAndResampled_data();
    void filterToGridMatchesCopyFilteredAndResampled();
    void samplesFromASourceFilterAsFromLists_data();
    void samplesFromASourceFilterAsFromLists();
};

void TestFilters::shortAndEmptyVectors()
{
    // 2m samples or fewer never settle in both directions.
    QList<double> ten(10, 1.0);
    IIR::filterVectorInplace(&ten, 100, 1);
    for (double v : ten)
        QVERIFY(std::isnan(v));
    QList<double> tenMore(10, 1.0);
    IIR4::filterVectorInplace(&tenMore, 100, 1);
    QVERIFY(std::isnan(tenMore.first()) && std::isnan(tenMore.last()));

    const QList<double> empty;
    QList<double> out{1, 2, 3};
    IIR::filterVectorToOther(&empty, &out, 100, 1);
    QVERIFY(out.isEmpty());
    out = {1, 2, 3};
    IIR4::filterVectorToOther(&empty, &out, 100, 1);
    QVERIFY(out.isEmpty());

    // A separate output has the input's length; the input stays as it was.
    const QList<double> in(300, 2.0);
    IIR4::filterVectorToOther(&in, &out, 100, 5);
    QCOMPARE(out.size(), in.size());
    QCOMPARE(in, QList<double>(300, 2.0));
    QCOMPARE(out[150], 2.0);
}

void TestFilters::setupAgainRestartsSettling()
{
    IIR filter;
    filter.setup(100, 1);
    QVERIFY(std::isnan(filter.getOutput()));
    int withheld = 0;
    while (std::isnan(filter.addData(3.0)))
        ++withheld;
    QCOMPARE(withheld, 64);
    QCOMPARE(filter.getOutput(), 3.0);

    filter.setup(100, 2); // new coefficients: the value is kept, the output withheld again
    QVERIFY(std::isnan(filter.getOutput()));
    withheld = 0;
    double out;
    while (std::isnan(out = filter.addData(3.0)))
        ++withheld;
    QCOMPARE(withheld, 32);
    QCOMPARE(out, 3.0);

    // The four-stage filter settles in the same time and reads out through the base.
    IIR4 four;
    four.setup(100, 1);
    withheld = 0;
    while (std::isnan(four.addData(-1.5)))
        ++withheld;
    QCOMPARE(withheld, 64);
    QCOMPARE(four.getOutput(), -1.5);
}

void TestFilters::nonFiniteSamples()
{
    // One stage: NaN restarts the settling; infinity passes once (it is not
    // NaN) and the next sample starts the filter again at its own value.
    IIR one;
    one.setup(100, 10);
    for (int i = 0; i < 20; ++i)
        one.addData(1.0);
    QCOMPARE(one.addData(Inf), Inf);
    QCOMPARE(one.addData(5.0), 5.0);
    QVERIFY(std::isnan(one.addData(NaN)));
    QVERIFY(std::isnan(one.addData(5.0)));
    for (int i = 0; i < 6; ++i)
        one.addData(5.0);
    QCOMPARE(one.getOutput(), 5.0);

    // Four stages: an infinite sample restarts the settling as well.
    IIR4 four;
    four.setup(100, 10);
    for (int i = 0; i < 20; ++i)
        four.addData(1.0);
    QVERIFY(std::isnan(four.addData(Inf)));
    double out;
    int withheld = 0;
    while (std::isnan(out = four.addData(2.0)))
        ++withheld;
    QCOMPARE(withheld, 6); // 7 samples of settling, the infinite one included
    QCOMPARE(out, 2.0);
}

void TestFilters::variableSamplingMatchesFixedRate()
{
    // The same signal through both zero-phase filters at a uniform rate.
    const double fs = 250, fc = 4;
    QList<double> data, time;
    for (int i = 0; i < 2000; ++i) {
        data.append(std::sin(i * 0.01) + 0.3 * std::sin(i * 0.7));
        time.append(i / fs);
    }
    QList<double> fixed = data;
    IIR::filterVectorInplace(&fixed, fs, fc);
    QList<double> variable = data;
    VariableSamplingIIR::filterVector(&variable, &time, fc);
    int compared = 0;
    for (int i = 0; i < data.size(); ++i) {
        QVERIFY(std::isfinite(variable[i])); // no settling edges
        if (std::isfinite(fixed[i])) {
            QVERIFY(std::fabs(fixed[i] - variable[i]) < 1e-12);
            ++compared;
        }
    }
    QVERIFY(compared > 1800);

    // Per sample: the same state once both have settled.
    IIR step;
    step.setup(fs, fc);
    VariableSamplingIIR stamped;
    stamped.setup(fc);
    for (int i = 0; i < 500; ++i) {
        const double a = step.addData(data[i]);
        const double b = stamped.addData(data[i], 1 / fs);
        if (std::isfinite(a) && std::isfinite(b))
            QVERIFY(std::fabs(a - b) < 1e-12);
    }
    QVERIFY(std::isfinite(stamped.getOutput()));
}

void TestFilters::variableSamplingStepsThatAreNotPositive_data()
{
    QTest::addColumn<double>("dt");
    QTest::newRow("repeated time stamp") << 0.0;
    QTest::newRow("time going back") << -0.05;
    QTest::newRow("time stamp missing") << NaN;
}

void TestFilters::variableSamplingStepsThatAreNotPositive()
{
    // A step that is not positive must never weight the state by more than 1
    // (exp(k dt) > 1 would amplify and soon diverge): it counts as no step.
    QFETCH(double, dt);
    VariableSamplingIIR filter;
    filter.setup(2);
    for (int i = 0; i < 200; ++i)
        filter.addData(1.0, 0.01);
    const double settled = filter.getOutput();
    QVERIFY(std::fabs(settled - 1.0) < 1e-9);
    for (int i = 0; i < 50; ++i)
        QCOMPARE(filter.addData(100.0, dt), settled);

    VariableSamplingIIRN cascade;
    cascade.setup(2);
    for (int i = 0; i < 400; ++i)
        cascade.addData(1.0, 0.01);
    for (int i = 0; i < 50; ++i)
        QVERIFY(std::fabs(cascade.addData(100.0, dt) - 1.0) < 1e-9);

    // The vector function: the same sample repeated keeps its value.
    QList<double> data{1, 2, 3, 4, 5, 6};
    const QList<double> time{0.0, 0.1, 0.1, 0.05, 0.2, 0.3};
    QList<double> filtered = data;
    VariableSamplingIIR::filterVector(&filtered, &time, 1);
    for (double v : filtered)
        QVERIFY(v >= 1.0 && v <= 6.0);
}

void TestFilters::variableSamplingWithoutCutOff()
{
    // fc = +inf does not filter, whatever the time steps.
    const QList<double> data{3, -1, 4, 1, -5, 9, 2, 6};
    const QList<double> time{0, 0.1, 0.2, 0.2, 0.15, 0.5, 0.6, 0.7};
    QList<double> filtered = data;
    VariableSamplingIIR::filterVector(&filtered, &time, Inf);
    QCOMPARE(filtered, data);
    filtered = data;
    VariableSamplingIIRN::filterVector(&filtered, &time, Inf);
    QCOMPARE(filtered, data);

    // A filter never set up passes samples through and needs no settling;
    // setup(+inf) keeps the coefficient in force and needs no settling either.
    VariableSamplingIIR fresh;
    QCOMPARE(fresh.addData(7.0, 0.01), 7.0);
    QCOMPARE(fresh.addData(-2.0, 0.0), -2.0);
    fresh.setup(Inf);
    QCOMPARE(fresh.addData(4.0, 0.01), 4.0);

    VariableSamplingIIR configured;
    configured.setup(1);
    QVERIFY(std::isnan(configured.addData(0.0, 0.01)));
    configured.setup(Inf);
    const double out = configured.addData(1.0, 0.01); // still the 1 Hz low-pass
    QVERIFY(out > 0.0 && out < 0.1);
}

void TestFilters::variableSamplingShortTimeVector()
{
    LogCapture log;
    const QList<double> data{1, 5, 2, 8};
    const QList<double> time{0, 1, 2};
    QList<double> filtered = data;
    VariableSamplingIIR::filterVector(&filtered, &time, 1);
    QCOMPARE(filtered, data);
    QCOMPARE(log.count("static void VariableSamplingIIR::filterVector(QVector<double>*, QVector<double>*, double)"), 1);
    QCOMPARE(log.count("data length bigger than timeVector length. Data length: "), 1);
    VariableSamplingIIRN::filterVector(&filtered, &time, 1);
    QCOMPARE(filtered, data);
    QCOMPARE(log.count("static void VariableSamplingIIRN::filterVector"), 1);
}

void TestFilters::sevenStagesOutputAtOnce()
{
    VariableSamplingIIRN filter;
    filter.setup(1);
    QCOMPARE(filter.addData(2.0, 0.01), 2.0); // not withheld while settling
    const double next = filter.addData(3.0, 0.01);
    QVERIFY(next > 2.0 && next < 2.001);
    QVERIFY(std::isnan(filter.addData(NaN, 0.01)));
    QCOMPARE(filter.addData(4.0, 0.01), 4.0); // restarts at the sample's value
}

void TestFilters::bandPass()
{
    BiQuad fresh;
    QCOMPARE(fresh.addData(1.0f), 0.0f);

    BiQuad filter;
    filter.setFrequencyAndQ(48000, 6000, 1);
    // A constant is blocked.
    float out = 0;
    for (int i = 0; i < 2000; ++i)
        out = filter.addData(1.0f);
    QVERIFY(std::fabs(out) < 1e-4f);
    // Unit gain at the centre frequency.
    filter.reset();
    float peak = 0;
    for (int i = 0; i < 4800; ++i) {
        out = filter.addData(float(std::sin(2 * M_PI * 6000 * i / 48000.0)));
        if (i > 2400)
            peak = std::max(peak, std::fabs(out));
    }
    QVERIFY(std::fabs(peak - 1.0f) < 1e-3f);
    // reset() clears the state, not the coefficients.
    filter.reset();
    const float first = filter.addData(1.0f);
    const float alpha = float(std::sin(M_PI / 4) / 2);
    QVERIFY(std::fabs(first - alpha / (1 + alpha)) < 1e-6f);
}

// The single-precision filter against its difference equation run in double
// with coefficients from the textbook band-pass (constant skirt gain, peak
// gain 1): a second of noise with bursts at the centre frequency, for the
// knock band's settings and a narrow, slowly decaying one.
void TestFilters::bandPassFollowsItsDifferenceEquation()
{
    constexpr double fs = 48000.0;
    const std::pair<double, double> settings[] = {{6000.0, 2.3}, {7000.0, 1.0}, {12000.0, 8.0}, {900.0, 0.7}};
    for (const auto& [f0, q] : settings) {
        BiQuad filter;
        filter.setFrequencyAndQ(float(fs), float(f0), float(q));
        const double w0 = 2.0 * M_PI * f0 / fs;
        const double alpha = std::sin(w0) / (2.0 * q);
        const double a0 = 1.0 + alpha;
        const double b0 = alpha / a0, b2 = -alpha / a0, a1 = -2.0 * std::cos(w0) / a0, a2 = (1.0 - alpha) / a0;
        std::mt19937 random{unsigned(f0)};
        std::normal_distribution<double> noise(0.0, 0.05);
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        double peak = 0, worst = 0;
        for (int i = 0; i < int(fs); ++i) {
            const bool burst = i % 12000 < 600;
            const float x = float(noise(random) + (burst ? 0.5 * std::sin(w0 * i) : 0.0));
            const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            const float ours = filter.addData(x);
            peak = std::max(peak, std::fabs(y));
            worst = std::max(worst, std::fabs(double(ours) - y));
        }
        QVERIFY2(peak > 0.1 && worst < 1e-4 * peak,
                 qPrintable(QStringLiteral("f0 %1 Hz, Q %2: off by %3 at a peak of %4").arg(f0).arg(q).arg(worst).arg(peak)));
    }
}

namespace {

// Equal to the last bit, or both NaN.
bool sameValues(const QList<double>& a, const QList<double>& b, QString* where)
{
    if (a.size() != b.size()) {
        *where = QStringLiteral("sizes %1 and %2").arg(a.size()).arg(b.size());
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::isnan(a.at(i)) && std::isnan(b.at(i)))
            continue;
        if (std::memcmp(&a.at(i), &b.at(i), sizeof(double)) != 0) {
            *where = QStringLiteral("index %1: %2 and %3").arg(i).arg(a.at(i), 0, 'g', 17).arg(b.at(i), 0, 'g', 17);
            return false;
        }
    }
    return true;
}

// Samples with the cases the filters treat apart: NaN and infinite runs.
QList<double> awkwardSamples(int n, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> value(-50.0, 150.0);
    QList<double> samples(n);
    for (int i = 0; i < n; ++i)
        samples[i] = value(random);
    for (int i : {3, 4, 40, 41, 42, 97})
        if (i < n)
            samples[i] = std::numeric_limits<double>::quiet_NaN();
    for (int i : {60, 150})
        if (i < n)
            samples[i] = std::numeric_limits<double>::infinity();
    if (n > 151)
        samples[151] = -std::numeric_limits<double>::infinity();
    return samples;
}

// Where Filter's whole-vector passes (to another vector, in place) differ
// from its own addData run forward, then backward with a fresh filter;
// empty when they agree.
template<class Filter>
QString wholeVectorPassMismatch(const QList<double>& input)
{
    QList<double> expected = input;
    Filter forward;
    forward.setup(500, 20);
    for (double& x : expected)
        x = forward.addData(x);
    Filter backward;
    backward.setup(500, 20);
    for (qsizetype i = expected.size() - 1; i >= 0; --i)
        expected[i] = backward.addData(expected[i]);
    QString where;
    QList<double> other;
    Filter::filterVectorToOther(&input, &other, 500, 20);
    if (!sameValues(other, expected, &where))
        return QStringLiteral("to another vector ") + where;
    QList<double> inPlace = input;
    Filter::filterVectorInplace(&inPlace, 500, 20);
    if (!sameValues(inPlace, expected, &where))
        return QStringLiteral("in place ") + where;
    return QString();
}

} // namespace

// The whole-vector passes against the filters' own addData, sample by sample,
// forward then backward with fresh filters.
void TestFilters::wholeVectorPassesMatchSampleBySample()
{
    const QList<double> input = awkwardSamples(400, 7);
    QString where;
    const QString iir = wholeVectorPassMismatch<IIR>(input);
    QVERIFY2(iir.isEmpty(), qPrintable(QStringLiteral("IIR ") + iir));
    const QString iir4 = wholeVectorPassMismatch<IIR4>(input);
    QVERIFY2(iir4.isEmpty(), qPrintable(QStringLiteral("IIR4 ") + iir4));
    for (int n : {1, 2, 7, 60}) {
        QList<double> expected = input;
        ContinousDoubleRollingAverage forward(n / 2 + 1);
        for (double& x : expected)
            x = forward.addData(x);
        ContinousDoubleRollingAverage backward((n + 1) / 2);
        for (qsizetype i = expected.size() - 1; i >= 0; --i)
            expected[i] = backward.addData(expected[i]);
        QList<double> other;
        ContinousDoubleRollingAverage::filterVectorToOther(&input, &other, n);
        QVERIFY2(sameValues(other, expected, &where),
                 qPrintable(QStringLiteral("rolling average of %1 ").arg(n) + where));
    }
}

void TestFilters::pairedListsFilterAsAlone_data()
{
    QTest::addColumn<QList<double>>("first");
    QTest::addColumn<QList<double>>("second");
    QList<double> calm(400);
    for (int i = 0; i < 400; ++i)
        calm[i] = 20.0 + std::sin(i * 0.05);
    QList<double> reversed = awkwardSamples(400, 8);
    std::reverse(reversed.begin(), reversed.end());
    QList<double> late = calm;
    late[250] = Inf;
    late[320] = NaN;
    QList<double> overflowing = calm;
    overflowing[200] = 1e308;
    overflowing[201] = 1e308;
    // Each lane leaves the shared steps at its own samples and comes back.
    QTest::newRow("disturbed apart") << awkwardSamples(400, 7) << reversed;
    QTest::newRow("one calm") << calm << awkwardSamples(400, 9);
    QTest::newRow("late disturbance") << late << calm;
    QTest::newRow("overflow in one") << calm << overflowing;
    QTest::newRow("no number at all") << QList<double>(300, NaN) << QList<double>(300, 1.0);
    QTest::newRow("lengths differ") << calm << awkwardSamples(150, 10);
    QTest::newRow("empty") << QList<double>() << QList<double>();
    // One list held by both (shared, not copied) is filtered as alone.
    const QList<double> twice = awkwardSamples(400, 11);
    QTest::newRow("one list twice") << twice << twice;
}

namespace {

// Where two lists filtered together by Filter differ from each filtered
// alone; empty when they agree.
template<class Filter>
QString pairedMismatch(QList<double> first, QList<double> second)
{
    QList<double> firstAlone = first;
    QList<double> secondAlone = second;
    Filter::filterVectorInplace(&firstAlone, 500, 20);
    Filter::filterVectorInplace(&secondAlone, 500, 20);
    QString where;
    Filter::filterVectorsInplace(&first, &second, 500, 20);
    if (!sameValues(first, firstAlone, &where))
        return QStringLiteral("first ") + where;
    if (!sameValues(second, secondAlone, &where))
        return QStringLiteral("second ") + where;
    return QString();
}

} // namespace

// Two lists filtered together get, each, exactly what filtering it alone gives.
void TestFilters::pairedListsFilterAsAlone()
{
    QFETCH(QList<double>, first);
    QFETCH(QList<double>, second);
    const QString iir = pairedMismatch<IIR>(first, second);
    QVERIFY2(iir.isEmpty(), qPrintable(QStringLiteral("IIR ") + iir));
    const QString iir4 = pairedMismatch<IIR4>(first, second);
    QVERIFY2(iir4.isEmpty(), qPrintable(QStringLiteral("IIR4 ") + iir4));
}

void TestFilters::filterToGridMatchesCopyFilteredAndResampled_data()
{
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("rate");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("block");
    QTest::addColumn<double>("fc");
    QTest::addColumn<bool>("awkward");
    // Irregular times with repeated and reversed stamps; grids that start
    // before the first sample, end past the last one or exactly on it; blocks
    // of one sample, of a prime length and longer than the whole list.
    QTest::newRow("blocks of one") << 300 << 50.0 << 200 << 1 << 5.0 << false;
    QTest::newRow("blocks of seven") << 301 << 50.0 << 200 << 7 << 5.0 << false;
    QTest::newRow("one block") << 300 << 50.0 << 200 << 1000 << 5.0 << false;
    QTest::newRow("non-finite samples") << 400 << 40.0 << 300 << 13 << 3.0 << true;
    QTest::newRow("grid past the end") << 200 << 20.0 << 500 << 16 << 2.0 << false;
    QTest::newRow("one sample") << 1 << 10.0 << 5 << 4 << 2.0 << false;
    QTest::newRow("two samples") << 2 << 10.0 << 5 << 1 << 2.0 << false;
    QTest::newRow("no cut-off") << 300 << 50.0 << 200 << 9 << std::numeric_limits<double>::infinity() << true;
}

void TestFilters::filterToGridMatchesCopyFilteredAndResampled()
{
    QFETCH(int, samples);
    QFETCH(double, rate);
    QFETCH(int, count);
    QFETCH(int, block);
    QFETCH(double, fc);
    QFETCH(bool, awkward);
    std::mt19937 random(11);
    std::uniform_real_distribution<double> step(0.0, 0.03);
    std::uniform_real_distribution<double> value(0.0, 100.0);
    QList<double> time(samples);
    QList<double> data(samples);
    double t = 0.013;
    for (int i = 0; i < samples; ++i) {
        // Every 17th stamp repeats the one before, every 29th goes back.
        t += i % 17 == 5 ? 0.0 : i % 29 == 3 ? -0.004 : step(random);
        time[i] = t;
        data[i] = value(random);
    }
    if (awkward)
        data = awkwardSamples(samples, 5);
    // One grid point lands exactly on the last stamp.
    if (samples > 1)
        time[samples - 1] = std::floor(time[samples - 2] * rate + 1.0) / rate;

    QList<double> copy = data;
    VariableSamplingIIR::filterVector(&copy, &time, fc);
    QList<double> expected;
    Resampler::resampleToVector(&time, &copy, &expected, rate, count, SamplingMode::Interpolate);

    const QList<double> before = data;
    QList<double> grid;
    VariableSamplingIIR::filterToGrid(&data, &time, fc, &grid, rate, count, block);
    QString where;
    QVERIFY2(sameValues(grid, expected, &where), qPrintable(where));
    QVERIFY(sameValues(data, before, &where));
}

namespace {
// Samples at irregular times (now and then one at the time of the one
// before), finite or of every awkward kind, with what the filter of a copy
// put on the grid gives them: what the ways of making the filter's blocks on
// other threads are held to.
struct IrregularSamples
{
    static constexpr int samples = 5000;
    static constexpr double rate = 50.0;
    static constexpr int count = 2000;
    static constexpr double fc = 4.0;
    QList<double> time;
    QList<double> data;
    QList<double> expected;

    IrregularSamples(unsigned seed, unsigned awkwardSeed, bool awkward)
        : time(samples),
          data(samples)
    {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> step(0.0, 0.03);
        std::uniform_real_distribution<double> value(-50.0, 50.0);
        double t = 0.007;
        for (int i = 0; i < samples; ++i) {
            t += i % 23 == 4 ? 0.0 : step(random);
            time[i] = t;
            data[i] = value(random);
        }
        if (awkward)
            data = awkwardSamples(samples, awkwardSeed);
        QList<double> copy = data;
        VariableSamplingIIR::filterVector(&copy, &time, fc);
        Resampler::resampleToVector(&time, &copy, &expected, rate, count, SamplingMode::Interpolate);
    }
};

// Time-stamped samples read from lists, from any position.
struct ListedSamples
{
    using Position = qsizetype;
    const double* times = nullptr;
    const double* values = nullptr;
    qsizetype n = 0;
    qsizetype index = 0;

    Position position() const { return index; }
    void seek(Position at) { index = at; }
    qsizetype read(double* t, double* x, qsizetype wanted)
    {
        const qsizetype got = std::min(wanted, n - index);
        std::copy(times + index, times + index + got, t);
        std::copy(values + index, values + index + got, x);
        index += got;
        return got;
    }
};
} // namespace

void TestFilters::samplesFromASourceFilterAsFromLists_data()
{
    QTest::addColumn<bool>("awkward");
    QTest::addColumn<int>("block");
    QTest::newRow("finite samples") << false << 64;
    QTest::newRow("non-finite samples, prime blocks") << true << 61;
    QTest::newRow("two blocks") << false << 2600;
    QTest::newRow("non-finite samples, two blocks") << true << 2600;
}

void TestFilters::samplesFromASourceFilterAsFromLists()
{
    // Samples a source makes twice, block after block forward and then
    // block by block from the last, give the filter of a copy put on the
    // grid, to the last bit.
    QFETCH(bool, awkward);
    QFETCH(int, block);
    const IrregularSamples irregular(5, 3, awkward);
    ListedSamples source;
    source.times = irregular.time.constData();
    source.values = irregular.data.constData();
    source.n = IrregularSamples::samples;
    QList<double> grid;
    VariableSamplingIIR::filterSourceToGrid(source, IrregularSamples::fc, &grid, IrregularSamples::rate,
                                            IrregularSamples::count, block);
    QString where;
    QVERIFY2(sameValues(grid, irregular.expected, &where), qPrintable(where));
}

QTEST_GUILESS_MAIN(TestFilters)
#include "tst_filters.moc"
