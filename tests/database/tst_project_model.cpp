// The project table's data side: the active project, field writes and their
// signals, the display overrides, the field look-ups and the run statistics.
#include "ActiveProjectSnapshot.h"
#include "Colors.h"
#include "DatabaseTestSupport.h"
#include "LogCapture.h"
#include "RecordingAnswerer.h"
#include "TableEditor.h"
#include "functions/Argument.h"
#include "ProjectListFieldSource.h"

#include <QAction>
#include <QBrush>
#include <QFont>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

using namespace DatabaseTest;

// Runs the project list model against a real SQLite file and checks what it stores, signals,
// displays and computes. Before each test init() opens a new numbered database and builds the
// models on it, so ids and rows start afresh; cleanup() takes both down again. Rows enter the
// tables through plain SQL in addProject() and addRun(), then the test drives the model's slots
// and setters and compares its cells, its signals, the log or the file itself. The last two tests
// depend on time: one follows the timer that gathers statistics requests, the other reads a
// published project from a second thread while the table changes.
class TestProjectModel : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void activeProjectFollowsRowsAndIds();
    void noActiveProject();
    void engineTypeForPowerCorrection_data();
    void engineTypeForPowerCorrection();
    void writesSignalHeadlineFieldsAndListeners();
    void displayOfActiveRowDescriptionAndEnumerations();
    void fieldKeysAndArgumentSources();
    void projectValueFromRunFile();
    void statisticsFollowTheRuns();
    void statisticsRequestsCoalesce();
    void argumentsReadThePublishedProjectWhileTheTableReselects();

private:
    // Adds a project through SQL and re-reads the model; returns its id.
    int addProject(const QString& vehicleId);
    // Adds one run through SQL without re-reading any model. An invalid QVariant is bound as NULL,
    // which is how a test describes a run without a measured power or distance.
    void addRun(int projectId, qint64 created, const QVariant& wheelPower, const QVariant& wheelRpm,
                const QVariant& distance = QVariant());

    QTemporaryDir dir;
    // Incremented before use, so the first test works on p1.db, the next on p2.db, and no test
    // meets rows left by another.
    int databaseNumber = 0;
    // Declared before the models, which are built on this connection. Members are destroyed in
    // reverse order, so the models go first even if cleanup() did not run.
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Models> models;
    // Borrowed from models and valid between init() and cleanup(); it must not be deleted or kept
    // beyond a test.
    ProjectListModel* projects = nullptr;
};

void TestProjectModel::initTestCase()
{
    initProgramState();
    // The display test compares the active row's background with colorActive, so the colours are
    // set up once before any test runs.
    theColors.init();
    QVERIFY(dir.isValid());
}

void TestProjectModel::init()
{
    connection = std::make_unique<Connection>(dir.filePath(QStringLiteral("p%1.db").arg(++databaseNumber)));
    models = std::make_unique<Models>(*connection);
    projects = models->projects.get();
}

void TestProjectModel::cleanup()
{
    // The models go before the connection they were built on; the other order would leave them
    // with a closed database for a moment.
    models.reset();
    connection.reset();
}

// Returns -1 if the insert fails. Otherwise the model is selected again, since it cannot know of a
// row inserted by SQL. The tests rely on rows following the order of insertion: the second project
// added is row 1.
int TestProjectModel::addProject(const QString& vehicleId)
{
    QSqlQuery query(connection->database());
    query.prepare(QStringLiteral("insert into projects2 (vehicleId) values (?)"));
    query.addBindValue(vehicleId);
    if (!query.exec())
        return -1;
    const int id = query.lastInsertId().toInt();
    projects->select();
    return id;
}

// Binds the values in the order of the column list. The file name is made from project and time,
// so project 1 with time 1000 becomes "/runs/1-1000.h5"; projectValueFromRunFile() builds the same
// name to find its run. A failing insert marks the test as failed but returns from this helper
// alone, not from the calling test.
void TestProjectModel::addRun(int projectId, qint64 created, const QVariant& wheelPower, const QVariant& wheelRpm,
                              const QVariant& distance)
{
    QSqlQuery query(connection->database());
    query.prepare(QStringLiteral("insert into runs2 (projectId, filename, creationTimestamp, measuredWheelPower, "
                                 "measuredWheelPowerRPM, distance) values (?, ?, ?, ?, ?, ?)"));
    query.addBindValue(projectId);
    query.addBindValue(QStringLiteral("/runs/%1-%2.h5").arg(projectId).arg(created));
    query.addBindValue(created);
    query.addBindValue(wheelPower);
    query.addBindValue(wheelRpm);
    query.addBindValue(distance);
    QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
}

