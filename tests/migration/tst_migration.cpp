// Settings of older versions brought forward, the board's first-run set-up
// and the replacement of the default system password, on fixture settings
// files and a fixture system root. Nothing is executed: system commands go to
// a recording runner.
#include "LogCapture.h"
#include "MySettings.h"
#include "PasswordDialog.h"
#include "RecordingAnswerer.h"
#include "RecordingCommandRunner.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using Values = QMap<QString, QString>;
using Lists = QMap<QString, QList<int>>;

namespace {

// The tests compare these notices character for character, spelling and line breaks included, with
// the text of the boxes shown. A change of wording in the program has to be repeated here exactly.
const QString kUsbNotice =
    QStringLiteral("Your system need to reboot to apply required reconfiguration for USB-serial chip support");
const QString kCpuNotice = QStringLiteral("Your system required reconfiguration. Press OK to reboot.");
const QString kComboNotice = QStringLiteral(
    "This software version uses new settings format for combo boxes.\nCheck your dyno settings and restart "
    "software.\nDon't run older software again with your current settings.ini file.\nYour old settings file has "
    "been backed up.\n");
const QString kInertiaCheckNotice = QStringLiteral(
    "Tire to roller inertia transfer calculation corrected in Drivetrain Inertia Calculator.\nYou may need to "
    "recalibrate your rollers inertia in 'SETTINGS / Frequency Input / Connected inertia'.\n");
const QString kInertiaAdjustedNotice = QStringLiteral(
    "Tire to roller inertia transfer calculation improved\nin Drivetrain Inertia Calculator.\nYour settings were "
    "automatically adjusted.\nDon't make measurements with older software version and your adjusted settings.");
const QString kObdNotice = QStringLiteral(
    "Hardcoded OBD channels were replaced with more generalized Vehicle Parameter channels.\nVehicle Parameter "
    "channels can be overridden from sources like CAN bus, Serial input or OBD channel.\nIf you had functions using "
    "the OBD channels, these should now use a Vehicle Parameter or OBD channel directly.");

const QStringList kModelFunctions{"sp1",
                                  "sp2",
                                  "load cell brake rear",
                                  "load cell brake front",
                                  "clutch engagement status delay",
                                  "rollers locked alarm",
                                  "actuator 4 for both brakes",
                                  "speed limit rear",
                                  "speed limit front",
                                  "speed limit clutch",
                                  "Brake ALL disabled",
                                  "Absorber lock controller"};

// ZEMBO_SOURCE_DIR has to point at the source tree when the tests run. Unset, it yields an empty
// string and the path starts at /tests, where readAll finds no file and returns an empty array.
QString fixture(const QString& name)
{
    return qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/tests/migration/fixtures/") + name;
}

// A file that cannot be opened reads as an empty array, which QCOMPARE cannot tell from an empty
// file. Where absence itself matters, the tests ask QFile::exists instead.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because QVERIFY leaves a function with a bare return when it fails. Missing parent
// folders are created first, so a path deep below a fresh system root can be written in one call,
// and the file is closed on return, before the code under test reads it.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

// xmllint, which nobody here wrote, judges the XML we wrote.
QString xmllint(const QStringList& arguments)
{
    // The arguments go to the program as a list, with no shell between, so the quotes and brackets
    // of an XPath expression arrive unchanged.
    QProcess lint;
    lint.start(QStringLiteral("xmllint"), arguments);
    // waitForFinished also returns false when the program could not be started or needs more than
    // ten seconds. The marker text is returned instead of failing here, so it shows up in the
    // caller's comparison.
    if (!lint.waitForFinished(10000) || lint.exitStatus() != QProcess::NormalExit)
        return QStringLiteral("<xmllint did not run>");
    // An error never comes back as an empty string, so an empty result of a --noout run means that
    // the document is well-formed.
    if (lint.exitCode() != 0)
        return QStringLiteral("<error %1> ").arg(lint.exitCode()) + QString::fromUtf8(lint.readAllStandardError());
    return QString::fromUtf8(lint.readAllStandardOutput()).trimmed();
}

// Describes a command that ran and ended with the code. The started flag is set so that a non-zero
// code stands for a refusal by the program and not for a program that could not be launched.
SystemCommandResult exitedWith(int code)
{
    SystemCommandResult result;
    result.started = true;
    result.exitCode = code;
    return result;
}

// One board: a home with a settings file, a system root, the recording
// runner, an answerer for every box and dialog, and the process end observed.
class Board
{
public:
    // Prepares the files and hooks but opens no store: a test can still change the settings file,
    // the system root and the scripts before it calls start(). Without a fixture name there is no
    // settings.ini at all, which is how a new board looks.
    explicit Board(const QString& settingsFixture = QString())
    {
        home = tmp.path() + QStringLiteral("/home");
        root = tmp.path() + QStringLiteral("/system");
        QDir().mkpath(home + QStringLiteral("/.zembo"));
        if (!settingsFixture.isEmpty())
            writeFile(iniPath(), readAll(fixture(settingsFixture)));
        // Settled unless a test says otherwise: USB access set up, CPU 3
        // isolated, the default password no longer works.
        writeSystemFile(QStringLiteral("/etc/modprobe.d/usbserial.conf"), "blacklist ftdi_sio\n");
        writeSystemFile(QStringLiteral("/sys/devices/system/cpu/isolated"), "3\n");
        // Exit code 1 from su means that the default password was refused. With this the password
        // check ends without a dialog and settles passwdChanged.
        runner.script(QStringLiteral("su"), exitedWith(1));
        qputenv("ZEMBO_SYSTEM_ROOT", root.toLocal8Bit());
        SystemCommandRunner::setInstance(&runner);
        // The hook only notes the code and returns, so the program runs on where it would have
        // ended, and a test can check both that the end was asked for and what was done up to
        // then.
        MySettings::setProcessEnder([this](int code) { exitCodes << code; });
        answerer.respond = [this](QDialog* dialog) { return answer(dialog); };
    }

    // The store goes first, while the runner and the other hooks are still in place. Left to the
    // member order, it would be destroyed only after this body, with the hooks already taken away.
    // The hooks are global and point into this board, so they must be cleared before its members
    // go.
    ~Board()
    {
        store.reset();
        SystemCommandRunner::setInstance(nullptr);
        MySettings::setProcessEnder(nullptr);
        qunsetenv("ZEMBO_SYSTEM_ROOT");
    }

    QString iniPath() const { return home + QStringLiteral("/.zembo/settings.ini"); }
    QString configPath(const QString& name) const { return home + QStringLiteral("/.zembo/") + name; }

    // The path is appended to the root as it is and so has to begin with a slash:
    // "/etc/modprobe.d/usbserial.conf" becomes a file below the temporary system folder, never the
    // machine's own.
    void writeSystemFile(const QString& path, const QByteArray& content) { writeFile(root + path, content); }
    void removeSystemFile(const QString& path) { QFile::remove(root + path); }

