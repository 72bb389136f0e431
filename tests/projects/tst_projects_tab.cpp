// The PROJECTS tab and its pages: locking of old projects, the estimates of
// the project form, calculators plugged in from above, the project picture
// with the camera, the project settings page and the power-correction sources.
#include "CameraThread.h"
#include "ChannelId.h"
#include "Channels.h"
#include "DatabaseTestSupport.h"
#include "DatabaseTools.h"
#include "DelayedLineEdit.h"
#include "DialogAnswerer.h"
#include "ImageLabel.h"
#include "MySQLTableView.h"
#include "MySettings.h"
#include "PowerCorrectionSetup.h"
#include "ProjectPictureWidget.h"
#include "ProjectSettings.h"
#include "Projects.h"
#include "RecordingAnswerer.h"
#include "RecordingCommandRunner.h"
#include "RunChannel.h"
#include "SafeSpinBox.h"
#include "SettingsFixture.h"
#include "SpinBoxWithUnit.h"
#include "SqlModelConfigurator.h"
#include "TableEditor.h"

#include <QCheckBox>
#include <QDateTime>
#include <QImage>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <cmath>

using namespace DatabaseTest;

class TestProjectsTab : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // The controller thread logs until it is stopped: stop it while the
    // test log still exists.
    void cleanupTestCase() { settings.reset(); }
    void init();
    void cleanup();
    void oldProjectsAreLocked();
    void newProjectIsTheOnlySelection();
    void activationStampsLastAccess();
    void startShowsTheActiveProjectsRuns();
    void engineInertiaEstimates();
    void lossFactorFromEfficiencyAndGearbox();
    void calculatorsRegisteredFromAbove();
    void projectPicture();
    void webcamCountsDown();
    void projectSettingsPages();
    void repackButtonTellsAndAsksAroundTheStep_data();
    void repackButtonTellsAndAsksAroundTheStep();
    void ambientSourcesWithCalibration();
    void columnsHideAndRestoreFromTheMenu();
    void typingIsNeverOverwritten();
    void switchingProjectKeepsThePendingEdit();

private:
    int addProject(qint64 lastAccess);
    // What the database file holds, read by the sqlite3 command line.
    QString stored(int id, const QString& key) const
    {
        // The key goes into the statement as plain SQL, so an expression such as printf('%.1f',
        // mass) works as well as a column name. The id is filled in by a second arg(), so a key
        // must not contain a percent sign directly followed by a digit. NULL and an empty text
        // both come back as an empty string.
        return sqlite3(connection->path, QStringLiteral("select %1 from projects2 where id=%2;\n").arg(key).arg(id))
            .trimmed();
    }
    template <typename Editor>
    Editor* editorOf(int field) const
    {
        // Gives null when the field's editor is of another class, so a caller that is unsure of
        // the type checks the pointer before typing into it.
        return qobject_cast<Editor*>(projects->projectEditor->editorForField(field));
    }

    // Declared first and so destroyed last: the directory with the database files is removed after
    // the connection and the models are gone.
    QTemporaryDir dir;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Models> models;
    std::unique_ptr<QWidget> window;
    // This pointer and the two check boxes below belong to window and dangle once cleanup() has
    // reset it.
    Projects* projects = nullptr;
    QCheckBox* gearboxOption = nullptr;
    QCheckBox* engineOption = nullptr;
    RecordingAnswerer answerer;
    // Counts up with every init(), so each test function and each data row gets its own file name
    // (t1.db, t2.db and so on) and starts without projects.
    int databaseNumber = 0;
};

void TestProjectsTab::initTestCase()
{
    SettingsFixture::prepareProcess();
    initProgramState();
    settings = std::make_unique<SettingsFixture>(3);
    // A failed check here makes Qt Test skip all the test functions, so none of them runs without
    // settings.
    QVERIFY(settings->start());
    DialogAnswerer::install(&answerer);
    // One camera thread serves the whole run. Its test frame and request counter carry over from
    // test to test, so tests set the frame themselves and compare counter differences.
    theCameraThread = new CameraThread(this);
}

void TestProjectsTab::init()
{
    connection = std::make_unique<Connection>(dir.filePath(QStringLiteral("t%1.db").arg(++databaseNumber)));
    models = std::make_unique<Models>(*connection);
    window = std::make_unique<QWidget>();
    gearboxOption = new QCheckBox(window.get());
    // Projects is handed no pointer to this option. The object name and the shared window are all
    // that tie the two together, so the name must match exactly.
    gearboxOption->setObjectName(QStringLiteral("checkBox_settings_updateDTLossFactorOnGearboxChange"));
    engineOption = new QCheckBox(window.get());
    engineOption->setObjectName(QStringLiteral("checkBox_settings_updateEngineInertiaOnDisplacementChange"));
    projects = new Projects(window.get());
    // Gives the tab its models directly, which stands in for the delayed stage that
    // startShowsTheActiveProjectsRuns() goes through.
    projects->setModels(models->projects.get(), models->runs.get());
    // Clears what an earlier test left in the answerer: recorded boxes, a respond function and the
    // result. Its files, menus and menuChoice are not reset here, so a test that depends on them
    // sets or clears them itself.
    answerer.shown.clear();
    answerer.respond = nullptr;
    answerer.result = QDialog::Accepted;
}

