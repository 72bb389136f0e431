// The project and run tables' actions on real run files: new, duplicate and
// delete projects, projects rebuilt from run files, runs loaded and deleted,
// project edits reaching the run files, the hover preview, and hovering more
// runs than the process may hold files open.
#include "DelayedComboBox.h"
#include "DelayedLineEdit.h"
#include "DialogAnswerer.h"
#include "MultipleSortFilterProxyModel.h"
#include "MySQLTableView.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "ProjectDeleteDialog.h"
#include "ProjectListModel.h"
#include "Projects.h"
#include "ProjectsTestSupport.h"
#include "RecordingAnswerer.h"
#include "RunData.h"
#include "RunDeleteDialog.h"
#include "RunFileTestSupport.h"
#include "RunListModel.h"
#include "SettingsFixture.h"
#include "SlowedRun.h"
#include "TableEditor.h"
#include "VectorScatterPlot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QTableView>
#include <QDateTime>
#include <QDialog>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>

#include <sys/resource.h>

using namespace ProjectsTest;

class TestProjectActions : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // The controller thread logs until it is stopped: stop it while the
    // test log still exists.
    void cleanupTestCase() { settings.reset(); }
    void init();
    void cleanup();
    void newProjectTakesDefaults();
    void duplicateCopiesAllButCountersAndPeaks();
    void failedInsertWritesNothing();
    void deleteListsAtMost21AndRemovesFilesOnlyWhenAsked();
    void projectsFromRunFilesGroupByStoredId();
    void projectsFromRunFilesTellWhatWasLeftAfterThePass();
    void loadingRunsAndRefusingDuplicates();
    void deletingRunsClosesThemFirst();
    void runWhoseFileStaysKeepsItsRowAndIsToldOnce();
    void projectEditReachesEveryReadableRunFile();
    void projectValueFilesCannotTakeToldOnceByThePage();
    void previewBuiltOncePerRowAndHidden();
    void hoveringAThousandRunsKeepsFewFilesOpen();
    void projectMenuFromTheView();
    void runMenuFromTheView();

private:
    // Opens the view's context menu over a source row (-1: below the rows)
    // and returns the entries the menu offered.
    QStringList openMenu(MySQLTableView& view, int row, const QString& choice);
    int rowCount(const QString& table, const QString& where = QString());
    // A run file of the runs folder already in runs2 for the active project.
    QString addedRun();

    QTemporaryDir dir;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<RunFileTest::Database> database;
    RecordingAnswerer answerer;
    int databaseNumber = 0;
};

void TestProjectActions::initTestCase()
{
    RunFileTest::prepareProcess();
    SettingsFixture::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
    QVERIFY(settings->start());
    DialogAnswerer::install(&answerer);
}

void TestProjectActions::init()
{
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("p%1.db").arg(++databaseNumber)));
    answerer.shown.clear();
    answerer.respond = nullptr;
    answerer.result = QDialog::Accepted;
    answerer.files.clear();
}

void TestProjectActions::cleanup()
{
    theOpenedRunsManager.closeAllRuns();
    database.reset();
}

int TestProjectActions::rowCount(const QString& table, const QString& where)
{
    QSqlQuery query(database->projects->database());
    query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where));
    return query.next() ? query.value(0).toInt() : -1;
}

QString TestProjectActions::addedRun()
{
    const QString file = writeRun(1.0);
    database->runs->setProjectId(database->projectId);
    if (database->runs->newRunFromFile(file) < 0)
        return QString();
    return file;
}

void TestProjectActions::newProjectTakesDefaults()
{
    ProjectListModel& projects = *database->projects;
    int selected = -2;
    projects.selectRowInView = [&selected](int row) { selected = row; };
    const int before = projects.rowCount();
    const qint64 asked = QDateTime::currentSecsSinceEpoch();
    const int row = projects.action_new();
    const qint64 done = QDateTime::currentSecsSinceEpoch();
    QCOMPARE(row, before);
    QCOMPARE(projects.rowCount(), before + 1);
    QCOMPARE(selected, row);
    QCOMPARE(projects.activeProjectId, -1);
    QCOMPARE(projects.dataRawByRowAndId(row, ProjectListFields::gearboxType).toInt(), 4);
    QCOMPARE(projects.dataRawByRowAndId(row, ProjectListFields::engineCycle).toInt(), 1);
    QCOMPARE(projects.dataRawByRowAndId(row, ProjectListFields::engineEfficiency).toDouble(), 0.85);
    QCOMPARE(projects.dataRawByRowAndId(row, ProjectListFields::engineCorrectionFactor).toDouble(), 1.0);
    QCOMPARE(projects.dataRawByRowAndId(row, ProjectListFields::wheelDiameter).toDouble(), 0.6);
    // Created while the action ran.
    const qint64 created = projects.dataRawByRowAndId(row, ProjectListFields::creationTimestamp).toLongLong();
    QVERIFY2(created >= asked && created <= done,
             qPrintable(QStringLiteral("%1 not in %2..%3").arg(created).arg(asked).arg(done)));
}