    // Lists are written in the store's own encoding, before the store opens.
    void setLists(const Lists& lists)
    {
        // The temporary QSettings writes its changes when it is destroyed at the end of this
        // function, so the file is complete when the caller reads its bytes or opens the store.
        // With no lists nothing is set and the fixture stays as it was written.
        QSettings raw(iniPath(), QSettings::IniFormat);
        for (auto it = lists.cbegin(); it != lists.cend(); ++it)
            raw.setValue(it.key(), QVariant::fromValue(it.value()));
    }

    // A start of the program: a fresh store on the settings file, then the
    // version actions.
    MySettings& start(bool developerMode = false)
    {
        // Destroyed before the new store is built. With the assignment alone, make_unique would
        // construct the second store while the first still had the same file open. References
        // returned by an earlier start() are dangling from here on.
        store.reset();
        store = std::make_unique<MySettings>(home, QStringLiteral("/"), QStringLiteral("/nonexistent"));
        // Has to be set before the version actions run, since these decide whether the password
        // check takes place.
        store->developerMode = developerMode;
        store->runNewVersionActions();
        return *store;
    }

    // Password dialogs are answered in turn: "+text" accepts with the text
    // typed, "-text" cancels; when the answers run out, the dialog is cancelled.
    int answer(QDialog* dialog)
    {
        // Every other dialog, the message boxes among them, is answered with OK, so a notice never
        // holds up a start.
        auto* password = qobject_cast<PasswordDialog*>(dialog);
        if (!password)
            return QMessageBox::Ok;
        // Recorded before the answers are looked at, so a dialog that is cancelled because no
        // answer is left still counts.
        passwordDialogs << password->windowTitle() + QStringLiteral(" | ") + password->textLabel->text();
        if (passwordAnswers.isEmpty())
            return QDialog::Rejected;
        const QString next = passwordAnswers.takeFirst();
        // The first character is the sign and is cut off: "+n3w pass" types "n3w pass", and "+"
        // alone accepts an empty entry. The text is typed before a cancel too; the row with the
        // cancelled confirmation depends on it.
        password->passwordEdit->setText(next.mid(1));
        return next.startsWith(QLatin1Char('+')) ? QDialog::Accepted : QDialog::Rejected;
    }

    // The message boxes shown, "Info: text" or "Error: text".
    QStringList notices() const
    {
        // Password dialogs are left out here, since answer() keeps them in a list of their own.
        // The order is that in which the boxes were shown, and the tests compare it.
        QStringList texts;
        for (const RecordingAnswerer::Shown& shown : answerer.shown)
            if (shown.className == QStringLiteral("QMessageBox"))
                texts << shown.title + QStringLiteral(": ") + shown.text;
        return texts;
    }

    // Sorted by name, so first() gives the same file on every run. The pattern does not match
    // settings.ini itself.
    QStringList backups() const
    {
        return QDir(home + QStringLiteral("/.zembo"))
            .entryList({QStringLiteral("settings_*_backup.ini")}, QDir::Files, QDir::Name);
    }

    // Declared first and therefore destroyed last: the folder is removed only when the members
    // that work on files in it are gone.
    QTemporaryDir tmp;
    QString home;
    QString root;
    RecordingCommandRunner runner;
    RecordingAnswerer answerer;
    // Nothing in these tests resets the log between two starts of the same board, so a count taken
    // after a second start covers both.
    LogCapture log;
    // One entry for each time the program asked to end. An empty list means that the start ran
    // through.
    QList<int> exitCodes;
    // Used up from the front, one for each password dialog.
    QStringList passwordAnswers;
    QStringList passwordDialogs;
    std::unique_ptr<MySettings> store;
};

// Puts expected texts into the form that notices() returns. Notices titled "Error" are written out
// in full by the tests that expect them.
QStringList infos(const QStringList& texts)
{
    QStringList prefixed;
    for (const QString& text : texts)
        prefixed << QStringLiteral("Info: ") + text;
    return prefixed;
}

// Reads the names in document order through xmllint, which prints each attribute as name="sp1".
// The section between the first and the second quote is the bare name, sp1. Error text without
// quotes yields empty names, so a failed run does not pass for a correct list.
QStringList functionNames(const QString& path)
{
    const QString names = xmllint({QStringLiteral("--xpath"), QStringLiteral("/functions/function/@name"), path});
    QStringList list;
    for (const QString& attribute : names.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        list << attribute.trimmed().section(QLatin1Char('"'), 1, 1);
    return list;
}

} // namespace

// The tests share no state. Each data row builds a Board of its own with a fresh temporary folder,
// so rows can be run alone or in another order; only the echo test does without a board.
class TestMigration : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void storedVersions_data();
    void storedVersions();
    void firstRunCommandLines();
    void aSetUpBoardStaysSetUpWithoutItsSettings();
    void damageIsToldBeforeTheSetUpOfANewBoard();
    void usbSetupAloneRebootsAndTheStartGoesOn();
    void cpuIsolation_data();
    void cpuIsolation();
    void cmdlineEditMatchesSedAndHappensOnce();
    void passwordDialogs_data();
    void passwordDialogs();
    void passwordCheckRuns_data();
    void passwordCheckRuns();
    void passwordDialogEchoFollowsTheCheckBox();
    void modelInertiaAndActuators();
    void functionsMerge_data();
    void functionsMerge();
};

// ------------------------------------------------------------ migration steps

