// The stock analysis desktop on three runs recorded by the real program on
// the simulated dyno: every widget kind comes up from the stock file and
// follows the run list; cursors move the colour map's cross-hair.
//
// With ZEMBO_ANALYSIS_OUT set, the colour map's and the X-Y table's inputs and
// cells go to colormap.json and xytable.json there (check_binning.py
// recomputes them with numpy and scipy); with ZEMBO_SHOT_DIR set, pictures of
// the desktop and of an image widget go there.
#include "AMdiColorMap.h"
#include "AMdiImage.h"
#include "AMdiMainGraph.h"
#include "AMdiMainGraphItem.h"
#include "AMdiResultTable.h"
#include "AMdiResultTableModel.h"
#include "AMdiUserGraph.h"
#include "AMdiXYTable.h"
#include "AMdiXYTableModel.h"
#include "AMdiTableModelItem.h"
#include "AnalyzeMdi.h"
#include "AnalyzeWidget.h"
#include "ChannelSetup.h"
#include "ColorMapTrackingLine.h"
#include "ComparePlotAxis.h"
#include "LoadedRunListModel.h"
#include "RangeSelectionPlot.h"
#include "RunRangeDialog.h"
#include "SpinBoxWithUnit.h"
#include "MdiManager.h"
#include "OpenedRunsManager.h"
#include "RecordingAnswerer.h"
#include "RunAnalysisOptions.h"
#include "RunData.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"
#include "VectorChannel.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QFormLayout>
#include <QLabel>
#include <QSplitter>
#include <QSignalSpy>
#include <QComboBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <cmath>

namespace {

// Installed by address in initTestCase(), so the object has to outlive its installation:
// cleanupTestCase() installs nullptr while this member still exists. Engine speed as master
// channel makes the result table's steps engine speeds.
struct Options : RunAnalysisOptions {
    MainGraphMasterChannel masterChannel() const override { return MainGraphMasterChannel::engineSpeed; }
    bool developerMode() const override { return false; }
};

// JSON has no number for NaN or infinity, so such a value is written as null. The place in the
// array is kept, which lets a reader find a sample or cell by its index alone.
QJsonValue number(double v)
{
    return std::isfinite(v) ? QJsonValue(v) : QJsonValue();
}

// Both bounds belong to the result. A vector that ends before the selection gives a shorter array
// instead of a read past its end: bounds 2 to 5 on four samples yield samples 2 and 3.
QJsonArray samples(const QList<double>& v, int first, int last)
{
    QJsonArray out;
    for (int i = first; i <= last && i < v.size(); ++i)
        out.append(number(v.at(i)));
    return out;
}

// Does nothing unless ZEMBO_ANALYSIS_OUT is set, so an ordinary test run leaves no files. The
// folder must exist already, since opening a QFile creates no folders. A failing QVERIFY marks the
// test as failed but returns from this helper only; the calling test goes on.
void writeJson(const QString& name, const QJsonObject& object)
{
    const QString folder = qEnvironmentVariable("ZEMBO_ANALYSIS_OUT");
    if (folder.isEmpty())
        return;
    QFile file(QDir(folder).filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// grab() renders the widget together with its children, so passing the splitter gives the run list
// and the desktop in one picture. As in writeJson(), a failed save is recorded and the caller
// continues.
void shoot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ZEMBO_SHOT_DIR");
    if (!folder.isEmpty())
        QVERIFY(widget->grab().save(QDir(folder).filePath(name)));
}

// Returns the first widget of the type in the desktop's own order, and nullptr when there is none,
// so callers check the result before using it.
template<class T> T* findWidget(AbstractMdi* desktop)
{
    for (AbstractMdiWidget* w : desktop->widgets) {
        if (auto* found = qobject_cast<T*>(w))
            return found;
    }
    return nullptr;
}

} // namespace

// The two tests depend on each other: stockDesktop() builds the window with run list and desktop,
// and rangeDialogMovesTheSelection() works on that same window. Qt Test runs the slots in the
// order of their declaration, so that order has to stay, and the second test cannot be run by
// itself. Each test removes its runs at the end, leaving an empty list behind.
class TestAnalysisDesktop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void stockDesktop();
    void rangeDialogMovesTheSelection();

private:
    // Holds copies of the fixture runs, the project database and the picture for the image widget.
    // It is deleted with its contents when the test object goes.
    QTemporaryDir dir;
    Options options;
    // Answers dialogs in place of an operator. The tests set its respond function for the dialog
    // they expect and clear it afterwards.
    RecordingAnswerer* answerer = nullptr;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<RunFileTest::Database> database;
    // Has no parent, so cleanupTestCase() deletes it, and the run list, view and desktop manager
    // go with it as its children. Null until stockDesktop() has run.
    QSplitter* window = nullptr;
};

