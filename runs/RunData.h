#pragma once

#include "AbstractRunData.h"
#include "ChannelId.h"
#include "DynoSettingId.h"
#include "FrameId.h"
#include "FrameVectors.h"
#include "RawFrequencySamples.h"
#include "RecordArrival.h"
#include "FrequencyInputIds.h"
#include "HwInfo.h"
#include "MainGraphMasterChannel.h"
#include "ProjectListFieldId.h"
#include "RunListFieldId.h"
#include "SamplingMode.h"
#include "VehicleParamId.h"
#include "lib/Quantity.h"
#include "lib/StepOutcome.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMetaObject>
#include <QObject>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <array>
#include <cstdint>
#include <memory>
#include <atomic>
#include <utility>

class FunctionsModel;
class GridColumns;
class InputChannelsModel;
class QFormLayout;
class QTimer;
class RecordedChannelModel;
class RunFile;
class VectorChannel;

// Which rows a CSV export writes.
enum CsvExportSampleOption : int { CsvExportSample_all = 0, CsvExportSample_selection = 1, CsvExportSample_markers = 2 };
// The fixed preamble a CSV export may start with.
enum CsvExportPreset : int { CsvExportPreset_none = 0, CsvExportPreset_duvir = 1 };
// What the automatic selection works on.
// Whether a recalculation fits the coast-down loss model. `onRunLoad`: when
// the run holds none and the analysis options ask for it on run load;
// `always`: the operator asked for the fit; `never`: nobody is there to answer
// the calculator (the export at STOP, passes over many runs), so the run is
// calculated with the model it holds, or none, and nothing is written to it.
enum class LossModelFit { onRunLoad, always, never };

enum AutoSelectionVector : int {
    AutoSelectionVector_engineSpeed = 0,
    AutoSelectionVector_roadSpeed = 1,
    AutoSelectionVector_timeRange = 2
};

// One recorded run in memory: its run file, the run and project fields and
// dyno settings stored in it, the raw records, the per-run channel models and
// the vectors recalculated from all of that on one time grid at the analysis
// rate. Everything that looks at a recorded run goes through it; the cache of
// opened runs (OpenedRunsManager) holds one per file.
//
// Updates go memory first, then a signal, then the file (unless read-only);
// equal values change nothing. A changed setting or calculation-relevant
// project field of a calculated run recalculates it 300 ms later, once.
//
// The recalculation (RunDataPipeline.cpp and the RunData*.cpp beside it) runs
// in the GUI thread and waits for its filter jobs on the global thread pool.
class RunData : public QObject, public AbstractRunData
{
    Q_OBJECT
public:
    RunData(const QString& fileName, bool readOnly);
    ~RunData() override;

    // ---- file and loading
    // 0 when the file is open; non-zero when it is missing or not readable as HDF5.
    int openFile();
    // The run file, opened again when it was closed until used; emits
    // signal_fileUsed when it is open. Every use of the file goes through it.
    RunFile* file();
    // Closes the run file (the cache of opened runs keeps only a few open);
    // the next file() opens it again. Nothing in memory changes.
    void closeFileUntilUsed();
    // What the caller does once the run is loaded.
    enum class LoadFollowedBy { nothing, calculation };
    // Reads the whole run. 0, 1 when reading failed, -1 when memory is short:
    // then `takeRefusal` says what was refused and why, for the caller to
    // tell after the load (no box opens inside it). A load followed by a
    // calculation starts the speed inputs' filtering onto the grid as soon
    // as their records are read, while the other tables still load; the
    // calculation takes what it made where nothing it depends on changed.
    int loadAll(LoadFollowedBy next = LoadFollowedBy::nothing);
    // Why the last load was refused or the last calculation failed, naming
    // the run file; empties it. Done (with no text) when nothing failed.
    StepOutcome takeRefusal();
    // What a load that went through still has to say about the file (one of
    // the oldest format that could not be converted), naming it; empties
    // it. The operator's own loads tell it once, after the load.
    StepOutcome takeLoadNotice();
    int loadRunInfo();
    int loadProjectInfo();
    int loadDynoSettings() override;
    void flushFile();

