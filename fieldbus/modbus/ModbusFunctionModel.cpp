/*
 * Shows the functions of one interface as table rows and carries out New and Edit on them. The
 * group hooks pass row operations on to the interface, which owns the functions. Both actions
 * follow one order: beginEdit pauses polling, the modal dialog works on the live function, and
 * endEdit resumes polling. A new function joins the interface before its dialog opens, so it can
 * be tested there, and it is taken out again on Cancel.
 */
#include "ModbusFunctionModel.h"

#include "ChannelSetEdit.h"
#include "ModbusFunction.h"
#include "ModbusFunctionDialog.h"
#include "ModbusInterface.h"
#include "ModbusInterfaceModel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

ModbusFunctionModel::ModbusFunctionModel(QObject* parent) : FieldBusChannelModel(5, 3, 4, parent) {}

void ModbusFunctionModel::setInterface(ModbusInterface* interface)
{
    setGroup(interface);
}

ModbusInterface* ModbusFunctionModel::shownInterface() const
{
    // The cast holds because setInterface takes nothing but a ModbusInterface. The result can be
    // null, so the actions test it first.
    return static_cast<ModbusInterface*>(shownGroup());
}

// Needs a shown interface and a row inside its list; neither is checked here.
ModbusFunction* ModbusFunctionModel::function(int row) const
{
    return shownInterface()->functionList().at(row);
}

int ModbusFunctionModel::groupChannelCount() const
{
    return int(shownInterface()->functionList().size());
}

RunChannel* ModbusFunctionModel::groupChannel(int row) const
{
    return function(row);
}

bool ModbusFunctionModel::groupAddChannel(RunChannel* channel)
{
    return shownInterface()->addFunction(static_cast<ModbusFunction*>(channel));
}

void ModbusFunctionModel::groupRemoveChannel(int row)
{
    shownInterface()->removeFunction(row);
}

QVariant ModbusFunctionModel::cell(int row, int column) const
{
    const ModbusFunction* f = function(row);
    switch (column) {
    case 0:
        return f->getChildName();
    case 1:
        return int(f->functionCode);
    case 2:
        // Both numbers are hexadecimal without prefix or padding: slave 17 at address 256 reads
        // "11:100".
        return QStringLiteral("%1:%2").arg(f->slaveId, 0, 16).arg(f->address, 0, 16);
    case 3:
        return f->getTimestampString();
    case 4:
        return f->getModbusValueString();
    default:
        return QVariant();
    }
}

QVariant ModbusFunctionModel::columnTitle(int section) const
{
    switch (section) {
    case 0:
        return tr("Name");
    case 1:
        return tr("Code");
    case 2:
        return tr("Addr.");
    case 3:
        return tr("Timestamp");
    case 4:
        return tr("Value");
    default:
        return QVariant();
    }
}

bool ModbusFunctionModel::removalRefused() const
{
    // The hook may be unset, so it is tested before it is called; unset counts as no run being
    // recorded.
    if (ModbusInterfaceModel::runRecording && ModbusInterfaceModel::runRecording()) {
        Tools::showError(tr("Modbus functions cannot be removed while a run is recorded"));
        return true;
    }
    return false;
}

void ModbusFunctionModel::addFunction(ModbusFunction* function)
{
    appendChannel(function);
}

void ModbusFunctionModel::action_new()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    ModbusInterface* shown = shownInterface();
    if (!shown)
        return;
    // Checked before the function is created, since the interface refuses to take one beyond its
    // limit.
    if (shown->functionList().size() >= ModbusInterface::maxFunctions) {
        Tools::showError(tr("Maximum 256 functions are available"));
        return;
    }
    auto* function = new ModbusFunction();
    function->responseTextsEnabled = true;
    addFunction(function);
    // New functions are appended, so the last row is the new one.
    const int row = int(shown->functionList().size()) - 1;
    shown->beginEdit(row);
    bool accepted = false;
    {
        // Gone before a cancelled function is deleted.
        ModbusFunctionDialog dialog(nullptr, function, shown);
        dialog.existingNames = theModbusInterfacesModel.getUsedChannelNames();
        // The function is already in the interface, so its own name is among the used ones. One
        // occurrence is removed; a second, a real duplicate, would stay and still count.
        dialog.existingNames.removeOne(function->getChildName());
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    if (accepted) {
        emit signal_saveRequest();
        function->responseTextsEnabled = false;
    } else if (shownInterface() == shown) {
        // The interface deletes the function between the two row notifications, so views never
        // keep a row without a function behind it.
        beginRemoveRows(QModelIndex(), row, row);
        shown->removeFunction(row);
        endRemoveRows();
    }
    shown->endEdit();
}

bool ModbusFunctionModel::action_edit(int row, bool checkOnly)
{
    ModbusInterface* shown = shownInterface();
    if (!shown || row < 0 || row >= shown->functionList().size())
        return false;
    // With checkOnly the answer is just whether the row can be edited; no dialog opens.
    if (checkOnly)
        return true;
    // True although nothing was edited: false is kept for a row that does not exist.
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    ModbusFunction* function = shown->functionList().at(row);
    shown->beginEdit(row);
    function->responseTextsEnabled = true;
    ModbusFunctionDialog dialog(nullptr, function, shown);
    // Names are unique across the interfaces' channels, so the list comes from the model of all
    // interfaces, less this function's own name.
    dialog.existingNames = theModbusInterfacesModel.getUsedChannelNames();
    dialog.existingNames.removeOne(function->getChildName());
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted) {
        emit dataChanged(index(row, 0), index(row, 4));
        emit signal_saveRequest();
    }
    // Polling goes on with the function after the edited one.
    shown->endEdit();
    function->responseTextsEnabled = false;
    return true;
}
