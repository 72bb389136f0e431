// The analysis desktop widgets on hand-made runs: the result table's step
// search as a table of cases, its cells, outputs and hidden columns; the main
// and user graph's curves, readouts and ranges; the CSV export options and the
// CSV vector importer; the X-Y table beside the RUN tab's live one.
#include "AMdiColorMap.h"
#include "CsvReadBack.h"
#include "AbstractAMdiGraph.h"
#include "AMdiImage.h"
#include "ColorScaleGradient.h"
#include "SlideshowPictures.h"
#include "AMdiMainGraph.h"
#include "PeakLabelLayout.h"
#include "AMdiMainGraphItem.h"
#include "ThinnedCurve.h"
#include "AMdiResultTable.h"
#include "AMdiResultTableModel.h"
#include "AMdiTableModelItem.h"
#include "AMdiUserGraph.h"
#include "AMdiUserGraphItem.h"
#include "AMdiXYTable.h"
#include "AMdiXYTableModel.h"
#include "ColorMapTrackingLine.h"
#include "AnalyzeMdi.h"
#include "AnalyzeWidget.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "CsvExportDialog.h"
#include "CsvVectorImporter.h"
#include "LoadedRunListModel.h"
#include "MdiManager.h"
#include "MySettings.h"
#include "RMdiXYTable.h"
#include "RMdiXYTableModel.h"
#include "AMdiTableOutput.h"
#include "ProgressAborter.h"
#include "BoxOfAnotherActor.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunData.h"
#include "SafeSpinBox.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "VectorChannel.h"
#include "lib/Tools.h"
#include "lib/Unit.h"
#include "lib/Units.h"

#include <QLabel>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QDoubleSpinBox>
#include <QTimer>
#include <qcustomplot.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

QString keyOf(ChannelId id)
{
    return getBasicChannelKey(id);
}

// The runs made here: the loaded-run list does not own its runs (the cache of
// opened runs does in the program), so the test frees them at its end.
QList<RunData*> madeRuns;

// A run of given samples, by default at 1 Hz (time 0, 1, 2 ...), selection in samples.
RunData* makeRun(const QString& name, const QMap<ChannelId, QList<double>>& samples, int first, int last,
                 double period = 1.0)
{
    auto* run = new RunData(QStringLiteral("/nonexistent/%1.h5").arg(name), true);
    madeRuns.append(run);
    int n = 0;
    for (const QList<double>& v : samples)
        n = std::max<int>(n, int(v.size()));
    auto* time = new VectorChannel(1.0, keyOf(ChannelId_time), QStringLiteral("Time"), Quantity::Time, n, nullptr);
    for (int i = 0; i < n; ++i)
        (*time->getRawData())[i] = i * period;
    run->setVectorGroup(ChannelId_time, {time});
    run->mainTimeChannel = time;
    for (auto it = samples.constBegin(); it != samples.constEnd(); ++it) {
        auto* vector = new VectorChannel(1.0, keyOf(it.key()), QString(), Quantity(-1), 0, time);
        *vector->getRawData() = it.value();
        run->setVectorGroup(it.key(), {vector});
    }
    run->runInfo[RunListFields::selectionStart] = double(first);
    run->runInfo[RunListFields::selectionEnd] = double(last);
    run->runInfo[RunListFields::name] = name;
    return run;
}

// The analysis setup of a run's channel, made plain for exact cell values: no
// unit conversion, no filter, two decimals, a fixed range when given.
ChannelSetup* plainSetup(RunData* run, ChannelId id, double lo = kNaN, double hi = kNaN)
{
    ChannelSetup* setup = run->getVectorChannel(id, 0)->setup;
    setup->unit = theUnits.unitless;
    setup->filter = 0.0;
    setup->decimals = 2;
    setup->colorSteps.clear();
    setup->bins.clear();
    const bool fixed = !std::isnan(lo);
    setup->autorangeMin = !fixed;
    setup->autorangeMax = !fixed;
    if (fixed) {
        setup->rangeMin = lo;
        setup->rangeMax = hi;
    }
    return setup;
}

void selectRows(QTableView* view, const QList<int>& rows)
{
    view->selectionModel()->clearSelection();
    for (int row : rows)
        view->selectionModel()->select(view->model()->index(row, 0), QItemSelectionModel::Select);
}

QList<double> ramp(double from, double to, int count)
{
    QList<double> v;
    for (int i = 0; i < count; ++i)
        v.append(from + (to - from) * i / (count - 1));
    return v;
}

// The samples the graph gave the curve (a thinned curve's container holds
// only what its pixels show).
QList<double> curveTimes(const QCPCurve* curve)
{
    QList<double> t;
    if (const auto* thinned = qobject_cast<const ThinnedCurve*>(curve)) {
        for (int i = 0; i < thinned->handedSampleCount(); ++i)
            t.append(thinned->handedSample(i).t);
        return t;
    }
    for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it)
        t.append(it->t);
    return t;
}

// Opens the widget's own context menu, as a right click inside it does.
void showMenuOf(AbstractAMdiWidget* widget)
{
    if (auto* graph = qobject_cast<AbstractAMdiGraph*>(widget)) {
        graph->slot_showContextMenu(QPoint(200, 150));
    } else if (auto* map = qobject_cast<AMdiColorMap*>(widget)) {
        map->slot_showContextMenu(QPoint(200, 150));
    } else if (auto* result = qobject_cast<AMdiResultTable*>(widget)) {
        result->model->showContextMenu(result->view->viewport()->mapToGlobal(QPoint(5, 5)));
    } else if (auto* xy = qobject_cast<AMdiXYTable*>(widget)) {
        xy->model->showContextMenu(xy->view->viewport()->mapToGlobal(QPoint(5, 5)));
    } else if (auto* image = qobject_cast<AMdiImage*>(widget)) {
        // Called, not sent: a sent event would hold back the deletions it
        // posts from a box opened inside it, unlike one from the event loop.
        struct Opener : AMdiImage {
            using AMdiImage::contextMenuEvent;
        };
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), image->mapToGlobal(QPoint(5, 5)));
        (image->*&Opener::contextMenuEvent)(&event);
    }
}

} // namespace

class TestAnalysisWidgets : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void stepSearch_data();
    void stepSearch();
    void stepSearchCases();
    void resultTable();
    void tableCsvAbortKeepsTheEarlierFile();
    void mainGraph();
    void peakLabelsOfSeveralRunsStayApart();
    void peakLabelShifts_data();
    void peakLabelShifts();
    void peakLabelsCrowded_data();
    void peakLabelsCrowded();
    void userGraph();
    void csvExportDialog();
    void csvImporter();
    void colorMap();
    void colorMapTickLabelsApart_data();
    void colorMapTickLabelsApart();
    void xyTableFilters_data();
    void xyTableFilters();
    void xyTableOutputs();
    void xyTableKeepsItsShapeUntilRecalculated();
    void xyTablesOfBothTabsAgree();
    void menusEndWithTheWidgetEntries();
    void widgetClosedWhileItsMenuIsOpen_data();
    void widgetClosedWhileItsMenuIsOpen();
    void imageWidget();

private:
    RecordingAnswerer* answerer = nullptr;
    QTemporaryDir dir;
    QWidget* parent = nullptr;
    MdiManager* manager = nullptr;
    AbstractMdi* desktop = nullptr;
    LoadedRunListModel* runs = nullptr;
    QTableView* runView = nullptr;
};

void TestAnalysisWidgets::initTestCase()
{
    theUnits.init();
    theChannels.init();
    answerer = new RecordingAnswerer;
    DialogAnswerer::install(answerer);
    parent = new QWidget;
    runs = new LoadedRunListModel(parent);
    runView = new QTableView(parent);
    runView->setModel(runs);
    runs->setView(runView);
    AnalyzeMdi::registerAnalyzeDesktop();
    AnalyzeMdi::setLoadedRuns(runs, runView->selectionModel());
    manager = new MdiManager(parent, MdiType_analyze);
    desktop = manager->newMdi(QStringLiteral("widgets"), QString(), false);
    QVERIFY(desktop);
}

void TestAnalysisWidgets::cleanupTestCase()
{
    DialogAnswerer::install(nullptr);
    delete parent;
    delete answerer;
    // After the desktops that drew them.
    qDeleteAll(madeRuns);
    madeRuns.clear();
}

void TestAnalysisWidgets::stepSearch_data()
{
    QTest::addColumn<QList<double>>("m");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");
    QTest::addColumn<double>("step");
    QTest::addColumn<int>("firstStep");
    QTest::addColumn<QList<int>>("indexes");

    // 1730 ... 6400 rpm in steps of 10: 2000 is reached at sample 27 (2000 <= 2000 < 2010).
    QList<double> rising;
    for (double v = 1730; v <= 6400; v += 10)
        rising.append(v);
    QList<int> risingIndexes;
    for (int s = 2000; s <= 6000; s += 500)
        risingIndexes.append((s - 1730) / 10);
    QTest::newRow("1730 to 6400 by 500") << rising << 0 << int(rising.size() - 1) << 500.0 << 4 << risingIndexes;
    // A maximum of exactly 6000 is reached, never passed: its step is the
    // last sample's.
    QList<double> toSix = ramp(1730, 6000, 428);
    QList<int> toSixIndexes;
    for (int s = 2000; s < 6000; s += 500)
        toSixIndexes.append(int(std::floor((s - 1730) / ((6000.0 - 1730) / 427))));
    toSixIndexes.append(427);
    QTest::newRow("maximum exactly 6000") << toSix << 0 << 427 << 500.0 << 4 << toSixIndexes;
    // Coast-down: searched from the end backwards, rows still ascend.
    QTest::newRow("coast-down") << QList<double>{3100, 2600, 2100, 1600, 1100, 900, 1000, 1050} << 0 << 7
                                << 500.0 << 2 << QList<int>{5, 4, 3, 2, 1};
    // A pull and its coast-down, drawn by hand, the coast ending below the
    // pull's start: the pull is tabulated, not the coast.
    QTest::newRow("pull then coast") << QList<double>{1000, 2000, 3000, 4000, 3000, 1500, 500, 400, 300} << 0 << 8
                                     << 1000.0 << 1 << QList<int>{0, 1, 2, 3};
    // A coast-down whose first samples jitter upwards by less than a step is
    // still a coast-down.
    QTest::newRow("coast with jitter at its start")
        << QList<double>{3000, 3010, 2500, 2000, 1500, 1000, 900, 800} << 0 << 7 << 500.0 << 2
        << QList<int>{5, 4, 3, 2, 2};
    // A jump over several targets takes the same sample for each.
    QTest::newRow("jump over targets") << QList<double>{100, 120, 1600, 1700, 1800, 1900} << 0 << 5 << 500.0 << 1
                                       << QList<int>{1, 1, 1};
    // A coast-down that ends on a step, or just below one, has that step as
    // its first row (the search once left out the selection's last two
    // samples and, not finding the lowest step, found none).
    // Both also start on a step: the top row is the first sample's.
    QTest::newRow("coast ends on a step") << QList<double>{3000, 2500, 2000, 1500, 1000} << 0 << 4 << 500.0 << 2
                                          << QList<int>{4, 3, 2, 1, 0};
    QTest::newRow("coast ends below a step") << QList<double>{3000, 2400, 1800, 1200, 999} << 0 << 4 << 500.0
                                             << 2 << QList<int>{4, 3, 2, 1, 0};
    QTest::newRow("pull to its last sample") << QList<double>{0, 1, 2, 3, 4, 5} << 0 << 5 << 1.0 << 0
                                             << QList<int>{0, 1, 2, 3, 4, 5};
    // A step inside a NaN hole is taken at the sample before the hole.
    QTest::newRow("NaN skipped") << QList<double>{kNaN, 0, 1, 2, kNaN, 3, 4} << 0 << 6 << 1.0 << 0
                                 << QList<int>{1, 2, 3, 5, 6};
    // One-sample selection: its own sample, never the rest of the run.
    QTest::newRow("one sample") << QList<double>{0, 1, 2, 3, 4, 5} << 2 << 2 << 1.0 << 2 << QList<int>{2};
    // A master standing on a step has that one row; a coast-down holding
    // its first step takes the last sample at it.
    QTest::newRow("standing on a step") << QList<double>{1500, 1500, 1500} << 0 << 2 << 500.0 << 3
                                        << QList<int>{2};
    QTest::newRow("coast holding its top step") << QList<double>{3000, 3000, 2500, 2000} << 0 << 3 << 500.0 << 4
                                                << QList<int>{3, 2, 1};
    // Steps whose decimals have no binary number: 3 * 0.1 lies above 0.3 and
    // 0.3 / 0.1 below 3, yet 0.3 is the third step.
    QTest::newRow("time to 0.3 by 0.1") << QList<double>{0, 0.1, 0.2, 0.3} << 0 << 3 << 0.1 << 0
                                        << QList<int>{0, 1, 2, 3};
    QTest::newRow("standing on 0.3 by 0.1") << QList<double>{0.3, 0.3, 0.3} << 0 << 2 << 0.1 << 3 << QList<int>{2};
    // A vector shorter than the selection: missing beyond its end.
    QTest::newRow("short vector") << QList<double>{0, 1, 2, 3} << 0 << 100 << 1.0 << 0 << QList<int>{0, 1, 2, 3};
    // A spike far out of range of the step numbers.
    QTest::newRow("spike") << QList<double>{1e12, 1e12 + 1, 1e12 + 2, 1e12 + 3} << 0 << 3 << 1e-3 << 0
                           << QList<int>{};
    QTest::newRow("no master data") << QList<double>{kNaN, kNaN, kNaN} << 0 << 2 << 1.0 << 0 << QList<int>{};
}

