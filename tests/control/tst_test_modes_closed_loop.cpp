// The test modes in the whole program, in the test's own process, on a
// simulated vehicle whose throttle is the program's own: a servo on PWM
// output 1 follows the throttle target (scenarios/closed-loop-constant-torque.txt).
// One session: the sequence starting and ending a run with its throttle curve
// on the servo, the log player holding the engine on a drive log, the inertia
// calibration's double ramp, and the road simulation's road load on a steady
// drive force, with a drive cycle from the online library.
#include "AdvancedTestRegistry.h"
#include "ArgumentWidget.h"
#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "Channels.h"
#include "DriveCycle.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "InertiaCalibrationTest.h"
#include "LogPlayerTest.h"
#include "LogWriter.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "NetworkFileBrowser.h"
#include "PointVectorEditor.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RoadSimulationDialog.h"
#include "RunChannel.h"
#include "RunThread.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "SequenceDialog.h"
#include "SimulatedDynoController.h"
#include "SimulatedVehiclePlant.h"
#include "TestModeHooks.h"
#include "UI.h"
#include "functions/Argument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMutex>
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QStandardItemModel>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <qcustomplot.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#ifndef ZEMBO_TEST_SOURCE_DIR
#define ZEMBO_TEST_SOURCE_DIR "."
#endif

namespace {

constexpr double rpm = M_PI / 30.0;
constexpr double rollerRadius = 0.25;

// What the plant really did, sampled every 10 ms by a thread of the test's
// own, so that a GUI thread held up by the run's start or a busy machine
// leaves no gap; the plant's own clock stamps each sample, so a late sample
// is still placed right.
struct PlantSample {
    double t;        // plant time, s
    double wall;     // s since the sampler started
    double speed;    // road speed, m/s
    double engine;   // engine speed, rad/s
    double throttle; // 0..1
    double playback; // log player's playback time, s (NaN when none)
    double lateUntil; // plant time the link last ran late up to, s (negative: never); its own time while it stands
    double lock;      // roller speed the absorber's speed lock held to, rad/s (NaN: none)
    float accTarget;  // the road-speed acceleration target a test window set, m/s²
};

// The plant counts a link late once it has stood this long (20 steps of 1 ms).
constexpr double linkStandsAfter = 0.02;

// A sample the closed loop answered for: the link has run on time for half a
// second of plant time before it. On a machine too busy for the link thread
// the plant steps on targets the program had no chance to refresh.
constexpr double settleAfterLateLink = 0.5;
bool onTime(const PlantSample& s)
{
    return s.t - s.lateUntil >= settleAfterLateLink;
}

// Least-squares slope of y over x.
double slope(const QList<std::pair<double, double>>& points)
{
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    const double n = points.size();
    for (const auto& [x, y] : points) {
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

// Linear interpolation in a table, held at its ends.
double interpolate(const QList<double>& x, const QList<double>& y, double at)
{
    if (at <= x.first())
        return y.first();
    for (int i = 1; i < x.size(); ++i) {
        if (at <= x.at(i))
            return y.at(i - 1) + (y.at(i) - y.at(i - 1)) * (at - x.at(i - 1)) / (x.at(i) - x.at(i - 1));
    }
    return y.last();
}

} // namespace

class TestTestModesClosedLoop : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void sequenceStartsAndEndsARun();
    void logPlayerHoldsTheEngineOnTheLog();
    void inertiaCalibrationDoubleRamp();
    void roadSimulationOnASteadyForce();
    void cleanupTestCase();

private:
    template<class Dialog> Dialog* open(int type)
    {
        run->comboBox_advancedTest->setCurrentIndex(type);
        return qobject_cast<Dialog*>(run->advancedTest);
    }
    void closeTest();
    void startSampling();
    void stopSampling();
    // Takes what the sampling thread has gathered into `samples`.
    void collect();
    QString runPython(const QString& script, const QStringList& arguments);
    QString trace() const;

    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
    RunWidget* run = nullptr;
    BrakeController* brake = nullptr;
    SimulatedVehiclePlant* plant = nullptr;
    int projectId = -1;
    // What the GUI thread has taken so far.
    QList<PlantSample> samples;
    std::thread sampler;
    std::atomic<bool> sampling{false};
    std::mutex pendingMutex;
    QList<PlantSample> pending;
    // The log player whose playback time is sampled, while one plays.
    std::atomic<const LogPlayerTest*> sampledPlayer{nullptr};
};

void TestTestModesClosedLoop::initTestCase()
{
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 15000);
    run = theUI->runWidget;
    brake = run->brakeController;
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    auto* controller = dynamic_cast<SimulatedDynoController*>(theMCUThread->transport());
    QVERIFY(controller);
    plant = dynamic_cast<SimulatedVehiclePlant*>(controller->currentPlant());
    QVERIFY(plant);

