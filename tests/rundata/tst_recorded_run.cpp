// Runs recorded by the real program on the simulated dyno, in this process:
// the main window records while the test samples the live channels; the run
// is then opened through the cache, loaded and recalculated. The scenario
// comes from ZEMBO_SIM_SCENARIO (one per test process):
// - full-throttle: recalculated values against the live ones, the run
//   statistics against the live maxima, the automatic CSV export at STOP,
//   field and setting updates, the settings editor, the cache, and failing
//   calculations;
// - speed-hold: recalculated values against the live ones while the absorber
//   holds the road speed;
// - inertia-constant-torque: the roller power against torque × speed.
#include "BrakeController.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "LogCapture.h"
#include "LogWriter.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "OpenedRunsManager.h"
#include "PowerCorrectionSetup.h"
#include "ProjectListModel.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunFile.h"
#include "RunListModel.h"
#include "RunThread.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "Settings.h"
#include "UI.h"
#include "VectorChannel.h"
#include "lib/ThreadHandOver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

const ChannelId compared[] = {ChannelId_dynoSpeed, ChannelId_dynoOnWheelsPower, ChannelId_engineSpeed,
                              ChannelId_engineCorrectedPower, ChannelId_ambientCorrectionFactor};
constexpr int comparedCount = 5;

struct Sample {
    qint64 time; // ms since the run start
    double value[comparedCount];
    quint64 rollerPulses; // decoded by the run thread so far
};

bool isScenario(const char* name)
{
    return qEnvironmentVariable("ZEMBO_SIM_SCENARIO").endsWith(QLatin1String(name) + QLatin1String(".txt"));
}

void setSetting(DynoSettingId id, int channel, const QVariant& value)
{
    theDynoSettings->getSetting(id, channel)->setValue(value);
}

} // namespace

class TestRecordedRun : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void recalculatedAgainstLive();
    void recalculatedAgainstLiveInSpeedHold();
    void inertiaRollerPower();
    void automaticCsvAtStop();
    void updates();
    void settingsEditorRecalculatesAtOnce();
    void cache();
    void runsWithoutAmbientOrLoadCells();
    void maxRunTimeStopsTheRunOnce();

private:
    QString record(int seconds, QList<Sample>* samples);
    RunData* loaded(const QString& file);
    void compareWithLive(const QString& path, const QList<Sample>& sampled, bool powerPeaks);

    LogCapture* log = nullptr;
    RecordingAnswerer* answerer = nullptr;
    MainUI* window = nullptr;
    RunWidget* run = nullptr;
    QString file;
    QList<Sample> samples;
};

void TestRecordedRun::initTestCase()
{
    log = new LogCapture;
    answerer = new RecordingAnswerer;
    MainWindowFixture::prepareProcess();
    window = MainWindowFixture::createWindow();
    QTRY_VERIFY_WITH_TIMEOUT(window->secondStageDone, 30000);
    run = theUI->runWidget;
    // The live values use no fitted loss model; a run that ends in a coast
    // would otherwise get one fitted on load and its engine power raised by it.
    theUI->settings->checkBox_calculateLossModelOnRunLoad->setChecked(false);

    // The dyno as the scenarios build it; engine speed from the roller.
    setSetting(DynoSettingId_rollerDiameter, 0, 0.5);
    setSetting(DynoSettingId_inertia, 0, isScenario("inertia-constant-torque") ? 4.0 : 60.0);
    setSetting(DynoSettingId_engineSpeedSource, 0, 0);
    setSetting(DynoSettingId_engineSpeedRatio, 0, 8.0);
    theUI->settings->powerCorrectionSetup->comboBox_settings_powerCorrection->setCurrentIndex(1);

    // A project, active, so the live correction factor is computed.
    QSqlQuery insert(theProjectListModel->database());
    QVERIFY(insert.exec(QStringLiteral("insert into projects2 (vehicleId, projectName, mass) "
                                       "values ('KR 4711', 'Focus ST', 1300)")));
    const int projectId = insert.lastInsertId().toInt();
    theProjectListModel->select();
    theProjectListModel->slot_setActiveProjectByRow(theProjectListModel->rowFromProjectId(projectId));
    run->checkBox_run_saveToDatabase->setChecked(true);
    run->checkBox_run_enableAutoAnalyzeLastRun->setChecked(false);
}

