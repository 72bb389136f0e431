// The run thread's readiness and the run: start, synchronisation with the
// controller, stop and markers.
#include "RunThread.h"

#include "DynoPhysics.h"

#include "ActiveProjectSnapshot.h"

#include "AbstractLogWriter.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "DigitalFreqInputFrameProxy.h"
#include "EngineSpeedFrameProxy.h"
#include "FilterBoxVariableSamplingChannel.h"
#include "HwInfo.h"
#include "McuThread.h"
#include "RunChannel.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {
constexpr int syncTimeoutMs = 500;
// Transfer ticks (1 ms each while the link runs) in which the link asks the
// board and hears its echo with room to spare: fewer, and the board was not
// yet given the chance to answer.
constexpr quint64 syncAnswerTicks = 100;
// A link that has not had those ticks by then is not held up but stuck: the
// board is taken as silent.
constexpr qint64 syncLinkStuckMs = 10000;
constexpr int stoppedInputFirstMs = 2000;
} // namespace

void RunThread::refreshSettings()
{
    const uint64_t projectPublished = theActiveProjectSnapshot.generation();
    if (projectPublished != projectGeneration) {
        projectGeneration = projectPublished;
        project = *theActiveProjectSnapshot.current();
    }
    // Read before the values: a publication in between only means one more
    // refresh next time.
    const uint64_t generation = theDynoSettingsSnapshot.generation();
    if (settingsTaken && generation == settingsGeneration)
        return;
    const std::shared_ptr<const DynoSettingValues> values = theDynoSettingsSnapshot.current();
    if (!values)
        return;
    settingsGeneration = generation;
    settingsTaken = true;
    dynoSettings = *values;
    const DynoSettingValues& v = dynoSettings;
    slipEstimationAvailable = DynoPhysics::slipEstimationAvailable(
        v.dynoType, v.engineSpeedSource, std::min(theHwInfo.rollers, 4),
        [&v](int j) { return v.rollers[j].supportRoller != 0; });
    if (filtersBuilt.load(std::memory_order_relaxed))
        filterBox.applyFilterSettings(v);
}

void RunThread::slot_settingsReady()
{
    if (decodersReady)
        return;
    refreshSettings();
    if (!settingsTaken) {
        qDebug() << "Run thread: settings are not ready";
        return;
    }
    const HwInfo& hw = theHwInfo;

    filterBox.init();
    for (int i = 0; i < hw.freqInputs && i < 5; ++i) {
        const int slot = int(Tools::mcuFreqInputFromDigitalFreqInput(static_cast<DigitalFreqInput>(i)));
        if (slot >= hw.mcuFreqSlots)
            continue;
        freqInputProxies[i] = new DigitalFreqInputFrameProxy(
            static_cast<McuFreqInput>(slot),
            filterBox.variableChannel(InputDataVariableSamplingChannelId_frequencies, slot),
            filterBox.variableChannel(InputDataVariableSamplingChannelId_frequencyRates, slot),
            &dynoSettings.freqInputs[slot], &lossPlaces);
    }
    if (hw.mcuFreqSlots > 2) {
        engineSpeedProxy = new EngineSpeedFrameProxy(
            filterBox.variableChannel(InputDataVariableSamplingChannelId_frequencies, 2),
            filterBox.variableChannel(InputDataVariableSamplingChannelId_frequencyRates, 2),
            &dynoSettings.freqInputs[2], &lossPlaces);
    }
    theRunThreadFilterBox = &filterBox;
    filtersBuilt.store(true, std::memory_order_release);

    for (int s = 0; s < hw.mcuFreqSlots && s < 6; ++s) {
        auto* timer = new QTimer(this);
        timer->setProperty("inputId", s);
        connect(timer, &QTimer::timeout, this, &RunThread::slot_stoppedMcuFreqInputCleanup);
        timer->start(stoppedInputFirstMs);
        stoppedInputTimers[s] = timer;
    }
    filterBoxTimer->start(10);
    mcuArgumentsTimer->start(10);
    filterBox.applyFilterSettings(dynoSettings);
    decodersReady = true;
    setChannel(ChannelId_runActive, 0, 0.0, QDateTime::currentMSecsSinceEpoch());
    if (hooks.audioInit)
        hooks.audioInit();

    miscChannelsToLog.clear();
    static const ChannelId misc[] = {
        ChannelId_brakeControlMode,           ChannelId_audioLevel,
        ChannelId_audioKnockLevel,            ChannelId_audioKnockCount,
        ChannelId_driveCycleTarget,           ChannelId_bme280Temperature,
        ChannelId_bme280Pressure,             ChannelId_bme280Humidity,
        ChannelId_runActive,                  ChannelId_gearTarget,
        ChannelId_throttleTarget,             ChannelId_throttleControlEnabled,
        ChannelId_debugChannel,               ChannelId_switchState,
        ChannelId_lowSideOutputState,         ChannelId_relayOutputState,
        ChannelId_actuatorControllerState,    ChannelId_actuatorControllerActivate,
        ChannelId_actuatorControllerDeactivate, ChannelId_voltage5Mcu,
        ChannelId_voltage5,                   ChannelId_voltage12,
        ChannelId_voltage24,                  ChannelId_bridgeCurrent,
    };
    for (const ChannelId id : misc)
        addChannelIdToMiscChannelsToLog(id);
    if (logWriter) {
        QString text;
        for (const RunChannel* channel : std::as_const(miscChannelsToLog))
            text += QString::number(channel->runFileId()) + QLatin1Char(',')
                    + (channel->setup ? channel->setup->key : QString()) + QLatin1Char('\n');
        logWriter->miscChannelsDescriptor += text;
    }
    qDebug() << "Run thread: settings ready";
}