void TestAnalysisWidgets::stepSearch()
{
    QFETCH(QList<double>, m);
    QFETCH(int, first);
    QFETCH(int, last);
    QFETCH(double, step);
    QFETCH(int, firstStep);
    QFETCH(QList<int>, indexes);
    int foundFirst = -99;
    QList<int> found;
    AMdiTableModelItem::searchSteps(m, first, last, step, &foundFirst, &found);
    QCOMPARE(found, indexes);
    if (!indexes.isEmpty() || firstStep != 0)
        QCOMPARE(foundFirst, firstStep);
}

// With ZEMBO_STEP_SEARCH_CASES naming a JSON list of cases (master samples,
// null for NaN, the selection and the step), the search's result for each goes
// to ZEMBO_STEP_SEARCH_OUT; check_step_search.py writes the cases and holds
// the results against a crossing search of its own.
void TestAnalysisWidgets::stepSearchCases()
{
    const QString in = qEnvironmentVariable("ZEMBO_STEP_SEARCH_CASES");
    if (in.isEmpty())
        QSKIP("run by check_step_search.py");
    QFile file(in);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QJsonArray results;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array()) {
        const QJsonObject c = value.toObject();
        QList<double> m;
        for (const QJsonValue& v : c.value(QStringLiteral("m")).toArray())
            m.append(v.isNull() ? kNaN : v.toDouble());
        int firstStep = 0;
        QList<int> indexes;
        AMdiTableModelItem::searchSteps(m, c.value(QStringLiteral("first")).toInt(),
                                        c.value(QStringLiteral("last")).toInt(),
                                        c.value(QStringLiteral("step")).toDouble(), &firstStep, &indexes);
        QJsonArray found;
        for (int i : indexes)
            found.append(i);
        results.append(QJsonObject{{QStringLiteral("firstStep"), firstStep}, {QStringLiteral("indexes"), found}});
    }
    QFile out(qEnvironmentVariable("ZEMBO_STEP_SEARCH_OUT"));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(results).toJson(QJsonDocument::Compact));
}