void TestAnalysisDesktop::initTestCase()
{
    const QDir fixtures(qEnvironmentVariable("ZEMBO_FIXTURE_RUNS"));
    // Only the first file is looked for here; a missing pull-2 or rollers-1 shows up as a failed
    // copy at the end. A failure in initTestCase() keeps Qt Test from running the tests at all.
    QVERIFY2(fixtures.exists(QStringLiteral("pull-1.h5")), "fixture runs missing (fixture_runs_* tests)");
    RunFileTest::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
    QVERIFY(settings->start());
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("projects2.db")));
    RunAnalysisOptions::install(&options);
    answerer = new RecordingAnswerer;
    DialogAnswerer::install(answerer);
    // The tests open these copies and not the fixtures, which other tests read as well.
    for (const QString& name : {QStringLiteral("pull-1.h5"), QStringLiteral("pull-2.h5"), QStringLiteral("rollers-1.h5")})
        QVERIFY(QFile::copy(fixtures.filePath(name), dir.filePath(name)));
}

void TestAnalysisDesktop::cleanupTestCase()
{
    // The order matters: the widgets that draw the runs go before the runs are closed, and the
    // installed pointers are taken back before the objects behind them are destroyed. If
    // stockDesktop() never ran, window is null and the delete does nothing.
    delete window;
    theOpenedRunsManager.closeAllRuns();
    RunAnalysisOptions::install(nullptr);
    DialogAnswerer::install(nullptr);
    delete answerer;
    database.reset();
    settings.reset();
}

