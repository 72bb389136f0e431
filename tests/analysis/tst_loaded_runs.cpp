// The loaded-run list on runs recorded by the real program on the simulated
// dyno (copies of the fixture runs, since loading writes into a run file):
// loading and its failures, sort keys, sorting and dropping, colours and line
// styles of the row positions, menus and double clicks, the run actions that
// reach tools above the analysis, and the analysis desktops' print ids and
// queued recalculation.
//
// With ZEMBO_ANALYSIS_OUT set, loadFixtureRuns also writes the sort keys of
// columns 8 ... 22 (check_sort_keys.py compares them with h5py), and
// csvExportWithEitherOption exports a recorded run with "Remove intermediate
// channels" on and off and keeps the files and the run (check_csv_titles.py).
#include "AMdiMainGraph.h"
#include "AMdiUserGraph.h"
#include "AnalysisHooks.h"
#include "AnalyzeMdi.h"
#include "ChannelSetup.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "CsvExportDialog.h"
#include "CsvReadBack.h"
#include "DelayedDoubleSpinBox.h"
#include "DetachedProcessLauncher.h"
#include "DynoSetting.h"
#include "DynoSettingId.h"
#include "DynoSettings.h"
#include "EngineSpeedSource.h"
#include "LoadedRunListModel.h"
#include "MdiManager.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "RecordingAnswerer.h"
#include "RunAnalysisOptions.h"
#include "RunData.h"
#include "RunDataHooks.h"
#include "RunListModel.h"
#include "RunFileTestSupport.h"
#include "SettingsFixture.h"
#include "FFTDialog.h"
#include "HeaderProxyStyle.h"
#include "LoadedRunsViewDelegate.h"
#include "RollerSignalAnalyzer.h"
#include "SpeedRatioDialog.h"

#include <QApplication>
#include <algorithm>
#include <functional>
#include <QCheckBox>
#include <QComboBox>
#include <QSet>
#include <QColorDialog>
#include <QDateTime>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QInputDialog>
#include <QRegularExpression>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QProcess>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include <cmath>
#include <limits>

namespace {

struct Options : RunAnalysisOptions {
    MainGraphMasterChannel master = MainGraphMasterChannel::engineSpeed;
    bool developer = false;
    int standard = 0;
    // As the settings page's selector: chosen again, its change recalculates the loaded runs.
    std::function<void()> standardChanged;
    MainGraphMasterChannel masterChannel() const override { return master; }
    bool developerMode() const override { return developer; }
    CorrectionStandard correctionStandard() const override { return correctionStandardFromStored(standard); }
    bool restoreCorrectionStandard(CorrectionStandard restored) const override
    {
        auto* self = const_cast<Options*>(this);
        self->standard = storedNumber(restored);
        if (standardChanged)
            standardChanged();
        return true;
    }
};

// The inertia calibration tool of the layer above, as a window that keeps
// the runs it was given and checks that they still hold their vectors.
struct CalibrationStandIn {
    QList<RunData*> runs;
    int opened = 0;
    bool vectorsGoneWhileHeld = false;
};

// The run table's pieces as the report prints them, put together here from
// the table's own texts.
const QString kStyle = QStringLiteral(
    "<style>table.runtable{\tborder-collapse: collapse;\tfont-size: 8pt;}table.runtable td{\twhite-space: "
    "nowrap;\tpadding-left: 7px;\tpadding-right: 7px;\tpadding-top: 4px;\tpadding-bottom: 4px;\tvertical-align: "
    "middle;}table.runtable tr.header td{\tfont-weight: bold;\tpadding: 7px;\tbackground-color: "
    "#F2F2F2;}table.runtable tr.header td.nocurve{\ttext-align: center;\tvertical-align: middle;}</style>");

QString legendCell(const QString& colour, const QString& border, const QString& content)
{
    return QStringLiteral("<td style='font-weight: bold; color: ") + colour
        + QStringLiteral("; background-color: white; text-align: center; border-bottom-style: ") + border
        + QStringLiteral("; border-bottom-color: ") + colour
        + QStringLiteral("; border-bottom-width: 1px; border-left: solid white 1px;'>") + content
        + QStringLiteral("</td>");
}

QString headerRow(const LoadedRunListModel& model, const QList<int>& columns)
{
    QString html = QStringLiteral("<tr class='header'>");
    for (int c : columns)
        html += QStringLiteral("<td class='nocurve'>")
            + model.headerData(c, Qt::Horizontal).toString().replace(QLatin1Char('\n'), QStringLiteral("<br>"))
            + QStringLiteral("</td>");
    return html + QStringLiteral("</tr>");
}

QString centred(const QString& text)
{
    return QStringLiteral("<td style='text-align: center;'>") + text + QStringLiteral("</td>");
}

QStringList fileOrder(const LoadedRunListModel& model)
{
    QStringList names;
    for (const RunData* run : model.runs())
        names.append(QFileInfo(run->fileName).fileName());
    return names;
}

} // namespace

class TestLoadedRuns : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void loadFixtureRuns();
    void loadFailures();
    void calculationFailureToldOnceByTheLoad();
    void unconvertedOldestFormatToldOnceByTheLoad();
    void recalculationPassTellsTheFailedRunOnce();
    void refusedStandardGoesBack();
    void runWithoutLossModel();
    void csvExportSaysWhereItWent();
    void csvExportWithEitherOption();
    void sorting_data();
    void sorting();
    void sortKeepsColoursAndResetsFlags();
    void dropping();
    void colourAndStyleKeys();
    void menus();
    void deleteAndDoubleClicks();
    void calibrationAndMail();
    void printIdsAndQueuedRecalculation();
    void speedRatioDialog();
    void missingRatioIsMarked();
    void speedRatioRefusedIsShownAsRefused();
    void loadDynoSettingsKeepsWhatTheFileLacks();
    void reportRunTable();
    void reportLegends();
    void speedSignalAnalyzer();
    void speedSignalAnalyzerSaysWhenThePulsesCannotBeRead();
    void screenshots();

private:
    QString fixture(const QString& name) const;
    void loadAll(const QStringList& names);
    // A copy of a fixture run whose engine speed is to come from OBD, which
    // the simulated dyno never recorded: its calculation fails for that
    // reason. The copy is left loaded (not calculated) in the cache.
    QString withoutOBDEngineSpeed(const QString& source, const QString& name);
    void contextMenuAt(const QPoint& viewportPos);

    QTemporaryDir dir;
    Options options;
    RecordingAnswerer* answerer = nullptr;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<RunFileTest::Database> database;
    QWidget* parent = nullptr;
    LoadedRunListModel* model = nullptr;
    QTableView* view = nullptr;
    QList<float> progress;
};

QString TestLoadedRuns::fixture(const QString& name) const
{
    return dir.filePath(name);
}

void TestLoadedRuns::initTestCase()
{
    const QDir fixtures(qEnvironmentVariable("ZEMBO_FIXTURE_RUNS"));
    QVERIFY2(fixtures.exists(QStringLiteral("pull-1.h5")), "fixture runs missing (fixture_runs_* tests)");
    RunFileTest::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
    QVERIFY(settings->start());
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("projects2.db")));
    RunAnalysisOptions::install(&options);
    answerer = new RecordingAnswerer;
    // Five runs: the three recordings and two more copies of the first pull.
    const QStringList sources = {QStringLiteral("pull-1.h5"), QStringLiteral("pull-2.h5"),
                                 QStringLiteral("rollers-1.h5"), QStringLiteral("pull-1.h5"),
                                 QStringLiteral("pull-1.h5")};
    for (int i = 0; i < sources.size(); ++i)
        QVERIFY(QFile::copy(fixtures.filePath(sources.at(i)), fixture(QStringLiteral("run%1.h5").arg(i + 1))));
    RunDataHooks::instance().taskProgress = [this](float f) { progress.append(f); };
    parent = new QWidget;
}

void TestLoadedRuns::cleanupTestCase()
{
    delete parent;
    theOpenedRunsManager.closeAllRuns();
    RunDataHooks::instance().taskProgress = nullptr;
    RunAnalysisOptions::install(nullptr);
    delete answerer;
    database.reset();
    settings.reset();
}

void TestLoadedRuns::init()
{
    delete view;
    delete model;
    theSettings.remove(QStringLiteral("AnalyzeColorSetup"));
    theSettings.remove(QStringLiteral("AnalyzeLineStyleSetup"));
    model = new LoadedRunListModel(parent);
    view = new QTableView(parent);
    view->setModel(model);
    view->installEventFilter(model);
    view->viewport()->installEventFilter(model);
    model->setView(view);
    view->resize(1400, 400);
    answerer->shown.clear();
    answerer->menus.clear();
    answerer->menuChoice.clear();
    answerer->respond = nullptr;
    answerer->result = 0;
    progress.clear();
    options.master = MainGraphMasterChannel::engineSpeed;
    options.developer = false;
}

void TestLoadedRuns::loadAll(const QStringList& names)
{
    for (const QString& name : names)
        QVERIFY2(model->newRunFromFile(fixture(name), true), qPrintable(name));
}

void TestLoadedRuns::loadFixtureRuns()
{
    QSignalSpy counts(model, &LoadedRunListModel::signal_runCountChanged);
    QSignalSpy resets(model, &LoadedRunListModel::signal_resetSortOrderIndicator);
    for (int i = 1; i <= 3; ++i) {
        progress.clear();
        RunData* run = model->newRunFromFile(fixture(QStringLiteral("run%1.h5").arg(i)), true);
        QVERIFY(run);
        QVERIFY(run->calculated);
        QCOMPARE(progress, (QList<float>{0.0f, 0.3f, 0.6f, 1.0f}));
        QCOMPARE(counts.last(), (QList<QVariant>{i, i - 1}));
    }
    QCOMPARE(resets.size(), 3);
    QCOMPARE(model->rowCount(), 3);
    QVERIFY(answerer->shown.isEmpty());
    QCOMPARE(model->getLastRunData(), model->runAt(2));
    QVERIFY(model->isRunLoaded(fixture(QStringLiteral("run2.h5"))));
    QVERIFY(!model->isRunVisible(3));

    // "@" and the engine speed only while the master channel is engine speed
    // (the loss is shown only with a loss model: the fixture runs have none).
    QCOMPARE(model->index(0, LoadedRunListField::PeakLossPower).data().toString(), QStringLiteral("no loss model"));
    for (int column = LoadedRunListField::PeakWheelPower; column <= LoadedRunListField::PeakEngineTorque; ++column) {
        options.master = MainGraphMasterChannel::engineSpeed;
        QVERIFY(model->index(0, column).data().toString().contains(QLatin1Char('@')));
        options.master = MainGraphMasterChannel::roadSpeed;
        QVERIFY(!model->index(0, column).data().toString().contains(QLatin1Char('@')));
    }
    options.master = MainGraphMasterChannel::engineSpeed;

    // The sort keys for the check against h5py.
    const QString out = qEnvironmentVariable("ZEMBO_ANALYSIS_OUT");
    if (!out.isEmpty()) {
        // The runs as they are now, kept beyond this test's folder.
        for (int row = 0; row < 3; ++row) {
            model->runAt(row)->flushFile();
            const QString& file = model->runAt(row)->fileName;
            QVERIFY(QFile::copy(file, QDir(out).filePath(QFileInfo(file).fileName())));
        }
        QFile keys(QDir(out).filePath(QStringLiteral("sortkeys.tsv")));
        QVERIFY(keys.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream stream(&keys);
        for (int row = 0; row < 3; ++row) {
            for (int column = LoadedRunListField::PeakLossPower; column <= LoadedRunListField::PeakEngineSpeed;
                 ++column) {
                const QVariant key = model->index(row, column).data(LoadedRunListModel::SortRole);
                stream << QDir(out).filePath(QFileInfo(model->runAt(row)->fileName).fileName()) << '\t' << column
                       << '\t'
                       << (key.typeId() == QMetaType::QString ? QStringLiteral("s:") + key.toString()
                                                               : QString::number(key.toDouble(), 'g', 17))
                       << '\n';
            }
        }
    }
}

void TestLoadedRuns::refusedStandardGoesBack()
{
    // Another correction standard that a loaded run cannot follow (refused
    // for memory, its file unreadable) is taken back: the selector shows the
    // standard of the figures again, and a run that had followed goes back
    // with it, so every run shows figures of the standard shown.
    const QString first = fixture(QStringLiteral("standard1.h5"));
    const QString second = fixture(QStringLiteral("standard2.h5"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("run1.h5")), first));
    QVERIFY(QFile::copy(fixture(QStringLiteral("run2.h5")), second));
    options.standard = storedNumber(CorrectionStandard::din70020);
    options.standardChanged = [this] { model->slot_recalculate(); };
    struct Reset
    {
        Options& options;
        ~Reset()
        {
            qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
            options.standard = 0;
            options.standardChanged = nullptr;
        }
    } reset{options};
    RunData* a = model->newRunFromFile(first, true);
    RunData* b = model->newRunFromFile(second, true);
    QVERIFY(a && b);
    const auto standardOf = [](const RunData* run) {
        return run->getRunInfoValue(RunListFields::enginePowerCorrectionStandard, -1).toInt();
    };
    const int before = storedNumber(CorrectionStandard::din70020);
    const int other = storedNumber(CorrectionStandard::saeJ1349);
    QCOMPARE(standardOf(a), before);
    QCOMPARE(standardOf(b), before);

    // Refused for every run.
    answerer->shown.clear();
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "0");
    options.standard = other;
    model->slot_recalculate();
    qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
    QCOMPARE(options.standard, before);
    QCOMPARE(standardOf(a), before);
    QCOMPARE(standardOf(b), before);
    QVERIFY(!answerer->shown.isEmpty());

    // One run's file unreadable: the other, which followed, goes back.
    b->closeFileUntilUsed();
    QVERIFY(QFile::rename(second, second + QStringLiteral(".away")));
    options.standard = other;
    model->slot_recalculate();
    QCOMPARE(options.standard, before);
    QCOMPARE(standardOf(a), before);
    QCOMPARE(standardOf(b), before);
    QVERIFY(QFile::rename(second + QStringLiteral(".away"), second));

    // Both can follow: the new standard stays.
    options.standard = other;
    model->slot_recalculate();
    QCOMPARE(options.standard, other);
    QCOMPARE(standardOf(a), other);
    QCOMPARE(standardOf(b), other);
}

