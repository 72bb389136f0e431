/*
 * Holds a list of UDS channels, live or from a recorded run, and presents it as a table with its
 * editing actions and XML storage. Channels enter through addChannels, whether typed, duplicated
 * or parsed, and leave through action_remove or clear. The mutex keeps the list still for the OBD
 * thread; it is not recursive, so a method that takes it must not be called with it held. Status
 * and header changes reach the table through a queued signal, while changed values raise a flag
 * that slot_updateValueDisplay turns into one redraw. User edits start a delayed save, which a
 * run-data model does not have.
 */
#include "UDSChannelModel.h"

#include "ChannelSetEdit.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "ListTableActions.h"
#include <QMenu>
#include "MySettings.h"
#include "NetworkFileBrowser.h"
#include "ObdThread.h"
#include "PathSaver.h"
#include "RunChannel.h"
#include "UDSChannel.h"
#include "UDSChannelDialog.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/UniqueNames.h"
#include "lib/Unit.h"

#include <QAbstractItemView>
#include <cmath>
#include <mutex>
#include <QBrush>
#include <QDebug>
#include <QDomDocument>
#include <QFile>
#include <QFont>
#include <QPointer>
#include <QSet>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <optional>

UDSChannelModel theUDSChannelModel;

namespace {

const QString kFileName = QStringLiteral("UDSChannels.xml");

} // namespace

// The channel signal is connected as queued, so a change reported from the OBD thread reaches the
// table in the model's own thread, and a change reported under the lock is handled after the
// caller has gone on.
UDSChannelModel::UDSChannelModel(QObject* parent, bool runData)
    : UserListModel(QStringLiteral("UDSChannels.xml"), QStringLiteral("UDS channel"), parent)
    , tableKeysAndMenu(tableActions())
    , forRunData(runData)
{
    // Channels of a recorded run must not overwrite the user's file, so their model gets no timer
    // and startSaveTimer does nothing there.
    if (!forRunData) {
        saveTimer = new QTimer(this);
        // Each start begins the delay anew, so a series of quick edits ends in one write after the
        // last of them.
        saveTimer->setSingleShot(true);
        saveTimer->setInterval(saveDelayMs);
        connect(saveTimer, &QTimer::timeout, this, &UDSChannelModel::slot_saveToFile);
    }
    connect(this, &UDSChannelModel::signal_channelChanged, this, &UDSChannelModel::slot_channelChanged,
            Qt::QueuedConnection);
}

UDSChannelModel::~UDSChannelModel()
{
    QMutexLocker locker(&mutex);
    qDeleteAll(channels);
    channels.clear();
}

// ---------------------------------------------------------------- table

int UDSChannelModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : int(channels.size());
}

int UDSChannelModel::columnCount(const QModelIndex& parent) const
{
    return ColumnCount;
}