void TestAnalysisDesktop::stockDesktop()
{
    window = new QSplitter(Qt::Vertical);
    window->resize(1850, 900);
    auto* runs = new LoadedRunListModel(window);
    auto* view = new QTableView(window);
    view->setModel(runs);
    runs->setView(view);
    AnalyzeMdi::registerAnalyzeDesktop();
    // The view gets its selection model from setModel(), so this call has to come after it.
    // Handing over that selection model is what lets view->selectAll() below choose the runs for
    // the colour map and the X-Y table.
    AnalyzeMdi::setLoadedRuns(runs, view->selectionModel());
    auto* manager = new MdiManager(window, MdiType_analyze);
    window->addWidget(view);
    window->addWidget(manager);
    window->setSizes({180, 720});
    AbstractMdi* desktop =
        manager->newMdi(QStringLiteral("desktop"), QStringLiteral(":/resources/desktops_analyze/defaultMdi.xml"), false);
    QVERIFY(desktop);
    // Five widgets in total, and the check below finds five different kinds, so the stock file
    // holds exactly one of each.
    QCOMPARE(desktop->widgets.size(), 5);
    auto* map = findWidget<AMdiColorMap>(desktop);
    auto* xy = findWidget<AMdiXYTable>(desktop);
    auto* result = findWidget<AMdiResultTable>(desktop);
    QVERIFY(map && xy && result && findWidget<AMdiMainGraph>(desktop) && findWidget<AMdiUserGraph>(desktop));
    QCOMPARE(map->leftAxis->getChannelKey(), QStringLiteral("engine_speed_ω"));
    QCOMPARE(map->bottomAxis->binCount, 100);
    QVERIFY(xy->model->invertY);

    // Bins for the X-Y table (display units: rpm and PS).
    ChannelSetup* speed = xy->model->channelSetup(XYMapAxis_columns);
    ChannelSetup* power = xy->model->channelSetup(XYMapAxis_rows);
    QVERIFY(speed && power && xy->model->channelSetup(XYMapAxis_value));
    speed->bins.clear();
    // 1000 to 7000 in steps of 500 makes 13 columns, and 0 to 300 in steps of 20 below makes 16
    // rows, 208 cells in all. The bins are edited in place in the channel's setup; the table takes
    // its new shape from them at its next recalculation.
    for (int rpm = 1000; rpm <= 7000; rpm += 500)
        speed->bins.append(rpm);
    power->bins.clear();
    for (int ps = 0; ps <= 300; ps += 20)
        power->bins.append(ps);

    for (const QString& name : {QStringLiteral("pull-1.h5"), QStringLiteral("pull-2.h5"), QStringLiteral("rollers-1.h5")})
        QVERIFY2(runs->newRunFromFile(dir.filePath(name), true), qPrintable(name));
    QCOMPARE(runs->rowCount(), 3);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    view->selectAll();
    result->model->diffMode = true;
    // Recalculations are queued, so the event loop has to run until they are done. The count is
    // tested too, because "nothing pending" is also true before the first one has been asked for.
    QTRY_VERIFY(map->recalculationCount > 0 && !map->recalculationPending && !xy->recalculationPending);
    // Recalculated once more by direct call, so the results checked and written below belong to
    // the state set here. The result table needs it most: diffMode was written straight into its
    // model, and the wait above does not cover that table.
    map->recalculate();
    xy->recalculate();
    result->recalculate();
    // A hidden label means the map has nothing to ask for; it would otherwise list the missing
    // channels or the missing run selection.
    QVERIFY(map->messageLabel->isHidden());
    QVERIFY(xy->model->infoLabel->isHidden());

    // A cursor on the first run half-way through its selection: the cross-hair
    // sits on that run's values.
    RunData* run = runs->runAt(0);
    const auto [first, last] = run->getSelectionIndexes();
    const QList<double>& t = run->getMainTimeVector()->rawSamples();
    // Emitted on the run list as another widget's cursor would do it. The middle is taken by
    // index, not by time: samples 200 to 401 give sample 300.
    Q_EMIT runs->signal_trackingLineSync(run, t.at((first + last) / 2));
    QTRY_VERIFY(map->trackingLine->isVisible());
    // The point is (-1, -1) when the line has nothing to draw, so a positive x shows that it found
    // the run's values.
    QVERIFY(map->trackingLine->cursorPoint().x() > 0);
    QTest::qWait(100);
    shoot(window, QStringLiteral("analysis_desktop.png"));

    // The colour map's inputs and cells, for numpy.
    {
        QJsonObject out;
        const int nx = map->bottomAxis->binCount;
        const int ny = map->leftAxis->binCount;
        out[QStringLiteral("nx")] = nx;
        out[QStringLiteral("ny")] = ny;
        out[QStringLiteral("x_range")] = QJsonArray{map->bottomRange[0], map->bottomRange[1]};
        out[QStringLiteral("y_range")] = QJsonArray{map->leftRange[0], map->leftRange[1]};
        QJsonArray inputs;
        for (int row = 0; row < runs->rowCount(); ++row) {
            RunData* r = runs->runAt(row);
            const auto [a, b] = r->getSelectionIndexes();
            QJsonObject one;
            // x, y and c are cut to the same selection, so one index means the same sample in the
            // three arrays.
            one[QStringLiteral("x")] = samples(*r->getChannelByAnalyzeKey(map->bottomAxis->getChannelKey())->getTranslatedData(), a, b);
            one[QStringLiteral("y")] = samples(*r->getChannelByAnalyzeKey(map->leftAxis->getChannelKey())->getTranslatedData(), a, b);
            one[QStringLiteral("c")] = samples(*r->getChannelByAnalyzeKey(map->colorAxis->getChannelKey())->getTranslatedData(), a, b);
            inputs.append(one);
        }
        out[QStringLiteral("runs")] = inputs;
        QJsonArray cells;
        QCPColorMapData* data = map->colorMap->data();
        // The bottom axis runs fastest: cell (i, j) lands at j * nx + i, so with 100 bins across,
        // cell (5, 2) is entry 205. Cells without samples hold NaN and become null.
        for (int j = 0; j < ny; ++j)
            for (int i = 0; i < nx; ++i)
                cells.append(number(data->cell(i, j)));
        out[QStringLiteral("cells")] = cells;
        writeJson(QStringLiteral("colormap.json"), out);
    }
    // The X-Y table's (filters off), for scipy.
    {
        AMdiXYTableModel* model = xy->model;
        QJsonObject out;
        QJsonArray xBins, yBins;
        for (double b : speed->bins)
            xBins.append(b);
        for (double b : power->bins)
            yBins.append(b);
        out[QStringLiteral("x_bins")] = xBins;
        out[QStringLiteral("y_bins")] = yBins;
        QJsonArray inputs;
        for (int row = 0; row < runs->rowCount(); ++row) {
            RunData* r = runs->runAt(row);
            const auto [a, b] = r->getSelectionIndexes();
            QJsonObject one;
            one[QStringLiteral("x")] = samples(*r->getChannelByAnalyzeKey(speed->key)->getTranslatedData(), a, b);
            one[QStringLiteral("y")] = samples(*r->getChannelByAnalyzeKey(power->key)->getTranslatedData(), a, b);
            one[QStringLiteral("v")] = samples(
                *r->getChannelByAnalyzeKey(model->channelSetup(XYMapAxis_value)->key)->getTranslatedData(), a, b);
            inputs.append(one);
        }
        out[QStringLiteral("runs")] = inputs;
        QJsonArray cells;
        // Column bins run fastest here too: with the 13 speed bins, the second power bin starts at
        // entry 13. A cell that got no sample is NaN and is written as null.
        for (double v : model->means)
            cells.append(number(v));
        out[QStringLiteral("cells")] = cells;
        writeJson(QStringLiteral("xytable.json"), out);
    }

    // The result table (differences to the first run): its master samples,
    // the steps it found, its channels and texts, and its CSV file, for numpy
    // and Python's csv.
    {
        AMdiResultTableModel* model = result->model;
        // Guards against an empty comparison: without rows or channels the files below would agree
        // with anything.
        QVERIFY(model->rowCount() > 3 && !model->channels.isEmpty());
        QJsonObject out;
        out[QStringLiteral("step")] = model->getStep();
        out[QStringLiteral("diff")] = model->diffMode;
        // A step number, not a master value: with a step of 500, number 4 stands for 2000. This
        // one belongs to the table, while each run's entry below carries its own first_step.
        out[QStringLiteral("first_step")] = model->firstStep;
        QJsonArray decimals;
        for (const ChannelSetup* setup : model->channels)
            decimals.append(setup->decimals);
        out[QStringLiteral("decimals")] = decimals;
        // The master's setup carries a key of the main graph; it is translated first into the key
        // by which a run's channels are looked up.
        const QString masterKey = AnalyzeWidget::getChannelKeyFromMainGraphMasterChannelKey(model->masterSetup->key);
        QJsonArray inputs;
        for (const AMdiTableModelItem* item : model->items) {
            const auto [a, b] = item->run->getSelectionIndexes();
            QJsonObject one;
            // Needed to match the two index bases: sampleIndexes count from the start of the run,
            // while m and values start at the selection. With first = 200, index 260 is m[60].
            one[QStringLiteral("first")] = a;
            one[QStringLiteral("m")] = samples(*item->run->getChannelByAnalyzeKey(masterKey)->getTranslatedData(), a, b);
            one[QStringLiteral("first_step")] = item->firstStep;
            QJsonArray indexes;
            for (int i : item->sampleIndexes)
                indexes.append(i);
            one[QStringLiteral("indexes")] = indexes;
            QJsonArray values;
            // One array per channel, in the same order as decimals above.
            for (const ChannelSetup* setup : model->channels)
                values.append(samples(*item->run->getChannelByAnalyzeKey(setup->key)->getTranslatedData(), a, b));
            one[QStringLiteral("values")] = values;
            inputs.append(one);
        }
        out[QStringLiteral("runs")] = inputs;
        QJsonArray header;
        for (int c = 0; c < model->columnCount(); ++c)
            header.append(model->headerData(c, Qt::Horizontal).toString());
        out[QStringLiteral("header")] = header;
        QJsonArray texts;
        for (int r = 0; r < model->rowCount(); ++r) {
            QJsonArray row;
            for (int c = 0; c < model->columnCount(); ++c)
                row.append(model->data(model->index(r, c)).toString());
            texts.append(row);
        }
        out[QStringLiteral("texts")] = texts;
        const QString folder = qEnvironmentVariable("ZEMBO_ANALYSIS_OUT");
        // Written from the same model state as the texts above, so the CSV file can be compared
        // with them cell by cell.
        if (!folder.isEmpty())
            QVERIFY(model->writeCSV(QDir(folder).filePath(QStringLiteral("result.csv"))));
        writeJson(QStringLiteral("result.json"), out);
    }

    // An image widget with a picture of the desktop itself.
    const QString picture = dir.filePath(QStringLiteral("desktop.png"));
    // The test makes its own picture file this way and needs no image among the fixtures.
    QVERIFY(window->grab().save(picture));
    auto* image = static_cast<AMdiImage*>(desktop->addWidget(AMdiWidgetType_image, QRect(950, 310, 460, 340), false));
    // Set directly instead of through a setup element, so the pictures have to be refreshed by
    // hand.
    image->fileNames = {picture};
    image->updatePixmaps();
    // A swap tick on a hidden image widget changes nothing, so the tick below has to wait until
    // the widget is visible.
    QTRY_VERIFY(image->isVisible());
    image->slot_swapTick(false);
    QVERIFY(!image->label->pixmap().isNull());
    QTest::qWait(100);
    shoot(window, QStringLiteral("analysis_image.png"));
    // The window and its desktop stay for the next test, which expects an empty list: the run it
    // loads must become row 0.
    runs->removeAllRuns();
}

