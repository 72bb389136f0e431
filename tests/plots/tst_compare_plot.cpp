// The comparison plot, its channel-bound axes and the scatter plot built on it.
#include "ChannelSetup.h"
#include "ChannelSetupModel.h"
#include "Colors.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "FittingAxisTicker.h"
#include "Fonts.h"
#include "LogCapture.h"
#include "TrackingLine.h"
#include "VectorChannel.h"
#include "VectorScatterPlot.h"
#include "functions/AbstractRunData.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QDomDocument>
#include <QRubberBand>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

// A recorded run that takes markers.
class MarkedRun : public QObject, public AbstractRunData
{
    Q_OBJECT
public:
    // The run offers no channels and no project values, so these tests take curve data from the
    // QCPCurve itself, and the run serves to record the markers it is given.
    VectorChannel* getChannelByRunKey(const QString&) const override { return nullptr; }
    QVariant getProjectInfoValue(int, const QVariant& defaultValue) const override { return defaultValue; }
    // Markers are kept in the order of the calls, duplicates included. The comparison of whole
    // lists in addingMarkers() depends on this: a second marker at time 0 or a swapped order would
    // fail it.
    void addMarker(double time, const QString& label) override { markers.append({time, label}); }
    QList<std::pair<double, QString>> markers;
};

// A plot whose axis rect is exactly 360 x 260 px.
struct FixedPlot {
    // Fixes the geometry so that pixels convert to known coordinates. The axis rect starts at (20,
    // 10), and with these ranges one unit of x is 360 / 10 = 36 px and one unit of the left axis
    // is 260 / 100 = 2.6 px.
    FixedPlot()
    {
        // Automatic margins have to be off, or the layout would work out its own margins from tick
        // labels and fonts and the rect would differ between machines.
        plot.axisRect()->setAutoMargins(QCP::msNone);
        plot.axisRect()->setMargins(QMargins(20, 10, 20, 30));
        plot.resize(400, 300);
        // The widget is not shown, so resize() alone sends no resize event yet, and QCustomPlot
        // takes its viewport from that event. It is therefore set by hand.
        plot.setViewport(QRect(0, 0, 400, 300));
        plot.xAxis->setRange(0, 10);
        plot.yAxis->setRange(0, 100);
        plot.yAxis2->setRange(0, 50);
        // The axis rect gets its final size during the layout of a replot. Without this one, pixel
        // conversions in the tests would use the geometry from before the margins and viewport
        // were set.
        plot.replot();
    }
    ComparePlot plot;
};

// Adds a curve as the plot expects to find it: the owning run and the channel key are attached as
// dynamic properties. The curve registers itself with the plot of its axes, which owns it, so
// callers don't delete the returned pointer.
QCPCurve* curveOf(ComparePlot& plot, MarkedRun* run, const QString& key, const QVector<double>& keys,
                  const QVector<double>& values)
{
    auto* curve = new QCPCurve(plot.xAxis, plot.yAxis);
    QVector<double> t;
    for (int i = 0; i < keys.size(); ++i)
        t << i;
    // The sample index serves as the curve parameter t. QCPCurve orders its points by t and not by
    // key, so keys may run backwards, as the power curve's 0, 6, 2 in addingMarkers() do.
    curve->setData(t, keys, values);
    curve->setProperty("rundata", QVariant::fromValue(run));
    curve->setProperty("channelKey", key);
    return curve;
}

} // namespace

// Each test builds its own plot, so ranges, curves and bindings don't carry over from one to the
// next. What they share are the global units, colours, fonts and channel setups; a setup changed
// in one test may be met again by a later one that asks for the same key.
class TestComparePlot : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void axesOfTheConstruction();
    void rubberBandZoom_data();
    void rubberBandZoom();
    void keysZoomAndPan();
    void nearestAxis_data();
    void nearestAxis();
    void backgroundPlacement_data();
    void backgroundPlacement();
    void pixmapOfAnySize();
    void ticksOnAShortAxis_data();
    void ticksOnAShortAxis();
    void markers();
    void addingMarkers_data();
    void addingMarkers();
    void axisFollowsItsSetup();
    void axisXml_data();
    void axisXml();
    void scatterPlot();
};

// Qt Test runs this once before the first test. The tests look up units by name and compare fonts
// and colours with these globals, so they have to be filled by then.
void TestComparePlot::initTestCase()
{
    theUnits.init();
    theColors.init();
    theFonts.init();
}