QVariant UDSChannelModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.column() < 0 || index.row() >= channels.size())
        return QVariant();
    const UDSChannel* channel = channels.at(index.row());
    const UDSChannelSetup& uds = channel->udsSetup;
    if (role == Qt::BackgroundRole) {
        // The row colour follows the status number: none for -1, green for 0, yellow for 1 and 2,
        // red for the rest.
        switch (int(channel->status())) {
        case -1: return QVariant();
        case 0: return QBrush(QColor(175, 255, 175));
        case 1:
        case 2: return QBrush(QColor(255, 255, 175));
        default: return QBrush(QColor(255, 175, 175));
        }
    }
    if (role == Qt::ToolTipRole && index.column() == ColumnOverrides) {
        const QString refusal = channel->vehicleParameterRefusal();
        return refusal.isEmpty() ? QVariant() : QVariant(refusal);
    }
    // Rows in a priority group other than 0 are bold, which sets them apart from the disabled
    // ones.
    if (role == Qt::FontRole) {
        if (uds.priorityGroup == 0)
            return QVariant();
        QFont font;
        font.setWeight(QFont::Bold);
        return font;
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case ColumnPriority: {
        const int group = int(uds.priorityGroup);
        // The group is checked before it is used as an index, so a number without a name shows as
        // invalid instead of reading past the names.
        if (group < 0 || group >= thePriorityGroupDescriptor.names.size())
            return tr("invalid");
        return thePriorityGroupDescriptor.names.at(group);
    }
    case ColumnAutoHeader: return uds.automaticHeader;
    case ColumnHeader: return uds.header;
    case ColumnCommand: return uds.command;
    case ColumnName: return channel->getChildName();
    case ColumnSupportBit: return uds.supportBit < 0 ? QString() : QString::number(uds.supportBit);
    case ColumnEquation:
        // The input unit follows in brackets, as in "(A*256+B)/4[rpm]"; a channel without a unit
        // shows empty brackets.
        return uds.equation + QLatin1Char('[') + (uds.inputUnit ? uds.inputUnit->name : QString()) + QLatin1Char(']');
    case ColumnTimestamp: return channel->getTimestampString();
    case ColumnValue: return channel->getDataTranslatedWithUnit();
    case ColumnOverrides: {
        // A negative id means that no parameter is overridden. It has to be caught here, before
        // the id is used to look up the parameter's key.
        if (uds.vehicleParamId < 0)
            return QString();
        const QString refusal = channel->vehicleParameterRefusal();
        const QString key = theChannels.getVehicleParam(uds.vehicleParamId)->setup->key;
        return refusal.isEmpty() ? key : key + QLatin1Char(' ') + tr("(refused)");
    }
    case ColumnAvailability: return int(channel->status());
    default: return QVariant();
    }
}

QVariant UDSChannelModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString::number(section);
    switch (section) {
    case ColumnPriority: return tr("Priority");
    case ColumnAutoHeader: return tr("Auto\nheader");
    case ColumnHeader: return tr("Header");
    case ColumnCommand: return tr("Command");
    case ColumnName: return tr("Name");
    case ColumnSupportBit: return tr("SB");
    case ColumnEquation: return tr("Equation");
    case ColumnTimestamp: return tr("Last\ntimestamp");
    case ColumnValue: return tr("Last\nvalue");
    case ColumnOverrides: return tr("Overrides");
    case ColumnAvailability: return tr("Availability");
    default: return QVariant();
    }
}

Qt::ItemFlags UDSChannelModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return QAbstractTableModel::flags(index);
}

void UDSChannelModel::notifyRows(int first, int last, int firstColumn, int lastColumn, const QList<int>& roles)
{
    // Callers pass size - 1 as the last row, which is -1 for an empty list; such a range is
    // dropped here so that they need no check of their own.
    if (first > last || channels.isEmpty())
        return;
    emit dataChanged(index(first, firstColumn), index(last, lastColumn), roles);
}

void UDSChannelModel::startSaveTimer()
{
    if (saveTimer)
        saveTimer->start();
}

// ---------------------------------------------------------------- look-ups

RunChannel* UDSChannelModel::getChannelByKey(const QString& key) const
{
    // A linear search that gives the first match, or null when no channel has the key.
    for (UDSChannel* channel : channels) {
        if (channel->setup->key == key)
            return channel;
    }
    return nullptr;
}

QList<AbstractChannel*> UDSChannelModel::listChannelsForArgument(Quantity quantity) const
{
    return listForArgument(quantity);
}

QList<AbstractChannel*> UDSChannelModel::listForArgument(Quantity quantity) const
{
    QList<AbstractChannel*> list;
    for (UDSChannel* channel : channels) {
        // A quantity of -1 stands for no filter and lists the channels of all quantities.
        if (int(quantity) == -1 || channel->setup->quantity == quantity)
            list.append(channel);
    }
    return list;
}

QList<AbstractChannel*> UDSChannelModel::getListForChannels() const
{
    QList<AbstractChannel*> list;
    for (UDSChannel* channel : channels) {
        // Hidden channels are left out here, though the look-up by key and the list by quantity
        // still find them.
        if (!channel->setup->hide)
            list.append(channel);
    }
    return list;
}

