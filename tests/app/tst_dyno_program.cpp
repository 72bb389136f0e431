// The whole program in the test's process on the simulated dyno, a car at
// full throttle and then coasting (tests/app/scenarios/full-throttle-from-117.txt,
// the pull of `make run`'s from 117 km/h):
// the absorber lock as the operator meets it (question while the rollers
// turn, the lock reaching the controller and stopping the rollers), the
// output buttons over the remote control, a load-cell fault of the controller
// in the status bar's alarm field, and the engine-speed ratio calibrated into
// the last run file (read back with h5py) only outside a run.
#include "AbsorberLockButton.h"
#include "AlarmWidget.h"
#include "BrakeController.h"
#include "Channels.h"
#include "DesktopHooks.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "EngineSpeedWidget.h"
#include "HwInfo.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "OutputWidget.h"
#include "OutputWidgetContainer.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RemoteControl.h"
#include "LogWriter.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunFile.h"
#include "RunListFieldId.h"
#include "RunListModel.h"
#include "RunThread.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "ServerThread.h"
#include "Settings.h"
#include "SimulatedDynoController.h"
#include "SimulatedGpioDevice.h"
#include "SimulatedVehiclePlant.h"
#include "Statusbar.h"
#include "UI.h"
#include "rpiGPIO.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QProcess>
#include <QSqlQuery>
#include <QLineEdit>
#include <QMessageBox>
#include <QTcpSocket>
#include <QTest>

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t absorberLockAddress = 1716;

SimulatedDynoController* controller()
{
    return dynamic_cast<SimulatedDynoController*>(theMCUThread->transport());
}

bool lockWord(uint32_t* value)
{
    return controller()->configWord(absorberLockAddress, 0, value);
}

double roadSpeed()
{
    return theChannels.getChannel(ChannelId_dynoSpeed, 0)->getValue();
}

// Road speed a given time from now, the event loop running meanwhile.
double speedAfter(int ms)
{
    QTest::qWait(ms);
    return roadSpeed();
}

// Dyno setting 41 (the engine-speed ratio) as a run file holds it, read by h5py.
double storedRatio(const QString& file)
{
    const QString key = RunFile::dynoSettingName(DynoSettingId_engineSpeedRatio, 0);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, h5py\n"
                                 "with h5py.File(sys.argv[1], 'r') as f:\n"
                                 "    print(repr(float(f['setup'][sys.argv[2]][0, 0])))\n"),
                  file, key});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        qWarning() << "h5py could not read" << key << "of" << file << python.readAllStandardError();
        return std::nan("");
    }
    return python.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

class TestDynoProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    // First, in the pull from the start speed (or as its coast begins).
    void speedRatioIntoTheLastRunFile();
    void absorberLockOnTheSimulatedDyno();
    void outputsOverRemoteControl();
    void loadCellFaultReachesTheAlarmField();

private:
    int questionsAsked() const;
    QByteArray command(QTcpSocket& socket, const QByteArray& line);

    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
};

void TestDynoProgram::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 20000);
    QVERIFY(controller());
}

void TestDynoProgram::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

int TestDynoProgram::questionsAsked() const
{
    int count = 0;
    for (const RecordingAnswerer::Shown& shown : answerer->shown)
        count += shown.text == QStringLiteral("Activate absorber lock?") ? 1 : 0;
    return count;
}