void TestComparePlot::axesOfTheConstruction()
{
    ComparePlot plot;
    QCOMPARE(plot.plotAxisFromQcpAxis(plot.yAxis), PlotAxis_left);
    QCOMPARE(plot.plotAxisFromQcpAxis(plot.yAxis2), PlotAxis_right);
    QCOMPARE(plot.plotAxisFromQcpAxis(plot.xAxis), PlotAxis_bottom);
    QCOMPARE(plot.plotAxisFromQcpAxis(plot.leftOuterAxis), PlotAxis_leftOuter);
    QCOMPARE(plot.plotAxisFromQcpAxis(plot.rightOuterAxis), PlotAxis_rightOuter);
    // The top axis has no place among the plot's own axes, so the lookup answers with
    // PlotAxis_none and not with a neighbour.
    QCOMPARE(plot.plotAxisFromQcpAxis(plot.xAxis2), PlotAxis_none);
    QCOMPARE(plot.axes[PlotAxis_left]->axisKey, QStringLiteral("left_inner"));
    // The arrows are padded to three characters, one arrow with two spaces or two arrows with one.
    // The trailing spaces are part of the expected text.
    QCOMPARE(plot.axes[PlotAxis_right]->axisArrow, QStringLiteral("→  "));
    QCOMPARE(plot.axes[PlotAxis_leftOuter]->axisArrow, QStringLiteral("←← "));
    QCOMPARE(plot.axes[PlotAxis_rightOuter]->axisDisplayName, QStringLiteral("right outer"));
    // Value axes show only once a setup is bound; the bottom one always.
    QVERIFY(!plot.yAxis->visible());
    QVERIFY(!plot.leftOuterAxis->visible());
    QVERIFY(plot.xAxis->visible());
    // QCustomPlot puts new items and plottables on the current layer, so after construction
    // anything added without naming a layer lands on this one.
    QCOMPARE(plot.currentLayer()->name(), QStringLiteral("background"));
    // The cast to the base type gives both sides the same pointer type and applies any offset of
    // the base within ComparePlot.
    QCOMPARE(plot.trackingLine->comparePlot, static_cast<PlotValueLabeler*>(&plot));
    QVERIFY(!plot.xAxis->subTicks());
    QCOMPARE(plot.yAxis->labelFont(), theFonts.normalFont);
}

// The size is the way from press to release. A band covers both end pixels, so an offset of 2
// makes 3 px and an offset of 1 makes 2 px. The two small rows thus sit on either side of the
// limit: 3 px zooms, and 2 px in one direction doesn't, however long the other side is.
void TestComparePlot::rubberBandZoom_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QPoint>("size");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<bool>("zooms");
    QTest::newRow("plain drag") << Qt::KeyboardModifiers() << QPoint(100, 80) << false << true;
    QTest::newRow("3 x 3 px") << Qt::KeyboardModifiers() << QPoint(2, 2) << false << true;
    QTest::newRow("2 px wide") << Qt::KeyboardModifiers() << QPoint(1, 50) << false << false;
    QTest::newRow("Shift held") << Qt::KeyboardModifiers(Qt::ShiftModifier) << QPoint(100, 80) << false << false;
    QTest::newRow("Control held") << Qt::KeyboardModifiers(Qt::ControlModifier) << QPoint(100, 80) << false
                                  << false;
    QTest::newRow("right press cancels") << Qt::KeyboardModifiers() << QPoint(100, 80) << true << false;
}

