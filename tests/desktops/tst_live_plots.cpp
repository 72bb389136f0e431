// The live plots and the X-Y table, fed on the scheduler's fake clock.

#include "ChannelSetup.h"
#include "Channels.h"
#include "DesktopHooks.h"
#include "DesktopTestSupport.h"
#include "HwInfo.h"
#include "MdiManager.h"
#include "MySettings.h"
#include "RMdiPreviewPlot.h"
#include "AbstractMdiPlotAxis.h"
#include "LeftRightScales.h"
#include "RMdiScatterPlot.h"
#include "RMdiTimePlot.h"
#include "RMdiXYTable.h"
#include "RMdiXYTableModel.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunMdi.h"
#include "ScatterPlotAxis.h"
#include "TimePlotAxis.h"
#include "lib/DialogAnswerer.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QCheckBox>
#include <QDomDocument>
#include <QMenu>
#include <QSpinBox>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>
#include <memory>

// Drives live desktop widgets without waiting for real time: a test advances ProbeWidget::fakeNow,
// puts samples into global channels and calls refreshTick itself, then reads the graph or curve
// data directly. The X-Y table tests instead pass value pairs straight to the model's addData. The
// units, hardware code and channels are set up once for the whole run, while init and cleanup give
// each test its own MdiManager and desktop. The clock is not set back between tests, so times are
// meaningful only relative to runStart, which init sets to the current fake time.
class TestLivePlots : public QObject
{
    Q_OBJECT
    RecordingAnswerer answerer;
    std::unique_ptr<MdiManager> manager;
    // Obtained from manager in init and not deleted here, so it is usable only until cleanup
    // resets manager.
    RunMdi* mdi = nullptr;
    // Start of the current run in milliseconds on the fake clock. A test begins a new run simply
    // by assigning the current fake time to it.
    qint64 runStart = 0;