void TestProjectActions::duplicateCopiesAllButCountersAndPeaks()
{
    ProjectListModel& projects = *database->projects;
    const int source = projects.rowFromProjectId(database->projectId);
    projects.setDataRawByRowAndId(source, ProjectListFields::favourite, 1);
    projects.setDataRawByRowAndId(source, ProjectListFields::description, QStringLiteral("red, loud"));
    projects.setDataRawByRowAndId(source, ProjectListFields::runCount, 7);
    projects.setDataRawByRowAndId(source, ProjectListFields::measuredEnginePower, 150000.0);
    projects.setDataRawByRowAndId(source, ProjectListFields::runDistance, 1234.0);
    projects.setDataRawByRowAndId(source, ProjectListFields::creationTimestamp, 1000);
    const int target = projects.action_duplicate({source});
    QVERIFY(target >= 0 && target != source);
    QVERIFY(projects.dataRawByRowAndId(target, ProjectListFields::id) != projects.dataRawByRowAndId(source, 0));
    for (int field : {ProjectListFields::favourite, ProjectListFields::description, ProjectListFields::vehicleId,
                      ProjectListFields::projectName, ProjectListFields::mass, ProjectListFields::cylinderCount})
        QCOMPARE(projects.dataRawByRowAndId(target, field), projects.dataRawByRowAndId(source, field));
    for (int field : {ProjectListFields::runCount, ProjectListFields::measuredEnginePower, ProjectListFields::runDistance})
        QVERIFY2(!projects.dataRawByRowAndId(target, field).isValid()
                     || projects.dataRawByRowAndId(target, field).toDouble() == 0.0,
                 qPrintable(QString::number(field)));
    QVERIFY(projects.dataRawByRowAndId(target, ProjectListFields::creationTimestamp).toLongLong() > 1000);
}

void TestProjectActions::failedInsertWritesNothing()
{
    ProjectListModel& projects = *database->projects;
    const int source = projects.rowFromProjectId(database->projectId);
    QSqlQuery(projects.database())
        .exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON projects2 BEGIN SELECT RAISE(ABORT, 'full'); END"));
    const int rows = projects.rowCount();
    const QString before = projects.dataRawByRowAndId(rows - 1, ProjectListFields::vehicleId).toString();
    QCOMPARE(projects.action_new(), -1);
    QCOMPARE(projects.action_duplicate({source}), -1);
    QCOMPARE(projects.rowCount(), rows);
    QCOMPARE(projects.dataRawByRowAndId(rows - 1, ProjectListFields::vehicleId).toString(), before);
    // Rebuilding projects from files stops too: the file stays out of the table.
    const QString file = writeRun(1.0);
    projects.createProjectsFromRunFiles({file});
    QCOMPARE(rowCount(QStringLiteral("runs2")), 0);
}

void TestProjectActions::deleteListsAtMost21AndRemovesFilesOnlyWhenAsked()
{
    ProjectListModel& projects = *database->projects;
    for (int i = 0; i < 21; ++i)
        QVERIFY(projects.action_new() >= 0);
    QList<int> rows;
    for (int row = 0; row < projects.rowCount(); ++row)
        rows.append(row);
    QCOMPARE(rows.size(), 22);
    const QString message = projects.deleteMessage(rows);
    QCOMPARE(message.count(QLatin1Char('\n')), 22);
    QVERIFY(message.endsWith(QStringLiteral("\n and more... Total: 22")));
    QCOMPARE(projects.deleteMessage(rows.mid(0, 21)).count(QLatin1Char('\n')), 21);
    QVERIFY(!projects.deleteMessage(rows.mid(0, 21)).contains(QStringLiteral("Total")));

    const QString kept = addedRun();
    QVERIFY(!kept.isEmpty());
    const int projectRow = projects.rowFromProjectId(database->projectId);
    // Cancelled: nothing changes.
    answerer.result = QDialog::Rejected;
    QVERIFY(projects.action_delete({projectRow}));
    QCOMPARE(rowCount(QStringLiteral("projects2")), 22);
    // Box not ticked: the records go, the file stays.
    answerer.respond = [](QDialog* dialog) {
        if (auto* box = qobject_cast<ProjectDeleteDialog*>(dialog))
            box->checkBox->setChecked(false);
        return int(QDialog::Accepted);
    };
    QVERIFY(!projects.action_delete({projectRow}));
    QCOMPARE(rowCount(QStringLiteral("projects2")), 21);
    QCOMPARE(rowCount(QStringLiteral("runs2")), 0);
    QVERIFY(QFile::exists(kept));
    QVERIFY(!theOpenedRunsManager.cache.contains(kept));

    // Box ticked: the file goes too, and the cache no longer holds it.
    const int other = projects.action_new();
    const int otherId = projects.dataRawByRowAndId(other, ProjectListFields::id).toInt();
    database->runs->setProjectId(otherId);
    const QString removed = writeRun(1.0);
    QVERIFY(database->runs->newRunFromFile(removed) >= 0);
    QVERIFY(theOpenedRunsManager.cache.contains(removed));
    answerer.respond = [](QDialog* dialog) {
        if (auto* box = qobject_cast<ProjectDeleteDialog*>(dialog))
            box->checkBox->setChecked(true);
        return int(QDialog::Accepted);
    };
    QVERIFY(!projects.action_delete({projects.rowFromProjectId(otherId)}));
    QVERIFY(!QFile::exists(removed));
    QVERIFY(!theOpenedRunsManager.cache.contains(removed));
    QCOMPARE(projects.activeProjectId, -1);
}