void TestLoadedRuns::runWithoutLossModel()
{
    // A run calculated without a loss model (none fitted on load, nothing to
    // fit, or the calculator closed without one) has no losses to show: its
    // loss cell says so, and the CSV's information header, read back as
    // another program reads it, gives its peak loss and the engine speed of
    // it as nothing ("0PS" and "0RPM" before), while a stored figure stays
    // (here one of an earlier calculation with losses: the losses of this
    // one, 0 all through, have no peak). With a model the figures are back.
    QVERIFY(QFile::copy(dir.filePath(QStringLiteral("run2.h5")), fixture(QStringLiteral("nomodel.h5"))));
    loadAll({QStringLiteral("nomodel.h5")});
    RunData* run = model->runAt(0);
    QVERIFY(run->getRunInfoValue(RunListFields::peakLossPower, QVariant()).isNull());
    const QVariant stored(1200.0);
    run->updateRunInfoValue(RunListFields::peakLossPower, stored);
    run->updateRunInfoValue(RunListFields::peakLossPowerRPM, 300.0);
    const QModelIndex loss = model->index(0, LoadedRunListField::PeakLossPower);
    const QString csv = dir.filePath(QStringLiteral("nomodel.csv"));
    const auto exportedLoss = [&] {
        QStringList cells;
        if (!run->exportToCSV(csv, 0.5, CsvExportSample_all, {}, true, CsvExportPreset_none, false, 5))
            return cells;
        const QList<QStringList> rows = csvRowsReadByPython(csv);
        for (const RunListFieldId field : {RunListFields::peakLossPower, RunListFields::peakLossPowerRPM}) {
            for (const QStringList& row : rows) {
                if (row.size() == 2 && row.first() == theRunListModel->descriptor(field)->headerLabel)
                    cells.append(row.last());
            }
        }
        return cells;
    };
    const struct {
        const char* name;
        QList<double> model;
        bool shown;
    } states[] = {{"never fitted", {}, false},
                  {"model of zeros", QList<double>(5, 0.0), false},
                  {"fitted", {0.0, 20.0, 0.5, 0.0, 0.0}, true}};
    for (const auto& state : states) {
        run->updateSettingValue(DynoSettingId_lossModel, QVariant::fromValue(state.model), 0);
        if (state.shown) {
            QVERIFY2(loss.data().toString().contains(QLatin1Char('@')), state.name);
            QVERIFY(loss.data(Qt::ToolTipRole).isNull());
        } else {
            QCOMPARE(loss.data().toString(), QStringLiteral("no loss model"));
            QVERIFY2(loss.data(Qt::ToolTipRole).toString().startsWith(
                         QStringLiteral("The run is calculated without a loss model")),
                     state.name);
        }
        const QStringList cells = exportedLoss();
        QCOMPARE(cells.size(), 2);
        for (const QString& cell : cells)
            QVERIFY2(cell.isEmpty() != state.shown, qPrintable(QStringLiteral("%1: %2").arg(state.name, cell)));
        QCOMPARE(run->getRunInfoValue(RunListFields::peakLossPower, QVariant()), stored);
    }
    // No recalculation for the changed model runs into later tests.
    run->recalculationTimer->stop();
}

void TestLoadedRuns::csvExportSaysWhereItWent()
{
    // "Export run to CSV": the options, the file, and a word where it went.
    loadAll({QStringLiteral("run1.h5")});
    const QString path = dir.filePath(QStringLiteral("exported.csv"));
    answerer->files = {path};
    answerer->respond = [](QDialog* dialog) {
        if (auto* options = qobject_cast<CsvExportDialog*>(dialog)) {
            options->samples->setCurrentIndex(CsvExportSample_all);
            options->graphChannelsOnly->setChecked(false);
        }
        return int(QDialog::Accepted);
    };
    model->action_exportToCSV(0);
    QVERIFY(QFileInfo(path).size() > 0);
    QCOMPARE(answerer->shown.last().text, QStringLiteral("Run exported to CSV file:\n") + path);
}

void TestLoadedRuns::csvExportWithEitherOption()
{
    // "Export run to CSV" of a recorded run through the options dialog, with
    // "Remove intermediate channels" on and off, with the information header;
    // check_csv_titles.py reads the files and the run file.
    const QString out = qEnvironmentVariable("ZEMBO_ANALYSIS_OUT");
    if (out.isEmpty())
        QSKIP("read by check_csv_titles.py");
    loadAll({QStringLiteral("run1.h5")});
    for (const bool remove : {true, false}) {
        const QString path =
            QDir(out).filePath(remove ? QStringLiteral("removed.csv") : QStringLiteral("kept.csv"));
        answerer->files = {path};
        answerer->respond = [remove](QDialog* dialog) {
            if (auto* options = qobject_cast<CsvExportDialog*>(dialog)) {
                options->preset->setCurrentIndex(CsvExportPreset_none);
                options->samples->setCurrentIndex(CsvExportSample_all);
                options->graphChannelsOnly->setChecked(false);
                options->removeIntermediateChannels->setChecked(remove);
                options->addInfoHeader->setChecked(true);
                options->numberPrecision->setValue(8);
            }
            return int(QDialog::Accepted);
        };
        model->action_exportToCSV(0);
        QCOMPARE(answerer->shown.last().text, QStringLiteral("Run exported to CSV file:\n") + path);
    }
    RunData* run = model->runAt(0);
    run->flushFile();
    QVERIFY(QFile::copy(run->fileName, QDir(out).filePath(QStringLiteral("run.h5"))));
}

void TestLoadedRuns::loadFailures()
{
    loadAll({QStringLiteral("run1.h5")});
    QSignalSpy counts(model, &LoadedRunListModel::signal_runCountChanged);

    // The same file again: refused before anything happens.
    progress.clear();
    QVERIFY(!model->newRunFromFile(fixture(QStringLiteral("run1.h5")), true));
    QCOMPARE(answerer->shown.last().text, QStringLiteral("File already opened in this session"));
    QVERIFY(progress.isEmpty());

    // A missing file.
    const QString missing = fixture(QStringLiteral("missing.h5"));
    QVERIFY(!model->newRunFromFile(missing, true));
    QCOMPARE(answerer->shown.last().text, QStringLiteral("Error opening run data file\n") + missing);
    QCOMPARE(progress.last(), 1.0f);

    // A truncated file (cut where a copy or a power cut may leave it): no row,
    // and null, so nobody takes the previous run for this one.
    const QString truncated = fixture(QStringLiteral("truncated.h5"));
    {
        QFile source(fixture(QStringLiteral("run2.h5")));
        QVERIFY(source.open(QIODevice::ReadOnly));
        QFile target(truncated);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write(source.read(source.size() / 3));
    }
    answerer->shown.clear();
    QVERIFY(!model->newRunFromFile(truncated, true));
    QVERIFY(!answerer->shown.isEmpty());
    QCOMPARE(progress.last(), 1.0f);
    QCOMPARE(model->rowCount(), 1);
    QVERIFY(counts.isEmpty());
    if (RunData* cached = theOpenedRunsManager.cache.value(truncated))
        QVERIFY(cached->frames.recordCount(FrameId_ambient) == 0);

    // Too little memory: the load asks what loading and calculating the run
    // costs (not twice the file and 200 MiB), in one box that says what was
    // refused and why; with that much memory the run loads and calculates
    // without another word.
    const QString run2 = fixture(QStringLiteral("tight.h5"));
    QVERIFY(QFile::copy(fixture(QStringLiteral("run2.h5")), run2));
    const quint64 fileMiB = quint64(QFileInfo(run2).size()) / 1048576;
    answerer->shown.clear();
    struct Unset
    {
        ~Unset() { qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB"); }
    } unset;
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "1");
    QVERIFY(!model->newRunFromFile(run2, true));
    QCOMPARE(answerer->shown.size(), 1);
    const QString refusal = answerer->shown.first().text;
    QVERIFY2(refusal.startsWith(QStringLiteral("Not enough memory to load run file: ") + run2 + QLatin1Char('\n')),
             qPrintable(refusal));
    QVERIFY2(refusal.endsWith(QStringLiteral("Available memory: 1 MiB")), qPrintable(refusal));
    const QRegularExpressionMatch required =
        QRegularExpression(QStringLiteral("\nRequired memory: (\\d+) MiB\n")).match(refusal);
    QVERIFY2(required.hasMatch(), qPrintable(refusal));
    const quint64 needed = required.captured(1).toULongLong();
    QVERIFY2(needed > 1 && needed < 2 * fileMiB + 200, qPrintable(refusal));
    answerer->shown.clear();
    qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", QByteArray::number(needed));
    QVERIFY(model->newRunFromFile(run2, true));
    qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
    QVERIFY2(answerer->shown.isEmpty(), qPrintable(answerer->shown.value(0).text));
    QCOMPARE(model->rowCount(), 2);
}

// A run file of the oldest format ("logVersion" "zembo_0.1", its length and
// peak in "/attributes") on a disk too full to take the conversion: the run
// loads as its file holds it, and the load that asked says so once, naming
// the file, before it returns (not from the event loop whenever it next runs).
void TestLoadedRuns::unconvertedOldestFormatToldOnceByTheLoad()
{
    QTemporaryDir mountPoint;
    const QString source = fixture(QStringLiteral("run2.h5"));
    const qint64 room = QFileInfo(source).size() + 2 * 1048576;
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                   QStringLiteral("size=%1").arg(room), QStringLiteral("tmpfs"),
                                                   mountPoint.path()})
        != 0)
        QSKIP("no tmpfs can be mounted here: the full disk cannot be made");
    const QString path = QDir(mountPoint.path()).filePath(QStringLiteral("oldest.h5"));
    const auto unmount = qScopeGuard([this, &mountPoint] {
        model->removeAllRuns();
        theOpenedRunsManager.closeAllRuns();
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), mountPoint.path()});
    });
    QVERIFY(QFile::copy(source, path));
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import sys, h5py, numpy as np\n"
                                                       "with h5py.File(sys.argv[1], 'r+') as f:\n"
                                                       "    del f['logVersion']\n"
                                                       "    f.create_dataset('logVersion', data=np.frombuffer("
                                                       "b'zembo_0.1', dtype=np.uint8).reshape(-1, 1))\n"
                                                       "    a = f.create_group('attributes')\n"
                                                       "    a.attrs.create('runLength', 42.5, dtype=np.float64)\n"
                                                       "    a.attrs.create('peakPower', 98000.0, dtype=np.float64)\n"),
                  path});
    QVERIFY(python.waitForFinished(60000));
    QVERIFY2(python.exitCode() == 0, python.readAllStandardError().constData());
    {
        QFile filler(QDir(mountPoint.path()).filePath(QStringLiteral("filler")));
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size()) {
        }
    }

    const QString told = QStringLiteral("The run file %1 is of an older format and could not be converted: it cannot "
                                        "be written. The run is shown as its file holds it; it is converted at a "
                                        "later load.")
                             .arg(path);
    const auto toldCount = [this, &told] {
        return std::count_if(answerer->shown.cbegin(), answerer->shown.cend(),
                             [&told](const RecordingAnswerer::Shown& shown) { return shown.text == told; });
    };
    answerer->shown.clear();
    RunData* run = model->newRunFromFile(path, true);
    QVERIFY(run);
    QCOMPARE(run->getRunInfoValue(RunListFields::runLength, QVariant()).toDouble(), 42.5);
    QCOMPARE(toldCount(), 1);
    QCOMPARE(answerer->shown.last().title, QStringLiteral("Error"));
    QTest::qWait(50);
    QCOMPARE(toldCount(), 1);

    // Added to the runs table from the file, the same: the table's action
    // returns it with its outcome, for its key or menu to tell.
    answerer->shown.clear();
    StepOutcome added;
    database->runs->action_load(path, &added);
    QTest::qWait(50);
    QCOMPARE(toldCount(), 0);
    QVERIFY2(added.isError() && added.text.contains(told), qPrintable(added.text));
}

