// The software updater against Python's http.server on loopback: version
// comparison, quiet and reporting checks, the branch in both paths, the
// downloaded file (sha256 from Python's hashlib) and its execute bits, empty
// and broken downloads, a file that cannot be created and a silent service.
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SoftwareUpdater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

// Runs a SoftwareUpdater through whole checks against a local HTTP server that lives in a Python
// child process. A test writes the replies into the temporary folder with put(), starts a check,
// and a callback in the answerer plays the user in the update dialog. The outcome is then read
// from the recorded message boxes, the server's request log and the desktop folder. The folder,
// server process, answerer and settings are shared by the test functions, so init() resets part of
// them and the tests remove what they downloaded. initTestCase() has to set the service address
// before a check is made.
class TestSoftwareUpdater : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this slot once before the tests, cleanupTestCase() once after them, and init()
    // before each test function and again before each data row.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void versionComparison_data();
    void versionComparison();
    void quietChecksStaySilent();
    void alreadyDownloadedAndInProgress();
    void downloadToDesktop();
    void downloadFromACompressingServer();
    void experimentalBranchInBothPaths();
    void emptyAndMissingDownloads();
    void silentServiceEndsTheCheck();
    void oversizedRepliesAreCutShort();
    void incompleteDownloadsAreRefused();
    void redirectsStayWithTheService();

private:
    void put(const QString& name, const QByteArray& body);
    // Runs a check and waits until it is no longer in progress.
    void runCheck(SoftwareUpdater& updater, bool verbose);
    QStringList requests();
    QStringList boxes() const;

    QTemporaryDir folder;
    QProcess server;
    QStringList seen;
    RecordingAnswerer answerer;
    QString desktop;
};

// Parent folders are made first, so a name such as stable6/Zembo_D12_6.28.10 works in a fresh
// folder. The file is closed when the function returns, so the body is on disk before a check asks
// for it. QVERIFY returns from this helper only: a failed open marks the test as failed, but its
// caller runs on.
void TestSoftwareUpdater::put(const QString& name, const QByteArray& body)
{
    const QString path = folder.filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(body);
}

// Returns the server's output lines gathered since init() cleared the list, not just the new ones.
// The wait gives a line up to 200 ms to come through the pipe. A line that has only partly arrived
// stays in the process buffer for the next call.
QStringList TestSoftwareUpdater::requests()
{
    server.waitForReadyRead(200);
    while (server.canReadLine())
        seen.append(QString::fromUtf8(server.readLine()).trimmed());
    return seen;
}

QStringList TestSoftwareUpdater::boxes() const
{
    QStringList texts;
    for (const RecordingAnswerer::Shown& shown : answerer.shown) {
        // The updater's own dialog passes through the answerer as well, so the class name
        // separates the message boxes from it.
        if (shown.className == QLatin1String("QMessageBox"))
            texts.append(shown.text);
    }
    return texts;
}

// check() returns while the check is still going on, and the wait turns the event loop that
// carries it. The answerer's callback, download included, therefore runs inside this call, and the
// boxes can be read as soon as it returns.
void TestSoftwareUpdater::runCheck(SoftwareUpdater& updater, bool verbose)
{
    updater.check(verbose);
    QTRY_VERIFY_WITH_TIMEOUT(!updater.checkInProgress, 20000);
}

void TestSoftwareUpdater::initTestCase()
{
    // The macro has to be a string literal, because the preprocessor joins it to the script name.
    // The script is given the same folder that put() writes to.
    server.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(ZEMBO_TEST_SOURCE_DIR "/update_server.py"), folder.path()});
    QVERIFY2(server.waitForStarted(), "python3 did not start");
    // Guards against a hang only: Python starts slowly on a busy machine.
    QVERIFY2(server.waitForReadyRead(60000), "the update server did not report its port");
    const QByteArray line = server.readLine().trimmed();
    QVERIFY2(line.startsWith("PORT "), line.constData());
    qputenv("ZEMBO_UPDATE_BASE_URL", "http://127.0.0.1:" + line.mid(5) + "/");
    // Far below the 20 s that runCheck() waits, so a silent service is given up by the updater and
    // not by the test.
    qputenv("ZEMBO_UPDATE_TIMEOUT_MS", "1500");
    // Several tests require this folder to hold no files at all, and one removes and recreates it,
    // so the process needs a home folder of its own.
    desktop = QDir::homePath() + QStringLiteral("/Desktop");
    QVERIFY(QDir().mkpath(desktop));
}

