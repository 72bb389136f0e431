#include "RunData.h"

#include "ChannelSetup.h"
#include "Channels.h"
#include "RunChannel.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "FunctionsModel.h"
#include "InputChannelsModel.h"
#include "MySettings.h"
#include "ProjectListModel.h"
#include "RecordedChannelModel.h"
#include "Resampler.h"
#include "RunAnalysisOptions.h"
#include "RunDataHooks.h"
#include "RunFile.h"
#include "LogDescriptor.h"
#include "FrameDescriptor.h"
#include "SampleList.h"
#include "RunListModel.h"
#include "VectorChannel.h"
#include "lib/MemoryInfo.h"
#include "lib/StoredNumbers.h"
#include "lib/Tools.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QSet>
#include <QTimer>

#include <algorithm>
#include <cmath>

RunData::RunData(const QString& fileName, bool readOnly)
    : fileName(fileName)
    , readOnly(readOnly)
{
    recalculationTimer = new QTimer(this);
    recalculationTimer->setSingleShot(true);
    recalculationTimer->setInterval(300);
    connect(recalculationTimer, &QTimer::timeout, this, &RunData::slot_queuedRecalculation);
    modificationTimer = new QTimer(this);
    modificationTimer->setSingleShot(true);
    modificationTimer->setInterval(100);
    connect(modificationTimer, &QTimer::timeout, this, &RunData::slot_updateModificationTime);
    runFile = new RunFile(this);
    connect(runFile, &RunFile::signal_progress, this, &RunData::signal_progress);
    for (int i = 0; i < ProjectListFieldCount; ++i)
        projectInfo.append(QVariant());
    for (int i = 0; i < RunListFieldCount; ++i)
        runInfo.append(QVariant());
}

RunData::~RunData()
{
    settleSettings(true);
    clearVectorChannels();
    delete runFile;
    runFile = nullptr;
    clearModels();
}

int RunData::openFile()
{
    fileClosedUntilUsed = false;
    return runFile->openFile(fileName) ? 1 : 0;
}

RunFile* RunData::file()
{
    // A file that cannot be opened again (deleted meanwhile) is tried again
    // at the next use; the file's operations fail on it as on a closed one.
    // So is one that is now another run's: it is only looked at, never
    // opened for writing (the run's own may come back under its name).
    if ((fileClosedUntilUsed || runFile->handleDropped()) && !runFile->isOpen()
        && !runFile->openFile(fileName, this))
        fileClosedUntilUsed = false;
    if (runFile->isOpen())
        emit signal_fileUsed();
    return runFile;
}

void RunData::closeFileUntilUsed()
{
    if (!runFile->isOpen())
        return;
    runFile->closeFile();
    fileClosedUntilUsed = true;
}

