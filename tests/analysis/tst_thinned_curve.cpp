// The ANALYZE graphs' curves stroked thinned to the pixel grid: which samples
// are kept, and that the picture is the one the full curve paints.

#include "AMdiCurveData.h"
#include "AMdiThinnedCurve.h"

#include <QElapsedTimer>
#include <QtTest>

#include <cmath>

namespace {

constexpr int kSamples = 300000;
constexpr int kWidth = 600;
constexpr int kHeight = 400;

enum class Shape { Sine, Spike, Gap, Noisy, BackAndForth };

// Two periods of a sine over key 0..1, value -1..1, with the shape's feature.
// BackAndForth: a noisy key that runs 0 -> 1 -> 0.2 -> 0.9 (a master channel
// that rises, falls and rises again, jittering between neighbouring columns).
QVector<QCPCurveData> makeSamples(Shape shape, int count = kSamples)
{
    QVector<QCPCurveData> samples;
    samples.reserve(count);
    quint32 noise = 12345;
    for (int i = 0; i < count; ++i) {
        const double key = double(i) / (count - 1);
        double value = 0.8 * std::sin(4.0 * M_PI * key);
        switch (shape) {
        case Shape::Sine:
            break;
        case Shape::Spike:
            value = i == count / 2 ? 0.9 : 0.0;
            break;
        case Shape::Gap:
            if (i >= count / 3 && i < count / 3 + 1000)
                value = std::nan("");
            break;
        case Shape::Noisy:
            noise = noise * 1664525u + 1013904223u;
            value += 0.05 * (double(noise >> 8) / double(1u << 24) - 0.5);
            if (i == count / 2)
                value = 0.95;
            if (i >= count / 4 && i < count / 4 + 2000)
                value = std::nan("");
            break;
        case Shape::BackAndForth:
            break;
        }
        if (shape == Shape::BackAndForth) {
            const double u = 3.0 * double(i) / (count - 1);
            const double path = u < 1.0 ? u : u < 2.0 ? 1.0 - 0.8 * (u - 1.0) : 0.2 + 0.7 * (u - 2.0);
            noise = noise * 1664525u + 1013904223u;
            const double jitter = 0.0008 * (double(noise >> 8) / double(1u << 24) - 0.5);
            samples.append({double(i), path + jitter, 0.8 * std::sin(9.0 * u) + 0.02 * jitter / 0.0008});
            continue;
        }
        samples.append({double(i), key, value});
    }
    return samples;
}

QVector<int> thin(const QCPCurveDataContainer& data, double cell)
{
    return AMdiThinnedCurve::thinnedIndexes(data, [](double key) { return key * kWidth; }, cell);
}

// A bare plot over the samples' range (or a part of it) with nothing but the axes.
void setUpPlot(QCustomPlot& plot, double keyLower = 0.0, double keyUpper = 1.0)
{
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.xAxis->setRange(keyLower, keyUpper);
    plot.yAxis->setRange(-1.0, 1.0);
    plot.resize(kWidth, kHeight);
}

int differingPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < left.height(); ++y)
        for (int x = 0; x < left.width(); ++x)
            differing += left.pixel(x, y) != right.pixel(x, y);
    return differing;
}

} // namespace

class TestThinnedCurve : public QObject
{
    Q_OBJECT

private slots:
    void thinnedIndexes_data();
    void thinnedIndexes();
    void drawFollowsThePainter();
    void samePicture_data();
    void samePicture();
};

void TestThinnedCurve::thinnedIndexes_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("cell");
    QTest::addColumn<int>("maxKept");
    QTest::addColumn<QVector<int>>("mustKeep");

    QTest::newRow("sine on screen") << int(Shape::Sine) << 1.0 << 5000 << QVector<int>{};
    // A report pixmap at six times the scale: six times the cells along the curve.
    QTest::newRow("sine at scale 6") << int(Shape::Sine) << 1.0 / 6.0 << 30000 << QVector<int>{};
    QTest::newRow("one-sample spike") << int(Shape::Spike) << 1.0 << 2000
                                      << QVector<int>{kSamples / 2 - 1, kSamples / 2, kSamples / 2 + 1};
    QTest::newRow("gap") << int(Shape::Gap) << 1.0 << 5000
                         << QVector<int>{kSamples / 3 - 1, kSamples / 3, kSamples / 3 + 1000};
    // Noise keeps at most four samples per column (and the gap's ends), the
    // spike among them as its column's highest.
    QTest::newRow("noise") << int(Shape::Noisy) << 1.0 << 4 * kWidth + 8
                           << QVector<int>{kSamples / 2, kSamples / 4 - 1, kSamples / 4, kSamples / 4 + 2000};
}

void TestThinnedCurve::thinnedIndexes()
{
    QFETCH(int, shape);
    QFETCH(double, cell);
    QFETCH(int, maxKept);
    QFETCH(QVector<int>, mustKeep);

    QCPCurveDataContainer data;
    data.add(makeSamples(Shape(shape)), true);
    const QVector<int> kept = thin(data, cell);

    QVERIFY2(kept.size() <= maxKept, qPrintable(QString::number(kept.size())));
    QCOMPARE(kept.first(), 0);
    QCOMPARE(kept.last(), kSamples - 1);
    QVERIFY(std::is_sorted(kept.cbegin(), kept.cend()));
    QVERIFY(std::adjacent_find(kept.cbegin(), kept.cend()) == kept.cend());
    for (int index : mustKeep)
        QVERIFY2(kept.contains(index), qPrintable(QString::number(index)));

    // Every gap stays a gap: a kept NaN starts one, and the finite samples on
    // both sides of it are kept, so no line bridges it.
    const auto begin = data.constBegin();
    auto isNan = [&](int i) { return std::isnan((begin + i)->value); };
    for (int i = 0; i < kSamples; ++i) {
        if (!isNan(i) || (i > 0 && isNan(i - 1)))
            continue;
        QVERIFY(kept.contains(i));
        if (i > 0)
            QVERIFY(kept.contains(i - 1));
        int end = i;
        while (end < kSamples && isNan(end))
            ++end;
        if (end < kSamples)
            QVERIFY(kept.contains(end));
        for (int inside = i + 1; inside < end; ++inside)
            QVERIFY(!kept.contains(inside));
    }

    // A finer grid keeps more: the scale-6 row against the screen's grid.
    if (cell < 1.0)
        QVERIFY2(kept.size() > 4 * thin(data, 1.0).size(), qPrintable(QString::number(kept.size())));
}

