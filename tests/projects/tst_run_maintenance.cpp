// Run-file maintenance: the clean-up queries against a fixture folder and
// "runs2", removal of orphans, repacking through h5repack (h5diff and sha256
// as witnesses), recalculation of every stored run and the usage histogram
// against numpy.histogram2d.
#include "ChannelId.h"
#include "DatabaseTestSupport.h"
#include "DialogAnswerer.h"
#include "DynoOdometer.h"
#include "LogCapture.h"
#include "MaintenanceCondition.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "ProjectsTestSupport.h"
#include "RecordingAnswerer.h"
#include "RecordingCommandRunner.h"
#include "RunAnalysisOptions.h"
#include "RunData.h"
#include "RunDataHooks.h"
#include "RunFileLock.h"
#include "RunFileTestSupport.h"
#include "RunListModel.h"
#include "RunThread.h"
#include "SettingsFixture.h"
#include "UsageHistogram.h"
#include "VectorChannel.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTest>

#include <qcustomplot.h>

#include <cmath>

using namespace ProjectsTest;

namespace {

void touch(const QString& path, const QByteArray& content = QByteArray("x"))
{
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
}

// The loss-model fit asked for on run load; a correction standard the runs
// were not recorded with, which their recalculated statistics then carry.
struct LossModelOn : RunAnalysisOptions {
    bool calculateLossModelOnRunLoad() const override { return true; }
    DisplayRangeMode selectionMode() const override { return DisplayRangeMode::wholeRun; }
    CorrectionStandard correctionStandard() const override { return CorrectionStandard::iso1585; }
};

// The odometer page with a link that answers nothing, whose button starts
// the usage profile; its hooks into the run thread go with it.
struct OdometerPage {
    OdometerPage()
    {
        odometer.setLink({[](uint8_t) {}, [](uint8_t, uint32_t) {}, [] {}});
        odometer.init();
    }
    ~OdometerPage()
    {
        RunThread::hooks.odometerRunStarted = nullptr;
        RunThread::hooks.odometerRunFinished = nullptr;
        RunThread::hooks.odometerSpeed = nullptr;
        RunThread::hooks.odometerAcceleration = nullptr;
        MaintenanceCondition::parameterSource = nullptr;
    }
    DynoOdometer odometer;
};

} // namespace

class TestRunMaintenance : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // The controller thread logs until it is stopped: stop it while the
    // test log still exists.
    void cleanupTestCase() { settings.reset(); }
    void init();
    void cleanup();
    void cleanupQueriesMatchBothPathForms();
    void filesWithoutRecordsAsSqliteLikeFindsThem();
    void removingEntriesWithoutFilesQueuesEachProjectOnce();
    void removingFilesWithoutEntries();
    void noToolListsOrDeletesAFileBeingWritten();
    void repackKeepsDataAndNeverTouchesAFailedFile();
    void repackMissingToolIsInstalledThroughTheRunner();
    void recalculatingAllRunsLeavesTheLossModelOptionAlone();
    void usageHistogramMatchesNumpy();
    void usageProfileFromTheOdometerButton();
    void badRunsPassedOverWithOneSummary();
    void figuresTheFileMarksUnknownStayEmptyInTheirRow();

private:
    void addRecord(const QString& filename, double runLength, int projectId = 1);
    void clearRunsFolder();

    QTemporaryDir dir;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<RunFileTest::Database> database;
    RecordingAnswerer answerer;
    int databaseNumber = 0;
};

void TestRunMaintenance::initTestCase()
{
    RunFileTest::prepareProcess();
    SettingsFixture::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
    QVERIFY(settings->start());
    setUpRoller();
    DialogAnswerer::install(&answerer);
}

void TestRunMaintenance::init()
{
    clearRunsFolder();
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("m%1.db").arg(++databaseNumber)));
    answerer.shown.clear();
    answerer.respond = nullptr;
    answerer.result = QMessageBox::Yes;
}

void TestRunMaintenance::cleanup()
{
    theOpenedRunsManager.closeAllRuns();
    database.reset();
}

void TestRunMaintenance::clearRunsFolder()
{
    QDir runs = theSettings.runsDir;
    for (const QString& name : runs.entryList(QDir::Files))
        runs.remove(name);
}

void TestRunMaintenance::addRecord(const QString& filename, double runLength, int projectId)
{
    QSqlQuery insert(database->runs->database());
    insert.prepare(QStringLiteral("insert into runs2 (projectId, filename, runLength) values (?, ?, ?)"));
    insert.addBindValue(projectId);
    insert.addBindValue(filename);
    insert.addBindValue(runLength);
    QVERIFY(insert.exec());
}