int RunData::loadAll(LoadFollowedBy next)
{
    refusal.clear();
    if (allLoaded)
        return 0;
    RunFile* handle = file();
    // Before a calculation, the settings a roller's job reads come first, the
    // others once the frequency tables are read and the job is under way:
    // hundreds of settings, each a dataset of its own, took as long as
    // reading a roller's table.
    const bool calculationFollows = next == LoadFollowedBy::calculation;
    const QList<DynoSettingId>& firstSettings = freqInputJobSettings();
    const int result =
        calculationFollows ? handle->loadInfoFirst(this, firstSettings) : handle->loadInfo(this);
    if (result != 0) {
        qDebug() << "Error loading all run data";
        hwInfo.setDeviceCode(static_cast<DeviceCode>(getRunInfoValue(RunListFields::deviceCode, 0).toInt()));
        return 1;
    }
    handle->getMarkers(markerTimes, markerChannelKeys);
    clearModels();
    for (const QString& name :
         {QStringLiteral("canParserSetup"), QStringLiteral("functionsSetup"), QStringLiteral("inputChannelsSetup"),
          QStringLiteral("serialInputDevicesSetup"), QStringLiteral("modbusSetup"),
          QStringLiteral("miscChannelsDescriptor"), QStringLiteral("udsChannelSetup")})
        modelSetupTexts.insert(name, handle->getModelSetup(name));
    const QMap<QString, RunDataHooks::ModelFactory>& factories = RunDataHooks::instance().modelFactories;
    auto build = [&](const QString& name) -> RecordedChannelModel* {
        const RunDataHooks::ModelFactory factory = factories.value(name);
        return factory ? factory(modelSetupTexts.value(name)) : nullptr;
    };
    canInputsModel.reset(build(QStringLiteral("canParserSetup")));
    functionsModel = new FunctionsModel(nullptr);
    functionsModel->loadFromString(modelSetupTexts.value(QStringLiteral("functionsSetup")));
    inputChannelsModel = new InputChannelsModel(nullptr);
    inputChannelsModel->loadFromString(modelSetupTexts.value(QStringLiteral("inputChannelsSetup")), true);
    serialInputDevicesModel.reset(build(QStringLiteral("serialInputDevicesSetup")));
    modbusInterfaceModel.reset(build(QStringLiteral("modbusSetup")));
    miscChannelsText = modelSetupTexts.value(QStringLiteral("miscChannelsDescriptor"));
    udsChannelModel.reset(build(QStringLiteral("udsChannelSetup")));
    hwInfo.setDeviceCode(static_cast<DeviceCode>(getRunInfoValue(RunListFields::deviceCode, 0).toInt()));

    // What loading costs is what the calculation that follows it holds at
    // its peak: the records, the pulses decoded, the lists on the grid at
    // the analysis rate. Before the records are read only their size is
    // known for certain: how many pulses the engine input carries and how
    // many fields come out alike (one list for all of them) are in the
    // records, and an estimate without them took every field for a list of
    // its own (345 MiB for a run that grew the program by 257 MiB at its
    // peak). So the records are read when they fit, the estimate is made
    // from what they hold, and the run lets go of them when it does not.
    const int rate = analysisSamplingFrequency();
    const auto refuse = [this, rate](quint64 required, quint64 available) {
        earlyFreqInputs.reset();
        frames.clearAll();
        refusal = tr("Not enough memory to load run file: ") + fileName + QStringLiteral("\n")
                      + tr("Loading and calculating it at %1 Hz needs more memory than is available.\n"
                           "Free some memory or reduce analyze sample frequency in SETTINGS / Misc.\n")
                            .arg(rate)
                      + tr("Required memory: ") + QString::number(required) + QStringLiteral(" MiB\n")
                      + tr("Available memory: ") + QString::number(available) + QStringLiteral(" MiB");
        qDebug().noquote() << "Run load refused:" << refusal;
        clearModels();
        return -1;
    };
    const auto logEstimate = [this, rate](quint64 required, quint64 available) {
        qDebug().noquote() << QStringLiteral("Run load: %1 needs %2 MiB at %3 Hz, %4 MiB available")
                                  .arg(fileName)
                                  .arg(required)
                                  .arg(rate)
                                  .arg(available);
    };
    handle->countFrames(this);
    const quint64 records = frames.releasedBytes(FrameVectors::allTables) / 1048576;
    const quint64 free = MemoryInfo::availableMiB();
    if (records > free) {
        if (calculationFollows)
            handle->loadInfoRest(this, firstSettings);
        // Not even the records fit. What the run needs beyond them is not
        // known without them: the estimate from the tables' sizes is shown.
        const quint64 required = requiredMemoryMiB(false);
        logEstimate(required, free);
        return refuse(required, free);
    }
    handle->loadRecordArrivals(this);
    uint32_t speedTables = 0;
    for (int input = FrameId_freq_1; input <= FrameId_freq_6; ++input)
        speedTables |= FrameVectors::table(FrameId(input));
    if (calculationFollows) {
        // A roller's pulses are the longest job of the calculation, the
        // engine input's the next, and they need nothing of the other
        // tables: read first, each input's are filtered onto the grid while
        // the tables after it load.
        // As a whole load, the reading ends at the first table it fails on.
        bool read = true;
        for (int input = FrameId_freq_1; read && input <= FrameId_freq_6; ++input) {
            read = handle->loadFrames(this, FrameVectors::table(FrameId(input)), false) == 0;
            if (read)
                startFreqFrameEarly(FrameId(input), free - records);
        }
        handle->loadInfoRest(this, firstSettings);
        if (read)
            handle->loadFrames(this, FrameVectors::allTables & ~speedTables);
    } else {
        handle->loadFrames(this);
    }
    // Against what was free before the records took their share of it.
    const quint64 required = requiredMemoryMiB(false);
    logEstimate(required, free);
    if (required > free)
        return refuse(required, free);
    allLoaded = true;
    return 0;
}