    // ---- fields
    QVariant getRunInfoValue(int field, const QVariant& defaultValue) const override;
    QVariant getProjectInfoValue(int field, const QVariant& defaultValue) const override;
    QString getRunInfoValueStringWithUnit(RunListFieldId id) const;
    QString getProjectInfoValueStringWithUnit(ProjectListFieldId id) const;
    // 0, or the file's error code; equal values change and emit nothing.
    int updateRunInfoValue(RunListFieldId id, const QVariant& value);
    // A figure of the run (a peak, the speed at it): one found unknown is
    // written as such also where the file holds nothing yet (a run never
    // analysed), as readers of run files expect every figure there.
    int updateRunFigure(RunListFieldId id, const QVariant& value);
    // 0, or -1 when the file write failed.
    int updateProjectInfoValue(ProjectListFieldId id, const QVariant& value, bool emitSignal);

    // ---- dyno settings of the run
    QVariant getSettingValue(int setting, int index, const QVariant& defaultValue) const override;
    double getSettingValueDouble(DynoSettingId id, int index, double defaultValue) const;
    // True when the write to the file failed. A run that shows results
    // holds a changed value only together with the results of it: the value
    // is used by the next calculation and written into the file when that
    // succeeds; a calculation refused or failed puts the value it had back
    // (signal_settingsRestored), so what is shown, held and stored agree. A
    // run freed or closed before its calculation came stores the value.
    bool updateSettingValue(DynoSettingId id, const QVariant& value, int index);
    // Settings changed since the results were made and waiting for them.
    bool hasPendingSettings() const { return !pendingSettings.isEmpty(); }
    void updateRollerInertia(RollerId roller, double inertia);
    // The run-file name of a setting's instance ("freqInput_1_filter");
    // empty for a setting the registry does not know.
    static QString settingKey(DynoSettingId id, int index);

    // ---- vectors
    VectorChannel* getVectorChannel(ChannelId id, int index) const override;
    VectorChannel* getChannelByRunKey(const QString& key) const override;
    VectorChannel* getChannelByAnalyzeKey(const QString& key) const;
    VectorChannel* getVPChannel(VehicleParamId id) const;
    VectorChannel* getVPChannelForWriting(VehicleParamId id);
    void copyChannelToVPmaybe(const VectorChannel* channel, int vehicleParamId);
    QList<VectorChannel*> listVectorChannels() const;
    const VectorChannel* getMainTimeVector() const override { return mainTimeChannel; }
    void setVectorGroup(ChannelId group, const QList<VectorChannel*>& vectors) override;
    double getSamplingFrquency(FrameId id);
    void generateTimeVector_SamplingFrequency(FrameId id, int count, QList<double>* out);
    // Logs gaps found in a table's records and keeps each once in `timeGaps`.
    void reportTimeGaps(const QList<TimeGap>& gaps);
    void resampleToVector(const QList<double>* x, const QList<double>* y, QList<double>* out, SamplingMode mode);
    double getNyquistFilterFrequency() const;
    int calculateFunctions();
    // The analysis rate (Hz) of the options, at least 1.
    static int analysisSamplingFrequency();

    // ---- names and paths
    QString getTimestampString() const;
    QString getFileTimestampString() const;
    QString getExportFileString() const;
    QString videoFilepath() const;
    bool hasVideo() const;

    // ---- memory
    void clearModels();
    void clearVectorChannels();
    void clearFrames();
    void freeMemory();
    // Reads the tables of `tables` that were let go again from the run file,
    // all or none: when one cannot be read, or the file under the run's name
    // is no longer this run's file (another creation time or length, other
    // record counts), every one of them stays let go, the file is closed so
    // that its next use opens it again (a stick pulled and put back is a new
    // device), and false is returned (logged; `fileReplaced` says which).
    bool restoreFrames(uint32_t tables = FrameVectors::allTables);
    // The records of one table, read again from the file when they were let
    // go (and let go again here: the list handed out holds them meanwhile).
    // Empty when the file could not be read; then `readable`, when given, is
    // false (a table without records leaves it true).
    QByteArray frameTable(FrameId id, bool* readable = nullptr);
    // The run file opens (or is open): the tools that read the records from
    // it can be offered.
    bool fileReadable();
    // What the run holds now (records, vectors, raw pulses), MiB: a
    // recalculation lets go of it before it makes its own.
    quint64 heldMiB() const;
    // Someone loaded or calculated the run and has not freed it (or its
    // calculation is under way): its data is in use.
    bool holdsData() const { return allLoaded || calculated || calculating; }
    // The last restoreFrames failed because the file is another run's.
    bool fileReplaced = false;
    // Bytes of records read again from the file since the run was made.
    quint64 recordBytesRead = 0;
    // How many frequency inputs the last calculation took as their jobs made
    // them while the run loaded (`loadAll(LoadFollowedBy::calculation)`).
    int inputsFilteredWhileLoading = 0;
    // The settings the frequency inputs' jobs read (freqInputJobs): a load
    // followed by a calculation reads them before the records, and the other
    // settings after the frequency tables, so that a roller's job starts
    // sooner.
    static const QList<DynoSettingId>& freqInputJobSettings();
    // The distinct sample lists the last calculation held at the top of each
    // of its two phases, in lists of the grid's length (0 before the first):
    // when the record steps had made theirs, and when the later steps had
    // made theirs beside the record steps' kept ones. Most vectors of a run
    // share their samples, so the next estimate counts these rather than
    // every channel; in grid lengths they hold at another analysis rate.
    double recordStepLists = 0.0;
    double laterStepLists = 0.0;

