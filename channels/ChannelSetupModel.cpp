/*
 * Keeps the setups of one kind of channel by key and shows them as a table, with rows in the order
 * of insertion. Channels fetch their setup with getSetup, which makes one for an unknown key;
 * setups made in another thread wait in pending until adoptPending inserts them in the model's
 * own. A change signalled by an inserted setup goes to slot_channelSetupChanged, which passes it
 * on to the group, refreshes the row and starts the save timer. Saving needs the path given to
 * initLoadFromFile, so nothing is written before that call.
 */
#include "ChannelSetupModel.h"

#include "Argument.h"
#include "ChannelSetup.h"
#include "ChannelSetupDescriptor.h"
#include "ChannelSetupDialog.h"
#include "Channels.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "NetworkFileBrowser.h"
#include "lib/DialogAnswerer.h"
#include "PathSaver.h"
#include "lib/Tools.h"
#include "lib/Units.h"
#include "lib/SafeFileWriter.h"

#include <QBrush>
#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QXmlStreamWriter>

// Both are built before main runs, when there is no application object yet; the connection to
// aboutToQuit is therefore made in initLoadFromFile.
ChannelSetupModel theRunChannelSetupModel(ChannelSetupType_run);
ChannelSetupModel theVectorChannelSetupModel(ChannelSetupType_analyze);

namespace {

const QColor kLightGrey(220, 220, 220);
const QColor kLightGreen(178, 223, 138);

} // namespace

ChannelSetupModel::ChannelSetupModel(ChannelSetupType type, QObject* parent)
    : QAbstractTableModel(parent)
{
    if (type == ChannelSetupType_run) {
        modelKey = QStringLiteral("run");
        libraryFolder = QStringLiteral("channelsettings");
    } else {
        modelKey = QStringLiteral("analyze");
        libraryFolder = QStringLiteral("channelsettings_analyze");
    }
    // Each change restarts the 500 ms, so a burst of edits ends in one write, half a second after
    // the last of them.
    saveTimer = new QTimer(this);
    saveTimer->setSingleShot(true);
    saveTimer->setInterval(500);
    connect(saveTimer, &QTimer::timeout, this, &ChannelSetupModel::slot_saveToFile);
    // One list per group id, 0..5, so that a checked group id can index groups directly.
    for (int i = 0; i < ChannelGroupCount; ++i)
        groups.append(QList<ChannelSetup*>());
}

// Inserted setups are children of the model and go with it; those in pending have no parent and
// are deleted here.
ChannelSetupModel::~ChannelSetupModel()
{
    QMutexLocker locker(&mutex);
    qDeleteAll(pending);
    pending.clear();
}

// Only hands over the loader. When it runs, the column titles are set up first, then each model
// reads its own user file, with a resource built into the program as fallback.
void ChannelSetupModel::registerStartupLoader()
{
    MySettings::setChannelsSetupLoader([](MySettings& settings) {
        theChannelSetupDescriptor.init();
        theRunChannelSetupModel.initLoadFromFile(settings.settingsDir.filePath(QStringLiteral("runVariables.xml")),
                                                 QStringLiteral(":/resources/runVariables.xml"));
        theVectorChannelSetupModel.initLoadFromFile(
            settings.settingsDir.filePath(QStringLiteral("analyzeVariables.xml")),
            QStringLiteral(":/resources/analyzeVariables.xml"));
    });
}

// ---------------------------------------------------------------- loading

