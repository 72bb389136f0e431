// The hard-braking calibration on a run the real program recorded in this
// process on the simulated dyno (scenario hard-braking-rolling: a turning
// 4 kg·m² roller spun up, then stopped by the absorber, at most 60 N·m, in
// speed mode with a zero target): the tool, given the run through its file dialog and the plant's
// loss model, finds the roller's inertia within 2 % over the braking,
// although the dyno settings still hold 3 kg·m², and offers both results by
// their sign; the same with 0 or 0.1 kg·m² stored in the run, also without a
// loss model, while a stretch where the roller sped up offers nothing. Halfway through the braking the controller falls silent for a
// while, so that records are lost: the tool leaves the stretch the
// recalculation bridges out of its average. Then load cell 1 is calibrated
// with arm and weight on the absorber's own torque.
#include "BrakeController.h"
#include "BrakeControllerMode.h"
#include "AbsorberLockButton.h"
#include "CalibrateInertiaHardBraking.h"
#include "CalibrateLoadCell.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "FrameId.h"
#include "InertiaExperimentRun.h"
#include "LogCapture.h"
#include "LogWriter.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RecordArrival.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "Settings.h"
#include "SimulatedDynoController.h"
#include "SimulatedVehiclePlant.h"
#include "SlowedRun.h"
#include "SpinBoxWithUnit.h"
#include "WizardButton.h"
#include "UI.h"
#include "VectorChannel.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

constexpr double kRadius = 0.25;
constexpr double kInertia = 4.0;
constexpr double kMaxTorque = 60.0;

SimulatedDynoController* controller()
{
    return theMCUThread ? dynamic_cast<SimulatedDynoController*>(theMCUThread->transport()) : nullptr;
}

SimulatedVehiclePlant* plant()
{
    return controller() ? dynamic_cast<SimulatedVehiclePlant*>(controller()->currentPlant()) : nullptr;
}

// Run times (s) at which the link stalled long enough for the controller to
// drop records, where the recalculation found no lost time (it reads a lag
// below 20 ms as the link's jitter): the speed then jumps unnoticed. A stall
// shows in the arrival marks of a fixed-rate table: the controller keeps the
// last 200 ms of a stall, which arrive at its end, so the mark of the first
// of them lags its place by about 200 ms more than the marks after it (and
// so do a few after it while the link drains the block).
QList<double> unnoticedLosses(RunData* run)
{
    const FrameId table = FrameId_loadCellV2;
    const double step = 1.0 / run->getSamplingFrquency(table);
    QList<std::pair<qsizetype, double>> lags;
    for (const RecordArrival& mark : std::as_const(run->recordArrivals))
        if (mark.table == uint32_t(table))
            lags.append({qsizetype(mark.index), double(mark.timeUs) / 1e6 - double(mark.index + 1) * step});
    QList<double> found;
    double floor = std::numeric_limits<double>::infinity();
    for (qsizetype k = lags.size() - 1; k >= 0; --k) {
        if (lags.at(k).second - floor > 0.15) {
            // Where the record lies on the run's time axis, gaps counted.
            double time = double(lags.at(k).first) * step;
            for (const TimeGap& gap : std::as_const(run->timeGaps))
                if (gap.table == int(table) && gap.index <= lags.at(k).first)
                    time += gap.seconds;
            // The block drains over a few marks, all after the lost records.
            bool noticed = false;
            for (const TimeGap& gap : std::as_const(run->timeGaps))
                noticed = noticed || (gap.time > time - 0.25 && gap.time < time + 0.05);
            if (noticed)
                continue;
            if (!found.isEmpty() && found.first() < time + 0.25)
                found.first() = time;
            else
                found.prepend(time);
        }
        floor = std::min(floor, lags.at(k).second);
    }
    return found;
}

} // namespace

class TestWizardsHardBraking : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void inertiaFromHardBraking();
    void loadCellOnTheSimulator();

