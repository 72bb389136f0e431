// The recalculation pipeline: sequence, memory estimate, time grid, group
// creation, resampling into groups, the group filter and the derivative.
#include "RunData.h"

#include "ChannelSetup.h"
#include "Channels.h"
#include "FreqInputMode.h"
#include "FunctionsModel.h"
#include "IIR4.h"
#include "InputChannelsModel.h"
#include "PoolJobs.h"
#include "RecordedChannelModel.h"
#include "RollerSpeedSource.h"
#include "Resampler.h"
#include "SampleList.h"
#include "SpeedDerivative.h"
#include "RunChannel.h"
#include "RunAnalysisOptions.h"
#include "RunFile.h"
#include "RunFileReadNotice.h"
#include "ValueFingerprint.h"
#include "VectorChannel.h"
#include "lib/MemoryInfo.h"
#include "lib/Tools.h"
#include "lib/Units.h"
#include "FrameDescriptor.h"
#include "FrameType.h"
#include "LogDescriptor.h"
#include "FrameRecords.h"

#include <QDataStream>
#include <QDebug>
#include <QPointF>
#include <QSet>
#include <QMultiHash>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace {

// The element the vectors store their samples in.
using VectorSample = std::remove_cv_t<
    std::remove_reference_t<decltype(std::declval<const VectorChannel&>().rawSamples())>>::value_type;


// Whether two lists of equal length hold the same bits. Most lists found
// alike are, and all of them is read to be sure: in pieces, on the pool too.
bool sameSampleBits(const double* a, const double* b, qsizetype n)
{
    std::atomic<bool> differ{false};
    PoolJobs::inPieces(n, [&](qsizetype from, qsizetype to) {
        if (!differ.load(std::memory_order_relaxed)
            && std::memcmp(a + from, b + from, size_t(to - from) * sizeof(double)) != 0)
            differ.store(true, std::memory_order_relaxed);
    });
    return !differ.load();
}

// Tells most unequal sample lists apart without reading them whole: the
// length and a few dozen samples spread over the list, bit for bit.
quint64 samplesFingerprint(const QList<double>& samples)
{
    constexpr qsizetype probes = 33;
    const qsizetype n = samples.size();
    quint64 h = quint64(n) * 0x9E3779B97F4A7C15ull;
    for (qsizetype p = 0; p < probes && n > 0; ++p) {
        quint64 bits = 0;
        std::memcpy(&bits, samples.constData() + (n - 1) * p / (probes - 1), sizeof bits);
        h = (h ^ bits) * 0x100000001B3ull;
        h ^= h >> 29;
    }
    return h;
}

// Names a record type for the generic lambdas that read a table's fields.
template<class Record> struct RecordType
{
    using type = Record;
};

using ValueFingerprint::bitsOf;
using ValueFingerprint::mixed;

// One stored field of a table as a step reads it, in record order: fields of
// equal values (the same constant, the same table read twice) give equal lists
// on the grid, which the calculation shares. The record count and rate go in,
// as they set where the list has data.
template<class Record, class Read>
quint64 fieldFingerprint(const Record* records, qsizetype count, uint32_t rate, Read read)
{
    return ValueFingerprint::ofList(mixed(quint64(count), rate), count,
                                    [records, read](qsizetype j) { return read(records[j]); });
}

} // namespace

void RunData::queueRecalculation()
{
    recalculationTimer->start(300);
}

int RunData::slot_recalculate()
{
    return calculateAll(false);
}

void RunData::slot_queuedRecalculation()
{
    const int result = calculateAll(false);
    if (result == 0 || result == calculationQueued || result == calculationFreed)
        return;
    const StepOutcome outcome = takeRefusal();
    if (outcome.isError())
        RunFileReadNotice::add(outcome.text);
}

int RunData::refuseUnreadableFile()
{
    refusal = RunFileReadNotice::text(fileName, fileReplaced ? RunFileReadNotice::Reason::replaced
                                                             : RunFileReadNotice::Reason::unreadable);
    qDebug().noquote() << "Run calculation failed:" << refusal;
    return -1;
}

QString RunData::calculationFailedHead(const QString& fileName)
{
    return tr("The run %1 cannot be calculated:").arg(fileName);
}

void RunData::noteCalculationFailure(const QString& why)
{
    if (!refusal.isEmpty())
        return;
    refusal = calculationFailedHead(fileName) + QLatin1Char('\n') + why;
    qDebug().noquote() << "Run calculation failed:" << refusal;
}

void RunData::failCalculation(const QString& why)
{
    // No job may still write the vectors once the caller has them.
    waitFreqFrames();
    emit signal_progress(1);
    noteCalculationFailure(why.isEmpty() ? tr("Invalid run data in file. Details in") + QStringLiteral(" .zembo/log/")
                                         : why);
}

int RunData::calculateAll(LossModelFit fit)
{
    if (calculating) {
        // Reached from a box or dialog of the running calculation (its event
        // loop runs the 300 ms timer): deleting the vectors in use now would
        // pull them from under it. Once it ends, the request is served; the
        // caller must not take the vectors as calculated, nor free them.
        recalculationPending = true;
        return calculationQueued;
    }
    calculating = true;
    refusal.clear();
    const int result = calculateAllSteps(fit);
    // A start made while loading that this calculation did not reach goes.
    earlyFreqInputs.reset();
    noteProjectFieldsRead.store(false);
    settleSettings(result == 0);
    // A calculation that failed before the frequency inputs were collected
    // leaves no job writing into its vectors.
    waitFreqFrames();
    pendingFreqInputs.reset();
    calculating = false;
    // The vectors hold what the records are needed for; the next calculation
    // reads them again from the file.
    frames.release(FrameVectors::allTables);
    if (freeAfterCalculation) {
        // Freed meanwhile: what was asked last holds, and nothing is left to recalculate.
        freeAfterCalculation = false;
        recalculationPending = false;
        freeMemory();
        return calculationFreed;
    }
    if (recalculationPending) {
        recalculationPending = false;
        recalculationTimer->start(0);
    }
    return result;
}

