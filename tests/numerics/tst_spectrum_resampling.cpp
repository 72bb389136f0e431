/*
 * Checks the spectrum and the resampling code against small hand-computed cases and against each
 * other. FFT::calculate is fed sinusoids and awkward lengths, so that bin values, padding and
 * frequencies can be predicted. The grid pass, Resampler::resampleToVector, is first checked on
 * fixed points and then serves as the reference for InterpolationCursor and resampleTwoToVectors
 * over random series. The samplers that keep a position between calls are checked last, and there
 * the order of the calls is part of what is tested. The tests share no state, only NaN and
 * sameSeries.
 */
#include "FFT.h"
#include "InterpolationCursor.h"
#include "LogCapture.h"
#include "MultiVectorResampler.h"
#include "Resampler.h"

#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {
// Expected value of a grid point that lies before the first or after the last data point.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// NaN equals no value, not even itself, so two NaN at the same index are accepted explicitly and a
// NaN on one side only is a difference. Other values may differ by an absolute 1e-12.
bool sameSeries(const QList<double>& a, const QList<double>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) != std::isnan(b[i]) || (!std::isnan(a[i]) && std::fabs(a[i] - b[i]) > 1e-12))
            return false;
    }
    return true;
}
} // namespace

// Qt Test finds the test functions as private slots, and a slot ending in _data supplies the rows
// for the slot of the same name, which then runs once per row.
class TestSpectrumResampling : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void spectrumOfSinusoid_data();
    void spectrumOfSinusoid();
    void spectrumSizes();
    void resampleToGrid_data();
    void resampleToGrid();
    void resampleEmptyData();
    void cursorGivesTheGridValues();
    void twoSeriesAsEachAlone();
    void sampleByPosition();
    void resamplerWithoutData();
    void severalVectors();
};

// With 64 samples a unit sinusoid gives 64 / 2 = 32 in its bin, or 32 / 64 = 0.5 normalised. An
// offset of 3 adds up to 3 * 64 = 192 in bin 0, while the normalised spectrum reports 0 there.
void TestSpectrumResampling::spectrumOfSinusoid_data()
{
    QTest::addColumn<double>("offset");
    QTest::addColumn<bool>("normalise");
    QTest::addColumn<double>("atZero");
    QTest::addColumn<double>("atFour");
    QTest::newRow("sine normalised") << 0.0 << true << 0.0 << 0.5;
    QTest::newRow("sine raw") << 0.0 << false << 0.0 << 32.0;
    QTest::newRow("offset normalised") << 3.0 << true << 0.0 << 0.5;
    QTest::newRow("offset raw") << 3.0 << false << 192.0 << 32.0;
}

// 64 samples at 64 Hz put the bins 1 Hz apart, and the signal makes exactly 4 periods, so all its
// energy falls in bin 4 and the other bins above 0 must vanish. 64 / 2 + 1 gives the 33 bins. Rows
// with an offset use a cosine, so the result is checked for both phases.
void TestSpectrumResampling::spectrumOfSinusoid()
{
    QFETCH(double, offset);
    QFETCH(bool, normalise);
    QFETCH(double, atZero);
    QFETCH(double, atFour);
    QList<double> signal;
    for (int n = 0; n < 64; ++n)
        signal.append(offset + (offset == 0.0 ? std::sin(2 * M_PI * 4 * n / 64) : std::cos(2 * M_PI * 4 * n / 64)));
    QList<double> frequencies, amplitudes;
    QVERIFY(FFT::calculate(signal, frequencies, amplitudes, 64, normalise));
    QCOMPARE(amplitudes.size(), 33);
    QCOMPARE(frequencies[4], 4.0);
    QVERIFY(std::fabs(amplitudes[0] - atZero) < 1e-9);
    QVERIFY(std::fabs(amplitudes[4] - atFour) < 1e-9);
    for (int k = 1; k < 33; ++k) {
        if (k != 4)
            QVERIFY(amplitudes[k] < 1e-9);
    }
}

