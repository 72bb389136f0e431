// Plot curves stroked thinned to the pixel grid: which samples
// are kept, and that the picture is the one the full curve paints.

#include "ThinnedCurve.h"
#include "DrawingPool.h"
#include "StripStroke.h"
#include "WideStroke.h"
#include "Colors.h"
#include "ComparePlot.h"
#include "Fonts.h"
#include "lib/Units.h"

#include <QElapsedTimer>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

constexpr int kSamples = 300000;
// Pictures compared with the full curve's: fifty samples a column still
// leave the thinning most of them to drop, and the full curve's draw of
// every sample was most of the test's time.
constexpr int kPictureSamples = 30000;
// A sweep the plot draws in strips: half as many again as strips need, so
// the row the base class clips (a fifth of the passes off the plot) still
// draws enough. Every sample of a sweep is drawn, and a report's scale-2
// antialiased draw of the full curve's was nearly all the test's time.
constexpr int kStripSamples = StripStroke::kMinimumPoints * 3 / 2;
constexpr int kWidth = 600;
constexpr int kHeight = 400;

enum class Shape { Sine, Spike, Gap, Noisy, BackAndForth, Sweep };

// Two periods of a sine over key 0..1, value -1..1, with the shape's feature.
// BackAndForth: a noisy key that runs 0 -> 1 -> 0.2 -> 0.9 (a master channel
// that rises, falls and rises again, jittering between neighbouring columns).
// Sweep: a key sweeping 0 -> 1 -> 0 once every 600 samples (500 times over
// kSamples), two columns a sample,
// the value rising with it and jittering (an engine speed swept up and down
// over a day: the passes are drawn over each other).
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
        case Shape::Sweep:
            break;
        }
        if (shape == Shape::Sweep) {
            const double phase = std::fmod(double(i) / 600.0, 1.0);
            const double path = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
            noise = noise * 1664525u + 1013904223u;
            const double jitter = double(noise >> 8) / double(1u << 24) - 0.5;
            samples.append({double(i), path + 0.004 * jitter, 0.8 * path - 0.4 + 0.1 * jitter});
            continue;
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
    return ThinnedCurve::thinnedIndexes(data, [](double key) { return key * kWidth; }, cell);
}

// A bare plot over the samples' range (or a part of it) with nothing but the axes.
// Hands a thinned curve the lists, and a plain one copies of them, as the graphs do.
void fillCurve(QCPCurve* curve, const QList<double>& t, const QList<double>& keys, const QList<double>& values,
               int first, int count)
{
    if (auto* thinned = qobject_cast<ThinnedCurve*>(curve)) {
        thinned->setSamples(t, keys, values, first, count);
        return;
    }
    curve->setData(t.mid(first, count), keys.mid(first, count), values.mid(first, count), true);
}

void setUpPlot(QCustomPlot& plot, double keyLower = 0.0, double keyUpper = 1.0)
{
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.xAxis->setRange(keyLower, keyUpper);
    plot.yAxis->setRange(-1.0, 1.0);
    plot.resize(kWidth, kHeight);
}

// Pixels whose colour differs in some channel by more than `tolerance`.
int differingPixels(const QImage& a, const QImage& b, int tolerance = 0)
{
    if (a.size() != b.size())
        return -1;
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    int differing = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            const QRgb p = left.pixel(x, y);
            const QRgb q = right.pixel(x, y);
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            differing += d > tolerance;
        }
    }
    return differing;
}

// Ink (a pixel well away from the white background) in `a` with no ink of
// `b` within `radius` pixels: a line that moved or grew by more than that.
int inkFarFromOtherInk(const QImage& a, const QImage& b, int radius)
{
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    const auto ink = [](const QImage& image, int x, int y) {
        const QRgb p = image.pixel(x, y);
        return std::min({qRed(p), qGreen(p), qBlue(p)}) < 192;
    };
    int far = 0;
    for (int y = 0; y < left.height(); ++y) {
        for (int x = 0; x < left.width(); ++x) {
            if (!ink(left, x, y))
                continue;
            bool near = false;
            for (int dy = -radius; dy <= radius && !near; ++dy)
                for (int dx = -radius; dx <= radius && !near; ++dx)
                    near = x + dx >= 0 && y + dy >= 0 && x + dx < right.width() && y + dy < right.height()
                        && ink(right, x + dx, y + dy);
            far += !near;
        }
    }
    return far;
}

// Pixels well away from the white background.
int inkedPixels(const QImage& image)
{
    int inked = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            inked += std::min({qRed(p), qGreen(p), qBlue(p)}) < 192;
        }
    return inked;
}

// The curve's line drawing on its own: in pieces, or as the base class draws it.
class LineOnly : public ThinnedCurve
{
public:
    using ThinnedCurve::ThinnedCurve;
    void drawLine(QCPPainter* painter, const QVector<QPointF>& points, bool inPieces) const
    {
        if (inPieces)
            drawCurveLine(painter, points);
        else
            QCPCurve::drawCurveLine(painter, points);
    }
};

} // namespace