QTEST_MAIN(TestAnalysisDesktop)
// "Select display range" on the first run: the dialog shows the run and its
// selection; a range drawn on its overview becomes the run's selection, and
// the graphs and the result table follow. The buttons' selections are only
// shown, the mode row is the stored setting.
void TestAnalysisDesktop::rangeDialogMovesTheSelection()
{
    // Null when stockDesktop() was not run before.
    QVERIFY(window);
    auto* runs = window->findChild<LoadedRunListModel*>();
    auto* manager = window->findChild<MdiManager*>();
    QVERIFY(runs && manager);
    AbstractMdi* desktop = manager->mdiWidget(0);
    auto* mainGraph = findWidget<AMdiMainGraph>(desktop);
    auto* result = findWidget<AMdiResultTable>(desktop);
    QVERIFY(mainGraph && result);
    QVERIFY(runs->newRunFromFile(dir.filePath(QStringLiteral("pull-1.h5")), true));
    RunData* run = runs->runAt(0);
    QVERIFY(run && run->getMainTimeVector());
    const QList<double>& t = run->getMainTimeVector()->rawSamples();
    const std::pair<double, double> before = run->getSelection();
    // A stretch in the middle of the run, away from the selection it has.
    const double from = t.first() + 0.45 * (t.last() - t.first());
    // For a run from 0 to 20 s, the range drawn is 9 s to 15 s.
    const double to = t.first() + 0.75 * (t.last() - t.first());

    // What the dialog showed is collected here and checked after it has closed: QVERIFY and
    // QCOMPARE return without a value, which a function returning int cannot do. drawnAfterButton
    // starts at -1 so that a callback that left early is not taken for "no signal".
    struct Seen {
        bool shown = false;
        bool plotHoldsRun = false;
        std::pair<double, double> shownSelection;
        QString modeLabel;
        QStringList modes;
        QList<QList<QVariant>> drawn;
        std::pair<double, double> afterButton;
        int drawnAfterButton = -1;
    } seen;
    // Runs while the dialog is open, inside action_showRangeSelectionTool(), and its return value
    // serves as the dialog's result. Any other dialog is rejected, which leaves seen.shown false.
    answerer->respond = [&](QDialog* dialog) -> int {
        auto* range = qobject_cast<RunRangeDialog*>(dialog);
        if (!range)
            return QDialog::Rejected;
        seen.shown = true;
        RangeSelectionPlot* plot = range->plot;
        seen.plotHoldsRun = plot && plot->runData == run && plot->customPlot->graph(0)->dataCount() > 0;
        seen.shownSelection = {plot->selectionStart, plot->selectionEnd};
        for (int i = 0; i < range->modeCombo->count(); ++i)
            seen.modes.append(range->modeCombo->itemText(i));
        if (auto* form = qobject_cast<QFormLayout*>(range->layout()))
            if (auto* label = qobject_cast<QLabel*>(form->labelForField(range->modeCombo)))
                seen.modeLabel = label->text();
        range->show();
        if (!QTest::qWaitForWindowExposed(range))
            return QDialog::Rejected;
        // Lays the plot out at its shown size. Until then the axis rectangle and coordToPixel()
        // would not match the pixels the mouse events below aim at.
        plot->customPlot->replot();
        // Created after the dialog is shown, so only signals from the operations below are
        // counted: the click and the drag together have to give exactly one.
        QSignalSpy drawn(range, &RunRangeDialog::signal_newSelection);
        // A click alone marks nothing.
        const int y = plot->customPlot->axisRect()->rect().center().y();
        // The conversion to int cuts off the fraction of a pixel, one reason why the drawn times
        // are compared with a tolerance later.
        const auto at = [plot, y](double time) { return QPoint(int(plot->customPlot->xAxis->coordToPixel(time)), y); };
        QTest::mouseClick(plot->customPlot, Qt::LeftButton, {}, at(from));
        // A drag from one time to the other, as the operator draws it.
        const QPoint a = at(from);
        const QPoint b = at(to);
        QTest::mousePress(plot->customPlot, Qt::LeftButton, {}, a);
        QTest::mouseMove(plot->customPlot, b);
        QTest::mouseRelease(plot->customPlot, Qt::LeftButton, {}, b);
        for (const QList<QVariant>& args : drawn)
            seen.drawn.append(args);
        // The run-time row's SELECT: shown on the overview, not announced.
        range->minimum[2]->setValueSI(t.first() + 1.0);
        range->maximum[2]->setValueSI(t.first() + 3.0);
        // Empties the spy after the two fields were set, so the count that follows belongs to the
        // slot alone.
        drawn.clear();
        range->slot_selectRunTime();
        seen.drawnAfterButton = int(drawn.count());
        seen.afterButton = {plot->selectionStart, plot->selectionEnd};
        return QDialog::Accepted;
    };
    // Has to exist before the dialog opens, since the list reports the new selection while the
    // dialog is still running.
    QSignalSpy changes(runs, &QAbstractItemModel::dataChanged);
    runs->action_showRangeSelectionTool(0);
    // The function refers to local variables of this test and must not stay installed beyond them.
    answerer->respond = nullptr;

    QVERIFY(seen.shown);
    QVERIFY(seen.plotHoldsRun);
    QCOMPARE(seen.shownSelection, before);
    QCOMPARE(seen.modeLabel, QStringLiteral("Automatic selection mode"));
    QCOMPARE(seen.modes, (QStringList{QStringLiteral("Top speed to local minimum backward"),
                                      QStringLiteral("Top speed to local minimum forward"),
                                      QStringLiteral("Whole run")}));
    QCOMPARE(seen.drawn.size(), 1);
    const double start = seen.drawn.first().at(0).toDouble();
    const double end = seen.drawn.first().at(1).toDouble();
    // One pixel of the overview is a few hundredths of a second.
    QVERIFY2(std::abs(start - from) < 0.2 && std::abs(end - to) < 0.2,
             qPrintable(QStringLiteral("%1 %2 for %3 %4").arg(start).arg(end).arg(from).arg(to)));
    QCOMPARE(seen.drawnAfterButton, 0);
    QVERIFY(std::abs(seen.afterButton.first - (t.first() + 1.0)) < 0.05);
    QVERIFY(std::abs(seen.afterButton.second - (t.first() + 3.0)) < 0.05);
    // The button's selection came last and is the run's now; the drawn one
    // reached the run through the list before it.
    bool announced = false;
    // Argument 0 of dataChanged is the top left index of the changed block, so this looks for a
    // change that begins in the run's data pointer column.
    for (const QList<QVariant>& args : changes)
        announced = announced || args.at(0).toModelIndex().column() == LoadedRunListField::RunDataPointer;
    QVERIFY(announced);

    // Draw again without the button: the graphs and the table follow.
    answerer->respond = [&](QDialog* dialog) -> int {
        auto* range = qobject_cast<RunRangeDialog*>(dialog);
        if (!range)
            return QDialog::Rejected;
        range->show();
        if (!QTest::qWaitForWindowExposed(range))
            return QDialog::Rejected;
        RangeSelectionPlot* plot = range->plot;
        plot->customPlot->replot();
        const int y = plot->customPlot->axisRect()->rect().center().y();
        const QPoint a(int(plot->customPlot->xAxis->coordToPixel(from)), y);
        const QPoint b(int(plot->customPlot->xAxis->coordToPixel(to)), y);
        // As a hand moves a mouse: many small steps.
        QTest::mousePress(plot->customPlot, Qt::LeftButton, {}, a);
        // Multiplied before dividing, so rounding does not add up and step 20 ends exactly on b:
        // over 100 pixels the mouse moves 5 at a time.
        for (int step = 1; step <= 20; ++step)
            QTest::mouseMove(plot->customPlot, a + (b - a) * step / 20);
        QTest::mouseRelease(plot->customPlot, Qt::LeftButton, {}, b);
        shoot(range, QStringLiteral("run_range_dialog.png"));
        // No button was used this time, so the drawn range is the last one and stays the run's
        // selection.
        return QDialog::Accepted;
    };
    runs->action_showRangeSelectionTool(0);
    answerer->respond = nullptr;
    const std::pair<double, double> now = run->getSelection();
    QVERIFY2(std::abs(now.first - from) < 0.2 && std::abs(now.second - to) < 0.2,
             qPrintable(QStringLiteral("%1 %2").arg(now.first).arg(now.second)));
    // The graph and the table are recalculated from the event loop; read earlier, they could still
    // show the selection from before.
    QTRY_VERIFY(!mainGraph->recalculationPending && !result->recalculationPending);
    const auto [first, last] = run->getSelectionIndexes();
    AMdiMainGraphItem* item = mainGraph->items.value(0);
    QVERIFY(item);
    // Counted so that curves without points cannot pass the range check below unnoticed.
    int points = 0;
    for (QCPCurve* curve : item->curves) {
        if (!curve)
            continue;
        for (auto it = curve->data()->constBegin(); it != curve->data()->constEnd(); ++it) {
            ++points;
            // t is the sample's time. The small margin only allows for rounding at the two ends of
            // the selection.
            QVERIFY2(it->t >= t.at(first) - 1e-9 && it->t <= t.at(last) + 1e-9, qPrintable(QString::number(it->t)));
        }
    }
    QVERIFY(points > 0);
    // A reference into the table's item, valid only as long as the run is in the list; it has to
    // be used before removeAllRuns().
    const QList<int>& steps = result->model->items.value(0)->sampleIndexes;
    for (int index : steps)
        QVERIFY(index >= first && index <= last);
    runs->removeAllRuns();
}

#include "tst_analysis_desktop.moc"