void TestAnalysisWidgets::resultTable()
{
    // A tiny step over a wide range stops after a bounded number of entries.
    {
        int firstStep = 0;
        QList<int> found;
        AMdiTableModelItem::searchSteps(ramp(0, 1000, 1000001), 0, 1000000, 1e-6, &firstStep, &found);
        QCOMPARE(found.size(), qsizetype(AMdiTableModelItem::kMaxEntries));
    }
    // Two runs; the second is shorter and names itself with a quote and markup.
    RunData* a = makeRun(QStringLiteral("A"),
                         {{ChannelId_engineSpeed, ramp(1000, 3000, 21)}, {ChannelId_engineCorrectedPower, ramp(10, 30, 21)}},
                         0, 20);
    RunData* b = makeRun(QStringLiteral("B \"x\" <i>&"),
                         {{ChannelId_engineSpeed, ramp(1000, 2000, 11)}, {ChannelId_engineCorrectedPower, ramp(20, 10, 11)}},
                         0, 10);
    runs->appendRun(a);
    runs->appendRun(b);
    auto* table = static_cast<AMdiResultTable*>(desktop->addWidget(2, QRect(0, 0, 400, 300), false));
    QVERIFY(table);
    QDomDocument document;
    QDomElement setup = document.createElement(QStringLiteral("setup"));
    QDomElement channel = document.createElement(QStringLiteral("channel"));
    channel.setAttribute(QStringLiteral("key"), keyOf(ChannelId_engineCorrectedPower));
    setup.appendChild(channel);
    setup.setAttribute(QStringLiteral("diffMode"), 1);
    table->parseDomElementChild(&setup);
    AMdiResultTableModel* model = table->model;
    QCOMPARE(model->engineSpeedStep->value(), 500.0);
    QCOMPARE(model->timeStep->value(), 1.0);
    model->recalculate();
    // Rows 1000 ... 3000 (run A: 1000 ... 3000, its top on a step too; B:
    // 1000, 1500, 2000).
    QCOMPARE(model->rowCount(), 5);
    QCOMPARE(model->columnCount(), 3);
    ChannelSetup* power = model->channels.first();
    power->decimals = 1;
    power->unit = theUnits.getUnitByQuantityAndSearchInString(Quantity::Power, QStringLiteral("W"));
    const auto text = [model](int row, int column) { return model->data(model->index(row, column)).toString(); };
    const double w = power->unit->factor;
    QCOMPARE(text(0, 1), QString::number(10 * w, 'f', 1));
    // B minus A: 20 - 10 at 1000, 15 - 15 at 1500, 10 - 20 at B's top of
    // 2000; none beyond B's range.
    QCOMPARE(text(0, 2), QStringLiteral("+") + QString::number(10 * w, 'f', 1));
    QCOMPARE(text(1, 2), QString::number(0.0, 'f', 1));
    QCOMPARE(text(2, 2), QString::number(-10 * w, 'f', 1));
    QCOMPARE(text(3, 2), QString());
    // Min and max colours of run A's column.
    QCOMPARE(model->data(model->index(0, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(200, 255, 255));
    QCOMPARE(model->data(model->index(4, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(255, 200, 200));

    // CSV: user text quoted with its quotes doubled.
    const QString csv = dir.filePath(QStringLiteral("table.csv"));
    QVERIFY(model->writeCSV(csv));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Every line ends in CR LF, as in the CSV of a run.
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    QVERIFY2(lines.first().contains(QStringLiteral("\"B \"\"x\"\" <i>& ")), qPrintable(lines.first()));
    QCOMPARE(lines.size(), 7); // header, five rows, final line break
    // Runs without a name (one of them blank): each is headed by its row in
    // the table of loaded runs, so their columns can be told apart.
    a->updateRunInfoValue(RunListFields::name, QString());
    b->updateRunInfoValue(RunListFields::name, QStringLiteral(" "));
    QVERIFY(model->writeCSV(csv));
    const QList<QStringList> rows = csvRowsReadByPython(csv);
    QCOMPARE(rows.size(), 6);
    QCOMPARE(rows.first().size(), 3);
    QCOMPARE(rows.first().at(1), QStringLiteral("1 %1 [%2]").arg(power->getName(), power->unit->name));
    QCOMPARE(rows.first().at(2), QStringLiteral("2 %1 [%2]").arg(power->getName(), power->unit->name));
    a->updateRunInfoValue(RunListFields::name, QStringLiteral("A"));
    b->updateRunInfoValue(RunListFields::name, QStringLiteral("B \"x\" <i>&"));
    // HTML: the run name escaped.
    const QString html = model->generateResultTable();
    QVERIFY(html.contains(QStringLiteral("B \"x\" &lt;i&gt;&amp;")));
    QVERIFY(html.startsWith(QStringLiteral("<center><table cellpadding=\"3\" style='font-size: 8pt;'>")));
    QVERIFY(model->generateResultTableTransposed().contains(QStringLiteral("<td rowspan='1'")));

    // Copy of a block, with a hidden column left out.
    table->view->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(1, 2)),
                                          QItemSelectionModel::Select);
    model->copyToClipboard(table->view);
    QCOMPARE(QApplication::clipboard()->text().count(QLatin1Char('\n')), 2);
    QCOMPARE(QApplication::clipboard()->text().split(QLatin1Char('\n')).first().count(QLatin1Char('\t')), 2);
    table->view->setColumnHidden(1, true);
    model->copyToClipboard(table->view);
    QCOMPARE(QApplication::clipboard()->text().split(QLatin1Char('\n')).first().count(QLatin1Char('\t')), 1);

    // Removing the first run moves the hidden flag of B's column onto column 1.
    table->view->setColumnHidden(1, false);
    table->view->setColumnHidden(2, true);
    runs->action_removeRuns({0});
    QCOMPARE(model->items.size(), qsizetype(1));
    QVERIFY(table->view->isColumnHidden(1));
    QVERIFY(!table->view->isColumnHidden(2));
    runs->removeAllRuns();
    table->closeMdi();
}

void TestAnalysisWidgets::mainGraph()
{
    const int n = 300;
    QList<double> speed = ramp(1000, 7000, n);
    QList<double> torque = ramp(100, 200, n);
    RunData* run = makeRun(QStringLiteral("M"),
                           {{ChannelId_engineSpeed, speed},
                            {ChannelId_engineCorrectedPower, ramp(10, 150, n)},
                            {ChannelId_dynoOnWheelsPower, ramp(5, 120, n)},
                            {ChannelId_dynoLossPower, ramp(1, 10, n)},
                            {ChannelId_engineCorrectedTorque, torque}},
                           100, 199);
    run->runInfo[RunListFields::measuredEnginePower] = 150.0;
    run->runInfo[RunListFields::measuredEngineTorque] = 400.0;
    run->markerTimes = {150, 160};
    run->markerChannelKeys = {keyOf(ChannelId_engineCorrectedTorque), QString()};
    runs->appendRun(run);
    auto* graph = static_cast<AMdiMainGraph*>(desktop->addWidget(0, QRect(0, 0, 400, 300), false));
    QVERIFY(graph);
    QDomDocument document;
    QDomElement setup = document.createElement(QStringLiteral("setup"));
    graph->parseDomElementChild(&setup);
    QCOMPARE(graph->normalCurveThickness, 0);
    QCOMPARE(graph->boldCurveThickness, 2);
    QCOMPARE(graph->axisChannelSetup(PlotAxis_right)->key, QStringLiteral("mainCompareGraph_power"));
    graph->recalculate();
    QCOMPARE(graph->items.size(), qsizetype(1));
    AMdiMainGraphItem* item = graph->items.first();
    // Selection 100 ... 199 draws 100 ... 197; the master range covers 100 ... 199.
    const QList<double> t = curveTimes(item->curves[AMdiMainGraphItem::Curve_engine]);
    QCOMPARE(t.size(), qsizetype(98));
    QCOMPARE(t.first(), 100.0);
    QCOMPARE(t.last(), 197.0);
    const double factor = run->getVectorChannel(ChannelId_engineSpeed, 0)->setup->unit->factor;
    QCOMPARE(item->masterMin, speed.at(100) * factor);
    QCOMPARE(item->masterMax, speed.at(199) * factor);
    // The labelled marker only on the torque curve; the other on every curve with data.
    int torqueMarkers = 0, engineMarkers = 0;
    for (const auto& m : item->markers[AMdiMainGraphItem::Curve_torque])
        torqueMarkers += m.first ? 1 : 0;
    for (const auto& m : item->markers[AMdiMainGraphItem::Curve_engine])
        engineMarkers += m.first ? 1 : 0;
    QCOMPARE(torqueMarkers, 2);
    QCOMPARE(engineMarkers, 1);
    // Readout: torque first, no unit.
    const QStringList readout = item->getYValuesForXValue(speed.at(150) * factor);
    QCOMPARE(readout.size(), qsizetype(4));
    QVERIFY(!readout.first().isEmpty());
    QVERIFY(readout.at(1).isEmpty());
    // Hiding column 10 hides the engine curve, its peak and its markers.
    runs->changeColumnVisibility(LoadedRunListField::PeakEnginePower, false);
    graph->showPeakLabels = true;
    graph->slot_updateCurvesVisibility();
    QVERIFY(!item->curves[AMdiMainGraphItem::Curve_engine]->visible());
    QVERIFY(!item->peakLabels[AMdiMainGraphItem::Peak_engine]->visible());
    QVERIFY(item->curves[AMdiMainGraphItem::Curve_wheel]->visible());
    runs->changeColumnVisibility(LoadedRunListField::PeakEnginePower, true);
    // Synchronisation 2: both inner axes [0, larger top].
    graph->axisSync = 2;
    graph->updateRanges();
    QCOMPARE(graph->plot->yAxis->range().upper, graph->plot->yAxis2->range().upper);
    QCOMPARE(graph->plot->yAxis->range().lower, 0.0);
    QVERIFY(!graph->listChannelKeys().contains(keyOf(ChannelId_dynoLossPower)));
    // A one-sample selection draws nothing.
    run->runInfo[RunListFields::selectionEnd] = 100.0;
    item->updateCurveData();
    QVERIFY(item->curves[AMdiMainGraphItem::Curve_engine]->data()->isEmpty());
    runs->removeAllRuns();
    QVERIFY(graph->items.isEmpty());
    graph->closeMdi();
}

// Three pulls of one car peak at nearly the same speed and figures: each peak
// label, as drawn, covers no other one, and stays in the plot.
void TestAnalysisWidgets::peakLabelsOfSeveralRunsStayApart()
{
    const int n = 300;
    for (int r = 0; r < 3; ++r) {
        // Power peaks at the last sample, by the plot's right side (where
        // its label was cut), torque in the middle.
        QList<double> power, torque;
        for (int i = 0; i < n; ++i) {
            const double x = double(i) / (n - 1);
            power.append((100.0 + r) * (1.0 - (x - 1.0) * (x - 1.0)));
            torque.append((200.0 + r) * (1.0 - (x - 0.5) * (x - 0.5)));
        }
        QList<double> wheel = power;
        for (double& w : wheel)
            w *= 0.85;
        RunData* run = makeRun(QStringLiteral("P%1").arg(r),
                               {{ChannelId_engineSpeed, ramp(1000 + r, 7000 + r, n)},
                                {ChannelId_engineCorrectedPower, power},
                                {ChannelId_dynoOnWheelsPower, wheel},
                                {ChannelId_dynoLossPower, ramp(1, 10, n)},
                                {ChannelId_engineCorrectedTorque, torque}},
                               0, n - 1);
        run->runInfo[RunListFields::measuredEnginePower] = *std::max_element(power.cbegin(), power.cend());
        run->runInfo[RunListFields::measuredWheelPower] = *std::max_element(wheel.cbegin(), wheel.cend());
        run->runInfo[RunListFields::measuredEngineTorque] = *std::max_element(torque.cbegin(), torque.cend());
        runs->appendRun(run);
    }
    auto* graph = static_cast<AMdiMainGraph*>(desktop->addWidget(0, QRect(0, 0, 700, 450), false));
    QVERIFY(graph);
    // A failed check leaves no runs to the tests after it.
    const auto cleanup = qScopeGuard([&] {
        runs->removeAllRuns();
        graph->closeMdi();
    });
    graph->showPeakLabels = true;
    graph->recalculate();
    graph->slot_updateCurvesVisibility();
    QCOMPARE(graph->items.size(), qsizetype(3));
    // The desktop is not shown: the plot is given the size it draws at.
    graph->plot->setViewport(QRect(0, 0, 700, 450));
    graph->plot->replot(QCustomPlot::rpImmediateRefresh);

    // The text of a label as the plot draws it: its box less the padding.
    auto textOf = [](QCPItemText* label) {
        const QMargins pad = label->padding();
        return QRectF(label->topLeft->pixelPosition() + QPointF(pad.left(), pad.top()),
                      label->bottomRight->pixelPosition() - QPointF(pad.right(), pad.bottom()));
    };
    QList<std::pair<QString, QRectF>> shown;
    for (int r = 0; r < 3; ++r) {
        for (QCPItemText* label : graph->items.at(r)->peakLabels) {
            QVERIFY(label && label->visible() && !label->text().isEmpty());
            shown.append({QStringLiteral("run %1 \"%2\"").arg(r).arg(label->text()), textOf(label)});
        }
    }
    const QRectF area = graph->plot->axisRect()->rect();
    QStringList covered;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QVERIFY2(area.contains(shown.at(i).second), qPrintable(shown.at(i).first + QStringLiteral(" leaves the plot")));
        for (qsizetype j = i + 1; j < shown.size(); ++j) {
            if (shown.at(i).second.intersects(shown.at(j).second))
                covered.append(shown.at(i).first + QStringLiteral(" and ") + shown.at(j).first);
        }
    }
    QVERIFY2(covered.isEmpty(), qPrintable(covered.join(QLatin1Char('\n'))));
}

void TestAnalysisWidgets::peakLabelShifts_data()
{
    QTest::addColumn<QList<PeakLabelLayout::Label>>("labels");
    QTest::addColumn<QList<QPointF>>("shifts");
    // In a plot of 400 x 400 px.
    const QRectF label(10, 100, 60, 20);
    using Labels = QList<PeakLabelLayout::Label>;
    using Shifts = QList<QPointF>;
    QTest::newRow("apart: none moves") << Labels{{label, true}, {label.translated(100, 0), true}}
                                       << Shifts{{0, 0}, {0, 0}};
    QTest::newRow("three at one place hang one below the other")
        << Labels{{label, true}, {label, true}, {label, true}} << Shifts{{0, 0}, {0, 21}, {0, 42}};
    QTest::newRow("the lower one moves, the upper one keeps its place")
        << Labels{{label.translated(10, 5), true}, {label, true}} << Shifts{{0, 21 - 5}, {0, 0}};
    QTest::newRow("standing above: moves up") << Labels{{label, false}, {label, false}} << Shifts{{0, 0}, {0, -21}};
    // 20 px left below the lowest: the second goes up instead of out.
    QTest::newRow("at the plot's bottom edge: the other way")
        << Labels{{label.translated(0, 260), true}, {label.translated(0, 260), true}} << Shifts{{0, 0}, {0, -21}};
    // A peak at the last sample: centred on it, half the label was cut.
    QTest::newRow("past the right side: moved in")
        << Labels{{label.translated(360, 0), true}} << Shifts{{-30, 0}};
    QTest::newRow("past the left side: moved in") << Labels{{label.translated(-40, 0), true}} << Shifts{{30, 0}};
    QTest::newRow("moved in onto another: below it")
        << Labels{{label.translated(330, 0), true}, {label.translated(360, 0), true}} << Shifts{{0, 0}, {-30, 21}};
}

void TestAnalysisWidgets::peakLabelShifts()
{
    QFETCH(QList<PeakLabelLayout::Label>, labels);
    QFETCH(QList<QPointF>, shifts);
    QCOMPARE(PeakLabelLayout::shifts(labels, QRectF(0, 0, 400, 400)), shifts);
}

void TestAnalysisWidgets::peakLabelsCrowded_data()
{
    QTest::addColumn<QRectF>("area");
    QTest::addColumn<QList<PeakLabelLayout::Label>>("labels");
    using Labels = QList<PeakLabelLayout::Label>;
    const QRectF label(10, 0, 60, 20);
    // A plot as low as on a small screen: four labels fill the column under
    // their points, the fifth and sixth fit neither below nor above it.
    QTest::newRow("a full column, hanging below")
        << QRectF(0, 0, 400, 100) << Labels(6, {label, true});
    QTest::newRow("a full column, standing above")
        << QRectF(0, 0, 400, 100) << Labels(6, {label.translated(0, 80), false});
    // Peaks by the right side: moved in, then stacked; the column is full.
    QTest::newRow("by the right side")
        << QRectF(0, 0, 300, 90) << Labels(7, {label.translated(270, 30), true});
    QTest::newRow("both ways out")
        << QRectF(0, 0, 400, 60)
        << Labels{{label, true}, {label, true}, {label.translated(0, 40), false}, {label.translated(5, 20), true}};
}

// However many labels crowd a column, each is drawn whole inside the plot and
// covers no other, as long as the plot has room for them beside each other.
void TestAnalysisWidgets::peakLabelsCrowded()
{
    QFETCH(QRectF, area);
    QFETCH(QList<PeakLabelLayout::Label>, labels);
    const QList<QPointF> shifts = PeakLabelLayout::shifts(labels, area);
    QCOMPARE(shifts.size(), labels.size());
    QList<QRectF> drawn;
    for (qsizetype i = 0; i < labels.size(); ++i)
        drawn.append(labels.at(i).text.translated(shifts.at(i)));
    for (qsizetype i = 0; i < drawn.size(); ++i) {
        QVERIFY2(area.contains(drawn.at(i)), qPrintable(QStringLiteral("label %1 leaves the plot").arg(i)));
        for (qsizetype j = i + 1; j < drawn.size(); ++j)
            QVERIFY2(!drawn.at(i).intersects(drawn.at(j)), qPrintable(QStringLiteral("labels %1 and %2").arg(i).arg(j)));
    }
}

void TestAnalysisWidgets::userGraph()
{
    RunData* run = makeRun(QStringLiteral("U"),
                           {{ChannelId_engineSpeed, {1, 2, 3, 2, 1, 0}}, {ChannelId_engineCorrectedPower, {5, 6, 7, 8, 9, 10}}},
                           0, 5);
    runs->appendRun(run);
    auto* graph = static_cast<AMdiUserGraph*>(desktop->addWidget(1, QRect(0, 0, 400, 300), false));
    QVERIFY(graph);
    ChannelSetup* speed = run->getVectorChannel(ChannelId_engineSpeed, 0)->setup;
    ChannelSetup* power = run->getVectorChannel(ChannelId_engineCorrectedPower, 0)->setup;
    graph->plot->axes[PlotAxis_bottom]->setChannelSetupByKey(speed->key);
    graph->plot->axes[PlotAxis_left]->setChannelSetupByKey(power->key);
    graph->recalculate();
    AMdiUserGraphItem* item = graph->items.first();
    QCOMPARE(curveTimes(item->curves[PlotAxis_left]).size(), qsizetype(4));
    // Readout of 2.5 in display units: the first crossing, sample 1.
    const double f = item->channels[PlotAxis_bottom]->setup->unit->factor;
    const QStringList readout = item->getYValuesForXValue(2.5 * f);
    QCOMPARE(readout.size(), qsizetype(4));
    QCOMPARE(readout.first(), item->channels[PlotAxis_left]->setup->getStringFromValue(6));
    QVERIFY(readout.at(1).isEmpty());
    QVERIFY(graph->listChannelKeys() == (QStringList{power->key, speed->key}));
    // Sync all scales: one common range on the four value axes.
    graph->axisSync = 2;
    graph->updateRanges();
    QCOMPARE(graph->plot->yAxis->range(), graph->plot->rightOuterAxis->range());
    runs->removeAllRuns();
    graph->closeMdi();
}

void TestAnalysisWidgets::csvExportDialog()
{
    answerer->result = QDialog::Rejected;
    answerer->respond = [](QDialog* dialog) {
        auto* d = qobject_cast<CsvExportDialog*>(dialog);
        if (!d)
            return int(QDialog::Rejected);
        // First use.
        if (d->preset->currentIndex() != 0 || d->samples->currentIndex() != 0 || d->numberPrecision->value() != 5
            || !d->removeIntermediateChannels->isChecked() || d->addInfoHeader->isChecked()
            || std::fabs(d->samplingPeriodSI() - 0.01) > 1e-9)
            qWarning("unexpected defaults");
        d->samples->setCurrentIndex(2);
        if (d->samplingPeriod->isEnabled())
            qWarning("markers leave the sampling period enabled");
        d->preset->setCurrentIndex(1);
        d->graphChannelsOnly->setChecked(true);
        return int(QDialog::Rejected);
    };
    {
        CsvExportDialog first;
        QCOMPARE(first.result(), int(QDialog::Rejected));
        QCOMPARE(first.samples->currentIndex(), 1);
        QVERIFY(!first.samples->isEnabled());
        QVERIFY(!first.removeIntermediateChannels->isEnabled());
        QVERIFY(first.removeIntermediateChannels->isChecked());
    }
    // Kept after Cancel; the stored "duvir" wins over the stored samples.
    theSettings.setValue(QStringLiteral("UserSetting/csvExport/sampleSelection"), 2);
    answerer->respond = [](QDialog*) { return int(QDialog::Accepted); };
    CsvExportDialog second;
    QCOMPARE(second.result(), int(QDialog::Accepted));
    QCOMPARE(second.preset->currentIndex(), 1);
    QCOMPARE(second.samples->currentIndex(), 1);
    QVERIFY(second.samplingPeriod->isEnabled());
    QVERIFY(second.graphChannelsOnly->isChecked());
    answerer->respond = nullptr;
}

void TestAnalysisWidgets::csvImporter()
{
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write("logger v1\n"
              "date\n"
              "Time [s];Engine RPM;Throttle %;Gear;Temp [°C]\n"
              "0;1000;10;1;32\n"
              "0.5;\"1,5\";x;2;212\n"
              "1;3000;30;3;50\n"
              "\n"
              "2;4000;40;4;60\n");
    out.close();
    auto vector = [](const QString& name, Quantity q) {
        auto* v = new VectorChannel(1.0, QString(), name, q, 0, nullptr);
        v->setup->displayName = name;
        v->setup->quantity = q;
        return v;
    };
    VectorChannel* time = vector(QStringLiteral("Time"), Quantity::Time);
    VectorChannel* rpm = vector(QStringLiteral("Engine speed"), Quantity::RotationalSpeed);
    VectorChannel* tps = vector(QStringLiteral("Throttle"), Quantity::None);
    VectorChannel* gear = vector(QStringLiteral("Gear"), Quantity::None);
    VectorChannel* temp = vector(QStringLiteral("Temperature"), Quantity::Temperature);
    const QList<VectorChannel*> vectors{time, rpm, tps, gear, temp};
    const QList<QStringList> words{{QStringLiteral("time")}, {QStringLiteral("rpm")},
                                   {QStringLiteral("tps"), QStringLiteral("throttle")}, {QStringLiteral("gear")},
                                   {QStringLiteral("temp")}};
    theSettings.setValue(QStringLiteral("UserSetting/CsvVectorImporter_fromRow"), 3);
    theSettings.setValue(QStringLiteral("UserSetting/CsvVectorImporter_separator"), 1);

    // Cancel: the vectors stay as they were.
    answerer->files = {path};
    answerer->respond = [](QDialog* d) { return qobject_cast<QFileDialog*>(d) ? int(QDialog::Accepted) : 0; };
    QVERIFY(!CsvVectorImporter::importVectors(nullptr, vectors, words));
    QVERIFY(time->rawSamples().isEmpty());

    // OK asks first about the field that is no number; "No" keeps the dialog open.
    int questions = 0;
    QList<int> preselected;
    answerer->respond = [&](QDialog* d) {
        if (qobject_cast<QFileDialog*>(d))
            return int(QDialog::Accepted);
        if (auto* importer = qobject_cast<CsvVectorImporter*>(d)) {
            for (QComboBox* box : importer->columnBoxes)
                preselected.append(box->currentIndex());
            importer->slot_accept();
            if (importer->result() == QDialog::Accepted)
                qWarning("accepted without asking");
            importer->slot_accept();
            return importer->result();
        }
        ++questions;
        return questions == 1 ? int(QMessageBox::No) : int(QMessageBox::Yes);
    };
    QVERIFY(CsvVectorImporter::importVectors(nullptr, vectors, words));
    QCOMPARE(preselected, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(questions, 2);
    // Data from line 4 to the blank line; "1,5" in quotes is one field and no number.
    QCOMPARE(time->rawSamples(), (QList<double>{0, 0.5, 1}));
    QCOMPARE(rpm->rawSamples().size(), qsizetype(3));
    QCOMPARE(rpm->rawSamples().at(1), 0.0);
    QCOMPARE(tps->rawSamples(), (QList<double>{10, 0, 30}));
    // The unit named in the header, with its offset: stored as SI.
    const Unit* f = theUnits.getUnitByQuantityAndSearchInString(Quantity::Temperature, QStringLiteral("°C"));
    QVERIFY(f && f->offset != 0);
    QCOMPARE(temp->rawSamples().at(1), f->getSIValue(212));
    answerer->respond = nullptr;
    qDeleteAll(vectors);
}

void TestAnalysisWidgets::tableCsvAbortKeepsTheEarlierFile()
{
    // Abort in the progress dialog of a table's CSV: the file written before
    // stays whole, nothing half-written takes its name, and the operator is
    // told. A hundred million rows: the dialog shows itself, as for any long
    // export.
    const QString path = dir.filePath(QStringLiteral("aborted-table.csv"));
    {
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier table\n");
    }
    const QStringList before = QDir(dir.path()).entryList(QDir::Files);
    answerer->shown.clear();
    StepOutcome written;
    {
        ProgressAborter aborter;
        written = AMdiTableOutput::writeCsv(path, nullptr, {}, {QStringLiteral("\"row\"")}, 100000000,
                                            [](int row) { return QStringList{QString::number(row)}; });
        QCOMPARE(aborter.presses, 1);
    }
    QCOMPARE(written.kind, StepOutcome::Kind::cancelled);
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("earlier table\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), before);
    // Told by the caller, once the progress dialog has gone.
    QVERIFY(answerer->shown.isEmpty());
    QCOMPARE(written.text,
             QStringLiteral("CSV export cancelled. Nothing was written to %1; a file there before is unchanged.")
                 .arg(path));
}

QTEST_MAIN(TestAnalysisWidgets)
#include "tst_analysis_widgets.moc"

// A colour map as narrow as on a 1024 x 600 screen: the tick labels of each
// axis stand apart ("0.000.250.500.751.00" ran together), while the tick
// count the operator gave stays what the desktop stores.
void TestAnalysisWidgets::colorMapTickLabelsApart_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("points");
    // The map's size on the stock desktop and its least, with the value
    // font the operator sets ("spinBox_analyzeGraphValueFontSize"): at the
    // least size and 16 pt the bottom axis is shorter than its two end
    // labels ("0.001.00").
    QTest::newRow("250x200, 9 pt") << QSize(250, 200) << 9;
    QTest::newRow("least, 9 pt") << QSize(200, 150) << 9;
    QTest::newRow("250x200, 16 pt") << QSize(250, 200) << 16;
    QTest::newRow("least, 16 pt") << QSize(200, 150) << 16;
}

void TestAnalysisWidgets::colorMapTickLabelsApart()
{
    QFETCH(QSize, size);
    QFETCH(int, points);
    auto* map = static_cast<AMdiColorMap*>(desktop->addWidget(AMdiWidgetType_colorMap, QRect(QPoint(0, 0), size), false));
    QVERIFY(map);
    const auto cleanup = qScopeGuard([&] { map->closeMdi(); });
    // The stock desktop's channels (their titles), then the labels as a
    // channel with two decimals and two with none give them.
    map->leftAxis->setChannelSetupByKey(QStringLiteral("engine_speed_ω"));
    map->bottomAxis->setChannelSetupByKey(QStringLiteral("selectedTime_t"));
    map->colorAxis->setChannelSetupByKey(QStringLiteral("engine_correctedPower_P"));
    const int hint = map->bottomAxis->numericTicker->tickCount();
    map->plot->xAxis->setTicker(map->bottomAxis->numericTicker);
    map->plot->xAxis->setNumberFormat(QStringLiteral("f"));
    map->plot->xAxis->setNumberPrecision(2);
    map->plot->xAxis->setRange(0.0, 1.0);
    // The other two axes as the stock desktop shows them before a run.
    map->plot->yAxis->setTicker(map->leftAxis->numericTicker);
    map->colorScale->axis()->setTicker(map->colorAxis->numericTicker);
    for (QCPAxis* other : {map->plot->yAxis, map->colorScale->axis()}) {
        other->setNumberFormat(QStringLiteral("f"));
        other->setNumberPrecision(0);
    }
    map->plot->yAxis->setRange(0.0, 1000.0);
    map->colorScale->axis()->setRange(0.0, 100.0);
    for (QCPAxis* axis : {map->plot->xAxis, map->plot->yAxis, map->colorScale->axis()}) {
        QFont font = axis->tickLabelFont();
        font.setPointSize(points);
        axis->setTickLabelFont(font);
    }
    // Laid out as its window on the screen lays it out.
    map->resize(size);
    map->layout()->activate();
    map->contentFrame->layout()->activate();
    // The plot takes its size from a resize event, which a hidden one misses.
    map->plot->setViewport(map->plot->rect());
    // The room is measured on the layout before: the first replot lays out.
    map->plot->replot();
    map->plot->replot();
    // Neighbouring labels of each axis apart: on the screen, and in a
    // report's picture of the map (9 x 6 cm at 254 dpi), laid out with ticks
    // made for the picture's axes, not for the screen's.
    QStringList met;
    const auto checkApart = [&met, map](const QString& where) {
        for (const QCPAxis* axis : {map->plot->xAxis, map->plot->yAxis, map->colorScale->axis()}) {
            const bool across = axis->orientation() == Qt::Horizontal;
            const QFontMetrics metrics(axis->tickLabelFont());
            const QList<double> ticks = axis->tickVector();
            const QList<QString> labels = axis->tickVectorLabels();
            const int length = across ? axis->axisRect()->width() : axis->axisRect()->height();
            if (ticks.isEmpty())
                met << QStringLiteral("%1: no label on an axis of %2 px").arg(where).arg(length);
            // Each label's extent along the axis, centred on its tick.
            const auto half = [&](qsizetype i) {
                return (across ? metrics.horizontalAdvance(labels.at(i)) : metrics.height()) / 2.0;
            };
            for (qsizetype i = 0; i + 1 < ticks.size(); ++i) {
                const double distance = std::abs(axis->coordToPixel(ticks.at(i + 1)) - axis->coordToPixel(ticks.at(i)));
                if (distance <= half(i) + half(i + 1))
                    met << QStringLiteral("%1: %2 and %3 meet on an axis of %4 px: %5")
                               .arg(where, labels.at(i), labels.at(i + 1))
                               .arg(length)
                               .arg(labels.join(QLatin1Char(' ')));
            }
        }
    };
    checkApart(QStringLiteral("screen"));
    int pictureLabels = 0;
    const QSize picture(900, 600);
    const QMetaObject::Connection drawn = connect(map->plot, &QCustomPlot::afterLayout, this, [&] {
        if (map->plot->viewport().size() != picture)
            return;
        checkApart(QStringLiteral("picture"));
        pictureLabels = int(map->plot->xAxis->tickVector().size());
    });
    QVERIFY(!map->plot->toPixmap(picture.width(), picture.height()).isNull());
    disconnect(drawn);
    QVERIFY2(met.isEmpty(), qPrintable(met.join(QLatin1Char('\n'))));
    // A picture three times as wide has room for more than the screen's one.
    QVERIFY2(pictureLabels >= 3, qPrintable(QString::number(pictureLabels)));
    QCOMPARE(map->bottomAxis->numericTicker->tickCount(), hint);
}

void TestAnalysisWidgets::colorMap()
{
    auto* map = static_cast<AMdiColorMap*>(desktop->addWidget(AMdiWidgetType_colorMap, QRect(0, 0, 500, 400), false));
    QVERIFY(map);
    selectRows(runView, {});
    map->recalculate();
    QCOMPARE(map->messageLabel->text(), QStringLiteral("Select bottom channel\\nSelect left channel\\nSelect color "
                                                       "channel\\nSelect a run in the table above")
                                            .replace(QStringLiteral("\\n"), QStringLiteral("\n")));
    QVERIFY(!map->messageLabel->isHidden());

    // 4 x 4 bins over fixed ranges 0 ... 4: (0, 0) in cell (0, 0), (4, 4) in
    // (3, 3), (4.5, 1) nowhere, two samples in (1, 1) averaged, non-finite
    // samples skipped; the colour vector ends early (never read beyond it).
    const QList<double> x{0, 4, 4.5, 1.2, 1.7, kNaN, 2.2, 3.9, 0.5};
    const QList<double> y{0, 4, 1, 1.3, 1.1, 2.5, 2.2, 0.1, 0.5};
    const QList<double> c{7, 5, 9, 2, 4, 1, std::numeric_limits<double>::infinity(), 8};
    RunData* run = makeRun(QStringLiteral("CM"),
                           {{ChannelId_engineSpeed, x}, {ChannelId_engineCorrectedPower, y}, {ChannelId_engineTorque, c}},
                           0, int(x.size()) - 1);
    runs->appendRun(run);
    plainSetup(run, ChannelId_engineSpeed, 0, 4);
    plainSetup(run, ChannelId_engineCorrectedPower, 0, 4);
    ChannelSetup* cSetup = plainSetup(run, ChannelId_engineTorque);
    map->bottomAxis->setChannelSetupByKey(keyOf(ChannelId_engineSpeed));
    map->leftAxis->setChannelSetupByKey(keyOf(ChannelId_engineCorrectedPower));
    map->colorAxis->setChannelSetupByKey(keyOf(ChannelId_engineTorque));
    QCOMPARE(map->colorAxis->channelSetup, cSetup);
    map->bottomAxis->binCount = 4;
    map->leftAxis->binCount = 4;
    selectRows(runView, {0});
    map->recalculate();
    QVERIFY(map->messageLabel->isHidden());
    QCPColorMapData* data = map->colorMap->data();
    QCOMPARE(data->keySize(), 4);
    QCOMPARE(data->cell(0, 0), 7.0);
    QCOMPARE(data->alpha(0, 0), quint8(255));
    QCOMPARE(data->cell(3, 3), 5.0);
    QCOMPARE(data->cell(1, 1), 3.0);
    QCOMPARE(data->cell(3, 0), 8.0);
    QVERIFY(std::isnan(data->cell(3, 1)));
    QCOMPARE(data->alpha(3, 1), quint8(0));
    QVERIFY(std::isnan(data->cell(2, 2)));
    // The cell centres: the map covers exactly 0 ... 4.
    QCOMPARE(data->keyRange().lower, 0.5);
    QCOMPARE(data->keyRange().upper, 3.5);
    QCOMPARE(map->getCValue(1.5, 1.5), 3.0);

    // Another cell of the same run: no work; another run: a recalculation.
    map->recalculationPending = false;
    runView->selectionModel()->select(runs->index(0, 3), QItemSelectionModel::Select);
    QVERIFY(!map->recalculationPending);
    QCOMPARE(map->listChannelKeys(), (QStringList{keyOf(ChannelId_engineCorrectedPower), keyOf(ChannelId_engineSpeed),
                                                  keyOf(ChannelId_engineTorque)}));

    // Colour steps: absolute steps keep their values, relative ones their places.
    const QList<ColorScaleStep> steps{{ColorScaleStepType_absolute, 10.0, Qt::blue},
                                      {ColorScaleStepType_relative, 0.5, Qt::green},
                                      {ColorScaleStepType_absolute, 30.0, Qt::red}};
    auto positions = [&](double lo, double hi) {
        QList<double> p;
        for (const auto& stop : ColorScaleGradient::stops(steps, cSetup, lo, hi))
            p.append(stop.first);
        return p;
    };
    QCOMPARE(positions(10, 30), (QList<double>{0.0, 0.5, 1.0}));
    QCOMPARE(positions(0, 40), (QList<double>{0.25, 0.5, 0.75}));
    QCOMPARE(positions(10, 10).size(), qsizetype(1));

    // Setup children under fixed names, read back.
    QDomDocument document;
    QDomElement setup = document.createElement(QStringLiteral("setup"));
    map->writeToDomElement(&setup);
    QStringList children;
    for (QDomElement e = setup.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        children.append(e.tagName());
    QCOMPARE(children, (QStringList{QStringLiteral("left"), QStringLiteral("bottom"), QStringLiteral("color")}));
    QCOMPARE(setup.firstChildElement(QStringLiteral("bottom")).attribute(QStringLiteral("binCount")),
             QStringLiteral("4"));
    setup.firstChildElement(QStringLiteral("left")).setAttribute(QStringLiteral("binCount"), 7);
    map->parseDomElement(&setup);
    QCOMPARE(map->leftAxis->binCount, 7);

    // Zoom rectangles: 2 x 50 pixels do nothing, 3 x 3 zoom; with Control the
    // press belongs to the desktop and draws no rectangle.
    map->leftAxis->binCount = 4;
    // The rubber band is drawn only on a shown widget.
    parent->show();
    QTRY_VERIFY(map->plot->isVisible());
    map->plot->replot();
    const QPoint centre = map->plot->axisRect()->rect().center();
    auto drag = [&](QPoint to, Qt::KeyboardModifiers modifiers) {
        QMouseEvent press(QEvent::MouseButtonPress, centre, map->plot->mapToGlobal(centre), Qt::LeftButton,
                          Qt::LeftButton, modifiers);
        map->slot_mousePress(&press);
        const bool band = map->rubberBand->isVisible();
        QMouseEvent move(QEvent::MouseMove, to, map->plot->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, modifiers);
        map->slot_mouseMove(&move);
        QMouseEvent release(QEvent::MouseButtonRelease, to, map->plot->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                            modifiers);
        map->slot_mouseRelease(&release);
        return band;
    };
    const QCPRange before = map->plot->xAxis->range();
    QVERIFY(!drag(centre + QPoint(2, 50), Qt::ControlModifier));
    QCOMPARE(map->plot->xAxis->range(), before);
    drag(centre + QPoint(1, 49), Qt::NoModifier); // 2 x 50 pixels
    QCOMPARE(map->plot->xAxis->range(), before);
    drag(centre + QPoint(2, 2), Qt::NoModifier); // 3 x 3 pixels
    QVERIFY(map->plot->xAxis->range().size() < before.size() / 10);
    map->updateRangesAndReplot();
    QCOMPARE(map->plot->xAxis->range(), before);

    // The cross-hair follows another cursor to the run's values at that time,
    // and draws nothing after the run's end.
    ColorMapTrackingLine* line = map->trackingLine;
    Q_EMIT runs->signal_trackingLineSync(run, 6.5);
    const QPoint p = line->cursorPoint();
    QCOMPARE(p.x(), int(map->plot->xAxis->coordToPixel(3.9)));
    QCOMPARE(p.y(), int(map->plot->yAxis->coordToPixel(0.1)));
    Q_EMIT runs->signal_trackingLineSync(run, 99.0);
    QCOMPARE(line->cursorPoint(), QPoint(-1, -1));
    Q_EMIT runs->signal_trackingLineSync(nullptr, -1);
    QTRY_VERIFY(line->isHidden());
    parent->hide();
    runs->removeAllRuns();
    map->closeMdi();
}

void TestAnalysisWidgets::xyTableFilters_data()
{
    QTest::addColumn<int>("centre");
    QTest::addColumn<int>("transient");
    QTest::addColumn<QList<double>>("x");
    QTest::addColumn<QList<double>>("y");
    QTest::addColumn<QList<double>>("cells");

    // Bins 0, 1, 2, 3 on both axes; the value is the sample index.
    // A value on a midpoint belongs to the upper bin, values beyond the outer
    // bins to no cell.
    QTest::newRow("midpoint to upper bin") << 0 << 0 << QList<double>{0.5, 1.49, -0.1, 3.2, 0.0}
                                           << QList<double>{0, 0, 0, 0, 0}
                                           << QList<double>{4, 0.5, kNaN, kNaN};
    // 95 %: within 2.5 % of the spacing of the bin value (0.95 exactly counts).
    QTest::newRow("centre filter 95 %") << 95 << 0 << QList<double>{1.0, 1.025, 1.03, 2.0, 1.97}
                                        << QList<double>{0, 0, 0, 0, 0}
                                        << QList<double>{kNaN, 0.5, 3, kNaN};
    // 0.125 s samples: 8 in cell 0, 16 (2 s) in cell 1, 8 in cell 0. With
    // 500 ms only samples 12 ... 19 count; a NaN X (sample 13) neither
    // counts nor restarts the clock.
    QList<double> dwell;
    for (int i = 0; i < 32; ++i)
        dwell.append(i >= 8 && i < 24 ? 1.0 : 0.0);
    dwell[13] = kNaN;
    QTest::newRow("transient 500 ms") << 0 << 500 << dwell << QList<double>(32, 0.0)
                                      << QList<double>{kNaN, (12 + 14 + 15 + 16 + 17 + 18 + 19) / 7.0, kNaN, kNaN};
}

void TestAnalysisWidgets::xyTableFilters()
{
    QFETCH(int, centre);
    QFETCH(int, transient);
    QFETCH(QList<double>, x);
    QFETCH(QList<double>, y);
    QFETCH(QList<double>, cells);
    QList<double> v;
    for (int i = 0; i < x.size(); ++i)
        v.append(i);
    RunData* run = makeRun(QStringLiteral("XY"),
                           {{ChannelId_engineSpeed, x}, {ChannelId_engineCorrectedPower, y}, {ChannelId_engineTorque, v}},
                           0, int(x.size()) - 1, 0.125);
    runs->appendRun(run);
    auto* table = static_cast<AMdiXYTable*>(desktop->addWidget(AMdiWidgetType_xyTable, QRect(0, 0, 400, 300), false));
    QVERIFY(table);
    AMdiXYTableModel* model = table->model;
    plainSetup(run, ChannelId_engineSpeed)->bins = {0, 1, 2, 3};
    plainSetup(run, ChannelId_engineCorrectedPower)->bins = {0, 1, 2, 3};
    plainSetup(run, ChannelId_engineTorque);
    model->setChannelSetup(XYMapAxis_columns, run->getVectorChannel(ChannelId_engineSpeed, 0)->setup);
    model->setChannelSetup(XYMapAxis_rows, run->getVectorChannel(ChannelId_engineCorrectedPower, 0)->setup);
    model->setChannelSetup(XYMapAxis_value, run->getVectorChannel(ChannelId_engineTorque, 0)->setup);
    model->centerFilter->setValue(centre);
    model->transientFilter->setValue(transient);
    selectRows(runView, {0});
    table->recalculate();
    QCOMPARE(model->rowCount(), 4);
    QCOMPARE(model->columnCount(), 4);
    for (int c = 0; c < 4; ++c) {
        const double value = model->means.at(c);
        if (std::isnan(cells.at(c)))
            QVERIFY2(std::isnan(value), qPrintable(QString::number(c)));
        else
            QCOMPARE(value, cells.at(c));
    }
    runs->removeAllRuns();
    table->closeMdi();
}

void TestAnalysisWidgets::xyTableOutputs()
{
    auto* table = static_cast<AMdiXYTable*>(desktop->addWidget(AMdiWidgetType_xyTable, QRect(0, 0, 400, 300), false));
    AMdiXYTableModel* model = table->model;
    // No run, no channel: all four messages; 2 x 2 cells "??" on "#F9F9F9".
    selectRows(runView, {});
    table->recalculate();
    QCOMPARE(model->infoLabel->text(), QStringLiteral("Select a run in the table above\nSelect bottom channel\nSelect "
                                                      "left channel\nSelect color channel"));
    const QString empty = table->generateReportTable();
    QCOMPARE(empty.count(QStringLiteral("<td><center><b>?" "?</b></center></td>")), 2);
    QCOMPARE(empty.count(QStringLiteral("background-color: #F9F9F9")), 4);

    // Two runs at bins 10 ... 30 (columns) and 1, 2 (rows): value 10 + column
    // step, colour range fixed 10 ... 30 with a relative stop at 0.5.
    const QList<double> x{10, 20, 30, 10, 20, 30};
    const QList<double> y{1, 1, 1, 2, 2, 2};
    const QList<double> v{10, 20, 30, 12, 25, 28};
    RunData* run = makeRun(QStringLiteral("R \"1\" <b>"),
                           {{ChannelId_engineSpeed, x}, {ChannelId_engineCorrectedPower, y}, {ChannelId_engineTorque, v}},
                           0, 5);
    runs->appendRun(run);
    plainSetup(run, ChannelId_engineSpeed)->bins = {10, 20, 30};
    plainSetup(run, ChannelId_engineCorrectedPower)->bins = {1, 2};
    ChannelSetup* vSetup = plainSetup(run, ChannelId_engineTorque, 10, 30);
    vSetup->displayName = QStringLiteral("Loss <&> \"x\", left");
    vSetup->colorSteps = {{ColorScaleStepType_relative, 0.0, Qt::blue},
                          {ColorScaleStepType_relative, 0.5, QColor(0, 200, 0)},
                          {ColorScaleStepType_absolute, 25.0, QColor(200, 200, 0)},
                          {ColorScaleStepType_relative, 1.0, Qt::red}};
    model->setChannelSetup(XYMapAxis_columns, run->getVectorChannel(ChannelId_engineSpeed, 0)->setup);
    model->setChannelSetup(XYMapAxis_rows, run->getVectorChannel(ChannelId_engineCorrectedPower, 0)->setup);
    model->setChannelSetup(XYMapAxis_value, vSetup);
    selectRows(runView, {0});
    table->recalculate();
    QCOMPARE(model->colorLow, 10.0);
    QCOMPARE(model->colorHigh, 30.0);
    // The gradient's colour table is quantised: a few steps either way.
    auto near = [model](int row, int column, QColor expected) {
        const QColor c = model->data(model->index(row, column), Qt::BackgroundRole).value<QBrush>().color();
        return std::abs(c.red() - expected.red()) <= 3 && std::abs(c.green() - expected.green()) <= 3
               && std::abs(c.blue() - expected.blue()) <= 3;
    };
    QVERIFY(near(0, 1, QColor(0, 200, 0)));
    QVERIFY(near(1, 1, QColor(200, 200, 0)));
    QCOMPARE(model->data(model->index(1, 2)).toString(), vSetup->getLabelString(28));

    // invertY: the last bin on top, in view, report and CSV.
    model->invertY = true;
    table->recalculate();
    QCOMPARE(model->headerData(0, Qt::Vertical).toString(), vSetup->getLabelString(2));
    QCOMPARE(model->data(model->index(0, 0)).toString(), vSetup->getLabelString(12));
    const QString html = table->generateReportTable();
    QVERIFY(html.startsWith(QStringLiteral("<center><table cellpadding=\"3\" style='font-size: 8pt'><tr "
                                           "style='background-color: #F0F0F0'><td colspan='4'><center>")));
    QVERIFY(html.contains(QStringLiteral("Loss &lt;&amp;&gt;")));
    QVERIFY(!html.contains(QStringLiteral("<&>")));
    auto cell = [&](double v) { return html.indexOf(QStringLiteral("<center>%1</center>").arg(vSetup->getLabelString(v))); };
    QVERIFY(cell(12) > 0 && cell(12) < cell(10));
    const QString csvPath = dir.filePath(QStringLiteral("xy.csv"));
    QVERIFY(model->writeCSV(csvPath));
    QFile csv(csvPath);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    const QByteArray bytes = csv.readAll();
    QCOMPARE(bytes.count("\r\n"), bytes.count('\n'));
    const QStringList lines = QString::fromUtf8(bytes).split(QStringLiteral("\r\n"));
    // The axis names before the table are the operator's text: one cell
    // each, as another program reads them.
    const QList<QStringList> rows = csvRowsReadByPython(csvPath);
    QCOMPARE(rows.value(2).size(), 1);
    QVERIFY2(rows.value(2).value(0).startsWith(QStringLiteral("C: Loss <&> \"x\", left")),
             qPrintable(rows.value(2).join(QLatin1Char('|'))));
    QCOMPARE(rows.value(3), (QStringList{QString(), QStringLiteral("10.00"), QStringLiteral("20.00"),
                                         QStringLiteral("30.00")}));
    QCOMPARE(lines.at(3), QStringLiteral("\"\",\"10.00\",\"20.00\",\"30.00\""));
    QCOMPARE(lines.at(4), QStringLiteral("\"2.00\",\"12.00\",\"25.00\",\"28.00\""));
    // A table's export opens no box while its file is written: the menu's
    // export tells the outcome once, naming the file.
    answerer->shown.clear();
    const QString missing = dir.filePath(QStringLiteral("missing/xy.csv"));
    const StepOutcome refused = model->writeCSV(missing);
    QVERIFY(refused.isError());
    QVERIFY(answerer->shown.isEmpty());
    QVERIFY2(refused.text.startsWith(QStringLiteral("Can't open file for writing: ") + missing + QLatin1Char('\n')),
             qPrintable(refused.text));
    answerer->files = {missing};
    answerer->result = QDialog::Accepted;
    model->exportToCSV();
    answerer->files.clear();
    answerer->result = 0;
    // The file dialog, then the one box.
    QCOMPARE(answerer->shown.size(), 2);
    QCOMPARE(answerer->shown.last().title, QStringLiteral("Error"));
    QVERIFY2(answerer->shown.last().text.startsWith(QStringLiteral("Can't open file for writing: ") + missing),
             qPrintable(answerer->shown.last().text));
    // The disk fills up while the table is written (this process's file
    // size limit stands in for it): told, and the earlier file stays whole.
    const QByteArray earlier = bytes;
    answerer->shown.clear();
    const sighandler_t oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = 40;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const StepOutcome written = model->writeCSV(csvPath);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);
    QVERIFY(written.isError());
    QVERIFY(answerer->shown.isEmpty());
    // With the system's reason, not Qt's "Unknown error" for a buffer that
    // went out in part.
    QCOMPARE(written.text, QStringLiteral("CSV export failed, no file was written:\n") + csvPath + QLatin1Char('\n')
                               + QString::fromLocal8Bit(std::strerror(EFBIG)));
    QFile kept(csvPath);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), earlier);
    answerer->shown.clear();

    // Setup: stored filters, invertY and the three channels, read back.
    QDomDocument document;
    QDomElement setup = document.createElement(QStringLiteral("setup"));
    model->centerFilter->setValue(50);
    table->writeToDomElement(&setup);
    QCOMPARE(setup.attribute(QStringLiteral("invertY")), QStringLiteral("1"));
    QCOMPARE(setup.firstChildElement(QStringLiteral("c")).attribute(QStringLiteral("channelKey")), vSetup->key);
    setup.setAttribute(QStringLiteral("transientFilter"), QStringLiteral("9999"));
    setup.setAttribute(QStringLiteral("centerFilter"), QStringLiteral("x"));
    table->parseDomElement(&setup);
    QCOMPARE(model->transientFilter->value(), 5000);
    QCOMPARE(model->centerFilter->value(), 0);
    QCOMPARE(table->listChannelKeys().size(), qsizetype(3));

    // Copy of rows 0 ... 1 and columns 0 ... 1; a hidden middle column.
    table->view->selectionModel()->select(QItemSelection(model->index(0, 0), model->index(1, 1)),
                                          QItemSelectionModel::ClearAndSelect);
    model->copyToClipboard(table->view);
    QCOMPARE(QApplication::clipboard()->text(),
             vSetup->getLabelString(12) + QLatin1Char('\t') + vSetup->getLabelString(25) + QLatin1Char('\n')
                 + vSetup->getLabelString(10) + QLatin1Char('\t') + vSetup->getLabelString(20) + QLatin1Char('\n'));
    table->view->setColumnHidden(0, true);
    table->view->setColumnHidden(1, true);
    model->copyToClipboard(table->view);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("\n\n"));
    // The report fragment by name, as the report tags call it.
    QString byName;
    QVERIFY(QMetaObject::invokeMethod(table, "generateReportTable", Qt::DirectConnection, Q_RETURN_ARG(QString, byName)));
    QCOMPARE(byName, table->generateReportTable());
    runs->removeAllRuns();
    table->closeMdi();
}

