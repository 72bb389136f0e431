// Test-mode tick benchmark: the whole program in this process on the simulated
// dyno, a run going, one roller driven by a steady torque for 25 s of every
// 40 s (the ramp tests' scenario, unless ZEMBO_SIM_SCENARIO names another).
// For ZEMBO_BENCH_SECONDS (default 60), split in two halves:
//   1. the ramp test, armed, driving its steps with every power pulse;
//   2. the road simulation with a drive cycle loaded, its plot redrawing.
// Every tick of the test's worker and of the brake-controller thread is
// stamped in QApplication::notify (the event that runs the tick, in the
// thread that runs it): start and duration go to arrays sized before the
// phase, so stamping allocates nothing. Printed per half: p50/p99 interval
// and longest tick of both, and the test's figures as ratios to the brake
// controller's of the same half.
//
// Target write to register: the simulator's trace numbers its transfers but
// has no time stamps, so this is measured from outside instead. A thread
// polls, every 200 us, the four external targets the test mode writes and the
// two registers the brake controller copies them to (roller 1's speed and
// acceleration targets); the time from a change of a target to the next change
// of either register is one sample. The polling adds up to 200 us and takes
// the simulator's lock 5000 times a second.
#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "DynoRegister.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "ProjectListModel.h"
#include "RampTestDialog.h"
#include "RoadSimulationDialog.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "SimulatedDynoController.h"
#include "UI.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTest>
#include <qcustomplot.h>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <thread>
#include <vector>

namespace {

qint64 nowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Ticks of one thread: written by that thread only, read after the phase.
struct TickLog {
    std::vector<qint64> start;
    std::vector<qint64> duration;
    std::atomic<size_t> count{0};
    void reserve(size_t n)
    {
        start.assign(n, 0);
        duration.assign(n, 0);
        count = 0;
    }
    void add(qint64 begin, qint64 end)
    {
        const size_t i = count.load(std::memory_order_relaxed);
        if (i >= start.size())
            return;
        start[i] = begin;
        duration[i] = end - begin;
        count.store(i + 1, std::memory_order_release);
    }
};

struct Figures {
    size_t ticks = 0;
    double p50 = 0; // interval, ns
    double p99 = 0;
    double maxInterval = 0;
    double longestTick = 0; // duration, ns
};

double percentile(std::vector<qint64>& sorted, double p)
{
    if (sorted.empty())
        return 0;
    return double(sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5))]);
}

Figures figuresOf(const TickLog& log)
{
    Figures f;
    f.ticks = log.count.load(std::memory_order_acquire);
    std::vector<qint64> intervals;
    for (size_t i = 1; i < f.ticks; ++i)
        intervals.push_back(log.start[i] - log.start[i - 1]);
    std::sort(intervals.begin(), intervals.end());
    f.p50 = percentile(intervals, 0.50);
    f.p99 = percentile(intervals, 0.99);
    f.maxInterval = intervals.empty() ? 0 : double(intervals.back());
    for (size_t i = 0; i < f.ticks; ++i)
        f.longestTick = std::max(f.longestTick, double(log.duration[i]));
    return f;
}

// Stamps the ticks of the test's worker (its QTimer's timer event) and of the
// brake-controller thread (its timerfd's notifier, or its fallback timer).
class StampingApplication : public QApplication
{
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Timer && type != QEvent::SockAct)
            return QApplication::notify(receiver, event);
        QThread* current = QThread::currentThread();
        TickLog* log = nullptr;
        if (current == brakeThread.load(std::memory_order_relaxed))
            log = brakeLog.load(std::memory_order_relaxed);
        else if (type == QEvent::Timer && current == testThread.load(std::memory_order_relaxed))
            log = testLog.load(std::memory_order_relaxed);
        if (!log)
            return QApplication::notify(receiver, event);
        const qint64 begin = nowNs();
        const bool result = QApplication::notify(receiver, event);
        log->add(begin, nowNs());
        return result;
    }
    std::atomic<QThread*> brakeThread{nullptr};
    std::atomic<QThread*> testThread{nullptr};
    std::atomic<TickLog*> brakeLog{nullptr};
    std::atomic<TickLog*> testLog{nullptr};
};

