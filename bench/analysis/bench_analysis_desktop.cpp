// Analysis desktop benchmark: the 600 s full-rate run of the recalculation
// benchmark loaded ten times into the run list under the stock analysis
// desktop, all runs selected; the interactions timed as a share of a 100 ms
// budget (median of several): main and user graph replot, with the same axes
// and after a zoom, with one run and with ten; a cursor move with the
// readouts and every cursor painted; colour-map, X-Y table and result-table
// recalculation. The colour map's samples and the master samples of the
// step search go to files in the folder given, where analysis_compare.py
// times numpy's histogram2d and searchsorted on them. Figures only.
// Usage: bench_analysis_desktop <run file> <output folder>
#include "AMdiColorMap.h"
#include "AMdiMainGraph.h"
#include "AMdiResultTable.h"
#include "AMdiResultTableModel.h"
#include "ThinnedCurve.h"
#include "AMdiTableModelItem.h"
#include "AMdiUserGraph.h"
#include "AMdiUserGraphItem.h"
#include "AMdiXYTable.h"
#include "AMdiXYTableModel.h"
#include "AnalyzeMdi.h"
#include "AnalyzeWidget.h"
#include "ChannelSetup.h"
#include "ColorMapTrackingLine.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "LoadedRunListModel.h"
#include "MdiManager.h"
#include "RunBenchFixture.h"
#include "RunData.h"
#include "TrackingLine.h"
#include "VectorChannel.h"
#include "lib/AllocatorTuning.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSplitter>
#include <QTableView>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

constexpr int copies = 10;
constexpr int defaultRepeats = 5;

