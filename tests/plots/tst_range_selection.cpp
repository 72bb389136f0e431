// The range selection plot: drags kept inside the data and announced once,
// the time axis kept inside the data, the scroll bar, and a run's speeds and
// stored selection.
#include "ChannelSetup.h"
#include "RangeSelectionPlot.h"
#include "TrackingLine.h"
#include "VectorChannel.h"
#include "functions/AbstractRunData.h"
#include "lib/Units.h"

#include <QRubberBand>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <qcustomplot.h>

#include <limits>
#include <memory>

namespace {

// Evenly spaced values with both ends included, so the step is the span over count - 1: ramp(10,
// 70, 601) steps by 0.1 and has 40 at index 300. The count must be at least 2, as 1 would divide
// zero by zero.
QList<double> ramp(double from, double to, int count)
{
    QList<double> values;
    for (int i = 0; i < count; ++i)
        values << from + (to - from) * i / (count - 1);
    return values;
}

// A recorded run with its speeds, stored selection and peak engine speed.
class Run : public AbstractRunData
{
public:
    VectorChannel* getChannelByRunKey(const QString&) const override { return nullptr; }
    QVariant getProjectInfoValue(int, const QVariant& defaultValue) const override { return defaultValue; }
    // Only instance 0 of the two speeds can exist. Any other request gives null, and so does a
    // speed the test hasn't set.
    VectorChannel* getVectorChannel(ChannelId id, int instance) const override
    {
        if (instance != 0)
            return nullptr;
        return id == ChannelId_engineSpeed ? engineSpeed : id == ChannelId_dynoSpeed ? roadSpeed : nullptr;
    }
    std::pair<double, double> getSelection() const override { return selection; }
    // The peak is reported only when one is set; otherwise the caller gets its own default back,
    // as for a field the run doesn't know.
    QVariant getRunInfoValue(int field, const QVariant& defaultValue) const override
    {
        return field == AbstractRunData::peakEngineSpeedField && peakEngineSpeed ? QVariant(*peakEngineSpeed) : defaultValue;
    }
    // The channels are borrowed: the test owns them and must keep them alive as long as the run.
    VectorChannel* engineSpeed = nullptr;
    VectorChannel* roadSpeed = nullptr;
    std::pair<double, double> selection {0, 0};
    // Null stands for a run without a peak, which differs from a peak of 0.
    std::unique_ptr<double> peakEngineSpeed;
};

// A plot in a window of known size, for the tests that need it on screen. Tests that send mouse
// events must also wait until the window is exposed.
struct Shown {
    Shown()
    {
        plot.resize(600, 400);
        plot.show();
    }
    RangeSelectionPlot plot;
};

// The widget position of a time, at mid-height of the axis rect. It goes by the current x range,
// so it holds only while the view stays put. Cutting to whole pixels can put it up to a pixel
// early, which the tolerances of the drag test allow for.
QPoint atTime(RangeSelectionPlot& plot, double seconds)
{
    const QRect rect = plot.customPlot->axisRect()->rect();
    return QPoint(int(plot.customPlot->xAxis->coordToPixel(seconds)), rect.center().y());
}

} // namespace

class TestRangeSelection : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { theUnits.init(); }
    // Qt Test calls the function ending in _data first, then runs the test of the same name once
    // for each row.
    void dragIsKeptInsideTheData_data();
    void dragIsKeptInsideTheData();
    void timeAxisStaysInsideTheData();
    void scrollBar();
    void axisRanges_data();
    void axisRanges();
    void noKeysClearsTheAxis();
    void runSpeedsAndSelection();
    void titleAndLabels();
};

// A positive column is a pixel and a negative one a time, so -40 means 40 s. The anchor is the
// time expected for the press and the other the time expected for the release, both after clipping
// to the data.
void TestRangeSelection::dragIsKeptInsideTheData_data()
{
    QTest::addColumn<int>("fromX");
    QTest::addColumn<int>("toX");
    QTest::addColumn<double>("anchor");
    QTest::addColumn<double>("other");
    // Pixels 2 and 598 lie beyond the axis rect on either side. The drag goes
    // in many small steps, as a hand moves a mouse, and the view stays put,
    // so both ends are where the drag began and ended.
    QTest::newRow("from before the data to after it") << 2 << 598 << 10.0 << 70.0;
    QTest::newRow("right to left") << 598 << 2 << 70.0 << 10.0;
    // The press at 40 s is kept as it is, while the release at pixel 598 is past the end and
    // becomes 70.
    QTest::newRow("from inside to after the data") << -40 << 598 << 40.0 << 70.0;
    QTest::newRow("inside the data") << -25 << -50 << 25.0 << 50.0;
    QTest::newRow("inside, right to left") << -55 << -20 << 55.0 << 20.0;
}

