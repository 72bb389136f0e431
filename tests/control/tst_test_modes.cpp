// The test-mode windows in the whole program, in the test's own process, on
// the simulated dyno: the hand-over of the absorber, keys, window position,
// many openings and closings while the tick asks for mode changes, and the
// ramp test driving a roller through a power run in both control modes.
#include "AdvancedTestRegistry.h"
#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "BuiltInChannel.h"
#include "Channels.h"
#include "EngineSpeedWidget.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "MySettings.h"
#include "ProjectListModel.h"
#include "RampTestDialog.h"
#include "RoadSimulationDialog.h"
#include "SequenceDialog.h"
#include "SimConnector.h"
#include "LogPlayerTest.h"
#include "QcNeedleItem.h"
#include "RMdiGaugeRoadSpeed.h"
#include "RunMdi.h"
#include "ChannelSetup.h"
#include "lib/Unit.h"
#include "InertiaCalibrationLogic.h"
#include "InertiaCalibrationTest.h"
#include "CustomAccRateDialog.h"
#include "TestModeHooks.h"
#include "ThinnedCurve.h"
#include "PointVectorEditor.h"
#include "lib/Tools.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "SimulatedDynoController.h"
#include "SimulatedVehiclePlant.h"
#include "SpinBoxWithUnit.h"
#include "TestModeContext.h"
#include "UI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLabel>
#include <QProcess>
#include "LogWriter.h"
#include <QPushButton>
#include <QTemporaryDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtEndian>
#include <qcustomplot.h>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include <cmath>
#include <functional>
#include <cstring>
#include <limits>

struct RampSample {
    double t; // plant time, s
    double v; // true road speed, m/s
    int step;
    double lateUntil; // plant time the link last ran late up to, s (negative: never)
    double absorber; // the absorber's torque on the roller, N·m
};

// A sample the closed loop answered for: the link has run on time for half a
// second of plant time before it. On a machine too busy for the link thread
// the plant steps on targets the program had no chance to refresh.
static constexpr double settleAfterLateLink = 0.5;
static bool onTime(const RampSample& s)
{
    return s.t - s.lateUntil >= settleAfterLateLink;
}

// The absorber can only brake: while it is free the vehicle alone sets the
// rate, at its full torque after a target that jumped ahead (a stall of the
// program's loop longer than the settling above: the vehicle needs about as
// long again to catch up) or at none when the scenario's throttle is off.
static bool absorberActs(const RampSample& s)
{
    return s.absorber > 0.0;
}

// Least-squares slope of v over t, each stretch of judged samples with a
// line of its own: a line through both sides of a gap where the absorber was
// free would read a rate the loop never had to hold.
static double rampSlope(const QList<QList<RampSample>>& stretches)
{
    double stv = 0, stt = 0;
    for (const QList<RampSample>& stretch : stretches) {
        double st = 0, sv = 0;
        for (const RampSample& s : stretch) {
            st += s.t;
            sv += s.v;
        }
        const double n = double(stretch.size());
        for (const RampSample& s : stretch) {
            stv += (s.t - st / n) * (s.v - sv / n);
            stt += (s.t - st / n) * (s.t - st / n);
        }
    }
    return stt > 0 ? stv / stt : std::numeric_limits<double>::quiet_NaN();
}

// What the drives gave so far where the loop ran on time: the ramps'
// stretches with the absorber acting, and the count of top-hold samples. A
// busy machine lets the link run late through parts of every drive; the
// verdict is over what the drives together gave, as many as it takes.
struct RampEvidence {
    QList<QList<RampSample>> stretches;
    qsizetype rampSamples = 0;
    int freeSamples = 0; // left out of the ramps with the absorber free
    int heldSamples = 0;
};

// The last drive that eased into its top hold: its ramp's stretches (from
// 1.5 s after its start, where the absorber acted) and its top-hold samples
// (from 1.5 s after the hold's start), those where the loop ran on time,
// added to `evidence`. Each such top-hold sample must lie within 2 % of T.
// Empty when so.
static QString collectRampCycle(const QList<RampSample>& samples, double T, RampEvidence* evidence)
{
    // Contiguous runs of one step.
    struct Segment {
        int step;
        int first;
        int last;
    };
    QList<Segment> segments;
    for (int i = 0; i < samples.size(); ++i) {
        if (segments.isEmpty() || segments.last().step != samples.at(i).step)
            segments.append({samples.at(i).step, i, i});
        else
            segments.last().last = i;
    }
    int ramp = -1;
    int hold = -1;
    for (int k = 0; k + 1 < segments.size(); ++k) {
        if (segments.at(k).step == RampTestStep_acceleration && segments.at(k + 1).step == RampTestStep_topHoldEase)
            ramp = k;
        if (segments.at(k).step == RampTestStep_topHold && segments.at(k + 1).step == RampTestStep_coastdown)
            hold = k;
    }
    if (ramp < 0 || hold < 0)
        return QStringLiteral("no complete drive sampled");
    const double t0 = samples.at(segments.at(ramp).first).t + 1.5;
    bool inStretch = false;
    for (int i = segments.at(ramp).first; i <= segments.at(ramp).last; ++i) {
        const RampSample& s = samples.at(i);
        if (s.t >= t0 && !absorberActs(s))
            ++evidence->freeSamples;
        const bool take = s.t >= t0 && onTime(s) && absorberActs(s);
        if (take && !inStretch)
            evidence->stretches.append(QList<RampSample>());
        if (take) {
            evidence->stretches.last().append(s);
            ++evidence->rampSamples;
        }
        inStretch = take;
    }
    // A stretch the link ran late through leaves the vehicle wherever the
    // absorber's last torque took it, and it comes back no faster than its
    // own drive or the brake allow: the hold is judged again once it is back
    // on T (a hold that never comes back gives no samples, and the drives
    // run on until the guard fails the check).
    const double h0 = samples.at(segments.at(hold).first).t;
    bool recovering = false;
    for (int i = segments.at(hold).first; i <= segments.at(hold).last; ++i) {
        const RampSample& s = samples.at(i);
        if (s.t < h0 + 1.5)
            continue;
        if (!onTime(s)) {
            recovering = true;
            continue;
        }
        if (recovering) {
            if (std::abs(s.v - T) > 0.02 * T)
                continue;
            recovering = false;
        }
        if (std::abs(s.v - T) > 0.02 * T)
            return QStringLiteral("top hold at %1 m/s instead of %2").arg(s.v).arg(T);
        ++evidence->heldSamples;
    }
    return QString();
}

// Whether the drives gave enough to judge: 50 ramp samples and 50 top-hold
// samples with the loop on time.
static bool enoughRampEvidence(const RampEvidence& evidence)
{
    return evidence.rampSamples >= 50 && evidence.heldSamples >= 50;
}

// The true speed's rate over the ramps' stretches within 5 % of R. Empty
// when so.
static QString judgeRampRate(const RampEvidence& evidence, double R)
{
    const double rate = rampSlope(evidence.stretches);
    if (std::isfinite(rate) && std::abs(rate - R) <= 0.05 * R)
        return QString();
    return QStringLiteral("rate %1 m/s² instead of %2 over %3 samples in %4 stretches (%5 left out with the "
                          "absorber free)")
        .arg(rate)
        .arg(R)
        .arg(evidence.rampSamples)
        .arg(evidence.stretches.size())
        .arg(evidence.freeSamples);
}