void TestRunMaintenance::cleanupQueriesMatchBothPathForms()
{
    RunListModel& runs = *database->runs;
    for (const char* name : {"a.h5", "b.h5", "c.h5", "a_b.h5", "orphan.h5", "note.txt"})
        touch(theSettings.runsDir.filePath(QLatin1String(name)));
    addRecord(theSettings.runsDir.filePath(QStringLiteral("a.h5")), 59.0);
    addRecord(QStringLiteral("/home/pi/.zembo/runs/b.h5"), 60.0);
    addRecord(theSettings.runsDir.filePath(QStringLiteral("c.h5")), 61.0);
    addRecord(QStringLiteral("/x/aXb.h5"), 10.0);
    addRecord(QStringLiteral("/elsewhere/d.h5"), 1.0);

    const struct {
        QStringList found;
        QStringList expected;
    } cases[] = {
        {runs.cleanup_lengthMin(60.0), {QStringLiteral("a.h5")}},
        {runs.cleanup_lengthMax(60.0), {QStringLiteral("c.h5")}},
        {runs.cleanup_lengthMin(1000.0), {QStringLiteral("a.h5"), QStringLiteral("b.h5"), QStringLiteral("c.h5")}},
        // "_" is any one character to LIKE: a_b.h5 counts as registered.
        {runs.cleanup_notInDatabase(), {QStringLiteral("orphan.h5")}},
        {runs.cleanup_emptySelection(), {QStringLiteral("a.h5"), QStringLiteral("b.h5"), QStringLiteral("c.h5")}},
    };
    for (const auto& c : cases)
        QCOMPARE(c.found, c.expected);

    // Answered with the same selection by sqlite3 itself.
    const QString witness = DatabaseTest::sqlite3(
        database->path, QStringLiteral("SELECT filename FROM runs2 WHERE runLength < 60 AND (filename LIKE '%1/%' "
                                       "OR filename LIKE '/home/pi/.zembo/runs/%') ORDER BY filename;\n")
                            .arg(theSettings.runsDir.absolutePath()));
    QCOMPARE(witness.trimmed(), theSettings.runsDir.filePath(QStringLiteral("a.h5")));

    // Deleting both path forms; 25 names list 21 and the total.
    QStringList many;
    for (int i = 0; i < 25; ++i)
        many.append(QStringLiteral("n%1.h5").arg(i));
    QVERIFY(RunListModel::listedMessage(QStringLiteral("head\n"), many).endsWith(QStringLiteral("\n and more... Total: 25")));
    QCOMPARE(RunListModel::listedMessage(QStringLiteral("head\n"), many).count(QLatin1Char('\n')), 23);
    answerer.result = QMessageBox::No;
    QCOMPARE(runs.clenup_removeFiles({QStringLiteral("a.h5"), QStringLiteral("b.h5")}).kind,
             StepOutcome::Kind::cancelled);
    QVERIFY(QFile::exists(theSettings.runsDir.filePath(QStringLiteral("a.h5"))));
    answerer.result = QMessageBox::Yes;
    QVERIFY(runs.clenup_removeFiles({QStringLiteral("a.h5"), QStringLiteral("b.h5")}).done());
    QVERIFY(!QFile::exists(theSettings.runsDir.filePath(QStringLiteral("a.h5"))));
    QVERIFY(!QFile::exists(theSettings.runsDir.filePath(QStringLiteral("b.h5"))));
    QCOMPARE(DatabaseTest::sqlite3(database->path, QStringLiteral("SELECT COUNT(*) FROM runs2;\n")).trimmed(),
             QStringLiteral("3"));

    // A file that cannot be deleted keeps its row, and the outcome says
    // which, for the tool to tell (here a folder under the run's name stands
    // in for a file the system refuses to remove, as a read-only medium
    // would). The model asks its question and opens nothing else.
    QVERIFY(theSettings.runsDir.mkpath(QStringLiteral("stuck.h5")));
    touch(theSettings.runsDir.filePath(QStringLiteral("stuck.h5/inside")));
    addRecord(theSettings.runsDir.filePath(QStringLiteral("stuck.h5")), 30.0);
    answerer.shown.clear();
    const StepOutcome stuck = runs.clenup_removeFiles({QStringLiteral("stuck.h5")});
    QVERIFY(QFileInfo::exists(theSettings.runsDir.filePath(QStringLiteral("stuck.h5"))));
    QCOMPARE(DatabaseTest::sqlite3(database->path, QStringLiteral("SELECT COUNT(*) FROM runs2;\n")).trimmed(),
             QStringLiteral("4"));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Delete?"));
    QVERIFY(stuck.isError());
    QCOMPARE(stuck.text, QStringLiteral("These files could not be deleted and stay in the list:\n\nstuck.h5"));
    QVERIFY(QDir(theSettings.runsDir.filePath(QStringLiteral("stuck.h5"))).removeRecursively());
}

