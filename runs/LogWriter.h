#pragma once

#include "AbstractLogWriter.h"
#include "FrameId.h"
#include "LogFileWorker.h"
#include "RecordArrival.h"
#include "RunFileLock.h"
#include "RunStopInputs.h"

#include <QMutex>

#include <hdf5.h>

class QTimer;
class RunFile;

// Records a run into a new run file while the run goes on: at start the file
// "yyyy-MM-dd_hh-mm-ss.h5" in the runs folder with its 30 packet tables, during
// the run every record of the decoder and of the other sources, at the end the
// dyno settings, project and run information, model setups, loss-model choice
// and markers. One instance, owned by the run thread and living in it, so all
// writing of a running run happens there.
//
// Records are collected per table and appended in batches, one packet-table
// append per table every batch interval (or when a table's batch is full):
// one append per record would cost far more for the same file. The appends
// and the flush every few seconds run in the writer's file thread
// (LogFileWorker), so the run thread never waits for the disk or for the HDF5
// lock while recording; a crash or a power cut loses seconds, not the run.
// Creating the file and the end of the run stay in the run thread, after the
// file thread has written everything queued. The run file's handle (RunFile) is a
// child: the writer's own base is the run thread's view of it.
class LogWriter : public AbstractLogWriter
{
    Q_OBJECT
public:
    explicit LogWriter(QObject* parent = nullptr);
    ~LogWriter() override;

    Q_INVOKABLE void init() override;
    void runStopProcedure(QList<double>& markerTimes) override;
    // Closes every open packet table and the file.
    void quitClean();

    // What the end of the run stores from the GUI thread; handed over by the
    // RUN tab before it asks the run thread to stop. Any thread.
    void setStopInputs(const RunStopInputs& inputs);

    void newFreqFrame(const FreqFrame& frame, unsigned char input) override;
    void newLoadCellFrame(const loadCellFrame_t& frame) override;
    void newLoadCellFrameV2(const loadCellFrameV2_t& frame) override;
    void newAccControllerOutFrame(const speedControllerOutFrame_t& frame) override;
    void newSpeedControllerOutFrame(const speedControllerOutFrame_t& frame) override;
    void newTorqueControllerOutFrame(const torqueControllerOutFrame_t& frame) override;
    void newAINControllerOutFrame(const ainControllerOutFrame_t& frame) override;
    void newAccControllerSPFrame(const speedControllerSPFrame_t& frame) override;
    void newSpeedControllerSPFrame(const speedControllerSPFrame_t& frame) override;
    void newTorqueControllerSPFrame(const torqueControllerSPFrame_t& frame) override;
    void newAINControllerSPFrame(const ainControllerSPFrame_t& frame) override;
    void newPidDetailsFrame(const pidDetailsFrameV2_t& frame) override;
    void newAinFrame(const ainFrame_t& frame, int index) override;
    void newTcFrame(const hpAinFrame_t& frame) override;
    void newCANFrame(const canFrame_t& frame) override;

    // Bytes kept free ahead of a recording file's end: one new chunk of every
    // table (a flush may allocate them all at once) and room for the end of
    // the run.
    static qint64 spaceReserve();
    // The run file is marked as being written from its creation on (no other
    // program takes it); the end of STOP takes the mark over and lets it go
    // once the run's row is stored (a row kept for a held database keeps it),
    // and the next start lets it go if nobody did. Any thread.
    void releaseFileLock() { fileLock.release(); }
    RunFileLock takeFileLock() { return std::move(fileLock); }
    // What happens to the records from now on (the file thread's view).
    LogFileWorker::State recordingState() const { return fileWorker.state(); }

    // Milliseconds between the flushes of a recording file.
    static constexpr int periodicFlushInterval = 2000;
    // Milliseconds between the batch appends, and records per table batch.
    static constexpr int batchInterval = 50;
    static constexpr size_t batchCapacity = 4096;

    RunFile* runFile = nullptr;
    hid_t packetTables[FrameIdCount];

    // The clock of the arrival marks (RecordArrival) of the frequency words and
    // the fixed-rate tables, in microseconds; steady. Tests that write faster or slower than real time
    // give their own.
    qint64 (*arrivalClockUs)() = &steadyClockUs;
    static qint64 steadyClockUs();

public Q_SLOTS:
    void slot_newAmbientFrame(const ambientFrame_t& frame) override;
    // An ambient reading taken at `measuredAtMs` (ms since the epoch), timed
    // here against the run start this writer uses; a reading from just
    // before the start counts as at the start.
    void slot_newAmbientMeasurement(const ambientFrame_t& frame, qint64 measuredAtMs);
    void slot_newChannelData(double data, qint64 timestamp) override;
    void slot_newAudioBuffer_1(const AudioBlock& block) override;
    void slot_newAudioBuffer_2(const AudioBlock& block) override;
    void slot_newSerialInputDeviceData(double data, uint16_t id, qint64 timestamp) override;
    void slot_newModbusData(double data, uint16_t id, qint64 timestamp) override;
    void slot_newUDSInputData(double data, uint16_t id, qint64 timestamp) override;
    void slot_periodicFlush();
    // Appends every table's collected records.
    void slot_writeBatches();

private:
    // A run that cannot start: the reason kept for the RUN panel and told.
    void refuseRun(const QString& why);
    // Why the file could not be made, from the system's error number.
    QString creationFailure(int error) const;
    // One record into its table's batch.
    void append(FrameId id, const void* record);
    void writeBatch(int id);
    void appendDirect(FrameId id, const void* records, size_t count);
    void appendChannelFrame(FrameId id, double data, uint16_t sourceId, qint64 timestamp);
    void markArrival(FrameId id);
    void writeArrivals();
    qint64 runStartTime() const;
    // Tells the operator once when the file thread stopped taking records.
    void noticeRecordingStopped();

    static constexpr int arrivalCapacity = 256;
    RecordArrival arrivals[arrivalCapacity];
    int arrivalCount = 0;
    hid_t arrivalTable = -1;
    bool marked[FrameIdCount] = {};
    uint32_t recordsWritten[FrameIdCount] = {};
    qint64 lastArrivalUs[FrameIdCount] = {};

    struct Batch {
        char* data = nullptr;
        size_t recordSize = 0;
        size_t count = 0;
    };
    Batch batches[FrameIdCount];
    QByteArray batchStorage;
    QTimer* periodicFlushTimer = nullptr;
    QTimer* batchTimer = nullptr;
    qint64 initTime = 0;
    // When the file stopped taking records (ms since the epoch), 0 while it takes them.
    qint64 recordingStoppedAt = 0;
    QMutex stopInputsMutex;
    RunFileLock fileLock;
    // Declared last: destroyed first, after quitClean() drained it.
    LogFileWorker fileWorker;
    RunStopInputs stopInputs;
    bool stopInputsGiven = false;
};
