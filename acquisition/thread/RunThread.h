#pragma once

#include "ActiveProjectValues.h"
#include "ChannelId.h"
#include "DynoRegister.h"
#include "DynoSettingId.h"
#include "DynoSettingValues.h"
#include "DynoSettingsSnapshot.h"
#include "DynoType.h"
#include "EngineSpeedSource.h"
#include "FilterBox.h"
#include "FrameRecords.h"
#include "FreqInputSettings.h"
#include "LossPlaceBoard.h"
#include "IOReadings.h"
#include "McuThreadFrameBuffer.h"
#include "RunThreadHooks.h"
#include "SpiDynoFrame.h"
#include "SpeedDerivative.h"
#include "VehicleEngineSpeed.h"
#include "lib/FrequencyInputIds.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

class AbstractLogWriter;
class DigitalFreqInputFrameProxy;
class EngineSpeedFrameProxy;
class McuThread;
class QTimer;
class RunChannel;

// The supplies the controller reports.
enum PowerInfoId : int {
    PowerInfoId_vccMcu = 0,
    PowerInfoId_external5V = 1,
    PowerInfoId_external12V = 2,
    PowerInfoId_external24V = 3,
    PowerInfoIdCount = 4
};

// The acquisition thread. Every 10 ms it takes the block of controller frames
// the MCU link has handed over and decodes it into live channel values, run
// records for the writer and CAN frame batches; it samples the filter bank and
// runs the roller, dyno and engine physics; it pushes the argument-driven dyno
// settings to the controller; and it carries the run: start, synchronisation
// with the controller, stop.
//
// Everything but the constructor runs in the thread itself (the object moves
// into it). The thread never waits for the GUI: a fatal error goes out as a
// queued notice and halts the thread's work until the GUI has shown it, so the
// GUI can always make blocking calls into this thread, also while it shuts down.
class RunThread : public QThread, public IOReadings
{
    Q_OBJECT
public:
    RunThread();
    ~RunThread() override;

    // The writer (not owned before, owned afterwards) moves into this thread.
    void setLogWriter(AbstractLogWriter* writer);
    AbstractLogWriter* logWriter = nullptr;

    // Where the input blocks come from; theMCUThread unless set (tests).
    void setInputSource(McuThread* link) { inputSource = link; useGlobalInputSource = false; }

    // True from the synchronised start of a run to its stop.
    std::atomic<bool> runActive{false};
    std::atomic<qint64> runStartTime{0};
    // The longest run, in ms: 100,001 ms less than 2^32, so the run file's
    // millisecond stamps never wrap. Tests shorten it.
    static constexpr qint64 defaultMaxRunMs = 4294867295LL;
    std::atomic<qint64> maxRunMs{defaultMaxRunMs};
    // The longest run of the program: defaultMaxRunMs, or shorter as the
    // test switch ZEMBO_MAX_RUN_MS asks (under ZEMBO_TEST or ZEMBO_SIMULATE).
    static qint64 programMaxRunMs();
    // A vehicle that gave no number for this long (ms) no longer says what
    // its engine does: with the engine speed from the vehicle parameter, that
    // speed and what derives from it are unknown until it answers again, and
    // the operator is told once per silence.
    static constexpr qint64 vehicleSilentMs = VehicleEngineSpeed::silentMs;
    QString lastRunFilePath() const;

    // Connects the engine-speed vehicle parameter; the RUN tab calls it once the settings are ready.
    void connectDataSources();
    void stopPaThread();

    // Called in the run thread: shows the text through the main window and
    // ends the program once it has been closed.
    void raiseFatalError(const QString& message);
    // The main window calls this when the operator has closed the fatal error.
    void fatalErrorClosed();
    // How the program ends after a fatal error; qFatal by default. For tests.
    static void setProgramEnder(std::function<void(const QString&)> ender);
    bool halted() const { return fatalPending; }

    static RunThreadHooks hooks;

    // ---- decoding (run thread)
    // `arrivals` (may be null): when the frames reached the board, as the
    // link noted them in the buffer (McuThreadFrameBuffer::Arrival).
    void processBlock(const SpiDynoFrame* frames, int count, const McuThreadFrameBuffer::Arrival* arrivals = nullptr,
                      int arrivalCount = 0);
    void processIncomingFrame(const SpiDynoFrame& frame);
    void checkPowerInfo(uint16_t millivolts, ::PowerInfoId id, const char* name, uint16_t nominalMillivolts,
                        int lowPercent, int highPercent);
    static bool isVoltageFaulty(uint16_t millivolts, uint16_t nominalMillivolts, int lowPercent, int highPercent);