// The files without records are those for which no stored path is
// "LIKE '%' || name": sqlite3 answers the same per name, for the cases where
// LIKE differs from a plain suffix (case of ASCII letters only, "_" as one
// character of any width, "%" in a name, a match inside a longer name).
void TestRunMaintenance::filesWithoutRecordsAsSqliteLikeFindsThem()
{
    RunListModel& runs = *database->runs;
    const QStringList names{QStringLiteral("Mixed.h5"),  QStringLiteral("\u00fcmlaut.h5"), QStringLiteral("x_y.h5"),
                            QStringLiteral("50%.h5"),    QStringLiteral("short.h5"),       QStringLiteral("tail.h5"),
                            QStringLiteral("2026-12-11_22-00-24.h5"), QStringLiteral("alone.h5")};
    for (const QString& name : names)
        touch(theSettings.runsDir.filePath(name));
    for (const QString& path : {QStringLiteral("/p/mixed.H5"), QStringLiteral("/p/\u00dcMLAUT.h5"),
                                QStringLiteral("/p/x\u20acy.h5"), QStringLiteral("/p/50 percent.h5"),
                                QStringLiteral("/p/short.h5x"), QStringLiteral("/p/mytail.h5"),
                                QStringLiteral("/home/pi/.zembo/runs/2026-12-11 22-00-24.h5")})
        addRecord(path, 10.0);
    QSqlQuery(runs.database()).exec(QStringLiteral("insert into runs2 (projectId) values (1)"));

    QString script;
    for (const QString& name : names)
        script += QStringLiteral("SELECT '%1' WHERE NOT EXISTS (SELECT 1 FROM runs2 WHERE filename LIKE '%%1');\n").arg(name);
    QStringList expected = DatabaseTest::sqlite3(database->path, script).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList found = runs.cleanup_notInDatabase();
    expected.sort();
    found.sort();
    QCOMPARE(found, expected);
    // What LIKE makes of them, spelt out.
    QCOMPARE(found, (QStringList{QStringLiteral("alone.h5"), QStringLiteral("short.h5"), QStringLiteral("\u00fcmlaut.h5")}));
}

void TestRunMaintenance::removingEntriesWithoutFilesQueuesEachProjectOnce()
{
    RunListModel& runs = *database->runs;
    const QString present = theSettings.runsDir.filePath(QStringLiteral("present.h5"));
    touch(present);
    addRecord(present, 1.0, 3);
    addRecord(QStringLiteral("/gone/one.h5"), 1.0, 7);
    addRecord(QStringLiteral("/gone/two.h5"), 1.0, 7);
    database->projects->pendingStatsProjectIds.clear();
    database->projects->statsUpdateTimer->stop();
    QVERIFY(runs.removeEntriesWithoutFiles().text.isEmpty());
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.last().title, QStringLiteral("Delete?"));
    QVERIFY(answerer.shown.last().text.contains(QStringLiteral("\n/gone/one.h5\n/gone/two.h5")));
    QCOMPARE(database->projects->pendingStatsProjectIds, QList<int>{7});
    QCOMPARE(DatabaseTest::sqlite3(database->path, QStringLiteral("SELECT filename FROM runs2;\n")).trimmed(), present);

    answerer.shown.clear();
    const StepOutcome nothing = runs.removeEntriesWithoutFiles();
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(nothing.done());
    QCOMPARE(nothing.text, QStringLiteral("There are no run entries with missing files."));

    // A table another program holds is no table without missing files: the
    // failure is told, nothing is asked, and the entry stays for a later try.
    addRecord(QStringLiteral("/gone/three.h5"), 1.0, 7);
    {
        DatabaseTest::Connection holder(database->path);
        QString error;
        QVERIFY2(holder.exec(QStringLiteral("BEGIN EXCLUSIVE"), &error), qPrintable(error));
        answerer.shown.clear();
        const StepOutcome held = runs.removeEntriesWithoutFiles();
        QVERIFY(answerer.shown.isEmpty());
        QVERIFY2(held.isError(), qPrintable(held.text));
        QVERIFY2(held.text.startsWith(QStringLiteral("The run entries could not be read from the project database ("))
                     && held.text.contains(QStringLiteral("locked"))
                     && held.text.endsWith(QStringLiteral("). Nothing was removed.")),
                 qPrintable(held.text));
        QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
    }
    QCOMPARE(DatabaseTest::sqlite3(database->path, QStringLiteral("SELECT COUNT(*) FROM runs2;\n")).trimmed(),
             QStringLiteral("2"));
}

void TestRunMaintenance::removingFilesWithoutEntries()
{
    RunListModel& runs = *database->runs;
    const QString registered = theSettings.runsDir.filePath(QStringLiteral("kept.h5"));
    touch(registered);
    addRecord(registered, 1.0);
    touch(theSettings.runsDir.filePath(QStringLiteral("stray.h5")));
    // One the system refuses to remove (a folder under a run file's name).
    QVERIFY(theSettings.runsDir.mkpath(QStringLiteral("stuck.h5")));
    touch(theSettings.runsDir.filePath(QStringLiteral("stuck.h5/inside")));
    const StepOutcome removed = runs.removeFilesWithoutEntries();
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Delete?"));
    QVERIFY(!QFile::exists(theSettings.runsDir.filePath(QStringLiteral("stray.h5"))));
    QVERIFY(QFile::exists(registered));
    QVERIFY(removed.isError());
    QCOMPARE(removed.text, QStringLiteral("These files could not be deleted:\n\nstuck.h5"));
    QVERIFY(QDir(theSettings.runsDir.filePath(QStringLiteral("stuck.h5"))).removeRecursively());

    answerer.shown.clear();
    const StepOutcome nothing = runs.removeFilesWithoutEntries();
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(nothing.done());
    QCOMPARE(nothing.text, QStringLiteral("There are no files without project entries."));
}