    // ---- recalculation (RunDataPipeline.cpp)
    // 0, -1 invalid run data, -2 not enough memory: then `takeRefusal` says
    // why, naming the run, for the caller to tell once after the step (no
    // box opens inside: a calculation runs in batches over many runs and
    // while a run starts or stops). `calculationQueued` when a calculation of this run is already running
    // (asked from one of its boxes): nothing was calculated now, the request
    // is served once the running one ends, and the vectors belong to it.
    // `calculationFreed` when the run's memory was freed while it calculated.
    static constexpr int calculationQueued = 1;
    static constexpr int calculationFreed = -3;
    int calculateAll(LossModelFit fit);
    // true: LossModelFit::always, false: LossModelFit::onRunLoad.
    int calculateAll(bool calculateLossModel)
    {
        return calculateAll(calculateLossModel ? LossModelFit::always : LossModelFit::onRunLoad);
    }
    bool isCalculating() const { return calculating; }
    // The first line of a failed calculation's text, naming the run; a list
    // that names each run itself leaves it out.
    static QString calculationFailedHead(const QString& fileName);
    void queueRecalculation();
    // 0 when what the calculation needs beyond what the run holds now (and
    // lets go of first) is available; -1 when not, and `takeRefusal` says
    // what was needed. Nothing of the run changes either way.
    int estimateRequiredMemory() { return estimateRequiredMemory(keepsRecordSteps()); }
    int estimateRequiredMemory(bool keptRecordSteps);
    // The estimate behind it, MiB: the peak of the calculation that comes
    // next, whole (its records, its vectors on the grid and the working
    // lists of its steps) or from the kept record steps (what the run holds,
    // the ambient records and a few working lists); saturates instead of
    // wrapping.
    quint64 requiredMemoryMiB() const { return requiredMemoryMiB(keepsRecordSteps()); }
    quint64 requiredMemoryMiB(bool keptRecordSteps) const;
    // The groups of the ambient step, the one record step that reads the
    // correction standard.
    static constexpr ChannelId ambientGroups[4] = {ChannelId_ambientTemperature, ChannelId_ambientPressure,
                                                   ChannelId_ambientHumidity, ChannelId_ambientCorrectionFactor};
    // The next calculation keeps the vectors the steps that read the records
    // made last time (they used the same settings, project fields, channel
    // set-ups and analysis rate, and only the correction standard may have
    // changed): it reads only the ambient records again and makes the
    // corrected figures and what follows them anew. A calculation that fits
    // the loss model is made whole.
    bool keepsRecordSteps() const;
    int createMainTimeVector();
    // Samples of the time grid at `rate` over `length` seconds; 0 when the
    // run is too short for one or longer than the pipeline can index.
    static int gridSampleCount(int rate, double length);
    void createVPChannels();
    QList<VectorChannel*>& addVectorChannels(ChannelId id, int count, int sampleCount, VectorChannel* timeVector,
                                             const QList<QString>* names, const QList<Quantity>* quantities);
    void resampleToNewVectorChannel(ChannelId id, const QList<double>* times, const QList<double>* values,
                                    const QList<QString>* names, const QList<Quantity>* quantities,
                                    SamplingMode mode);
    QList<VectorChannel*>& resampleToNewVectorChannel(ChannelId id, const QList<double>* times,
                                                      const QList<QList<double>>* values,
                                                      const QList<QString>* names,
                                                      const QList<Quantity>* quantities, SamplingMode mode);
    void filterChannelGroup(ChannelId id, DynoSettingId cutoffSetting);
    void calculateDiff(const QList<double>* in, QList<double>* out) const;
    // A speed the vehicle reports (vehicle parameter, OBD, CAN) on the run's
    // grid: its low-passed speed and the low-passed derivative, the filters
    // of SpeedDerivative. Rollers and engine that take it agree.
    void vehicleSpeedDerivative(const QList<double>& samples, QList<double>* speed,
                                QList<double>* acceleration) const;
    void checkVectorSizes();
    // Vectors whose samples are equal bit for bit share one list (inputs the
    // run did not use, controllers that never ran, a power equal to another
    // when no loss applies): a loaded run keeps each distinct list once.
    // Also between the steps, to keep the calculation's peak down; the lists
    // the frequency inputs' jobs are still writing are left alone.
    void shareEqualSamples();
    // Holds the derived channels of the finished calculation in single
    // precision where their sensors' resolution lies far below it
    // (RunDataCompact.cpp); the time grid and any list single precision
    // would change stay double.
    void holdDerivedChannelsCompact();

