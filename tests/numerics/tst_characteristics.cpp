/*
 * Checks linear interpolation on a curve, the reduction of a curve to fewer points within a
 * tolerance, and the lookup of bins on an axis of centres. The reader and the bin finder are given
 * a pointer to the caller's list at init and go on using it, so that list must outlive them; two
 * tests edit it between queries to see that the lookup recovers. Both also carry a search position
 * from one query to the next, which is why the query order is part of the test data. The reader
 * also serves as the measuring tool for the reduction tests.
 */
#include "BinFinder.h"
#include "CharacteristicReader.h"
#include "CharacteristicReductor.h"

#include <QTest>

#include <cmath>
#include <cstring>
#include <limits>

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Compares each coordinate within 1e-12, because expected values such as 0.175 have no exact
// binary form.
bool samePoints(const QList<QPointF>& a, const QList<QPointF>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (std::fabs(a[i].x() - b[i].x()) > 1e-12 || std::fabs(a[i].y() - b[i].y()) > 1e-12)
            return false;
    }
    return true;
}
} // namespace

// The _data slots supply rows for the tests of the same name; the two tests on changing lists need
// a sequence of edits and therefore have no table.
class TestCharacteristics : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void readCurve_data();
    void readCurve();
    void readChangingCurve();
    void reduce_data();
    void reduce();
    void reduceEndsWithoutPositiveTolerance_data();
    void reduceEndsWithoutPositiveTolerance();
    void bins_data();
    void bins();
    void binsOfChangingAxis();
};

void TestCharacteristics::readCurve_data()
{
    QTest::addColumn<QList<QPointF>>("curve");
    QTest::addColumn<QList<double>>("queries");
    QTest::addColumn<QList<double>>("expected");
    const QList<QPointF> line{{0, 0}, {10, 100}};
    // Inside the line, 5 gives 50. Queries outside the range take the y of the nearest end, and
    // NaN stays NaN.
    QTest::newRow("clamped line") << line << QList<double>{5, -3, 12, 10, NaN}
                                  << QList<double>{50, 0, 100, 100, NaN};
    // Without points the reader hands the query back unchanged.
    QTest::newRow("empty curve") << QList<QPointF>{} << QList<double>{7, -1} << QList<double>{7, -1};
    // At the repeated x itself the later point wins, giving 20, and 1.5 lies halfway from 20 to
    // 30. Below the range the first point counts, giving 10.
    QTest::newRow("repeated x") << QList<QPointF>{{1, 10}, {1, 20}, {2, 30}} << QList<double>{1, 1.5, 0.5}
                                << QList<double>{20, 25, 10};
    // The queries jump between segments in both directions, so the search has to move backwards as
    // well as forwards. For 2.5 the result is 4 + 0.5 * (9 - 4) = 6.5.
    QTest::newRow("back and forth") << QList<QPointF>{{0, 0}, {1, 1}, {2, 4}, {3, 9}}
                                    << QList<double>{2.5, 0.5, 2.75, 1.5, -1}
                                    << QList<double>{6.5, 0.5, 7.75, 2.5, 0};
}

void TestCharacteristics::readCurve()
{
    QFETCH(QList<QPointF>, curve);
    QFETCH(QList<double>, queries);
    QFETCH(QList<double>, expected);
    // One reader takes all queries, so each search starts where the previous one stopped.
    CharacteristicReader reader;
    reader.init(&curve);
    for (int i = 0; i < queries.size(); ++i) {
        const double value = reader.getValue(queries[i]);
        if (std::isnan(expected[i]))
            QVERIFY(std::isnan(value));
        else
            QCOMPARE(value, expected[i]);
    }
    // A whole list at once, also in place and in two parts (the second part
    // goes on from where the first left the search): the same values, and a
    // NaN of any bits reads as the quiet NaN.
    const double otherNaN = -std::numeric_limits<double>::quiet_NaN();
    // The extra NaN has its sign bit set. In the empty-curve row, where queries come back
    // unchanged, it must still turn into the plain quiet NaN.
    const QList<double> withNaN = queries + QList<double>{otherNaN};
    const QList<double> wanted = expected + QList<double>{NaN};
    // Numbers are compared exactly here, and NaN by its bytes because it never equals itself. A
    // failing QVERIFY2 returns from the lambda only, so the test goes on to the next check.
    const auto check = [&wanted](const QList<double>& values, const char* how) {
        for (int i = 0; i < wanted.size(); ++i) {
            const bool same = std::isnan(wanted[i]) ? std::memcmp(&values[i], &NaN, sizeof NaN) == 0
                                                    : values[i] == wanted[i];
            QVERIFY2(same, qPrintable(QStringLiteral("%1, query %2: %3").arg(how).arg(i).arg(values[i])));
        }
    };
    QList<double> values(withNaN.size());
    CharacteristicReader whole;
    whole.init(&curve);
    whole.getValues(withNaN.constData(), values.data(), withNaN.size());
    check(values, "whole list");
    QList<double> inPlace = withNaN;
    CharacteristicReader parts;
    parts.init(&curve);
    // An odd count puts the extra value in the second part: the three queries of the empty-curve
    // row split into 1 and 2.
    const qsizetype half = inPlace.size() / 2;
    // The same pointer serves as input and output. It stays valid because the list is not resized
    // between the two calls.
    double* samples = inPlace.data();
    parts.getValues(samples, samples, half);
    parts.getValues(samples + half, samples + half, inPlace.size() - half);
    check(inPlace, "in place, in two parts");
}

