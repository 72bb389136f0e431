#include "MySettings.h"

#include "BluetoothLocalDevice.h"
#include "BluetoothStack.h"
#include "SettingsBluetoothDevice.h"

#include "DiskCleanupOpener.h"
#include "SaveFailureNotice.h"

#include "lib/DeviceCode.h"
#include "lib/SafeFileWriter.h"
#include "lib/Tools.h"

#include <QBluetoothAddress>
#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QEvent>
#include <QFile>
#include <QMarginsF>
#include <QMetaType>
#include <QPoint>
#include <QThread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>

// The embedded resource bundles are compiled into static libraries; their
// initialisers must be called by name, outside any namespace.
static void initEmbeddedResources()
{
    Q_INIT_RESOURCE(resources);
    Q_INIT_RESOURCE(translations);
}

namespace {

std::function<void(MySettings&)>& channelsSetupLoader()
{
    static std::function<void(MySettings&)> loader;
    return loader;
}

std::function<void()>& diskCleanupOpener()
{
    static std::function<void()> opener;
    return opener;
}

// The ini file and its backups hold Base64 passwords: owner-only access.
void restrictToOwner(const QString& path)
{
    const QByteArray local = QFile::encodeName(path);
    const int fd = ::open(local.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0)
        ::close(fd);
    ::chmod(local.constData(), S_IRUSR | S_IWUSR);
}

// Editors of other systems begin a UTF-8 file with a byte-order mark. The
// store reads past it but then keeps a format error as its status for good,
// which would hide a real failure to save: the mark goes before it reads.
QString withoutByteOrderMark(const QString& iniPath)
{
    QFile file(iniPath);
    if (!file.open(QIODevice::ReadOnly) || file.peek(3) != "\xef\xbb\xbf")
        return iniPath;
    const QByteArray text = file.readAll().mid(3);
    file.close();
    QString error;
    if (!SafeFileWriter::write(iniPath, text, &error))
        qDebug().noquote() << "The byte-order mark of" << iniPath << "could not be removed:" << error;
    return iniPath;
}

const QStringList& controllerBoardLabels()
{
    static const QStringList labels{QStringLiteral("ZR5"), QStringLiteral("ZR5E4"), QStringLiteral("ZR5L"),
                                    QStringLiteral("ZR6"), QStringLiteral("ZR6L")};
    return labels;
}

void registerTypes()
{
    qRegisterMetaType<uint8_t>("uint8_t");
    qRegisterMetaType<uint16_t>("uint16_t");
    qRegisterMetaType<uint32_t>("uint32_t");
    qRegisterMetaType<uint64_t>("uint64_t");
    qRegisterMetaType<int8_t>("int8_t");
    qRegisterMetaType<int16_t>("int16_t");
    qRegisterMetaType<int32_t>("int32_t");
    qRegisterMetaType<int64_t>("int64_t");
    // The frame records of the controller link and the run file register
    // themselves with the layers that define them.
    qRegisterMetaType<QPoint>("QPoint");
    qRegisterMetaType<QList<QPointF>>("QVector<QPointF>");
    qRegisterMetaType<QList<double>>("QVector<double>");
    qRegisterMetaType<QList<int>>("QVector<int>");
    qRegisterMetaType<QList<int>>("QList<int>");
    qRegisterMetaType<QMarginsF>("QMarginsF");
    if (!QMetaType::hasRegisteredConverterFunction<QList<double>, QString>()) {
        QMetaType::registerConverter<QList<double>, QString>(&stringFromQVectorDouble);
        QMetaType::registerConverter<QString, QList<double>>(&qVectorDoubleFromString);
    }
}

} // namespace

QTranslator theTranslator;
MySettings theSettings;

namespace {
// The store's local Bluetooth device, from the platform's stack so that
// tests and the simulator get its stand-in.
BluetoothLocalDevice* g_bluetoothDevice = nullptr;
} // namespace

BluetoothLocalDevice* settingsBluetoothDevice()
{
    return g_bluetoothDevice;
}

QString MySettings::iniFileFor(const QString& home)
{
    return QDir(home).filePath(QStringLiteral(".zembo/settings.ini"));
}

