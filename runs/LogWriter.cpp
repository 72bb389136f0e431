#include "LogWriter.h"

#include "ActiveProjectSnapshot.h"
#include "Hdf5Lock.h"
#include "LogDescriptor.h"
#include "MySettings.h"
#include "RunChannel.h"
#include "RunFile.h"
#include "RunThread.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QScopeGuard>
#include <QStorageInfo>
#include <QStringList>
#include <QThread>
#include <QTimer>

#include <H5PTpublic.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// Half the names a symbol node of the run file holds (the library's default is 4).
constexpr unsigned kSymbolNodeHalf = 32;
// Bytes for the names of "/runInfo": every run field, with room to spare.
constexpr size_t kRunInfoNames = 2048;
// Bytes for the names of the root: the groups and tables of a run (about
// 72), with room to spare.
constexpr size_t kRootNames = 512;

} // namespace

LogWriter::LogWriter(QObject* parent)
    : AbstractLogWriter(parent)
{
    for (hid_t& table : packetTables)
        table = -1;
    runFile = new RunFile(this);
    periodicFlushTimer = new QTimer(this);
    periodicFlushTimer->setInterval(periodicFlushInterval);
    connect(periodicFlushTimer, &QTimer::timeout, this, &LogWriter::slot_periodicFlush);
    batchTimer = new QTimer(this);
    batchTimer->setInterval(batchInterval);
    connect(batchTimer, &QTimer::timeout, this, &LogWriter::slot_writeBatches);

    // Allocated once: recording allocates nothing per record.
    size_t total = 0;
    for (const FrameDescriptor* descriptor : theLogDescriptor.frameDescriptors)
        total += descriptor->frameType->recordSize * batchCapacity;
    batchStorage = QByteArray(qsizetype(total), '\0');
    char* next = batchStorage.data();
    for (int id = 0; id < FrameIdCount; ++id) {
        batches[id].data = next;
        batches[id].recordSize = theLogDescriptor.frameDescriptors.at(id)->frameType->recordSize;
        next += batches[id].recordSize * batchCapacity;
        // Records whose time is their place in the table: frequency words
        // (the sum of the periods before) and fixed-rate tables.
        marked[id] = (id >= FrameId_freq_1 && id <= FrameId_freq_6)
            || theLogDescriptor.frameDescriptors.at(id)->frameType->samplingType == 1;
    }
}

LogWriter::~LogWriter()
{
    quitClean();
}

void LogWriter::setStopInputs(const RunStopInputs& inputs)
{
    QMutexLocker locker(&stopInputsMutex);
    stopInputs = inputs;
    stopInputsGiven = true;
}

qint64 LogWriter::runStartTime() const
{
    return theRunThread ? theRunThread->runStartTime.load() : initTime;
}

qint64 LogWriter::spaceReserve()
{
    qint64 chunks = 0;
    for (const FrameDescriptor* descriptor : theLogDescriptor.frameDescriptors) {
        const qint64 recordSize = qint64(descriptor->frameType->recordSize);
        chunks += recordSize * recordSize * qint64(theLogDescriptor.chunkFactor);
    }
    // The arrival marks' table and what the end of a run writes (settings,
    // setups, markers) fit well in the margin.
    return chunks + (qint64(1) << 20);
}

void LogWriter::noticeRecordingStopped()
{
    // Only a run that started records: a start refused for want of space
    // closes its file through here, and "press STOP" would name no run.
    if (recordingStoppedAt != 0 || runFile->fileId < 0 || !initialized.load(std::memory_order_acquire))
        return;
    const LogFileWorker::State state = fileWorker.state();
    if (state == LogFileWorker::State::Writing)
        return;
    recordingStoppedAt = QDateTime::currentMSecsSinceEpoch();
    const QString why = fileWorker.stateReason();
    if (state == LogFileWorker::State::OutOfSpace)
        emit signal_error(tr("Recording stopped: no space left for the run file %1 (%2). What was recorded until "
                             "now is kept; press STOP to end the run.")
                              .arg(filePath, why));
    else
        emit signal_error(tr("Recording stopped: the run file %1 could not be written (%2). What was on disk "
                             "before is kept; press STOP to end the run.")
                              .arg(filePath, why));
}