void TestRangeSelection::dragIsKeptInsideTheData()
{
    QFETCH(int, fromX);
    QFETCH(int, toX);
    QFETCH(double, anchor);
    QFETCH(double, other);
    Shown shown;
    RangeSelectionPlot& plot = shown.plot;
    QVERIFY(QTest::qWaitForWindowExposed(&plot));
    // The data begins at 10 rather than 0, so clipping to the data can't be mistaken for clipping
    // to zero.
    const QList<double> keys = ramp(10, 70, 601);
    const QList<double> values = ramp(0, 700, 601);
    plot.setData(PlotAxis_left, QStringLiteral("Engine speed [RPM]"), &keys, &values, 0);
    // Brings the layout and the scales up to date before times are turned into pixels below.
    plot.customPlot->replot();
    QCOMPARE(plot.dataMin, 10.0);
    QCOMPARE(plot.dataMax, 70.0);

    // Negative columns stand for times inside the data.
    const int y = plot.customPlot->axisRect()->rect().center().y();
    const QPoint from = fromX < 0 ? atTime(plot, -fromX) : QPoint(fromX, y);
    const QPoint to = toX < 0 ? atTime(plot, -toX) : QPoint(toX, y);
    QSignalSpy selections(&plot, &RangeSelectionPlot::signal_newSelection);
    const QCPRange view = plot.customPlot->xAxis->range();
    QTest::mousePress(plot.customPlot, Qt::LeftButton, {}, from);
    // Step 20 lands exactly on the release point, so the last move and the release agree.
    for (int step = 1; step <= 20; ++step)
        QTest::mouseMove(plot.customPlot, from + (to - from) * step / 20);
    // Moving announces nothing and doesn't pan the view. The single announcement comes with the
    // release.
    QCOMPARE(selections.count(), 0);
    QCOMPARE(plot.customPlot->xAxis->range(), view);
    QTest::mouseRelease(plot.customPlot, Qt::LeftButton, {}, to);
    QCOMPARE(selections.count(), 1);
    const double start = selections.first().at(0).toDouble();
    const double end = selections.first().at(1).toDouble();
    QVERIFY(start >= plot.dataMin);
    QVERIFY(end <= plot.dataMax);
    // The announced pair is in ascending order even for a drag to the left: pressing at 55 and
    // releasing at 20 gives about 20 and 55.
    QVERIFY(start < end);
    // The press point is one end of the selection whichever way the drag went.
    QVERIFY(std::abs(start - anchor) < 0.2 || std::abs(end - anchor) < 0.2);
    // The anchor must equal one announced end exactly. The tolerance only picks which end to
    // compare with, since the press was rounded to a pixel.
    QCOMPARE(plot.dragAnchor, start == anchor || std::abs(start - anchor) < 0.2 ? start : end);
    // And where it ended is the other, within a pixel (0.1 s here).
    QVERIFY2(std::abs(start - other) < 0.2 || std::abs(end - other) < 0.2,
             qPrintable(QStringLiteral("%1 ... %2").arg(start).arg(end)));
    // The rubber band stays up after the release to show the selection, and doesn't reach beyond
    // the axis rect.
    QVERIFY(plot.rubberBand->isVisible());
    QVERIFY(plot.rubberBand->geometry().left() >= plot.customPlot->axisRect()->rect().left());
    QVERIFY(plot.rubberBand->geometry().right() <= plot.customPlot->axisRect()->rect().right());
}

void TestRangeSelection::timeAxisStaysInsideTheData()
{
    RangeSelectionPlot plot;
    const QList<double> keys = ramp(0, 600, 601);
    plot.setData(PlotAxis_right, QStringLiteral("Speed"), &keys, &keys, 1);
    // Panned past the start: clipped there, so the span shrinks.
    plot.customPlot->xAxis->setRange(-50, 50);
    QCOMPARE(plot.customPlot->xAxis->range(), QCPRange(0, 50));
    // The same at the other end: the start of 550 is kept and 650 is cut to the last key, 600.
    plot.customPlot->xAxis->setRange(550, 650);
    QCOMPARE(plot.customPlot->xAxis->range(), QCPRange(550, 600));
}