// A file whose lock a writer holds (here another handle, as another program
// on the same home holds it) is in no list of files to delete, and is not
// deleted by a tool that listed it before its lock was taken.
void TestRunMaintenance::noToolListsOrDeletesAFileBeingWritten()
{
    RunListModel& runs = *database->runs;
    const QString live = theSettings.runsDir.filePath(QStringLiteral("live.h5"));
    const QString stored = theSettings.runsDir.filePath(QStringLiteral("stored.h5"));
    const QString stray = theSettings.runsDir.filePath(QStringLiteral("stray.h5"));
    for (const QString& path : {live, stored, stray})
        touch(path);
    addRecord(stored, 1.0);
    RunFileLock liveWriter;
    QCOMPARE(liveWriter.take(live), RunFileLock::Result::taken);
    RunFileLock storedWriter;
    QCOMPARE(storedWriter.take(stored), RunFileLock::Result::taken);

    QCOMPARE(runs.cleanup_notInDatabase(), QStringList{QStringLiteral("stray.h5")});
    QCOMPARE(runs.cleanup_lengthMin(60.0), QStringList());

    // Listed while free, its lock taken while the question is open.
    RunFileLock lateWriter;
    answerer.result = QMessageBox::Yes;
    answerer.respond = [&](QDialog*) {
        lateWriter.take(stray);
        return int(QMessageBox::Yes);
    };
    const StepOutcome orphans = runs.removeFilesWithoutEntries();
    QVERIFY(QFile::exists(stray));
    QVERIFY(orphans.isError());
    QCOMPARE(orphans.text, QStringLiteral("These run files are being recorded and were not deleted:\n\nstray.h5"));
    answerer.respond = nullptr;

    // The disk clean-up's deletion of names it scanned before: the file and
    // its row stay.
    const StepOutcome cleaned = runs.clenup_removeFiles({QStringLiteral("stored.h5"), QStringLiteral("live.h5")});
    QVERIFY(QFile::exists(stored) && QFile::exists(live));
    QCOMPARE(DatabaseTest::sqlite3(database->path, QStringLiteral("SELECT COUNT(*) FROM runs2;\n")).trimmed(),
             QStringLiteral("1"));
    QCOMPARE(cleaned.text,
             QStringLiteral("These run files are being recorded and were not deleted:\n\nstored.h5\nlive.h5"));

    // Let go, they are files like any other.
    liveWriter.release();
    storedWriter.release();
    lateWriter.release();
    QCOMPARE(runs.cleanup_notInDatabase(), (QStringList{QStringLiteral("live.h5"), QStringLiteral("stray.h5")}));
    QVERIFY(runs.clenup_removeFiles({QStringLiteral("stored.h5"), QStringLiteral("live.h5")}).done());
    QVERIFY(!QFile::exists(stored) && !QFile::exists(live));
}