void TestRecordedRun::cleanupTestCase()
{
    theOpenedRunsManager.closeAllRuns();
    MainWindowFixture::destroyWindow(window);
    delete answerer;
    delete log;
}

// The run thread asks the RUN tab to stop at the time limit; it asks once,
// though its ticks go on until the stop reaches it, so the request is never
// taken for a new press of START.
void TestRecordedRun::maxRunTimeStopsTheRunOnce()
{
    if (!isScenario("full-throttle"))
        QSKIP("full-throttle scenario only");
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    RunThread* thread = run->runThread;
    thread->maxRunMs = 1500;
    const auto restore = qScopeGuard([thread] { thread->maxRunMs = RunThread::defaultMaxRunMs; });
    const int stopsBefore = log->count(QStringLiteral("Run STOP"));
    const int limitsBefore = log->count(QStringLiteral("Maximum single run time reached"));
    run->pushButton_run_startStop->click();
    QVERIFY(run->running);
    QTRY_VERIFY_WITH_TIMEOUT(!run->running, 30000);
    // Every request the run thread sent before the stop reached it: once the
    // run thread has taken a call queued behind the stop, they all wait in
    // the GUI thread's queue, and are delivered here.
    ThreadHandOver::blockingCall(thread, [] {});
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    QVERIFY(!run->running);
    QCOMPARE(log->count(QStringLiteral("Run STOP")) - stopsBefore, 1);
    QCOMPARE(log->count(QStringLiteral("Maximum single run time reached")) - limitsBefore, 1);
}

QString TestRecordedRun::record(int seconds, QList<Sample>* out)
{
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    run->pushButton_run_startStop->click();
    if (!run->running)
        return QString();
    const QString path = run->logWriter->filePath;
    // Sampled every 10 ms by a thread of the test's own, so that a GUI
    // thread a busy machine holds up misses no peak.
    RunThread* thread = run->runThread;
    const RunChannel* channels[comparedCount];
    for (int c = 0; c < comparedCount; ++c)
        channels[c] = theChannels.getChannel(compared[c], 0);
    std::atomic<bool> sampling{true};
    QList<Sample> taken;
    std::thread sampler([&] {
        using Clock = std::chrono::steady_clock;
        Clock::time_point next = Clock::now();
        while (sampling.load()) {
            // The channels as one cycle of the run thread left them: read in
            // that thread between two cycles, so that a busy machine cannot
            // slip a cycle between the reads of power and speed whose ratio
            // is compared.
            Sample sample;
            bool active = false;
            ThreadHandOver::blockingCall(thread, [&] {
                const qint64 start = thread->runStartTime.load();
                active = thread->runActive && start > 0;
                if (!active)
                    return;
                sample.time = QDateTime::currentMSecsSinceEpoch() - start;
                for (int c = 0; c < comparedCount; ++c)
                    sample.value[c] = channels[c] ? channels[c]->getValue() : std::nan("");
                sample.rollerPulses = thread->pulseCount(0);
            });
            if (active)
                taken.append(sample);
            next = std::max(next + std::chrono::milliseconds(10), Clock::now());
            std::this_thread::sleep_until(next);
        }
    });
    QTest::qWait(seconds * 1000);
    sampling = false;
    sampler.join();
    if (out)
        out->append(taken);
    run->pushButton_run_startStop->click();
    return path;
}

RunData* TestRecordedRun::loaded(const QString& path)
{
    RunData* data = theOpenedRunsManager.getRunData(path);
    if (!data || data->loadAll() != 0)
        return nullptr;
    return data;
}

void TestRecordedRun::recalculatedAgainstLive()
{
    if (!isScenario("full-throttle"))
        QSKIP("full-throttle scenario only");
    file = record(45, &samples);
    QVERIFY(!file.isEmpty());
    compareWithLive(file, samples, true);
}