void ChannelSetupModel::initLoadFromFile(const QString& userPath, const QString& defaultPath)
{
    defaultFilePath = defaultPath;
    userFilePath = userPath;
    // A change made less than 500 ms before quitting would otherwise be lost with the timer. The
    // unique connection keeps a second load from connecting twice.
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
                &ChannelSetupModel::slot_saveIfPending, Qt::UniqueConnection);

    // Three failures count as an unreadable user file: it cannot be opened, it is not XML, or its
    // root is not variables. A file that is merely absent, as on a first start, leads to the
    // defaults without a message.
    bool userLoaded = false;
    if (QFile::exists(userPath)) {
        QFile file(userPath);
        if (!file.open(QIODevice::ReadOnly)) {
            keepMalformedUserFile(file.errorString());
        } else {
            const QByteArray bytes = file.readAll();
            file.close();
            QDomDocument document;
            QString error;
            int line = 0;
            int column = 0;
            if (!document.setContent(bytes, &error, &line, &column)) {
                keepMalformedUserFile(tr("line %1, column %2: %3").arg(line).arg(column).arg(error));
            } else if (document.documentElement().tagName() != QLatin1String("variables")) {
                keepMalformedUserFile(tr("no channel setups in it"));
            } else {
                loadDocument(document, false);
                userLoaded = true;
            }
        }
    }
    // Setups read here start the save timer like any change, so on a first start the defaults are
    // soon written out as the user file.
    if (!userLoaded) {
        QFile defaults(defaultPath);
        parseFile(&defaults, false);
    }
}

bool ChannelSetupModel::keepMalformedUserFile(const QString& reason)
{
    // The next save would replace the only copy of the operator's setups: move
    // it aside first. When it cannot be moved or copied, this run saves nothing.
    const QString badPath = Tools::keepMalformedFile(userFilePath);
    const bool kept = !badPath.isEmpty();
    qDebug().noquote() << "Channel setup file" << userFilePath << "unreadable:" << reason;
    if (kept) {
        Tools::showError(tr("The channel setup file %1 could not be read (%2).\nIt was kept as %3 and the default "
                            "channel setups were loaded.")
                             .arg(userFilePath, reason, badPath));
    } else {
        Tools::showError(tr("The channel setup file %1 could not be read (%2).\nThe default channel setups were "
                            "loaded; changes will not be saved until the file is repaired or removed.")
                             .arg(userFilePath, reason));
        // An empty path makes slot_saveToFile return without writing. It is cleared only after the
        // message, which still names the file.
        userFilePath.clear();
    }
    return kept;
}

// strict is set for presets the operator loads and makes errors in the content visible; the
// start-up load leaves it off. A file that cannot be opened is reported either way.
void ChannelSetupModel::parseFile(QFile* file, bool strict)
{
    if (file->open(QIODevice::ReadOnly)) {
        loadFromString(QString::fromUtf8(file->readAll()), strict);
    } else {
        Tools::showError(tr("Can't open file ") + file->fileName() + tr(" for import."));
    }
    file->close();
}

void ChannelSetupModel::loadFromString(const QString& xmlText, bool strict)
{
    QDomDocument document;
    QString error;
    int line = 0;
    if (!document.setContent(xmlText, &error, &line)) {
        // A preset the operator picked that does not parse must say so; the
        // setups stay as they were.
        if (strict)
            Tools::showError(tr("Invalid channel preset format") + QStringLiteral("\n")
                             + tr("Line %1: %2").arg(line).arg(error));
        // An empty document has no root to load, so nothing read before the error is applied.
        document = QDomDocument();
    }
    loadDocument(document, strict);
}