void TestRunMaintenance::repackKeepsDataAndNeverTouchesAFailedFile()
{
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    const QString first = writeRun(1.0);
    QVERIFY(runs.newRunFromFile(first) >= 0);
    // Rewritten comments leave free space that a repack removes.
    RunData* opened = theOpenedRunsManager.getRunData(first);
    for (int i = 0; i < 20; ++i)
        opened->updateRunInfoValue(RunListFields::comment, QString(2000, QLatin1Char('a' + i % 26)));
    // A name no shell line could carry.
    const QString quoted = theSettings.runsDir.filePath(QStringLiteral("it's a run.h5"));
    QVERIFY(QFile::copy(writeRun(1.0), quoted));
    theOpenedRunsManager.closeAllRuns();
    for (const QString& name : theSettings.runsDir.entryList({QStringLiteral("2*.h5")})) {
        if (theSettings.runsDir.filePath(name) != first)
            theSettings.runsDir.remove(name);
    }
    const QString originalFirst = dir.filePath(QStringLiteral("first-original.h5"));
    const QString originalQuoted = dir.filePath(QStringLiteral("quoted-original.h5"));
    QVERIFY(QFile::copy(first, originalFirst));
    QVERIFY(QFile::copy(quoted, originalQuoted));

    const StepOutcome packed = runs.repackRunDataFiles();
    // The step asks and tells nothing: its button does, before and after it.
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(packed.done());
    QCOMPARE(packed.text, QStringLiteral("Repacked 2 files\n"));
    QString output;
    QCOMPARE(run(QStringLiteral("h5diff"), {originalFirst, first}, &output), 0);
    QCOMPARE(run(QStringLiteral("h5diff"), {originalQuoted, quoted}, &output), 0);
    QVERIFY(QFileInfo(first).size() < QFileInfo(originalFirst).size());
    QVERIFY(!QFile::exists(first + QLatin1Char('~')));
    // The comment is still editable: the repacked file opens for writing.
    const int row = runs.rowCount() - 1;
    QVERIFY(runs.setDataRawByRowAndId(row, RunListFields::comment, QStringLiteral("after repack")));
    theOpenedRunsManager.closeAllRuns();
    QCOMPARE(python(QStringLiteral("import h5py,sys\nprint(bytes(h5py.File(sys.argv[1],'r')['runInfo/comment'][()].reshape(-1)).decode())"),
                    {first}),
             QStringLiteral("after repack"));

    // A truncated file: reported, byte for byte unchanged, no copy left beside it.
    const QString truncated = theSettings.runsDir.filePath(QStringLiteral("truncated.h5"));
    {
        QFile source(first);
        QVERIFY(source.open(QIODevice::ReadOnly));
        touch(truncated, source.read(source.size() / 2));
    }
    const QByteArray hash = DatabaseTest::fileHash(truncated);
    answerer.shown.clear();
    const StepOutcome refused = runs.repackRunDataFiles();
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(refused.isError());
    const QString report = refused.text;
    QVERIFY2(report.startsWith(QStringLiteral("Repacked 2 files\nError repacking 1 files\nList of failed files:\n\n")),
             qPrintable(report));
    QVERIFY(report.endsWith(truncated + QLatin1Char('\n')));
    QCOMPARE(DatabaseTest::fileHash(truncated), hash);
    QVERIFY(!QFile::exists(truncated + QLatin1Char('~')));
    QVERIFY(theOpenedRunsManager.cache.isEmpty());

    // A file another program is writing (it holds the file's lock) is not
    // replaced under it: it stays the file that program writes into.
    QVERIFY(QFile::remove(truncated));
    RunFileLock otherWriter;
    QCOMPARE(otherWriter.take(quoted), RunFileLock::Result::taken);
    const QByteArray live = DatabaseTest::fileHash(quoted);
    answerer.shown.clear();
    const QString left = runs.repackRunDataFiles().text;
    QVERIFY2(left.startsWith(QStringLiteral("Repacked 1 files\n")) && left.endsWith(quoted + QLatin1Char('\n')),
             qPrintable(left));
    QCOMPARE(DatabaseTest::fileHash(quoted), live);
    QVERIFY(!QFile::exists(quoted + QLatin1Char('~')));
    otherWriter.release();

    // A copy that cannot take the file's place (the file may not be replaced,
    // here an immutable file) is no repacked file: reported, the copy gone.
    const ImmutableFile immutable(quoted);
    if (!immutable.made)
        QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + immutable.why));
    const QByteArray fixed = DatabaseTest::fileHash(quoted);
    const StepOutcome notReplaced = runs.repackRunDataFiles();
    QVERIFY(notReplaced.isError());
    QVERIFY2(notReplaced.text.startsWith(QStringLiteral("Repacked 1 files\nError repacking 1 files\n"))
                 && notReplaced.text.endsWith(quoted + QLatin1Char('\n')),
             qPrintable(notReplaced.text));
    QCOMPARE(DatabaseTest::fileHash(quoted), fixed);
    QVERIFY(!QFile::exists(quoted + QLatin1Char('~')));
}

void TestRunMaintenance::repackMissingToolIsInstalledThroughTheRunner()
{
    RecordingCommandRunner runner;
    SystemCommandRunner::setInstance(&runner);
    qputenv("ZEMBO_H5REPACK", dir.filePath(QStringLiteral("no-such-h5repack")).toLocal8Bit());
    touch(theSettings.runsDir.filePath(QStringLiteral("x.h5")));
    QCOMPARE(RunListModel::repackToolMissingNotice(),
             QStringLiteral("h5repack tool not installed. Check your internet connection and press OK to install."));
    const QString notInstalled = QStringLiteral("There was a problem installing required packages. Install "
                                                "hdf5-tools package manually and try again.");
    // The repack without its tool installs nothing: its button has that done
    // after telling the operator.
    const StepOutcome withoutTool = database->runs->repackRunDataFiles();
    QVERIFY(runner.commandLines().isEmpty());
    QVERIFY(withoutTool.isError());
    QCOMPARE(withoutTool.text, notInstalled);
    const StepOutcome installed = RunListModel::installRepackTool();
    qunsetenv("ZEMBO_H5REPACK");
    SystemCommandRunner::setInstance(nullptr);
    QCOMPARE(runner.commandLines(), QStringList{QStringLiteral("sudo apt install -y hdf5-tools")});
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(installed.isError());
    QCOMPARE(installed.text, notInstalled);
}

