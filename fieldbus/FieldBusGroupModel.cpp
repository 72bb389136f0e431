/*
 * Keeps a list of groups and serves it as a table, an XML setup and a source of channels. Groups
 * read from a file or an import pass through addGroup, which takes ownership and, in the live
 * model, starts them. Each new sample comes back through slot_newGroupData, which adds the group's
 * list position to the channel number, so the list order is part of the recorded ids. Changes
 * restart a short timer that writes the file, and sortFrames splits recorded samples by the same
 * numbering.
 */
#include "FieldBusGroupModel.h"

#include "ChannelFrameSorting.h"
#include "ChannelSetEdit.h"
#include "ChannelSetup.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "RunChannel.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDomDocument>
#include <QTimer>

#include <algorithm>

// The base class is built before the member format, so the names passed to it come from the
// constructor's parameter.
FieldBusGroupModel::FieldBusGroupModel(const Format& format, bool forRunData, QObject* parent)
    : UserListModel(format.fileName, format.logName, parent)
    , forRunData(forRunData)
    , format(format)
{
}

// The list is the sole owner of the groups, since addGroup clears their QObject parent.
FieldBusGroupModel::~FieldBusGroupModel()
{
    qDeleteAll(groups);
}

// Loading waits for this call because it needs the subclass's virtual methods, which a base
// constructor cannot reach. The timer also marks the model as initialised, so a second call does
// not load the groups twice.
void FieldBusGroupModel::initLive()
{
    if (forRunData || saveTimer)
        return;
    saveTimer = new QTimer(this);
    saveTimer->setSingleShot(true);
    // Each further change restarts the wait: changes at 0 and 300 ms give one save at 800 ms.
    saveTimer->setInterval(500);
    connect(saveTimer, &QTimer::timeout, this, &FieldBusGroupModel::slot_saveToFile);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &FieldBusGroupModel::slot_saveToFile);
    loadFromFile();
}

int FieldBusGroupModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(groups.size());
}

int FieldBusGroupModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant FieldBusGroupModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= groups.size() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    return groupCell(groups.at(index.row()), index.column());
}

QVariant FieldBusGroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QStringLiteral("%1").arg(section);
    switch (section) {
    case 0: return tr("Name");
    case 1: return tr("Serial port");
    case 2: return tr("Setup");
    default: return QVariant();
    }
}

bool FieldBusGroupModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (row < 0 || count < 1 || row + count - 1 >= groups.size())
        return false;
    // Only the live model refuses; a recorded run's model feeds no recorder.
    if (!forRunData && runIsRecording()) {
        emit signal_emitError(text(Text::removalRefused));
        return false;
    }
    beginRemoveRows(parent, row, row + count - 1);
    // Later groups move up after each takeAt, so the same row is taken count times.
    for (int i = 0; i < count; ++i)
        delete groups.takeAt(row);
    endRemoveRows();
    scheduleSave();
    return true;
}

void FieldBusGroupModel::loadFromFile()
{
    QString content;
    if (readFile(&content))
        loadFromString(content);
}

UserListModel::FileTexts FieldBusGroupModel::fileTexts() const
{
    return {text(Text::unreadableKept), text(Text::unreadableNotKept)};
}

// Appends to the groups already present, which lets an import add to the list. Text that does not
// parse as XML changes nothing.
void FieldBusGroupModel::loadFromString(const QString& content)
{
    QDomDocument document;
    if (!document.setContent(content))
        return;
    // Walks the top-level nodes because an XML declaration or comments may stand before the root
    // element.
    for (QDomNode node = document.firstChild(); !node.isNull(); node = node.nextSibling()) {
        if (node.nodeName() != format.rootElement)
            continue;
        QList<QString> namesInUse;
        for (QDomElement element = node.firstChildElement(format.groupElement); !element.isNull();
             element = element.nextSiblingElement(format.groupElement)) {
            // Checked before a group is built, so a file with too many groups is cut at the limit
            // without the message addGroup would emit.
            if (groups.size() >= maxGroups)
                break;
            addGroup(groupFromElement(element, namesInUse));
        }
    }
}

QString FieldBusGroupModel::setupToString() const
{
    QList<int> rows;
    for (int i = 0; i < groups.size(); ++i)
        rows.append(i);
    return setupToString(rows);
}

QString FieldBusGroupModel::setupToString(const QList<int>& rows) const
{
    QDomDocument document;
    QDomElement root = document.createElement(format.rootElement);
    document.appendChild(root);
    // Groups are written in the order of the given rows, and rows outside the list are skipped.
    for (int row : rows) {
        if (row < 0 || row >= groups.size())
            continue;
        QDomElement element = document.createElement(format.groupElement);
        writeGroup(groups.at(row), &element);
        root.appendChild(element);
    }
    return document.toString(1);
}

void FieldBusGroupModel::slot_saveToFile()
{
    if (forRunData)
        return;
    // The live model saves even before it loaded its file.
    if (filePath().isEmpty())
        locateFile();
    writeFile(setupToString());
}

// Without a timer, as in a recorded run's model or before initLive, this does nothing.
void FieldBusGroupModel::scheduleSave()
{
    if (saveTimer)
        saveTimer->start();
}