StepOutcome RunData::takeRefusal()
{
    const QString text = std::exchange(refusal, QString());
    return text.isEmpty() ? StepOutcome::ok() : StepOutcome::failure(text);
}

StepOutcome RunData::takeLoadNotice()
{
    const QString text = std::exchange(loadNotice, QString());
    return text.isEmpty() ? StepOutcome::ok() : StepOutcome::failure(text);
}

int RunData::loadRunInfo()
{
    if (runInfoLoaded)
        return 0;
    const int result = file()->loadRunInfo(this);
    if (result != 0) {
        qDebug() << "Error loading run info";
        return result;
    }
    runInfoLoaded = true;
    return 0;
}

int RunData::loadProjectInfo()
{
    if (projectInfoLoaded)
        return 0;
    const int result = file()->loadProjectInfo(this);
    if (result != 0) {
        qDebug() << "Error loading project info";
        return result;
    }
    projectInfoLoaded = true;
    return 0;
}

int RunData::loadDynoSettings()
{
    if (dynoSettingsLoaded)
        return 0;
    const int result = file()->loadDynoSettings(this);
    if (result != 0) {
        qDebug() << "Error loading dyno settings";
        return result;
    }
    dynoSettingsLoaded = true;
    return 0;
}

void RunData::flushFile()
{
    runFile->slot_flush();
}

// ---- fields

static_assert(AbstractRunData::peakEngineSpeedField == RunListFields::peakEngineSpeed,
              "the range plot reads the peak engine speed by the runs table's field id");

namespace {

// Stored values compare as QVariant does, except that two NaN numbers (a
// statistic without data) are the same value and are not written again.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() != b.isNull())
        return false;
    if (a.typeId() == QMetaType::Double && b.typeId() == QMetaType::Double && std::isnan(a.toDouble())
        && std::isnan(b.toDouble()))
        return true;
    return a == b;
}

} // namespace

QVariant RunData::getRunInfoValue(int field, const QVariant& defaultValue) const
{
    const QVariant value = runInfo.value(field);
    return value.isNull() ? defaultValue : value;
}

QVariant RunData::getProjectInfoValue(int field, const QVariant& defaultValue) const
{
    if (noteProjectFieldsRead.load(std::memory_order_relaxed) && field >= 0 && field < 64)
        projectFieldsRead.fetch_or(quint64(1) << field, std::memory_order_relaxed);
    const QVariant value = projectInfo.value(field);
    return value.isNull() ? defaultValue : value;
}

bool RunData::isProjectInfoUnknown(int field) const
{
    return projectInfo.value(field).isNull() || unknownProjectFields.contains(field);
}

bool RunData::isRunInfoUnknown(int field) const
{
    if ((field == RunListFields::peakLossPower || field == RunListFields::peakLossPowerRPM) && !hasLossModel())
        return true;
    return runInfo.value(field).isNull() || unknownRunFields.contains(field);
}

bool RunData::hasLossModel() const
{
    const QList<double> model = StoredNumbers::doublesOf(getSettingValue(DynoSettingId_lossModel, 0, QVariant()));
    return std::any_of(model.cbegin(), model.cend(), [](double c) { return c != 0.0; });
}