void TestDynoProgram::absorberLockOnTheSimulatedDyno()
{
    // The panel shows while a torque controller follows it.
    theDynoSettings->getSetting(DynoSettingId_torquePidSpSource, 0)->setValue(2);
    AbsorberLockButton* lock = theUI->runWidget->brakeController->absorberLockButton;
    // On the RUN tab, where the operator meets it (the program opens on the
    // tab it last showed, the first one in a new configuration).
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    QTRY_VERIFY(lock->isVisible());
    uint32_t word = 99;
    // Released at start-up.
    QTRY_VERIFY_WITH_TIMEOUT(lockWord(&word) && word == 0, 10000);

    // Under way: the question comes; No leaves it released.
    QTRY_VERIFY_WITH_TIMEOUT(roadSpeed() > 15.0, 60000);
    answerer->respond = [](QDialog*) { return int(QMessageBox::No); };
    lock->click();
    QCOMPARE(questionsAsked(), 1);
    QVERIFY(!lock->isChecked());
    QVERIFY(!lock->lockSent());
    QTest::qWait(200);
    QVERIFY(lockWord(&word));
    QCOMPARE(word, 0u);

    // Coasting: the scenario closes the throttle at the top of its pull (the
    // closed throttle before the pull is at the start speed) and lets the
    // clutch out; the speed shown, behind the roller by its filters, then
    // falls on its own from its highest.
    const auto* plant = dynamic_cast<const SimulatedVehiclePlant*>(controller()->currentPlant());
    QVERIFY(plant);
    QTRY_VERIFY_WITH_TIMEOUT(plant->throttle() == 0.0 && roadSpeed() > 40.0, 90000);
    double highest = roadSpeed();
    const auto fallen = [&highest] {
        highest = std::max(highest, roadSpeed());
        return roadSpeed() < highest - 0.05;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(fallen(), qPrintable(QStringLiteral("%1 m/s, highest %2").arg(roadSpeed()).arg(highest)),
                              30000);
    const double freeStart = roadSpeed();
    const double freeDrop = freeStart - speedAfter(2000);
    QVERIFY(freeDrop > 0.0);

    // Yes: locked, and the rollers stop far sooner.
    answerer->respond = [](QDialog*) { return int(QMessageBox::Yes); };
    // A machine too loaded to deliver frames for a while zeroes the stopped
    // speed input: the lock would rightly not ask then.
    QTRY_VERIFY_WITH_TIMEOUT(roadSpeed() > 1.0, 10000);
    const double lockedStart = roadSpeed();
    QVERIFY(!lock->isChecked());
    lock->click();
    QVERIFY2(questionsAsked() == 2, qPrintable(QStringLiteral("no question at %1 m/s, then %2 m/s")
                                                   .arg(lockedStart)
                                                   .arg(roadSpeed())));
    QVERIFY(lock->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(lockWord(&word) && word == 1, 5000);
    const double lockedDrop = lockedStart - speedAfter(2000);
    qInfo("speed drop in 2 s: %.2f m/s coasting, %.2f m/s locked", freeDrop, lockedDrop);
    QVERIFY2(lockedDrop > 4.0 * freeDrop, qPrintable(QStringLiteral("%1 %2").arg(freeDrop).arg(lockedDrop)));
    QTRY_VERIFY_WITH_TIMEOUT(roadSpeed() < 0.5, 30000);

    // Released, then locked at rest: no question.
    lock->click();
    QVERIFY(!lock->isChecked());
    QTRY_VERIFY_WITH_TIMEOUT(lockWord(&word) && word == 0, 5000);
    if (roadSpeed() <= 0.0 || std::isnan(roadSpeed())) {
        lock->click();
        QCOMPARE(questionsAsked(), 2);
        QVERIFY(lock->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(lockWord(&word) && word == 1, 5000);
        lock->click();
        QTRY_VERIFY_WITH_TIMEOUT(lockWord(&word) && word == 0, 5000);
    } else {
        qInfo("rollers creep at %.3f m/s; the at-rest case is left to the unit test", roadSpeed());
    }
    answerer->respond = nullptr;
}

QByteArray TestDynoProgram::command(QTcpSocket& socket, const QByteArray& line)
{
    return MainWindowFixture::askRemote(socket, line);
}

void TestDynoProgram::outputsOverRemoteControl()
{
    QTcpSocket socket;
    QVERIFY(MainWindowFixture::connectToRemote(socket));

    auto gpio = SimulatedGpioDevice::find(QStringLiteral("gpiochip4"));
    QVERIFY(gpio);
    QCOMPARE(command(socket, "KEY F5 PRESS"), QByteArray("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(gpio->output(rpiGPIO::relayLines[0]), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(command(socket, "CHANNEL relayOutput_1_state"), QByteArray("CHANNEL relayOutput_1_state 1"),
                              5000);
    QCOMPARE(command(socket, "KEY F5 RELEASE"), QByteArray("OK"));
    QTRY_COMPARE_WITH_TIMEOUT(gpio->output(rpiGPIO::relayLines[0]), 0, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(command(socket, "CHANNEL relayOutput_1_state"), QByteArray("CHANNEL relayOutput_1_state 0"),
                              5000);

    // The labels as the server reads them: relays follow the low-side outputs.
    OutputWidgetContainer* outputs = theUI->runWidget->outputWidgetContainer;
    const int firstRelay = theHwInfo.lowSideOutputs;
    const QByteArray index = QByteArray::number(firstRelay + 1);
    QCOMPARE(command(socket, "OUTPUT-LABEL " + index), "OUTPUT-LABEL " + index + " Starter");
    outputs->outputs.at(firstRelay + 1)->lineEdit_userLabel->setText(QStringLiteral("Starter motor"));
    QCOMPARE(command(socket, "OUTPUT-LABEL " + index), "OUTPUT-LABEL " + index + " Starter%20motor");
}

void TestDynoProgram::loadCellFaultReachesTheAlarmField()
{
    // The first load cell on the roller, so its range is checked.
    theDynoSettings->getSetting(DynoSettingId_loadCellRoller, 0)->setValue(1);
    AlarmWidget* alarm = theUI->statusbar->alarmWidget;
    QTRY_VERIFY_WITH_TIMEOUT(!alarm->isAlarmActive(), 10000);
    const QString text = QStringLiteral("Load cell signal clipping");

    // The controller's load cells read beyond their range: the run thread
    // announces it and the status bar's field shows it.
    controller()->setLoadCellClipping(true);
    QTRY_VERIFY_WITH_TIMEOUT(alarm->isAlarmActive() && alarm->toolTip().contains(text), 10000);
    // The RUN desktops see it too (their full-screen alarm).
    QVERIFY(DesktopHooks::instance()->isAlarmActive());
    QVERIFY(DesktopHooks::instance()->activeAlarmText().contains(text));
    // Still there while the fault lasts, well past the hold time of one report.
    QTest::qWait(int(AlarmWidget::systemAlarmHoldMs) + 1000);
    QVERIFY(alarm->toolTip().contains(text));

    // Gone once the readings are back in range and the hold time has passed.
    controller()->setLoadCellClipping(false);
    QTRY_VERIFY_WITH_TIMEOUT(!alarm->toolTip().contains(text), int(AlarmWidget::systemAlarmHoldMs) + 10000);
    QVERIFY(!DesktopHooks::instance()->activeAlarmText().contains(text));
}

void TestDynoProgram::speedRatioIntoTheLastRunFile()
{
    // A project to record for, on the RUN tab, the ratio calculated.
    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('KR 4711', 'Focus ST')")));
    const int projectId = insert.lastInsertId().toInt();
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(projectId));
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    RunWidget* run = theUI->runWidget;
    EngineSpeedWidget* engineSpeed = run->engineSpeedWidget;
    engineSpeed->comboBox_runEngineSpeedSource->setCurrentIndex(0);
    QTRY_VERIFY_WITH_TIMEOUT(roadSpeed() > 1.0, 90000);

    // The calibration from the peak engine speed, "Update speed ratio in last
    // run file" ticked.
    double rpm = 0;
    int calibrations = 0;
    answerer->respond = [&](QDialog* dialog) {
        auto* engineSpeedBox = dialog->findChild<QDoubleSpinBox*>(
            QStringLiteral("setEngineSpeedRatioFromMaxEngineSpeed_engineSpeed"));
        auto* update = dialog->findChild<QCheckBox*>(QStringLiteral("setEngineSpeedRatioFromMaxEngineSpeed_updateInLastRun"));
        if (!engineSpeedBox || !update)
            return int(QDialog::Rejected);
        ++calibrations;
        engineSpeedBox->setValue(rpm);
        update->setChecked(true);
        return int(QDialog::Accepted);
    };
    auto record = [run](int ms) {
        run->pushButton_run_startStop->click();
        if (!run->running)
            return QString();
        const QString file = run->logWriter->filePath;
        QTest::qWait(ms);
        run->pushButton_run_startStop->click();
        return run->running ? QString() : file;
    };

    const QString first = record(1500);
    QVERIFY(!first.isEmpty());
    QCOMPARE(run->runThread->lastRunFilePath(), first);
    const double firstStored = storedRatio(first);
    QVERIFY(std::isfinite(firstStored) && firstStored > 0.0);

    // While a run is recorded the last file keeps its ratio; the editor and
    // the setting take the new one.
    run->pushButton_run_startStop->click();
    QVERIFY(run->running);
    const QString second = run->logWriter->filePath;
    QVERIFY(second != first);
    // The calibration takes the run's peak road speed, unknown from the
    // start of the logging until the first speed after it.
    QTRY_VERIFY_WITH_TIMEOUT(run->runThread->isLogging(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(theChannels.getChannel(ChannelId_dynoSpeedMax, 0)->getValue() > 0.0, 30000);
    rpm = 5000;
    engineSpeed->setRatioFromMaxEngineSpeed();
    QCOMPARE(calibrations, 1);
    const double during = engineSpeed->spinBox_engineSpeedRatio->value();
    QVERIFY(std::isfinite(during) && during > 0.0);
    QCOMPARE(theDynoSettings->getSetting(DynoSettingId_engineSpeedRatio, 0)->value().toDouble(), during);
    QCOMPARE(storedRatio(first), firstStored);
    run->pushButton_run_startStop->click();
    QVERIFY(!run->running);
    QCOMPARE(run->runThread->lastRunFilePath(), second);
    // The run stored the settings it ended with.
    QVERIFY(qAbs(storedRatio(second) - during) < 1e-9 * during);

    // Outside a run the last run file takes the new ratio.
    rpm = 1000;
    engineSpeed->setRatioFromMaxEngineSpeed();
    QCOMPARE(calibrations, 2);
    const double after = engineSpeed->spinBox_engineSpeedRatio->value();
    // A fifth of the engine speed at a peak road speed that never fell.
    QVERIFY2(std::isfinite(after) && after > 0.0 && after < during / 4.0,
             qPrintable(QStringLiteral("%1 after %2").arg(after).arg(during)));
    // The file takes the calculated ratio, the editor shows it to its three decimals.
    QVERIFY2(qAbs(storedRatio(second) - after) <= 0.0005 + 1e-12,
             qPrintable(QStringLiteral("%1 in the file, %2 set").arg(storedRatio(second)).arg(after)));
    QCOMPARE(storedRatio(first), firstStored);
    answerer->respond = nullptr;

    // "Set from last run in active project": the ratio the run stored with its
    // row's fields (run field 9) comes back into the editor.
    RunData* last = theRunListModel->getLastRunInActiveProject();
    QVERIFY(last);
    QVERIFY(engineSpeed->setRatioFromRun(last));
    const double fromRun = last->getRunInfoValue(RunListFields::engineSpeedRatio, std::nan("")).toDouble();
    QVERIFY2(std::isfinite(fromRun) && qAbs(engineSpeed->spinBox_engineSpeedRatio->value() - fromRun) <= 0.0005 + 1e-12,
             qPrintable(QStringLiteral("%1 in the run, %2 set").arg(fromRun).arg(engineSpeed->spinBox_engineSpeedRatio->value())));
}

QTEST_MAIN(TestDynoProgram)
#include "tst_dyno_program.moc"
