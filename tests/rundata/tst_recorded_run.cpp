// Runs recorded by the real program on the simulated dyno, in this process:
// the main window records while the test samples the live channels; the run
// is then opened through the cache, loaded and recalculated. The scenario
// comes from ZEMBO_SIM_SCENARIO (one per test process):
// - pull-to-cut-out (a full-throttle pull onto the engine's cut-out):
//   recalculated values against the live ones, the run statistics against
//   the live maxima, the automatic CSV export at STOP, field and setting
//   updates, the settings editor, the cache, and failing calculations;
// - speed-hold: recalculated values against the live ones while the absorber
//   holds the road speed;
// - inertia-constant-torque: the roller power against torque × speed.
#include "BrakeController.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "FrameId.h"
#include "FreqFrameDecoding.h"
#include "LogCapture.h"
#include "LogWriter.h"
#include "MainTab.h"
#include "MainUI.h"
#include "MainWindowFixture.h"
#include "McuThread.h"
#include "OpenedRunsManager.h"
#include "PowerCorrectionSetup.h"
#include "ProjectListModel.h"
#include "RecordArrival.h"
#include "RecordingAnswerer.h"
#include "RunChannel.h"
#include "RunData.h"
#include "RunFile.h"
#include "RunListModel.h"
#include "RunThread.h"
#include "RunWidget.h"
#include "SafeSpinBox.h"
#include "Settings.h"
#include "SimulatedDynoController.h"
#include "SimulatedVehiclePlant.h"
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
#include <cmath>
#include <functional>
#include <memory>

namespace {

const ChannelId compared[] = {ChannelId_dynoSpeed, ChannelId_dynoOnWheelsPower, ChannelId_engineSpeed,
                              ChannelId_engineCorrectedPower, ChannelId_ambientCorrectionFactor};
constexpr int comparedCount = 5;

struct Sample {
    // When on the run's own time (s from the sync) the roller word stood
    // that the values followed: set from the run file (RollerWords).
    double time;
    double value[comparedCount];
    quint64 rollerPulses; // decoded by the run thread since the run's sync
};

// The roller's words as the run file holds them: when each ended on the
// run's own time (s from the sync; the words' clock, with the time the
// recalculation found lost before a word put back, as it times them), the
// pulses up to it, and where the link lost words at all: the least lag of
// the arrival marks from a word on rises there for good (a late block raises
// one lag, not the least). Losses under the recalculation's own threshold
// count here too: the speed steps across them, and the smoothed acceleration
// answers the step with a swing either side.
struct RollerWords
{
    QList<quint64> pulsesTo;
    QList<double> endOf;
    // Where words were lost, in run time: from the end of the last word the
    // link delivered on time to the end of the first after the loss. The
    // stretch between holds the time the recalculation put back, so a long
    // stall is a long stretch, not a point.
    struct Loss {
        double from;
        double to;
    };
    QList<Loss> losses;

    explicit RollerWords(RunData* data)
    {
        const QByteArray table = data->frameTable(FrameId_freq_1);
        const auto* words = reinterpret_cast<const uint32_t*>(table.constData());
        const qsizetype count = table.size() / qsizetype(sizeof(uint32_t));
        const double clock = data->getSettingValueDouble(DynoSettingId_freqInputClockFrequency, 0, 0.0);
        QList<TimeGap> gaps;
        for (const TimeGap& gap : std::as_const(data->timeGaps)) {
            if (gap.table == FrameId_freq_1)
                gaps.append(gap);
        }
        std::sort(gaps.begin(), gaps.end(), [](const TimeGap& a, const TimeGap& b) { return a.index < b.index; });
        pulsesTo.resize(count);
        endOf.resize(count);
        QList<double> ownEnd(count);
        quint64 pulses = 0;
        double ticks = 0.0;
        double lost = 0.0;
        qsizetype gap = 0;
        for (qsizetype i = 0; i < count; ++i) {
            for (; gap < gaps.size() && gaps.at(gap).index <= i; ++gap)
                lost += gaps.at(gap).seconds;
            pulses += FreqFrameDecoding::pulses(words[i], FreqInputMode::pulseCapture, McuFreqInput::Channel0);
            ticks += FreqFrameDecoding::span(words[i], FreqInputMode::pulseCapture) * FreqFrameDecoding::clockHz;
            pulsesTo[i] = pulses;
            ownEnd[i] = ticks / clock;
            endOf[i] = ownEnd[i] + lost;
        }
        QList<double> lags;
        QList<qsizetype> marked;
        for (const RecordArrival& mark : std::as_const(data->recordArrivals)) {
            if (mark.table != FrameId_freq_1 || qsizetype(mark.index) >= count
                || (!marked.isEmpty() && qsizetype(mark.index) <= marked.last()))
                continue;
            marked.append(qsizetype(mark.index));
            lags.append(double(mark.timeUs) * 1e-6 - ownEnd.at(mark.index));
        }
        for (qsizetype k = lags.size() - 2; k >= 0; --k)
            lags[k] = std::min(lags[k], lags[k + 1]);
        for (qsizetype k = 1; k < lags.size(); ++k) {
            if (lags[k] - lags[k - 1] >= RecordArrivalGaps::jitterSeconds)
                losses.append({endOf.at(marked.at(k - 1)), endOf.at(marked.at(k))});
        }
    }