private:
    struct Stretch {
        double start = 0.0;  // run time, s
        double end = 0.0;
        double silent = -1.0; // where the silence's lost records end
        QString stalls;
        bool clean = false;
        // The longest stretch where the roller sped up (run time, s).
        double spinUpFrom = 0.0;
        double spinUpTo = 0.0;
        // Before the braking: the longest stretch where the acceleration is
        // known at all (s), and the places the recalculation found records lost.
        double longestKnownRate = 0.0;
        int lostPlaces = 0;
    };
    void recordBraking(QString* path);
    void brakingStretch(const QString& path, Stretch* out);

    LogCapture* log = nullptr;
    RecordingAnswerer* answerer = nullptr;
    // The last take's silence did not come: the test was held up past its moment.
    bool missedSilence = false;
    // The plant holds its scenario at the start of a drive until the first
    // run's sync.
    bool heldAtStart = true;
    MainUI* window = nullptr;
};

void TestWizardsHardBraking::initTestCase()
{
    log = new LogCapture;
    answerer = new RecordingAnswerer;
    // The first spin-up starts half a second into the first run, instead of
    // at the next of the scenario's cycles.
    MainWindowFixture::prepareProcess(QStringLiteral("scenarioAfterSync=500"));
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, SlowedRun::eventLimitMs(30000));
    theUI->runWidget->checkBox_run_enableAutoAnalyzeLastRun->setChecked(false);
    theUI->settings->checkBox_calculateLossModelOnRunLoad->setChecked(false);
    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName) values ('RIG 2', 'Brake')")));
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(insert.lastInsertId().toInt()));
}

void TestWizardsHardBraking::cleanupTestCase()
{
    theOpenedRunsManager.closeAllRuns();
    MainWindowFixture::destroyWindow(window);
    delete answerer;
    delete log;
}

// One run: the drive spins the roller up and lets go, the absorber brakes it
// to a stop, with the controller silent for a while halfway.
void TestWizardsHardBraking::recordBraking(QString* path)
{
    SimulatedVehiclePlant* vehicle = plant();
    QVERIFY(vehicle);
    RunWidget* run = theUI->runWidget;
    BrakeController* brake = run->brakeController;
    brake->setMode(BrakeControllerMode_off);

    // Start the run once the drive turns the roller: a run started on a
    // roller at rest lays its speed on the time axis from the first pulse on,
    // so the speed and the brake torque would not line up. At the start of
    // a drive: a test that comes in the middle of the plant's cycle, late in
    // the drive, would record no spin-up, and the run is to hold one. The
    // first take finds the plant held at its cycle's start, the roller
    // still turning, until shortly after the run's sync; a later one waits
    // for the drive to come on after it was off. Brake once the drive has
    // let go, as the plant itself tells, however late this thread sees it.
    QTRY_VERIFY_WITH_TIMEOUT(run->pushButton_run_startStop->isEnabled(), SlowedRun::eventLimitMs(30000));
    if (!heldAtStart)
        QTRY_VERIFY_WITH_TIMEOUT(vehicle->vehicleTorque() == 0.0, SlowedRun::eventLimitMs(40000));
    heldAtStart = false;
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->vehicleTorque() > 0.0 && vehicle->rollerSpeed(0) > 2.0, SlowedRun::eventLimitMs(40000));
    run->pushButton_run_startStop->click();
    QVERIFY2(run->running, qPrintable(log->messages().mid(log->messages().size() - 15).join(QLatin1Char('\n'))));
    *path = run->logWriter->filePath;
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->vehicleTorque() == 0.0 && vehicle->rollerSpeed(0) > 30.0, SlowedRun::eventLimitMs(20000));
    // The drive must stay off until the roller stands (24 s of the cycle).
    double driveWhileBraking = 0.0;
    QTimer watch;
    watch.setInterval(10);
    connect(&watch, &QTimer::timeout, this,
            [&] { driveWhileBraking = std::max(driveWhileBraking, vehicle->vehicleTorque()); });
    watch.start();
    brake->setMode(BrakeControllerMode_speed);
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->absorberTorque(0) > 0.99 * kMaxTorque, SlowedRun::eventLimitMs(10000));

    // A second of braking on the plant's clock, then the controller says
    // nothing for 400 ms: it keeps only the last 200 ms of what it measured.
    const double braking = vehicle->elapsedSeconds();
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->elapsedSeconds() > braking + 1.0, SlowedRun::eventLimitMs(10000));
    // A process stopped meanwhile finds the roller braked on past the moment
    // (the plant's clock went on): this take has no silence, the next one may.
    missedSilence = !(vehicle->rollerSpeed(0) > 20.0);
    if (missedSilence) {
        QVERIFY2(vehicle->lateUntilSeconds() > braking,
                 qPrintable(QStringLiteral("the roller at %1 m/s after a second of braking with the link on time")
                                .arg(vehicle->rollerSpeed(0))));
    } else {
        controller()->setSilent(true);
        QElapsedTimer silence;
        silence.start();
        while (silence.elapsed() < 400)
            QTest::qWait(20);
        controller()->setSilent(false);
    }
    QTRY_VERIFY_WITH_TIMEOUT(vehicle->rollerSpeed(0) < 0.05, SlowedRun::eventLimitMs(20000));
    QTest::qWait(500);
    run->pushButton_run_startStop->click();
    QTRY_VERIFY_WITH_TIMEOUT(!run->running, SlowedRun::eventLimitMs(5000));
    watch.stop();
    brake->setMode(BrakeControllerMode_off);
    QCOMPARE(driveWhileBraking, 0.0);
}

