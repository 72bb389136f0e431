// A run on the simulated dyno through the real link: the controller's sync
// echo starts the recording, every kind of record reaches the writer, the
// stop ends it cleanly, and a withheld echo ends the program. The vehicle
// plant's inertia scenario checks the physics against what really happened.
#include "ChannelSetup.h"
#include "Channels.h"
#include "DigitalFreqInputFrameProxy.h"
#include "DynoSettings.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "HallInput.h"
#include "HpAin.h"
#include "HwInfo.h"
#include "IOReadings.h"
#include "PowerPort.h"
#include "RunChannel.h"
#include "RunThreadFixture.h"
#include "SimulatedDynoController.h"
#include "SimulatedVehiclePlant.h"
#include "ThreadHandOver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <cmath>
#include <limits>

class TestRunSync : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void echoStartsTheRunAndEveryRecordReachesTheWriter();
    void markersOnlyDuringARun();
    void stopWithoutRunDoesNothing();
    void soundReadAtTheStopEndsUpInTheRun();
    void inertiaRunMatchesThePlant();
    void ioTilesFollowTheSimulator();
    void heldUpLinkIsNoStoppedRoller();
    void echoTakenInTimeSynchronisesARunThreadHeldUp();
    void requestSentLateByALinkHeldUpStillSynchronises();
    void withheldEchoEndsTheProgramWithTheFileClosed();

private:
    void startRun();
    void stopRun();
    std::unique_ptr<RunThreadFixture> fixture;
    SimulatedVehiclePlant* plant = nullptr;
    QList<double> odometerRuns;
};