double medianMs(const std::function<void()>& work, int repeats = defaultRepeats)
{
    QList<double> ms;
    for (int i = 0; i < repeats; ++i) {
        QElapsedTimer clock;
        clock.start();
        work();
        ms.append(clock.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms.at(ms.size() / 2);
}

void report(const char* what, double ms)
{
    std::printf("%-40s %8.1f ms  %6.0f %% of 100 ms\n", what, ms, ms);
    std::fflush(stdout);
}

// The selected samples of a vector appended as raw doubles.
void appendSamples(QFile* file, const QList<double>& v, int first, int last)
{
    const int end = std::min<int>(last, int(v.size()) - 1);
    if (end >= first)
        file->write(reinterpret_cast<const char*>(v.constData() + first), qint64(end - first + 1) * 8);
}

} // namespace

int main(int argc, char** argv)
{
    AllocatorTuning::restartTunedIfNeeded(argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString source =
        RunBenchFixture::runFile(argc, argv, 3, "bench_analysis_desktop <run file> <output folder>");
    if (source.isEmpty())
        return 1;
    const QDir out(QString::fromLocal8Bit(argv[2]));
    RunBenchFixture fixture;
    if (!fixture.start())
        return 1;

    auto* window = new QSplitter(Qt::Vertical);
    window->resize(1850, 900);
    auto* runs = new LoadedRunListModel(window);
    auto* view = new QTableView(window);
    view->setModel(runs);
    runs->setView(view);
    AnalyzeMdi::registerAnalyzeDesktop();
    AnalyzeMdi::setLoadedRuns(runs, view->selectionModel());
    auto* manager = new MdiManager(window, MdiType_analyze);
    window->addWidget(view);
    window->addWidget(manager);
    window->setSizes({180, 720});
    AbstractMdi* desktop =
        manager->newMdi(QStringLiteral("desktop"), QStringLiteral(":/resources/desktops_analyze/defaultMdi.xml"), false);
    if (!desktop)
        return 1;
    AMdiMainGraph* mainGraph = nullptr;
    AMdiUserGraph* userGraph = nullptr;
    AMdiColorMap* map = nullptr;
    AMdiXYTable* xy = nullptr;
    AMdiResultTable* result = nullptr;
    for (AbstractMdiWidget* w : desktop->widgets) {
        if (auto* g = qobject_cast<AMdiMainGraph*>(w))
            mainGraph = g;
        else if (auto* u = qobject_cast<AMdiUserGraph*>(w))
            userGraph = u;
        else if (auto* m = qobject_cast<AMdiColorMap*>(w))
            map = m;
        else if (auto* x = qobject_cast<AMdiXYTable*>(w))
            xy = x;
        else if (auto* r = qobject_cast<AMdiResultTable*>(w))
            result = r;
    }
    if (!mainGraph || !userGraph || !map || !xy || !result) {
        std::printf("the stock desktop lacks a widget\n");
        return 1;
    }
    const auto load = [&](int i) {
        const QString file = fixture.copyRun(source, i);
        return !file.isEmpty() && runs->newRunFromFile(file, true);
    };
    // The samples the graphs were given (the thinned curves hand the plot fewer).
    const auto pointsOf = [](QCPCurve* curve) -> qsizetype {
        if (const auto* thinned = qobject_cast<ThinnedCurve*>(curve))
            return thinned->handedSampleCount() > 0 ? thinned->handedSampleCount() : thinned->data()->size();
        return curve ? curve->data()->size() : 0;
    };
    const auto curvePoints = [&] {
        qsizetype points = 0;
        for (AMdiMainGraphItem* item : mainGraph->items)
            for (QCPCurve* curve : item->curves)
                points += pointsOf(curve);
        for (AMdiUserGraphItem* item : userGraph->items)
            for (QCPCurve* curve : item->curves)
                points += pointsOf(curve);
        return static_cast<long long>(points);
    };
    // A replot as a repaint without new axis ranges (colours, visibility,
    // emphasis) and one after a zoom of the bottom axis, which places every
    // sample anew; the ranges differ at every repetition.
    // Runs selected in the table draw their curves bold (a 2 px pen, which
    // Qt strokes far slower than the 1 px one): both are timed.
    const auto replots = [&](ComparePlot* plot, const char* name, int count) {
        char what[96];
        const char* runsText = count == 1 ? "run" : "runs";
        view->clearSelection();
        QApplication::processEvents();
        std::snprintf(what, sizeof what, "%s replot (%d %s)", name, count, runsText);
        report(what, medianMs([&] { plot->replot(QCustomPlot::rpImmediateRefresh); }));
        view->selectAll();
        QApplication::processEvents();
        std::snprintf(what, sizeof what, "%s replot, bold (%d %s)", name, count, runsText);
        report(what, medianMs([&] { plot->replot(QCustomPlot::rpImmediateRefresh); }));
        view->clearSelection();
        QApplication::processEvents();
        const QCPRange full = plot->xAxis->range();
        int zoom = 0;
        std::snprintf(what, sizeof what, "%s zoom and replot (%d %s)", name, count, runsText);
        report(what, medianMs([&] {
            const double f = 0.5 + 0.05 * ++zoom;
            plot->xAxis->setRange(full.lower, full.lower + f * full.size());
            plot->replot(QCustomPlot::rpImmediateRefresh);
        }));
        plot->xAxis->setRange(full);
        plot->replot(QCustomPlot::rpImmediateRefresh);
        view->selectAll();
        QApplication::processEvents();
    };
    // A cursor moved on the main graph: the readouts of every run (columns
    // 4 ... 7), then every cursor painted, the graphs' own and followed lines
    // and the colour map's cross-hair (their timers only coalesce these paints).
    const auto cursorMoves = [&](int count) {
        TrackingLine* own = mainGraph->plot->trackingLine;
        const QRect rect = mainGraph->plot->axisRect()->rect();
        int step = 0;
        char what[96];
        std::snprintf(what, sizeof what, "cursor move with readouts (%d run%s)", count, count == 1 ? "" : "s");
        report(what, medianMs([&] {
            const int x = rect.left() + rect.width() * (20 + 7 * ++step) / 100;
            own->setPosition(QPoint(x, rect.center().y()));
            own->slot_updateProxy();
            own->repaint();
            for (QWidget* line : {static_cast<QWidget*>(userGraph->plot->trackingLine),
                                  static_cast<QWidget*>(map->trackingLine)}) {
                line->setVisible(true);
                line->repaint();
            }
        }));
    };
    // One run first, as the earlier figures were taken, then all ten.
    if (!load(0))
        return 1;
    window->show();
    view->selectAll();
    QApplication::processEvents();
    std::printf("one run of %.0f s: graphs %lld curve points\n",
                runs->runAt(0)->getMainTimeVector()->rawSamples().last(), curvePoints());
    std::fflush(stdout);
    replots(mainGraph->plot, "main graph", 1);
    replots(userGraph->plot, "user graph", 1);
    cursorMoves(1);
    RunData* first = runs->runAt(0);
    const QList<double>& t = first->getMainTimeVector()->rawSamples();
    int step = 0;
    // A cursor arriving from elsewhere: the lines only take the run time.
    report("cursor sync from another widget (1 run)", medianMs([&] {
        Q_EMIT runs->signal_trackingLineSync(first, t.at(t.size() / 4 + 1000 * ++step));
    }));
    for (int i = 1; i < copies; ++i) {
        if (!load(i)) {
            std::printf("run %d did not load\n", i);
            return 1;
        }
    }
    view->selectAll();
    QApplication::processEvents();
    std::printf("%d runs loaded and selected: graphs %lld curve points\n", runs->rowCount(), curvePoints());
    std::fflush(stdout);
    replots(mainGraph->plot, "main graph", copies);
    replots(userGraph->plot, "user graph", copies);
    cursorMoves(copies);
    report("colour map recalculation (10 runs)", medianMs([&] { map->recalculate(); }));
    // The stock X-Y table has no bins until the user sets them; without them
    // it only says so. Bins as an operator would set them: even steps over
    // what the runs hold (12 for engine speed, 15 for power).
    ChannelSetup* xyBottom = xy->model->channelSetup(XYMapAxis_columns);
    ChannelSetup* xyLeft = xy->model->channelSetup(XYMapAxis_rows);
    if (!xyBottom || !xyLeft || !xy->model->channelSetup(XYMapAxis_value)) {
        std::printf("the stock X-Y table lacks a channel\n");
        return 1;
    }
    const auto evenBins = [&](ChannelSetup* setup, int count) {
        double low = INFINITY;
        double high = -INFINITY;
        for (int row = 0; row < runs->rowCount(); ++row) {
            if (VectorChannel* channel = runs->runAt(row)->getChannelByAnalyzeKey(setup->key)) {
                for (double v : *channel->getTranslatedData()) {
                    if (std::isfinite(v)) {
                        low = std::min(low, v);
                        high = std::max(high, v);
                    }
                }
            }
        }
        setup->bins.clear();
        for (int i = 0; i <= count && low < high; ++i)
            setup->bins.append(low + (high - low) * i / count);
    };
    evenBins(xyBottom, 12);
    evenBins(xyLeft, 15);
    report("X-Y table recalculation (10 runs)", medianMs([&] { xy->recalculate(); }));
    const QList<double>& xyCells = xy->model->means;
    std::printf("X-Y table: %lld of %lld cells hold a mean\n",
                static_cast<long long>(std::count_if(xyCells.begin(), xyCells.end(), [](double v) { return std::isfinite(v); })),
                static_cast<long long>(xyCells.size()));
    report("result table recalculation", medianMs([&] { result->recalculate(); }));

    // The same samples for numpy: colour map (x, y, c of every selected run)
    // and the master channel of the step search.
    QFile x(out.filePath(QStringLiteral("map_x.f64"))), y(out.filePath(QStringLiteral("map_y.f64"))),
        c(out.filePath(QStringLiteral("map_c.f64"))), m(out.filePath(QStringLiteral("master.f64")));
    for (QFile* f : {&x, &y, &c, &m}) {
        if (!f->open(QIODevice::WriteOnly))
            return 1;
    }
    AMdiResultTableModel* model = result->model;
    const QString masterKey = AnalyzeWidget::getChannelKeyFromMainGraphMasterChannelKey(model->masterSetup->key);
    QList<const QList<double>*> masters;
    QList<std::pair<int, int>> selections;
    for (int row = 0; row < runs->rowCount(); ++row) {
        RunData* run = runs->runAt(row);
        const auto [a, b] = run->getSelectionIndexes();
        appendSamples(&x, *run->getChannelByAnalyzeKey(map->bottomAxis->getChannelKey())->getTranslatedData(), a, b);
        appendSamples(&y, *run->getChannelByAnalyzeKey(map->leftAxis->getChannelKey())->getTranslatedData(), a, b);
        appendSamples(&c, *run->getChannelByAnalyzeKey(map->colorAxis->getChannelKey())->getTranslatedData(), a, b);
        masters.append(run->getChannelByAnalyzeKey(masterKey)->getTranslatedData());
        appendSamples(&m, *masters.last(), a, b);
        selections.append({a, b});
    }
    const double searchMs = medianMs([&] {
        for (int i = 0; i < masters.size(); ++i) {
            int firstStep = 0;
            QList<int> indexes;
            AMdiTableModelItem::searchSteps(*masters.at(i), selections.at(i).first, selections.at(i).second,
                                            model->getStep(), &firstStep, &indexes);
        }
    });
    report("step search alone (10 runs)", searchMs);
    std::printf("bins %d %d range %.17g %.17g %.17g %.17g step %.17g runs %d\n", map->bottomAxis->binCount,
                map->leftAxis->binCount, map->bottomRange[0], map->bottomRange[1], map->leftRange[0],
                map->leftRange[1], model->getStep(), int(masters.size()));
    std::printf("ours colormap %.6f search %.6f\n", medianMs([&] { map->recalculate(); }) / 1000.0, searchMs / 1000.0);
    std::fflush(stdout);

    runs->removeAllRuns();
    delete window;
    return 0;
}