void ChannelSetupModel::loadDocument(const QDomDocument& document, bool strict)
{
    const QDomNodeList roots = document.childNodes();
    for (int r = 0; r < roots.size(); ++r) {
        const QDomElement root = roots.at(r).toElement();
        if (root.isNull() || root.tagName() != QLatin1String("variables"))
            continue;
        const QString rootKey = root.attribute(QStringLiteral("key"));
        // The root's key names the model the file was saved from, so a run preset is refused by
        // the analysis model and the other way round.
        if (strict && rootKey != modelKey) {
            qDebug() << rootKey << modelKey;
            Tools::showError(tr("Invalid channel preset format"));
            continue;
        }
        // Existing setups are overwritten and new ones added; setups the file does not mention
        // stay as they are. Passing None may reset an existing setup's quantity for a moment, but
        // the parse that follows sets quantity and unit from the element.
        for (QDomElement element = root.firstChildElement(QStringLiteral("variable")); !element.isNull();
             element = element.nextSiblingElement(QStringLiteral("variable"))) {
            ChannelSetup* setup =
                getSetup(element.attribute(QStringLiteral("key")), QString(), Quantity::None, nullptr);
            if (!setup)
                continue;
            setup->parseChannelDomElement(&element);
            // Once the channels exist a gate read from a preset binds at once;
            // before, it keeps its key until resolveAlarmGates.
            if (theChannels.isInitialized())
                setup->alarmGate->updateChannelPointer();
        }
    }
}

void ChannelSetupModel::importPreset(const QString& fileName)
{
    QFile file(fileName);
    parseFile(&file, true);
}

void ChannelSetupModel::action_loadDefault()
{
    // Loaded on top of what is there: setups absent from the defaults are kept.
    QFile file(defaultFilePath);
    parseFile(&file, true);
}

void ChannelSetupModel::action_importPreset()
{
    const QString fileName = thePathSaver.getOpenFileName(Path::openXml, tr("Load channels preset"));
    if (!fileName.isEmpty())
        importPreset(fileName);
}

void ChannelSetupModel::action_exportPreset()
{
    // The export copies the user file, so changes still waiting for the timer are written to it
    // first.
    slot_saveToFile();
    const QString fileName =
        thePathSaver.getSaveFileName(Path::saveXml, tr("Save channels preset"), QStringLiteral("channelsPreset.xml"));
    if (fileName.isEmpty() || userFilePath.isEmpty())
        return;
    if (QFileInfo(fileName).absoluteFilePath() == QFileInfo(userFilePath).absoluteFilePath())
        return;
    // The old preset is replaced only once the new one is completely written.
    QFile source(userFilePath);
    QSaveFile target(fileName);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)
        || target.write(source.readAll()) < 0 || !SafeFileWriter::commit(target))
        Tools::showError(tr("Can't write file ") + fileName);
}

void ChannelSetupModel::action_importPresetFromServer()
{
    // Text from the server goes through the same strict check as a preset file; empty content
    // loads nothing.
    NetworkFileBrowser browser(NetworkFileBrowser::listAddress(libraryFolder),
                               NetworkFileBrowser::fileAddress(libraryFolder), QStringLiteral("xml"), nullptr);
    if (!browser.fileContent.isEmpty())
        loadFromString(browser.fileContent, true);
}

void ChannelSetupModel::resolveAlarmGates()
{
    for (ChannelSetup* setup : std::as_const(setups))
        setup->alarmGate->updateChannelPointer();
}

// ---------------------------------------------------------------- lookup

ChannelSetup* ChannelSetupModel::makeSetup(const QString& key, const QString& displayName, Quantity quantity,
                                           const ChannelSetup* templateSetup) const
{
    // With a template, its quantity, unit and other settings are taken over, and its display name
    // gives way only to a non-empty one. Without a template the free quantity, -1, starts as None.
    auto* setup = new ChannelSetup(nullptr, templateSetup);
    if (templateSetup) {
        if (!displayName.isEmpty())
            setup->displayName = displayName;
    } else {
        setup->displayName = displayName;
        setup->quantity = quantity == -1 ? Quantity::None : quantity;
        setup->unit = theUnits.getDefaultUnit(setup->quantity);
    }
    // Set after the copy, which brought the template's key along.
    setup->key = key;
    emit setup->signal_keyChanged();
    return setup;
}