class TestThinnedCurve : public QObject
{
    Q_OBJECT

private slots:
    void thinnedIndexes_data();
    void thinnedIndexes();
    void piecesKeepWhatOnePassKeeps_data();
    void piecesKeepWhatOnePassKeeps();
    void drawFollowsThePainter();
    void samePicture_data();
    void samePicture();
    void wideLineInPieces_data();
    void wideLineInPieces();
    void wideStrokeAsQtStrokes_data();
    void wideStrokeAsQtStrokes();
    void wideStrokeLeavesOthersToQt();
    void stripsAsQtStrokes_data();
    void stripsAsQtStrokes();
    void stripsLeaveOthersToQt();
    void sweepInStripsOnThePlot_data();
    void sweepInStripsOnThePlot();
    void handedSamplesKeepEveryColumn_data();
    void handedSamplesKeepEveryColumn();
    void markerOnTheRunsOwnSample();
    void valueFactorAsScaledLists();
    void lineAsTheBaseClassBuildsIt_data();
    void lineAsTheBaseClassBuildsIt();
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

void TestThinnedCurve::piecesKeepWhatOnePassKeeps_data()
{
    QTest::addColumn<int>("shape");
    QTest::addColumn<double>("cell");
    QTest::addColumn<double>("lowPixel");
    QTest::addColumn<bool>("neighbours");
    QTest::newRow("noise, gaps at the pieces' ends") << int(Shape::Noisy) << 1.0 << -1e9 << false;
    QTest::newRow("noise, gaps at the pieces' ends, neighbours") << int(Shape::Noisy) << 1.0 << -1e9 << true;
    QTest::newRow("noise at scale 6") << int(Shape::Noisy) << 1.0 / 6.0 << -1e9 << false;
    QTest::newRow("key back and forth") << int(Shape::BackAndForth) << 1.0 << -1e9 << true;
    QTest::newRow("sweep") << int(Shape::Sweep) << 1.0 << -1e9 << false;
    // The first 70 % of the keys beyond the left edge: one run over several pieces.
    QTest::newRow("noise, most of it out of view") << int(Shape::Noisy) << 1.0 << 0.7 * kWidth << false;
}

// Many samples are thinned in pieces on the drawing threads; together the
// pieces keep exactly what one pass over all samples keeps, with gaps, lone
// samples and columns of hundreds of samples across the pieces' nominal
// ends, on any number of threads.
void TestThinnedCurve::piecesKeepWhatOnePassKeeps()
{
    QFETCH(int, shape);
    QFETCH(double, cell);
    QFETCH(double, lowPixel);
    QFETCH(bool, neighbours);
    QVector<QCPCurveData> samples = makeSamples(Shape(shape));
    // Around every 48th of the samples (the ends of two to eight pieces on
    // up to four threads): a gap across it, a gap that begins on it, or a
    // lone finite sample between two gaps on it.
    const double nan = std::nan("");
    for (int part = 1; part < 48; ++part) {
        const int at = int(qint64(kSamples) * part / 48);
        switch (part % 3) {
        case 0:
            for (int i = at - 3; i < at + 3; ++i)
                samples[i].value = nan;
            break;
        case 1:
            for (int i = at; i < at + 5; ++i)
                samples[i].key = nan;
            break;
        default:
            samples[at - 1].value = nan;
            samples[at + 1].value = nan;
            break;
        }
    }
    QCPCurveDataContainer data;
    data.add(samples, true);
    const auto thinOn = [&](int threads) {
        DrawingPool::setThreads(threads);
        const QVector<int> kept = ThinnedCurve::thinnedIndexes(
            data, [](double key) { return key * kWidth; }, cell, lowPixel, kWidth + 3.0, neighbours);
        DrawingPool::setThreads(0);
        return kept;
    };
    const QVector<int> onePass = thinOn(1);
    QVERIFY(onePass.size() > 500);
    for (int threads : {2, 3, 4})
        QCOMPARE(thinOn(threads), onePass);
}

void TestThinnedCurve::drawFollowsThePainter()
{
    QCustomPlot plot;
    setUpPlot(plot);
    auto* curve = new ThinnedCurve(plot.xAxis, plot.yAxis);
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
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<bool>("antialiased");
    QTest::newRow("sine") << int(Shape::Sine) << 1.0 << 0.0 << 1.0 << 0 << false;
    QTest::newRow("noise, spike and gap") << int(Shape::Noisy) << 1.0 << 0.0 << 1.0 << 0 << false;
    QTest::newRow("noise, spike and gap at scale 3") << int(Shape::Noisy) << 3.0 << 0.0 << 1.0 << 0 << false;
    QTest::newRow("key back and forth") << int(Shape::BackAndForth) << 1.0 << 0.0 << 1.0 << 0 << false;
    QTest::newRow("key back and forth at scale 3") << int(Shape::BackAndForth) << 3.0 << 0.0 << 1.0 << 0 << false;
    // A master sweeping up and down draws its passes over each other.
    QTest::newRow("sweep") << int(Shape::Sweep) << 1.0 << 0.0 << 1.0 << 0 << false;
    QTest::newRow("sweep, antialiased") << int(Shape::Sweep) << 1.0 << 0.0 << 1.0 << 0 << true;
    QTest::newRow("sweep at scale 3, antialiased") << int(Shape::Sweep) << 3.0 << 0.0 << 1.0 << 0 << true;
    // Every sample inside both ranges: the line is built without the base class's clipping.
    QTest::newRow("sweep inside the ranges") << int(Shape::Sweep) << 1.0 << -0.01 << 1.01 << 0 << false;
    QTest::newRow("sweep inside the ranges, antialiased") << int(Shape::Sweep) << 1.0 << -0.01 << 1.01 << 0 << true;
    QTest::newRow("sweep zoomed in") << int(Shape::Sweep) << 1.0 << 0.3 << 0.4 << 0 << false;
    QTest::newRow("noise zoomed in") << int(Shape::Noisy) << 1.0 << 0.45 << 0.55 << 0 << false;
    QTest::newRow("key back and forth zoomed in") << int(Shape::BackAndForth) << 1.0 << 0.15 << 0.3 << 0 << false;
    // Bold curves (selected runs) are stroked in pieces.
    QTest::newRow("bold spike") << int(Shape::Spike) << 1.0 << 0.0 << 1.0 << 2 << false;
    QTest::newRow("bold noise, spike and gap") << int(Shape::Noisy) << 1.0 << 0.0 << 1.0 << 2 << false;
    QTest::newRow("bold key back and forth, antialiased") << int(Shape::BackAndForth) << 1.0 << 0.0 << 1.0 << 2
                                                         << true;
    QTest::newRow("bold noise at scale 3, antialiased") << int(Shape::Noisy) << 3.0 << 0.0 << 1.0 << 2 << true;
}

// The thinned curve against the full one. The thinned curve is drawn with
// different samples of the same count first and then refilled through
// fillCurve, so a stale thinning would show; the full curve keeps nothing from
// one draw to the next and is drawn once (at scale 3 a draw of it takes
// seconds).
void TestThinnedCurve::samePicture()
{
    QFETCH(int, shape);
    QFETCH(double, scale);
    QFETCH(double, keyLower);
    QFETCH(double, keyUpper);
    QFETCH(int, penWidth);
    QFETCH(bool, antialiased);

    QList<double> t, keys, values, otherValues;
    for (const QCPCurveData& sample : makeSamples(Shape(shape), kPictureSamples)) {
        t.append(sample.t);
        keys.append(sample.key);
        values.append(sample.value);
        otherValues.append(-sample.value * 0.5);
    }

    auto render = [&](bool thinned) {
        QCustomPlot plot;
        setUpPlot(plot, keyLower, keyUpper);
        if (antialiased)
            plot.setNotAntialiasedElements(QCP::aeNone);
        QCPCurve* curve = thinned ? new ThinnedCurve(plot.xAxis, plot.yAxis) : new QCPCurve(plot.xAxis, plot.yAxis);
        curve->setPen(QPen(Qt::blue, penWidth));
        curve->setAntialiased(antialiased);
        if (thinned) {
            fillCurve(curve, t, keys, otherValues, 0, kPictureSamples);
            plot.toPixmap(kWidth, kHeight, scale);
        }
        fillCurve(curve, t, keys, values, 0, kPictureSamples);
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
    // A wide pen's joins show more of that: along a noisy band the joins of
    // the dropped zigzags move its edge here and there, but by no more than
    // half the pen's width (in pixels of the picture), and thin lines by no
    // more than a pixel.
    // Antialiased edges count when they differ by more than a quarter.
    const int differing = differingPixels(full, thinned, antialiased ? 64 : 0);
    const int total = full.width() * full.height();
    qInfo() << differing << "of" << total << "pixels differ";
    QVERIFY(differing >= 0);
    // A lone spike on a flat line leaves no zigzag to drop: a bold one drawn
    // from its column's first sample would lean and grow a pixel wider.
    const int limit = Shape(shape) == Shape::Spike ? total / 10000 : total / (penWidth > 1 ? 100 : 1000);
    QVERIFY2(differing <= limit, qPrintable(QString::number(differing)));
    const int radius = std::max(1, int(std::ceil(penWidth * scale / 2.0)));
    QCOMPARE(inkFarFromOtherInk(full, thinned, radius), 0);
    QCOMPARE(inkFarFromOtherInk(thinned, full, radius), 0);
}

void TestThinnedCurve::wideLineInPieces_data()
{
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<bool>("antialiased");
    QTest::newRow("2 px, antialiased") << 2 << true;
    QTest::newRow("3 px") << 3 << false;
    QTest::newRow("1 px, one polyline") << 1 << true;
}

// A polyline that crosses itself thousands of times (a jittering key, as the
// thinning keeps it), with a gap: stroked in pieces it shows what one
// polyline shows, apart from the joins where pieces meet, and the gap stays.
void TestThinnedCurve::wideLineInPieces()
{
    QFETCH(int, penWidth);
    QFETCH(bool, antialiased);

    QVector<QPointF> points;
    quint32 noise = 777;
    const auto random = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1u << 24);
    };
    const int count = 14000;
    for (int i = 0; i < count; ++i) {
        const double x = 20.0 + 560.0 * i / count + 16.0 * (random() - 0.5);
        const double y = 200.0 + 120.0 * std::sin(i * 0.002) + 30.0 * random();
        points.append(i >= 7000 && i < 7300 ? QPointF(std::nan(""), std::nan("")) : QPointF(x, y));
    }

