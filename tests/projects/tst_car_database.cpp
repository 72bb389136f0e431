// The online car database dialog against its stand-in peers: a MariaDB server
// started here on loopback with the two databases, and Python's http.server
// handing out the login reply. Also the translation of specifications into
// project fields, as one table of cases.
#include "CarDB.h"
#include "CarDBComboBox.h"
#include "DatabaseTestSupport.h"
#include "DialogAnswerer.h"
#include "LogCapture.h"
#include "RecordingAnswerer.h"
#include "TableEditor.h"

#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace DatabaseTest;

namespace {

// Drives the CarDB dialog from its login to the project fields it fills, and checks
// CarDB::parseSpecification directly against a table of cases. The two servers start once for all
// tests and the dialog finds them through environment variables, while the project database and
// the login reply are made anew for each test. A test hands openDialog a callback that works the
// dialog's widgets in place of a user and passes what it saw back through captured variables. The
// last test stops the database server, so tests that need it must run earlier.
int freePort()
{
    QTcpServer server;
    // Port 0 lets the system pick an unused one. The listener goes out of scope on return, which
    // frees the port for the process about to bind it.
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Both databases are built from this one schema. Motorcycles leave car_generation empty and put
// NULL into car_serie.id_car_generation.
const char* const kSchema = R"SQL(
CREATE TABLE car_make (id_car_make INT PRIMARY KEY, name VARCHAR(255));
CREATE TABLE car_model (id_car_model INT PRIMARY KEY, name VARCHAR(255), id_car_make INT);
CREATE TABLE car_generation (id_car_generation INT PRIMARY KEY, name VARCHAR(255), year_begin VARCHAR(10),
    year_end VARCHAR(10), id_car_model INT);
CREATE TABLE car_serie (id_car_serie INT PRIMARY KEY, name VARCHAR(255), id_car_model INT, id_car_generation INT);
CREATE TABLE car_trim (id_car_trim INT PRIMARY KEY, name VARCHAR(255), id_car_serie INT);
CREATE TABLE car_specification (id_car_specification INT PRIMARY KEY, name VARCHAR(255));
CREATE TABLE car_specification_value (id_car_specification INT, value VARCHAR(255), unit VARCHAR(64), id_car_trim INT);
)SQL";

// Generation 101 has no end year, to test the open range in its label. Trim 5000 carries four
// values, one of them a speed range that yields no project field. Specification 34 also exists in
// kMotos under another name, which tests the merging of names.
const char* const kCars = R"SQL(
INSERT INTO car_make VALUES (1, 'Volkswagen'), (2, 'Skoda');
INSERT INTO car_model VALUES (10, 'Golf', 1), (11, 'Polo', 1), (20, 'Octavia', 2);
INSERT INTO car_generation VALUES (100, 'Mk3', '2010', '2015', 10), (101, 'Mk4', '2015', NULL, 10);
INSERT INTO car_serie VALUES (1000, 'Hatchback', 10, 101), (1001, 'Estate', 10, 101), (1002, 'Old', 10, 100);
INSERT INTO car_trim VALUES (5000, '1.6 (90 hp)', 1000), (5001, '2.0 (150 hp)', 1000);
INSERT INTO car_specification VALUES (34, 'Curb weight'), (14, 'Engine power'), (12, 'Fuel'), (15, 'Power speed');
INSERT INTO car_specification_value VALUES (34, '1250', 'kg', 5000), (14, '90', 'hp', 5000),
    (12, 'Gasoline', '', 5000), (15, 'from 5000 to 6000', 'rpm', 5000), (34, 'n/a', 'kg', 5001);
)SQL";

// The series hangs directly on the model, with no generation between them. Specification 34 has a
// name here but no value, as it serves only the check of which name wins.
const char* const kMotos = R"SQL(
INSERT INTO car_make VALUES (7, 'Honda');
INSERT INTO car_model VALUES (70, 'CB500', 7);
INSERT INTO car_serie VALUES (700, 'F', 70, NULL);
INSERT INTO car_trim VALUES (7000, 'ABS', 700);
INSERT INTO car_specification VALUES (1541, 'Weight'), (1029, 'Bore x stroke'), (34, 'Motorcycle name wins');
INSERT INTO car_specification_value VALUES (1541, '190', 'kg', 7000), (1029, '67.0x66.8', 'mm', 7000);
)SQL";

} // namespace