void ChannelSetupModel::adjustSetup(ChannelSetup* setup, Quantity quantity, const ChannelSetup* templateSetup)
{
    // The registry's fixed quantities win over a stored file; channels of free
    // quantity (-1) keep the stored one.
    if (quantity != -1 && quantity != setup->quantity) {
        setup->quantity = quantity;
        setup->unit = theUnits.getDefaultUnit(quantity);
    }
    // flags are not stored in the file, so they are renewed from the template whenever one is
    // given.
    if (templateSetup)
        setup->flags = templateSetup->flags;
    // Runs after the quantity is settled, since integer-like quantities lose decimals and filter.
    setup->sanitize();
}

// Returns null only for an empty key. The model keeps ownership of the setup it returns, so
// callers must not delete it.
ChannelSetup* ChannelSetupModel::getSetup(const QString& key, const QString& displayName, Quantity quantity,
                                          const ChannelSetup* templateSetup)
{
    if (key.isEmpty())
        return nullptr;
    if (QThread::currentThread() != thread())
        return getSetupFromWorker(key, displayName, quantity, templateSetup);

    // Takes in setups made by other threads first, so that one still waiting is found below
    // instead of being made again.
    adoptPending();
    ChannelSetup* setup = setups.value(key, nullptr);
    const bool isNew = !setup;
    if (isNew)
        setup = makeSetup(key, displayName, quantity, templateSetup);
    // Adjusted before the insert, so a new row appears with its final values. On an existing setup
    // this happens without a signal.
    adjustSetup(setup, quantity, templateSetup);
    if (isNew)
        insertSetup(setup);
    return setup;
}

ChannelSetup* ChannelSetupModel::getSetupFromWorker(const QString& key, const QString& displayName,
                                                    Quantity quantity, const ChannelSetup* templateSetup)
{
    QMutexLocker locker(&mutex);
    // An existing setup belongs to the GUI thread: it is handed out as it is.
    if (ChannelSetup* existing = setups.value(key, nullptr))
        return existing;
    if (ChannelSetup* waiting = pending.value(key, nullptr))
        return waiting;
    ChannelSetup* setup = makeSetup(key, displayName, quantity, templateSetup);
    adjustSetup(setup, quantity, templateSetup);
    // A QObject can only be moved from the thread it lives in and only while it has no parent,
    // which is why makeSetup gives none. After this line the setup belongs to the model's thread,
    // so all changes to it are made before.
    setup->moveToThread(thread());
    pending.insert(key, setup);
    // Queued, so it runs in the model's thread when its event loop gets there. Several requests
    // may queue several calls; later ones that find pending empty do nothing.
    QMetaObject::invokeMethod(this, &ChannelSetupModel::adoptPending, Qt::QueuedConnection);
    return setup;
}

void ChannelSetupModel::adoptPending()
{
    QList<ChannelSetup*> adopted;
    {
        QMutexLocker locker(&mutex);
        if (pending.isEmpty())
            return;
        // In creation order would need more bookkeeping; key order is as good
        // for setups that nobody had yet.
        adopted = pending.values();
        pending.clear();
    }
    for (ChannelSetup* setup : adopted)
        insertSetup(setup);
}

// Runs in the model's thread, as setParent and the row signals require. New rows go to the end, so
// the row equals the old count: with 12 setups the new one gets row 12.
void ChannelSetupModel::insertSetup(ChannelSetup* setup)
{
    setup->setParent(this);
    const int row = int(keys.size());
    beginInsertRows(QModelIndex(), row, row);
    {
        // Other threads read setups under this mutex in getSetupFromWorker, so the write takes it
        // too. The row signals stay outside the lock, as views answer them by calling back into
        // the model.
        QMutexLocker locker(&mutex);
        setups.insert(setup->key, setup);
        keys.append(setup->key);
    }
    endInsertRows();
    connect(setup, &ChannelSetup::signal_setupChanged, this, &ChannelSetupModel::slot_channelSetupChanged);
    saveTimer->start();
}

