// Reading a run file back into a recorded run, and the conversion of files of
// the oldest format.
#include "RunFile.h"

#include "AppVersion.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "Hdf5Lock.h"
#include "LogDescriptor.h"
#include "PagesAhead.h"
#include "ProjectListModel.h"
#include "RunData.h"
#include "RunListModel.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

#include <H5PTpublic.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>

namespace {

const char* const kOldestFormat = "zembo_0.1";
// What the conversion of a file of the oldest format adds, with room to spare.
constexpr off_t kConversionRoom = 256 * 1024;
const char* const kImportedFormat = "zembo_1_imported";

// Whether the file holds the chunk that starts at `start` (under the HDF5 lock).
bool chunkStored(hid_t dataset, hsize_t start)
{
    unsigned filterMask = 0;
    haddr_t address = HADDR_UNDEF;
    hsize_t size = 0;
    return H5Dget_chunk_info_by_coord(dataset, &start, &filterMask, &address, &size) >= 0 && address != HADDR_UNDEF;
}

// The table's records that the file holds, saying in the log when its length
// claims more (under the HDF5 lock).
hsize_t readableRecords(hid_t dataset, hsize_t records, const QString& name)
{
    const hsize_t stored = RunFile::storedRecordCount(dataset, records);
    if (stored < records)
        qDebug().noquote() << "dataset" << name << "claims" << records << "records, the file holds the first" << stored
                           << "(the run ended while its file was being written); the rest are left out";
    return stored;
}

} // namespace

// A run killed while its file was being flushed can have the table's new length on disk without the index of its newest chunks
// (HDF5 writes the table's header before the index nodes that lie further on
// in the file): those chunks were never stored and would read as records of
// zeros. Tables grow at their end only, so the stored chunks are a prefix.
hsize_t RunFile::storedRecordCount(hid_t dataset, hsize_t records)
{
    if (records == 0)
        return 0;
    const hid_t plist = H5Dget_create_plist(dataset);
    hsize_t chunk = 0;
    const bool chunked = plist >= 0 && H5Pget_layout(plist) == H5D_CHUNKED && H5Pget_chunk(plist, 1, &chunk) == 1;
    if (plist >= 0)
        H5Pclose(plist);
    if (!chunked || chunk == 0)
        return records;
    const hsize_t chunks = (records + chunk - 1) / chunk;
    if (chunkStored(dataset, (chunks - 1) * chunk))
        return records;
    // The first chunk that is missing, between the first and the last.
    hsize_t stored = 0;
    hsize_t missing = chunks - 1;
    while (stored < missing) {
        const hsize_t middle = stored + (missing - stored) / 2;
        if (chunkStored(dataset, middle * chunk))
            stored = middle + 1;
        else
            missing = middle;
    }
    return missing * chunk;
}

int RunFile::loadAll(RunData* data)
{
    if (loadInfo(data) != 0)
        return -1;
    loadFrames(data);
    loadRecordArrivals(data);
    return 0;
}

int RunFile::countFrames(RunData* data)
{
    if (fileId < 0)
        return -1;
    Hdf5Lock lock;
    const hid_t frames = H5Gopen2(fileId, "/frames", H5P_DEFAULT);
    if (frames < 0)
        return -1;
    for (int id = 0; id < FrameIdCount; ++id) {
        const FrameId frameId = static_cast<FrameId>(id);
        const QByteArray name = theLogDescriptor.frameDescriptors.at(id)->name.toUtf8();
        if (H5Lexists(frames, name.constData(), H5P_DEFAULT) <= 0)
            continue;
        const hid_t table = H5PTopen(frames, name.constData());
        const hid_t dataset = H5Dopen2(frames, name.constData(), H5P_DEFAULT);
        hsize_t records = 0;
        if (table < 0 || dataset < 0 || H5PTget_num_packets(table, &records) < 0)
            records = 0;
        else
            records = storedRecordCount(dataset, records);
        if (dataset >= 0)
            H5Dclose(dataset);
        if (table >= 0)
            H5PTclose(table);
        data->frames.setReleased(frameId, qsizetype(records));
    }
    H5Gclose(frames);
    return 0;
}

int RunFile::loadInfo(RunData* data)
{
    if (!isRunFile())
        return -1;
    loadDynoSettings(data);
    loadProjectInfo(data);
    loadRunInfo(data);
    return 0;
}