void TestProjectActions::projectsFromRunFilesGroupByStoredId()
{
    ProjectListModel& projects = *database->projects;
    QStringList files;
    for (int storedId : {9, 5, 5}) {
        const QString file = writeRun(1.0);
        RunData* run = theOpenedRunsManager.getRunData(file);
        QVERIFY(run);
        run->loadProjectInfo();
        QCOMPARE(run->updateProjectInfoValue(ProjectListFields::id, storedId, false), 0);
        QCOMPARE(run->updateProjectInfoValue(ProjectListFields::vehicleId, QStringLiteral("stored %1").arg(storedId),
                                             false),
                 0);
        files.append(file);
    }
    theOpenedRunsManager.closeAllRuns();
    const int before = projects.rowCount();
    // The page's selection is not trusted: the run table is pointed at each new project.
    database->runs->setProjectId(database->projectId);
    projects.createProjectsFromRunFiles(files);
    QCOMPARE(projects.rowCount(), before + 2);
    const int first = projects.dataRawByRowAndId(before, ProjectListFields::id).toInt();
    const int second = projects.dataRawByRowAndId(before + 1, ProjectListFields::id).toInt();
    QCOMPARE(projects.dataRawByRowAndId(before, ProjectListFields::vehicleId).toString(), QStringLiteral("stored 5"));
    QCOMPARE(projects.dataRawByRowAndId(before + 1, ProjectListFields::vehicleId).toString(), QStringLiteral("stored 9"));
    QCOMPARE(rowCount(QStringLiteral("runs2"), QStringLiteral("projectId=%1").arg(first)), 2);
    QCOMPARE(rowCount(QStringLiteral("runs2"), QStringLiteral("projectId=%1").arg(second)), 1);
    theOpenedRunsManager.closeAllRuns();

    // h5py reads each file's project and run ids.
    const QString script = QStringLiteral(
        "import h5py, sys\n"
        "def text(d): return bytes(d[()].reshape(-1)).decode('utf-8')\n"
        "def number(d): return int(d[()].reshape(-1)[0])\n"
        "for p in sys.argv[1:]:\n"
        "    with h5py.File(p, 'r') as f:\n"
        "        print(number(f['projectInfo/id']), number(f['runInfo/id']), text(f['projectInfo/vehicleId']))\n");
    const QStringList lines = python(script, files).split(QLatin1Char('\n'));
    QCOMPARE(lines.size(), 3);
    QSqlQuery query(projects.database());
    for (int i = 0; i < 3; ++i) {
        query.prepare(QStringLiteral("SELECT id, projectId FROM runs2 WHERE filename=?"));
        query.addBindValue(files.at(i));
        QVERIFY(query.exec() && query.next());
        const QStringList parts = lines.at(i).split(QLatin1Char(' '));
        QCOMPARE(parts.value(0).toInt(), query.value(1).toInt());
        QCOMPARE(parts.value(1).toInt(), query.value(0).toInt());
        QCOMPARE(lines.at(i).section(QLatin1Char(' '), 2), i == 0 ? QStringLiteral("stored 9") : QStringLiteral("stored 5"));
    }
}

