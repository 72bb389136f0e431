// A project value edited into a run file: it is told done only when the file
// holds it. The file that refuses the write (made immutable, as a backup tool
// may) and a run opened read-only must not be reported as written, neither at
// the first edit nor when the same edit is made again; Python's h5py says what
// the file holds.
#include "DatabaseTestSupport.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "ProjectsTestSupport.h"
#include "RunData.h"
#include "RunFileReadNotice.h"
#include "RecordingAnswerer.h"
#include "RunFileTestSupport.h"
#include "RunListModel.h"
#include "SettingsFixture.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ProjectsTest;

class TestProjectValueWrite : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void valueTheFileRefusesIsNotTaken();
    void readOnlyRunTakesNoValue();
    void editFromARunReachesItsProjectAndNamesTheFile();
    void runFiguresTheFileRefusesLeaveTheRowAndAreTold();

private:
    // A project value as the run file holds it (a text, or a number as
    // Python writes it), read by h5py.
    static QString stored(const QString& file, ProjectListFieldId field);
    static QString storedDescription(const QString& file) { return stored(file, ProjectListFields::description); }

    QTemporaryDir dir;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<RunFileTest::Database> database;
    RecordingAnswerer answerer;
    int databaseNumber = 0;
};

void TestProjectValueWrite::initTestCase()
{
    RunFileTest::prepareProcess();
    SettingsFixture::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
    QVERIFY(settings->start());
    DialogAnswerer::install(&answerer);
}

void TestProjectValueWrite::init()
{
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("p%1.db").arg(++databaseNumber)));
    answerer.shown.clear();
}

void TestProjectValueWrite::cleanup()
{
    theOpenedRunsManager.closeAllRuns();
    database.reset();
}

QString TestProjectValueWrite::stored(const QString& file, ProjectListFieldId field)
{
    const QString key = theProjectListModel->descriptor(field)->databaseKey;
    return python(QStringLiteral("import os, sys\n"
                                 "os.environ['HDF5_USE_FILE_LOCKING'] = 'FALSE'\n"
                                 "import h5py\n"
                                 "with h5py.File(sys.argv[1], 'r') as f:\n"
                                 "    d = f['projectInfo'][sys.argv[2]][()].flatten()\n"
                                 "    print(bytes(d).decode() if d.dtype == 'uint8' else repr(float(d[0])))\n"),
                  {file, key});
}

void TestProjectValueWrite::valueTheFileRefusesIsNotTaken()
{
    const QString file = writeRun(1.0);
    QVERIFY(!file.isEmpty());
    RunData* opened = theOpenedRunsManager.getRunData(file);
    QVERIFY(opened);
    QCOMPARE(opened->loadProjectInfo(), 0);
    const QString before = QStringLiteral("before the edit");
    const QString after = QStringLiteral("after the edit");
    QCOMPARE(opened->updateProjectInfoValue(ProjectListFields::description, before, false), 0);
    QCOMPARE(storedDescription(file), before);

    QString output;
    if (ProjectsTest::run(QStringLiteral("chattr"), {QStringLiteral("+i"), file}, &output) != 0)
        QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + output));
    const auto makeWritable = [&file] {
        QString ignored;
        return ProjectsTest::run(QStringLiteral("chattr"), {QStringLiteral("-i"), file}, &ignored) == 0;
    };
    auto writableAtTheEnd = qScopeGuard([&makeWritable] { makeWritable(); });
    // Made again, the edit finds the file as refusing as the first time.
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY2(opened->updateProjectInfoValue(ProjectListFields::description, after, false) != 0,
                 qPrintable(QStringLiteral("edit %1 told done").arg(attempt)));
    }
    QCOMPARE(opened->getProjectInfoValue(ProjectListFields::description, QVariant()).toString(), before);
    QCOMPARE(storedDescription(file), before);

    // Writable again, the same edit is written and told done.
    QVERIFY(makeWritable());
    theOpenedRunsManager.closeAllRuns();
    opened = theOpenedRunsManager.getRunData(file);
    QVERIFY(opened);
    QCOMPARE(opened->loadProjectInfo(), 0);
    QCOMPARE(opened->updateProjectInfoValue(ProjectListFields::description, after, false), 0);
    QCOMPARE(opened->getProjectInfoValue(ProjectListFields::description, QVariant()).toString(), after);
    QCOMPARE(storedDescription(file), after);
}

void TestProjectValueWrite::readOnlyRunTakesNoValue()
{
    const QString file = writeRun(1.0);
    QVERIFY(!file.isEmpty());
    const QString stored = QStringLiteral("as stored");
    {
        RunData* opened = theOpenedRunsManager.getRunData(file);
        QVERIFY(opened);
        QCOMPARE(opened->loadProjectInfo(), 0);
        QCOMPARE(opened->updateProjectInfoValue(ProjectListFields::description, stored, false), 0);
        theOpenedRunsManager.closeAllRuns();
    }
    RunData looked(file, true);
    QCOMPARE(looked.openFile(), 0);
    QCOMPARE(looked.loadProjectInfo(), 0);
    for (int attempt = 1; attempt <= 2; ++attempt) {
        QVERIFY2(looked.updateProjectInfoValue(ProjectListFields::description, QStringLiteral("not written"), false)
                     != 0,
                 qPrintable(QStringLiteral("edit %1 of a read-only run told done").arg(attempt)));
    }
    QCOMPARE(storedDescription(file), stored);
}