void TestProjectsTab::cleanup()
{
    // The widgets go first because they hold pointers to the models, and the models go before the
    // connection they were built on.
    window.reset();
    models.reset();
    connection.reset();
}

int TestProjectsTab::addProject(qint64 lastAccess)
{
    ProjectListModel& model = *models->projects;
    // Creating a project also selects and displays it in the tab, so after several calls the last
    // one added is showing. The return value is a row, not the database id.
    const int row = model.action_new();
    model.setDataRawByRowAndId(row, ProjectListFields::lastAccessTimestamp, lastAccess);
    return row;
}

void TestProjectsTab::oldProjectsAreLocked()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // The two calls bracket the limit: 24 h 59 min (89940 s) is still open, while exactly 25 h
    // (90000 s) is already locked. Passing now in keeps the result independent of the clock.
    QVERIFY(!Projects::isLocked(now - (24 * 3600 + 59 * 60), now));
    QVERIFY(Projects::isLocked(now - 25 * 3600, now));

    const int fresh = addProject(now - (24 * 3600 + 59 * 60));
    projects->slot_setDisplayedRow(fresh);
    QVERIFY(projects->pushButton_fillFromDatabase->isEnabled());
    QVERIFY(projects->pushButton_activateProject->isEnabled());
    // isHidden() reads the button's own state. isVisible() would be false for every button here,
    // because the window is never shown in this test.
    QVERIFY(projects->pushButton_unlock->isHidden());

    const int old = addProject(now - 25 * 3600);
    projects->slot_setDisplayedRow(old);
    QVERIFY(!projects->pushButton_fillFromDatabase->isEnabled());
    QVERIFY(!projects->pushButton_activateProject->isEnabled());
    QVERIFY(!projects->pushButton_unlock->isHidden());
    // Locking disables buttons but does not keep the project from being displayed: the editor
    // still moves to its row.
    QCOMPARE(projects->projectEditor->currentRow(), old);
    projects->pushButton_unlock->click();
    QVERIFY(projects->pushButton_fillFromDatabase->isEnabled());
    QVERIFY(projects->pushButton_unlock->isHidden());
    // Unlocking works by stamping the last access with the current time, so the project stays open
    // when it is displayed again. The check is "at least now" because a second may have passed
    // since now was read.
    QVERIFY(models->projects->dataRawByRowAndId(old, ProjectListFields::lastAccessTimestamp).toLongLong() >= now);

    // Row -1 means no project: the activate button and the runs table are disabled, and the runs
    // model is left with project id -1.
    projects->slot_setDisplayedRow(-1);
    QVERIFY(!projects->pushButton_activateProject->isEnabled());
    QVERIFY(!projects->myTableView_runs->isEnabled());
    QCOMPARE(models->runs->currentProjectId, -1);
}

void TestProjectsTab::newProjectIsTheOnlySelection()
{
    ProjectListModel& model = *models->projects;
    addProject(QDateTime::currentSecsSinceEpoch());
    // Starts from a selected old row, so the test would notice if the new row were added to the
    // selection instead of replacing it.
    projects->tableView_projects->selectRow(0);
    QCOMPARE(projects->displayedRow, 0);
    const int row = model.action_new();
    QCOMPARE(row, model.rowCount() - 1);
    QCOMPARE(projects->tableView_projects->selectedRows(), QList<int>{row});
    QCOMPARE(projects->displayedRow, row);
    QCOMPARE(projects->projectEditor->currentRow(), row);
    // Creating a project also brings its form to the front, which is page 1 of the tab widget.
    QCOMPARE(projects->tabWidget->currentIndex(), 1);
    // Selecting and displaying a new project does not activate it; the active id is still -1.
    QCOMPARE(model.activeProjectId, -1);
}

void TestProjectsTab::activationStampsLastAccess()
{
    // Both ways an operator activates a project count as an access: the
    // activate button and a double click on its row.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // 10 h is below the lock limit, so the activate button is enabled and click() has an effect.
    // The second project at 30 h is locked and its button disabled, which leaves the double click
    // as the way in.
    const int first = addProject(now - 10 * 3600);
    const int second = addProject(now - 30 * 3600);
    ProjectListModel& model = *models->projects;
    projects->slot_setDisplayedRow(first);
    projects->pushButton_activateProject->click();
    QCOMPARE(model.activeProjectRow, first);
    QVERIFY(model.dataRawByRowAndId(first, ProjectListFields::lastAccessTimestamp).toLongLong() >= now);

    // A locked project activated by a double click is in use again.
    Q_EMIT projects->tableView_projects->signal_doubleClicked(second);
    QCOMPARE(model.activeProjectRow, second);
    QVERIFY(model.dataRawByRowAndId(second, ProjectListFields::lastAccessTimestamp).toLongLong() >= now);
    // Displays the row again so that the unlock button is worked out from the new timestamp.
    projects->slot_setDisplayedRow(second);
    QVERIFY(projects->pushButton_unlock->isHidden());
}