// A pass over many files opens no box per file it cannot take: it goes on,
// and returns every such file, named, for its caller to tell once.
void TestProjectActions::projectsFromRunFilesTellWhatWasLeftAfterThePass()
{
    ProjectListModel& projects = *database->projects;
    const QString broken = QDir(QFileInfo(writeRun(1.0)).path()).filePath(QStringLiteral("broken.h5"));
    {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("no run file") > 0);
    }
    const QString stored = addedRun();
    QVERIFY(!stored.isEmpty());
    const QString fresh = writeRun(1.0);
    theOpenedRunsManager.closeAllRuns();
    answerer.shown.clear();
    const int before = rowCount(QStringLiteral("runs2"));
    const StepOutcome outcome = projects.createProjectsFromRunFiles({broken, stored, fresh});
    QVERIFY2(answerer.shown.isEmpty(), qPrintable(answerer.shown.value(0).text));
    QCOMPARE(rowCount(QStringLiteral("runs2")), before + 1);
    QVERIFY(outcome.isError());
    QVERIFY2(outcome.text.contains(QStringLiteral("Error reading run info from file: ") + broken),
             qPrintable(outcome.text));
    QVERIFY2(outcome.text.contains(QFileInfo(stored).fileName()), qPrintable(outcome.text));
    QVERIFY2(!outcome.text.contains(QFileInfo(fresh).fileName()), qPrintable(outcome.text));
}

void TestProjectActions::loadingRunsAndRefusingDuplicates()
{
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    answerer.files = {writeRun(1.0), writeRun(1.0), writeRun(1.0)};
    answerer.result = QDialog::Accepted;
    QCOMPARE(runs.action_load(QString()), 2);
    QCOMPARE(runs.rowCount(), 3);
    QCOMPARE(runs.dataRawByRowAndId(2, RunListFields::filename).toString(), answerer.files.last());

    // Loaded again through the table's key: refused, and told once by the
    // key's action after the load (the model itself opens no box).
    answerer.shown.clear();
    StepOutcome refused;
    QCOMPARE(runs.action_load(answerer.files.first(), &refused), -1);
    QVERIFY(answerer.shown.isEmpty());
    QVERIFY(refused.isError());
    answerer.files = {answerer.files.first()};
    runs.slot_keyEvent({}, Qt::Key_L);
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown.at(1).title, QStringLiteral("Error"));
    QCOMPARE(answerer.shown.at(1).text, refused.text);
    QCOMPARE(runs.rowCount(), 3);
    // The refusal names the run, its file and the project whose row has it.
    const QString refusal = refused.text;
    QVERIFY2(refusal.contains(QFileInfo(answerer.files.first()).fileName()), qPrintable(refusal));
    QVERIFY2(refusal.contains(answerer.files.first() + QLatin1Char('.')), qPrintable(refusal));
    QVERIFY2(refusal.contains(QStringLiteral("project %1").arg(database->projectId)), qPrintable(refusal));
    QVERIFY2(refusal.contains(QStringLiteral("already names its file")), qPrintable(refusal));
    answerer.files.clear();
    answerer.result = QDialog::Rejected;
    QCOMPARE(runs.action_load(QString()), -1);
    QCOMPARE(runs.rowCount(), 3);

    // The newest run of the active project.
    runs.setDataRawByRowAndId(1, RunListFields::creationTimestamp, 4000000000LL);
    RunData* last = runs.getLastRunInActiveProject();
    QVERIFY(last);
    QCOMPARE(last->fileName, runs.dataRawByRowAndId(1, RunListFields::filename).toString());
}

void TestProjectActions::deletingRunsClosesThemFirst()
{
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    for (int i = 0; i < 30; ++i) {
        QSqlQuery insert(runs.database());
        insert.prepare(QStringLiteral("insert into runs2 (projectId, filename, comment, creationTimestamp) values (?, ?, ?, ?)"));
        insert.addBindValue(database->projectId);
        insert.addBindValue(QStringLiteral("/nowhere/%1.h5").arg(i));
        insert.addBindValue(QStringLiteral("c%1").arg(i));
        insert.addBindValue(1600000000 + i);
        QVERIFY(insert.exec());
    }
    runs.select();
    QList<int> rows;
    for (int i = 0; i < 30; ++i)
        rows.append(i);
    const QString message = runs.deleteMessage(rows);
    QCOMPARE(message.count(QLatin1Char('\n')), 22);
    QVERIFY(message.endsWith(QStringLiteral("\n and more... Total: 30")));
    QVERIFY(message.contains(QStringLiteral(" \"c20\"")));
    QVERIFY(!message.contains(QStringLiteral(" \"c21\"")));

    const QString file = addedRun();
    const int row = runs.rowCount() - 1;
    QVERIFY(theOpenedRunsManager.cache.contains(file));
    answerer.respond = [](QDialog* dialog) {
        if (auto* box = qobject_cast<RunDeleteDialog*>(dialog))
            box->checkBox->setChecked(true);
        return int(QDialog::Accepted);
    };
    QVERIFY(runs.action_delete({row}).done());
    QVERIFY(!QFile::exists(file));
    QVERIFY(!theOpenedRunsManager.cache.contains(file));
    QCOMPARE(runs.rowCount(), 30);
}

