// The CAN inputs page's operations on the model: editing, creating,
// duplicating, removing, exporting and moving rows, and the keys, menu and
// double click of its table.
#include "CanInputsModel.h"

#include "CANMonitor.h"
#include "CanInput.h"
#include "CanInputDialog.h"
#include "ChannelSetEdit.h"
#include "HwInfo.h"
#include "NetworkFileBrowser.h"
#include "PathSaver.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QDialog>
#include <QTimer>

#include <algorithm>
#include <memory>

// Keeps the order of the given rows and skips those outside the list, so rows that have gone stale
// do no harm.
QString CanInputsModel::setupToString(const QList<int>& rows) const
{
    QList<CanInput*> list;
    list.reserve(rows.size());
    for (int row : rows) {
        if (row >= 0 && row < inputs.size())
            list.append(inputs.at(row));
    }
    return setupDocument(list);
}

// Picks the inputs that got a value since the run started, in list order.
QString CanInputsModel::recordedSetupToString() const
{
    const qint64 since = runStartMs.load();
    QList<int> rows;
    for (int row = 0; row < inputs.size(); ++row) {
        // The second test matters when the start time is 0: an input that had no frame has time 0
        // too and would pass the first test.
        if (inputs.at(row)->lastFrameTime() >= since && inputs.at(row)->lastFrameTime() > 0)
            rows.append(row);
    }
    return setupToString(rows);
}

// The result tells whether the row can be edited, not whether anything changed: it is also true
// after Cancel or when a run forbids the edit.
bool CanInputsModel::action_editInput(int row, bool checkOnly)
{
    if (row < 0 || row >= inputs.size())
        return false;
    // Comes before the run check, so merely asking about a row neither opens a dialog nor meets
    // the refusal.
    if (checkOnly)
        return true;
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    CanInput* input = inputs.at(row);
    CanInputDialog dialog(nullptr, input);
    QStringList names = listInputNames();
    // The input's own name must not count as taken, or Ok with an unchanged name would clash with
    // itself. This relies on the names being listed in row order.
    names.removeAt(row);
    dialog.existingNames = names;
    // Nothing is needed here for Cancel, as the dialog's reject restores the input and rebuilds
    // the map itself.
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted) {
        emit dataChanged(index(row, 0), index(row, columnTotal - 1));
        rebuildParsingMap();
        markChanged();
    }
    return true;
}

// Owns the new input until the operator accepts it; on each early return it is deleted with the
// pointer. The dialog is a local and goes before the parameter, so its destructor still finds the
// input.
void CanInputsModel::addIfAccepted(std::unique_ptr<CanInput> input)
{
    if (ChannelSetEdit::refusedDuringRun() || !roomFor(1, input->setup->labels.size()))
        return;
    CanInputDialog dialog(nullptr, input.get());
    dialog.existingNames = listInputNames();
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return;
    // The list takes over ownership here. The input must stay alive in it, because the dialog is
    // destroyed only at the end of this method and uses the input's setup once more.
    addInput(input.release());
    rebuildParsingMap();
    markChanged();
}

void CanInputsModel::action_newInput()
{
    addIfAccepted(std::make_unique<CanInput>());
}

// Takes ownership of the generated input at once, so it is deleted if a run, a full list or the
// operator refuses it; the caller must not use the pointer afterwards.
void CanInputsModel::addInputFromGenerator(CanInput* generated, const QString& name)
{
    std::unique_ptr<CanInput> input(generated);
    input->setChildName(Tools::generateUniqueName(listInputNames(), name));
    addIfAccepted(std::move(input));
}

// Room is checked for the copies together, so either the whole selection is duplicated or none of
// it. A row given twice is copied twice.
void CanInputsModel::action_duplicate(const QList<int>& rows)
{
    QList<CanInput*> copied;
    for (int row : rows) {
        if (row >= 0 && row < inputs.size())
            copied.append(inputs.at(row));
    }
    if (ChannelSetEdit::refusedDuringRun() || !roomFor(copied.size(), labelCount(copied)))
        return;
    if (copied.isEmpty())
        return;
    for (CanInput* source : std::as_const(copied)) {
        auto* copy = new CanInput(source);
        // The names are listed anew for each copy, so that copies added earlier in this loop count
        // as taken.
        copy->setChildName(Tools::generateUniqueName(listInputNames(), source->getChildName()));
        addInput(copy);
    }
    rebuildParsingMap();
    markChanged();
}

void CanInputsModel::action_removeInputs(QList<int> rows)
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    // Removing from the highest row down leaves the lower row numbers valid, and dropping
    // duplicates keeps a row from being removed twice. Rows 2, 5, 2 become 5, 2; a second 2 would
    // hit the input that had been in row 3.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (int row : std::as_const(rows)) {
        if (row < 0 || row >= inputs.size())
            continue;
        // A true result means the channel stays; the loop then goes on with the other rows.
        if (inputs.at(row)->confirmChannelRemoval())
            continue;
        removeRows(row, 1);
        markChanged();
    }
}