    // The vehicle of the road simulation's check, active.
    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName, mass, frontalArea, Cx) "
                                       "values ('C 1', 'Closed loop', 1200, 2.5, 0.4)")));
    projectId = insert.lastInsertId().toInt();
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(projectId));
    QTRY_VERIFY(run->pushButton_run_startStop->isEnabled());

    // The throttle servo's path: PWM output 1 driven by the throttle target,
    // which the RUN tab's throttle editor sets while throttle control is on.
    DynoSetting* pwm = theDynoSettings->getSetting(DynoSettingId_pwmArgument, 0);
    QVERIFY(pwm);
    static_cast<ArgumentWidget*>(pwm->widget)->argument->setChannel(theChannels.getChannel(ChannelId_throttleTarget, 0),
                                                                    true);
    run->checkBox_enableThrottleControl->setChecked(true);
    run->safeSpinBox_throttlePosition->setValueSI(0);
    brake->spinBox_minEngineSpeed->setValueSI(0);
    brake->spinBox_minDynoSpeed->setValueSI(0);
    // The servo answers: 40 % of the throttle reaches the plant.
    run->safeSpinBox_throttlePosition->setValueSI(40);
    QTRY_VERIFY(std::abs(plant->throttle() - 0.4) < 1e-6);
    run->safeSpinBox_throttlePosition->setValueSI(0);
    QTRY_COMPARE(plant->throttle(), 0.0);

}

void TestTestModesClosedLoop::cleanupTestCase()
{
    stopSampling();
    closeTest();
    if (run->running)
        run->runStopProcedure();
    MainWindowFixture::destroyWindow(window);
    delete answerer;
}

// What the plant did, about every half second, for a failure's message.
QString TestTestModesClosedLoop::trace() const
{
    QString text;
    double next = 0;
    for (const PlantSample& s : samples) {
        if (s.wall < next)
            continue;
        text += QStringLiteral("\n%1 s: %2 m/s, %3 rpm, throttle %4")
                    .arg(s.wall, 0, 'f', 2)
                    .arg(s.speed, 0, 'f', 2)
                    .arg(s.engine / rpm, 0, 'f', 0)
                    .arg(s.throttle, 0, 'f', 2);
        next = s.wall + 0.5;
    }
    return text;
}

void TestTestModesClosedLoop::closeTest()
{
    QPointer<QWidget> dialog = run->advancedTest;
    if (!dialog)
        return;
    dialog->close();
    // Deleted on close, later: the wait ends on the deferred delete itself.
    QVERIFY(QTest::qWaitFor([&dialog] { return !dialog; }));
}

void TestTestModesClosedLoop::startSampling()
{
    stopSampling();
    samples.clear();
    pending.clear();
    sampling = true;
    sampler = std::thread([this] {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point start = Clock::now();
        Clock::time_point next = start;
        // The plant steps only when the link polls it, and learns it was late
        // only when the link comes back: while the link stands, the plant's
        // clock stands too, and its own mark still says on time. The plant's
        // lag behind this thread's clock, above the least seen, is how long
        // the link has stood so far.
        double leastLag = std::numeric_limits<double>::infinity();
        while (sampling.load()) {
            const LogPlayerTest* player = sampledPlayer.load();
            const double t = plant->elapsedSeconds();
            const double wall = std::chrono::duration<double>(Clock::now() - start).count();
            leastLag = std::min(leastLag, wall - t);
            const double lateUntil =
                wall - t - leastLag > linkStandsAfter ? t : plant->lateUntilSeconds();
            const PlantSample sample{t,
                                     wall,
                                     plant->rollerSpeed(0) * rollerRadius,
                                     plant->engineSpeed(),
                                     plant->throttle(),
                                     player ? player->playbackTime() : std::nan(""),
                                     lateUntil,
                                     plant->speedLockTarget(),
                                     theBrakeControllerThread->externalDynoAccTarget.load()};
            {
                const std::lock_guard<std::mutex> lock(pendingMutex);
                pending.append(sample);
            }
            // A thread the machine held back takes up the 10 ms from now,
            // not with a burst of samples of one moment.
            next = std::max(next + std::chrono::milliseconds(10), Clock::now());
            std::this_thread::sleep_until(next);
        }
    });
}

void TestTestModesClosedLoop::stopSampling()
{
    sampling = false;
    if (sampler.joinable())
        sampler.join();
    collect();
}

void TestTestModesClosedLoop::collect()
{
    const std::lock_guard<std::mutex> lock(pendingMutex);
    samples.append(pending);
    pending.clear();
}

QString TestTestModesClosedLoop::runPython(const QString& script, const QStringList& arguments)
{
    QProcess python;
    python.setProcessChannelMode(QProcess::MergedChannels);
    python.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(ZEMBO_TEST_SOURCE_DIR "/") + script} + arguments);
    if (!python.waitForFinished(60000))
        return QStringLiteral("python did not finish");
    const QString output = QString::fromUtf8(python.readAll());
    if (python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0)
        return output.isEmpty() ? QStringLiteral("python failed") : output;
    qDebug().noquote() << output.trimmed();
    return QString();
}