// Delete with the files ticked, where one file cannot be removed (a folder
// under its name stands in for a read-only medium): that run keeps its row,
// the other goes, and the key's action tells which file stayed, once, after
// the deletion.
void TestProjectActions::runWhoseFileStaysKeepsItsRowAndIsToldOnce()
{
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    const QString gone = addedRun();
    const QString stuck = theSettings.runsDir.filePath(QStringLiteral("stuck.h5"));
    QVERIFY(theSettings.runsDir.mkpath(QStringLiteral("stuck.h5")));
    {
        QFile inside(stuck + QStringLiteral("/inside"));
        QVERIFY(inside.open(QIODevice::WriteOnly));
    }
    QSqlQuery insert(runs.database());
    insert.prepare(QStringLiteral("insert into runs2 (projectId, filename, creationTimestamp) values (?, ?, ?)"));
    insert.addBindValue(database->projectId);
    insert.addBindValue(stuck);
    insert.addBindValue(1600000000);
    QVERIFY(insert.exec());
    runs.select();
    QCOMPARE(runs.rowCount(), 2);
    answerer.shown.clear();
    answerer.respond = [](QDialog* dialog) {
        if (auto* box = qobject_cast<RunDeleteDialog*>(dialog))
            box->checkBox->setChecked(true);
        return int(QDialog::Accepted);
    };
    runs.slot_keyEvent({0, 1}, Qt::Key_Delete);
    answerer.respond = nullptr;

    QVERIFY(!QFile::exists(gone));
    QVERIFY(QFileInfo::exists(stuck));
    QCOMPARE(runs.rowCount(), 1);
    QCOMPARE(runs.dataRawByRowAndId(0, RunListFields::filename).toString(), stuck);
    QCOMPARE(rowCount(QStringLiteral("runs2")), 1);
    QCOMPARE(answerer.shown.size(), 2);
    QCOMPARE(answerer.shown.at(1).title, QStringLiteral("Error"));
    QCOMPARE(answerer.shown.at(1).text, QStringLiteral("These files could not be deleted and stay in the list:\n\nstuck.h5"));
    QVERIFY(QDir(stuck).removeRecursively());
}

void TestProjectActions::projectEditReachesEveryReadableRunFile()
{
    const QString first = addedRun();
    // An unreadable file in the middle of the project's runs.
    const QString broken = theSettings.runsDir.filePath(QStringLiteral("broken.h5"));
    {
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not an HDF5 file");
    }
    QSqlQuery insert(database->runs->database());
    insert.prepare(QStringLiteral("insert into runs2 (projectId, filename) values (?, ?)"));
    insert.addBindValue(database->projectId);
    insert.addBindValue(broken);
    QVERIFY(insert.exec());
    const QString last = addedRun();
    theOpenedRunsManager.closeAllRuns();

    ProjectListModel& projects = *database->projects;
    projects.setDataRawByRowAndId(projects.rowFromProjectId(database->projectId), ProjectListFields::projectName,
                                  QStringLiteral("Renamed"));
    theOpenedRunsManager.closeAllRuns();
    const QString script = QStringLiteral(
        "import h5py, sys\n"
        "for p in sys.argv[1:]:\n"
        "    with h5py.File(p, 'r') as f:\n"
        "        print(bytes(f['projectInfo/projectName'][()].reshape(-1)).decode('utf-8'))\n");
    QCOMPARE(python(script, {first, last}), QStringLiteral("Renamed\nRenamed"));
}