    // The run time of the last word.
    double end() const { return endOf.isEmpty() ? 0.0 : endOf.last(); }

    // Words were lost, however few, within the reach of the recalculated
    // acceleration's smoothing of the run time `t`: it answers the speed's
    // step across them over about a second either side of the lost stretch,
    // and inside it there is no speed to answer at all.
    static constexpr double smoothingReach = 1.5;
    bool lostNear(double t) const
    {
        return std::any_of(losses.cbegin(), losses.cend(), [&](const Loss& loss) {
            return t >= loss.from - smoothingReach && t <= loss.to + smoothingReach;
        });
    }

    // Words were lost at the run time `t` or within the smoothing's reach
    // after it: the two-way smoothing carries the loss back to `t`, where
    // live filtering, forward only, knew nothing of it yet.
    bool lostSoonAfter(double t) const
    {
        return std::any_of(losses.cbegin(), losses.cend(), [&](const Loss& loss) {
            return t >= loss.from - smoothingReach && t <= loss.to;
        });
    }

    QString lostText() const
    {
        QStringList spans;
        for (const Loss& loss : losses)
            spans.append(QStringLiteral("%1-%2").arg(loss.from, 0, 'f', 3).arg(loss.to, 0, 'f', 3));
        return spans.join(QLatin1Char(' '));
    }