QList<QString> UDSChannelModel::listInputNames() const
{
    QList<QString> names;
    for (const UDSChannel* channel : channels)
        names.append(channel->getChildName());
    return names;
}

// Matches the start of the command: "01" finds both 010C and 010D, and an empty prefix finds all
// channels.
QList<UDSChannel*> UDSChannelModel::listChannelsForCommand(const QByteArray& prefix) const
{
    QList<UDSChannel*> result;
    for (UDSChannel* channel : channels) {
        // Hex digits in either case: "010c" is the command 010C.
        if (channel->udsSetup.command.toUpper().startsWith(prefix.toUpper()))
            result.append(channel);
    }
    return result;
}

// ---------------------------------------------------------------- changes

void UDSChannelModel::addChannels(const QList<UDSChannel*>& newChannels, bool fromRunFile)
{
    if (newChannels.isEmpty())
        return;
    // Taken here for the whole insertion, so callers must not hold it. The ids are compared under
    // the same lock, so the list cannot change between the choice of an id and the append.
    QMutexLocker locker(&mutex);
    const int n = int(channels.size());
    const int k = int(newChannels.size());
    if (!fromRunFile) {
        // Run files key the samples by the low 16 bits of the id: two live
        // channels sharing them would have their samples mixed in every run.
        QSet<quint16> taken;
        for (const UDSChannel* channel : std::as_const(channels))
            taken.insert(channel->logId());
        for (UDSChannel* channel : newChannels) {
            quint16 id = channel->logId();
            // Tries the following ids until one is free: with 7 and 8 in use, a new channel with
            // id 7 gets 9. The 16-bit counter goes from 65535 on to 0.
            while (taken.contains(id))
                ++id;
            if (id != channel->logId())
                channel->setLogId(id);
            // Recorded at once, so that two new channels of the same call cannot end up with one
            // id either.
            taken.insert(id);
        }
    }
    // The first and last new row, both inclusive: two channels added to a list of three become
    // rows 3 and 4.
    beginInsertRows(QModelIndex(), n, n + k - 1);
    for (UDSChannel* channel : newChannels) {
        channels.append(channel);
        // Channels of a run file are for display and are never polled, so they stay out of the OBD
        // thread's iterator.
        if (!fromRunFile)
            channel->updateRegistrationInIterator();
    }
    endInsertRows();
    notifyRows(n, n + k - 1, 0, ColumnCount - 1);
}

void UDSChannelModel::clear()
{
    QMutexLocker locker(&mutex);
    beginResetModel();
    for (UDSChannel* channel : std::as_const(channels)) {
        // The channel leaves the iterator before it is deleted, while the lock is held; otherwise
        // the OBD thread could still reach a freed channel.
        if (!forRunData && theObdThread)
            theObdThread->channelIterator.moveChannel(channel, -1);
        delete channel;
    }
    channels.clear();
    endResetModel();
}

void UDSChannelModel::channelStatusChanged(UDSChannel* channel)
{
    emit signal_channelChanged(channel, false);
}

void UDSChannelModel::channelHeaderChanged(UDSChannel* channel)
{
    emit signal_channelChanged(channel, true);
}