QString RunData::getRunInfoValueStringWithUnit(RunListFieldId id) const
{
    const QVariant value = runInfo.value(id);
    if (isRunInfoUnknown(id) || !theRunListModel)
        return QString();
    return CustomSqlTableModel::formatDataForDisplay(value, theRunListModel->descriptor(id), true);
}

QString RunData::getProjectInfoValueStringWithUnit(ProjectListFieldId id) const
{
    const QVariant value = projectInfo.value(id);
    if (isProjectInfoUnknown(id) || !theProjectListModel)
        return QString();
    return CustomSqlTableModel::formatDataForDisplay(value, theProjectListModel->descriptor(id), true);
}

int RunData::updateRunInfoValue(RunListFieldId id, const QVariant& value)
{
    if (sameValue(runInfo.value(id), value))
        return 0;
    return writeRunInfoValue(id, value);
}

int RunData::updateRunFigure(RunListFieldId id, const QVariant& value)
{
    // Only figures: an id or a length nobody gave stays absent, which is
    // what the recovery at start looks for.
    const bool fileHasIt = !value.isNull() || unknownRunFields.contains(id);
    if (sameValue(runInfo.value(id), value) && fileHasIt)
        return 0;
    return writeRunInfoValue(id, value);
}

int RunData::writeRunInfoValue(RunListFieldId id, const QVariant& value)
{
    // The file first: the runs table, which follows signal_runInfoChanged,
    // never holds a value its file does not, and a value the file refused
    // is written again by the next change.
    if (!readOnly) {
        const int result = file()->updateRunInfo(id, value);
        if (result != 0) {
            qDebug() << "Error updating run info in file" << fileName << int(id) << value;
            ++runInfoWriteFailures;
            return result;
        }
    }
    if (id >= 0 && id < runInfo.size())
        runInfo[id] = value;
    if (value.isNull())
        unknownRunFields.insert(id);
    else
        unknownRunFields.remove(id);
    if (id != RunListFields::modificationTimestamp && id != RunListFields::lastAccessTimestamp)
        modificationTimer->start();
    emit signal_runInfoChanged(fileName, id, value);
    return 0;
}

int RunData::updateProjectInfoValue(ProjectListFieldId id, const QVariant& value, bool emitSignal)
{
    loadProjectInfo();
    const auto take = [this, id, &value, emitSignal] {
        if (id >= 0 && id < projectInfo.size())
            projectInfo[id] = value;
        unknownProjectFields.remove(id);
        switch (id) {
        case ProjectListFields::engineFuelType:
        case ProjectListFields::engineBoostType:
        case ProjectListFields::engineInertia:
        case ProjectListFields::drivetrainInertia:
        case ProjectListFields::lossFromLoadFactor:
        case ProjectListFields::engineEfficiency:
        case ProjectListFields::engineCorrectionFactor:
        case ProjectListFields::wheelDiameter:
            if (calculated)
                recalculationTimer->start(300);
            break;
        default:
            break;
        }
        if (emitSignal)
            emit signal_projectInfoChanged(fileName, id, value);
    };
    if (readOnly) {
        // Nothing is written through a read-only run, so no edit is told done.
        // A run made in memory has no file to differ from: its figures are
        // calculated with the value. One looked at in a file keeps the file's
        // value, so that what it shows is what the file holds.
        const bool inMemoryOnly = fileName.isEmpty() || !QFileInfo::exists(fileName);
        if (inMemoryOnly && !sameValue(projectInfo.value(id), value))
            take();
        qDebug().noquote() << "Project value" << int(id) << "not written:"
                           << (inMemoryOnly ? QStringLiteral("the run has no file")
                                            : QStringLiteral("the run file %1 is opened read-only").arg(fileName));
        return -1;
    }
    if (sameValue(projectInfo.value(id), value))
        return 0;
    // The run takes the value only once its file holds it: one kept in memory
    // alone would make the same edit, made again, look done while the file
    // still holds the former value.
    if (file()->updateProjectInfo(id, value) != 0) {
        qDebug() << "Error updating project info in file" << int(id) << value;
        // The value is the project's: the project still takes the edit, and
        // passing it on into its runs names this file among those that keep
        // their former value.
        if (emitSignal)
            emit signal_projectInfoChanged(fileName, id, value);
        return -1;
    }
    take();
    return 0;
}