void ChannelSetupModel::addSetupToGroup(int group, const QString& key, ChannelSetup* templateSetup)
{
    if (key.isEmpty())
        return;
    if (group < 0 || group >= ChannelGroupCount) {
        qDebug() << "addSetupToGroup invalid group ID" << group << key;
        return;
    }
    // -1 leaves the quantity of a stored setup as it is.
    ChannelSetup* setup = getSetup(key, QString(), static_cast<Quantity>(-1), templateSetup);
    setup->groupId = quint32(group);
    if (!groups[group].contains(setup))
        groups[group].append(setup);
    // This signal brings the group into line: slot_channelSetupChanged copies decimals, unit and
    // filter of the setup just added to the members already there, so the last one added decides.
    // Group 0 means none and passes nothing on.
    emit setup->signal_setupChanged();
}

QList<ChannelSetup*> ChannelSetupModel::getChannelsSetupsList() const
{
    return setups.values();
}

// ---------------------------------------------------------------- saving

bool ChannelSetupModel::isSavePending() const
{
    return saveTimer->isActive();
}

void ChannelSetupModel::slot_saveIfPending()
{
    if (saveTimer->isActive())
        slot_saveToFile();
}

void ChannelSetupModel::slot_saveToFile()
{
    // Also called directly, by the export and at quitting, so a timeout still due is cancelled.
    saveTimer->stop();
    // Nothing is written before the start-up load has named the file: a save
    // then would replace the operator's file with a partial one.
    if (userFilePath.isEmpty())
        return;
    // QSaveFile collects the text in a temporary file and replaces the target only at the commit,
    // so leaving early or a writer error keeps the previous file.
    QSaveFile file(userFilePath);
    if (!file.open(QIODevice::WriteOnly)) {
        qDebug().noquote() << "Error writing " + userFilePath + " file";
        return;
    }
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(true);
    writer.setAutoFormattingIndent(1);
    writer.writeStartElement(QStringLiteral("variables"));
    writer.writeAttribute(QStringLiteral("key"), modelKey);
    // Written in row order, so the rows keep their places after the next load.
    for (const QString& key : std::as_const(keys)) {
        writer.writeStartElement(QStringLiteral("variable"));
        writer.writeAttribute(QStringLiteral("key"), key);
        setups.value(key)->writeSetupToXmlStream(writer);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    if (writer.hasError() || !SafeFileWriter::commit(file))
        qDebug().noquote() << "Error writing " + userFilePath + " file";
}

void ChannelSetupModel::slot_channelSetupChanged()
{
    auto* setup = qobject_cast<ChannelSetup*>(sender());
    if (!setup)
        return;
    // Emitting a member's signal calls this slot again at once; propagating stops that call from
    // spreading further, while it still refreshes the member's row and restarts the timer. In a
    // group of three, one edit refreshes three rows and leads to one write.
    if (!propagating && setup->groupId >= 1 && setup->groupId < quint32(ChannelGroupCount)) {
        propagating = true;
        for (ChannelSetup* member : std::as_const(groups[int(setup->groupId)])) {
            if (member == setup)
                continue;
            member->decimals = setup->decimals;
            member->unit = setup->unit;
            member->filter = setup->filter;
            emit member->signal_setupChanged();
        }
        propagating = false;
    }
    const int row = int(keys.indexOf(setup->key));
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, ChannelSetupPropCount - 1));
    saveTimer->start();
}

// ---------------------------------------------------------------- table

int ChannelSetupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(keys.size());
}

int ChannelSetupModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : ChannelSetupPropCount;
}

