// Replacing a configuration file on a disk that cannot take it: the old file
// must stay whole. A file-size limit of the process (the soft limit, lowered
// and raised again by the test) makes the writes fail as a full disk does;
// a small text fails only when the buffered rest is flushed, which QSaveFile's
// own commit does not notice. A disk that cannot keep the text (an SD card
// failing its writes) answers the sync with an error: this test's own
// fdatasync, which every library in the process calls, stands in for it.
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SettingsXmlFile.h"
#include "lib/SafeFileWriter.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QScopeGuard>
#include <QTest>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
std::atomic<bool> g_syncFails {false};
} // namespace

extern "C" int fdatasync(int fd)
{
    if (g_syncFails.load()) {
        errno = EIO;
        return -1;
    }
    return int(::syscall(SYS_fdatasync, fd));
}

namespace {

const QByteArray kOld = "<canInputs><input name=\"old\"/></canInputs>\n";

QByteArray readFile(const QString& file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<none>");
}

// Writes into the configuration folder fail beyond `bytes` while it lives.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit lowered = saved;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &saved); }

private:
    rlimit saved {};
};

QStringList leftovers(const QString& dir, const QString& keep)
{
    QStringList names = QDir(dir).entryList(QDir::Files | QDir::Hidden);
    names.removeAll(keep);
    return names;
}

} // namespace

class TestSafeFileWriter : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void failedWriteKeepsOldFile_data();
    void failedWriteKeepsOldFile();
    void settingsFileKeepsOldContentAndTellsOnce();
    void refusedStepKeepsOldFileAndTellsWhy_data();
    void refusedStepKeepsOldFileAndTellsWhy();

private:
    QString dir;
};

void TestSafeFileWriter::initTestCase()
{
    // A write past the limit must fail, not end the test.
    std::signal(SIGXFSZ, SIG_IGN);
    dir = theSettings.settingsDir.filePath(QStringLiteral("safe"));
    QVERIFY(QDir().mkpath(dir));
}

void TestSafeFileWriter::failedWriteKeepsOldFile_data()
{
    QTest::addColumn<int>("size");      // of the new text
    QTest::addColumn<int>("limit");     // file-size limit while writing; 0: none
    QTest::addColumn<bool>("written");

    // Below QFile's buffer: only the flush sees the failure.
    QTest::newRow("small text, disk full") << 2000 << 64 << false;
    // Beyond it: the write itself fails.
    QTest::newRow("large text, disk full") << 200000 << 4096 << false;
    QTest::newRow("large text, room for half") << 200000 << 100000 << false;
    QTest::newRow("room enough") << 2000 << 0 << true;
}

void TestSafeFileWriter::failedWriteKeepsOldFile()
{
    QFETCH(int, size);
    QFETCH(int, limit);
    QFETCH(bool, written);
    const QString file = QDir(dir).filePath(QStringLiteral("list.xml"));
    QFile::remove(file);
    for (const QString& name : leftovers(dir, QString()))
        QFile::remove(QDir(dir).filePath(name));
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kOld);
    }
    const QByteArray text(size, 'x');
    QString error;
    bool result = false;
    {
        std::unique_ptr<FileSizeLimit> full;
        if (limit > 0)
            full = std::make_unique<FileSizeLimit>(rlim_t(limit));
        result = SafeFileWriter::write(file, text, &error);
    }
    QCOMPARE(result, written);
    QCOMPARE(readFile(file), written ? text : kOld);
    QCOMPARE(error.isEmpty(), written);
    // No temporary file is left behind.
    QCOMPARE(leftovers(dir, QStringLiteral("list.xml")), QStringList());
}

void TestSafeFileWriter::settingsFileKeepsOldContentAndTellsOnce()
{
    RecordingAnswerer answerer;
    SettingsXmlFile settingsFile(QStringLiteral("canInputs.xml"), QStringLiteral("CAN inputs"));
    settingsFile.locate();
    const QString file = settingsFile.path();
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(kOld);
    }
    const QString newText = QStringLiteral("<canInputs><input name=\"new\"/></canInputs>\n");
    {
        FileSizeLimit full(8);
        QVERIFY(!settingsFile.save(newText));
        QVERIFY(!settingsFile.save(newText));
    }
    QCOMPARE(readFile(file), kOld);
    // Told once for the streak of failures, naming the file.
    QCOMPARE(answerer.shown.size(), 1);
    QVERIFY2(answerer.shown.first().text.contains(file), qPrintable(answerer.shown.first().text));
    QVERIFY(answerer.shown.first().text.contains(QStringLiteral("CAN inputs")));

    QVERIFY(settingsFile.save(newText));
    QCOMPARE(readFile(file), newText.toUtf8());
    {
        FileSizeLimit full(8);
        QVERIFY(!settingsFile.save(QStringLiteral("<canInputs/>")));
    }
    QCOMPARE(readFile(file), newText.toUtf8());
    QCOMPARE(answerer.shown.size(), 2);
}

void TestSafeFileWriter::refusedStepKeepsOldFileAndTellsWhy_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no such folder") << QStringLiteral("no folder") << QStringLiteral("No such file or directory");
    QTest::newRow("sync fails") << QStringLiteral("sync") << QString::fromLocal8Bit(std::strerror(EIO));
    QTest::newRow("a folder of that name") << QStringLiteral("folder") << QStringLiteral("directory");
}

void TestSafeFileWriter::refusedStepKeepsOldFileAndTellsWhy()
{
    QFETCH(QString, refusal);
    QFETCH(QString, reason);
    const QString folder = QDir(dir).filePath(QStringLiteral("refused"));
    QDir(folder).removeRecursively();
    QVERIFY(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(refusal == QLatin1String("no folder") ? QStringLiteral("gone/list.xml")
                                                                                     : QStringLiteral("list.xml"));
    if (refusal == QLatin1String("no folder")) {
    } else if (refusal == QLatin1String("folder")) {
        QVERIFY(QDir().mkpath(file));
    } else {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(kOld), qint64(kOld.size()));
    }
    auto restore = qScopeGuard([] { g_syncFails = false; });
    g_syncFails = refusal == QLatin1String("sync");
    QString error;
    QVERIFY(!SafeFileWriter::write(file, QByteArray("<canInputs/>\n"), &error));
    g_syncFails = false;
    QVERIFY2(error.contains(reason, Qt::CaseInsensitive), qPrintable(error));
    if (refusal == QLatin1String("sync"))
        QCOMPARE(readFile(file), kOld);
    QCOMPARE(leftovers(folder, QStringLiteral("list.xml")), QStringList());
    QCOMPARE(QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
             refusal == QLatin1String("folder") ? QStringList{QStringLiteral("list.xml")} : QStringList());
}

QTEST_MAIN(TestSafeFileWriter)
#include "tst_safe_file_writer.moc"
