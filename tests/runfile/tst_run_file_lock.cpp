// The mark of a run file being written, as another program sees it: asked
// from another process (Debian's Python and its fcntl module), since that is
// who must respect it. The writer's own process opens and closes the same
// file through the library and Qt meanwhile (a read of the run, a check that
// it is readable); none of that may let the mark go.
#include "Hdf5Lock.h"
#include "RunFileLock.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <hdf5.h>

#include <cerrno>

namespace {

// "held" when another process cannot take a write lock on `path` now, "free"
// when it can (and lets it go again at once).
QString seenFromAnotherProgram(const QString& path)
{
    static const char* const script =
        "import fcntl, os, struct, sys\n"
        "f = open(sys.argv[1], 'rb+')\n"
        "lock = struct.pack('hhqqi4x', fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0)\n"
        "try:\n"
        "    fcntl.fcntl(f.fileno(), fcntl.F_OFD_SETLK, lock)\n"
        "    print('free')\n"
        "except OSError:\n"
        "    print('held')\n";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromLatin1(script), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return QStringLiteral("python failed: ") + QString::fromUtf8(python.readAllStandardError());
    return QString::fromUtf8(python.readAllStandardOutput()).trimmed();
}

} // namespace

class TestRunFileLock : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void writerHoldsItThroughTheLibrary();
    void recoveryTakesItOnlyWhenFree();
};

void TestRunFileLock::writerHoldsItThroughTheLibrary()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("2026-01-01_12-00-00.h5"));
    const QByteArray name = QFile::encodeName(path);

    RunFileLock writer;
    int error = -1;
    bool taken = false;
    QVERIFY(writer.create(path, &error, &taken));
    QVERIFY(taken);
    QCOMPARE(error, 0);
    QCOMPARE(seenFromAnotherProgram(path), QStringLiteral("held"));

    // The name is taken: a second program starting a run in the same second
    // is told so and picks the next one.
    RunFileLock second;
    QVERIFY(!second.create(path, &error));
    QCOMPARE(error, EEXIST);
    QCOMPARE(second.take(path), RunFileLock::Result::heldElsewhere);
    QVERIFY(RunFileLock::heldElsewhere(path));

    // What the writer and the rest of the program do with the file meanwhile.
    {
        Hdf5Lock lock;
        const hid_t file = H5Fcreate(name.constData(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT);
        QVERIFY(file >= 0);
        QVERIFY(H5Fflush(file, H5F_SCOPE_LOCAL) >= 0);
        const hid_t reader = H5Fopen(name.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        QVERIFY(reader >= 0);
        H5Fclose(reader);
        H5Fclose(file);
        const hid_t again = H5Fopen(name.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
        QVERIFY(again >= 0);
        H5Fclose(again);
    }
    {
        QFile look(path);
        QVERIFY(look.open(QIODevice::ReadOnly));
        look.close();
    }
    QCOMPARE(seenFromAnotherProgram(path), QStringLiteral("held"));
    QVERIFY(RunFileLock::heldElsewhere(path));

    writer.release();
    QCOMPARE(seenFromAnotherProgram(path), QStringLiteral("free"));
    QVERIFY(!RunFileLock::heldElsewhere(path));
    QVERIFY(!RunFileLock::heldElsewhere(folder.filePath(QStringLiteral("gone.h5"))));
}

void TestRunFileLock::recoveryTakesItOnlyWhenFree()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(QStringLiteral("2026-01-01_12-00-01.h5"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QVERIFY(file.write("run") == 3);
    }
    RunFileLock recovery;
    QCOMPARE(recovery.take(path), RunFileLock::Result::taken);
    // While it writes into the run, nobody else does.
    QCOMPARE(seenFromAnotherProgram(path), QStringLiteral("held"));
    RunFileLock other;
    QCOMPARE(other.take(path), RunFileLock::Result::heldElsewhere);
    {
        RunFileLock scoped;
        recovery.release();
        QCOMPARE(scoped.take(path), RunFileLock::Result::taken);
    }
    // Gone with its holder.
    QCOMPARE(seenFromAnotherProgram(path), QStringLiteral("free"));
    int error = 0;
    QCOMPARE(other.take(folder.filePath(QStringLiteral("gone.h5")), &error), RunFileLock::Result::notTaken);
    QCOMPARE(error, ENOENT);
}

QTEST_GUILESS_MAIN(TestRunFileLock)
#include "tst_run_file_lock.moc"