MySettings::MySettings()
    : QSettings(withoutByteOrderMark(iniFileFor(QDir::homePath())), QSettings::IniFormat)
{
    // The program restarts itself once at the top of main (tuned memory
    // allocation): a damaged file found and kept aside by the first process
    // is told by the second, which finds a sound file.
    const QByteArray handedOver = qgetenv(damageNoticeVariable);
    if (!handedOver.isEmpty()) {
        startupProblems.append(QString::fromUtf8(handedOver));
        settingsDamageNotice = startupProblems.last();
        qunsetenv(damageNoticeVariable);
    }
    construct(QDir::homePath(), QStringLiteral("/"), QStringLiteral("/home/pi"));
    if (startupProblems.size() > (handedOver.isEmpty() ? 0 : 1))
        qputenv(damageNoticeVariable, startupProblems.last().toUtf8());
}

MySettings::MySettings(const QString& home, const QString& filesystemRoot, const QString& rootUserHome)
    : QSettings(withoutByteOrderMark(iniFileFor(home)), QSettings::IniFormat)
{
    construct(home, filesystemRoot, rootUserHome);
}

void MySettings::construct(const QString& home, const QString& filesystemRoot, const QString& rootUserHome)
{
    keyPrefix = QStringLiteral("UserSetting/");
    version = AppVersion("6.28.3");

    headerSaveTimer = new QTimer(this);
    headerSaveTimer->setSingleShot(true);
    connect(headerSaveTimer, &QTimer::timeout, this, &MySettings::setting_QHeaderView_ChangedSlot_Apply);

    registerTypes();

    settingsDir = QDir(home);
    if (QDir::cleanPath(settingsDir.absolutePath()) == QDir::cleanPath(QDir(filesystemRoot).absolutePath()))
        settingsDir = QDir(rootUserHome);
    if (!settingsDir.cd(QStringLiteral(".zembo"))) {
        qDebug() << "Home dir" << settingsDir.absolutePath();
        if (!settingsDir.mkpath(QStringLiteral(".zembo")))
            qFatal("Can't enter or create '.zembo' directory");
        settingsDir.cd(QStringLiteral(".zembo"));
    }
    // Made before main() sets the program's umask, and 0755 on boards set up
    // by earlier versions: the customer's data is this account's alone.
    ::chmod(QFile::encodeName(settingsDir.absolutePath()).constData(), S_IRWXU);
    createSettingSubDir(runsDir, QStringLiteral("runs"));
    createSettingSubDir(mediaDir, QStringLiteral("media"));
    createSettingSubDir(desktopsDir, QStringLiteral("desktops"));
    createSettingSubDir(closedDesktopsDir, QStringLiteral("closedDesktops"));
    createSettingSubDir(desktopsAnalyzeDir, QStringLiteral("desktops_analyze"));
    createSettingSubDir(closedDesktopsAnalyzeDir, QStringLiteral("closedDesktops_analyze"));
    createSettingSubDir(translationsDir, QStringLiteral("translations"));
    storageInfo = QStorageInfo(runsDir.absolutePath());
    settingsDir.mkdir(QStringLiteral("log"));

    // The ini file may lie outside the configuration folder (home "/").
    QDir().mkpath(QFileInfo(fileName()).absolutePath());
    keepDamagedIniFile();
    restrictToOwner(fileName());

    initEmbeddedResources();
    g_bluetoothDevice = BluetoothStack::instance()->createLocalDevice(this);
}

bool MySettings::isSoundIniText(const QByteArray& bytes, QByteArray* soundLines)
{
    bool sound = true;
    bool continued = false;
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QByteArray line = lines.at(i);
        if (line.endsWith('\r'))
            line.chop(1);
        // Editors of other systems begin a UTF-8 file with a byte-order mark;
        // the store reads past it, so it is not damage.
        if (i == 0 && line.startsWith("\xef\xbb\xbf"))
            line.remove(0, 3);
        bool ok = QUtf8StringView(line).isValidUtf8();
        for (char c : std::as_const(line))
            ok = ok && (uchar(c) >= 0x20 || c == '\t');
        const QByteArray text = line.trimmed();
        const bool section = text.startsWith('[') && text.endsWith(']') && text.size() > 2;
        const bool entry = text.indexOf('=') > 0;
        const bool comment = text.startsWith(';') || text.startsWith('#');
        ok = ok && (text.isEmpty() || section || entry || comment || continued);
        continued = ok && text.endsWith('\\');
        if (!ok) {
            sound = false;
        } else if (soundLines && (i + 1 < lines.size() || !line.isEmpty())) {
            soundLines->append(line);
            soundLines->append('\n');
        }
    }
    return sound;
}