// A run file that cannot take a project value keeps its former one; the
// operator is told which, once per edit, by the PROJECTS page after the edit
// (a box inside it would take the focus from the field being left), and the
// other run files of the project still take the value.
void TestProjectActions::projectValueFilesCannotTakeToldOnceByThePage()
{
    const QString taking = addedRun();
    const QString refusing = addedRun();
    theOpenedRunsManager.closeAllRuns();
    // The runs added queued the project's statistics, whose run count goes
    // into its run files too: written before the file refuses values, so the
    // edits below are the only ones refused (on a held process the queue's
    // timer ran out during the first edit, and its box named the count too).
    ProjectListModel& projects = *database->projects;
    QTRY_VERIFY_WITH_TIMEOUT(!projects.statsUpdateTimer->isActive(), SlowedRun::eventLimitMs(30000));
    // A file that may not be written (as on a read-only medium) is still
    // read as a run.
    const ImmutableFile immutable(refusing);
    if (!immutable.made)
        QSKIP(qPrintable(QStringLiteral("no immutable flag here: ") + immutable.why));

    QWidget window;
    // The option that has a gearbox change set the drivetrain loss as well.
    auto* gearboxOption = new QCheckBox(&window);
    gearboxOption->setObjectName(QStringLiteral("checkBox_settings_updateDTLossFactorOnGearboxChange"));
    gearboxOption->setChecked(true);
    auto* page = new Projects(&window);
    page->setModels(database->projects.get(), database->runs.get());
    window.show();
    const int row = projects.rowFromProjectId(database->projectId);
    page->tableView_projects->selectRow(row);
    QCOMPARE(page->projectEditor->currentRow(), row);
    const QString head = QStringLiteral("The project's value \"%1\" could not be written into these run files; "
                                        "they keep their former value:\n\n")
                         + QFileInfo(refusing).fileName();
    const QString brandHead = head.arg(projects.descriptor(ProjectListFields::brand)->headerLabel);

    auto* brand = qobject_cast<DelayedLineEdit*>(page->projectEditor->editorForField(ProjectListFields::brand));
    QVERIFY(brand);
    QTest::keyClicks(brand, QStringLiteral("Zeta"));
    QTRY_COMPARE(projects.dataRawByRowAndId(row, ProjectListFields::brand).toString(), QStringLiteral("Zeta"));
    QTRY_COMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().title, QStringLiteral("Error"));
    QCOMPARE(answerer.shown.first().text, brandHead);

    // One edit that sets two values (the gearbox, then the loss its
    // listener proposes): one box naming both.
    auto* gearbox = qobject_cast<DelayedComboBox*>(page->projectEditor->editorForField(ProjectListFields::gearboxType));
    QVERIFY(gearbox);
    const double lossBefore = projects.dataRawByRowAndId(row, ProjectListFields::lossFromLoadFactor).toDouble();
    answerer.shown.clear();
    gearbox->setCurrentIndex(gearbox->currentIndex() == 5 ? 2 : 5);
    QTRY_COMPARE(answerer.shown.size(), 1);
    QVERIFY(projects.dataRawByRowAndId(row, ProjectListFields::lossFromLoadFactor).toDouble() != lossBefore);
    // The listener's value is written within the gearbox's own write.
    QCOMPARE(answerer.shown.first().text,
             head.arg(projects.descriptor(ProjectListFields::lossFromLoadFactor)->headerLabel) + QStringLiteral("\n\n")
                 + head.arg(projects.descriptor(ProjectListFields::gearboxType)->headerLabel));
    // Nothing more comes after the edit's box.
    QCoreApplication::processEvents();
    QCOMPARE(answerer.shown.size(), 1);

    theOpenedRunsManager.closeAllRuns();
    const QString script = QStringLiteral(
        "import h5py, sys\n"
        "print([bytes(h5py.File(p, 'r')['projectInfo/brand'][()].reshape(-1)).decode('utf-8') for p in sys.argv[1:]])\n");
    QCOMPARE(python(script, {taking, refusing}), QStringLiteral("['Zeta', '']"));
}

void TestProjectActions::previewBuiltOncePerRowAndHidden()
{
    const QString file = addedRun();
    RunData* run = theOpenedRunsManager.getRunData(file);
    QVERIFY(run);
    QCOMPARE(run->loadAll(), 0);
    QCOMPARE(run->calculateAll(false), 0);
    run->updatePreviewData();
    theOpenedRunsManager.closeAllRuns();

    RunListModel& runs = *database->runs;
    const int row = runs.rowCount() - 1;
    runs.slot_tooltipEvent(row, QPoint(10, 10));
    QCOMPARE(runs.previewBuildCount, 1);
    QVERIFY(runs.previewPopup->isVisible());
    runs.slot_tooltipEvent(row, QPoint(12, 10));
    QCOMPARE(runs.previewBuildCount, 1);
    // The 10 s of rest end in the timer's timeout.
    QCOMPARE(runs.previewTimer->interval(), 10000);
    QVERIFY(runs.previewTimer->isActive() && runs.previewTimer->isSingleShot());
    runs.slot_previewTimerTimeout();
    QVERIFY(!runs.previewPopup->isVisible());
    runs.slot_tooltipEvent(row, QPoint(10, 10));
    QCOMPARE(runs.previewBuildCount, 2);
    runs.slot_mouseLeaveEvent();
    QVERIFY(!runs.previewPopup->isVisible());
    QCOMPARE(runs.previewRow, -1);
    // The preview's y axes start at 0.
    QCOMPARE(runs.previewPlot->valueAxes[0]->range().lower, 0.0);
}