// Qt Test runs the private slots in the order they are declared, with init and cleanup around each
// test and each data row. The servers and the answerer live for the whole class; connection,
// models and editor are replaced for each test.
class TestCarDatabase : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void specificationRules_data();
    void specificationRules();
    void comboBoxIgnoresCursorKeys();
    void carCascadeAndApply();
    void rememberedTypeLoadsItsMakes();
    void motorcycleHasNoGeneration();
    void failuresReportTheirTexts_data();
    void failuresReportTheirTexts();
    // Must stay the last test: it stops MariaDB, and nothing starts it again.
    void closingDuringLoginAbortsIt();

private:
    // The boxes shown, without the dialog itself.
    QStringList boxes() const;
    bool sql(const QString& script, QString* error = nullptr);
    void writeLogin(const QByteArray& reply);
    // Opens the dialog; `drive` runs once it is shown (the dialog is waiting for answers).
    void openDialog(const std::function<int(CarDB*)>& drive);
    void stopMariaDb();

    // Holds the server's data and socket, the web folder and the project database. It is declared
    // before the processes, so it is destroyed, and its folder removed, after them.
    QTemporaryDir dir;
    QProcess mariadb;
    QProcess http;
    int mysqlPort = 0;
    int httpPort = 0;
    // Connection, models and editor build on one another in this order and are torn down in
    // reverse.
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Models> models;
    std::unique_ptr<TableEditor> editor;
    RecordingAnswerer answerer;
    int projectRow = -1;
};

// Feeds the script to the command line client over the server's Unix socket, as root. The socket
// login chosen at installation needs no password but requires the tests to run as the system's
// root user. `error` stays untouched when the client does not start.
bool TestCarDatabase::sql(const QString& script, QString* error)
{
    QProcess client;
    client.start(QStringLiteral("mariadb"), {QStringLiteral("--no-defaults"),
                                             QStringLiteral("--socket=") + dir.filePath(QStringLiteral("mysql.sock")),
                                             QStringLiteral("-uroot")});
    if (!client.waitForStarted(5000))
        return false;
    client.write(script.toUtf8());
    // End of input is what makes the client finish; without it the client would wait for more
    // statements until the time-out below.
    client.closeWriteChannel();
    client.waitForFinished(30000);
    if (error)
        *error = QString::fromUtf8(client.readAllStandardError());
    return client.exitStatus() == QProcess::NormalExit && client.exitCode() == 0;
}