int RunData::calculateAllSteps(LossModelFit fit)
{
    // What the run shows stays until the new calculation has what it needs:
    // the memory, then the records read again from the file. A run that
    // cannot have them keeps its vectors, and the operator is told once for
    // every run that failed alike.
    emit signal_progress(0);
    const double length = getRunInfoValue(RunListFields::runLength, 0.0).toDouble();
    if (!std::isfinite(length) || length < 0) {
        qDebug() << "invalid run length in log file" << length;
        clearVectorChannels();
        failCalculation();
        return -1;
    }
    if (fit != LossModelFit::always && keepsRecordSteps())
        return calculateFromKeptRecordSteps(fit);
    if (estimateRequiredMemory(false) == -1) {
        emit signal_progress(1);
        return -2;
    }
    if (!restoreFrames()) {
        emit signal_progress(1);
        return refuseUnreadableFile();
    }
    // Which project fields the record steps read is known once they ran.
    RecordStepInputs inputs = recordStepInputs(~quint64(0));
    projectFieldsRead.store(0);
    noteProjectFieldsRead.store(true);
    clearVectorChannels();
    recordStepGroups.clear();
    timeGaps.clear();
    unknownAroundLosses.clear();
    peaksBesideUnknown.clear();
    emit signal_progress(0.05f);
    if (createMainTimeVector() == -1) {
        failCalculation();
        return -1;
    }
    emit signal_progress(0.1f);
    startFreqFrames();
    createVPChannels();
    emit signal_progress(0.12f);
    processLegacyObdFrames();
    emit signal_progress(0.15f);
    processCanFrames();
    emit signal_progress(0.2f);
    processInputChannelFrames();
    emit signal_progress(0.25f);
    processSerialDeviceFrames();
    emit signal_progress(0.3f);
    processModbusFrames();
    emit signal_progress(0.35f);
    processUdsFrames();
    emit signal_progress(0.4f);
    processMiscChannelFrames();
    emit signal_progress(0.45f);
    if (processAmbientFrames() == -1) {
        failCalculation();
        return -1;
    }
    shareEqualSamples();
    emit signal_progress(0.5f);
    // Each table goes once its step has put it on the grid: the lists of
    // the steps after it, the engine input's pulses among them, take its
    // memory where they would fault in pages new to the process.
    const auto releaseTables = [this](RecordStep step) { frames.release(tablesOf(step)); };
    processHpAinFrames();
    releaseTables(RecordStep::hpAin);
    emit signal_progress(0.55f);
    processAINFrames();
    releaseTables(RecordStep::ain);
    shareEqualSamples();
    emit signal_progress(0.6f);
    if (processLoadCellFrames() == -1) {
        failCalculation();
        return -1;
    }
    releaseTables(RecordStep::loadCell);
    shareEqualSamples();
    emit signal_progress(0.65f);
    processControllerFrames();
    processControllerDetailsFrames();
    releaseTables(RecordStep::controller);
    shareEqualSamples();
    emit signal_progress(0.7f);
    const int freqResult = processFreqFrames();
    noteProjectFieldsRead.store(false);
    if (freqResult == -1) {
        failCalculation();
        return -1;
    }
    inputs.projectFields = projectFieldsRead.load();
    for (int field = 0; field < inputs.project.size(); ++field) {
        if (field >= 64 || !(inputs.projectFields & (quint64(1) << field)))
            inputs.project[field] = QVariant();
    }
    recordStepLists = distinctLists();
    // Every job of the steps so far has ended: the lists that repeat one
    // another go back, and so do the records but the sound's, before the
    // roller and dyno steps make their lists.
    shareEqualSamples();
    frames.release(FrameVectors::allTables
                   & ~(FrameVectors::table(FrameId_audio_1) | FrameVectors::table(FrameId_audio_2)));
    const QList<int> made = vectorChannels.keys();
    recordStepGroups = QSet<int>(made.cbegin(), made.cend());
    for (ChannelId ambient : ambientGroups)
        recordStepGroups.remove(int(ambient));
    const int result = calculateLaterSteps(fit, true);
    if (result == 0)
        recordStepsUsed = inputs;
    return result;
}

int RunData::calculateFromKeptRecordSteps(LossModelFit fit)
{
    // Nothing the record steps read has changed since they made their
    // vectors: those stay, and only the ambient records are read again (the
    // correction standard may be another). The sound's vectors stay too:
    // they follow the engine speed, which no correction changes.
    const uint32_t ambient = FrameVectors::table(FrameId_ambient);
    if (estimateRequiredMemory(true) == -1) {
        emit signal_progress(1);
        return -2;
    }
    if (!restoreFrames(ambient)) {
        emit signal_progress(1);
        return refuseUnreadableFile();
    }
    calculated = false;
    // As after a whole calculation, the pulses decoded for a reader go, to
    // be decoded again when read.
    rawFrequencySamples.letGoOfDecoded();
    for (const QMetaObject::Connection& connection : std::as_const(calculationConnections))
        disconnect(connection);
    calculationConnections.clear();
    for (auto it = vectorChannels.begin(); it != vectorChannels.end();) {
        if (recordStepGroups.contains(it.key())) {
            ++it;
            continue;
        }
        qDeleteAll(it.value());
        it = vectorChannels.erase(it);
    }
    emit signal_progress(0.45f);
    if (processAmbientFrames() == -1) {
        failCalculation();
        return -1;
    }
    frames.release(ambient);
    shareEqualSamples();
    emit signal_progress(0.7f);
    return calculateLaterSteps(fit, false);
}

int RunData::calculateLaterSteps(LossModelFit fit, bool withSound)
{
    emit signal_progress(0.75f);
    calculateRollerData();
    emit signal_progress(0.8f);
    if (calculateDynoData(fit) == -1) {
        failCalculation();
        return -1;
    }
    emit signal_progress(0.85f);
    if (withSound)
        processAudioFrames();
    emit signal_progress(0.9f);
    calculateFunctions();
    laterStepLists = distinctLists();
    shareEqualSamples();
    emit signal_progress(0.95f);
    if (RunAnalysisOptions::current().developerMode())
        checkVectorSizes();
    slot_updateRunInfoStats();
    holdDerivedChannelsCompact();
    emit signal_progress(1);
    emit signal_vectorsChanged();
    calculated = true;
    return 0;
}

bool RunData::RecordStepInputs::operator==(const RecordStepInputs& other) const
{
    return rate == other.rate && length == other.length && created == other.created && settings == other.settings
        && projectFields == other.projectFields && project == other.project && models == other.models && arrivals.size() == other.arrivals.size()
        && std::memcmp(arrivals.constData(), other.arrivals.constData(),
                       size_t(arrivals.size()) * sizeof(RecordArrival))
        == 0;
}

