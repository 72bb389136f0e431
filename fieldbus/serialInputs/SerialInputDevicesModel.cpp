/*
 * Supplies the serial part of FieldBusGroupModel, which hands groups over as plain QObjects: the
 * overrides cast them back to SerialInputDevice to read, write, start and show them. The table
 * actions run the dialogs. New puts a device into the model only once its dialog is accepted,
 * while Edit works on a device already there and has to start it again afterwards. Both hold the
 * device's edit pause during the dialog and ask for a save only after Ok.
 */
#include "SerialInputDevicesModel.h"

#include "ChannelSetEdit.h"
#include "SerialInputChannel.h"
#include "SerialInputDevice.h"
#include "SerialInputDeviceDialog.h"
#include "NetworkFileBrowser.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

SerialInputDevicesModel theSerialDevicesModel;

// Null until the program sets it; runIsRecording() tests the pointer before calling, so without it
// no run counts as recording.
bool (*SerialInputDevicesModel::runRecording)() = nullptr;

namespace {
// The cast is not checked at run time: whatever is put into this model as a group must be a
// SerialInputDevice.
const SerialInputDevice* asDevice(const QObject* group)
{
    return static_cast<const SerialInputDevice*>(group);
}
} // namespace

SerialInputDevicesModel::SerialInputDevicesModel(bool forRunData, QObject* parent)
    : FieldBusGroupModel({QStringLiteral("serialInputDevices.xml"), QStringLiteral("serialInputDevices"),
                          QStringLiteral("device"), QStringLiteral("Serial devices")},
                         forRunData, parent)
{
}

bool SerialInputDevicesModel::addDevice(SerialInputDevice* device)
{
    return addGroup(device);
}

SerialInputDevice* SerialInputDevicesModel::device(int row) const
{
    return static_cast<SerialInputDevice*>(groupAt(row));
}

// Only builds the device from its element. Connecting and initialising are left to startGroup(),
// so a model that just gives a run's structure opens no port.
QObject* SerialInputDevicesModel::groupFromElement(const QDomElement& element, QList<QString>& namesInUse) const
{
    auto* device = new SerialInputDevice;
    device->parseDomElement(&element, namesInUse);
    return device;
}

void SerialInputDevicesModel::writeGroup(const QObject* group, QDomElement* element) const
{
    asDevice(group)->writeSetupToDomElement(element);
}

// Connects first and initialises last, so nothing the device signals during its start is missed.
// Meant for one call per device: a second would double the connections, which is why action_edit()
// calls slot_deviceInit() directly.
void SerialInputDevicesModel::startGroup(QObject* group)
{
    auto* device = static_cast<SerialInputDevice*>(group);
    connect(device, &SerialInputDevice::signal_newData, this, &SerialInputDevicesModel::slot_newGroupData);
    // The port column says when the port is away.
    connect(device, &SerialInputDevice::signal_portAwayChanged, this, [this, device] {
        // Looked up when the signal comes, because a row number captured at the start would be
        // stale once an earlier device is removed. A negative row means the device is not in the
        // table.
        const int row = rowOfGroup(device);
        if (row >= 0)
            emit dataChanged(index(row, 1), index(row, 1));
    });
    device->slot_deviceInit();
}

int SerialInputDevicesModel::groupChannelCount(const QObject* group) const
{
    return int(asDevice(group)->channelList().size());
}

RunChannel* SerialInputDevicesModel::groupChannel(const QObject* group, int index) const
{
    return asDevice(group)->channelList().at(index);
}

QVariant SerialInputDevicesModel::groupCell(const QObject* group, int column) const
{
    const SerialInputDevice* i = asDevice(group);
    switch (column) {
    case 0: return i->def.name;
    case 1: return portCell(i->def.serialPort, i->portAway());
    case 2: return i->portSettingsDescription();
    default: return QVariant();
    }
}

QString SerialInputDevicesModel::text(Text which) const
{
    switch (which) {
    // The 256 is written out here while maxDevices follows maxGroups, so the two have to be
    // changed together.
    case Text::tooMany:
        return tr("Maximum 256 devices are available");
    case Text::removalRefused:
        return tr("Serial devices cannot be removed while a run is recorded");
    case Text::unreadableNotKept:
        return tr("The serial devices file %1 could not be read (%2).\nNo devices were loaded; changes will not "
                  "be saved until the file is repaired or removed.");
    case Text::unreadableKept:
        return tr("The serial devices file %1 could not be read (%2).\nIt was kept as %3; no devices were loaded.");
    case Text::importTitle:
        return tr("Import serial input device setup");
    case Text::exportTitle:
        return tr("Export serial input device setup");
    case Text::exportFileName:
        return QStringLiteral("serialInputDevice.xml");
    }
    return QString();
}

bool SerialInputDevicesModel::runIsRecording() const
{
    return runRecording && runRecording();
}

// ------------------------------------------------------------ table actions

void SerialInputDevicesModel::action_new()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    if (deviceCount() >= maxDevices) {
        Tools::showError(text(Text::tooMany));
        return;
    }
    auto* device = new SerialInputDevice();
    device->deviceEditPause = true;
    bool accepted = false;
    {
        // The inner block ends the dialog, which points to the device, before a cancelled device
        // is deleted.
        SerialInputDeviceDialog dialog(nullptr, device);
        emit signal_selectLast();
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    if (!accepted) {
        delete device;
        return;
    }
    // Lifted before the device enters the model, so it does not go in with its polling still
    // paused.
    device->deviceEditPause = false;
    if (addDevice(device))
        scheduleSave();
}

bool SerialInputDevicesModel::action_edit(int row, bool checkOnly)
{
    // The result tells whether the row exists, not whether anything was changed: with three
    // devices, rows 0 to 2 give true, even when a run refuses the edit, and -1 or 3 give false.
    if (row < 0 || row >= deviceCount())
        return false;
    if (checkOnly)
        return true;
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    SerialInputDevice* device = this->device(row);
    device->deviceEditPause = true;
    SerialInputDeviceDialog dialog(nullptr, device);
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted) {
        emit dataChanged(index(row, 0), index(row, 2));
        scheduleSave();
    }
    // Lifted after Cancel too, and before the restart. The restart is needed either way, since the
    // init commands may have been run with settings that were then put back.
    device->deviceEditPause = false;
    // A new port with the settings as they now are, and the init commands again.
    device->slot_deviceInit();
    return true;
}

void SerialInputDevicesModel::action_importServer()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    // Lives until the return, so it covers both the browser's dialog and the load that follows.
    const ChannelSetEdit editing(tr("the import of serial instruments"));
    NetworkFileBrowser browser(NetworkFileBrowser::serviceAddress() + QStringLiteral("serialinputdevices/?list=all"),
                               NetworkFileBrowser::serviceAddress() + QStringLiteral("serialinputdevices/files/"),
                               QStringLiteral("xml"), nullptr);
    // The browser has already run its dialog when it is made.
    if (browser.result() == QDialog::Accepted && !browser.fileContent.isEmpty())
        loadFromString(browser.fileContent);
}