// The order matters: the data directory must exist before the server starts, the server must
// answer before the databases are created, and both ports must be known before the environment
// variables are set. A failed check here makes Qt Test skip all the tests.
void TestCarDatabase::initTestCase()
{
    initProgramState();
    QVERIFY(dir.isValid());
    const QString data = dir.filePath(QStringLiteral("data"));
    QProcess install;
    // --no-defaults keeps the option files of the machine out, here as well as for the server and
    // the client.
    install.start(QStringLiteral("mariadb-install-db"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data, QStringLiteral("--user=root"),
                   QStringLiteral("--auth-root-authentication-method=socket"), QStringLiteral("--skip-test-db")});
    QVERIFY2(install.waitForFinished(120000) && install.exitCode() == 0,
             qPrintable(QStringLiteral("mariadb-install-db failed: ") + QString::fromLocal8Bit(install.readAll())));
    mysqlPort = freePort();
    mariadb.setProcessChannelMode(QProcess::MergedChannels);
    mariadb.start(QStringLiteral("/usr/sbin/mariadbd"),
                  {QStringLiteral("--no-defaults"), QStringLiteral("--datadir=") + data,
                   QStringLiteral("--socket=") + dir.filePath(QStringLiteral("mysql.sock")),
                   QStringLiteral("--port=%1").arg(mysqlPort), QStringLiteral("--bind-address=127.0.0.1"),
                   QStringLiteral("--user=root"), QStringLiteral("--skip-name-resolve"),
                   QStringLiteral("--pid-file=") + dir.filePath(QStringLiteral("mysql.pid"))});
    QVERIFY2(mariadb.waitForStarted(10000), "mariadbd did not start");
    // waitForStarted only tells that the process exists. The server accepts connections some time
    // later, so a trivial query is repeated for up to 60 seconds.
    QVERIFY2(QTest::qWaitFor([this] { return sql(QStringLiteral("SELECT 1;")); }, 60000),
             qPrintable(QStringLiteral("mariadbd is not answering: ") + QString::fromLocal8Bit(mariadb.readAll())));
    QString error;
    const QString setup = QStringLiteral("CREATE DATABASE cars; CREATE DATABASE motos;\n"
                                         "CREATE USER 'zembo'@'127.0.0.1' IDENTIFIED BY 's3cret';\n"
                                         "GRANT SELECT ON cars.* TO 'zembo'@'127.0.0.1';\n"
                                         "GRANT SELECT ON motos.* TO 'zembo'@'127.0.0.1';\n"
                                         "USE cars;\n")
        + QString::fromLatin1(kSchema) + QString::fromLatin1(kCars) + QStringLiteral("USE motos;\n")
        + QString::fromLatin1(kSchema) + QString::fromLatin1(kMotos);
    QVERIFY2(sql(setup, &error), qPrintable(error));

    QDir(dir.path()).mkpath(QStringLiteral("web"));
    // http.server hands out files as they are, so the index.php from writeLogin comes back as
    // plain text and is not run as a script.
    http.setWorkingDirectory(dir.filePath(QStringLiteral("web")));
    httpPort = freePort();
    http.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("http.server"),
                                                    QString::number(httpPort), QStringLiteral("--bind"),
                                                    QStringLiteral("127.0.0.1")});
    QVERIFY2(http.waitForStarted(10000), "http.server did not start");
    QTcpSocket probe;
    QVERIFY2(QTest::qWaitFor(
                 [&probe, this] {
                     probe.connectToHost(QHostAddress::LocalHost, quint16(httpPort));
                     const bool up = probe.waitForConnected(200);
                     // Drops the connection or the failed attempt, so that the same socket can
                     // connect again on the next try.
                     probe.abort();
                     return up;
                 },
                 20000),
             "http.server is not answering");
    qputenv("ZEMBO_CARDB_BASE_URL", QStringLiteral("http://127.0.0.1:%1/").arg(httpPort).toUtf8());
    qputenv("ZEMBO_CARDB_MYSQL_PORT", QByteArray::number(mysqlPort));
    DialogAnswerer::install(&answerer);
}

// Called by the last test and again by cleanupTestCase; the state check turns the second call into
// nothing. The server gets 30 seconds for an orderly shutdown before it is killed.
void TestCarDatabase::stopMariaDb()
{
    if (mariadb.state() != QProcess::NotRunning) {
        mariadb.terminate();
        if (!mariadb.waitForFinished(30000))
            mariadb.kill();
        mariadb.waitForFinished(5000);
    }
}

void TestCarDatabase::cleanupTestCase()
{
    DialogAnswerer::install(nullptr);
    stopMariaDb();
    http.terminate();
    http.waitForFinished(5000);
}

// Gives each test one fresh project row with the editor set on it, and restores the valid login
// reply that a failure case may have overwritten.
void TestCarDatabase::init()
{
    connection = std::make_unique<Connection>(dir.filePath(QStringLiteral("projects.db")));
    models = std::make_unique<Models>(*connection);
    models->projects->action_new();
    projectRow = models->projects->rowCount() - 1;
    editor = std::make_unique<TableEditor>();
    editor->setModel(models->projects.get());
    editor->slot_setRow(projectRow);
    // One item per line: user, password, car database, motorcycle database.
    writeLogin("zembo\ns3cret\ncars\nmotos\n");
    // Clears what earlier tests recorded, so that boxes() speaks for the current test alone.
    answerer.shown.clear();
}