namespace {

// The descriptors of this process that name a run file (".h5"), and all of them.
int openRunFiles(int* all = nullptr)
{
    const QDir fds(QStringLiteral("/proc/self/fd"));
    const QStringList entries = fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
    if (all)
        *all = int(entries.size());
    int runs = 0;
    for (const QString& entry : entries)
        runs += QFile::symLinkTarget(fds.filePath(entry)).endsWith(QStringLiteral(".h5")) ? 1 : 0;
    return runs;
}

// Lowers this process's limit of open files for its lifetime.
class FileLimit
{
public:
    explicit FileLimit(rlim_t soft)
    {
        getrlimit(RLIMIT_NOFILE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = std::min(soft, saved.rlim_max);
        set = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~FileLimit() { setrlimit(RLIMIT_NOFILE, &saved); }
    rlimit saved{};
    bool set = false;
};

} // namespace

// A project of 1,000 runs hovered row by row in its runs table, with the
// process allowed only a few dozen more files than it holds: every row shows
// its preview, few run files stay open, and a run whose file was closed
// meanwhile is the same object and still writes into its file.
void TestProjectActions::hoveringAThousandRunsKeepsFewFilesOpen()
{
    const QString source = writeRun(1.0);
    QVERIFY(!source.isEmpty());
    {
        RunData* run = theOpenedRunsManager.getRunData(source);
        QVERIFY(run);
        QCOMPARE(run->loadAll(), 0);
        QCOMPARE(run->calculateAll(false), 0);
        run->updatePreviewData();
        theOpenedRunsManager.closeAllRuns();
    }
    constexpr int runCount = 1000;
    QSqlDatabase db = database->runs->database();
    QVERIFY(db.transaction());
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral("insert into runs2 (projectId, filename, creationTimestamp) values (?, ?, ?)"));
    for (int i = 0; i < runCount; ++i) {
        const QString copy = theSettings.runsDir.filePath(QStringLiteral("hover_%1.h5").arg(i, 4, 10, QLatin1Char('0')));
        QVERIFY(QFile::copy(source, copy));
        insert.addBindValue(database->projectId);
        insert.addBindValue(copy);
        insert.addBindValue(1600000000 + i);
        QVERIFY(insert.exec());
    }
    QVERIFY(db.commit());
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    runs.select();
    while (runs.canFetchMore())
        runs.fetchMore();
    QCOMPARE(runs.rowCount(), runCount);

    const QString first = runs.dataRawByRowAndId(0, RunListFields::filename).toString();
    RunData* firstRun = nullptr;
    int shown = 0;
    {
        int all = 0;
        openRunFiles(&all);
        // Room for the files the cache keeps open, and some to spare.
        FileLimit limit(rlim_t(all + OpenedRunsManager::maxOpenFiles + 16));
        QVERIFY(limit.set);
        for (int row = 0; row < runCount; ++row) {
            const int before = runs.previewBuildCount;
            runs.slot_tooltipEvent(row, QPoint(10, 10));
            shown += runs.previewBuildCount - before;
            if (row == 0)
                firstRun = theOpenedRunsManager.cache.value(first);
        }
        QVERIFY(openRunFiles() <= OpenedRunsManager::maxOpenFiles);
    }
    QCOMPARE(shown, runCount);
    QVERIFY(firstRun);
    QCOMPARE(theOpenedRunsManager.getRunData(first), firstRun);

    // The first run's file was closed to spare descriptors: an edit of the
    // runs table still reaches it.
    QVERIFY(runs.setDataRawByRowAndId(0, RunListFields::comment, QStringLiteral("after the hover")));
    theOpenedRunsManager.closeAllRuns();
    const QString script = QStringLiteral(
        "import h5py, sys\n"
        "with h5py.File(sys.argv[1], 'r') as f:\n"
        "    print(bytes(f['runInfo/comment'][()].reshape(-1)).decode('utf-8'))\n");
    QCOMPARE(python(script, {first}), QStringLiteral("after the hover"));
}

QStringList TestProjectActions::openMenu(MySQLTableView& view, int row, const QString& choice)
{
    QPoint position(5, view.tableView->viewport()->height() - 2);
    if (row >= 0) {
        const int column = view.tableView->horizontalHeader()->logicalIndexAt(5);
        const QModelIndex index = view.proxyModel->mapFromSource(view.sourceModel->index(row, column));
        position = view.tableView->visualRect(index).center();
    }
    answerer.menus.clear();
    answerer.menuChoice = choice;
    QContextMenuEvent event(QContextMenuEvent::Mouse, position, view.tableView->viewport()->mapToGlobal(position));
    QApplication::sendEvent(view.tableView->viewport(), &event);
    answerer.menuChoice.clear();
    return answerer.menus.value(0);
}

// The project table's menu opened on the view: entries by what is under the
// pointer and selected, and each entry's action on the table and the view.
void TestProjectActions::projectMenuFromTheView()
{
    ProjectListModel& projects = *database->projects;
    MySQLTableView view;
    view.setModel(&projects);
    view.resize(900, 500);
    view.show();
    const QString newEntry = QStringLiteral("New project    -  N");
    const QString deleteEntry = QStringLiteral("Delete project -  DEL");
    const QString duplicateEntry = QStringLiteral("Duplicate project");
    const QString fromFilesEntry = QStringLiteral("Create projects from run files");

    // Below the rows: nothing to delete or duplicate.
    QStringList entries = openMenu(view, -1, newEntry);
    QCOMPARE(entries.mid(0, 2), (QStringList{newEntry, fromFilesEntry}));
    QCOMPARE(projects.rowCount(), 2);

    // On a row that is not selected: the selection does not count.
    view.selectRow(0);
    entries = openMenu(view, 1, QString());
    QVERIFY(!entries.contains(deleteEntry) && !entries.contains(duplicateEntry));

    // On the selected row: duplicated, then deleted.
    const int source = projects.rowFromProjectId(database->projectId);
    view.tableView->clearSelection();
    view.selectRow(source);
    entries = openMenu(view, source, duplicateEntry);
    QCOMPARE(entries.mid(0, 4), (QStringList{newEntry, deleteEntry, duplicateEntry, fromFilesEntry}));
    QCOMPARE(projects.rowCount(), 3);
    QCOMPARE(projects.dataRawByRowAndId(2, ProjectListFields::vehicleId).toString(),
             projects.dataRawByRowAndId(source, ProjectListFields::vehicleId).toString());

    view.tableView->clearSelection();
    view.selectRow(2);
    const int duplicateId = projects.dataRawByRowAndId(2, ProjectListFields::id).toInt();
    answerer.shown.clear();
    answerer.result = QDialog::Accepted;
    openMenu(view, 2, deleteEntry);
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown.first().className, QStringLiteral("ProjectDeleteDialog"));
    QCOMPARE(projects.rowCount(), 2);
    QCOMPARE(projects.rowFromProjectId(duplicateId), -1);
    QVERIFY(view.selectedRows().isEmpty());