// Moves the active project by row and by id, and checks that row and id change together. The spy
// is created after the inserts and counts over the whole test: row 1, an unknown id, the known id
// and a missing row give one signal each, hence 2 after the second step and 4 at the end.
void TestProjectModel::activeProjectFollowsRowsAndIds()
{
    addProject(QStringLiteral("A"));
    const int idB = addProject(QStringLiteral("B"));
    QSignalSpy changed(projects, &ProjectListModel::signal_activeProjectChanged);

    projects->slot_setActiveProjectByRow(1);
    QCOMPARE(projects->activeProjectRow, 1);
    QCOMPARE(projects->activeProjectId, idB);
    QCOMPARE(projects->activeProjectDataRawById(ProjectListFields::vehicleId).toString(), QStringLiteral("B"));

    // Two projects were inserted, so an id 100 above the second belongs to no row. Such an id
    // clears the active project instead of keeping the previous one.
    projects->slot_setCurrentProjectById(idB + 100);
    QCOMPARE(projects->activeProjectId, -1);
    QCOMPARE(projects->activeProjectRow, -1);
    QCOMPARE(changed.count(), 2);

    projects->slot_setCurrentProjectById(idB);
    QCOMPARE(projects->activeProjectRow, 1);
    QCOMPARE(projects->rowFromProjectId(idB), 1);

    // A row that does not exist clears, like -1.
    projects->slot_setActiveProjectByRow(7);
    QCOMPARE(projects->activeProjectId, -1);
    QCOMPARE(projects->activeProjectRow, -1);
    QCOMPARE(changed.count(), 4);
}

// A project exists but none is active. Reading a field then gives an invalid value without a log
// line, which is checked before the later calls can log; writing is refused, and the engine type
// falls back to naturally aspirated.
void TestProjectModel::noActiveProject()
{
    addProject(QStringLiteral("A"));
    LogCapture log;
    QVERIFY(!projects->activeProjectDataRawById(ProjectListFields::mass).isValid());
    QVERIFY(log.messages().isEmpty());
    QVERIFY(!projects->setActiveProjectDataRawByRowAndId(ProjectListFields::mass, 1000.0));
    QCOMPARE(projects->getCurrentProjectEngineTypeForPowerCorrection(), EngineNaturallyAspirated);
    QCOMPARE(log.count(QStringLiteral("read row ")), 2);
}

// The expected number can be worked out as 2 for a diesel fuel plus 1 for a turbo or compressor.
// Diesel hybrid with compressor gives 2 + 1 = 3, electric with turbo 0 + 1 = 1. The boost type
// "other" adds nothing, so diesel with it stays at 2.
void TestProjectModel::engineTypeForPowerCorrection_data()
{
    QTest::addColumn<int>("fuel");
    QTest::addColumn<int>("boost");
    QTest::addColumn<int>("expected");
    QTest::newRow("gasoline NA") << storedNumber(FuelType::gasoline) << storedNumber(EngineBoostType::none) << 0;
    QTest::newRow("LPG turbo") << storedNumber(FuelType::lpg) << storedNumber(EngineBoostType::turbo) << 1;
    QTest::newRow("diesel other boost") << storedNumber(FuelType::diesel) << storedNumber(EngineBoostType::other) << 2;
    QTest::newRow("diesel hybrid compressor") << storedNumber(FuelType::dieselHybrid) << storedNumber(EngineBoostType::compressor) << 3;
    QTest::newRow("electric turbo") << storedNumber(FuelType::electric) << storedNumber(EngineBoostType::turbo) << 1;
}