RunData::RecordStepInputs RunData::recordStepInputs(quint64 projectFields) const
{
    RecordStepInputs inputs;
    inputs.projectFields = projectFields;
    inputs.rate = analysisSamplingFrequency();
    inputs.length = getRunInfoValue(RunListFields::runLength, QVariant());
    inputs.created = getRunInfoValue(RunListFields::creationTimestamp, QVariant());
    inputs.settings = settingValues;
    inputs.project = projectInfo;
    for (int field = 0; field < inputs.project.size(); ++field) {
        if (field >= 64 || !(projectFields & (quint64(1) << field)))
            inputs.project[field] = QVariant();
    }
    inputs.models = modelSetupTexts;
    inputs.models.insert(QStringLiteral("miscChannelsDescriptor"), miscChannelsText);
    inputs.arrivals = recordArrivals;
    return inputs;
}

bool RunData::keepsRecordSteps() const
{
    // Records filled in by hand are not the file's: the steps read them anew.
    return calculated && mainTimeChannel && !recordStepGroups.isEmpty() && frames.heldBytes() == 0
        && recordStepInputs(recordStepsUsed.projectFields) == recordStepsUsed;
}

int RunData::estimateRequiredMemory(bool keptRecordSteps)
{
    // The run lets go of what it holds before the calculation makes its own
    // vectors, but only once its records are read again: those come on top
    // of what it holds.
    const quint64 held = heldMiB();
    const quint64 reread = frames.releasedBytes(FrameVectors::allTables) / 1048576;
    const quint64 required = keptRecordSteps ? requiredMemoryMiB(true)
                                             : std::max(requiredMemoryMiB(false), held + reread);
    const quint64 free = MemoryInfo::availableMiB();
    const quint64 available = free > ULLONG_MAX - held ? ULLONG_MAX : free + held;
    if (required > available) {
        noteCalculationFailure(tr("Not enough RAM memory to process the run file.\nFree some memory or reduce "
                                  "analyze sample frequency in SETTINGS / Misc.\n")
                               + tr("Required memory: ") + QString::number(required) + QStringLiteral(" MiB\n")
                               + tr("Available memory: ") + QString::number(available) + QStringLiteral(" MiB"));
        return -1;
    }
    return 0;
}

quint64 RunData::requiredMemoryMiB(bool keptRecordSteps) const
{
    constexpr quint64 baseMiB = 16;
    // In 64 bits: a long or corrupt run length must not wrap into a small
    // estimate that lets the allocation run into the board's limits. A grid
    // longer than the pipeline can index is refused here too.
    const int rate = analysisSamplingFrequency();
    const double length = getRunInfoValue(RunListFields::runLength, 0.0).toDouble();
    const double samples = std::trunc(double(rate) * length);
    if (!(samples <= double(INT_MAX / 2)))
        return samples >= 1.0 || std::isnan(samples) ? ULLONG_MAX : baseMiB;
    const long double listBytes = static_cast<long double>(std::max(samples, 0.0)) * sizeof(VectorSample);
    const auto toMiB = [](long double bytes) {
        bytes /= 1048576.0L;
        return bytes >= static_cast<long double>(ULLONG_MAX - baseMiB) ? ULLONG_MAX : quint64(bytes) + baseMiB;
    };
    const uint32_t sound = FrameVectors::table(FrameId_audio_1) | FrameVectors::table(FrameId_audio_2);
    const long double soundRecords = static_cast<long double>(frames.releasedBytes(sound));

    if (keptRecordSteps) {
        // At first the run holds what it holds; then the decoded pulses and
        // the vectors of the steps made again go, and those steps make their
        // lists beside the kept ones, as many as the last calculation held
        // at the top of its later steps, with the ambient records.
        const long double held = static_cast<long double>(heldMiB()) * 1048576.0L;
        long double later = static_cast<long double>(frames.heldBytes()) + soundRecords
            + static_cast<long double>(frames.releasedBytes(FrameVectors::table(FrameId_ambient)));
        if (laterStepLists > 0.0) {
            later += static_cast<long double>(laterStepLists) * listBytes;
        } else {
            // Not measured: every vector of the steps made again its own list.
            quint64 remade = std::size(ambientGroups);
            for (auto it = vectorChannels.cbegin(); it != vectorChannels.cend(); ++it) {
                if (!recordStepGroups.contains(it.key()))
                    remade += quint64(it.value().size());
            }
            later += static_cast<long double>(remade) * listBytes;
        }
        return toMiB(std::max(held, later));
    }

    // Before the first calculation, what the records and settings make;
    // after it, the distinct lists it held at the top of each phase. Lists
    // only grow through the record steps: none of their ends holds more than
    // the last (the counted figures are too many for tables let go, whose
    // fields count as lists of their own).
    const ListCount counted = listsBeforeCalculation();
    double recordLists = recordStepLists;
    double laterLists = laterStepLists;
    if (!(recordLists > 0.0)) {
        recordLists = counted.recordSteps;
        laterLists = counted.laterSteps;
    }

    // The record steps hold the pulses decoded for the frequency inputs and
    // the records (in memory now or read again from the file) still to be
    // put onto the grid. Each table goes once its step has ended, while the
    // lists on the grid grow: the top is the end of a step, with the lists
    // made so far and what that step held beside them, or the frequency
    // step's end, with all of the phase's lists.
    // The later steps hold the sound's records, their lists beside those the
    // record steps kept, and the pulses still: a job lets go of them on its
    // own thread, whose heap keeps that memory for its next job.
    const long double pulses = static_cast<long double>(decodedPulseBytes());
    uint32_t tables = FrameVectors::allTables;
    long double recordTop = 0.0L;
    for (int k = 0; k < recordStepCount; ++k) {
        const RecordStep step = static_cast<RecordStep>(k);
        const double lists = std::min(counted.atStepEnd[size_t(k)], recordLists);
        recordTop = std::max(recordTop, static_cast<long double>(frames.bytes(tables))
                                            + static_cast<long double>(recordStepWorkingBytes(step))
                                            + static_cast<long double>(lists) * listBytes);
        tables &= ~tablesOf(step);
    }
    recordTop = std::max(recordTop, static_cast<long double>(frames.bytes(tables))
                                        + static_cast<long double>(recordLists) * listBytes);
    const long double recordPhase = pulses + recordTop;
    const long double laterPhase = soundRecords + pulses + static_cast<long double>(laterLists) * listBytes;
    return toMiB(std::max(recordPhase, laterPhase));
}