void TestProjectsTab::startShowsTheActiveProjectsRuns()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    addProject(now);
    // The wanted project is in the middle and the one added after it is left selected. A tab that
    // picked the first, the last or the current row would therefore fail.
    const int row = addProject(now);
    addProject(now);
    const int id = models->projects->dataRawByRowAndId(row, ProjectListFields::id).toInt();
    auto* option = new QCheckBox(window.get());
    option->setObjectName(QStringLiteral("checkBox_settings_activateLastProject"));
    option->setChecked(true);
    // The setting holds the database id, not the row, so the tab has to find the row belonging to
    // it.
    theSettings.setValue(QStringLiteral("UISettings/lastProjectId"), id);

    // The program's start: a fresh tab gets its models in the delayed stage.
    auto* started = new Projects(window.get());
    // setModels() is not called on this tab. delayedInit() has to obtain the models and restore
    // the project, and both show in the shared models checked next.
    started->delayedInit();
    QCOMPARE(models->projects->activeProjectId, id);
    QCOMPARE(started->displayedRow, row);
    QCOMPARE(started->tableView_projects->selectedRows(), QList<int>{row});
    QCOMPARE(models->runs->currentProjectId, id);
    QVERIFY(started->myTableView_runs->isEnabled());
    // Optional screenshot, taken when the environment variable names a directory. The wait lets
    // layout and painting finish before grab(); no check depends on it.
    if (qEnvironmentVariableIsSet("ZEMBO_SHOT_DIR")) {
        window->resize(1280, 800);
        started->resize(1280, 800);
        window->show();
        QTest::qWait(300);
        started->grab().save(qEnvironmentVariable("ZEMBO_SHOT_DIR") + QStringLiteral("/projects_at_start.png"));
    }
    // theSettings is shared by the whole run, so the id is taken out again before another test's
    // database sees it.
    theSettings.remove(QStringLiteral("UISettings/lastProjectId"));
}

void TestProjectsTab::engineInertiaEstimates()
{
    QString error;
    // Displacement is passed at a thousandth of the number used in the formula: 0.002 becomes 2.0,
    // so the first case gives 0.007 * 2 * 8 * 2^0.37, about 0.1447. Fuel 2 multiplies that by 1.2.
    // The third case needs double(0.2f): a plain 0.2 would shift the result by about 1.3e-11, more
    // than the 1e-12 tolerance. Configuration 5 is refused by itself in the last case, but
    // together with cycle 2 it is the cycle's message that is reported.
    const struct {
        int vehicle, cycle, cylinders;
        double displacement;
        int fuel, configuration;
        double expected; // NaN: refused with `message`
        const char* message;
    } cases[] = {
        {1, 1, 4, 0.002, 0, 0, 0.007 * 2 * 8 * std::pow(2.0, 0.37), nullptr},
        {1, 1, 4, 0.002, 2, 0, 1.2 * 0.007 * 2 * 8 * std::pow(2.0, 0.37), nullptr},
        {3, 0, 1, 0.000125, 0, 0, double(0.2f) * 0.007 * 1 * 5 * 0.125, nullptr},
        {3, 0, 1, 0.000125, 7, 0, NAN, "Electric engine is not supported for inertia estimation"},
        {1, 2, 2, 0.0013, 0, 5, NAN, "This engine cycle is not supported for inertia estimation"},
        {1, 1, 2, 0.0013, 0, 5, NAN, "This engine configuration is not supported for inertia estimation"},
    };
    for (const auto& c : cases) {
        // Without this a message from the previous case could satisfy the comparison for the next
        // one.
        error.clear();
        const std::optional<double> inertia =
            Projects::estimateEngineInertia(vehicleTypeFromStored(c.vehicle), engineCycleFromStored(c.cycle), c.cylinders,
                                            c.displacement, fuelTypeFromStored(c.fuel),
                                            engineConfigurationFromStored(c.configuration), &error);
        // The message decides the branch. The NaN in refused cases is never compared, as a
        // comparison with NaN would always fail.
        if (c.message) {
            QVERIFY(!inertia);
            QCOMPARE(error, QString::fromLatin1(c.message));
        } else {
            QVERIFY(inertia);
            // 17 significant digits are enough to tell any two doubles apart in the failure text.
            QVERIFY2(qAbs(*inertia - c.expected) < 1e-12, qPrintable(QString::number(*inertia, 'g', 17)));
        }
    }
    // The first case again through the named enum values, and with a null error pointer, which the
    // function has to accept.
    QVERIFY(qAbs(*Projects::estimateEngineInertia(VehicleType::car, EngineCycle::fourStroke, 4, 0.002, FuelType::gasoline,
                                                  EngineConfiguration::straight, nullptr)
                 - 0.145)
            < 0.001);

    // Through the form: an engine edit with the option on writes the estimate.
    ProjectListModel& model = *models->projects;
    const int row = addProject(QDateTime::currentSecsSinceEpoch());
    projects->slot_setDisplayedRow(row);
    engineOption->setChecked(true);
    // The estimate needs both values, so it is checked after the second write. Vehicle type,
    // cycle, fuel and configuration stay as action_new() left them, and these have to lead to the
    // same 0.145 as above.
    model.setDataRawByRowAndId(row, ProjectListFields::cylinderCount, 4);
    model.setDataRawByRowAndId(row, ProjectListFields::displacement, 0.002);
    QVERIFY(qAbs(model.dataRawByRowAndId(row, ProjectListFields::engineInertia).toDouble() - 0.145) < 0.001);
    // A refusal writes nothing and says why.
    model.setDataRawByRowAndId(row, ProjectListFields::engineFuelType, 7);
    QCOMPARE(answerer.shown.last().text, QStringLiteral("Electric engine is not supported for inertia estimation"));
    QVERIFY(qAbs(model.dataRawByRowAndId(row, ProjectListFields::engineInertia).toDouble() - 0.145) < 0.001);
}