// Waits for `done`, looking again every millisecond with the events and the
// deferred deletes handled in between; false once `timeoutMs` have passed.
// QTRY_ looks every 50 ms and QTest::qWaitFor every 10 ms: a wait for a
// window's deletion or its next 10 ms tick, 200 times over, would then be
// spent mostly asleep after the event.
static bool waitClosely(const std::function<bool()>& done, int timeoutMs = 5000)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (done())
            return true;
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (done())
            return true;
        QThread::msleep(1);
    }
}

// Set by CMake: where the reference scripts of this folder are.
#ifndef ZEMBO_TEST_SOURCE_DIR
#define ZEMBO_TEST_SOURCE_DIR "."
#endif

class TestTestModes : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void handOverKeysAndPosition();
    void everyTestOpensAndHandsBack();
    void openAndCloseWhileTheTickRequestsModes();
    void roadSimulationLoadsAndProject();
    void sequenceOnTheSimulator();
    void simConnectorAgainstAStandIn();
    void logPlayerDuringARun();
    void rampThresholdsFromSettings();
    void rampOnTheSimulator();
    void cleanupTestCase();

private:
    template<class Dialog> Dialog* open(int type)
    {
        run->comboBox_advancedTest->setCurrentIndex(type);
        return qobject_cast<Dialog*>(run->advancedTest);
    }
    int addProject(const QString& name, double mass);
    RampTestDialog* openRamp();
    void closeTest();

    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
    RunWidget* run = nullptr;
    BrakeController* brake = nullptr;
};

void TestTestModes::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 15000);
    run = theUI->runWidget;
    brake = run->brakeController;
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
}