int RunFile::loadInfoFirst(RunData* data, const QList<DynoSettingId>& first)
{
    if (!isRunFile())
        return -1;
    data->settingValues.clear();
    readDynoSettings(data, [&first](DynoSettingId id) { return first.contains(id); });
    loadRunInfo(data);
    return 0;
}

void RunFile::loadInfoRest(RunData* data, const QList<DynoSettingId>& first)
{
    readDynoSettings(data, [&first](DynoSettingId id) { return !first.contains(id); });
    loadProjectInfo(data);
}

bool RunFile::isRunFile()
{
    if (fileId < 0) {
        qDebug() << "invalid file handle";
        return false;
    }
    QString version;
    {
        Hdf5Lock lock;
        const hid_t root = H5Gopen2(fileId, "/", H5P_DEFAULT);
        readFromDataset(root, QStringLiteral("logVersion"), &version);
        if (root >= 0)
            H5Gclose(root);
    }
    if (!version.startsWith(QLatin1String("zembo"))) {
        qDebug().noquote() << "Not compatible log file" << version;
        return false;
    }
    return true;
}

int RunFile::loadDynoSettings(RunData* data)
{
    if (fileId < 0)
        return -1;
    data->settingValues.clear();
    readDynoSettings(data, [](DynoSettingId) { return true; });
    return 0;
}

void RunFile::readDynoSettings(RunData* data, const std::function<bool(DynoSettingId)>& wanted)
{
    if (fileId < 0 || !theDynoSettings)
        return;
    Hdf5Lock lock;
    const hid_t group = H5Lexists(fileId, "/setup", H5P_DEFAULT) > 0 ? H5Gopen2(fileId, "/setup", H5P_DEFAULT) : -1;
    for (qsizetype id = 0; id < theDynoSettings->settings.size(); ++id) {
        const QList<DynoSetting*>* channels = theDynoSettings->settings.at(id);
        if (!channels || channels->isEmpty() || !wanted(static_cast<DynoSettingId>(id)))
            continue;
        const DynoSetting* setting = channels->first();
        const int channelCount = std::max<int>(int(channels->size()), setting->maxChannelCount);
        for (int channel = 0; channel < channelCount; ++channel) {
            const QString name = Tools::optionalArg(setting->keyTemplate, channel);
            const QVariant value = readFromDataset(group, name, setting->widgetType);
            if (value.isNull())
                break;
            data->settingValues.insert(name, value);
        }
    }
    if (group >= 0)
        H5Gclose(group);
}

int RunFile::loadProjectInfo(RunData* data)
{
    if (fileId < 0)
        return -1;
    data->projectInfo.clear();
    data->unknownProjectFields.clear();
    for (int i = 0; i < ProjectListFieldCount; ++i)
        data->projectInfo.append(QVariant());
    if (!theProjectListModel)
        return 0;
    Hdf5Lock lock;
    // A read-only file keeps what it has: a missing group reads as no values.
    const hid_t group = openedReadOnly ? H5Gopen2(fileId, "/projectInfo", H5P_DEFAULT)
                                       : openOrCreateGroup("/projectInfo");
    for (int id = 0; id < ProjectListFieldCount; ++id) {
        const TableModelFieldDescriptor* descriptor = theProjectListModel->descriptor(id);
        if (!descriptor)
            continue;
        const QVariant value = readFromDataset(group, descriptor->databaseKey, descriptor->dataType);
        if (!value.isNull())
            data->projectInfo[id] = value;
        if (isMarkedUnknown(group, descriptor->databaseKey))
            data->unknownProjectFields.insert(id);
    }
    if (group >= 0)
        H5Gclose(group);
    return 0;
}