// Goes from user to used: the editor holds the model and the models hold the connection. The file
// is removed once the connection is gone, so the next init starts from an empty database.
void TestCarDatabase::cleanup()
{
    editor.reset();
    models.reset();
    connection.reset();
    QFile::remove(dir.filePath(QStringLiteral("projects.db")));
}

QStringList TestCarDatabase::boxes() const
{
    QStringList texts;
    for (const RecordingAnswerer::Shown& shown : answerer.shown) {
        // The answerer records the CarDB dialog too, so it is left out by class name and an empty
        // list means that no message box appeared.
        if (shown.className != QStringLiteral("CarDB"))
            texts.append(shown.text);
    }
    return texts;
}

// Opening with WriteOnly truncates the file, so a short reply keeps no rest of a longer one. The
// file is closed on return, before a dialog asks for it.
void TestCarDatabase::writeLogin(const QByteArray& reply)
{
    QFile file(dir.filePath(QStringLiteral("web/index.php")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(reply);
}

// The constructor of CarDB runs the dialog through the answerer, so `drive` has finished when the
// object exists. Its return value becomes the answer to the dialog. Results must leave through
// captured variables, as the dialog is destroyed on return.
void TestCarDatabase::openDialog(const std::function<int(CarDB*)>& drive)
{
    answerer.respond = [drive](QDialog* dialog) {
        if (auto* car = qobject_cast<CarDB*>(dialog))
            return drive(car);
        // Other dialogs, such as a message box, are answered with 0.
        return 0;
    };
    CarDB dialog(editor.get(), nullptr);
    // The callback refers to locals of the calling test and must not outlive this call.
    answerer.respond = nullptr;
}

// Each row feeds one specification to the parser and names one field to look at. Expected values
// are in SI units, while the texts use those of the database.
void TestCarDatabase::specificationRules_data()
{
    QTest::addColumn<bool>("motorcycle");
    QTest::addColumn<int>("specification");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("field");
    // NaN: the field is not set.
    QTest::addColumn<double>("expected");
    const double none = std::nan("");
    // Revolutions per minute to radians per second: 5500 becomes about 575.96.
    const double rpm = 2.0 * M_PI / 60.0;
    QTest::newRow("mass") << false << 34 << "1250" << int(ProjectListFields::mass) << 1250.0;
    QTest::newRow("mass no number") << false << 34 << "n/a" << int(ProjectListFields::mass) << none;
    // A range has no single number, so the field stays unset instead of taking one of its ends.
    QTest::newRow("speed range") << false << 15 << "from 5000 to 6000" << int(ProjectListFields::stockEnginePowerRPM) << none;
    QTest::newRow("speed") << false << 15 << "5500" << int(ProjectListFields::stockEnginePowerRPM) << 5500 * rpm;
    // 90 PS * 735.499 = 66194.91 W.
    QTest::newRow("power PS") << false << 14 << "90" << int(ProjectListFields::stockEnginePower) << 90 * 735.499;
    QTest::newRow("track mm") << false << 9 << "1540" << int(ProjectListFields::frontTrack) << 1.54;
    // Cubic centimetres to cubic metres: 1598 becomes 0.001598.
    QTest::newRow("displacement") << false << 13 << "1598" << int(ProjectListFields::displacement) << 1598e-6;
    // The lower-case word sets nothing, whereas the capitalised one in kCars is read as fuel type
    // 0.
    QTest::newRow("fuel lower case") << false << 12 << "gasoline" << int(ProjectListFields::engineFuelType) << none;
    QTest::newRow("fuel diesel hybrid") << false << 12 << "Diesel, Hybrid" << int(ProjectListFields::engineFuelType) << 3.0;
    QTest::newRow("drive awd") << false << 27 << "full" << int(ProjectListFields::driveWheels) << 2.0;
    QTest::newRow("boost") << false << 46 << "Turbine + compressor" << int(ProjectListFields::engineBoostType) << 3.0;
    QTest::newRow("cvt") << false << 24 << "Continuously variable transmission (CVT)" << int(ProjectListFields::gearboxType) << 2.0;
    // Millimetres around the "x": the second number is the stroke, 52.0 becoming 0.052 m. A single
    // number is the bore alone and leaves the stroke unset, as the next two rows check.
    QTest::newRow("bore stroke") << true << 1029 << "54.0x52.0" << int(ProjectListFields::pistonStroke) << 0.052;
    QTest::newRow("bore only") << true << 1029 << "54.0" << int(ProjectListFields::cylinderBore) << 0.054;
    QTest::newRow("no stroke") << true << 1029 << "54.0" << int(ProjectListFields::pistonStroke) << none;
    // One text can fill two fields: "6-speed" gives 6 gears and gearbox type 0.
    QTest::newRow("6-speed gears") << true << 998 << "6-speed" << int(ProjectListFields::gearCount) << 6.0;
    QTest::newRow("6-speed gearbox") << true << 998 << "6-speed" << int(ProjectListFields::gearboxType) << 0.0;
    // CVT takes precedence over the word automatic, giving 2 and not 1, and no gear count is made
    // up for it.
    QTest::newRow("cvt automatic") << true << 998 << "CVT automatic" << int(ProjectListFields::gearboxType) << 2.0;
    QTest::newRow("cvt no gears") << true << 998 << "CVT automatic" << int(ProjectListFields::gearCount) << none;
    QTest::newRow("automatic") << true << 998 << "Automatic" << int(ProjectListFields::gearboxType) << 1.0;
    // Zero power counts as unknown and takes the speed with it, so 9000 is not stored either.
    QTest::newRow("power 0") << true << 996 << "0/9000" << int(ProjectListFields::stockEnginePower) << none;
    QTest::newRow("power 0 speed") << true << 996 << "0/9000" << int(ProjectListFields::stockEnginePowerRPM) << none;
    // The part after the slash is the speed: 8500 becomes about 890.12 rad/s.
    QTest::newRow("power speed") << true << 996 << "47/8500" << int(ProjectListFields::stockEnginePowerRPM) << 8500 * rpm;
    QTest::newRow("torque") << true << 1021 << "43/7000" << int(ProjectListFields::stockEngineTorque) << 43.0;
    QTest::newRow("compression") << true << 1031 << "11.5:1" << int(ProjectListFields::compressionRatio) << 11.5;
    // Nothing stands before the colon, so no ratio is set; the 1 after it must not be taken for
    // one.
    QTest::newRow("compression empty") << true << 1031 << ":1" << int(ProjectListFields::compressionRatio) << none;
}

// The vehicle type and the series must come out right in every row, whatever the specification
// holds.
void TestCarDatabase::specificationRules()
{
    QFETCH(bool, motorcycle);
    QFETCH(int, specification);
    QFETCH(QString, text);
    QFETCH(int, field);
    QFETCH(double, expected);
    const auto parsed = CarDB::parseSpecification(motorcycle, QStringLiteral("Make"), QStringLiteral("Model"),
                                                  motorcycle ? QString() : QStringLiteral("Gen"),
                                                  QStringLiteral("Series"), QStringLiteral("Trim"),
                                                  {{specification, text}});
    const auto key = static_cast<ProjectListFieldId>(field);
    // NaN equals nothing, itself included, so it is tested with isnan. The key must then be
    // absent; a stored zero would fail.
    if (std::isnan(expected)) {
        QVERIFY2(!parsed.contains(key), qPrintable(parsed.value(key).toString()));
    } else {
        QVERIFY(parsed.contains(key));
        QVERIFY2(qAbs(parsed.value(key).toDouble() - expected) < 1e-9, qPrintable(parsed.value(key).toString()));
    }
    QCOMPARE(parsed.value(ProjectListFields::vehicleType).toInt(), motorcycle ? 3 : 1);
    // The series joins generation and series with a space. A motorcycle has an empty generation,
    // so its text keeps the leading space.
    QCOMPARE(parsed.value(ProjectListFields::series).toString(),
             motorcycle ? QStringLiteral(" Series") : QStringLiteral("Gen Series"));
}

// Starts on the middle one of three items, so there is room for a key to move the selection either
// way.
void TestCarDatabase::comboBoxIgnoresCursorKeys()
{
    CarDBComboBox box;
    box.addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    box.setCurrentIndex(1);
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageUp, Qt::Key_PageDown})
        QTest::keyClick(&box, key);
    QCOMPARE(box.currentIndex(), 1);
}