void TestMigration::storedVersions_data()
{
    // Each row names a settings fixture and what one start must make of it. In the values column a
    // null string means that the key must be absent, and an empty firstRunFrom means that the
    // start must not count as the first run of a new version.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<Lists>("lists");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<bool>("backup");
    QTest::addColumn<QString>("firstRunFrom");
    QTest::addColumn<Values>("values");
    QTest::addColumn<Lists>("expectedLists");
    QTest::addColumn<bool>("oldComboBoxFormat");

    const QString d = QStringLiteral("UserSetting/DynoSetting/");
    // Null and not merely empty: storedVersions tests isNull(), so a key expected to exist with an
    // empty value could still be written as "".
    const QString absent;

    // A file without a version is reported as 0.0.0 and runs the set-up, but no migration step
    // touches it: the old stepper and low-side keys stay where they are, the column list keeps its
    // eight entries and no backup is made.
    QTest::newRow("no version") << "settings_no_version.ini" << Lists{{"loadedRunListVisibleColumns", {0, 1, 2, 3, 4, 5, 6, 7}}}
                                << QStringList() << false << "0.0.0"
                                << Values{{d + "stepper_source", "2"},
                                          {d + "stepper_0_source", absent},
                                          {d + "lsOutput_0_mode", "1"},
                                          {d + "pwm_0_mode", absent},
                                          {d + "audio_0_record", absent},
                                          {"passwdChanged", "1"}}
                                << Lists{{"loadedRunListVisibleColumns", {0, 1, 2, 3, 4, 5, 6, 7}}} << false;

    // With the version unchanged, even keys in an old format stay put. The password is still
    // checked, because that depends on passwdChanged and not on the version.
    QTest::newRow("same version") << "settings_6.28.3.ini" << Lists() << QStringList() << false << QString()
                                  << Values{{d + "lsOutput_0_mode", "1"},
                                            {d + "pwm_0_mode", absent},
                                            {d + "audio_0_record", absent},
                                            {"appVersion", "6.28.3"},
                                            {"passwdChanged", "1"}}
                                  << Lists() << false;

    // The values run from 10 to 24 and so differ from their indexes and from the inserted 1, which
    // makes an entry put in the wrong place visible.
    QList<int> fifteen;
    for (int i = 0; i < 15; ++i)
        fifteen << 10 + i;
    QList<int> widened = fifteen;
    // Expected after the step: 10 to 23, then 1 at index 14, then 24, sixteen entries in all.
    widened.insert(14, 1);
    // The values 10 to 23. This list ends before index 14, so the step has to leave it alone; the
    // same list is given and expected.
    const QList<int> fourteen = fifteen.mid(0, 14);
    // Shows where the steps begin: those for versions after 6.1.9 run, an older one does not.
    // appVersion still reads 6.1.9 afterwards, because the steps do not store the new version
    // themselves. A start repeated before it is stored therefore goes through them again.
    QTest::newRow("6.1.9") << "settings_6.1.9.ini"
                           << Lists{{"loadedRunListVisibleColumns", fifteen}, {"loadedRunListPrintColumns", fourteen}}
                           << QStringList() << true << "6.1.9"
                           << Values{// 6.2.0: low-side outputs moved, only what existed
                                     {d + "pwm_0_mode", "2"},
                                     {d + "pwm_0_frequency", "200"},
                                     {d + "pwm_0_argument/value", "sp1"},
                                     {d + "pwm_0_source", absent},
                                     {d + "pwm_1_source", "3"},
                                     {d + "pwm_2_mode", "1"},
                                     {d + "pwm_2_rangeMax", "80"},
                                     {d + "lsOutput_0_mode", absent},
                                     {d + "lsOutput_0_argument/value", absent},
                                     {d + "lsOutput_2_rangeMax", absent},
                                     {"ACM/pwm_1", "1"},
                                     {"ACM/pwm_0", absent},
                                     {"ACM/pwm", "1"},
                                     // 6.9.0: audio keys copied, old ones kept
                                     {d + "audio_0_record", "true"},
                                     {d + "audio_0_knock_gain", "2.5"},
                                     {d + "audio_0_playback", absent},
                                     {d + "audio_record", "true"},
                                     // 5.4.0 is older than the stored version
                                     {d + "stepper_0_source", absent},
                                     {"appVersion", "6.1.9"}}
                           << Lists{{"loadedRunListVisibleColumns", widened}, {"loadedRunListPrintColumns", fourteen}}
                           << false;

    // From this old version several steps act on one column list. The eight entries 10 to 17 gain
    // a 1 at index 5 and another at index 7, giving ten, which is still too short for the
    // insertion at index 14 seen in the row above. The stepper and audio keys are copied and the
    // low-side key is moved, so stepper_source remains and lsOutput_3_rangeMax does not. The
    // model's update markers stay absent.
    QTest::newRow("2.14.99") << "settings_2.14.99.ini"
                             << Lists{{"loadedRunListVisibleColumns", {10, 11, 12, 13, 14, 15, 16, 17}}}
                             << infos({kComboNotice, kInertiaCheckNotice, kObdNotice}) << true << "2.14.99"
                             << Values{{"AnalyzeColorSetup/color_0", absent},
                                       {"AnalyzeColorSetup/curve/width", absent},
                                       {d + "inertia_0", "2"},
                                       {"update/vimbastrelInertiaCorrectedToV4", absent},
                                       {"update/vimbastrelActuators", absent},
                                       {d + "stepper_0_acceleration", "10"},
                                       {d + "stepper_0_source", "2"},
                                       {d + "stepper_0_zeroHoming", absent},
                                       {d + "stepper_source", "2"},
                                       {d + "pwm_3_rangeMax", "5"},
                                       {d + "lsOutput_3_rangeMax", absent},
                                       {d + "audio_0_playback", "false"}}
                             << Lists{{"loadedRunListVisibleColumns", {10, 11, 12, 13, 14, 1, 15, 1, 16, 17}}} << true;
}

void TestMigration::storedVersions()
{
    QFETCH(QString, settings);
    QFETCH(Lists, lists);
    QFETCH(QStringList, notices);
    QFETCH(bool, backup);
    QFETCH(QString, firstRunFrom);
    QFETCH(Values, values);
    QFETCH(Lists, expectedLists);
    QFETCH(bool, oldComboBoxFormat);

    Board board(settings);
    board.setLists(lists);
    // Read after the lists are in the file, because the backup is compared byte for byte with this
    // content.
    const QByteArray before = readAll(board.iniPath());
    MySettings& store = board.start();

    QCOMPARE(board.notices(), notices);
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // The key is passed as the failure message, since a bare contains() failure would not say
        // which key of the row was wrong.
        if (it.value().isNull())
            QVERIFY2(!store.contains(it.key()), qPrintable(it.key()));
        else
            QCOMPARE(store.value(it.key()).toString(), it.value());
    }
    for (auto it = expectedLists.cbegin(); it != expectedLists.cend(); ++it)
        QCOMPARE(store.value(it.key()).value<QList<int>>(), it.value());
    QCOMPARE(store.oldComboBoxFormat, oldComboBoxFormat);

    // A backup holds the file as it was before the steps.
    QCOMPARE(!board.backups().isEmpty(), backup);
    // Any change made to the file before it was copied would show here as a difference.
    if (backup)
        QCOMPARE(readAll(board.configPath(board.backups().first())), before);

    const QString template_ = store.translationsDir.filePath(QStringLiteral("zembo_template.ts"));
    // Without a first run no template is copied and swap is left alone, yet the root lock and the
    // su probe still run because passwdChanged is not set in the fixture.
    if (firstRunFrom.isEmpty()) {
        QCOMPARE(board.log.count(QStringLiteral("New version of software first run")), 0);
        QVERIFY(!QFile::exists(template_));
        QCOMPARE(board.runner.commandLines(), (QStringList{"sudo passwd -l root", "su pi"}));
    } else {
        QCOMPARE(board.log.count(QStringLiteral("New version of software first run. Previous version: \"%1\"")
                                     .arg(firstRunFrom)),
                 1);
        // The copy has to equal the template built into the program's Qt resources, so the test
        // needs no text of its own to keep up to date.
        QCOMPARE(readAll(template_), readAll(QStringLiteral(":/translations/zembo_template.ts")));
        QCOMPARE(board.runner.commandLines(), (QStringList{"sudo swapoff -a", "sudo passwd -l root", "su pi"}));
    }
    // The probe hands the default password over its input, never a shell line.
    QCOMPARE(board.runner.standardInputs().last(), QByteArray("quibrotel\n"));
    // None of these rows may ask for a restart: the Board's default system files already show USB
    // access and the CPU as set up.
    QVERIFY(board.exitCodes.isEmpty());
}

// ------------------------------------------------------------ first-run set-up