void TestTestModesClosedLoop::sequenceStartsAndEndsARun()
{
    auto* sequence = open<SequenceDialog>(AdvancedTestType_sequence);
    QVERIFY(sequence);
    sequence->comboBox_mode->setCurrentIndex(0);
    sequence->checkBox_showThrottle->setChecked(true);
    sequence->checkBox_startStopRun->setChecked(true);
    // The default curves' shapes in half their 10 s: a run started and ended
    // by the sequence, and the throttle's path, need no more.
    constexpr double sequenceEnd = 5.0;
    sequence->editor_dynoSpeed->slot_setVector({{0, 100 / 3.6}, {1, 100 / 3.6}, {4, 20 / 3.6}, {sequenceEnd, 20 / 3.6}});
    sequence->editor_throttle->slot_setVector({{0, 0}, {1, 1}, {4, 1}, {sequenceEnd, 0}});
    QVERIFY(!run->running);

    // What the sequence commands, in the order its ticks send it (from its
    // own thread).
    QMutex commandsMutex;
    QList<double> commands;
    QMetaObject::Connection commanded = connect(
        sequence, &SequenceDialog::signal_newThrottle, this,
        [&](double percent) {
            QMutexLocker lock(&commandsMutex);
            commands.append(percent);
        },
        Qt::DirectConnection);

    startSampling();
    const qint64 sequenceStart = QDateTime::currentMSecsSinceEpoch();
    sequence->pushButton_start->setChecked(true);
    QVERIFY(run->running);
    QTRY_VERIFY_WITH_TIMEOUT(!sequence->pushButton_start->isChecked(), 60000);
    // The sequence's end stops the run; nothing else would.
    QTRY_VERIFY_WITH_TIMEOUT(!run->running, 60000);
    disconnect(commanded);
    const qint64 runStart = run->runThread->runStartTime.load();
    stopSampling();
    closeTest();
    QVERIFY(runStart >= sequenceStart);

    // The throttle curve (0 % at 0 s, 100 % from 1 s to 4 s, 0 % at 5 s):
    // the ticks command a rise to 100 %, a hold and a fall back to 0 %, in
    // that order, with steps on the ramps in between. A busy machine changes
    // how many ticks there are, not their order.
    QList<double> sent;
    {
        QMutexLocker lock(&commandsMutex);
        sent = commands;
    }
    QVERIFY(!sent.isEmpty());
    const qsizetype top = std::max_element(sent.cbegin(), sent.cend()) - sent.cbegin();
    QCOMPARE(sent.at(top), 100.0);
    for (qsizetype i = 1; i < sent.size(); ++i) {
        const bool rising = i <= top;
        QVERIFY2(rising ? sent.at(i) >= sent.at(i - 1) : sent.at(i) <= sent.at(i - 1),
                 qPrintable(QStringLiteral("command %1: %2 %% after %3 %%").arg(i).arg(sent.at(i)).arg(sent.at(i - 1))));
    }
    QCOMPARE(sent.last(), 0.0);
    const auto between = [](double v) { return v > 1.0 && v < 99.0; };
    QVERIFY(std::any_of(sent.cbegin(), sent.cbegin() + top, between));
    QVERIFY(std::any_of(sent.cbegin() + top, sent.cend(), between));

    // The servo takes the same path: up to the full throttle, then back to
    // none, never against the curve's direction.
    QList<double> servo;
    for (const PlantSample& s : std::as_const(samples))
        servo.append(s.throttle);
    QVERIFY(!servo.isEmpty());
    const qsizetype servoTop = std::max_element(servo.cbegin(), servo.cend()) - servo.cbegin();
    QVERIFY2(std::abs(servo.at(servoTop) - 1.0) < 1e-6, qPrintable(trace()));
    for (qsizetype i = 1; i < servo.size(); ++i) {
        const bool rising = i <= servoTop;
        QVERIFY2(rising ? servo.at(i) >= servo.at(i - 1) - 1e-9 : servo.at(i) <= servo.at(i - 1) + 1e-9,
                 qPrintable(trace()));
    }
    QTRY_COMPARE(plant->throttle(), 0.0);

    // One run of about 5 s in the project's runs, as sqlite3 reads the file.
    const QString database = theProjectListModel->database().databaseName();
    // The row's length is written once the file is closed, which a busy
    // machine delays: waited for, bounded only against a hang.
    QString answer;
    const bool stored = QTest::qWaitFor(
        [&] {
            QProcess sqlite;
            sqlite.start(QStringLiteral("sqlite3"),
                         {QStringLiteral("-readonly"), database,
                          QStringLiteral("select count(*), max(runLength) from runs2 where projectId = %1;")
                              .arg(projectId)});
            if (!sqlite.waitForFinished(30000))
                return false;
            answer = QString::fromUtf8(sqlite.readAllStandardOutput()).trimmed();
            return answer.section(QLatin1Char('|'), 1).toDouble() > 0;
        },
        120000);
    QVERIFY2(stored, qPrintable(answer));
    const QStringList fields = answer.split(QLatin1Char('|'));
    QCOMPARE(fields.size(), 2);
    QCOMPARE(fields.at(0), QStringLiteral("1"));
    const double length = fields.at(1).toDouble();
    // Started with the sequence and stopped at its end, when its 5 s were
    // over: the run covers them less the time its thread took to start.
    const double runStartDelay = double(runStart - sequenceStart) / 1000.0;
    QVERIFY2(runStartDelay + length > sequenceEnd - 0.5,
             qPrintable(QStringLiteral("%1, the run's start %2 s after the sequence's").arg(answer).arg(runStartDelay)));
}