    // The cast is unchecked, so the type number and T must be kept in step: the tests pair 4 with
    // RMdiTimePlot, 5 with RMdiScatterPlot, 6 with RMdiPreviewPlot and 7 with RMdiXYTable.
    template <class T>
    T* add(int type)
    {
        return static_cast<T*>(mdi->addWidget(type, QRect(0, 0, 500, 400), false));
    }
    RunChannel* channel(const char* key) { return theChannels.getChannelByKey(QLatin1String(key)); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void timePlotHoldsOnlyItsWindow();
    void timePlotPauseAndBreaksLeaveGaps();
    void timePlotClearsAtRunStart();
    void leftRightScales_data();
    void leftRightScales();
    void plotMenus_data();
    void plotMenus();
    void scatterPlotKeepsOneGreyEntryPerRun();
    void scatterCurvesCompareTheirOwnLastPoint();
    void previewPlotDrawsTheLoadedRuns();
    void xyTableFilters_data();
    void xyTableFilters();
    void xyTableInvertAndBadBins();
};

void TestLivePlots::initTestCase()
{
    theUnits.init();
    theHwInfo.setDeviceCode(DeviceCode_ZR6);
    theChannels.init();
    installProbeWidgets();
    DialogAnswerer::install(&answerer);
    // The lambda reads the member at each call instead of capturing its value, which is why a
    // later assignment to runStart is seen by the widgets without installing the hook again.
    DesktopHooks::instance()->runStartTime = [this] { return runStart; };
}

void TestLivePlots::init()
{
    // Set before the desktop is built, so widgets created by the test start at run time zero and
    // do not inherit the run start of the preceding test.
    runStart = ProbeWidget::fakeNow;
    manager = std::make_unique<MdiManager>(nullptr, MdiType_run);
    manager->resize(800, 600);
    manager->show();
    mdi = static_cast<RunMdi*>(manager->newMdi(QStringLiteral("plots"), QString(), false));
}

// Runs after a failed test too, since QVERIFY and QCOMPARE leave only the test function. That
// makes it the right place to drop the loadedRuns hook, which captures a local list of the preview
// test.
void TestLivePlots::cleanup()
{
    manager.reset();
    DesktopHooks::instance()->loadedRuns = nullptr;
}

// The loop makes 30000 refreshes of 20 ms, which is 600 s of run time against a window of 10 s.
// The largest point count seen on the way is kept as well as the final one, so growth that is
// trimmed only now and then would also fail.
void TestLivePlots::timePlotHoldsOnlyItsWindow()
{
    auto* plot = add<RMdiTimePlot>(4);
    RunChannel* speed = channel("dyno_speed");
    plot->leftAxis->setAxisChannel(speed);
    plot->historyLength->setValue(10);
    QCPGraph* graph = plot->leftAxis->graph;
    int most = 0;
    // Ten minutes at 50 refreshes a second, a new sample before each.
    for (int i = 0; i < 10 * 60 * 50; ++i) {
        ProbeWidget::fakeNow += 20;
        speed->setDataWithoutFilter(std::sin(i * 0.01) * 20.0 + 20.0, ProbeWidget::fakeNow);
        plot->refreshTick(ProbeWidget::fakeNow);
        most = std::max(most, graph->dataCount());
    }
    // A window of 10 s at 50 samples a second holds 500 points; the 2 extra leave room for points
    // at the window's edges. The next check sets the lower bound, so trimming too much fails as
    // well.
    QVERIFY2(most <= 10 * 50 + 2, qPrintable(QString::number(most)));
    QVERIFY(graph->dataCount() >= 10 * 50);
    // The axis follows the window.
    const double x = double(ProbeWidget::fakeNow - runStart) / 1000.0;
    // The X axis counts seconds since the run start. Here x is 600, so the expected range is 590
    // to 600.
    QCOMPARE(plot->plot->xAxis->range().upper, x);
    QCOMPARE(plot->plot->xAxis->range().lower, x - 10);
}

// Follows one graph through running, paused, resumed and stopped states. Gaps are NaN values, at
// which QCustomPlot interrupts the line, so counting NaN points counts the breaks.
void TestLivePlots::timePlotPauseAndBreaksLeaveGaps()
{
    auto* plot = add<RMdiTimePlot>(4);
    RunChannel* speed = channel("dyno_speed");
    plot->leftAxis->setAxisChannel(speed);
    QCPGraph* graph = plot->leftAxis->graph;
    // Each step moves the clock before storing the sample, so every sample has a new time stamp
    // and the refresh sees it as current.
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            ProbeWidget::fakeNow += 20;
            speed->setDataWithoutFilter(10.0 + i, ProbeWidget::fakeNow);
            plot->refreshTick(ProbeWidget::fakeNow);
        }
    };
    auto breaks = [&]() {
        int n = 0;
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
            n += std::isnan(it->value) ? 1 : 0;
        return n;
    };
    tick(20);
    QCOMPARE(breaks(), 0);
    plot->slot_pause(true);
    // Read after slot_pause, so a point that pausing itself may add is already included and only
    // later growth would show.
    const int frozen = graph->dataCount();
    tick(20);
    QCOMPARE(graph->dataCount(), frozen);
    plot->unpause();
    tick(20);
    QVERIFY(!plot->paused);
    // Pausing and resuming together leave two NaN points, while the first 20 refreshes left none.
    QCOMPARE(breaks(), 2);
    // A single break (the desktop stopped and started again) survives the next refresh.
    mdi->stopUpdates();
    tick(1);
    QCOMPARE(breaks(), 3);
    // Further refreshes must neither remove the break as if it were an outdated point nor add
    // another one.
    tick(5);
    QCOMPARE(breaks(), 3);
}