void TestAnalysisWidgets::xyTableKeepsItsShapeUntilRecalculated()
{
    auto* table = static_cast<AMdiXYTable*>(desktop->addWidget(AMdiWidgetType_xyTable, QRect(0, 0, 400, 300), false));
    AMdiXYTableModel* model = table->model;
    RunData* run = makeRun(QStringLiteral("Shape"),
                           {{ChannelId_engineSpeed, {10, 20, 30, 10, 20, 30}},
                            {ChannelId_engineCorrectedPower, {1, 1, 1, 2, 2, 2}},
                            {ChannelId_engineTorque, {10, 20, 30, 12, 25, 28}}},
                           0, 5);
    runs->appendRun(run);
    ChannelSetup* columns = plainSetup(run, ChannelId_engineSpeed);
    columns->bins = {10, 20, 30};
    plainSetup(run, ChannelId_engineCorrectedPower)->bins = {1, 2};
    ChannelSetup* value = plainSetup(run, ChannelId_engineTorque);
    model->setChannelSetup(XYMapAxis_columns, columns);
    model->setChannelSetup(XYMapAxis_rows, run->getVectorChannel(ChannelId_engineCorrectedPower, 0)->setup);
    model->setChannelSetup(XYMapAxis_value, value);
    selectRows(runView, {0});
    table->recalculate();
    QCOMPARE(model->data(model->index(1, 0)).toString(), value->getLabelString(12));
    // The bins editor changed the columns; until the queued recalculation
    // the table keeps the shape its cells were made for, so no cell shows
    // another cell's mean.
    columns->bins = {10, 20};
    QCOMPARE(model->columnCount(), 3);
    QCOMPARE(model->data(model->index(1, 0)).toString(), value->getLabelString(12));
    table->recalculate();
    QCOMPARE(model->columnCount(), 2);
    QCOMPARE(model->data(model->index(1, 1)).toString(), value->getLabelString(25));
    runs->removeAllRuns();
    table->closeMdi();
}