void TestProjectsTab::lossFactorFromEfficiencyAndGearbox()
{
    ProjectListModel& model = *models->projects;
    const int row = addProject(QDateTime::currentSecsSinceEpoch());
    projects->slot_setDisplayedRow(row);
    // Loss factor and efficiency are related by efficiency = 1 / (1 + loss). A loss of 0.25 gives
    // 1 / 1.25 = 0.8, hence the proposed 80 %. The answer 90 % gives 1 / 0.9 - 1 = 0.1111.
    model.setDataRawByRowAndId(row, ProjectListFields::lossFromLoadFactor, 0.25);
    double proposed = -1;
    double answer = 90.0;
    // The lambda refers to local variables and stays installed when the function returns; init()
    // removes it before the next test.
    answerer.respond = [&](QDialog* dialog) {
        auto* input = qobject_cast<QInputDialog*>(dialog);
        if (!input)
            return 0;
        proposed = input->doubleValue();
        input->setDoubleValue(answer);
        return int(QDialog::Accepted);
    };
    projects->slot_lossFromLoadFactorFromEfficiency();
    QCOMPARE(proposed, 80.0);
    QVERIFY(qAbs(model.dataRawByRowAndId(row, ProjectListFields::lossFromLoadFactor).toDouble() - 0.1111) < 1e-4);
    // Efficiency 0 would mean dividing by zero. Although the dialog is accepted, the stored factor
    // has to stay at 0.1111.
    answer = 0.0;
    projects->slot_lossFromLoadFactorFromEfficiency();
    QVERIFY(qAbs(model.dataRawByRowAndId(row, ProjectListFields::lossFromLoadFactor).toDouble() - 0.1111) < 1e-4);

    // With the option off, a gearbox change must leave a loss factor entered by hand alone.
    gearboxOption->setChecked(false);
    model.setDataRawByRowAndId(row, ProjectListFields::gearboxType, 2);
    QVERIFY(qAbs(model.dataRawByRowAndId(row, ProjectListFields::lossFromLoadFactor).toDouble() - 0.1111) < 1e-4);
    gearboxOption->setChecked(true);
    // The row already holds gearbox 2 from the step above. Going through 5 first makes the
    // following 2 a real change, which then writes 0.14.
    model.setDataRawByRowAndId(row, ProjectListFields::gearboxType, 5);
    model.setDataRawByRowAndId(row, ProjectListFields::gearboxType, 2);
    QCOMPARE(model.dataRawByRowAndId(row, ProjectListFields::lossFromLoadFactor).toDouble(), 0.14);
    // Runs one step past both ends of the table: -1 and 11 have no entry and give 0.0, the same as
    // types 3 and 4 inside it.
    for (int type = -1; type <= 11; ++type) {
        const double expected = type >= 0 && type <= 10
            ? QList<double>{0.04, 0.08, 0.14, 0.0, 0.0, 0.06, 0.05, 0.02, 0.04, 0.06, 0.08}.at(type)
            : 0.0;
        QCOMPARE(Projects::lossFactorForGearbox(type), expected);
    }
}

