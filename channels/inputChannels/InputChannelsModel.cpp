/*
 * Keeps the operator's input channels in one list and serves it as table rows, as a channel family
 * searched by key or quantity, and as XML text. New, copied and loaded channels all enter through
 * addChannel, which also passes their value changes on to the table; removeRows and the destructor
 * delete them. The list is changed under listMutex, with the table's notifications sent outside
 * that lock. Creating, editing, copying, moving or removing a row starts a short timer that saves
 * the whole list in the format loadFromString reads.
 */
#include "InputChannelsModel.h"

#include "ChannelSetEdit.h"
#include "ChannelSetup.h"
#include "GamepadEvent.h"
#include "InputChannel.h"
#include "InputChannelDialog.h"
#include "ListTableActions.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QAbstractItemView>
#include <QDebug>
#include <QDomDocument>
#include <QShortcut>
#include <QTimer>
#include <QXmlStreamWriter>

#include <algorithm>

InputChannelsModel theInputChannelsModel;

namespace {

// Globals of one source file are initialised from top to bottom, so theInputChannelsModel above is
// built before this string has its value. That is why the constructor spells the file name out
// instead of using this constant.
const QString kFileName = QStringLiteral("inputChannels.xml");
constexpr int kColumnCount = 8;

QString sequenceText(const QShortcut* shortcut)
{
    // Channels of a recorded run have no shortcuts, so the pointer may be null and the cell stays
    // blank.
    return shortcut ? shortcut->key().toString(QKeySequence::PortableText) : QString();
}

} // namespace

InputChannelsModel::InputChannelsModel(QObject* parent)
    : UserListModel(QStringLiteral("inputChannels.xml"), QStringLiteral("Input channels"), parent)
    , tableKeysAndMenu(tableActions())
{
    // Starting a running timer begins its 500 ms anew, so a burst of changes ends in a single
    // write once it has been quiet for that long.
    saveTimer = new QTimer(this);
    saveTimer->setSingleShot(true);
    saveTimer->setInterval(500);
    connect(saveTimer, &QTimer::timeout, this, &InputChannelsModel::slot_saveToFile);
}

InputChannelsModel::~InputChannelsModel()
{
    QMutexLocker locker(&listMutex);
    qDeleteAll(channels);
    channels.clear();
}

// ---------------------------------------------------------------- table

int InputChannelsModel::rowCount(const QModelIndex& parent) const
{
    // Rows have no children. Answering 0 for a valid parent tells a view that the table is flat.
    if (parent.isValid())
        return 0;
    QMutexLocker locker(&listMutex);
    return int(channels.size());
}

int InputChannelsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

InputChannel* InputChannelsModel::input(int row) const
{
    QMutexLocker locker(&listMutex);
    // The lock covers the lookup only: the returned pointer is good until the channel is removed
    // from the model.
    return channels.at(row);
}

QVariant InputChannelsModel::data(const QModelIndex& index, int role) const
{
    // An index taken before a removal can point past the end, so the row is checked as well as the
    // index.
    if (!index.isValid() || index.row() >= channels.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const InputChannel* channel = channels.at(index.row());
    switch (index.column()) {
    case 0:
        return sequenceText(channel->onUpShortcut);
    case 1:
        return sequenceText(channel->offDownShortcut);
    case 2:
        return sequenceText(channel->toggleShortcut);
    case 3:
        return sequenceText(channel->pulseShortcut);
    case 4:
        return channel->gamepadEvent ? channel->gamepadEvent->getDescription() : QString();
    case 5:
        // The step goes through the channel's setup, so it is written with the same unit as the
        // channel's values.
        return channel->setup->getStringWithUnitFromValue(channel->step);
    case 6:
        return channel->getDataTranslatedWithUnit();
    case 7:
        return channel->getChildName();
    default:
        return QVariant();
    }
}

QVariant InputChannelsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row headers count from 0, the same numbers the actions take as rows.
    if (orientation == Qt::Vertical)
        return section;
    switch (section) {
    case 0:
        return tr("ON/UP");
    case 1:
        return tr("OFF/DOWN");
    case 2:
        return tr("TOGGLE");
    case 3:
        return tr("PULSE");
    case 4:
        return tr("Gamepad");
    case 5:
        return tr("Step");
    case 6:
        return tr("Value");
    case 7:
        return tr("Name");
    default:
        return QVariant();
    }
}