// The braking at full torque, from the recorded data: away from its start and
// from the stop, where the controller lets go, by the reach of the filtered
// acceleration; then the longest part of it without losses the recalculation
// could not see.
void TestWizardsHardBraking::brakingStretch(const QString& path, Stretch* out)
{
    RunData* data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    QCOMPARE(data->loadAll(), 0);
    QCOMPARE(data->calculateAll(false), 0);
    const QList<double>& time = data->getMainTimeVector()->rawSamples();
    const QList<double>& w = data->getVectorChannel(ChannelId_rollerRotationalSpeed, 0)->rawSamples();
    const QList<double>& torque = data->getVectorChannel(ChannelId_rollerBrakesTorque, 0)->rawSamples();
    int first = -1;
    int last = -1;
    for (int i = 0; i < torque.size() && i < w.size(); ++i) {
        if (torque.at(i) > 0.97 * kMaxTorque && w.at(i) > 8.0) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0) {
        QString profile;
        for (int i = 0; i < w.size() && i < torque.size(); i += std::max(1, int(w.size()) / 80))
            profile += QStringLiteral("\n%1 s: %2 rad/s %3 N·m").arg(time.value(i)).arg(w.at(i)).arg(torque.at(i));
        QFAIL(qPrintable(QStringLiteral("the run never braked at full torque:") + profile));
    }
    // The spin-up: the longest stretch of speeding up, not the first (a
    // few samples at the run's start or around a stall may read so too).
    const QList<double>& alpha = data->getVectorChannel(ChannelId_rollerRotationalAcceleration, 0)->rawSamples();
    int spinFrom = 0;
    int spinTo = -1;
    for (int from = 0; from < alpha.size() && from < time.size();) {
        if (!(alpha.at(from) > 1.0)) {
            ++from;
            continue;
        }
        int to = from;
        while (to + 1 < alpha.size() && to + 1 < time.size() && alpha.at(to + 1) > 1.0)
            ++to;
        if (to - from > spinTo - spinFrom) {
            spinFrom = from;
            spinTo = to;
        }
        from = to + 1;
    }
    // Where the spin-up must lie: before the braking. A run that lost its
    // records there may know the roller's rate only around it.
    out->longestKnownRate = 0.0;
    for (int from = 0, to = 0; from < first && from < alpha.size(); from = to + 1) {
        to = from;
        if (!std::isfinite(alpha.at(from)))
            continue;
        while (to + 1 < first && to + 1 < alpha.size() && std::isfinite(alpha.at(to + 1)))
            ++to;
        out->longestKnownRate = std::max(out->longestKnownRate, time.at(to) - time.at(from));
    }
    out->lostPlaces = int(std::count_if(data->timeGaps.cbegin(), data->timeGaps.cend(),
                                        [&](const TimeGap& gap) { return gap.time - gap.seconds < time.at(first); }));
    out->spinUpFrom = spinTo >= 0 ? time.at(spinFrom) : 0.0;
    out->spinUpTo = spinTo >= 0 ? time.at(spinTo) : 0.0;

    const double reach = InertiaExperimentRun::gapReach;
    const double start = time.at(first) + reach;
    const double end = time.at(last) - reach;

    // The silence is a gap the recalculation found and put back in time.
    out->silent = -1.0;
    double silentFrom = -1.0;
    for (const TimeGap& gap : std::as_const(data->timeGaps)) {
        if (gap.time > start && gap.time < end && gap.seconds > 0.1) {
            out->silent = gap.time;
            silentFrom = gap.time - gap.seconds;
        }
    }
    QVERIFY2(out->silent > 0.0, qPrintable(QStringLiteral("no lost records between %1 and %2 s").arg(start).arg(end)));

    const QList<double> unnoticed = unnoticedLosses(data);
    QList<std::pair<double, double>> parts{{start, end}};
    for (double t : unnoticed) {
        QList<std::pair<double, double>> split;
        for (const auto& part : std::as_const(parts)) {
            if (t + reach <= part.first || t - reach >= part.second) {
                split.append(part);
                continue;
            }
            split.append({part.first, t - reach});
            split.append({t + reach, part.second});
        }
        parts = split;
    }
    // What the tool keeps of a part: all but the stretch around the silence.
    auto kept = [&](const std::pair<double, double>& part) {
        const double from = std::max(part.first, silentFrom - reach);
        const double to = std::min(part.second, out->silent + reach);
        return part.second - part.first - std::max(0.0, to - from);
    };
    std::sort(parts.begin(), parts.end(), [&](const auto& a, const auto& b) { return kept(a) > kept(b); });
    out->stalls.clear();
    for (double t : unnoticed)
        out->stalls += QStringLiteral(" %1").arg(t, 0, 'f', 2);
    out->clean = !parts.isEmpty() && kept(parts.first()) > 0.6;
    out->start = out->clean ? parts.first().first : start;
    out->end = out->clean ? parts.first().second : end;
}

