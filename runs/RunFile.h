#pragma once

#include "DynoSettingId.h"
#include "MainGraphMasterChannel.h"
#include "ProjectListFieldId.h"
#include "RunListFieldId.h"
#include "SQLiteDataType.h"
#include "SettingWidgetType.h"
#include "StoredDynoSetting.h"
#include "StoredField.h"
#include "FrameVectors.h"
#include "RecordArrival.h"
#include "RunStopInputs.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QVariant>

#include <hdf5.h>

#include <functional>

class QTimer;
class RunData;

// The handle of one run file: an HDF5 file holding everything recorded in one
// run. Values are small two-dimensional datasets, each rewritten whole; the
// file is flushed two seconds after the last of a burst of writes. The packet
// tables of "/frames" are the writer's (LogWriter) and the loaders'.
//
// Results: 0 on success, -1 on failure with one debug-log line. Every HDF5
// call runs under the process-wide HDF5 lock (Hdf5Lock). A RunFile belongs to
// its owner's thread, where its flush timer fires.
class RunFile : public QObject
{
    Q_OBJECT
public:
    explicit RunFile(QObject* parent = nullptr);
    ~RunFile() override;

    // False when the file is open. True when it is not: no such file, or HDF5
    // cannot open it. A file that cannot be opened for writing (permissions,
    // read-only medium) is opened read-only: then nothing is written into it,
    // also not by the loaders. With `ownRun`, a file that is another run's
    // (isSameRun) is not opened: it is looked at through a handle that cannot
    // write, and left as it was. One that cannot be read at all is not taken
    // for another run's (handleDropped stays as it was).
    bool openFile(const QString& fileName, const RunData* ownRun = nullptr);
    // Opens the file through a handle that cannot write, to look at it only:
    // true when it is open (unlike openFile).
    bool openForReading(const QString& fileName);
    // A failed close (a full disk) leaves the file as complete as HDF5 got
    // it; restoreRecordedLength() then keeps it readable.
    void closeFile();
    // A file whose superblock records a longer length than the file has (the
    // header was written, data behind it was not) is extended with zeros to
    // that length, so that it opens again. False when nothing was done.
    static bool restoreRecordedLength(const QString& name);
    // The opposite: a file longer than its superblock records (killed, or a
    // close that failed, in the middle of a flush: the objects were written
    // past the recorded end, the superblock that records it was not yet)
    // gets its recorded end raised to its length, so that the objects it
    // holds can be read. False when nothing was done.
    static bool raiseRecordedEnd(const QString& name);
    bool isOpen() const { return fileId >= 0; }
    // The handle was let go because the file under its name was replaced
    // (another file renamed over it, or its bytes written anew by another
    // program): nothing of ours went into the new file. Cleared by openFile.
    bool handleDropped() const { return droppedAsReplaced; }
    // The file opened for writing is still the one this handle wrote: the
    // name names the same file, and no other program changed it since our
    // last write. When it is not, the handle is let go without writing
    // anything (handleDropped) and false is returned. True for a closed file
    // or one this handle did not open for writing.
    bool checkOwnFile();
    bool isReadOnly() const { return openedReadOnly; }
    void queueFlush();
    // The end of a run is written where nothing on the disk names it yet:
    // beginStaging makes a group no link reaches for each of `paths` ("/setup",
    // "/runInfo", ...), and every write into such a path goes there. Once
    // they are on the disk (a flush), commitStaging links them in (into a
    // group that exists, link by link). The library writes what changed in
    // the order of its place in the file, so a group changed in place in the
    // same flush as the objects it names could reach the disk first: a kill
    // in between would leave it naming bytes never written.
    int beginStaging(const QList<QByteArray>& paths);
    int commitStaging();
    // Lets the staged groups go unlinked (what was written into them is lost).
    void dropStaging();
    // Writes what the library holds of the file and waits until the system
    // has it on the disk (the file and the folder that names it): what a
    // power cut may not take any more. -1 when either failed.
    int flushToDisk();
    // Size of the file in MiB, rounded down; 0 for a missing file.
    int getFileSize() const;