QString TestLoadedRuns::withoutOBDEngineSpeed(const QString& source, const QString& name)
{
    const QString copy = fixture(name);
    if (!QFile::copy(fixture(source), copy))
        return QString();
    RunData* run = theOpenedRunsManager.getRunData(copy);
    if (!run || run->loadAll() != 0)
        return QString();
    if (run->updateSettingValue(DynoSettingId_engineSpeedSource, storedNumber(EngineSpeedSource::obd), 0))
        return QString();
    return copy;
}

void TestLoadedRuns::calculationFailureToldOnceByTheLoad()
{
    // A run whose calculation fails says why in one box, naming the run,
    // once the load has ended: no box opens while the calculation runs (a
    // load may be one step of a batch), and the reason is not followed by a
    // second, generic one.
    const QString file = withoutOBDEngineSpeed(QStringLiteral("run2.h5"), QStringLiteral("obdless.h5"));
    QVERIFY(!file.isEmpty());
    RunData* run = theOpenedRunsManager.cache.value(file);
    QVERIFY(run);
    QList<bool> calculatingAtBox;
    answerer->respond = [&](QDialog*) {
        calculatingAtBox.append(run->isCalculating());
        return 0;
    };
    QSignalSpy counts(model, &LoadedRunListModel::signal_runCountChanged);
    progress.clear();
    QVERIFY(!model->newRunFromFile(file, true));
    QCOMPARE(calculatingAtBox, QList<bool>{false});
    QCOMPARE(answerer->shown.size(), 1);
    const QString text = answerer->shown.first().text;
    QCOMPARE(text, QStringLiteral("The run %1 cannot be calculated:\nNo OBD data for Engine Speed").arg(file));
    QCOMPARE(answerer->shown.first().title, QStringLiteral("Error"));
    QCOMPARE(progress.last(), 1.0f);
    QVERIFY(counts.isEmpty());
    QCOMPARE(model->rowCount(), 0);
}

void TestLoadedRuns::recalculationPassTellsTheFailedRunOnce()
{
    // A pass over the loaded runs (another correction standard, an analysis
    // rate) with one run that cannot be calculated: every other run is
    // recalculated, and the one that failed is told once, naming it, after
    // the pass.
    const QStringList sources = {QStringLiteral("run1.h5"), QStringLiteral("run2.h5"), QStringLiteral("run3.h5")};
    QList<RunData*> runs;
    for (int i = 0; i < sources.size(); ++i) {
        const QString copy = fixture(QStringLiteral("pass%1.h5").arg(i));
        QVERIFY(QFile::copy(fixture(sources.at(i)), copy));
        runs.append(model->newRunFromFile(copy, true));
        QVERIFY(runs.last());
    }
    QVERIFY(answerer->shown.isEmpty());
    RunData* bad = runs.at(1);
    // Held until its results come: the pass is the calculation that takes it.
    QVERIFY(!bad->updateSettingValue(DynoSettingId_engineSpeedSource, storedNumber(EngineSpeedSource::obd), 0));
    bad->recalculationTimer->stop();
    QList<std::shared_ptr<QSignalSpy>> recalculated;
    for (RunData* run : std::as_const(runs))
        recalculated.append(std::make_shared<QSignalSpy>(run, &RunData::signal_vectorsChanged));
    QList<qsizetype> recalculatedAtBox;
    answerer->respond = [&](QDialog*) {
        for (const auto& spy : std::as_const(recalculated))
            recalculatedAtBox.append(spy->size());
        return 0;
    };
    model->slot_recalculate();
    QCOMPARE(answerer->shown.size(), 1);
    const QString text = answerer->shown.first().text;
    QVERIFY2(text.startsWith(
                 QStringLiteral("The run %1 cannot be calculated:\nNo OBD data for Engine Speed").arg(bad->fileName)),
             qPrintable(text));
    QCOMPARE(text.count(QStringLiteral("No OBD data for Engine Speed")), 1);
    QVERIFY2(!text.contains(runs.at(0)->fileName) && !text.contains(runs.at(2)->fileName), qPrintable(text));
    // The box came after the pass: the other runs had their new vectors.
    QCOMPARE(recalculatedAtBox, (QList<qsizetype>{1, 0, 1}));
    QCOMPARE(recalculated.at(0)->size(), 1);
    QCOMPARE(recalculated.at(2)->size(), 1);
    QVERIFY(runs.at(0)->calculated && runs.at(2)->calculated);
    // The failed run keeps the source its results are of.
    QCOMPARE(engineSpeedSourceFromStored(bad->getSettingValue(DynoSettingId_engineSpeedSource, 0, -1).toInt()),
             EngineSpeedSource::calculated);
    // Nothing is left to fail again behind the operator's back.
    QTest::qWait(500);
    QCOMPARE(answerer->shown.size(), 1);
}

void TestLoadedRuns::sorting_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QStringList>("names");    // set as run names (column 24) first, when given
    QTest::addColumn<QStringList>("expected"); // file order afterwards

    const QStringList loaded = {QStringLiteral("run1.h5"), QStringLiteral("run2.h5"), QStringLiteral("run3.h5")};
    // Equal keys (no run bold) come out in reverse of their order.
    QTest::newRow("equal keys reversed") << 1 << int(Qt::AscendingOrder) << QStringList()
                                         << QStringList{QStringLiteral("run3.h5"), QStringLiteral("run2.h5"),
                                                        QStringLiteral("run1.h5")};
    QTest::newRow("strings by code unit") << 24 << int(Qt::AscendingOrder)
                                          << QStringList{QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a")}
                                          << QStringList{QStringLiteral("run2.h5"), QStringLiteral("run3.h5"),
                                                         QStringLiteral("run1.h5")};
    QTest::newRow("strings descending") << 24 << int(Qt::DescendingOrder)
                                        << QStringList{QStringLiteral("b"), QStringLiteral("B"), QStringLiteral("a")}
                                        << QStringList{QStringLiteral("run1.h5"), QStringLiteral("run3.h5"),
                                                       QStringLiteral("run2.h5")};
    for (int column : {4, 5, 6, 7, 26})
        QTest::newRow(qPrintable(QStringLiteral("column %1 unsortable").arg(column)))
            << column << int(Qt::AscendingOrder) << QStringList() << loaded;
}

void TestLoadedRuns::sorting()
{
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QStringList, names);
    QFETCH(QStringList, expected);
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run2.h5"), QStringLiteral("run3.h5")});
    for (int row = 0; row < names.size(); ++row)
        QVERIFY(model->setData(model->index(row, LoadedRunListField::Name), names.at(row)));
    QSignalSpy resets(model, &LoadedRunListModel::signal_resetSortOrderIndicator);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    model->sort(column, Qt::SortOrder(order));
    QCOMPARE(fileOrder(*model), expected);
    const bool unsortable = (column >= 4 && column <= 7) || column == 26;
    QCOMPARE(resets.size(), unsortable ? 1 : 0);
    QCOMPARE(removed.isEmpty(), unsortable);
}

void TestLoadedRuns::sortKeepsColoursAndResetsFlags()
{
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run2.h5")});
    const QColor red(255, 0, 0);
    model->setColor(0, LoadedRunListField::PeakEnginePower, red);
    model->setLineStyle(0, LoadedRunListField::PeakEnginePower, Qt::DashLine);
    model->setData(model->index(0, LoadedRunListField::Bold), true);
    model->slot_indexDoubleClicked(model->index(1, LoadedRunListField::PeakWheelPower));
    QVERIFY(!model->isFieldVisible(1, LoadedRunListField::PeakWheelPower));
    RunData* first = model->runAt(0);
    model->sort(LoadedRunListField::Bold, Qt::AscendingOrder); // bold run goes last
    QCOMPARE(model->runAt(1), first);
    QVERIFY(!model->isRunBold(1));
    QVERIFY(model->isFieldVisible(0, LoadedRunListField::PeakWheelPower));
    QCOMPARE(model->getColor(0, LoadedRunListField::PeakEnginePower), red);
    QCOMPARE(model->getLineStyle(0, LoadedRunListField::PeakEnginePower), Qt::DashLine);
    QCOMPARE(model->index(0, LoadedRunListField::PeakEnginePower).data(Qt::BackgroundRole).value<QBrush>().color(),
             red);

    // Removing row 0 gives the run that moves up row 0's colours.
    model->removeRows(0, 1);
    QCOMPARE(model->getColor(0, LoadedRunListField::PeakEnginePower), red);
    QCOMPARE(model->runAt(0), first);
}

void TestLoadedRuns::dropping()
{
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run2.h5"), QStringLiteral("run3.h5")});
    const QStringList before = fileOrder(*model);

    // Foreign data, unknown files and a malformed stream change nothing.
    QMimeData text;
    text.setText(QStringLiteral("run3.h5"));
    QVERIFY(!model->dropMimeData(&text, Qt::MoveAction, 0, 0, QModelIndex()));
    QByteArray foreign;
    {
        QDataStream stream(&foreign, QIODevice::WriteOnly);
        stream << fixture(QStringLiteral("run4.h5")) << QStringLiteral("/etc/passwd");
    }
    QMimeData other;
    other.setData(QStringLiteral("application/loadedRun"), foreign);
    QVERIFY(!model->dropMimeData(&other, Qt::MoveAction, 0, 0, QModelIndex()));
    QVERIFY(!model->isRunLoaded(fixture(QStringLiteral("run4.h5"))));
    QMimeData broken;
    broken.setData(QStringLiteral("application/loadedRun"), QByteArray("\x00\x00\x10\x00xy", 6));
    QVERIFY(!model->dropMimeData(&broken, Qt::MoveAction, 0, 0, QModelIndex()));
    QCOMPARE(fileOrder(*model), before);
    QVERIFY(model->dropMimeData(&text, Qt::IgnoreAction, 0, 0, QModelIndex()));

    // Row 2 dragged above row 0.
    std::unique_ptr<QMimeData> dragged(model->mimeData({model->index(2, 5), model->index(2, 9)}));
    QVERIFY(model->dropMimeData(dragged.get(), Qt::MoveAction, 0, 0, QModelIndex()));
    QCOMPARE(fileOrder(*model), (QStringList{QStringLiteral("run3.h5"), QStringLiteral("run1.h5"),
                                             QStringLiteral("run2.h5")}));
    // Row 0 dropped at the end (row -1, no parent).
    dragged.reset(model->mimeData({model->index(0, 1)}));
    QVERIFY(model->dropMimeData(dragged.get(), Qt::MoveAction, -1, -1, QModelIndex()));
    QCOMPARE(fileOrder(*model), (QStringList{QStringLiteral("run1.h5"), QStringLiteral("run2.h5"),
                                             QStringLiteral("run3.h5")}));

}