void MySettings::keepDamagedIniFile()
{
    const QString path = fileName();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QByteArray bytes = file.readAll();
    file.close();
    QByteArray sound;
    if (isSoundIniText(bytes, &sound))
        return;
    const QString badPath = Tools::keepMalformedFile(path);
    if (badPath.isEmpty()) {
        // Not kept aside: the store must not write over the only copy either.
        startupProblems.append(tr("The settings file %1 is damaged and cannot be kept aside; the program runs with "
                                  "what could be read from it.")
                                   .arg(path));
        settingsDamageNotice = startupProblems.last();
        qDebug().noquote() << startupProblems.last();
        return;
    }
    QString error;
    const bool written = SafeFileWriter::write(path, sound, &error);
    // Read again: the store took the damaged text apart at construction.
    sync();
    const int kept = allKeys().size();
    startupProblems.append(tr("The settings file %1 was damaged. It is kept as %2; the %3 settings that could still "
                              "be read are used, all others have their defaults.")
                               .arg(path, badPath)
                               .arg(kept)
                           + (written ? QString() : QStringLiteral(" (%1)").arg(error)));
    settingsDamageNotice = startupProblems.last();
    qDebug().noquote() << startupProblems.last();
}

bool MySettings::event(QEvent* event)
{
    const bool handled = QSettings::event(event);
    if (event->type() == QEvent::UpdateRequest)
        tellWhenNotSaved();
    return handled;
}

void MySettings::tellWhenNotSaved(bool failed)
{
    // A format error is about the text the store read, not about a write.
    if ((!failed && status() != QSettings::AccessError) || notSavedTold)
        return;
    notSavedTold = true;
    const QFileInfo folder(QFileInfo(fileName()).absolutePath());
    QString why = tr("it cannot be written");
    if (!folder.isWritable())
        why = tr("the folder is read-only");
    else if (QStorageInfo(folder.absoluteFilePath()).bytesAvailable() <= 0)
        why = tr("no space left on the disk");
    SaveFailureNotice::report(tr("The settings could not be saved to %1 (%2). The last changes are not stored; the "
                                 "file keeps its previous content.")
                                  .arg(fileName(), why));
}

MySettings::~MySettings()
{
    qDeleteAll(enumLabels);
    enumLabels.clear();
}

QVariant MySettings::value(QAnyStringView key, const QVariant& defaultValue) const
{
    const QVariant stored = QSettings::value(key, defaultValue);
    return stored.isValid() ? stored : defaultValue;
}

void MySettings::createSettingSubDir(QDir& dir, const QString& name)
{
    dir = settingsDir;
    if (dir.cd(name))
        return;
    if (!settingsDir.mkdir(name) && !settingsDir.exists(name))
        qFatal("Can't enter or create '%s' directory", qPrintable(name));
    dir.cd(name);
}

void MySettings::initTranslator()
{
    const QString key = QStringLiteral("UserSetting/comboBox_settings_language");
    if (!contains(key))
        return;
    const QString code = value(key).toString();
    if (code == QStringLiteral("en"))
        return;
    const QString name = QStringLiteral("zembo_") + code + QStringLiteral(".qm");
    QString path = translationsDir.filePath(name);
    if (!QFile::exists(path)) {
        path = QStringLiteral(":/translations/") + name;
        if (!QFile::exists(path))
            return;
    }
    if (theTranslator.load(path))
        QCoreApplication::installTranslator(&theTranslator);
    else
        qDebug() << "Error loading translation" << path;
}

void MySettings::initChannelsSetup()
{
    if (channelsSetupLoader())
        channelsSetupLoader()(*this);
}