void TestRunSync::initTestCase()
{
    fixture = std::make_unique<RunThreadFixture>(3, true);
    RunThread::hooks.odometerRunFinished = [this](double seconds) { odometerRuns.append(seconds); };
    QVERIFY(fixture->start());
    // From now on the run thread takes the link's blocks.
    fixture->settings.link.drainTimer.stop();
    fixture->writer->initialized = true;

    QString error;
    const SimulatedScenario scenario = SimulatedScenario::fromFile(
        qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/platform/scenarios/inertia-constant-torque.txt"),
        &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    auto owned = std::make_unique<SimulatedVehiclePlant>(scenario, 3);
    plant = owned.get();
    fixture->settings.link.sim->setPlant(std::move(owned));
    // The dyno as the scenario builds it; high-resolution controller details on.
    fixture->setSetting(DynoSettingId_rollerDiameter, 0, 0.5);
    fixture->setSetting(DynoSettingId_inertia, 0, 4.0);
    fixture->setSetting(DynoSettingId_pidDetails, 0, 1);
}

void TestRunSync::cleanupTestCase()
{
    RunThread::hooks = RunThreadHooks();
    fixture.reset();
}

void TestRunSync::startRun()
{
    fixture->inRunThread([this] { fixture->thread->slot_startRun(); });
}

void TestRunSync::stopRun()
{
    fixture->inRunThread([this] { fixture->thread->slot_stopRun(); });
}

void TestRunSync::echoStartsTheRunAndEveryRecordReachesTheWriter()
{
    RecordingLogWriter* writer = fixture->writer;
    writer->clear();
    const int syncRequests = fixture->settings.link.sim->syncRequests();
    // Not logging when the start returns: asked in the run thread's same
    // turn, before it can take any echo, however late the GUI thread asks.
    bool loggingAtStart = true;
    fixture->inRunThread([this, &loggingAtStart] {
        fixture->thread->slot_startRun();
        loggingAtStart = fixture->thread->isLogging();
    });
    QVERIFY(!loggingAtStart);
    QTRY_VERIFY_WITH_TIMEOUT(fixture->thread->isLogging(), 10000);
    QCOMPARE(fixture->settings.link.sim->syncRequests(), syncRequests + 1);
    QVERIFY(fixture->thread->runActive);
    QCOMPARE(RunThreadFixture::channel(ChannelId_runActive), 1.0);

    // Every logged channel gives its value at the start.
    const QList<RunChannel*> misc = fixture->thread->loggedMiscChannels();
    QVERIFY(misc.size() > 20);
    // A run of at least 1.5 s, and as long as a busy machine takes to decode
    // what it needs.
    QTest::qWait(1500);
    for (const char* kind : {"freq", "ain0", "ain1", "loadCellV2", "accOut", "speedOut", "torqueOut", "ainOut",
                             "accSP", "speedSP", "torqueSP", "ainSP", "pidDetails", "tc", "can"})
        QTRY_VERIFY2_WITH_TIMEOUT(writer->records(kind) > 0, kind, 30000);
    // Speed sensor of roller 0 at slot 0; the others stand still.
    QTRY_VERIFY_WITH_TIMEOUT(writer->records("freq0") > 100, 30000);
    QCOMPARE(writer->records("freq1"), 0);

    stopRun();
    QVERIFY(!fixture->thread->runActive);
    QCOMPARE(RunThreadFixture::channel(ChannelId_runActive), 0.0);
    QCOMPARE(writer->stops(), 1);
    QCOMPARE(odometerRuns.size(), 1);
    QVERIFY(odometerRuns.first() >= 1.4);

    // One sample at the start and one at the stop for each misc channel (the
    // run-active flag and the supplies also change in between).
    const auto samples = writer->channelSamples();
    for (RunChannel* channel : misc) {
        int count = 0;
        for (const auto& sample : samples)
            count += sample.channel == channel ? 1 : 0;
        QVERIFY2(count >= 2, qPrintable(channel->setup ? channel->setup->key : QString()));
    }
    // Nothing more after the stop.
    const int freq = writer->records("freq");
    const int channelSamples = int(writer->channelSamples().size());
    QTest::qWait(200);
    QCOMPARE(writer->records("freq"), freq);
    QCOMPARE(int(writer->channelSamples().size()), channelSamples);
}

void TestRunSync::markersOnlyDuringARun()
{
    RunThread* thread = fixture->thread.get();
    fixture->inRunThread([thread] { thread->slot_insertMarker(); });
    // The marker holds the run's time when it was set: after the moment the
    // test saw the run logging, before the insertion returned, counted from
    // no earlier than the start request. A busy machine moves these
    // moments, not their order.
    const qint64 asked = QDateTime::currentMSecsSinceEpoch();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(thread->isLogging(), 10000);
    const qint64 logging = QDateTime::currentMSecsSinceEpoch();
    QTest::qWait(300);
    const qint64 inserting = QDateTime::currentMSecsSinceEpoch();
    fixture->inRunThread([thread] { thread->slot_insertMarker(); });
    const qint64 inserted = QDateTime::currentMSecsSinceEpoch();
    stopRun();
    const QList<double> markers = fixture->writer->storedMarkers();
    QCOMPARE(markers.size(), 1);
    const double atLeast = double(inserting - logging) / 1000.0;
    const double atMost = double(inserted - asked) / 1000.0;
    QVERIFY2(atLeast >= 0.3 && markers.first() >= atLeast && markers.first() <= atMost,
             qPrintable(QStringLiteral("marker at %1 s, set between %2 s and %3 s")
                            .arg(markers.first()).arg(atLeast).arg(atMost)));
}

void TestRunSync::stopWithoutRunDoesNothing()
{
    const int stops = fixture->writer->stops();
    const int runs = int(odometerRuns.size());
    stopRun();
    QCOMPARE(fixture->writer->stops(), stops);
    QCOMPARE(int(odometerRuns.size()), runs);
}

// A capture behind at the stop hands its last blocks on from its own thread
// while the stop waits for them: they reach the run thread queued, and must
// go into the run before its file ends, not after it into none. What could
// not be had is told once the run has stopped.
void TestRunSync::soundReadAtTheStopEndsUpInTheRun()
{
    QThread captureThread;
    QObject capture;
    capture.moveToThread(&captureThread);
    captureThread.start();
    const auto stopCapture = qScopeGuard([&captureThread] {
        captureThread.quit();
        captureThread.wait();
    });
    RecordingLogWriter* writer = fixture->writer;
    constexpr int behind = 40;
    const QString unread = QStringLiteral("Audio input 2: 1.0 s unread");
    RunThread::hooks.finishAudioRecording = [&] {
        // The audio thread reads what it owes and hands each block to the
        // writer queued, then answers the stop.
        ThreadHandOver::blockingCall(&capture, [writer] {
            AudioBlock block{};
            for (int b = 0; b < behind; ++b)
                QMetaObject::invokeMethod(writer, [writer, block] { writer->slot_newAudioBuffer_1(block); },
                                          Qt::QueuedConnection);
        });
        return QStringList{unread};
    };
    const auto unhook = qScopeGuard([] { RunThread::hooks.finishAudioRecording = nullptr; });
    QSignalSpy told(fixture->thread.get(), &RunThread::signal_error);
    writer->clear();
    startRun();
    QTRY_VERIFY_WITH_TIMEOUT(fixture->thread->isLogging(), 10000);
    const int stops = writer->stops();
    stopRun();
    QCOMPARE(writer->stops(), stops + 1);
    QCOMPARE(writer->recordsAtStop("audio1"), behind);
    QCOMPARE(told.count(), 1);
    QCOMPARE(told.first().first().toString(), unread);
}

void TestRunSync::inertiaRunMatchesThePlant()
{
    // Constant torque on a roller of 4 kg·m² without losses: 10 rad/s², so
    // power = torque × speed exactly, and the road speed follows the plant
    // behind the speed filter (7 stages at 10 Hz, 0.111 s).
    const double torque = 40.0;
    const double radius = 0.25;
    const double alpha = torque / 4.0;
    // The power channels have a display filter (a first-order lag τ): on a
    // speed ramp they read torque × the speed of τ seconds before. The wheel
    // power is summed from the rollers' powers as computed, not as shown, so
    // it trails by its own filter only.
    // The power takes the speed delayed as much as the acceleration is by
    // the change rate's filter (7 stages: 7 / (2π · cut-off), from its
    // settling time 3 / (2π · cut-off) + 0.2 s), so it is the power of one
    // moment.
    const FilterBoxVariableSamplingChannel* rate = fixture->thread->freqInputProxy(0)->rateChannel;
    const double tauRate = (rate->settlingTime - 0.2) * 7.0 / 3.0;
    const double tauRoller = theChannels.getChannel(ChannelId_rollerPower, 0)->setup->filter + tauRate;
    const double tauWheels = theChannels.getChannel(ChannelId_dynoOnWheelsPower, 0)->setup->filter + tauRate;
    QTRY_VERIFY_WITH_TIMEOUT(plant->elapsedSeconds() > 3.0, 10000);
    QTest::qWait(500);
    // The lag behind the plant is judged only where the link and the run
    // thread had kept time for longer than the filter's delay: a link held up
    // on a busy machine lets the plant step late, so its time falls behind
    // the clock, and late ticks of the run thread give the speed filter fewer
    // steps. Such samples are not judged and the next ones are waited for.
    // The powers are judged on every sample: they come from what was decoded.
    constexpr double keptTimeFor = 0.3; // s, longer than the filter's delay
    constexpr double tickSeconds = 0.01;
    constexpr double ticksKept = 0.9; // share of the nominal ticks
    constexpr int wanted = 20;
    constexpr double unknownAfterLateSeconds = 1.5; // the filters' reach after lost words
    struct Cycle {
        qint64 wall;
        uint64_t cycles;
    };
    QList<Cycle> cycles;
    int checked = 0;
    int lagsJudged = 0;
    int strict = 0;
    double stoodAt = -10.0; // plant's time when the power was last seen standing
    // Every stand between two readings too: the rate's samples, each with
    // its tick, and the run thread's clock when the last stand ended.
    std::atomic<qint64> lastRateTick{0};
    std::atomic<qint64> standEndedMs{0};
    const QMetaObject::Connection rateTaken = connect(
        theChannels.getChannel(ChannelId_freqInputRotationalAcceleration, 0), &RunChannel::signal_newSample, this,
        [&](double, qint64 tick) {
            const qint64 before = lastRateTick.exchange(tick);
            if (before != 0 && tick - before > 2 * 10)
                standEndedMs = tick;
        },
        Qt::DirectConnection);
    for (int i = 0; i < 20 * wanted && lagsJudged < wanted; ++i) {
        QTest::qWait(50);
        // The channels as one cycle of the run thread left them: read in
        // that thread between two cycles, so a busy machine cannot slip a
        // cycle between the reads.
        double power;
        double omega;
        double dynoSpeed;
        double wheels;
        double shown;
        qint64 stamp;
        qint64 shownStamp;
        uint64_t cycleCount;
        // The plant as it stands between the same two cycles: the GUI
        // thread, held up after the call, would see a plant that moved on.
        qint64 now;
        double plantTime;
        double plantNow;
        double lateUntil;
        // While the rate waits on late words the power stays that of the
        // rate's own moment, the last time the rate was taken.
        bool rateHeld;
        qint64 rateStamp;
        fixture->inRunThread([&] {
            theChannels.getChannel(ChannelId_rollerPower, 0)->getTimestampedData(power, stamp);
            omega = RunThreadFixture::channel(ChannelId_rollerRotationalSpeed, 0);
            dynoSpeed = RunThreadFixture::channel(ChannelId_dynoSpeed);
            wheels = RunThreadFixture::channel(ChannelId_dynoOnWheelsPower);
            theChannels.getChannel(ChannelId_dynoSpeed, 0)->getTimestampedData(shown, shownStamp);
            cycleCount = fixture->thread->cycles.load();
            now = QDateTime::currentMSecsSinceEpoch();
            plantTime = plant->elapsedSeconds();
            plantNow = plant->rollerSpeed(0) * radius;
            lateUntil = plant->lateUntilSeconds();
            rateHeld = fixture->thread->freqInputProxy(0)->rateHeld();
            double rate;
            theChannels.getChannel(ChannelId_freqInputRotationalAcceleration, 0)->getTimestampedData(rate, rateStamp);
        });
        const double plantSpeed = plant->rollerSpeed(0) * radius;
        // A stalled process loses the board's words (the simulated board
        // drops them, as the real one does), and the change rate, so the
        // powers, stay unknown until the filters have settled after them:
        // such a reading is not judged.
        if (!(std::isfinite(power) && std::isfinite(omega) && std::isfinite(wheels))) {
            QVERIFY2(plantTime - lateUntil < unknownAfterLateSeconds,
                     qPrintable(QStringLiteral("roller channels unknown %1 s after the link was last late")
                                    .arg(plantTime - lateUntil)));
            continue;
        }
        // While the rate waits on late words the power stays that of the
        // rate's own moment, the last time the rate was taken; a power that
        // stood longer than its display filter has lost the display's lag,
        // which it gains back over the filter's time. So a power that stood
        // lately is of a moment between the rate's and the plant's now;
        // otherwise it is the ramp's behind the filters.
        const double expected = torque * (omega - alpha * tauRoller);
        const double wheelsExpected = torque * (omega - alpha * tauWheels);
        const double rateAge = double(now - rateStamp) / 1000.0;
        if (rateHeld || rateAge > 2 * tickSeconds || now - standEndedMs.load() < 1000)
            stoodAt = plantTime;
        if (plantTime - stoodAt < 1.0) {
            const double lowest = 0.98 * torque * (omega - alpha * (tauWheels + rateAge));
            const double highest = 1.02 * torque * plantNow / radius;
            QVERIFY2(power >= lowest && power <= highest && wheels >= lowest && wheels <= highest,
                     qPrintable(QStringLiteral("power %1, on wheels %2 at %3 rad/s beside a rate taken %4 s ago: "
                                               "expected %5 to %6")
                                    .arg(power).arg(wheels).arg(omega).arg(rateAge).arg(lowest).arg(highest)));
        } else {
            QVERIFY2(std::fabs(power - expected) <= 0.02 * expected,
                     qPrintable(QStringLiteral("power %1 at %2 rad/s, expected %3").arg(power).arg(omega).arg(expected)));
            QVERIFY2(std::fabs(wheels - wheelsExpected) <= 0.02 * wheelsExpected,
                     qPrintable(QStringLiteral("on wheels %1, expected %2").arg(wheels).arg(wheelsExpected)));
            ++strict;
        }
        // Behind by the filter delay, give or take one block and one tick:
        // the speed shown against the plant's now, less how long ago the
        // cycle that showed it ran.
        const double linkLateUntil = plant->lateUntilSeconds();
        QVERIFY(plantSpeed >= plantNow && plantNow > dynoSpeed);
        ++checked;
        cycles.append({now, cycleCount});
        int from = int(cycles.size()) - 1;
        while (from > 0 && now - cycles.at(from).wall < keptTimeFor * 1000)
            --from;
        const double span = double(now - cycles.at(from).wall) / 1000.0;
        const double age = double(now - shownStamp) / 1000.0;
        const bool runThreadKeptTime = span >= keptTimeFor
                                       && double(cycleCount - cycles.at(from).cycles) >= ticksKept * span / tickSeconds
                                       && age <= 3 * tickSeconds;
        const bool linkKeptTime = plantTime - linkLateUntil >= keptTimeFor;
        if (!runThreadKeptTime || !linkKeptTime)
            continue;
        const double lag = (plantNow - shown) / (alpha * radius) - age;
        QVERIFY2(lag > 0.05 && lag < 0.2, qPrintable(QStringLiteral("lag %1 s (%2 s since the frames)").arg(lag).arg(age)));
        ++lagsJudged;
    }
    disconnect(rateTaken);
    QVERIFY(RunThreadFixture::channel(ChannelId_dynoSpeedMax) >= RunThreadFixture::channel(ChannelId_dynoSpeed) - 1.0);
    // Left out above were readings the machine's stalls disturbed; a link
    // that was never late leaves no reason for too few.
    if (lagsJudged < wanted && plant->lateUntilSeconds() >= 0.0)
        QSKIP(qPrintable(QStringLiteral("lag judged %1 times and powers %2 times of %3: the link or the run thread "
                                        "kept time too seldom on this machine")
                             .arg(lagsJudged)
                             .arg(checked)
                             .arg(wanted)));
    QCOMPARE(lagsJudged, wanted);
    QVERIFY(checked >= wanted);
    qInfo() << "powers judged" << checked << "of which" << strict << "on the ramp behind the filters";
}

void TestRunSync::ioTilesFollowTheSimulator()
{
    QCOMPARE(IOReadings::installed(), static_cast<const IOReadings*>(fixture->thread.get()));

    // The simulated board reports 12.05 V (a few millivolts of noise).
    PowerPort supply;
    supply.setId(IOReadings::PowerInfo_ext12V, false);
    supply.updateTimerTick();
    const double volts = supply.valueLabel->text().section(QLatin1Char('\n'), 0, 0).toDouble();
    QVERIFY2(std::fabs(volts - 12.05) <= 0.03, qPrintable(supply.valueLabel->text()));

    // Roller 0 turns: its speed sensor's pulse count grows from one refresh to the next.
    HallInput pulses;
    pulses.setId(0, true);
    auto count = [&] {
        pulses.updateTimerTick();
        return pulses.valueLabel->text().section(QLatin1Char('\n'), 1).toULongLong();
    };
    const quint64 before = count();
    QVERIFY(before > 0);
    QTRY_VERIFY2_WITH_TIMEOUT(count() > before, qPrintable(pulses.valueLabel->text()), 30000);

    // The thermocouple words (about 400 counts) through the filter bank, in the
    // "4V range" (0.125 mV per count).
    fixture->setSetting(DynoSettingId_hpAinMode, 0, 1);
    HpAin hp;
    hp.setId(0, true);
    auto firstInput = [&] {
        hp.updateTimerTick();
        return hp.valueLabel->text().section(QStringLiteral("\n\n"), 0, 0);
    };
    QTRY_VERIFY2_WITH_TIMEOUT(firstInput().endsWith(QStringLiteral("\n0.05V")), qPrintable(firstInput()), 10000);
}

// A busy machine holds the link thread up for longer than a turning input
// may stay silent. Nothing came from the board meanwhile, from any input: the
// roller went on turning, and its speed must not read as a stop (and its
// filters start again from nothing) because the link was late.
void TestRunSync::heldUpLinkIsNoStoppedRoller()
{
    SimulatedDynoController* sim = fixture->settings.link.sim.get();
    QTRY_VERIFY_WITH_TIMEOUT(RunThreadFixture::channel(ChannelId_freqInputRotationalSpeed, 0) > 1.0, 10000);
    constexpr int heldMs = 1600; // beyond the second an input may stay silent
    sim->stallLink(heldMs); // from the link's next transfer on
    // Through the hold and until the link has delivered again for a while:
    // the lowest speed shown.
    double lowest = std::numeric_limits<double>::infinity();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < heldMs + 1000) {
        lowest = std::min(lowest, RunThreadFixture::channel(ChannelId_freqInputRotationalSpeed, 0));
        QTest::qWait(10);
    }
    QVERIFY2(lowest > 1.0, qPrintable(QStringLiteral("the roller read %1 rad/s while the link was held").arg(lowest)));
}