// Polls the test mode's targets and the registers they are copied to.
class TargetWatcher
{
public:
    explicit TargetWatcher(SimulatedDynoController* controller, size_t capacity)
        : controller(controller)
    {
        latency.assign(capacity, 0);
    }
    void start()
    {
        count = 0;
        running = true;
        worker = std::thread([this] { run(); });
    }
    void stop()
    {
        running = false;
        worker.join();
    }
    std::vector<qint64> latency;
    size_t count = 0;

private:
    void run()
    {
        BrakeControllerThread* thread = theBrakeControllerThread;
        const std::atomic<float>* targets[4] = {&thread->externalDynoSpeedTarget, &thread->externalEngineSpeedTarget,
                                                &thread->externalDynoAccTarget, &thread->externalEngineAccTarget};
        float lastTarget[4];
        for (int i = 0; i < 4; ++i)
            lastTarget[i] = targets[i]->load();
        uint32_t lastSpeed = controller->target(uint8_t(DynoRegister::bcRotSpeedTarget1));
        uint32_t lastAcc = controller->target(uint8_t(DynoRegister::bcRotAccTarget1));
        qint64 pending = -1;
        while (running) {
            const qint64 now = nowNs();
            for (int i = 0; i < 4; ++i) {
                const float v = targets[i]->load(std::memory_order_relaxed);
                if (v != lastTarget[i]) {
                    lastTarget[i] = v;
                    if (pending < 0)
                        pending = now;
                }
            }
            const uint32_t speed = controller->target(uint8_t(DynoRegister::bcRotSpeedTarget1));
            const uint32_t acc = controller->target(uint8_t(DynoRegister::bcRotAccTarget1));
            if (speed != lastSpeed || acc != lastAcc) {
                lastSpeed = speed;
                lastAcc = acc;
                if (pending >= 0 && count < latency.size())
                    latency[count++] = nowNs() - pending;
                pending = -1;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    SimulatedDynoController* controller;
    std::atomic<bool> running{false};
    std::thread worker;
};

void report(const char* phase, const char* test, const TickLog& testLog, const TickLog& brakeLog,
            TargetWatcher& watcher)
{
    const Figures t = figuresOf(testLog);
    const Figures b = figuresOf(brakeLog);
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("%s\n", phase);
    std::printf("  %-17s ticks %6zu, interval p50 %.3f ms, p99 %.3f ms, max %.3f ms, longest tick %.1f us\n", test,
                t.ticks, t.p50 / 1e6, t.p99 / 1e6, t.maxInterval / 1e6, t.longestTick / 1e3);
    std::printf("  %-17s ticks %6zu, interval p50 %.3f ms, p99 %.3f ms, max %.3f ms, longest tick %.1f us\n",
                "brake controller", b.ticks, b.p50 / 1e6, b.p99 / 1e6, b.maxInterval / 1e6, b.longestTick / 1e3);
    std::printf("  ratios test / brake controller: p50 %.2f, p99 %.2f, max interval %.2f, longest tick %.2f\n",
                ratio(t.p50, b.p50), ratio(t.p99, b.p99), ratio(t.maxInterval, b.maxInterval),
                ratio(t.longestTick, b.longestTick));
    std::vector<qint64> latency(watcher.latency.begin(), watcher.latency.begin() + long(watcher.count));
    std::sort(latency.begin(), latency.end());
    std::printf("  target write to register: %zu samples, p50 %.3f ms, p99 %.3f ms\n", latency.size(),
                percentile(latency, 0.50) / 1e6, percentile(latency, 0.99) / 1e6);
}

QThread* workerOf(QWidget* dialog)
{
    const QList<QThread*> threads = dialog->findChildren<QThread*>();
    return threads.isEmpty() ? nullptr : threads.first();
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("ZEMBO_SIM_SCENARIO"))
        qputenv("ZEMBO_SIM_SCENARIO", ZEMBO_BENCH_SCENARIO);
    StampingApplication app(argc, argv);
    MainWindowFixture::prepareProcess();
    const int seconds = std::max(2, qEnvironmentVariableIntValue("ZEMBO_BENCH_SECONDS") > 0
                                        ? qEnvironmentVariableIntValue("ZEMBO_BENCH_SECONDS")
                                        : 60);
    const int halfMs = seconds * 500;
    // Room for twice the ticks a 10 ms tick would give.
    const size_t capacity = size_t(halfMs / 10) * 2 + 1000;

    MainUI* window = MainWindowFixture::createWindow();
    if (!QTest::qWaitFor([window] { return window->secondStageDone; }, 15000)) {
        std::printf("the main window did not finish its start\n");
        return 1;
    }
    RunWidget* run = theUI->runWidget;
    auto* controller = dynamic_cast<SimulatedDynoController*>(theMCUThread->transport());
    if (!controller || !theBrakeControllerThread) {
        std::printf("no simulated controller or brake-controller thread\n");
        return 1;
    }
    QSqlQuery insert(theProjectListModel->database());
    insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName, mass, frontalArea, Cx) "
                               "values ('B 1', 'Bench', 1200, 2.2, 0.32)"));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));
    if (!QTest::qWaitFor([run] { return run->pushButton_run_startStop->isEnabled(); }, 10000)) {
        std::printf("the run cannot be started\n");
        return 1;
    }
    run->brakeController->spinBox_minDynoSpeed->setValueSI(0);
    run->pushButton_run_startStop->click();
    app.brakeThread = theBrakeControllerThread;

    TickLog testLog;
    TickLog brakeLog;
    TargetWatcher watcher(controller, capacity);
    std::printf("test-mode ticks, %d s in two halves\n", seconds);

    auto measure = [&](QWidget* dialog, const char* phase, const char* test) {
        QThread* worker = dialog ? workerOf(dialog) : nullptr;
        if (!worker) {
            std::printf("%s: the test window or its worker is missing\n", phase);
            return;
        }
        QTest::qWait(500);
        testLog.reserve(capacity);
        brakeLog.reserve(capacity);
        app.testLog = &testLog;
        app.brakeLog = &brakeLog;
        app.testThread = worker;
        watcher.start();
        QTest::qWait(halfMs);
        app.testThread = nullptr;
        app.testLog = nullptr;
        app.brakeLog = nullptr;
        watcher.stop();
        report(phase, test, testLog, brakeLog, watcher);
    };
    auto close = [run] {
        QPointer<QWidget> dialog = run->advancedTest;
        if (dialog)
            dialog->close();
        if (!QTest::qWaitFor([&dialog] { return !dialog; }, 5000))
            std::printf("the test window did not close\n");
    };

    run->comboBox_advancedTest->setCurrentIndex(AdvancedTestType_rampTest);
    auto* ramp = qobject_cast<RampTestDialog*>(run->advancedTest);
    if (ramp) {
        // Road speed, 40 to 110 km/h at 2 m/s², a top hold and a forced coast-down.
        ramp->comboBox_mode->setCurrentIndex(0);
        ramp->road.startSpeed->setValueSI(40 / 3.6);
        ramp->road.startHoldTime->setValueSI(2.0);
        ramp->road.releaseTime->setValueSI(1.0);
        ramp->road.rate->setValueSI(2.0);
        ramp->road.easeIn->setValueSI(0.1);
        ramp->road.topHoldSpeed->setValueSI(110 / 3.6);
        ramp->road.topHold->setChecked(true);
        ramp->checkBox_forcedCoastdown->setChecked(true);
        ramp->spinBox_coastdownRate->setValueSI(10 / 3.6);
    }
    measure(ramp, "1. ramp test", "ramp");
    close();

    run->comboBox_advancedTest->setCurrentIndex(AdvancedTestType_roadSimulation);
    auto* road = qobject_cast<RoadSimulationDialog*>(run->advancedTest);
    if (road) {
        // Ten minutes of a slow wave, so the plot has a curve and a band to redraw.
        QString cycle = QStringLiteral("Bench wave\nkm/h\n");
        for (int t = 0; t <= 600; t += 2)
            cycle += QStringLiteral("%1 %2\n").arg(t).arg(50 + 30 * std::sin(t / 20.0), 0, 'f', 1);
        if (!road->loadDriveCycleText(cycle) || !road->plot->isVisible())
            std::printf("the drive cycle was refused: no plot redraws in this half\n");
    }
    measure(road, "2. road simulation, drive-cycle plot redrawing", "road simulation");
    close();

    if (run->running)
        run->runStopProcedure();
    MainWindowFixture::destroyWindow(window);
    return 0;
}