    // Gives each sample the run time of the word that brought the run's
    // pulses up to the sample's. A link that delivered the words late, or a
    // run thread held up, delays when a value was shown, never which word it
    // followed. Samples taken before the run's first word followed words
    // from before its sync and are left out. Returns the samples it could
    // not place: pulse counts the file's words never reach.
    int place(QList<Sample>* samples) const
    {
        samples->removeIf([](const Sample& sample) { return sample.rollerPulses == 0; });
        int unplaced = 0;
        for (Sample& sample : *samples) {
            const auto word = std::lower_bound(pulsesTo.cbegin(), pulsesTo.cend(), sample.rollerPulses);
            sample.time = word != pulsesTo.cend() ? endOf.at(word - pulsesTo.cbegin()) : std::nan("");
            unplaced += word == pulsesTo.cend() ? 1 : 0;
        }
        return unplaced;
    }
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
    QString record(const std::function<bool()>& done, int limitMs, QList<Sample>* samples);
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
    // A scenario's scripted faults of the board (lost words), if any.
    MainWindowFixture::prepareProcess(qEnvironmentVariable("ZEMBO_SIM_CONTROLLER"));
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
    if (!isScenario("pull-to-cut-out"))
        QSKIP("pull-to-cut-out scenario only");
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    RunThread* thread = run->runThread;
    thread->maxRunMs = 500;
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
    return record([] { return false; }, seconds * 1000, out);
}

// Records until `done` holds, or for `limitMs` at most.
QString TestRecordedRun::record(const std::function<bool()>& done, int limitMs, QList<Sample>* out)
{
    theUI->tabWidget_main->setCurrentIndex(MainTab_run);
    // Every value the operator was shown, taken in the run thread the moment
    // the physics chain has written the last of them (the engine power, from
    // the roller's speed and acceleration, after the road speed, the power on
    // the wheels and the engine speed), with the roller pulses the run
    // thread had decoded by then: what a value followed is told by the words
    // behind it, however late a busy machine let them come. Connected and
    // cut in the run thread, so the samples are handed over whole.
    RunThread* thread = run->runThread;
    struct Taking {
        const RunChannel* channels[comparedCount] = {};
        quint64 pulsesAtSync = 0;
        QList<Sample> taken;
        QMetaObject::Connection synced;
        QMetaObject::Connection written;
    };
    auto taking = std::make_shared<Taking>();
    for (int c = 0; c < comparedCount; ++c)
        taking->channels[c] = theChannels.getChannel(compared[c], 0);
    RunChannel* last = theChannels.getChannel(ChannelId_engineCorrectedPower, 0);
    if (!last)
        return QString();
    taking->taken.reserve(qsizetype(limitMs) / 5 + 1000);
    ThreadHandOver::blockingCall(thread, [thread, taking, last] {
        // Each sync starts the count; the one that starts the run is the last.
        taking->synced = QObject::connect(
            thread, &RunThread::signal_newRunStarted, thread,
            [thread, t = taking.get()] { t->pulsesAtSync = thread->pulseCount(0); }, Qt::DirectConnection);
        taking->written = QObject::connect(
            last, &RunChannel::signal_newData, thread,
            [thread, t = taking.get()](double, qint64) {
                // The chain's writes only: another thread's would race on the list.
                if (!thread->runActive || QThread::currentThread() != thread)
                    return;
                Sample sample;
                sample.time = std::nan("");
                for (int c = 0; c < comparedCount; ++c)
                    sample.value[c] = t->channels[c] ? t->channels[c]->getValue() : std::nan("");
                sample.rollerPulses = thread->pulseCount(0) - t->pulsesAtSync;
                t->taken.append(sample);
            },
            Qt::DirectConnection);
    });
    const auto cut = [thread, taking] {
        ThreadHandOver::blockingCall(thread, [taking] {
            QObject::disconnect(taking->synced);
            QObject::disconnect(taking->written);
        });
    };
    run->pushButton_run_startStop->click();
    if (!run->running) {
        cut();
        return QString();
    }
    const QString path = run->logWriter->filePath;
    // Ended by `done` or the limit alike: the caller judges which it was.
    static_cast<void>(QTest::qWaitFor(done, limitMs));
    run->pushButton_run_startStop->click();
    cut();
    if (out)
        out->append(taking->taken);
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
    if (!isScenario("pull-to-cut-out"))
        QSKIP("pull-to-cut-out scenario only");
    auto* controller = dynamic_cast<SimulatedDynoController*>(theMCUThread->transport());
    QVERIFY(controller);
    const auto* plant = dynamic_cast<const SimulatedVehiclePlant*>(controller->currentPlant());
    QVERIFY(plant);
    // The pull, recorded until the scenario lifts the throttle: the car has
    // ridden its engine's cut-out for seconds by then, the stretch where the
    // live and recalculated values hold steady. The coast that followed held
    // none of them steady and was not compared.
    bool fullThrottle = false;
    bool lifted = false;
    const auto throttleLifted = [plant, &fullThrottle, &lifted] {
        fullThrottle = fullThrottle || plant->throttle() >= 1.0;
        lifted = fullThrottle && plant->throttle() < 1.0;
        return lifted;
    };
    file = record(throttleLifted, 120000, &samples);
    QVERIFY(!file.isEmpty());
    QVERIFY2(lifted, "the scenario's throttle was not lifted after its pull");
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
    // Long enough for the link's drops this check is run with (4 and 8 s
    // into the run) and for the filters to settle after the last of them.
    const QString path = record(12, &held);
    QVERIFY(!path.isEmpty());
    // Without a load cell the dyno measures power from the roller's
    // acceleration, which a hold keeps at zero: the power peaks are noise.
    compareWithLive(path, held, false);
}

void TestRecordedRun::compareWithLive(const QString& path, const QList<Sample>& taken, bool powerPeaks)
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

    // Each live value against the recalculated one at the run time of the
    // roller word it followed. Every sample lies on the roller's words: a
    // pulse count the file's words never reach would be words decoded live
    // and not recorded.
    const RollerWords roller(data);
    QList<Sample> sampled = taken;
    QCOMPARE(roller.place(&sampled), 0);
    QVERIFY(!sampled.isEmpty());