    // ---- frequency inputs
    void freqFrameSplitter(FreqFrame frame, int slot);
    void toothCounter(const FreqFrame& frame, int slot);
    void sampleFreqData(qint64 now);
    // Announces a system alarm of the acquisition, at most once per type every
    // systemAlarmIntervalMs: a faulty input reports on every frame (load cells
    // every 2 ms), and the alarm field only needs to know that it goes on.
    // True when it was raised now.
    bool raiseSystemAlarm(int type);
    static constexpr qint64 systemAlarmIntervalMs = 250;
    void sampleEngineSpeedData(qint64 now);

    // ---- analog inputs and load cells
    void newAinData(const ainFrame_t& frame, int block);
    void newHpAinData(const hpAinFrame_t& frame);
    void newLoadCellData(const loadCellFrame_t& frame);
    void newLoadCellDataV2(const loadCellFrameV2_t& frame);
    void sampleAinData(qint64 now);
    void sampleHpAinData(qint64 now);
    void sampleLoadCellData(qint64 now);

    // ---- physics
    // `powerSpeed`: the speed delayed as much as the acceleration by its
    // filter, which the roller's power takes (NaN: the speed itself). Where
    // the acceleration falls as the speed rises, a power of the two at
    // different delays stands above the roller's.
    void propagateSpeedDataToRoller(int roller, double rotationalSpeed, double rotationalAcceleration, qint64 t,
                                    double powerSpeed = std::numeric_limits<double>::quiet_NaN());
    void calculateChannelsFromAllRollers(qint64 t);
    void calculateEnginePowerAndTorque(qint64 t);
    void updateSpeedRatio(double engineSpeed, qint64 t);
    // The roller speed a road-speed or engine-speed target asks for (brake controller).
    static double rollerRotSpeedFromDynoSpeed(double speed, RollerId roller);
    static double rollerRotSpeedFromEngineSpeed(double engineSpeed, RollerId roller);

    // Takes the dyno settings the decoders and the physics use from
    // theDynoSettingsSnapshot when the GUI has published new ones.
    void refreshSettings();

    // Pulses counted per MCU frequency slot since the program started.
    std::atomic<uint64_t> pulseCounts[6] = {};
    // Frequency words of the current run (since its sync) per MCU slot that
    // held a frequency the input cannot deliver: left out and told once, at
    // the run's stop.
    int implausibleFrequencyWords(int mcuSlot) const;
    // Second-generation load-cell samples of the current run that were no
    // number (NaN, infinite): left out of the filter and told once, likewise.
    int implausibleLoadCellSamples(int cell) const;
    // Passes of the 10 ms input-buffer timer, so a watcher in another thread
    // can see the thread keep its pace.
    std::atomic<uint64_t> cycles {0};