void TestProjectsTab::calculatorsRegisteredFromAbove()
{
    ProjectListModel& model = *models->projects;
    const int row = addProject(QDateTime::currentSecsSinceEpoch());
    model.setDataRawByRowAndId(row, ProjectListFields::vehicleType, 3);
    projects->slot_setDisplayedRow(row);
    int seenType = -1;
    // The opener is static and outlives this test, while the lambda refers to the local seenType.
    // It is therefore taken out again right after the call. The wizard passes the displayed
    // project's vehicle type in and writes the returned number to the project.
    Projects::setCalculatorOpener(Projects::EngineFactorCalculator, [&seenType](int vehicleType) -> std::optional<double> {
        seenType = vehicleType;
        return 1.23;
    });
    projects->slot_engineFactorWizard();
    Projects::setCalculatorOpener(Projects::EngineFactorCalculator, nullptr);
    QCOMPARE(seenType, 3);
    QCOMPARE(model.dataRawByRowAndId(row, ProjectListFields::engineCorrectionFactor).toDouble(), 1.23);
    // Cancelled: nothing written.
    Projects::setCalculatorOpener(Projects::EngineFactorCalculator, [](int) { return std::optional<double>(); });
    projects->slot_engineFactorWizard();
    Projects::setCalculatorOpener(Projects::EngineFactorCalculator, nullptr);
    // An empty optional stands for a cancelled calculator, so the 1.23 from the first run must
    // survive.
    QCOMPARE(model.dataRawByRowAndId(row, ProjectListFields::engineCorrectionFactor).toDouble(), 1.23);
}

void TestProjectsTab::projectPicture()
{
    ProjectPictureWidget picture;
    QCOMPARE(picture.label->text(), QStringLiteral("No project selected"));
    QVERIFY(!picture.pushButton_clear->isEnabled() && !picture.pushButton_load->isEnabled()
            && !picture.pushButton_webcam->isEnabled());
    const QString file = theSettings.mediaDir.filePath(QStringLiteral("12.jpg"));
    // The picture's path depends on nothing but the media directory and the project id, so a
    // leftover file would make "not set" fail.
    QFile::remove(file);
    picture.setProjectId(12);
    QCOMPARE(picture.getImageFilepath(), file);
    QCOMPARE(picture.label->text(), QStringLiteral("Project picture not set"));
    QVERIFY(!picture.pushButton_undo->isEnabled());

    const QString source = dir.filePath(QStringLiteral("car.png"));
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(source));
    // The path the answerer gives when slot_loadFromFile() asks for a file.
    answerer.files = {source};
    picture.slot_loadFromFile();
    QVERIFY(QFile::exists(file));
    // The size is compared rather than the colour, since JPEG does not keep pixel values exactly.
    QCOMPARE(QImage(file).size(), QSize(64, 48));
    // There was no picture before the load, so undoing it means removing the file, not restoring
    // an older one.
    picture.slot_undo();
    QVERIFY(!QFile::exists(file));
    picture.setImageFromPath(source);
    QVERIFY(QFile::exists(file));
    picture.slot_clear();
    QVERIFY(!QFile::exists(file));
    QCOMPARE(picture.label->text(), QStringLiteral("Project picture not set"));
    // Not a picture: nothing changes.
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    {
        // The inner block closes the file, so its text is on disk before the widget reads it. The
        // name ends in .jpg, which means the content has to be what gets it refused.
        QFile notes(text);
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("no image");
    }
    picture.setImageFromPath(text);
    QVERIFY(!QFile::exists(file));
}

void TestProjectsTab::webcamCountsDown()
{
    ProjectPictureWidget picture;
    picture.setProjectId(7);
    const QString file = picture.getImageFilepath();
    QFile::remove(file);
    // A null image stands for a camera that delivers nothing.
    theCameraThread->setTestFrame(QImage(), 0);
    picture.slot_takeFromWebcam();
    // The first text is set by the slot itself, before the retry timer has fired, so it is
    // collected outside the loop.
    QStringList seen{picture.label->text()};
    QVERIFY(!picture.isEnabled());
    // The retry timer's 1 s steps, taken at once.
    while (picture.retryTimer->isActive()) {
        // Stops the timer and calls its slot by hand, which spares the test 15 s of waiting. The
        // loop ends when the slot no longer restarts the timer. The start shows 15, fourteen
        // passes show 14 down to 1, and the fifteenth gives up with a message, so its label is not
        // collected.
        picture.retryTimer->stop();
        picture.slot_tryGrabbingPictureFromWebcam();
        if (picture.retryTimer->isActive())
            seen.append(picture.label->text());
    }
    QStringList expected;
    for (int left = 15; left >= 1; --left)
        expected.append(QStringLiteral("Waiting for camera stream %1").arg(left));
    QCOMPARE(seen, expected);
    QCOMPARE(answerer.shown.last().text, QStringLiteral("Camera stream not available"));
    // The widget is disabled while it waits and has to be usable again after giving up, just as
    // after a success.
    QVERIFY(picture.isEnabled());

    // A frame on the second try is saved as the picture.
    QImage frame(32, 24, QImage::Format_RGB32);
    frame.fill(Qt::blue);
    theCameraThread->setTestFrame(QImage(), 0);
    picture.slot_takeFromWebcam();
    theCameraThread->setTestFrame(frame, 1234);
    picture.retryTimer->stop();
    picture.slot_tryGrabbingPictureFromWebcam();
    // Puts the shared camera thread back to having no frame for the tests that follow.
    theCameraThread->setTestFrame(QImage(), 0);
    QVERIFY(QFile::exists(file));
    QCOMPARE(QImage(file).size(), QSize(32, 24));
    QVERIFY(picture.isEnabled());

    // The picture page asks the camera for a frame when it is shown.
    const int before = theCameraThread->frameRequests;
    projects->tabWidget->setCurrentIndex(2);
    QCOMPARE(theCameraThread->frameRequests, before + 1);
}