void TestMigration::aSetUpBoardStaysSetUpWithoutItsSettings()
{
    // No fixture, so this start is the very first one. What it leaves outside settings.ini has to
    // be enough for the later starts to know the board.
    Board board;
    board.start();
    QVERIFY(board.runner.commandLines().contains(QStringLiteral("sudo swapoff -a")));
    QVERIFY(board.store->contains(QStringLiteral("passwdChanged")));
    // Then the settings file is lost: removed, or damaged beyond reading.
    // The board is still the one that was set up: no system command, no
    // password check, and the password stays settled.
    const QList<QByteArray> lost{QByteArray(), QByteArray("\x01\x02\xff garbage\n\xfe\n")};
    // The empty entry stands for a removed file, the other for one with unreadable content.
    for (const QByteArray& content : lost) {
        // The store is closed before the file is removed or replaced, so that nothing it still had
        // to write can land on top of the prepared state.
        board.store.reset();
        QFile::remove(board.iniPath());
        if (!content.isEmpty())
            writeFile(board.iniPath(), content);
        // Forgets the commands of the previous start, so the empty list below speaks of the next
        // start alone.
        board.runner.clear();
        board.start();
        QCOMPARE(board.runner.commandLines(), QStringList());
        QVERIFY(board.passwordDialogs.isEmpty());
        QVERIFY(board.store->contains(QStringLiteral("passwdChanged")));
        // Both sides are true for the removed file and false for the damaged one: a missing file
        // is no damage, but unreadable content has to be reported even though the board is known.
        QCOMPARE(board.store->settingsDamageNotice.isEmpty(), content.isEmpty());
    }
}

void TestMigration::damageIsToldBeforeTheSetUpOfANewBoard()
{
    // A board never set up whose settings file is damaged: the set-up runs,
    // and the operator hears of the damage before it, once.
    Board board;
    // Written before the first start and with no earlier one, so nothing in the home tells that
    // this board was ever set up.
    writeFile(board.iniPath(), "\x01\x02\xff garbage\n");
    board.start();
    QVERIFY(board.runner.commandLines().contains(QStringLiteral("sudo swapoff -a")));
    const QStringList notices = board.notices();
    // The emptiness test comes first because first() must not be called on an empty list. Being
    // the first notice is the point: the damage is told ahead of whatever the set-up has to say.
    QVERIFY2(!notices.isEmpty() && notices.first().startsWith(QStringLiteral("Error: The settings file")),
             qPrintable(notices.join(QLatin1Char('|'))));
    // Once shown, the notice must not also wait among the start-up problems, where it would be
    // told a second time.
    QVERIFY(!board.store->startupProblems.contains(board.store->settingsDamageNotice));
}

void TestMigration::firstRunCommandLines()
{
    // Both system files are removed below, so the USB set-up and the CPU isolation are both due in
    // the same start. That is the case in which two reasons for a reboot have to be merged into
    // one.
    Board board(QStringLiteral("settings_no_version.ini"));
    board.removeSystemFile(QStringLiteral("/etc/modprobe.d/usbserial.conf"));
    board.removeSystemFile(QStringLiteral("/sys/devices/system/cpu/isolated"));
    board.writeSystemFile(QStringLiteral("/boot/cmdline.txt"), readAll(fixture(QStringLiteral("cmdline.txt"))));
    // A stale template, read-only as copies from the resources are.
    const QString template_ = board.home + QStringLiteral("/.zembo/translations/zembo_template.ts");
    writeFile(template_, "stale");
    // Takes away the write permission, so the start has to replace a file that it could not simply
    // open for writing.
    QFile::setPermissions(template_, QFileDevice::ReadOwner);

    board.start();

    // The whole sequence is compared, order included. The group is created before the rule that
    // names it and before the user is added to it, and the reboot comes last, once for both
    // changes. The backslashes belong to the recorded command line, where the script is shown as
    // one quoted argument.
    QCOMPARE(board.runner.commandLines(),
             (QStringList{
                 "sudo swapoff -a",
                 "sudo groupadd usb",
                 R"(sudo sh -c "echo 'SUBSYSTEMS==\"usb\", ACTION==\"add\", MODE=\"0664\", GROUP=\"usb\"' > /etc/udev/rules.d/99-usbserial.rules")",
                 "sudo /etc/init.d/udev reload",
                 R"(sudo sh -c "echo 'blacklist ftdi_sio' > /etc/modprobe.d/usbserial.conf")",
                 "sudo rmmod ftdi_sio",
                 "sudo usermod -a -G usb pi",
                 "sudo sed -i 's/rootwait/rootwait isolcpus=3/' /boot/cmdline.txt",
                 "sudo reboot"}));
    // Both reasons are told, the board restarts once, at the end, and the
    // start goes no further: no password check.
    QCOMPARE(board.notices(), infos({kUsbNotice, kCpuNotice}));
    // One entry with code 0: the program ended once and normally, not once for each reason.
    QCOMPARE(board.exitCodes, QList<int>{0});
    QCOMPARE(board.log.count(QStringLiteral("CPU 3 not isolated!!")), 1);
    // The check was never reached, so the password must not count as settled; a later start has to
    // make it.
    QVERIFY(!board.store->contains(QStringLiteral("passwdChanged")));
    // The version stays unstored, so the set-up is checked again next start.
    QVERIFY(!board.store->contains(QStringLiteral("appVersion")));

    QCOMPARE(readAll(template_), readAll(QStringLiteral(":/translations/zembo_template.ts")));
    // The mask leaves out Qt's user bits, 0x0700, which describe whoever runs the test. What
    // remains has to be 0x6044: read and write for the owner (0x4000 and 0x2000), read for the
    // group (0x0040) and for others (0x0004).
    QCOMPARE(QFile::permissions(template_) & 0x7077, // owner, group, others
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther);

    // What the udev and modprobe lines write, run by a shell into a scratch folder.
    const QDir scratch(board.tmp.path());
    // A shell redirection creates a file but not its folder, so both folders have to be there
    // first.
    QVERIFY(scratch.mkpath(QStringLiteral("udev/rules.d")));
    QVERIFY(scratch.mkpath(QStringLiteral("modprobe.d")));
    for (int i = 0; i < board.runner.commandLines().size(); ++i) {
        if (!board.runner.commandLines().at(i).startsWith(QStringLiteral("sudo sh -c ")))
            continue;
        // The argument lists hold neither sudo nor the program name: for a "sh -c" line, index 0
        // is "-c" and index 1 the script itself, free of the quoting seen in the command line.
        QString script = board.runner.argumentLists().at(i).at(1);
        // Turns "> /etc/modprobe.d/usbserial.conf" into the same file below the scratch folder.
        // Without the replacement the shell would write to the /etc of the machine that runs the
        // test.
        script.replace(QStringLiteral("> /etc/"), QStringLiteral("> ") + scratch.path() + QStringLiteral("/"));
        QProcess shell;
        shell.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), script});
        QVERIFY(shell.waitForFinished(5000));
        QCOMPARE(shell.exitCode(), 0);
    }
    // Checks the result of the quoting and not its spelling: the double quotes have to survive the
    // shell, the single quotes have to be gone, and the line feed comes from echo.
    QCOMPARE(readAll(scratch.filePath(QStringLiteral("udev/rules.d/99-usbserial.rules"))),
             QByteArray("SUBSYSTEMS==\"usb\", ACTION==\"add\", MODE=\"0664\", GROUP=\"usb\"\n"));
    QCOMPARE(readAll(scratch.filePath(QStringLiteral("modprobe.d/usbserial.conf"))), QByteArray("blacklist ftdi_sio\n"));
}

