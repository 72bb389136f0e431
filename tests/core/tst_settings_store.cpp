/*
 * Exercises the settings store against real files: the folders it creates, the ini file with its
 * permissions and backups, stored values, labels, translations, and the handling of damaged or
 * unwritable files. Some tests work on the process-wide theSettings, so they remove or set the
 * keys they rely on before checking them. The others build their own MySettings on a temporary
 * home, often twice: the first store writes its file when its scope ends, and a second one then
 * shows what the next program start would read. LogCapture and RecordingAnswerer must exist before
 * the step whose messages they are to collect.
 */
#include "KeptCopies.h"
#include "LogCapture.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Folders a store must provide below .zembo at start. The folder tests loop over this one list, so
// a name added here is required of the global store, of a partly filled home and of the moved
// folder alike.
const QStringList kSubFolders{"runs",   "media",        "desktops", "closedDesktops", "desktops_analyze",
                              "closedDesktops_analyze", "translations", "log"};

// Gives the permission bits of a path, or -1 if it cannot be examined. As -1 equals no real mode,
// a missing file fails the comparison instead of passing unnoticed.
int modeOf(const QString& path)
{
    // The word struct is needed, because stat names both this type and the function called below.
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    // The mask drops the file type and the special bits: a regular file's 0100600 becomes 0600.
    return st.st_mode & 0777;
}

} // namespace

class TestSettingsStore : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void staticStoreCreatesFolders();
    void existingFoldersAreReusedAndMissingOnesCreated();
    void rootHomeMovesTheConfigurationFolder();
    void iniFileAndBackupsAreOwnerOnly();
    void backupsWithinOneSecond();
    void base64_data();
    void base64();
    void deviceCode();
    void deviceCodeFromAnotherThread();
    void enumLabels();
    void translatorChoice();
    void storageSpaceThreshold_data();
    void storageSpaceThreshold();
    void listOfDoublesIsStoredWithoutCount();
    void badValuesGiveDefaults();
    void damagedIniFileIsKeptAndItsSoundLinesUsed_data();
    void damagedIniFileIsKeptAndItsSoundLinesUsed();
    void settingsThatCannotBeWrittenAreTold_data();
    void settingsThatCannotBeWrittenAreTold();
};

// Checks only results, since the global store has done its work before the first test runs. The
// folders are looked for below the home directory of the test process.
void TestSettingsStore::staticStoreCreatesFolders()
{
    const QDir home(QDir::homePath());
    QVERIFY(home.exists(QStringLiteral(".zembo")));
    for (const QString& sub : kSubFolders)
        QVERIFY2(home.exists(QStringLiteral(".zembo/") + sub), qPrintable(sub));
    // This folder is not in the list above and must not be created either.
    QVERIFY(!home.exists(QStringLiteral(".zembo/saved")));
    QCOMPARE(theSettings.runsDir.absolutePath(), home.absoluteFilePath(QStringLiteral(".zembo/runs")));
    QCOMPARE(theSettings.iniFilePath(), home.absoluteFilePath(QStringLiteral(".zembo/settings.ini")));
    QCOMPARE(theSettings.keyPrefix, QStringLiteral("UserSetting/"));
    QCOMPARE(theSettings.version.versionText, QStringLiteral("6.28.3"));
    // Paths beginning with a colon lie in the resources built into the program, so these two
    // checks fail if the resources are not linked in.
    QVERIFY(QFile::exists(QStringLiteral(":/resources/icons/ZB_32.png")));
    QVERIFY(QFile::exists(QStringLiteral(":/translations/zembo_template.ts")));
}

