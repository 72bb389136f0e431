// Records the analysis fixture runs: the whole program in this process on the
// simulated dyno (scenario from ZEMBO_SIM_SCENARIO), START, a number of seconds
// of recording through the real run thread and log writer, STOP, and the run
// file copied to OUT_DIR/PREFIX-N.h5. Files already there are kept, so the runs
// are made once per build folder and shared by every test that reads them.
// Usage: record_fixture_runs OUT_DIR PREFIX COUNT SECONDS
//
// The scenario starts over just before the first START, and the seconds are
// counted on the simulation's own clock. The car does not come back to its
// start speed between the scenario's repeats, so without that the content of
// the runs would depend on how long the program took to start: on a slow
// machine (a sanitizer build) the first run began pulls later, from a higher
// speed, and its pull from the start speed was missing.
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunData.h"
#include "RunThread.h"
#include "RunWidget.h"
#include "SimulatedDynoController.h"
#include "SimulatedVehiclePlant.h"
#include "UI.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

bool waitFor(const std::function<bool()>& condition, int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms)
            return false;
        QTest::qWait(20);
    }
    return true;
}

// The longest time the recording lost to missing records, as a calculation
// of the run finds it; negative when the file cannot be read.
double longestGapSeconds(const QString& file)
{
    RunData run(file, false);
    if (run.openFile() != 0 || run.loadAll() != 0 || run.calculateAll(LossModelFit::never) != 0)
        return -1.0;
    double longest = 0.0;
    for (const TimeGap& gap : std::as_const(run.timeGaps))
        longest = std::max(longest, gap.seconds);
    return longest;
}

// Written to a temporary name first: a half-copied file must never pass for
// a recorded run.
bool copyRun(const QString& file, const QString& target)
{
    const QString partial = target + QStringLiteral(".part");
    QFile::remove(partial);
    QFile::remove(target);
    return QFile::copy(file, partial) && QFile::rename(partial, target);
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5) {
        std::fprintf(stderr, "usage: record_fixture_runs OUT_DIR PREFIX COUNT SECONDS\n");
        return 2;
    }
    const QString outDir = args.at(1);
    const QString prefix = args.at(2);
    const int count = args.at(3).toInt();
    const int seconds = args.at(4).toInt();
    QStringList targets;
    for (int i = 1; i <= count; ++i)
        targets << QDir(outDir).filePath(QStringLiteral("%1-%2.h5").arg(prefix).arg(i));
    bool missing = false;
    for (const QString& t : targets)
        missing = missing || !QFile::exists(t);
    if (!missing) {
        std::printf("fixture runs %s already recorded\n", qPrintable(prefix));
        return 0;
    }
    QDir().mkpath(outDir);

    RecordingAnswerer answerer;
    MainWindowFixture::prepareProcess();
    MainUI* window = MainWindowFixture::createWindow();
    if (!waitFor([window] { return window->secondStageDone; }, 60000)) {
        std::fprintf(stderr, "the program did not finish its start-up\n");
        return 1;
    }
    auto* controller = theMCUThread ? dynamic_cast<SimulatedDynoController*>(theMCUThread->transport()) : nullptr;
    const auto* plant = controller ? dynamic_cast<const SimulatedVehiclePlant*>(controller->currentPlant()) : nullptr;
    if (!plant) {
        std::fprintf(stderr, "the simulated dyno has no vehicle\n");
        return 1;
    }
    RunWidget* run = theUI->runWidget;
    // Runs belong to a project: the fixtures carry this one's vehicle and
    // customer fields.
    QSqlQuery insert(theProjectListModel->database());
    if (!insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName, mass) "
                                    "values ('KR 4711', 'Focus ST', 1300)"))) {
        std::fprintf(stderr, "cannot create the project\n");
        return 1;
    }
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(
        theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));
    run->checkBox_run_saveToDatabase->setChecked(false);
    run->checkBox_run_enableAutoAnalyzeLastRun->setChecked(false);
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);

    // A busy machine can starve the simulated link, and its runs then miss
    // records that no board would lose; the tests that read these runs fit
    // curves to them. So a set with such a gap is recorded again from the
    // scenario's start (later runs of a set continue where the one before
    // left the car), a few times at most. A set that never comes out whole
    // is refused rather than kept: the tests would fail on its gaps far from
    // here, or worse pass on curves fitted across them.
    constexpr int takes = 4;
    constexpr double acceptedGapSeconds = 0.05;
    bool accepted = false;
    int rc = 0;
    for (int take = 1; take <= takes && rc == 0; ++take) {
        controller->restartPlant();
        QStringList recorded;
        double takeGap = 0.0;
        for (qsizetype i = 0; i < targets.size(); ++i) {
            run->pushButton_run_startStop->click();
            if (!waitFor([run] { return run->runThread->runActive.load(); }, 10000)) {
                std::fprintf(stderr, "the run did not start\n");
                for (const RecordingAnswerer::Shown& shown : answerer.shown)
                    std::fprintf(stderr, "box: %s %s\n", qPrintable(shown.title), qPrintable(shown.text));
                rc = 1;
                break;
            }
            const double startedAt = plant->elapsedSeconds();
            // Generous: only a machine that stands still takes ten times as long.
            if (!waitFor([plant, startedAt, seconds] { return plant->elapsedSeconds() - startedAt >= seconds; },
                         seconds * 10000)) {
                std::fprintf(stderr, "the simulation does not advance\n");
                rc = 1;
                break;
            }
            run->pushButton_run_startStop->click();
            if (!waitFor([run] { return !run->running; }, 10000)) {
                std::fprintf(stderr, "the run did not stop\n");
                rc = 1;
                break;
            }
            const QString file = run->runThread->lastRunFilePath();
            const double gap = file.isEmpty() ? -1.0 : longestGapSeconds(file);
            if (gap < 0.0) {
                std::fprintf(stderr, "the recorded run %s cannot be read\n", qPrintable(file));
                rc = 1;
                break;
            }
            recorded << file;
            takeGap = std::max(takeGap, gap);
            // Run files are named by the second they start in.
            QTest::qWait(1100);
        }
        if (rc != 0)
            break;
        std::printf("take %d of %s: longest gap %.1f ms\n", take, qPrintable(prefix), takeGap * 1000.0);
        if (takeGap > acceptedGapSeconds)
            continue;
        accepted = true;
        for (int i = 0; i < targets.size() && rc == 0; ++i) {
            if (!copyRun(recorded.at(i), targets.at(i))) {
                std::fprintf(stderr, "cannot copy %s to %s\n", qPrintable(recorded.at(i)),
                             qPrintable(targets.at(i)));
                rc = 1;
            }
        }
        break;
    }
    if (rc == 0 && !accepted) {
        std::fprintf(stderr, "no take of %s came out without a gap over %.0f ms: none is kept\n",
                     qPrintable(prefix), acceptedGapSeconds * 1000.0);
        rc = 1;
    }
    if (rc != 0) {
        // A set is used whole or not at all: a later run records it anew.
        for (const QString& target : targets)
            QFile::remove(target);
    } else {
        for (const QString& target : targets)
            std::printf("recorded %s\n", qPrintable(target));
    }
    theOpenedRunsManager.closeAllRuns();
    MainWindowFixture::destroyWindow(window);
    return rc;
}