void TestLoadedRuns::colourAndStyleKeys()
{
    // Fresh settings: the first run writes row 0 with nothing set.
    loadAll({QStringLiteral("run1.h5")});
    QCOMPARE(theSettings.value(QStringLiteral("AnalyzeColorSetup/row0")).toStringList(),
             QStringList(27, QStringLiteral("#xxxxxx")));
    QCOMPARE(theSettings.value(QStringLiteral("AnalyzeLineStyleSetup/row0")).toStringList(),
             QStringList(27, QStringLiteral("0")));
    QCOMPARE(model->getColor(0, LoadedRunListField::LeftInnerAxis), QColor::fromHsv(240, 255, 120, 255));
    QCOMPARE(model->getColor(0, LoadedRunListField::PeakLossPower), QColor::fromHsv(120, 255, 120, 255));
    QCOMPARE(model->getColor(0, LoadedRunListField::Name), QColor(Qt::white));
    QCOMPARE(model->getLineStyle(0, LoadedRunListField::PeakEnginePower), Qt::SolidLine);

    // A colour and a style set on row 0 stay there: the next run comes up in
    // its own row's colours, solid, and its row is written with nothing set.
    model->setColor(0, LoadedRunListField::PeakEnginePower, QColor(1, 2, 3));
    model->setLineStyle(0, LoadedRunListField::PeakEnginePower, Qt::DashLine);
    loadAll({QStringLiteral("run2.h5")});
    QCOMPARE(model->getColor(1, LoadedRunListField::PeakEnginePower), QColor::fromHsv(20, 255, 230, 255));
    QCOMPARE(model->getLineStyle(1, LoadedRunListField::PeakEnginePower), Qt::SolidLine);
    QCOMPARE(theSettings.value(QStringLiteral("AnalyzeColorSetup/row1")).toStringList(),
             QStringList(27, QStringLiteral("#xxxxxx")));
    QCOMPARE(theSettings.value(QStringLiteral("AnalyzeLineStyleSetup/row1")).toStringList(),
             QStringList(27, QStringLiteral("0")));

    // Runs can be told apart: over a whole round of row shades, no two of the
    // main graph's curves (any run, any curve) share a colour, nor do two runs
    // on any user-graph axis; the shades repeat after the round.
    {
        LoadedRunListModel fresh(parent);
        QList<QColor> mainCurves;
        for (int row = 0; row < LoadedRunListModel::kRowShades; ++row)
            for (int c = LoadedRunListField::PeakLossPower; c <= LoadedRunListField::PeakEngineTorque; ++c)
                mainCurves.append(fresh.getColor(row, LoadedRunListField(c)));
        for (int i = 0; i < mainCurves.size(); ++i)
            for (int j = i + 1; j < mainCurves.size(); ++j) {
                const QColor& a = mainCurves.at(i);
                const QColor& b = mainCurves.at(j);
                const double distance = std::hypot(std::hypot(a.red() - b.red(), a.green() - b.green()),
                                                   a.blue() - b.blue());
                QVERIFY2(distance > 40.0, qPrintable(QStringLiteral("%1 %2: %3 %4").arg(i).arg(j).arg(a.name(), b.name())));
            }
        for (int c = LoadedRunListField::LeftInnerAxis; c <= LoadedRunListField::RightOuterAxis; ++c) {
            QSet<QRgb> seen;
            for (int row = 0; row < LoadedRunListModel::kRowShades; ++row)
                seen.insert(fresh.getColor(row, LoadedRunListField(c)).rgb());
            QCOMPARE(seen.size(), qsizetype(LoadedRunListModel::kRowShades));
        }
        QCOMPARE(fresh.getColor(LoadedRunListModel::kRowShades + 1, LoadedRunListField::PeakWheelPower),
                 fresh.getColor(1, LoadedRunListField::PeakWheelPower));
        QCOMPARE(fresh.getColor(3, LoadedRunListField::Name), QColor(Qt::white));
    }

    // The colour dialogs open at the colour they change: the cell's, the
    // row's colour of the cell the menu was opened on (its engine power
    // outside the curve columns), the column's colour of the first row.
    {
        QList<QRgb> opened;
        answerer->respond = [&opened](QDialog* dialog) {
            if (auto* colours = qobject_cast<QColorDialog*>(dialog))
                opened.append(colours->currentColor().rgb());
            return int(QDialog::Rejected);
        };
        model->action_setColor({model->index(1, LoadedRunListField::PeakWheelPower)});
        model->action_setColorForRow(1, LoadedRunListField::RightInnerAxis);
        model->action_setColorForRow(0, LoadedRunListField::Name);
        model->action_setColorForColumn(LoadedRunListField::PeakEnginePower);
        answerer->respond = nullptr;
        QCOMPARE(opened, (QList<QRgb>{model->getColor(1, LoadedRunListField::PeakWheelPower).rgb(),
                                      model->getColor(1, LoadedRunListField::RightInnerAxis).rgb(),
                                      QColor(1, 2, 3).rgb(), QColor(1, 2, 3).rgb()}));
    }

    // Stored tables: a short row, styles out of range, a gap that ends the table.
    theSettings.setValue(QStringLiteral("AnalyzeColorSetup/row0"), QStringList(20, QStringLiteral("#00ff00")));
    theSettings.remove(QStringLiteral("AnalyzeColorSetup/row1"));
    theSettings.setValue(QStringLiteral("AnalyzeColorSetup/row2"), QStringList(27, QStringLiteral("#0000ff")));
    QStringList styles(27, QStringLiteral("6"));
    styles[9] = QStringLiteral("2");
    styles[10] = QStringLiteral("x");
    theSettings.setValue(QStringLiteral("AnalyzeLineStyleSetup/row0"), styles);
    LoadedRunListModel stored(parent);
    QCOMPARE(stored.colorTableRows(), 1);
    QCOMPARE(stored.getColor(0, LoadedRunListField::LeftInnerAxis), QColor(0, 255, 0));
    QCOMPARE(stored.getColor(0, LoadedRunListField::PeakEngineTorque), QColor(0, 255, 0));
    QCOMPARE(stored.getColor(2, LoadedRunListField::PeakEngineTorque), QColor::fromHsv(215, 140, 210, 255));
    QCOMPARE(stored.getLineStyle(0, LoadedRunListField::PeakLossPower), Qt::SolidLine);
    QCOMPARE(stored.getLineStyle(0, LoadedRunListField::PeakWheelPower), Qt::DashLine);
    QCOMPARE(stored.getLineStyle(0, LoadedRunListField::PeakEnginePower), Qt::SolidLine);
    stored.setColor(0, LoadedRunListField::Comment, QColor(9, 9, 9));
    const QStringList written = theSettings.value(QStringLiteral("AnalyzeColorSetup/row0")).toStringList();
    QCOMPARE(written.size(), 27);
    QCOMPARE(written.at(25), QStringLiteral("#090909"));
    QCOMPARE(written.at(20), QStringLiteral("#xxxxxx"));

    // A column's colour reaches every stored row, not only the loaded ones;
    // a cancelled dialog changes nothing.
    answerer->result = QDialog::Rejected;
    stored.action_setColorForColumn(LoadedRunListField::PeakWheelPower);
    QCOMPARE(stored.getColor(0, LoadedRunListField::PeakWheelPower), QColor(0, 255, 0));
    answerer->respond = [](QDialog* dialog) {
        if (auto* input = qobject_cast<QInputDialog*>(dialog)) {
            input->setTextValue(QStringLiteral("Dot"));
            return int(QDialog::Accepted);
        }
        return int(QDialog::Rejected);
    };
    stored.expandLineStyleTable(4);
    stored.action_setStyleForColumn(LoadedRunListField::PeakWheelPower);
    for (int row = 0; row < 5; ++row)
        QCOMPARE(stored.getLineStyle(row, LoadedRunListField::PeakWheelPower), Qt::DotLine);
}

void TestLoadedRuns::contextMenuAt(const QPoint& viewportPos)
{
    const QPoint global = view->viewport()->mapToGlobal(viewportPos);
    QContextMenuEvent event(QContextMenuEvent::Mouse, viewportPos, global);
    QCoreApplication::sendEvent(view->viewport(), &event);
}

void TestLoadedRuns::menus()
{
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run2.h5")});
    // Header menus through the view (the header passes its menu event on).
    model->changeColumnVisibility(LoadedRunListField::RunType, false);
    QMenu* header2 = model->buildHeaderMenu(2);
    QList<QAction*> actions = header2->actions();
    QCOMPARE(actions.size(), 1);
    QCOMPARE(actions.first()->menu()->title(), QStringLiteral("Restore column"));
    delete header2;
    QMenu* header9 = model->buildHeaderMenu(9);
    QStringList texts;
    for (QAction* action : header9->actions())
        texts.append(action->menu() ? action->menu()->title() : action->text());
    delete header9;
    QCOMPARE(texts, (QStringList{QStringLiteral("Hide in report run table"), QStringLiteral("Hide column"),
                                 QStringLiteral("Restore column"), QStringLiteral("Set color for column"),
                                 QStringLiteral("Set line style for column")}));

    // Below the last row the header menu of that column; choosing restores.
    parent->resize(1400, 500);
    parent->show();
    QVERIFY(QTest::qWaitForWindowExposed(parent));
    const int x9 = view->columnViewportPosition(9) + 2;
    answerer->menuChoice = model->headerData(LoadedRunListField::RunType, Qt::Horizontal).toString();
    contextMenuAt(QPoint(x9, view->viewport()->height() - 3));
    QCOMPARE(answerer->menus.size(), 1);
    QCOMPARE(answerer->menus.first().first(), QStringLiteral("Hide in report run table"));
    QVERIFY(model->isColumnVisible(LoadedRunListField::RunType));
    QVERIFY(!view->isColumnHidden(LoadedRunListField::RunType));

    // Cell menu of a colour cell, with and without developer mode.
    answerer->menuChoice.clear();
    const QPoint cell(view->columnViewportPosition(9) + 2, view->rowViewportPosition(0) + 2);
    contextMenuAt(cell);
    QStringList entries = answerer->menus.last();
    QVERIFY(entries.contains(QStringLiteral("Set color for cell")));
    QVERIFY(!entries.contains(QStringLiteral("Edit dyno settings")));
    QVERIFY(!entries.contains(QStringLiteral("Send .h5 run file by e-mail")));
    options.developer = true;
    contextMenuAt(cell);
    entries = answerer->menus.last();
    QCOMPARE(entries.mid(entries.size() - 4),
             (QStringList{QStringLiteral("-"), QStringLiteral("Edit dyno settings"),
                          QStringLiteral("Update run with current dyno settings"),
                          QStringLiteral("Load dyno settings from run file")}));

    // The FFT submenu: only on 4 ... 7 and only when a graph shows a channel
    // on that axis; a channel on two graphs is listed once; main graphs only
    // for columns 5 and 7.
    AnalyzeMdi::registerAnalyzeDesktop();
    // The axes' setups outlive the desktop, which saves them when it goes (as
    // the program's setups, which its setup model keeps for the whole process).
    ChannelSetup speed, power, torque;
    MdiManager manager(parent, MdiType_analyze);
    model->desktopManager = &manager;
    AbstractMdi* desktop = manager.newMdi(QStringLiteral("fft"), QString(), false);
    QVERIFY(desktop);
    auto* main = static_cast<AMdiMainGraph*>(desktop->addWidget(0, QRect(0, 0, 100, 100), false));
    auto* user1 = static_cast<AMdiUserGraph*>(desktop->addWidget(1, QRect(0, 200, 100, 100), false));
    auto* user2 = static_cast<AMdiUserGraph*>(desktop->addWidget(1, QRect(200, 200, 100, 100), false));
    speed.key = QStringLiteral("dyno_speed_v");
    power.key = QStringLiteral("engine_power_P");
    torque.key = QStringLiteral("engine_torque_T");
    main->plot->axes[3]->setChannelSetup(&torque);
    main->plot->axes[0]->setChannelSetup(&power);
    user1->plot->axes[0]->setChannelSetup(&speed);
    user2->plot->axes[0]->setChannelSetup(&speed);
    user2->plot->axes[3]->setChannelSetup(&speed);
    QCOMPARE(model->fftChannelKeys(4), QStringList{QStringLiteral("dyno_speed_v")});
    QCOMPARE(model->fftChannelKeys(5), (QStringList{QStringLiteral("engine_torque_T"), QStringLiteral("dyno_speed_v")}));
    QVERIFY(model->fftChannelKeys(6).isEmpty());
    QVERIFY(model->fftChannelKeys(9).isEmpty());
    const QPoint axisCell(view->columnViewportPosition(4) + 2, view->rowViewportPosition(0) + 2);
    contextMenuAt(axisCell);
    QVERIFY(answerer->menus.last().contains(QStringLiteral("FFT frequency spectrum >")));
    const QPoint rightCell(view->columnViewportPosition(6) + 2, view->rowViewportPosition(0) + 2);
    contextMenuAt(rightCell);
    QVERIFY(!answerer->menus.last().contains(QStringLiteral("FFT frequency spectrum >")));
    model->desktopManager = nullptr;
    parent->hide();
}

