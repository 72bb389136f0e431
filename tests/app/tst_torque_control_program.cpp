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
#include "ThreadHandOver.h"
#include "UI.h"

#include <QCheckBox>
#include <QMutex>
#include <QTest>

#include <cmath>
#include <utility>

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
    // Held for three seconds of the channel's own samples, every one of them,
    // and never read as clipping: a busy machine may take longer to bring
    // them, not change what they say.
    // The run thread emits the channel's samples and calls the listener
    // directly; it learns of the listener, and so of the mutex made here just
    // before, through Qt's list of connections, a hand-over the thread
    // sanitizer cannot see, so it is stated at both ends.
    QMutex takenMutex;
    QList<std::pair<qint64, double>> taken;
    ThreadHandOver::release(&takenMutex);
    const QMetaObject::Connection listening = connect(
        torque, &RunChannel::signal_newData, torque,
        [&](double value, qint64 time) {
            ThreadHandOver::acquire(&takenMutex);
            QMutexLocker locker(&takenMutex);
            taken.append({time, value});
        },
        Qt::DirectConnection);
    const auto span = [&] {
        QMutexLocker locker(&takenMutex);
        return taken.size() < 2 ? qint64(0) : taken.last().first - taken.first().first;
    };
    bool clipped = false;
    const bool whole = QTest::qWaitFor(
        [&] {
            clipped = clipped || alarm->toolTip().contains(clipping);
            return clipped || span() >= 3000;
        },
        120000);
    disconnect(listening);
    QVERIFY2(!clipped, qPrintable(alarm->toolTip()));
    QVERIFY2(whole, qPrintable(QStringLiteral("%1 samples over %2 ms").arg(taken.size()).arg(span())));
    for (const auto& [time, value] : std::as_const(taken))
        QVERIFY2(std::abs(std::abs(value) - 0.2 * absorberTorque) <= 0.03 * absorberTorque,
                 qPrintable(QStringLiteral("brake torque %1 N·m at %2 ms of the hold")
                                .arg(value)
                                .arg(time - taken.first().first)));
    brake->setMode(BrakeControllerMode_off);
}

QTEST_MAIN(TestTorqueControlProgram)
#include "tst_torque_control_program.moc"
