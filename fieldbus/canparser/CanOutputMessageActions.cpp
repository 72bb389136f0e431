// The CAN outputs page's operations on the message list: new, edit, the
// CANopen tool's ready-made messages, the library import, and the menu and
// keys of the message table.
#include "CanOutputMessageModel.h"

#include "CANMonitor.h"
#include "CanOutputMessage.h"
#include "CanOutputsTableHelpers.h"
#include "NetworkFileBrowser.h"
#include "ShortcutParents.h"
#include "lib/Tools.h"

#include <QTableView>
#include <QTimer>

Qt::ItemFlags CanOutputMessageModel::flags(const QModelIndex& index) const
{
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
}

// The message enters the list before its dialog opens, so the dialog works on a live entry, and a
// cancel takes it out again. Both paths find it as the last row, so it must still be last when the
// dialog closes.
void CanOutputMessageModel::addAndEdit(CanOutputMessage* message)
{
    addOutput(message);
    emit signal_selectLast();
    const bool accepted = CanOutputsTableHelpers::runMessageDialog(message, ShortcutParents::mainWindow(),
                                                                   [this] { emit signal_updatePreview(); });
    if (accepted) {
        const int row = int(messages.size()) - 1;
        emit dataChanged(index(row, 0), index(row, columnTotal - 1));
        // Starting a running timer begins its interval anew, so edits in quick succession push the
        // timeout back.
        saveTimer->start();
    } else {
        removeRows(int(messages.size()) - 1, 1);
    }
    emit signal_updatePreview();
}

void CanOutputMessageModel::action_new()
{
    addAndEdit(new CanOutputMessage());
}

// True means that the row exists, not that the edit was accepted; checkOnly stops before the
// dialog.
bool CanOutputMessageModel::action_edit(int row, bool checkOnly)
{
    if (row < 0 || row >= messages.size())
        return false;
    if (checkOnly)
        return true;
    if (CanOutputsTableHelpers::runMessageDialog(messages.at(row), ShortcutParents::mainWindow(),
                                                 [this] { emit signal_updatePreview(); })) {
        emit dataChanged(index(row, 0), index(row, columnTotal - 1));
        saveTimer->start();
    }
    emit signal_updatePreview();
    return true;
}

void CanOutputMessageModel::editRow(int row)
{
    action_edit(row, false);
}

// The caller gives the message away: it either joins the list or is deleted here as a duplicate,
// so the pointer must not be used after the call.
void CanOutputMessageModel::addCANOutputMessage(CanOutputMessage* message)
{
    for (int row = 0; row < messages.size(); ++row) {
        const CanOutputMessage* other = messages.at(row);
        // Similar means the same identifier, initial data and bus; signals, byte order and comment
        // don't count. Two messages with identifier 0x601 on one bus but different initial data
        // are both kept.
        if (other->canId == message->canId && other->initialData == message->initialData
            && other->channelId == message->channelId) {
            Tools::showInfo(tr("A similar message already exists. It will be opened for editing."));
            message->neutralizeTrigger();
            delete message;
            // The first matching row is opened, and the list itself stays unchanged.
            action_edit(row, false);
            return;
        }
    }
    addAndEdit(message);
}

void CanOutputMessageModel::action_importServer()
{
    const QString folder = QStringLiteral("canoutputs");
    NetworkFileBrowser browser(NetworkFileBrowser::listAddress(folder), NetworkFileBrowser::fileAddress(folder),
                               QStringLiteral("xml"), nullptr);
    // The content is read right after construction, so the browser has to finish the choice within
    // its constructor. Empty content means that there is nothing to load, and the list is left
    // alone.
    if (!browser.fileContent.isEmpty())
        loadFromString(browser.fileContent);
}

ListTableActions::Actions CanOutputMessageModel::tableActions()
{
    ListTableActions::Actions actions = ListTableActions::editing(this);
    actions.removal = ListTableActions::Removal::selectionOnRow;
    actions.trailing = [this](ListTableActions::Menu& menu, int, const QList<int>& rows) {
        menu.add(tr("Show CAN Monitor"), [] { CANMonitor::openModal(nullptr); },
                 QStringLiteral("utilities-system-monitor"));
        menu.addSeparator();
        menu.add(tr("Import file"), [this] { action_import(); });
        menu.add(tr("Import from server"), [this] { action_importServer(); });
        // The export entries appear only with a selection. They capture the rows by value, because
        // an entry may be run after this function has returned and its reference parameter is
        // gone.
        if (!rows.isEmpty()) {
            menu.add(tr("Export"), [this, rows] { action_export(rows); });
            menu.add(tr("Export DBC"), [this, rows] { action_exportDBC(rows); });
        }
    };
    return actions;
}

bool CanOutputMessageModel::eventFilter(QObject* watched, QEvent* event)
{
    // A handled event ends here; anything else, or any event before the view is set, goes to the
    // base class.
    if (view && tableKeysAndMenu.handleViewEvent(view, event))
        return true;
    return QAbstractTableModel::eventFilter(watched, event);
}