    QCustomPlot plot;
    auto& curve = *new LineOnly(plot.xAxis, plot.yAxis); // the plot owns it
    auto render = [&](bool inPieces, qint64* nanoseconds) {
        QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QCPPainter painter(&image);
        painter.setPen(QPen(Qt::blue, penWidth));
        painter.setAntialiasing(antialiased);
        curve.setAntialiased(antialiased);
        QElapsedTimer timer;
        timer.start();
        curve.drawLine(&painter, points, inPieces);
        *nanoseconds = timer.nsecsElapsed();
        return image;
    };
    qint64 whole = 0, pieces = 0;
    const QImage one = render(false, &whole);
    const QImage split = render(true, &pieces);
    qInfo() << "one polyline" << whole / 1000000.0 << "ms, in pieces" << pieces / 1000000.0 << "ms";

    const int total = kWidth * kHeight;
    const int differing = differingPixels(one, split, antialiased ? 64 : 0);
    qInfo() << differing << "of" << total << "pixels differ";
    QVERIFY2(differing <= total / 1000, qPrintable(QString::number(differing)));
    QCOMPARE(inkFarFromOtherInk(one, split, 1), 0);
    QCOMPARE(inkFarFromOtherInk(split, one, 1), 0);
    if (penWidth <= 1)
        QCOMPARE(differing, 0);

    // No line across the gap: the points around it lie near x = 300.
    int gapInk = 0;
    const double gapLeft = 20.0 + 560.0 * 7000 / count + 12.0;
    const double gapRight = 20.0 + 560.0 * 7300 / count - 12.0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = int(gapLeft); x <= int(gapRight); ++x)
            gapInk += qBlue(split.pixel(x, y)) > qRed(split.pixel(x, y)) + 64;
    QCOMPARE(gapInk, 0);
}

enum class Path { Zigzag, Turns, FarAndGap, Repeats };

// Polylines in a 600 x 400 picture: a dense zigzag in a band (a noisy
// channel over time, as thinned), sharp turns with a one-sample spike, points
// a million pixels away with a gap between them, and repeated points with a
// lone point between two gaps.
QVector<QPointF> strokePath(Path path)
{
    QVector<QPointF> points;
    quint32 noise = 4242;
    const auto random = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1u << 24);
    };
    const QPointF gap(std::nan(""), std::nan(""));
    switch (path) {
    case Path::Zigzag:
        for (int i = 0; i < 3000; ++i)
            points.append({20.0 + i * 0.19, 150.0 + 60.0 * std::sin(i * 0.004) + 90.0 * random()});
        break;
    case Path::Turns:
        for (int i = 0; i < 60; ++i)
            points.append({30.0 + i * 9.0 + 3.0 * random(), i % 3 == 0 ? 80.0 : 300.0 - 40.0 * random()});
        points.append({570.0, 200.0});
        points.append({570.4, 20.0});
        points.append({570.8, 200.0});
        points.append({575.0, 200.2});
        break;
    case Path::FarAndGap:
        points = {{40.0, 200.0}, {120.0, -1e6}, {200.0, 1e6}, {260.0, 180.0}, gap, gap,
                  {320.0, 220.0}, {-1e6, 250.0}, {1e6, 260.0}, {560.0, 120.0}};
        break;
    case Path::Repeats:
        points = {{50.0, 50.0},  {50.0, 50.0},  {150.0, 150.0}, {150.0, 150.0}, {150.0, 150.0},
                  {250.0, 60.0}, {250.0, 60.0}, gap,            {300.0, 300.0}, gap,
                  {400.0, 100.0}, {400.2, 300.0}, {400.4, 100.0}, {400.4, 100.0}};
        break;
    }
    return points;
}

// Qt's stroke of every run of finite points, as the plot draws a line with gaps.
void qtPolylines(QPainter* painter, const QVector<QPointF>& points)
{
    const auto finite = [](const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); };
    for (int start = 0; start < points.size();) {
        int end = start;
        while (end < points.size() && finite(points[end]))
            ++end;
        painter->drawPolyline(points.constData() + start, end - start);
        start = end + 1;
    }
}