int RunFile::loadRunInfo(RunData* data)
{
    if (fileId < 0)
        return -1;
    {
        Hdf5Lock lock;
        QList<QPair<RunListFieldId, QVariant>> imported;
        const bool converted = tryRunInfoImportFromOldFormat(&imported) == 0;
        // A file that did not take the conversion is not written at all.
        hid_t group = openedReadOnly || !converted ? -1 : openOrCreateGroup("/runInfo");
        if (group >= 0)
            H5Gclose(group);

        data->runInfo.clear();
        data->unknownRunFields.clear();
        for (int i = 0; i < RunListFieldCount; ++i)
            data->runInfo.append(QVariant());
        group = H5Gopen2(fileId, "/runInfo", H5P_DEFAULT);
        for (int id = 0; theRunListModel && id < RunListFieldCount; ++id) {
            const TableModelFieldDescriptor* descriptor = theRunListModel->descriptor(id);
            if (!descriptor)
                continue;
            const QVariant value = readFromDataset(group, descriptor->databaseKey, descriptor->dataType);
            if (!value.isNull())
                data->runInfo[id] = value;
            if (isMarkedUnknown(group, descriptor->databaseKey))
                data->unknownRunFields.insert(id);
        }
        if (group >= 0)
            H5Gclose(group);
        if (!converted) {
            // The run is shown with what its file holds in the old places;
            // the file is left to a later load, and the operator knows why:
            // told by the load that asked, once it has ended (a box queued
            // from here came whenever the event loop next ran, also in the
            // middle of a pass over many runs).
            for (const auto& value : std::as_const(imported))
                data->runInfo[value.first] = value.second;
            data->loadNotice = tr("The run file %1 is of an older format and could not be converted: it cannot be "
                                  "written. The run is shown as its file holds it; it is converted at a later load.")
                                   .arg(fileName);
        }
    }
    const AppVersion version(data->runInfo.value(RunListFields::createdWithSoftwareVersion).toString());
    const qint64 combined = qint64(version.major) * 1000000 + qint64(version.minor) * 1000 + version.bugfix;
    data->legacyInertiaIndexing = combined < qint64(4) * 1000000 + 9 * 1000 + 0;
    data->updateAfterSelectionChange();
    return 0;
}

int RunFile::tryRunInfoImportFromOldFormat(QList<QPair<RunListFieldId, QVariant>>* imported)
{
    // The conversion writes into the file; a file opened read-only stays as it is.
    if (fileId < 0 || openedReadOnly)
        return 0;
    Hdf5Lock lock;
    const hid_t root = H5Gopen2(fileId, "/", H5P_DEFAULT);
    QString version;
    readFromDataset(root, QStringLiteral("logVersion"), &version);
    if (version != QLatin1String(kOldestFormat)) {
        if (root >= 0)
            H5Gclose(root);
        return 0;
    }
    // Taken before the first write changes it: the best creation time for a
    // file whose own time text is missing or unreadable.
    const QDateTime fileTime = QFileInfo(fileName).lastModified();
    QList<QPair<RunListFieldId, QVariant>> values;
    // Room for the conversion is held before the first write: a disk that
    // fills in the middle of it has the library write part of what changed
    // at the file's close, and the file then takes no new value.
    const int fd = descriptor();
    struct stat status;
    const bool roomHeld = fd >= 0 && ::fstat(fd, &status) == 0
                          && (::fallocate(fd, FALLOC_FL_KEEP_SIZE, status.st_size, kConversionRoom) == 0
                              || errno == EOPNOTSUPP || errno == ENOSYS);
    // The hold stamps the file as a write does: it is our own change.
    if (fd >= 0 && watched())
        stampOf(fd, &ownStamp);

    const hid_t attributes = H5Gopen2(fileId, "/attributes", H5P_DEFAULT);
    double runLength = 0;
    if (readScalarAttribute(attributes, QStringLiteral("runLength"), H5T_NATIVE_DOUBLE, &runLength) != 0)
        runLength = 0;
    values.append({RunListFields::runLength, runLength});
    double peakPower = 0;
    if (readScalarAttribute(attributes, QStringLiteral("peakPower"), H5T_NATIVE_DOUBLE, &peakPower) != 0)
        peakPower = 0;
    values.append({RunListFields::measuredWheelPower, peakPower});

    QString timestampText;
    readFromDataset(root, QStringLiteral("logTimestamp"), &timestampText);
    QDateTime created = QDateTime::fromString(timestampText, QStringLiteral("yyyy-MM-dd_hh:mm:ss"));
    if (!created.isValid())
        created = fileTime;
    values.append({RunListFields::creationTimestamp, qint64(created.toSecsSinceEpoch())});

    QString comment;
    readFromDataset(root, QStringLiteral("comment"), &comment);
    values.append({RunListFields::comment, comment});

    double selectionStart = 0;
    double selectionEnd = 0;
    if (readScalarAttribute(attributes, QStringLiteral("selectionStart"), H5T_NATIVE_DOUBLE, &selectionStart) == 0
        && readScalarAttribute(attributes, QStringLiteral("selectionEnd"), H5T_NATIVE_DOUBLE, &selectionEnd) == 0) {
        values.append({RunListFields::selectionStart, selectionStart});
        values.append({RunListFields::selectionEnd, selectionEnd});
    }
    if (attributes >= 0)
        H5Gclose(attributes);

    // The version text goes last and only after every value is in: a file
    // that did not take them all stays of the oldest format and is converted
    // again at its next load, instead of being read as a run of length 0.
    bool written = roomHeld;
    const hid_t runInfo = written ? openOrCreateGroup("/runInfo") : -1;
    written = written && runInfo >= 0;
    if (runInfo >= 0)
        H5Gclose(runInfo);
    for (const auto& value : std::as_const(values)) {
        if (written)
            written = updateRunInfo(value.first, value.second) == 0;
    }
    written = written && writeToDataset(root, QStringLiteral("logVersion"), QString::fromLatin1(kImportedFormat)) == 0;
    if (root >= 0)
        H5Gclose(root);
    if (imported)
        *imported = values;
    if (!written) {
        qDebug().noquote() << "log file of the oldest format not converted, it cannot be written:" << fileName;
        return -1;
    }
    qDebug().noquote() << "imported log file" << version << fileName;
    return 0;
}

