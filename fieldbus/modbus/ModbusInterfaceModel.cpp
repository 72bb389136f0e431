/*
 * Supplies the Modbus steps of a generic group model: the base class hands over groups as plain
 * QObject pointers, and the overrides cast them back to interfaces to load, save, start and show
 * them. The casts are unchecked, so the model must hold nothing but ModbusInterface objects. New
 * and Edit keep an interface from working with half-edited settings by holding or pausing it
 * around its dialog, and schedule a save once the dialog is accepted.
 */
#include "ModbusInterfaceModel.h"

#include "ChannelSetEdit.h"
#include "ModbusFunction.h"
#include "ModbusInterface.h"
#include "ModbusInterfaceDialog.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

ModbusInterfaceModel theModbusInterfacesModel;

// Null until a recorder check is installed; runIsRecording() then answers false.
bool (*ModbusInterfaceModel::runRecording)() = nullptr;

namespace {
const ModbusInterface* asInterface(const QObject* group)
{
    return static_cast<const ModbusInterface*>(group);
}
} // namespace

ModbusInterfaceModel::ModbusInterfaceModel(bool forRunData, QObject* parent)
    : FieldBusGroupModel({QStringLiteral("modbus.xml"), QStringLiteral("modbus"), QStringLiteral("interface"),
                          QStringLiteral("Modbus")},
                         forRunData, parent)
{
}

bool ModbusInterfaceModel::addInterface(ModbusInterface* interface)
{
    return addGroup(interface);
}

ModbusInterface* ModbusInterfaceModel::interface(int row) const
{
    return static_cast<ModbusInterface*>(groupAt(row));
}

QObject* ModbusInterfaceModel::groupFromElement(const QDomElement& element, QList<QString>& namesInUse) const
{
    auto* interface = new ModbusInterface;
    interface->parseDomElement(&element, namesInUse);
    return interface;
}

void ModbusInterfaceModel::writeGroup(const QObject* group, QDomElement* element) const
{
    asInterface(group)->writeSetupToDomElement(element);
}

void ModbusInterfaceModel::startGroup(QObject* group)
{
    auto* interface = static_cast<ModbusInterface*>(group);
    // Both connections are made before slot_interfaceInit(), so that signals sent during the start
    // already reach the model.
    connect(interface, &ModbusInterface::signal_newData, this, &ModbusInterfaceModel::slot_newGroupData);
    // The port column says when the port is away.
    connect(interface, &ModbusInterface::signal_portAwayChanged, this, [this, interface] {
        // The row is looked up at each signal, because a row number captured at the start would go
        // stale when rows are removed.
        const int row = rowOfGroup(interface);
        if (row >= 0)
            emit dataChanged(index(row, 1), index(row, 1));
    });
    interface->slot_interfaceInit();
}

int ModbusInterfaceModel::groupChannelCount(const QObject* group) const
{
    return int(asInterface(group)->functionList().size());
}

RunChannel* ModbusInterfaceModel::groupChannel(const QObject* group, int index) const
{
    return asInterface(group)->functionList().at(index);
}

QVariant ModbusInterfaceModel::groupCell(const QObject* group, int column) const
{
    const ModbusInterface* i = asInterface(group);
    switch (column) {
    case 0: return i->name;
    case 1: return portCell(i->serialPort, i->portAway());
    case 2: return i->portSettingsDescription();
    default: return QVariant();
    }
}

QString ModbusInterfaceModel::text(Text which) const
{
    switch (which) {
    case Text::tooMany:
        return tr("Maximum 256 interfaces are available");
    case Text::removalRefused:
        return tr("Modbus interfaces cannot be removed while a run is recorded");
    case Text::unreadableNotKept:
        return tr("The Modbus file %1 could not be read (%2).\nNo interfaces were loaded; changes will not be "
                  "saved until the file is repaired or removed.");
    case Text::unreadableKept:
        return tr("The Modbus file %1 could not be read (%2).\nIt was kept as %3; no interfaces were loaded.");
    case Text::importTitle:
        return tr("Import Modbus interface setup");
    case Text::exportTitle:
        return tr("Export Modbus interface setup");
    case Text::exportFileName:
        return QStringLiteral("modbus.xml");
    }
    return QString();
}

bool ModbusInterfaceModel::runIsRecording() const
{
    return runRecording && runRecording();
}

void ModbusInterfaceModel::updateArgumentPointers()
{
    // Covers every function of every interface, since each one holds an argument pointer of its
    // own to refresh.
    for (int i = 0; i < interfaceCount(); ++i)
        for (ModbusFunction* f : interface(i)->functionList())
            f->updateArgumentPointer();
}

// ------------------------------------------------------------ table actions

void ModbusInterfaceModel::action_new()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    if (interfaceCount() >= maxInterfaces) {
        Tools::showError(text(Text::tooMany));
        return;
    }
    auto* interface = new ModbusInterface();
    // Set before the dialog opens and cleared only after the interface has been added to the
    // model.
    interface->held = true;
    bool accepted = false;
    {
        // The inner scope destroys the dialog before a rejected interface is deleted, as its
        // editors point into the interface's fields.
        ModbusInterfaceDialog dialog(nullptr, interface);
        emit signal_selectLast();
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    if (!accepted) {
        delete interface;
        return;
    }
    if (!addInterface(interface))
        return;
    scheduleSave();
    interface->held = false;
    interface->slot_interfaceInit();
}

bool ModbusInterfaceModel::action_edit(int row, bool checkOnly)
{
    if (row < 0 || row >= interfaceCount())
        return false;
    // A pure check answers true for an existing row without opening anything, even during a run.
    if (checkOnly)
        return true;
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    ModbusInterface* interface = this->interface(row);
    // A textual snapshot of the six port settings. The name is left out, so a rename alone does
    // not count as a port change, while going from 9600 to 19200 baud does.
    auto portSettings = [interface] {
        return QStringLiteral("%1 %2 %3 %4 %5 %6")
            .arg(interface->serialPort)
            .arg(interface->baudrate)
            .arg(interface->dataBits)
            .arg(interface->parity)
            .arg(interface->stopBits)
            .arg(interface->flowControl);
    };
    // Taken before the dialog, which writes straight into the interface; afterwards the old values
    // could not be compared.
    const QString portBefore = portSettings();
    interface->beginEdit(-1);
    bool accepted = false;
    {
        ModbusInterfaceDialog dialog(nullptr, interface);
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    if (accepted) {
        emit dataChanged(index(row, 0), index(row, 2));
        scheduleSave();
    }
    // The table shows the port settings as edited: the interface goes on with
    // a port opened with them, at once, as a serial device does.
    const bool portChanged = accepted && portSettings() != portBefore;
    // Reached after Cancel too, so that each beginEdit() is paired with an endEdit(); portChanged
    // is then false.
    interface->endEdit(portChanged);
    return true;
}