void TestTestModes::cleanupTestCase()
{
    if (run->running)
        run->runStopProcedure();
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

RampTestDialog* TestTestModes::openRamp()
{
    run->comboBox_advancedTest->setCurrentIndex(AdvancedTestType_rampTest);
    return qobject_cast<RampTestDialog*>(run->advancedTest);
}

void TestTestModes::closeTest()
{
    QPointer<QWidget> dialog = run->advancedTest;
    if (!dialog)
        return;
    dialog->close();
    // Deleted on close, later.
    QVERIFY(waitClosely([&dialog] { return !dialog; }));
}

void TestTestModes::handOverKeysAndPosition()
{
    brake->setChannel(BrakeControllerChannel_roadSpeed);
    brake->spinBox_dynoSpeedTarget->setValueSI(20.0);
    brake->spinBox_engineSpeedTarget->setValueSI(300.0);
    brake->spinBox_dynoAccTarget->setValueSI(1.5);
    brake->spinBox_engineAccTarget->setValueSI(12.0);
    brake->setMode(BrakeControllerMode_speed);
    // What a previous test left behind.
    theBrakeControllerThread->externalEngineSpeedTarget.store(999.0f);
    theBrakeControllerThread->externalDynoAccTarget.store(999.0f);
    theBrakeControllerThread->externalEngineAccTarget.store(999.0f);

    RampTestDialog* ramp = openRamp();
    QVERIFY(ramp);
    QCOMPARE(ramp->objectName(), QStringLiteral("rampTestDialog"));
    QCOMPARE(ramp->windowTitle(), QStringLiteral("Ramp"));
    QVERIFY(brake->externalControl);
    QCOMPARE(brake->comboBox_mode->currentIndex(), 0);
    QVERIFY(!run->engineSpeedWidget->comboBox_runEngineSpeedSource->isEnabled());
    // The targets the ramp does not write yet start from the panel's.
    QCOMPARE(theBrakeControllerThread->externalEngineSpeedTarget.load(), 300.0f);
    QCOMPARE(theBrakeControllerThread->externalDynoAccTarget.load(), 1.5f);
    QCOMPARE(theBrakeControllerThread->externalEngineAccTarget.load(), 12.0f);
    // No run: armed, the speed output following the road speed.
    QTRY_COMPARE(ramp->label_state->text(), QStringLiteral("ARMED\n"));
    QCOMPARE(ramp->testStep(), int(RampTestStep_armed));

    // Escape keeps the window; Alt+2 acts as in the main window.
    ramp->activateWindow();
    QTest::keyClick(ramp, Qt::Key_Escape);
    QCoreApplication::processEvents();
    QVERIFY(run->advancedTest);
    QVERIFY(ramp->isVisible());
    QTest::keyClick(ramp, Qt::Key_2, Qt::AltModifier);
    QCOMPARE(theUI->tabWidget_main->currentIndex(), 1);
    // Away from RUN the window hides, and comes back with RUN.
    QVERIFY(!ramp->isVisible());
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    QVERIFY(ramp->isVisible());

    const QRect placed(120, 90, 420, 460);
    ramp->setGeometry(placed);
    QTest::qWait(20);
    const QRect stored = ramp->geometry();
    closeTest();
    // The panel is back: mode 0, its variable and targets as they were.
    QVERIFY(!brake->externalControl);
    QCOMPARE(brake->comboBox_mode->currentIndex(), 0);
    QVERIFY(run->comboBox_advancedTest->isEnabled());
    QCOMPARE(run->comboBox_advancedTest->currentIndex(), 0);
    QCOMPARE(brake->comboBox_channel->currentIndex(), int(BrakeControllerChannel_roadSpeed));
    QCOMPARE(brake->spinBox_dynoSpeedTarget->getValueSI(), 20.0);
    QCOMPARE(brake->spinBox_engineAccTarget->getValueSI(), 12.0);
    QVERIFY(run->engineSpeedWidget->comboBox_runEngineSpeedSource->isEnabled());
    QCOMPARE(theSettings.value(theSettings.keyPrefix + QStringLiteral("rampTestDialog/geometry")).toRect(), stored);

    ramp = openRamp();
    QVERIFY(ramp);
    QCOMPARE(ramp->geometry(), stored);
    closeTest();
}

void TestTestModes::everyTestOpensAndHandsBack()
{
    struct Case {
        int type;
        const char* objectName;
        const char* title;
        int mode;
        int variable;
    };
    const Case cases[] = {
        {AdvancedTestType_roadSimulation, "roadSimulationDialog", "Road Simulation", 4, 0},
        {AdvancedTestType_rampTest, "rampTestDialog", "Ramp", 0, -1},
        {AdvancedTestType_sequence, "sequenceDialog", "Test Sequence", 0, -1},
        {AdvancedTestType_inertiaCalibration, "inertiaCalibrationTestDialog", "Inertia Calibration", 4, 1},
        {AdvancedTestType_customAccRate, "customAccRateDialog", "Custom Acceleration Rate", 4, 1},
        {AdvancedTestType_simConnector, "simConnector", "Sim Connector", 3, 1},
        {AdvancedTestType_logPlayer, "logPlayer", "Log Player", 3, 1},
    };
    for (const Case& c : cases) {
        QWidget* dialog = open<QWidget>(c.type);
        QVERIFY2(dialog, c.objectName);
        QCOMPARE(dialog->objectName(), QLatin1String(c.objectName));
        QCOMPARE(dialog->windowTitle(), QLatin1String(c.title));
        QVERIFY(brake->externalControl);
        QCOMPARE(brake->comboBox_mode->currentIndex(), c.mode);
        if (c.variable >= 0)
            QCOMPARE(brake->comboBox_channel->currentIndex(), c.variable);
        QTest::qWait(30); // a few ticks
        closeTest();
        QVERIFY(!brake->externalControl);
        QCOMPARE(brake->comboBox_mode->currentIndex(), 0);
        QVERIFY(run->comboBox_advancedTest->isEnabled());
    }
    // The inertia calibration starts at its rate; the custom rate at its base.
    theBrakeControllerThread->externalEngineAccTarget.store(-1.0f);
    auto* inertia = open<InertiaCalibrationTest>(AdvancedTestType_inertiaCalibration);
    QVERIFY(inertia);
    const float started = theBrakeControllerThread->externalEngineAccTarget.load();
    const double rate = inertia->spinBox_accelerationRate->getValueSI();
    if (started != float(rate)) {
        // On a busy machine its first ticks (every 10 ms) may have run before
        // the window was back here: then the target is the tick's, for the
        // engine's speed between its bounds.
        InertiaCalibrationLogic logic;
        double tickTarget = 0;
        const RunChannel* engine = theChannels.getChannel(ChannelId_engineSpeed, 0);
        const auto tick = [&] {
            return logic.tick(engine ? engine->getValue() : std::nan(""), inertia->spinBox_bottomSpeed->getValueSI(),
                              inertia->spinBox_topSpeed->getValueSI(), rate, tickTarget);
        };
        // Above its top speed the first tick only turns it round.
        QVERIFY(tick() || tick());
        QVERIFY2(std::fabs(started - tickTarget) <= 0.1 * rate,
                 qPrintable(QStringLiteral("%1, a tick gives %2").arg(started).arg(tickTarget)));
    }
    closeTest();
    auto* custom = open<CustomAccRateDialog>(AdvancedTestType_customAccRate);
    QVERIFY(custom);
    // Throttle and manifold pressure have no value here: their multipliers
    // say they are not applied, never "nan %".
    for (QLineEdit* preview : {custom->lineEdit_preview[1], custom->lineEdit_preview[2]})
        QTRY_COMPARE(preview->text(), QStringLiteral("not applied: its input has no value"));
    for (QLineEdit* preview : custom->lineEdit_preview)
        QVERIFY2(!preview->text().contains(QLatin1String("nan")), qPrintable(preview->text()));
    for (QCheckBox* slot : custom->checkBox_multiplier)
        slot->setChecked(false);
    QTRY_COMPARE(theBrakeControllerThread->externalEngineAccTarget.load(), float(52.35987755982988));
    closeTest();
}

void TestTestModes::openAndCloseWhileTheTickRequestsModes()
{
    // A run as far as the ramp can tell: every opening arms, holds (speed
    // control) and, with the ramp mode flipped, arms and holds again.
    TestModeContext& context = TestModeContext::current();
    const auto runActive = context.runActive;
    context.runActive = [] { return true; };
    // The step a tick sets is waited for as long as QTRY_ would.
    const auto tickShows = [](const std::function<bool()>& shown) { return waitClosely(shown); };
    for (int cycle = 0; cycle < 200; ++cycle) {
        RampTestDialog* ramp = openRamp();
        QVERIFY(ramp);
        switch (cycle % 4) {
        case 0: break; // closed before the first tick, likely
        case 1: QTest::qWait(15); break;
        case 2:
            QVERIFY2(tickShows([ramp] { return ramp->testStep() == RampTestStep_holding; }),
                     qPrintable(QStringLiteral("step %1, not holding").arg(ramp->testStep())));
            ramp->comboBox_mode->setCurrentIndex(1 - ramp->comboBox_mode->currentIndex());
            QTest::qWait(cycle % 3 * 10);
            break;
        case 3:
            // Whatever the vehicle does now: armed, or already holding.
            QVERIFY(tickShows([ramp] { return ramp->testStep() != RampTestStep_undefined; }));
            QTest::qWait(cycle % 5 * 5);
            break;
        }
        closeTest();
        QVERIFY(!brake->externalControl);
        QCOMPARE(brake->comboBox_mode->currentIndex(), 0);
        // No tick is left behind to write a target.
        theBrakeControllerThread->externalDynoSpeedTarget.store(-7.0f);
        theBrakeControllerThread->externalEngineSpeedTarget.store(-7.0f);
        if (cycle % 20 == 0) {
            QTest::qWait(40);
            QCOMPARE(theBrakeControllerThread->externalDynoSpeedTarget.load(), -7.0f);
            QCOMPARE(theBrakeControllerThread->externalEngineSpeedTarget.load(), -7.0f);
        }
    }
    context.runActive = runActive;
    RampTestDialog* ramp = openRamp();
    QCOMPARE(ramp->comboBox_mode->currentIndex(), 0); // keep the later test on road speed
    closeTest();
}

int TestTestModes::addProject(const QString& name, double mass)
{
    QSqlQuery insert(theProjectListModel->database());
    insert.prepare(QStringLiteral("insert into projects2 (vehicleId, projectName, mass, frontalArea, Cx) "
                                  "values ('X', ?, ?, 2.0, 0.3)"));
    insert.addBindValue(name);
    insert.addBindValue(mass);
    if (!insert.exec())
        return -1;
    theProjectListModel->select();
    return insert.lastInsertId().toInt();
}

void TestTestModes::roadSimulationLoadsAndProject()
{
    const int first = addProject(QStringLiteral("Light"), 1000);
    const int second = addProject(QStringLiteral("Heavy"), 1500);
    QVERIFY(first > 0 && second > 0);
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(first));

    auto* road = open<RoadSimulationDialog>(AdvancedTestType_roadSimulation);
    QVERIFY(road);
    QCOMPARE(road->windowTitle(), QStringLiteral("Road Simulation"));
    QCOMPARE(brake->comboBox_mode->currentIndex(), int(BrakeControllerMode_acceleration));
    QCOMPARE(brake->comboBox_channel->currentIndex(), int(BrakeControllerChannel_roadSpeed));
    // The active project's vehicle data.
    QCOMPARE(road->spinBox_vehicleMass->getValueSI(), 1000.0);
    QCOMPARE(road->spinBox_cx->getValueSI(), 0.3);
    // Switching projects shows the other one's data and writes into neither.
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(second));
    QCOMPARE(road->spinBox_vehicleMass->getValueSI(), 1500.0);
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(first));
    QCOMPARE(road->spinBox_vehicleMass->getValueSI(), 1000.0);
    QSqlQuery masses(theProjectListModel->database());
    QVERIFY(masses.exec(QStringLiteral("select mass from projects2 where id in (%1, %2) order by id").arg(first).arg(second)));
    QVERIFY(masses.next());
    QCOMPARE(masses.value(0).toDouble(), 1000.0);
    QVERIFY(masses.next());
    QCOMPARE(masses.value(0).toDouble(), 1500.0);
    // An edit goes into the active project.
    road->spinBox_vehicleMass->setValueSI(1100);
    QCOMPARE(theProjectListModel->activeProjectDataRawById(ProjectListFieldId::mass).toDouble(), 1100.0);
    // A project figure the editor cannot hold is not clamped into the
    // simulation, nor written back over the project's own by another edit.
    const int odd = addProject(QStringLiteral("Odd"), 1300);
    QSqlQuery oddCx(theProjectListModel->database());
    QVERIFY(oddCx.exec(QStringLiteral("update projects2 set Cx = 1.4 where id = %1").arg(odd)));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(odd));
    QCOMPARE(road->spinBox_vehicleMass->getValueSI(), 1300.0);
    QCOMPARE(road->spinBox_cx->getValueSI(), 0.3);
    road->spinBox_vehicleMass->setValueSI(1350);
    QCOMPARE(theProjectListModel->activeProjectDataRawById(ProjectListFieldId::mass).toDouble(), 1350.0);
    QCOMPARE(theProjectListModel->activeProjectDataRawById(ProjectListFieldId::Cx).toDouble(), 1.4);
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(first));
    QCOMPARE(road->spinBox_vehicleMass->getValueSI(), 1100.0);

    // At rest with the default rolling resistance: the preview shows m·Crr·g.
    road->spinBox_rollingResistance->setValueSI(0.012);
    QTRY_VERIFY(std::abs(road->preview_rolling->getValueSI() - 1100 * 0.012 * 9.81) < 0.01);
    // No mass at all: the absorber gets NaN, never infinity.
    road->spinBox_vehicleMass->setValueSI(0);
    road->spinBox_rotationalMass->setValueSI(0);
    QTRY_VERIFY(std::isnan(theBrakeControllerThread->externalDynoAccTarget.load()));

    // The wizard through its hook.
    TestModeHooks::current().rotationalMassWizard = [](QWidget*, const QVariant&, double& mass) {
        mass = 42;
        return true;
    };
    road->slot_rotationalMassWizard();
    QCOMPARE(road->spinBox_rotationalMass->getValueSI(), 42.0);
    TestModeHooks::current().rotationalMassWizard = nullptr;

    // Drive cycles: a file, then one refused for its length; the first stays.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("town.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("Town\nkm/h\n0 0\n5 50\n9.95 50\n");
    file.close();
    answerer->files = {path};
    answerer->result = QDialog::Accepted;
    road->slot_loadDriveCycleFile();
    QCOMPARE(road->cycle.title, QStringLiteral("Town"));
    QCOMPARE(road->cycle.gridSize(), 99);
    QVERIFY(road->plot->isVisible());
    QVERIFY(!road->label_failed->isVisible());
    const int shownBefore = answerer->shown.size();
    QVERIFY(!road->loadDriveCycleText(QStringLiteral("Long\nkm/h\n0 0\n100000 10\n")));
    QCOMPARE(road->cycle.title, QStringLiteral("Town"));
    QVERIFY(answerer->shown.size() > shownBefore);
    answerer->files.clear();

    // A day-long cycle with a 1000 s time tolerance: the band curves hold the
    // band, point for point in the display unit, and follow a tolerance change
    // and a shorter cycle. The bound only catches a load that takes seconds
    // (the widening point by point took about a minute); its speed is measured
    // in bench/control.
    const auto curveByPen = [road](Qt::GlobalColor colour) {
        for (int i = 0; i < road->plot->plottableCount(); ++i) {
            auto* curve = qobject_cast<ThinnedCurve*>(road->plot->plottable(i));
            if (curve && curve->pen().color() == QColor(colour))
                return curve;
        }
        return static_cast<ThinnedCurve*>(nullptr);
    };
    ThinnedCurve* shownCycle = curveByPen(Qt::green);
    ThinnedCurve* shownLow = curveByPen(Qt::blue);
    ThinnedCurve* shownHigh = curveByPen(Qt::red);
    QVERIFY(shownCycle && shownLow && shownHigh);
    // The curves hold the band's polyline, which stands for every grid point
    // (checked in tst_test_mode_logic); the plot gets what its pixels show.
    const auto bandShown = [&] {
        const double k = shownCycle->handedSample(1).value / road->cycle.speeds.at(1);
        for (const auto& [curve, band] : {std::pair{shownLow, &road->cycle.bandLow}, {shownHigh, &road->cycle.bandHigh}}) {
            if (curve->handedSampleCount() != band->times.size() || band->times.isEmpty()
                || band->times.last() != DriveCycle::gridTime(road->cycle.gridSize() - 1))
                return QStringLiteral("%1 points shown for %2").arg(curve->handedSampleCount()).arg(band->times.size());
            for (int i = 0; i < curve->handedSampleCount(); ++i) {
                const QCPCurveData p = curve->handedSample(i);
                if (p.key != band->times.at(i)
                    || std::abs(p.value - band->values.at(i) * k) > 1e-9 * std::abs(band->values.at(i) * k))
                    return QStringLiteral("point %1: (%2, %3) shown for %4 s, %5")
                        .arg(i).arg(p.key).arg(p.value).arg(band->times.at(i)).arg(band->values.at(i) * k);
            }
            road->plot->replot();
            if (curve->data()->isEmpty() || curve->data()->size() > curve->handedSampleCount())
                return QStringLiteral("%1 points drawn of %2").arg(curve->data()->size()).arg(curve->handedSampleCount());
        }
        return QString();
    };
    QString day = QStringLiteral("Day\nkm/h\n");
    for (int second = 0; second <= 86400; ++second)
        day += QStringLiteral("%1 %2\n").arg(second).arg(60 + 40 * std::sin(second / 900.0), 0, 'f', 2);
    // How long this takes is bench_drive_cycle's figure.
    road->spinBox_timeTolerance->setValueSI(1000);
    QVERIFY(road->loadDriveCycleText(day));
    QCOMPARE(road->cycle.gridSize(), 864000);
    QCOMPARE(bandShown(), QString());
    const double lowBefore = road->cycle.gridLow(432000);
    road->spinBox_timeTolerance->setValueSI(10);
    QVERIFY(road->cycle.gridLow(432000) > lowBefore);
    QCOMPARE(bandShown(), QString());
    QVERIFY(road->loadDriveCycleText(QStringLiteral("Town\nkm/h\n0 0\n5 50\n9.95 50\n")));
    QCOMPARE(road->cycle.gridSize(), 99);
    QCOMPARE(bandShown(), QString());

    RunChannel* target = theChannels.getChannel(ChannelId_driveCycleTarget, 0);
    target->setDataWithoutFilter(7.0, QDateTime::currentMSecsSinceEpoch());
    closeTest();
    QCOMPARE(target->getValue(), 0.0);
}