    // Typed datasets (loc: an open file, group or dataset id).
    int writeToDataset(hid_t loc, const QString& name, qint64 value);
    int writeToDataset(hid_t loc, const QString& name, int value);
    int writeToDataset(hid_t loc, const QString& name, double value);
    int writeToDataset(hid_t loc, const QString& name, const QString& value);
    int writeToDataset(hid_t loc, const QString& name, const QList<QString>& value);
    int writeToDataset(hid_t loc, const QString& name, const QList<double>& value);
    int writeToDataset(hid_t loc, const QString& name, const QList<QPointF>& value);
    int writeSQLTypeData(hid_t loc, const QString& name, SQLiteDataType type, const QVariant& value);
    // The attribute that says a field's stored 0 stands for a value nobody gave.
    static constexpr const char* kUnknownAttribute = "unknown";
    // Whether the field `name` of `loc` is marked as holding no known value.
    static bool isMarkedUnknown(hid_t loc, const QString& name);
    int writeDynoSetting(hid_t loc, const QString& name, SettingWidgetType type, const QVariant& value);
    // Scalar attribute; on a packet table it goes on the table's dataset.
    int createWriteScalarAttribute(hid_t loc, const QString& name, hid_t type, const void* value);
    int readScalarAttribute(hid_t loc, const QString& name, hid_t type, void* value);

    // Scalars: 0 when a value was read, -1 when missing or unreadable.
    int readFromDataset(hid_t loc, const QString& name, int* value);
    int readFromDataset(hid_t loc, const QString& name, qint64* value);
    int readFromDataset(hid_t loc, const QString& name, double* value);
    // Texts and lists: always 0; empty when missing or unreadable.
    int readFromDataset(hid_t loc, const QString& name, QString* value);
    int readFromDataset(hid_t loc, const QString& name, QList<double>* value);
    int readFromDataset(hid_t loc, const QString& name, QList<QString>* value);
    int readFromDataset(hid_t loc, const QString& name, QList<QPointF>* value);
    // Null when a scalar cannot be read or the type is not supported.
    QVariant readFromDataset(hid_t loc, const QString& name, SQLiteDataType type);
    QVariant readFromDataset(hid_t loc, const QString& name, SettingWidgetType type);

    // Information groups.
    int updateRunInfo(RunListFieldId field, const QVariant& value);
    int updateProjectInfo(ProjectListFieldId field, const QVariant& value);
    // Creates "/projectInfo" with the given fields (collected in the GUI thread).
    // These writes of many values go on after a value that fails and then
    // return -1: what can be stored is, and the caller learns that not all was.
    int writeAllProjectInfo(const QList<StoredField>& fields);
    // Creates "/setup" with the given settings (collected in the GUI thread).
    int writeAllDynoSettings(const QList<StoredDynoSetting>& settings);
    int updateDynoSetting(DynoSettingId id, const QVariant& value, int channel);
    int createFilesGroup();
    // What the end of a run stores beside its settings: the set-ups of the
    // input models ("/files") and, unless the operator attached it, an empty
    // loss model in place of the current one.
    int writeRunSetups(const RunStopInputs& inputs, const QString& miscChannelsDescriptor);
    int writeXMLSetup(const QString& name, const QString& text);
    // The wheel power's preview is written when given (files before it have none).
    int updatePreviewData(const QList<double>& power, const QList<double>& torque, const QList<double>& master,
                          MainGraphMasterChannel masterChannel, const QList<double>& wheelPower = {});
    int updateMarkers(const QList<double>& times, const QList<QString>& channels);

    // Loading into a recorded run (RunFileLoad.cpp).
    int loadAll(RunData* data);
    // What loadAll reads but the records: the dyno settings, the project and
    // run fields; -1 for a closed file or one that is not a run file.
    int loadInfo(RunData* data);
    // The tables' record counts, without their records: every table the file
    // holds counts as let go (FrameVectors::setReleased), so what reading it
    // costs is known before it is read. -1 when "/frames" cannot be opened.
    int countFrames(RunData* data);
    int loadDynoSettings(RunData* data);
    // loadInfo in two parts, which together read what it reads: first the
    // run fields and the settings of `first`, then (loadInfoRest) the other
    // settings and the project fields. A load whose calculation starts while
    // the records are read needs no more before the frequency tables.
    int loadInfoFirst(RunData* data, const QList<DynoSettingId>& first);
    void loadInfoRest(RunData* data, const QList<DynoSettingId>& first);
    int loadProjectInfo(RunData* data);
    int loadRunInfo(RunData* data);
    // The tables of `tables` (a mask of FrameVectors::table; all by default).
    // A table read before and let go (FrameVectors::release) that the file no
    // longer holds fails the read.
    int loadFrames(RunData* data, uint32_t tables = FrameVectors::allTables, bool reportProgress = true);
    int loadRecordArrivals(RunData* data);
    // The arrival marks of the records ("recordArrival"); none in files of
    // earlier versions. -1 when they cannot be read.
    int readRecordArrivals(QList<RecordArrival>* marks);
    // How many of a one-dimensional table's `records` the file really holds
    // (under the HDF5 lock).
    static hsize_t storedRecordCount(hid_t dataset, hsize_t records);
    // The file is the run's own: its creation time is the run's (when the
    // run knows one). False for a closed file.
    bool isSameRun(const RunData* data);
    // Converts a file of the oldest format in place; -1 when the file did
    // not take the values (they are still given in `imported`).
    int tryRunInfoImportFromOldFormat(QList<QPair<RunListFieldId, QVariant>>* imported = nullptr);
    QString getModelSetup(const QString& name);
    int getMarkers(QList<double>& times, QList<QString>& channels);
    // `wheelPower` is left empty when the file has no preview of it (or one
    // of another length).
    int getPreviewData(QList<double>& power, QList<double>& torque, QList<double>& master,
                       MainGraphMasterChannel& masterChannel, QList<double>* wheelPower = nullptr);

