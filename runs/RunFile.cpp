#include "RunFile.h"

#include "RunFileReadNotice.h"

#include "DynoSetting.h"
#include "DynoSettings.h"
#include "Hdf5Exit.h"
#include "Hdf5Lock.h"
#include "ProjectListModel.h"
#include "RunListModel.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <H5PTpublic.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray nameBytes(const QString& name)
{
    return name.toUtf8();
}

// The registered setting of channel 0 of an id, or null when the registry
// does not have that id (yet): asking the registry for an unknown id ends the
// program, and a run file may name settings this program does not register.
const DynoSetting* registeredSetting(DynoSettingId id)
{
    if (!theDynoSettings || id < 0 || id >= theDynoSettings->settings.size())
        return nullptr;
    const QList<DynoSetting*>* channels = theDynoSettings->settings.at(id);
    if (!channels || channels->isEmpty())
        return nullptr;
    return channels->first();
}

} // namespace

RunFile::RunFile(QObject* parent)
    : QObject(parent)
{
    {
        Hdf5Lock lock;
        scalarSpace = H5Screate(H5S_SCALAR);
    }
    flushTimer = new QTimer(this);
    flushTimer->setSingleShot(true);
    connect(flushTimer, &QTimer::timeout, this, &RunFile::slot_flush);
}

RunFile::~RunFile()
{
    closeFile();
    Hdf5Lock lock;
    if (scalarSpace >= 0)
        H5Sclose(scalarSpace);
    scalarSpace = -1;
}