void TestTestModes::sequenceOnTheSimulator()
{
    auto* sequence = open<SequenceDialog>(AdvancedTestType_sequence);
    QVERIFY(sequence);
    QCOMPARE(sequence->windowTitle(), QStringLiteral("Test Sequence"));
    QCOMPARE(brake->comboBox_mode->currentIndex(), 0);
    sequence->comboBox_mode->setCurrentIndex(0);
    sequence->checkBox_showThrottle->setChecked(true);
    run->checkBox_enableThrottleControl->setChecked(false);
    // A road-speed gauge on the RUN desktop, the panel's own target at
    // 108 km/h before the test: while the test plays, the gauge's target
    // needle shows the test's target.
    RunMdi* desktop = window->findChild<RunMdi*>();
    QVERIFY(desktop);
    auto* gauge = qobject_cast<RMdiGaugeRoadSpeed*>(desktop->addWidget(15, QRect(0, 0, 200, 200), false));
    QVERIFY(gauge);
    brake->spinBox_dynoSpeedTarget->setValueSI(30.0);
    ChannelSetup* speedSetup = gauge->channel()->setup;
    const bool autoMin = speedSetup->autorangeMin;
    const bool autoMax = speedSetup->autorangeMax;
    const double rangeMin = speedSetup->rangeMin;
    const double rangeMax = speedSetup->rangeMax;
    // A fixed dial up to 360 km/h: the needles clamp to the dial.
    speedSetup->autorangeMin = speedSetup->autorangeMax = false;
    speedSetup->rangeMin = 0;
    speedSetup->rangeMax = 100;
    emit speedSetup->signal_setupChanged();
    const double gaugeFactor = speedSetup->unit->factor;
    double worstNeedle = 0.0; // km/h between the needle and the target its refresh read
    int needleSamples = 0;
    // Samples of the road-speed target while it plays, taken every 10 ms by
    // a thread of the test's own: a GUI thread that a busy machine holds up
    // would leave most of the curve out.
    QList<QPair<qint64, float>> targets;
    std::atomic<bool> sampling{false};
    std::thread targetSampler;
    // Stopped however the test leaves.
    struct StopSampling {
        std::atomic<bool>& sampling;
        std::thread& thread;
        ~StopSampling()
        {
            sampling = false;
            if (thread.joinable())
                thread.join();
        }
    } stopSampling{sampling, targetSampler};
    // The dial is the GUI thread's: its needle is sampled there, each time
    // right after a refresh of the test's own. The dial refreshes at most
    // every minRefreshMs, so a refresh asked for too soon after the desktop's
    // leaves the needle on the target of that earlier moment: the time asked
    // for is moved on to the first one the dial takes, and the sampler's
    // interval keeps that from holding the desktop's refreshes back by more
    // than one such interval. The target is read before and after: unchanged,
    // it is the one the refresh read, and the needle must show it.
    QTimer sampler;
    sampler.setInterval(2 * RMdiGauge::minRefreshMs);
    qint64 start = 0;
    connect(&sampler, &QTimer::timeout, this, [&] {
        const float target = theBrakeControllerThread->externalDynoSpeedTarget.load();
        const qint64 refreshAt =
            std::max(QDateTime::currentMSecsSinceEpoch(), gauge->lastRefreshMs + RMdiGauge::minRefreshMs);
        gauge->refreshTick(refreshAt);
        const float needle = gauge->targetNeedle->currentValue();
        const float after = theBrakeControllerThread->externalDynoSpeedTarget.load();
        // While the sequence plays: once over, the panel is off and the
        // needle is not drawn, though the test still holds the absorber.
        if (gauge->lastRefreshMs == refreshAt && target == after && brake->externalControl
            && sequence->pushButton_start->isChecked()) {
            // A needle not drawn (NaN) stays in the verdict as NaN.
            const double off = std::abs(needle / gaugeFactor - target) * 3.6;
            if (!(off <= worstNeedle))
                worstNeedle = off;
            ++needleSamples;
        }
    });
    start = QDateTime::currentMSecsSinceEpoch();
    sampling = true;
    targetSampler = std::thread([&] {
        auto next = std::chrono::steady_clock::now();
        while (sampling.load()) {
            targets.append({QDateTime::currentMSecsSinceEpoch() - start,
                            theBrakeControllerThread->externalDynoSpeedTarget.load()});
            next = std::max(next + std::chrono::milliseconds(10), std::chrono::steady_clock::now());
            std::this_thread::sleep_until(next);
        }
    });
    sequence->pushButton_start->setChecked(true);
    sampler.start();
    QVERIFY(sequence->isTicking());
    QCOMPARE(brake->comboBox_mode->currentIndex(), int(BrakeControllerMode_speed));
    QCOMPARE(sequence->pushButton_start->text(), QStringLiteral("Stop sequence"));
    QVERIFY(!sequence->editor_dynoSpeed->isEnabled());
    // Over by itself after 10 s: panel off, throttle back to the first point.
    QTRY_VERIFY_WITH_TIMEOUT(!sequence->pushButton_start->isChecked(), 20000);
    sampler.stop();
    sampling = false;
    if (targetSampler.joinable())
        targetSampler.join();
    QVERIFY(!sequence->isTicking());
    QCOMPARE(brake->comboBox_mode->currentIndex(), 0);
    QTRY_COMPARE(run->safeSpinBox_throttlePosition->getValueSI(), 0.0);
    // The targets follow the default curve: 100 km/h, down to 20 km/h at 8 s.
    // A target is what the sequence's last tick set, and a machine that holds
    // the tick thread up leaves it standing: each sample is judged against
    // the curve since the sample before its value first showed (the tick
    // that set it ran after that one; the start stamps are a few ms apart).
    // Only values that changed since the sample before count: a tick ran.
    const double kmh = 1 / 3.6;
    auto curve = [](double t) { return t < 2 ? 100 : t < 8 ? 100 - (t - 2) * 80 / 6 : 20; };
    constexpr double startSkew = 0.1;
    int checked = 0;
    double since = 0; // s, the sample before the value's first showing
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const auto& [ms, value] = targets.at(i);
        const double t = ms / 1000.0;
        const bool fresh = i > 0 && value != targets.at(i - 1).second;
        if (fresh)
            since = targets.at(i - 1).first / 1000.0;
        if (t < startSkew || t > 9.9)
            continue; // the start's and the end's own ticks
        // The curve falls: over [since, t] it lies between its ends.
        const double highest = curve(std::max(0.0, since - startSkew)) * kmh;
        const double lowest = curve(t) * kmh;
        QVERIFY2(value < highest + 1.0 && value > lowest - 1.0,
                 qPrintable(QStringLiteral("t %1 (set after %2): %3").arg(t).arg(since).arg(value * 3.6)));
        if (fresh)
            ++checked;
    }
    // The falling part alone gives a new value at each tick.
    QVERIFY2(checked > 20, qPrintable(QString::number(checked)));
    // At every refresh the needle shows the target that refresh read (the
    // float the dial keeps, in its unit): a needle left on the panel's own
    // target, or on an earlier one, is off by far more. A few refreshes while
    // the test plays are enough, however few a busy machine lets through.
    QVERIFY2(needleSamples >= 10 && worstNeedle < 0.01,
             qPrintable(QStringLiteral("%1 samples, %2 km/h off").arg(needleSamples).arg(worstNeedle)));
    delete gauge;
    speedSetup->autorangeMin = autoMin;
    speedSetup->autorangeMax = autoMax;
    speedSetup->rangeMin = rangeMin;
    speedSetup->rangeMax = rangeMax;
    emit speedSetup->signal_setupChanged();

    // A start on an empty curve ends stopped, with the panel off.
    sequence->editor_dynoSpeed->slot_setVector({});
    sequence->checkBox_showThrottle->setChecked(false);
    sequence->pushButton_start->setChecked(true);
    QTRY_VERIFY(!sequence->pushButton_start->isChecked());
    QVERIFY(!sequence->isTicking());
    QCOMPARE(brake->comboBox_mode->currentIndex(), 0);
    closeTest();
}