void TestThinnedCurve::wideStrokeAsQtStrokes_data()
{
    QTest::addColumn<int>("path");
    QTest::addColumn<double>("penWidth");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("ratio");
    QTest::addColumn<int>("alpha");
    QTest::newRow("dense zigzag, 2 px") << int(Path::Zigzag) << 2.0 << 1.0 << 1.0 << 255;
    QTest::newRow("sharp turns and a spike, 3 px") << int(Path::Turns) << 3.0 << 1.0 << 1.0 << 255;
    QTest::newRow("sharp turns, 2.5 px, translucent") << int(Path::Turns) << 2.5 << 1.0 << 1.0 << 128;
    QTest::newRow("far points and a gap, clipped") << int(Path::FarAndGap) << 2.0 << 1.0 << 1.0 << 255;
    QTest::newRow("repeated and lone points") << int(Path::Repeats) << 4.0 << 1.0 << 1.0 << 255;
    // A report paints at several times the scale, a screen may have two device pixels per pixel.
    QTest::newRow("dense zigzag at scale 3") << int(Path::Zigzag) << 2.0 << 3.0 << 1.0 << 255;
    QTest::newRow("sharp turns, device pixel ratio 2") << int(Path::Turns) << 2.0 << 1.0 << 2.0 << 255;
    QTest::newRow("dense zigzag, device pixel ratio 1.5") << int(Path::Zigzag) << 2.0 << 1.0 << 1.5 << 255;
}

// The wide stroke against Qt's stroke of the same polyline in one piece,
// through the clip a plot sets: antialiased edges may round differently
// where the stroke overlaps itself, nothing more.
void TestThinnedCurve::wideStrokeAsQtStrokes()
{
    QFETCH(int, path);
    QFETCH(double, penWidth);
    QFETCH(double, scale);
    QFETCH(double, ratio);
    QFETCH(int, alpha);
    const QVector<QPointF> points = strokePath(Path(path));

    const QSize size(qRound(kWidth * scale * ratio), qRound(kHeight * scale * ratio));
    bool drew = false;
    const auto render = [&](bool ours) {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        image.setDevicePixelRatio(ratio);
        QPainter painter(&image);
        painter.scale(scale, scale);
        painter.setClipRect(QRectF(10.5, 10.5, kWidth - 30.0, kHeight - 30.0));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(0.5, 0.5);
        painter.setPen(QPen(QColor(20, 60, 200, alpha), penWidth));
        if (ours)
            drew = WideStroke::drawPolyline(&painter, points.constData(), int(points.size()));
        else
            qtPolylines(&painter, points);
        painter.end();
        image.setDevicePixelRatio(1.0);
        return image;
    };
    const QImage qt = render(false);
    const QImage ours = render(true);
    QVERIFY(drew);
    if (qEnvironmentVariableIsSet("ZEMBO_KEEP_PICTURES")) {
        qt.save(QStringLiteral("/tmp/wide-qt-%1.png").arg(QTest::currentDataTag()));
        ours.save(QStringLiteral("/tmp/wide-ours-%1.png").arg(QTest::currentDataTag()));
    }

    const int total = size.width() * size.height();
    const int differing = differingPixels(qt, ours, 64);
    qInfo() << differing << "of" << total << "pixels differ by more than a quarter,"
            << differingPixels(qt, ours, 8) << "by more than 8 levels";
    QVERIFY2(differing <= total / 2000, qPrintable(QString::number(differing)));
    QCOMPARE(inkFarFromOtherInk(qt, ours, 1), 0);
    QCOMPARE(inkFarFromOtherInk(ours, qt, 1), 0);
    // Something was drawn at all, and the clip held.
    QVERIFY(inkedPixels(ours) > 0);
    int outside = 0;
    const QRect clip = QRectF(10.5 * scale * ratio, 10.5 * scale * ratio, (kWidth - 30.0) * scale * ratio,
                              (kHeight - 30.0) * scale * ratio).toAlignedRect();
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            outside += !clip.contains(x, y) && ours.pixel(x, y) != qRgb(255, 255, 255);
    QCOMPARE(outside, 0);
}

// What the wide stroke does not draw, Qt does: it declines and leaves the picture alone.
void TestThinnedCurve::wideStrokeLeavesOthersToQt()
{
    const QVector<QPointF> points = strokePath(Path::Turns);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const auto declines = [&](const std::function<void(QPainter&)>& setUp) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::blue, 2.0));
        setUp(painter);
        const bool drew = WideStroke::drawPolyline(&painter, points.constData(), int(points.size()));
        painter.end();
        return !drew && inkedPixels(image) == 0;
    };
    QVERIFY(declines([](QPainter& p) { p.setRenderHint(QPainter::Antialiasing, false); }));
    QVERIFY(declines([](QPainter& p) { p.setPen(QPen(Qt::blue, 1.0)); }));
    QVERIFY(declines([](QPainter& p) {
        QPen pen(Qt::blue, 2.0);
        pen.setCosmetic(true);
        p.setPen(pen);
    }));
    QVERIFY(declines([](QPainter& p) { p.setPen(QPen(Qt::blue, 2.0, Qt::DashLine)); }));
    QVERIFY(declines([](QPainter& p) { p.setPen(QPen(Qt::blue, 2.0, Qt::SolidLine, Qt::RoundCap)); }));
    QVERIFY(declines([](QPainter& p) { p.rotate(10.0); }));
    QVERIFY(declines([](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Xor); }));
    // Half a pixel on the device is a thin line, drawn by Qt's thin-line path.
    QVERIFY(declines([](QPainter& p) { p.scale(0.4, 0.4); }));
    QVERIFY(!declines([](QPainter&) {}));
}

namespace {

enum class Sweep { Plain, Steep, Repeats, FarAway, SpikesIntoGaps };

// Long polylines in a 600 x 400 picture, each as a swept master leaves
// them after thinning: a key sweeping across the picture and back hundreds
// of times with a noisy value, NaN gaps every few thousand points and a lone
// point between two of them. Steep: values jumping by up to 300 px, so
// segments cross several strips. Repeats: each point three times and steps
// of a hundredth of a pixel (segments of no length for the stroker). Far
// away: now and then a point a hundred thousand pixels off, the segments to
// it clipped. Spikes into gaps: a line across the middle, every 64th point
// a spike anywhere up the picture, every other spike ending its line (a
// NaN point after it).
QVector<QPointF> sweepPath(Sweep kind, int count)
{
    QVector<QPointF> points;
    points.reserve(count);
    quint32 noise = 99;
    const auto random = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1u << 24);
    };
    const QPointF gap(std::nan(""), std::nan(""));
    while (points.size() < count) {
        const int i = int(points.size());
        if (i % 9001 == 4000) {
            points.append(gap);
            if (i % 2 == 0) {
                points.append({300.0 + 100.0 * random(), 40.0 + 300.0 * random()});
                points.append(gap);
            }
            continue;
        }
        const double phase = std::fmod(i / 700.0, 1.0);
        const double path = phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase;
        double x = 15.0 + 570.0 * path + 3.0 * (random() - 0.5);
        double y = 360.0 - 300.0 * path + 25.0 * (random() - 0.5);
        if (kind == Sweep::Steep)
            y = std::clamp(y + 300.0 * (random() - 0.5), 5.0, 395.0);
        if (kind == Sweep::SpikesIntoGaps) {
            if (i % 128 == 1) {
                points.append(gap);
                continue;
            }
            y = i % 64 == 0 ? 20.0 + 360.0 * random() : 200.0 + 60.0 * path + random();
        }
        if (kind == Sweep::FarAway && i % 997 == 3)
            (i % 2 ? x : y) = (random() < 0.5 ? -1e5 : 1e5);
        if (kind == Sweep::Repeats) {
            const QPointF p(x, y);
            points.append({p, p, QPointF(x + 0.01, y - 0.01)});
            continue;
        }
        points.append({x, y});
    }
    points.resize(count);
    return points;
}

} // namespace