void TestWizardsHardBraking::inertiaFromHardBraking()
{
    QTRY_COMPARE_WITH_TIMEOUT(theDynoSettings->getSetting(DynoSettingId_inertia, 0)->value().toDouble(), 3.0, SlowedRun::eventLimitMs(20000));
    BrakeController* brake = theUI->runWidget->brakeController;
    brake->setChannel(BrakeControllerChannel_roadSpeed);
    brake->spinBox_minDynoSpeed->setValueSI(0.0);
    brake->spinBox_dynoSpeedTarget->setValueSI(0.0);
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);

    // A machine busy enough to stall the link again and again may leave no
    // clean part, or a run that began too late to hold the spin-up: the next
    // cycle brakes again. Half a second of speeding up is a spin-up, not a
    // few samples that read so.
    QString path;
    Stretch stretch;
    const auto spunUp = [&] { return stretch.spinUpTo - stretch.spinUpFrom >= 0.5; };
    const auto described = [&] {
        return QStringLiteral("braking %1..%2 s, unnoticed losses at%3; spin-up %4..%5 s; before the braking, "
                              "the roller's rate known for %6 s at most, its records lost at %7 places")
            .arg(stretch.start).arg(stretch.end).arg(stretch.stalls).arg(stretch.spinUpFrom).arg(stretch.spinUpTo)
            .arg(stretch.longestKnownRate).arg(stretch.lostPlaces);
    };
    int missed = 0;
    for (int attempt = 0; attempt < 3 && !(stretch.clean && spunUp()); ++attempt) {
        recordBraking(&path);
        if (QTest::currentTestFailed())
            return;
        if (missedSilence) {
            ++missed;
            std::fprintf(stderr, "hard braking: the test was held up past the silence's moment: braking again\n");
            continue;
        }
        brakingStretch(path, &stretch);
        if (QTest::currentTestFailed())
            return;
        if (!(stretch.clean && spunUp()))
            std::fprintf(stderr, "hard braking: %s: braking again\n", qPrintable(described()));
    }
    if (missed == 3)
        QSKIP("the test was held up past the silence's moment in all three takes");
    // The roller's rate is unknown across records lost on the link and while
    // the filters settle after them: a machine that held the link up again
    // and again before the braking leaves no half second of it there, and so
    // no spin-up to judge.
    if (stretch.clean && !spunUp() && stretch.longestKnownRate < 0.5 && stretch.lostPlaces > 0)
        QSKIP(qPrintable(described()));
    QVERIFY2(stretch.clean && spunUp(), qPrintable(described()));
    const double start = stretch.start;
    const double end = stretch.end;
    const double silent = stretch.silent;
    const QString& stalls = stretch.stalls;

    // The plant's losses as the run's loss model: power over road speed.
    const QList<double> model = {0.0, 0.5 / kRadius, 0.01 / (kRadius * kRadius), 0.0005 / std::pow(kRadius, 3), 0.0};
    answerer->files = {path};
    CalibrateInertiaHardBraking::Result result;
    bool rollerOffered = false;
    bool drivetrainOffered = false;
    answerer->respond = [&](QDialog* dialog) {
        auto* tool = qobject_cast<CalibrateInertiaHardBraking*>(dialog);
        if (!tool)
            return int(QDialog::Accepted); // the file dialog: the run

        tool->lossModel = model;
        tool->slot_newSelection(start, end);
        result = tool->last;
        rollerOffered = tool->rollerButton->isEnabled();
        drivetrainOffered = tool->drivetrainButton->isEnabled();
        return int(QDialog::Rejected);
    };
    CalibrateInertiaHardBraking tool(nullptr, RollerId::Roller0);
    answerer->respond = nullptr;
    QVERIFY2(tool.run, qPrintable(log->messages().mid(log->messages().size() - 10).join(QLatin1Char('\n'))));
    const QString summary = QStringLiteral("%1 kg·m² from %2 samples (%3 near lost records) over %4..%5 s; "
                                           "silence at %6 s, unnoticed losses at%7")
                                .arg(result.total).arg(result.fit.used).arg(result.skipped).arg(start)
                                .arg(end).arg(silent).arg(stalls);
    std::fprintf(stderr, "hard braking: %s\n", qPrintable(summary));
    QVERIFY2(std::abs(result.total - kInertia) < 0.02 * kInertia, qPrintable(summary));
    // The bridged stretch is left out when the judged part holds it.
    if (silent > start && silent < end)
        QVERIFY2(result.skipped > 0, qPrintable(summary));
    // Nothing else turns: the roller's own inertia is the total; the
    // drivetrain's is what the settings' 3 kg·m² missed, about 1 kg·m².
    QVERIFY(std::abs(result.roller - result.total) < 1e-9);
    QVERIFY2(std::abs(result.drivetrain - 1.0) < 0.1, qPrintable(QString::number(result.drivetrain)));
    QVERIFY(rollerOffered);
    QVERIFY(drivetrainOffered);

    // The total comes from the braking alone: a run recorded on a dyno that
    // was never calibrated (inertias 0), or with a roller inertia far off,
    // gives the same; without any loss model the brake torque alone is a
    // little less than what decelerated the roller: the plant's loss torque,
    // 0.5 + 0.01·ω + 0.0005·ω² N·m, is 1.2 N·m at 30 rad/s and 2.9 N·m at
    // 60 rad/s, so the total is 4 kg·m² scaled by τ/(τ + loss) at the speeds
    // of the samples the tool used (a busy machine's stalls may leave only
    // the fast start of the braking to judge).
    RunData* data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    struct Case {
        double stored;
        bool withModel;
        double tolerance;
    };
    for (const Case& c : {Case{0.0, true, 1e-9}, Case{0.1, true, 1e-9}, Case{0.0, false, 0.02 * kInertia}}) {
        data->updateRollerInertia(RollerId::Roller0, c.stored);
        CalibrateInertiaHardBraking::Result again;
        bool offered = false;
        QString shown;
        answerer->files = {path};
        answerer->respond = [&](QDialog* dialog) {
            auto* tool = qobject_cast<CalibrateInertiaHardBraking*>(dialog);
            if (!tool)
                return int(QDialog::Accepted);
            if (c.withModel)
                tool->lossModel = model;
            else
                tool->lossModel.clear();
            tool->slot_newSelection(start, end);
            again = tool->last;
            offered = tool->rollerButton->isEnabled() && tool->drivetrainButton->isEnabled();
            shown = tool->resultLabel->text();
            return int(QDialog::Rejected);
        };
        CalibrateInertiaHardBraking reopened(nullptr, RollerId::Roller0);
        answerer->respond = nullptr;
        const QString what = QStringLiteral("stored %1%2: %3 kg·m²; %4")
                                 .arg(c.stored).arg(c.withModel ? "" : ", no loss model").arg(again.total).arg(shown);
        if (c.withModel) {
            QVERIFY2(std::isfinite(again.total) && std::abs(again.total - result.total) <= c.tolerance * result.total,
                     qPrintable(what));
        } else {
            QVERIFY2(!again.omega.isEmpty(), qPrintable(what));
            const auto [slowest, fastest] = std::minmax_element(again.omega.cbegin(), again.omega.cend());
            const auto unmodelled = [](double omega) {
                const double loss = 0.5 + 0.01 * omega + 0.0005 * omega * omega;
                return kInertia * kMaxTorque / (kMaxTorque + loss);
            };
            const double low = unmodelled(*fastest) - c.tolerance;
            const double high = unmodelled(*slowest) + c.tolerance;
            QVERIFY2(std::isfinite(again.total) && again.total >= low && again.total <= high,
                     qPrintable(QStringLiteral("%1 (expected %2..%3 kg·m² over %4..%5 rad/s)")
                                    .arg(what).arg(low).arg(high).arg(*slowest).arg(*fastest)));
        }
        QVERIFY2(offered, qPrintable(what));
        QVERIFY(std::abs(again.drivetrain - (again.total - c.stored)) < 1e-9);
        QVERIFY2(shown.contains(QStringLiteral("Calculated Inertia = ")), qPrintable(shown));
    }
    // One sample of the braking whose acceleration reads nearly 0 (as a ratio
    // −τ/α it alone would be about 10⁵ kg·m²): the fit leaves it out and
    // gives the inertia as before. Put into the run the tool has loaded (and
    // recalculated), and taken out again before it closes.
    {
        data->updateRollerInertia(RollerId::Roller0, 0.0);
        CalibrateInertiaHardBraking::Result again;
        bool offered = false;
        bool injected = false;
        answerer->files = {path};
        answerer->respond = [&](QDialog* dialog) {
            auto* tool = qobject_cast<CalibrateInertiaHardBraking*>(dialog);
            if (!tool)
                return int(QDialog::Accepted);
            QList<double>* alpha =
                tool->run->getVectorChannel(ChannelId_rollerRotationalAcceleration, 0)->getRawData();
            const QList<double>& time = tool->run->getMainTimeVector()->rawSamples();
            // Away from the link's silence, on a sample the tool judges: one
            // near records lost on the link (a busy machine stalls it more
            // often) is left out anyway and would show nothing.
            double at = 0.5 * (start + end);
            for (double f : {0.2, 0.8})
                if (std::abs(start + f * (end - start) - silent) > std::abs(at - silent))
                    at = start + f * (end - start);
            tool->slot_newSelection(start, end);
            const QList<bool> lost =
                InertiaExperimentRun::nearLostRecords(time, tool->first, tool->count, tool->run->timeGaps);
            int glitch = -1;
            for (int i = tool->first; i < tool->first + tool->count && i < time.size(); ++i)
                if (!lost.at(i - tool->first) && (glitch < 0 || std::abs(time.at(i) - at) < std::abs(time.at(glitch) - at)))
                    glitch = i;
            if (glitch < 0 || glitch >= alpha->size())
                return int(QDialog::Rejected);
            const double measured = alpha->at(glitch);
            (*alpha)[glitch] = -1e-4;
            injected = true;
            tool->lossModel = model;
            tool->slot_newSelection(start, end);
            (*alpha)[glitch] = measured;
            again = tool->last;
            offered = tool->rollerButton->isEnabled();
            return int(QDialog::Rejected);
        };
        CalibrateInertiaHardBraking reopened(nullptr, RollerId::Roller0);
        answerer->respond = nullptr;
        QVERIFY(injected);
        const QString what = QStringLiteral("with a glitch: %1 kg·m², %2 outliers of %3 (%4)")
                                 .arg(again.total).arg(again.fit.outliers).arg(again.fit.used + again.fit.outliers)
                                 .arg(again.reason);
        std::fprintf(stderr, "hard braking %s\n", qPrintable(what));
        QVERIFY2(offered && std::abs(again.total - kInertia) < 0.02 * kInertia, qPrintable(what));
        QVERIFY2(again.fit.outliers >= 1, qPrintable(what));
    }
    // A selection where the roller sped up offers nothing, and says why.
    {
        answerer->files = {path};
        bool asked = false;
        bool offered = false;
        QString shown;
        answerer->respond = [&](QDialog* dialog) {
            auto* tool = qobject_cast<CalibrateInertiaHardBraking*>(dialog);
            if (!tool)
                return int(QDialog::Accepted);
            tool->slot_newSelection(stretch.spinUpFrom, stretch.spinUpTo);
            asked = true;
            offered = tool->rollerButton->isEnabled() || tool->drivetrainButton->isEnabled();
            shown = tool->resultLabel->text();
            return int(QDialog::Rejected);
        };
        CalibrateInertiaHardBraking spinUp(nullptr, RollerId::Roller0);
        answerer->respond = nullptr;
        QVERIFY(asked);
        QVERIFY2(!offered, qPrintable(QStringLiteral("spin-up %1..%2 s: %3")
                                          .arg(stretch.spinUpFrom).arg(stretch.spinUpTo).arg(shown)));
        QVERIFY2(shown.contains(QStringLiteral("did not decelerate")), qPrintable(shown));
    }
}