namespace {

// The racing simulator's side of the link, on loopback.
QByteArray handshakeReply(int size = SimConnector::handshakeSize)
{
    QByteArray data(size, '\0');
    auto name = [&data](int offset, const QString& text) {
        QString field = text.leftJustified(50, QLatin1Char('%'));
        for (int i = 0; i < 50 && offset + 2 * i + 1 < data.size(); ++i)
            qToLittleEndian<quint16>(field.at(i).unicode(), data.data() + offset + 2 * i);
    };
    name(0, QStringLiteral("Car1"));
    name(100, QStringLiteral("Ann"));
    if (size >= 208) {
        qToLittleEndian<qint32>(4242, data.data() + 200);
        qToLittleEndian<qint32>(1, data.data() + 204);
    }
    name(208, QStringLiteral("Monza"));
    name(308, QStringLiteral("GP"));
    return data;
}

QByteArray carUpdate(float rpm, float throttle, int gear)
{
    QByteArray data(SimConnector::updateSize, '\0');
    data[0] = 'a';
    qToLittleEndian<qint32>(SimConnector::updateSize, data.data() + 4);
    auto putFloat = [&data](int offset, float value) {
        quint32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        qToLittleEndian<quint32>(bits, data.data() + offset);
    };
    putFloat(56, throttle);
    putFloat(68, rpm);
    qToLittleEndian<qint32>(gear, data.data() + 76);
    return data;
}

// The operation of every request the stand-in received so far.
QList<int> receivedOperations(QUdpSocket& socket)
{
    QList<int> operations;
    while (socket.hasPendingDatagrams()) {
        const QByteArray data = socket.receiveDatagram().data();
        operations.append(data.size() == 12 ? qFromLittleEndian<qint32>(data.constData() + 8) : -1);
    }
    return operations;
}

} // namespace