// The machine holds the run thread up beyond the echo's deadline while the
// link, on time, takes the controller's echo: the controller answered, so the
// run starts once the echo is decoded, and the program does not end.
void TestRunSync::echoTakenInTimeSynchronisesARunThreadHeldUp()
{
    RunThread* thread = fixture->thread.get();
    McuThread* link = fixture->settings.link.link.get();
    SimulatedDynoController* sim = fixture->settings.link.sim.get();
    const int requests = sim->syncRequests();
    const int stops = fixture->writer->stops();
    bool bufferWasReady = false;
    fixture->inRunThread([&] {
        // A block handed over before the request, so the echo comes in the
        // block after it: what the held-up thread takes first is older.
        QElapsedTimer waited;
        waited.start();
        while (!link->acquireInput() && waited.elapsed() < 10000)
            QThread::msleep(1);
        bufferWasReady = link->acquireInput() != nullptr;
        thread->slot_startRun();
        // Held up beyond the deadline; the link goes on meanwhile.
        waited.restart();
        while (sim->syncRequests() == requests && waited.elapsed() < 10000)
            QThread::msleep(1);
        QThread::msleep(800);
    });
    QVERIFY(bufferWasReady);
    QCOMPARE(sim->syncRequests(), requests + 1);
    QTRY_VERIFY_WITH_TIMEOUT(thread->isLogging() || thread->halted(), 10000);
    QVERIFY2(fixture->endings.isEmpty(), qPrintable(fixture->endings.join(QLatin1Char('\n'))));
    QVERIFY(!thread->halted());
    QVERIFY(thread->isLogging());
    stopRun();
    QCOMPARE(fixture->writer->stops(), stops + 1);
}