void UDSChannelModel::slot_channelChanged(UDSChannel* channel, bool headerOnly)
{
    // The signal arrives later than it was sent, and the channel may have been deleted since. The
    // pointer is therefore only compared with the list and not followed; an unknown one is
    // ignored.
    const int row = int(channels.indexOf(channel));
    if (row < 0)
        return;
    // A new header touches a single cell, while a new status changes the colour of the whole row.
    if (headerOnly)
        emit dataChanged(index(row, ColumnAutoHeader), index(row, ColumnAutoHeader), {Qt::DisplayRole});
    else
        emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

// Puts all channels back to the state before any reply: value unknown, not available, not
// supported and without an automatic header. The lock ends with the inner block, so the views are
// told after its release and may read the list again.
void UDSChannelModel::slot_resetChannelStatusAndValues()
{
    {
        QMutexLocker locker(&mutex);
        const qint64 now = RunChannel::wallClock();
        for (UDSChannel* channel : std::as_const(channels)) {
            channel->setUnknown(now);
            channel->available = false;
            channel->slot_setStatus(NotSupported);
            // The variant for callers that hold the lock; slot_setHeader would take it again and
            // wait for ever.
            channel->setHeaderLocked(QByteArray());
        }
    }
    notifyRows(0, int(channels.size()) - 1, 0, ColumnCount - 1);
}

// Makes the channels unknown that have had no sample later than `since`. It does not wait for the
// lock: false means that nothing was looked at and the caller has to try again.
bool UDSChannelModel::setUnknownWhereSilent(qint64 since, qint64 time)
{
    if (!mutex.tryLock())
        return false;
    // Takes over the lock that tryLock has already acquired, so that it is released on return
    // without being taken a second time.
    std::unique_lock<QMutex> locker(mutex, std::adopt_lock);
    for (UDSChannel* channel : std::as_const(channels)) {
        double value = 0.0;
        qint64 stamp = 0;
        channel->getTimestampedData(value, stamp);
        // With `since` at 1000, a channel last stamped 1000 becomes unknown and one stamped 1001
        // keeps its value. Channels whose last sample is already NaN are skipped, so repeated
        // calls do not add further unknown samples.
        if (stamp <= since && !std::isnan(channel->getLastSample())) {
            channel->setUnknown(time);
            // The table is not told from here; the flag leaves the redraw to
            // slot_updateValueDisplay.
            valuesChanged = true;
        }
    }
    return true;
}

void UDSChannelModel::slot_updateValueDisplay()
{
    // Reads and clears the flag in one step. A change that comes in during the redraw sets it
    // again and is shown by the next call, and without changes there is no redraw.
    if (!valuesChanged.exchange(false))
        return;
    notifyRows(0, int(channels.size()) - 1, ColumnTimestamp, ColumnValue, {Qt::DisplayRole});
}

// ---------------------------------------------------------------- file

QString UDSChannelModel::documentText(const QList<int>& rows) const
{
    QDomDocument document;
    QDomElement root = document.createElement(QStringLiteral("UDSChannels"));
    document.appendChild(root);
    for (int row : rows) {
        // Rows come from a selection and may no longer exist; those outside the list are left out
        // of the document.
        if (row < 0 || row >= channels.size())
            continue;
        QDomElement element = document.createElement(QStringLiteral("UDSChannel"));
        channels.at(row)->writeSetupToDomElement(&element);
        root.appendChild(element);
    }
    return document.toString(1);
}

QString UDSChannelModel::setupToString() const
{
    // The list and the stored definitions change only in the GUI thread, so
    // there it is read as it stands: the GUI thread may hold the lock itself
    // (a save timer or a run stop served inside a section that holds it) and
    // would wait for itself. Another thread takes the lock, which the GUI
    // thread holds only for short changes, so the list stays still while
    // the document is built.
    std::optional<QMutexLocker<QMutex>> locker;
    // The locker stays empty in the model's own thread. When it is filled, it holds the lock until
    // the text is complete.
    if (QThread::currentThread() != thread())
        locker.emplace(const_cast<QMutex*>(&mutex));
    QList<int> rows;
    for (int row = 0; row < channels.size(); ++row)
        rows.append(row);
    return documentText(rows);
}

void UDSChannelModel::loadFromString(const QString& text, bool fromRunFile)
{
    QDomDocument document;
    // Text that is not well-formed XML changes nothing; the channels already in the list stay.
    if (!document.setContent(text))
        return;
    QList<UDSChannel*> loaded;
    QList<QDomElement> elements;
    const QDomNodeList roots = document.childNodes();
    for (int r = 0; r < roots.size(); ++r) {
        const QDomNode root = roots.at(r);
        if (root.nodeName() != QLatin1String("UDSChannels"))
            continue;
        // Elements with another tag are passed over, as are comments and text, for which toElement
        // gives a null element.
        for (QDomNode node = root.firstChild(); !node.isNull(); node = node.nextSibling()) {
            const QDomElement element = node.toElement();
            if (!element.isNull() && element.tagName() == QLatin1String("UDSChannel"))
                elements.append(element);
        }
    }
    // Unique against the list and against the channels before them in the
    // same file: two channels under one key would be one for every look-up.
    // A name is kept by its first channel; a later one of the same name gets
    // a name that no channel of the list or of the file has, so that a name
    // that was unique ("RPM 1" after two "RPM") never moves to another
    // channel (what was bound to it would show another value).
    const QList<QString> inList = listInputNames();
    QList<QString> taken = inList;
    for (const QDomElement& element : std::as_const(elements))
        taken.append(element.attribute(QStringLiteral("name")));
    // Built from the names of the list and of the whole file before any is given out. With "RPM"
    // in the list and "RPM" and "RPM 1" in the file, the file's "RPM" gets a name other than "RPM
    // 1", which the last channel keeps.
    UniqueNames names(taken);
    const QSet<QString> listed(inList.begin(), inList.end());
    QSet<QString> kept;
    QStringList renamed;
    for (const QDomElement& element : std::as_const(elements)) {
        auto* channel = new UDSChannel;
        const QString name = element.attribute(QStringLiteral("name"));
        QString unique = name;
        // A name is taken if the list had it before the load or an earlier element of this text
        // has kept it.
        if (listed.contains(name) || kept.contains(name))
            unique = names.take(name);
        else
            kept.insert(name);
        if (unique != name)
            renamed.append(tr("%1 is now %2").arg(name, unique));
        channel->setChildName(unique);
        channel->parseDomElement(&element, fromRunFile);
        loaded.append(channel);
    }
    // Added in one call after all elements are parsed, so the lock is not held during parsing and
    // the views see a single insertion.
    addChannels(loaded, fromRunFile);
    // For a run file the user is not told of the new names.
    if (!renamed.isEmpty() && !fromRunFile)
        Tools::showInfo(tr("Channel names must be unique; these UDS channels were renamed:\n%1")
                            .arg(renamed.join(QLatin1Char('\n'))));
}

void UDSChannelModel::loadFromFile()
{
    QString text;
    if (readFile(&text))
        loadFromString(text, false);
}

UserListModel::FileTexts UDSChannelModel::fileTexts() const
{
    return {tr("The channel file %1 could not be read (%2). It was kept as %3; no channels were loaded."),
            tr("The channel file %1 could not be read (%2). No channels were loaded; changes will not be saved "
               "until the file is repaired or removed.")};
}

void UDSChannelModel::slot_saveToFile()
{
    // The check also covers a direct call, which does not pass through the timer.
    if (!forRunData)
        writeFile(setupToString());
}

void UDSChannelModel::action_import()
{
    // The list must not change while a run is being recorded. The same check opens the other
    // actions that add, edit or remove channels.
    if (ChannelSetEdit::refusedDuringRun())
        return;
    const ChannelSetEdit editing(tr("the import of UDS channels"));
    for (const QString& text : importTexts(tr("Import channels configuration file")))
        loadFromString(text, false);
}

void UDSChannelModel::action_export(const QList<int>& rows)
{
    // Writes the selected rows in the same format as the stored list, so that an exported file can
    // be imported again.
    exportText(Path::saveXml, tr("Export channels setup"), kFileName, documentText(rows));
}

void UDSChannelModel::editRow(int row)
{
    action_edit(row, false);
}

void UDSChannelModel::slot_action_importServer()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    const ChannelSetEdit editing(tr("the import of UDS channels"));
    const QString folder = QStringLiteral("udsinputs");
    NetworkFileBrowser browser(NetworkFileBrowser::listAddress(folder), NetworkFileBrowser::fileAddress(folder),
                               QStringLiteral("xml"), nullptr);
    // The content is empty when no file was fetched, and the list then stays as it is.
    if (!browser.fileContent.isEmpty())
        loadFromString(browser.fileContent, false);
}