void TestProjectsTab::projectSettingsPages()
{
    ProjectSettings page;
    page.init(models->projects.get(), models->runs.get());
    QCOMPARE(page.tabWidget->count(), 3);
    QCOMPARE(page.tabWidget->tabText(0), QStringLiteral("Customize PROJECTS"));
    QCOMPARE(page.tabWidget->tabText(1), QStringLiteral("Customize RUNS"));
    QCOMPARE(page.tabWidget->tabText(2), QStringLiteral("Database tools"));
    // The run page hides columns 1 and 2 of its configurator, while the project page keeps at
    // least column 1 visible.
    QVERIFY(page.runConfigurator->isColumnHidden(1) && page.runConfigurator->isColumnHidden(2));
    QVERIFY(!page.projectConfigurator->isColumnHidden(1));
    QStringList buttons;
    for (const QPushButton* button : page.databaseTools->findChildren<QPushButton*>())
        buttons.append(button->text());
    // The extra parentheses keep the macro from splitting the list at its commas. The order counts
    // too, because the disk cleanup button is fetched below as the last one.
    QCOMPARE(buttons, (QStringList{QStringLiteral("Remove run entries with missing data files"),
                                   QStringLiteral("Remove run data files without database entries"),
                                   QStringLiteral("Repack run data files for less disk usage and faster access"),
                                   QStringLiteral("Recalculate all runs data"), QStringLiteral("Disk cleanup tool")}));
    int opened = 0;
    MySettings::setDiskCleanupOpener([&opened] { ++opened; });
    page.databaseTools->findChildren<QPushButton*>().last()->click();
    // The opener is static and its lambda refers to the local counter, so it is removed before the
    // function returns.
    MySettings::setDiskCleanupOpener(nullptr);
    QCOMPARE(opened, 1);
}

void TestProjectsTab::repackButtonTellsAndAsksAroundTheStep_data()
{
    QTest::addColumn<bool>("toolThere");
    QTest::addColumn<int>("answer");
    // Title and text of each box, in order.
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QStringList>("commands");
    // Shared by the two rows in which the tool exists; the question comes after the tool check, so
    // the first row never reaches it.
    const QString question =
        QStringLiteral("The repack process may take a long time, depending on database size.\nContinue?");
    // The install command is recorded and the tool is still absent afterwards, so the second box
    // reports the failure. The answer column applies to every box of a row, not just to the
    // question.
    QTest::newRow("tool missing, not installable")
        << false << int(QMessageBox::Yes)
        << QStringList{QStringLiteral("Info"),
                       QStringLiteral("h5repack tool not installed. Check your internet connection and press OK to "
                                      "install."),
                       QStringLiteral("Error"),
                       QStringLiteral("There was a problem installing required packages. Install hdf5-tools package "
                                      "manually and try again.")}
        << QStringList{QStringLiteral("sudo apt install -y hdf5-tools")};
    QTest::newRow("operator says no") << true << int(QMessageBox::No)
                                      << QStringList{QStringLiteral("Repack runs data"), question} << QStringList();
    // The fresh database has no runs, so the step runs to its end with a count of 0 and without
    // any command.
    QTest::newRow("operator says yes, no run files")
        << true << int(QMessageBox::Yes)
        << QStringList{QStringLiteral("Repack runs data"), question, QStringLiteral("Info"),
                       QStringLiteral("Repacked 0 files\n")}
        << QStringList();
}

void TestProjectsTab::repackButtonTellsAndAsksAroundTheStep()
{
    // The button tells and asks what the repack step used to inside it: the
    // same words, in the same order.
    QFETCH(bool, toolThere);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(QStringList, commands);
    const QString tool = dir.filePath(QStringLiteral("h5repack"));
    if (toolThere) {
        // An empty file is enough, as the rows with the tool present never start it.
        QFile stand(tool);
        QVERIFY(stand.open(QIODevice::WriteOnly));
    } else {
        // The directory is shared by all rows, so a file from another row has to go.
        QFile::remove(tool);
    }
    qputenv("ZEMBO_H5REPACK", tool.toLocal8Bit());
    RecordingCommandRunner runner;
    SystemCommandRunner::setInstance(&runner);
    // A failing check returns from the function at once. The guard still runs then, and as it is
    // declared after runner it clears the global pointer before runner is destroyed.
    const auto restore = qScopeGuard([] {
        SystemCommandRunner::setInstance(nullptr);
        qunsetenv("ZEMBO_H5REPACK");
    });
    answerer.result = answer;
    DatabaseTools tools;
    tools.setModel(models->runs.get());
    QPushButton* repack = nullptr;
    for (QPushButton* button : tools.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Repack run data files for less disk usage and faster access"))
            repack = button;
    }
    QVERIFY(repack);
    repack->click();
    QStringList shown;
    // Flattens each box to title, then text, the layout of the boxes column. init() has emptied
    // the list for this row.
    for (const RecordingAnswerer::Shown& box : std::as_const(answerer.shown))
        shown << box.title << box.text;
    QCOMPARE(shown, boxes);
    QCOMPARE(runner.commandLines(), commands);
}