void RunData::slot_updateModificationTime()
{
    updateRunInfoValue(RunListFields::modificationTimestamp, qint64(QDateTime::currentSecsSinceEpoch()));
}

// ---- settings

QString RunData::settingKey(DynoSettingId id, int index)
{
    if (!theDynoSettings || id < 0 || id >= theDynoSettings->settings.size())
        return QString();
    const QList<DynoSetting*>* instances = theDynoSettings->settings.at(id);
    if (!instances || instances->isEmpty())
        return QString();
    return instances->first()->generateIdStringForAnalyze(index);
}

QVariant RunData::getSettingValue(int setting, int index, const QVariant& defaultValue) const
{
    const QString key = settingKey(static_cast<DynoSettingId>(setting), index);
    const auto it = settingValues.constFind(key);
    if (key.isEmpty() || it == settingValues.constEnd())
        return defaultValue;
    return it.value();
}

double RunData::getSettingValueDouble(DynoSettingId id, int index, double defaultValue) const
{
    return getSettingValue(id, index, QVariant(defaultValue)).toDouble();
}

bool RunData::updateSettingValue(DynoSettingId id, const QVariant& value, int index)
{
    const QString key = settingKey(id, index);
    if (!key.isEmpty()) {
        const auto it = settingValues.constFind(key);
        const bool had = it != settingValues.constEnd();
        const QVariant current = had ? it.value() : QVariant();
        if (sameValue(current, value)) {
            // Still waiting for its results: the file keeps the value of those shown.
            if (pendingSettings.contains(key))
                return false;
        } else if (calculated && !calculating) {
            // The results shown are of the value held now: the new one joins
            // them only with its own results.
            if (!pendingSettings.contains(key))
                pendingSettings.insert(key, PendingSetting{id, index, had, current});
            settingValues.insert(key, value);
            recalculationTimer->start(300);
            return false;
        } else {
            settingValues.insert(key, value);
        }
    }
    if (readOnly)
        return false;
    const int result = file()->updateDynoSetting(id, value, index);
    if (result != 0)
        qDebug() << "Error updating dyno setting in file" << int(id) << value << index;
    return result != 0;
}

void RunData::settleSettings(bool calculatedWithThem)
{
    if (pendingSettings.isEmpty())
        return;
    const QMap<QString, PendingSetting> pending = std::exchange(pendingSettings, {});
    for (auto it = pending.cbegin(); it != pending.cend(); ++it) {
        const PendingSetting& setting = it.value();
        if (calculatedWithThem) {
            if (readOnly)
                continue;
            const QVariant value = settingValues.value(it.key());
            if (file()->updateDynoSetting(setting.id, value, setting.index) != 0)
                qDebug() << "Error updating dyno setting in file" << int(setting.id) << value << setting.index;
        } else if (setting.hadValue) {
            settingValues.insert(it.key(), setting.previous);
        } else {
            settingValues.remove(it.key());
        }
    }
    if (!calculatedWithThem) {
        // The change asked for this calculation; its timer would only be refused again.
        recalculationTimer->stop();
        qDebug().noquote() << "Changed settings of" << fileName << "go back to those of the results shown:"
                           << pending.keys().join(QStringLiteral(", "));
        emit signal_settingsRestored();
    }
}

void RunData::updateRollerInertia(RollerId roller, double inertia)
{
    const int index = legacyInertiaIndexing ? int(Tools::mcuFreqInputFromRollerId(roller)) : int(roller);
    updateSettingValue(DynoSettingId_inertia, inertia, index);
}

// ---- vectors

VectorChannel* RunData::getVectorChannel(ChannelId id, int index) const
{
    const auto it = vectorChannels.constFind(int(id));
    if (it == vectorChannels.constEnd() || index < 0 || index >= it.value().size())
        return nullptr;
    return it.value().at(index);
}