void TestProjectModel::engineTypeForPowerCorrection()
{
    QFETCH(int, fuel);
    QFETCH(int, boost);
    QFETCH(int, expected);
    // First the static conversion alone, with the stored numbers turned back into their
    // enumerations.
    QCOMPARE(int(ProjectListModel::engineTypeFromFuelTypeAndBoostType(fuelTypeFromStored(fuel), engineBoostTypeFromStored(boost))),
             expected);
    // The active project's own fields give the same answer.
    addProject(QStringLiteral("E"));
    // Row 0 is the project just added, because init() gives each data row of this test its own
    // empty database.
    projects->slot_setActiveProjectByRow(0);
    QVERIFY(projects->setActiveProjectDataRawByRowAndId(ProjectListFields::engineFuelType, fuel));
    QVERIFY(projects->setActiveProjectDataRawByRowAndId(ProjectListFields::engineBoostType, boost));
    QCOMPARE(int(projects->getCurrentProjectEngineTypeForPowerCorrection()), expected);
}

// Follows one write through its signals. Mass is a headline field, so writing it in the active row
// raises both the active project signal and the data signal; brand raises the data signal alone.
// That is why the first count stays at 1 while the second goes on to 2.
void TestProjectModel::writesSignalHeadlineFieldsAndListeners()
{
    addProject(QStringLiteral("A"));
    const int idB = addProject(QStringLiteral("B"));
    projects->slot_setActiveProjectByRow(1);
    QSignalSpy active(projects, &ProjectListModel::signal_activeProjectChanged);
    QSignalSpy data(projects, &ProjectListModel::signal_projectDataChanged);

    QVERIFY(projects->setDataRawByRowAndId(1, ProjectListFields::mass, 1350.0));
    QCOMPARE(active.count(), 1);
    QCOMPARE(data.count(), 1);
    // The data signal carries the project id, the field and the new raw value, in this order. It
    // is the id and not the row: here idB, though the write addressed row 1.
    QCOMPARE(data.first().at(0).toInt(), idB);
    QCOMPARE(data.first().at(1).value<ProjectListFieldId>(), ProjectListFields::mass);
    QCOMPARE(data.first().at(2).toDouble(), 1350.0);

    QVERIFY(projects->setDataRawByRowAndId(1, ProjectListFields::brand, QStringLiteral("Saab")));
    QCOMPARE(active.count(), 1);
    QCOMPARE(data.count(), 2);

    // The value already stored: nothing written, nothing signalled.
    QVERIFY(projects->setDataRawByRowAndId(1, ProjectListFields::mass, 1350.0));
    QCOMPARE(data.count(), 2);
    // Read from the file by path and not through the model, so a value that merely sat in the
    // model's cache would not pass.
    QCOMPARE(sqlite3(connection->path, QStringLiteral("select mass, brand from projects2 where id=%1;\n").arg(idB))
                 .trimmed(),
             QStringLiteral("1350.0|Saab"));

    // A listener of the projects page follows the project its row editor
    // shows, also when that project is not the active one.
    TableEditor editor;
    editor.setModel(projects);
    // The editor shows row 0 while row 1 is the active project, which lets the two writes below
    // tell "shown" from "active".
    editor.slot_setRow(0);
    projects->rowEditor = &editor;
    QAction inertiaEstimate;
    QSignalSpy estimated(&inertiaEstimate, &QAction::triggered);
    projects->fieldListeners.insert(ProjectListFields::cylinderCount, &inertiaEstimate);
    // Row 0 is shown, so its listener is triggered. The same field written in row 1, the active
    // project, leaves the count at 1.
    QVERIFY(projects->setDataRawByRowAndId(0, ProjectListFields::cylinderCount, 6));
    QCOMPARE(estimated.count(), 1);
    QVERIFY(projects->setDataRawByRowAndId(1, ProjectListFields::cylinderCount, 4));
    QCOMPARE(estimated.count(), 1);
    // The model outlives this local editor, so its pointer is taken back before the test ends.
    projects->rowEditor = nullptr;

    // Out of range: false and a log line, nothing written.
    LogCapture log;
    QVERIFY(!projects->setDataRawByRowAndId(-1, ProjectListFields::mass, 1.0));
    // rowCount() is the first row past the end, here 2, so both borders of the valid range are
    // tried.
    QVERIFY(!projects->setDataRawByRowAndId(projects->rowCount(), ProjectListFields::mass, 1.0));
    QCOMPARE(log.count(QStringLiteral("write row ")), 2);
    QVERIFY(!projects->dataRawByRowAndId(5, ProjectListFields::mass).isValid());
    QCOMPARE(log.count(QStringLiteral("read row ")), 1);
}