void RunThread::addChannelIdToMiscChannelsToLog(ChannelId id)
{
    if (int(id) < 0 || int(id) >= theChannels.channelLists.size())
        return;
    miscChannelsToLog.append(theChannels.getChannels(id));
}

void RunThread::slot_startRun()
{
    if (fatalPending)
        return;
    runStartPending = true;
    requestSync();
    runStartTime = QDateTime::currentMSecsSinceEpoch();
    maxRunTimeSignalled = false;
    markers.clear();
    if (hooks.odometerRunStarted)
        hooks.odometerRunStarted(runStartTime);
}

void RunThread::sync()
{
    requestSync();
}

void RunThread::requestSync()
{
    syncTimer->start(syncTimeoutMs);
    syncDeadlineExtended = false;
    synced = false;
    syncRequested.start();
    syncLinkWaitLogged = false;
    if (McuThread* mcu = theMCUThread) {
        syncEchoesAtRequest = mcu->syncEchoes.load(std::memory_order_acquire);
        syncTicksAtRequest = mcu->transferTicks.load(std::memory_order_relaxed);
        mcu->writeReg(DynoRegister::sync, 0);
    }
}

void RunThread::deSync()
{
    synced = false;
}

void RunThread::slot_syncTimeout()
{
    if (synced)
        return;
    const McuThread* mcu = theMCUThread;
    // The machine held the link up: the request may not even have gone out.
    // The board is silent only once the link has had its ticks to hear it.
    if (mcu) {
        const quint64 ticks = mcu->transferTicks.load(std::memory_order_relaxed) - syncTicksAtRequest;
        if (ticks < syncAnswerTicks && syncRequested.elapsed() < syncLinkStuckMs) {
            if (!syncLinkWaitLogged)
                qDebug() << "MCU link held up after the sync request:" << ticks << "transfers so far; waiting for it";
            syncLinkWaitLogged = true;
            syncTimer->start(int(syncAnswerTicks - ticks));
            return;
        }
    }
    // The board answered in time, but the echo still waits in the link's
    // buffers for this thread, which a busy machine held up: it comes with
    // the next blocks. Once only, so an echo the buffers lost still ends here.
    if (!syncDeadlineExtended && mcu && mcu->syncEchoes.load(std::memory_order_acquire) > syncEchoesAtRequest) {
        syncDeadlineExtended = true;
        qDebug() << "MCU sync echo received but not yet decoded: waiting for it";
        syncTimer->start(syncTimeoutMs);
        return;
    }
    qDebug() << "Can't synchronize with MCU";
    runStartPending = false;
    // The run file the RUN tab opened for this start must be whole before the program ends.
    if (logWriter && logWriter->initialized) {
        logWriter->runStopProcedure(markers);
        QMutexLocker locker(&pathMutex);
        lastPath = logWriter->filePath;
    }
    raiseFatalError(QStringLiteral("Can't synchronize with MCU"));
}

void RunThread::synced_()
{
    syncTimer->stop();
    for (DigitalFreqInputFrameProxy* proxy : freqInputProxies) {
        if (proxy)
            proxy->reset();
    }
    if (engineSpeedProxy)
        engineSpeedProxy->reset();
    emit signal_newRunStarted();
    if (!runStartPending)
        return;

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    runStartPending = false;
    std::fill(std::begin(implausibleWords), std::end(implausibleWords), 0);
    std::fill(std::begin(leftOutPeriods), std::end(leftOutPeriods), 0);
    std::fill(std::begin(implausibleLoadCells), std::end(implausibleLoadCells), 0);
    theChannels.zeroOnLogStart();
    setChannel(ChannelId_runActive, 0, 1.0, now);
    if (hooks.audioFlush)
        hooks.audioFlush();
    if (logWriter) {
        for (const RunThreadHooks::SourceConnector& connector : std::as_const(hooks.connectSources))
            if (connector)
                sourceConnections += connector(logWriter);
    }
    connectChannelsToWriter(now);
    logging = true;
    runActive = true;
    qDebug() << "Run thread: run synchronised";
}