VectorChannel* RunData::getChannelByRunKey(const QString& key) const
{
    for (const QList<VectorChannel*>& group : vectorChannels) {
        for (VectorChannel* vector : group) {
            if (vector && vector->setup && vector->setup->runKey == key)
                return vector;
        }
    }
    return nullptr;
}

VectorChannel* RunData::getChannelByAnalyzeKey(const QString& key) const
{
    for (const QList<VectorChannel*>& group : vectorChannels) {
        for (VectorChannel* vector : group) {
            if (vector && vector->setup && vector->setup->key == key)
                return vector;
        }
    }
    return nullptr;
}

VectorChannel* RunData::getVPChannel(VehicleParamId id) const
{
    return getVectorChannel(ChannelId_vehicleParameters, int(id));
}

VectorChannel* RunData::getVPChannelForWriting(VehicleParamId id)
{
    if (id < 0 || id >= VehicleParamCount)
        return nullptr;
    QList<VectorChannel*>& parameters = vectorChannels[ChannelId_vehicleParameters];
    while (parameters.size() < VehicleParamCount)
        parameters.append(nullptr);
    if (!parameters.at(id)) {
        RunChannel* live = theChannels.isInitialized() ? theChannels.getVehicleParam(id) : nullptr;
        if (live) {
            parameters[id] =
                new VectorChannel(live, mainSampleCount, analysisSamplingFrequency(), mainTimeChannel, false);
        } else {
            parameters[id] = new VectorChannel(analysisSamplingFrequency(), QString(), QString(), Quantity::None,
                                               mainSampleCount, mainTimeChannel);
        }
    }
    return parameters.at(id);
}

void RunData::copyChannelToVPmaybe(const VectorChannel* channel, int vehicleParamId)
{
    if (vehicleParamId == -1 || !channel)
        return;
    VectorChannel* target = getVPChannelForWriting(static_cast<VehicleParamId>(vehicleParamId));
    if (target)
        *target->getRawData() = channel->rawSamples(); // implicitly shared
}

QList<VectorChannel*> RunData::listVectorChannels() const
{
    QList<VectorChannel*> list;
    for (const QList<VectorChannel*>& group : vectorChannels) {
        for (VectorChannel* vector : group) {
            if (vector)
                list.append(vector);
        }
    }
    return list;
}

void RunData::setVectorGroup(ChannelId group, const QList<VectorChannel*>& vectors)
{
    auto it = vectorChannels.find(int(group));
    if (it != vectorChannels.end()) {
        const QList<VectorChannel*> old = it.value();
        for (VectorChannel* vector : old) {
            if (!vectors.contains(vector))
                delete vector;
        }
    }
    vectorChannels.insert(int(group), vectors);
}

double RunData::getSamplingFrquency(FrameId id)
{
    if (frameSamplingType[id] != 1)
        qDebug() << "Frame doesn't have constant sampling frequency";
    return frameSamplingFrequency[id];
}

void RunData::generateTimeVector_SamplingFrequency(FrameId id, int count, QList<double>* out)
{
    if (frameSamplingType[id] != 1)
        qDebug() << "Wrong generateTimeVector function called";
    reportTimeGaps(timeVectorAtSamplingFrequency(id, count, out));
}

QList<TimeGap> RunData::timeVectorAtSamplingFrequency(FrameId id, int count, QList<double>* out) const
{
    // Also the words of a frequency input in pulse-count mode: their table
    // has no constant rate of its own, but such an input sends one word per
    // period of the rate stored with it.
    SampleList::resizeForOverwrite(*out, count);
    const double step = 1.0 / double(frameSamplingFrequency[id]);
    // Time lost to records that never reached the file is put back before
    // the first record after it, so later records keep their time.
    QList<TimeGap> gaps = RecordArrivalGaps::find(int(id), count, recordArrivals,
                                                  [step](qsizetype index) { return double(index + 1) * step; });
    RecordArrivalGaps::inWholeRecords(gaps, step);
    double* data = out->data();
    double shift = 0.0;
    qsizetype nextGap = 0;
    for (int i = 0; i < count; ++i) {
        if (nextGap < gaps.size() && gaps.at(nextGap).index == i) {
            TimeGap& gap = gaps[nextGap++];
            shift += gap.seconds;
            gap.time = double(i) * step + shift;
        }
        data[i] = shift != 0.0 ? double(i) * step + shift : double(i) * step;
    }
    return gaps;
}