void TestThinnedCurve::stripsAsQtStrokes_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("antialiased");
    QTest::addColumn<bool>("clipped");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<bool>("pixmap");
    QTest::addColumn<int>("threads");
    QTest::newRow("sweep, antialiased") << int(Sweep::Plain) << true << true << 1.0 << 255 << false << 4;
    QTest::newRow("sweep") << int(Sweep::Plain) << false << true << 1.0 << 255 << false << 4;
    QTest::newRow("sweep, antialiased, 2 threads") << int(Sweep::Plain) << true << true << 1.0 << 255 << false << 2;
    QTest::newRow("sweep, antialiased, 3 threads, pixmap") << int(Sweep::Plain) << true << true << 1.0 << 255 << true << 3;
    QTest::newRow("sweep, antialiased, translucent, unclipped") << int(Sweep::Plain) << true << false << 1.0 << 128
                                                                 << false << 4;
    QTest::newRow("sweep at scale 3, antialiased") << int(Sweep::Plain) << true << true << 3.0 << 255 << false << 4;
    QTest::newRow("steep, antialiased") << int(Sweep::Steep) << true << true << 1.0 << 255 << false << 4;
    QTest::newRow("steep") << int(Sweep::Steep) << false << true << 1.0 << 255 << true << 4;
    QTest::newRow("repeats, antialiased") << int(Sweep::Repeats) << true << true << 1.0 << 255 << false << 4;
    QTest::newRow("far away, antialiased") << int(Sweep::FarAway) << true << true << 1.0 << 255 << false << 4;
    QTest::newRow("far away") << int(Sweep::FarAway) << false << false << 1.0 << 255 << true << 3;
    QTest::newRow("spikes into gaps, antialiased") << int(Sweep::SpikesIntoGaps) << true << true << 1.0 << 255 << false
                                                   << 4;
}

// A long hairline stroked in strips on several threads gives Qt's stroke of
// the same line, pixel for pixel, onto a picture with a background, a grid
// and a translucent corner, through the clip a plot sets, on an image and on
// a pixmap.
void TestThinnedCurve::stripsAsQtStrokes()
{
    QFETCH(int, kind);
    QFETCH(bool, antialiased);
    QFETCH(bool, clipped);
    QFETCH(double, scale);
    QFETCH(int, alpha);
    QFETCH(bool, pixmap);
    QFETCH(int, threads);
    const QVector<QPointF> points = sweepPath(Sweep(kind), 150000);
    const QSize size(qRound(kWidth * scale), qRound(kHeight * scale));

    bool drew = false;
    const auto paint = [&](QPaintDevice* device, bool strips) {
        QPainter painter(device);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.fillRect(QRect(QPoint(0, 0), size), Qt::transparent);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.fillRect(QRect(0, 0, size.width() - 40, size.height() - 40), Qt::white);
        painter.fillRect(QRect(size.width() - 120, 0, 120, 120), QColor(255, 200, 0, 90));
        painter.scale(scale, scale);
        painter.setPen(QPen(QColor(200, 200, 200), 0));
        for (int x = 0; x < kWidth; x += 37)
            painter.drawLine(x, 0, x, kHeight);
        if (clipped)
            painter.setClipRect(QRect(12, 9, kWidth - 30, kHeight - 25));
        painter.setRenderHint(QPainter::Antialiasing, antialiased);
        painter.setPen(QPen(QColor(20, 60, 200, alpha), 0));
        if (strips) {
            DrawingPool::setThreads(threads);
            drew = StripStroke::drawPolyline(&painter, points.constData(), int(points.size()));
        } else {
            qtPolylines(&painter, points);
        }
    };
    const auto render = [&](bool strips) {
        if (pixmap) {
            QPixmap picture(size);
            paint(&picture, strips);
            return picture.toImage();
        }
        QImage picture(size, QImage::Format_ARGB32_Premultiplied);
        paint(&picture, strips);
        return picture;
    };
    const QImage qt = render(false);
    const QImage ours = render(true);
    DrawingPool::setThreads(0);
    QVERIFY(drew);
    QVERIFY(inkedPixels(ours) > 1000);
    if (qEnvironmentVariableIsSet("ZEMBO_KEEP_PICTURES")) {
        qt.save(QStringLiteral("/tmp/strips-qt-%1.png").arg(QTest::currentDataTag()));
        ours.save(QStringLiteral("/tmp/strips-ours-%1.png").arg(QTest::currentDataTag()));
    }
    QCOMPARE(differingPixels(qt, ours), 0);
}

// What the strips do not draw, Qt does: they decline and leave the picture alone.
void TestThinnedCurve::stripsLeaveOthersToQt()
{
    const QVector<QPointF> points = sweepPath(Sweep::Plain, 60000);
    QImage image(kWidth, kHeight, QImage::Format_ARGB32_Premultiplied);
    const auto declines = [&](int threads, const std::function<void(QPainter&)>& setUp, int count = 60000) {
        image.fill(Qt::white);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::blue, 0));
        painter.setClipRect(QRect(10, 10, 500, 300));
        setUp(painter);
        DrawingPool::setThreads(threads);
        const bool drew = StripStroke::drawPolyline(&painter, points.constData(), count);
        DrawingPool::setThreads(0);
        painter.end();
        return !drew && inkedPixels(image) == 0;
    };
    const auto nothing = [](QPainter&) {};
    QVERIFY(declines(1, nothing));
    QVERIFY(declines(4, nothing, StripStroke::kMinimumPoints - 1));
    QVERIFY(declines(4, [](QPainter& p) { p.setPen(QPen(Qt::blue, 2.0)); }));
    QVERIFY(declines(4, [](QPainter& p) { p.setPen(QPen(Qt::blue, 0.0, Qt::DashLine)); }));
    QVERIFY(declines(4, [](QPainter& p) { p.rotate(10.0); }));
    QVERIFY(declines(4, [](QPainter& p) { p.setCompositionMode(QPainter::CompositionMode_Xor); }));
    QVERIFY(declines(4, [](QPainter& p) { p.setClipRect(QRectF(10.5, 10.5, 400.0, 300.0)); }));
    QVERIFY(declines(4, [](QPainter& p) { p.setClipRegion(QRegion(10, 10, 100, 100) + QRegion(200, 200, 100, 100)); }));
    QVERIFY(!declines(4, nothing));

    // A picture whose pixels do not go back unchanged, and a point at an infinite key.
    QImage straight(kWidth, kHeight, QImage::Format_ARGB32);
    straight.fill(Qt::white);
    {
        QPainter painter(&straight);
        painter.setPen(QPen(Qt::blue, 0));
        DrawingPool::setThreads(4);
        QVERIFY(!StripStroke::drawPolyline(&painter, points.constData(), int(points.size())));
        QVector<QPointF> infinite = points;
        infinite[30000].setX(std::numeric_limits<double>::infinity());
        QPainter other(&image);
        other.setPen(QPen(Qt::blue, 0));
        QVERIFY(!StripStroke::drawPolyline(&other, infinite.constData(), int(infinite.size())));
        DrawingPool::setThreads(0);
    }
    QCOMPARE(inkedPixels(straight), 0);
}