void MySettings::initEnumLabels()
{
    qDeleteAll(enumLabels);
    enumLabels.clear();
    for (int i = 0; i < kSettingsLabelListCount; ++i)
        enumLabels.append(nullptr);
    const auto set = [this](SettingsLabelList list, const QStringList& labels) {
        enumLabels[int(list)] = new QStringList(labels);
    };

    set(SettingsLabelList::powerCorrectionStandard,
        {QStringLiteral("-"), QStringLiteral("DIN 70020"), QStringLiteral("EC 95-1"), QStringLiteral("ISO 1585"),
         QStringLiteral("JIS D1001"), QStringLiteral("SAE J1349"), QStringLiteral("EEC 80/1269"),
         QStringLiteral("SAE J607"), QStringLiteral("FOS")});
    set(SettingsLabelList::interfaceType, {QStringLiteral("-"), QStringLiteral("USB / Serial"),
                                           QStringLiteral("Bluetooth"), QStringLiteral("USB / UsbSerial")});
    set(SettingsLabelList::runType,
        {QStringLiteral("-"), tr("inertia"), tr("manual"), tr("steady"), tr("ramp"), tr("acc."), tr("road"),
         tr("advanced"), tr("ramp"), tr("sequence"), tr("MOI calib."), tr("custom acc."), tr("sim"), tr("log")});
    set(SettingsLabelList::controllerBoard, controllerBoardLabels());
    set(SettingsLabelList::testSpeedMode, {tr("Road speed mode"), tr("Engine speed mode")});
    set(SettingsLabelList::peakSearchRange, {tr("Top speed to local minimum backward"),
                                             tr("Top speed to local minimum forward"), tr("Whole run")});
}

const QStringList* MySettings::labels(SettingsLabelList list) const
{
    return enumLabels.value(int(list), nullptr);
}

void MySettings::setDeviceCode(DeviceCode code)
{
    const int number = static_cast<int>(code);
    // Called from the controller-link thread: the write is handed to the store's
    // own thread, so the store is never used by two threads at once.
    // The number travels as a queued argument, copied by Qt behind its event
    // queue's lock. (A lambda's capture is the same hand-over, but when this
    // thread takes the event late, on a loaded start-up, the thread sanitizer
    // no longer holds the capture's write to match its entry for it.)
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, "storeDeviceCode", Qt::QueuedConnection, Q_ARG(int, number));
        return;
    }
    storeDeviceCode(number);
}

void MySettings::storeDeviceCode(int code)
{
    // The board labels are fixed and untranslated, so they are known even
    // before the label lists are built.
    const QStringList& labels = controllerBoardLabels();
    if (code < 0 || code >= labels.size()) {
        qDebug() << "device code" << code << "is no known controller board; not stored";
        return;
    }
    const QString label = labels.at(code);
    setValue(QStringLiteral("deviceCode"), label);
    qDebug() << "device code" << label;
}

QString MySettings::encrypt(const QString& text)
{
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString MySettings::decrypt(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toUtf8()));
}

void MySettings::makeSettingsBackup()
{
    const QString target = QFileInfo(fileName()).absoluteDir().filePath(
        QStringLiteral("settings_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_hh-mm-ss"))
        + QStringLiteral("_backup.ini"));
    if (QFile::exists(target))
        return;
    if (QFile::copy(fileName(), target))
        QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool MySettings::isStorageSpaceLow(qint64 bytesAvailable)
{
    return bytesAvailable / 1048576 < 1024;
}

void MySettings::checkStorageSpace()
{
    storageInfo.refresh();
    if (!isStorageSpaceLow(storageInfo.bytesAvailable()))
        return;
    Tools::showInfo(tr("Disk space is running low.\nFree some space or install a bigger storage."));
    if (diskCleanupOpener())
        diskCleanupOpener()();
}

void MySettings::setChannelsSetupLoader(std::function<void(MySettings&)> loader)
{
    channelsSetupLoader() = std::move(loader);
}

void openRegisteredDiskCleanup()
{
    if (diskCleanupOpener())
        diskCleanupOpener()();
}

void MySettings::setDiskCleanupOpener(std::function<void()> opener)
{
    diskCleanupOpener() = std::move(opener);
}

void MySettings::slot_pairBluetoothDevice(const QBluetoothAddress& address)
{
    g_bluetoothDevice->requestPairing(address, QBluetoothLocalDevice::Paired);
}
