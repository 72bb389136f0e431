// A run file another program writes over in place (an operator restoring a
// backup of another run over it) while the run holds it: the run must not
// write into the file now under its name, and must say that it was
// replaced. Twice where the file's size and time cannot tell it: while
// another handle of this process (a reader here) has the file open beside
// the run's own, whose writes would change them too, and when the copy
// leaves the size and time as our last write left them. The bytes are
// compared with what was copied.
#include "LogCapture.h"
#include "LogWriter.h"
#include "RunData.h"
#include "RunFile.h"
#include "RunFileTestSupport.h"
#include "RunListFieldId.h"
#include "RunStopInputs.h"
#include "SettingsFixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <fcntl.h>
#include <sys/stat.h>

class TestRunFileReplaced : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void copyOverASharedFileIsNotWrittenInto();
    void copyThatKeepsSizeAndTimeIsNotWrittenInto();

private:
    // A run file as the writer makes it, without records.
    static QString recordedRun();
    static QByteArray bytesOf(const QString& path);
    // A copy of `run`'s file with another creation time (an hour earlier),
    // made by h5py: another run's file of the same layout.
    QString otherRunLike(const QString& run, const QString& name);

    QTemporaryDir dir;
    std::unique_ptr<SettingsFixture> settings;
    std::unique_ptr<RunFileTest::Database> database;
};

void TestRunFileReplaced::initTestCase()
{
    RunFileTest::prepareProcess();
    SettingsFixture::prepareProcess();
    settings = std::make_unique<SettingsFixture>(3);
    QVERIFY(settings->start());
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("projects2.db")));
}

void TestRunFileReplaced::cleanupTestCase()
{
    database.reset();
    settings.reset();
}

QString TestRunFileReplaced::recordedRun()
{
    LogWriter writer;
    writer.init();
    if (!writer.initialized)
        return QString();
    writer.setStopInputs(RunStopInputs::collect());
    QList<double> markers;
    writer.runStopProcedure(markers);
    return writer.filePath;
}

QByteArray TestRunFileReplaced::bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString TestRunFileReplaced::otherRunLike(const QString& run, const QString& name)
{
    const QString other = dir.filePath(name);
    if (!QFile::copy(run, other))
        return QString();
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import os, sys\n"
                                 "os.environ['HDF5_USE_FILE_LOCKING'] = 'FALSE'\n"
                                 "import h5py\n"
                                 "with h5py.File(sys.argv[1], 'r+') as f:\n"
                                 "    d = f['runInfo/creationTimestamp']\n"
                                 "    d[...] = d[()] - 3600\n"),
                  other});
    if (!python.waitForFinished(60000) || python.exitCode() != 0)
        return QString();
    return other;
}

void TestRunFileReplaced::copyOverASharedFileIsNotWrittenInto()
{
    const QString ours = recordedRun();
    QVERIFY(!ours.isEmpty());
    const QString other = otherRunLike(ours, QStringLiteral("other.h5"));
    QVERIFY(!other.isEmpty());
    const QByteArray copied = bytesOf(other);
    QVERIFY(!copied.isEmpty());
    QVERIFY(copied != bytesOf(ours));

    LogCapture log;
    RunData run(ours, false);
    QCOMPARE(run.openFile(), 0);
    QCOMPARE(run.loadRunInfo(), 0);
    QCOMPARE(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("before the copy")), 0);
    {
        RunFile reader;
        QVERIFY(reader.openForReading(ours));
        // As `cp` writes a file over another: the same file, its bytes anew.
        QFile file(ours);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(0));
        QCOMPARE(file.write(copied), copied.size());
        file.close();
        QVERIFY(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("while a reader has it")) != 0);
        run.flushFile();
        QVERIFY2(bytesOf(ours) == copied, "written into while the reader had it");
        // The handle let go is opened again at the next write only when the
        // file is the run's own; the reader's open file must not answer for
        // the bytes on disk.
        QVERIFY(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("again, the reader still there")) != 0);
        run.flushFile();
        QVERIFY2(bytesOf(ours) == copied, "written into when opened again beside the reader");
    }
    QVERIFY(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("after the reader")) != 0);
    run.flushFile();
    QVERIFY2(bytesOf(ours) == copied, "written into after the reader let go");
    QCOMPARE(log.count(QStringLiteral("was replaced")), 1);
}

void TestRunFileReplaced::copyThatKeepsSizeAndTimeIsNotWrittenInto()
{
    // The file clock ticks every few milliseconds: a copy of the same length
    // written just after our last write can leave the file's size and time
    // as that write left them. Set back here, so no clock decides.
    const QString ours = recordedRun();
    QVERIFY(!ours.isEmpty());
    LogCapture log;
    RunData run(ours, false);
    QCOMPARE(run.openFile(), 0);
    QCOMPARE(run.loadRunInfo(), 0);
    QCOMPARE(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("before the copy")), 0);
    struct stat before;
    QCOMPARE(::stat(QFile::encodeName(ours).constData(), &before), 0);
    // Made of the file as our last write left it: both have one length.
    const QString other = otherRunLike(ours, QStringLiteral("same-size.h5"));
    QVERIFY(!other.isEmpty());
    const QByteArray copied = bytesOf(other);
    QCOMPARE(qint64(copied.size()), qint64(before.st_size));
    QVERIFY(copied != bytesOf(ours));
    {
        QFile file(ours);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.resize(0));
        QCOMPARE(file.write(copied), copied.size());
    }
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(ours).constData(), times, 0), 0);
    struct stat after;
    QCOMPARE(::stat(QFile::encodeName(ours).constData(), &after), 0);
    QCOMPARE(after.st_size, before.st_size);
    QCOMPARE(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    QCOMPARE(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    QVERIFY(run.updateRunInfoValue(RunListFields::comment, QStringLiteral("after the copy")) != 0);
    run.flushFile();
    QVERIFY2(bytesOf(ours) == copied, "written into the copy");
    QCOMPARE(log.count(QStringLiteral("was replaced")), 1);
}

QTEST_MAIN(TestRunFileReplaced)
#include "tst_run_file_replaced.moc"