QVariant ChannelSetupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= keys.size())
        return QVariant();
    const ChannelSetup* setup = setups.value(keys.at(index.row()));
    const int column = index.column();
    const double factor = setup->unit ? setup->unit->factor : 1.0;
    auto shown = [setup](double si) { return setup->unit ? setup->unit->getUnitValue(si) : si; };
    auto unitName = [setup]() { return setup->unit ? setup->unit->name : QString(); };

    switch (role) {
    case Qt::DisplayRole:
    case Qt::UserRole:
        // Relies on the ids from minAutorangeSpan to alarmHigh being consecutive, 11..17: these
        // hold SI values and are shown in the display unit. A property added among them needs its
        // own case, since default stands for alarmHigh.
        if (column >= ChannelSetupPropId_minAutorangeSpan && column <= ChannelSetupPropId_alarmHigh) {
            double value = 0.0;
            switch (column) {
            case ChannelSetupPropId_minAutorangeSpan:
                value = setup->minAutorangeSpan * factor; // a difference: no offset
                break;
            case ChannelSetupPropId_rangeMin:
                value = shown(setup->rangeMin);
                break;
            case ChannelSetupPropId_rangeMax:
                value = shown(setup->rangeMax);
                break;
            case ChannelSetupPropId_warningLow:
                value = shown(setup->warningLow);
                break;
            case ChannelSetupPropId_warningHigh:
                value = shown(setup->warningHigh);
                break;
            case ChannelSetupPropId_alarmLow:
                value = shown(setup->alarmLow);
                break;
            default:
                value = shown(setup->alarmHigh);
                break;
            }
            return Tools::stringFromDouble(value, setup->decimals) + QLatin1Char(' ') + unitName();
        }
        return data(index, Qt::EditRole);
    // Numbers come out as stored, in SI and without a unit, unlike the display text above.
    // alarmGate has no case and stays empty.
    case Qt::EditRole:
        switch (column) {
        case ChannelSetupPropId_key:
            return setup->key;
        case ChannelSetupPropId_groupId:
            return setup->groupId;
        case ChannelSetupPropId_unitType:
            return theUnits.quantityNames.value(setup->quantity);
        case ChannelSetupPropId_labels:
            return ChannelSetup::stringFromLabels(setup->labels);
        case ChannelSetupPropId_hide:
            return setup->hide;
        case ChannelSetupPropId_displayName:
            return setup->displayName;
        case ChannelSetupPropId_unit:
            return unitName();
        case ChannelSetupPropId_decimals:
            return setup->decimals;
        case ChannelSetupPropId_color:
            return setup->color.name();
        case ChannelSetupPropId_autorangeMin:
            return setup->autorangeMin;
        case ChannelSetupPropId_autorangeMax:
            return setup->autorangeMax;
        case ChannelSetupPropId_minAutorangeSpan:
            return setup->minAutorangeSpan;
        case ChannelSetupPropId_rangeMin:
            return setup->rangeMin;
        case ChannelSetupPropId_rangeMax:
            return setup->rangeMax;
        case ChannelSetupPropId_warningLow:
            return setup->warningLow;
        case ChannelSetupPropId_warningHigh:
            return setup->warningHigh;
        case ChannelSetupPropId_alarmLow:
            return setup->alarmLow;
        case ChannelSetupPropId_alarmHigh:
            return setup->alarmHigh;
        case ChannelSetupPropId_alarmDelay:
            return setup->alarmDelay;
        case ChannelSetupPropId_filter:
            return setup->filter;
        case ChannelSetupPropId_sampling:
            return setup->sampling == SamplingMode::Interpolate ? QStringLiteral("I") : QStringLiteral("SH");
        case ChannelSetupPropId_timeOffset:
            return setup->timeOffset;
        case ChannelSetupPropId_comment:
            return setup->comment;
        default:
            return QVariant();
        }
    case Qt::TextAlignmentRole:
        if (column == ChannelSetupPropId_key || column == ChannelSetupPropId_displayName)
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        return int(Qt::AlignCenter);
    case Qt::BackgroundRole:
        // The order decides: the colour column shows its colour even for a hidden setup, hiding
        // greys out the rest of the row, and only then come the autorange hints. Green marks an
        // end that follows the data, grey a value without effect on the range: rangeMin under
        // autorangeMin, or the minimum span when both ends are fixed.
        if (column == ChannelSetupPropId_color)
            return QBrush(setup->color);
        if (setup->hide)
            return QBrush(kLightGrey);
        if (column == ChannelSetupPropId_autorangeMin && setup->autorangeMin)
            return QBrush(kLightGreen);
        if (column == ChannelSetupPropId_autorangeMax && setup->autorangeMax)
            return QBrush(kLightGreen);
        if (column == ChannelSetupPropId_minAutorangeSpan && !setup->autorangeMin && !setup->autorangeMax)
            return QBrush(kLightGrey);
        if (column == ChannelSetupPropId_rangeMin && setup->autorangeMin)
            return QBrush(kLightGrey);
        if (column == ChannelSetupPropId_rangeMax && setup->autorangeMax)
            return QBrush(kLightGrey);
        return QVariant();
    case Qt::ForegroundRole:
        if (column == ChannelSetupPropId_color)
            return QBrush(QColor(Tools::getContrastColor(setup->color, 0.5f)));
        return QVariant();
    default:
        return QVariant();
    }
}