void TestProjectValueWrite::editFromARunReachesItsProjectAndNamesTheFile()
{
    // A calibration writes the project's inertia through one of its runs.
    // Its file refusing the value, the project still takes it, and the page
    // names the file that keeps its former value.
    database->runs->setProjectId(database->projectId);
    const QString file = writeRun(1.0);
    QVERIFY(!file.isEmpty());
    QVERIFY(database->runs->newRunFromFile(file) >= 0);
    RunData* opened = theOpenedRunsManager.getRunData(file);
    QVERIFY(opened);
    QCOMPARE(opened->loadProjectInfo(), 0);
    const double before = opened->getProjectInfoValue(ProjectListFields::drivetrainInertia, 0.0).toDouble();
    const double calibrated = before + 1.25;
    // The project's statistics the new run queued are written while the file
    // still takes them, so that the only value it refuses is the inertia.
    database->projects->statsUpdateTimer->stop();
    database->projects->slot_updateProjectsStats();

    QString output;
    if (ProjectsTest::run(QStringLiteral("chattr"), {QStringLiteral("+i"), file}, &output) != 0)
        QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + output));
    auto writableAtTheEnd = qScopeGuard([&file] {
        QString ignored;
        ProjectsTest::run(QStringLiteral("chattr"), {QStringLiteral("-i"), file}, &ignored);
    });
    answerer.shown.clear();
    // The runs table names the file to the page that tells it (no box of its own).
    QSignalSpy notTaken(database->runs.get(), &RunListModel::signal_projectValueNotTaken);
    QVERIFY(opened->updateProjectInfoValue(ProjectListFields::drivetrainInertia, calibrated, true) != 0);
    const int row = database->projects->rowFromProjectId(database->projectId);
    QCOMPARE(database->projects->dataRawByRowAndId(row, ProjectListFields::drivetrainInertia).toDouble(), calibrated);
    QTRY_COMPARE_WITH_TIMEOUT(notTaken.size(), 1, 60000);
    QCoreApplication::processEvents();
    QCOMPARE(notTaken.size(), 1);
    QVERIFY2(answerer.shown.isEmpty(), "the runs table opened a box of its own");
    const QString told = notTaken.first().first().toString();
    const QString label = theProjectListModel->descriptor(ProjectListFields::drivetrainInertia)->headerLabel;
    QVERIFY2(told.contains(QFileInfo(file).fileName()) && told.contains(label), qPrintable(told));
    QVERIFY(!database->projects->statsUpdateTimer->isActive());
    QCOMPARE(opened->getProjectInfoValue(ProjectListFields::drivetrainInertia, 0.0).toDouble(), before);
    QCOMPARE(stored(file, ProjectListFields::drivetrainInertia).toDouble(), before);
}

// The figures of a run go into its file first: those the file refuses leave
// the row as it was (a row newer than its file would show figures no reader
// of the file finds), and the refusal is told after the step, naming the file.
void TestProjectValueWrite::runFiguresTheFileRefusesLeaveTheRowAndAreTold()
{
    database->runs->setProjectId(database->projectId);
    const QString file = writeRun(1.0);
    QVERIFY(!file.isEmpty());
    QVERIFY(database->runs->newRunFromFile(file) >= 0);
    RunData* opened = theOpenedRunsManager.getRunData(file);
    QVERIFY(opened);
    QCOMPARE(opened->updateRunFigure(RunListFields::measuredWheelPower, 40000.0), 0);
    const auto rowValue = [this, &file] {
        return DatabaseTest::sqlite3(database->path,
                                     QStringLiteral("SELECT measuredWheelPower FROM runs2 WHERE filename='%1';\n")
                                         .arg(file))
            .trimmed();
    };
    QCOMPARE(rowValue(), QStringLiteral("40000.0"));

    QString output;
    if (ProjectsTest::run(QStringLiteral("chattr"), {QStringLiteral("+i"), file}, &output) != 0)
        QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + output));
    auto writableAtTheEnd = qScopeGuard([&file] {
        QString ignored;
        ProjectsTest::run(QStringLiteral("chattr"), {QStringLiteral("-i"), file}, &ignored);
    });
    answerer.shown.clear();
    RunFileReadNotice::take();
    QVERIFY(opened->updateRunFigure(RunListFields::measuredWheelPower, 55000.0) != 0);
    QCOMPARE(rowValue(), QStringLiteral("40000.0"));
    // The statistics of a run without its channels: every figure unknown,
    // none of which the file takes.
    QSignalSpy pending(RunFileReadNotice::instance(), &RunFileReadNotice::signal_pending);
    opened->slot_updateRunInfoStats();
    QCOMPARE(rowValue(), QStringLiteral("40000.0"));
    QTRY_COMPARE(pending.size(), 1);
    const QStringList told = RunFileReadNotice::take();
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(file), qPrintable(told.first()));
    QVERIFY2(answerer.shown.isEmpty(), "a box opened inside the step");
}

QTEST_MAIN(TestProjectValueWrite)
#include "tst_project_value_write.moc"