// ---------------------------------------------------------------- actions

void UDSChannelModel::action_new()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    const ChannelSetEdit editing(tr("the UDS channel dialog"));
    // The new channel stays outside the list until the dialog is accepted, so the OBD thread
    // cannot poll it half edited and a cancelled one can simply be deleted.
    auto* channel = new UDSChannel;
    bool accepted = false;
    {
        // The block ends the dialog before the channel is added or deleted: the dialog's
        // destructor still uses the channel's setup.
        UDSChannelDialog dialog(nullptr, channel);
        dialog.existingNames = listInputNames();
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    if (accepted) {
        addChannels({channel}, false);
        startSaveTimer();
    } else {
        delete channel;
    }
}

// With `checkOnly` it just tells whether the row can be edited, and opens nothing. Otherwise true
// means that the request was dealt with, including when it was refused or cancelled.
bool UDSChannelModel::action_edit(int row, bool checkOnly)
{
    if (row < 0 || row >= channels.size())
        return false;
    if (checkOnly)
        return true;
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    const ChannelSetEdit editing(tr("the UDS channel dialog"));
    // The editor works on a copy and the lock is taken only to put the
    // accepted copy in place. Held for as long as the editor is open, it
    // would stop the polling and the supported-PID discovery, and every
    // reader of the list in the GUI thread (a save, the run stop) would wait
    // for it inside the editor's own event loop: for ever.
    const QPointer<UDSChannel> channel = channels.at(row);
    UDSChannel edited;
    edited.set(channel);
    QList<QString> names = listInputNames();
    // The channel's own name is no conflict; left in the list, it would make the dialog refuse an
    // edit that keeps the name.
    names.removeOne(channel->getChildName());
    bool accepted = false;
    {
        UDSChannelDialog dialog(nullptr, &edited);
        dialog.existingNames = names;
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    if (!accepted)
        return true;
    // The list may have changed while the editor was open (a reset, a
    // channel generated elsewhere): the channel is found again, if it is
    // still there.
    bool renamed = false;
    {
        QMutexLocker locker(&mutex);
        // The row is looked up anew as well, since the channel may have moved; the notification at
        // the end needs its present row.
        row = channel ? int(channels.indexOf(channel.data())) : -1;
        if (row < 0)
            return true;
        // Compared before set() overwrites the old key, after which the two would no longer
        // differ.
        renamed = channel->setup->key != edited.setup->key;
        channel->set(&edited);
        // Follows set(), because the accepted copy may carry another priority group, and the
        // iterator has to match it.
        channel->updateRegistrationInIterator();
    }
    // Announced after the lock: the display and key listeners of the channel
    // may read the list again.
    if (renamed)
        emit channel->setup->signal_keyChanged();
    emit channel->setup->signal_setupChanged();
    notifyRows(row, row, 0, ColumnCount - 1);
    startSaveTimer();
    return true;
}

// Copies are appended at the end of the list, in the order of `rows`, and not next to their
// sources.
bool UDSChannelModel::action_duplicate(const QList<int>& rows)
{
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    for (int row : rows) {
        if (row < 0 || row >= channels.size())
            continue;
        UDSChannel* source = channels.at(row);
        auto* copy = new UDSChannel;
        copy->set(source);
        // Renamed after set(), which copies the user's settings. The names are read again for each
        // copy, so that a copy added in the previous round counts as taken.
        copy->setChildName(Tools::generateUniqueName(listInputNames(), source->getChildName()));
        addChannels({copy}, false);
    }
    startSaveTimer();
    return true;
}

void UDSChannelModel::action_remove(const QList<int>& rows)
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    if (rows.isEmpty())
        return;
    QList<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    // Goes from the highest row down, so that a removal does not shift the rows still to come: for
    // rows 1 and 3, row 3 goes first and row 1 is still the same channel.
    for (auto it = sorted.crbegin(); it != sorted.crend(); ++it) {
        const int row = *it;
        if (row < 0 || row >= channels.size())
            continue;
        UDSChannel* channel = channels.at(row);
        // confirmChannelRemoval answers true when the user refused.
        if (channel->confirmChannelRemoval())
            continue;
        // Taken after the user has answered, and anew for each channel, so that an open question
        // does not hold up the OBD thread.
        QMutexLocker locker(&mutex);
        beginRemoveRows(QModelIndex(), row, row);
        // As in clear(), the channel leaves the iterator and the list before it is deleted.
        if (theObdThread)
            theObdThread->channelIterator.moveChannel(channel, -1);
        channels.removeAt(row);
        delete channel;
        endRemoveRows();
    }
    startSaveTimer();
}