// The absorber holds the road speed: the recalculation must agree with what
// the operator saw while the brake, not the engine, sets the pace.
void TestRecordedRun::recalculatedAgainstLiveInSpeedHold()
{
    if (!isScenario("speed-hold"))
        QSKIP("speed-hold scenario only");
    BrakeController* brake = theUI->runWidget->brakeController;
    theDynoSettings->getSetting(DynoSettingId_torquePidSpSource, 0)->setValue(2);
    theUI->settings->checkBox_settings_absorberControlOnlyDuringRun->setChecked(false);
    brake->setChannel(BrakeControllerChannel_roadSpeed);
    brake->spinBox_minDynoSpeed->setValueSI(0.0);
    brake->spinBox_dynoSpeedTarget->setValueSI(50.0 / 3.6);
    brake->setMode(BrakeControllerMode_speed);
    QCOMPARE(brake->deviceMode, 3);
    // Recorded once the hold has settled: while the roller runs up to it the
    // live channels trail the recorded signal by their filters' delay, and
    // a peak in that transient says nothing about the recalculation.
    const RunChannel* roadSpeed = theChannels.getChannel(ChannelId_dynoSpeed, 0);
    QVERIFY(roadSpeed);
    QElapsedTimer inBand;
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (std::fabs(roadSpeed->getValue() - 50.0 / 3.6) > 0.01 * 50.0 / 3.6)
                inBand.invalidate();
            else if (!inBand.isValid())
                inBand.start();
            return inBand.isValid() && inBand.elapsed() >= 2000;
        }(),
        60000);
    QList<Sample> held;
    const QString path = record(25, &held);
    QVERIFY(!path.isEmpty());
    // Without a load cell the dyno measures power from the roller's
    // acceleration, which a hold keeps at zero: the power peaks are noise.
    compareWithLive(path, held, false);
}

