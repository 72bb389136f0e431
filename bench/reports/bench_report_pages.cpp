// Report page requests: the stock "graph" template (a main graph, the run
// table and a user graph over two pages) filled with ten 600 s full-rate runs
// loaded, as the print preview asks for its pages. Prints the time of each
// request and the PNG bytes it wrote into the private temporary folder.
// Figures only; nothing passes or fails.
// Usage: bench_report_pages <run file>
#include "AnalyzeMdi.h"
#include "LoadedRunListModel.h"
#include "MdiManager.h"
#include "PrintDialog.h"
#include "PrivateTempDir.h"
#include "RecordingAnswerer.h"
#include "ReportEditor.h"
#include "ReportSources.h"
#include "RunBenchFixture.h"
#include "lib/AllocatorTuning.h"
#include "lib/DialogAnswerer.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QSet>
#include <QTableView>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int copies = 10;
constexpr int requests = 2;

// Maps the name of each matching picture in the private temporary folder to its size. main
// compares a map from before a request with one from after it to find what the request added.
QMap<QString, qint64> pictures()
{
    QMap<QString, qint64> found;
    const QDir dir(PrivateTempDir::path());
    for (const QFileInfo& info : dir.entryInfoList({QStringLiteral("Zembo.*.png")}, QDir::Files))
        found.insert(info.fileName(), info.size());
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    // A restart begins main afresh, so this comes before any other work.
    AllocatorTuning::restartTunedIfNeeded(argv);
    // Qt picks its platform plugin while QApplication is constructed, so this must be set before
    // that; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString source = RunBenchFixture::runFile(argc, argv, 2, "bench_report_pages <run file>");
    if (source.isEmpty())
        return 1;
    RunBenchFixture fixture;
    if (!fixture.start())
        return 1;
    // Collects the messages in `shown`, which is read at the end. It is a local, so it is
    // uninstalled before main returns.
    RecordingAnswerer answerer;
    DialogAnswerer::install(&answerer);

    QWidget parent;
    auto* runs = new LoadedRunListModel(&parent);
    auto* view = new QTableView(&parent);
    // setModel gives the view the selection model that is handed to setLoadedRuns below, so it has
    // to come first.
    view->setModel(runs);
    runs->setView(view);
    AnalyzeMdi::registerAnalyzeDesktop();
    AnalyzeMdi::setLoadedRuns(runs, view->selectionModel());
    auto* manager = new MdiManager(&parent, MdiType_analyze);
    runs->desktopManager = manager;
    ReportSources::setLoadedRunsProvider([runs] { return runs; });

    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < copies; ++i) {
        const QString copy = fixture.copyRun(source, i);
        // One failed load ends the benchmark, since the printed figures are stated for all ten
        // runs.
        if (copy.isEmpty() || !runs->newRunFromFile(copy, true)) {
            std::printf("run %d did not load\n", i);
            return 1;
        }
    }
    std::printf("%d runs of 600 s loaded in %.1f s\n", copies, clock.nsecsElapsed() / 1e9);
    AbstractMdi* desktop = manager->newMdi(QStringLiteral("report"), QString(), false);
    // The null check must come first, as the calls after it use the pointer. The graphs are
    // stacked: the first covers y 0 to 400 and the second starts at 400.
    if (!desktop || !desktop->addWidget(AMdiWidgetType_mainGraph, QRect(0, 0, 600, 400), false)
        || !desktop->addWidget(AMdiWidgetType_userGraph, QRect(0, 400, 600, 400), false)) {
        std::printf("the analysis desktop could not be made\n");
        return 1;
    }
    // Handles the events posted while the desktop was built, so that they do not fall into the
    // first timed request.
    QCoreApplication::processEvents();

    // The editor and the dialog are declared after `parent` and so are destroyed before it;
    // otherwise the parent would delete these locals as its children.
    ReportEditor editor(&parent);
    editor.comboBox_settings_printTemplate->setCurrentText(QStringLiteral("graph"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(fixture.filePath(QStringLiteral("report.pdf")));
    PrintDialog dialog(&printer, &parent);
    QList<double> seconds;
    qint64 pngBytes = 0;
    for (int r = 0; r < requests; ++r) {
        // Both listings of the folder stay outside the timed span, which covers fillReport alone.
        const QMap<QString, qint64> before = pictures();
        clock.start();
        editor.fillReport(&dialog, &printer);
        seconds.append(clock.nsecsElapsed() / 1e9);
        qint64 written = 0;
        int count = 0;
        const QMap<QString, qint64> after = pictures();
        // Counts by name only: with 3 pictures before and 7 after, the 4 new names are added up. A
        // picture rewritten under its old name is not included.
        for (auto it = after.cbegin(); it != after.cend(); ++it)
            if (!before.contains(it.key())) {
                written += it.value();
                ++count;
            }
        // Replaced on each pass, so the closing line prints the bytes of the last request.
        pngBytes = written;
        std::printf("page request %d: %.2f s, %d PNG files, %.1f MiB written\n", r + 1, seconds.last(), count,
                    written / 1048576.0);
        std::fflush(stdout);
    }
    std::sort(seconds.begin(), seconds.end());
    // Index size / 2 is the upper middle of the sorted times: with two requests it is 1, the
    // slower one.
    std::printf("median page request with %d runs loaded: %.2f s; PNG bytes per request: %lld\n", copies,
                seconds.at(seconds.size() / 2), static_cast<long long>(pngBytes));
    if (!answerer.shown.isEmpty())
        std::printf("message shown: %s\n", qPrintable(answerer.shown.first().text));

    // The provider holds a plain pointer to `runs` and the answerer is a local, so both are taken
    // out before those objects are destroyed at the end of main.
    ReportSources::setLoadedRunsProvider(nullptr);
    DialogAnswerer::install(nullptr);
    runs->removeAllRuns();
    return 0;
}