void TestMigration::usbSetupAloneRebootsAndTheStartGoesOn()
{
    // Only the USB file is removed, so the CPU still counts as isolated and the set-up has one
    // reason to reboot.
    Board board(QStringLiteral("settings_no_version.ini"));
    board.removeSystemFile(QStringLiteral("/etc/modprobe.d/usbserial.conf"));
    board.start();

    const QStringList lines = board.runner.commandLines();
    // Ten lines: swapoff, seven for the USB set-up from groupadd to the reboot, then the root lock
    // and the su probe. mid(6) below picks the last four of them.
    QCOMPARE(lines.size(), 10);
    QCOMPARE(lines.at(1), QStringLiteral("sudo groupadd usb"));
    QCOMPARE(lines.mid(6), (QStringList{"sudo usermod -a -G usb pi", "sudo reboot", "sudo passwd -l root", "su pi"}));
    QCOMPARE(board.notices(), infos({kUsbNotice}));
    // Unlike the reboot for CPU isolation, this one does not end the program, which is why the
    // password commands follow it in the list.
    QVERIFY(board.exitCodes.isEmpty());
}

void TestMigration::cpuIsolation_data()
{
    // A null array in the isolated or cmdline column means that the file does not exist. The
    // edited column tells whether sed was asked for, even if it failed; rebooted tells whether the
    // restart followed.
    QTest::addColumn<QByteArray>("isolated");
    QTest::addColumn<bool>("isolatedOk");
    QTest::addColumn<QByteArray>("cmdline");
    QTest::addColumn<int>("sedExit");
    QTest::addColumn<bool>("edited");
    QTest::addColumn<bool>("rebooted");

    const QByteArray pi = readAll(fixture(QStringLiteral("cmdline.txt")));
    // Null, in contrast to the "\n" of other rows, which is a file that exists and names no CPU.
    const QByteArray missing;
    QTest::newRow("isolated: 3 and a line feed") << QByteArray("3\n") << true << pi << 0 << false << false;
    QTest::newRow("isolated: 3 with spaces") << QByteArray(" 3 \n") << true << pi << 0 << false << false;
    // The range includes CPU 3 but does not pass: of the contents tried here, only a lone 3 with
    // surrounding white space counts as set up.
    QTest::newRow("isolated: 2-3") << QByteArray("2-3\n") << false << pi << 0 << true << true;
    QTest::newRow("isolated: 2") << QByteArray("2\n") << false << pi << 0 << true << true;
    QTest::newRow("isolated: empty") << QByteArray("\n") << false << pi << 0 << true << true;
    QTest::newRow("isolated: missing") << missing << false << pi << 0 << true << true;
    // The kernel line already has the option, so another edit and reboot would change nothing. The
    // start warns in the log and goes on; otherwise the board would restart at each start.
    QTest::newRow("option there, kernel ignored it")
        << QByteArray("\n") << false << QByteArray("root=/dev/mmcblk0p2 rootwait isolcpus=3 quiet\n") << 0 << false << false;
    // The sed expression adds the option behind rootwait. With no such word it would leave the
    // file as it is, so neither the edit nor a reboot is asked for.
    QTest::newRow("no rootwait to add it after")
        << QByteArray("\n") << false << QByteArray("root=/dev/mmcblk0p2 quiet\n") << 0 << false << false;
    QTest::newRow("no cmdline.txt") << QByteArray("\n") << false << missing << 0 << false << false;
    // sed is called and returns 1. The line may be unchanged, so no reboot follows and the start
    // goes on to the password check.
    QTest::newRow("edit fails") << QByteArray("\n") << false << pi << 1 << true << false;
}

void TestMigration::cpuIsolation()
{
    QFETCH(QByteArray, isolated);
    QFETCH(bool, isolatedOk);
    QFETCH(QByteArray, cmdline);
    QFETCH(int, sedExit);
    QFETCH(bool, edited);
    QFETCH(bool, rebooted);

    Board board(QStringLiteral("settings_no_version.ini"));
    // The Board constructor has already written "3\n" to this file, so the missing case needs an
    // explicit removal. cmdline.txt is not written there and simply stays absent.
    if (isolated.isNull())
        board.removeSystemFile(QStringLiteral("/sys/devices/system/cpu/isolated"));
    else
        board.writeSystemFile(QStringLiteral("/sys/devices/system/cpu/isolated"), isolated);
    if (!cmdline.isNull())
        board.writeSystemFile(QStringLiteral("/boot/cmdline.txt"), cmdline);
    // Scripted under the program's own name although it is run through sudo, in the same way as su
    // and chpasswd.
    board.runner.script(QStringLiteral("sed"), exitedWith(sedExit));

    board.start();

    const QStringList lines = board.runner.commandLines();
    QCOMPARE(lines.contains(QStringLiteral("sudo sed -i 's/rootwait/rootwait isolcpus=3/' /boot/cmdline.txt")), edited);
    QCOMPARE(lines.count(QStringLiteral("sudo reboot")), rebooted ? 1 : 0);
    QCOMPARE(board.exitCodes, rebooted ? QList<int>{0} : QList<int>());
    QCOMPARE(board.notices(), rebooted ? infos({kCpuNotice}) : QStringList());
    // The warning depends on the state of the CPU alone and not on whether the edit could be made
    // or succeeded.
    QCOMPARE(board.log.count(QStringLiteral("CPU 3 not isolated!!")), isolatedOk ? 0 : 1);
    // Without a reboot the start goes on to the password check.
    QCOMPARE(lines.contains(QStringLiteral("su pi")), !rebooted);
}