Qt::ItemFlags InputChannelsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Without the editable flag a cell cannot be changed in place; edits go through the dialog.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

bool InputChannelsModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The last row touched must exist: with 5 channels, row 3 and count 2 end at row 4 and pass,
    // while count 3 would end at row 5 and is refused before anything changes.
    if (row < 0 || count < 1 || row + count - 1 >= channels.size())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    QList<InputChannel*> removed;
    {
        QMutexLocker locker(&listMutex);
        // Taking a channel out moves the next one into its place, so the same row is taken count
        // times.
        for (int i = 0; i < count; ++i)
            removed.append(channels.takeAt(row));
    }
    // By now the list no longer holds these channels, so nobody walking it can pick up one that is
    // being deleted.
    for (InputChannel* channel : std::as_const(removed)) {
        channel->removeShortcuts();
        delete channel;
    }
    endRemoveRows();
    return true;
}

// ---------------------------------------------------------------- family

RunChannel* InputChannelsModel::getChannelByKey(const QString& key) const
{
    QMutexLocker locker(&listMutex);
    // The first channel with the key wins, and an unknown key gives null, which callers must
    // expect.
    for (InputChannel* channel : channels) {
        if (channel->setup->key == key)
            return channel;
    }
    return nullptr;
}

QList<AbstractChannel*> InputChannelsModel::listChannelsForArgument(Quantity quantity) const
{
    return listForArgument(quantity);
}

QList<AbstractChannel*> InputChannelsModel::listForArgument(Quantity quantity) const
{
    QMutexLocker locker(&listMutex);
    QList<AbstractChannel*> list;
    for (InputChannel* channel : channels) {
        // A quantity of -1 stands for no filter. Hidden channels are listed here too, unlike in
        // getListForChannels.
        if (int(quantity) == -1 || channel->setup->quantity == quantity)
            list.append(channel);
    }
    return list;
}

QList<AbstractChannel*> InputChannelsModel::getListForChannels() const
{
    QMutexLocker locker(&listMutex);
    QList<AbstractChannel*> list;
    for (InputChannel* channel : channels) {
        if (!channel->setup->hide)
            list.append(channel);
    }
    return list;
}

QList<QString> InputChannelsModel::listInputNames() const
{
    QMutexLocker locker(&listMutex);
    QList<QString> names;
    for (const InputChannel* channel : channels)
        names.append(channel->getChildName());
    return names;
}

void InputChannelsModel::addChannel(InputChannel* channel)
{
    // The model owns the channel from here on. The row number is fixed before the append because
    // the views must be told of the insertion before it happens.
    const int row = int(channels.size());
    beginInsertRows(QModelIndex(), row, row);
    {
        QMutexLocker locker(&listMutex);
        channels.append(channel);
    }
    // Qt drops this connection when the channel is deleted, so removeRows need not disconnect it.
    connect(channel, &RunChannel::signal_newData, this, &InputChannelsModel::slot_channelDataChanged);
    endInsertRows();
    emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
}

void InputChannelsModel::slot_channelDataChanged()
{
    if (channels.isEmpty())
        return;
    // The signal's value does not tell which channel changed, so the value column is refreshed for
    // all rows. With an empty list the last row would be -1, hence the early return.
    emit dataChanged(index(0, 6), index(int(channels.size()) - 1, 6));
}

// ---------------------------------------------------------------- actions

void InputChannelsModel::action_new()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    const ChannelSetEdit editing(tr("the input channel dialog"));
    // With 254 channels one more may be made, which brings the list to maximumChannelCount; with
    // 255 the action stops here.
    if (channels.size() > 254) {
        Tools::showError(tr("Maximum 256 channels per device possible"));
        return;
    }
    auto* channel = new InputChannel;
    // The dialog reads the channel's value when it is built, so the channel gets a first one
    // beforehand.
    channel->setData(0.0, RunChannel::wallClock());
    bool accepted = false;
    {
        // The editors hand their last edits to the channel as they close, so
        // the dialog goes before a cancelled channel is deleted.
        InputChannelDialog dialog(nullptr, channel);
        // The new channel is not in the list yet, so its own name cannot count as taken.
        dialog.existingNames = listInputNames();
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    if (accepted) {
        addChannel(channel);
        saveTimer->start();
    } else {
        delete channel;
    }
}