void TestRecordedRun::compareWithLive(const QString& path, const QList<Sample>& sampled, bool powerPeaks)
{
    RunData* data = loaded(path);
    QVERIFY(data);
    QSignalSpy progress(data, &RunData::signal_progress);
    QCOMPARE(data->calculateAll(false), 0);
    QCOMPARE(progress.last().first().toFloat(), 1.0f);
    QVERIFY(data->calculated);
    const int rate = RunData::analysisSamplingFrequency();

    // Wherever the live value and the recalculated one moved less than 0.5 %
    // in the second before, they lie within 1 % of each other.
    // Ambient records come about once a second from the GUI thread, and the
    // recalculated ambient values are undefined after the last of them (and
    // so is the corrected power). Under load that record can lie more than a
    // second before the run's end; more than three would mean lost records.
    const VectorChannel* ambient = data->getVectorChannel(ChannelId_ambientCorrectionFactor, 0);
    QVERIFY(ambient);
    int ambientEnd = int(ambient->rawSamples().size()) - 1;
    while (ambientEnd >= 0 && !std::isfinite(ambient->rawSamples().at(ambientEnd)))
        --ambientEnd;
    QVERIFY2(ambientEnd >= int(ambient->rawSamples().size()) - 3 * rate,
             qPrintable(QStringLiteral("last ambient sample %1 of %2").arg(ambientEnd).arg(ambient->rawSamples().size())));

    // Where the run thread decoded no roller pulse for a while, the live
    // values stood at what they were before (a stall on a loaded machine)
    // while the roller turned on: the second after is not compared.
    QList<bool> stalled(sampled.size(), false);
    qint64 lastAdvance = sampled.isEmpty() ? 0 : sampled.first().time;
    for (int k = 1; k < sampled.size(); ++k) {
        if (sampled.at(k).rollerPulses != sampled.at(k - 1).rollerPulses)
            lastAdvance = sampled.at(k).time;
        stalled[k] = sampled.at(k).time - lastAdvance > 50;
    }

    int checkedPoints[comparedCount] = {};
    QStringList misses;
    for (int k = 0; k < sampled.size(); ++k) {
        const Sample& s = sampled.at(k);
        if (s.time < 1500)
            continue;
        for (int c = 0; c < comparedCount; ++c) {
            // The correction channel holds factor - 1: compared as the factor.
            const double offset = compared[c] == ChannelId_ambientCorrectionFactor ? 1.0 : 0.0;
            const double live = s.value[c] + offset;
            if (!std::isfinite(live) || std::fabs(live) < 1e-6)
                continue;
            // Steady, and measured: a value that did not change at all for a
            // second was not updated (the link stalled on a loaded machine),
            // while the simulated sensors always carry some noise.
            const bool fromRoller = compared[c] != ChannelId_ambientCorrectionFactor;
            bool steady = true;
            bool moved = false;
            for (int i = k; i >= 0 && sampled.at(i).time >= s.time - 1000 && steady; --i) {
                const double v = sampled.at(i).value[c] + offset;
                steady = std::isfinite(v) && std::fabs(v - live) <= 0.005 * std::fabs(live)
                         && !(fromRoller && stalled.at(i));
                moved = moved || v != live;
            }
            if (!steady || (!moved && fromRoller))
                continue;
            const VectorChannel* vector = data->getVectorChannel(compared[c], 0);
            QVERIFY(vector);
            const int index = int(std::lround(double(s.time) / 1000.0 * rate));
            if (index >= vector->rawSamples().size())
                continue;
            const double recalculated = vector->rawSamples().at(index) + offset;
            // The live figures trail the recorded signal by their filters
            // (speed filters and a 0.2 s display low-pass on the powers,
            // about 0.4 s in all): a live value steady for a second may
            // still show a crest the signal has already left (the power as
            // the engine nears its cut-out). So the recalculated values must
            // have been steady over that second too.
            bool recalculatedSteady = std::isfinite(recalculated);
            for (int i = std::max(0, index - rate); i < index && recalculatedSteady; ++i) {
                const double v = vector->rawSamples().at(i) + offset;
                recalculatedSteady = std::isfinite(v) && std::fabs(v - recalculated) <= 0.005 * std::fabs(recalculated);
            }
            if (std::isfinite(recalculated) && !recalculatedSteady)
                continue;
            // In the run's final second a recalculated value may be undefined:
            // ambient records come once a second, and the smoothing filters
            // leave their last stretch open (run both ways, they lack the
            // samples after the end).
            const bool needsAmbient = compared[c] == ChannelId_ambientCorrectionFactor
                                      || compared[c] == ChannelId_engineCorrectedPower;
            if (!std::isfinite(recalculated)
                && (index >= vector->rawSamples().size() - rate || (needsAmbient && index > ambientEnd)))
                continue;
            ++checkedPoints[c];
            if (!(std::fabs(recalculated - live) <= 0.01 * std::fabs(live)) && misses.size() < 20)
                misses.append(QStringLiteral("%1 at %2 ms: live %3, recalculated %4")
                                  .arg(vector->setup->key)
                                  .arg(s.time)
                                  .arg(live)
                                  .arg(recalculated));
        }
    }
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QLatin1Char('\n'))));
    qInfo() << "steady points compared:" << checkedPoints[0] << checkedPoints[1] << checkedPoints[2]
            << checkedPoints[3] << checkedPoints[4];
    for (int c : {0, 2, 4})
        QVERIFY2(checkedPoints[c] >= 50, qPrintable(QString::number(c)));

    // Run statistics within 2 % of the live maxima.
    const struct {
        RunListFieldId field;
        int channel;
    } peaks[] = {{RunListFields::measuredEnginePower, 3},
                 {RunListFields::measuredWheelPower, 1},
                 {RunListFields::peakRoadSpeed, 0},
                 {RunListFields::peakEngineSpeed, 2}};
    for (const auto& peak : peaks) {
        if (!powerPeaks && (peak.channel == 1 || peak.channel == 3))
            continue;
        double maximum = 0;
        for (const Sample& s : std::as_const(sampled)) {
            if (std::isfinite(s.value[peak.channel]))
                maximum = std::max(maximum, s.value[peak.channel]);
        }
        const double stored = data->getRunInfoValue(peak.field, 0).toDouble();
        QVERIFY2(std::fabs(stored - maximum) <= 0.02 * maximum,
                 qPrintable(QStringLiteral("field %1: %2 against live %3").arg(int(peak.field)).arg(stored).arg(maximum)));
    }
    if (!powerPeaks)
        return;
    // Torque: engine power over engine speed at the peak, within 2 %.
    const double torque = data->getRunInfoValue(RunListFields::measuredEngineTorque, 0).toDouble();
    double liveTorque = 0;
    int peakAt = -1;
    for (int k = 0; k < sampled.size(); ++k) {
        const Sample& s = sampled.at(k);
        if (s.value[2] > 1.0 && std::isfinite(s.value[3]) && s.value[3] / s.value[2] > liveTorque) {
            liveTorque = s.value[3] / s.value[2];
            peakAt = k;
        }
    }
    // Where the live peak was, and whether the run thread stalled in the
    // second before it: what a failure needs to be told apart.
    int stalledBefore = 0;
    for (int k = peakAt; k >= 0 && sampled.at(k).time >= sampled.at(peakAt).time - 1000; --k)
        stalledBefore += stalled.at(k) ? 1 : 0;
    // The live figure comes from readings about every 100 ms, so it can only
    // miss the true peak from below: the recalculated one may lie above it.
    QVERIFY2(torque >= 0.98 * liveTorque && torque <= 1.05 * liveTorque,
             qPrintable(QStringLiteral("%1 against %2 (live peak at %3 ms, %4 stalled samples in the second before)")
                            .arg(torque)
                            .arg(liveTorque)
                            .arg(peakAt >= 0 ? sampled.at(peakAt).time : -1)
                            .arg(stalledBefore)));
}