void TestComparePlot::rubberBandZoom()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QPoint, size);
    QFETCH(bool, cancel);
    QFETCH(bool, zooms);
    FixedPlot fixed;
    ComparePlot& plot = fixed.plot;
    // Without the library's own drag, so that only the band moves the ranges.
    plot.setInteractions({});
    const QPoint origin(100, 60);
    const QPoint corner = origin + size;
    // The events are built by hand and passed straight to the slots, so the test needs neither a
    // visible window nor a real pointer.
    QMouseEvent press(QEvent::MouseButtonPress, origin, plot.mapToGlobal(origin), Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    plot.slot_mousePress(&press);
    // No button causes a move, so the button is NoButton while the held ones still list the left.
    // The release further down is the reverse: it names the left button, which is no longer among
    // those held.
    QMouseEvent move(QEvent::MouseMove, corner, plot.mapToGlobal(corner), Qt::NoButton, Qt::LeftButton, modifiers);
    plot.slot_mouseMove(&move);
    // The right button goes down while the left is still held. The left release that follows must
    // then find no drag to finish and leave the ranges as they were.
    if (cancel) {
        QMouseEvent right(QEvent::MouseButtonPress, corner, plot.mapToGlobal(corner), Qt::RightButton,
                          Qt::LeftButton | Qt::RightButton, modifiers);
        plot.slot_mousePress(&right);
    }
    // The corners are converted before the release, because the zoom changes the ranges and the
    // same pixels would afterwards give other coordinates. For the plain drag from (100, 60) to
    // (200, 140), x runs from 80 / 36 = 2.22 to 180 / 36 = 5.
    const double left = plot.xAxis->pixelToCoord(origin.x());
    const double right = plot.xAxis->pixelToCoord(corner.x());
    // Pixels count downwards and values upwards, so the upper edge of the band becomes the upper
    // end of the range.
    const double top = plot.yAxis->pixelToCoord(origin.y());
    const double bottom = plot.yAxis->pixelToCoord(corner.y());
    QMouseEvent release(QEvent::MouseButtonRelease, corner, plot.mapToGlobal(corner), Qt::LeftButton, Qt::NoButton,
                        modifiers);
    plot.slot_mouseRelease(&release);
    // The plot is never shown, so isVisible() would be false for any child of it, even with the
    // band up. isHidden() reflects the widget's own show and hide.
    QVERIFY(plot.rubberBand->isHidden());
    if (zooms) {
        QVERIFY(std::abs(plot.xAxis->range().lower - left) < 1e-9);
        QVERIFY(std::abs(plot.xAxis->range().upper - right) < 1e-9);
        QVERIFY(std::abs(plot.yAxis->range().upper - top) < 1e-9);
        QVERIFY(std::abs(plot.yAxis->range().lower - bottom) < 1e-9);
    } else {
        QCOMPARE(plot.xAxis->range(), QCPRange(0, 10));
        QCOMPARE(plot.yAxis->range(), QCPRange(0, 100));
    }
}

void TestComparePlot::keysZoomAndPan()
{
    FixedPlot fixed;
    ComparePlot& plot = fixed.plot;
    plot.leftOuterAxis->setRange(0, 1);
    QTest::keyClick(&plot, Qt::Key_Plus);
    QCOMPARE(plot.xAxis->range(), QCPRange(2.5, 7.5));
    QCOMPARE(plot.yAxis->range(), QCPRange(25, 75));
    QCOMPARE(plot.leftOuterAxis->range(), QCPRange(0, 1));
    QTest::keyClick(&plot, Qt::Key_Minus);
    QCOMPARE(plot.xAxis->range(), QCPRange(0, 10));
    QTest::keyClick(&plot, Qt::Key_Up);
    QCOMPARE(plot.yAxis->range(), QCPRange(10, 110));
    QCOMPARE(plot.yAxis2->range(), QCPRange(5, 55));
    QTest::keyClick(&plot, Qt::Key_Left);
    QCOMPARE(plot.xAxis->range(), QCPRange(-1, 9));
    QCOMPARE(plot.leftOuterAxis->range(), QCPRange(0, 1));
}

// The last two rows are ties in the 400 x 300 px widget: (200, 100) is 200 px from its left, right
// and bottom edges, and (5, 295) is 5 px from the left and the bottom. The left axis wins both.
void TestComparePlot::nearestAxis_data()
{
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<int>("axis");
    QTest::newRow("left edge") << QPoint(10, 150) << int(PlotAxis_left);
    QTest::newRow("right edge") << QPoint(390, 150) << int(PlotAxis_right);
    QTest::newRow("bottom edge") << QPoint(200, 295) << int(PlotAxis_bottom);
    QTest::newRow("as near to both sides goes left") << QPoint(200, 100) << int(PlotAxis_left);
    QTest::newRow("bottom as near as the left") << QPoint(5, 295) << int(PlotAxis_left);
}

void TestComparePlot::nearestAxis()
{
    QFETCH(QPoint, pos);
    QFETCH(int, axis);
    FixedPlot fixed;
    // This compares pointers, so the answer has to be the plot's own axis object.
    QCOMPARE(fixed.plot.getNearestAxis(pos), fixed.plot.axes[axis]);
}