void TestSpectrumResampling::spectrumSizes()
{
    QList<double> signal(100, 1.0);
    signal[40] = NaN; // counts as 0
    QList<double> frequencies, amplitudes;
    QVERIFY(FFT::calculate(signal, frequencies, amplitudes, 100, false));
    // The caller's own list is extended to the next power of two, so code that still needs the
    // recorded length must keep it before the call.
    QCOMPARE(signal.size(), 128);
    QCOMPARE(frequencies.size(), 65);
    // The bin width follows the padded length, not the recorded one: 100 / 128 = 0.78125 Hz. The
    // last of the 128 / 2 + 1 = 65 bins is half the sampling rate.
    QCOMPARE(frequencies[1], 0.78125);
    QCOMPARE(frequencies.last(), 50.0);
    // Bin 0 is the plain sum: 99 ones, while the NaN and the 28 padded samples add nothing.
    QVERIFY(std::fabs(amplitudes[0] - 99.0) < 1e-9);

    // The size can be asked for without a transform and must agree with calculate: 100 is padded
    // to 128 and gives 65, 64 stays as it is and gives 33, and 0 counts like 1.
    QCOMPARE(FFT::getResultSampleCount(100), 65);
    QCOMPARE(FFT::getResultSampleCount(64), 33);
    QCOMPARE(FFT::getResultSampleCount(1), 1);
    QCOMPARE(FFT::getResultSampleCount(0), 1);

    // One sample, and no sample at all: a single point at 0 Hz.
    QList<double> one{2.5};
    QVERIFY(FFT::calculate(one, frequencies, amplitudes, 10, false));
    QCOMPARE(frequencies, QList<double>{0.0});
    QCOMPARE(amplitudes, QList<double>{2.5});
    QList<double> none;
    QVERIFY(FFT::calculate(none, frequencies, amplitudes, 10, true));
    QCOMPARE(frequencies, QList<double>{0.0});
    QCOMPARE(amplitudes, QList<double>{0.0});
}

void TestSpectrumResampling::resampleToGrid_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QList<double>>("expected");
    // Points (0, 0), (1, 10), (2, 20) on the grid 0, 0.5, ... 2.5: the grid
    // point on the last time stamp keeps the last sample.
    QTest::newRow("interpolate") << 1 << QList<double>{0, 5, 10, 15, 20, NaN};
    QTest::newRow("sample and hold") << 0 << QList<double>{0, 0, 10, 10, 20, NaN};
    // A mode outside the enumeration still tells covered from uncovered grid points: 0 within the
    // data, NaN past its end.
    QTest::newRow("unknown mode") << 7 << QList<double>{0, 0, 0, 0, 0, NaN};
}

void TestSpectrumResampling::resampleToGrid()
{
    QFETCH(int, mode);
    QFETCH(QList<double>, expected);
    const QList<double> x{0, 1, 2};
    const QList<double> y{0, 10, 20, 99}; // only the first min(len x, len y) points count
    QList<double> out;
    Resampler::resampleToVector(&x, &y, &out, 2, 6, static_cast<SamplingMode>(mode));
    QVERIFY2(sameSeries(out, expected), qPrintable(QString::number(out[4])));

    // Data that starts after 0 and a single data point.
    const QList<double> late{0.75, 1.25};
    const QList<double> values{1, 3};
    // The grid is 0, 0.25, ... 1.5, so the data covers the indices 3 to 5. At 1.0, halfway between
    // the two points, interpolation gives 2 and holding gives 1. The same out is used again, so
    // its old size and values must not show through.
    Resampler::resampleToVector(&late, &values, &out, 4, 7, static_cast<SamplingMode>(mode));
    const double first = mode == 7 ? 0.0 : 1.0;
    const double middle = mode == 1 ? 2.0 : first;
    const double end = mode == 7 ? 0.0 : 3.0;
    QVERIFY(sameSeries(out, {NaN, NaN, NaN, first, middle, end, NaN}));
    const QList<double> single{0.5};
    // Only the grid point exactly on 0.5, index 2, has a value; one data point is not extended to
    // either side.
    Resampler::resampleToVector(&single, &values, &out, 4, 4, static_cast<SamplingMode>(mode));
    QVERIFY(sameSeries(out, {NaN, NaN, first, NaN}));
}

void TestSpectrumResampling::resampleEmptyData()
{
    LogCapture log;
    const QList<double> x{0, 1, 2};
    const QList<double> empty;
    QList<double> out{1, 2};
    Resampler::resampleToVector(&x, &empty, &out, 10, 50, SamplingMode::Interpolate);
    // With nothing to resample the out list keeps its size and contents, so a caller can't take a
    // changed list for granted.
    QCOMPARE(out, (QList<double>{1, 2}));
    QCOMPARE(log.count("Empty vector provided for resampler"), 1);
    Resampler borrowed(&empty, &x);
    QCOMPARE(log.count("Empty vector provided for resampler"), 2);
}