void TestMigration::cmdlineEditMatchesSedAndHappensOnce()
{
    Board board(QStringLiteral("settings_no_version.ini"));
    board.removeSystemFile(QStringLiteral("/sys/devices/system/cpu/isolated"));
    board.writeSystemFile(QStringLiteral("/boot/cmdline.txt"), readAll(fixture(QStringLiteral("cmdline.txt"))));
    board.start();

    // Keeps the arguments of the sed call. If none was made, the list stays empty and the size
    // check below fails before an element is read.
    QStringList sed;
    for (int i = 0; i < board.runner.commandLines().size(); ++i)
        if (board.runner.commandLines().at(i).startsWith(QStringLiteral("sudo sed ")))
            sed = board.runner.argumentLists().at(i);
    QCOMPARE(sed.size(), 3);
    QCOMPARE(sed.at(0), QStringLiteral("-i"));
    QCOMPARE(sed.at(2), QStringLiteral("/boot/cmdline.txt"));

    // The same expression, applied by the real sed to a copy of the fixture.
    const QString copy = board.tmp.filePath(QStringLiteral("cmdline-copy.txt"));
    writeFile(copy, readAll(fixture(QStringLiteral("cmdline.txt"))));
    QProcess process;
    // Started without a shell, just as the argument list was recorded. The single quotes of the
    // shown command line are not part of sed.at(1).
    process.start(QStringLiteral("sed"), {sed.at(0), sed.at(1), copy});
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);
    // The option stands directly behind rootwait and the rest of the line is unchanged, so a
    // kernel option lost or doubled by the expression would be noticed.
    QCOMPARE(readAll(copy), QByteArray("console=serial0,115200 console=tty1 root=PARTUUID=6c586e13-02 rootfstype=ext4 "
                                       "fsck.repair=yes rootwait isolcpus=3 quiet splash "
                                       "plymouth.ignore-serial-consoles\n"));

    // The board came back with the edited line, but the kernel still runs work
    // on CPU 3: the option is not added again and there is no second reboot.
    board.writeSystemFile(QStringLiteral("/boot/cmdline.txt"), readAll(copy));
    // Stands for the restart of the board: the commands and the exit code of the first start are
    // dropped, so the checks below concern the second start only. The isolated file is still
    // missing, as after a kernel that ignored the option.
    board.runner.clear();
    board.runner.script(QStringLiteral("su"), exitedWith(1));
    board.exitCodes.clear();
    board.start();
    QVERIFY(!board.runner.commandLines().join(QLatin1Char('\n')).contains(QStringLiteral("sed")));
    QVERIFY(!board.runner.commandLines().contains(QStringLiteral("sudo reboot")));
    QVERIFY(board.exitCodes.isEmpty());
    // The log covers both starts. The first found no such option and edited the line, so the
    // single message belongs to the second.
    QCOMPARE(board.log.count(QStringLiteral("asks for CPU 3 isolation already")), 1);
}

// ------------------------------------------------------------ default password

void TestMigration::passwordDialogs_data()
{
    // An empty chpasswdInput means that chpasswd must not be called at all. settled tells whether
    // passwdChanged has to be stored; where it is not, a later start asks again.
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("chpasswdExit");
    QTest::addColumn<QStringList>("dialogTitles");
    QTest::addColumn<QStringList>("notices");
    QTest::addColumn<QByteArray>("chpasswdInput");
    QTest::addColumn<bool>("settled");

    const QString change = QStringLiteral("Password change");
    const QString confirm = QStringLiteral("Confirm password");
    QTest::newRow("cancelled") << QStringList{"-"} << 0 << QStringList{change} << QStringList() << QByteArray()
                               << false;
    QTest::newRow("confirmed") << QStringList{"+n3w pass", "+n3w pass"} << 0 << QStringList{change, confirm}
                               << infos({"Password changed"}) << QByteArray("pi:n3w pass\n") << true;
    // After a mismatch the entry starts over with the first dialog and not with the confirmation,
    // so four dialogs use up the four answers.
    QTest::newRow("mismatch, then confirmed")
        << QStringList{"+abc", "+abd", "+abc", "+abc"} << 0 << QStringList{change, confirm, change, confirm}
        << infos({"Password confirmation non-matching", "Password changed"}) << QByteArray("pi:abc\n") << true;
    // "-x1" types the matching text and then cancels. The match is enough for the change to go
    // ahead.
    QTest::newRow("confirmation cancelled, entry taken")
        << QStringList{"+x1", "-x1"} << 0 << QStringList{change, confirm} << infos({"Password changed"})
        << QByteArray("pi:x1\n") << true;
    // Two empty entries match each other but are not taken as a password. The first dialog comes
    // back without a notice until the third answer cancels it.
    QTest::newRow("empty asks again") << QStringList{"+", "+", "-"} << 0 << QStringList{change, confirm, change}
                                      << QStringList() << QByteArray() << false;
    // Quotes, a command substitution, backticks and a pipe: a shell would change or run each of
    // them, so the exact bytes on the input show that none was involved.
    const QString shellText = QStringLiteral("it's $(reboot); `id` \"q\" | x");
    QTest::newRow("shell characters reach chpasswd as typed")
        << QStringList{"+" + shellText, "+" + shellText} << 0 << QStringList{change, confirm}
        << infos({"Password changed"}) << ("pi:" + shellText + "\n").toUtf8() << true;
    // chpasswd reads one user and password per line, so a line break inside a password would cut
    // it short. The tab stands for the refused characters here, and the refusal comes after the
    // confirmation, then the first dialog again.
    QTest::newRow("control character refused")
        << QStringList{"+a\tb", "+a\tb", "-"} << 0 << QStringList{change, confirm, change}
        << infos({"The password must not contain line breaks or other control characters."}) << QByteArray() << false;
    // The password was handed over but not accepted, so passwdChanged must stay unset even though
    // the dialogs went through.
    QTest::newRow("chpasswd fails") << QStringList{"+abc", "+abc"} << 1 << QStringList{change, confirm}
                                    << QStringList{"Error: Error changing password"} << QByteArray("pi:abc\n") << false;
}

void TestMigration::passwordDialogs()
{
    QFETCH(QStringList, answers);
    QFETCH(int, chpasswdExit);
    QFETCH(QStringList, dialogTitles);
    QFETCH(QStringList, notices);
    QFETCH(QByteArray, chpasswdInput);
    QFETCH(bool, settled);

    Board board(QStringLiteral("settings_6.28.3.ini"));
    // Cleared before the new scripts are set, so that su answers as this test needs it and not as
    // the Board constructor arranged.
    board.runner.clear();
    board.runner.script(QStringLiteral("su"), exitedWith(0)); // the default password still works
    board.runner.script(QStringLiteral("chpasswd"), exitedWith(chpasswdExit));
    board.passwordAnswers = answers;
    MySettings& store = board.start();

    QStringList titles;
    // as_const keeps the range-for from detaching the shared list. The part before " | " is the
    // title; the full text is checked separately for the first two dialogs.
    for (const QString& dialog : std::as_const(board.passwordDialogs))
        titles << dialog.section(QStringLiteral(" | "), 0, 0);
    QCOMPARE(titles, dialogTitles);
    QCOMPARE(board.passwordDialogs.first(),
             QStringLiteral("Password change | Default (quibrotel) operating system password detected.\nFor security "
                            "reasons, you should set your own password.\nEnter a new password:"));
    // The cancelled row has a single dialog, so index 1 must not be read there.
    if (board.passwordDialogs.size() > 1)
        QCOMPARE(board.passwordDialogs.at(1),
                 QStringLiteral("Confirm password | Confirm the password and don't forget it."));
    QCOMPARE(board.notices(), notices);
    QCOMPARE(store.contains(QStringLiteral("passwdChanged")), settled);
    if (settled)
        QCOMPARE(store.value(QStringLiteral("passwdChanged")).toInt(), 1);
    QCOMPARE(board.log.count(QStringLiteral("Stock password change request")), 1);

    // Root is locked and the default password probed before any dialog, whatever the operator then
    // answers.
    const QStringList lines = board.runner.commandLines();
    QCOMPARE(lines.mid(0, 2), (QStringList{"sudo passwd -l root", "su pi"}));
    if (chpasswdInput.isEmpty()) {
        QCOMPARE(lines.size(), 2);
    } else {
        // The password travels on chpasswd's input only: no command line and
        // no log message carries it.
        QCOMPARE(lines.mid(2), QStringList{"sudo chpasswd"});
        // Inputs are recorded at the same index as the command lines: 0 is passwd, 1 is su and 2
        // is chpasswd.
        QCOMPARE(board.runner.standardInputs().at(2), chpasswdInput);
        // Cuts the typed password out of the expected input: "pi:abc\n" without its first three
        // characters is "abc\n", and without the last one "abc".
        const QString typed = QString::fromUtf8(chpasswdInput.mid(3).chopped(1));
        QCOMPARE(board.log.count(typed), 0);
    }
}