// A scale of 100 fits the 200 x 100 picture into the 360 px wide rect as 360 x 180. Half of that
// is 180 x 90, which leaves 180 px across and 170 px down, split evenly into the offset (90, 85).
// Doubled it is 720 x 360, which overhangs by 100 px in height, hence -50 at the top.
void TestComparePlot::backgroundPlacement_data()
{
    QTest::addColumn<int>("scale");
    QTest::addColumn<int>("xPosition");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("half size, centred") << 50 << 50 << QSize(180, 90) << QPoint(90, 85);
    // Larger than the rect at 0 %: its right edge on the rect's right edge.
    QTest::newRow("double size, left") << 200 << 0 << QSize(720, 360) << QPoint(-360, -50);
}

void TestComparePlot::backgroundPlacement()
{
    QFETCH(int, scale);
    QFETCH(int, xPosition);
    QFETCH(QSize, size);
    QFETCH(QPoint, offset);
    FixedPlot fixed;
    ComparePlot& plot = fixed.plot;
    const QRect rect = plot.axisRect()->rect();
    QCOMPARE(rect.size(), QSize(360, 260));
    QPixmap picture(200, 100);
    picture.fill(Qt::darkCyan);
    EnhancedPixmap background;
    background.fromQPixmap(picture);
    background.scale = scale;
    background.xPosition = xPosition;
    plot.slot_setEnhancedBackground(background);
    QVERIFY(plot.backgroundItem->visible());
    QCOMPARE(plot.backgroundItem->pixmap().size(), size);
    QCOMPARE(plot.backgroundItem->topLeft->pixelPosition().toPoint(), rect.topLeft() + offset);
    // QRect::right() is the last pixel inside, so one is added to get the edge. The picture starts
    // at 20 - 360 = -340 and ends at -340 + 720 = 380, and the rect's last pixel is 379.
    if (xPosition == 0)
        QCOMPARE(int(plot.backgroundItem->topLeft->pixelPosition().x()) + size.width(), rect.right() + 1);

    // An empty picture takes the background away again by hiding the item.
    plot.slot_setEnhancedBackground(EnhancedPixmap());
    QVERIFY(!plot.backgroundItem->visible());
}

void TestComparePlot::pixmapOfAnySize()
{
    ComparePlot plot;
    plot.resize(300, 200);
    const QRect viewport = plot.viewport();
    // A width and height of 0 stand for the widget's own size, here 300 x 200, which the factor 2
    // turns into 600 x 400.
    QCOMPARE(plot.toPixmapEnhanced(0, 0, 2).size(), QSize(600, 400));
    QCOMPARE(plot.toPixmapEnhanced(150, 100, 1).size(), QSize(150, 100));
    // Rendering at another size must leave the plot on screen with the viewport it had before.
    QCOMPARE(plot.viewport(), viewport);
}

void TestComparePlot::ticksOnAShortAxis_data()
{
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    QTest::addColumn<int>("width"); // of the axis, px
    QTest::newRow("0 to 1, wide") << 0.0 << 1.0 << 300;
    QTest::newRow("0 to 1, narrow") << 0.0 << 1.0 << 60;
    QTest::newRow("0 to 1000, too narrow for two") << 0.0 << 1000.0 << 30;
    // A level channel whose values differ in their last bits only: its
    // range lies far from 0 for its size, where a count of steps from 0
    // no longer grows by one.
    for (int width : {60, 30, 15})
        QTest::addRow("1500 and the next value, %d px", width) << 1500.0 << std::nextafter(1500.0, 2000.0) << width;
    // Doubles near 1e17 are 16 apart, so this range is six such steps and holds seven
    // representable values. A tick step below 16 could not be told apart from standing still.
    for (int width : {40, 15})
        QTest::addRow("1e17, 100 wide, %d px", width) << 1e17 << 1e17 + 96.0 << width;
}