void TestProjectsTab::ambientSourcesWithCalibration()
{
    PowerCorrectionSetup page;
    page.init();
    RunChannel* sensor = theChannels.getChannel(ChannelId_bme280Temperature, 0);
    RunChannel* ambient = theChannels.getChannel(ChannelId_ambientTemperature, 0);
    QVERIFY(sensor && ambient);
    // A correction of 0.5 K is added to the sensor reading: 293.15 + 0.5 = 293.65.
    page.settings_tempSensorCalibration->setValueSI(0.5);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The reading carries the same time that is passed to sampleAmbientData(), so it has no age
    // when it is sampled.
    sensor->setData(293.15, now);
    page.sampleAmbientData(now);
    QVERIFY2(qAbs(ambient->getValue() - 293.65) < 1e-9, qPrintable(QString::number(ambient->getValue(), 'g', 17)));
    // The calibration is a difference between temperatures, so it is shown in kelvin. Converted
    // like an absolute temperature, 0.5 K would read as -272.65 degrees Celsius.
    QCOMPARE(page.settings_tempSensorCalibration->getUnit()->name, QStringLiteral("K"));
}

// The generated main() needs just the class declaration, so test functions can still be defined
// below it. The moc include at the end is required because the Q_OBJECT class is declared in this
// .cpp file.
QTEST_MAIN(TestProjectsTab)
// Both tables: "Hide column" hides the column under the pointer and saves the
// layout; the hidden column comes back from "Restore column" by its header;
// a column the user may not hide offers no "Hide column".
void TestProjectsTab::columnsHideAndRestoreFromTheMenu()
{
    const QList<CustomSqlTableModel*> tables{models->projects.get(), models->runs.get()};
    for (CustomSqlTableModel* model : tables) {
        // Both searches keep the first visible column of their kind, with -1 for none found. A
        // table without one of each fails the check after the loop instead of passing untested.
        int hideable = -1;
        int fixed = -1;
        for (int c = 0; c < model->fieldDescriptors.size(); ++c) {
            if (!model->descriptor(c) || model->descriptor(c)->hiddenInTable)
                continue;
            if (model->canUserHideColumn(c)) {
                if (hideable < 0)
                    hideable = c;
            } else if (fixed < 0) {
                fixed = c;
            }
        }
        QVERIFY(hideable >= 0 && fixed >= 0);
        // Read before hiding, since this text is what the restore entry is later chosen by.
        const QString header = model->headerData(hideable, Qt::Horizontal).toString();
        QSignalSpy saves(model, &CustomSqlTableModel::signal_requestModelConfigurationSave);

        answerer.menus.clear();
        answerer.menuChoice = QStringLiteral("Hide column");
        // The answerer is told to choose an entry this menu does not offer, so nothing may be
        // hidden and no save requested.
        model->slot_contextMenuEvent({}, fixed, QPoint());
        QVERIFY(!answerer.menus.last().contains(QStringLiteral("Hide column")));
        QCOMPARE(saves.count(), 0);

        model->slot_contextMenuEvent({}, hideable, QPoint());
        QVERIFY(model->descriptor(hideable)->hiddenInTable);
        QCOMPARE(saves.count(), 1);

        answerer.menuChoice = header;
        // Opened over the fixed column, which shows that restoring goes by the chosen header and
        // not by the column under the pointer.
        model->slot_contextMenuEvent({}, fixed, QPoint());
        QVERIFY(answerer.menus.last().contains(QStringLiteral("Restore column >")));
        QVERIFY(!model->descriptor(hideable)->hiddenInTable);
        QCOMPARE(saves.count(), 2);
    }
    // init() does not reset the menu choice, so it is cleared here for later tests.
    answerer.menuChoice.clear();
}