// Fills one second of data, then moves the run start to the present. The refresh after that must
// drop the old points, although the channel has received no new sample in between.
void TestLivePlots::timePlotClearsAtRunStart()
{
    auto* plot = add<RMdiTimePlot>(4);
    RunChannel* power = channel("engine_power");
    plot->rightAxis->setAxisChannel(power);
    for (int i = 0; i < 50; ++i) {
        ProbeWidget::fakeNow += 20;
        power->setDataWithoutFilter(1000.0 * i, ProbeWidget::fakeNow);
        plot->refreshTick(ProbeWidget::fakeNow);
    }
    QVERIFY(plot->rightAxis->graph->dataCount() > 2);
    runStart = ProbeWidget::fakeNow;
    ProbeWidget::fakeNow += 20;
    plot->refreshTick(ProbeWidget::fakeNow);
    // Up to two points are allowed because the refresh that clears the graph may already add data
    // for the new run.
    QVERIFY(plot->rightAxis->graph->dataCount() <= 2);
}

void TestLivePlots::leftRightScales_data()
{
    QTest::addColumn<bool>("scatter");
    QTest::newRow("time plot") << false;
    QTest::newRow("scatter plot") << true;
}

// Both plot classes go through the same steps: the branch stores the widget, its scales and its
// QCustomPlot in common pointers, and the rest of the test uses only those.
void TestLivePlots::leftRightScales()
{
    // Synchronized, both value axes show the union of their ranges; the
    // choice excludes aligning ticks, and both are stored in the setup.
    QFETCH(bool, scatter);
    RunChannel* low = channel("dyno_speed");
    RunChannel* high = channel("engine_speed");
    AbstractRMdiWidget* widget = nullptr;
    LeftRightScales* scales = nullptr;
    QCustomPlot* qcp = nullptr;
    if (scatter) {
        auto* plot = add<RMdiScatterPlot>(5);
        plot->yAxis->setAxisChannel(low);
        plot->y2Axis->setAxisChannel(high);
        plot->xAxis->setAxisChannel(channel("engine_power"));
        widget = plot;
        scales = plot->scales;
        qcp = plot->plot;
    } else {
        auto* plot = add<RMdiTimePlot>(4);
        plot->leftAxis->setAxisChannel(low);
        plot->rightAxis->setAxisChannel(high);
        widget = plot;
        scales = plot->scales;
        qcp = plot->plot;
    }
    // Ticks are aligned first on purpose, so that the following checks show the synchronize box
    // both clearing and disabling the other choice, rather than finding it clear from the start.
    scales->alignTicks->setChecked(true);
    scales->synchronizeScales->setChecked(true);
    QVERIFY(!scales->alignTicks->isChecked());
    QVERIFY(!scales->alignTicks->isEnabled());
    for (int i = 0; i < 50; ++i) {
        ProbeWidget::fakeNow += 20;
        low->setDataWithoutFilter(10.0 + i * 0.1, ProbeWidget::fakeNow);
        high->setDataWithoutFilter(300.0 + i * 2.0, ProbeWidget::fakeNow);
        channel("engine_power")->setDataWithoutFilter(1000.0 * i, ProbeWidget::fakeNow);
        widget->refreshTick(ProbeWidget::fakeNow);
    }
    QCOMPARE(qcp->yAxis->range(), qcp->yAxis2->range());
    // The low channel runs from 10 to 14.9 and the high one from 300 to 398, before any unit
    // conversion. Neither covers 100 alone, but their union covers about 388, so a range above 100
    // shows that both channels were taken in.
    QVERIFY2(qcp->yAxis->range().upper - qcp->yAxis->range().lower > 100.0,
             qPrintable(QStringLiteral("%1..%2").arg(qcp->yAxis->range().lower).arg(qcp->yAxis->range().upper)));

    QDomDocument doc;
    QDomElement setup = doc.createElement(QStringLiteral("setup"));
    widget->writeToDomElement(&setup);
    QCOMPARE(setup.attribute(QStringLiteral("synchronizeScales")), QStringLiteral("1"));
    QCOMPARE(setup.attribute(QStringLiteral("alignTicks")), QStringLiteral("0"));
    // Releasing the synchronization makes tick alignment available again; whether it is checked at
    // that point is not tested.
    scales->synchronizeScales->setChecked(false);
    QVERIFY(scales->alignTicks->isEnabled());
}