// However short the axis and wherever its range lies, its ticker gives a
// tick inside the range (on a narrow axis, the range of a level channel whose
// values differ in their last bits made the ticker step on for ever).
void TestComparePlot::ticksOnAShortAxis()
{
    QFETCH(double, lower);
    QFETCH(double, upper);
    QFETCH(int, width);
    QCustomPlot plot;
    plot.axisRect()->setAutoMargins(QCP::msNone);
    // The right margin takes up whatever the wanted width leaves of the 400 px, which makes the
    // axis rect exactly that wide.
    plot.axisRect()->setMargins(QMargins(20, 10, 400 - 20 - width, 30));
    plot.setViewport(QRect(0, 0, 400, 300));
    QSharedPointer<FittingAxisTicker> ticker(new FittingAxisTicker);
    ticker->setAxis(plot.xAxis);
    plot.xAxis->setTicker(ticker);
    plot.xAxis->setRange(lower, upper);
    // The ticks are made for the layout before: the first replot lays out.
    plot.replot();
    plot.replot();
    // Guards the premise of the test: had the layout not taken the margins, the ticks would belong
    // to an axis of another length.
    QCOMPARE(plot.axisRect()->width(), width);
    const QList<double> ticks = plot.xAxis->tickVector();
    // Both ends count as inside. Between 1500 and the next double there is no other value, so in
    // those rows a tick has to fall exactly on one of the two ends.
    QVERIFY2(std::any_of(ticks.cbegin(), ticks.cend(), [&](double tick) { return tick >= lower && tick <= upper; }),
             qPrintable(plot.xAxis->tickVectorLabels().join(QLatin1Char(' '))));
}

void TestComparePlot::markers()
{
    FixedPlot fixed;
    ComparePlot& plot = fixed.plot;
    MarkedRun run;
    // The values are ten times the keys, so one expected key below checks both the line's position
    // and the label's.
    QCPCurve* curve = curveOf(plot, &run, QStringLiteral("engine_speed_ω"), {1, 2, 3, 4, 5}, {10, 20, 30, 40, 50});
    const struct {
        double time;
        double key;
    } cases[] = {{2.0, 2}, {2.5, 3}, {-1, 1}, {9, 5}, {0, 1}};
    // Times outside the curve are held to its ends: -1 gives the first point, key 1, and 9 gives
    // the last, key 5.
    for (const auto& entry : cases) {
        const auto marker = plot.createMarker(curve, entry.time);
        QVERIFY(marker.first && marker.second);
        QCOMPARE(marker.first->position->key(), entry.key);
        QCOMPARE(marker.second->position->value(), entry.key * 10);
    }
    QCPCurve* empty = curveOf(plot, &run, QStringLiteral("none"), {}, {});
    // A curve without points has nothing to mark, and the caller is told so by a null pointer.
    QCOMPARE(plot.createMarker(empty, 1).first, nullptr);

    // Near the bottom of the axis the label stands above its point; midway and
    // above it hangs below.
    auto* low = new QCPItemText(&plot);
    low->position->setAxes(plot.xAxis, plot.yAxis);
    low->position->setCoords(5, 10);
    auto* middle = new QCPItemText(&plot);
    middle->position->setAxes(plot.xAxis, plot.yAxis);
    middle->position->setCoords(5, 50);
    plot.updateMarkerLabelPositions();
    // The alignment names the side of the text that sits on its point, so a bottom alignment puts
    // the text above it. The 5 px of padding are on that same side and keep the letters clear of
    // the point.
    QCOMPARE(low->positionAlignment(), Qt::AlignBottom | Qt::AlignHCenter);
    QCOMPARE(low->padding(), QMargins(0, 0, 0, 5));
    QCOMPARE(middle->positionAlignment(), Qt::AlignTop | Qt::AlignHCenter);
    QCOMPARE(middle->padding(), QMargins(0, 5, 0, 0));
}

// The label is the channel key when a single channel is marked and empty when the marker is meant
// for all channels.
void TestComparePlot::addingMarkers_data()
{
    QTest::addColumn<int>("runs");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("firstMarkers");
    QTest::addColumn<int>("secondMarkers");
    QTest::addColumn<QString>("label");
    QTest::newRow("single run, all channels") << 0 << 0 << 1 << 0 << QString();
    // The nearest crossing is the power curve's second segment.
    QTest::newRow("single run, single channel") << 0 << 1 << 1 << 0 << QStringLiteral("engine_power_P");
    // The first run's curves cross at its samples 0 (both curves: one
    // marker) and 1; the second run's at its sample 0.
    QTest::newRow("all runs") << 1 << 0 << 2 << 1 << QString();
}

