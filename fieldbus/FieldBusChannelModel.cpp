/*
 * Shows one group's channels as table rows, asking the subclass for the channels and the cell
 * contents. setGroup binds the model to a group, follows each channel's new samples and empties
 * the table when the group is destroyed. Additions and removals reach the group between Qt's begin
 * and end calls, which keep attached views in step, and action_remove then asks for a save.
 */
#include "FieldBusChannelModel.h"

#include "RunChannel.h"

#include <algorithm>

FieldBusChannelModel::FieldBusChannelModel(int columns, int firstValueColumn, int lastValueColumn,
                                           QObject* parent)
    : QAbstractTableModel(parent)
    , columns(columns)
    , firstValueColumn(firstValueColumn)
    , lastValueColumn(lastValueColumn)
{
}

// Unique, so connecting the same channel again does not repeat the table update for each sample.
void FieldBusChannelModel::connectChannel(RunChannel* channel)
{
    connect(channel, &RunChannel::signal_newData, this, &FieldBusChannelModel::slot_channelDataAndTimestampChanged,
            Qt::UniqueConnection);
}

void FieldBusChannelModel::setGroup(QObject* shown)
{
    beginResetModel();
    // Must run before the group is replaced, because channelCount and groupChannel answer for the
    // group that is set.
    for (int row = 0; row < channelCount(); ++row)
        disconnect(groupChannel(row), nullptr, this, nullptr);
    if (group)
        disconnect(group, &QObject::destroyed, this, nullptr);
    group = shown;
    if (group) {
        for (int row = 0; row < channelCount(); ++row)
            connectChannel(groupChannel(row));
        // QObject emits destroyed from its own destructor, when the subclass part of the group is
        // already gone, so the handler drops the pointer without asking the group for its
        // channels.
        connect(group, &QObject::destroyed, this, [this] {
            beginResetModel();
            group = nullptr;
            endResetModel();
        });
    }
    endResetModel();
}

int FieldBusChannelModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : channelCount();
}

int FieldBusChannelModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columns;
}

QVariant FieldBusChannelModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return QVariant();
    if (index.row() >= channelCount())
        return QVariant();
    return cell(index.row(), index.column());
}

QVariant FieldBusChannelModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return QString::number(section);
    return columnTitle(section);
}

void FieldBusChannelModel::slot_channelDataAndTimestampChanged()
{
    const QObject* channel = sender();
    // The row is searched for at each sample because removals move later channels up. A sender
    // outside the shown group changes nothing.
    for (int row = 0; row < channelCount(); ++row) {
        if (groupChannel(row) == channel) {
            emit dataChanged(index(row, firstValueColumn), index(row, lastValueColumn));
            return;
        }
    }
}

void FieldBusChannelModel::appendChannel(RunChannel* channel)
{
    if (!group)
        return;
    const int row = channelCount();
    beginInsertRows(QModelIndex(), row, row);
    const bool added = groupAddChannel(channel);
    endInsertRows();
    if (!added)
        return;
    connectChannel(channel);
    emit dataChanged(index(row, 0), index(row, columns - 1));
}

bool FieldBusChannelModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (!group || row < 0 || count < 1 || row + count - 1 >= channelCount())
        return false;
    // Later channels would be renumbered and their earlier samples filed
    // under other channels.
    if (removalRefused())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The next channel moves up into the freed row, so row 2 with count 2 takes the old rows 2 and
    // 3.
    for (int i = 0; i < count; ++i)
        groupRemoveChannel(row);
    endRemoveRows();
    return true;
}

bool FieldBusChannelModel::action_remove(const QList<int>& rows)
{
    if (!group || rows.isEmpty())
        return false;
    QList<int> sorted = rows;
    // Highest first, so a removal does not shift rows still to come: with 1 and 3, taking 1 first
    // would turn 3 into 2.
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    for (int row : sorted)
        removeRows(row, 1);
    emit signal_saveRequest();
    return true;
}

void FieldBusChannelModel::slot_doubleClicked(const QModelIndex& index)
{
    if (index.isValid())
        action_edit(index.row(), false);
}

ListTableActions::Actions FieldBusChannelModel::tableActions()
{
    ListTableActions::Actions actions = ListTableActions::editing(this);
    actions.canAdd = [this] { return shownGroup() != nullptr; };
    actions.removal = ListTableActions::Removal::selectionOnRow;
    return actions;
}
