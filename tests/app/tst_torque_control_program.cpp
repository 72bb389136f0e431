// Torque control on the simulated dyno as `make run` starts it
// (platform/scenarios/full-throttle.txt): the whole program in the test's
// process, the brake-controller panel in torque control at 20 %. The absorber
// must brake with 20 % of the 3000 N·m it holds, as its load cell reports it
// to the program, and braking that hard must not read as a clipping load cell.
#include "AlarmWidget.h"
#include "BrakeController.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "Settings.h"
#include "Statusbar.h"
#include "UI.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QTest>

#include <cmath>

class TestTorqueControlProgram : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void twentyPercentBrakesWithAFifthOfTheAbsorber();

private:
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
};

void TestTorqueControlProgram::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 20000);
}

void TestTorqueControlProgram::cleanupTestCase()
{
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

void TestTorqueControlProgram::twentyPercentBrakesWithAFifthOfTheAbsorber()
{
    constexpr double absorberTorque = 3000.0; // the scenario's absorber
    BrakeController* brake = theUI->runWidget->brakeController;
    theDynoSettings->getSetting(DynoSettingId_torquePidSpSource, 0)->setValue(2);
    QVERIFY(!brake->isHidden());
    theUI->settings->checkBox_settings_absorberControlOnlyDuringRun->setChecked(false);
    brake->spinBox_minDynoSpeed->setValueSI(0.0);
    brake->spinBox_brakeTargets.at(0)->setValueSI(0.2);
    brake->setMode(BrakeControllerMode_torque);
    QCOMPARE(brake->deviceMode, 2);

    RunChannel* torque = theChannels.getChannel(ChannelId_rollerBrakesTorque, 0);
    QVERIFY(torque);
    AlarmWidget* alarm = theUI->statusbar->alarmWidget;
    const QString clipping = QStringLiteral("Load cell signal clipping");
    const auto held = [&] { return std::abs(std::abs(torque->getValue()) - 0.2 * absorberTorque) <= 0.03 * absorberTorque; };
    QTRY_VERIFY2_WITH_TIMEOUT(held(), qPrintable(QStringLiteral("brake torque %1 N·m").arg(torque->getValue())), 20000);
    // Held for three seconds, and never read as clipping.
    QElapsedTimer holding;
    holding.start();
    while (holding.elapsed() < 3000) {
        QTest::qWait(50);
        QVERIFY2(held(), qPrintable(QStringLiteral("brake torque %1 N·m").arg(torque->getValue())));
        QVERIFY2(!alarm->toolTip().contains(clipping), qPrintable(alarm->toolTip()));
    }
    brake->setMode(BrakeControllerMode_off);
}

QTEST_MAIN(TestTorqueControlProgram)
#include "tst_torque_control_program.moc"