void TestSoftwareUpdater::cleanupTestCase()
{
    server.kill();
    // Without the wait the QProcess could be destroyed while its child is still running.
    server.waitForFinished();
}

void TestSoftwareUpdater::init()
{
    answerer.shown.clear();
    // The callbacks capture locals of the test that set them, its updater among them, so none may
    // outlive its test.
    answerer.respond = nullptr;
    answerer.result = 0;
    // Only the experimental test sets this. Left in place, it would send later checks to the other
    // branch, while their version files are written for stable6.
    theSettings.remove(QStringLiteral("UserSetting/checkBox_settings_useExperimentalUpdates"));
    // A marker a test puts in the folder has to be listed here: several tests leave theirs behind,
    // and a failed check returns before any removal. Version, changelog and program files do stay,
    // so a test that needs one absent removes it itself.
    for (const char* marker : {"hang", "flood-version", "flood-changelog", "flood-unannounced", "no-length", "short",
                               "redirect", "gzip"})
        QFile::remove(folder.filePath(QLatin1String(marker)));
    // Reads lines still in the pipe before the list is cleared. In the other order, late requests
    // of the previous test would count for the next one.
    requests();
    seen.clear();
}

void TestSoftwareUpdater::versionComparison_data()
{
    // Each reply is compared with a running version of 6.28.3.
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("newer");
    // As numbers 10 is above 3, while as text "10" sorts before "3". The row with 6.9.99 is the
    // reverse: 9 is below 28, but "9" sorts after "2".
    QTest::newRow("numbers, not text") << QByteArray("6.28.10") << true;
    QTest::newRow("with a line end") << QByteArray("6.28.10\r\n") << true;
    QTest::newRow("same") << QByteArray("6.28.3") << false;
    QTest::newRow("older") << QByteArray("6.9.99") << false;
    // The major number alone would make this newer than 6.28.3; it is turned down because a
    // version needs three parts.
    QTest::newRow("two parts") << QByteArray("7.1") << false;
    QTest::newRow("major 0") << QByteArray("0.99.0") << false;
    // The version becomes part of the download's path and of the file name on the desktop, so a
    // reply with path separators must not pass as one.
    QTest::newRow("separator") << QByteArray("7.0.0/../../x") << false;
    QTest::newRow("not a number") << QByteArray("7.a.0") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TestSoftwareUpdater::versionComparison()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, newer);
    // The offered version comes first, the running one second. A reply that is not a version has
    // to end as "not newer", the same result as an older version.
    QCOMPARE(SoftwareUpdater::isNewer(SoftwareUpdater::parseVersionReply(reply), AppVersion("6.28.3")), newer);
}

void TestSoftwareUpdater::quietChecksStaySilent()
{
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    // No version file: the service answers 404.
    QFile::remove(folder.filePath(QStringLiteral("version-stable6.txt")));
    // The same failure is checked twice: the quiet check leaves no box, the reporting one exactly
    // one.
    runCheck(updater, false);
    QVERIFY(boxes().isEmpty());
    runCheck(updater, true);
    QCOMPARE(boxes().size(), 1);
    QVERIFY(boxes().first().startsWith(QStringLiteral("Error getting version info\n")));

    // The line end must not make the running version look like a different one.
    put(QStringLiteral("version-stable6.txt"), "6.28.3\n");
    // Boxes add up over the checks of one test, so the error box from above has to go before the
    // next silence is judged.
    answerer.shown.clear();
    runCheck(updater, false);
    QVERIFY(boxes().isEmpty());
    runCheck(updater, true);
    QCOMPARE(boxes(), QStringList {QStringLiteral("No update available")});
}