void TestComparePlot::addingMarkers()
{
    QFETCH(int, runs);
    QFETCH(int, channels);
    QFETCH(int, firstMarkers);
    QFETCH(int, secondMarkers);
    QFETCH(QString, label);
    FixedPlot fixed;
    ComparePlot& plot = fixed.plot;
    MarkedRun first;
    MarkedRun second;
    curveOf(plot, &first, QStringLiteral("engine_speed_ω"), {0, 4, 8}, {20, 40, 60});
    curveOf(plot, &first, QStringLiteral("engine_power_P"), {0, 6, 2}, {30, 50, 70});
    curveOf(plot, &second, QStringLiteral("engine_speed_ω"), {0, 8}, {80, 90});
    // The click is at x = 3, value 41. The vertical line there crosses the speed curve once and
    // the power curve twice, since its keys turn back from 6 to 2. The samples those segments
    // start at have the values 20, 30 and 50; of these 50 is nearest to 41, which fits the time
    // 1.0 expected for a single run.
    const QPoint click(int(plot.xAxis->coordToPixel(3)), int(plot.yAxis->coordToPixel(41)));
    plot.addMarkerAction(click, static_cast<ComparePlot::AddMarkerModeRuns>(runs),
                         static_cast<ComparePlot::AddMarkerModeChannels>(channels));
    QCOMPARE(first.markers.size(), firstMarkers);
    QCOMPARE(second.markers.size(), secondMarkers);
    QCOMPARE(first.markers.first().second, label);
    if (runs == 0)
        QCOMPARE(first.markers.first().first, 1.0);
    else
        QVERIFY(first.markers == (QList<std::pair<double, QString>> {{0.0, QString()}, {1.0, QString()}}));
    // Outside the axis rect nothing is marked.
    plot.addMarkerAction(QPoint(2, click.y()), ComparePlot::AddMarkerModeRuns_all,
                         ComparePlot::AddMarkerModeChannels_all);
    // The x of 2 px lies in the 20 px left margin, so even the mode that marks everything adds
    // nothing.
    QCOMPARE(first.markers.size(), firstMarkers);
}

void TestComparePlot::axisFollowsItsSetup()
{
    FixedPlot fixed;
    ComparePlot& plot = fixed.plot;
    ComparePlotAxis* axis = plot.axes[PlotAxis_left];
    ChannelSetup* setup = theVectorChannelSetupModel.getSetup(QStringLiteral("dyno_speed_v"),
                                                             QStringLiteral("Road speed"), Quantity::Speed, nullptr);
    setup->unit = theUnits.getUnitByQuantityAndName(Quantity::Speed, QStringLiteral("km/h"));
    setup->decimals = -2;
    // Limits are stored in the base unit and drawn in the display unit: 69.444 m/s times 3.6 is
    // the 249.9984 km/h checked below. An infinite limit means there is none, and its line stays
    // hidden.
    setup->warningHigh = 69.444;
    setup->alarmHigh = std::numeric_limits<double>::infinity();
    QSignalSpy saves(axis, &ComparePlotAxis::signal_requestSettingsSave);
    axis->setChannelSetup(setup);
    QCOMPARE(saves.count(), 1);
    QVERIFY(plot.yAxis->visible());
    QCOMPARE(plot.yAxis->label(), QStringLiteral("Road speed [km/h]"));
    // Negative decimals select the exponent format with that many digits, so -2 gives precision 2.
    // Zero isn't tried here; the positive 3 further down gives the plain "f" format.
    QCOMPARE(plot.yAxis->numberFormat(), QStringLiteral("ebc"));
    QCOMPARE(plot.yAxis->numberPrecision(), 2);
    QVERIFY(axis->hasSimpleTicker());
    QVERIFY(axis->warningHighLine->visible());
    QVERIFY(!axis->alarmHighLine->visible());
    QVERIFY(std::abs(axis->warningHighLine->start->coords().y() - 249.9984) < 1e-9);
    QVERIFY(plot.yAxis->grid()->visible());
    QCOMPARE(plot.getValueLabel(plot.yAxis, 250.0), setup->getLabelString(250.0));

    setup->decimals = 3;
    // Assigning the fields tells nobody. The axis takes over the new decimals on this signal.
    Q_EMIT setup->signal_setupChanged();
    QCOMPARE(plot.yAxis->numberFormat(), QStringLiteral("f"));
    QCOMPARE(plot.yAxis->numberPrecision(), 3);

    // Fixed range 0 .. 10 (display units): from zero or not, that range.
    setup->autorangeMin = setup->autorangeMax = false;
    setup->rangeMin = 0;
    setup->rangeMax = 10 / 3.6;
    // With automatic ranging off at both ends, the range 3..7 passed in gives way to the
    // configured one: 10 / 3.6 in the base unit comes out as 10 km/h.
    axis->setConfiguredRange(3, 7, true);
    QVERIFY(std::abs(plot.yAxis->range().upper - 10) < 1e-9);
    QCOMPARE(plot.yAxis->range().lower, 0.0);

    // A clock-time channel gets hours, minutes and seconds.
    ChannelSetup clock;
    clock.quantity = Quantity::ClockTime;
    // This setup is a local declared after the plot and is destroyed before it, so the axis is
    // bound to another one before the test ends.
    axis->setChannelSetup(&clock);
    QCOMPARE(plot.yAxis->ticker(), QSharedPointer<QCPAxisTicker>(axis->clockTicker));
    QVERIFY(!axis->hasSimpleTicker());
    QCOMPARE(axis->clockTicker->dateTimeFormat(), QStringLiteral("HH:mm:ss"));

    // Unbound: hidden, without lines or grid.
    axis->setChannelSetup(nullptr);
    QVERIFY(!plot.yAxis->visible());
    QVERIFY(!axis->warningHighLine->visible());
    QVERIFY(!plot.yAxis->grid()->visible());

    // Red while no run holds the channel, the found colour otherwise.
    axis->setColor_placeholder();
    QCOMPARE(plot.yAxis->labelColor(), QColor(Qt::red));
    QCOMPARE(plot.yAxis->basePen().color(), QColor(Qt::red));
    axis->setChannelSetup(setup);
    axis->setColor_found();
    QCOMPARE(plot.yAxis->tickLabelColor(), QColor(Qt::black));
}