void TestRecordedRun::inertiaRollerPower()
{
    if (!isScenario("inertia-constant-torque"))
        QSKIP("inertia scenario only");
    const QString path = record(8, nullptr);
    RunData* data = loaded(path);
    QVERIFY(data);
    QCOMPARE(data->calculateAll(false), 0);
    const QList<double>& omega = data->getVectorChannel(ChannelId_rollerRotationalSpeed, 0)->rawSamples();
    const QList<double>& power = data->getVectorChannel(ChannelId_rollerPower, 0)->rawSamples();
    const int rate = RunData::analysisSamplingFrequency();
    int checked = 0;
    for (int i = 2 * rate; i < omega.size() - rate; ++i) {
        const double expected = 40.0 * omega.at(i);
        QVERIFY2(std::fabs(power.at(i) - expected) <= 0.02 * expected,
                 qPrintable(QStringLiteral("%1 s: %2 W, expected %3 W").arg(double(i) / rate).arg(power.at(i)).arg(expected)));
        ++checked;
    }
    QVERIFY(checked > 3 * rate);
}

void TestRecordedRun::automaticCsvAtStop()
{
    if (!isScenario("full-throttle"))
        QSKIP("full-throttle scenario only");
    theUI->settings->checkBox_settings_automaticallyExportRunDataToCSV->setChecked(true);
    theUI->settings->doubleSpinBox_settings_csvExportSamplingValue->setValue(0.1);
    const QString path = record(3, nullptr);
    theUI->settings->checkBox_settings_automaticallyExportRunDataToCSV->setChecked(false);
    QString csvPath = path;
    csvPath.replace(QLatin1String(".h5"), QLatin1String(".csv"));
    // The export follows the stop from the event loop; the stop does not wait for it.
    QTRY_VERIFY2_WITH_TIMEOUT(QFileInfo::exists(csvPath), qPrintable(csvPath), 60000);
    QFile csv(csvPath);
    QVERIFY2(csv.open(QIODevice::ReadOnly), qPrintable(csvPath));
    const QList<QByteArray> lines = csv.readAll().split('\n');
    QVERIFY(lines.size() > 20);
    QVERIFY(lines.first().startsWith("\"Time [s]\","));
    const qsizetype columns = lines.first().count("\",\"");
    for (int i = 0; i + 1 < lines.size(); ++i) {
        QVERIFY(lines.at(i).endsWith('\r'));
        QCOMPARE(lines.at(i).count("\",\""), columns);
    }
    QVERIFY(lines.at(1).startsWith("\"0.000\","));
    QVERIFY(lines.at(2).startsWith("\"0.100\","));
    // The run gave its memory back after the export.
    RunData* data = theOpenedRunsManager.getRunData(path);
    QVERIFY(data);
    QVERIFY(!data->allLoaded);
    QVERIFY(data->listVectorChannels().isEmpty());
}