// Checks what the model shows instead of the stored value. A description of several lines is cut
// to its first line plus "[...]" and keeps the full text as tool tip; one with a single line is
// shown as it is and has no tool tip. The user role gives the uncut text in either case.
void TestProjectModel::displayOfActiveRowDescriptionAndEnumerations()
{
    addProject(QStringLiteral("A"));
    addProject(QStringLiteral("B"));
    projects->setDataRawByRowAndId(0, ProjectListFields::description, QStringLiteral("First line\nsecond line"));
    projects->setDataRawByRowAndId(1, ProjectListFields::description, QStringLiteral("One line"));
    const QModelIndex twoLines = projects->index(0, ProjectListFields::description);
    const QModelIndex oneLine = projects->index(1, ProjectListFields::description);
    QCOMPARE(projects->data(twoLines).toString(), QStringLiteral("First line [...]"));
    QCOMPARE(projects->data(twoLines, Qt::ToolTipRole).toString(), QStringLiteral("First line\nsecond line"));
    QCOMPARE(projects->data(oneLine).toString(), QStringLiteral("One line"));
    QVERIFY(!projects->data(oneLine, Qt::ToolTipRole).isValid());
    QCOMPARE(projects->data(twoLines, Qt::UserRole).toString(), QStringLiteral("First line\nsecond line"));

    projects->slot_setActiveProjectByRow(1);
    // The highlight has to cover each column of the active row. The other row must give no
    // background at all, not merely a different one.
    for (int column = 0; column < projects->columnCount(); ++column) {
        QCOMPARE(projects->data(projects->index(1, column), Qt::BackgroundRole).value<QBrush>().color(),
                 theColors.colorActive);
        QVERIFY(projects->data(projects->index(1, column), Qt::FontRole).value<QFont>().bold());
        QVERIFY(!projects->data(projects->index(0, column), Qt::BackgroundRole).isValid());
    }

    // Pairs of stored number and displayed text. The number 8 for the vehicle type has no label
    // and must give the fallback text instead of an empty cell.
    const struct {
        int field;
        int value;
        const char* shown;
    } labels[] = {{ProjectListFields::gearboxType, 4, "None"},
                  {ProjectListFields::engineCycle, 2, "Other"},
                  {ProjectListFields::vehicleType, 8, "Unknown enumerator"},
                  {ProjectListFields::favourite, 1, "\u2691"},
                  {ProjectListFields::favourite, 0, "\u2690"}};
    for (const auto& label : labels) {
        QVERIFY(projects->setDataRawByRowAndId(0, label.field, label.value));
        QCOMPARE(projects->data(projects->index(0, label.field)).toString(), QString::fromUtf8(label.shown));
    }
    // The header puts the unit in brackets on a second line; a field without a unit keeps a single
    // line.
    QCOMPARE(projects->headerData(ProjectListFields::mass, Qt::Horizontal).toString(), QStringLiteral("Mass\n[kg]"));
    QCOMPARE(projects->headerData(ProjectListFields::runCount, Qt::Horizontal).toString(), QStringLiteral("Runs"));
    QCOMPARE(projects->headerData(ProjectListFields::Cx, Qt::Horizontal).toString(), QStringLiteral("Cx"));
}