    // The text of a string list: each item percent-encoded UTF-8 (all bytes but
    // letters, digits and "-._~"), items joined by ";". A leading empty item
    // therefore survives; an empty text is an empty list.
    static QByteArray encodeStringList(const QList<QString>& items);
    static QList<QString> decodeStringList(const QByteArray& text);

    // The key of a setting's channel: its key template with the channel put in.
    static QString dynoSettingName(DynoSettingId id, int channel);

    // The row id of a run the operator kept out of the runs table: no row has it.
    static constexpr int noRowId = -1;

    hid_t fileId = -1;
    QString fileName;
    QTimer* flushTimer = nullptr;
    hid_t scalarSpace = -1;

    // Records read per HDF5 call while a table loads; the lock is released
    // between calls so that recording in the run thread never waits long.
    static constexpr hsize_t loadChunkRecords = 65536;

public Q_SLOTS:
    void slot_flush();

Q_SIGNALS:
    void signal_progress(float fraction);

protected:
    bool openedReadOnly = false;

private:
    // Whether the open file is a run file (its log version), logging why not.
    bool isRunFile();
    // The settings `wanted` names, from "/setup", into the run's values.
    void readDynoSettings(RunData* data, const std::function<bool(DynoSettingId)>& wanted);
    // What the file looked like after our own last write: a file changed
    // since by anyone else is no longer the one this handle knows.
    struct Stamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = -1;
        qint64 modifiedNs = 0;
    };
    // Files opened by openFile for writing are watched; the writer's own new
    // file (LogWriter) is not.
    bool watched() const { return watchedForReplacement && fileId >= 0 && !openedReadOnly; }
    int descriptor() const;
    bool stampOf(int fd, Stamp* stamp) const;
    // Before each write: false when nothing may be written (no file, or the
    // file was replaced and the handle let go).
    bool mayWrite();
    // After each write of a watched file: flushed at once, so that the file
    // changes only inside our own writes, and its stamp taken; false when
    // the flush failed.
    bool wrote();
    void dropReplacedHandle(const char* why, bool inPlace);
    // The bytes of the run's creation time as the file holds them on disk,
    // and where: another run's file written over this one in place holds
    // other bytes there, whatever the library's cache of the file (shared by
    // every handle of this process that has it open) still says. Noted when
    // a watched handle takes the file and after its own write of that value.
    void noteIdentity();
    // False, with the handle let go, when the bytes on disk are no longer
    // those noted (true when nothing was noted, or they cannot be read).
    bool holdsOwnRun(int fd);
    // After a write of ours has been flushed: the stamp taken, or the handle
    // let go when the file under the name turned into another run's
    // meanwhile (false).
    bool stampOwnWrite(int fd);
    // The file's own offsets count from its superblock, which a user block
    // puts further in.
    qint64 baseOffset() const;

    bool watchedForReplacement = false;
    bool droppedAsReplaced = false;
    Stamp ownStamp;
    qint64 identityAt = -1;
    QByteArray identityBytes;

    // Marks the dataset `name` of `loc` as holding no known value (its 0 is
    // a stand-in); a later write of a value replaces the dataset and the mark.
    int markUnknown(hid_t loc, const QString& name);
    int writeDatasetCommon(hid_t loc, const QString& name, hid_t type, hsize_t rows, hsize_t columns,
                           const void* data);
    // Reads all elements of a dataset whose stored element size is
    // `elementSize`, converted to `memoryType`; false when missing or unreadable.
    bool readDatasetCommon(hid_t loc, const QString& name, hid_t memoryType, size_t elementSize, QByteArray* out);
    // A group by path: the staged one while the end is staged.
    hid_t openGroup(const char* path);
    hid_t openOrCreateGroup(const char* path);
    struct Staged {
        QByteArray path;
        hid_t id = -1;
    };
    QList<Staged> staged;
};