void RunData::reportTimeGaps(const QList<TimeGap>& gaps)
{
    for (const TimeGap& gap : gaps) {
        // A table read twice in one calculation reports its gaps once.
        bool known = false;
        for (const TimeGap& other : std::as_const(timeGaps))
            known = known || (other.table == gap.table && other.index == gap.index);
        if (known)
            continue;
        timeGaps.append(gap);
        const FrameDescriptor* descriptor = theLogDescriptor.frameDescriptors.value(gap.table, nullptr);
        // Where the place is open, how far back and on the loss may lie.
        const QString earlier = gap.earlierSeconds > 0.0
            ? QStringLiteral(" or up to %1 s earlier").arg(gap.earlierSeconds, 0, 'f', 3)
            : QString();
        const QString later = earlier
            + (gap.uncertainSeconds > 0.0 ? QStringLiteral(" or up to %1 s later").arg(gap.uncertainSeconds, 0, 'f', 3)
                                          : QString());
        qDebug().noquote() << QStringLiteral("%1: %2 ms of records lost before %3 s%4")
                                  .arg(descriptor ? descriptor->name : QString::number(gap.table))
                                  .arg(gap.seconds * 1000.0, 0, 'f', 1)
                                  .arg(gap.time, 0, 'f', 3)
                                  .arg(later);
    }
}

void RunData::resampleToVector(const QList<double>* x, const QList<double>* y, QList<double>* out, SamplingMode mode)
{
    Resampler::resampleToVector(x, y, out, analysisSamplingFrequency(), mainSampleCount, mode);
}

double RunData::getNyquistFilterFrequency() const
{
    return analysisSamplingFrequency() * 0.25;
}

int RunData::calculateFunctions()
{
    if (functionsModel)
        functionsModel->calculateFunctionsForRunData(this);
    return 0;
}

int RunData::analysisSamplingFrequency()
{
    return std::clamp(RunAnalysisOptions::current().analysisSamplingFrequency(), 1, 1000);
}

// ---- names and paths