void TestRunMaintenance::recalculatingAllRunsLeavesTheLossModelOptionAlone()
{
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    QStringList files;
    for (int i = 0; i < 2; ++i) {
        files.append(writeRun(2.0));
        QVERIFY(runs.newRunFromFile(files.last()) >= 0);
    }
    theOpenedRunsManager.closeAllRuns();
    QCOMPARE(python(QStringLiteral("import h5py,sys\nprint(sum('previewData' in h5py.File(p,'r') for p in sys.argv[1:]))"),
                    files),
             QStringLiteral("0"));

    LossModelOn options;
    RunAnalysisOptions::install(&options);
    int fits = 0;
    RunDataHooks::instance().lossModelCalculator = [&fits](RunData*, bool) { ++fits; };
    const QString iniBefore = theSettings.value(QStringLiteral("UserSetting/checkBox_calculateLossModelOnRunLoad")).toString();
    const StepOutcome recalculated = runs.recalculateAllRunsData();
    RunDataHooks::instance().lossModelCalculator = nullptr;
    RunAnalysisOptions::install(nullptr);

    QCOMPARE(fits, 0);
    QVERIFY(!RunAnalysisOptions::isLossModelOnRunLoadSuspended());
    QCOMPARE(theSettings.value(QStringLiteral("UserSetting/checkBox_calculateLossModelOnRunLoad")).toString(), iniBefore);
    QVERIFY(theOpenedRunsManager.cache.isEmpty());
    QCOMPARE(recalculated.text, QStringLiteral("Recalculating runs finished"));
    QCOMPARE(python(QStringLiteral("import h5py,sys\nprint(sum(len(h5py.File(p,'r')['previewData']) > 0 for p in sys.argv[1:]))"),
                    files),
             QStringLiteral("2"));
    const QString stats = DatabaseTest::sqlite3(
        database->path, QStringLiteral("SELECT COUNT(*) FROM runs2 WHERE enginePowerCorrectionStandard = 3;\n"));
    QVERIFY2(stats.trimmed() == QStringLiteral("2"),
             qPrintable(DatabaseTest::sqlite3(database->path, QStringLiteral(".mode line\nSELECT * FROM runs2;\n"))));
}

void TestRunMaintenance::usageHistogramMatchesNumpy()
{
    // The open bounds, one pair per case.
    const QList<double> edgeSpeed{99.9, 100.0, 0.0, -1.0, 50.0, 1.0, 2.0, 99.9, 3.0};
    const QList<double> edgePower{1499e3, 10e3, 10e3, 10e3, 1500e3, 0.0, 9.999e3, 5e3};
    UsageHistogram edges;
    edges.add(edgeSpeed, edgePower);
    QCOMPARE(edges.count(49, 149), uint64_t(1));
    QCOMPARE(edges.count(1, 0), uint64_t(1));
    QCOMPARE(edges.count(49, 0), uint64_t(1));
    QCOMPARE(edges.total(), uint64_t(3));

    QList<double> speed = edgeSpeed.mid(0, edgePower.size());
    QList<double> power = edgePower;
    QRandomGenerator random(26);
    for (int i = 0; i < 5000; ++i) {
        speed.append(random.bounded(110.0) - 5.0);
        power.append(random.bounded(1600e3) - 50e3);
    }
    UsageHistogram histogram;
    histogram.add(speed, power);

    const QString data = dir.filePath(QStringLiteral("usage.txt"));
    {
        QFile file(data);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&file);
        out.setRealNumberPrecision(17);
        for (int i = 0; i < power.size(); ++i)
            out << speed.at(i) << ' ' << power.at(i) << '\n';
    }
    QString ours;
    for (int i = 0; i < UsageHistogram::kSpeedBins; ++i)
        for (int j = 0; j < UsageHistogram::kPowerBins; ++j)
            ours += QString::number(histogram.count(i, j)) + QLatin1Char(' ');
    // numpy's edges close the last bin on the right: the open bounds are
    // applied before, as the program applies them.
    const QString script = QStringLiteral(
        "import numpy as np, sys\n"
        "d = np.loadtxt(sys.argv[1])\n"
        "v, p = d[:, 0], d[:, 1] * 0.001\n"
        "keep = (v > 0) & (v < 100) & (p > 0) & (p < 1500)\n"
        "h, _, _ = np.histogram2d(v[keep], p[keep], bins=[np.arange(0, 101, 2), np.arange(0, 1501, 10)])\n"
        "print(' '.join(str(int(x)) for x in h.flatten()))\n");
    QCOMPARE(python(script, {data}), ours.trimmed());
}