// The RUN tab's live table and this tab's table fed the same samples show the
// same cells, colours, headers and menus; each keeps only its data source and
// its own menu entries.
void TestAnalysisWidgets::xyTablesOfBothTabsAgree()
{
    const QList<double> columnBins{10, 20, 30};
    const QList<double> rowBins{1, 2};
    const QList<double> x{10, 20, 30, 10, 20, 30};
    const QList<double> y{1, 1, 1, 2, 2, 2};
    const QList<double> v{10, 20, 30, 12, 25, 28};
    const QList<ColorScaleStep> steps{{ColorScaleStepType_relative, 0.0, Qt::blue},
                                      {ColorScaleStepType_relative, 0.5, QColor(0, 200, 0)},
                                      {ColorScaleStepType_relative, 1.0, Qt::red}};

    // ANALYZE: one run holding the samples.
    auto* aTable = static_cast<AMdiXYTable*>(desktop->addWidget(AMdiWidgetType_xyTable, QRect(0, 0, 400, 300), false));
    AMdiXYTableModel* a = aTable->model;
    RunData* run = makeRun(QStringLiteral("Both"),
                           {{ChannelId_engineSpeed, x}, {ChannelId_engineCorrectedPower, y}, {ChannelId_engineTorque, v}},
                           0, 5);
    runs->appendRun(run);
    plainSetup(run, ChannelId_engineSpeed)->bins = columnBins;
    plainSetup(run, ChannelId_engineCorrectedPower)->bins = rowBins;
    plainSetup(run, ChannelId_engineTorque, 10, 30)->colorSteps = steps;
    const ChannelId aIds[3] = {ChannelId_engineCorrectedPower, ChannelId_engineSpeed, ChannelId_engineTorque};
    for (int axis = 0; axis < 3; ++axis)
        a->setChannelSetup(XYMapAxis(axis), run->getVectorChannel(aIds[axis], 0)->setup);
    selectRows(runView, {0});

    // RUN: live channels with the same setups, fed sample by sample.
    auto* rTable = new RMdiXYTable(nullptr);
    rTable->resize(400, 300);
    rTable->show();
    RMdiXYTableModel* r = rTable->model;
    const char* const rKeys[3] = {"dyno_speed", "engine_speed", "engine_power"};
    RunChannel* live[3];
    for (int axis = 0; axis < 3; ++axis) {
        live[axis] = theChannels.getChannelByKey(QLatin1String(rKeys[axis]));
        QVERIFY(live[axis] && live[axis]->setup);
        ChannelSetup* setup = live[axis]->setup;
        setup->unit = theUnits.unitless;
        setup->decimals = 2;
        setup->colorSteps.clear();
        setup->bins.clear();
    }
    live[XYMapAxis_columns]->setup->bins = columnBins;
    live[XYMapAxis_rows]->setup->bins = rowBins;
    ChannelSetup* rValue = live[XYMapAxis_value]->setup;
    rValue->autorangeMin = rValue->autorangeMax = false;
    rValue->rangeMin = 10;
    rValue->rangeMax = 30;
    rValue->colorSteps = steps;
    for (int axis = 0; axis < 3; ++axis)
        r->setChannel(XYMapAxis(axis), live[axis]);
    auto feed = [&] {
        for (int i = 0; i < x.size(); ++i)
            r->addData(x[i], y[i], v[i]);
    };

    for (const bool invert : {false, true}) {
        a->invertY = invert;
        aTable->recalculate();
        r->invertY = invert;
        r->slot_rebuildDataContainers();
        feed();
        for (MdiXYTableModel* m : {static_cast<MdiXYTableModel*>(a), static_cast<MdiXYTableModel*>(r)}) {
            const QString side = m == a ? QStringLiteral("ANALYZE") : QStringLiteral("RUN");
            QCOMPARE(m->rowCount(), 2);
            QCOMPARE(m->columnCount(), 3);
            const ChannelSetup* valueSetup = m->setups[XYMapAxis_value];
            for (int row = 0; row < 2; ++row) {
                const int bin = invert ? 1 - row : row;
                QCOMPARE(m->headerData(row, Qt::Vertical).toString(),
                         m->setups[XYMapAxis_rows]->getLabelString(rowBins[bin]));
                for (int column = 0; column < 3; ++column) {
                    const QModelIndex cell = m->index(row, column);
                    const QString where =
                        QStringLiteral("%1 invert %2 row %3 column %4").arg(side).arg(invert).arg(row).arg(column);
                    QCOMPARE(m->headerData(column, Qt::Horizontal).toString(),
                             m->setups[XYMapAxis_columns]->getLabelString(columnBins[column]));
                    QVERIFY2(cell.data().toString() == valueSetup->getLabelString(v[bin * 3 + column]),
                             qPrintable(where));
                    // The same colours on both tabs, the text readable on them.
                    const QColor back = cell.data(Qt::BackgroundRole).value<QBrush>().color();
                    QVERIFY2(back == r->index(row, column).data(Qt::BackgroundRole).value<QBrush>().color(),
                             qPrintable(where));
                    QCOMPARE(back.alpha(), 255);
                    QCOMPARE(cell.data(Qt::ForegroundRole).value<QBrush>().color(),
                             QColor(Tools::getContrastColor(back, 0.6f)));
                }
            }
            // The scale's middle (20) takes the middle step's colour.
            const QColor middle = m->index(invert ? 1 : 0, 1).data(Qt::BackgroundRole).value<QBrush>().color();
            QVERIFY2(std::abs(middle.red()) <= 3 && std::abs(middle.green() - 200) <= 3 && std::abs(middle.blue()) <= 3,
                     qPrintable(side + middle.name()));
        }
    }
    QCOMPARE(a->flags(a->index(0, 0)), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    QCOMPARE(r->flags(r->index(0, 0)), Qt::ItemIsEnabled);

    // The context menus: the channel entries by where the pointer is, then
    // each tab's own. "Edit color scale" runs the editor once.
    struct Place {
        QPoint local;
        QStringList entries;
    };
    const auto expected = [](const QString& prefix, const QString& name, bool value, bool rows) {
        QStringList e{prefix + QStringLiteral("Configure channel: ") + name,
                      prefix + (value ? QStringLiteral("Edit color scale") : QStringLiteral("Setup bins"))};
        if (rows)
            e.append(QStringLiteral("Invert Y axis"));
        e.append(prefix + QStringLiteral("Choose channel"));
        return e;
    };
    for (AbstractMdiWidget* widget :
         {static_cast<AbstractMdiWidget*>(aTable), static_cast<AbstractMdiWidget*>(rTable)}) {
        MdiXYTableModel* m = widget == aTable ? static_cast<MdiXYTableModel*>(a) : static_cast<MdiXYTableModel*>(r);
        QTableView* view = widget == aTable ? aTable->view : rTable->tableView;
        const QList<Place> places{
            {QPoint(-2, -2), {}},
            {QPoint(2, -2),
             expected(QStringLiteral("↑ "), m->setups[XYMapAxis_columns]->getNameWithUnit(), false, false)},
            {QPoint(-2, 2), expected(QStringLiteral("← "), m->setups[XYMapAxis_rows]->getNameWithUnit(), false, true)},
            {QPoint(2, 2), expected(QStringLiteral("→ "), m->setups[XYMapAxis_value]->getNameWithUnit(), true, false)},
        };
        for (const Place& place : places) {
            answerer->menus.clear();
            answerer->shown.clear();
            answerer->menuChoice = place.entries.isEmpty() ? QString() : place.entries.at(1);
            const QPoint global = view->viewport()->mapToGlobal(place.local);
            QContextMenuEvent event(QContextMenuEvent::Mouse, widget->mapFromGlobal(global), global);
            QVERIFY(m->eventFilter(widget, &event));
            QCOMPARE(answerer->menus.size(), qsizetype(1));
            const QStringList menu = answerer->menus.first();
            QCOMPARE(menu.mid(0, place.entries.size()), place.entries);
            if (widget == rTable)
                QCOMPARE(menu.value(place.entries.size()),
                         place.entries.isEmpty() ? QStringLiteral("-") : QStringLiteral("Clear"));
            else
                QVERIFY(menu.contains(QStringLiteral("Export to CSV")));
            if (place.entries.contains(QStringLiteral("→ Edit color scale"))) {
                int editors = 0;
                for (const auto& shown : std::as_const(answerer->shown))
                    editors += shown.className == QLatin1String("ColorScaleEditor") ? 1 : 0;
                QCOMPARE(editors, 1);
            }
        }
    }
    answerer->menuChoice.clear();

    // Without a value channel the cells say so; bins that cannot make a table
    // make none, and the info label says why.
    a->setChannelSetup(XYMapAxis_value, nullptr);
    aTable->recalculate();
    r->setChannel(XYMapAxis_value, nullptr);
    for (MdiXYTableModel* m : {static_cast<MdiXYTableModel*>(a), static_cast<MdiXYTableModel*>(r)})
        QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("?" "?"));
    a->setChannelSetup(XYMapAxis_value, run->getVectorChannel(ChannelId_engineTorque, 0)->setup);
    r->setChannel(XYMapAxis_value, live[XYMapAxis_value]);
    QList<double> many;
    for (int i = 0; i < 1001; ++i)
        many.append(i);
    const struct {
        QList<double> bins;
        QString message;
    } bad[] = {{{1, 2, 2}, QStringLiteral("Set up y bins")},
               {{1, kNaN}, QStringLiteral("Set up y bins")},
               {many, QStringLiteral("At most 1000 bins per axis\nSet up y bins")}};
    for (const auto& c : bad) {
        a->setups[XYMapAxis_rows]->bins = c.bins;
        aTable->recalculate();
        live[XYMapAxis_rows]->setup->bins = c.bins;
        r->slot_rebuildDataContainers();
        for (MdiXYTableModel* m : {static_cast<MdiXYTableModel*>(a), static_cast<MdiXYTableModel*>(r)}) {
            QCOMPARE(m->rowCount(), 2);
            QCOMPARE(m->rowCountData, 0);
            QVERIFY2(m->infoLabel->text().endsWith(c.message), qPrintable(m->infoLabel->text()));
        }
    }

    for (RunChannel* channel : live)
        channel->setup->bins.clear();
    delete rTable;
    runs->removeAllRuns();
    aTable->closeMdi();
}