// The bar counts in hundredths of a second. With 600 s of data and a view of 100 s, its maximum is
// (600 - 100) * 100 = 50000, its page 100 * 100 = 10000, and a view starting at 100 s gives the
// value 10000.
void TestRangeSelection::scrollBar()
{
    RangeSelectionPlot plot;
    const QList<double> keys = ramp(0, 600, 601);
    plot.setData(PlotAxis_left, QStringLiteral("Speed"), &keys, &keys, 0);
    plot.customPlot->xAxis->setRange(100, 200);
    QCOMPARE(plot.scrollBar->minimum(), 0);
    QCOMPARE(plot.scrollBar->maximum(), 50000);
    QCOMPARE(plot.scrollBar->pageStep(), 10000);
    QCOMPARE(plot.scrollBar->singleStep(), 50000);
    QCOMPARE(plot.scrollBar->value(), 10000);
    // The other direction: 30000 / 100 puts the start at 300 s, and the span of 100 s is kept.
    plot.scrollBar->setValue(30000);
    QCOMPARE(plot.customPlot->xAxis->range(), QCPRange(300, 400));
    // Keys zoom about the centre and move by a single step.
    QTest::keyClick(&plot, Qt::Key_Plus);
    QCOMPARE(plot.customPlot->xAxis->range(), QCPRange(325, 375));
    QTest::keyClick(&plot, Qt::Key_Minus);
    QCOMPARE(plot.customPlot->xAxis->range(), QCPRange(300, 400));
    // A single step of 50000 is more than the 30000 left, so the bar stops at its minimum and the
    // view at the start of the data.
    QTest::keyClick(&plot, Qt::Key_Left);
    QCOMPARE(plot.customPlot->xAxis->range(), QCPRange(0, 100));
}

void TestRangeSelection::axisRanges_data()
{
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<double>("lower");
    QTest::addColumn<double>("upper");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A bound that isn't a number can't make a range, so the axis falls back to -1 .. 1, ignoring
    // the valid 5 too.
    QTest::newRow("not a number") << nan << 5.0 << -1.0 << 1.0;
    // A range without height is widened by 1 on either side, 3 - 1 to 3 + 1.
    QTest::newRow("equal bounds") << 3.0 << 3.0 << 2.0 << 4.0;
    QTest::newRow("plain") << -2.0 << 8.0 << -2.0 << 8.0;
}

void TestRangeSelection::axisRanges()
{
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(double, lower);
    QFETCH(double, upper);
    RangeSelectionPlot plot;
    plot.setAxisRange(PlotAxis_left, min, max);
    QCOMPARE(plot.customPlot->yAxis->range(), QCPRange(lower, upper));
}

// Fills the axis first, so that the empty call has points to remove and an axis to hide. The axis
// would otherwise pass for cleared without any work done.
void TestRangeSelection::noKeysClearsTheAxis()
{
    RangeSelectionPlot plot;
    const QList<double> keys = ramp(0, 10, 11);
    plot.setData(PlotAxis_left, QStringLiteral("Speed"), &keys, &keys, 0);
    QCOMPARE(plot.customPlot->graph(0)->dataCount(), 11);
    QVERIFY(plot.customPlot->yAxis->visible());
    const QList<double> none;
    plot.setData(PlotAxis_left, QStringLiteral("Speed"), &none, &none, 0);
    QCOMPARE(plot.customPlot->graph(0)->dataCount(), 0);
    QVERIFY(!plot.customPlot->yAxis->visible());
    // The data extent of before stays.
    QCOMPARE(plot.dataMax, 10.0);

    // A recorded channel without samples as well.
    VectorChannel empty(100, QString(), QStringLiteral("Empty"), Quantity::Speed, 0, nullptr);
    // This goes through the channel rather than through key and value lists, on the other axis,
    // and must end the same way.
    plot.setAxisChannel(PlotAxis_right, &empty);
    QCOMPARE(plot.customPlot->graph(1)->dataCount(), 0);
    QVERIFY(!plot.customPlot->yAxis2->visible());
}