QVariant ChannelSetupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // value gives an empty title for a section out of range, and also while the descriptor has not
    // been initialised.
    if (orientation == Qt::Horizontal)
        return theChannelSetupDescriptor.titles.value(section);
    return section;
}

Qt::ItemFlags ChannelSetupModel::flags(const QModelIndex&) const
{
    // Not editable in place: a setup is changed through the dialog that action_editChannel opens.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool ChannelSetupModel::setData(const QModelIndex&, const QVariant&, int)
{
    return true;
}

bool ChannelSetupModel::removeRows(int, int, const QModelIndex&)
{
    return true;
}

void ChannelSetupModel::action_editChannel(int row)
{
    if (row < 0 || row >= keys.size())
        return;
    ChannelSetup* setup = setups.value(keys.at(row), nullptr);
    if (!setup)
        return;
    // The dialog's result is not looked at: the model learns of changes through the setup's own
    // signal_setupChanged, which refreshes the row and starts the save timer.
    ChannelSetupDialog dialog(setup, nullptr, true, modelKey == QLatin1String("analyze"));
    DialogAnswerer::exec(&dialog);
}

void ChannelSetupModel::slot_keyEvent(const QList<int>& rows, int row, int key)
{
    Q_UNUSED(rows);
    if (row >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter))
        action_editChannel(row);
}

void ChannelSetupModel::slot_doubleClickEvent(int row)
{
    if (row >= 0)
        action_editChannel(row);
}

void ChannelSetupModel::slot_contextMenuEvent(const QList<int>& rows, int column, const QPoint& position)
{
    Q_UNUSED(column);
    const int first = rows.isEmpty() ? -1 : rows.first();
    MyMenu menu;
    QAction* edit = nullptr;
    if (first >= 0 && first < keys.size())
        edit = menu.addAction(tr("Edit"));
    QAction* exportAll = menu.addAction(QIcon::fromTheme(QStringLiteral("document-save")), tr("Export all"));
    QAction* importAll = menu.addAction(QIcon::fromTheme(QStringLiteral("document-open")), tr("Import all"));
    QAction* importFromServer =
        menu.addAction(QIcon::fromTheme(QStringLiteral("document-open")), tr("Import from server"));
    QAction* loadDefault = menu.addAction(QIcon::fromTheme(QStringLiteral("document-open")), tr("Load default"));
    QAction* picked = menu.exec(position);
    // Has to come before the comparisons: without a valid row edit is null, and a dismissed menu
    // would match it.
    if (!picked)
        return;
    if (picked == edit)
        action_editChannel(first);
    else if (picked == exportAll)
        action_exportPreset();
    else if (picked == importAll)
        action_importPreset();
    else if (picked == importFromServer)
        action_importPresetFromServer();
    else if (picked == loadDefault)
        action_loadDefault();
}