// The machine holds the link up when the run starts, beyond the echo's
// deadline: the controller is asked only afterwards and answers at once. It
// was never silent, so the run starts and the program does not end.
void TestRunSync::requestSentLateByALinkHeldUpStillSynchronises()
{
    RunThread* thread = fixture->thread.get();
    McuThread* link = fixture->settings.link.link.get();
    SimulatedDynoController* sim = fixture->settings.link.sim.get();
    const int requests = sim->syncRequests();
    const int stops = fixture->writer->stops();
    QSemaphore held;
    QMetaObject::invokeMethod(
        link,
        [&held] {
            held.release();
            QThread::msleep(800);
        },
        Qt::QueuedConnection);
    held.acquire();
    startRun();
    QCOMPARE(sim->syncRequests(), requests);
    QTRY_VERIFY_WITH_TIMEOUT(thread->isLogging() || thread->halted(), 10000);
    QCOMPARE(sim->syncRequests(), requests + 1);
    QVERIFY2(fixture->endings.isEmpty(), qPrintable(fixture->endings.join(QLatin1Char('\n'))));
    QVERIFY(!thread->halted());
    QVERIFY(thread->isLogging());
    stopRun();
    QCOMPARE(fixture->writer->stops(), stops + 1);
}

void TestRunSync::withheldEchoEndsTheProgramWithTheFileClosed()
{
    fixture->settings.link.sim->setSyncEchoSuppressed(true);
    QObject gui;
    QStringList shown;
    QList<int> stopsWhenShown;
    RecordingLogWriter* writer = fixture->writer;
    QObject::connect(fixture->thread.get(), &RunThread::signal_fatalError, &gui,
                     [&](const QString& message) {
                         shown.append(message);
                         stopsWhenShown.append(writer->stops());
                     });
    const int stops = writer->stops();
    QElapsedTimer clock;
    clock.start();
    startRun();
    QTRY_COMPARE_WITH_TIMEOUT(shown.size(), 1, 10000);
    QVERIFY2(clock.elapsed() >= 480, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(shown.first(), QStringLiteral("Can't synchronize with MCU"));
    // The run file is whole before the operator sees the message.
    QCOMPARE(stopsWhenShown.first(), stops + 1);
    QVERIFY(fixture->thread->halted());
    QVERIFY(fixture->endings.isEmpty());
    fixture->thread->fatalErrorClosed();
    QCOMPARE(fixture->endings, QStringList{QStringLiteral("Can't synchronize with MCU")});
}

QTEST_MAIN(TestRunSync)
#include "tst_run_sync.moc"