bool RunFile::openFile(const QString& name, const RunData* ownRun)
{
    if (!QFileInfo::exists(name))
        return true;
    closeFile();
    fileName = name;
    openedReadOnly = false;
    const bool wasDropped = droppedAsReplaced;
    droppedAsReplaced = false;
    watchedForReplacement = false;
    identityAt = -1;
    Hdf5Lock lock;
    H5check();
    const QByteArray path = QFile::encodeName(name);
    if (ownRun) {
        // Looked at through a handle that cannot write: closing it leaves
        // another run's file exactly as it is.
        fileId = H5Fopen(path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        if (fileId < 0) {
            // Unreadable (a medium that fails its reads) says nothing of whose
            // file it is: the run's own is opened once it reads again.
            qDebug().noquote() << QStringLiteral("Run file could not be opened: ") + name;
            droppedAsReplaced = wasDropped;
            return true;
        }
        const bool own = isSameRun(ownRun);
        H5Fclose(fileId);
        fileId = -1;
        if (!own) {
            qDebug().noquote() << QStringLiteral("Run file not opened, it is not the run's own: ") + name;
            // Looked at again at the next use.
            droppedAsReplaced = true;
            return true;
        }
    }
    fileId = H5Fopen(path.constData(), H5F_ACC_RDWR, H5P_DEFAULT);
    if (fileId < 0) {
        // A file we may not write (permissions, read-only medium) is still a
        // run to look at; it must only never be changed.
        fileId = H5Fopen(path.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        if (fileId >= 0) {
            openedReadOnly = true;
            qDebug().noquote() << QStringLiteral("Run file opened read-only: ") + name;
        }
    }
    if (fileId < 0) {
        qDebug().noquote() << QStringLiteral("Can't open log file ") + name;
        return true;
    }
    if (!openedReadOnly) {
        // Only the plain POSIX driver gives the descriptor the watch needs.
        const hid_t access = H5Fget_access_plist(fileId);
        watchedForReplacement = access >= 0 && H5Pget_driver(access) == H5FD_SEC2;
        if (access >= 0)
            H5Pclose(access);
        const int fd = descriptor();
        watchedForReplacement = watchedForReplacement && fd >= 0 && stampOf(fd, &ownStamp);
        if (watchedForReplacement)
            noteIdentity();
    }
    return false;
}

bool RunFile::openForReading(const QString& name)
{
    closeFile();
    fileName = name;
    openedReadOnly = true;
    droppedAsReplaced = false;
    watchedForReplacement = false;
    if (!QFileInfo::exists(name))
        return false;
    Hdf5Lock lock;
    H5check();
    fileId = H5Fopen(QFile::encodeName(name).constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    return fileId >= 0;
}

int RunFile::descriptor() const
{
    void* handle = nullptr;
    if (fileId < 0 || H5Fget_vfd_handle(fileId, H5P_DEFAULT, &handle) < 0 || !handle)
        return -1;
    return *static_cast<const int*>(handle);
}

bool RunFile::stampOf(int fd, Stamp* stamp) const
{
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return false;
    stamp->device = quint64(status.st_dev);
    stamp->inode = quint64(status.st_ino);
    stamp->size = qint64(status.st_size);
    stamp->modifiedNs = qint64(status.st_mtim.tv_sec) * 1000000000LL + qint64(status.st_mtim.tv_nsec);
    return true;
}

bool RunFile::checkOwnFile()
{
    if (!watched())
        return true;
    Hdf5Lock lock;
    const int fd = descriptor();
    Stamp now;
    // What cannot be told (a medium gone) is left to the reads and writes, which fail on it.
    if (fd < 0 || !stampOf(fd, &now))
        return true;
    struct stat named;
    if (::stat(QFile::encodeName(fileName).constData(), &named) == 0
        && (quint64(named.st_dev) != now.device || quint64(named.st_ino) != now.inode)) {
        dropReplacedHandle("another file is under its name", false);
        return false;
    }
    // Another run's file written over ours in place shows in the bytes of
    // the run's creation time, also where the stamp cannot tell it: a file
    // shared within this process (below), or a copy of the same length
    // written within the file clock's tick of our last write.
    if (!holdsOwnRun(fd))
        return false;
    // Open more than once in this process (the library shares one
    // descriptor among them: a second loader, the writer of the run being
    // recorded), the other handles' writes change it too: the stamp cannot
    // tell another program's change then.
    if (H5Fget_obj_count(fileId, H5F_OBJ_FILE) > 1) {
        ownStamp = now;
        return true;
    }
    // Our writes are flushed at once and the stamp taken after them: any
    // other change is another program's (a file copied over this one).
    if (now.size != ownStamp.size || now.modifiedNs != ownStamp.modifiedNs) {
        dropReplacedHandle("another program wrote into it", true);
        return false;
    }
    return true;
}

bool RunFile::mayWrite()
{
    return fileId >= 0 && !openedReadOnly && checkOwnFile();
}

bool RunFile::wrote()
{
    if (!watched()) {
        queueFlush();
        return true;
    }
    Hdf5Lock lock;
    // Flushed at once, so a disk that refuses it fails the write that asked.
    const bool flushed = H5Fflush(fileId, H5F_SCOPE_LOCAL) >= 0;
    if (!flushed)
        qDebug().noquote() << QStringLiteral("Run file %1 could not be flushed").arg(fileName);
    const int fd = descriptor();
    if (fd >= 0 && !stampOwnWrite(fd))
        return false;
    return flushed;
}

bool RunFile::stampOwnWrite(int fd)
{
    // A copy written over the file between the check before our write and
    // this stamp would otherwise pass for our own change from now on.
    if (!holdsOwnRun(fd))
        return false;
    stampOf(fd, &ownStamp);
    return true;
}

qint64 RunFile::baseOffset() const
{
    const hid_t creation = H5Fget_create_plist(fileId);
    hsize_t userBlock = 0;
    if (creation < 0 || H5Pget_userblock(creation, &userBlock) < 0)
        userBlock = 0;
    if (creation >= 0)
        H5Pclose(creation);
    return qint64(userBlock);
}

void RunFile::noteIdentity()
{
    identityAt = -1;
    identityBytes.clear();
    const int fd = descriptor();
    if (fd < 0 || H5Lexists(fileId, "/runInfo", H5P_DEFAULT) <= 0)
        return;
    const hid_t info = H5Gopen2(fileId, "/runInfo", H5P_DEFAULT);
    const hid_t dataset = info >= 0 && H5Lexists(info, "creationTimestamp", H5P_DEFAULT) > 0
                              ? H5Dopen2(info, "creationTimestamp", H5P_DEFAULT)
                              : hid_t(-1);
    const haddr_t at = dataset >= 0 ? H5Dget_offset(dataset) : HADDR_UNDEF;
    const hsize_t size = dataset >= 0 ? H5Dget_storage_size(dataset) : 0;
    if (dataset >= 0)
        H5Dclose(dataset);
    if (info >= 0)
        H5Gclose(info);
    // Only a value of its own place: a dataset kept in its header, or in
    // chunks, has none to read.
    if (at == HADDR_UNDEF || size == 0 || size > 64)
        return;
    const qint64 offset = baseOffset() + qint64(at);
    QByteArray bytes(qsizetype(size), '\0');
    if (::pread(fd, bytes.data(), size_t(size), off_t(offset)) != ssize_t(size))
        return;
    identityAt = offset;
    identityBytes = bytes;
}

bool RunFile::holdsOwnRun(int fd)
{
    if (identityAt < 0 || fd < 0)
        return true;
    QByteArray bytes(identityBytes.size(), '\0');
    const ssize_t got = ::pread(fd, bytes.data(), size_t(bytes.size()), off_t(identityAt));
    // A read that fails says nothing of whose file it is; one that ends
    // before the value (a file cut shorter, or still being copied) does.
    if (got < 0 || (got == ssize_t(bytes.size()) && bytes == identityBytes))
        return true;
    dropReplacedHandle("another run's file was written over it", true);
    return false;
}

void RunFile::dropReplacedHandle(const char* why, bool inPlace)
{
    flushTimer->stop();
    const QString line = QStringLiteral("Run file %1 was replaced (%2): its handle is let go without writing into it")
                             .arg(fileName, QLatin1String(why));
    // At the process's end (the cache of runs goes last) the log is gone already.
    if (QCoreApplication::instance())
        qDebug().noquote() << line;
    else
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    Hdf5Lock lock;
    // A file renamed over ours left ours behind: what the library writes at
    // its close goes there, not into the new file. A file written over ours
    // in place is the same file: what the library still writes while it
    // closes (its superblock, the file cut to the length it knows) goes into
    // a file of its own in memory instead.
    bool redirected = !inPlace;
    if (inPlace) {
        const int fd = descriptor();
        const int sink = ::memfd_create("dropped run file", MFD_CLOEXEC);
        if (fd >= 0 && sink >= 0) {
            struct stat status;
            if (::fstat(fd, &status) == 0 && ::ftruncate(sink, status.st_size) == 0)
                redirected = ::dup2(sink, fd) >= 0;
        }
        if (sink >= 0)
            ::close(sink);
    }
    if (redirected) {
        if (H5Fclose(fileId) != 0) {
            if (QCoreApplication::instance())
                qDebug() << "Problem closing the replaced file's handle.";
            Hdf5Exit::noteFailedClose();
        }
    } else {
        // Never closed: the library would write into the new file at its
        // close, also at the process's exit, which is then left to the system.
        if (QCoreApplication::instance())
            qDebug() << "The replaced file's handle is kept open, unused, until the program ends.";
        Hdf5Exit::noteFailedClose();
    }
    fileId = -1;
    watchedForReplacement = false;
    droppedAsReplaced = true;
}

void RunFile::closeFile()
{
    if (fileId < 0)
        return;
    flushTimer->stop();
    // A handle whose file was replaced would write its idea of the file into the new one.
    if (!checkOwnFile())
        return;
    Hdf5Lock lock;
    const ssize_t count = H5Fget_obj_count(fileId, H5F_OBJ_ALL);
    if (count > 1) {
        qDebug() << "Opened object left in H5Fclose. Count" << count - 1;
        QList<hid_t> ids(count);
        const ssize_t listed = H5Fget_obj_ids(fileId, H5F_OBJ_ALL, size_t(count), ids.data());
        for (ssize_t i = 1; i < listed; ++i) {
            H5O_info_t info;
            const bool haveInfo = H5Oget_info2(ids.at(i), &info, H5O_INFO_BASIC) >= 0;
            char objectName[101] = {0};
            H5Iget_name(ids.at(i), objectName, sizeof(objectName));
            qDebug() << "Opened object" << i << "type" << (haveInfo ? int(info.type) : -1) << "name" << objectName
                     << "id" << ids.at(i);
        }
    }
    if (H5Fclose(fileId) != 0) {
        qDebug() << "Problem closing file. Some object may not be closed.";
        Hdf5Exit::noteFailedClose();
        if (!openedReadOnly)
            restoreRecordedLength(fileName);
    }
    fileId = -1;
    watchedForReplacement = false;
}

namespace {

// Where a superblock keeps the file's recorded end, read from the first bytes
// of a file; false for anything else. Versions 0 and 1 only: later ones
// carry a checksum over these bytes.
struct RecordedEnd {
    int endAt = 0;    // the end-of-file address, 8 bytes little-endian
    quint64 base = 0; // the base address the end counts from
    quint64 end = 0;
};

bool readRecordedEnd(const QByteArray& head, RecordedEnd* found, bool withChecksum)
{
    static const QByteArray signature("\x89HDF\r\n\x1a\n", 8);
    if (head.size() < 48 || !head.startsWith(signature))
        return false;
    const int version = uchar(head.at(8));
    // Where the base address and the end-of-file address of the superblock
    // are (the versions 0 and 1 differ by one field before them).
    int offsetSize = 0;
    int baseAt = 0;
    if (version == 0 || version == 1) {
        offsetSize = uchar(head.at(13));
        baseAt = version == 0 ? 24 : 28;
    } else if (withChecksum && (version == 2 || version == 3)) {
        offsetSize = uchar(head.at(9));
        baseAt = 12;
    } else {
        return false;
    }
    const int endAt = baseAt + 2 * offsetSize;
    if (offsetSize != 8 || endAt + 8 > head.size())
        return false;
    const auto address = [&head](int at) {
        quint64 value = 0;
        for (int i = 7; i >= 0; --i)
            value = (value << 8) | uchar(head.at(at + i));
        return value;
    };
    found->endAt = endAt;
    found->base = address(baseAt);
    found->end = address(endAt);
    return true;
}

} // namespace

bool RunFile::restoreRecordedLength(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    RecordedEnd found;
    if (!readRecordedEnd(file.read(64), &found, true))
        return false;
    const quint64 recorded = found.base + found.end;
    const quint64 size = quint64(file.size());
    // Only a file cut short by a failed write, not one that is something else.
    if (recorded <= size || recorded - size > (quint64(1) << 30))
        return false;
    // The missing end reads as zeros; the file holds no data there but opens
    // again, with everything written before the failure.
    const bool extended = file.resize(qint64(recorded));
    qDebug().noquote() << QStringLiteral("Run file %1 ends at %2 bytes but records %3; %4")
                              .arg(name)
                              .arg(size)
                              .arg(recorded)
                              .arg(extended ? QStringLiteral("extended to its recorded length")
                                            : QStringLiteral("cannot be extended: ") + file.errorString());
    return extended;
}

bool RunFile::raiseRecordedEnd(const QString& name)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray head = file.read(64);
    RecordedEnd found;
    if (!readRecordedEnd(head, &found, false) || found.base != 0)
        return false;
    const quint64 size = quint64(file.size());
    // The library cuts a file it closes to its recorded end: a longer file
    // was left in the middle of a flush. Only a few blocks more, not a file
    // that is something else.
    if (found.end >= size || size - found.end > (quint64(1) << 30))
        return false;
    QByteArray end(8, '\0');
    for (int i = 0; i < 8; ++i)
        end[i] = char((size >> (8 * i)) & 0xFF);
    const bool raised = file.seek(found.endAt) && file.write(end) == 8 && file.flush();
    qDebug().noquote() << QStringLiteral("Run file %1 is %2 bytes long but records an end at %3; %4")
                              .arg(name)
                              .arg(size)
                              .arg(found.end)
                              .arg(raised ? QStringLiteral("its recorded end is raised to its length")
                                          : QStringLiteral("its recorded end cannot be raised: ") + file.errorString());
    return raised;
}

void RunFile::slot_flush()
{
    if (fileId < 0 || openedReadOnly)
        return;
    Hdf5Lock lock;
    if (!checkOwnFile())
        return;
    // What a flush did not write is not our own write: stamped as such, a
    // later check would take the file on the disk for the one we hold.
    if (H5Fflush(fileId, H5F_SCOPE_LOCAL) < 0) {
        qDebug().noquote() << QStringLiteral("Run file %1 could not be flushed").arg(fileName);
        RunFileReadNotice::add(RunFileReadNotice::text(fileName, RunFileReadNotice::Reason::unwritten));
        return;
    }
    const int fd = watched() ? descriptor() : -1;
    if (fd >= 0)
        stampOwnWrite(fd);
}

void RunFile::queueFlush()
{
    flushTimer->start(2000);
}

int RunFile::flushToDisk()
{
    if (fileId < 0 || openedReadOnly)
        return -1;
    Hdf5Lock lock;
    if (H5Fflush(fileId, H5F_SCOPE_LOCAL) < 0) {
        qDebug().noquote() << QStringLiteral("Run file %1 could not be flushed").arg(fileName);
        return -1;
    }
    const int fd = descriptor();
    if (fd < 0 || ::fsync(fd) != 0) {
        qDebug().noquote() << QStringLiteral("Run file %1 could not be synchronised to the disk: %2")
                                  .arg(fileName, QString::fromLocal8Bit(std::strerror(errno)));
        return -1;
    }
    if (watched() && !stampOwnWrite(fd))
        return -1;
    // A new file's name lives in its folder: without it the file is not found after a power cut.
    const QByteArray folder = QFile::encodeName(QFileInfo(fileName).absolutePath());
    const int folderFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const bool folderSynced = folderFd >= 0 && ::fsync(folderFd) == 0;
    if (folderFd >= 0)
        ::close(folderFd);
    if (!folderSynced) {
        qDebug().noquote() << QStringLiteral("The folder of run file %1 could not be synchronised to the disk")
                                  .arg(fileName);
        return -1;
    }
    return 0;
}

int RunFile::getFileSize() const
{
    return int(QFileInfo(fileName).size() / 1048576);
}

// ---- Writing datasets ----

int RunFile::writeDatasetCommon(hid_t loc, const QString& name, hid_t type, hsize_t rows, hsize_t columns,
                                const void* data)
{
    Hdf5Lock lock;
    if (!mayWrite()) {
        qDebug().noquote() << QStringLiteral("Not written, the run file is not open for writing: ") + name;
        return -1;
    }
    const QByteArray n = nameBytes(name);
    // The creation time written anew lands elsewhere: its bytes are noted
    // again after the write.
    const bool identity = watched() && n == "creationTimestamp";
    if (identity)
        identityAt = -1;
    if (H5Lexists(loc, n.constData(), H5P_DEFAULT) > 0 && H5Ldelete(loc, n.constData(), H5P_DEFAULT) < 0) {
        qDebug().noquote() << QStringLiteral("Error deleting previous ") + name
                                  + QStringLiteral(" before writing new value");
        return -1;
    }
    int result = 0;
    const hsize_t dims[2] = {rows, columns};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    if (space < 0) {
        qDebug().noquote() << QStringLiteral("Cannot create dataspace for ") + name;
        result = -1;
    } else {
        const hid_t dataset = H5Dcreate2(loc, n.constData(), type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
        if (dataset < 0) {
            qDebug().noquote() << QStringLiteral("Cannot create dataset for ") + name;
            result = -1;
        } else {
            const char none = 0;
            if (H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, data ? data : &none) < 0) {
                qDebug().noquote() << QStringLiteral("Error writing ") + name + QStringLiteral(" to dataset");
                result = -1;
            }
            H5Dclose(dataset);
        }
        H5Sclose(space);
    }
    if (!wrote())
        result = -1;
    else if (identity)
        noteIdentity();
    return result;
}

int RunFile::markUnknown(hid_t loc, const QString& name)
{
    Hdf5Lock lock;
    const QByteArray n = nameBytes(name);
    const hid_t dataset = H5Dopen2(loc, n.constData(), H5P_DEFAULT);
    if (dataset < 0) {
        qDebug().noquote() << QStringLiteral("Cannot mark unknown: ") + name;
        return -1;
    }
    const int one = 1;
    const bool marked = createWriteScalarAttribute(dataset, QLatin1String(kUnknownAttribute), H5T_NATIVE_INT, &one) == 0
                        && H5Aexists(dataset, kUnknownAttribute) > 0;
    H5Dclose(dataset);
    return marked ? 0 : -1;
}

bool RunFile::isMarkedUnknown(hid_t loc, const QString& name)
{
    Hdf5Lock lock;
    const QByteArray n = nameBytes(name);
    if (loc < 0 || H5Lexists(loc, n.constData(), H5P_DEFAULT) <= 0)
        return false;
    return H5Aexists_by_name(loc, n.constData(), kUnknownAttribute, H5P_DEFAULT) > 0;
}

int RunFile::writeToDataset(hid_t loc, const QString& name, qint64 value)
{
    const long long stored = value;
    return writeDatasetCommon(loc, name, H5T_NATIVE_LLONG, 1, 1, &stored);
}

int RunFile::writeToDataset(hid_t loc, const QString& name, int value)
{
    return writeDatasetCommon(loc, name, H5T_NATIVE_INT, 1, 1, &value);
}

int RunFile::writeToDataset(hid_t loc, const QString& name, double value)
{
    return writeDatasetCommon(loc, name, H5T_NATIVE_DOUBLE, 1, 1, &value);
}

int RunFile::writeToDataset(hid_t loc, const QString& name, const QString& value)
{
    QByteArray bytes = value.toUtf8();
    const qsizetype zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    return writeDatasetCommon(loc, name, H5T_NATIVE_UCHAR, hsize_t(bytes.size()), 1, bytes.constData());
}

int RunFile::writeToDataset(hid_t loc, const QString& name, const QList<QString>& value)
{
    const QByteArray text = encodeStringList(value);
    return writeDatasetCommon(loc, name, H5T_NATIVE_UCHAR, hsize_t(text.size()), 1, text.constData());
}

int RunFile::writeToDataset(hid_t loc, const QString& name, const QList<double>& value)
{
    return writeDatasetCommon(loc, name, H5T_NATIVE_DOUBLE, hsize_t(value.size()), 1, value.constData());
}

int RunFile::writeToDataset(hid_t loc, const QString& name, const QList<QPointF>& value)
{
    QList<double> flat;
    flat.reserve(value.size() * 2);
    for (const QPointF& point : value) {
        flat.append(point.x());
        flat.append(point.y());
    }
    return writeDatasetCommon(loc, name, H5T_NATIVE_DOUBLE, hsize_t(value.size()), 2, flat.constData());
}

int RunFile::writeSQLTypeData(hid_t loc, const QString& name, SQLiteDataType type, const QVariant& value)
{
    // A number nobody entered (a project's year, a factory power never
    // filled in) is stored as 0, as every reader of run files expects a
    // value there, and marked unknown, so that it is not shown as a figure.
    if (value.isNull() && type != SQLiteVarchar && type != SQLiteTimestamp) {
        const int result = writeSQLTypeData(loc, name, type, QVariant(0));
        return result == 0 ? markUnknown(loc, name) : result;
    }
    switch (type) {
    case SQLiteBool:
    case SQLiteInteger:
    case SQLiteEnum:
        return writeToDataset(loc, name, value.toInt());
    case SQLiteTimestamp:
        return writeToDataset(loc, name, qint64(value.toLongLong()));
    case SQLiteReal:
        return writeToDataset(loc, name, value.toDouble());
    case SQLiteVarchar:
        return writeToDataset(loc, name, value.toString());
    }
    qDebug() << "int RunFile::writeSQLTypeData(hid_t, const QString&, SQLiteDataType, const QVariant&)"
             << "SQliteDataType not supported" << int(type);
    return -1;
}

int RunFile::writeDynoSetting(hid_t loc, const QString& name, SettingWidgetType type, const QVariant& value)
{
    switch (type) {
    case SettingWidgetType_spinBox:
    case SettingWidgetType_comboBox:
    case SettingWidgetType_checkBox:
    case SettingWidgetType_quantityComboBox:
        return writeToDataset(loc, name, value.toInt());
    case SettingWidgetType_doubleSpinBox:
    case SettingWidgetType_spinBoxWithUnit:
        return writeToDataset(loc, name, value.toDouble());
    case SettingWidgetType_lineEdit:
    case SettingWidgetType_argumentWidget:
        return writeToDataset(loc, name, value.toString());
    case SettingWidgetType_pointVectorEditor:
        return writeToDataset(loc, name,
                              value.canConvert<QList<QPointF>>() ? value.value<QList<QPointF>>() : QList<QPointF>());
    case SettingWidgetType_lossModelEditor:
        return writeToDataset(loc, name,
                              value.canConvert<QList<double>>() ? value.value<QList<double>>() : QList<double>());
    }
    qDebug() << "widget not supported";
    return -1;
}

int RunFile::createWriteScalarAttribute(hid_t loc, const QString& name, hid_t type, const void* value)
{
    Hdf5Lock lock;
    if (!mayWrite()) {
        qDebug().noquote() << QStringLiteral("Not written, the run file is not open for writing: ") + name;
        return -1;
    }
    const hid_t target = H5PTis_valid(loc) >= 0 ? H5PTget_dataset(loc) : loc;
    const QByteArray n = nameBytes(name);
    const hid_t attribute = H5Acreate2(target, n.constData(), type, scalarSpace, H5P_DEFAULT, H5P_DEFAULT);
    if (attribute < 0) {
        qDebug().noquote() << QStringLiteral("Error creating attribute") + name;
        return -1;
    }
    const herr_t written = H5Awrite(attribute, type, value);
    const herr_t closed = H5Aclose(attribute);
    if (written < 0 || closed < 0)
        qDebug().noquote() << QStringLiteral("Error writing attribute ") + name;
    wrote();
    return written < 0 || closed < 0 ? -1 : 0;
}

int RunFile::readScalarAttribute(hid_t loc, const QString& name, hid_t type, void* value)
{
    Hdf5Lock lock;
    const hid_t target = H5PTis_valid(loc) >= 0 ? H5PTget_dataset(loc) : loc;
    const QByteArray n = nameBytes(name);
    const hid_t attribute = H5Aopen(target, n.constData(), H5P_DEFAULT);
    if (attribute < 0) {
        qDebug().noquote() << QStringLiteral("Error reading attribute") + name;
        return -1;
    }
    const herr_t read = H5Aread(attribute, type, value);
    H5Aclose(attribute);
    return read < 0 ? -1 : 0;
}

// ---- Reading datasets ----

bool RunFile::readDatasetCommon(hid_t loc, const QString& name, hid_t memoryType, size_t elementSize,
                                QByteArray* out)
{
    out->clear();
    Hdf5Lock lock;
    const QByteArray n = nameBytes(name);
    if (H5Lexists(loc, n.constData(), H5P_DEFAULT) <= 0)
        return false;
    const hid_t dataset = H5Dopen2(loc, n.constData(), H5P_DEFAULT);
    if (dataset < 0) {
        qDebug().noquote() << QStringLiteral("error opening dataset") + name;
        return false;
    }
    const hid_t storedType = H5Dget_type(dataset);
    const size_t storedSize = storedType >= 0 ? H5Tget_size(storedType) : 0;
    bool ok = storedSize == elementSize;
    if (!ok) {
        qDebug().noquote() << QStringLiteral("Wrong readFromDatasetCommon template used for") + name;
    } else {
        const hid_t space = H5Dget_space(dataset);
        const hssize_t points = space >= 0 ? H5Sget_simple_extent_npoints(space) : -1;
        if (space >= 0)
            H5Sclose(space);
        // Numbers are converted to the form's native type (a value stored with
        // another number type still reads right); texts are bytes as stored.
        const hid_t readType = memoryType >= 0 ? memoryType : storedType;
        if (points < 0) {
            ok = false;
        } else if (points > 0) {
            out->resize(qsizetype(points) * qsizetype(H5Tget_size(readType)));
            if (H5Dread(dataset, readType, H5S_ALL, H5S_ALL, H5P_DEFAULT, out->data()) < 0) {
                qDebug() << "readFromDatasetCommon: H5Dread error";
                out->clear();
                ok = false;
            }
        }
    }
    if (storedType >= 0)
        H5Tclose(storedType);
    H5Dclose(dataset);
    return ok;
}

int RunFile::readFromDataset(hid_t loc, const QString& name, int* value)
{
    QByteArray bytes;
    if (!readDatasetCommon(loc, name, H5T_NATIVE_INT, sizeof(int), &bytes) || bytes.size() < qsizetype(sizeof(int)))
        return -1;
    memcpy(value, bytes.constData(), sizeof(int));
    return 0;
}

int RunFile::readFromDataset(hid_t loc, const QString& name, qint64* value)
{
    QByteArray bytes;
    if (!readDatasetCommon(loc, name, H5T_NATIVE_LLONG, 8, &bytes) || bytes.size() < 8)
        return -1;
    long long stored = 0;
    memcpy(&stored, bytes.constData(), 8);
    *value = stored;
    return 0;
}

int RunFile::readFromDataset(hid_t loc, const QString& name, double* value)
{
    QByteArray bytes;
    if (!readDatasetCommon(loc, name, H5T_NATIVE_DOUBLE, 8, &bytes) || bytes.size() < 8)
        return -1;
    memcpy(value, bytes.constData(), 8);
    return 0;
}

int RunFile::readFromDataset(hid_t loc, const QString& name, QString* value)
{
    QByteArray bytes;
    readDatasetCommon(loc, name, -1, 1, &bytes);
    *value = QString::fromUtf8(bytes);
    return 0;
}

int RunFile::readFromDataset(hid_t loc, const QString& name, QList<double>* value)
{
    QByteArray bytes;
    readDatasetCommon(loc, name, H5T_NATIVE_DOUBLE, 8, &bytes);
    value->resize(bytes.size() / 8);
    if (!value->isEmpty())
        memcpy(value->data(), bytes.constData(), size_t(value->size()) * 8);
    return 0;
}

int RunFile::readFromDataset(hid_t loc, const QString& name, QList<QString>* value)
{
    QByteArray bytes;
    readDatasetCommon(loc, name, -1, 1, &bytes);
    *value = decodeStringList(bytes);
    return 0;
}

int RunFile::readFromDataset(hid_t loc, const QString& name, QList<QPointF>* value)
{
    QList<double> flat;
    readFromDataset(loc, name, &flat);
    value->clear();
    value->reserve(flat.size() / 2);
    for (qsizetype i = 0; i + 1 < flat.size(); i += 2)
        value->append(QPointF(flat.at(i), flat.at(i + 1)));
    return 0;
}

QVariant RunFile::readFromDataset(hid_t loc, const QString& name, SQLiteDataType type)
{
    switch (type) {
    case SQLiteBool:
    case SQLiteInteger:
    case SQLiteEnum: {
        int value = 0;
        return readFromDataset(loc, name, &value) == 0 ? QVariant(value) : QVariant();
    }
    case SQLiteTimestamp: {
        qint64 value = 0;
        return readFromDataset(loc, name, &value) == 0 ? QVariant(value) : QVariant();
    }
    case SQLiteReal: {
        double value = 0;
        return readFromDataset(loc, name, &value) == 0 ? QVariant(value) : QVariant();
    }
    case SQLiteVarchar: {
        QString value;
        readFromDataset(loc, name, &value);
        return value;
    }
    }
    qDebug() << "QVariant RunFile::readFromDataset(hid_t, const QString&, SQLiteDataType)"
             << "SQLiteDataType not supported" << name << int(type);
    return QVariant();
}

QVariant RunFile::readFromDataset(hid_t loc, const QString& name, SettingWidgetType type)
{
    switch (type) {
    case SettingWidgetType_spinBox:
    case SettingWidgetType_comboBox:
    case SettingWidgetType_checkBox:
    case SettingWidgetType_quantityComboBox: {
        int value = 0;
        return readFromDataset(loc, name, &value) == 0 ? QVariant(value) : QVariant();
    }
    case SettingWidgetType_doubleSpinBox:
    case SettingWidgetType_spinBoxWithUnit: {
        double value = 0;
        return readFromDataset(loc, name, &value) == 0 ? QVariant(value) : QVariant();
    }
    case SettingWidgetType_lineEdit:
    case SettingWidgetType_argumentWidget: {
        QString value;
        readFromDataset(loc, name, &value);
        return value;
    }
    case SettingWidgetType_pointVectorEditor: {
        QList<QPointF> value;
        readFromDataset(loc, name, &value);
        return QVariant::fromValue(value);
    }
    case SettingWidgetType_lossModelEditor: {
        QList<double> value;
        readFromDataset(loc, name, &value);
        return QVariant::fromValue(value);
    }
    }
    qDebug() << "widget not supported";
    return QVariant();
}

// ---- String lists ----

QByteArray RunFile::encodeStringList(const QList<QString>& items)
{
    QByteArray text;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            text.append(';');
        text.append(items.at(i).toUtf8().toPercentEncoding());
    }
    return text;
}

QList<QString> RunFile::decodeStringList(const QByteArray& text)
{
    QList<QString> items;
    if (text.isEmpty())
        return items;
    const QList<QByteArray> parts = text.split(';');
    items.reserve(parts.size());
    for (const QByteArray& part : parts)
        items.append(QString::fromUtf8(QByteArray::fromPercentEncoding(part)));
    return items;
}

// ---- Information groups ----

hid_t RunFile::openGroup(const char* path)
{
    Hdf5Lock lock;
    for (const Staged& group : std::as_const(staged)) {
        if (group.path == path)
            return H5Oopen(group.id, ".", H5P_DEFAULT);
    }
    if (fileId < 0 || H5Lexists(fileId, path, H5P_DEFAULT) <= 0)
        return -1;
    return H5Gopen2(fileId, path, H5P_DEFAULT);
}

hid_t RunFile::openOrCreateGroup(const char* path)
{
    Hdf5Lock lock;
    const hid_t existing = openGroup(path);
    if (existing >= 0)
        return existing;
    if (!mayWrite())
        return -1;
    const hid_t group = H5Gcreate2(fileId, path, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    wrote();
    return group;
}

int RunFile::beginStaging(const QList<QByteArray>& paths)
{
    Hdf5Lock lock;
    if (!mayWrite() || !staged.isEmpty())
        return -1;
    for (const QByteArray& path : paths) {
        const hid_t group = H5Gcreate_anon(fileId, H5P_DEFAULT, H5P_DEFAULT);
        if (group < 0) {
            dropStaging();
            return -1;
        }
        staged.append({path, group});
    }
    return 0;
}

namespace {

herr_t collectLinkName(hid_t, const char* name, const H5L_info_t*, void* names)
{
    static_cast<QList<QByteArray>*>(names)->append(QByteArray(name));
    return 0;
}

} // namespace

int RunFile::commitStaging()
{
    Hdf5Lock lock;
    int result = mayWrite() ? 0 : -1;
    // A group that exists (one the start made) takes the staged links one by
    // one; a new one is linked in whole. The markers, which say that the end
    // is whole, come last.
    for (const Staged& group : std::as_const(staged)) {
        if (result != 0)
            break;
        if (H5Lexists(fileId, group.path.constData(), H5P_DEFAULT) > 0) {
            QList<QByteArray> names;
            hsize_t index = 0;
            const hid_t target = H5Gopen2(fileId, group.path.constData(), H5P_DEFAULT);
            if (target < 0
                || H5Literate(group.id, H5_INDEX_NAME, H5_ITER_INC, &index, collectLinkName, &names) < 0)
                result = -1;
            for (const QByteArray& name : std::as_const(names)) {
                if (result != 0)
                    break;
                if (H5Lexists(target, name.constData(), H5P_DEFAULT) > 0
                    && H5Ldelete(target, name.constData(), H5P_DEFAULT) < 0)
                    result = -1;
                else if (H5Lmove(group.id, name.constData(), target, name.constData(), H5P_DEFAULT, H5P_DEFAULT) < 0)
                    result = -1;
            }
            if (target >= 0)
                H5Gclose(target);
        } else if (H5Olink(group.id, fileId, group.path.constData(), H5P_DEFAULT, H5P_DEFAULT) < 0) {
            result = -1;
        }
    }
    if (result != 0)
        qDebug().noquote() << QStringLiteral("Run file %1: the end's groups could not be linked in").arg(fileName);
    dropStaging();
    wrote();
    return result;
}

void RunFile::dropStaging()
{
    Hdf5Lock lock;
    for (const Staged& group : std::as_const(staged))
        H5Gclose(group.id);
    staged.clear();
}

int RunFile::updateRunInfo(RunListFieldId field, const QVariant& value)
{
    const TableModelFieldDescriptor* descriptor = theRunListModel ? theRunListModel->descriptor(field) : nullptr;
    if (!descriptor) {
        qDebug() << "updateRunInfo: no run field" << int(field);
        return -1;
    }
    Hdf5Lock lock;
    const hid_t group = openGroup("/runInfo");
    const int result = writeSQLTypeData(group, descriptor->databaseKey, descriptor->dataType, value);
    if (group >= 0)
        H5Gclose(group);
    return result;
}

int RunFile::updateProjectInfo(ProjectListFieldId field, const QVariant& value)
{
    const TableModelFieldDescriptor* descriptor =
        theProjectListModel ? theProjectListModel->descriptor(field) : nullptr;
    if (!descriptor) {
        qDebug() << "updateProjectInfo: no project field" << int(field);
        return -1;
    }
    Hdf5Lock lock;
    const hid_t group = openGroup("/projectInfo");
    const int result = writeSQLTypeData(group, descriptor->databaseKey, descriptor->dataType, value);
    if (group >= 0)
        H5Gclose(group);
    return result;
}

int RunFile::writeAllProjectInfo(const QList<StoredField>& fields)
{
    if (fileId < 0)
        return -1;
    Hdf5Lock lock;
    const hid_t group = openOrCreateGroup("/projectInfo");
    if (group < 0)
        return -1;
    int result = 0;
    for (const StoredField& field : fields)
        result |= writeSQLTypeData(group, field.key, field.type, field.value);
    H5Gclose(group);
    return result ? -1 : 0;
}

int RunFile::writeAllDynoSettings(const QList<StoredDynoSetting>& settings)
{
    if (fileId < 0)
        return -1;
    Hdf5Lock lock;
    const hid_t group = openOrCreateGroup("/setup");
    if (group < 0)
        return -1;
    int result = 0;
    for (const StoredDynoSetting& setting : settings)
        result |= writeDynoSetting(group, setting.name, setting.type, setting.value);
    H5Gclose(group);
    return result ? -1 : 0;
}

QString RunFile::dynoSettingName(DynoSettingId id, int channel)
{
    const DynoSetting* setting = registeredSetting(id);
    return setting ? Tools::optionalArg(setting->keyTemplate, channel) : QString();
}

int RunFile::updateDynoSetting(DynoSettingId id, const QVariant& value, int channel)
{
    const DynoSetting* setting = registeredSetting(id);
    if (!setting) {
        qDebug() << "updateDynoSetting: setting" << int(id) << "is not registered";
        return -1;
    }
    Hdf5Lock lock;
    const hid_t group = openGroup("/setup");
    const int result =
        writeDynoSetting(group, Tools::optionalArg(setting->keyTemplate, channel), setting->widgetType, value);
    if (group >= 0)
        H5Gclose(group);
    return result;
}

int RunFile::createFilesGroup()
{
    if (fileId < 0)
        return -1;
    Hdf5Lock lock;
    const hid_t group = openOrCreateGroup("/files");
    if (group < 0)
        return -1;
    H5Gclose(group);
    return 0;
}

int RunFile::writeRunSetups(const RunStopInputs& inputs, const QString& miscChannelsDescriptor)
{
    if (createFilesGroup() != 0)
        return -1;
    int result = 0;
    result |= writeXMLSetup(QStringLiteral("canParserSetup"), inputs.canParserSetup);
    result |= writeXMLSetup(QStringLiteral("functionsSetup"), inputs.functionsSetup);
    result |= writeXMLSetup(QStringLiteral("inputChannelsSetup"), inputs.inputChannelsSetup);
    result |= writeXMLSetup(QStringLiteral("serialInputDevicesSetup"), inputs.serialInputDevicesSetup);
    result |= writeXMLSetup(QStringLiteral("modbusSetup"), inputs.modbusSetup);
    result |= writeXMLSetup(QStringLiteral("miscChannelsDescriptor"), miscChannelsDescriptor);
    result |= writeXMLSetup(QStringLiteral("udsChannelSetup"), inputs.udsChannelSetup);
    if (!inputs.lossModelAttached)
        result |= updateDynoSetting(DynoSettingId_lossModel, QVariant::fromValue(QList<double>()), 0);
    return result ? -1 : 0;
}

int RunFile::writeXMLSetup(const QString& name, const QString& text)
{
    if (fileId < 0)
        return -1;
    Hdf5Lock lock;
    const hid_t group = openGroup("/files");
    if (group < 0)
        return -1;
    const int result = writeToDataset(group, name, text);
    H5Gclose(group);
    return result;
}

int RunFile::updatePreviewData(const QList<double>& power, const QList<double>& torque, const QList<double>& master,
                               MainGraphMasterChannel masterChannel, const QList<double>& wheelPower)
{
    Hdf5Lock lock;
    const hid_t group = openOrCreateGroup("/previewData");
    int result = 0;
    result |= writeToDataset(group, QStringLiteral("power"), power);
    result |= writeToDataset(group, QStringLiteral("torque"), torque);
    result |= writeToDataset(group, QStringLiteral("master"), master);
    result |= writeToDataset(group, QStringLiteral("masterChannelId"), storedNumber(masterChannel));
    if (!wheelPower.isEmpty())
        result |= writeToDataset(group, QStringLiteral("wheelPower"), wheelPower);
    if (group >= 0)
        H5Gclose(group);
    return result ? -1 : 0;
}

int RunFile::updateMarkers(const QList<double>& times, const QList<QString>& channels)
{
    Hdf5Lock lock;
    const hid_t group = openOrCreateGroup("/markers");
    int result = 0;
    result |= writeToDataset(group, QStringLiteral("times"), times);
    result |= writeToDataset(group, QStringLiteral("channels"), channels);
    if (group >= 0)
        H5Gclose(group);
    return result ? -1 : 0;
}