// Chooses from make down to trim, where each choice fills the next box, then applies first a
// single field and afterwards all of them.
void TestCarDatabase::carCascadeAndApply()
{
    LogCapture log;
    int result = -1;
    openDialog([&](CarDB* car) {
        // On a time-out `result` keeps its -1 and the comparison after the dialog fails.
        if (!QTest::qWaitFor([car] { return car->statusLabel->text() == QStringLiteral("Ready"); }, 15000))
            return int(QDialog::Rejected);
        // The motorcycle name of a shared id wins.
        [&] { QCOMPARE(car->specificationNames.value(34), QStringLiteral("Motorcycle name wins")); }();
        // Setting an index that is already current emits no change signal. Going through 0 makes
        // sure that 1 is a change, whatever type was remembered.
        car->vehicleTypeBox->setCurrentIndex(0);
        car->vehicleTypeBox->setCurrentIndex(1);
        // Three entries are the two makes plus one leading entry, so the real ones start at index
        // 1. A failing QCOMPARE executes a plain return, which does not fit a callback returning
        // int; the inner lambda takes it, and the callback runs on.
        [&] { QCOMPARE(car->makeBox->count(), 3); }();
        car->makeBox->setCurrentIndex(car->makeBox->findText(QStringLiteral("Volkswagen")));
        [&] { QCOMPARE(car->modelBox->count(), 3); }();
        car->modelBox->setCurrentIndex(car->modelBox->findText(QStringLiteral("Golf")));
        [&] {
            // The label puts the years before the name; a NULL end year leaves the place after the
            // dash blank.
            QCOMPARE(car->generationBox->itemText(1), QStringLiteral("[2010 - 2015] Mk3"));
            QCOMPARE(car->generationBox->itemText(2), QStringLiteral("[2015 - ] Mk4"));
        }();
        // Index 2 is generation 101, the one that owns the Hatchback series.
        car->generationBox->setCurrentIndex(2);
        car->seriesBox->setCurrentIndex(car->seriesBox->findText(QStringLiteral("Hatchback")));
        // The hp of the database name is shown as PS.
        [&] { QCOMPARE(car->trimBox->itemText(1), QStringLiteral("1.6 (90 PS)")); }();
        car->trimBox->setCurrentIndex(1);
        [&] {
            // All four values of trim 5000 are listed, although the speed range among them gives
            // no project field.
            QCOMPARE(car->specificationTable->rowCount(), 4);
            QCOMPARE(car->parsedSpecification.value(ProjectListFields::mass).toDouble(), 1250.0);
            QVERIFY(!car->parsedSpecification.contains(ProjectListFields::stockEnginePowerRPM));
            QCOMPARE(car->parsedSpecification.value(ProjectListFields::series).toString(),
                     QStringLiteral("[2015 - ] Mk4 Hatchback"));
        }();
        // One field, the dialog stays open.
        for (int row = 0; row < car->parsedTable->rowCount(); ++row) {
            // Column 2 holds the apply buttons. The fieldId property ties a button to its field,
            // so the search does not depend on the order of rows.
            auto* button = qobject_cast<QPushButton*>(car->parsedTable->cellWidget(row, 2));
            if (button && button->property("fieldId").toInt() == ProjectListFields::mass)
                button->click();
        }
        [&] {
            // Only the mass has reached the project: the brand is still empty, and result() is 0
            // because the dialog has not been accepted.
            QCOMPARE(models->projects->dataRawByRowAndId(projectRow, ProjectListFields::mass).toDouble(), 1250.0);
            QVERIFY(!models->projects->dataRawByRowAndId(projectRow, ProjectListFields::brand).isValid()
                    || models->projects->dataRawByRowAndId(projectRow, ProjectListFields::brand).toString().isEmpty());
            QCOMPARE(car->result(), 0);
        }();
        // A picture of the filled dialog when asked for (ZEMBO_SCREENSHOT_DIR).
        if (const QString shots = qEnvironmentVariable("ZEMBO_SCREENSHOT_DIR"); !shots.isEmpty()) {
            car->show();
            QTest::qWait(300);
            car->grab().save(QDir(shots).filePath(QStringLiteral("car-database.png")));
            car->hide();
        }
        // The button in the last row applies all the fields and accepts the dialog.
        auto* all = qobject_cast<QPushButton*>(car->parsedTable->cellWidget(car->parsedTable->rowCount() - 1, 2));
        if (all)
            all->click();
        result = car->result();
        return result;
    });
    QCOMPARE(result, int(QDialog::Accepted));
    ProjectListModel& projects = *models->projects;
    QCOMPARE(projects.dataRawByRowAndId(projectRow, ProjectListFields::brand).toString(), QStringLiteral("Volkswagen"));
    QCOMPARE(projects.dataRawByRowAndId(projectRow, ProjectListFields::trim).toString(), QStringLiteral("1.6 (90 PS)"));
    QVERIFY(qAbs(projects.dataRawByRowAndId(projectRow, ProjectListFields::stockEnginePower).toDouble() - 90 * 735.499)
            < 1e-6);
    QCOMPARE(projects.dataRawByRowAndId(projectRow, ProjectListFields::engineFuelType).toInt(), 0);
    QCOMPARE(projects.dataRawByRowAndId(projectRow, ProjectListFields::vehicleType).toInt(), 1);
    QVERIFY(boxes().isEmpty());
    // The login password must not turn up in any log message.
    for (const QString& line : log.messages())
        QVERIFY2(!line.contains(QStringLiteral("s3cret")), qPrintable(line));
}