    int checkedPoints[comparedCount] = {};
    QStringList misses;
    for (int k = 0; k < sampled.size(); ++k) {
        const Sample& s = sampled.at(k);
        if (s.time < 1.5)
            continue;
        for (int c = 0; c < comparedCount; ++c) {
            // The correction channel holds factor - 1: compared as the factor.
            const double offset = compared[c] == ChannelId_ambientCorrectionFactor ? 1.0 : 0.0;
            const double live = s.value[c] + offset;
            if (!std::isfinite(live) || std::fabs(live) < 1e-6)
                continue;
            // Steady over the second of the run before, where it was known:
            // after words lost on the link the acceleration is unknown until
            // its filter has settled again, and so are the powers and the
            // engine speed, which takes the wheels' slip from the tractive
            // force. A channel's display low-pass starts again from the first
            // value after, so an unknown stretch leaves no lag behind.
            bool steady = true;
            for (int i = k; i >= 0 && sampled.at(i).time >= s.time - 1.0 && steady; --i) {
                const double v = sampled.at(i).value[c] + offset;
                steady = !std::isfinite(v) || std::fabs(v - live) <= 0.005 * std::fabs(live);
            }
            if (!steady)
                continue;
            const VectorChannel* vector = data->getVectorChannel(compared[c], 0);
            QVERIFY(vector);
            const int index = int(std::lround(s.time * rate));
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
            // In the final second of the roller's words a recalculated value
            // may be undefined: the smoothing filters leave their last
            // stretch open (run both ways, they lack the samples after the
            // end). Where the link lost the words of the run's last moments
            // the words end before the run does. Ambient records come once a
            // second, and the values that need them are undefined after the
            // last one.
            // With the slip estimated, the engine speed takes the wheels' slip
            // from the tractive force, and so from the roller's acceleration:
            // the recalculation leaves it unknown wherever that is around lost
            // words, also before them, as far back as its smoothing, run both
            // ways, carries the loss. Live, filtered forward only, it was known
            // until the loss came; after it both wait alike for the rate.
            if (compared[c] == ChannelId_engineSpeed && !std::isfinite(recalculated)
                && roller.lostSoonAfter(s.time)) {
                const QList<double>& slip = data->getVectorChannel(ChannelId_dynoEstimatedSlip, 0)->rawSamples();
                if (index < slip.size() && !std::isfinite(slip.at(index)))
                    continue;
            }
            const bool needsAmbient = compared[c] == ChannelId_ambientCorrectionFactor
                                      || compared[c] == ChannelId_engineCorrectedPower;
            const bool fromRoller = compared[c] != ChannelId_ambientCorrectionFactor;
            if (!std::isfinite(recalculated)
                && (index >= vector->rawSamples().size() - rate || (fromRoller && s.time >= roller.end() - 1.0)
                    || (needsAmbient && index > ambientEnd)))
                continue;
            // A power comes from the roller's acceleration: where the link
            // lost roller words, however few, the recalculated speed steps
            // across them (a loss below the recalculation's gap threshold is
            // not put back) and its smoothed acceleration swings over about a
            // second either side, so the two powers say nothing of each other
            // there.
            const bool fromAcceleration
                = compared[c] == ChannelId_dynoOnWheelsPower || compared[c] == ChannelId_engineCorrectedPower;
            if (fromAcceleration && roller.lostNear(s.time))
                continue;
            ++checkedPoints[c];
            if (!(std::fabs(recalculated - live) <= 0.01 * std::fabs(live)) && misses.size() < 20)
                misses.append(QStringLiteral("%1 at %2 s: live %3, recalculated %4")
                                  .arg(vector->setup->key)
                                  .arg(s.time)
                                  .arg(live)
                                  .arg(recalculated));
        }
    }
    QVERIFY2(misses.isEmpty(), qPrintable(misses.join(QLatin1Char('\n'))));
    qInfo() << "steady points compared:" << checkedPoints[0] << checkedPoints[1] << checkedPoints[2]
            << checkedPoints[3] << checkedPoints[4];
    // A machine that stalled this process again and again lost roller words
    // each time, and the live values stay unknown or unsteady after each
    // loss: too few points are left to judge, which is no fault of the run.
    for (int c : {0, 2, 4}) {
        if (checkedPoints[c] < 50 && !roller.losses.isEmpty())
            QSKIP(qPrintable(QStringLiteral("%1 steady points of %2 beside roller words lost over %3 s: not judged")
                                 .arg(checkedPoints[c])
                                 .arg(data->getVectorChannel(compared[c], 0)->setup->key)
                                 .arg(roller.lostText())));
        QVERIFY2(checkedPoints[c] >= 50, qPrintable(QString::number(c)));
    }