void TestMigration::passwordCheckRuns_data()
{
    // probeExit is what su returns: 0 means that the default password still opens the account, 1
    // that it does not. A null passwdChanged means that nothing may be stored.
    QTest::addColumn<QString>("settings");
    QTest::addColumn<bool>("developerMode");
    QTest::addColumn<int>("probeExit");
    QTest::addColumn<QStringList>("commands");
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QString>("passwdChanged");

    const QStringList check{"sudo passwd -l root", "su pi"};
    // No answers are given in this test, so the one dialog is cancelled and the question stays
    // open for a later start.
    QTest::newRow("default password in use, postponed")
        << "settings_6.28.3.ini" << false << 0 << check << 1 << QString();
    QTest::newRow("default password gone") << "settings_6.28.3.ini" << false << 1 << check << 0 << "1";
    // The probe would report the default password as still in use, but with passwdChanged stored
    // it must not even be run. The file name is no fixture; the test makes this state from
    // settings_6.28.3.ini.
    QTest::newRow("already settled") << "settings_settled.ini" << false << 0 << QStringList() << 0 << "1";
    // Developer mode skips the password check only; the set-up still runs.
    QTest::newRow("developer mode, first run")
        << "settings_no_version.ini" << true << 0 << QStringList{"sudo swapoff -a"} << 0 << QString();
}

void TestMigration::passwordCheckRuns()
{
    QFETCH(QString, settings);
    QFETCH(bool, developerMode);
    QFETCH(int, probeExit);
    QFETCH(QStringList, commands);
    QFETCH(int, dialogs);
    QFETCH(QString, passwdChanged);

    Board board(settings == QStringLiteral("settings_settled.ini") ? QStringLiteral("settings_6.28.3.ini") : settings);
    if (settings == QStringLiteral("settings_settled.ini")) {
        // Lives only inside this block, so its change is written to the file before the store
        // opens it.
        QSettings raw(board.iniPath(), QSettings::IniFormat);
        raw.setValue(QStringLiteral("passwdChanged"), 1);
    }
    board.runner.clear();
    board.runner.script(QStringLiteral("su"), exitedWith(probeExit));
    MySettings& store = board.start(developerMode);

    QCOMPARE(board.runner.commandLines(), commands);
    QCOMPARE(board.passwordDialogs.size(), dialogs);
    if (dialogs > 0)
        QCOMPARE(board.log.count(QStringLiteral("Changing password postponed")), 1);
    // A missing key gives an empty string, which QCOMPARE treats as equal to the null string of
    // the rows that expect nothing stored.
    QCOMPARE(store.value(QStringLiteral("passwdChanged")).toString(), passwdChanged);
}

void TestMigration::passwordDialogEchoFollowsTheCheckBox()
{
    // Set up before the dialog, because the PasswordDialog constructor itself shows the dialog and
    // returns only when it is answered. By the line after the construction the modes have been
    // collected.
    RecordingAnswerer answerer;
    QList<QLineEdit::EchoMode> modes;
    answerer.respond = [&modes](QDialog* dialog) {
        auto* password = qobject_cast<PasswordDialog*>(dialog);
        // Three readings: as first shown, with the box ticked, and with it cleared again. The last
        // one proves that the text is hidden again and not merely shown once.
        modes << password->passwordEdit->echoMode();
        password->showPasswordCheckBox->setChecked(true);
        modes << password->passwordEdit->echoMode();
        password->showPasswordCheckBox->setChecked(false);
        modes << password->passwordEdit->echoMode();
        password->passwordEdit->setText(QStringLiteral("kept"));
        return int(QDialog::Rejected);
    };
    PasswordDialog dialog(nullptr, QStringLiteral("Title"), QStringLiteral("Text"));
    QCOMPARE(modes, (QList<QLineEdit::EchoMode>{QLineEdit::Password, QLineEdit::Normal, QLineEdit::Password}));
    QCOMPARE(dialog.showPasswordCheckBox->text(), QStringLiteral("Show password"));
    // Result 0 is QDialog::Rejected. The text has to be readable even then, as the password change
    // with a cancelled confirmation needs it.
    QCOMPARE(dialog.result(), 0);
    QCOMPARE(dialog.password(), QStringLiteral("kept"));
}

// ------------------------------------------------------------ one dyno model