    // Projects from the run files the file dialog returns.
    answerer.files = {writeRun(1.0)};
    theOpenedRunsManager.closeAllRuns();
    openMenu(view, -1, fromFilesEntry);
    QCOMPARE(projects.rowCount(), 3);
    QCOMPARE(rowCount(QStringLiteral("runs2"),
                      QStringLiteral("projectId=%1").arg(projects.dataRawByRowAndId(2, ProjectListFields::id).toInt())),
             1);
    // Nothing chosen: nothing changes.
    openMenu(view, -1, QString());
    QCOMPARE(projects.rowCount(), 3);
}

// The run table's menu opened on the view: files loaded (the last one the
// only selection, none when the dialog was cancelled) and a run deleted.
void TestProjectActions::runMenuFromTheView()
{
    RunListModel& runs = *database->runs;
    runs.setProjectId(database->projectId);
    MySQLTableView view;
    view.setModel(&runs);
    view.resize(900, 500);
    view.show();
    const QString loadEntry = QStringLiteral("Load run from external file -  L");
    const QString deleteEntry = QStringLiteral("Delete run                  -  DEL");

    answerer.files = {writeRun(1.0), writeRun(1.0)};
    answerer.result = QDialog::Accepted;
    QStringList entries = openMenu(view, -1, loadEntry);
    QCOMPARE(entries.first(), loadEntry);
    QVERIFY(!entries.contains(deleteEntry));
    QCOMPARE(runs.rowCount(), 2);
    QCOMPARE(view.selectedRows(), QList<int>{1});
    QCOMPARE(runs.dataRawByRowAndId(1, RunListFields::filename).toString(), answerer.files.last());

    const QString file = answerer.files.first();
    view.tableView->clearSelection();
    view.selectRow(0);
    QVERIFY(theOpenedRunsManager.cache.contains(file));
    answerer.shown.clear();
    answerer.respond = [](QDialog* dialog) {
        if (auto* box = qobject_cast<RunDeleteDialog*>(dialog))
            box->checkBox->setChecked(false);
        return int(QDialog::Accepted);
    };
    entries = openMenu(view, 0, deleteEntry);
    answerer.respond = nullptr;
    QCOMPARE(entries.mid(0, 2), (QStringList{loadEntry, deleteEntry}));
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(runs.rowCount(), 1);
    QCOMPARE(rowCount(QStringLiteral("runs2"), QStringLiteral("filename='%1'").arg(file)), 0);
    QVERIFY(QFile::exists(file));
    QVERIFY(!theOpenedRunsManager.cache.contains(file));
    QVERIFY(view.selectedRows().isEmpty());

    // A cancelled file dialog adds nothing and leaves nothing selected.
    view.selectRow(0);
    answerer.files.clear();
    answerer.result = QDialog::Rejected;
    openMenu(view, -1, loadEntry);
    QCOMPARE(runs.rowCount(), 1);
    QVERIFY(view.selectedRows().isEmpty());
}

QTEST_MAIN(TestProjectActions)
#include "tst_project_actions.moc"