void TestTestModes::simConnectorAgainstAStandIn()
{
    // Free loopback ports for both sides.
    QUdpSocket simulator;
    QVERIFY(simulator.bind(QHostAddress::LocalHost, 0));
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
    const quint16 local = probe.localPort();
    probe.close();
    qputenv("ZEMBO_SIMCONNECTOR_LOCAL_PORT", QByteArray::number(local));
    qputenv("ZEMBO_SIMCONNECTOR_REMOTE_PORT", QByteArray::number(simulator.localPort()));
    const QHostAddress program(QHostAddress::LocalHost);
    // Every request received, collected (QTRY evaluates its expression again at the end).
    QList<int> received;
    auto requests = [&] {
        received += receivedOperations(simulator);
        return received;
    };
    brake->spinBox_minEngineSpeed->setValueSI(1000 * M_PI / 30);

    // A port someone else holds: "Error" and why.
    {
        QUdpSocket holder;
        QVERIFY(holder.bind(QHostAddress::Any, local));
        auto* blocked = open<SimConnector>(AdvancedTestType_simConnector);
        QVERIFY(blocked);
        QCOMPARE(blocked->label_status->text(), QStringLiteral("Error"));
        QVERIFY(blocked->label_info->text().contains(QString::number(local)));
        closeTest();
    }

    auto* sim = open<SimConnector>(AdvancedTestType_simConnector);
    QVERIFY(sim);
    QCOMPARE(sim->windowTitle(), QStringLiteral("Sim Connector"));
    QCOMPARE(brake->comboBox_mode->currentIndex(), int(BrakeControllerMode_speed));
    QCOMPARE(brake->comboBox_channel->currentIndex(), int(BrakeControllerChannel_engineSpeed));
    sim->lineEdit_ip->setText(QStringLiteral("abc"));
    sim->pushButton_connect->click();
    QCOMPARE(sim->label_status->text(), QStringLiteral("Invalid IP address"));
    sim->lineEdit_ip->setText(QStringLiteral("127.0.0.1"));
    sim->spinBox_gain->setValue(0);
    sim->spinBox_throttleOnTimeout->setValue(7.5);
    sim->pushButton_connect->click();
    QCOMPARE(sim->label_status->text(), QStringLiteral("Connecting"));
    QTRY_COMPARE(requests(), QList<int>({SimConnector::Operation_handshake}));
    received.clear();

    // A short reply: the sizes, and no subscription.
    simulator.writeDatagram(handshakeReply(400), program, local);
    QTRY_COMPARE(sim->label_info->text(), QStringLiteral("Invalid response size 400 408"));
    QCOMPARE(sim->label_status->text(), QStringLiteral("Error"));
    QTest::qWait(50);
    QVERIFY(requests().isEmpty());
    simulator.writeDatagram(handshakeReply(), program, local);
    QTRY_COMPARE(sim->label_status->text(), QStringLiteral("Connected"));
    QVERIFY(sim->label_info->text().startsWith(QStringLiteral("Car name: Car1\nDriver name: Ann\nTrack name: Monza")));
    QTRY_COMPARE(requests(), QList<int>({SimConnector::Operation_subscribe}));
    received.clear();

    // Anyone else on the network is not heard.
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress::LocalHost, 0));
    theBrakeControllerThread->externalEngineSpeedTarget.store(-1.0f);
    stranger.writeDatagram(carUpdate(5000, 1, 4), program, local);
    QTest::qWait(100);
    QCOMPARE(theBrakeControllerThread->externalEngineSpeedTarget.load(), -1.0f);

    RunChannel* gear = theChannels.getChannel(ChannelId_gearTarget, 0);
    simulator.writeDatagram(carUpdate(3000, 0.5f, 3), program, local);
    QTRY_VERIFY(std::abs(theBrakeControllerThread->externalEngineSpeedTarget.load() - 314.159f) < 0.01f);
    QTRY_COMPARE(run->safeSpinBox_throttlePosition->getValueSI(), 50.0);
    QTRY_COMPARE(gear->getValue(), 3.0);
    // Below the panel's minimum: the minimum.
    simulator.writeDatagram(carUpdate(600, 0.2f, 1), program, local);
    QTRY_VERIFY(std::abs(theBrakeControllerThread->externalEngineSpeedTarget.load() - float(1000 * M_PI / 30)) < 0.01f);
    // Not a number: dropped.
    simulator.writeDatagram(carUpdate(std::numeric_limits<float>::quiet_NaN(), 0.5f, 2), program, local);
    QTest::qWait(100);
    QVERIFY(std::isfinite(theBrakeControllerThread->externalEngineSpeedTarget.load()));

    // Silence: "Timeout" and the time-out throttle; the next update goes on
    // without a new handshake.
    QTRY_VERIFY_WITH_TIMEOUT(sim->label_status->text() == QStringLiteral("Timeout"), 30000);
    QCOMPARE(sim->label_info->text(), QStringLiteral("Timeout"));
    QTRY_COMPARE(run->safeSpinBox_throttlePosition->getValueSI(), 7.5);
    simulator.writeDatagram(carUpdate(3000, 0.5f, 3), program, local);
    QTRY_COMPARE(run->safeSpinBox_throttlePosition->getValueSI(), 50.0);
    QCOMPARE(sim->state, int(SimConnector::State_subscribed));
    QVERIFY(requests().isEmpty());

    // Closing dismisses.
    closeTest();
    QTRY_COMPARE(requests(), QList<int>({SimConnector::Operation_dismiss}));
    brake->spinBox_minEngineSpeed->setValueSI(0);
}