RunData::ListCount RunData::listsBeforeCalculation() const
{
    // The time grid and the clock time; the ambient step's four lists.
    double lists = 2 + std::size(ambientGroups);
    // The per-run input families: a list per channel that has records.
    if (frames.recordCount(FrameId_channel) > 0) {
        lists += double(inputChannelsModel ? inputChannelsModel->rowCount() : 0)
            + double(miscChannelsText.count(QLatin1Char(',')));
    }
    if (serialInputDevicesModel && frames.recordCount(FrameId_serialInputChannel) > 0)
        lists += double(serialInputDevicesModel->channelCount());
    if (modbusInterfaceModel && frames.recordCount(FrameId_modbus) > 0)
        lists += double(modbusInterfaceModel->channelCount());
    if (udsChannelModel && frames.recordCount(FrameId_udsInputChannel) > 0)
        lists += double(udsChannelModel->channelCount());
    lists += double(legacyObdChannelCount());
    if (canInputsModel && frames.recordCount(FrameId_can) > 0)
        lists += double(canInputsModel->channelCount());
    RecordStepKeys keys;
    recordStepListKeys(keys);

    // The frequency inputs' frequency, speed and acceleration, one each per
    // input, all held when the step ends; then an input without words shares
    // its lists of no value with every other such input.
    const int inputs = std::clamp(hwInfo.mcuFreqSlots, 0, 6);
    const int digital = std::clamp(hwInfo.freqInputs, 0, 5);
    constexpr int listsPerInput = 3;
    int withWords = 0;
    int withVectors = 0;
    for (int input = 0; input < inputs; ++input) {
        const bool engine = input == int(McuFreqInput::EngineSpeed);
        if (!engine && (input < int(McuFreqInput::EngineSpeed) ? input : input - 1) >= digital)
            continue;
        ++withVectors;
        if (frames.recordCount(static_cast<FrameId>(FrameId_freq_1 + input)) >= 2)
            ++withWords;
    }
    ListCount count;
    // The inputs' jobs start early and may have made their lists before any
    // other step ends.
    double made = lists + double(listsPerInput * (digital + 1));
    for (int k = 0; k < recordStepCount; ++k) {
        made += double(keys[size_t(k)].size());
        count.atStepEnd[size_t(k)] = made;
    }
    count.recordSteps = made;
    for (const QSet<quint64>& step : keys)
        lists += double(step.size());
    const double kept = lists + double(listsPerInput * withWords) + (withWords < withVectors ? 1.0 : 0.0);
    // Each roller's road speed, power, inertial torque and internal loss (its
    // rotational speed and acceleration are its input's lists); the dyno
    // step's power, torque and engine lists; one per function.
    constexpr int listsPerRoller = 4;
    constexpr int dynoLists = 21;
    count.laterSteps = kept + double(listsPerRoller * std::max(0, hwInfo.rollers) + dynoLists)
        + double(functionsModel ? functionsModel->rowCount() : 0);
    return count;
}

