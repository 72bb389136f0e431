// Which run files count as a run whose recording ended without STOP, and the
// length their records cover: each table's records over its rate, with the
// time the arrival marks show lost before them. The files are made here with
// the library; a look at a file never changes it.
#include "Hdf5Lock.h"
#include "InterruptedRun.h"
#include "LogDescriptor.h"
#include "MySettings.h"
#include "RecordArrival.h"
#include "RunFile.h"
#include "RunFileTestSupport.h"
#include "RunListModel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <H5PTpublic.h>

#include <optional>

namespace {

// Taken before and after a look at a file, so that equal digests show its bytes unchanged. An
// empty array means the file could not be opened.
QByteArray fileHash(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Stores one value as a 1 x 1 dataset. The same type describes the file and the memory, so value
// must point at an object of exactly that type. The caller holds the HDF5 lock, as build does.
void writeScalar(hid_t group, const char* name, hid_t type, const void* value)
{
    const hsize_t dims[2] = {1, 1};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t dataset = H5Dcreate2(group, name, type, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, value);
    H5Dclose(dataset);
    H5Sclose(space);
}

// Stores text as a column of unsigned bytes without a terminating zero: "zembo_1" becomes 7 x 1.
// The caller keeps an empty text away.
void writeText(hid_t group, const char* name, const QByteArray& text)
{
    const hsize_t dims[2] = {hsize_t(text.size()), 1};
    const hid_t space = H5Screate_simple(2, dims, nullptr);
    const hid_t dataset = H5Dcreate2(group, name, H5T_NATIVE_UCHAR, space, H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    H5Dwrite(dataset, H5T_NATIVE_UCHAR, H5S_ALL, H5S_ALL, H5P_DEFAULT, text.constData());
    H5Dclose(dataset);
    H5Sclose(space);
}

// What a fixture file holds.
struct Fixture {
    QByteArray version = "zembo_1";   // no "logVersion" when empty
    bool started = true;              // "creationTimestamp"
    // Unset leaves the dataset out of the file, which is not the same as storing some special
    // number; a look then reports -1.
    std::optional<int> projectId = 7;
    std::optional<double> length;     // "runLength"
    std::optional<int> rowId;         // "id"
    bool settings = false;            // "/setup", written by STOP and by a recovery
    bool stopped = false;             // "/markers", written by STOP after the length
    // Records per table, by name; the tables of the catalogue, empty unless named.
    QList<QPair<QByteArray, int>> records;
    // Without marks the file has no arrival table at all, rather than an empty one.
    QList<RecordArrival> marks;
};

// Makes the file from nothing, replacing one of that name. The lock is held to the end because the
// helpers call the library without taking it. Each handle is closed before the file's own: by
// default HDF5 keeps a file open while an object in it is, and the examination that follows needs
// it complete on disk.
void build(const QString& path, const Fixture& fixture)
{
    Hdf5Lock lock;
    const hid_t file = H5Fcreate(QFile::encodeName(path).constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
    if (!fixture.version.isEmpty())
        writeText(file, "logVersion", fixture.version);
    const hid_t frames = H5Gcreate2(file, "/frames", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    // Every table of the catalogue is made, with its rate attributes, even when the fixture gives
    // it no records.
    for (const FrameDescriptor* descriptor : theLogDescriptor.frameDescriptors) {
        const FrameType* type = descriptor->frameType;
        const QByteArray name = descriptor->name.toUtf8();
        const hid_t table = H5PTcreate(frames, name.constData(), type->compoundType, 1000, H5P_DEFAULT);
        for (const auto& [named, count] : fixture.records) {
            if (named == name) {
                // Zeros will do as content: the expected lengths follow from record counts, rates
                // and arrival marks. A name in the fixture that matches no table adds nothing,
                // without an error.
                const QByteArray zeros(qsizetype(type->recordSize) * count, '\0');
                H5PTappend(table, size_t(count), zeros.constData());
            }
        }
        // This handle belongs to the packet table and goes with it, so it is not closed here, and
        // the attributes must be written before H5PTclose.
        const hid_t dataset = H5PTget_dataset(table);
        // The casts make both values the 32-bit unsigned integers that H5Awrite reads through the
        // address of value.
        for (const auto& [attribute, value] : {std::pair{"samplingType", uint32_t(type->samplingType)},
                                               std::pair{"samplingFrequency", uint32_t(type->samplingFrequency)}}) {
            const hid_t scalar = H5Screate(H5S_SCALAR);
            const hid_t a = H5Acreate2(dataset, attribute, H5T_NATIVE_UINT32, scalar, H5P_DEFAULT, H5P_DEFAULT);
            H5Awrite(a, H5T_NATIVE_UINT32, &value);
            H5Aclose(a);
            H5Sclose(scalar);
        }
        H5PTclose(table);
    }
    H5Gclose(frames);
    if (!fixture.marks.isEmpty()) {
        // The type is ours to close, after the table that uses it. The marks are appended straight
        // from the list's memory, so the type must match the layout of RecordArrival.
        const hid_t type = RecordArrival::createType();
        const hid_t table = H5PTcreate(file, RecordArrival::datasetName, type, 1024, H5P_DEFAULT);
        H5PTappend(table, size_t(fixture.marks.size()), fixture.marks.constData());
        H5PTclose(table);
        H5Tclose(type);
    }
    // The group is made in any case, so a fixture that was not started lacks only the timestamp in
    // it.
    const hid_t info = H5Gcreate2(file, "/runInfo", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT);
    const qint64 created = 1700000000;
    if (fixture.started)
        writeScalar(info, "creationTimestamp", H5T_NATIVE_LLONG, &created);
    if (fixture.projectId)
        writeScalar(info, "projectId", H5T_NATIVE_INT, &*fixture.projectId);
    if (fixture.length)
        writeScalar(info, "runLength", H5T_NATIVE_DOUBLE, &*fixture.length);
    if (fixture.rowId)
        writeScalar(info, "id", H5T_NATIVE_INT, &*fixture.rowId);
    H5Gclose(info);
    // Only the presence of this group and of the markers group counts here; both stay empty.
    if (fixture.settings)
        H5Gclose(H5Gcreate2(file, "/setup", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    if (fixture.stopped)
        H5Gclose(H5Gcreate2(file, "/markers", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    H5Fclose(file);
}

// "ain" (500 Hz) 1500 records, 3 s; "hpAin" (10 Hz) 35 records, 3.5 s; the
// timestamped "channel" table and the frequency words have no rate of
// their own and do not count.
QList<QPair<QByteArray, int>> killedRecords()
{
    // The table with the fewest records covers the longest time: 35 / 10 = 3.5 s against 1500 /
    // 500 = 3 s. A length taken from the largest count would stand out.
    return {{"ain", 1500}, {"hpAin", 35}, {"channel", 90000}, {"freq_1", 40000}};
}

// Marks of "ain": on time at its first records, then 0.8 s behind from
// record 500 on: 0.8 s lost before record 500.
QList<RecordArrival> ainMarks(double lostSeconds)
{
    QList<RecordArrival> marks;
    // Record i is complete at (i + 1) / 500 s. With 0.8 s lost, index 250 stays at 0.502 s, index
    // 500 moves from 1.002 to 1.802 s, and 1499, the last of the 1500 records, from 3.0 to 3.8 s.
    for (uint32_t index : {0u, 250u, 500u, 750u, 1000u, 1499u}) {
        const double onTime = double(index + 1) / 500.0;
        RecordArrival mark;
        mark.table = FrameId_ain;
        mark.index = index;
        mark.timeUs = qint64((onTime + (index >= 500 ? lostSeconds : 0.0)) * 1e6);
        marks.append(mark);
    }
    return marks;
}

} // namespace

// Lets the test data table carry a whole fixture per row. It has to stand at global scope, ahead
// of the first addColumn and QFETCH of the type.
Q_DECLARE_METATYPE(Fixture)

class TestInterruptedRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { RunFileTest::prepareProcess(); }
    void recognition_data();
    void recognition();
    void unreadableFiles();
    void cleanupOffersNoRunTheNextStartTakesBack();
};

// Most rows start from a copy of the killed run and change what sets them apart. A row stores its
// own copy of the fixture, so one variable can be altered further for the next row.
void TestInterruptedRun::recognition_data()
{
    QTest::addColumn<Fixture>("fixture");
    QTest::addColumn<int>("kind");
    QTest::addColumn<double>("length");
    QTest::addColumn<double>("lost");
    QTest::addColumn<int>("projectId");

    using Kind = InterruptedRun::Kind;
    Fixture killed;
    killed.records = killedRecords();
    QTest::newRow("killed: the longest fixed-rate table") << killed << int(Kind::interrupted) << 3.5 << 0.0 << 7;

    Fixture stalled = killed;
    // The lost time changes which table is longest: "ain" now covers 3.0 + 0.8 = 3.8 s and passes
    // the 3.5 s of "hpAin".
    stalled.marks = ainMarks(0.8);
    QTest::newRow("killed after a stall: the lost time counts") << stalled << int(Kind::interrupted) << 3.8 << 0.8 << 7;

    Fixture jitter = killed;
    // Ten milliseconds behind must count as nothing. Were they counted, "ain" would reach 3.01 s
    // and the length would still be 3.5 s, so it is the expected loss of 0 that tells.
    jitter.marks = ainMarks(0.01);
    QTest::newRow("killed, the link's jitter only") << jitter << int(Kind::interrupted) << 3.5 << 0.0 << 7;

    Fixture earlier = killed;
    earlier.projectId.reset();
    QTest::newRow("killed, of a version that did not say its project")
        << earlier << int(Kind::interrupted) << 3.5 << 0.0 << -1;

    Fixture halfway = killed;
    // A stored length and settings do not make a run finished: there is neither a row id nor the
    // markers group.
    halfway.length = 3.5;
    halfway.settings = true;
    QTest::newRow("a recovery that ended before the row: looked at again")
        << halfway << int(Kind::interrupted) << 3.5 << 0.0 << 7;

    Fixture stopped = killed;
    // Far from the 3.5 s of the records, so the result shows that the stored length is used once
    // the markers group is there.
    stopped.length = 12.0;
    stopped.settings = true;
    stopped.stopped = true;
    QTest::newRow("ended with STOP, its row never stored") << stopped << int(Kind::rowNotStored) << 12.0 << 0.0 << 7;
    stopped.rowId = 42;
    QTest::newRow("ended with STOP, its row stored") << stopped << int(Kind::finished) << 12.0 << 0.0 << 7;
    // This value is written to the file like a real id, and differs from having none: with none
    // the same run is rowNotStored.
    stopped.rowId = RunFile::noRowId;
    QTest::newRow("ended with STOP, kept out of the table by choice")
        << stopped << int(Kind::finished) << 12.0 << 0.0 << 7;

    Fixture recovered = killed;
    recovered.length = 3.5;
    recovered.settings = true;
    // The row id alone settles it here, as a recovery leaves no markers group.
    recovered.rowId = 41;
    QTest::newRow("came back before (its row since deleted)")
        << recovered << int(Kind::finished) << 3.5 << 0.0 << 7;

    Fixture duringStop = killed;
    duringStop.settings = true;
    QTest::newRow("killed during STOP, before the length")
        << duringStop << int(Kind::interrupted) << 3.5 << 0.0 << 7;
    // Slightly off the records' 3.5 s on purpose: without the markers group the length is measured
    // again and the stored one is not taken.
    duringStop.length = 3.52;
    QTest::newRow("killed during STOP, after the length") << duringStop << int(Kind::interrupted) << 3.5 << 0.0 << 7;

    Fixture imported = killed;
    // Neither a row id nor the markers group is present; the version text makes the run finished,
    // with its stored length of 20 s.
    imported.version = "zembo_1_imported";
    imported.length = 20.0;
    QTest::newRow("converted from the oldest format") << imported << int(Kind::finished) << 20.0 << 0.0 << 7;

    Fixture empty;
    // These records have no rate, so no length can come from them. The project is still reported.
    empty.records = {{"channel", 50}};
    QTest::newRow("killed before any fixed-rate record") << empty << int(Kind::noRecords) << 0.0 << 0.0 << 7;

    Fixture other = killed;
    // The file does hold project 7, but nothing is taken from a file whose version is not ours,
    // hence -1.
    other.version = "something else";
    QTest::newRow("another program's HDF5 file") << other << int(Kind::notRunFile) << 0.0 << 0.0 << -1;

    Fixture unversioned = killed;
    unversioned.version.clear();
    QTest::newRow("an HDF5 file without a version") << unversioned << int(Kind::notRunFile) << 0.0 << 0.0 << -1;

    Fixture unstarted = killed;
    // Unlike a foreign file, this one is recognised as a run file, so its project is reported
    // although the run is unreadable.
    unstarted.started = false;
    QTest::newRow("a run file without its start") << unstarted << int(Kind::unreadable) << 0.0 << 0.0 << 7;
}

void TestInterruptedRun::recognition()
{
    QFETCH(Fixture, fixture);
    QFETCH(int, kind);
    QFETCH(double, length);
    QFETCH(double, lost);
    QFETCH(int, projectId);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("2026-01-01_10-00-00.h5"));
    build(path, fixture);
    const QByteArray before = fileHash(path);

    const InterruptedRun found = InterruptedRun::examine(path);
    QCOMPARE(int(found.kind), kind);
    // The marks are whole microseconds.
    QVERIFY2(qAbs(found.length - length) < 1e-5, qPrintable(QString::number(found.length, 'g', 17)));
    QVERIFY2(qAbs(found.lostSeconds - lost) < 1e-5, qPrintable(QString::number(found.lostSeconds, 'g', 17)));
    QCOMPARE(found.projectId, projectId);
    // A reason is given exactly when the run neither comes back nor is finished: the operator
    // needs one only for a file that is left as it is.
    const bool recoverable = found.comesBack() || found.kind == InterruptedRun::Kind::finished;
    QCOMPARE(found.why.isEmpty(), recoverable);
    QCOMPARE(fileHash(path), before);
}

void TestInterruptedRun::unreadableFiles()
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("garbage.h5"));
    {
        // The inner scope closes the file, which brings the buffered bytes to disk before they are
        // hashed and examined.
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
    }
    const QByteArray before = fileHash(garbage);
    InterruptedRun found = InterruptedRun::examine(garbage);
    QCOMPARE(found.kind, InterruptedRun::Kind::unreadable);
    QVERIFY(!found.why.isEmpty());
    QCOMPARE(fileHash(garbage), before);

    // Cut off after its first kilobytes: a file the library cannot open.
    Fixture killed;
    killed.records = killedRecords();
    const QString cut = dir.filePath(QStringLiteral("cut.h5"));
    build(cut, killed);
    // The start of the file survives with the HDF5 signature, but the length recorded there lies
    // beyond the 1024 bytes left, and the library refuses to open it.
    QVERIFY(QFile::resize(cut, 1024));
    found = InterruptedRun::examine(cut);
    QCOMPARE(found.kind, InterruptedRun::Kind::unreadable);
    QVERIFY(!found.why.isEmpty());

    // A path without a file gives the same kind with a reason.
    found = InterruptedRun::examine(dir.filePath(QStringLiteral("missing.h5")));
    QCOMPARE(found.kind, InterruptedRun::Kind::unreadable);
    QVERIFY(!found.why.isEmpty());
}

// The disk clean-up's "without project entries" offers a run file without a
// row only when the next start would not bring its row back: deleted, a run
// a crash kept out of the table would be lost.
void TestInterruptedRun::cleanupOffersNoRunTheNextStartTakesBack()
{
    QTemporaryDir dir;
    RunFileTest::Database database(dir.filePath(QStringLiteral("projects.db")));
    const QDir savedRunsDir = theSettings.runsDir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("runs")));
    theSettings.runsDir = QDir(dir.filePath(QStringLiteral("runs")));
    // Declared last, so it runs first: the global folder is put back on every way out, a failed
    // check included, then the database goes, and the temporary folder after it.
    const auto restore = qScopeGuard([savedRunsDir] { theSettings.runsDir = savedRunsDir; });

    Fixture killed;
    // The project must be one the database has: the foreign case below differs from this one in
    // nothing else.
    killed.projectId = database.projectId;
    killed.records = killedRecords();
    Fixture rowless = killed;
    rowless.length = 3.5;
    rowless.settings = true;
    rowless.stopped = true;
    Fixture removed = rowless;
    // No run is added to the new database here, so this id names a row that does not exist.
    removed.rowId = 4711;
    Fixture keptOut = rowless;
    keptOut.rowId = RunFile::noRowId;
    Fixture foreign = killed;
    foreign.projectId = database.projectId + 1000;
    const struct {
        const char* name;
        Fixture fixture;
        bool offered;
    } cases[] = {
        {"killed.h5", killed, false},    // recorded until its program ended
        {"rowless.h5", rowless, false},  // stopped, its row never stored
        {"removed.h5", removed, true},   // its row removed by the operator
        {"kept-out.h5", keptOut, true},  // kept out of the table at STOP
        {"foreign.h5", foreign, true},   // of a project no longer in the database
    };
    QStringList expected;
    for (const auto& c : cases) {
        build(theSettings.runsDir.filePath(QLatin1String(c.name)), c.fixture);
        if (c.offered)
            expected.append(QLatin1String(c.name));
    }
    // A file that cannot be read has no run to bring back, so it is offered too. It is closed
    // before the clean-up looks at the folder, so that its content is on disk.
    QFile garbage(theSettings.runsDir.filePath(QStringLiteral("garbage.h5")));
    QVERIFY(garbage.open(QIODevice::WriteOnly));
    QVERIFY(garbage.write(QByteArray(8192, 'x')) == 8192);
    garbage.close();
    expected.append(QStringLiteral("garbage.h5"));

    QStringList offered = database.runs->cleanup_notInDatabase();
    // Both lists are sorted because the order of the offer does not matter; a missing, extra or
    // doubled name still fails.
    offered.sort();
    expected.sort();
    QCOMPARE(offered, expected);
}

QTEST_MAIN(TestInterruptedRun)
#include "tst_interrupted_run.moc"