void TestThinnedCurve::sweepInStripsOnThePlot_data()
{
    QTest::addColumn<bool>("antialiased");
    QTest::addColumn<double>("keyLower");
    QTest::addColumn<double>("scale");
    QTest::newRow("inside the ranges, antialiased") << true << -0.01 << 1.0;
    QTest::newRow("inside the ranges") << false << -0.01 << 1.0;
    QTest::newRow("clipped by the base class, antialiased") << true << 0.2 << 1.0;
    QTest::newRow("report at scale 2, antialiased") << true << -0.01 << 2.0;
}

// The plot's own picture of a swept master, on screen and in a report, is
// the same drawn on one thread and on four.
void TestThinnedCurve::sweepInStripsOnThePlot()
{
    QFETCH(bool, antialiased);
    QFETCH(double, keyLower);
    QFETCH(double, scale);
    QList<double> t, keys, values;
    for (const QCPCurveData& sample : makeSamples(Shape::Sweep, kStripSamples)) {
        t.append(sample.t);
        keys.append(sample.key);
        values.append(sample.value);
    }
    QCustomPlot plot;
    setUpPlot(plot, keyLower, 1.01);
    if (antialiased)
        plot.setNotAntialiasedElements(QCP::aeNone);
    auto* curve = new ThinnedCurve(plot.xAxis, plot.yAxis);
    curve->setAntialiased(antialiased);
    curve->setSamples(t, keys, values, 0, int(t.size()));
    const auto render = [&](int threads) {
        DrawingPool::setThreads(threads);
        const QImage picture = plot.toPixmap(kWidth, kHeight, scale).toImage();
        DrawingPool::setThreads(0);
        return picture;
    };
    const QImage one = render(1);
    QVERIFY(curve->lastDrawnCount() >= StripStroke::kMinimumPoints);
    const QImage four = render(4);
    QVERIFY(inkedPixels(one) > 1000);
    QCOMPARE(differingPixels(one, four), 0);
}

namespace {

// Samples a run hands a graph: t rising by 0.1 s, a key that is time-like
// (rising) or engine-speed-like (up, down and up again, jittering), a noisy
// value with spikes and NaN gaps.
struct RunLists {
    QList<double> t, keys, values;
};

RunLists makeRunLists(int count, bool backAndForth, quint32 seed)
{
    RunLists run;
    quint32 noise = seed;
    const auto random = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1u << 24);
    };
    double value = 0.0;
    for (int i = 0; i < count; ++i) {
        const double u = double(i) / (count - 1);
        const double path = !backAndForth ? u : u < 0.4 ? u / 0.4 : u < 0.7 ? 1.0 - (u - 0.4) / 0.3 * 0.8 : 0.2 + (u - 0.7) / 0.3 * 0.8;
        run.t.append(i * 0.1);
        // A measured master jitters: the key steps back now and then.
        run.keys.append(path + (backAndForth ? (random() - 0.5) / count : 0.0));
        value += random() - 0.5;
        double v = value + (random() < 0.001 ? 40.0 * (random() - 0.5) : 0.0);
        if (i % 50000 >= 20000 && i % 50000 < 20100)
            v = std::nan("");
        run.values.append(v);
    }
    return run;
}