void RunData::recordStepListKeys(RecordStepKeys& keys) const
{
    // The settings a step converts a field with: equal fields converted
    // alike give equal lists.
    const auto settingsOf = [this](std::initializer_list<DynoSettingId> ids, int index) {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        for (DynoSettingId id : ids)
            stream << getSettingValue(id, index, QVariant());
        return quint64(qHash(bytes));
    };
    // A table let go cannot be looked into: each of its fields counts as a list of its own.
    quint64 unread = 0;
    // `column` names the field within its record. The records read from the
    // file are the same until the table is read again or let go: their
    // fingerprints are taken once (at the load, not again at the
    // calculation's check); records filled in by hand are read each time.
    const auto field = [this, &unread](FrameId table, int column, auto read, auto recordType) -> quint64 {
        using Record = typename decltype(recordType)::type;
        if (frames.released(FrameVectors::table(table)))
            return mixed(quint64(table) << 32, ++unread);
        const auto take = [&] {
            return fieldFingerprint(frames.records<Record>(table), frames.count<Record>(table),
                                    frameSamplingFrequency[table], read);
        };
        if (!frames.isStored(table))
            return take();
        if (fieldFingerprintsGeneration != frames.generation()) {
            fieldFingerprints.clear();
            fieldFingerprintsGeneration = frames.generation();
        }
        const quint64 key = (quint64(table) << 32) | (quint64(frameSamplingFrequency[table]) << 8) | quint64(column);
        auto it = fieldFingerprints.constFind(key);
        if (it == fieldFingerprints.cend())
            it = fieldFingerprints.insert(key, take());
        return it.value();
    };
    const auto hasRecords = [this](FrameId table) { return frames.recordCount(table) > 0; };
    enum class Step : quint64 { hpAin = 1, ainVoltage, ainValue, loadCell, brakes, controller, pid };
    const auto tagged = [](Step step, quint64 key) { return mixed(quint64(step), key); };
    const auto add = [&keys, &tagged](Step step, quint64 key) {
        RecordStep made = RecordStep::controller;
        switch (step) {
        case Step::hpAin: made = RecordStep::hpAin; break;
        case Step::ainVoltage:
        case Step::ainValue: made = RecordStep::ain; break;
        case Step::loadCell:
        case Step::brakes: made = RecordStep::loadCell; break;
        case Step::controller:
        case Step::pid: made = RecordStep::controller; break;
        }
        keys[size_t(made)].insert(tagged(step, key));
    };

    if (hasRecords(FrameId_hpAin)) {
        for (int input = 0; input < std::min(hwInfo.hpAnalogInputs, 8); ++input) {
            const quint64 values = field(FrameId_hpAin, input, [input](const hpAinFrame_t& r) { return r.data[input]; },
                                         RecordType<hpAinFrame_t>());
            add(Step::hpAin, mixed(values, settingsOf({DynoSettingId_hpAinCalibration, DynoSettingId_hpAinMode,
                                                       DynoSettingId_hpAinCharacteristic, DynoSettingId_hpAinFilter},
                                                      input)));
        }
    }

    if (hasRecords(FrameId_ain)) {
        for (int input = 0; input < std::min(hwInfo.analogInputs, 12); ++input) {
            const FrameId table = input < 6 ? FrameId_ain : FrameId_ain_2;
            const int column = input % 6;
            const quint64 voltage = tagged(
                Step::ainVoltage,
                mixed(field(table, column, [column](const ainFrame_t& r) { return r.data[column]; },
                            RecordType<ainFrame_t>()),
                      settingsOf({DynoSettingId_ainCalibration, DynoSettingId_ainFilter}, input)));
            keys[size_t(RecordStep::ain)].insert(voltage);
            // Without a characteristic, or with one of points that read the
            // voltage as it is, the value is the voltage, bit for bit.
            const QList<QPointF> curve =
                getSettingValue(DynoSettingId_ainCharacteristic, input, QVariant()).value<QList<QPointF>>();
            const bool converts = std::any_of(curve.cbegin(), curve.cend(),
                                              [](const QPointF& point) { return point.x() != point.y(); });
            if (converts || getSettingValue(DynoSettingId_ainRatiometric, input, false).toBool()) {
                add(Step::ainValue,
                    mixed(voltage, settingsOf({DynoSettingId_ainCharacteristic, DynoSettingId_ainRatiometric}, input)));
            }
        }
    }

    const bool v2 = frames.recordCount(FrameId_loadCellV2) > 0;
    if (v2 || hasRecords(FrameId_loadCell)) {
        const FrameId table = v2 ? FrameId_loadCellV2 : FrameId_loadCell;
        QMap<int, QList<quint64>> cellsOfRoller;
        for (int cell = 0; cell < std::min(hwInfo.loadCells, 4); ++cell) {
            const double a = getSettingValueDouble(DynoSettingId_loadCellA, cell, 0.0);
            // A cell of no gain reads its offset whatever its records hold.
            quint64 key = mixed(bitsOf(getSettingValueDouble(DynoSettingId_loadCellB, cell, 0.0)),
                                bitsOf(getSettingValueDouble(DynoSettingId_loadCellFilter, cell, 0.0)));
            const bool constant = a == 0.0;
            if (!constant) {
                const quint64 values =
                    v2 ? field(table, cell, [cell](const loadCellFrameV2_t& r) { return r.data[cell]; },
                               RecordType<loadCellFrameV2_t>())
                       : field(table, cell, [cell](const loadCellFrame_t& r) { return r.data[cell]; },
                               RecordType<loadCellFrame_t>());
                key = mixed(mixed(key, values), bitsOf(a));
            }
            add(Step::loadCell, key);
            const int roller = getSettingValue(DynoSettingId_loadCellRoller, cell, cell / 2 + 1).toInt() - 1;
            if (!constant && roller >= 0 && roller < hwInfo.rollers)
                cellsOfRoller[roller].append(
                    mixed(key, quint64(getSettingValue(DynoSettingId_loadCellDirection, cell, 0).toInt())));
        }
        // A roller's brake torque sums its cells; one that no varying cell
        // reaches is alike with every other such roller.
        for (auto it = cellsOfRoller.cbegin(); it != cellsOfRoller.cend(); ++it) {
            quint64 key = 0;
            for (quint64 cell : it.value())
                key = mixed(key, cell);
            add(Step::brakes, key);
        }
        if (cellsOfRoller.size() < hwInfo.rollers)
            add(Step::brakes, 0);
    }

    // Controllers: each channel's output or set point, divided by the table's scale.
    const auto controllerTable = [&](FrameId table, auto recordType, int channels, double divisor) {
        using Record = typename decltype(recordType)::type;
        if (!hasRecords(table))
            return;
        constexpr int width = int(sizeof(Record::data) / sizeof(Record::data[0]));
        for (int c = 0; c < channels && c < width; ++c) {
            const quint64 values =
                field(table, c, [c](const Record& r) { return r.data[c]; }, RecordType<Record>());
            add(Step::controller, mixed(values, bitsOf(divisor)));
        }
    };
    constexpr double outputScale = 255.0;
    controllerTable(FrameId_accController, RecordType<speedControllerOutFrame_t>(), hwInfo.rollers,
                    outputScale);
    controllerTable(FrameId_speedController, RecordType<speedControllerOutFrame_t>(), hwInfo.rollers,
                    outputScale);
    controllerTable(FrameId_torqueController, RecordType<torqueControllerOutFrame_t>(), hwInfo.loadCells,
                    outputScale);
    controllerTable(FrameId_ainController, RecordType<ainControllerOutFrame_t>(),
                    hwInfo.analogInputControllers, outputScale);
    controllerTable(FrameId_accControllerSP, RecordType<speedControllerSPFrame_t>(), hwInfo.rollers, 1.0);
    controllerTable(FrameId_speedControllerSP, RecordType<speedControllerSPFrame_t>(), hwInfo.rollers, 1.0);
    controllerTable(FrameId_torqueControllerSP, RecordType<torqueControllerSPFrame_t>(), hwInfo.loadCells,
                    1.0);
    controllerTable(FrameId_ainControllerSP, RecordType<ainControllerSPFrame_t>(),
                    hwInfo.analogInputControllers, 1.0);

    // PID details: the error as stored, the terms scaled alike.
    const auto pidFields = [&](FrameId table, auto recordType) {
        using Record = typename decltype(recordType)::type;
        const RecordType<Record> type;
        add(Step::pid, mixed(1, field(table, 0, [](const Record& r) { return r.e; }, type)));
        add(Step::pid, field(table, 1, [](const Record& r) { return r.ff; }, type));
        add(Step::pid, field(table, 2, [](const Record& r) { return r.p; }, type));
        add(Step::pid, field(table, 3, [](const Record& r) { return r.i; }, type));
        add(Step::pid, field(table, 4, [](const Record& r) { return r.dd; }, type));
        add(Step::pid, field(table, 5, [](const Record& r) { return r.out; }, type));
        if constexpr (std::is_same_v<Record, pidDetailsFrameV2_t>) {
            add(Step::pid, field(table, 6, [](const Record& r) { return r.dSlow; }, type));
            add(Step::pid, field(table, 7, [](const Record& r) { return r.dFast; }, type));
        } else {
            add(Step::pid, field(table, 8, [](const Record& r) { return r.d; }, type));
        }
    };
    if (hasRecords(FrameId_pidDetails))
        pidFields(FrameId_pidDetails, RecordType<pidDetailsFrame_legacy_t>());
    else if (hasRecords(FrameId_pidDetailsV2))
        pidFields(FrameId_pidDetailsV2, RecordType<pidDetailsFrameV2_t>());
}