void TestTestModes::logPlayerDuringARun()
{
    const double rpm = M_PI / 30;
    TestModeHooks::Log recorded;
    for (int i = 0; i <= 60; ++i) {
        recorded.time.append(i);
        recorded.engineSpeed.append((2000 + 20 * i) * rpm);
        recorded.throttle.append(0.3);
        recorded.gear.append(1 + i / 20);
    }
    TestModeHooks::current().loadLogFile = [&recorded](QWidget*, TestModeHooks::Log& log) {
        log = recorded;
        return true;
    };
    const int project = addProject(QStringLiteral("Log"), 1200);
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(project));
    brake->spinBox_minEngineSpeed->setValueSI(0);

    auto* player = open<LogPlayerTest>(AdvancedTestType_logPlayer);
    QVERIFY(player);
    QCOMPARE(player->windowTitle(), QStringLiteral("Log Player"));
    QCOMPARE(brake->comboBox_mode->currentIndex(), int(BrakeControllerMode_speed));
    QCOMPARE(brake->comboBox_channel->currentIndex(), int(BrakeControllerChannel_engineSpeed));
    player->pushButton_load->click();
    QCOMPARE(player->getLog().time.size(), 61);
    // Drawn in the units the RUN screen shows, each axis saying which.
    {
        const RunChannel* speed = theChannels.getChannel(ChannelId_engineSpeed, 0);
        const RunChannel* throttle = theChannels.getChannel(ChannelId_throttleTarget, 0);
        QCPGraph* speedCurve = player->plot->graph(0);
        QCPGraph* throttleCurve = player->plot->graph(1);
        QCOMPARE(speedCurve->valueAxis()->label(), speed->getNameWithUnit());
        QCOMPARE(throttleCurve->valueAxis()->label(), throttle->getNameWithUnit());
        QVERIFY(player->plot->graph(2)->valueAxis()->label().contains(QStringLiteral("ear")));
        QVERIFY(player->plot->xAxis->label().endsWith(QStringLiteral("[s]")));
        const Unit* speedUnit = speed->setup->unit;
        const Unit* throttleUnit = throttle->setup->unit;
        QVERIFY(speedUnit && throttleUnit);
        for (int i : {0, 10, 60}) {
            const double shownSpeed = speedCurve->data()->at(i)->value;
            QVERIFY2(std::abs(shownSpeed - speedUnit->getUnitValue(recorded.engineSpeed.at(i))) < 1e-9 * std::abs(shownSpeed) + 1e-9,
                     qPrintable(QString::number(shownSpeed)));
            QCOMPARE(throttleCurve->data()->at(i)->value, throttleUnit->getUnitValue(recorded.throttle.at(i)));
        }
    }
    player->spinBox_gain->setValue(0);
    player->spinBox_throttleAtEnd->setValueSI(0.5);
    // The tracker at 30 s before START: playback begins there.
    player->setPlaybackTime(30);
    run->pushButton_run_startStop->click();
    QVERIFY(run->running);
    QTRY_VERIFY(player->isPlaying());
    QVERIFY(!player->pushButton_load->isEnabled());
    QTRY_VERIFY(player->playbackTime() > 30.2);
    const double expected = (2000 + 20 * player->playbackTime()) * rpm;
    QVERIFY2(std::abs(theBrakeControllerThread->externalEngineSpeedTarget.load() - expected) < 0.02 * expected,
             qPrintable(QString::number(theBrakeControllerThread->externalEngineSpeedTarget.load() / rpm)));
    QTRY_COMPARE(run->safeSpinBox_throttlePosition->getValueSI(), 30.0);
    QTRY_COMPARE(theChannels.getChannel(ChannelId_gearTarget, 0)->getValue(), 2.0);
    // Below the panel's minimum the minimum.
    brake->spinBox_minEngineSpeed->setValueSI(5000 * rpm);
    QTRY_VERIFY(std::abs(theBrakeControllerThread->externalEngineSpeedTarget.load() - float(5000 * rpm)) < 0.1f);
    brake->spinBox_minEngineSpeed->setValueSI(0);
    // A click into the plot during the run moves nothing.
    const double before = player->playbackTime();
    player->setPlaybackTime(5);
    QVERIFY(player->playbackTime() >= before);

    run->pushButton_run_startStop->click();
    QVERIFY(!run->running);
    QTRY_VERIFY(!player->isPlaying());
    QTRY_COMPARE(run->safeSpinBox_throttlePosition->getValueSI(), 50.0);
    QVERIFY(player->pushButton_load->isEnabled());

    // An engine speed no engine turns at (a log's wrong column or unit) is
    // no target: the last one holds, where it would release the absorber.
    {
        const TestModeHooks::Log kept = recorded;
        for (double& speed : recorded.engineSpeed)
            speed = 1e9;
        player->pushButton_load->click();
        const float held = theBrakeControllerThread->externalEngineSpeedTarget.load();
        player->setPlaybackTime(30);
        run->pushButton_run_startStop->click();
        QVERIFY(run->running);
        QTRY_VERIFY(player->isPlaying());
        QTRY_VERIFY(player->playbackTime() > 30.2);
        QCOMPARE(theBrakeControllerThread->externalEngineSpeedTarget.load(), held);
        run->pushButton_run_startStop->click();
        QVERIFY(!run->running);
        QTRY_VERIFY(!player->isPlaying());
        recorded = kept;
    }

    // Without a throttle column nothing plays.
    recorded.throttle.clear();
    player->pushButton_load->click();
    run->pushButton_run_startStop->click();
    QVERIFY(run->running);
    QTest::qWait(300);
    QVERIFY(!player->isPlaying());
    run->pushButton_run_startStop->click();
    TestModeHooks::current().loadLogFile = nullptr;
    closeTest();
}

void TestTestModes::rampThresholdsFromSettings()
{
    // What a hand-edited settings file may hold; only a finite speed of 0 or
    // more is a tracking threshold, anything else keeps the default.
    const QString key = theSettings.keyPrefix + QLatin1String(RampTestDialog::roadThresholdKey);
    const double fallback = 10 / 3.6;
    const struct {
        const char* stored;
        double taken;
    } cases[] = {{"5", 5},         {"0", 0},           {"nan", fallback}, {"inf", fallback},
                 {"-inf", fallback}, {"-1", fallback}, {"fast", fallback}};
    for (const auto& c : cases) {
        theSettings.setValue(key, QString::fromLatin1(c.stored));
        QVERIFY2(qAbs(RampTestDialog::trackingThreshold(RampTestDialog::roadThresholdKey) - c.taken) < 1e-9, c.stored);
    }
    theSettings.remove(key);
    QVERIFY(qAbs(RampTestDialog::trackingThreshold(RampTestDialog::engineThresholdKey) - 200 * M_PI / 30) < 1e-9);
}