void TestRecordedRun::updates()
{
    if (file.isEmpty())
        QSKIP("needs the recorded run");
    RunData* data = theOpenedRunsManager.getRunData(file);
    QVERIFY(data);
    QSignalSpy changed(data, &RunData::signal_runInfoChanged);

    // An equal value emits and writes nothing.
    const QVariant comment = data->getRunInfoValue(RunListFields::comment, QString());
    QCOMPARE(data->updateRunInfoValue(RunListFields::comment, comment), 0);
    QCOMPARE(changed.size(), 0);

    // Two edits 50 ms apart: one modification time, after the second. On a
    // loaded machine the wait may outlast the timer; then the first edit has
    // its own stamp, as it should.
    const auto countStamps = [&changed] {
        int n = 0;
        for (const QList<QVariant>& args : std::as_const(changed))
            n += args.at(1).value<RunListFieldId>() == RunListFields::modificationTimestamp ? 1 : 0;
        return n;
    };
    data->updateRunInfoValue(RunListFields::comment, QStringLiteral("first"));
    QVERIFY(data->modificationTimer->isActive());
    QTest::qWait(50);
    const int stampedBetween = countStamps();
    QVERIFY(stampedBetween <= 1);
    data->updateRunInfoValue(RunListFields::comment, QStringLiteral("second"));
    // The stamp comes when the timer fires, however late; once it has, none
    // is pending.
    QTRY_VERIFY_WITH_TIMEOUT(countStamps() > stampedBetween, 30000);
    QVERIFY(!data->modificationTimer->isActive());
    QCoreApplication::processEvents();
    QCOMPARE(countStamps(), stampedBetween + 1);

    // A read-only run changes memory and signals, not the file.
    {
        RunData readOnly(file, true);
        QCOMPARE(readOnly.openFile(), 0);
        QCOMPARE(readOnly.loadRunInfo(), 0);
        QSignalSpy spy(&readOnly, &RunData::signal_runInfoChanged);
        readOnly.updateRunInfoValue(RunListFields::comment, QStringLiteral("not stored"));
        QCOMPARE(spy.size(), 1);
        QCOMPARE(readOnly.getRunInfoValue(RunListFields::comment, QString()).toString(), QStringLiteral("not stored"));
    }
    data->flushFile();
    {
        RunData fresh(file, true);
        QCOMPARE(fresh.openFile(), 0);
        QCOMPARE(fresh.loadRunInfo(), 0);
        QCOMPARE(fresh.getRunInfoValue(RunListFields::comment, QString()).toString(), QStringLiteral("second"));
    }

    // A run made with 4.8 keeps a roller's inertia under its frequency input.
    const QString legacy = file + QStringLiteral(".legacy.h5");
    QVERIFY(QFile::copy(file, legacy));
    {
        RunData old(legacy, false);
        QCOMPARE(old.openFile(), 0);
        old.loadRunInfo();
        old.updateRunInfoValue(RunListFields::createdWithSoftwareVersion, QStringLiteral("4.8.3"));
        old.flushFile();
    }
    {
        RunData old(legacy, false);
        QCOMPARE(old.openFile(), 0);
        QCOMPARE(old.loadRunInfo(), 0);
        QVERIFY(old.legacyInertiaIndexing);
        old.loadDynoSettings();
        old.updateRollerInertia(RollerId::Roller2, 7.5);
        QCOMPARE(old.settingValues.value(QStringLiteral("inertia_3")).toDouble(), 7.5);
        QVERIFY(!old.settingValues.contains(QStringLiteral("inertia_2")) || old.settingValues.value(QStringLiteral("inertia_2")).toDouble() != 7.5);
        QCOMPARE(old.getRollerInertia(RollerId::Roller2), 7.5);
    }
    QVERIFY(!data->legacyInertiaIndexing);
    data->updateRollerInertia(RollerId::Roller0, 60.0);
    QCOMPARE(data->settingValues.value(QStringLiteral("inertia_0")).toDouble(), 60.0);
}

