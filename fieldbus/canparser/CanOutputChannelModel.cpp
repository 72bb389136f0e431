/*
 * Shows the signals of one message as table rows and carries out the adding, editing and removing
 * asked for there. The calls work on the message last given to setMessage(); with none the table
 * is empty and the actions do nothing. List changes go through the message's own methods, between
 * the begin and end calls that keep attached views in step. Accepted changes ask for a save, and
 * the preview is refreshed even after a cancel.
 */
#include "CanOutputChannelModel.h"

#include "Argument.h"
#include "CANMonitor.h"
#include "CanOutputChannel.h"
#include "CanOutputChannelDialog.h"
#include "CanOutputMessage.h"
#include "CanOutputsTableHelpers.h"
#include "TriggerThread.h"
#include "lib/DialogAnswerer.h"
#include "lib/Unit.h"

#include <QDialog>
#include <QTableView>

// The actions capture this and look at the current message only when they are called, so they can
// be built before any message is set.
CanOutputChannelModel::CanOutputChannelModel(QObject* parent)
    : QAbstractTableModel(parent)
    , tableKeysAndMenu(tableActions())
{
}

int CanOutputChannelModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no child rows.
    return parent.isValid() || !current ? 0 : int(current->channels.size());
}

int CanOutputChannelModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnTotal;
}

Qt::ItemFlags CanOutputChannelModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

QVariant CanOutputChannelModel::data(const QModelIndex& index, int role) const
{
    // The row is checked against the list as it is now, since an index may outlive the signal it
    // was made for.
    if (!current || !index.isValid() || index.row() >= current->channels.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    const CanOutputChannel* c = current->channels.at(index.row());
    switch (index.column()) {
    case 0:
        return c->outputUnit ? c->outputUnit->name : QString();
    case 1:
        return c->multiplier;
    case 2:
        return c->divider;
    case 3:
        return c->offset;
    case 4:
        return c->isSigned == Signedness_signed ? QStringLiteral("S") : QStringLiteral("U");
    case 5:
        return c->bitCount;
    case 6:
        return c->byteOffset;
    case 7:
        return c->bitOffset;
    case 8:
        return c->argument ? c->argument->getDescription() : QString();
    case 9:
        return c->comment;
    default:
        return QVariant();
    }
}

QVariant CanOutputChannelModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal)
        return QVariant();
    // The titles stand in the column order of the switch in data(); a column moved in one must be
    // moved in the other.
    static const char* const titles[columnTotal] = {"Unit", "Mul.", "Div.", "Offset", "Sign.",
                                                    "Bits", "Byte <<", "Bit <<", "Argument", "Comment"};
    if (section < 0 || section >= columnTotal)
        return QVariant();
    return tr(titles[section]);
}

void CanOutputChannelModel::setMessage(CanOutputMessage* message)
{
    // A full reset makes the views drop indexes and selections that belong to the former message's
    // rows.
    beginResetModel();
    current = message;
    endResetModel();
}

void CanOutputChannelModel::addChannel(CanOutputChannel* channel)
{
    if (!current)
        return;
    const int row = current->channelCount();
    // The new row's number is the count before the append: with 3 signals it is row 3. Views must
    // be told before the list grows.
    beginInsertRows(QModelIndex(), row, row);
    current->addChannel(channel);
    endInsertRows();
    emit dataChanged(index(row, 0), index(row, columnTotal - 1));
}

bool CanOutputChannelModel::removeRows(int row, int count, const QModelIndex& parent)
{
    // The whole range is checked before anything goes: with 4 signals, row 3 and count 2 reach 5
    // and are refused.
    if (!current || row < 0 || count < 1 || row + count > current->channelCount())
        return false;
    beginRemoveRows(parent, row, row + count - 1);
    // The same row is removed each time, because the signals behind it move up by one.
    for (int i = 0; i < count; ++i)
        current->removeChannel(row);
    endRemoveRows();
    return true;
}

void CanOutputChannelModel::action_new()
{
    if (!current)
        return;
    // Edited apart: a default signal put into the message at once would go on
    // the wire (over the message's initial bytes) at its next shot, before
    // the operator had set it up or even if the dialog is cancelled.
    CanOutputMessage* message = current;
    CanOutputChannel* added = nullptr;
    if (CanOutputsTableHelpers::runChannelDialog(message, -1, [this] { emit signal_updatePreview(); }, &added)
        && added) {
        // If the model shows another message by now, the signal still goes to the one it was made
        // for, without announcing a row that this table doesn't have.
        if (current == message) {
            addChannel(added);
            emit signal_selectLast();
        } else {
            message->addChannel(added);
        }
        emit signal_saveRequest();
    }
    emit signal_updatePreview();
}

// Returns true when the row exists, even if the dialog is cancelled; with checkOnly it answers
// that question without opening the dialog.
bool CanOutputChannelModel::action_edit(int row, bool checkOnly)
{
    if (!current || row < 0 || row >= current->channelCount())
        return false;
    if (checkOnly)
        return true;
    if (CanOutputsTableHelpers::runChannelDialog(current, row, [this] { emit signal_updatePreview(); })) {
        emit dataChanged(index(row, 0), index(row, columnTotal - 1));
        emit signal_saveRequest();
    }
    emit signal_updatePreview();
    return true;
}

bool CanOutputChannelModel::action_remove(QList<int> rows)
{
    if (!current || rows.isEmpty())
        return false;
    // Rows go from the highest down, so a removal doesn't shift those still to come: 1, 3, 3
    // becomes 3, 1. Duplicates are dropped because a second removal of row 3 would take the signal
    // that moved into its place.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : std::as_const(rows))
        removeRows(row, 1);
    emit signal_saveRequest();
    emit signal_updatePreview();
    return true;
}

void CanOutputChannelModel::slot_doubleClicked(const QModelIndex& index)
{
    if (index.isValid())
        action_edit(index.row(), false);
}

ListTableActions::Actions CanOutputChannelModel::tableActions()
{
    ListTableActions::Actions actions = ListTableActions::editing(this);
    actions.canAdd = [this] { return current != nullptr; };
    actions.removal = ListTableActions::Removal::selectionOnRow;
    actions.trailing = [](ListTableActions::Menu& menu, int, const QList<int>&) {
        menu.add(tr("Show CAN Monitor"), [] { CANMonitor::openModal(nullptr); },
                 QStringLiteral("utilities-system-monitor"));
    };
    return actions;
}

bool CanOutputChannelModel::eventFilter(QObject* watched, QEvent* event)
{
    // True keeps a handled event from reaching the table. The filter does nothing of its own until
    // the view is set.
    if (view && tableKeysAndMenu.handleViewEvent(view, event))
        return true;
    return QAbstractTableModel::eventFilter(watched, event);
}