bool InputChannelsModel::action_edit(int row, bool checkOnly)
{
    if (row < 0 || row >= channels.size())
        return false;
    // With checkOnly the call just answers whether the row can be edited, and opens nothing.
    if (checkOnly)
        return true;
    // A refusal still returns true: the row exists.
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    const ChannelSetEdit editing(tr("the input channel dialog"));
    InputChannel* channel = channels.at(row);
    InputChannelDialog dialog(nullptr, channel);
    QList<QString> names = listInputNames();
    // The channel's own name is taken out of the list, or keeping it unchanged would count as a
    // duplicate.
    names.removeOne(channel->getChildName());
    dialog.existingNames = names;
    // The dialog works directly on the channel, so nothing is copied back on acceptance; the row
    // only has to be redrawn and saved. Cancelling leaves the restoring to the dialog.
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted) {
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
        saveTimer->start();
    }
    return true;
}

void InputChannelsModel::action_duplicate(const QList<int>& rows)
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    for (int row : rows) {
        if (row < 0 || row >= channels.size())
            continue;
        InputChannel* source = channels.at(row);
        auto* channel = new InputChannel;
        channel->set(source);
        // The names are read afresh for each copy, and the previous copy is already in the list,
        // so duplicating two rows never reuses a name just given. Copies go to the end, which
        // keeps the remaining row numbers valid.
        channel->setChildName(Tools::generateUniqueName(listInputNames(), source->getChildName()));
        addChannel(channel);
    }
    saveTimer->start();
}

void InputChannelsModel::action_remove(const QList<int>& rows)
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    // Rows are handled from last to first, which relies on the list being in ascending order.
    // Removing rows 2 and 5 the other way round would move the channel of row 5 to row 4 before
    // its turn.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
        const int row = *it;
        if (row < 0 || row >= channels.size())
            continue;
        // A true result keeps the channel; only false leads to its removal.
        if (!channels.at(row)->confirmChannelRemoval()) {
            removeRows(row, 1);
            saveTimer->start();
        }
    }
}

void InputChannelsModel::swapRows(int first, int second)
{
    {
        QMutexLocker locker(&listMutex);
        channels.swapItemsAt(first, second);
    }
    // The first row must be the upper one, since the two indexes mark the top left and bottom
    // right of the changed area. Both callers pass neighbouring rows in that order.
    emit dataChanged(index(first, 0), index(second, kColumnCount - 1));
    saveTimer->start();
}

bool InputChannelsModel::action_moveUp(int row, bool checkOnly)
{
    if (row < 1 || row >= channels.size())
        return false;
    if (!checkOnly)
        swapRows(row - 1, row);
    return true;
}

bool InputChannelsModel::action_moveDown(int row, bool checkOnly)
{
    if (row < 0 || row >= channels.size() - 1)
        return false;
    if (!checkOnly)
        swapRows(row, row + 1);
    return true;
}

void InputChannelsModel::action_import()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    const ChannelSetEdit editing(tr("the import of input channels"));
    // Imported channels are added after the existing ones and replace none. Passing false makes
    // them live channels.
    for (const QString& text : importTexts(tr("Import input channels configuration files")))
        loadFromString(text, false);
}

void InputChannelsModel::action_export(const QList<int>& rows)
{
    exportText(Path::saveXml, tr("Export input channels setup"), kFileName, documentText(rows));
}

void InputChannelsModel::editRow(int row)
{
    action_edit(row, false);
}

// ---------------------------------------------------------------- keys and menu

ListTableActions::Actions InputChannelsModel::tableActions()
{
    ListTableActions::Actions actions = ListTableActions::editingAndOrdering(this);
    // The lambdas only store the model pointer here, while the constructor is still initialising
    // its members; their bodies run later, when the menu is built or an entry is chosen.
    actions.trailing = [this](ListTableActions::Menu& menu, int, const QList<int>& rows) {
        menu.addSeparator();
        menu.add(tr("Import file"), [this] { action_import(); });
        if (!rows.isEmpty())
            menu.add(tr("Export"), [this, rows] { action_export(rows); });
    };
    return actions;
}