// Starts a store on a home where one of the folders already exists. The marker file shows that
// this folder was taken over with its content and not made anew.
void TestSettingsStore::existingFoldersAreReusedAndMissingOnesCreated()
{
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath(QStringLiteral(".zembo/runs"));
    QFile marker(tmp.filePath(QStringLiteral(".zembo/runs/keep.h5")));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    marker.close();
    LogCapture log;
    // The first argument is the home, the second the path that counts as the root directory, the
    // third the home used instead when those two are equal. They differ here, so everything stays
    // below the temporary home and the third path plays no part.
    MySettings store(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
    for (const QString& sub : kSubFolders)
        QVERIFY2(QDir(tmp.path()).exists(QStringLiteral(".zembo/") + sub), qPrintable(sub));
    QVERIFY(QFile::exists(tmp.filePath(QStringLiteral(".zembo/runs/keep.h5"))));
    QCOMPARE(log.count(QStringLiteral("Home dir")), 0);
}

// When the home is the root directory, the working folders move to the other home, while the ini
// file and its backups stay below the root. Code that needs the ini file must therefore ask
// iniFilePath() and not build the path from settingsDir.
void TestSettingsStore::rootHomeMovesTheConfigurationFolder()
{
    // A stand-in file system: "root" plays "/" and "root/home/pi" the board user's home.
    QTemporaryDir tmp;
    const QString root = tmp.filePath(QStringLiteral("root"));
    const QString piHome = root + QStringLiteral("/home/pi");
    QDir().mkpath(piHome);
    {
        // Home and root are the same path here, which is the condition for the move.
        MySettings store(root, root, piHome);
        QCOMPARE(store.settingsDir.absolutePath(), QDir(piHome).absoluteFilePath(QStringLiteral(".zembo")));
        QCOMPARE(store.runsDir.absolutePath(), QDir(piHome).absoluteFilePath(QStringLiteral(".zembo/runs")));
        QCOMPARE(store.iniFilePath(), QDir(root).absoluteFilePath(QStringLiteral(".zembo/settings.ini")));
        store.setValue(QStringLiteral("deviceCode"), QStringLiteral("ZR6"));
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);
        // The values were synced before this, so the file to be copied holds them. The backup is
        // then looked for beside the ini file, not in the moved folder.
        store.makeSettingsBackup();
        const QStringList backups =
            QDir(root + QStringLiteral("/.zembo")).entryList(QStringList{QStringLiteral("settings_*_backup.ini")});
        QCOMPARE(backups.size(), 1);
    }
    for (const QString& sub : kSubFolders)
        QVERIFY2(QDir(piHome).exists(QStringLiteral(".zembo/") + sub), qPrintable(sub));
    QVERIFY(!QDir(root).exists(QStringLiteral(".zembo/runs")));
}