quint64 RunData::decodedPulseBytes() const
{
    // A time and a value list for each pulse decoded during the calculation
    // by an input in sampling mode (one per word); a value list alone for
    // the engine input's rolling average in capture mode, whose times are
    // made again as they are read. The other inputs go onto the grid
    // straight from their words and are decoded only when read.
    quint64 edges = 0;
    quint64 averaged = 0;
    for (int input = 0; input < hwInfo.mcuFreqSlots && input < 6; ++input) {
        const FrameId table = static_cast<FrameId>(FrameId_freq_1 + input);
        if (freqInputModeFromStored(getSettingValue(DynoSettingId_freqInputMode, input, 0).toInt())
            == FreqInputMode::pulseCount) {
            edges += quint64(frames.recordCount(table));
            continue;
        }
        if (input != int(McuFreqInput::EngineSpeed))
            continue;
        // Words let go were counted while they were held: the file is not
        // read for an estimate.
        // Counted once for the records read from the file, as their fingerprints.
        const bool counted = frames.isStored(table) && engineInputPulsesGeneration == frames.generation();
        if (!frames.released(FrameVectors::table(table)) && !counted) {
            const qsizetype n = frames.count<uint32_t>(table);
            const uint32_t* words = frames.records<uint32_t>(table);
            quint64 pulses = 0;
            for (qsizetype i = 1; i < n; ++i)
                pulses += (words[i] & 0x80000000u) ? ((words[i] >> 16) & 0x7FFFu) : 1;
            engineInputPulses = pulses;
            engineInputPulsesGeneration = frames.isStored(table) ? frames.generation() : ~quint64(0);
        }
        averaged += engineInputPulses;
    }
    return (edges * 2 + averaged) * sizeof(double);
}

uint32_t RunData::tablesOf(RecordStep step)
{
    const auto of = [](std::initializer_list<FrameId> ids) {
        uint32_t tables = 0;
        for (FrameId id : ids)
            tables |= FrameVectors::table(id);
        return tables;
    };
    switch (step) {
    case RecordStep::early:
        return 0;
    case RecordStep::hpAin:
        return of({FrameId_hpAin});
    case RecordStep::ain:
        return of({FrameId_ain, FrameId_ain_2});
    case RecordStep::loadCell:
        return of({FrameId_loadCell, FrameId_loadCellV2});
    case RecordStep::controller:
        return of({FrameId_accController, FrameId_speedController, FrameId_torqueController, FrameId_ainController,
                   FrameId_accControllerSP, FrameId_speedControllerSP, FrameId_torqueControllerSP,
                   FrameId_ainControllerSP, FrameId_pidDetails, FrameId_pidDetailsV2});
    }
    return 0;
}

quint64 RunData::recordStepWorkingBytes(RecordStep step) const
{
    // A step turns each stored value of its records into a double and keeps
    // a time list beside them. The frequency inputs and the sound are
    // counted apart.
    const auto tableBytes = [this](FrameId id) -> quint64 {
        const FrameDescriptor* descriptor = theLogDescriptor.frameDescriptors.value(id, nullptr);
        if (!descriptor || !descriptor->frameType)
            return 0;
        const FrameType* type = descriptor->frameType;
        const quint64 values = type->elementCount > 0 ? type->elementCount : type->recordSize / sizeof(float);
        return quint64(frames.recordCount(id)) * (values + 1) * sizeof(double);
    };
    if (step == RecordStep::ain) {
        // The analog step's time list, and two columns for each of its
        // jobs that run at once (the pool's and the waiting thread's).
        const int inputs = std::clamp(hwInfo.analogInputs, 0, 12);
        const quint64 jobs = quint64(std::min((inputs + 1) / 2, PoolJobs::workerCount() + 1));
        return quint64(frames.recordCount(FrameId_ain)) * (1 + 2 * jobs) * sizeof(double);
    }
    uint32_t tables = tablesOf(step);
    if (step == RecordStep::early) {
        // The early steps read every table no later step reads.
        tables = FrameVectors::allTables & ~(FrameVectors::table(FrameId_audio_1) | FrameVectors::table(FrameId_audio_2));
        for (int id = FrameId_freq_1; id <= FrameId_freq_6; ++id)
            tables &= ~FrameVectors::table(static_cast<FrameId>(id));
        for (int k = int(RecordStep::hpAin); k < recordStepCount; ++k)
            tables &= ~tablesOf(static_cast<RecordStep>(k));
    }
    quint64 largest = 0;
    for (int id = 0; id < FrameIdCount; ++id) {
        if (tables & FrameVectors::table(static_cast<FrameId>(id)))
            largest = std::max(largest, tableBytes(static_cast<FrameId>(id)));
    }
    return largest;
}

double RunData::distinctLists() const
{
    if (mainSampleCount <= 0)
        return 0.0;
    QSet<const void*> seen;
    return double(vectorBytes(seen)) / (double(mainSampleCount) * sizeof(VectorSample));
}

int RunData::gridSampleCount(int rate, double length)
{
    const double n = std::trunc(double(rate) * length);
    return n >= 1.0 && n <= double(INT_MAX / 2) ? int(n) : 0;
}

int RunData::createMainTimeVector()
{
    const int rate = analysisSamplingFrequency();
    const double length = getRunInfoValue(RunListFields::runLength, 0.0).toDouble();
    const int n = gridSampleCount(rate, length);
    if (n == 0) {
        qDebug() << "run too short for one sample at" << rate << "Hz, or too long:" << length << "s";
        return -1;
    }
    mainSampleCount = n;
    mainTimeChannel = addVectorChannels(ChannelId_time, 1, mainSampleCount, nullptr, nullptr, nullptr).first();
    VectorChannel* clock = addVectorChannels(ChannelId_clockTime, 1, mainSampleCount, nullptr, nullptr, nullptr).first();
    VectorChannel* selected =
        addVectorChannels(ChannelId_selectedTime, 1, mainSampleCount, mainTimeChannel, nullptr, nullptr).first();
    clock->setTimeVector(mainTimeChannel);
    for (VectorChannel* vector : {mainTimeChannel, clock, selected}) {
        vector->setup->filter = 0.0;
        vector->setup->timeBase = true;
    }
    const double step = 1.0 / double(rate);
    const double t0 = double(getRunInfoValue(RunListFields::creationTimestamp, 0).toULongLong());
    double* time = mainTimeChannel->getRawData()->data();
    double* clockTime = clock->getRawData()->data();
    for (int i = 0; i < mainSampleCount; ++i) {
        time[i] = double(i) * step;
        clockTime[i] = time[i] + t0;
    }
    updateAfterSelectionChange();
    return 0;
}