void TestRecordedRun::settingsEditorRecalculatesAtOnce()
{
    if (file.isEmpty())
        QSKIP("needs the recorded run");
    RunData* data = theOpenedRunsManager.getRunData(file);
    QVERIFY(data && data->loadAll() == 0);
    if (!data->calculated)
        QCOMPARE(data->calculateAll(false), 0);
    QWidget form;
    auto* layout = new QFormLayout(&form);
    data->generateDynoSettingsEditor(layout);
    QDoubleSpinBox* factor = nullptr;
    for (QDoubleSpinBox* box : form.findChildren<QDoubleSpinBox*>()) {
        if (box->property("settingId").toInt() == DynoSettingId_lossFromLoadFactor)
            factor = box;
    }
    QVERIFY(factor);
    const double wheel = data->getVectorChannel(ChannelId_dynoOnWheelsPower, 0)->rawSamples().at(5000);
    QSignalSpy vectors(data, &RunData::signal_vectorsChanged);
    factor->setValue(0.25);
    // Recalculated before the edit returned.
    QCOMPARE(vectors.size(), 1);
    QCOMPARE(data->settingValues.value(QStringLiteral("lossFromLoadFactor")).toDouble(), 0.25);
    const VectorChannel* power = data->getVectorChannel(ChannelId_enginePower, 0);
    const double loss = data->getVectorChannel(ChannelId_dynoLossPowerFromSpeed, 0)->rawSamples().at(5000);
    const double drivetrain = data->getVectorChannel(ChannelId_drivetrainInertialPower, 0)->rawSamples().at(5000);
    const double inertial = data->getVectorChannel(ChannelId_engineInertialPower, 0)->rawSamples().at(5000);
    // The run holds its powers in single precision: equal to within a few
    // parts in 10^8, far below what the sensors resolve.
    const double expected = (wheel + loss) * 1.25 + drivetrain + inertial;
    QVERIFY2(std::abs(power->rawSamples().at(5000) - expected) <= 1e-6 * std::abs(expected),
             qPrintable(QStringLiteral("%1 against %2").arg(power->rawSamples().at(5000), 0, 'g', 12).arg(expected, 0, 'g', 12)));
    data->flushFile();
    {
        RunData fresh(file, true);
        QCOMPARE(fresh.openFile(), 0);
        QCOMPARE(fresh.loadDynoSettings(), 0);
        QCOMPARE(fresh.settingValues.value(QStringLiteral("lossFromLoadFactor")).toDouble(), 0.25);
    }
    // The 300 ms timer the store started recalculates once more.
    QTRY_COMPARE(vectors.size(), 2);
}

void TestRecordedRun::cache()
{
    if (file.isEmpty())
        QSKIP("needs the recorded run");
    RunData* first = theOpenedRunsManager.getRunData(file);
    QVERIFY(first);
    QCOMPARE(theOpenedRunsManager.getRunData(file), first);
    QString doubled = file;
    doubled.replace(QLatin1String("/runs/"), QLatin1String("/runs//"));
    RunData* other = theOpenedRunsManager.getRunData(doubled);
    QVERIFY(other && other != first);
    const qsizetype cached = theOpenedRunsManager.cache.size();
    const QString text = file + QStringLiteral(".txt");
    {
        QFile plain(text);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("not a run file\n");
    }
    QCOMPARE(theOpenedRunsManager.getRunData(text), nullptr);
    QCOMPARE(theOpenedRunsManager.getRunData(file + QStringLiteral(".missing")), nullptr);
    QCOMPARE(theOpenedRunsManager.cache.size(), cached);
}

void TestRecordedRun::runsWithoutAmbientOrLoadCells()
{
    if (file.isEmpty())
        QSKIP("needs the recorded run");
    for (const QList<FrameId>& missing :
         {QList<FrameId>{FrameId_ambient}, QList<FrameId>{FrameId_loadCell, FrameId_loadCellV2}}) {
        RunData copy(file, true);
        QCOMPARE(copy.openFile(), 0);
        QCOMPARE(copy.loadAll(), 0);
        for (FrameId id : missing)
            copy.frames.clear(id);
        answerer->shown.clear();
        QSignalSpy progress(&copy, &RunData::signal_progress);
        QCOMPARE(copy.calculateAll(false), -1);
        QCOMPARE(progress.last().first().toFloat(), 1.0f);
        QCOMPARE(answerer->shown.size(), 1);
        QCOMPARE(answerer->shown.first().text, QStringLiteral("Invalid run data in file. Details in .zembo/log/"));
        QVERIFY(!copy.calculated);
    }
}

QTEST_MAIN(TestRecordedRun)
#include "tst_recorded_run.moc"