    // Channel-type frames (RunDataChannelFrames.cpp).
    int processLegacyObdFrames();
    int processCanFrames();
    int processInputChannelFrames();
    int processSerialDeviceFrames();
    int processModbusFrames();
    int processUdsFrames();
    int processMiscChannelFrames();
    // Speed inputs and rollers (RunDataSpeed.cpp).
    int processFreqFrames();
    int calculateRollerData();
    double getRollerInertia(RollerId roller) const;
    double getEngineFreqInputInertia() const;
    double getRoadSpeedRadius(int roller) const;
    // Dyno power and torque (RunDataDyno.cpp).
    int calculateDynoData(LossModelFit fit);
    bool isSlipEstimationAvailable() const;
    double getSlipMultiplier(double coefficient) const;
    double getSpeedRatioAfterChange(double coefficient, double peakEngineSpeed);
    double getPeakEngineSpeedAfterChange(double coefficient, double ratio);
    // Analog, load-cell, controller, ambient, audio (RunDataConversions.cpp).
    int processAmbientFrames();
    int processHpAinFrames();
    int processAINFrames();
    int processLoadCellFrames();
    int processControllerFrames();
    int processControllerDetailsFrames();
    int processAudioFrames();

    // ---- selection, markers, preview, statistics (RunDataSelection.cpp)
    QPointF getSelectionPoint() const;
    std::pair<double, double> getSelection() const override;
    void setSelection(const QPointF& selection);
    std::pair<int, int> getSelectionIndexes() const;
    void updateAfterSelectionChange();
    // A run without speed data keeps its selection: the outcome's notice
    // says so, naming the run, for the caller to tell.
    StepOutcome runAutoSelection(AutoSelectionVector vector, double low, double high);
    // Where a selection the engine speed ended at `end` ends on the pull the
    // rollers saw (see RunDataSelection.cpp): `end` unless the engine speed
    // is unknown right after it.
    static qsizetype pullEndAcrossUnknownEngineSpeed(const double* engine, const double* road, qsizetype n,
                                                     qsizetype end, double high);
    void addMarker(double time, const QString& channelKey) override;
    void updatePreviewData();
    void loadPreviewData();

    // ---- settings editor and details (RunDataDetails.cpp)
    void generateDynoSettingsEditor(QFormLayout* layout);
    void generateDynoSettingsEditorSpinBox(QFormLayout* layout, DynoSettingId id);
    QString generateRunDetailsHTML() const;

    // ---- CSV (RunDataCsv.cpp)
    // Done when the file was written whole (with a notice when there was
    // nothing to write, such as no markers). Failed, saying why, when the run
    // has no calculated data, when the file could not be created or written
    // whole (the system's reason, such as a full disk); cancelled when the
    // operator aborted it: an existing file of that name is then left as it
    // was and no partial file is left behind. Opens no box but its progress:
    // the caller tells the outcome after the export.
    StepOutcome exportToCSV(const QString& fileName, double samplingPeriod, CsvExportSampleOption samples,
                            QList<QString> channelKeys, bool addInfoHeader, CsvExportPreset preset,
                            bool removeIntermediateChannels, int numberPrecision);
    // The column titles of `channels` in an export: their names with units,
    // each title naming one column.
    QStringList columnTitles(const QList<VectorChannel*>& channels) const;