int RunFile::loadFrames(RunData* data, uint32_t tables, bool reportProgress)
{
    const auto progress = [this, reportProgress](float fraction) {
        if (reportProgress)
            emit signal_progress(fraction);
    };
    if (fileId < 0) {
        qDebug() << "invalid file handle";
        progress(1);
        return -1;
    }
    hid_t frames = -1;
    {
        Hdf5Lock lock;
        frames = H5Gopen2(fileId, "/frames", H5P_DEFAULT);
    }
    if (frames < 0) {
        qDebug() << "Can't open '/frames' group in log file";
        progress(1);
        return -1;
    }
    progress(0);
    bool complete = true;
    for (int id = 0; id < FrameIdCount && complete; ++id) {
        const FrameId frameId = static_cast<FrameId>(id);
        if (!(tables & FrameVectors::table(frameId)))
            continue;
        const FrameDescriptor* descriptor = theLogDescriptor.frameDescriptors.at(id);
        const FrameType* type = descriptor->frameType;
        const QByteArray name = descriptor->name.toUtf8();

        hid_t table = -1;
        hid_t dataset = -1;
        hsize_t records = 0;
        // A file type equal to the catalogue's is read as it is, every byte
        // of every record; any other may lack members, which must read as 0.
        bool sameType = false;
        {
            Hdf5Lock lock;
            if (H5Lexists(frames, name.constData(), H5P_DEFAULT) <= 0) {
                if (data->frames.released(FrameVectors::table(frameId))) {
                    // Read before and let go: the file has lost it since.
                    qDebug().noquote() << "dataset" << descriptor->name << "no longer in log file";
                    complete = false;
                    break;
                }
                if (!descriptor->optional)
                    qDebug().noquote() << "dataset" << descriptor->name << "not found in log file";
                continue;
            }
            {
                // Without a chunk cache each chunk of the table is read
                // straight into the records, where through the cache every
                // byte was copied once more (a roller's table is 55 MB).
                // The table is read once, front to back: the cache kept
                // nothing that was read again. Opened before the packet
                // table, which would otherwise set the object's cache up
                // as the default and this handle would share it.
                const hid_t access = H5Pcreate(H5P_DATASET_ACCESS);
                if (access >= 0)
                    H5Pset_chunk_cache(access, 0, 0, 1.0);
                dataset = H5Dopen2(frames, name.constData(), access >= 0 ? access : H5P_DEFAULT);
                if (access >= 0)
                    H5Pclose(access);
            }
            table = H5PTopen(frames, name.constData());
            if (table < 0) {
                qDebug().noquote() << "Error opening" << descriptor->name << "dataset";
                if (dataset >= 0)
                    H5Dclose(dataset);
                complete = false;
                break;
            }
            if (H5PTget_num_packets(table, &records) < 0 || dataset < 0)
                records = 0;
            else
                records = readableRecords(dataset, records, descriptor->name);
            const hid_t fileType = dataset >= 0 ? H5Dget_type(dataset) : -1;
            if (fileType >= 0) {
                sameType = H5Tequal(fileType, type->compoundType) > 0;
                H5Tclose(fileType);
            }
            // A table read before holds as many records in the run's own
            // file: other counts are another run's records.
            if (data->frames.released(FrameVectors::table(frameId))
                && qsizetype(records) != data->frames.recordCount(frameId)) {
                qDebug().noquote() << "dataset" << descriptor->name << "holds" << records << "records, the run had"
                                   << data->frames.recordCount(frameId) << "- not the run's file";
                data->fileReplaced = true;
                if (dataset >= 0)
                    H5Dclose(dataset);
                H5PTclose(table);
                complete = false;
                break;
            }
        }

        // Read in pieces with the catalogue's packed compound as memory type, so
        // the records land in their stored layout whatever HDF5 would pick by
        // itself; the lock is let go between pieces so recording goes on.
        const bool wasReleased = data->frames.released(FrameVectors::table(frameId)) != 0;
        const qsizetype releasedCount = data->frames.recordCount(frameId);
        char* buffer = data->frames.resize(frameId, qsizetype(records), !sameType);
        bool readOk = dataset >= 0;
        // A pool thread asks for the table's pages ahead of the reading; the
        // records then land in memory that is already present.
        PagesAhead ahead(buffer, qsizetype(records) * qsizetype(type->recordSize));
        for (hsize_t start = 0; readOk && start < records; start += loadChunkRecords) {
            Hdf5Lock::letWaitersGo();
            const hsize_t count = std::min<hsize_t>(loadChunkRecords, records - start);
            ahead.filledTo(qsizetype(start + count) * qsizetype(type->recordSize));
            Hdf5Lock lock;
            const hid_t fileSpace = H5Dget_space(dataset);
            const hid_t memorySpace = H5Screate_simple(1, &count, nullptr);
            readOk = fileSpace >= 0 && memorySpace >= 0
                && H5Sselect_hyperslab(fileSpace, H5S_SELECT_SET, &start, nullptr, &count, nullptr) >= 0
                && H5Dread(dataset, type->compoundType, memorySpace, fileSpace, H5P_DEFAULT,
                           buffer + start * type->recordSize)
                    >= 0;
            if (memorySpace >= 0)
                H5Sclose(memorySpace);
            if (fileSpace >= 0)
                H5Sclose(fileSpace);
        }
        ahead.stop();
        if (!readOk) {
            // Records that could not be read are not handed on as zeros.
            // One let go stays so: the next calculation tries the file again
            // instead of working on an empty table.
            if (wasReleased)
                data->frames.setReleased(frameId, releasedCount);
            else
                data->frames.clear(frameId);
            qDebug().noquote() << "Error reading data frames" << descriptor->name;
            complete = false;
        } else {
            data->frames.markStored(frameId);
            uint32_t value = 0;
            if (readScalarAttribute(dataset, QStringLiteral("samplingType"), H5T_NATIVE_UINT32, &value) == 0)
                data->frameSamplingType[id] = value;
            if (readScalarAttribute(dataset, QStringLiteral("samplingFrequency"), H5T_NATIVE_UINT32, &value) == 0)
                data->frameSamplingFrequency[id] = value;
        }
        {
            Hdf5Lock lock;
            if (dataset >= 0)
                H5Dclose(dataset);
            H5PTclose(table);
        }
        if (complete)
            progress(float(id + 1) / float(FrameIdCount));
    }
    {
        Hdf5Lock lock;
        H5Gclose(frames);
    }
    progress(1);
    return complete ? 0 : -1;
}