void TestThinnedCurve::drawFollowsThePainter()
{
    QCustomPlot plot;
    setUpPlot(plot);
    auto* curve = new AMdiThinnedCurve(plot.xAxis, plot.yAxis);
    curve->data()->add(makeSamples(Shape::Sine), true);

    QImage screen(kWidth, kHeight, QImage::Format_ARGB32);
    {
        QCPPainter painter(&screen);
        plot.toPainter(&painter, kWidth, kHeight);
    }
    const int onScreen = curve->lastDrawnCount();
    QVERIFY2(onScreen > 0 && onScreen <= 5000, qPrintable(QString::number(onScreen)));
    QCOMPARE(curve->data()->size(), kSamples);

    QImage report(kWidth * 6, kHeight * 6, QImage::Format_ARGB32);
    {
        QCPPainter painter(&report);
        painter.scale(6.0, 6.0);
        plot.toPainter(&painter, kWidth, kHeight);
    }
    QVERIFY2(curve->lastDrawnCount() > 4 * onScreen, qPrintable(QString::number(curve->lastDrawnCount())));

    // Zoomed into a tenth of the keys: what lies beyond the axis rect is one
    // column on each side, not ten times the columns.
    plot.xAxis->setRange(0.45, 0.55);
    {
        QCPPainter painter(&screen);
        plot.toPainter(&painter, kWidth, kHeight);
    }
    QVERIFY2(curve->lastDrawnCount() <= 4 * kWidth + 16, qPrintable(QString::number(curve->lastDrawnCount())));
    plot.xAxis->setRange(0.0, 1.0);

    QImage vector(kWidth, kHeight, QImage::Format_ARGB32);
    {
        QCPPainter painter(&vector);
        painter.setMode(QCPPainter::pmVectorized);
        plot.toPainter(&painter, kWidth, kHeight);
    }
    QCOMPARE(curve->lastDrawnCount(), kSamples);
    QCOMPARE(curve->data()->size(), kSamples);
}

void TestThinnedCurve::samePicture_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("keyLower");
    QTest::addColumn<double>("keyUpper");
    QTest::newRow("sine") << int(Shape::Sine) << 1.0 << 0.0 << 1.0;
    QTest::newRow("noise, spike and gap") << int(Shape::Noisy) << 1.0 << 0.0 << 1.0;
    QTest::newRow("noise, spike and gap at scale 3") << int(Shape::Noisy) << 3.0 << 0.0 << 1.0;
    QTest::newRow("key back and forth") << int(Shape::BackAndForth) << 1.0 << 0.0 << 1.0;
    QTest::newRow("key back and forth at scale 3") << int(Shape::BackAndForth) << 3.0 << 0.0 << 1.0;
    QTest::newRow("noise zoomed in") << int(Shape::Noisy) << 1.0 << 0.45 << 0.55;
    QTest::newRow("key back and forth zoomed in") << int(Shape::BackAndForth) << 1.0 << 0.15 << 0.3;
}

// The thinned curve against the full one, both refilled through fillCurve with
// different samples of the same count first, so a stale thinning would show.
void TestThinnedCurve::samePicture()
{
    QFETCH(int, shape);
    QFETCH(double, scale);
    QFETCH(double, keyLower);
    QFETCH(double, keyUpper);

    QList<double> t, keys, values, otherValues;
    for (const QCPCurveData& sample : makeSamples(Shape(shape))) {
        t.append(sample.t);
        keys.append(sample.key);
        values.append(sample.value);
        otherValues.append(-sample.value * 0.5);
    }

    auto render = [&](bool thinned) {
        QCustomPlot plot;
        setUpPlot(plot, keyLower, keyUpper);
        QCPCurve* curve = thinned ? new AMdiThinnedCurve(plot.xAxis, plot.yAxis) : new QCPCurve(plot.xAxis, plot.yAxis);
        AMdiCurveData::fillCurve(curve, t, keys, otherValues, 0, kSamples);
        plot.toPixmap(kWidth, kHeight, scale);
        AMdiCurveData::fillCurve(curve, t, keys, values, 0, kSamples);
        QElapsedTimer timer;
        timer.start();
        const QImage image = plot.toPixmap(kWidth, kHeight, scale).toImage();
        qInfo() << (thinned ? "thinned" : "full") << "curve rendered in" << timer.elapsed() << "ms";
        return image;
    };
    const QImage full = render(false);
    const QImage thinned = render(true);

    // The thinned polyline keeps each column's first, last, lowest and highest
    // sample, so it crosses the same pixels; what may differ is where the
    // rasteriser ends a segment inside a pixel, at the joins of dropped samples.
    const int differing = differingPixels(full, thinned);
    const int total = full.width() * full.height();
    qInfo() << differing << "of" << total << "pixels differ";
    QVERIFY(differing >= 0);
    QVERIFY2(differing <= total / 1000, qPrintable(QString::number(differing)));
}

QTEST_MAIN(TestThinnedCurve)
#include "tst_thinned_curve.moc"