// Every analysis widget's menu ends with its print id and the desktop's
// entries for the widget.
void TestAnalysisWidgets::menusEndWithTheWidgetEntries()
{
    parent->show();
    for (const AMdiWidgetType type : {AMdiWidgetType_mainGraph, AMdiWidgetType_userGraph, AMdiWidgetType_resultTable,
                                      AMdiWidgetType_colorMap, AMdiWidgetType_xyTable}) {
        auto* widget = static_cast<AbstractAMdiWidget*>(desktop->addWidget(type, QRect(0, 0, 400, 300), false));
        QVERIFY(widget);
        widget->printId = 3;
        answerer->menus.clear();
        showMenuOf(widget);
        QCOMPARE(answerer->menus.size(), qsizetype(1));
        const QStringList menu = answerer->menus.first();
        QCOMPARE(menu.mid(menu.size() - 4), (QStringList{QStringLiteral("Change Print ID / current = 3"),
                                                         QStringLiteral("Copy widget"), QStringLiteral("-"),
                                                         QStringLiteral("Close widget")}));
        widget->closeMdi();
    }
    parent->hide();
}

// "Close widget" chosen while a box of another actor holds the screen (opened
// inside the menu's loop): the widget is deleted as that box's loop ends, its
// menu still open beneath. The menu goes with the widget once, and nothing of
// the widget is touched after.
void TestAnalysisWidgets::widgetClosedWhileItsMenuIsOpen_data()
{
    QTest::addColumn<AMdiWidgetType>("type");
    QTest::newRow("main graph") << AMdiWidgetType_mainGraph;
    QTest::newRow("user graph") << AMdiWidgetType_userGraph;
    QTest::newRow("result table") << AMdiWidgetType_resultTable;
    QTest::newRow("colour map") << AMdiWidgetType_colorMap;
    QTest::newRow("X-Y table") << AMdiWidgetType_xyTable;
    QTest::newRow("image") << AMdiWidgetType_image;
}