void TestCharacteristics::readChangingCurve()
{
    // The owner edits the curve between queries: a shorter curve starts the
    // search over instead of reading past its end.
    QList<QPointF> curve{{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}};
    CharacteristicReader reader;
    reader.init(&curve);
    // This leaves the search in the last segment of five points, a position that does not exist in
    // the two-point curve assigned next.
    QCOMPARE(reader.getValue(3.5), 35.0);
    // Assigning to the same list object keeps the address the reader holds, so no new init is
    // needed.
    curve = {{0, 0}, {1, 5}};
    QCOMPARE(reader.getValue(0.5), 2.5);
    QCOMPARE(reader.getValue(3.5), 5.0);
    curve.clear();
    QCOMPARE(reader.getValue(3.5), 3.5);

    // A reader that was never given a curve behaves as with an empty one.
    CharacteristicReader unset;
    QCOMPARE(unset.getValue(2.0), 2.0);
}

void TestCharacteristics::reduce_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("tolerance");
    QTest::addColumn<QList<QPointF>>("expected");
    QList<QPointF> parabola;
    for (int x = 0; x <= 4; ++x)
        parabola.append(QPointF(x, 0.05 * x * x));
    // The middle point is 1 away from the line between the ends, well over 0.1, so it has to stay.
    QTest::newRow("corner kept") << QList<QPointF>{{0, 0}, {1, 1}, {2, 0}} << 0.1
                                 << QList<QPointF>{{0, 0}, {1, 1}, {2, 0}};
    // The line between the ends passes 0.2 above the point at x = 2, which is within 1.0, so one
    // segment is enough. Both ends are lowered by 0.05, a quarter of that distance, to balance the
    // error.
    QTest::newRow("one segment") << parabola << 1.0 << QList<QPointF>{{0, -0.05}, {4, 0.75}};
    // Now 0.2 exceeds the tolerance and the curve splits at x = 2. Each half deviates by 0.05 at
    // most, so the outer ends drop by 0.0125, and the shared point drops by 0.025 from 0.2 to
    // 0.175.
    QTest::newRow("two segments") << parabola << 0.1
                                  << QList<QPointF>{{0, -0.0125}, {2, 0.175}, {4, 0.7875}};
    QTest::newRow("straight line") << QList<QPointF>{{0, 1}, {1, 3}, {2, 5}, {5, 11}} << 0.01
                                   << QList<QPointF>{{0, 1}, {5, 11}};
    QTest::newRow("two points") << QList<QPointF>{{0, 1}, {3, 2}} << 0.5 << QList<QPointF>{{0, 1}, {3, 2}};
    // Fewer than two points cannot form a segment, so the result is empty.
    QTest::newRow("single point") << QList<QPointF>{{1, 1}} << 0.1 << QList<QPointF>{};
    QTest::newRow("no point") << QList<QPointF>{} << 0.1 << QList<QPointF>{};
}

void TestCharacteristics::reduce()
{
    QFETCH(QList<QPointF>, points);
    QFETCH(double, tolerance);
    QFETCH(QList<QPointF>, expected);
    QVERIFY(samePoints(CharacteristicReductor::reduceCharacteristic(points, tolerance), expected));
}

void TestCharacteristics::reduceEndsWithoutPositiveTolerance_data()
{
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<double>("tolerance");
    // At tolerance 0 a curved series keeps splitting, and uneven splits make a long chain. With
    // 200000 points this also tests that the depth and the running time stay bearable.
    QList<QPointF> steep; // split near one end again and again
    for (int i = 0; i < 200000; ++i)
        steep.append(QPointF(i * 1e-3, std::exp(i * 1e-4)));
    QList<QPointF> noisy;
    for (int i = 0; i < 5000; ++i)
        noisy.append(QPointF(i, std::sin(i * 0.37) + 0.001 * (i % 7)));
    QTest::newRow("steep curve, tolerance 0") << steep << 0.0;
    QTest::newRow("noisy curve, negative tolerance") << noisy << -1.0;
    QTest::newRow("repeated x, tolerance 0")
        << QList<QPointF>{{0, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 2}, {2, 2}, {3, 0}} << 0.0;
    // Even a deviation of exactly 0 is greater than a negative tolerance, so the splitting must
    // also end for another reason than the tolerance.
    QTest::newRow("collinear, negative tolerance") << QList<QPointF>{{0, 0}, {1, 1}, {2, 2}, {3, 3}} << -0.5;
    // The line between the ends has no width here, so computing a slope would divide by zero.
    QTest::newRow("all x equal") << QList<QPointF>{{1, 0}, {1, 5}, {1, 2}} << 0.1;
}