// The odometer page's button runs the whole pass: every stored run
// recalculated, its filtered road speed and wheel power counted, and the
// dialog's colour map (time per cell) back in samples equal to numpy's
// histogram2d of the same vectors; the two sums are the map's rows and columns.
void TestRunMaintenance::usageProfileFromTheOdometerButton()
{
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    QStringList files;
    for (double seconds : {2.0, 3.0}) {
        files.append(writeRun(seconds));
        QVERIFY(setRunLength(files.last(), seconds));
        QVERIFY(runs.newRunFromFile(files.last()) >= 0);
    }
    // A record whose file is gone is passed over.
    addRecord(theSettings.runsDir.filePath(QStringLiteral("gone.h5")), 10.0, database->projectId);

    // The vectors the pass counts, taken from the same recalculation.
    const QString data = dir.filePath(QStringLiteral("profile.txt"));
    {
        QFile file(data);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
        QTextStream out(&file);
        out.setRealNumberPrecision(17);
        for (const QString& path : files) {
            theOpenedRunsManager.closeAllRuns();
            RunData* run = theOpenedRunsManager.getRunData(path);
            QVERIFY(run);
            QCOMPARE(run->loadAll(), 0);
            QCOMPARE(run->calculateAll(false), 0);
            VectorChannel* speed = run->getVectorChannel(ChannelId_dynoSpeed, 0);
            VectorChannel* power = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0);
            QVERIFY(speed && power);
            const QList<double>& v = *speed->getFilteredData();
            const QList<double>& p = *power->getFilteredData();
            for (qsizetype i = 0; i < std::min(v.size(), p.size()); ++i)
                out << v.at(i) << ' ' << p.at(i) << '\n';
        }
    }
    theOpenedRunsManager.closeAllRuns();

    OdometerPage page;
    DynoOdometer& odometer = page.odometer;
    QVERIFY(odometer.pushButton_calculateUsageProfile->isEnabled());

    // Time per cell at the default 500 samples per second, back in samples.
    QList<qint64> cells;
    QList<double> speedSums, powerSums;
    QString title;
    answerer.respond = [&](QDialog* dialog) {
        if (qobject_cast<QMessageBox*>(dialog))
            return int(QMessageBox::Yes);
        title = dialog->windowTitle();
        const QList<QCustomPlot*> plots = dialog->findChildren<QCustomPlot*>();
        if (plots.size() != 3)
            return int(QDialog::Rejected);
        auto* map = qobject_cast<QCPColorMap*>(plots.at(0)->plottable(0));
        if (!map)
            return int(QDialog::Rejected);
        for (int i = 0; i < UsageHistogram::kSpeedBins; ++i)
            for (int j = 0; j < UsageHistogram::kPowerBins; ++j)
                cells.append(std::llround(map->data()->cell(i, j) * 500.0));
        for (const auto& point : *plots.at(1)->graph(0)->data())
            speedSums.append(point.value * 500.0);
        for (const auto& point : *plots.at(2)->graph(0)->data())
            powerSums.append(point.value * 500.0);
        return int(QDialog::Accepted);
    };
    odometer.pushButton_calculateUsageProfile->click();
    answerer.respond = nullptr;

    QCOMPARE(title, QStringLiteral("Dyno Usage Profile"));
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Calculate usage profile"));
    QCOMPARE(cells.size(), UsageHistogram::kSpeedBins * UsageHistogram::kPowerBins);
    QVERIFY(theOpenedRunsManager.cache.isEmpty());
    qint64 total = 0;
    QString ours;
    for (qint64 count : cells) {
        total += count;
        ours += QString::number(count) + QLatin1Char(' ');
    }
    QVERIFY2(total > 0, qPrintable(python(QStringLiteral("import numpy as np, sys\nd = np.loadtxt(sys.argv[1]).reshape(-1, 2)\nprint(len(d), d.min(0), d.max(0))"), {data})));
    QCOMPARE(speedSums.size(), UsageHistogram::kSpeedBins);
    QCOMPARE(powerSums.size(), UsageHistogram::kPowerBins);
    for (int i = 0; i < UsageHistogram::kSpeedBins; ++i) {
        qint64 row = 0;
        for (int j = 0; j < UsageHistogram::kPowerBins; ++j)
            row += cells.at(i * UsageHistogram::kPowerBins + j);
        QCOMPARE(std::llround(speedSums.at(i)), row);
    }
    qint64 powerTotal = 0;
    for (double sum : powerSums)
        powerTotal += std::llround(sum);
    QCOMPARE(powerTotal, total);

    const QString script = QStringLiteral(
        "import numpy as np, sys\n"
        "d = np.loadtxt(sys.argv[1]).reshape(-1, 2)\n"
        "v, p = d[:, 0], d[:, 1] * 0.001\n"
        "keep = (v > 0) & (v < 100) & (p > 0) & (p < 1500)\n"
        "h, _, _ = np.histogram2d(v[keep], p[keep], bins=[np.arange(0, 101, 2), np.arange(0, 1501, 10)])\n"
        "print(' '.join(str(int(x)) for x in h.flatten()))\n");
    QCOMPARE(python(script, {data}), ours.trimmed());
}