void TestSettingsStore::iniFileAndBackupsAreOwnerOnly()
{
    // With this mask a newly created file would normally get 0666 without 022, which is 0644. A
    // mode of 0600 must then come from the store itself and not from a strict mask of the machine
    // running the test.
    const mode_t old = ::umask(022);
    QTemporaryDir tmp;
    {
        MySettings store(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
        QCOMPARE(modeOf(store.iniFilePath()), 0600);
        store.setValue(QStringLiteral("UserSetting/lineEdit_settings_smtpPassword"), MySettings::encrypt("secret"));
        store.sync();
        // The mode is checked again after the sync because writing the settings may replace the
        // file, and a replacement must not come out wider than the original.
        QCOMPARE(modeOf(store.iniFilePath()), 0600);
        store.makeSettingsBackup();
        const QDir dir(tmp.filePath(QStringLiteral(".zembo")));
        const QStringList backups = dir.entryList(QStringList{QStringLiteral("settings_*_backup.ini")});
        QCOMPARE(backups.size(), 1);
        QCOMPARE(modeOf(dir.filePath(backups.first())), 0600);
        QFile backup(dir.filePath(backups.first()));
        QVERIFY(backup.open(QIODevice::ReadOnly));
        // This is the encoded form of the text secret, so the backup really contains the value
        // stored just before and is not merely an empty file with the right mode.
        QVERIFY(backup.readAll().contains("c2VjcmV0"));
    }
    // A file left readable by an older version is tightened at the next start.
    const QString ini = tmp.filePath(QStringLiteral(".zembo/settings.ini"));
    // Sets 0604, readable by others. The constructor alone must bring it back to 0600, as nothing
    // is written between the start and the check.
    QFile::setPermissions(ini, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    MySettings again(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
    QCOMPARE(modeOf(ini), 0600);
    QCOMPARE(MySettings::decrypt(again.value("UserSetting/lineEdit_settings_smtpPassword").toString()),
             QStringLiteral("secret"));
    ::umask(old);
}

// A second backup within the same second must leave the first one alone: one file remains, and it
// holds the older value.
void TestSettingsStore::backupsWithinOneSecond()
{
    QTemporaryDir tmp;
    MySettings store(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
    const QDir dir(tmp.filePath(QStringLiteral(".zembo")));
    const QStringList pattern {QStringLiteral("settings_*_backup.ini")};
    // Both copies must fall into one second: they start at the start of one,
    // and a loaded machine (a sanitizer build) that took longer than that
    // tries again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        // Removes the copies of an earlier attempt, which would otherwise be counted along with
        // those of this one.
        for (const QString& name : dir.entryList(pattern))
            QVERIFY(QFile::remove(dir.filePath(name)));
        store.setValue(QStringLiteral("a"), 1);
        store.sync();
        const qint64 start = QDateTime::currentMSecsSinceEpoch();
        // Dividing by 1000 gives whole seconds: a start at 5400 ms counts as second 5, and the
        // loop ends once the clock reaches 6000 ms. That leaves nearly a full second for both
        // backups.
        while (QDateTime::currentMSecsSinceEpoch() / 1000 == start / 1000)
            QThread::msleep(5);
        const qint64 second = QDateTime::currentMSecsSinceEpoch() / 1000;
        store.makeSettingsBackup();
        store.setValue(QStringLiteral("a"), 2);
        store.sync();
        store.makeSettingsBackup();
        // Only if the clock still shows the same second after the second backup did both calls
        // fall into it, and the result can be judged.
        if (QDateTime::currentMSecsSinceEpoch() / 1000 == second)
            break;
    }
    const QStringList backups = dir.entryList(pattern);
    QCOMPARE(backups.size(), 1);
    QSettings first(dir.filePath(backups.first()), QSettings::IniFormat);
    // The value was 1 at the first backup and 2 at the second, so 1 proves that the first copy was
    // not written over.
    QCOMPARE(first.value(QStringLiteral("a")).toInt(), 1);
}

void TestSettingsStore::base64_data()
{
    // RFC 4648, section 10.
    QTest::addColumn<QString>("plain");
    QTest::addColumn<QString>("encoded");
    QTest::newRow("empty") << "" << "";
    QTest::newRow("f") << "f" << "Zg==";
    QTest::newRow("fo") << "fo" << "Zm8=";
    QTest::newRow("foo") << "foo" << "Zm9v";
    QTest::newRow("foob") << "foob" << "Zm9vYg==";
    QTest::newRow("fooba") << "fooba" << "Zm9vYmE=";
    QTest::newRow("foobar") << "foobar" << "Zm9vYmFy";
    // The letter is two bytes in UTF-8, C3 A9, which encode to w6k=. Converted through Latin-1 it
    // would be the single byte E9 and give 6Q== instead, so this row fixes the character encoding.
    QTest::newRow("utf-8") << QString::fromUtf8("é") << "w6k=";
}

void TestSettingsStore::base64()
{
    QFETCH(QString, plain);
    QFETCH(QString, encoded);
    // Each row is checked in both directions, so settings already stored stay readable only as
    // long as this encoding is kept.
    QCOMPARE(MySettings::encrypt(plain), encoded);
    QCOMPARE(MySettings::decrypt(encoded), plain);
}

void TestSettingsStore::deviceCode()
{
    theSettings.initEnumLabels();
    // With the key removed first, the ZR6 found below can only come from the call that follows.
    theSettings.remove(QStringLiteral("deviceCode"));
    theSettings.setDeviceCode(DeviceCode_ZR6);
    QCOMPARE(theSettings.value(QStringLiteral("deviceCode")).toString(), QStringLiteral("ZR6"));
    LogCapture log;
    // Numbers that are no valid code, one too large and one negative, must leave the stored ZR6 in
    // place and log one line each.
    theSettings.setDeviceCode(static_cast<DeviceCode>(7));
    theSettings.setDeviceCode(static_cast<DeviceCode>(-1));
    QCOMPARE(theSettings.value(QStringLiteral("deviceCode")).toString(), QStringLiteral("ZR6"));
    QCOMPARE(log.count(QStringLiteral("not stored")), 2);
}

void TestSettingsStore::deviceCodeFromAnotherThread()
{
    theSettings.initEnumLabels();
    theSettings.remove(QStringLiteral("deviceCode"));
    // QThread::create returns a thread that has not been started and belongs to the caller. It
    // must have finished before it is deleted, hence the wait in between.
    QThread* worker = QThread::create([] { theSettings.setDeviceCode(DeviceCode_ZR6L); });
    worker->start();
    QVERIFY(worker->wait(5000));
    delete worker;
    // QTRY_COMPARE keeps the event loop of this thread running while it waits, so the check also
    // holds if the value is stored by an event queued from the worker.
    QTRY_COMPARE(theSettings.value(QStringLiteral("deviceCode")).toString(), QStringLiteral("ZR6L"));
}

void TestSettingsStore::enumLabels()
{
    theSettings.initEnumLabels();
    QCOMPARE(theSettings.enumLabels.size(), kSettingsLabelListCount);
    // An entry added to the enumeration but never filled would show up here as a null or empty
    // list.
    for (const QStringList* list : theSettings.enumLabels)
        QVERIFY(list && !list->isEmpty());
    // The lambda returns the list by value, so each check below works on a copy and not on the
    // shared list.
    const auto labels = [](SettingsLabelList list) { return *theSettings.labels(list); };
    // The positions matter as much as the texts: callers find a label by its index, so inserting
    // an entry in the middle would shift the ones behind it.
    QCOMPARE(labels(SettingsLabelList::controllerBoard).at(4), QStringLiteral("ZR6L"));
    QCOMPARE(labels(SettingsLabelList::runType).at(13), QStringLiteral("log"));
    QCOMPARE(labels(SettingsLabelList::runType).size(), 14);
    QCOMPARE(labels(SettingsLabelList::powerCorrectionStandard).size(), 9);
    QCOMPARE(labels(SettingsLabelList::interfaceType).size(), 4);
    // Two run types share one label, so a label text alone does not tell which index it came from.
    QCOMPARE(labels(SettingsLabelList::runType).at(4), labels(SettingsLabelList::runType).at(8));
    for (const SettingsLabelList list :
         {SettingsLabelList::powerCorrectionStandard, SettingsLabelList::interfaceType, SettingsLabelList::runType})
        QCOMPARE(labels(list).at(0), QStringLiteral("-"));
    QCOMPARE(labels(SettingsLabelList::testSpeedMode).size(), 2);
    QCOMPARE(labels(SettingsLabelList::peakSearchRange).at(2), QStringLiteral("Whole run"));
}

void TestSettingsStore::translatorChoice()
{
    LogCapture log;
    const QString key = QStringLiteral("UserSetting/comboBox_settings_language");
    // The text is looked up anew at each call, so it shows the translator installed at that
    // moment. Without a matching translation the source text Error comes back.
    auto errorText = [] { return QCoreApplication::translate("Tools", "Error"); };

    theSettings.remove(key);
    theSettings.initTranslator();
    QCOMPARE(errorText(), QStringLiteral("Error"));
    theSettings.setValue(key, QStringLiteral("en"));
    theSettings.initTranslator();
    QCOMPARE(errorText(), QStringLiteral("Error"));
    theSettings.setValue(key, QStringLiteral("xx"));
    theSettings.initTranslator();
    QCOMPARE(errorText(), QStringLiteral("Error"));
    // A missing key, the source language and an unknown language all leave the source text and log
    // nothing. Only a file that exists and cannot be loaded is worth a message, as the last step
    // shows.
    QCOMPARE(log.messages().size(), 0);

    // The embedded French translation.
    theSettings.setValue(key, QStringLiteral("fr"));
    theSettings.initTranslator();
    QCOMPARE(errorText(), QStringLiteral("Erreur"));
    // Takes the translation out again, so that the next text read depends on the next
    // initTranslator() alone.
    QCoreApplication::removeTranslator(&theTranslator);

    // A user file of the same name wins over the embedded one.
    const QString userFile = theSettings.translationsDir.filePath(QStringLiteral("zembo_fr.qm"));
    // The Hungarian translation is copied under the French name on purpose: Hiba instead of Erreur
    // then proves that the user file was loaded.
    QVERIFY(QFile::copy(QStringLiteral(":/translations/zembo_hu.qm"), userFile));
    theSettings.initTranslator();
    QCOMPARE(errorText(), QStringLiteral("Hiba"));
    QCoreApplication::removeTranslator(&theTranslator);

    // A present but broken file is logged and ignored.
    QFile::remove(userFile);
    QFile broken(userFile);
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a translation");
    broken.close();
    theSettings.initTranslator();
    // The result is the source text and not Erreur: a broken user file does not make the store
    // fall back to the embedded French translation.
    QCOMPARE(errorText(), QStringLiteral("Error"));
    QCOMPARE(log.count(QStringLiteral("Error loading translation")), 1);
    // The file and the key belong to the global store and would change the language for whatever
    // uses it next.
    QFile::remove(userFile);
    theSettings.remove(key);
}

void TestSettingsStore::storageSpaceThreshold_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<bool>("low");
    const qint64 mib = 1048576;
    // The limit itself is still enough: 1024 * 1048576 = 1073741824 bytes is not low, and one byte
    // less is.
    QTest::newRow("exactly 1024 MiB") << 1024 * mib << false;
    QTest::newRow("1023 MiB and some bytes") << 1024 * mib - 1 << true;
    // A row's values must have exactly the type of their column, so the plain 0, an int, has to be
    // converted. The other rows are qint64 already through mib.
    QTest::newRow("nothing") << qint64(0) << true;
    QTest::newRow("plenty") << 500000 * mib << false;
}

void TestSettingsStore::storageSpaceThreshold()
{
    QFETCH(qint64, bytes);
    QFETCH(bool, low);
    QCOMPARE(MySettings::isStorageSpaceLow(bytes), low);
}

// Follows a list of doubles through the file: written by one store, looked at as raw text, then
// read by a second store that cannot have it in memory.
void TestSettingsStore::listOfDoublesIsStoredWithoutCount()
{
    QTemporaryDir tmp;
    const QList<double> coefficients{0.5, -1.25, 3e-3, 0, 42};
    {
        MySettings store(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
        store.setValue(QStringLiteral("UserSetting/DynoSetting/lossModel"), QVariant::fromValue(coefficients));
        store.setValue(QStringLiteral("UserSetting/points"), QVariant::fromValue(QList<QPointF>{{1, 2}}));
    }
    // The first store has gone out of scope and has thereby written its values, so the file can be
    // read directly.
    QFile ini(tmp.filePath(QStringLiteral(".zembo/settings.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray text = ini.readAll();
    QVERIFY2(text.contains("lossModel=@Variant("), text.constData());
    MySettings store(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
    const QVariant back = store.value(QStringLiteral("UserSetting/DynoSetting/lossModel"));
    QCOMPARE(back.value<QList<double>>(), coefficients);
    // The parentheses around the expected list are needed: the preprocessor would otherwise split
    // the macro's arguments at the comma inside the braces.
    QCOMPARE(store.value(QStringLiteral("UserSetting/points")).value<QList<QPointF>>(), (QList<QPointF>{{1, 2}}));
    // The registered converters turn the list into text and back.
    QCOMPARE(back.toString(), QStringLiteral("0.5 -1.25 0.003 0 42 "));
    // The text form leaves a blank after each number, the last one included. Reading must also
    // accept text without that final blank, as here.
    QCOMPARE(QVariant(QStringLiteral("1 2.5")).value<QList<double>>(), (QList<double>{1, 2.5}));
}

// Reads unusable values from a hand-made file. Each must give a default or whatever part is sound,
// without a flood of log messages.
void TestSettingsStore::badValuesGiveDefaults()
{
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath(QStringLiteral(".zembo"));
    QFile ini(tmp.filePath(QStringLiteral(".zembo/settings.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    // A list payload cut short after one and a half doubles, an invalid value,
    // a number where a list is expected and plain garbage.
    ini.write("[UserSetting]\n"
              "truncated=\"@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x10QVector<double>\\0?\\xf8\\0\\0\\0\\0\\0\\0\\x40\\0)\"\n"
              "invalid=@Invalid()\n"
              "number=12\n"
              "garbage=\"@Variant(\\xff\\xff)\"\n");
    // Closing writes out the buffered text. The store opens the file by itself and would otherwise
    // find it incomplete.
    ini.close();
    LogCapture log;
    MySettings store(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
    // The one complete double, 1.5, is kept and the half one behind it is dropped.
    QCOMPARE(store.value(QStringLiteral("UserSetting/truncated")).value<QList<double>>(), (QList<double>{1.5}));
    // An invalid value counts as absent: the caller's default 7 is returned, and without a default
    // the result is an invalid variant.
    QCOMPARE(store.value(QStringLiteral("UserSetting/invalid"), 7).toInt(), 7);
    QVERIFY(!store.value(QStringLiteral("UserSetting/invalid")).isValid());
    // The ini file holds only text, so 12 arrives as a string and becomes a list with one element.
    QCOMPARE(store.value(QStringLiteral("UserSetting/number")).value<QList<double>>(), (QList<double>{12}));
    QCOMPARE(store.value(QStringLiteral("UserSetting/missing"), 3.5).toDouble(), 3.5);
    const QVariant garbage = store.value(QStringLiteral("UserSetting/garbage"));
    QVERIFY(garbage.value<QList<double>>().isEmpty());
    QVERIFY(log.messages().size() <= 2);
}

// Each row gives the raw file, whether it counts as damaged, and the settings that must be
// readable either way.
void TestSettingsStore::damagedIniFileIsKeptAndItsSoundLinesUsed_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("damaged");
    // "key=value" of every setting that must still be read.
    QTest::addColumn<QStringList>("kept");

    // The head ends with a line break and the tail begins with one. Whatever a row puts between
    // them stays apart from the lines around it, so the section header always starts a line of its
    // own.
    const QByteArray head = "[General]\npasswdChanged=1\n";
    const QByteArray tail = "\n[UserSetting]\nandroidAppPassword=secret\nlastProjectId=7\n";
    QByteArray binary;
    // As 73 is odd, the low byte runs through all 256 values before it repeats, starting with 11,
    // 84, 157. The 600 bytes thus contain each value at least twice, line breaks and brackets
    // included, and are the same in each run.
    for (int i = 0; i < 600; ++i)
        binary.append(char((i * 73 + 11) & 0xff));
    // Keys of the General section are addressed without a section name, which is why the first
    // entry has no prefix.
    const QStringList all{"passwdChanged=1", "UserSetting/androidAppPassword=secret", "UserSetting/lastProjectId=7"};

    QTest::newRow("sound, with a comment and an escaped value")
        << head + "; written by hand\n" + tail + "text=\"a\\x1234b\"\n" << false << all;
    // An empty file is a normal first start and not damage, so no copy is kept and nothing is
    // reported.
    QTest::newRow("empty") << QByteArray() << false << QStringList();
    QTest::newRow("sound, begins with a UTF-8 byte-order mark") << "\xef\xbb\xbf" + head + tail << false << all;
    QTest::newRow("zeros of a power cut inside") << head + QByteArray(300, '\0') + tail << true << all;
    QTest::newRow("binary block inside") << head + binary + tail << true << all;
    QTest::newRow("garbage only") << binary << true << QStringList();
    // The unreadable value belongs to a key that is not in the list: the row asks only that its
    // neighbours survive.
    QTest::newRow("value that is no UTF-8")
        << head + tail + "name=\xff\xfe\n" << true << all;
    QTest::newRow("line without a key") << head + "just words\n" + tail << true << all;
}

void TestSettingsStore::damagedIniFileIsKeptAndItsSoundLinesUsed()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, damaged);
    QFETCH(QStringList, kept);
    QTemporaryDir tmp;
    QDir(tmp.path()).mkpath(QStringLiteral(".zembo"));
    const QString path = tmp.filePath(QStringLiteral(".zembo/settings.ini"));
    {
        QFile ini(path);
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(content);
    }
    {
        MySettings store(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
        for (const QString& entry : kept) {
            // The key is what stands before the first equals sign and the value is all the rest,
            // so a value may itself contain one.
            const QString key = entry.section(QLatin1Char('='), 0, 0);
            QCOMPARE(store.value(key).toString(), entry.section(QLatin1Char('='), 1));
        }
        const QString badPath = keptCopy(path);
        // A copy must exist exactly when the row is marked as damaged. A copy of a sound file
        // would be as wrong as a missing one.
        QCOMPARE(!badPath.isEmpty(), damaged);
        QCOMPARE(store.startupProblems.size(), damaged ? 1 : 0);
        if (damaged) {
            QVERIFY2(store.startupProblems.first().contains(badPath), qPrintable(store.startupProblems.first()));
            QFile bad(badPath);
            QVERIFY(bad.open(QIODevice::ReadOnly));
            // The copy must hold the original bytes unchanged, including those the store could not
            // use.
            QCOMPARE(bad.readAll(), content);
            // The file in use now is one the next start reads as sound.
            QFile ini(path);
            QVERIFY(ini.open(QIODevice::ReadOnly));
            QVERIFY(MySettings::isSoundIniText(ini.readAll()));
        }
        // Changing a value makes the store write its file again when the scope ends, so the next
        // start reads what the store wrote after the repair.
        store.setValue(QStringLiteral("UserSetting/changed"), 5);
    }
    // The next start finds nothing wrong and keeps the copy as it was.
    MySettings again(tmp.path(), QStringLiteral("/"), QStringLiteral("/nonexistent"));
    QVERIFY(again.startupProblems.isEmpty());
    QCOMPARE(again.value(QStringLiteral("UserSetting/changed")).toInt(), 5);
    for (const QString& entry : kept)
        QCOMPARE(again.value(entry.section(QLatin1Char('='), 0, 0)).toString(), entry.section(QLatin1Char('='), 1));
}

void TestSettingsStore::settingsThatCannotBeWrittenAreTold_data()
{
    QTest::addColumn<QByteArray>("bom");
    QTest::newRow("file written by the store") << QByteArray();
    // An editor of another system begins the file with a UTF-8 byte-order
    // mark: the store reads and rewrites it, which is no failed save, and
    // the one notice is kept for a real failure.
    QTest::newRow("file begins with a byte-order mark") << QByteArray("\xef\xbb\xbf");
}

void TestSettingsStore::settingsThatCannotBeWrittenAreTold()
{
    QFETCH(QByteArray, bom);
    if (::geteuid() != 0)
        QSKIP("mounting the small file system needs root");
    QTemporaryDir tmp;
    const QString disk = tmp.filePath(QStringLiteral("disk"));
    QVERIFY(QDir().mkpath(disk));
    // One mebibyte in memory gives a disk that can be filled in a moment without touching the real
    // one.
    if (QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                    QStringLiteral("size=1m"), QStringLiteral("tmpfs"), disk})
        != 0)
        QSKIP("a tmpfs cannot be mounted here");
    // The guard is declared after the temporary folder and before the store, so on each way out
    // the store goes first, then the mount, and the folder is removed last. The -l option detaches
    // the file system even if something on it is still in use.
    const auto unmount = qScopeGuard([&disk] { QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), disk}); });
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };

    if (!bom.isEmpty()) {
        QVERIFY(QDir(disk).mkpath(QStringLiteral(".zembo")));
        QFile ini(disk + QStringLiteral("/.zembo/settings.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(bom + "[UserSetting]\nlastProjectId=7\n");
    }
    // The recorder comes before the store, so that a message shown during construction would be
    // caught as well.
    RecordingAnswerer answerer;
    MySettings store(disk, QStringLiteral("/"), QStringLiteral("/nonexistent"));
    store.setValue(QStringLiteral("UserSetting/first"), 1);
    // Gives the store's own delayed write time to happen. A false alarm from it would then be
    // recorded before the count is checked.
    QTest::qWait(50);
    QCoreApplication::processEvents();
    store.sync();
    QCOMPARE(answerer.shown.size(), 0);
    const QByteArray before = bytesOf(store.fileName());
    QVERIFY(before.contains("first=1"));
    if (!bom.isEmpty()) {
        // Rewriting the file drops the byte-order mark but keeps the setting that stood behind it.
        QVERIFY(!before.startsWith(bom));
        QCOMPARE(store.value(QStringLiteral("UserSetting/lastProjectId")).toInt(), 7);
    }
    {
        QFile filler(disk + QStringLiteral("/filler"));
        // Without a buffer, write() reports at once what the disk accepted. The loop ends at the
        // first short or failed write, after 256 blocks of 4096 bytes at most, as that makes up
        // the whole mebibyte.
        QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        const QByteArray block(4096, '\0');
        while (filler.write(block) == block.size()) {
        }
    }
    // The store writes from its update event: the operator is told once,
    // also when later changes fail as well, and the file keeps its content.
    store.setValue(QStringLiteral("UserSetting/second"), QString(20000, QLatin1Char('x')));
    // The 20000 characters need several blocks and the disk has none left. The wait runs the event
    // loop, which the store needs for its delayed write.
    QTRY_COMPARE(answerer.shown.size(), 1);
    const QString told = answerer.shown.first().text;
    QVERIFY2(told.contains(store.fileName()) && told.contains(QStringLiteral("no space left")), qPrintable(told));
    store.setValue(QStringLiteral("UserSetting/third"), 3);
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QCOMPARE(answerer.shown.size(), 1);
    // Neither failed write may have touched the file: it is still byte for byte what it was before
    // the disk was full.
    QCOMPARE(bytesOf(store.fileName()), before);
}

QTEST_MAIN(TestSettingsStore)
#include "tst_settings_store.moc"