bool InputChannelsModel::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true ends the event here, so a key or menu request handled by tableKeysAndMenu
    // does not reach the view as well.
    if (auto* view = qobject_cast<QAbstractItemView*>(watched); view && tableKeysAndMenu.handleViewEvent(view, event))
        return true;
    return QAbstractTableModel::eventFilter(watched, event);
}

// ---------------------------------------------------------------- XML

bool InputChannelsModel::keyOfUnreadFile(const QString& key) const
{
    return fileUnreadable() && key.startsWith(InputChannel::keyPrefix());
}

UserListModel::FileTexts InputChannelsModel::fileTexts() const
{
    return {tr("The input channels file %1 could not be read (%2).\nIt was kept as %3; no input channels were "
               "loaded."),
            tr("The input channels file %1 could not be read (%2).\nNo input channels were loaded; changes will not "
               "be saved until the file is repaired or removed.")};
}

void InputChannelsModel::tellOperator(const QString& text)
{
    Tools::showError(text);
}

void InputChannelsModel::loadFromFile()
{
    QString text;
    if (readFile(&text))
        loadFromString(text, false);
}

void InputChannelsModel::loadFromString(const QString& xml, bool forRunData)
{
    QDomDocument document;
    // Text that is not well-formed XML leaves the list as it was.
    if (!document.setContent(xml))
        return;
    const QDomNodeList roots = document.childNodes();
    // The document's top level can also hold the XML declaration or comments, so its nodes are
    // searched by name rather than taking the first.
    for (int r = 0; r < roots.size(); ++r) {
        const QDomNode root = roots.at(r);
        if (root.nodeName() != QLatin1String("inputChannels"))
            continue;
        for (QDomElement element = root.firstChildElement(); !element.isNull();
             element = element.nextSiblingElement()) {
            // Channels already present count towards the limit: with 250 in the list, a file of 10
            // adds its first 5 and the rest are passed over.
            if (element.tagName() != QLatin1String("inputChannel") || channels.size() >= maximumChannelCount)
                continue;
            auto* channel = new InputChannel(forRunData);
            // Each channel is named before it joins the list, so it is compared with the existing
            // channels and those read earlier from the same text, but not with itself.
            channel->setChildName(
                Tools::generateUniqueName(listInputNames(), element.attribute(QStringLiteral("name"))));
            channel->parseDomElement(&element, forRunData);
            addChannel(channel);
        }
    }
}

QString InputChannelsModel::documentText(const QList<int>& rows) const
{
    // Export and saving share this writer, so an exported file can be imported again. Rows outside
    // the list are left out.
    return xmlDocument(QStringLiteral("inputChannels"), [this, &rows](QXmlStreamWriter& writer) {
        for (int row : rows) {
            if (row < 0 || row >= channels.size())
                continue;
            writer.writeStartElement(QStringLiteral("inputChannel"));
            channels.at(row)->writeSetupToXmlStream(writer);
            writer.writeEndElement();
        }
    });
}

QString InputChannelsModel::setupToString() const
{
    QList<int> rows;
    for (int row = 0; row < channels.size(); ++row)
        rows.append(row);
    return documentText(rows);
}

void InputChannelsModel::slot_saveToFile()
{
    writeFile(setupToString());
}

void InputChannelsModel::parseFrames(QList<channelFrame_t>* frames, QList<QList<double>>* times,
                                     QList<QList<double>>* values) const
{
    const qsizetype count = channels.size();
    times->resize(count);
    values->resize(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Frames are matched by the low 16 bits of the id, so an id of 65537 is looked up as 1.
        const quint16 id = quint16(channels.at(i)->recordId() & 0xFFFF);
        QList<double>& channelTimes = (*times)[i];
        QList<double>& channelValues = (*values)[i];
        channelTimes.clear();
        channelValues.clear();
        // Every channel walks all frames, so the work grows with channels times frames, and each
        // result keeps the frames' order. Entry n of the times belongs to entry n of the values; a
        // timestamp of 1500 becomes 1.5.
        for (const channelFrame_t& frame : std::as_const(*frames)) {
            if (frame.id == id) {
                channelTimes.append(frame.timestamp / 1000.0);
                channelValues.append(frame.value);
            }
        }
    }
}