// Stored numbers are brought into range on reading: 500 bins become 200, 0 bins become 1, and a
// million ticks become maxTickCount. Missing attributes give 1 bin, no grid and 5 ticks. An empty
// channel key binds no setup, but the grid choice stored with it is kept.
void TestComparePlot::axisXml_data()
{
    QTest::addColumn<QString>("attributes");
    QTest::addColumn<int>("binCount");
    QTest::addColumn<bool>("gridChoice");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<int>("tickCount");
    QTest::newRow("too many bins") << R"(channelKey="engine_speed_ω" binCount="500" showGrid="1")" << 200 << true
                                   << true << 5;
    QTest::newRow("no bins") << R"(channelKey="engine_speed_ω" binCount="0" showGrid="0")" << 1 << false << true << 5;
    QTest::newRow("nothing stored") << QString() << 1 << false << false << 5;
    QTest::newRow("grid without channel") << R"(channelKey="" showGrid="1" binCount="12")" << 12 << true << false
                                          << 5;
    // A hint no operator can give (the editor takes 1 to 100): each tick
    // count from it down was tried on the axis, a million ticks at first.
    QTest::newRow("too many ticks") << R"(channelKey="engine_speed_ω" tickCount="1000000")" << 1 << false << true
                                    << ComparePlotAxis::maxTickCount;
    QTest::newRow("ticks given") << R"(channelKey="engine_speed_ω" tickCount="12")" << 1 << false << true << 12;
}

void TestComparePlot::axisXml()
{
    QFETCH(QString, attributes);
    QFETCH(int, binCount);
    QFETCH(bool, gridChoice);
    QFETCH(bool, bound);
    QFETCH(int, tickCount);
    FixedPlot fixed;
    ComparePlot& plot = fixed.plot;
    ComparePlotAxis* axis = plot.axes[PlotAxis_right];
    QDomDocument document;
    QVERIFY(document.setContent(QStringLiteral("<right_inner %1/>").arg(attributes)));
    const QDomElement element = document.documentElement();
    axis->parseDomElement(&element);
    // Drawn with its ticks fitted to the axis.
    plot.replot();
    // An axis without a setup is hidden, yet it has to get ticks too; this runs for the unbound
    // rows as well.
    QVERIFY(!plot.yAxis2->tickVector().isEmpty());
    QCOMPARE(axis->binCount, binCount);
    QCOMPARE(axis->gridEnabled, gridChoice);
    QCOMPARE(axis->channelSetup != nullptr, bound);
    // The grid shows only while a setup is bound.
    QCOMPARE(plot.yAxis2->grid()->visible(), gridChoice && bound);

    QDomElement written = document.createElement(QStringLiteral("written"));
    axis->writeToDomElement(&written);
    QCOMPARE(written.attribute(QStringLiteral("channelKey")), bound ? QStringLiteral("engine_speed_ω") : QString());
    // attribute() returns an empty string for a missing attribute as well, so the comparison above
    // can't tell an unbound axis written with an empty key from one not written at all.
    QVERIFY(written.hasAttribute(QStringLiteral("channelKey")));
    QCOMPARE(written.attribute(QStringLiteral("binCount")).toInt(), binCount);
    QCOMPARE(written.attribute(QStringLiteral("showGrid")), gridChoice ? QStringLiteral("1") : QStringLiteral("0"));
    QCOMPARE(written.attribute(QStringLiteral("tickCount")).toInt(), tickCount);
}