void TestProjectModel::fieldKeysAndArgumentSources()
{
    // The table has 58 columns, so valid ids run from 0 to 57 and 58 is the first one beyond. Both
    // ends give the text "invalid" rather than reading outside the list.
    QCOMPARE(projects->getDatabaseKey(ProjectListFieldId(58)), QStringLiteral("invalid"));
    QCOMPARE(projects->getDatabaseKey(ProjectListFieldId(-1)), QStringLiteral("invalid"));
    QCOMPARE(projects->getDatabaseKey(ProjectListFields::Cx), QStringLiteral("Cx"));
    // The look-up from key to id respects case: "Cx" is found, "cx" is not. An unknown or empty
    // key gives -1.
    QCOMPARE(projects->getFieldIdFromKey(QStringLiteral("Cx")), 16);
    QCOMPARE(projects->getFieldIdFromKey(QStringLiteral("cx")), -1);
    QCOMPARE(projects->getFieldIdFromKey(QString()), -1);

    using Pairs = QList<QPair<QString, QString>>;
    // Each pair holds the database key first and the label for the user second. The order of the
    // pairs is compared too.
    QCOMPARE(projects->listKeysForArgument(Quantity::Inertia),
             (Pairs{{QStringLiteral("engineInertia"), QStringLiteral("Eng. inertia")},
                    {QStringLiteral("drivetrainInertia"), QStringLiteral("DT inertia")}}));
    QCOMPARE(projects->listKeysForArgument(Quantity::Mass), (Pairs{{QStringLiteral("mass"), QStringLiteral("Mass")}}));
    QStringList unitless;
    // Fields without a unit are still offered as numbers, flags and time stamps included, but a
    // text such as the vehicle id must not be among them.
    for (const auto& pair : projects->listKeysForArgument(Quantity::None))
        unitless.append(pair.first);
    QVERIFY(unitless.contains(QStringLiteral("favourite")));
    QVERIFY(unitless.contains(QStringLiteral("creationTimestamp")));
    QVERIFY(unitless.contains(QStringLiteral("engineCorrectionFactor")));
    QVERIFY(!unitless.contains(QStringLiteral("vehicleId")));
    QVERIFY(!unitless.contains(QStringLiteral("obdPidGroups")));

    const QStringList keys = projects->getKeysForTemplates();
    QVERIFY(!keys.contains(QStringLiteral("id")));
    QVERIFY(!keys.contains(QStringLiteral("obdPidGroups")));
    // The expected order is made from the keys themselves by sorting a copy without regard to
    // case, so a new field needs no change here as long as the model sorts the same way.
    QStringList sorted = keys;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    QCOMPARE(keys, sorted);

    // The debug stream writes the key, and something harmless out of range.
    QString text;
    // The stream is a temporary and ends with this statement, so the text is complete on the next
    // line. It puts a space after each item, hence trimmed() in the comparison.
    QDebug(&text) << ProjectListFields::mass << ProjectListFieldId(99);
    QCOMPARE(text.trimmed(), QStringLiteral("mass invalid"));
}

void TestProjectModel::projectValueFromRunFile()
{
    const int id = addProject(QStringLiteral("A"));
    addRun(id, 1000, QVariant(), QVariant());
    // Set up before the slot is called, so that a message box opened by it would be recorded in
    // "shown".
    RecordingAnswerer answerer;
    // The model is given a file name, not a project id. It has to find the run by that name and
    // write to the project the run belongs to.
    projects->slot_projectInfoChanged(QStringLiteral("/runs/%1-1000.h5").arg(id), ProjectListFields::brand,
                                      QStringLiteral("Volvo"));
    QCOMPARE(projects->dataRawByRowAndId(0, ProjectListFields::brand).toString(), QStringLiteral("Volvo"));
    QVERIFY(answerer.shown.isEmpty());

    // A run without a row changes no project, and no box opens inside the
    // step that wrote the value.
    projects->slot_projectInfoChanged(QStringLiteral("/runs/unknown.h5"), ProjectListFields::brand,
                                      QStringLiteral("Fiat"));
    QVERIFY(answerer.shown.isEmpty());
    QCOMPARE(projects->dataRawByRowAndId(0, ProjectListFields::brand).toString(), QStringLiteral("Volvo"));
}