void TestLivePlots::plotMenus_data()
{
    QTest::addColumn<bool>("scatter");
    QTest::newRow("time plot") << false;
    QTest::newRow("scatter plot") << true;
}

void TestLivePlots::plotMenus()
{
    // Near the left axis the menu offers that axis's channel; "Hide channel"
    // unbinds it, "Pause" stops the refresh.
    QFETCH(bool, scatter);
    AbstractRMdiWidget* widget = nullptr;
    AbstractMdiPlotAxis* left = nullptr;
    // Points at the flag inside the chosen plot, so the checks read its live state and not a copy
    // taken before the menu was used.
    bool* paused = nullptr;
    if (scatter) {
        auto* plot = add<RMdiScatterPlot>(5);
        widget = plot;
        left = plot->yAxis;
        paused = &plot->paused;
    } else {
        auto* plot = add<RMdiTimePlot>(4);
        widget = plot;
        left = plot->leftAxis;
        paused = &plot->paused;
    }
    left->setAxisChannel(channel("dyno_speed"));
    // Opens the context menu and answers it with the first action whose text ends in the given
    // entry, so text in front of it does not matter. If none matches, nothing is triggered and the
    // check after the call fails. The response is installed just for this one menu and removed
    // again afterwards.
    auto pick = [this, widget](const QString& entry) {
        answerer.menus.clear();
        answerer.respondMenu = [entry](QMenu* menu) -> QAction* {
            for (QAction* a : menu->actions())
                if (a->text().endsWith(entry)) {
                    a->trigger(); // as a click does: a checkable entry toggles
                    return a;
                }
            return nullptr;
        };
        // Calling the slot by name lets one AbstractRMdiWidget pointer serve both plot classes.
        // The call is direct within this thread, so the menu has been answered when it returns.
        // The point lies 5 pixels from the left edge at half height, which selects the left axis.
        QMetaObject::invokeMethod(widget, "slot_showContextMenu", Q_ARG(QPoint, QPoint(5, widget->height() / 2)));
        answerer.respondMenu = nullptr;
    };
    pick(QStringLiteral("Pause"));
    QVERIFY(*paused);
    QCOMPARE(left->channel, channel("dyno_speed"));
    pick(QStringLiteral("Hide channel"));
    QVERIFY(!left->channel);
    // Unbinding the channel must not resume the plot; picking "Pause" a second time does.
    QVERIFY(*paused);
    pick(QStringLiteral("Pause"));
    QVERIFY(!*paused);
}

// X starts at 1000 times the run number, so a stored curve reveals which run it came from. The
// background list also holds an entry for the running run, at index 0, so its size is 1, 2, 3, 3
// and 3 over the five runs.
void TestLivePlots::scatterPlotKeepsOneGreyEntryPerRun()
{
    auto* plot = add<RMdiScatterPlot>(5);
    RunChannel* x = channel("engine_speed");
    RunChannel* y = channel("engine_power");
    plot->xAxis->setAxisChannel(x);
    plot->yAxis->setAxisChannel(y);
    plot->leavePrevious->setChecked(true);
    plot->backgroundCurveLimit->setValue(3);
    for (int run = 1; run <= 5; ++run) {
        runStart = ProbeWidget::fakeNow;
        for (int i = 0; i < 30; ++i) {
            ProbeWidget::fakeNow += 20;
            x->setDataWithoutFilter(run * 1000.0 + i, ProbeWidget::fakeNow);
            y->setDataWithoutFilter(i * 100.0, ProbeWidget::fakeNow);
            plot->refreshTick(ProbeWidget::fakeNow);
        }
        QCOMPARE(plot->backgroundEntries.size(), qsizetype(std::min(run, 3)));
    }
    // Entry 1 is the run before the current one: its X values start at 4000 rpm.
    const QCPCurve* previous = plot->backgroundEntries[1].first;
    QVERIFY(previous->dataCount() > 0);
    const double firstKey = previous->data()->constBegin()->key;
    // Curve keys are in the displayed unit, value times factor plus offset. This reverses the
    // conversion where a unit is set, and rounding absorbs the floating-point error before the
    // comparison with 4000.
    QCOMPARE(std::round(x->setup->unit ? (firstKey - x->setup->unit->offset) / x->setup->unit->factor : firstKey),
             4000.0);
    // Off: the background goes at the next refresh.
    plot->leavePrevious->setChecked(false);
    ProbeWidget::fakeNow += 20;
    plot->refreshTick(ProbeWidget::fakeNow);
    QCOMPARE(plot->backgroundEntries.size(), 0);
    QCOMPARE(plot->topBgY->dataCount(), 0);
}