void TestSoftwareUpdater::alreadyDownloadedAndInProgress()
{
    put(QStringLiteral("version-stable6.txt"), "6.28.10");
    // An empty file is enough: the name with the version decides whether the update counts as
    // downloaded, not the content.
    QFile present(desktop + QStringLiteral("/Zembo_D12_6.28.10"));
    QVERIFY(present.open(QIODevice::WriteOnly));
    present.close();
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    // A reporting check while a quiet one waits turns it into a reporting one.
    updater.check(false);
    updater.check(true);
    // Compared before the event loop turns again, so this box comes from the second check() call
    // itself.
    QCOMPARE(boxes(), QStringList {QStringLiteral("Check already in progress")});
    QTRY_VERIFY_WITH_TIMEOUT(!updater.checkInProgress, 20000);
    // The check began as a quiet one, yet its result is told, because the second call asked for a
    // report.
    QCOMPARE(boxes().last(), QStringLiteral("Update already downloaded to desktop"));
    answerer.shown.clear();
    runCheck(updater, false);
    QVERIFY(boxes().isEmpty());
    // downloadToDesktop() offers the same version and would otherwise find it already downloaded.
    QFile::remove(present.fileName());
}

void TestSoftwareUpdater::downloadToDesktop()
{
    // 3,145,745 bytes: the odd 17 keep the size from being a multiple of a usual buffer size, so a
    // last partial block has to be written too.
    QByteArray program(3 * 1024 * 1024 + 17, '\0');
    for (int i = 0; i < program.size(); ++i)
        program[i] = char((i * 7919) >> 3);
    put(QStringLiteral("version-stable6.txt"), "6.28.10");
    put(QStringLiteral("changelog.txt"), "Faster start\n");
    put(QStringLiteral("stable6/Zembo_D12_6.28.10"), program);
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    bool dialogShown = false;
    answerer.respond = [&](QDialog* dialog) {
        // Message boxes are simply accepted; only the updater's dialog gets the download. The
        // int() casts give each return the type of updater.result(), which the lambda's deduced
        // return type requires.
        if (dialog != &updater)
            return int(QDialog::Accepted);
        dialogShown = true;
        // The changelog has to be in the dialog by the time it is shown. If it is not, the dialog
        // is rejected without a download and the box check further down fails.
        if (!updater.changelogBox->toPlainText().contains(QStringLiteral("Faster start")))
            return int(QDialog::Rejected);
        // The click starts the download, and the wait below keeps the event loop turning until the
        // reply is gone. A wait that times out is not checked here; the boxes and the file show
        // it.
        updater.downloadButton->click();
        (void)QTest::qWaitFor([&] { return !updater.downloadReply; }, 20000);
        // Hands back the result the updater itself gave its dialog, so the callback does not
        // decide how the dialog ended.
        return updater.result();
    };
    // A quiet check still shows the dialog when there is a newer version; quiet only concerns the
    // other outcomes.
    runCheck(updater, false);
    QVERIFY(dialogShown);
    QCOMPARE(updater.statusLabel->text(), QStringLiteral("New software version available: Zembo_D12_6.28.10"));
    QCOMPARE(boxes(), QStringList {QStringLiteral("New software version is downloaded to your desktop")});
    const QString path = desktop + QStringLiteral("/Zembo_D12_6.28.10");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The digest as Python's hashlib gives it for the file on disk.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QStringLiteral("import hashlib,sys;print(hashlib.sha256(open(sys.argv[1],'rb')"
                                                       ".read()).hexdigest())"),
                  path});
    QVERIFY(python.waitForFinished(20000));
    // Two independent implementations: Python hashes the file on the desktop, Qt the bytes that
    // were served. Both give lowercase hex, and trimmed() drops the line end of print.
    QCOMPARE(python.readAllStandardOutput().trimmed(),
             QCryptographicHash::hash(program, QCryptographicHash::Sha256).toHex());
    const QFile::Permissions exec = QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
    // Masked, so that only the execute bits are judged, and all four must be set; read and write
    // bits may vary.
    QCOMPARE(file.permissions() & exec, exec);
    QCOMPARE(updater.progressBar->value(), 100);
    QVERIFY(requests().contains(QStringLiteral("GET /zembo/updates/?changelog=6.28.3")));
    // The autostart entry starts this very file.
    QCOMPARE(theSettings.value(QStringLiteral("update/downloadedProgram")).toString(), path);
    QFile::remove(path);
}