bool RunFile::isSameRun(const RunData* data)
{
    // A file copied over this one in place still has this handle's idea of
    // it in the library's cache: the stamp tells it first.
    if (fileId < 0 || !checkOwnFile())
        return false;
    // Only what the run knows is compared: a run whose creation time was
    // never read holds nothing to tell another file by.
    const QVariant created = data->getRunInfoValue(RunListFields::creationTimestamp, QVariant());
    if (created.isNull())
        return true;
    Hdf5Lock lock;
    if (H5Lexists(fileId, "/runInfo", H5P_DEFAULT) <= 0)
        return true;
    const hid_t group = H5Gopen2(fileId, "/runInfo", H5P_DEFAULT);
    bool same = true;
    qint64 stored = 0;
    if (group >= 0 && H5Lexists(group, "creationTimestamp", H5P_DEFAULT) > 0
        && readFromDataset(group, QStringLiteral("creationTimestamp"), &stored) == 0)
        same = stored == created.toLongLong();
    if (group >= 0)
        H5Gclose(group);
    if (!same)
        qDebug().noquote() << "run file" << fileName << "was created at" << stored << "not at" << created.toLongLong()
                           << "as the run";
    return same;
}

int RunFile::loadRecordArrivals(RunData* data)
{
    data->recordArrivals.clear();
    return readRecordArrivals(&data->recordArrivals);
}