void TestRangeSelection::runSpeedsAndSelection()
{
    // The shared time base, 0 to 20 s in steps of 0.1. Both speed channels are given a pointer to
    // it, so it is declared before them and destroyed after them.
    VectorChannel time(100, QString(), QStringLiteral("Time"), Quantity::Time, 201, nullptr);
    *time.getRawData() = ramp(0, 20, 201);
    VectorChannel engine(100, QString(), QStringLiteral("Engine speed"), Quantity::RotationalSpeed, 201, &time);
    *engine.getRawData() = ramp(100, 500, 201);
    engine.setup->decimals = -2;
    VectorChannel road(100, QString(), QStringLiteral("Road speed"), Quantity::Speed, 201, &time);
    *road.getRawData() = ramp(0, 30, 201);

    Run run;
    // The run and then the plot are declared after the channels. Destruction goes the other way
    // round, so the plot is gone before the data it was given.
    run.engineSpeed = &engine;
    run.roadSpeed = &road;
    run.peakEngineSpeed = std::make_unique<double>(500);
    Shown stored;
    stored.plot.setRunData(&run);
    QCOMPARE(stored.plot.customPlot->graph(0)->dataCount(), 201);
    QCOMPARE(stored.plot.customPlot->graph(1)->dataCount(), 201);
    // In this format the axis writes powers of ten, with a cross as the multiplication sign.
    QCOMPARE(stored.plot.customPlot->yAxis->numberFormat(), QStringLiteral("ebc"));
    QCOMPARE(stored.plot.customPlot->yAxis->numberPrecision(), 2);
    // The extent comes from the time channel, whose last sample is at 20 s, not from the speeds.
    QCOMPARE(stored.plot.dataMax, 20.0);
    // A stored 0 .. 0 is no selection.
    QVERIFY(!stored.plot.selectionVisible);
    // This run has a peak engine speed, so no notice is placed on the plot.
    QCOMPARE(stored.plot.customPlot->itemCount(), 0);

    // After a setup change the axis numbers have no decimals.
    Q_EMIT engine.signal_setupChanged();
    QCOMPARE(stored.plot.customPlot->yAxis->numberFormat(), QStringLiteral("f"));
    QCOMPARE(stored.plot.customPlot->yAxis->numberPrecision(), 0);

    Run selected;
    // This run has neither channels nor a peak, only a selection. The stored selection must appear
    // all the same, together with the notice.
    selected.selection = {5, 12};
    Shown other;
    other.plot.setRunData(&selected);
    QVERIFY(other.plot.selectionVisible);
    QCOMPARE(other.plot.selectionStart, 5.0);
    QCOMPARE(other.plot.selectionEnd, 12.0);
    // No peak engine speed: the run had no engine speed data.
    QCOMPARE(other.plot.customPlot->itemCount(), 1);
    auto* notice = qobject_cast<QCPItemText*>(other.plot.customPlot->item(0));
    QCOMPARE(notice->text(), QStringLiteral("Engine Speed data empty"));
    QCOMPARE(notice->font().pointSize(), 16);
}

void TestRangeSelection::titleAndLabels()
{
    RangeSelectionPlot plot;
    QVERIFY(!plot.trackingLine->showSpanLabels);
    plot.setTitle(QStringLiteral("Coast down"));
    // A second title replaces the text of the first instead of adding a row. The layout keeps two
    // rows, one for the title and one for the axis rect.
    plot.setTitle(QStringLiteral("Coast down 2"));
    QCOMPARE(plot.customPlot->plotLayout()->rowCount(), 2);
    QCOMPARE(plot.titleElement->text(), QStringLiteral("Coast down 2"));
    QCOMPARE(plot.titleElement->font().weight(), QFont::Bold);
    plot.setXLabel(QStringLiteral("Time"));
    QCOMPARE(plot.customPlot->xAxis->label(), QStringLiteral("Time"));
    // The label colours tell the two value axes apart: blue on the left, red on the right.
    QCOMPARE(plot.customPlot->yAxis->labelColor(), QColor(Qt::blue));
    QCOMPARE(plot.customPlot->yAxis2->labelColor(), QColor(Qt::red));
}

// The generated code included below is needed because the test class, with its Q_OBJECT, is
// declared in a source file and not in a header.
QTEST_MAIN(TestRangeSelection)
#include "tst_range_selection.moc"