void TestLoadedRuns::deleteAndDoubleClicks()
{
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run2.h5"), QStringLiteral("run3.h5"),
             QStringLiteral("run4.h5"), QStringLiteral("run5.h5")});
    RunData* row0 = model->runAt(0);
    RunData* row3 = model->runAt(3);
    QSignalSpy removed(model, &QAbstractItemModel::rowsAboutToBeRemoved);

    // Nothing selected: Delete does nothing; other keys reach the table.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    QVERIFY(!model->eventFilter(view, &other));
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QVERIFY(model->eventFilter(view, &del));
    QCOMPARE(model->rowCount(), 5);

    // Rows 1, 4 and 2 selected: removed as 4, 2, 1.
    for (int row : {1, 4, 2})
        view->selectionModel()->select(model->index(row, 5), QItemSelectionModel::Select);
    QVERIFY(model->eventFilter(view, &del));
    QCOMPARE(removed.size(), 3);
    QCOMPARE(removed.at(0).at(1).toInt(), 4);
    QCOMPARE(removed.at(1).at(1).toInt(), 2);
    QCOMPARE(removed.at(2).at(1).toInt(), 1);
    QCOMPARE(model->runs(), (QList<RunData*>{row0, row3}));
    // Freed: a run out of the list holds no vectors.
    QVERIFY(!theOpenedRunsManager.cache.value(fixture(QStringLiteral("run2.h5")))->calculated);

    // The eye cell: all curve cells off and the visibility signal.
    QSignalSpy visibility(model, &LoadedRunListModel::signal_runVisibilityChanged);
    model->slot_indexDoubleClicked(model->index(0, LoadedRunListField::Visible));
    QCOMPARE(visibility.last(), (QList<QVariant>{0, false}));
    QVERIFY(!model->isRunVisible(0));
    for (int c = LoadedRunListField::LeftInnerAxis; c <= LoadedRunListField::PeakEngineTorque; ++c)
        QVERIFY(!model->isFieldVisible(0, LoadedRunListField(c)));
    // A colour cell of an invisible run does nothing.
    model->slot_indexDoubleClicked(model->index(0, LoadedRunListField::PeakEnginePower));
    QVERIFY(!model->isFieldVisible(0, LoadedRunListField::PeakEnginePower));
    model->slot_indexDoubleClicked(model->index(0, LoadedRunListField::Visible));
    QVERIFY(model->isFieldVisible(0, LoadedRunListField::PeakEnginePower));
    model->slot_indexDoubleClicked(model->index(0, LoadedRunListField::PeakEnginePower));
    QVERIFY(!model->isFieldVisible(0, LoadedRunListField::PeakEnginePower));
    // Bold and flag toggle; the flag reaches the run.
    model->slot_indexDoubleClicked(model->index(1, LoadedRunListField::Bold));
    QVERIFY(model->isRunBold(1));
    QCOMPARE(model->index(1, LoadedRunListField::Bold).data().toString(), QStringLiteral("B"));
    model->slot_indexDoubleClicked(model->index(1, LoadedRunListField::Flagged));
    QVERIFY(row3->getRunInfoValue(RunListFields::favourite, false).toBool());
    QCOMPARE(model->index(1, LoadedRunListField::Flagged).data(Qt::ForegroundRole).value<QBrush>().color(),
             QColor(Qt::red));

    // The video cell: nothing without video; with one, the player gets the
    // path as one argument even with blanks in it.
    RecordingProcessLauncher launcher;
    DetachedProcessLauncher::setInstance(&launcher);
    model->slot_indexDoubleClicked(model->index(1, LoadedRunListField::Video));
    QVERIFY(launcher.calls.isEmpty());
    theSettings.mediaDir.setPath(dir.filePath(QStringLiteral("media with blanks")));
    QDir().mkpath(theSettings.mediaDir.path());
    QFile video(row3->videoFilepath());
    QVERIFY(video.open(QIODevice::WriteOnly));
    video.close();
    model->slot_indexDoubleClicked(model->index(1, LoadedRunListField::Video));
    DetachedProcessLauncher::setInstance(nullptr);
    QCOMPARE(launcher.calls.size(), 1);
    QCOMPARE(launcher.calls.first().program, QStringLiteral("vlc"));
    QCOMPARE(launcher.calls.first().arguments,
             (QStringList{QStringLiteral("--verbose"), QStringLiteral("0"), row3->videoFilepath()}));
}

void TestLoadedRuns::calibrationAndMail()
{
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run2.h5"), QStringLiteral("run3.h5")});
    CalibrationStandIn tool;
    QWidget* window = nullptr;
    AnalysisHooks& hooks = AnalysisHooks::instance();
    hooks.openInertiaCalibration = [&](RunData* first, QWidget* p) {
        ++tool.opened;
        tool.runs = {first};
        window = new QWidget(p, Qt::Window);
        return window;
    };
    hooks.addToInertiaCalibration = [&](QWidget*, RunData* run) { tool.runs.append(run); };
    hooks.removeFromInertiaCalibration = [&](QWidget*, RunData* run) {
        if (!run->calculated)
            tool.vectorsGoneWhileHeld = true;
        tool.runs.removeAll(run);
    };
    model->action_doubleRampInertiaCalibration({0, 1});
    model->action_doubleRampInertiaCalibration({2});
    QCOMPARE(tool.opened, 1);
    QCOMPARE(tool.runs, (QList<RunData*>{model->runAt(0), model->runAt(1), model->runAt(2)}));

    // Closing a run the window shows: the window lets go first.
    model->removeRows(1, 1);
    QVERIFY(!tool.vectorsGoneWhileHeld);
    QCOMPARE(tool.runs.size(), 2);

    // After the window closed, the next use opens a new one.
    window->close();
    model->action_doubleRampInertiaCalibration({1});
    QCOMPARE(tool.opened, 2);
    delete window;
    hooks.openInertiaCalibration = nullptr;
    hooks.addToInertiaCalibration = nullptr;
    hooks.removeFromInertiaCalibration = nullptr;

    // Mail: an empty recipient stops before the comment; an empty comment sends.
    QList<QStringList> sent;
    hooks.mailConfigured = [] { return true; };
    hooks.sendRunFile = [&sent](const QString& to, const QString& path, const QString& comment) {
        sent.append({to, path, comment});
    };
    answerer->respond = [](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (input && input->windowTitle() == QLatin1String("Email"))
            input->setTextValue(QString());
        return int(QDialog::Accepted);
    };
    answerer->shown.clear();
    model->action_sendRunToMail(0);
    QCOMPARE(answerer->shown.size(), 1);
    QVERIFY(sent.isEmpty());
    answerer->respond = [](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (input && input->windowTitle() == QLatin1String("Email"))
            input->setTextValue(QStringLiteral("owner@example.org"));
        return int(QDialog::Accepted);
    };
    model->action_sendRunToMail(0);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first(), (QStringList{QStringLiteral("owner@example.org"), model->runAt(0)->fileName, QString()}));
    hooks.mailConfigured = nullptr;
    hooks.sendRunFile = nullptr;
}