// The first pass picks motorcycles, the second opens a new dialog and leaves the type alone. Two
// entries, the leading one and the single motorcycle make, show that the choice was kept; cars
// would give three.
void TestCarDatabase::rememberedTypeLoadsItsMakes()
{
    int makes = -1;
    for (int pass = 0; pass < 2; ++pass) {
        openDialog([&](CarDB* car) {
            if (!QTest::qWaitFor([car] { return car->statusLabel->text() == QStringLiteral("Ready"); }, 15000))
                return int(QDialog::Rejected);
            if (pass == 0)
                car->vehicleTypeBox->setCurrentIndex(2);
            makes = car->makeBox->count();
            return int(QDialog::Rejected);
        });
    }
    QCOMPARE(makes, 2);
}

// With a motorcycle the generation box is disabled and the series box is filled straight from the
// model. Index 1 is the first real entry in each box.
void TestCarDatabase::motorcycleHasNoGeneration()
{
    QString series;
    bool generationEnabled = true;
    openDialog([&](CarDB* car) {
        if (!QTest::qWaitFor([car] { return car->statusLabel->text() == QStringLiteral("Ready"); }, 15000))
            return int(QDialog::Rejected);
        car->vehicleTypeBox->setCurrentIndex(0);
        car->vehicleTypeBox->setCurrentIndex(2);
        car->makeBox->setCurrentIndex(1);
        car->modelBox->setCurrentIndex(1);
        generationEnabled = car->generationBox->isEnabled();
        car->seriesBox->setCurrentIndex(1);
        car->trimBox->setCurrentIndex(1);
        series = car->parsedSpecification.value(ProjectListFields::series).toString();
        // "67.0x66.8" in millimetres gives a stroke of 0.0668 m.
        const double stroke = car->parsedSpecification.value(ProjectListFields::pistonStroke).toDouble();
        return stroke == 0.0668 ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    QVERIFY(!generationEnabled);
    QCOMPARE(series, QStringLiteral(" F"));
}

// The rows fail at successive steps: reaching the service, reading its reply, opening the car
// database, opening the motorcycle database. An empty baseUrl keeps the server started in
// initTestCase.
void TestCarDatabase::failuresReportTheirTexts_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("baseUrl");
    QTest::addColumn<QString>("text");
    // Nobody listens on a port just released by freePort, so the request is refused. The reply
    // file is written but not fetched.
    QTest::newRow("no service") << QByteArray("a\nb\nc\nd\n") << QStringLiteral("http://127.0.0.1:%1/").arg(freePort())
                                << QStringLiteral("CarDB Error getting database access. Check your internet connection.");
    QTest::newRow("three lines") << QByteArray("zembo\ns3cret\ncars\n") << QString()
                                 << QStringLiteral("CarDB Error getting login data");
    // The first four lines are a valid login, so it is the 100000 extra bytes that must make the
    // dialog refuse the reply.
    QTest::newRow("oversized reply") << QByteArray("zembo\ns3cret\ncars\nmotos\n") + QByteArray(100000, 'x')
                                     << QString() << QStringLiteral("CarDB Error getting login data");
    QTest::newRow("wrong password") << QByteArray("zembo\nwrong\ncars\nmotos\n") << QString()
                                    << QStringLiteral("CarDB Can't open connection to car database");
    // The car database opens with this login; the failure comes from the second connection, and
    // the text has to name it.
    QTest::newRow("no motorcycle database") << QByteArray("zembo\ns3cret\ncars\nnone\n") << QString()
                                            << QStringLiteral("CarDB Can't open connection to motorcycle database");
}

void TestCarDatabase::failuresReportTheirTexts()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, baseUrl);
    QFETCH(QString, text);
    writeLogin(reply);
    // The address is put back before the first check, as a failing QVERIFY returns at once and
    // would leave the wrong one to later tests.
    const QByteArray saved = qgetenv("ZEMBO_CARDB_BASE_URL");
    if (!baseUrl.isEmpty())
        qputenv("ZEMBO_CARDB_BASE_URL", baseUrl.toUtf8());
    LogCapture log;
    int result = -1;
    StepOutcome outcome;
    // The outcome counts as done() until a step fails, so the wait ends with the failure. Without
    // one it runs its 20 seconds and isError() below is false.
    openDialog([&](CarDB* car) {
        (void)QTest::qWaitFor([car] { return !car->outcome().done(); }, 20000);
        // Copied here because the dialog no longer exists once openDialog returns.
        outcome = car->outcome();
        result = car->result();
        return result;
    });
    qputenv("ZEMBO_CARDB_BASE_URL", saved);
    // The dialog ends on the failure and hands it to its caller: no box over it.
    QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join(QLatin1Char('|'))));
    QVERIFY(outcome.isError());
    QCOMPARE(outcome.text, text);
    QCOMPARE(result, int(QDialog::Rejected));
    for (const QString& line : log.messages())
        QVERIFY2(!line.contains(QStringLiteral("wrong")) && !line.contains(QStringLiteral("s3cret")), qPrintable(line));
}

void TestCarDatabase::closingDuringLoginAbortsIt()
{
    // Answered at once, without waiting for "Ready". The half second afterwards gives a late reply
    // the chance to arrive, and it must not raise a box.
    openDialog([](CarDB*) { return int(QDialog::Rejected); });
    QTest::qWait(500);
    QVERIFY(boxes().isEmpty());

    // Last: the server stops; the dialog says so within its time-outs.
    stopMariaDb();
    int result = -1;
    StepOutcome outcome;
    // The web server still hands out a valid login, so the dialog gets as far as the car database,
    // the first one it opens, and fails there.
    openDialog([&](CarDB* car) {
        (void)QTest::qWaitFor([car] { return !car->outcome().done(); }, 30000);
        outcome = car->outcome();
        result = car->result();
        return result;
    });
    QVERIFY(boxes().isEmpty());
    QCOMPARE(outcome.text, QStringLiteral("CarDB Can't open connection to car database"));
    QCOMPARE(result, int(QDialog::Rejected));
}

// Supplies main() with the application object the widgets need. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestCarDatabase)
#include "tst_car_database.moc"