void CanInputsModel::action_export(const QList<int>& rows)
{
    exportText(Path::saveXml, tr("Export CAN inputs setup"), QStringLiteral("canInputs.xml"), setupToString(rows));
}

// Row 0 has nothing above it, so the answer is false there. With checkOnly the list is left alone
// and only the answer counts.
bool CanInputsModel::action_moveUp(int row, bool checkOnly)
{
    if (row < 1 || row >= inputs.size())
        return false;
    if (checkOnly)
        return true;
    inputs.swapItemsAt(row, row - 1);
    // The two rows are reported as changed in content, not as moved, so a selection does not
    // follow the input by itself; slot_keyEvent selects the new row for that reason.
    emit dataChanged(index(row - 1, 0), index(row, columnTotal - 1));
    rebuildParsingMap();
    markChanged();
    return true;
}

// Mirror of action_moveUp; the last row is the one that cannot move. With 5 inputs, rows 0 to 3
// can.
bool CanInputsModel::action_moveDown(int row, bool checkOnly)
{
    if (row < 0 || row >= inputs.size() - 1)
        return false;
    if (checkOnly)
        return true;
    inputs.swapItemsAt(row, row + 1);
    emit dataChanged(index(row, 0), index(row + 1, columnTotal - 1));
    rebuildParsingMap();
    markChanged();
    return true;
}

void CanInputsModel::action_importServer()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    // Held from before the browser opens until the inputs are loaded, so no run can start in
    // between.
    const ChannelSetEdit editing(tr("the import of CAN inputs"));
    const QString folder = QStringLiteral("caninputs");
    NetworkFileBrowser browser(NetworkFileBrowser::listAddress(folder), NetworkFileBrowser::fileAddress(folder),
                               QStringLiteral("xml"), nullptr);
    // The content is read right after construction, so the browser must have finished its choice
    // by then. Empty content leaves the list untouched and unmarked.
    if (browser.fileContent.isEmpty())
        return;
    loadFromString(browser.fileContent, true);
    markChanged();
}

// The actions keep a pointer to this model, which therefore has to outlive whoever holds them.
ListTableActions::Actions CanInputsModel::tableActions()
{
    ListTableActions::Actions actions;
    actions.add = [this] { action_newInput(); };
    actions.edit = [this](int row, bool checkOnly) { return action_editInput(row, checkOnly); };
    actions.remove = [this](const QList<int>& rows) { action_removeInputs(rows); };
    actions.duplicate = [this](const QList<int>& rows) { action_duplicate(rows); };
    actions.moveUp = [this](int row, bool checkOnly) { return action_moveUp(row, checkOnly); };
    actions.moveDown = [this](int row, bool checkOnly) { return action_moveDown(row, checkOnly); };
    actions.trailing = [this](ListTableActions::Menu& menu, int, const QList<int>& rows) {
        menu.addSeparator();
        menu.add(tr("Show CAN monitor"), [] { CANMonitor::openModal(nullptr); },
                 QStringLiteral("utilities-system-monitor"));
        menu.addSeparator();
        // These entries work on the selected rows and are left out without any. They copy the
        // rows, since an entry may run after the referenced list is gone.
        if (!rows.isEmpty()) {
            if (!theHwInfo.liteVariant)
                menu.add(tr("Swap channel"), [this, rows] { action_swapChannel(rows); });
            menu.add(tr("J1939 change source address"), [this, rows] { action_j1939ChangeSourceAddress(rows); });
            menu.addSeparator();
        }
        menu.add(tr("Import file"), [this] { action_import(); });
        menu.add(tr("Import from server"), [this] { action_importServer(); });
        menu.add(tr("Import Ecumaster .canx"), [this] { action_importCANX(); });
        menu.add(tr("Import .DBC file"), [this] { action_importDBC(); });
        menu.add(tr("Simulate Ecumaster .trace"), [this] { action_simulateTrace(); });
        if (!rows.isEmpty())
            menu.add(tr("Export"), [this, rows] { action_export(rows); });
    };
    return actions;
}

void CanInputsModel::slot_keyEvent(const QList<int>& rows, int row, int key, int modifiers)
{
    // Stays -1 unless the key moved a row; only then is the selection sent after it.
    int movedTo = -1;
    tableKeysAndMenu.key(key, Qt::KeyboardModifiers(modifiers), row, rows, &movedTo);
    if (movedTo >= 0)
        emit signal_selectRow(movedTo);
}

void CanInputsModel::slot_doubleClickEvent(int row)
{
    action_editInput(row, false);
}

void CanInputsModel::editRow(int row)
{
    action_editInput(row, false);
}

// The table gives the selected rows only when the pointer is on one of them;
// the menu is for the first.
void CanInputsModel::slot_contextMenuEvent(const QList<int>& selected, int column, const QPoint& position)
{
    Q_UNUSED(column);
    // The smallest row number counts, not the order of selection: 7, 3, 5 gives 3. An empty
    // selection gives -1, for which the row actions answer that they do not apply.
    const int row = selected.isEmpty() ? -1 : *std::min_element(selected.begin(), selected.end());
    tableKeysAndMenu.menu(row, selected, position, nullptr);
}