// The cursor's value at a grid time is the linear grid pass's value there to
// the last bit, asked forward or in any order (a time before the last one
// starts it again), for series with repeated times, times that go back, a
// start after 0, and an end before the grid's.
void TestSpectrumResampling::cursorGivesTheGridValues()
{
    // A fixed seed gives the same series on each run, so the series and point numbers in a failure
    // message can be reproduced.
    QRandomGenerator random(20261213);
    const int count = 400;
    const double rate = 10.0;
    for (int series = 0; series < 12; ++series) {
        QList<double> x;
        QList<double> y;
        double t = random.bounded(2.0);
        // Series 0 has a single point, where there is no segment to interpolate on; the others
        // have 2 to 301 points.
        const int n = series == 0 ? 1 : 2 + random.bounded(300);
        for (int i = 0; i < n; ++i) {
            x.append(t);
            y.append(random.bounded(200.0) - 100.0);
            // Repeated times, and in every third series times that go back.
            const double step = random.bounded(4) == 0 ? 0.0 : random.bounded(0.3);
            // The conditional covers the whole sum, so t moves by -step or by step. Only series 2,
            // 5, 8 and 11 go back, at about one step in five.
            t += series % 3 == 2 && random.bounded(5) == 0 ? -step : step;
        }
        QList<double> grid;
        Resampler::resampleToVector(&x, &y, &grid, rate, count, SamplingMode::Interpolate);
        // Compares exactly, without the tolerance of sameSeries, because the cursor has to match
        // the grid pass to the last bit.
        const auto same = [](double a, double b) { return std::isnan(a) ? std::isnan(b) : a == b; };
        InterpolationCursor forward;
        QList<int> order;
        for (int j = 0; j < count; ++j) {
            // The time has to be formed as j * (1.0 / rate): j / rate can differ in the last bit,
            // as 3 * 0.1 gives 0.30000000000000004 and 3 / 10.0 gives 0.3, and the comparison is
            // exact.
            const double value = forward.valueAt(x.constData(), y.constData(), n, j * (1.0 / rate));
            QVERIFY2(same(value, grid[j]), qPrintable(QStringLiteral("series %1, point %2").arg(series).arg(j)));
            order.append(j);
        }
        std::shuffle(order.begin(), order.end(), random);
        // One cursor serves the whole shuffled order, so its remembered place is often past the
        // time asked for and has to be given up.
        InterpolationCursor anyOrder;
        for (const int j : order) {
            const double value = anyOrder.valueAt(x.constData(), y.constData(), n, j * (1.0 / rate));
            QVERIFY2(same(value, grid[j]),
                     qPrintable(QStringLiteral("series %1, point %2 out of order").arg(series).arg(j)));
        }
    }
    InterpolationCursor none;
    // A count of 0 gives NaN even with null pointers.
    QVERIFY(std::isnan(none.valueAt(nullptr, nullptr, 0, 1.0)));
}

// Two series at the same times on the grid together are, each, bit for bit
// what each gives alone: random series with repeated times, times that go
// back, NaN and infinite values, a start after 0 and an end before the grid's;
// series of other lengths and an out that is an input are taken one at a time.
void TestSpectrumResampling::twoSeriesAsEachAlone()
{
    QRandomGenerator random(20261217);
    const int count = 400;
    const double rate = 10.0;
    // Compares the bytes, which also tells 0.0 from -0.0 and one NaN pattern from another. The
    // check for empty lists keeps a possible null pointer away from memcmp.
    const auto bitsEqual = [](const QList<double>& a, const QList<double>& b) {
        return a.size() == b.size()
            && (a.isEmpty() || std::memcmp(a.constData(), b.constData(), size_t(a.size()) * sizeof(double)) == 0);
    };
    for (int series = 0; series < 12; ++series) {
        QList<double> x;
        QList<double> first;
        QList<double> second;
        double t = random.bounded(2.0);
        const int n = series == 0 ? 1 : 2 + random.bounded(300);
        for (int i = 0; i < n; ++i) {
            x.append(t);
            first.append(random.bounded(200.0) - 100.0);
            // About one value in eight is NaN or infinite, in the second series only, so a leak of
            // one series into the other would show in the first.
            second.append(random.bounded(8) == 0 ? (random.bounded(2) ? NaN : HUGE_VAL) : random.bounded(5.0));
            const double step = random.bounded(4) == 0 ? 0.0 : random.bounded(0.3);
            t += series % 3 == 2 && random.bounded(5) == 0 ? -step : step;
        }
        QList<double> firstAlone;
        QList<double> secondAlone;
        Resampler::resampleToVector(&x, &first, &firstAlone, rate, count, SamplingMode::Interpolate);
        Resampler::resampleToVector(&x, &second, &secondAlone, rate, count, SamplingMode::Interpolate);
        QList<double> firstOut;
        QList<double> secondOut;
        Resampler::resampleTwoToVectors(&x, &first, &second, &firstOut, &secondOut, rate, count,
                                        SamplingMode::Interpolate);
        QVERIFY2(bitsEqual(firstOut, firstAlone), qPrintable(QStringLiteral("series %1, first").arg(series)));
        QVERIFY2(bitsEqual(secondOut, secondAlone), qPrintable(QStringLiteral("series %1, second").arg(series)));
        // Shorter by one, and each series's out one of the inputs.
        const QList<double> shorter = second.mid(0, n - 1);
        Resampler::resampleToVector(&x, &shorter, &secondAlone, rate, count, SamplingMode::Interpolate);
        Resampler::resampleTwoToVectors(&x, &first, &shorter, &firstOut, &secondOut, rate, count,
                                        SamplingMode::Interpolate);
        // With n == 1 the shortened series is empty and resampleToVector leaves its out as it was,
        // so secondAlone still holds the earlier result and is no reference for secondOut.
        QVERIFY2(bitsEqual(firstOut, firstAlone) && (n == 1 || bitsEqual(secondOut, secondAlone)),
                 qPrintable(QStringLiteral("series %1, other lengths").arg(series)));
        QList<double> inPlace = second;
        secondAlone = second;
        // The reference is itself made in place, so both sides read and overwrite their own input.
        Resampler::resampleToVector(&x, &secondAlone, &secondAlone, rate, count, SamplingMode::Interpolate);
        Resampler::resampleTwoToVectors(&x, &first, &inPlace, &firstOut, &inPlace, rate, count,
                                        SamplingMode::Interpolate);
        QVERIFY2(bitsEqual(inPlace, secondAlone), qPrintable(QStringLiteral("series %1, in place").arg(series)));
    }
}