    // Run statistics within 2 % of the live maxima. A power comes from the
    // roller's acceleration: where the link lost roller words near either
    // peak, the live power was unknown until its filters had settled again
    // and the recalculated one swings across the speed's step, so the two
    // peaks say nothing of each other there.
    const auto recalculatedPeakAt = [&](const QList<double>& values) {
        qsizetype top = -1;
        for (qsizetype i = 0; i < values.size(); ++i) {
            if (std::isfinite(values.at(i)) && (top < 0 || values.at(i) > values.at(top)))
                top = i;
        }
        return top < 0 ? std::nan("") : double(top) / rate;
    };
    const struct {
        RunListFieldId field;
        int channel;
        bool fromAcceleration;
    } peaks[] = {{RunListFields::measuredEnginePower, 3, true},
                 {RunListFields::measuredWheelPower, 1, true},
                 {RunListFields::peakRoadSpeed, 0, false},
                 {RunListFields::peakEngineSpeed, 2, false}};
    for (const auto& peak : peaks) {
        if (!powerPeaks && peak.fromAcceleration)
            continue;
        double maximum = 0;
        double maximumAt = std::nan("");
        for (const Sample& s : std::as_const(sampled)) {
            if (std::isfinite(s.value[peak.channel]) && s.value[peak.channel] > maximum) {
                maximum = s.value[peak.channel];
                maximumAt = s.time;
            }
        }
        const double recalculatedAt =
            recalculatedPeakAt(data->getVectorChannel(compared[peak.channel], 0)->rawSamples());
        if (peak.fromAcceleration
            && (roller.lostNear(maximumAt) || roller.lostNear(recalculatedAt))) {
            qInfo() << "field" << int(peak.field) << "not compared: roller words lost near the peaks at"
                    << maximumAt << "and" << recalculatedAt << "s";
            continue;
        }
        const double stored = data->getRunInfoValue(peak.field, 0).toDouble();
        QVERIFY2(std::fabs(stored - maximum) <= 0.02 * maximum,
                 qPrintable(QStringLiteral("field %1: %2 against live %3 (at %4 s, recalculated at %5 s)")
                                .arg(int(peak.field))
                                .arg(stored)
                                .arg(maximum)
                                .arg(maximumAt)
                                .arg(recalculatedAt)));
    }
    if (!powerPeaks)
        return;
    // Torque: engine power over engine speed at the peak, within 2 %.
    const double torque = data->getRunInfoValue(RunListFields::measuredEngineTorque, 0).toDouble();
    double liveTorque = 0;
    double liveTorqueAt = std::nan("");
    for (const Sample& s : std::as_const(sampled)) {
        if (s.value[2] > 1.0 && std::isfinite(s.value[3]) && s.value[3] / s.value[2] > liveTorque) {
            liveTorque = s.value[3] / s.value[2];
            liveTorqueAt = s.time;
        }
    }
    const QList<double>& power = data->getVectorChannel(ChannelId_engineCorrectedPower, 0)->rawSamples();
    const QList<double>& speed = data->getVectorChannel(ChannelId_engineSpeed, 0)->rawSamples();
    QList<double> recalculatedTorque(std::min(power.size(), speed.size()), std::nan(""));
    for (qsizetype i = 0; i < recalculatedTorque.size(); ++i) {
        if (speed.at(i) > 1.0)
            recalculatedTorque[i] = power.at(i) / speed.at(i);
    }
    const double recalculatedTorqueAt = recalculatedPeakAt(recalculatedTorque);
    if (roller.lostNear(liveTorqueAt) || roller.lostNear(recalculatedTorqueAt)) {
        qInfo() << "torque not compared: roller words lost near the peaks at" << liveTorqueAt << "and"
                << recalculatedTorqueAt << "s";
        return;
    }
    // The live figure comes from readings about every 100 ms, so it can only
    // miss the true peak from below: the recalculated one may lie above it.
    QVERIFY2(torque >= 0.98 * liveTorque && torque <= 1.05 * liveTorque,
             qPrintable(QStringLiteral("%1 against %2 (live peak at %3 s, recalculated at %4 s)")
                            .arg(torque)
                            .arg(liveTorque)
                            .arg(liveTorqueAt)
                            .arg(recalculatedTorqueAt)));
}