void TestMigration::modelInertiaAndActuators()
{
    Board board(QStringLiteral("settings_vimbastrel_4.0.0.ini"));
    writeFile(board.configPath(QStringLiteral("functions.xml")), readAll(fixture(QStringLiteral("functions_user.xml"))));
    // A pointer and not a reference, because the second start below destroys this store and the
    // variable has to be set to the new one.
    MySettings* store = &board.start();

    const QString d = QStringLiteral("UserSetting/DynoSetting/");
    // The stored 2 and 3 are scaled once by 1.048, to 2.096 and 3.144.
    QCOMPARE(store->value(d + "inertia_0").toDouble(), 2.0 * 1.048);
    QCOMPARE(store->value(d + "inertia_1").toDouble(), 3.0 * 1.048);
    // The two update markers record that the one-time steps were done. The second half of this
    // test relies on them.
    QCOMPARE(store->value(QStringLiteral("update/vimbastrelInertiaCorrectedToV4")).toBool(), true);
    QCOMPARE(store->value(QStringLiteral("update/vimbastrelActuators")).toBool(), true);
    // Coming from 4.0.0, the notices on combo boxes and on recalibrating the rollers do not
    // appear; the model's own adjustment is reported in place of the latter.
    QCOMPARE(board.notices(), infos({kInertiaAdjustedNotice, kObdNotice}));
    QCOMPARE(board.log.count(QStringLiteral("vimbastrel1 inertia updated")), 1);
    QCOMPARE(board.log.count(QStringLiteral("vimbastrel1 software 5.x.x configuration updated")), 1);
    QVERIFY(!board.backups().isEmpty());

    for (const char* page : {"dynoSettings_accelerationControl", "dynoSettings_canInterface_0",
                             "dynoSettings_frequencyInput", "dynoSettings_general", "dynoSettings_loadCellSetup",
                             "dynoSettings_loadCellCalibration_2", "dynoSettings_loadCellCalibration_3",
                             "dynoSettings_pwmLowSideOutput_2", "dynoSettings_pwmLowSideOutput_3",
                             "dynoSettings_roller", "dynoSettings_speedControl", "dynoSettings_torqueControl"})
        QCOMPARE(store->value(QStringLiteral("ACM/") + QLatin1String(page)).toInt(), 1);

    // Every line of the embedded settings arrived, as the bytes it spells;
    // the four parking-brake timings replace what the file gives, and the
    // low-side outputs went on to their PWM keys at the 6.2.0 step.
    store->sync();
    // A second reader on the same file, opened after the sync, so what is checked is what reached
    // the disk and not what the store holds in memory.
    QSettings raw(board.iniPath(), QSettings::IniFormat);
    QFile embedded(QStringLiteral(":/resources/settings/vimbastrel_actuator_settings.ini"));
    QVERIFY(embedded.open(QIODevice::ReadOnly | QIODevice::Text));
    const QList<QByteArray> lines = embedded.readAll().split('\n');
    // 268 settings and the empty piece behind the last line feed. The fixed count makes a line
    // added to or lost from the resource show up here.
    QCOMPARE(lines.size(), 269);
    QVERIFY(lines.last().isEmpty());
    for (const QByteArray& line : lines.mid(0, 268)) {
        // Each line has to hold exactly one equals sign; a value with another would be split into
        // three parts and fail.
        const QList<QByteArray> parts = line.split('=');
        QCOMPARE(parts.size(), 2);
        // The resource spells its groups with backslashes, as INI files do, while QSettings takes
        // slashes: a\b is looked up as UserSetting/a/b.
        QString key = QStringLiteral("UserSetting/") + QString::fromUtf8(parts.at(0)).replace(QLatin1Char('\\'), QLatin1Char('/'));
        // The old key must be gone and the value has to be found under the pwm name, so the rest
        // of the loop checks the moved key against the same line.
        if (key.contains(QStringLiteral("/lsOutput_"))) {
            QVERIFY2(!raw.contains(key), qPrintable(key));
            key.replace(QStringLiteral("/lsOutput_"), QStringLiteral("/pwm_"));
        }
        const QVariant stored = raw.value(key);
        // Matched by the end of the key, so both controllers are covered whatever group they stand
        // in. These are compared as numbers because they no longer hold the text of the resource.
        if (key.endsWith(QStringLiteral("Controller1/activationTimeout"))
            || key.endsWith(QStringLiteral("Controller2/activationTimeout"))) {
            QCOMPARE(stored.toFloat(), 4.5f);
        } else if (key.endsWith(QStringLiteral("Controller1/deactivationTimeout"))
                   || key.endsWith(QStringLiteral("Controller2/deactivationTimeout"))) {
            QCOMPARE(stored.toFloat(), 1.5f);
        } else {
            // The type is checked on its own, since toByteArray() would give the same bytes for a
            // value stored as a string.
            QVERIFY2(stored.typeId() == QMetaType::QByteArray, qPrintable(key));
            QCOMPARE(stored.toByteArray(), parts.at(1));
        }
    }

    // The model's functions first, then the operator's own, placeholders filled.
    const QString functions = board.configPath(QStringLiteral("functions.xml"));
    QCOMPARE(functionNames(functions), kModelFunctions + (QStringList{"wheel power", "oil warning"}));
    // string() makes xmllint print the bare attribute value with its entities resolved, so the
    // greater-than sign can be compared as written. The number shows that the placeholder was
    // filled.
    QCOMPARE(xmllint({QStringLiteral("--xpath"),
                      QStringLiteral("string(/functions/function[@name='load cell brake rear']/@equation)"), functions}),
             QStringLiteral("x > 250 ? 1 : 0"));
    QCOMPARE(xmllint({QStringLiteral("--xpath"),
                      QStringLiteral("string(/functions/function[@name='load cell brake front']/@equation)"), functions}),
             QStringLiteral("x > 300 ? 1 : 0"));

    // A start that ended before the version was stored repeats the steps: the
    // markers keep the inertias and the functions as they are.
    board.answerer.shown.clear();
    // appVersion was never stored, so this start takes the same path again from 4.0.0.
    store = &board.start();
    // Scaled a second time it would be 2.0 * 1.048 * 1.048, about 2.197.
    QCOMPARE(store->value(d + "inertia_0").toDouble(), 2.0 * 1.048);
    // The inertia notice is gone together with its step, whereas the one on the OBD channels has
    // no such marker and comes again.
    QCOMPARE(board.notices(), infos({kObdNotice}));
    // Twelve model functions and two of the operator's. Another merge would have added the model's
    // a second time.
    QCOMPARE(functionNames(functions).size(), 14);
}

void TestMigration::functionsMerge_data()
{
    // A null array in the existing column means that there is no functions.xml; an empty one means
    // a file of zero bytes. Both have to end with the model's functions alone.
    QTest::addColumn<QByteArray>("existing");
    QTest::addColumn<QStringList>("ownFunctions");
    QTest::addColumn<bool>("merged");

    const QByteArray missing;
    QTest::newRow("normal") << readAll(fixture(QStringLiteral("functions_user.xml")))
                            << QStringList{"wheel power", "oil warning"} << true;
    // Built from "" so that it is empty but not null, and the test does write the file.
    QTest::newRow("empty") << QByteArray("") << QStringList() << true;
    QTest::newRow("self-closing root") << readAll(fixture(QStringLiteral("functions_self_closing.xml")))
                                       << QStringList() << true;
    QTest::newRow("missing") << missing << QStringList() << true;
    // What cannot be parsed must not be overwritten, as the operator's functions in it would be
    // lost.
    QTest::newRow("malformed") << readAll(fixture(QStringLiteral("functions_malformed.xml"))) << QStringList() << false;
}

void TestMigration::functionsMerge()
{
    QFETCH(QByteArray, existing);
    QFETCH(QStringList, ownFunctions);
    QFETCH(bool, merged);

    Board board(QStringLiteral("settings_vimbastrel_4.11.0.ini"));
    const QString path = board.configPath(QStringLiteral("functions.xml"));
    if (!existing.isNull())
        writeFile(path, existing);
    MySettings& store = board.start();

    // The marker is set only when the merge succeeded, so a file that was refused leaves the step
    // open for a later start.
    QCOMPARE(store.contains(QStringLiteral("update/vimbastrelActuators")), merged);
    if (!merged) {
        // Kept as it was; the operator is told.
        QCOMPARE(readAll(path), existing);
        QCOMPARE(board.notices().size(), 1);
        QVERIFY(board.notices().first().startsWith(QStringLiteral("Error: The functions file")));
        // The checks below read the file as XML, which the malformed one is not.
        return;
    }
    // With --noout a well-formed document produces no output, so the empty string is the pass.
    QCOMPARE(xmllint({QStringLiteral("--noout"), path}), QString());
    QCOMPARE(functionNames(path), kModelFunctions + ownFunctions);
    // The root element has to be the very first thing in the file, with no XML declaration before
    // it, also when the file was created anew.
    QVERIFY(readAll(path).startsWith("<functions>"));
    QVERIFY(board.notices().isEmpty());
}

// QTEST_MAIN and not the guiless variant, because the password dialog and the message boxes are
// widgets and need a QApplication.
QTEST_MAIN(TestMigration)
#include "tst_migration.moc"