bool UDSChannelModel::action_moveUp(int row, bool checkOnly)
{
    // Row 0 has nothing above it to change places with. The answer to `checkOnly` depends on the
    // same test as the move itself.
    if (row < 1 || row >= channels.size())
        return false;
    if (checkOnly)
        return true;
    QMutexLocker locker(&mutex);
    channels.swapItemsAt(row - 1, row);
    // Reported as changed contents of two rows and not as a move, so indexes held by a view keep
    // their row numbers.
    notifyRows(row - 1, row, 0, ColumnCount - 1);
    startSaveTimer();
    return true;
}

bool UDSChannelModel::action_moveDown(int row, bool checkOnly)
{
    // The last row cannot go down. In an empty list size - 1 is -1, so any row is refused.
    if (row < 0 || row >= channels.size() - 1)
        return false;
    if (checkOnly)
        return true;
    QMutexLocker locker(&mutex);
    channels.swapItemsAt(row, row + 1);
    notifyRows(row, row + 1, 0, ColumnCount - 1);
    startSaveTimer();
    return true;
}

// The group in the setup and the registration in the iterator change together under one lock, so
// the OBD thread does not see one without the other.
void UDSChannelModel::action_setPriority(const QList<int>& rows, PriorityGroup group)
{
    {
        QMutexLocker locker(&mutex);
        for (auto it = rows.crbegin(); it != rows.crend(); ++it) {
            if (*it < 0 || *it >= channels.size())
                continue;
            UDSChannel* channel = channels.at(*it);
            channel->udsSetup.priorityGroup = group;
            channel->updateRegistrationInIterator();
        }
    }
    // Sent after the lock is released, because views answer by reading the model.
    notifyRows(0, int(channels.size()) - 1, 0, 0);
    startSaveTimer();
}