// The arm-and-weight calibration of load cell 1 with the simulated load cell's
// own readings: without load (absorber free), then with the absorber locked at
// three quarters of its 60 N·m, the torque of 9.177 kg on a 0.5 m arm.
void TestWizardsHardBraking::loadCellOnTheSimulator()
{
    SimulatedVehiclePlant* vehicle = plant();
    QVERIFY(vehicle);
    SimulatedDynoController* board = controller();
    auto boardFloat = [board](uint32_t address) {
        uint32_t bits = 0;
        float value = std::nanf("");
        if (board->configWord(address, 0, &bits))
            std::memcpy(&value, &bits, sizeof value);
        return double(value);
    };
    constexpr uint32_t gainAddress = 32;
    constexpr uint32_t offsetAddress = 48;
    constexpr uint32_t lockValueAddress = 8;
    // A gain and offset of their own, so that the readings are not torques:
    // the signal a fraction of the converter's full scale, as the board's.
    constexpr double cellGain = 20000.0;
    auto* a = qobject_cast<QDoubleSpinBox*>(theDynoSettings->getSetting(DynoSettingId_loadCellA, 0)->widget);
    auto* b = qobject_cast<QDoubleSpinBox*>(theDynoSettings->getSetting(DynoSettingId_loadCellB, 0)->widget);
    QVERIFY(a && b);
    a->setValue(cellGain);
    b->setValue(-5.0);
    QTRY_COMPARE_WITH_TIMEOUT(boardFloat(gainAddress), cellGain, SlowedRun::eventLimitMs(5000));
    QTRY_COMPARE_WITH_TIMEOUT(boardFloat(offsetAddress), -5.0, SlowedRun::eventLimitMs(5000));
    theDynoSettings->getSetting(DynoSettingId_absorberLockValue, 0)
        ->getWidgetHelper<SpinBoxWithUnit>(SettingWidgetType_spinBoxWithUnit)
        ->setValueSI(0.75);
    QTRY_COMPARE_WITH_TIMEOUT(boardFloat(lockValueAddress), 0.75, SlowedRun::eventLimitMs(5000));
    const double locked = 0.75 * kMaxTorque;
    RunWidget* run = theUI->runWidget;
    run->brakeController->setMode(BrakeControllerMode_off);
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->absorberTorque(0), 0.0, SlowedRun::eventLimitMs(5000));

    const RunChannel* brakeTorque = theChannels.getChannel(ChannelId_rollerBrakesTorque, 0);
    QVERIFY(brakeTorque);
    double torque = 0.0;
    double noLoad = 0.0;
    double load = 0.0;
    double gain = 0.0;
    double offset = 0.0;
    bool settled = false;
    answerer->respond = [&](QDialog* dialog) {
        if (qobject_cast<QMessageBox*>(dialog))
            return int(QMessageBox::Yes); // lock the absorber while the roller turns
        auto* d = qobject_cast<CalibrateLoadCell*>(dialog);
        if (!d)
            return int(QDialog::Rejected);
        d->armLength->setValueSI(0.5);
        d->calibrationMass->setValueSI(9.177);
        torque = d->calibrationTorque->getValueSI();
        // The dialog samples every 100 ms; the live torque shows the filters
        // settled once it has stayed on its value for half a second (a value
        // passing through on its way, while the new gain and offset reach the
        // run thread and the filter, is not settled), and the reading a
        // button takes is the dialog's last sample: five of them taken
        // meanwhile, the last at least two after it settled. Counted by the
        // dialog's own timer, not the clock: a stalled test's half second
        // may pass without a sample.
        int samples = 0;
        const QMetaObject::Connection sampled = connect(d->timer, &QTimer::timeout, this, [&] { ++samples; });
        const auto stays = [&](const std::function<bool()>& near) {
            QElapsedTimer held;
            held.start();
            int since = samples;
            return QTest::qWaitFor([&] {
                if (!near()) {
                    held.restart();
                    since = samples;
                }
                return held.elapsed() >= 500 && samples - since >= 5;
            }, SlowedRun::eventLimitMs(10000));
        };
        const auto freshSamples = [&] {
            const int from = samples;
            return QTest::qWaitFor([&] { return samples - from >= 2; }, SlowedRun::eventLimitMs(5000));
        };
        settled = stays([&] { return std::abs(brakeTorque->getValue()) < 0.01; }) && freshSamples();
        d->noLoadButton->click();
        noLoad = d->noLoadReading;
        run->brakeController->absorberLockButton->setChecked(true);
        settled = settled && stays([&] {
            return vehicle->absorberTorque(0) == locked && std::abs(brakeTorque->getValue() - locked) < 0.001 * locked;
        }) && freshSamples();
        d->loadButton->click();
        load = d->loadReading;
        disconnect(sampled);
        // The simulated load cell answers through the gain the board holds,
        // so a calibration finds that gain again: the settings are put back
        // to 1 and 0 meanwhile, for OK to change them.
        a->setValue(1.0);
        b->setValue(0.0);
        d->calculateButton->click();
        gain = d->gainA->value();
        offset = d->offsetB->value();
        d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        return d->result();
    };
    theDynoSettings->wizardButtons.value(SettingWizardId_loadCellArmAndWeight).value(0)->click();
    answerer->respond = nullptr;
    QVERIFY2(settled, qPrintable(QStringLiteral("brake torque %1 N·m, absorber %2 N·m")
                                     .arg(brakeTorque->getValue()).arg(vehicle->absorberTorque(0))));
    QVERIFY(std::abs(torque - 0.5 * 9.177 * 9.80665) < 1e-9);
    // The readings are the load cell's signal: (torque − b) / a of the board.
    QVERIFY2(std::abs(noLoad - 5.0 / cellGain) < 0.004 * 5.0 / cellGain
                 && std::abs(load - (locked + 5.0) / cellGain) < 0.002 * (locked + 5.0) / cellGain,
             qPrintable(QStringLiteral("%1 and %2").arg(noLoad).arg(load)));
    // OK: the settings and the controller hold the dialog's a and b.
    QVERIFY2(std::abs(gain - cellGain) < 0.0025 * cellGain && std::abs(offset + 5.0) < 0.05,
             qPrintable(QStringLiteral("a %1, b %2").arg(gain).arg(offset)));
    QCOMPARE(a->value(), gain);
    QCOMPARE(b->value(), offset);
    QTRY_COMPARE_WITH_TIMEOUT(boardFloat(gainAddress), double(float(gain)), SlowedRun::eventLimitMs(5000));
    QTRY_COMPARE_WITH_TIMEOUT(boardFloat(offsetAddress), double(float(offset)), SlowedRun::eventLimitMs(5000));
    // The brake torque now reads the plant's absorber torque, under load and without.
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(brakeTorque->getValue() - vehicle->absorberTorque(0)) < 0.005 * locked, SlowedRun::eventLimitMs(10000));
    QVERIFY2(std::abs(brakeTorque->getValue() - locked) < 0.005 * locked, qPrintable(QString::number(brakeTorque->getValue())));
    run->brakeController->absorberLockButton->setChecked(false);
    QTRY_COMPARE_WITH_TIMEOUT(vehicle->absorberTorque(0), 0.0, SlowedRun::eventLimitMs(5000));
    QTRY_VERIFY_WITH_TIMEOUT(std::abs(brakeTorque->getValue()) < 0.005 * locked, SlowedRun::eventLimitMs(10000));
}

QTEST_MAIN(TestWizardsHardBraking)
#include "tst_wizards_hard_braking.moc"