    QTimer* recalculationTimer = nullptr;
    QTimer* modificationTimer = nullptr;
    RunFile* runFile = nullptr;
    VectorChannel* obdEngineSpeedVector = nullptr;
    QList<QVariant> projectInfo;
    QList<QVariant> runInfo;
    // Fields whose stored value stands for one nobody gave (a project's year
    // never filled in, the peak loss of a run without losses): calculations
    // read the stored value as before, what is shown or exported says nothing.
    QSet<int> unknownProjectFields;
    QSet<int> unknownRunFields;
    // Run values the file refused so far (the figures' writer tells them).
    int runInfoWriteFailures = 0;
    bool isProjectInfoUnknown(int field) const;
    // Also true for the peak loss and its engine speed of a run without a
    // loss model: they are stored (0, as the statistics read them) but
    // measure nothing.
    bool isRunInfoUnknown(int field) const;
    // The run's loss model has a coefficient other than 0. None (a run never
    // fitted) and one of zeros (nothing to fit, or the calculator closed
    // without a model) both calculate without losses.
    bool hasLossModel() const;
    HwInfo hwInfo;
    // Per-run models: functions and operator inputs are built here; the other
    // families through their registered factories (null when not registered).
    std::unique_ptr<RecordedChannelModel> canInputsModel;
    FunctionsModel* functionsModel = nullptr;
    InputChannelsModel* inputChannelsModel = nullptr;
    std::unique_ptr<RecordedChannelModel> serialInputDevicesModel;
    std::unique_ptr<RecordedChannelModel> modbusInterfaceModel;
    std::unique_ptr<RecordedChannelModel> udsChannelModel;
    // The XML of every stored setup, kept also when no model could be built.
    QMap<QString, QString> modelSetupTexts;
    QString miscChannelsText;
    QString fileName;
    bool readOnly = false;
    QList<double> previewPower;
    // Empty for a run whose file has no wheel-power preview.
    QList<double> previewWheelPower;
    QList<double> previewTorque;
    QList<double> previewMaster;
    MainGraphMasterChannel previewMasterChannel = MainGraphMasterChannel::engineSpeed;
    QMap<QString, QVariant> settingValues;
    // Let go once a calculation has used them; a calculation and frameTable
    // read them again from the file (restoreFrames).
    FrameVectors frames;
    uint32_t frameSamplingType[FrameIdCount] = {};
    uint32_t frameSamplingFrequency[FrameIdCount] = {};
    double autoSelectionStart = 0.0;
    double autoSelectionEnd = 0.0;
    // Per controller frequency input: decoded sample times and frequencies
    // (those of an input put on the grid from its words decoded when read).
    RawFrequencySamples rawFrequencySamples;
    // When the records arrived while recording (none in older files), and the
    // time lost to missing records that the last calculation found.
    QList<RecordArrival> recordArrivals;
    QList<TimeGap> timeGaps;
    // Run time (s, from and to) around those gaps and roller periods left
    // out where a frequency input's acceleration, and every figure made of
    // it, is unknown: the lost time could not be bridged.
    QList<QPair<double, double>> unknownAroundLosses;
    // The peak figures (engine power and torque, wheel power) last stored
    // whose curve, beside such a stretch within the selection, comes near
    // enough to the peak that a higher value may lie inside it, in this
    // order.
    QList<RunListFieldId> peaksBesideUnknown;
    QMap<int, QList<VectorChannel*>> vectorChannels;
    QMap<QString, VectorChannel*> canVectorsByKey;
    // When the vehicle's engine speed (the vehicle parameter) had given no
    // number for longer than VehicleEngineSpeed::silentMs, from the records'
    // own times: (from, to) in seconds of the run, `to` the next number or
    // infinity. The engine speed from the vehicle is unknown there.
    QList<std::pair<double, double>> vehicleEngineSilences;
    void noteVehicleEngineSilences(const QList<double>& times, const QList<double>& values);
    // Unknown on `grid` where a channel sampled at `times` had given no
    // number for longer than the time-out within one of those silences.
    void blankWhereVehicleSilent(const QList<double>& times, QList<double>* grid) const;
    VectorChannel* mainTimeChannel = nullptr;
    int mainSampleCount = 0;
    QList<double> markerTimes;
    QList<QString> markerChannelKeys;
    bool runInfoLoaded = false;
    bool projectInfoLoaded = false;
    bool dynoSettingsLoaded = false;
    bool allLoaded = false;
    // Why the last load was refused (not enough memory) or the last
    // calculation failed, until taken.
    QString refusal;
    // Set by the run information's load, until taken.
    QString loadNotice;
    bool calculated = false;
    bool legacyInertiaIndexing = true;
    QList<QMetaObject::Connection> calculationConnections;

public Q_SLOTS:
    void slot_updateModificationTime();
    int slot_recalculate();
    // The calculation a changed value or project field queued: nobody waits
    // for its result, so a failure goes to the notice that tells the runs
    // that failed alike once.
    void slot_queuedRecalculation();
    void slot_updateRunInfoStats();
    void slot_clearMarkers();
    int slot_dynoSettingsEditorValueChanged();

Q_SIGNALS:
    void signal_progress(float fraction);
    void signal_runInfoChanged(const QString& filename, RunListFieldId fieldId, const QVariant& value);
    void signal_projectInfoChanged(const QString& filename, ProjectListFieldId fieldId, const QVariant& value);
    void signal_vectorsChanged();
    void signal_updateMarkers();
    // The run file was opened or used (the cache keeps the recent ones open).
    void signal_fileUsed();
    // Changed settings went back to the values of the results the run shows
    // (their calculation was refused or failed); editors show them again.
    void signal_settingsRestored();

private:
    int writeRunInfoValue(RunListFieldId id, const QVariant& value);
    // A setting changed on a run with results: the value it had, and where it goes in the file.
    struct PendingSetting
    {
        DynoSettingId id;
        int index = 0;
        bool hadValue = false;
        QVariant previous;
    };
    QMap<QString, PendingSetting> pendingSettings;
    // After a calculation: its results stand for the pending settings (they
    // are written into the file), or there are none (they go back).
    void settleSettings(bool calculatedWithThem);
    // A calculation in progress: a recalculation asked for meanwhile (a timer
    // firing inside a message box of this one) is queued, never nested.
    bool calculating = false;
    // The file was closed to spare file descriptors and opens on its next use.
    bool fileClosedUntilUsed = false;
    bool recalculationPending = false;
    bool freeAfterCalculation = false;
    // The pulses of the engine input's words, counted while they were held
    // (the memory estimate of a recalculation does not read them again).
    mutable quint64 engineInputPulses = 0;
    // The records' generation they were counted at (FrameVectors::generation).
    mutable quint64 engineInputPulsesGeneration = ~quint64(0);
    // Fingerprints of the stored records' fields for the memory estimate, by
    // table, rate and field, valid for the records' generation.
    mutable QHash<quint64, quint64> fieldFingerprints;
    mutable quint64 fieldFingerprintsGeneration = ~quint64(0);
    // The loss model calculator was asked on load (LossModelFit::onRunLoad).
    bool lossModelAskedOnLoad = false;
    // Fills the vector group of one per-run input family.
    int processRecordedModel(const RecordedChannelModel* model, FrameId table, int flags, ChannelId group,
                             bool copyToVehicleParams, bool keyMap);
    // Steps of processControllerFrames: one controller table, each value
    // divided by `divisor`, onto the grid; `placed` holds the columns of the
    // tables before it.
    template<class Record>
    void processControllerTable(FrameId frameId, ChannelId channelId, int controllers, double divisor,
                                GridColumns& placed);
    template<class Record>
    void processControllerOutFrames(FrameId frameId, ChannelId channelId, int controllers, GridColumns& placed);
    template<class Record>
    void processControllerSPFrames(FrameId frameId, ChannelId channelId, int controllers, GridColumns& placed);
    int calculateAllSteps(LossModelFit fit);
    // The frequency inputs' pulses are decoded, filtered and put on the grid
    // on the thread pool from early in a calculation, while the GUI thread
    // converts the other tables; processFreqFrames collects them.
    struct FreqInputJob;
    struct PendingFreqInputs;
    std::shared_ptr<PendingFreqInputs> pendingFreqInputs;
    // Started while the run loaded; taken by the next startFreqFrames.
    std::shared_ptr<PendingFreqInputs> earlyFreqInputs;
    // Every input's job as the settings, records and marks give it; `tell`
    // logs what is invalid, which sets `result` to -1.
    QList<FreqInputJob> freqInputJobs(double rate, int sampleCount, double lastTime, bool tell, int* result) const;
    // Queues the job of the input whose records `table` holds, just read,
    // if it is filtered straight from its words: with a vector of its own,
    // if the early jobs' memory fits into `roomMiB`.
    void startFreqFrameEarly(FrameId table, quint64 roomMiB);
    void startFreqFrames();
    void waitFreqFrames();
    static void runFreqInputJob(const FreqInputJob& job, const RunData* run);
    // The time of each record of a fixed-rate table, with the gaps found in
    // it (not yet reported).
    QList<TimeGap> timeVectorAtSamplingFrequency(FrameId id, int count, QList<double>* out) const;
    int legacyObdChannelCount() const;
    // Bytes of the vectors' sample lists not in `seen` (which takes them).
    quint64 vectorBytes(QSet<const void*>& seen) const;
    // The distinct sample lists the vectors hold now, in grid lengths.
    double distinctLists() const;
    // The record steps before the frequency step's end, in the order they
    // run: each step's tables go when it ends (the early steps' stay until
    // the frequency step has ended too).
    enum class RecordStep { early, hpAin, ain, loadCell, controller };
    static constexpr int recordStepCount = int(RecordStep::controller) + 1;
    // The tables a step lets go when it ends.
    static uint32_t tablesOf(RecordStep step);
    // Bytes of the lists a record step makes from the records themselves
    // while it puts them onto the grid: a double per stored value and a time
    // list, or what the jobs it runs at once hold.
    quint64 recordStepWorkingBytes(RecordStep step) const;
    // Bytes of the frequency inputs' pulses decoded into the jobs' own lists.
    quint64 decodedPulseBytes() const;
    // Before any calculation: the distinct lists it will hold at the top of
    // each phase, known from the records held (fields of equal values give
    // equal lists, whatever their channel) and the settings that convert them.
    struct ListCount
    {
        // At the frequency step's end.
        double recordSteps = 0.0;
        double laterSteps = 0.0;
        // At the end of each record step before it.
        std::array<double, recordStepCount> atStepEnd{};
    };
    ListCount listsBeforeCalculation() const;
    // Fingerprints of the lists the analog, load-cell, controller and PID
    // steps make, one per distinct list, into the set of the step that makes them.
    using RecordStepKeys = std::array<QSet<quint64>, recordStepCount>;
    void recordStepListKeys(RecordStepKeys& keys) const;
    // Ends a failed calculation. The first reason given holds (a step that
    // knows what was missing says so before the generic text); the text
    // names the run.
    void failCalculation(const QString& why = QString());
    // The run file cannot be read again (or is another run's now): keeps
    // that notice as the failure's text; -1.
    int refuseUnreadableFile();
    // Keeps why the calculation failed, naming the run, unless a reason is
    // kept already.
    void noteCalculationFailure(const QString& why);
    // What the steps that read the records (all up to the frequency inputs,
    // and the sound's) take from outside their records. The correction
    // standard is left out: only the ambient step reads it, and that step is
    // made again every time.
    struct RecordStepInputs
    {
        int rate = 0;
        QVariant length;
        QVariant created;
        QMap<QString, QVariant> settings;
        // The project fields the record steps read (a bit per field id) and
        // their values; the others (the project's statistics above all,
        // which every calculation of a run of the project changes) are not
        // theirs to compare.
        quint64 projectFields = 0;
        QList<QVariant> project;
        QMap<QString, QString> models;
        QList<RecordArrival> arrivals;
        bool operator==(const RecordStepInputs& other) const;
    };
    RecordStepInputs recordStepInputs(quint64 projectFields) const;
    // The project fields read while noted (record steps; pool jobs too).
    mutable std::atomic<quint64> projectFieldsRead{0};
    std::atomic<bool> noteProjectFieldsRead{false};
    // Those of the last whole calculation, and the vector groups its record
    // steps made (the ambient ones left out).
    RecordStepInputs recordStepsUsed;
    QSet<int> recordStepGroups;
    // The steps after the frequency inputs, and the ambient one, made again
    // on the kept vectors of the record steps.
    int calculateFromKeptRecordSteps(LossModelFit fit);
    // The steps that work on the vectors alone, and what ends every calculation.
    int calculateLaterSteps(LossModelFit fit, bool withSound);
};