QString RunData::getTimestampString() const
{
    const qint64 t = getRunInfoValue(RunListFields::creationTimestamp, 0).toLongLong();
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString RunData::getFileTimestampString() const
{
    const qint64 t = getRunInfoValue(RunListFields::creationTimestamp, 0).toLongLong();
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"));
}

QString RunData::getExportFileString() const
{
    const QString a = getProjectInfoValue(ProjectListFields::vehicleId, QString()).toString();
    const QString b = getProjectInfoValue(ProjectListFields::projectName, QString()).toString();
    if (!a.isEmpty() && !b.isEmpty())
        return a + QLatin1Char(' ') + b;
    if (!a.isEmpty())
        return a;
    if (!b.isEmpty())
        return b;
    return getFileTimestampString();
}

QString RunData::videoFilepath() const
{
    return theSettings.mediaDir.filePath(getFileTimestampString() + QStringLiteral(".mp4"));
}

bool RunData::hasVideo() const
{
    return QFileInfo::exists(videoFilepath());
}

// ---- memory

void RunData::clearModels()
{
    canInputsModel.reset();
    delete functionsModel;
    functionsModel = nullptr;
    delete inputChannelsModel;
    inputChannelsModel = nullptr;
    serialInputDevicesModel.reset();
    modbusInterfaceModel.reset();
    udsChannelModel.reset();
}

void RunData::clearVectorChannels()
{
    calculated = false;
    for (const QMetaObject::Connection& connection : std::as_const(calculationConnections))
        disconnect(connection);
    calculationConnections.clear();
    for (const QList<VectorChannel*>& group : std::as_const(vectorChannels))
        qDeleteAll(group);
    vectorChannels.clear();
    canVectorsByKey.clear();
    vehicleEngineSilences.clear();
    obdEngineSpeedVector = nullptr;
    mainTimeChannel = nullptr;
}

void RunData::clearFrames()
{
    rawFrequencySamples.dropPending();
    frames.clearAll();
    recordArrivals.clear();
    allLoaded = false;
}

bool RunData::restoreFrames(uint32_t tables)
{
    const uint32_t wanted = frames.released(tables);
    fileReplaced = false;
    if (!wanted)
        return true;
    RunFile* handle = file();
    bool read = handle->isOpen();
    if (read && !handle->isSameRun(this)) {
        fileReplaced = true;
        read = false;
    }
    // Let go of, or not opened again, because another file is under the name.
    fileReplaced = fileReplaced || (!handle->isOpen() && handle->handleDropped());
    const quint64 bytes = frames.releasedBytes(wanted);
    read = read && handle->loadFrames(this, wanted, false) == 0 && !frames.released(wanted);
    if (read) {
        recordBytesRead += bytes;
        return true;
    }
    // All or none: the tables read meanwhile go again, so the run stays as it
    // was and the next calculation reads the whole set from the file.
    frames.release(wanted);
    qDebug().noquote() << (fileReplaced ? "The file is no longer the run's own, its records are not read:"
                                        : "Could not read the records of the run again from")
                       << fileName;
    // A handle on a medium that failed keeps failing, also once the medium is
    // back (a stick put back is a new device): the next use opens the file anew.
    if (handle->isOpen()) {
        handle->closeFile();
        fileClosedUntilUsed = true;
    }
    return false;
}

QByteArray RunData::frameTable(FrameId id, bool* readable)
{
    const uint32_t table = FrameVectors::table(id);
    const bool wasReleased = frames.released(table) != 0;
    if (readable)
        *readable = true;
    if (!restoreFrames(table)) {
        if (readable)
            *readable = false;
        return QByteArray();
    }
    QByteArray list = frames.sharedList(id);
    if (wasReleased)
        frames.release(table);
    return list;
}

bool RunData::fileReadable()
{
    return file()->isOpen();
}

quint64 RunData::heldMiB() const
{
    // Lists shared between vectors count once.
    QSet<const void*> seen;
    quint64 bytes = frames.heldBytes() + vectorBytes(seen);
    for (qsizetype i = 0; i < rawFrequencySamples.size(); ++i) {
        if (const RawFrequencySamples::Samples* samples = rawFrequencySamples.decoded(i)) {
            for (const QList<double>* list : {&samples->first, &samples->second}) {
                if (list->constData() && !seen.contains(list->constData())) {
                    seen.insert(list->constData());
                    bytes += quint64(list->capacity()) * sizeof(double);
                }
            }
        }
    }
    return bytes / 1048576;
}

quint64 RunData::vectorBytes(QSet<const void*>& seen) const
{
    quint64 bytes = 0;
    for (const QList<VectorChannel*>& group : vectorChannels) {
        for (const VectorChannel* vector : group) {
            const void* storage = vector ? vector->storageId() : nullptr;
            if (storage && !seen.contains(storage)) {
                seen.insert(storage);
                bytes += vector->storageBytes();
            }
        }
    }
    return bytes;
}

void RunData::freeMemory()
{
    if (calculating) {
        // Asked from a box of the running calculation: its vectors and
        // records are still in use. They go once it has ended.
        freeAfterCalculation = true;
        return;
    }
    // No results are shown any more: a changed setting whose calculation
    // never came (no refusal) is the operator's and goes into the file; the
    // next calculation is made with it.
    settleSettings(true);
    earlyFreqInputs.reset();
    clearVectorChannels();
    clearFrames();
    clearModels();
}