// Computes statistics from stored runs by calling the update slot directly, without waiting for
// its timer. For the first project the distances 12.5 and 7.5 give 20.0, as the third run has
// none, and the last run is the one with the highest time, 3000, although the run with time 2000
// was added after it.
void TestProjectModel::statisticsFollowTheRuns()
{
    const int id = addProject(QStringLiteral("A"));
    const int lonely = addProject(QStringLiteral("B"));
    addRun(id, 1000, 80000.0, 5000.0, 12.5);
    addRun(id, 3000, 95000.0, 6000.0, 7.5);
    addRun(id, 2000, 95000.0, 6500.0);
    addRun(lonely, 4000, QVariant(), QVariant());

    projects->queueProjectStatsUpdate(id);
    projects->queueProjectStatsUpdate(lonely);
    projects->slot_updateProjectsStats();
    QVERIFY(projects->pendingStatsProjectIds.isEmpty());

    const int row = projects->rowFromProjectId(id);
    QCOMPARE(projects->dataRawByRowAndId(row, ProjectListFields::runCount).toInt(), 3);
    QCOMPARE(projects->dataRawByRowAndId(row, ProjectListFields::lastRunTimestamp).toLongLong(), 3000);
    // Equal peaks: the first run keeps the peak and its engine speed.
    QCOMPARE(projects->dataRawByRowAndId(row, ProjectListFields::measuredWheelPower).toDouble(), 95000.0);
    // Runs 3000 and 2000 share the peak of 95000. Run 3000 was inserted earlier, so its 6000 is
    // kept and not the 6500 of the other.
    QCOMPARE(projects->dataRawByRowAndId(row, ProjectListFields::measuredWheelPowerRPM).toDouble(), 6000.0);
    QCOMPARE(projects->dataRawByRowAndId(row, ProjectListFields::runDistance).toDouble(), 20.0);
    QCOMPARE(projects->dataRawByRowAndId(row, ProjectListFields::measuredEnginePower).toDouble(), 0.0);

    // A run without measurements still counts as a run and sets the last time, while its missing
    // power and distance become 0 and not an empty value.
    const int lonelyRow = projects->rowFromProjectId(lonely);
    QCOMPARE(projects->dataRawByRowAndId(lonelyRow, ProjectListFields::runCount).toInt(), 1);
    QCOMPARE(projects->dataRawByRowAndId(lonelyRow, ProjectListFields::lastRunTimestamp).toLongLong(), 4000);
    QCOMPARE(projects->dataRawByRowAndId(lonelyRow, ProjectListFields::measuredWheelPower).toDouble(), 0.0);
    QCOMPARE(projects->dataRawByRowAndId(lonelyRow, ProjectListFields::runDistance).toDouble(), 0.0);

    // The last run gone: everything back to zero.
    QVERIFY(connection->exec(QStringLiteral("delete from runs2 where projectId=%1").arg(lonely)));
    projects->queueProjectStatsUpdate(lonely);
    projects->slot_updateProjectsStats();
    QCOMPARE(projects->dataRawByRowAndId(lonelyRow, ProjectListFields::runCount).toInt(), 0);
    QCOMPARE(projects->dataRawByRowAndId(lonelyRow, ProjectListFields::lastRunTimestamp).toLongLong(), 0);
    // A time of 0 is displayed as "0", not as a date in 1970.
    QCOMPARE(projects->data(projects->index(lonelyRow, ProjectListFields::lastRunTimestamp)).toString(),
             QStringLiteral("0"));
    QCOMPARE(sqlite3(connection->path,
                     QStringLiteral("select runCount, measuredWheelPower from projects2 where id=%1;\n").arg(id))
                 .trimmed(),
             QStringLiteral("3|95000.0"));
}

// Asks for statistics several times in a row and expects a single delayed pass. The runs hold
// values other than 0, so the pass changes fields and sends signals the spy can see.
void TestProjectModel::statisticsRequestsCoalesce()
{
    const int three = addProject(QStringLiteral("3"));
    const int five = addProject(QStringLiteral("5"));
    addRun(three, 10, 1.0, 1.0);
    addRun(five, 20, 2.0, 2.0);
    QSignalSpy data(projects, &ProjectListModel::signal_projectDataChanged);
    // Judged by what happens, not by how soon this test gets to look: a pass
    // handed on while the timer still runs did not wait for it.
    int handedOnWhilePending = 0;
    QObject listener;
    // The listener is the context of this connection. It is declared after the counter and
    // therefore destroyed first, which ends the connection before the captured counter goes away.
    connect(projects, &ProjectListModel::signal_projectDataChanged, &listener,
            [&] { handedOnWhilePending += projects->statsUpdateTimer->isActive() ? 1 : 0; });

    QElapsedTimer sinceFirstRequest;
    sinceFirstRequest.start();
    for (int i = 0; i < 10; ++i)
        projects->queueProjectStatsUpdate(three);
    projects->queueProjectStatsUpdate(five);
    QCOMPARE(data.count(), 0);
    // Ten requests for one project leave one entry, and the entries stand in the order in which
    // the projects were first requested.
    QCOMPARE(projects->pendingStatsProjectIds, (QList<int>{three, five}));
    QVERIFY(projects->statsUpdateTimer->isActive());
    // The delay runs from a request (the last): what is left of it and what
    // has passed since the first add up to the second at least, however long
    // a busy machine held this test in between (a default timer may end up
    // to 5 % early; both clocks count whole milliseconds).
    constexpr qint64 kEarliestMs = 1000 * 95 / 100 - 1;
    // The remaining time is read before the elapsed time. A pause between the two lines then makes
    // the sum larger, never smaller. With 980 ms left and 20 ms passed the sum is 1000, above the
    // limit of 1000 * 95 / 100 - 1 = 949.
    const qint64 left = projects->statsUpdateTimer->remainingTime();
    const qint64 passed = sinceFirstRequest.elapsed();
    QVERIFY2(left + passed >= kEarliestMs,
             qPrintable(QStringLiteral("%1 ms left of the delay %2 ms after the first request").arg(left).arg(passed)));

    // One pass, about a second after the last request; the later request first.
    QTRY_VERIFY_WITH_TIMEOUT(!projects->statsUpdateTimer->isActive() && data.count() > 0, 10000);
    QCOMPARE(handedOnWhilePending, 0);
    QCOMPARE(data.first().at(0).toInt(), five);
    QCOMPARE(data.last().at(0).toInt(), three);
    // A pass sends several signals for one project, one per changed field. Reducing them to the
    // first appearance of each id shows the order of the projects.
    QList<int> distinct;
    for (const QList<QVariant>& arguments : data) {
        if (!distinct.contains(arguments.at(0).toInt()))
            distinct.append(arguments.at(0).toInt());
    }
    QCOMPARE(distinct, (QList<int>{five, three}));

    // The pass above emptied the list, so what stands in it now comes from this call alone: both
    // projects, in row order.
    projects->queueAllProjectsStatsUpdate();
    QCOMPARE(projects->pendingStatsProjectIds, (QList<int>{three, five}));
}