void TestSoftwareUpdater::downloadFromACompressingServer()
{
    // A server that compresses when asked: the length it announces is of the
    // compressed bytes, and a client that decompresses cannot check it.
    put(QStringLiteral("gzip"), "1");
    // 300,010 bytes, nearly all the same letter, so a compressed reply would be far shorter and
    // its announced length could not be mistaken for the file's.
    const QByteArray program = QByteArray("#!/bin/sh\n") + QByteArray(300000, 'a');
    put(QStringLiteral("version-stable6.txt"), "6.28.11");
    put(QStringLiteral("changelog.txt"), "x");
    put(QStringLiteral("stable6/Zembo_D12_6.28.11"), program);
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    answerer.respond = [&](QDialog* dialog) {
        if (dialog != &updater)
            return int(QDialog::Accepted);
        updater.downloadButton->click();
        (void)QTest::qWaitFor([&] { return !updater.downloadReply; }, 20000);
        return updater.result();
    };
    runCheck(updater, false);
    QCOMPARE(boxes(), QStringList {QStringLiteral("New software version is downloaded to your desktop")});
    const QString path = desktop + QStringLiteral("/Zembo_D12_6.28.11");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compares every byte, so a file saved in compressed form would fail here even though the
    // success box was shown.
    QCOMPARE(file.readAll(), program);
    // Sent as it is, not compressed.
    QVERIFY(requests().filter(QStringLiteral(" gzip")).isEmpty());
    QFile::remove(path);
}

void TestSoftwareUpdater::experimentalBranchInBothPaths()
{
    theSettings.setValue(QStringLiteral("UserSetting/checkBox_settings_useExperimentalUpdates"), int(Qt::Checked));
    // getBranch() is static and follows the stored setting, so no updater has to exist yet.
    QCOMPARE(SoftwareUpdater::getBranch(), QStringLiteral("experimental6"));
    put(QStringLiteral("version-experimental6.txt"), "7.0.1");
    put(QStringLiteral("changelog.txt"), "x");
    put(QStringLiteral("experimental6/Zembo_D12_7.0.1"), "#!/bin/sh\n");
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    answerer.respond = [&](QDialog* dialog) {
        if (dialog == &updater) {
            updater.downloadButton->click();
            (void)QTest::qWaitFor([&] { return !updater.downloadReply; }, 20000);
        }
        return int(QDialog::Accepted);
    };
    runCheck(updater, false);
    const QStringList paths = requests();
    // The branch has to appear both in the version query and in the folder of the download; a mix
    // would ask one branch and fetch from the other.
    QVERIFY(paths.contains(QStringLiteral("GET /zembo/updates/index.php?version=experimental6")));
    QVERIFY(paths.contains(QStringLiteral("GET /zembo/updates/experimental6/Zembo_D12_7.0.1")));
    // remove() succeeds only if the file is there, so this also proves that the download arrived.
    QVERIFY(QFile::remove(desktop + QStringLiteral("/Zembo_D12_7.0.1")));
}