void TestTestModesClosedLoop::logPlayerHoldsTheEngineOnTheLog()
{
    // A drive log of 11 s: 2000 rpm, up to 3000 rpm, held, down to 2500 rpm,
    // each change at 250 rpm/s (the falling one well inside the board's
    // deceleration limit of 100 rpm/s of the roller, 400 of the engine); a
    // light throttle that the absorber holds down; gears 2, 3, 4.
    constexpr double logEnd = 11.0;
    TestModeHooks::Log recorded;
    for (int i = 0; i <= int(2 * logEnd); ++i) {
        const double t = i * 0.5;
        const double speed = t < 3 ? 2000 : t < 7 ? 2000 + (t - 3) * 250 : t < 8 ? 3000
                             : t < 10 ? 3000 - (t - 8) * 250 : 2500;
        recorded.time.append(t);
        recorded.engineSpeed.append(speed * rpm);
        recorded.throttle.append(t < 5 ? 0.15 : 0.25);
        recorded.gear.append(t < 4 ? 2 : t < 8 ? 3 : 4);
    }
    TestModeHooks::current().loadLogFile = [&recorded](QWidget*, TestModeHooks::Log& log) {
        log = recorded;
        return true;
    };
    auto* player = open<LogPlayerTest>(AdvancedTestType_logPlayer);
    QVERIFY(player);
    player->pushButton_load->click();
    TestModeHooks::current().loadLogFile = nullptr;
    player->spinBox_gain->setValue(0);
    // Closed at the end: without losses the vehicle then keeps its speed.
    player->spinBox_throttleAtEnd->setValueSI(0.0);
    player->setPlaybackTime(0);

    run->pushButton_run_startStop->click();
    QVERIFY(run->running);
    sampledPlayer = player;
    startSampling();
    QTRY_VERIFY(player->isPlaying());
    // Past the log's end by a little.
    QTRY_VERIFY_WITH_TIMEOUT(player->playbackTime() > logEnd + 1.0, 40000);
    const QString runFile = run->logWriter->filePath;
    run->pushButton_run_startStop->click();
    QVERIFY(!run->running);
    QTRY_VERIFY(!player->isPlaying());
    stopSampling();
    sampledPlayer = nullptr;
    // The throttle at the end.
    QTRY_COMPARE(plant->throttle(), 0.0);
    closeTest();

    // The true engine speed on the log within 5 % once the engine has come to
    // it; the servo on the logged throttle (gain 0).
    // Playback starts with the run (until then the player reads 0).
    double firstPlayed = -1;
    for (const PlantSample& s : std::as_const(samples)) {
        if (std::isfinite(s.playback) && s.playback > 0) {
            firstPlayed = s.playback;
            break;
        }
    }
    QVERIFY(firstPlayed >= 0);
    int checked = 0;
    double worst = 0;
    // The target reaches the board through two threads and the link: the
    // engine may be where the log was up to 0.3 s before.
    const auto expectedAt = [&recorded](const PlantSample& s) {
        double expected = interpolate(recorded.time, recorded.engineSpeed, s.playback);
        for (double lag = 0.05; lag <= 0.3; lag += 0.05) {
            const double earlier = interpolate(recorded.time, recorded.engineSpeed, s.playback - lag);
            if (std::abs(s.engine - earlier) < std::abs(s.engine - expected))
                expected = earlier;
        }
        return expected;
    };
    // The engine comes to the log's first speed from wherever the last test
    // left it (from standing, it overshoots by about 5 % while the board's
    // speed lock, which can only brake, takes up the engine's torque), later
    // on a busy machine or in a sanitizer build. The hold is checked from
    // when the engine has settled: on the log within 2 % for half a second
    // of samples the loop answered for, which must come within the log's
    // first 5 s.
    constexpr double settledShare = 0.02;
    constexpr double settleSeconds = 0.5;
    double holdFrom = firstPlayed + 5.0;
    for (int i = 0; i < samples.size(); ++i) {
        const PlantSample& s = samples.at(i);
        if (!std::isfinite(s.playback) || s.playback < firstPlayed)
            continue;
        if (s.playback >= holdFrom)
            break;
        bool settled = true;
        bool whole = false;
        for (int j = i; j < samples.size() && settled; ++j) {
            const PlantSample& o = samples.at(j);
            if (o.playback >= s.playback + settleSeconds) {
                whole = true;
                break;
            }
            const double expected = expectedAt(o);
            settled = onTime(o) && std::abs(o.engine - expected) <= settledShare * expected;
        }
        if (settled && whole) {
            holdFrom = s.playback;
            break;
        }
    }
    // A stretch the link ran late through leaves the engine wherever the
    // plant took it meanwhile (past the log, with no brake the program could
    // set), and the board brings it back no faster than its deceleration
    // limit: the hold is judged again once the engine is back on the log.
    bool recovering = false;
    int answered = 0;
    int judgeable = 0;
    for (const PlantSample& s : std::as_const(samples)) {
        if (!std::isfinite(s.playback) || s.playback < holdFrom || s.playback > logEnd)
            continue;
        ++judgeable;
        if (!onTime(s)) {
            recovering = true;
            continue;
        }
        ++answered;
        const double expected = expectedAt(s);
        if (recovering) {
            if (std::abs(s.engine - expected) > settledShare * expected)
                continue;
            recovering = false;
        }
        worst = std::max(worst, std::abs(s.engine - expected) / expected);
        if (std::abs(s.engine - expected) > 0.05 * expected) {
            QString around;
            for (const PlantSample& o : std::as_const(samples)) {
                if (std::abs(o.t - s.t) < 0.3)
                    around += QStringLiteral("\n%1 s (log %2 s): %3 rpm, throttle %4, roller held to %5 rpm, "
                                             "late until %6 s")
                                  .arg(o.t, 0, 'f', 3)
                                  .arg(o.playback, 0, 'f', 3)
                                  .arg(o.engine / rpm, 0, 'f', 0)
                                  .arg(o.throttle, 0, 'f', 2)
                                  .arg(o.lock / rpm, 0, 'f', 0)
                                  .arg(o.lateUntil, 0, 'f', 3);
            }
            QFAIL(qPrintable(QStringLiteral("at %1 s of the log: %2 rpm instead of %3 (hold from %4)%5")
                                 .arg(s.playback).arg(s.engine / rpm).arg(expected / rpm).arg(holdFrom).arg(around)));
        }
        ++checked;
    }
    // A machine that ran the link late nearly all through leaves too few
    // samples the loop answered for: the hold is not judged then (said at the
    // end, after the run file's check); a take with enough of them that
    // still falls short fails.
    constexpr int enoughSamples = 200;
    const bool linkLateThroughout = answered <= enoughSamples;
    if (!linkLateThroughout)
        QVERIFY2(checked > enoughSamples, qPrintable(QString::number(checked)));
    qDebug() << "engine settled on the log at" << holdFrom << "s, then off it by at most" << worst * 100 << "%";

    // The run file's gear records against the log's gears, with h5py.
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("log.csv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Text));
    file.write("time,gear\n");
    for (int i = 0; i < recorded.time.size(); ++i)
        file.write(QByteArray::number(recorded.time.at(i)) + ',' + QByteArray::number(recorded.gear.at(i)) + '\n');
    file.close();
    const QString error = runPython(QStringLiteral("check_log_player_run.py"), {runFile, csv});
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (linkLateThroughout)
        QSKIP(qPrintable(QStringLiteral("the engine's hold on the log not judged: the loop answered for %1 of %2 "
                                        "samples, the link ran late through the rest")
                             .arg(answered)
                             .arg(judgeable)));
}

void TestTestModesClosedLoop::inertiaCalibrationDoubleRamp()
{
    // A light throttle: the absorber brakes the ramp up and the ramp down. It
    // acts during runs only (the dyno's default).
    run->safeSpinBox_throttlePosition->setValueSI(20);
    run->pushButton_run_startStop->click();
    QVERIFY(run->running);
    auto* inertia = open<InertiaCalibrationTest>(AdvancedTestType_inertiaCalibration);
    QVERIFY(inertia);
    const double B = inertia->spinBox_bottomSpeed->getValueSI();
    const double r = inertia->spinBox_accelerationRate->getValueSI();
    QCOMPARE(std::round(B / rpm), 2000.0);
    QCOMPARE(std::round(inertia->spinBox_topSpeed->getValueSI() / rpm), 3000.0);
    QCOMPARE(std::round(r / rpm), 300.0);
    // Half the default span: each ramp takes under 2 s, its stretch between
    // the tapers still some 120 samples.
    inertia->spinBox_topSpeed->setValueSI(2500 * rpm);
    const double T = inertia->spinBox_topSpeed->getValueSI();
    QCOMPARE(std::round(T / rpm), 2500.0);
    startSampling();
    // Turns: where the speed stops rising above the middle, or stops falling
    // below it. Two of each after the first arrival at the bottom speed.
    struct Turn {
        int index;
        bool top;
    };
    auto turns = [&] {
        collect();
        QList<Turn> found;
        const double middle = (B + T) / 2;
        int extreme = -1;
        bool rising = true;
        for (int i = 1; i < samples.size(); ++i) {
            const double v = samples.at(i).engine;
            if (extreme < 0) {
                extreme = i;
                continue;
            }
            const double e = samples.at(extreme).engine;
            if (rising ? v > e : v < e) {
                extreme = i;
            } else if (rising ? (e > middle && v < e - 50 * rpm) : (e < middle && v > e + 50 * rpm)) {
                found.append({extreme, rising});
                rising = !rising;
                extreme = i;
            }
        }
        return found;
    };
    // A turn is judged where the link ran on time all the way into it, from
    // the turn before: through a stall the plant runs on without a brake the
    // program could set, and an overshoot it leaves is brought back no faster
    // than the board's deceleration limit, so the turn after it lies wherever
    // the engine had got to. The first turn may be a top one reached from a
    // higher speed; judging starts at the first bottom.
    auto judged = [&](const QList<Turn>& found) {
        QList<Turn> out;
        for (int k = !found.isEmpty() && found.first().top ? 1 : 0; k < found.size(); ++k) {
            const PlantSample& at = samples.at(found.at(k).index);
            const double rampFrom = k > 0 ? samples.at(found.at(k - 1).index).t : samples.first().t;
            if (onTime(at) && at.lateUntil < rampFrom)
                out.append(found.at(k));
        }
        return out;
    };
    // Four turns to judge; a machine that ran the link late into nearly
    // every turn gives none, and after twenty rounds the check stops waiting
    // (a loaded machine alone gave 1 of 16; the time limit only guards
    // against a hang).
    constexpr int turnsJudged = 4;
    constexpr int turnsTried = 40;
    QTRY_VERIFY2_WITH_TIMEOUT(
        [&] {
            const QList<Turn> found = turns();
            return judged(found).size() >= turnsJudged || found.size() >= turnsTried;
        }(),
        qPrintable(trace()), 600000);
    stopSampling();
    // Closed before the absorber lets go, so the vehicle keeps its speed.
    run->safeSpinBox_throttlePosition->setValueSI(0);
    QTRY_COMPARE(plant->throttle(), 0.0);
    closeTest();
    run->pushButton_run_startStop->click();
    QVERIFY(!run->running);

    const QList<Turn> found = turns();
    const QList<Turn> onTimeTurns = judged(found);
    if (onTimeTurns.size() < turnsJudged && found.size() >= turnsTried)
        QSKIP(qPrintable(QStringLiteral("the turns not judged: the link ran on time into %1 of %2 turns")
                             .arg(onTimeTurns.size())
                             .arg(found.size())));
    QVERIFY(onTimeTurns.size() >= turnsJudged);
    for (const Turn& turn : onTimeTurns) {
        const double v = samples.at(turn.index).engine;
        const double expected = turn.top ? T : B;
        QVERIFY2(std::abs(v - expected) <= 100 * rpm,
                 qPrintable(QStringLiteral("turn at %1 rpm, not within 100 rpm of %2").arg(v / rpm).arg(expected / rpm)));
    }
    const int first = found.first().top ? 1 : 0;
    // Between the tapers (10 % of the span from each end) the rate.
    const double L = B + 0.1 * (T - B);
    const double U = B + 0.9 * (T - B);
    // A ramp is judged on its samples the link answered for; one a stall
    // left too few of is passed over.
    int ramps = 0;
    for (int k = first; k + 1 < found.size(); ++k) {
        QList<std::pair<double, double>> stretch;
        for (int i = found.at(k).index; i <= found.at(k + 1).index; ++i) {
            const PlantSample& s = samples.at(i);
            if (s.engine > L + 10 * rpm && s.engine < U - 10 * rpm && onTime(s))
                stretch.append({s.t, s.engine});
        }
        if (stretch.size() <= 30)
            continue;
        ++ramps;
        const double rate = slope(stretch);
        const double expected = found.at(k).top ? -r : r;
        QVERIFY2(std::abs(rate - expected) <= 0.05 * r,
                 qPrintable(QStringLiteral("ramp %1 at %2 rpm/s instead of %3")
                                .arg(k)
                                .arg(rate / rpm)
                                .arg(expected / rpm)));
    }
    QVERIFY2(ramps >= 2, qPrintable(QStringLiteral("%1 ramps judged").arg(ramps)));
}

void TestTestModesClosedLoop::roadSimulationOnASteadyForce()
{
    auto* road = open<RoadSimulationDialog>(AdvancedTestType_roadSimulation);
    QVERIFY(road);
    // The active project's vehicle.
    QCOMPARE(road->spinBox_vehicleMass->getValueSI(), 1200.0);
    QCOMPARE(road->spinBox_cx->getValueSI(), 0.4);
    QCOMPARE(road->spinBox_frontSurface->getValueSI(), 2.5);
    const double m = 1200;
    const double mExtra = 200;
    // A van's drag, four times the project's car's: the time constant
    // M / √(k·F) of the rise is then under 7 s, and the rise to the top
    // speed and the settling there take some 17 s.
    road->spinBox_cx->setValueSI(0.8);
    road->spinBox_frontSurface->setValueSI(5.0);
    const double k = 0.55 * 0.8 * 5.0;
    road->spinBox_rollingResistance->setValueSI(0);
    road->spinBox_hillAngle->setValueSI(0);
    road->spinBox_rotationalMass->setValueSI(mExtra);

    // A drive cycle from the online library (a stand-in on loopback).
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZEMBO_TEST_SOURCE_DIR "/../browser/library_server.py")});
    // Guards against a hang only: Python starts slowly on a busy machine.
    QVERIFY2(server.waitForStarted(60000), "the library stand-in did not start");
    QVERIFY(server.waitForReadyRead(60000));
    const QByteArray first = server.readLine().trimmed();
    QVERIFY2(first.startsWith("PORT "), first.constData());
    qputenv("ZEMBO_LIBRARY_BASE_URL", "http://127.0.0.1:" + first.mid(5) + "/");
    int browsersShown = 0;
    answerer->respond = [&browsersShown](QDialog* dialog) -> int {
        auto* browser = qobject_cast<NetworkFileBrowser*>(dialog);
        if (!browser)
            return QDialog::Rejected;
        ++browsersShown;
        bool closed = false;
        QObject::connect(browser, &QDialog::finished, browser, [&closed] { closed = true; });
        if (!QTest::qWaitFor([browser] { return browser->itemModel->rowCount() > 0; }, 10000))
            return QDialog::Rejected;
        QTest::keyClicks(browser->filterEdit, QStringLiteral("NEDC"));
        browser->buttonBox->button(QDialogButtonBox::Ok)->click();
        return QTest::qWaitFor([&closed] { return closed; }, 10000) ? browser->result() : int(QDialog::Rejected);
    };
    road->pushButton_loadServer->click();
    answerer->respond = nullptr;
    qunsetenv("ZEMBO_LIBRARY_BASE_URL");
    server.kill();
    server.waitForFinished(5000);
    // Shown once: the choice is not asked for again.
    QCOMPARE(browsersShown, 1);
    // The library's file: its first two lines are title and description, one
    // point (2 s, 1.2 km/h) follows.
    QCOMPARE(road->cycle.title, QStringLiteral("0 0"));
    QCOMPARE(road->cycle.times, QList<double>({2.0}));
    QCOMPARE(road->cycle.gridSize(), 20);
    QVERIFY(road->plot->isVisible());

    // Full throttle: the vehicle's steady force on the roller's surface.
    run->pushButton_run_startStop->click();
    QVERIFY(run->running);
    run->safeSpinBox_throttlePosition->setValueSI(100);
    QTRY_COMPARE(plant->throttle(), 1.0);
    const double F = plant->vehicleTorque() / rollerRadius;
    QVERIFY2(std::abs(F - 20000) < 1, qPrintable(QString::number(F)));
    const double top = std::sqrt(F / k);
    const double M = m + mExtra;
    // The measured tractive force follows the throttle's step with the
    // program's filters; the road load is judged once it shows F.
    RunChannel* force = theChannels.getChannel(ChannelId_dynoTractiveForce, 0);
    // The values the channel takes from the step on: how many, how many of
    // them known, how many while the link ran late. The force is unknown
    // after the board's words were lost to a held-up link, and stays so while
    // the filters settle: a link held up again and again may never let it
    // show F.
    std::atomic<int> forceValues{0};
    std::atomic<int> forceKnown{0};
    std::atomic<int> forceLate{0};
    const QMetaObject::Connection counting = connect(
        force, &RunChannel::signal_newData, force,
        [&](double value, qint64) {
            ++forceValues;
            forceKnown += std::isfinite(value) ? 1 : 0;
            forceLate += plant->elapsedSeconds() - plant->lateUntilSeconds() < settleAfterLateLink ? 1 : 0;
        },
        Qt::DirectConnection);
    const auto showsF = [&] { return std::abs(force->getValue() - F) < 0.01 * F; };
    constexpr int enoughValues = 100;
    const auto unknownThroughout = [&] { return forceValues >= enoughValues && forceKnown * 10 < forceValues; };
    // The bound is for a hang only.
    const bool ended = QTest::qWaitFor([&] { return showsF() || unknownThroughout(); }, 120000);
    disconnect(counting);
    if (!showsF()) {
        if (ended && unknownThroughout() && forceLate * 2 > forceValues)
            QSKIP(qPrintable(QStringLiteral("the road load not judged: the tractive force known at %1 of its %2 "
                                            "values after the throttle's step, the link late at %3 of them")
                                 .arg(forceKnown.load())
                                 .arg(forceValues.load())
                                 .arg(forceLate.load())));
        QFAIL(qPrintable(QStringLiteral("the tractive force shows %1 N, not %2 N: known at %3 of its %4 values "
                                        "after the throttle's step, the link late at %5 of them")
                             .arg(force->getValue())
                             .arg(F)
                             .arg(forceKnown.load())
                             .arg(forceValues.load())
                             .arg(forceLate.load())));
    }

    // The road simulation's loop closes through its own tick as well, which
    // sets the acceleration target every 10 ms from the measured force and
    // speed, each time a new value: a target that stood for more than 50 ms of
    // plant time is a tick a busy machine held up, and the plant stepped on
    // it all that while although the link ran on time. A sample the loop
    // answered for has the link on time, a target that moved within 50 ms
    // before it, and no such standing within the half second before that.
    auto roadLoopAnswered = [this] {
        constexpr double tickGap = 0.05;
        QList<bool> answered(samples.size());
        double movedAt = -std::numeric_limits<double>::infinity();
        double stoodUntil = movedAt;
        for (int i = 0; i < samples.size(); ++i) {
            const PlantSample& s = samples.at(i);
            if (i == 0 || !(s.accTarget == samples.at(i - 1).accTarget)) {
                if (s.t - movedAt > tickGap)
                    stoodUntil = s.t;
                movedAt = s.t;
            }
            answered[i] = onTime(s) && s.t - movedAt <= tickGap && s.t - stoodUntil >= settleAfterLateLink;
        }
        return answered;
    };

    // Rising: over each half second the loop answered for, the measured rate
    // against the road's at the middle speed, up to 80 % of the top speed.
    // Where a busy machine ran the link late through most of a rise, the
    // vehicle coasts back to half the top speed and rises again, as often as
    // it takes to gather the windows. One guard against a hang only, for the
    // rises and the settling after them.
    const double tau = M / std::sqrt(k * F); // of v = top · tanh(t / tau)
    constexpr int wantedWindows = 4;
    constexpr qint64 guardMs = 600000;
    const QDeadlineTimer guard(guardMs);
    // What the guard has left, and at least the minute a rise or a coast
    // takes on an idle machine, for each step of the way.
    auto guardLeft = [&guard] { return int(std::max<qint64>(guard.remainingTime(), 60000)); };
    int windows = 0;
    for (int rise = 0; windows < wantedWindows; ++rise) {
        QVERIFY2(!guard.hasExpired(),
                 qPrintable(QStringLiteral("the guard of %1 s against a hang ran out: %2 rises gave %3 windows "
                                           "with the loop on time")
                                .arg(guardMs / 1000)
                                .arg(rise)
                                .arg(windows)));
        if (rise > 0) {
            qInfo() << "rise" << rise << "gave" << windows << "windows with the loop on time; rising again";
            run->safeSpinBox_throttlePosition->setValueSI(0);
            QTRY_COMPARE(plant->throttle(), 0.0);
            QTRY_VERIFY_WITH_TIMEOUT(plant->rollerSpeed(0) * rollerRadius < 0.5 * top, guardLeft());
            run->safeSpinBox_throttlePosition->setValueSI(100);
            QTRY_COMPARE(plant->throttle(), 1.0);
            QTRY_VERIFY_WITH_TIMEOUT(std::abs(force->getValue() - F) < 0.01 * F, guardLeft());
        }
        startSampling();
        QTRY_VERIFY2_WITH_TIMEOUT((collect(), !samples.isEmpty() && samples.last().speed > 0.8 * top),
                                  qPrintable(trace()), guardLeft());
        const QList<bool> answered = roadLoopAnswered();
        for (int i = 0, j = 0; i < samples.size(); ++i) {
            while (j < samples.size() && samples.at(j).t < samples.at(i).t + 0.5)
                ++j;
            if (j >= samples.size() || samples.at(j).speed > 0.8 * top)
                break;
            if (!std::all_of(answered.cbegin() + i, answered.cbegin() + j + 1, [](bool a) { return a; }))
                continue;
            const double dt = samples.at(j).t - samples.at(i).t;
            const double rate = (samples.at(j).speed - samples.at(i).speed) / dt;
            const double v = (samples.at(j).speed + samples.at(i).speed) / 2;
            const double expected = (F - k * v * v) / M;
            QVERIFY2(std::abs(rate - expected) <= 0.05 * expected,
                     qPrintable(QStringLiteral("at %1 m/s: %2 m/s² instead of %3").arg(v).arg(rate).arg(expected)));
            ++windows;
            i = j - 1; // next window
        }
    }
    QVERIFY2(windows >= wantedWindows, qPrintable(QString::number(windows)));

    // Settled, near √(F / k): over each half second the loop answered for,
    // the rate on the road's law at that speed, within 5 % of F / M (the
    // law's own rate is about naught there). A stall can push the vehicle
    // well above the top speed, and the board brings it back no faster than
    // its deceleration limit (100 rpm/s of the roller by default): where the
    // law asks for more, the window is not judged. Where the loop answered
    // throughout the rise and since, the speed itself must be on √(F / k)
    // within 3 %.
    const double settledBy = samples.first().t + 2.5 * tau;
    const double settledTolerance = 0.05 * F / M;
    const double decelerationLimit = 100 * rpm * rollerRadius; // m/s²
    constexpr int wantedSettledWindows = 4;
    QString settledError;
    auto settledWindows = [&] {
        collect();
        const QList<bool> answered = roadLoopAnswered();
        int found = 0;
        bool throughout = true; // answered since the rise's first second
        for (int i = 0, j = 0; i < samples.size(); ++i) {
            const PlantSample& s = samples.at(i);
            if (s.t >= samples.first().t + 1.0)
                throughout = throughout && answered.at(i);
            if (s.t < settledBy)
                continue;
            if (throughout && std::abs(s.speed - top) > 0.03 * top && settledError.isEmpty())
                settledError = QStringLiteral("%1 m/s instead of %2").arg(s.speed).arg(top);
            j = std::max(j, i);
            while (j < samples.size() && samples.at(j).t < s.t + 0.5)
                ++j;
            if (j >= samples.size())
                break;
            if (!std::all_of(answered.cbegin() + i, answered.cbegin() + j + 1, [](bool a) { return a; }))
                continue;
            const double rate = (samples.at(j).speed - s.speed) / (samples.at(j).t - s.t);
            const double v = (samples.at(j).speed + s.speed) / 2;
            const double expected = (F - k * v * v) / M;
            if (expected < -decelerationLimit)
                continue;
            if (std::abs(rate - expected) > settledTolerance && settledError.isEmpty())
                settledError =
                    QStringLiteral("settled at %1 m/s: %2 m/s² instead of %3").arg(v).arg(rate).arg(expected);
            ++found;
            i = j - 1; // next window
        }
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!settledError.isEmpty() || settledWindows() >= wantedSettledWindows, guardLeft());
    stopSampling();
    QVERIFY2(settledError.isEmpty(), qPrintable(settledError));
    run->safeSpinBox_throttlePosition->setValueSI(0);
    QTRY_COMPARE(plant->throttle(), 0.0);
    closeTest();
    run->pushButton_run_startStop->click();
    QVERIFY(!run->running);
}

QTEST_MAIN(TestTestModesClosedLoop)
#include "tst_test_modes_closed_loop.moc"