bool sameNumber(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

void TestThinnedCurve::handedSamplesKeepEveryColumn_data()
{
    QTest::addColumn<bool>("backAndForth");
    QTest::addColumn<int>("first");
    QTest::newRow("time-like key, whole run") << false << 0;
    QTest::newRow("time-like key, from sample 777") << false << 777;
    QTest::newRow("key back and forth") << true << 0;
}

// What the plot is handed, for any zoom range: in every pixel column of the
// axis rect, the smallest and largest value of the handed samples are those
// of all samples in that column; every handed sample is a sample of the run,
// in order; the first and last are handed; zoomed in until each column holds
// one sample, every sample in view is handed. And no more than a few samples
// per column are handed (not the run's hundreds of thousands).
void TestThinnedCurve::handedSamplesKeepEveryColumn()
{
    QFETCH(bool, backAndForth);
    QFETCH(int, first);
    const int count = 200000;
    const RunLists run = makeRunLists(count + first, backAndForth, 99);

    QCustomPlot plot;
    setUpPlot(plot);
    plot.yAxis->setRange(-300, 300);
    auto* curve = new ThinnedCurve(plot.xAxis, plot.yAxis);
    fillCurve(curve, run.t, run.keys, run.values, first, count);
    QCOMPARE(curve->handedSampleCount(), count);

    quint32 noise = 4711;
    const auto random = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return double(noise >> 8) / double(1u << 24);
    };
    // The whole run, random zooms of every depth, a range beyond the data, and
    // one 150 samples wide (a time-like key puts each in a column of its own).
    QList<QCPRange> ranges{{0.0, 1.0}, {-0.5, 0.2}, {1.5, 2.5}, {0.5, 0.5 + 150.0 / count}};
    for (int i = 0; i < 12; ++i) {
        const double width = std::pow(10.0, -5.0 * random());
        const double lower = -0.1 + 1.2 * random();
        ranges.append({lower, lower + width});
    }
    for (const QCPRange& range : std::as_const(ranges)) {
        plot.xAxis->setRange(range);
        QImage screen(kWidth, kHeight, QImage::Format_ARGB32);
        {
            QCPPainter painter(&screen);
            plot.toPainter(&painter, kWidth, kHeight);
        }
        const QString where = QStringLiteral("range %1 .. %2").arg(range.lower, 0, 'g', 10).arg(range.upper, 0, 'g', 10);
        const QCPCurveDataContainer& handed = *curve->data();
        QVERIFY2(!handed.isEmpty(), qPrintable(where));
        const QRect rect = plot.xAxis->axisRect()->rect();
        // A few samples per column: the key crosses a column up to three times.
        QVERIFY2(handed.size() <= 16 * (rect.width() + 16), qPrintable(where + QStringLiteral(": %1 handed").arg(handed.size())));

        // Each handed sample is the run's sample at its time (t = index / 10).
        int previous = -1;
        QSet<int> handedIndexes;
        for (auto it = handed.constBegin(); it != handed.constEnd(); ++it) {
            const int index = int(std::lround(it->t * 10.0));
            QVERIFY2(index > previous && index >= first && index < first + count, qPrintable(where));
            QVERIFY2(it->t == run.t.at(index) && sameNumber(it->key, run.keys.at(index))
                         && sameNumber(it->value, run.values.at(index)),
                     qPrintable(where + QStringLiteral(" at sample %1").arg(index)));
            handedIndexes.insert(index);
            previous = index;
        }
        QVERIFY2(handedIndexes.contains(first) && handedIndexes.contains(first + count - 1), qPrintable(where));

        // Per pixel column of the axis rect: the extremes of all samples and of the handed ones.
        struct Extent {
            double low = std::numeric_limits<double>::infinity();
            double high = -std::numeric_limits<double>::infinity();
            int samples = 0;
        };
        const auto columnOf = [&](double key, int* column) {
            const double pixel = plot.xAxis->coordToPixel(key);
            if (!(pixel >= rect.left() && pixel < rect.right() + 1))
                return false;
            *column = int(std::floor(pixel));
            return true;
        };
        QMap<int, Extent> all, shown;
        for (int i = first; i < first + count; ++i) {
            int column = 0;
            const double v = run.values.at(i);
            if (std::isnan(v) || std::isnan(run.keys.at(i)) || !columnOf(run.keys.at(i), &column))
                continue;
            Extent& e = all[column];
            e.low = std::min(e.low, v);
            e.high = std::max(e.high, v);
            ++e.samples;
        }
        for (auto it = handed.constBegin(); it != handed.constEnd(); ++it) {
            int column = 0;
            if (std::isnan(it->value) || std::isnan(it->key) || !columnOf(it->key, &column))
                continue;
            Extent& e = shown[column];
            e.low = std::min(e.low, it->value);
            e.high = std::max(e.high, it->value);
        }
        QCOMPARE(shown.keys(), all.keys());
        bool onePerColumn = true;
        for (auto it = all.constBegin(); it != all.constEnd(); ++it) {
            QVERIFY2(shown[it.key()].low == it->low && shown[it.key()].high == it->high,
                     qPrintable(where + QStringLiteral(" column %1").arg(it.key())));
            onePerColumn = onePerColumn && it->samples == 1;
        }
        if (onePerColumn) {
            for (int i = first; i < first + count; ++i) {
                int column = 0;
                if (!std::isnan(run.values.at(i)) && columnOf(run.keys.at(i), &column))
                    QVERIFY2(handedIndexes.contains(i), qPrintable(where + QStringLiteral(" sample %1").arg(i)));
            }
        }
    }
    // The 150-sample zoom of the time-like key put a sample in each column.
    if (!backAndForth) {
        plot.xAxis->setRange(0.5, 0.5 + 150.0 / count);
        QImage screen(kWidth, kHeight, QImage::Format_ARGB32);
        QCPPainter painter(&screen);
        plot.toPainter(&painter, kWidth, kHeight);
        QVERIFY2(curve->data()->size() >= 140, qPrintable(QString::number(curve->data()->size())));
    }
}

// A marker stands on the run's own sample at its time, not on the nearest
// of the few samples the plot was handed.
void TestThinnedCurve::markerOnTheRunsOwnSample()
{
    theUnits.init();
    theColors.init();
    theFonts.init();
    const int count = 100000;
    const RunLists run = makeRunLists(count, false, 7);
    ComparePlot plot;
    plot.resize(kWidth, kHeight);
    plot.xAxis->setRange(0.0, 1.0);
    auto* curve = new ThinnedCurve(plot.xAxis, plot.yAxis);
    fillCurve(curve, run.t, run.keys, run.values, 0, count);
    QVERIFY(curve->data()->size() < count / 10);
    // Times between samples, on a sample (it lands one earlier), before the first and after the last.
    for (double time : {1234.56, 5000.0, 9876.54, -5.0, 1e9}) {
        // Clamped before the conversion: 1e10 does not fit an int.
        const int index = int(std::clamp(std::ceil(time * 10.0) - 1.0, 0.0, double(count - 1)));
        const auto marker = plot.createMarker(curve, time);
        QVERIFY(marker.first && marker.second);
        QCOMPARE(marker.first->position->key(), run.keys.at(index));
        QVERIFY(sameNumber(marker.first->position->value(), run.values.at(index)));
    }
    curve->clearSamples();
    QVERIFY(curve->data()->isEmpty());
    QCOMPARE(plot.createMarker(curve, 10.0).first, nullptr);
}

// Lists kept in SI and shown in a display unit: a curve handed a value factor
// shows, thins, draws and answers markers exactly as one handed the lists
// already scaled, thinned for the screen, zoomed and drawn with every sample
// marked (the draw that takes all of them).
void TestThinnedCurve::valueFactorAsScaledLists()
{
    const int count = 20000;
    const double factor = 3.6;
    const RunLists run = makeRunLists(count, true, 11);
    QList<double> scaled;
    for (double v : run.values)
        scaled.append(v * factor);

    QCustomPlot byFactor, byLists;
    auto* ours = new ThinnedCurve(byFactor.xAxis, byFactor.yAxis);
    auto* theirs = new ThinnedCurve(byLists.xAxis, byLists.yAxis);
    for (QCustomPlot* plot : {&byFactor, &byLists}) {
        plot->resize(kWidth, kHeight);
        plot->yAxis->setRange(-200.0, 200.0);
    }
    ours->setSamples(run.t, run.keys, run.values, 5, count - 5, factor);
    theirs->setSamples(run.t, run.keys, scaled, 5, count - 5);

    const auto sameContainer = [&] {
        if (ours->data()->size() != theirs->data()->size())
            return false;
        for (int i = 0; i < ours->data()->size(); ++i) {
            const QCPCurveData a = *(ours->data()->constBegin() + i), b = *(theirs->data()->constBegin() + i);
            if (a.t != b.t || !sameNumber(a.key, b.key) || !sameNumber(a.value, b.value))
                return false;
        }
        return true;
    };
    const auto samePixels = [&] {
        return byFactor.toPixmap(kWidth, kHeight).toImage() == byLists.toPixmap(kWidth, kHeight).toImage();
    };
    for (const QCPRange& range : {QCPRange(0.0, 1.0), QCPRange(0.3, 0.31)}) {
        byFactor.xAxis->setRange(range);
        byLists.xAxis->setRange(range);
        QVERIFY(samePixels());
        QVERIFY(ours->data()->size() < count / 4);
        QVERIFY(sameContainer());
    }
    ours->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
    theirs->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, 3));
    QVERIFY(samePixels());
    QCOMPARE(ours->lastDrawnCount(), count - 5);

    for (int i : {0, 1, 777, count - 6}) {
        const QCPCurveData a = ours->handedSample(i), b = theirs->handedSample(i);
        QVERIFY(a.t == b.t && sameNumber(a.value, b.value) && sameNumber(a.value, run.values.at(5 + i) * factor));
    }
    for (double time : {-1.0, 123.45, 1e9}) {
        QCPCurveData a, b;
        QVERIFY(ours->sampleBeforeTime(time, &a) && theirs->sampleBeforeTime(time, &b));
        QVERIFY(a.t == b.t && sameNumber(a.key, b.key) && sameNumber(a.value, b.value));
    }
}