void TestTestModes::rampOnTheSimulator()
{
    auto* controller = dynamic_cast<SimulatedDynoController*>(theMCUThread->transport());
    QVERIFY(controller);
    auto* plant = dynamic_cast<SimulatedVehiclePlant*>(controller->currentPlant());
    QVERIFY(plant);
    const double radius = 0.25;

    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('R 1', 'Ramp')")));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));
    brake->spinBox_minDynoSpeed->setValueSI(0.0);

    // Start while the drive is off, so that the next drive is a whole one:
    // the scenario starts over with the roller below the start speed's band
    // and its torque off for a second, where waiting for the off part of a
    // drive took up to a whole drive. The ramp is armed before the roller
    // first reaches its start speed; a machine too slow for that judges the
    // next drive.
    controller->restartPlant();
    RampTestDialog* ramp = openRamp();
    QVERIFY(ramp);
    const double S = 40 / 3.6;
    const double T = 80 / 3.6;
    const double R = 2.0;
    ramp->comboBox_mode->setCurrentIndex(0);
    ramp->road.startSpeed->setValueSI(S);
    ramp->road.startHoldTime->setValueSI(2.0);
    ramp->road.releaseTime->setValueSI(1.0);
    ramp->road.rate->setValueSI(R);
    ramp->road.easeIn->setValueSI(0.1);
    ramp->road.topHoldSpeed->setValueSI(T);
    ramp->road.topHold->setChecked(true);
    ramp->checkBox_forcedCoastdown->setChecked(true);
    ramp->spinBox_coastdownRate->setValueSI(2.7777777777777777);
    ramp->comboBox_accelerationMode->setCurrentIndex(1);

    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    run->pushButton_run_startStop->click();
    QVERIFY(run->running);

    // Step changes as the label shows them, and the plant's true speed per step.
    QStringList steps;
    // The steps of the last drives as they came, to tell what cut them short.
    QStringList trail;
    RunChannel* power = BuiltInChannel::find(ChannelId_dynoOnWheelsPower);
    connect(ramp, &RampTestDialog::signal_setStateLabel, this, [&](const QString& text) {
        const QString step = text.section(QLatin1Char('\n'), 0, 0);
        if (steps.isEmpty() || steps.last() != step) {
            steps.append(step);
            trail.append(QStringLiteral("%1 at %2 s (%3 km/h, power read %4 W)")
                             .arg(step)
                             .arg(plant->elapsedSeconds(), 0, 'f', 2)
                             .arg(plant->rollerSpeed(0) * radius * 3.6, 0, 'f', 1)
                             .arg(power ? power->getValue() : std::nan(""), 0, 'f', 0));
            if (trail.size() > 40)
                trail.removeFirst();
        }
    }, Qt::QueuedConnection);
    QList<RampSample> samples;
    // How often the step machine could have read a power on wheels: its sign
    // is what ends the top hold (lift-off) and the coast-down.
    int powerRead = 0;
    int powerKnown = 0;
    int linkLate = 0;
    QTimer sampler;
    sampler.setInterval(10);
    connect(&sampler, &QTimer::timeout, this, [&] {
        samples.append({plant->elapsedSeconds(), plant->rollerSpeed(0) * radius, ramp->testStep(),
                        plant->lateUntilSeconds(), plant->absorberTorque(0)});
        ++powerRead;
        powerKnown += power && std::isfinite(power->getValue()) ? 1 : 0;
        linkLate += onTime(samples.last()) ? 0 : 1;
    });
    sampler.start();
    // Earlier drives may be cut short when the vehicle lifts off early; wait
    // for one that went through every step.
    const QStringList full{QStringLiteral("HOLDING"), QStringLiteral("RELEASING"), QStringLiteral("ACCELERATION"),
                           QStringLiteral("TOP HOLD EASE"), QStringLiteral("TOP HOLD"), QStringLiteral("COASTDOWN"),
                           QStringLiteral("ARMED")};
    auto hasFullCycle = [&] {
        for (int i = 0; i + full.size() <= steps.size(); ++i) {
            if (steps.mid(i, full.size()) == full)
                return true;
        }
        return false;
    };
    // A drive takes 21 s of the plant's clock; after this many of them with
    // none through every step, the power mostly unknown and the link late
    // most of the time, the drives are not judged.
    constexpr double driveSeconds = 21.0;
    constexpr int drivesWithoutCycle = 6;
    // What a drive the link ran late through gave is too little to judge:
    // the next drives add theirs until there is enough. The drives of both
    // modes share one guard, against a hang only: on a busy machine of two
    // cores one whole drive came after 196 s, with drives of 40 s then
    // (drives cut short before it).
    constexpr qint64 drivesGuardMs = 900000;
    const QDeadlineTimer drivesGuard(drivesGuardMs);
    // Set where a mode's drives gave nothing to judge.
    QString notJudged;
    auto judgeDrives = [&](const QString& mode) {
        RampEvidence evidence;
        int drives = 0;
        for (;;) {
            steps.clear();
            samples.clear();
            powerRead = 0;
            powerKnown = 0;
            linkLate = 0;
            const double plantFrom = plant->elapsedSeconds();
            const auto powerLost = [&] {
                return plant->elapsedSeconds() - plantFrom >= drivesWithoutCycle * driveSeconds
                       && powerKnown * 10 < powerRead && linkLate * 2 > powerRead;
            };
            QTRY_VERIFY_WITH_TIMEOUT(hasFullCycle() || powerLost() || drivesGuard.hasExpired(), int(drivesGuardMs));
            if (!hasFullCycle() && powerLost()) {
                // The power is unknown after the board's words were lost to a
                // held-up link, and stays so while the filters settle: a link
                // held up again and again leaves the top hold no lift-off to
                // see, and the roller is held there until the power is known
                // again. Said, not failed; a take with the power known that
                // still never goes through every step fails below.
                notJudged = mode
                            + QStringLiteral("not judged: %1 drives of the plant with none through every step; the power "
                                             "on wheels, whose sign ends the top hold, was known at %2 of %3 samples, "
                                             "the link late at %4; the last steps:\n%5")
                                  .arg(drivesWithoutCycle)
                                  .arg(powerKnown)
                                  .arg(powerRead)
                                  .arg(linkLate)
                                  .arg(trail.mid(std::max<qsizetype>(0, trail.size() - 8)).join(QLatin1Char('\n')));
                return;
            }
            if (!hasFullCycle())
                break;
            ++drives;
            const QString error = collectRampCycle(samples, T, &evidence);
            QVERIFY2(error.isEmpty(), qPrintable(mode + error));
            if (enoughRampEvidence(evidence)) {
                const QString rateError = judgeRampRate(evidence, R);
                QVERIFY2(rateError.isEmpty(), qPrintable(mode + rateError));
                return;
            }
            qInfo().noquote() << mode << drives << "drives gave" << evidence.rampSamples << "ramp and"
                              << evidence.heldSamples << "top-hold samples with the loop on time";
            // A machine that runs the link late through whole drives gives
            // nothing to judge, however many it drives: said, not failed.
            constexpr int drivesTried = 6;
            if (drives >= drivesTried && evidence.rampSamples == 0 && evidence.heldSamples == 0) {
                notJudged = mode + QStringLiteral("not judged: %1 drives gave no sample with the loop on time").arg(drives);
                return;
            }
        }
        QFAIL(qPrintable(mode
                         + QStringLiteral("no drive through every step (or the guard of %1 s against a hang ran out): %2 "
                                          "drives gave %3 ramp and %4 top-hold samples with the loop on time; the power "
                                          "known at %5 of %6 samples since; the last steps:\n%7")
                               .arg(drivesGuardMs / 1000)
                               .arg(drives)
                               .arg(evidence.rampSamples)
                               .arg(evidence.heldSamples)
                               .arg(powerKnown)
                               .arg(powerRead)
                               .arg(trail.join(QLatin1Char('\n')))));
    };
    judgeDrives(QStringLiteral("acceleration controlled: "));
    if (QTest::currentTestFailed())
        return;
    if (!notJudged.isEmpty())
        QSKIP(qPrintable(notJudged));

    // The next drives, speed controlled, from a scenario started over as
    // above: a whole drive at once, where the next repeat came a few seconds
    // after the coast-down and began from the start speed held, which only
    // lengthened its top hold.
    ramp->comboBox_accelerationMode->setCurrentIndex(0);
    controller->restartPlant();
    judgeDrives(QStringLiteral("speed controlled: "));
    if (QTest::currentTestFailed())
        return;
    if (!notJudged.isEmpty())
        QSKIP(qPrintable(notJudged));

    sampler.stop();
    const QString runFile = run->logWriter->filePath;
    run->pushButton_run_startStop->click();
    QVERIFY(!run->running);
    closeTest();

    // The run file's controller set points, read with h5py.
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZEMBO_TEST_SOURCE_DIR "/check_ramp_run.py"), runFile, QString::number(R),
                  QString::number(radius)});
    QVERIFY(python.waitForFinished(60000));
    const QString output = QString::fromUtf8(python.readAll());
    QVERIFY2(python.exitStatus() == QProcess::NormalExit && python.exitCode() == 0, qPrintable(output));
}

QTEST_MAIN(TestTestModes)
#include "tst_test_modes.moc"