// Checks when a refresh adds a point: the first pair gives one, an unchanged pair gives none, and
// a change in X alone gives one to both curves.
void TestLivePlots::scatterCurvesCompareTheirOwnLastPoint()
{
    auto* plot = add<RMdiScatterPlot>(5);
    RunChannel* x = channel("engine_speed");
    RunChannel* y = channel("engine_power");
    RunChannel* y2 = channel("engine_torque");
    plot->xAxis->setAxisChannel(x);
    plot->yAxis->setAxisChannel(y);
    plot->y2Axis->setAxisChannel(y2);
    x->setDataWithoutFilter(1000, ProbeWidget::fakeNow);
    y->setDataWithoutFilter(10, ProbeWidget::fakeNow);
    y2->setDataWithoutFilter(20, ProbeWidget::fakeNow);
    // The clock is advanced inside the argument, so refreshTick receives the new time.
    plot->refreshTick(ProbeWidget::fakeNow += 20);
    QCOMPARE(plot->yCurve->dataCount(), 1);
    QCOMPARE(plot->y2Curve->dataCount(), 1);
    plot->refreshTick(ProbeWidget::fakeNow += 20);
    QCOMPARE(plot->yCurve->dataCount(), 1);
    // Only X moves: both curves get their point.
    x->setDataWithoutFilter(1100, ProbeWidget::fakeNow);
    plot->refreshTick(ProbeWidget::fakeNow += 20);
    QCOMPARE(plot->yCurve->dataCount(), 2);
    QCOMPARE(plot->y2Curve->dataCount(), 2);
    // Another X channel starts the curves over.
    plot->xAxis->setAxisChannel(channel("dyno_speed"));
    QCOMPARE(plot->yCurve->dataCount(), 0);
    QCOMPARE(plot->y2Curve->dataCount(), 0);
    // History: points older than the window go.
    plot->historyLength->setValue(1);
    // Binding the first channel again also begins with empty curves, so the next refresh adds a
    // point although the stored values have not changed.
    plot->xAxis->setAxisChannel(x);
    plot->refreshTick(ProbeWidget::fakeNow += 20);
    QCOMPARE(plot->yCurve->dataCount(), 1);
    // The single point is now 1500 ms old against a window of 1 s. The channels still hold the
    // same values, so no new point takes its place.
    plot->refreshTick(ProbeWidget::fakeNow += 1500);
    QCOMPARE(plot->yCurve->dataCount(), 0);
}