// An argument that reads a project field is evaluated in other threads too (a
// CAN output sent from the trigger thread): it gets the published project, of
// one of the two vehicles the operator switches between, while the table
// switches and re-selects (as after every run) in the GUI thread.
void TestProjectModel::argumentsReadThePublishedProjectWhileTheTableReselects()
{
    // Argument receives a plain pointer to this local object, so it must be taken back before the
    // test returns.
    ProjectListFieldSource source(projects);
    Argument::setProjectFieldSource(&source);
    const int light = addProject(QStringLiteral("light"));
    const int heavy = addProject(QStringLiteral("heavy"));
    QVERIFY(light > 0 && heavy > 0);
    // Writes the masses through SQL, so the model has to select again below before it can hand on
    // 900 or 1600.
    for (const auto& [id, mass] : {std::pair{light, 900}, std::pair{heavy, 1600}}) {
        QSqlQuery query(connection->database());
        QVERIFY(query.exec(QStringLiteral("update projects2 set mass = %1 where id = %2").arg(mass).arg(id)));
    }
    projects->select();
    projects->slot_setActiveProjectByRow(projects->rowFromProjectId(light));
    theActiveProjectSnapshot.publish(ProjectListFieldSource::activeProjectValues(*projects));
    QCOMPARE(theActiveProjectSnapshot.current()->mass, 900.0);

    Argument mass;
    mass.setProjectInfo(ProjectListFields::mass, false);
    // The two atomics are the sole signals between the threads while both run. The list of wrong
    // values needs no lock, because the sender alone touches it until join() and this thread reads
    // it afterwards.
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    QList<double> wrong;
    std::thread sender([&] {
        while (!done.load()) {
            const double value = mass.getValue();
            // Either mass is right, since a switch may happen at any time. Anything else, such as
            // 0 from a row being read again, is recorded, up to ten values.
            if (value != 900.0 && value != 1600.0 && wrong.size() < 10)
                wrong.append(value);
            ++reads;
        }
    });
    // Until the sender has read many times while the table changed under it.
    for (int i = 0; i < 200 || reads.load() < 1000; ++i) {
        projects->slot_setActiveProjectByRow(projects->rowFromProjectId(i % 2 ? light : heavy));
        theActiveProjectSnapshot.publish(ProjectListFieldSource::activeProjectValues(*projects));
        projects->select();
    }
    done.store(true);
    // Join comes before the source and the snapshot are taken away, as the sender uses them until
    // its last read. No check that can return early may stand between starting the thread and this
    // line: destroying a std::thread that can still be joined ends the program.
    sender.join();
    Argument::setProjectFieldSource(nullptr);
    theActiveProjectSnapshot.clear();
    // value(0) gives 0 for an empty list, so the message can be built even when nothing went
    // wrong.
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("read %1").arg(wrong.value(0))));
}

QTEST_MAIN(TestProjectModel)
#include "tst_project_model.moc"