void TestComparePlot::scatterPlot()
{
    VectorScatterPlot plot;
    QVERIFY(!plot.yAxis->visible());
    const QList<double> x = {0, 1, 2, 1};
    const QList<double> y = {-2, 5, 0, 3};
    plot.setData(PlotAxis_right, QStringLiteral("Model [kW]"), &x, &y);
    QVERIFY(plot.yAxis2->visible());
    QCOMPARE(plot.yAxis2->label(), QStringLiteral("Model [kW]"));
    QCOMPARE(plot.yAxis2->labelColor(), QColor(Qt::red));
    QCOMPARE(plot.curves[PlotAxis_right]->pen().color(), QColor(Qt::red));
    QCOMPARE(plot.curves[PlotAxis_right]->dataCount(), 4);
    // The value range is fitted exactly to the data, -2 to 5, without a margin.
    QCOMPARE(plot.yAxis2->range(), QCPRange(-2, 5));
    plot.clearData(PlotAxis_right);
    QCOMPARE(plot.curves[PlotAxis_right]->dataCount(), 0);
    // Clearing removes the points but keeps the range, so the axis doesn't jump while there is
    // nothing to show.
    QCOMPARE(plot.yAxis2->range(), QCPRange(-2, 5));

    const QList<double> ys = {0, 10};
    plot.setData(PlotAxis_left, QStringLiteral("Measured [kW]"), &x, &ys);
    // Gives the common range a known input on the right. The result is the union of both sides:
    // 0..10 and -2..5 become -2..10 on each axis.
    plot.yAxis2->setRange(-2, 5);
    plot.setCommonLeftRightRange();
    QCOMPARE(plot.yAxis->range(), QCPRange(-2, 10));
    QCOMPARE(plot.yAxis2->range(), QCPRange(-2, 10));
    QCOMPARE(plot.curves[PlotAxis_left]->pen().color(), QColor(Qt::green));
    plot.setXLabel(QStringLiteral("Speed [km/h]"));
    QCOMPARE(plot.xAxis->label(), QStringLiteral("Speed [km/h]"));

    // Channels of two runs: drawn all the same, the mismatch logged.
    LogCapture log;
    // The two time channels are alike in content but separate objects, and each value channel
    // refers to its own. They are declared first so that they outlive the channels pointing at
    // them.
    VectorChannel timeA(100, QString(), QStringLiteral("Time"), Quantity::Time, 3, nullptr);
    VectorChannel timeB(100, QString(), QStringLiteral("Time"), Quantity::Time, 3, nullptr);
    VectorChannel speed(100, QString(), QStringLiteral("Speed"), Quantity::Speed, 3, &timeA);
    VectorChannel loss(100, QString(), QStringLiteral("Loss"), Quantity::Power, 3, &timeB);
    *speed.getRawData() = {1, 2, 3};
    *loss.getRawData() = {10, 20, 40};
    // The first channel supplies the x values and the second the left axis, and both labels come
    // from the channels. The capture has to exist before this call to receive the message.
    plot.setAxisChannels(&speed, &loss);
    QCOMPARE(log.count(QStringLiteral("scatter plot different time vectors")), 1);
    QCOMPARE(plot.curves[PlotAxis_left]->dataCount(), 3);
    QCOMPARE(plot.yAxis->label(), loss.getNameWithUnit());
    QCOMPARE(plot.xAxis->label(), speed.getNameWithUnit());
}

QTEST_MAIN(TestComparePlot)
#include "tst_compare_plot.moc"