void TestCharacteristics::reduceEndsWithoutPositiveTolerance()
{
    // Nothing is lost: every input point lies on the reduced curve.
    QFETCH(QList<QPointF>, points);
    QFETCH(double, tolerance);
    const QList<QPointF> reduced = CharacteristicReductor::reduceCharacteristic(points, tolerance);
    // With no positive tolerance, or no width to fit over, the ends must come back unshifted,
    // unlike in the parabola rows.
    QVERIFY(reduced.size() >= 2);
    QCOMPARE(reduced.first(), points.first());
    QCOMPARE(reduced.last(), points.last());
    // Catches an infinity or NaN from a segment of zero width.
    for (const QPointF& p : reduced)
        QVERIFY(std::isfinite(p.y()));
    CharacteristicReader reader;
    reader.init(&reduced);
    // Starting at 1 keeps i - 1 valid; the first point was compared above. In the row where all x
    // are equal every point is skipped, which leaves only the checks above.
    for (qsizetype i = 1; i < points.size(); ++i) {
        if (points[i].x() == points[i - 1].x() || (i + 1 < points.size() && points[i].x() == points[i + 1].x()))
            continue; // a vertical step has no single value
        // The limit grows with y because the steep curve reaches about 4.8e8, where an absolute
        // 1e-9 is finer than a double can resolve.
        QVERIFY2(std::fabs(reader.getValue(points[i].x()) - points[i].y()) < 1e-9 * (1 + std::fabs(points[i].y())),
                 qPrintable(QString::number(i)));
    }
}

void TestCharacteristics::bins_data()
{
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("bin");
    QTest::addColumn<float>("position");
    // The axis values 0, 10 and 20 are centres, so bin 1 runs from 5 up to 15. The position is the
    // offset from the centre divided by the spacing: (14 - 10) / 10 = 0.4.
    QTest::newRow("inside bin 1") << 14.0 << 1 << 0.4f;
    // 15 belongs to the bin above, seen from its centre: (15 - 20) / 10 = -0.5.
    QTest::newRow("on a boundary: upper bin") << 15.0 << 2 << -0.5f;
    QTest::newRow("last centre") << 20.0 << 2 << 0.0f;
    // Past the outer centres the bin index stays at the end bin while the position becomes
    // infinite, with the sign telling the side.
    QTest::newRow("beyond the last centre") << 22.0 << 2 << float(Inf);
    QTest::newRow("before the first centre") << -1.0 << 0 << float(-Inf);
    QTest::newRow("first bin") << 3.0 << 0 << 0.3f;
    QTest::newRow("below a centre") << 8.0 << 1 << -0.2f;
}

void TestCharacteristics::bins()
{
    QFETCH(double, x);
    QFETCH(int, bin);
    QFETCH(float, position);
    const QList<double> axis{0, 10, 20};
    BinFinder finder;
    // The return value is true for an empty axis and false for a usable one, and recheckBins
    // follows the same rule.
    QVERIFY(!finder.init(&axis));
    // From wherever the previous value left it.
    for (double start : {0.0, 20.0, 10.0}) {
        finder.findBin(start);
        QCOMPARE(finder.findBin(x), bin);
        QCOMPARE(finder.getBinRelativePosition(x), position);
    }
}

void TestCharacteristics::binsOfChangingAxis()
{
    QList<double> axis{0, 10, 20, 30};
    BinFinder finder;
    finder.init(&axis);
    QCOMPARE(finder.findBin(29), 3);
    axis = {0, 10};
    // Called after the owner has changed the axis. The finder stood at bin 3, which is gone, and
    // 29 now falls into the last remaining bin, 1.
    QVERIFY(!finder.recheckBins());
    QCOMPARE(finder.findBin(29), 1);
    axis.clear();
    QVERIFY(finder.recheckBins());
    // An empty axis has no centre to measure from, so the position is NaN.
    QVERIFY(std::isnan(finder.getBinRelativePosition(3)));
    const QList<double> none;
    QVERIFY(finder.init(&none));
}

QTEST_GUILESS_MAIN(TestCharacteristics)
#include "tst_characteristics.moc"