// Runs that cannot be recalculated (too short for one sample on the grid,
// a file that is gone) are passed over: the operator gets the question and
// one summary that names each of them, not a box per run, and the runs that
// can be recalculated are.
void TestRunMaintenance::badRunsPassedOverWithOneSummary()
{
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    QStringList good;
    QStringList bad;
    for (int i = 0; i < 5; ++i) {
        const QString file = writeRun(2.0);
        QVERIFY(runs.newRunFromFile(file) >= 0);
        // Shorter than one sample at the analysis rate.
        if (i % 2 == 1 || i == 4) {
            QVERIFY(setRunLength(file, 0.0005));
            bad.append(file);
        } else {
            good.append(file);
        }
    }
    addRecord(theSettings.runsDir.filePath(QStringLiteral("gone.h5")), 10.0, database->projectId);
    theOpenedRunsManager.closeAllRuns();
    QCOMPARE(bad.size(), 3);

    const auto checkSummary = [&](const QString& text, const QString& head) {
        QVERIFY2(text.startsWith(head + QStringLiteral("\n\n4 run(s) could not be recalculated")), qPrintable(text));
        for (const QString& file : std::as_const(bad))
            QVERIFY2(text.contains(QFileInfo(file).fileName() + QStringLiteral(": Invalid run data in file.")),
                     qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("gone.h5: the file cannot be opened")), qPrintable(text));
        for (const QString& file : std::as_const(good))
            QVERIFY2(!text.contains(QFileInfo(file).fileName()), qPrintable(text));
    };

    const StepOutcome summary = runs.recalculateAllRunsData();
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Recalculate runs data"));
    checkSummary(summary.text, QStringLiteral("Recalculating runs finished"));
    QCOMPARE(python(QStringLiteral("import h5py,sys\nprint(sum('previewData' in h5py.File(p,'r') for p in sys.argv[1:]))"),
                    good),
             QStringLiteral("2"));

    // The usage profile from its button: the question, the summary, the
    // profile, each once; the model opens no window of its own.
    OdometerPage page;
    answerer.shown.clear();
    QStringList dialogs;
    answerer.respond = [&dialogs](QDialog* dialog) {
        dialogs.append(dialog->windowTitle());
        return qobject_cast<QMessageBox*>(dialog) ? int(QMessageBox::Yes) : int(QDialog::Accepted);
    };
    page.odometer.pushButton_calculateUsageProfile->click();
    QCOMPARE(dialogs, QStringList({QStringLiteral("Calculate usage profile"), QStringLiteral("Info"),
                                   QStringLiteral("Dyno Usage Profile")}));
    checkSummary(answerer.shown.at(1).text,
                 QStringLiteral("The usage profile counts the runs that could be recalculated."));
    QVERIFY(theOpenedRunsManager.cache.isEmpty());

    // A runs table another program holds: both passes tell that they could
    // not read it, where they told a pass over no runs as finished, and the
    // profile of nothing is not shown.
    DatabaseTest::Connection holder(database->path);
    QString error;
    QVERIFY2(holder.exec(QStringLiteral("BEGIN EXCLUSIVE"), &error), qPrintable(error));
    const QString unread = QStringLiteral("The runs could not be read from the project database (");
    const QString nothingDone = QStringLiteral("). No run was recalculated.");
    dialogs.clear();
    answerer.shown.clear();
    page.odometer.pushButton_calculateUsageProfile->click();
    QCOMPARE(dialogs, QStringList({QStringLiteral("Calculate usage profile"), QStringLiteral("Error")}));
    QVERIFY2(answerer.shown.last().text.startsWith(unread) && answerer.shown.last().text.endsWith(nothingDone),
             qPrintable(answerer.shown.last().text));
    answerer.respond = nullptr;
    const StepOutcome held = runs.recalculateAllRunsData();
    QVERIFY2(held.isError() && held.text.startsWith(unread) && held.text.endsWith(nothingDone),
             qPrintable(held.text));
    QVERIFY(holder.exec(QStringLiteral("ROLLBACK")));
}

QTEST_MAIN(TestRunMaintenance)
void TestRunMaintenance::figuresTheFileMarksUnknownStayEmptyInTheirRow()
{
    // A figure nobody could give is kept in the file as 0 with a mark, as
    // readers of run files expect a value there. A row made from the file
    // (an import, a row a held database kept out until the next start) must
    // not show that 0 as the run's peak.
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    const QString file = writeRun(1.0);
    RunData* run = theOpenedRunsManager.getRunData(file);
    QVERIFY(run);
    run->loadRunInfo();
    QCOMPARE(run->updateRunInfoValue(RunListFields::measuredWheelPower, 151000.0), 0);
    // A figure known once, then found unknown by a recalculation.
    QCOMPARE(run->updateRunInfoValue(RunListFields::measuredEnginePower, 120000.0), 0);
    QCOMPARE(run->updateRunInfoValue(RunListFields::measuredEnginePower, QVariant()), 0);
    // One never known at all, found unknown by the first analysis: the file
    // had nothing there before, which no reader may be left with.
    QCOMPARE(run->updateRunFigure(RunListFields::measuredEngineTorque, QVariant()), 0);
    QCOMPARE(run->updateRunFigure(RunListFields::measuredEngineTorque, QVariant()), 0);
    theOpenedRunsManager.closeAllRuns();
    QCOMPARE(python(QStringLiteral("import h5py,sys\n"
                                   "g=h5py.File(sys.argv[1],'r')['runInfo']\n"
                                   "for k in ('measuredEnginePower', 'measuredEngineTorque'):\n"
                                   "  d=g.get(k)\n"
                                   "  print(k, 'none' if d is None else '%s %d' % (float(d[()].ravel()[0]), "
                                   "int(d.attrs.get('unknown',0))))\n"
                                   "print(float(g['measuredWheelPower'][()].ravel()[0]))"),
                    {file}),
             QStringLiteral("measuredEnginePower 0.0 1\nmeasuredEngineTorque 0.0 1\n151000.0"));

    QVERIFY(runs.newRunFromFile(file) >= 0);
    const QString row = DatabaseTest::sqlite3(
        database->path,
        QStringLiteral("SELECT quote(measuredEnginePower), quote(measuredEngineTorque), quote(measuredWheelPower) "
                       "FROM runs2;\n"));
    QCOMPARE(row.trimmed(), QStringLiteral("NULL|NULL|151000.0"));
}

#include "tst_run_maintenance.moc"