void TestLoadedRuns::printIdsAndQueuedRecalculation()
{
    AnalyzeMdi::registerAnalyzeDesktop();
    AnalyzeMdi::setLoadedRuns(model, view->selectionModel());
    auto* manager = new MdiManager(parent, MdiType_analyze);
    parent->resize(800, 600);
    manager->resize(800, 600);
    parent->show();
    manager->show();
    AbstractMdi* first = manager->newMdi(QStringLiteral("first"), QString(), false);
    AbstractMdi* second = manager->newMdi(QStringLiteral("second"), QString(), false);
    QVERIFY(first && second);
    auto add = [](AbstractMdi* desktop, int type) {
        return static_cast<AbstractAMdiWidget*>(desktop->addWidget(type, QRect(0, 0, 200, 100), false));
    };
    // Colour maps and an image.
    AbstractAMdiWidget* m0 = add(first, 3);
    AbstractAMdiWidget* m1 = add(second, 3);
    AbstractAMdiWidget* m2 = add(first, 3);
    AbstractAMdiWidget* u0 = add(second, 5);
    QCOMPARE(QList<int>({m0->printId, m1->printId, m2->printId, u0->printId}), (QList<int>{0, 1, 2, 0}));
    QVERIFY(!first->addWidget(6, QRect(0, 0, 10, 10), false));
    m0->closeMdi();
    QTest::qWait(0);
    QCOMPARE(add(second, 3)->printId, 0);

    // Through a saved file: "printId" kept, the colour map's axes under their
    // fixed names; an imported desktop is renumbered.
    m2->printId = 7;
    QVERIFY(first->saveToFile(false));
    const QString path = first->desktopFile->fileName();
    QVERIFY(path.endsWith(QStringLiteral("desktops_analyze/first.xml")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QString xml = QString::fromUtf8(file.readAll());
    QVERIFY(xml.contains(QStringLiteral("printId=\"7\"")));
    QVERIFY(xml.contains(QStringLiteral("<left ")) && xml.contains(QStringLiteral("<color ")));
    xml.replace(QStringLiteral("printId=\"7\""), QStringLiteral("printId=\"0\""));
    const QString imported = dir.filePath(QStringLiteral("imported.xml"));
    QFile out(imported);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(xml.toUtf8());
    out.close();
    AbstractMdi* third = manager->newMdi(QStringLiteral("third"), imported, true);
    QVERIFY(third);
    QCOMPARE(third->widgets.size(), 1);
    auto* importedGraph = static_cast<AbstractAMdiWidget*>(third->widgets.first());
    QCOMPARE(importedGraph->printId, 2); // 0, 1 and 7 are taken
    QVERIFY(third->saveToFile(false));
    QFile thirdFile(third->desktopFile->fileName());
    QVERIFY(thirdFile.open(QIODevice::ReadOnly));
    QVERIFY(QString::fromUtf8(thirdFile.readAll()).contains(QStringLiteral("<bottom ")));

    // Ten requests, one recalculation at the next pass of the event loop.
    manager->setCurrentWidget(second);
    QTest::qWait(50);
    auto* visible = m1;
    const int before = visible->recalculationCount;
    for (int i = 0; i < 10; ++i)
        visible->slot_queueRecalculation();
    QTest::qWait(0);
    QCoreApplication::processEvents();
    QCOMPARE(visible->recalculationCount, before + 1);

    // On the hidden tab: pending until shown, then before its first paint.
    auto* hidden = importedGraph;
    QVERIFY(!hidden->isVisible());
    const int hiddenBefore = hidden->recalculationCount;
    hidden->slot_queueRecalculation();
    QTest::qWait(20);
    QCOMPARE(hidden->recalculationCount, hiddenBefore);
    QVERIFY(hidden->recalculationPending);
    manager->setCurrentWidget(third);
    QCOMPARE(hidden->recalculationCount, hiddenBefore + 1);
    QVERIFY(!hidden->paintedSinceRecalculation);
    QTRY_VERIFY(hidden->paintedSinceRecalculation);
    parent->hide();
    delete manager;
}

void TestLoadedRuns::speedRatioDialog()
{
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run3.h5")});
    struct Seen {
        bool shown = false;
        bool sourceRow = false;
        bool ratioEnabled = false;
        bool runTabEnabled = false;
        double ratio = 0.0;
        double peak = 0.0;
        double ratioAfterPeak = 0.0;
        double peakAfterRatio = 0.0;
    };
    Seen seen;
    // Types a peak twice as high (the ratio follows, the peak is not
    // recomputed), then a ratio (the peak follows), then sets the RUN tab.
    answerer->respond = [&seen](QDialog* dialog) {
        auto* ratioDialog = qobject_cast<SpeedRatioDialog*>(dialog);
        if (!ratioDialog)
            return 0;
        seen.shown = true;
        const QList<DelayedDoubleSpinBox*> boxes = dialog->findChildren<DelayedDoubleSpinBox*>();
        DelayedDoubleSpinBox* ratio = boxes.at(0);
        DelayedDoubleSpinBox* peak = boxes.at(2);
        seen.sourceRow = !dialog->findChild<QComboBox*>()->isHidden();
        seen.ratioEnabled = ratio->isEnabled();
        QPushButton* runTab = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Set this ratio in RUN tab"))
                runTab = button;
        seen.runTabEnabled = runTab->isEnabled();
        seen.ratio = ratio->value();
        seen.peak = peak->value();
        peak->setValue(2.0 * seen.peak);
        peak->slot_sendDelayedValueChanged();
        seen.ratioAfterPeak = ratio->value();
        ratio->setValue(1.25);
        ratio->slot_sendDelayedValueChanged();
        seen.peakAfterRatio = peak->value();
        runTab->click();
        return 0;
    };
    DynoSetting* liveRatio = theDynoSettings->getSetting(DynoSettingId_engineSpeedRatio, 0);
    const QVariant ratioBefore = liveRatio->value();

    // The pull: engine speed calculated from the roller with the run's ratio.
    RunData* pull = model->runAt(0);
    QCOMPARE(pull->getSettingValue(DynoSettingId_engineSpeedSource, 0, -1).toInt(), 0);
    model->action_adjustEngineSpeed(0);
    QVERIFY(seen.shown);
    QVERIFY(seen.sourceRow);
    QVERIFY(seen.ratioEnabled);
    QVERIFY(seen.runTabEnabled);
    QVERIFY(seen.peak > 0.0);
    QCOMPARE(seen.ratio, pull->getRunInfoValue(RunListFields::engineSpeedRatio, 0.0).toDouble());
    // The peak box starts at the run's recorded peak, which the road-derived
    // peak of the ratio need not equal: the ratio follows the road-derived one.
    const double slipCoefficient = pull->getSettingValueDouble(DynoSettingId_slipEstimationCoefficient, 0, 0.0);
    const double expectedRatio = pull->getSpeedRatioAfterChange(slipCoefficient, 2.0 * seen.peak * 2.0 * M_PI / 60.0);
    QVERIFY2(std::abs(seen.ratioAfterPeak - expectedRatio) < 0.001,
             qPrintable(QStringLiteral("%1 %2").arg(seen.ratioAfterPeak).arg(expectedRatio)));
    QVERIFY(seen.ratioAfterPeak > 1.5 * seen.ratio);
    const double expectedPeak = pull->getPeakEngineSpeedAfterChange(
                                    pull->getSettingValueDouble(DynoSettingId_slipEstimationCoefficient, 0, 0.0), 1.25) *
                                60.0 / (2.0 * M_PI);
    QVERIFY(std::abs(seen.peakAfterRatio - expectedPeak) <= 0.5);
    // The live setting for the next runs, with or without a RUN panel.
    QCOMPARE(liveRatio->value().toDouble(), 1.25);
    // Nothing reached the run itself.
    QCOMPARE(pull->getRunInfoValue(RunListFields::engineSpeedRatio, 0.0).toDouble(), seen.ratio);
    liveRatio->setValue(ratioBefore);

    // Engine speed from the shaft sensor: the ratio means nothing, so nothing can be edited.
    seen = Seen();
    RunData* rollers = model->runAt(1);
    QCOMPARE(rollers->getSettingValue(DynoSettingId_engineSpeedSource, 0, -1).toInt(), 1);
    answerer->respond = [&seen](QDialog* dialog) {
        if (!qobject_cast<SpeedRatioDialog*>(dialog))
            return 0;
        seen.shown = true;
        seen.sourceRow = !dialog->findChild<QComboBox*>()->isHidden();
        seen.ratioEnabled = dialog->findChildren<DelayedDoubleSpinBox*>().at(0)->isEnabled();
        return 0;
    };
    model->action_adjustEngineSpeed(1);
    QVERIFY(seen.shown);
    QVERIFY(seen.sourceRow);
    QVERIFY(!seen.ratioEnabled);
}

// A ratio applied to a run whose recalculation is refused (no memory): the
// run keeps the ratio of the results shown, and so does the open dialog,
// which must not go on showing the refused ratio and its peak as taken.
void TestLoadedRuns::speedRatioRefusedIsShownAsRefused()
{
    loadAll({QStringLiteral("run1.h5")});
    RunData* pull = model->runAt(0);
    const double ratioBefore = pull->getSettingValueDouble(DynoSettingId_engineSpeedRatio, 0, 0.0);
    const double ratioShown = pull->getRunInfoValue(RunListFields::engineSpeedRatio, 0.0).toDouble();
    const double peakBefore = pull->getRunInfoValue(RunListFields::peakEngineSpeed, 0.0).toDouble() * 60.0 / (2.0 * M_PI);
    QVERIFY(ratioBefore > 0.0 && peakBefore > 0.0);
    struct Unset
    {
        ~Unset() { qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB"); }
    } unset;
    struct Seen {
        bool restored = false;
        double typedPeak = 0.0;
        double ratio = 0.0;
        double peak = 0.0;
    } seen;
    answerer->respond = [&seen, pull](QDialog* dialog) {
        if (!qobject_cast<SpeedRatioDialog*>(dialog))
            return 0;
        const QList<DelayedDoubleSpinBox*> boxes = dialog->findChildren<DelayedDoubleSpinBox*>();
        DelayedDoubleSpinBox* ratio = boxes.at(0);
        DelayedDoubleSpinBox* peak = boxes.at(2);
        ratio->setValue(ratio->value() * 1.1);
        ratio->slot_sendDelayedValueChanged();
        seen.typedPeak = peak->value();
        QPushButton* apply = nullptr;
        for (QPushButton* button : dialog->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("Apply to this run"))
                apply = button;
        QSignalSpy restored(pull, &RunData::signal_settingsRestored);
        qputenv("ZEMBO_MEMORY_AVAILABLE_MIB", "0");
        apply->click();
        seen.restored = restored.wait(10000);
        qunsetenv("ZEMBO_MEMORY_AVAILABLE_MIB");
        seen.ratio = ratio->value();
        seen.peak = peak->value();
        return 0;
    };
    model->action_adjustEngineSpeed(0);
    QVERIFY(seen.restored);
    QVERIFY2(std::abs(seen.typedPeak - peakBefore) > 1.0, "the typed ratio moved the peak shown");
    QCOMPARE(pull->getSettingValueDouble(DynoSettingId_engineSpeedRatio, 0, 0.0), ratioBefore);
    QCOMPARE(seen.ratio, std::round(ratioShown * 1000.0) / 1000.0);
    QCOMPARE(seen.peak, std::round(peakBefore));
}

// A run recorded on a roller dyno with the engine speed calculated at the
// ratio's default 1 shows the rollers' speed and torque as the engine's: its
// ratio cell says so, and a double-click offers the speed-ratio dialog. A run
// whose engine speed came from the shaft sensor is not marked.
void TestLoadedRuns::missingRatioIsMarked()
{
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run3.h5")});
    RunData* pull = model->runAt(0);
    RunData* shaft = model->runAt(1);
    QCOMPARE(pull->getSettingValue(DynoSettingId_engineSpeedSource, 0, -1).toInt(), 0);
    QCOMPARE(pull->getSettingValue(DynoSettingId_dynoType, 0, -1).toInt(), 1);
    const QModelIndex cell = model->index(0, LoadedRunListField::EngineSpeedRatio);
    QVERIFY(!model->engineSpeedRatioMissing(0));
    QVERIFY(model->data(cell, Qt::ToolTipRole).isNull());

    pull->updateSettingValue(DynoSettingId_engineSpeedRatio, 1.0, 0);
    shaft->updateSettingValue(DynoSettingId_engineSpeedRatio, 1.0, 0);
    QCOMPARE(pull->getSettingValueDouble(DynoSettingId_engineSpeedRatio, 0, 0.0), 1.0);
    QVERIFY(model->engineSpeedRatioMissing(0));
    QVERIFY(!model->engineSpeedRatioMissing(1));
    QVERIFY(model->data(cell, Qt::ToolTipRole).toString().contains(QStringLiteral("ratio not set")));
    QCOMPARE(model->data(cell, Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::red));
    bool offered = false;
    answerer->respond = [&offered](QDialog* dialog) {
        offered = offered || qobject_cast<SpeedRatioDialog*>(dialog) != nullptr;
        return 0;
    };
    model->slot_indexDoubleClicked(cell);
    QVERIFY(offered);
    offered = false;
    model->slot_indexDoubleClicked(model->index(1, LoadedRunListField::EngineSpeedRatio));
    QVERIFY(!offered);
}

void TestLoadedRuns::reportRunTable()
{
    // Nothing loaded: the header row alone.
    QCOMPARE(LoadedRunListModel::reportStyleBlock().size(), 386);
    QCOMPARE(LoadedRunListModel::reportStyleBlock(), kStyle);
    // Until the operator chooses, the columns that fit across a portrait page.
    const QList<LoadedRunListField> printable = model->printableColumns();
    QList<int> columns(printable.cbegin(), printable.cend());
    QCOMPARE(columns, (QList<int>{LoadedRunListField::LeftInnerAxis, LoadedRunListField::LeftOuterAxis,
                                  LoadedRunListField::RightInnerAxis, LoadedRunListField::RightOuterAxis,
                                  LoadedRunListField::PeakLossPower, LoadedRunListField::PeakWheelPower,
                                  LoadedRunListField::PeakEnginePower, LoadedRunListField::PeakEngineTorque,
                                  LoadedRunListField::CreationTimestamp, LoadedRunListField::Name}));
    QCOMPARE(model->generateRunTable(QPageLayout::Portrait),
             kStyle + QStringLiteral("<center><table class='runtable'>") + headerRow(*model, columns)
                 + QStringLiteral("</table></center>"));

    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run3.h5"), QStringLiteral("run2.h5")});
    QVERIFY(model->setData(model->index(0, LoadedRunListField::Name), QStringLiteral("<b>Pull & co</b> %1")));
    QVERIFY(model->setData(model->index(0, LoadedRunListField::Comment), QStringLiteral("a>b<c & \"q\"")));
    QVERIFY(model->setData(model->index(1, LoadedRunListField::Name), QStringLiteral("Rollers")));
    model->setLineStyle(0, LoadedRunListField::PeakEnginePower, Qt::DotLine);
    model->setLineStyle(1, LoadedRunListField::PeakWheelPower, Qt::DashLine);
    model->setLineStyle(1, LoadedRunListField::PeakLossPower, Qt::DashDotLine);
    model->setColor(1, LoadedRunListField::LeftInnerAxis, QColor(0x12, 0xab, 0xef));
    model->newTrackingLineData(0, {QStringLiteral("1.5 kW"), QString(), QStringLiteral("x"), QStringLiteral("y")});
    // The third run hidden: out of the run table.
    model->slot_indexDoubleClicked(model->index(2, LoadedRunListField::Visible));

    // The operator's column order and choices: the comment moved to the
    // front, the ambient pressure hidden, every other column but the
    // humidity printed.
    QHeaderView* header = view->horizontalHeader();
    header->moveSection(header->visualIndex(LoadedRunListField::Comment),
                        header->visualIndex(LoadedRunListField::LeftInnerAxis));
    model->changeColumnVisibility(LoadedRunListField::AmbientPressure, false);
    for (int c = LoadedRunListField::RunLength; c <= LoadedRunListField::Comment; ++c)
        if (c != LoadedRunListField::Name && c != LoadedRunListField::AmbientHumidity)
            model->toggleColumnPrint(c);
    columns = {LoadedRunListField::Comment};
    for (int c = LoadedRunListField::LeftInnerAxis; c < LoadedRunListField::Comment; ++c)
        if (c != LoadedRunListField::AmbientPressure && c != LoadedRunListField::AmbientHumidity)
            columns.append(c);
    const QList<LoadedRunListField> now = model->printableColumns();
    QCOMPARE(QList<int>(now.cbegin(), now.cend()), columns);

    auto expectedRow = [&](int row, QPageLayout::Orientation orientation) {
        const RunData* run = model->runAt(row);
        QString html = QStringLiteral("<tr>");
        for (int c : columns) {
            const QString text = model->index(row, c).data().toString();
            if (c == LoadedRunListField::CreationTimestamp) {
                const QDateTime t = QDateTime::fromSecsSinceEpoch(
                    run->getRunInfoValue(RunListFields::creationTimestamp, 0).toLongLong());
                html += centred(t.date().toString(Qt::ISODate)
                                + (orientation == QPageLayout::Portrait ? QStringLiteral("<br>") : QStringLiteral(" "))
                                + t.time().toString(QStringLiteral("hh:mm:ss")));
            } else if (c == LoadedRunListField::Name || c == LoadedRunListField::Comment) {
                QString escaped = text;
                escaped.replace(QLatin1Char('<'), QStringLiteral("&#x3C;")).replace(QLatin1Char('>'), QStringLiteral("&#x3E;"));
                html += QStringLiteral("<td>") + escaped + QStringLiteral("</td>");
            } else if (c >= LoadedRunListField::LeftInnerAxis && c <= LoadedRunListField::PeakEngineTorque) {
                const QString colour = model->getColor(row, LoadedRunListField(c)).name();
                const Qt::PenStyle style = model->getLineStyle(row, LoadedRunListField(c));
                const QString border = style == Qt::DotLine    ? QStringLiteral("dotted")
                                       : style == Qt::DashLine ? QStringLiteral("dashed")
                                                               : QStringLiteral("solid");
                QString content = c < LoadedRunListField::PeakLossPower ? QStringLiteral("\u2588\u2588") : text;
                if (orientation == QPageLayout::Portrait)
                    content.replace(QLatin1Char('@'), QStringLiteral("<br>@"));
                html += legendCell(colour, border, content);
            } else {
                html += centred(text);
            }
        }
        return html + QStringLiteral("</tr>");
    };

    for (QPageLayout::Orientation orientation : {QPageLayout::Portrait, QPageLayout::Landscape}) {
        const QString expected = kStyle + QStringLiteral("<center><table class='runtable'>")
            + headerRow(*model, columns) + expectedRow(0, orientation) + expectedRow(1, orientation)
            + QStringLiteral("</table></center>");
        QCOMPARE(model->generateRunTable(orientation), expected);
        QCOMPARE(model->generateRunTableRow(1, orientation, {}), expectedRow(1, orientation));
    }

    // Cells that are spelled out here rather than rebuilt.
    const QString portrait = model->generateRunTable(QPageLayout::Portrait);
    const QString landscape = model->generateRunTable(QPageLayout::Landscape);
    QVERIFY(portrait.contains(QStringLiteral("<td>&#x3C;b&#x3E;Pull & co&#x3C;/b&#x3E; %1</td>")));
    QVERIFY(portrait.contains(QStringLiteral("<td>a&#x3E;b&#x3C;c & \"q\"</td>")));
    QVERIFY(!portrait.contains(QStringLiteral("<b>")));
    const QString engineColour = model->getColor(0, LoadedRunListField::PeakEnginePower).name();
    QCOMPARE(engineColour, QColor::fromHsv(0, 255, 120, 255).name());
    const QString enginePeak = model->index(0, LoadedRunListField::PeakEnginePower).data().toString();
    QVERIFY(enginePeak.contains(QLatin1Char('@')));
    QVERIFY(portrait.contains(legendCell(engineColour, QStringLiteral("dotted"),
                                         QString(enginePeak).replace(QStringLiteral("@"), QStringLiteral("<br>@")))));
    QVERIFY(landscape.contains(legendCell(engineColour, QStringLiteral("dotted"), enginePeak)));
    QCOMPARE(model->generateResultTableRowLegendField(1, LoadedRunListField::LeftInnerAxis, QPageLayout::Landscape),
             legendCell(QStringLiteral("#12abef"), QStringLiteral("solid"), QStringLiteral("\u2588\u2588")));
    QCOMPARE(model->generateResultTableRowLegendField(1, LoadedRunListField::PeakLossPower, QPageLayout::Landscape),
             legendCell(model->getColor(1, LoadedRunListField::PeakLossPower).name(), QStringLiteral("solid"),
                        model->index(1, LoadedRunListField::PeakLossPower).data().toString()));
    // A hidden run's cells and cells past the last row are empty.
    QCOMPARE(model->generateResultTableRowLegendField(2, LoadedRunListField::PeakEnginePower, QPageLayout::Portrait),
             QStringLiteral("<td></td>"));
    QCOMPARE(model->generateResultTableRowLegendField(3, LoadedRunListField::PeakEnginePower, QPageLayout::Portrait),
             QStringLiteral("<td></td>"));
    QCOMPARE(portrait.count(QStringLiteral("<tr>")), 2);

    // What the report interpreter calls by name.
    QString invoked;
    QVERIFY(QMetaObject::invokeMethod(model, "generateRunTable", Q_RETURN_ARG(QString, invoked),
                                      Q_ARG(QPageLayout::Orientation, QPageLayout::Landscape)));
    QCOMPARE(invoked, landscape);

    // For the check with an HTML parser.
    const QString out = qEnvironmentVariable("ZEMBO_ANALYSIS_OUT");
    if (!out.isEmpty()) {
        ComparePlot plot;
        for (ComparePlotAxis* axis : plot.axes)
            axis->qcpAxis->setVisible(true);
        for (int row = 0; row < 3; ++row) {
            model->runAt(row)->flushFile();
            QVERIFY(QFile::copy(model->runAt(row)->fileName, QDir(out).filePath(QStringLiteral("run%1.h5").arg(row))));
        }
        const QList<std::pair<QString, QString>> fragments = {
            {QStringLiteral("table-portrait.html"), portrait},
            {QStringLiteral("table-landscape.html"), landscape},
            {QStringLiteral("legend-main.html"), model->generateLegendMainGraph(QPageLayout::Portrait, &plot)},
            {QStringLiteral("legend-user.html"), model->generateLegendUserGraph(QPageLayout::Landscape, &plot)},
        };
        for (const auto& [name, html] : fragments) {
            QFile file(QDir(out).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(html.toUtf8());
        }
    }

    model->changeColumnVisibility(LoadedRunListField::AmbientPressure, true);
    model->toggleColumnPrint(LoadedRunListField::AmbientHumidity);
    header->moveSection(header->visualIndex(LoadedRunListField::Comment), LoadedRunListField::Comment);
}

void TestLoadedRuns::reportLegends()
{
    ComparePlot plot;
    auto showAxes = [&](std::initializer_list<PlotAxis> shown) {
        for (int a = 0; a < 5; ++a)
            plot.axes[a]->qcpAxis->setVisible(std::find(shown.begin(), shown.end(), PlotAxis(a)) != shown.end());
    };
    const QString start = kStyle + QStringLiteral("<center><table class='runtable'>");
    const QString end = QStringLiteral("</table></center>");

    // No run: the header row alone.
    showAxes({PlotAxis_left, PlotAxis_right, PlotAxis_bottom});
    QCOMPARE(model->generateLegendMainGraph(QPageLayout::Portrait, &plot),
             start + headerRow(*model, {24, 11, 8, 9, 10}) + end);

    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run2.h5")});
    QVERIFY(model->setData(model->index(1, LoadedRunListField::Name), QStringLiteral("second <run>")));
    model->slot_indexDoubleClicked(model->index(1, LoadedRunListField::Visible));
    model->setLineStyle(0, LoadedRunListField::PeakWheelPower, Qt::DashLine);

    auto row = [&](int r, const QList<int>& columns, QPageLayout::Orientation orientation) {
        QList<LoadedRunListField> fields;
        for (int c : columns)
            fields.append(LoadedRunListField(c));
        return model->generateRunTableRow(r, orientation, fields);
    };
    // Outer axes not shown: their columns are left out; the hidden run keeps
    // its row, with empty colour cells and its name.
    QString main = model->generateLegendMainGraph(QPageLayout::Portrait, &plot);
    QCOMPARE(main, start + headerRow(*model, {24, 11, 8, 9, 10}) + row(0, {24, 11, 8, 9, 10}, QPageLayout::Portrait)
                       + row(1, {24, 11, 8, 9, 10}, QPageLayout::Portrait) + end);
    QVERIFY(main.contains(QStringLiteral("<tr><td>second &#x3C;run&#x3E;</td><td></td><td></td><td></td><td></td></tr>")));
    QVERIFY(main.contains(QStringLiteral("border-bottom-style: dashed")));
    QVERIFY(!main.contains(QStringLiteral("\u2588")));

    // All axes shown, the wheel power column hidden in the table, print
    // flags ignored.
    showAxes({PlotAxis_left, PlotAxis_right, PlotAxis_bottom, PlotAxis_leftOuter, PlotAxis_rightOuter});
    model->changeColumnVisibility(LoadedRunListField::PeakWheelPower, false);
    model->toggleColumnPrint(LoadedRunListField::PeakLossPower);
    main = model->generateLegendMainGraph(QPageLayout::Landscape, &plot);
    QCOMPARE(main, start + headerRow(*model, {24, 5, 11, 8, 10, 7}) + row(0, {24, 5, 11, 8, 10, 7}, QPageLayout::Landscape)
                       + row(1, {24, 5, 11, 8, 10, 7}, QPageLayout::Landscape) + end);
    model->changeColumnVisibility(LoadedRunListField::PeakWheelPower, true);
    model->toggleColumnPrint(LoadedRunListField::PeakLossPower);

    // User graph: only the right outer axis hidden.
    showAxes({PlotAxis_left, PlotAxis_right, PlotAxis_leftOuter});
    QString user;
    QVERIFY(QMetaObject::invokeMethod(model, "generateLegendUserGraph", Q_RETURN_ARG(QString, user),
                                      Q_ARG(QPageLayout::Orientation, QPageLayout::Portrait),
                                      Q_ARG(ComparePlot*, &plot)));
    QCOMPARE(user, start + headerRow(*model, {24, 5, 4, 6}) + row(0, {24, 5, 4, 6}, QPageLayout::Portrait)
                       + row(1, {24, 5, 4, 6}, QPageLayout::Portrait) + end);
    QVERIFY(user.contains(legendCell(model->getColor(0, LoadedRunListField::LeftInnerAxis).name(),
                                     QStringLiteral("solid"), QStringLiteral("\u2588\u2588"))));

    // Without a plot no axis can be explained; with the name hidden as well
    // nothing remains, and the rows stay as empty as the header instead of
    // taking the run table's columns.
    QCOMPARE(model->generateLegendCommon({LoadedRunListField::Name, LoadedRunListField::PeakEnginePower},
                                         {PlotAxis_none, PlotAxis_right}, QPageLayout::Portrait, nullptr),
             start + headerRow(*model, {24}) + row(0, {24}, QPageLayout::Portrait) + row(1, {24}, QPageLayout::Portrait)
                 + end);
    model->changeColumnVisibility(LoadedRunListField::Name, false);
    QCOMPARE(model->generateLegendUserGraph(QPageLayout::Portrait, nullptr),
             start + QStringLiteral("<tr class='header'></tr><tr></tr><tr></tr>") + end);
    model->changeColumnVisibility(LoadedRunListField::Name, true);
}

namespace {

QStringList graphNames(const QCustomPlot* plot)
{
    QStringList names;
    for (int g = 0; g < plot->graphCount(); ++g)
        names.append(plot->graph(g)->name());
    return names;
}

QList<double> graphValues(const QCPGraph* graph)
{
    QList<double> values;
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        values.append(it->value);
    return values;
}

} // namespace

void TestLoadedRuns::speedSignalAnalyzer()
{
    loadAll({QStringLiteral("run3.h5")});
    RunData* run = model->runAt(0);
    QCOMPARE(run->rawFrequencySamples.size(), 6);
    const QMap<QString, QVariant> storedSettings = run->settingValues;
    const int storedRollers = run->hwInfo.rollers;
    const auto set = [&](DynoSettingId id, int input, const QVariant& value) {
        run->settingValues[RunData::settingKey(id, input)] = value;
    };

    // From the cell menu: the dialog with both plots, labelled.
    struct Seen {
        bool shown = false;
        QString title;
        QSize size;
        QStringList labels;
        bool legends = false;
        bool sameRange = false;
    } seen;
    answerer->respond = [&](QDialog* dialog) {
        if (auto* analyzer = qobject_cast<RollerSignalAnalyzer*>(dialog)) {
            seen.shown = true;
            seen.title = analyzer->windowTitle();
            seen.size = analyzer->size();
            seen.labels = {analyzer->frequencyPlot->xAxis->label(), analyzer->frequencyPlot->yAxis->label(),
                           analyzer->deviationPlot->xAxis->label(), analyzer->deviationPlot->yAxis->label()};
            seen.legends = analyzer->frequencyPlot->legend->visible() && analyzer->deviationPlot->legend->visible()
                && analyzer->deviationPlot->yAxis->visible() && analyzer->frequencyPlot->yAxis->visible();
            seen.sameRange = analyzer->deviationPlot->xAxis->range() == analyzer->frequencyPlot->xAxis->range();
        }
        return 0;
    };
    model->action_analyzeSpeedSignal(0);
    answerer->respond = nullptr;
    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Speed Signal Analyzer"));
    QCOMPARE(seen.size, QSize(1000, 1000));
    QCOMPARE(seen.labels, (QStringList{QStringLiteral("time [s]"), QStringLiteral("frequency [Hz]"),
                                       QStringLiteral("time [s]"), QStringLiteral("frequency deviation [%]")}));
    QVERIFY(seen.legends);
    QVERIFY(seen.sameRange);

    // Which inputs are shown, as a table of cases: the roller count, the
    // sensor type and the pulses per revolution.
    struct Case {
        const char* what;
        int rollers;
        std::function<void()> change;
        QStringList inputs;
    };
    const QList<Case> cases = {
        {"two rollers", 2, [] {}, {"Freq input 1", "Freq input 2", "Engine speed", "Freq input 5"}},
        {"four rollers", 4, [] {},
         {"Freq input 1", "Freq input 2", "Engine speed", "Freq input 3", "Freq input 4", "Freq input 5"}},
        {"one roller", 1, [] {}, {"Freq input 1", "Engine speed", "Freq input 5"}},
        {"no roller", 0, [] {}, {"Engine speed", "Freq input 5"}},
        {"general purpose sensor", 2, [&] { set(DynoSettingId_freqInputSensor, 1, 1); },
         {"Freq input 1", "Engine speed", "Freq input 5"}},
        {"engine speed input general purpose", 2, [&] { set(DynoSettingId_freqInputSensor, 2, 1); },
         {"Freq input 1", "Freq input 2", "Freq input 5"}},
        {"no pulses per revolution", 2, [&] { set(DynoSettingId_freqInputSignalsPerRotation, 0, 0); },
         {"Freq input 2", "Engine speed", "Freq input 5"}},
        {"negative pulses per revolution", 2, [&] { set(DynoSettingId_freqInputSignalsPerRotation, 5, -3); },
         {"Freq input 1", "Freq input 2", "Engine speed"}},
    };
    for (const Case& c : cases) {
        run->settingValues = storedSettings;
        run->hwInfo.rollers = c.rollers;
        c.change();
        RollerSignalAnalyzer analyzer(parent, run);
        QStringList frequencyNames;
        for (const QString& name : c.inputs)
            frequencyNames << name + QStringLiteral(" raw") << name + QStringLiteral(" averaged");
        QVERIFY2(graphNames(analyzer.frequencyPlot) == frequencyNames, c.what);
        QVERIFY2(graphNames(analyzer.deviationPlot) == c.inputs, c.what);
    }
    run->settingValues = storedSettings;
    run->hwInfo.rollers = 2;

    // Colours by input number: input 5 keeps hue 300 (320 averaged).
    {
        RollerSignalAnalyzer analyzer(parent, run);
        const int last = analyzer.deviationPlot->graphCount() - 1;
        QCOMPARE(analyzer.deviationPlot->graph(last)->pen().color(), QColor::fromHsv(300, 255, 255, 255));
        QCOMPARE(analyzer.frequencyPlot->graph(2 * last + 1)->pen().color(), QColor::fromHsv(320, 255, 255, 255));
        QCOMPARE(analyzer.frequencyPlot->graph(0)->pen().color(), QColor::fromHsv(0, 255, 255, 255));
        // The recorded pull has deviation points, and they are small.
        int finite = 0;
        for (double d : graphValues(analyzer.deviationPlot->graph(0)))
            if (std::isfinite(d)) {
                ++finite;
                QVERIFY2(std::abs(d) < 50.0, qPrintable(QString::number(d)));
            }
        QVERIFY(finite > 1000);
    }

    // The thresholds on made-up samples of input 0 at four pulses per
    // revolution: an even signal deviates by 0 %, nothing at or below the
    // measuring range's lower end is judged.
    set(DynoSettingId_freqInputSignalsPerRotation, 0, 4);
    const auto deviationOf = [&](const QList<double>& freqs, int mode) {
        set(DynoSettingId_freqInputMode, 0, mode);
        QList<double> times;
        for (qsizetype k = 0; k < freqs.size(); ++k)
            times.append(0.01 * double(k));
        run->rawFrequencySamples[0] = {times, freqs};
        RollerSignalAnalyzer analyzer(parent, run);
        return graphValues(analyzer.deviationPlot->graph(0));
    };
    const auto pointCount = [](const QList<double>& values) {
        return std::count_if(values.cbegin(), values.cend(), [](double d) { return std::isfinite(d); });
    };
    QList<double> even = deviationOf(QList<double>(40, 123.0), 0);
    QCOMPARE(even.size(), 40);
    QVERIFY(pointCount(even) >= 30);
    for (double d : even)
        QVERIFY(!std::isfinite(d) || d == 0.0);
    QList<double> slow = deviationOf(QList<double>(40, 10.0), 0);
    QCOMPARE(pointCount(slow), 0);
    slow = deviationOf(QList<double>(40, 10.5), 0);
    QVERIFY(pointCount(slow) >= 30);
    slow = deviationOf(QList<double>(40, 10000.0), 1);
    QCOMPARE(pointCount(slow), 0);
    slow = deviationOf(QList<double>(40, 10000.5), 1);
    QVERIFY(pointCount(slow) >= 30);
    // A wobble of 1 % once per revolution on a steady speed, at an even and an
    // odd count of pulses per revolution: the mean over one revolution is the
    // steady speed itself, so the deviation is the wobble, cos(...) percent.
    for (const int n : {8, 7}) {
        set(DynoSettingId_freqInputSignalsPerRotation, 0, n);
        QList<double> wobble;
        for (int k = 0; k < 20 * n; ++k)
            wobble.append(400.0 * (1.0 + 0.01 * std::cos(2.0 * M_PI * k / n)));
        const QList<double> d = deviationOf(wobble, 0);
        double peak = 0.0;
        for (int k = 0; k < d.size(); ++k) {
            if (!std::isfinite(d.at(k)))
                continue;
            QVERIFY2(std::abs(d.at(k) - std::cos(2.0 * M_PI * k / n)) < 1e-9,
                     qPrintable(QStringLiteral("n %1 sample %2: %3").arg(n).arg(k).arg(d.at(k))));
            peak = std::max(peak, std::abs(d.at(k)));
        }
        QVERIFY2(peak > 0.97, qPrintable(QString::number(peak)));
        QCOMPARE(pointCount(d), qsizetype(20 * n - 2 * (n / 2)));
    }
    set(DynoSettingId_freqInputSignalsPerRotation, 0, 4);
    // A standstill in the middle: no point, and no division by its zero average.
    QList<double> stop(40, 200.0);
    for (int k = 15; k < 25; ++k)
        stop[k] = 0.0;
    const QList<double> stopped = deviationOf(stop, 0);
    for (int k = 15; k < 25; ++k)
        QVERIFY(!std::isfinite(stopped.at(k)));
    for (double d : stopped)
        QVERIFY(!std::isinf(d));

    // A run that was never calculated holds no samples: two empty plots.
    run->settingValues = storedSettings;
    run->hwInfo.rollers = storedRollers;
    {
        RunData empty(dir.filePath(QStringLiteral("never.h5")), true);
        RollerSignalAnalyzer analyzer(parent, &empty);
        QCOMPARE(analyzer.frequencyPlot->graphCount(), 0);
        QCOMPARE(analyzer.deviationPlot->yAxis->label(), QStringLiteral("frequency deviation [%]"));
    }

    // For the check with numpy: the recorded run's curves as drawn.
    const QString out = qEnvironmentVariable("ZEMBO_ANALYSIS_OUT");
    if (!out.isEmpty()) {
        QVERIFY(run->calculateAll(false) == 0);
        RollerSignalAnalyzer analyzer(parent, run);
        QFile file(QDir(out).filePath(QStringLiteral("speed-signal.tsv")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream stream(&file);
        stream << "rollers\t" << run->hwInfo.rollers << '\n';
        for (const QCustomPlot* plot : {static_cast<QCustomPlot*>(analyzer.frequencyPlot),
                                        static_cast<QCustomPlot*>(analyzer.deviationPlot)}) {
            for (int g = 0; g < plot->graphCount(); ++g) {
                const QCPGraph* graph = plot->graph(g);
                stream << (plot == analyzer.frequencyPlot ? "frequency\t" : "deviation\t") << graph->name();
                for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
                    stream << '\t' << QString::number(it->key, 'g', 17) << ':' << QString::number(it->value, 'g', 17);
                stream << '\n';
            }
        }
        QFile::copy(run->fileName, QDir(out).filePath(QStringLiteral("speed-signal.h5")));

        // A made-up signal for the same check: a slow rise with a 1 % wobble
        // once per revolution and a lost sample, at 6 and at 5 pulses per
        // revolution.
        QFile synthetic(QDir(out).filePath(QStringLiteral("speed-signal-synthetic.tsv")));
        QVERIFY(synthetic.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream lines(&synthetic);
        for (const int n : {6, 5}) {
            QList<double> freqs;
            for (int k = 0; k < 400; ++k)
                freqs.append((300.0 + 0.5 * k) * (1.0 + 0.01 * std::cos(2.0 * M_PI * k / n)));
            freqs[200] = std::numeric_limits<double>::quiet_NaN();
            const QList<double> averaged = RollerSignalAnalyzer::revolutionAverage(freqs, n);
            lines << n;
            for (int k = 0; k < freqs.size(); ++k)
                lines << '\t' << QString::number(freqs.at(k), 'g', 17) << ':'
                      << QString::number(averaged.at(k), 'g', 17);
            lines << '\n';
        }
    }
}

// "Load dyno settings from run file" takes over what the run holds and leaves
// every setting the file does not hold as it was (an empty value would have
// become 0 in the editor and gone to the controller).
void TestLoadedRuns::speedSignalAnalyzerSaysWhenThePulsesCannotBeRead()
{
    // The pulses are decoded from the run file when the analyser asks for
    // them. With the file gone (a stick pulled) the menu no longer offers
    // the analyser, and asked anyway it says why instead of opening empty;
    // the file back, it shows the inputs.
    const QString file = fixture(QStringLiteral("run3.h5"));
    loadAll({QStringLiteral("run3.h5")});
    RunData* run = model->runAt(0);
    run->closeFileUntilUsed();
    QVERIFY(QFile::rename(file, file + QStringLiteral(".away")));
    bool offered = true;
    answerer->respondMenu = [&offered](QMenu* menu) -> QAction* {
        for (QAction* action : menu->actions()) {
            if (action->text() == QStringLiteral("Analyze Speed Signal"))
                offered = action->isEnabled();
        }
        return nullptr;
    };
    contextMenuAt(QPoint(view->columnViewportPosition(9) + 2, view->rowViewportPosition(0) + 2));
    answerer->respondMenu = nullptr;
    bool opened = false;
    answerer->respond = [&opened](QDialog* dialog) {
        opened = opened || qobject_cast<RollerSignalAnalyzer*>(dialog) != nullptr;
        return 0;
    };
    answerer->shown.clear();
    model->action_analyzeSpeedSignal(0);
    QVERIFY(QFile::rename(file + QStringLiteral(".away"), file));
    QVERIFY(!offered);
    QVERIFY(!opened);
    QCOMPARE(answerer->shown.size(), 1);
    QVERIFY2(answerer->shown.first().text.startsWith(
                 QStringLiteral("The pulses of the speed inputs could not be read from the run file: ") + file),
             qPrintable(answerer->shown.first().text));

    answerer->shown.clear();
    model->action_analyzeSpeedSignal(0);
    answerer->respond = nullptr;
    QVERIFY(opened);
    QVERIFY(answerer->shown.size() == 1 && answerer->shown.first().className != QStringLiteral("QMessageBox"));
}

void TestLoadedRuns::loadDynoSettingsKeepsWhatTheFileLacks()
{
    loadAll({QStringLiteral("run1.h5")});
    RunData* run = model->runAt(0);
    QVERIFY(theDynoSettings);
    DynoSetting* ratio = theDynoSettings->getSetting(DynoSettingId_engineSpeedRatio, 0);
    DynoSetting* slip = theDynoSettings->getSetting(DynoSettingId_slipEstimationCoefficient, 0);
    QVERIFY(ratio && slip);
    const QVariant ratioBefore = ratio->value();
    const QVariant slipBefore = slip->value();
    const double stored = run->getSettingValue(DynoSettingId_engineSpeedRatio, 0, QVariant()).toDouble();
    QVERIFY(stored > 0.0);
    // The file lacks the slip coefficient; the live one is not 0.
    run->settingValues.remove(RunData::settingKey(DynoSettingId_slipEstimationCoefficient, 0));
    ratio->setValue(stored + 0.5);
    slip->setValue(0.75);
    QCOMPARE(slip->value().toDouble(), 0.75);

    // No: nothing changes.
    answerer->result = QMessageBox::No;
    model->action_loadDynoSettingsFromRunFile(0);
    QVERIFY(std::abs(ratio->value().toDouble() - (stored + 0.5)) < 1e-3);

    answerer->result = QMessageBox::Yes;
    model->action_loadDynoSettingsFromRunFile(0);
    answerer->result = 0;
    QCOMPARE(answerer->shown.last().text,
             QStringLiteral("Are you sure you want to update dyno settings with settings from this run file?"));
    QVERIFY(std::abs(ratio->value().toDouble() - stored) < 1e-3);
    QCOMPARE(slip->value().toDouble(), 0.75);
    ratio->setValue(ratioBefore);
    slip->setValue(slipBefore);
}

// Pictures to look at (ZEMBO_SHOT_DIR=folder, best under Xvfb): the runs table
// with colours, a bold and a hidden run and a selection, the FFT dialog and
// the speed signal analyser.
void TestLoadedRuns::screenshots()
{
    const QString shots = qEnvironmentVariable("ZEMBO_SHOT_DIR");
    if (shots.isEmpty())
        QSKIP("ZEMBO_SHOT_DIR not set");
    loadAll({QStringLiteral("run1.h5"), QStringLiteral("run3.h5"), QStringLiteral("run2.h5")});
    // Dressed as the ANALYZE tab dresses it.
    view->setItemDelegate(new LoadedRunsViewDelegate(view));
    view->verticalHeader()->hide();
    view->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    view->horizontalHeader()->setStretchLastSection(true);
    auto* headerStyle = new HeaderProxyStyle(QApplication::style()->name());
    headerStyle->setParent(view->horizontalHeader());
    view->horizontalHeader()->setStyle(headerStyle);
    QVERIFY(model->setData(model->index(0, LoadedRunListField::Name), QStringLiteral("Pull 1")));
    QVERIFY(model->setData(model->index(1, LoadedRunListField::Name), QStringLiteral("Two rollers")));
    QVERIFY(model->setData(model->index(2, LoadedRunListField::Comment), QStringLiteral("hidden run")));
    model->slot_indexDoubleClicked(model->index(1, LoadedRunListField::Bold));
    model->slot_indexDoubleClicked(model->index(2, LoadedRunListField::Visible));
    model->setColor(0, LoadedRunListField::LeftInnerAxis, QColor(0x12, 0xab, 0xef));
    model->newTrackingLineData(0, {QStringLiteral("1.5 kW"), QStringLiteral("20 Nm"), QString(), QString()});
    view->selectionModel()->select(model->index(1, LoadedRunListField::PeakEnginePower), QItemSelectionModel::Select);
    view->selectionModel()->select(model->index(1, LoadedRunListField::PeakEngineTorque), QItemSelectionModel::Select);
    view->setParent(nullptr);
    view->resize(1600, 180);
    view->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QVERIFY(view->grab().save(shots + QStringLiteral("/loaded_runs.png")));
    view->hide();
    view->setParent(parent);

    {
        RollerSignalAnalyzer analyzer(nullptr, model->runAt(1));
        analyzer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&analyzer));
        QTest::qWait(200); // the plots' queued replots after the resize
        QVERIFY(analyzer.grab().save(shots + QStringLiteral("/speed_signal_analyzer.png")));
    }

    RunData* run = model->runAt(0);
    const VectorChannel* power = run->getVectorChannel(ChannelId_enginePower, 0);
    QVERIFY(power);
    answerer->respond = [&](QDialog* dialog) {
        if (auto* fft = qobject_cast<FFTDialog*>(dialog)) {
            if (auto* simulate = fft->findChild<QCheckBox*>())
                simulate->setChecked(true);
            fft->show();
            if (QTest::qWaitForWindowExposed(fft)) {
                QTest::qWait(200);
                fft->grab().save(shots + QStringLiteral("/fft_dialog.png"));
            }
        }
        return 0;
    };
    const std::pair<int, int> selection = run->getSelectionIndexes();
    FFTDialog dialog(QStringLiteral("Pull 1"), power, selection.first, selection.second,
                     double(RunData::analysisSamplingFrequency()), nullptr);
    answerer->respond = nullptr;
    QVERIFY(QFile::exists(shots + QStringLiteral("/fft_dialog.png")));
}

QTEST_MAIN(TestLoadedRuns)
#include "tst_loaded_runs.moc"