void UDSChannelModel::action_disableAll()
{
    {
        QMutexLocker locker(&mutex);
        for (UDSChannel* channel : std::as_const(channels)) {
            // Group 0 takes a channel out of use but keeps its other settings; the former group is
            // not remembered.
            channel->udsSetup.priorityGroup = PriorityGroup_0;
            channel->updateRegistrationInIterator();
        }
    }
    notifyRows(0, int(channels.size()) - 1, 0, 0);
    startSaveTimer();
}

void UDSChannelModel::slot_doubleClicked(const QModelIndex& index)
{
    const int row = ListTableActions::modelRow(index);
    if (row < 0 || row >= channels.size())
        return;
    // Outside the priority column a double click opens the editor, which must happen before the
    // lock below is taken.
    if (index.column() != ColumnPriority) {
        action_edit(row, false);
        return;
    }
    {
        QMutexLocker locker(&mutex);
        UDSChannel* channel = channels.at(row);
        // Switches between off and the first group: a channel in group 2 goes to 0, and the next
        // double click puts it in group 1, not back in 2.
        channel->udsSetup.priorityGroup = channel->udsSetup.priorityGroup == 0 ? PriorityGroup_1 : PriorityGroup_0;
        channel->updateRegistrationInIterator();
    }
    notifyRows(row, row, 0, 0);
    startSaveTimer();
}

// ---------------------------------------------------------------- keys and menu