void TestAnalysisWidgets::widgetClosedWhileItsMenuIsOpen()
{
    QFETCH(AMdiWidgetType, type);
    parent->show();
    auto* widget = static_cast<AbstractAMdiWidget*>(desktop->addWidget(type, QRect(0, 0, 400, 300), false));
    QVERIFY(widget);
    const QPointer<AbstractAMdiWidget> watched(widget);
    bool closeOffered = false;
    answerer->respondMenu = [&](QMenu* menu) -> QAction* {
        closeOffered = menu->actions().contains(watched->closeAction);
        watched->closeAction->trigger();
        runBoxOfAnotherActor();
        return nullptr;
    };
    const auto restore = qScopeGuard([this] {
        answerer->respondMenu = nullptr;
        parent->hide();
    });
    showMenuOf(widget);
    QVERIFY(closeOffered);
    QVERIFY(watched.isNull());
}

void TestAnalysisWidgets::imageWidget()
{
    // Three pictures (one not a picture) and a setup read while visible.
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        QImage image(40 + i * 20, 30, QImage::Format_RGB32);
        image.fill(i ? Qt::red : Qt::blue);
        files.append(dir.filePath(QStringLiteral("p%1.png").arg(i)));
        QVERIFY(image.save(files.last()));
    }
    files.insert(1, dir.filePath(QStringLiteral("not-a-picture.png")));
    {
        QFile bad(files.at(1));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("text");
    }
    parent->show();
    auto* image = static_cast<AMdiImage*>(desktop->addWidget(AMdiWidgetType_image, QRect(0, 0, 200, 100), false));
    QVERIFY(image);
    QTRY_VERIFY(image->isVisible());
    // Shown for the first time: the resize shows the (missing) picture.
    QTRY_COMPARE(image->label->text(), QStringLiteral("Select images"));
    auto setupWith = [](const QStringList& names, const QString& swapTime) {
        QDomDocument document;
        QDomElement setup = document.createElement(QStringLiteral("setup"));
        for (const QString& name : names) {
            QDomElement e = document.createElement(QStringLiteral("image"));
            e.setAttribute(QStringLiteral("src"), name);
            setup.appendChild(e);
        }
        setup.appendChild(document.createElement(QStringLiteral("other")));
        if (!swapTime.isNull())
            setup.setAttribute(QStringLiteral("swapTime"), swapTime);
        document.appendChild(setup);
        return document;
    };
    QDomDocument document = setupWith(files, QStringLiteral("300"));
    QDomElement setup = document.documentElement();
    image->parseDomElement(&setup);
    QCOMPARE(image->fileNames, files);
    QCOMPARE(image->swapTimer->interval(), 500);
    QVERIFY(image->swapTimer->isActive());
    // The index advances before showing: the second file, not a picture.
    QCOMPARE(image->currentIndex, 1);
    QCOMPARE(image->label->text(), QStringLiteral("Invalid image"));
    image->slot_swapTick(true);
    QVERIFY(!image->label->pixmap().isNull());
    image->slot_swapTick(true);
    QCOMPARE(image->currentIndex, 0);
    // Hidden: a tick changes nothing.
    image->hide();
    image->slot_swapTick(true);
    QCOMPARE(image->currentIndex, 0);
    image->show();

    // Written back as read, swap time included.
    QDomDocument out;
    QDomElement written = out.createElement(QStringLiteral("setup"));
    image->writeToDomElement(&written);
    QCOMPARE(written.attribute(QStringLiteral("swapTime")), QStringLiteral("500"));
    QCOMPARE(written.elementsByTagName(QStringLiteral("image")).size(), 3);

    // One file: shown, and the timer stops. 2000 ms kept, a missing value gives 500.
    auto* single = static_cast<AMdiImage*>(desktop->addWidget(AMdiWidgetType_image, QRect(0, 0, 200, 100), false));
    QTRY_VERIFY(single->isVisible());
    QDomDocument one = setupWith({files.first()}, QStringLiteral("2000"));
    QDomElement oneSetup = one.documentElement();
    single->parseDomElement(&oneSetup);
    QCOMPARE(single->swapTimer->interval(), 2000);
    QVERIFY(!single->swapTimer->isActive());
    QVERIFY(!single->label->pixmap().isNull());
    auto* noTime = new AMdiImage(desktop);
    QDomDocument none = setupWith({}, QString());
    QDomElement noneSetup = none.documentElement();
    noTime->parseDomElement(&noneSetup);
    QCOMPARE(noTime->swapTimer->interval(), 500);
    delete noTime;

    // The dialog closed at once: 2345 ms show as 2.3 s and come back as 2300;
    // an empty line between two names yields two files.
    QDomDocument odd = setupWith(files, QStringLiteral("2345"));
    QDomElement oddSetup = odd.documentElement();
    // A setup read again replaces the list rather than adding to it.
    image->parseDomElement(&oddSetup);
    QCOMPARE(image->fileNames, files);
    QCOMPARE(image->swapTimer->interval(), 2345);
    answerer->respond = [&files](QDialog* dialog) {
        if (auto* text = dialog->findChild<QPlainTextEdit*>())
            text->setPlainText(files.at(0) + QStringLiteral("\n\n") + files.at(2));
        return int(QDialog::Rejected);
    };
    // The desktop is asked to save the new list.
    QSignalSpy save(image, &AbstractMdiWidget::signal_requestSetupSave);
    image->slot_configureWidget();
    answerer->respond = nullptr;
    QCOMPARE(image->swapTimer->interval(), 2300);
    QCOMPARE(image->fileNames, (QStringList{files.at(0), files.at(2)}));
    QCOMPARE(save.size(), 1);

    // Large pictures are decoded at most at the size given.
    QImage big(4000, 3000, QImage::Format_RGB32);
    big.fill(Qt::green);
    const QString bigPath = dir.filePath(QStringLiteral("big.jpg"));
    QVERIFY(big.save(bigPath));
    QCOMPARE(SlideshowPictures::loadPicture(bigPath, QSize(800, 480)).size(), QSize(640, 480));
    QCOMPARE(SlideshowPictures::loadPicture(files.first(), QSize(800, 480)).size(), QSize(40, 30));
    single->closeMdi();
    image->closeMdi();
    parent->hide();
}