void TestSoftwareUpdater::emptyAndMissingDownloads()
{
    put(QStringLiteral("version-stable6.txt"), "6.30.0");
    put(QStringLiteral("changelog.txt"), "x");
    // The file exists and is served, but with no bytes: the request succeeds and the download must
    // still count as failed.
    put(QStringLiteral("stable6/Zembo_D12_6.30.0"), QByteArray());
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    answerer.respond = [&](QDialog* dialog) {
        if (dialog == &updater) {
            updater.downloadButton->click();
            (void)QTest::qWaitFor([&] { return !updater.downloadReply; }, 20000);
        }
        return int(QDialog::Rejected);
    };
    runCheck(updater, false);
    QCOMPARE(boxes(), QStringList {QStringLiteral("Error downloading file")});
    // Hidden files are listed too, so a partial file left under a dotted name would also be found.
    // This relies on earlier tests having removed their downloads.
    QVERIFY(QDir(desktop).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // A 404 for the file: the error box, and nothing on the desktop.
    QFile::remove(folder.filePath(QStringLiteral("stable6/Zembo_D12_6.30.0")));
    answerer.shown.clear();
    runCheck(updater, false);
    QCOMPARE(boxes().size(), 1);
    // A failed request is told in other words than the empty file above; only the start is
    // compared, as the rest depends on the error.
    QVERIFY(boxes().first().startsWith(QStringLiteral("SoftwareUpdater ")));
    QVERIFY(QDir(desktop).entryList(QDir::Files | QDir::Hidden).isEmpty());

    // No desktop folder: said, not silently skipped.
    QVERIFY(QDir(desktop).removeRecursively());
    answerer.shown.clear();
    runCheck(updater, false);
    QCOMPARE(boxes().size(), 1);
    QVERIFY(boxes().first().contains(QStringLiteral("cannot create")));
    // The folder is made once in initTestCase(), so the later tests need it back.
    QVERIFY(QDir().mkpath(desktop));
}

void TestSoftwareUpdater::silentServiceEndsTheCheck()
{
    put(QStringLiteral("hang"), "1");
    SoftwareUpdater updater;
    updater.check(true);
    // Shows that check() returned while the service was still silent, so the wait below really
    // watches the updater giving up.
    QVERIFY(updater.checkInProgress);
    QTRY_VERIFY_WITH_TIMEOUT(!updater.checkInProgress, 20000);
    QCOMPARE(boxes().size(), 1);
    QVERIFY(boxes().first().startsWith(QStringLiteral("Error getting version info\n")));
}

namespace {

// The most memory the process has held so far, in bytes.
qint64 peakMemory()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        // The kernel writes the value in kB after a name of six characters: "VmHWM: 123456 kB"
        // gives 123456 * 1024 = 126,418,944 bytes. As a peak it never falls, so a large reply that
        // was held and freed again still shows.
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

} // namespace

void TestSoftwareUpdater::oversizedRepliesAreCutShort()
{
    // A service that answers with far more than a version or a changelog: the
    // check ends with an error and the program's memory stays where it was
    // (a whole reply of this size used to be held, and a changelog of it shown).
    const qint64 flood = qint64(256) << 20;
    // 48 MiB is well under both floods, 256 MiB for the version and 128 MiB for the changelog, so
    // holding either reply whole would exceed it.
    const qint64 allowedGrowth = qint64(48) << 20;
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    bool dialogShown = false;
    answerer.respond = [&](QDialog* dialog) {
        // The error boxes come through here as well, so the flag has to stay set once the
        // updater's own dialog was seen.
        dialogShown = dialogShown || dialog == &updater;
        return int(QDialog::Rejected);
    };
    // The first round announces the length and the second does not, so the limit must hold for the
    // bytes received as well as for the length announced.
    for (const bool announced : {true, false}) {
        if (!announced)
            put(QStringLiteral("flood-unannounced"), "1");
        // The marker's content is the size to send, written as a decimal number.
        put(QStringLiteral("flood-version"), QByteArray::number(flood));
        answerer.shown.clear();
        const qint64 before = peakMemory();
        QVERIFY(before > 0);
        runCheck(updater, true);
        QCOMPARE(boxes(), QStringList {QStringLiteral("Error getting version info\nThe reply is larger than expected")});
        QVERIFY2(peakMemory() - before < allowedGrowth, qPrintable(QString::number(peakMemory() - before)));
        // With this marker still there the next check would end at the version and never reach the
        // changelog.
        QFile::remove(folder.filePath(QStringLiteral("flood-version")));

        put(QStringLiteral("version-stable6.txt"), "6.28.10");
        put(QStringLiteral("changelog.txt"), "x");
        put(QStringLiteral("flood-changelog"), QByteArray::number(flood / 2));
        answerer.shown.clear();
        runCheck(updater, true);
        QCOMPARE(boxes(),
                 QStringList {QStringLiteral("Error downloading changelog\nThe reply is larger than expected")});
        // A changelog that fails ends the check before the dialog opens, and no part of it may
        // remain in the text box.
        QVERIFY(!dialogShown);
        QVERIFY(updater.changelogBox->toPlainText().isEmpty());
        QVERIFY2(peakMemory() - before < allowedGrowth, qPrintable(QString::number(peakMemory() - before)));
        QFile::remove(folder.filePath(QStringLiteral("flood-changelog")));
    }
}

void TestSoftwareUpdater::incompleteDownloadsAreRefused()
{
    put(QStringLiteral("version-stable6.txt"), "6.31.0");
    put(QStringLiteral("changelog.txt"), "x");
    put(QStringLiteral("stable6/Zembo_D12_6.31.0"), QByteArray(200000, 'z'));
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    answerer.respond = [&](QDialog* dialog) {
        if (dialog == &updater) {
            updater.downloadButton->click();
            (void)QTest::qWaitFor([&] { return !updater.downloadReply; }, 20000);
        }
        return int(QDialog::Rejected);
    };
    // Without a length nobody can tell a whole file from a cut one.
    put(QStringLiteral("no-length"), "1");
    runCheck(updater, false);
    QCOMPARE(boxes(), QStringList {QStringLiteral("Error downloading file: the server did not announce its length")});
    QVERIFY(QDir(desktop).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Removed so that the second case fails for its short body alone and not for want of a length.
    QFile::remove(folder.filePath(QStringLiteral("no-length")));

    // Shorter than announced.
    put(QStringLiteral("short"), "1");
    answerer.shown.clear();
    runCheck(updater, false);
    QCOMPARE(boxes().size(), 1);
    // Two wordings are accepted, as a body that ends early may be told as a failed request or as a
    // failed download.
    QVERIFY(boxes().first().startsWith(QStringLiteral("SoftwareUpdater ")) ||
            boxes().first().startsWith(QStringLiteral("Error downloading file")));
    QVERIFY(QDir(desktop).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

void TestSoftwareUpdater::redirectsStayWithTheService()
{
    // The service sends the download elsewhere (another port: another origin).
    put(QStringLiteral("version-stable6.txt"), "6.32.0");
    put(QStringLiteral("changelog.txt"), "x");
    put(QStringLiteral("stable6/Zembo_D12_6.32.0"), "#!/bin/sh\necho elsewhere\n");
    put(QStringLiteral("redirect"), "1");
    SoftwareUpdater updater;
    updater.runningVersion = AppVersion("6.28.3");
    answerer.respond = [&](QDialog* dialog) {
        if (dialog == &updater) {
            updater.downloadButton->click();
            (void)QTest::qWaitFor([&] { return !updater.downloadReply; }, 20000);
        }
        return int(QDialog::Rejected);
    };
    runCheck(updater, false);
    QCOMPARE(boxes().size(), 1);
    // Prints the text of the box on failure, which tells which error took the place of the
    // expected one.
    QVERIFY2(boxes().first().startsWith(QStringLiteral("SoftwareUpdater ")), qPrintable(boxes().first()));
    QVERIFY(QDir(desktop).entryList(QDir::Files | QDir::Hidden).isEmpty());
    // Proves that the redirect was really sent, so the empty desktop is owed to the updater's
    // refusal and not to a request that never got that far.
    QVERIFY(requests().contains(QStringLiteral("SENT /zembo/updates/stable6/Zembo_D12_6.32.0 redirect")));
}

// Supplies a main() with an application object, which the dialogs need. The .moc is included below
// because the Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestSoftwareUpdater)
#include "tst_software_updater.moc"
