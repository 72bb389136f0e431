// The stock "graph" report on three runs the program recorded on the
// simulated dyno, on the stock analysis desktop an operator starts with, the
// report written as PDF in both orientations, a template of run values, and
// one of every tag whose HTML comes from the loaded-run list or a table widget.
// check_report_pdf.py reads what it wrote (ZEMBO_REPORT_OUT) with poppler and h5py.
#include "AMdiMainGraph.h"
#include "AMdiResultTable.h"
#include "AMdiUserGraph.h"
#include "AMdiXYTable.h"
#include "AnalyzeMdi.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "LoadedRunListModel.h"
#include "MdiManager.h"
#include "PrintDialog.h"
#include "RecordingAnswerer.h"
#include "ReportEditor.h"
#include "ReportSources.h"
#include "RunAnalysisOptions.h"
#include "RunData.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"
#include "lib/DialogAnswerer.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPrinter>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

namespace {

// The power correction an operator picked in SETTINGS: DIN 70020.
class DinCorrection : public RunAnalysisOptions
{
public:
    CorrectionStandard correctionStandard() const override { return CorrectionStandard::din70020; }
};

} // namespace

class TestReportRuns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void graphTemplate();
};

void TestReportRuns::graphTemplate()
{
    const QDir fixtures(qEnvironmentVariable("ZEMBO_FIXTURE_RUNS"));
    QVERIFY2(fixtures.exists(QStringLiteral("pull-1.h5")), "fixture runs missing (fixture_runs_* tests)");
    QTemporaryDir temp;
    const QString outName = qEnvironmentVariable("ZEMBO_REPORT_OUT");
    const QDir out(outName.isEmpty() ? temp.path() : outName);
    RunFileTest::prepareProcess();
    SettingsFixture settings(3);
    QVERIFY(settings.start());
    RunFileTest::Database database(temp.filePath(QStringLiteral("projects2.db")));
    RecordingAnswerer answerer;
    DialogAnswerer::install(&answerer);
    const DinCorrection din;
    RunAnalysisOptions::install(&din);

    QWidget parent;
    auto* runs = new LoadedRunListModel(&parent);
    auto* view = new QTableView(&parent);
    view->setModel(runs);
    runs->setView(view);
    AnalyzeMdi::registerAnalyzeDesktop();
    AnalyzeMdi::setLoadedRuns(runs, view->selectionModel());
    auto* manager = new MdiManager(&parent, MdiType_analyze);
    runs->desktopManager = manager;
    ReportSources::setLoadedRunsProvider([runs] { return runs; });

    QFile paths(out.filePath(QStringLiteral("runs.txt")));
    QVERIFY(paths.open(QIODevice::WriteOnly | QIODevice::Text));
    const QStringList names = {QStringLiteral("pull-1.h5"), QStringLiteral("pull-2.h5"), QStringLiteral("rollers-1.h5")};
    for (const QString& name : names) {
        const QString copy = out.filePath(name);
        QFile::remove(copy);
        QVERIFY(QFile::copy(fixtures.filePath(name), copy));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        QVERIFY2(runs->newRunFromFile(copy, true), qPrintable(name));
        paths.write(copy.toUtf8() + '\n');
    }
    paths.close();
    AbstractMdi* desktop =
        manager->newMdi(QStringLiteral("report"), QStringLiteral(":/resources/desktops_analyze/defaultMdi.xml"), false);
    QVERIFY(desktop);
    auto* resultTable = desktop->findChild<AMdiResultTable*>();
    auto* xyTable = desktop->findChild<AMdiXYTable*>();
    QVERIFY(resultTable && xyTable && desktop->findChild<AMdiMainGraph*>() && desktop->findChild<AMdiUserGraph*>());
    QCoreApplication::processEvents();

    // Grid lines come from one value axis per side of the page: two axes
    // with ticks at different heights draw a doubled, uneven grid.
    for (AbstractAMdiGraph* graph : desktop->findChildren<AbstractAMdiGraph*>()) {
        const ComparePlot* plot = graph->findChild<ComparePlot*>();
        QVERIFY(plot);
        QStringList gridAxes;
        for (PlotAxis axis : {PlotAxis_left, PlotAxis_right, PlotAxis_leftOuter, PlotAxis_rightOuter}) {
            const ComparePlotAxis* valueAxis = plot->axes[axis];
            if (valueAxis && valueAxis->qcpAxis && valueAxis->qcpAxis->visible() && valueAxis->qcpAxis->grid()->visible())
                gridAxes << QString::number(axis);
        }
        QVERIFY2(gridAxes.size() <= 1, qPrintable(QStringLiteral("%1: grids of axes %2")
                                                      .arg(QLatin1String(graph->metaObject()->className()),
                                                           gridAxes.join(QLatin1Char(',')))));
    }

    ReportEditor editor(&parent);
    // Run values in named units, one line per run, for the reference check.
    QString values;
    for (int i = 0; i < names.size(); ++i)
        values += QStringLiteral("<p>VALUES %1|${run_info %1 measuredEnginePower kW}|${run_info %1 measuredEngineTorque Nm}"
                                 "|${run_info %1 runLength s}|${run_info %1 ambientTemperature}</p>\n")
                      .arg(i);
    for (const char* suffix : {"_portrait.html", "_landscape.html"}) {
        QFile file(editor.reportDir.filePath(QStringLiteral("report_values") + QLatin1String(suffix)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(values.toUtf8());
    }
    editor.comboBox_settings_printTemplate->addItem(QStringLiteral("values"));
    // Every tag whose HTML the analysis supplies.
    const QByteArray fragmentTags = "${run_table}\n${main_graph_legend 0}\n${user_graph_legend 0}\n"
                                    "${result_table 0}\n${result_table_transposed 0}\n${xy_table 0}\n";
    for (const char* suffix : {"_portrait.html", "_landscape.html"}) {
        QFile file(editor.reportDir.filePath(QStringLiteral("report_fragments") + QLatin1String(suffix)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(fragmentTags);
    }
    editor.comboBox_settings_printTemplate->addItem(QStringLiteral("fragments"));

    auto print = [&](const QString& name, QPageLayout::Orientation orientation, const QString& file) {
        editor.comboBox_settings_printTemplate->setCurrentText(name);
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(out.filePath(file));
        printer.setPageOrientation(orientation);
        PrintDialog dialog(&printer, &parent);
        editor.fillReport(&dialog, &printer);
        return dialog.document()->toPlainText();
    };
    // The desktop is not on screen, so its widgets have not recalculated
    // since the runs were loaded: the report brings them up to date.
    auto* userGraph = desktop->findChild<AMdiUserGraph*>();
    QVERIFY(userGraph->recalculationPending);
    print(QStringLiteral("graph"), QPageLayout::Portrait, QStringLiteral("graph_portrait.pdf"));
    QVERIFY(!userGraph->recalculationPending);
    QVERIFY(userGraph->findChild<ComparePlot*>()->plottableCount() >= names.size());
    print(QStringLiteral("graph"), QPageLayout::Landscape, QStringLiteral("graph_landscape.pdf"));
    print(QStringLiteral("values"), QPageLayout::Portrait, QStringLiteral("values.pdf"));
    // The report shows what the loaded-run list and the table widgets give
    // for each tag, cell for cell.
    const QString report = print(QStringLiteral("fragments"), QPageLayout::Landscape, QStringLiteral("fragments.pdf"));
    auto* mainPlot = desktop->findChild<AMdiMainGraph*>()->findChild<ComparePlot*>();
    auto* userPlot = desktop->findChild<AMdiUserGraph*>()->findChild<ComparePlot*>();
    const QList<QPair<const char*, QString>> fragments = {
        {"run table", runs->generateRunTable(QPageLayout::Landscape)},
        {"main graph legend", runs->generateLegendMainGraph(QPageLayout::Landscape, mainPlot)},
        {"user graph legend", runs->generateLegendUserGraph(QPageLayout::Landscape, userPlot)},
        {"result table", resultTable->generateReportTable()},
        {"result table transposed", resultTable->generateReportTableTransposed()},
        {"X-Y table", xyTable->generateReportTable()}};
    for (const auto& [name, html] : fragments) {
        QTextDocument alone;
        alone.setHtml(html);
        const QStringList cells = alone.toPlainText().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        QVERIFY2(!cells.isEmpty(), name);
        for (const QString& cell : cells)
            QVERIFY2(report.contains(cell), qPrintable(QLatin1String(name) + QStringLiteral(": ") + cell));
    }
    // Every column in the run table, far wider than a portrait page.
    for (int c = LoadedRunListField::RunLength; c <= LoadedRunListField::Comment; ++c)
        if (!runs->isFieldEnabledOnPrint(LoadedRunListField(c)))
            runs->toggleColumnPrint(c);
    print(QStringLiteral("graph"), QPageLayout::Portrait, QStringLiteral("graph_all_columns.pdf"));

    // Each PDF says where it went; nothing else is told.
    QStringList errors;
    for (const RecordingAnswerer::Shown& shown : answerer.shown) {
        if (!shown.text.startsWith(QLatin1String("The report was saved as ")))
            errors << shown.text;
    }
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('|'))));
    for (const char* file : {"graph_portrait.pdf", "graph_landscape.pdf", "values.pdf", "fragments.pdf", "graph_all_columns.pdf"})
        QVERIFY2(QFileInfo(out.filePath(QLatin1String(file))).size() > 0, file);

    ReportSources::setLoadedRunsProvider(nullptr);
    RunAnalysisOptions::install(nullptr);
    DialogAnswerer::install(nullptr);
}

QTEST_MAIN(TestReportRuns)
#include "tst_report_runs.moc"