void TestRecordedRun::inertiaRollerPower()
{
    if (!isScenario("inertia-constant-torque"))
        QSKIP("inertia scenario only");
    // 40 N·m on the roller alone, no losses: the power the dyno measures is
    // 40 N·m × the roller's speed wherever the recalculation knows it. The
    // verdict rests on the file's own words and arrival marks, not on how
    // long the run lasted: the smoothing filters leave the last second of
    // the words open (run both ways, they lack the samples after it), and
    // where the link lost words, however few, the speed steps across them
    // and the smoothed acceleration swings over about a second either side.
    // Those stretches say nothing of the power and are left out; a run
    // whose words a busy machine broke up so often that less than 3 s
    // remain is recorded again.
    constexpr double torque = 40.0;
    constexpr int attempts = 3;
    const int rate = RunData::analysisSamplingFrequency();
    bool everyTakeLostWords = true;
    for (int attempt = 1; attempt <= attempts; ++attempt) {
        const QString path = record(12, nullptr);
        RunData* data = loaded(path);
        QVERIFY(data);
        QCOMPARE(data->calculateAll(false), 0);
        const RollerWords roller(data);
        const QList<double>& omega = data->getVectorChannel(ChannelId_rollerRotationalSpeed, 0)->rawSamples();
        const QList<double>& power = data->getVectorChannel(ChannelId_rollerPower, 0)->rawSamples();
        const qsizetype last = std::min(omega.size(), qsizetype(std::floor((roller.end() - 1.0) * rate)));
        int checked = 0;
        for (qsizetype i = 2 * rate; i < last; ++i) {
            const double t = double(i) / rate;
            if (roller.lostNear(t))
                continue;
            const double expected = torque * omega.at(i);
            QVERIFY2(std::fabs(power.at(i) - expected) <= 0.02 * expected,
                     qPrintable(QStringLiteral("%1 s: %2 W, expected %3 W (words end at %4 s, lost over %5 s)")
                                    .arg(t)
                                    .arg(power.at(i))
                                    .arg(expected)
                                    .arg(roller.end())
                                    .arg(roller.lostText())));
            ++checked;
        }
        qInfo() << "attempt" << attempt << ":" << checked << "samples compared; words end at" << roller.end()
                << "s, lost over" << roller.lostText() << "s";
        if (checked >= 3 * rate)
            return;
        everyTakeLostWords = everyTakeLostWords && !roller.losses.isEmpty();
        theOpenedRunsManager.closeAllRuns();
    }
    // A machine that stalls this process again and again (the board's words
    // dropped each time, as the real controller drops them) leaves nothing to
    // judge; a take that lost no words and still fell short is a fault.
    if (everyTakeLostWords)
        QSKIP("every take lost roller words too often to leave 3 s of unbroken ones: not judged");
    QFAIL("no run left 3 s of unbroken roller words to compare");
}