// Takes ownership in either case: after false the group has been deleted and the caller must not
// use it.
bool FieldBusGroupModel::addGroup(QObject* group)
{
    if (groups.size() >= maxGroups) {
        emit signal_emitError(text(Text::tooMany));
        delete group;
        return false;
    }
    const int row = int(groups.size());
    beginInsertRows(QModelIndex(), row, row);
    group->setParent(nullptr);
    groups.append(group);
    endInsertRows();
    // Started only once it is in the list, because slot_newGroupData drops samples from a sender
    // it cannot find there.
    if (!forRunData)
        startGroup(group);
    return true;
}

// Must be reached through a signal connection, as sender() identifies the group.
void FieldBusGroupModel::slot_newGroupData(double data, uint8_t channelId, qint64 timestamp)
{
    const int index = int(groups.indexOf(sender()));
    if (index < 0)
        return;
    // Group 2, channel 5 becomes 2 * 256 + 5 = 517. The limit of 256 groups keeps the largest id
    // at 255 * 256 + 255 = 65535, which just fits 16 bits.
    emit signal_newData(data, uint16_t(index * 256 + channelId), timestamp);
}

// Returns the first match in group order, or null. Channels without a setup are passed over.
RunChannel* FieldBusGroupModel::getChannelByKey(const QString& key) const
{
    for (const QObject* group : groups) {
        for (int i = 0; i < groupChannelCount(group); ++i) {
            RunChannel* channel = groupChannel(group, i);
            if (channel->setup && channel->setup->key == key)
                return channel;
        }
    }
    return nullptr;
}

QList<AbstractChannel*> FieldBusGroupModel::listChannelsForArgument(Quantity quantity) const
{
    QList<AbstractChannel*> list;
    for (const QObject* group : groups) {
        for (int i = 0; i < groupChannelCount(group); ++i) {
            RunChannel* channel = groupChannel(group, i);
            // A quantity of -1 accepts every channel, even one without a setup; any other value
            // needs a setup with that quantity.
            if (int(quantity) == -1 || (channel->setup && channel->setup->quantity == quantity))
                list.append(channel);
        }
    }
    return list;
}

QList<AbstractChannel*> FieldBusGroupModel::getListForChannels() const
{
    QList<AbstractChannel*> list;
    for (const QObject* group : groups)
        for (int i = 0; i < groupChannelCount(group); ++i)
            list.append(groupChannel(group, i));
    return list;
}

int FieldBusGroupModel::channelCount() const
{
    int n = 0;
    for (const QObject* group : groups)
        n += groupChannelCount(group);
    return n;
}

QList<QString> FieldBusGroupModel::getUsedChannelNames() const
{
    QList<QString> names;
    for (const QObject* group : groups)
        for (int i = 0; i < groupChannelCount(group); ++i)
            names.append(groupChannel(group, i)->getChildName());
    return names;
}

void FieldBusGroupModel::sortFrames(const QList<channelFrame_t>* frames, QList<QList<QList<double>>>* times,
                                    QList<QList<QList<double>>>* values) const
{
    // The counts come from the groups as they stand now, so the model must have the structure the
    // samples were recorded with.
    QList<int> seriesPerGroup;
    for (const QObject* group : groups)
        seriesPerGroup.append(groupChannelCount(group));
    sortChannelFrames(*frames, seriesPerGroup, times, values);
}

// ------------------------------------------------------------ table actions

bool FieldBusGroupModel::action_remove(const QList<int>& rows)
{
    if (rows.isEmpty())
        return false;
    QList<int> sorted = rows;
    // Descending order keeps the remaining row numbers valid while groups are removed.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    for (int row : sorted)
        removeRows(row, 1);
    scheduleSave();
    return true;
}

void FieldBusGroupModel::action_import()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    // Stays in scope until the last chosen text has been loaded, so one edit spans the whole
    // import.
    const ChannelSetEdit editing(text(Text::importTitle));
    for (const QString& content : importTexts(text(Text::importTitle)))
        loadFromString(content);
}

void FieldBusGroupModel::action_export(const QList<int>& rows)
{
    exportText(Path::saveXml, text(Text::exportTitle), text(Text::exportFileName), setupToString(rows));
}

ListTableActions::Actions FieldBusGroupModel::tableActions(std::function<void()> importServer)
{
    ListTableActions::Actions actions = ListTableActions::editing(this);
    actions.removal = ListTableActions::Removal::selectionOnRow;
    // Called with the selected rows of the moment; Export keeps its own copy of them for when the
    // entry is chosen.
    actions.trailing = [this, importServer](ListTableActions::Menu& menu, int, const QList<int>& rows) {
        menu.addSeparator();
        menu.add(tr("Import file"), [this] { action_import(); });
        if (importServer)
            menu.add(tr("Import from server"), importServer);
        if (!rows.isEmpty())
            menu.add(tr("Export"), [this, rows] { action_export(rows); });
    };
    return actions;
}

void FieldBusGroupModel::editRow(int row)
{
    action_edit(row, false);
}

// An empty reason gives the bare port name; port "A" with reason "busy" gives "A (not available:
// busy)".
QString FieldBusGroupModel::portCell(const QString& port, const QString& away)
{
    return away.isEmpty() ? port : tr("%1 (not available: %2)").arg(port, away);
}