    // What the I/O page reads (any thread; the run thread installs itself).
    uint64_t pulseCount(int mcuSlot) const override;
    uint16_t supplyMillivolts(int powerInfoId) const override;
    bool supplyWarningLogged(int powerInfoId) const override;
    double filterOutput(int group, int channel) const override;
    // The run's state as the tests and the I/O page see it.
    bool isSynced() const { return synced; }
    bool isLogging() const { return logging; }
    bool areDecodersReady() const { return decodersReady; }
    QList<double> markerTimes() const { return markers; }
    const QList<RunChannel*>& loggedMiscChannels() const { return miscChannelsToLog; }
    FilterBox& filters() { return filterBox; }
    DigitalFreqInputFrameProxy* freqInputProxy(int digitalInput) const;
    EngineSpeedFrameProxy* engineSpeedDecoder() const { return engineSpeedProxy; }
    int stoppedInputTimerCount() const;
    void addChannelIdToMiscChannelsToLog(ChannelId id);
    void sync();
    void deSync();

public Q_SLOTS:
    void slot_processInputBuffer();
    void slot_updateMcuArguments();
    void slot_sampleFilterBox();
    void slot_syncTimeout();
    void slot_settingsReady();
    void slot_startRun();
    void slot_stopRun();
    void slot_insertMarker();
    void slot_newEngineSpeedVPData(double engineSpeed, qint64 timestamp);
    void slot_stoppedMcuFreqInputCleanup();

protected:
    void run() override;

Q_SIGNALS:
    void signal_fatalError(const QString& message);
    void signal_error(const QString& message);
    // The run reached maxRunMs: the RUN tab stops it as if STOP were pressed.
    void signal_maxRunTimeReached();
    void signal_systemAlarm(int type);
    void signal_newCanBus0Status(unsigned status);
    void signal_newCanBus1Status(unsigned status);
    void signal_newCanFrameBatch(QList<canFrame_t> canFrameBatch);
    void signal_userPageDataReceived(unsigned char wordId, unsigned data);
    // Asks the GUI to mark a new run on every RUN desktop.
    void signal_newRunStarted();

private:
    void synced_();
    // Writes the sync register and starts waiting for its echo.
    void requestSync();
    void setChannel(ChannelId id, int index, double value, qint64 now);
    double channelValue(ChannelId id, int index = 0) const;
    // A value the physics chain wrote itself, as written: each stage computes
    // from the stage before it, not from what that channel shows after its
    // display low-pass (the power channels' 0.2 s would add up along the chain,
    // and the torque would divide a delayed power by an engine speed that is not).
    double chainValue(ChannelId id, int index = 0) const;
    double rollerRadius(int roller) const;
    void updateMcuArgument(McuArgumentKind kind, DynoRegister firstRegister, int count);
    // The characteristic at x; notes x as the operating point its editor shows.
    double characteristicAt(SettingCurve curve, int channel, double x) const;
    void connectChannelsToWriter(qint64 now);
    void disconnectChannelsFromWriter(qint64 now);
    McuThread* link() const;
    void restartStoppedInputTimers();
    // Says how many implausible frequency words and load-cell samples the run
    // left out (once per run).
    void reportImplausibleInputs();

    // Timers.
    QTimer* stoppedInputTimers[6] = {};
    // Slots that had frames in the current block: their stopped-input timer
    // restarts once per block rather than once per frame.
    bool slotSawFrame[6] = {};
    // An input is stopped when the link brought a second of the board's data
    // without a frame of it, not when a second of the clock passed: a link a
    // busy machine held up brought nothing from any input. Link arrival times
    // (steady clock, µs): the latest block's, and each slot's last frame's
    // (0: none yet, counted from the first block).
    static constexpr int stoppedInputMs = 1000;
    static constexpr int stoppedInputRecheckMs = 10;
    int64_t lastLinkArrivalUs = 0;
    // When the link received the frame being decoded (steady clock, µs; -1:
    // unknown): the frequency decoders find lost words from it.
    int64_t frameArrivalUs = -1;
    int64_t firstLinkArrivalUs = 0;
    int64_t slotLastFrameArrivalUs[6] = {};
    int implausibleWords[6] = {};
    // Periods of the current run per MCU slot that no roller can produce
    // between their neighbours (a drop-out, an interference): left out and
    // told at the run's stop like the words above, in words of their own.
    int leftOutPeriods[6] = {};
    int implausibleLoadCells[4] = {};
    QTimer* filterBoxTimer = nullptr;
    QTimer* syncTimer = nullptr;
    QTimer* inputBufferTimer = nullptr;
    QTimer* mcuArgumentsTimer = nullptr;

    // CAN frames of the current block.
    QList<canFrame_t> canFrameBatch;
    canFrame_t pendingCanFrame{};
    uint32_t canData0Latch = 0;
    uint32_t canData1Latch = 0;
    uint32_t userPageWordLatch = 0;

    // Written by the run thread only; atomics because the tests and the I/O
    // page read them from other threads (decodersReady is set last, so a
    // reader that sees it also sees the channel lists and timers made before).
    std::atomic<bool> synced{false};
    std::atomic<bool> decodersReady{false};
    // The link's echo count and transfer ticks when the sync was requested,
    // the time since, whether the deadline was already extended once for an
    // echo the link had taken, and whether a held-up link was told.
    quint64 syncEchoesAtRequest = 0;
    quint64 syncTicksAtRequest = 0;
    QElapsedTimer syncRequested;
    bool syncDeadlineExtended = false;
    bool syncLinkWaitLogged = false;
    QList<QMetaObject::Connection> sourceConnections;
    QList<RunChannel*> loggedInputChannels;