void TestRecordedRun::automaticCsvAtStop()
{
    if (!isScenario("pull-to-cut-out"))
        QSKIP("pull-to-cut-out scenario only");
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
    // its own stamp, as it should. The stamp is in whole seconds, and one
    // equal to the stamp it follows is neither written nor told: the run's
    // earlier stamp (an edit of the tests before this one) may already be
    // of the second the timer fires in.
    const auto countStamps = [&changed] {
        int n = 0;
        for (const QList<QVariant>& args : std::as_const(changed))
            n += args.at(1).value<RunListFieldId>() == RunListFields::modificationTimestamp ? 1 : 0;
        return n;
    };
    const auto stamp = [data] {
        return data->getRunInfoValue(RunListFields::modificationTimestamp, qint64(0)).toLongLong();
    };
    const qint64 stampBefore = stamp();
    data->updateRunInfoValue(RunListFields::comment, QStringLiteral("first"));
    QVERIFY(data->modificationTimer->isActive());
    QTest::qWait(50);
    const int stampedBetween = countStamps();
    const qint64 stampBetween = stamp();
    QCOMPARE(stampedBetween, stampBetween != stampBefore ? 1 : 0);
    const qint64 secondEdit = QDateTime::currentSecsSinceEpoch();
    data->updateRunInfoValue(RunListFields::comment, QStringLiteral("second"));
    QVERIFY(data->modificationTimer->isActive());
    // The stamp comes when the timer fires, however late; once it has, none
    // is pending.
    QTRY_VERIFY_WITH_TIMEOUT(!data->modificationTimer->isActive(), 30000);
    QCoreApplication::processEvents();
    QVERIFY2(stamp() >= secondEdit, qPrintable(QStringLiteral("stamp %1, second edit at %2").arg(stamp()).arg(secondEdit)));
    QCOMPARE(countStamps(), stampedBetween + (stamp() != stampBetween ? 1 : 0));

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
    // A value the run does not hold, so that the check sees the write; then
    // the run's own back, as the checks after this one read the run as
    // recorded.
    const double recorded = data->getRollerInertia(RollerId::Roller0);
    data->updateRollerInertia(RollerId::Roller0, recorded + 1.5);
    QCOMPARE(data->settingValues.value(QStringLiteral("inertia_0")).toDouble(), recorded + 1.5);
    QCOMPARE(data->getRollerInertia(RollerId::Roller0), recorded + 1.5);
    data->updateRollerInertia(RollerId::Roller0, recorded);
    QCOMPARE(data->settingValues.value(QStringLiteral("inertia_0")).toDouble(), recorded);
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
    // A sample where every term is known: a machine that stalled the
    // recording lost roller words, and the powers are unknown near them.
    const auto known = [data](qsizetype i) {
        for (ChannelId id : {ChannelId_dynoOnWheelsPower, ChannelId_dynoLossPowerFromSpeed,
                             ChannelId_drivetrainInertialPower, ChannelId_engineInertialPower, ChannelId_enginePower}) {
            const QList<double>& samples = data->getVectorChannel(id, 0)->rawSamples();
            if (i >= samples.size() || !std::isfinite(samples.at(i)))
                return false;
        }
        return true;
    };
    qsizetype at = 5000;
    const qsizetype count = data->getVectorChannel(ChannelId_dynoOnWheelsPower, 0)->rawSamples().size();
    while (at < count && !known(at))
        ++at;
    if (at == count && !RollerWords(data).losses.isEmpty())
        QSKIP("no sample with every power known after the roller words the stalls lost: not judged");
    QVERIFY2(at < count, "no sample with every power known");
    const double wheel = data->getVectorChannel(ChannelId_dynoOnWheelsPower, 0)->rawSamples().at(at);
    QSignalSpy vectors(data, &RunData::signal_vectorsChanged);
    factor->setValue(0.25);
    // Recalculated before the edit returned.
    QCOMPARE(vectors.size(), 1);
    QCOMPARE(data->settingValues.value(QStringLiteral("lossFromLoadFactor")).toDouble(), 0.25);
    const VectorChannel* power = data->getVectorChannel(ChannelId_enginePower, 0);
    const double loss = data->getVectorChannel(ChannelId_dynoLossPowerFromSpeed, 0)->rawSamples().at(at);
    const double drivetrain = data->getVectorChannel(ChannelId_drivetrainInertialPower, 0)->rawSamples().at(at);
    const double inertial = data->getVectorChannel(ChannelId_engineInertialPower, 0)->rawSamples().at(at);
    // The run holds its powers in single precision: equal to within a few
    // parts in 10^8, far below what the sensors resolve.
    const double expected = (wheel + loss) * 1.25 + drivetrain + inertial;
    QVERIFY2(std::abs(power->rawSamples().at(at) - expected) <= 1e-6 * std::abs(expected),
             qPrintable(QStringLiteral("%1 against %2").arg(power->rawSamples().at(at), 0, 'g', 12).arg(expected, 0, 'g', 12)));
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
        QVERIFY(answerer->shown.isEmpty());
        QCOMPARE(copy.takeRefusal().text, RunData::calculationFailedHead(file)
                                              + QStringLiteral("\nInvalid run data in file. Details in .zembo/log/"));
        QVERIFY(!copy.calculated);
    }
}

QTEST_MAIN(TestRecordedRun)
#include "tst_recorded_run.moc"