// The operator types into one field after another as fast as the fingers go:
// the first field's write makes the model announce its whole row changed,
// which must not reload the field still being typed into ("BMWX" was stored
// as "MWX"), nor a number typed without Enter yet.
void TestProjectsTab::typingIsNeverOverwritten()
{
    const int row = addProject(QDateTime::currentSecsSinceEpoch());
    window->show();
    projects->tableView_projects->selectRow(row);
    QCOMPARE(projects->projectEditor->currentRow(), row);
    auto* customer = editorOf<DelayedLineEdit>(ProjectListFields::customerName);
    auto* brand = editorOf<DelayedLineEdit>(ProjectListFields::brand);
    auto* mass = editorOf<SafeSpinBox>(ProjectListFields::mass);
    QVERIFY(customer && brand && mass);
    ProjectListModel& model = *models->projects;

    QTest::keyClicks(customer, QStringLiteral("Smith"));
    QTest::qWait(150);  // the next field, within the first one's delay
    QTest::keyClicks(brand, QStringLiteral("B"));
    // Keeps the event loop running until the first field's delayed write arrives. At that moment
    // the brand field holds an unsaved "B", which is the state a reload would destroy.
    QTRY_COMPARE(model.dataRawByRowAndId(row, ProjectListFields::customerName).toString(), QStringLiteral("Smith"));
    QTest::keyClicks(brand, QStringLiteral("MWX"));
    mass->setFocus();
    // Selects the old number so that the typed digits replace it.
    mass->selectAll();
    QTest::keyClicks(mass, QStringLiteral("1500"));
    // The brand's write announces the row as changed while 1500 is typed but not confirmed, so the
    // spin box is put to the same test as the text field.
    QTRY_COMPARE(model.dataRawByRowAndId(row, ProjectListFields::brand).toString(), QStringLiteral("BMWX"));
    QCOMPARE(brand->text(), QStringLiteral("BMWX"));
    QCOMPARE(mass->cleanText(), QStringLiteral("1500"));
    // Enter commits the number; until then the mass exists in the editor alone.
    QTest::keyClick(mass, Qt::Key_Return);

    const int id = model.dataRawByRowAndId(row, ProjectListFields::id).toInt();
    QCOMPARE(stored(id, QStringLiteral("customerName")), QStringLiteral("Smith"));
    QCOMPARE(stored(id, QStringLiteral("brand")), QStringLiteral("BMWX"));
    // Formatting inside the query fixes the text to one decimal, whatever way the command line
    // prints a plain number.
    QCOMPARE(stored(id, QStringLiteral("printf('%.1f', mass)")), QStringLiteral("1500.0"));
}

// Another project chosen within the editors' delay: what was typed goes to
// the project it was typed for, also when choosing means reading the table
// again (a new project), and never into the project shown next.
void TestProjectsTab::switchingProjectKeepsThePendingEdit()
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const int first = addProject(now);
    const int second = addProject(now);
    const auto idOf = [this](int row) { return models->projects->dataRawByRowAndId(row, ProjectListFields::id).toInt(); };
    // Ids are taken now because the checks at the end query the file, where a row number means
    // nothing.
    const int firstId = idOf(first);
    const int secondId = idOf(second);
    window->show();
    QTableView* table = projects->tableView_projects->tableView;
    // Adding the projects left the second one selected. Clearing first makes the first project the
    // sole selection.
    table->clearSelection();
    projects->tableView_projects->selectRow(first);
    QCOMPARE(projects->projectEditor->currentRow(), first);
    // Nothing waits between these keystrokes and the change of row, so both edits are still
    // pending when the form moves on. Two fields are used to show that more than one pending edit
    // is kept.
    QTest::keyClicks(editorOf<DelayedLineEdit>(ProjectListFields::brand), QStringLiteral("Audi"));
    QTest::keyClicks(editorOf<DelayedLineEdit>(ProjectListFields::customerName), QStringLiteral("Meier"));
    table->clearSelection();
    projects->tableView_projects->selectRow(second);
    QCOMPARE(projects->projectEditor->currentRow(), second);
    // The second project's brand is still empty. "Audi" here would mean that the form kept the
    // text of the project before.
    QCOMPARE(editorOf<DelayedLineEdit>(ProjectListFields::brand)->text(), QString());

    // A new project: the table is read again before the form moves on.
    QTest::keyClicks(editorOf<DelayedLineEdit>(ProjectListFields::brand), QStringLiteral("Fiat"));
    // "Fiat" is still pending for the second project when this call rereads the table and moves
    // the form to the new row.
    const int fresh = models->projects->action_new();
    QCOMPARE(projects->projectEditor->currentRow(), fresh);
    const int freshId = idOf(fresh);
    QTest::qWait(400);  // longer than the editors' delay: nothing else arrives

    // Each text must be under the id it was typed for, and the fields nobody typed into must be
    // empty in the file as well.
    QCOMPARE(stored(firstId, QStringLiteral("brand")), QStringLiteral("Audi"));
    QCOMPARE(stored(firstId, QStringLiteral("customerName")), QStringLiteral("Meier"));
    QCOMPARE(stored(secondId, QStringLiteral("brand")), QStringLiteral("Fiat"));
    QCOMPARE(stored(secondId, QStringLiteral("customerName")), QString());
    QCOMPARE(stored(freshId, QStringLiteral("brand")), QString());
}

#include "tst_projects_tab.moc"