    FilterBox filterBox;
    QList<RunChannel*> miscChannelsToLog;
    // Written by the run thread only; atomics because the I/O page reads them.
    std::atomic<uint16_t> supplyMillivoltsNow[PowerInfoIdCount] = {};
    std::atomic<bool> supplyWarningActive[PowerInfoIdCount] = {};
    // Set once the filter bank has its channels: the bank's lists are not
    // touched after that, so other threads may read its outputs.
    std::atomic<bool> filtersBuilt{false};

    // Record assembly buffers: a record spread over several registers is
    // completed in place with whatever the other entries hold from before.
    ainFrame_t ainFrame{};
    hpAinFrame_t hpAinFrame{};
    ainControllerOutFrame_t ainControllerOutFrame{};
    speedControllerSPFrame_t speedControllerSPFrame{};
    speedControllerSPFrame_t accControllerSPFrame{};
    torqueControllerSPFrame_t torqueControllerSPFrame{};
    ainControllerSPFrame_t ainControllerSPFrame{};
    pidDetailsFrameV2_t pidDetailsFrame{};
    loadCellFrame_t loadCellFrame{};
    loadCellFrameV2_t loadCellFrameV2{};

    bool runStartPending = false;
    std::atomic<bool> logging{false};
    bool maxRunTimeSignalled = false; // run thread only
    QList<double> markers;

    DigitalFreqInputFrameProxy* freqInputProxies[5] = {};
    EngineSpeedFrameProxy* engineSpeedProxy = nullptr;
    // The places the inputs found for losses among held words, each
    // narrowing the others'.
    LossPlaceBoard lossPlaces;

    // Settings as the decoders and the physics read them (refreshSettings):
    // a plain copy of the last publication taken, so a sample never waits for
    // the snapshot's lock, and the publication it came from.
    bool settingsTaken = false;
    uint64_t settingsGeneration = 0;
    DynoSettingValues dynoSettings;
    // The active project likewise: all of one project, taken with the settings.
    uint64_t projectGeneration = 0;
    ActiveProjectValues project;
    // The RUN tab's engine-speed panel offers the slip coefficient exactly
    // then (a roller dyno, engine speed calculated, no support roller); read
    // from the settings with the rest, so a changed source counts at once.
    bool slipEstimationAvailable = false;
    // The engine speed from the vehicle parameter: the engine-to-wheel ratio
    // its samples teach, and when the last one came (ms, 0 before the first).
    VehicleEngineSpeed vehicleEngine;
    qint64 lastVehicleSampleTime = 0;
    // Of the vehicle's engine speed (vehicleSilentMs).
    qint64 lastVehicleAnswerTime = 0; // of its last finite sample, 0 before the first
    bool vehicleSilenceTold = false;
    bool vehicleSilent(qint64 t) const
    {
        return lastVehicleAnswerTime > 0 && t - lastVehicleAnswerTime > vehicleSilentMs;
    }
    // Sets the engine's speed, acceleration and ratio unknown and tells the
    // operator once.
    void vehicleEngineUnknown(qint64 t);
    // The rollers that turn at the vehicle parameter's speed: its derivative
    // over every sample, and when the last one came (ms, 0 before the first).
    SpeedDerivative vehicleRollerSpeed;
    qint64 lastVehicleRollerSampleTime = 0;
    // When the roller chain last wrote the dyno's channels (ms). A vehicle
    // sample is read by another thread and reaches this one after the roller
    // sample of the next block was dated: what it computes is dated no
    // earlier, or every such sample would restart the display low-pass of the
    // engine's channels at their unfiltered value.
    qint64 lastChainTime = 0;
    // The speeds the powers are taken from: each roller's, the rollers'
    // together (road speed) and the engine's, delayed as much as their
    // accelerations by the change rate's filter (NaN: the speed itself).
    // Speed and acceleration of one moment make that moment's power; the
    // speeds shown stay undelayed.
    double rollerPowerSpeed[4] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(),
                                  std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    double chainPowerSpeed = std::numeric_limits<double>::quiet_NaN();
    double enginePowerSpeed = std::numeric_limits<double>::quiet_NaN();

    // When each system alarm type was last announced (ms, block time).
    qint64 lastSystemAlarm[4] = {};

    // Time of the block being decoded (ms since the epoch).
    qint64 blockTime = 0;

    McuThread* inputSource = nullptr;
    bool useGlobalInputSource = true;

    mutable QMutex pathMutex;
    QString lastPath;
    std::atomic<bool> fatalPending{false};
    QString fatalMessage;
};

extern RunThread* theRunThread;