void RunThread::connectChannelsToWriter(qint64 now)
{
    loggedInputChannels = hooks.operatorInputChannels ? hooks.operatorInputChannels() : QList<RunChannel*>();
    if (!logWriter)
        return;
    auto connectOne = [this, now](RunChannel* channel) {
        if (!channel)
            return;
        connect(channel, &RunChannel::signal_newData, logWriter, &AbstractLogWriter::slot_newChannelData,
                Qt::UniqueConnection);
        // Its value at the start is part of the run.
        emit channel->signal_newData(channel->getValue(), now);
    };
    for (RunChannel* channel : std::as_const(loggedInputChannels))
        connectOne(channel);
    for (RunChannel* channel : std::as_const(miscChannelsToLog))
        connectOne(channel);
}

void RunThread::disconnectChannelsFromWriter(qint64 now)
{
    auto finishOne = [this, now](RunChannel* channel) {
        if (!channel)
            return;
        // Its value at the stop is part of the run too.
        emit channel->signal_newData(channel->getValue(), now);
        if (logWriter)
            disconnect(channel, &RunChannel::signal_newData, logWriter, &AbstractLogWriter::slot_newChannelData);
    };
    for (RunChannel* channel : std::as_const(loggedInputChannels))
        finishOne(channel);
    for (RunChannel* channel : std::as_const(miscChannelsToLog))
        finishOne(channel);
    loggedInputChannels.clear();
}

void RunThread::slot_stopRun()
{
    // Only a run that was started has anything to finish: a stray stop must
    // neither close a file nor add time to the odometer.
    if (!logging && !runStartPending)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    syncTimer->stop();
    QStringList audioUnread;
    if (logging && hooks.finishAudioRecording) {
        audioUnread = hooks.finishAudioRecording();
        // The blocks read out, and any a busy thread had not yet handed on,
        // wait in this thread's queue for the writer: they belong to the run,
        // so they go in before its file ends rather than after.
        if (logWriter)
            QCoreApplication::sendPostedEvents(logWriter, QEvent::MetaCall);
    }
    for (const QMetaObject::Connection& connection : std::as_const(sourceConnections))
        disconnect(connection);
    sourceConnections.clear();
    if (logging)
        disconnectChannelsFromWriter(now);

    if (logWriter) {
        logWriter->runStopProcedure(markers);
        QMutexLocker locker(&pathMutex);
        lastPath = logWriter->filePath;
    }
    if (hooks.odometerRunFinished)
        hooks.odometerRunFinished(double(now - runStartTime) / 1000.0);
    synced = false;
    logging = false;
    runStartPending = false;
    runActive = false;
    setChannel(ChannelId_runActive, 0, 0.0, now);
    qDebug() << "Run thread: run stopped";
    reportImplausibleInputs();
    for (const QString& message : std::as_const(audioUnread)) {
        qWarning().noquote() << message;
        emit signal_error(message);
    }
}

void RunThread::slot_insertMarker()
{
    if (!logging)
        return;
    markers.append(double(QDateTime::currentMSecsSinceEpoch() - runStartTime) / 1000.0);
}

void RunThread::slot_stoppedMcuFreqInputCleanup()
{
    auto* timer = qobject_cast<QTimer*>(sender());
    if (!timer)
        return;
    const int slot = timer->property("inputId").toInt();
    if (slot >= 0 && slot < 6 && firstLinkArrivalUs > 0) {
        // Silent only for as much of the board's data as the link brought
        // since: a link held up by a busy machine brought nothing from any
        // input, and the input stays as it was until the link has caught up.
        const int64_t since = slotLastFrameArrivalUs[slot] > 0 ? slotLastFrameArrivalUs[slot] : firstLinkArrivalUs;
        const int64_t heardMs = (lastLinkArrivalUs - since) / 1000;
        if (heardMs < stoppedInputMs) {
            timer->start(int(std::max<int64_t>(stoppedInputMs - heardMs, stoppedInputRecheckMs)));
            return;
        }
    }
    if (auto* f = filterBox.variableChannel(InputDataVariableSamplingChannelId_frequencies, slot))
        f->zero();
    if (auto* r = filterBox.variableChannel(InputDataVariableSamplingChannelId_frequencyRates, slot))
        r->zero();
}