QString LogWriter::creationFailure(int error) const
{
    const QStorageInfo storage(theSettings.runsDir.absolutePath());
    if (error == ENOSPC || (storage.isValid() && storage.bytesAvailable() <= 0))
        return tr("no space left on the disk");
    if (error != 0)
        return QString::fromLocal8Bit(std::strerror(error));
    return tr("the file cannot be written");
}

void LogWriter::refuseRun(const QString& why)
{
    initFailure = why;
    fileLock.release();
    qDebug().noquote() << "Run file" << filePath << "not created:" << why;
    emit signal_error(tr("The run file %1 cannot be created (%2). The run does not start.").arg(filePath, why));
}

void LogWriter::init()
{
    initialized.store(false, std::memory_order_relaxed);
    initFailure.clear();
    bool created = false;
    const auto publish = qScopeGuard([this, &created] { initialized.store(created, std::memory_order_release); });
    if (runFile->fileId >= 0) {
        qDebug() << "Run file still open at run start; closing it first";
        QList<double> none;
        runStopProcedure(none);
    }
    // The run before is over, whether or not its STOP let the mark go.
    fileLock.release();
    QDateTime now = QDateTime::currentDateTime();
    int createError = 0;
    for (;;) {
        timestampName = now.toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
        filePath = theSettings.runsDir.filePath(timestampName + QStringLiteral(".h5"));
        // Made and marked in one step: another program on the same folder
        // may start a run in the same second, and none may take a file that
        // is about to be written.
        if (!QFile::exists(filePath) && (fileLock.create(filePath, &createError) || createError != EEXIST))
            break;
        // The name of a run is its start second: wait for the next free one.
        QThread::msleep(20);
        now = QDateTime::currentDateTime();
    }
    initTime = now.toMSecsSinceEpoch();
    {
        QMutexLocker locker(&stopInputsMutex);
        stopInputs = RunStopInputs();
        stopInputsGiven = false;
    }

    fileWorker.setFileName(filePath);
    // A disk that cannot hold the space kept ahead of a run refuses it before
    // the library is asked for the file: its create fails on a full disk in
    // the middle of writing the file's first metadata, and that failure loses
    // the block it was writing them through (about 1 KiB, never freed, by no
    // id anyone could close). The check after the create stays: the space
    // may go in between.
    if (createError != 0) {
        refuseRun(creationFailure(createError));
        return;
    }
    const QStorageInfo storage(theSettings.runsDir.absolutePath());
    if (storage.isValid() && storage.bytesAvailable() < spaceReserve()) {
        QFile::remove(filePath);
        refuseRun(tr("not enough space for a run: %1").arg(QString::fromLocal8Bit(std::strerror(ENOSPC))));
        return;
    }
    Hdf5Lock lock;
    runFile->fileName = filePath;
    H5check();
    errno = 0;
    // Symbol nodes of 64 names: linking the end into the root and into
    // "/runInfo" at STOP then changes one node of each in place, and splits
    // none (a split writes a new node the old ones name). The root's names
    // have room from the start too: a heap that grows at STOP is moved to
    // the end of the file, and a kill between the write of its header and
    // that of its new place left a root that names bytes never written (the
    // run lost from its table).
    const hid_t creation = H5Pcreate(H5P_FILE_CREATE);
    if (creation >= 0) {
        H5Pset_sym_k(creation, 0, kSymbolNodeHalf);
        H5Pset_local_heap_size_hint(creation, kRootNames);
    }
    runFile->fileId = H5Fcreate(QFile::encodeName(filePath).constData(), H5F_ACC_TRUNC,
                                creation >= 0 ? creation : H5P_DEFAULT, H5P_DEFAULT);
    if (creation >= 0)
        H5Pclose(creation);
    if (runFile->fileId < 0) {
        const int error = errno;
        // The library may have made the file before it failed to write it.
        QFile::remove(filePath);
        refuseRun(creationFailure(error));
        return;
    }
    recordingStoppedAt = 0;
    qDebug().noquote() << "Run file" << filePath << "created; space kept free ahead of it:" << spaceReserve()
                       << "bytes";
    fileWorker.beginFile(runFile->fileId, spaceReserve());
    if (!fileWorker.checkSpace()) {
        const QString why = fileWorker.stateReason();
        quitClean();
        QFile::remove(filePath);
        refuseRun(tr("not enough space for a run: %1").arg(why));
        return;
    }

    const hid_t frames = H5Gcreate2(runFile->fileId, "/frames", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    for (int id = 0; id < FrameIdCount; ++id) {
        const FrameDescriptor* descriptor = theLogDescriptor.frameDescriptors.at(id);
        const FrameType* type = descriptor->frameType;
        const QByteArray name = descriptor->name.toUtf8();
        packetTables[id] = H5PTcreate(frames, name.constData(), type->compoundType,
                                      hsize_t(type->recordSize) * hsize_t(theLogDescriptor.chunkFactor), H5P_DEFAULT);
        if (packetTables[id] < 0) {
            const int error = errno;
            qDebug().noquote() << "Error creating" << descriptor->name << "dataset";
            if (frames >= 0)
                H5Gclose(frames);
            quitClean();
            QFile::remove(filePath);
            refuseRun(creationFailure(error));
            return;
        }
        const uint32_t samplingType = type->samplingType;
        const uint32_t samplingFrequency = type->samplingFrequency;
        // A table without its sampling is a run no reader can put on a time
        // axis: the run does not start on such a file.
        errno = 0;
        if (runFile->createWriteScalarAttribute(packetTables[id], QStringLiteral("samplingType"), H5T_NATIVE_UINT32,
                                                &samplingType)
                != 0
            || runFile->createWriteScalarAttribute(packetTables[id], QStringLiteral("samplingFrequency"),
                                                   H5T_NATIVE_UINT32, &samplingFrequency)
                   != 0) {
            const int error = errno;
            qDebug().noquote() << "Run file" << filePath << "does not take the sampling of" << descriptor->name;
            H5Gclose(frames);
            quitClean();
            QFile::remove(filePath);
            refuseRun(tr("the sampling of its records cannot be written into it: %1").arg(creationFailure(error)));
            return;
        }
    }
    H5Gclose(frames);
    const hid_t arrivalType = RecordArrival::createType();
    arrivalTable = H5PTcreate(runFile->fileId, RecordArrival::datasetName, arrivalType, 1024,
                              H5P_DEFAULT);
    H5Tclose(arrivalType);
    if (arrivalTable < 0)
        qDebug() << "Error creating the arrival marks of the records";
    arrivalCount = 0;
    for (int id = 0; id < FrameIdCount; ++id) {
        recordsWritten[id] = 0;
        lastArrivalUs[id] = std::numeric_limits<qint64>::min();
    }
    // Room for the names of every run field from the start: its names'
    // heap is not moved when STOP links the end's values in.
    const hid_t runInfoCreation = H5Pcreate(H5P_GROUP_CREATE);
    if (runInfoCreation >= 0)
        H5Pset_local_heap_size_hint(runInfoCreation, kRunInfoNames);
    const hid_t runInfo = H5Gcreate2(runFile->fileId, "/runInfo", H5P_DEFAULT,
                                     runInfoCreation >= 0 ? runInfoCreation : H5P_DEFAULT, H5P_DEFAULT);
    if (runInfoCreation >= 0)
        H5Pclose(runInfoCreation);
    if (runInfo >= 0)
        H5Gclose(runInfo);

    // A file that cannot take what a run starts with (its format, its time,
    // its project) takes no run: the recovery after a crash and every reader
    // rely on them.
    errno = 0;
    QString unwritten;
    const hid_t root = H5Gopen2(runFile->fileId, "/", H5P_DEFAULT);
    if (runInfo < 0 || root < 0
        || runFile->writeToDataset(root, QStringLiteral("logVersion"), QStringLiteral("zembo_1")) != 0)
        unwritten = tr("its format");
    if (root >= 0)
        H5Gclose(root);

    const qint64 seconds = now.toSecsSinceEpoch();
    for (const RunListFieldId stamp : {RunListFields::creationTimestamp, RunListFields::modificationTimestamp,
                                       RunListFields::lastAccessTimestamp}) {
        if (unwritten.isEmpty() && runFile->updateRunInfo(stamp, seconds) != 0)
            unwritten = tr("its start time");
    }
    // The project the run is recorded in, from its start on: a run whose
    // program ends before STOP is found again in its own project.
    const std::shared_ptr<const ActiveProjectValues> project = theActiveProjectSnapshot.current();
    if (unwritten.isEmpty() && project->active && project->projectId >= 0
        && runFile->updateRunInfo(RunListFields::projectId, project->projectId) != 0)
        unwritten = tr("its project");

    // What exists now is on disk before the first record arrives.
    if (unwritten.isEmpty() && H5Fflush(runFile->fileId, H5F_SCOPE_LOCAL) < 0)
        unwritten = tr("what it starts with");
    if (!unwritten.isEmpty()) {
        const int error = errno;
        qDebug().noquote() << "Run file" << filePath << "does not take" << unwritten;
        quitClean();
        QFile::remove(filePath);
        refuseRun(tr("%1 cannot be written into it: %2").arg(unwritten, creationFailure(error)));
        return;
    }
    periodicFlushTimer->start();
    batchTimer->start();
    created = true;
}

void LogWriter::runStopProcedure(QList<double>& markerTimes)
{
    stopFailure.clear();
    if (runFile->fileId < 0) {
        markerTimes.clear();
        return;
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    RunStopInputs inputs;
    {
        QMutexLocker locker(&stopInputsMutex);
        if (!stopInputsGiven)
            qDebug() << "Run stopped without the RUN tab's inputs; the run file keeps defaults";
        inputs = stopInputs;
        stopInputsGiven = false;
    }

    // The operator's choice to keep the run out of the runs table is on the
    // disk before anything else of the stop: a program ended in the middle
    // of it must not bring the run into the table at its next start.
    const bool keptOutFirst = !inputs.rowWanted && runFile->updateRunInfo(RunListFields::id, RunFile::noRowId) == 0
                              && runFile->flushToDisk() == 0;
    if (!inputs.rowWanted && !keptOutFirst)
        qDebug().noquote() << "Run file" << filePath << "does not take the mark that it has no row before its end";

    // Every record goes in before the end-of-run data; the file thread needs
    // the HDF5 lock for that, so it is not held while waiting.
    slot_writeBatches();
    fileWorker.drain();
    noticeRecordingStopped();
    if (fileWorker.state() == LogFileWorker::State::Failed) {
        // Every further write could only damage what is on disk.
        qDebug().noquote() << "Run file" << filePath << "is closed without its end-of-run information";
        stopFailure = tr("its file could not be written any more (%1)").arg(fileWorker.stateReason());
        markerTimes.clear();
        quitClean();
        return;
    }
    const qint64 end = recordingStoppedAt != 0 ? recordingStoppedAt : now;
    Hdf5Lock lock;
    // The records are whole on disk before the first end-of-run write: a
    // crash in the middle of those writes must not take what was recorded.
    QStringList failed;
    if (H5Fflush(runFile->fileId, H5F_SCOPE_LOCAL) < 0)
        failed.append(tr("the records"));
    // Written where nothing on the disk names it yet, then linked in: a kill
    // at any moment leaves the file as it was or with its end.
    if (runFile->beginStaging({"/setup", "/projectInfo", "/files", "/runInfo", "/markers"}) != 0)
        failed.append(tr("room for the end"));
    if (runFile->writeAllDynoSettings(inputs.dynoSettings) != 0)
        failed.append(tr("the dyno settings"));
    if (runFile->writeAllProjectInfo(inputs.projectInfo) != 0)
        failed.append(tr("the project's values"));

    using namespace RunListFields;
    const std::pair<RunListFieldId, QVariant> fields[] = {
        {distance, inputs.distance},
        {engineSpeedSource, inputs.engineSpeedSource},
        {engineSpeedRatio, inputs.engineSpeedRatio.toDouble()},
        {enginePowerCorrectionStandard, storedNumber(inputs.powerCorrectionStandard)},
        {enginePowerCorrectionValue, inputs.correctionFactor},
        {ambientTemperature, inputs.ambientTemperature},
        {ambientPressure, inputs.ambientPressure},
        {ambientHumidity, inputs.ambientHumidity},
        {measuredWheelPower, inputs.wheelPowerMax},
        {peakRoadSpeed, inputs.roadSpeedMax},
        {comment, inputs.comment},
        {name, inputs.name},
        {createdWithSoftwareVersion, inputs.softwareVersion},
        {type, inputs.runType},
        {deviceCode, inputs.deviceCode},
        {runLength, double(end - runStartTime()) / 1000.0},
    };
    int infoFailures = 0;
    for (const auto& [field, value] : fields)
        infoFailures += runFile->updateRunInfo(field, value) != 0 ? 1 : 0;
    if (infoFailures > 0)
        failed.append(tr("%n run value(s)", nullptr, infoFailures));
    if (runFile->writeRunSetups(inputs, miscChannelsDescriptor) != 0)
        failed.append(tr("the input set-ups"));

    // The markers come last: with them the file says that its end is whole
    // (the recovery finishes a file without them). A run kept out of the runs
    // table by the operator gets a row id that no row has.
    if (failed.isEmpty() && !inputs.rowWanted && !keptOutFirst && runFile->updateRunInfo(id, RunFile::noRowId) != 0)
        failed.append(tr("the mark that it has no row"));
    // The markers of a recording are on all channels: one empty label each.
    if (failed.isEmpty() && runFile->updateMarkers(markerTimes, QList<QString>(markerTimes.size())) != 0)
        failed.append(tr("the markers"));
    if (failed.isEmpty() && runFile->flushToDisk() != 0)
        failed.append(tr("its way to the disk"));
    if (failed.isEmpty() && runFile->commitStaging() != 0)
        failed.append(tr("the links to it"));
    runFile->dropStaging();
    // The row may name the file only once its end is on the disk.
    if (failed.isEmpty() && runFile->flushToDisk() != 0)
        failed.append(tr("its way to the disk"));
    markerTimes.clear();
    if (!failed.isEmpty()) {
        stopFailure = tr("its end could not be written into its file (%1)").arg(failed.join(QStringLiteral(", ")));
        qDebug().noquote() << "Run file" << filePath << "end of run not whole:" << stopFailure;
    }
    quitClean();
}

void LogWriter::quitClean()
{
    // Stopped only when running: the destructor may run after the run thread ended.
    if (periodicFlushTimer->isActive())
        periodicFlushTimer->stop();
    if (batchTimer->isActive())
        batchTimer->stop();
    if (runFile->fileId >= 0)
        slot_writeBatches();
    fileWorker.drain();
    Hdf5Lock lock;
    if (runFile->fileId >= 0) {
        for (int id = 0; id < FrameIdCount; ++id) {
            if (packetTables[id] < 0)
                continue;
            if (H5PTclose(packetTables[id]) != 0)
                qDebug().noquote() << "Error closing dataset" << theLogDescriptor.frameDescriptors.at(id)->name;
            packetTables[id] = -1;
        }
        if (arrivalTable >= 0)
            H5PTclose(arrivalTable);
        arrivalTable = -1;
    }
    for (Batch& batch : batches)
        batch.count = 0;
    arrivalCount = 0;
    const bool wasOpen = runFile->fileId >= 0;
    runFile->closeFile();
    if (wasOpen)
        fileWorker.endFile();
}

void LogWriter::slot_periodicFlush()
{
    if (runFile->fileId < 0)
        return;
    slot_writeBatches();
    fileWorker.queueFlush(runFile->fileId);
}

void LogWriter::slot_writeBatches()
{
    noticeRecordingStopped();
    for (int id = 0; id < FrameIdCount; ++id) {
        if (batches[id].count > 0)
            writeBatch(id);
    }
    writeArrivals();
}

qint64 LogWriter::steadyClockUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void LogWriter::markArrival(FrameId id)
{
    const uint32_t index = recordsWritten[id]++;
    const qint64 now = linkArrivalUs >= 0 ? linkArrivalUs : arrivalClockUs();
    if (lastArrivalUs[id] != std::numeric_limits<qint64>::min() && now - lastArrivalUs[id] < RecordArrival::intervalUs)
        return;
    lastArrivalUs[id] = now;
    RecordArrival& mark = arrivals[arrivalCount];
    mark.timeUs = now;
    mark.index = index;
    mark.table = uint32_t(id);
    if (++arrivalCount == arrivalCapacity)
        writeArrivals();
}

void LogWriter::writeArrivals()
{
    if (arrivalCount == 0)
        return;
    if (runFile->fileId >= 0 && arrivalTable >= 0 && fileWorker.state() == LogFileWorker::State::Writing)
        fileWorker.queueAppend(arrivalTable, reinterpret_cast<const char*>(arrivals), size_t(arrivalCount),
                               sizeof(RecordArrival));
    arrivalCount = 0;
}

void LogWriter::writeBatch(int id)
{
    Batch& batch = batches[id];
    if (runFile->fileId >= 0 && fileWorker.state() == LogFileWorker::State::Writing)
        fileWorker.queueAppend(packetTables[id], batch.data, batch.count, batch.recordSize);
    batch.count = 0;
}

void LogWriter::append(FrameId id, const void* record)
{
    if (runFile->fileId < 0)
        return;
    Batch& batch = batches[id];
    memcpy(batch.data + batch.count * batch.recordSize, record, batch.recordSize);
    if (marked[id])
        markArrival(id);
    if (++batch.count == batchCapacity)
        writeBatch(id);
}

void LogWriter::appendDirect(FrameId id, const void* records, size_t count)
{
    if (runFile->fileId < 0)
        return;
    // Records already in the batch go first: the table keeps arrival order.
    if (batches[id].count > 0)
        writeBatch(id);
    if (fileWorker.state() == LogFileWorker::State::Writing)
        fileWorker.queueAppend(packetTables[id], static_cast<const char*>(records), count, batches[id].recordSize);
}

void LogWriter::appendChannelFrame(FrameId id, double data, uint16_t sourceId, qint64 timestamp)
{
    const qint64 start = runStartTime();
    // A sample from before the run start is not part of the run; stored, it
    // would wrap to a time some 49 days later.
    if (timestamp < start)
        return;
    channelFrame_t frame;
    frame.value = data;
    frame.id = sourceId;
    frame.timestamp = uint32_t(timestamp - start);
    append(id, &frame);
}

void LogWriter::newFreqFrame(const FreqFrame& frame, unsigned char input)
{
    if (input >= 6 || runFile->fileId < 0)
        return;
    append(static_cast<FrameId>(FrameId_freq_1 + input), &frame);
}

void LogWriter::newLoadCellFrame(const loadCellFrame_t& frame)
{
    append(FrameId_loadCell, &frame);
}

void LogWriter::newLoadCellFrameV2(const loadCellFrameV2_t& frame)
{
    append(FrameId_loadCellV2, &frame);
}

void LogWriter::newAccControllerOutFrame(const speedControllerOutFrame_t& frame)
{
    append(FrameId_accController, &frame);
}

void LogWriter::newSpeedControllerOutFrame(const speedControllerOutFrame_t& frame)
{
    append(FrameId_speedController, &frame);
}

void LogWriter::newTorqueControllerOutFrame(const torqueControllerOutFrame_t& frame)
{
    append(FrameId_torqueController, &frame);
}

void LogWriter::newAINControllerOutFrame(const ainControllerOutFrame_t& frame)
{
    append(FrameId_ainController, &frame);
}

void LogWriter::newAccControllerSPFrame(const speedControllerSPFrame_t& frame)
{
    append(FrameId_accControllerSP, &frame);
}

void LogWriter::newSpeedControllerSPFrame(const speedControllerSPFrame_t& frame)
{
    append(FrameId_speedControllerSP, &frame);
}

void LogWriter::newTorqueControllerSPFrame(const torqueControllerSPFrame_t& frame)
{
    append(FrameId_torqueControllerSP, &frame);
}

void LogWriter::newAINControllerSPFrame(const ainControllerSPFrame_t& frame)
{
    append(FrameId_ainControllerSP, &frame);
}

void LogWriter::newPidDetailsFrame(const pidDetailsFrameV2_t& frame)
{
    append(FrameId_pidDetailsV2, &frame);
}

void LogWriter::newAinFrame(const ainFrame_t& frame, int index)
{
    if (index == 0 || index == 1)
        append(index == 0 ? FrameId_ain : FrameId_ain_2, &frame);
}

void LogWriter::newTcFrame(const hpAinFrame_t& frame)
{
    append(FrameId_hpAin, &frame);
}

void LogWriter::newCANFrame(const canFrame_t& frame)
{
    append(FrameId_can, &frame);
}

void LogWriter::slot_newAmbientFrame(const ambientFrame_t& frame)
{
    append(FrameId_ambient, &frame);
}

void LogWriter::slot_newAmbientMeasurement(const ambientFrame_t& frame, qint64 measuredAtMs)
{
    // The GUI thread reads the ambient sensor while the run thread sets the
    // run start: only here, after the start was set, is the time certain.
    ambientFrame_t record = frame;
    const qint64 sinceStart = measuredAtMs - runStartTime();
    record.timestamp = uint32_t(std::clamp<qint64>(sinceStart, 0, std::numeric_limits<uint32_t>::max()));
    append(FrameId_ambient, &record);
}

void LogWriter::slot_newChannelData(double data, qint64 timestamp)
{
    const auto* channel = qobject_cast<const RunChannel*>(sender());
    appendChannelFrame(FrameId_channel, data, channel ? channel->runFileId() : 0, timestamp);
}

void LogWriter::slot_newAudioBuffer_1(const AudioBlock& block)
{
    appendDirect(FrameId_audio_1, block.samples, AudioBlock::sampleCount);
}

void LogWriter::slot_newAudioBuffer_2(const AudioBlock& block)
{
    appendDirect(FrameId_audio_2, block.samples, AudioBlock::sampleCount);
}

void LogWriter::slot_newSerialInputDeviceData(double data, uint16_t id, qint64 timestamp)
{
    if (timestamp > runStartTime())
        appendChannelFrame(FrameId_serialInputChannel, data, id, timestamp);
}

void LogWriter::slot_newModbusData(double data, uint16_t id, qint64 timestamp)
{
    if (timestamp > runStartTime())
        appendChannelFrame(FrameId_modbus, data, id, timestamp);
}

void LogWriter::slot_newUDSInputData(double data, uint16_t id, qint64 timestamp)
{
    if (timestamp > runStartTime())
        appendChannelFrame(FrameId_udsInputChannel, data, id, timestamp);
}