// The calls build on each other: a Resampler remembers how far it has come, so moving a line
// changes the expected values. The flag picks what is returned outside the data: 0 when true, the
// nearest end value when false.
void TestSpectrumResampling::sampleByPosition()
{
    Resampler resampler(QList<QPointF>{{0, 0}, {1, 10}, {2, 20}});
    QCOMPARE(resampler.getSample(0.5, false), 5.0);
    QCOMPARE(resampler.getSample(3, false), 20.0);
    QCOMPARE(resampler.getSample(3, true), 0.0);
    QCOMPARE(resampler.getSample(0.5, false), 20.0); // the position never moves back
    // The last time stamp itself still counts as in range.
    QVERIFY(!resampler.isOutOfRange(2));
    QVERIFY(resampler.isOutOfRange(2.1));

    // New data rewinds; before the first point the first value (0 on request).
    resampler.replaceData({{1, 4}, {3, 8}});
    QCOMPARE(resampler.getSample(0, false), 4.0);
    QCOMPARE(resampler.getSample(0, true), 0.0);
    QCOMPARE(resampler.getSample(2, true), 6.0);

    const QList<double> x{0, 2, 4};
    const QList<double> y{1, -1, 3};
    Resampler borrowed(&x, &y);
    QCOMPARE(borrowed.getSample(1, false), 0.0);
    QCOMPARE(borrowed.getSample(3, false), 1.0);
    QCOMPARE(borrowed.getSample(4, false), 3.0);
}

// Without data there is no end value to fall back on, so the result is NaN unless 0 is asked for.
// Replacing the data with an empty list leads to the same state.
void TestSpectrumResampling::resamplerWithoutData()
{
    Resampler none;
    QVERIFY(none.isOutOfRange(0));
    QVERIFY(std::isnan(none.getSample(1, false)));
    QCOMPARE(none.getSample(1, true), 0.0);
    none.replaceData({});
    QVERIFY(none.isOutOfRange(0));
    QVERIFY(std::isnan(none.getSample(1, false)));
}

void TestSpectrumResampling::severalVectors()
{
    const QList<double> x{0, 1, 2, 3};
    const QList<double> speed{10, 20, 30, 40};
    const QList<double> load{5, 5, 1}; // shorter: the common length counts
    MultiVectorResampler resampler(&x, {&speed, &load});
    QCOMPARE(resampler.getSamples(-1), (QList<double>{10, 5}));
    // Halfway between the indices 1 and 2: speed gives (20 + 30) / 2 = 25 and load (5 + 1) / 2 =
    // 3.
    QCOMPARE(resampler.getSamples(1.5), (QList<double>{25, 3}));
    // Past the end speed gives 40, its fourth value, although only three points are common to both
    // vectors.
    QCOMPARE(resampler.getSamples(9), (QList<double>{40, 1})); // each vector's own last value
    QCOMPARE(resampler.getSamples(0.5), (QList<double>{40, 1})); // forward only
    resampler.reset();
    QCOMPARE(resampler.getSamples(0.5), (QList<double>{15, 5}));

    const QList<double> empty;
    MultiVectorResampler nothing(&empty, {&speed});
    const QList<double> values = nothing.getSamples(1);
    // The result has one entry per vector even without times, so callers can index it by vector;
    // with no vectors it is empty.
    QCOMPARE(values.size(), 1);
    QVERIFY(std::isnan(values[0]));
    QVERIFY(MultiVectorResampler(&x, {}).getSamples(1).isEmpty());
}

// Runs without a GUI application, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSpectrumResampling)
#include "tst_spectrum_resampling.moc"