// The hook returns a copy of the local list at each call, so changing the list has an effect only
// when the widget asks again, which the changed signal prompts.
void TestLivePlots::previewPlotDrawsTheLoadedRuns()
{
    QList<PreviewRunVectors> runs(2);
    for (int i = 0; i < 100; ++i) {
        runs[0].master.append(100 + i * 5.0);
        runs[0].enginePower.append(1000.0 * i);
        runs[0].wheelPower.append(900.0 * i);
    }
    runs[1] = runs[0];
    runs[1].enginePower.resize(60); // a run whose vectors differ in length
    DesktopHooks::instance()->loadedRuns = [&runs] { return runs; };
    auto* plot = add<RMdiPreviewPlot>(6);
    plot->makeInitialConfiguration(false);
    QCOMPARE(plot->axes[1]->channel, theChannels.getChannel(ChannelId_engineCorrectedPower, 0));
    plot->refreshTick(ProbeWidget::fakeNow += 20);
    QCOMPARE(plot->backgroundCurves.size(), 2);
    QCOMPARE(plot->backgroundCurves[0]->dataCount(), 100);
    // A curve ends with the shorter of its vectors: master still has 100 values here, but
    // enginePower was cut to 60.
    QCOMPARE(plot->backgroundCurves[1]->dataCount(), 60);
    QVERIFY(plot->axes[2]->channel);
    // Wheel power: the right axis changes and the background is built anew.
    plot->powerCurve->setCurrentIndex(1);
    QCOMPARE(plot->axes[1]->channel, theChannels.getChannel(ChannelId_dynoOnWheelsPower, 0));
    runs.removeLast();
    emit DesktopHooks::instance()->signal_loadedRunsChanged();
    plot->refreshTick(ProbeWidget::fakeNow += 20);
    QCOMPARE(plot->backgroundCurves.size(), 1);
    // A new run restarts the replot throttle with it.
    plot->refreshTick(ProbeWidget::fakeNow += 3000);
    runStart = ProbeWidget::fakeNow;
    plot->refreshTick(ProbeWidget::fakeNow += 20);
    QCOMPARE(plot->lastFullReplotRunTime, qint64(20));
}

void TestLivePlots::xyTableFilters_data()
{
    QTest::addColumn<int>("center");
    QTest::addColumn<int>("transient");
    // (column value, row value, ms after the previous sample)
    QTest::addColumn<QList<QPointF>>("points");
    QTest::addColumn<QList<int>>("steps");
    QTest::addColumn<int>("accepted");
    // Bins 0, 10, 20 on both axes: cell of (10, 10) spans 5..15.
    QTest::newRow("no filter takes all") << 0 << 0 << QList<QPointF>{{10, 10}, {14.9, 5}, {5, 14.9}} << QList<int>{0, 1, 1}
                                         << 3;
    // Bins are 10 apart, so the allowed distance is 0.25 to either side: 10.2 and 9.8 count, while
    // 10.3 and 9.7 do not.
    QTest::newRow("95 % centre: 2.5 % of the spacing") << 95 << 0
                                                      << QList<QPointF>{{10.2, 10}, {10.3, 10}, {10, 9.8}, {10, 9.7}}
                                                      << QList<int>{0, 1, 1, 1} << 2;
    // The allowed distance is 2.5 to either side and includes the limit itself, so 12.5 and 7.5
    // count and 12.6 does not.
    QTest::newRow("50 % centre") << 50 << 0 << QList<QPointF>{{12.5, 10}, {12.6, 10}, {7.5, 7.5}} << QList<int>{0, 1, 1}
                                 << 2;
    // The dwell is counted from the first sample in a cell. The third sample comes at 500 ms and
    // counts; the move to 20 starts again, so 499 ms is too early and one more millisecond
    // suffices.
    QTest::newRow("transient 500 ms") << 0 << 500
                                      << QList<QPointF>{{10, 10}, {10, 10}, {10, 10}, {20, 10}, {20, 10}, {20, 10}}
                                      << QList<int>{0, 300, 200, 100, 499, 1} << 2;
    // The second point is 4 away from the centre, beyond the allowed 2.5. The dwell therefore
    // starts again at the third point, at 600 ms, and only the last one, 500 ms later, counts.
    QTest::newRow("leaving the centre restarts the dwell") << 50 << 500
                                                          << QList<QPointF>{{10, 10}, {14, 10}, {10, 10}, {10, 10}}
                                                          << QList<int>{0, 400, 200, 500} << 1;
}

