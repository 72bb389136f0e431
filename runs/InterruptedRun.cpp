#include "InterruptedRun.h"

#include "FrameSamplingType.h"
#include "Hdf5Lock.h"
#include "LogDescriptor.h"
#include "RecordArrival.h"
#include "RunFile.h"

#include <QCoreApplication>
#include <QFile>

#include <H5PTpublic.h>

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("InterruptedRun", text);
}

} // namespace

InterruptedRun InterruptedRun::examine(const QString& path)
{
    InterruptedRun found;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            found.why = tr("it cannot be read: %1").arg(file.errorString());
            return found;
        }
    }
    RunFile run;
    if (!run.openForReading(path)) {
        found.why = tr("it is no HDF5 file, or a damaged one");
        return found;
    }
    Hdf5Lock lock;
    QString version;
    const hid_t root = H5Gopen2(run.fileId, "/", H5P_DEFAULT);
    if (root >= 0) {
        run.readFromDataset(root, QStringLiteral("logVersion"), &version);
        H5Gclose(root);
    }
    if (!version.startsWith(QLatin1String("zembo"))) {
        found.kind = Kind::notRunFile;
        found.why = tr("it is no run file");
        return found;
    }
    const hid_t info = H5Lexists(run.fileId, "/runInfo", H5P_DEFAULT) > 0
                           ? H5Gopen2(run.fileId, "/runInfo", H5P_DEFAULT)
                           : hid_t(-1);
    double length = 0.0;
    qint64 created = 0;
    int project = -1;
    int row = -1;
    const bool hasLength = info >= 0 && run.readFromDataset(info, QStringLiteral("runLength"), &length) == 0;
    const bool started = info >= 0 && run.readFromDataset(info, QStringLiteral("creationTimestamp"), &created) == 0;
    const bool registered = info >= 0 && run.readFromDataset(info, QStringLiteral("id"), &row) == 0;
    if (info >= 0 && run.readFromDataset(info, QStringLiteral("projectId"), &project) != 0)
        project = -1;
    if (info >= 0)
        H5Gclose(info);
    found.created = created;
    found.projectId = project;
    // STOP writes the run's markers after its length and everything else of
    // its end; a recovery writes the length it derives (and the settings)
    // before the run has its row, and the row's id after, but no markers. So
    // a length without markers and without an id is a STOP or a recovery that
    // did not end: looked at again. Markers without an id are a STOP whose
    // row was never stored. Files of the older formats keep their length
    // elsewhere and load as they are.
    const bool stopped = H5Lexists(run.fileId, "/markers", H5P_DEFAULT) > 0;
    // Kept out of the table by the operator at STOP (the first thing STOP
    // writes): out it stays, however far its end got.
    const bool keptOut = registered && row == RunFile::noRowId;
    if ((hasLength && registered) || keptOut || version != QLatin1String("zembo_1")) {
        found.kind = Kind::finished;
        found.length = hasLength ? length : 0.0;
        return found;
    }
    if (hasLength && stopped) {
        found.kind = started ? Kind::rowNotStored : Kind::unreadable;
        found.length = length;
        if (!started)
            found.why = tr("it has no start information");
        return found;
    }
    if (!started) {
        found.why = tr("it has no start information");
        return found;
    }

    QList<RecordArrival> marks;
    run.readRecordArrivals(&marks);
    const hid_t frames = H5Lexists(run.fileId, "/frames", H5P_DEFAULT) > 0
                             ? H5Gopen2(run.fileId, "/frames", H5P_DEFAULT)
                             : hid_t(-1);
    if (frames < 0) {
        found.why = tr("it has no records");
        return found;
    }
    double longest = 0.0;
    for (int id = 0; id < FrameIdCount; ++id) {
        const QByteArray name = theLogDescriptor.frameDescriptors.at(id)->name.toUtf8();
        if (H5Lexists(frames, name.constData(), H5P_DEFAULT) <= 0)
            continue;
        const hid_t table = H5Dopen2(frames, name.constData(), H5P_DEFAULT);
        if (table < 0)
            continue;
        uint32_t sampling = 0;
        uint32_t rate = 0;
        const bool timed =
            run.readScalarAttribute(table, QStringLiteral("samplingType"), H5T_NATIVE_UINT32, &sampling) == 0
            && run.readScalarAttribute(table, QStringLiteral("samplingFrequency"), H5T_NATIVE_UINT32, &rate) == 0
            && sampling == FrameSamplingConstant && rate > 0;
        hsize_t records = 0;
        const hid_t space = H5Dget_space(table);
        if (timed && space >= 0 && H5Sget_simple_extent_ndims(space) == 1
            && H5Sget_simple_extent_dims(space, &records, nullptr) >= 0)
            records = RunFile::storedRecordCount(table, records);
        else
            records = 0;
        if (space >= 0)
            H5Sclose(space);
        H5Dclose(table);
        if (records == 0)
            continue;
        const double step = 1.0 / double(rate);
        double tableLost = 0.0;
        const QList<TimeGap> gaps = RecordArrivalGaps::find(
            id, qsizetype(records), marks, [step](qsizetype index) { return double(index + 1) * step; });
        for (const TimeGap& gap : gaps)
            tableLost += gap.seconds;
        const double covered = double(records) / double(rate) + tableLost;
        if (covered > longest) {
            longest = covered;
            found.lostSeconds = tableLost;
            found.table = theLogDescriptor.frameDescriptors.at(id)->name;
            found.tableRecords = qint64(records);
            found.tableRate = rate;
        }
    }
    H5Gclose(frames);
    if (!(longest > 0.0)) {
        found.kind = Kind::noRecords;
        found.why = tr("it has no records");
        return found;
    }
    found.kind = Kind::interrupted;
    found.length = longest;
    return found;
}

InterruptedRun InterruptedRun::mendAndExamine(const QString& path)
{
    const InterruptedRun found = examine(path);
    if (found.kind != Kind::unreadable && found.kind != Kind::notRunFile)
        return found;
    if (!RunFile::restoreRecordedLength(path) && !RunFile::raiseRecordedEnd(path))
        return found;
    return examine(path);
}