namespace {

// Keeps the line each draw strokes, beside the line the base class builds
// from the same container at that moment.
class LineCapture : public ThinnedCurve
{
public:
    using ThinnedCurve::ThinnedCurve;
    mutable QVector<QPointF> stroked;
    mutable QVector<QPointF> expected;
    mutable int draws = 0;

protected:
    void drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const override
    {
        ++draws;
        stroked = lines;
        getCurveLines(&expected, QCPDataRange(0, dataCount()), mPen.widthF());
        ThinnedCurve::drawCurveLine(painter, lines);
    }
};

bool sameBits(const QVector<QPointF>& a, const QVector<QPointF>& b, QString* where)
{
    if (a.size() != b.size()) {
        *where = QStringLiteral("%1 points against %2").arg(a.size()).arg(b.size());
        return false;
    }
    for (int i = 0; i < a.size(); ++i) {
        if (!sameNumber(a[i].x(), b[i].x()) || !sameNumber(a[i].y(), b[i].y())) {
            *where = QStringLiteral("point %1: %2, %3 against %4, %5")
                         .arg(i)
                         .arg(a[i].x(), 0, 'g', 17)
                         .arg(a[i].y(), 0, 'g', 17)
                         .arg(b[i].x(), 0, 'g', 17)
                         .arg(b[i].y(), 0, 'g', 17);
            return false;
        }
    }
    return true;
}

} // namespace

void TestThinnedCurve::lineAsTheBaseClassBuildsIt_data()
{
    QTest::addColumn<bool>("verticalKeys");
    QTest::addColumn<bool>("reversedKeys");
    QTest::addColumn<bool>("reversedValues");
    QTest::addColumn<double>("keyLower");
    QTest::addColumn<int>("penWidth");
    QTest::addColumn<bool>("handed");
    QTest::newRow("inside") << false << false << false << -0.01 << 0 << true;
    QTest::newRow("inside, written into the container") << false << false << false << -0.01 << 0 << false;
    QTest::newRow("inside, reversed keys") << false << true << false << -0.01 << 0 << true;
    QTest::newRow("inside, reversed values") << false << false << true << -0.01 << 0 << true;
    QTest::newRow("inside, keys upright") << true << false << false << -0.01 << 0 << true;
    QTest::newRow("inside, keys upright and reversed") << true << true << true << -0.01 << 0 << true;
    QTest::newRow("inside, bold") << false << false << false << -0.01 << 2 << true;
    // Samples on the ends of the ranges are inside.
    QTest::newRow("on the ends") << false << false << false << 0.0 << 0 << true;
    // Samples beyond the key range are clipped by the base class.
    QTest::newRow("beyond the keys") << false << false << false << 0.3 << 0 << true;
    QTest::newRow("beyond the keys, upright and reversed") << true << true << false << 0.3 << 0 << true;
}

// The line a draw strokes is, point for point and bit for bit, the one the
// base class builds from the samples the draw shows, wherever the samples lie
// against the axes and whichever way the axes run; gaps stay gaps.
void TestThinnedCurve::lineAsTheBaseClassBuildsIt()
{
    QFETCH(bool, verticalKeys);
    QFETCH(bool, reversedKeys);
    QFETCH(bool, reversedValues);
    QFETCH(double, keyLower);
    QFETCH(int, penWidth);
    QFETCH(bool, handed);

    // A master swept up and down with gaps, its ends exactly on 0 and 1, the
    // values exactly on -0.5 and 0.5 at two samples.
    const int count = 60000;
    QList<double> t, keys, values;
    quint32 noise = 31;
    for (int i = 0; i < count; ++i) {
        noise = noise * 1664525u + 1013904223u;
        const double jitter = double(noise >> 8) / double(1u << 24) - 0.5;
        const double phase = std::fmod(40.0 * i / count, 1.0);
        const double path = std::clamp((phase < 0.5 ? 2.0 * phase : 2.0 - 2.0 * phase) + 0.004 * jitter, 0.0, 1.0);
        t.append(i);
        keys.append(i == 0 ? 0.0 : i == count - 1 ? 1.0 : path);
        values.append(i % 7001 == 500 ? std::nan("") : 0.8 * path - 0.4 + 0.1 * jitter);
    }
    values[1000] = 0.5;
    values[2000] = -0.5;
    keys[3000] = std::nan("");

    QCustomPlot plot;
    plot.setNotAntialiasedElements(QCP::aeAll);
    plot.resize(kWidth, kHeight);
    QCPAxis* keyAxis = verticalKeys ? plot.yAxis : plot.xAxis;
    QCPAxis* valueAxis = verticalKeys ? plot.xAxis : plot.yAxis;
    keyAxis->setRange(keyLower, 1.0);
    keyAxis->setRangeReversed(reversedKeys);
    valueAxis->setRange(-0.5, 0.5);
    valueAxis->setRangeReversed(reversedValues);
    auto* curve = new LineCapture(keyAxis, valueAxis);
    curve->setPen(QPen(Qt::blue, penWidth));
    if (handed) {
        curve->setSamples(t, keys, values, 0, count);
    } else {
        QVector<QCPCurveData> samples;
        for (int i = 0; i < count; ++i)
            samples.append(QCPCurveData(t[i], keys[i], values[i]));
        curve->data()->set(samples, true);
    }
    const QImage picture = plot.toPixmap(kWidth, kHeight).toImage();
    QCOMPARE(curve->draws, 1);
    QVERIFY(curve->stroked.size() > 1000);
    QString where;
    QVERIFY2(sameBits(curve->stroked, curve->expected, &where), qPrintable(where));
    QVERIFY(std::any_of(curve->stroked.cbegin(), curve->stroked.cend(),
                        [](const QPointF& p) { return std::isnan(p.x()) || std::isnan(p.y()); }));
    QVERIFY(inkedPixels(picture) > 0);
}

QTEST_MAIN(TestThinnedCurve)
#include "tst_thinned_curve.moc"