void TestLivePlots::xyTableFilters()
{
    QFETCH(int, center);
    QFETCH(int, transient);
    QFETCH(QList<QPointF>, points);
    QFETCH(QList<int>, steps);
    QFETCH(int, accepted);
    auto* table = add<RMdiXYTable>(7);
    RunChannel* c = channel("engine_speed");
    RunChannel* r = channel("dyno_speed");
    // The bins are set before the channels are bound. When bins change later, as in the next test,
    // the model is rebuilt explicitly.
    c->setup->bins = {0, 10, 20};
    r->setup->bins = {0, 10, 20};
    RMdiXYTableModel* m = table->model;
    m->setChannel(XYMapAxis_columns, c);
    m->setChannel(XYMapAxis_rows, r);
    m->setChannel(XYMapAxis_value, channel("engine_power"));
    m->centerFilter->setValue(center);
    m->transientFilter->setValue(transient);
    QVERIFY(!m->hasCurrentCell);
    for (int i = 0; i < points.size(); ++i) {
        // addData receives no time, so the dwell depends on moving the fake clock before each
        // call.
        ProbeWidget::fakeNow += steps[i];
        m->addData(points[i].x(), points[i].y(), 7.0);
    }
    // The counts are summed over the whole 3 by 3 table, so this checks how many samples pass the
    // filters, not which cell they land in.
    int total = 0;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            total += m->cellCount(col, row);
    QCOMPARE(total, accepted);
}

// Two columns against three rows make a mix-up of the axes visible.
void TestLivePlots::xyTableInvertAndBadBins()
{
    auto* table = add<RMdiXYTable>(7);
    RunChannel* c = channel("engine_speed");
    RunChannel* r = channel("dyno_speed");
    c->setup->bins = {0, 10};
    r->setup->bins = {0, 10, 20};
    RMdiXYTableModel* m = table->model;
    m->setChannel(XYMapAxis_columns, c);
    m->setChannel(XYMapAxis_rows, r);
    m->setChannel(XYMapAxis_value, channel("engine_power"));
    m->addData(0, 20, 42.0);
    // cellCount takes column then row, while the model's index takes row then column. Both name
    // the same cell: column bin 0, row bin 20.
    QCOMPARE(m->cellCount(0, 2), 1);
    QCOMPARE(m->index(2, 0).data().isValid(), true);
    QCOMPARE(m->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), r->setup->getLabelString(0));
    // Inverted: the highest row bin is on top; the data start anew.
    m->invertY = true;
    m->slot_rebuildDataContainers();
    m->addData(0, 20, 42.0);
    QVERIFY(m->index(0, 0).data().isValid());
    QVERIFY(!m->index(2, 0).data().isValid());
    QCOMPARE(m->headerData(0, Qt::Vertical, Qt::DisplayRole).toString(), r->setup->getLabelString(20));
    QDomDocument doc;
    QDomElement setup = doc.createElement(QStringLiteral("setup"));
    table->writeToDomElement(&setup);
    QCOMPARE(setup.attribute(QStringLiteral("invertY")), QStringLiteral("1"));
    // In the stored setup the element "x" carries the key of the row channel, here dyno_speed.
    // Setups are read by these names, so the assignment must not be swapped casually.
    QCOMPARE(setup.firstChildElement(QStringLiteral("x")).attribute(QStringLiteral("channelKey")),
             QStringLiteral("dyno_speed"));

    // Bins that do not rise make no table; neither do too many.
    r->setup->bins = {0, 10, 10};
    m->slot_rebuildDataContainers();
    QCOMPARE(m->rowCountData, 0);
    QVERIFY(m->infoLabel->text().contains(QStringLiteral("Set up y bins")));
    // No result is checked: with no rows in the table, the call just has to return without writing
    // to a cell.
    m->addData(0, 10, 1.0);
    QList<double> many;
    for (int i = 0; i < 1001; ++i)
        many.append(i);
    r->setup->bins = many;
    m->slot_rebuildDataContainers();
    QCOMPARE(m->rowCountData, 0);
    QVERIFY(m->infoLabel->text().contains(QStringLiteral("1000")));
    // The bins belong to the setups of global channels, which outlive this table, so the oversized
    // list is not left behind.
    r->setup->bins.clear();
    c->setup->bins.clear();
}

QTEST_MAIN(TestLivePlots)
#include "tst_live_plots.moc"