void RunData::createVPChannels()
{
    setVectorGroup(ChannelId_vehicleParameters, QList<VectorChannel*>(VehicleParamCount, nullptr));
}

QList<VectorChannel*>& RunData::addVectorChannels(ChannelId id, int count, int sampleCount, VectorChannel* timeVector,
                                                  const QList<QString>* names, const QList<Quantity>* quantities)
{
    const double rate = analysisSamplingFrequency();
    const QList<RunChannel*> live = theChannels.getChannels(id);
    QList<VectorChannel*> group;
    for (int i = 0; i < count; ++i) {
        const RunChannel* channel = i < live.size() ? live.at(i) : live.value(0, nullptr);
        QString suffix;
        Quantity quantity = Quantity::None;
        if (names) {
            suffix = names->value(i);
            if (suffix.isNull())
                suffix = QLatin1String("");
            quantity = quantities ? quantities->value(i, Quantity::None) : Quantity::None;
        }
        if (channel) {
            if (!names)
                quantity = channel->setup->quantity;
            group.append(new VectorChannel(channel, i, sampleCount, rate, timeVector, names ? suffix : QString(),
                                           quantity));
            continue;
        }
        // No live instance (registry not filled yet, or a run of a larger
        // board): the kind's own key and name.
        QString keyTemplate;
        QString nameTemplate;
        Quantity kindQuantity = Quantity::None;
        int flags = 0;
        Channels::kindTemplate(id, &keyTemplate, &nameTemplate, &kindQuantity, &flags);
        if (!names)
            quantity = kindQuantity;
        ChannelSetup templateSetup;
        templateSetup.key = Tools::optionalArg(keyTemplate, i + 1);
        templateSetup.displayName = names && !suffix.isEmpty() ? suffix : Tools::optionalArg(nameTemplate, i + 1);
        templateSetup.quantity = quantity;
        templateSetup.unit = theUnits.getDefaultUnit(quantity);
        templateSetup.flags = quint32(flags);
        QString key = templateSetup.key + QLatin1Char('_') + theUnits.quantitySymbols.value(int(quantity));
        if (names && !suffix.isEmpty())
            key += QLatin1Char('_') + suffix;
        auto* vector = new VectorChannel(rate, flags, key, &templateSetup, timeVector);
        vector->suffix = names ? suffix : QString();
        vector->getRawData()->fill(0.0, sampleCount);
        group.append(vector);
    }
    setVectorGroup(id, group);
    return vectorChannels[int(id)];
}

void RunData::resampleToNewVectorChannel(ChannelId id, const QList<double>* times, const QList<double>* values,
                                         const QList<QString>* names, const QList<Quantity>* quantities,
                                         SamplingMode mode)
{
    QList<VectorChannel*>& group = addVectorChannels(id, 1, 0, mainTimeChannel, names, quantities);
    Resampler::resampleToVector(times, values, group.first()->getRawData(), analysisSamplingFrequency(),
                                mainSampleCount, mode);
}

QList<VectorChannel*>& RunData::resampleToNewVectorChannel(ChannelId id, const QList<double>* times,
                                                           const QList<QList<double>>* values,
                                                           const QList<QString>* names,
                                                           const QList<Quantity>* quantities, SamplingMode mode)
{
    // Created empty: the resampler writes every grid point, so zeros first
    // would only be written over; a series without data keeps them.
    QList<VectorChannel*>& group = addVectorChannels(id, int(values->size()), 0, mainTimeChannel, names, quantities);
    // A series equal to one before it, bit for bit, is that one on the grid;
    // the others go onto it two at a time where they are of one length
    // (Resampler::resampleTwoToVectors).
    QList<int> sameAs(values->size(), -1);
    int waiting = -1;
    for (int i = 0; i < values->size(); ++i) {
        const QList<double>& series = values->at(i);
        const auto equal = [&series](const QList<double>& other) {
            return other.size() == series.size()
                && (series.isEmpty()
                    || std::memcmp(other.constData(), series.constData(), size_t(series.size()) * sizeof(double))
                        == 0);
        };
        int same = 0;
        while (same < i && !equal(values->at(same)))
            ++same;
        if (same < i) {
            sameAs[i] = same;
            continue;
        }
        QList<double>* out = group.at(i)->getRawData();
        if (std::min(times->size(), series.size()) == 0) {
            out->fill(0.0, mainSampleCount);
            Resampler::resampleToVector(times, &series, out, analysisSamplingFrequency(), mainSampleCount, mode);
            continue;
        }
        if (waiting < 0 || values->at(waiting).size() != series.size()) {
            if (waiting >= 0)
                Resampler::resampleToVector(times, &values->at(waiting), group.at(waiting)->getRawData(),
                                            analysisSamplingFrequency(), mainSampleCount, mode);
            waiting = i;
            continue;
        }
        Resampler::resampleTwoToVectors(times, &values->at(waiting), &series, group.at(waiting)->getRawData(), out,
                                        analysisSamplingFrequency(), mainSampleCount, mode);
        waiting = -1;
    }
    if (waiting >= 0)
        Resampler::resampleToVector(times, &values->at(waiting), group.at(waiting)->getRawData(),
                                    analysisSamplingFrequency(), mainSampleCount, mode);
    for (int i = 0; i < values->size(); ++i) {
        if (sameAs.at(i) >= 0)
            *group.at(i)->getRawData() = group.at(sameAs.at(i))->rawSamples();
    }
    return group;
}