ListTableActions::Actions UDSChannelModel::tableActions()
{
    // Called while the constructor is still initialising members, so it reads no channel. The
    // functions stored here capture `this` and look at the model when the menu is opened.
    ListTableActions::Actions actions = ListTableActions::editingAndOrdering(this);
    actions.leading = [this](ListTableActions::Menu& menu, int, const QList<int>& rows) {
        if (rows.isEmpty())
            return;
        QMenu* priorityMenu = menu.addSubMenu(tr("Priority"));
        for (int group = 0; group < thePriorityGroupDescriptor.names.size(); ++group) {
            // The rows and the group are captured by value, because the entry runs after this loop
            // and the caller's selection list may be gone.
            menu.add(priorityMenu, thePriorityGroupDescriptor.names.at(group),
                     [this, rows, group] { action_setPriority(rows, PriorityGroup(group)); });
        }
        menu.addSeparator();
    };
    actions.trailing = [this](ListTableActions::Menu& menu, int, const QList<int>& rows) {
        menu.addSeparator();
        menu.add(tr("Import file"), [this] { action_import(); });
        menu.add(tr("Import from server"), [this] { slot_action_importServer(); });
        menu.add(tr("Disable all"), [this] { action_disableAll(); });
        // Export needs a selection; the other entries here act on the whole list and are offered
        // even when it is empty.
        if (!rows.isEmpty())
            menu.add(tr("Export"), [this, rows] { action_export(rows); });
    };
    return actions;
}

bool UDSChannelModel::eventFilter(QObject* watched, QEvent* event)
{
    auto* view = qobject_cast<QAbstractItemView*>(watched);
    // False lets the event go on to its receiver, as it does for objects that are not item views.
    return view && tableKeysAndMenu.handleViewEvent(view, event);
}

// ---------------------------------------------------------------- recorded data

void UDSChannelModel::parseFrames(QList<channelFrame_t>* frames, QList<QList<double>>* times,
                                  QList<QList<double>>* values) const
{
    QList<quint16> ids;
    for (const UDSChannel* channel : channels)
        ids.append(channel->logId());
    parseFrames(ids, frames->constData(), frames->size(), times, values);
}

// Sorts the mixed frames of a run into one time list and one value list per row, in frame order.
// It needs just the ids and no channel, so it works without the model's lock.
void UDSChannelModel::parseFrames(const QList<quint16>& rowIds, const channelFrame_t* frames, qsizetype frameCount,
                                  QList<QList<double>>* times, QList<QList<double>>* values)
{
    const qsizetype n = rowIds.size();
    times->resize(n);
    values->resize(n);
    // The outputs are resized before this return, so old contents do not survive a call without
    // rows.
    if (n == 0)
        return;
    // Distinct ids within a run; the first row wins should a file repeat one.
    std::vector<qint32> rowOfId(65536, -1);
    // Goes backwards so that the first row writes last and wins: for the ids 5, 9, 5 the entry of
    // 5 is set to 2 and then to 0. The table has an entry for each 16-bit id, so no range check is
    // needed.
    for (qsizetype row = n - 1; row >= 0; --row)
        rowOfId[rowIds.at(row)] = qint32(row);
    // Counted first, then sized once per row: sizing every row to the whole
    // frame count would hold rows x frames doubles until the end.
    std::vector<qsizetype> counts(size_t(n), 0);
    for (qsizetype i = 0; i < frameCount; ++i) {
        const qint32 row = rowOfId[frames[i].id];
        if (row >= 0)
            ++counts[size_t(row)];
    }
    // One write position per row, which moves on with each frame stored. The lists must not be
    // resized after data() is taken, or the positions would point to freed memory.
    std::vector<double*> timeOut(size_t(n), nullptr);
    std::vector<double*> valueOut(size_t(n), nullptr);
    for (qsizetype row = 0; row < n; ++row) {
        QList<double>& t = (*times)[row];
        QList<double>& v = (*values)[row];
        t.resize(counts[size_t(row)]);
        v.resize(counts[size_t(row)]);
        timeOut[size_t(row)] = t.data();
        valueOut[size_t(row)] = v.data();
    }
    // Has to skip the same frames as the counting pass; that is what keeps each position within
    // its list. Times are divided by 1000, so a timestamp of 2500 becomes 2.5.
    for (qsizetype i = 0; i < frameCount; ++i) {
        const qint32 row = rowOfId[frames[i].id];
        if (row < 0)
            continue;
        *timeOut[size_t(row)]++ = frames[i].timestamp / 1000.0;
        *valueOut[size_t(row)]++ = frames[i].value;
    }
}