int RunFile::readRecordArrivals(QList<RecordArrival>* marks)
{
    marks->clear();
    if (fileId < 0)
        return -1;
    Hdf5Lock lock;
    // Files of earlier versions have no marks: their records keep the time of their place alone.
    if (H5Lexists(fileId, RecordArrival::datasetName, H5P_DEFAULT) <= 0)
        return 0;
    const hid_t dataset = H5Dopen2(fileId, RecordArrival::datasetName, H5P_DEFAULT);
    const hid_t space = dataset >= 0 ? H5Dget_space(dataset) : -1;
    hsize_t count = 0;
    if (space < 0 || H5Sget_simple_extent_ndims(space) != 1 || H5Sget_simple_extent_dims(space, &count, nullptr) < 0)
        count = 0;
    else
        count = readableRecords(dataset, count, QString::fromLatin1(RecordArrival::datasetName));
    const hid_t type = RecordArrival::createType();
    int result = 0;
    if (count > 0) {
        marks->resize(qsizetype(count));
        const hsize_t start = 0;
        const hid_t memorySpace = H5Screate_simple(1, &count, nullptr);
        const bool read = memorySpace >= 0
            && H5Sselect_hyperslab(space, H5S_SELECT_SET, &start, nullptr, &count, nullptr) >= 0
            && H5Dread(dataset, type, memorySpace, space, H5P_DEFAULT, marks->data()) >= 0;
        if (memorySpace >= 0)
            H5Sclose(memorySpace);
        if (!read) {
            qDebug() << "Error reading the arrival marks of the records";
            marks->clear();
            result = -1;
        }
    }
    H5Tclose(type);
    if (space >= 0)
        H5Sclose(space);
    if (dataset >= 0)
        H5Dclose(dataset);
    return result;
}

QString RunFile::getModelSetup(const QString& name)
{
    QString text;
    if (fileId < 0)
        return text;
    Hdf5Lock lock;
    if (H5Lexists(fileId, "/files", H5P_DEFAULT) <= 0)
        return text;
    const hid_t group = H5Gopen2(fileId, "/files", H5P_DEFAULT);
    readFromDataset(group, name, &text);
    if (group >= 0)
        H5Gclose(group);
    return text;
}

int RunFile::getMarkers(QList<double>& times, QList<QString>& channels)
{
    if (fileId < 0)
        return 1;
    Hdf5Lock lock;
    if (H5Lexists(fileId, "/markers", H5P_DEFAULT) <= 0)
        return 1;
    const hid_t group = H5Gopen2(fileId, "/markers", H5P_DEFAULT);
    readFromDataset(group, QStringLiteral("times"), &times);
    readFromDataset(group, QStringLiteral("channels"), &channels);
    if (group >= 0)
        H5Gclose(group);
    // One label per marker: earlier versions stored no labels for the markers
    // of a recording, and lost an empty first label; such a marker is on all
    // channels (empty label).
    while (channels.size() < times.size())
        channels.append(QString());
    if (channels.size() > times.size())
        channels.resize(times.size());
    return 0;
}

int RunFile::getPreviewData(QList<double>& power, QList<double>& torque, QList<double>& master,
                            MainGraphMasterChannel& masterChannel, QList<double>* wheelPower)
{
    if (fileId < 0)
        return 1;
    Hdf5Lock lock;
    if (H5Lexists(fileId, "/previewData", H5P_DEFAULT) <= 0)
        return 1;
    const hid_t group = H5Gopen2(fileId, "/previewData", H5P_DEFAULT);
    readFromDataset(group, QStringLiteral("power"), &power);
    readFromDataset(group, QStringLiteral("torque"), &torque);
    readFromDataset(group, QStringLiteral("master"), &master);
    int channel = 0;
    if (readFromDataset(group, QStringLiteral("masterChannelId"), &channel) == 0)
        masterChannel = mainGraphMasterChannelFromStored(channel);
    if (wheelPower) {
        wheelPower->clear();
        if (H5Lexists(group, "wheelPower", H5P_DEFAULT) > 0)
            readFromDataset(group, QStringLiteral("wheelPower"), wheelPower);
        if (wheelPower->size() != master.size())
            wheelPower->clear();
    }
    if (group >= 0)
        H5Gclose(group);
    const bool sameLength = power.size() == torque.size() && torque.size() == master.size();
    const bool knownChannel = masterChannel == MainGraphMasterChannel::engineSpeed
        || masterChannel == MainGraphMasterChannel::roadSpeed || masterChannel == MainGraphMasterChannel::time;
    return sameLength && knownChannel ? 0 : 1;
}