void RunData::filterChannelGroup(ChannelId id, DynoSettingId cutoffSetting)
{
    // Vectors that share their samples (equal inputs, equal columns) and are
    // filtered alike are filtered once: the first of them filters, the others
    // let go of the list first, so the filter writes it in place rather than
    // into a copy, and take the result afterwards.
    const double rate = analysisSamplingFrequency();
    QList<VectorChannel*>& group = vectorChannels[int(id)];
    struct Filtered
    {
        const double* samples;
        double fs;
        double cutoff;
        int index;
    };
    QList<Filtered> filtered;
    QList<std::pair<int, int>> takers; // (vector, vector whose result it takes)
    QList<std::pair<int, double>> queued;
    for (int i = 0; i < group.size(); ++i) {
        VectorChannel* vector = group.at(i);
        if (!vector)
            continue;
        const double cutoff = getSettingValueDouble(cutoffSetting, i, rate);
        const double fs = vector->samplingRate;
        const QList<double>& samples = vector->rawSamples();
        const auto same = std::find_if(filtered.cbegin(), filtered.cend(), [&](const Filtered& earlier) {
            return earlier.samples == samples.constData() && std::memcmp(&earlier.fs, &fs, sizeof fs) == 0
                && std::memcmp(&earlier.cutoff, &cutoff, sizeof cutoff) == 0;
        });
        if (!samples.isEmpty() && same != filtered.cend()) {
            takers.append({i, same->index});
            *vector->getRawData() = QList<double>();
            continue;
        }
        if (!samples.isEmpty())
            filtered.append(Filtered{samples.constData(), fs, cutoff, i});
        queued.append({i, cutoff});
    }
    // Two lists of one length, rate and cutoff are filtered together, a
    // lane each (see IIR4::filterVectorsInplace); a job per pair.
    PoolJobs jobs;
    QList<bool> paired(queued.size(), false);
    for (qsizetype q = 0; q < queued.size(); ++q) {
        if (paired.at(q))
            continue;
        VectorChannel* vector = group.at(queued.at(q).first);
        QList<double>* samples = vector->getRawData();
        const double fs = vector->samplingRate;
        const double cutoff = queued.at(q).second;
        QList<double>* partner = nullptr;
        for (qsizetype r = q + 1; r < queued.size() && !partner; ++r) {
            const VectorChannel* other = group.at(queued.at(r).first);
            if (paired.at(r) || other->rawSamples().size() != samples->size()
                || std::memcmp(&other->samplingRate, &fs, sizeof fs) != 0
                || std::memcmp(&queued.at(r).second, &cutoff, sizeof cutoff) != 0)
                continue;
            paired[r] = true;
            partner = group.at(queued.at(r).first)->getRawData();
        }
        if (partner)
            jobs.queue([samples, partner, fs, cutoff] { IIR4::filterVectorsInplace(samples, partner, fs, cutoff); });
        else
            jobs.queue([samples, fs, cutoff] { IIR4::filterVectorInplace(samples, fs, cutoff); });
    }
    jobs.wait();
    for (const std::pair<int, int>& taker : std::as_const(takers))
        *group.at(taker.first)->getRawData() = group.at(taker.second)->rawSamples();
}

void RunData::calculateDiff(const QList<double>* in, QList<double>* out) const
{
    const qsizetype n = in->size();
    if (n < 1)
        return;
    const double half = analysisSamplingFrequency() / 2.0;
    SampleList::resizeForOverwrite(*out, n);
    const double* x = in->constData();
    double* y = out->data();
    y[0] = std::numeric_limits<double>::quiet_NaN();
    for (qsizetype i = 2; i < n; ++i)
        y[i - 1] = (x[i] - x[i - 2]) * half;
    y[n - 1] = std::numeric_limits<double>::quiet_NaN();
}

void RunData::vehicleSpeedDerivative(const QList<double>& samples, QList<double>* speed,
                                     QList<double>* acceleration) const
{
    const double rate = analysisSamplingFrequency();
    IIR4::filterVectorToOther(&samples, speed, rate, SpeedDerivative::speedCutoff);
    calculateDiff(speed, acceleration);
    IIR4::filterVectorInplace(acceleration, rate, SpeedDerivative::accelerationCutoff);
}

void RunData::shareEqualSamples()
{
    // Bit for bit, so NaN stays NaN and -0 stays apart from 0. Read-only here:
    // a vector written later (a function, a setting's recalculation) gets its
    // own copy again on that write.
    QMultiHash<quint64, VectorChannel*> kept;
    // Lists found equal to one kept, by where their samples were: the other
    // vectors that held the same list take the kept one without comparing
    // it again (a roller's speed that is its input's, rollers alike).
    QHash<const double*, const VectorChannel*> replaced;
    for (auto groupIt = vectorChannels.cbegin(); groupIt != vectorChannels.cend(); ++groupIt) {
        // Lists a pool job is still writing are neither read nor replaced.
        if (pendingFreqInputs
            && (groupIt.key() == ChannelId_freqInputFrequency || groupIt.key() == ChannelId_engineSpeedInputFrequency))
            continue;
        for (VectorChannel* vector : groupIt.value()) {
            // Compact lists were shared when they were made; reading them here
            // would widen them again.
            if (!vector || vector->isCompact() || vector->rawSamples().isEmpty())
                continue;
            const QList<double>& samples = vector->rawSamples();
            if (const VectorChannel* keeper = replaced.value(samples.constData(), nullptr)) {
                *vector->getRawData() = keeper->rawSamples();
                continue;
            }
            const quint64 fingerprint = samplesFingerprint(samples);
            bool shared = false;
            for (auto it = kept.constFind(fingerprint); it != kept.cend() && it.key() == fingerprint; ++it) {
                const QList<double>& other = it.value()->rawSamples();
                if (other.constData() == samples.constData()) {
                    shared = true;
                    break;
                }
                if (other.size() == samples.size()
                    && sameSampleBits(other.constData(), samples.constData(), samples.size())) {
                    replaced.insert(samples.constData(), it.value());
                    *vector->getRawData() = other;
                    shared = true;
                    break;
                }
            }
            if (!shared)
                kept.insert(fingerprint, vector);
        }
    }
}

void RunData::checkVectorSizes()
{
    for (const QList<VectorChannel*>& group : std::as_const(vectorChannels)) {
        for (VectorChannel* vector : group) {
            if (!vector)
                continue;
            const qsizetype capacity = vector->rawSamples().capacity();
            if (2.5 * mainSampleCount < double(capacity)) {
                qDebug().noquote() << "Channel with oversized capacity: " + vector->setup->getName()
                        + " ,capacity: " + QString::number(capacity) + " ,sample count: "
                        + QString::number(mainSampleCount);
            }
        }
    }
}
