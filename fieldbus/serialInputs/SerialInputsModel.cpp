/*
 * Shows and edits the channels of one device, the group last given to setDevice(). The overrides
 * pass the requests of FieldBusChannelModel on to that device, so this class keeps no channel list
 * of its own. New and Edit stop the device's polling while their dialog is open and set it going
 * again afterwards, whether the dialog was accepted or not. Accepted changes are announced with
 * signal_saveRequest, since the model does not write the file itself.
 */
#include "SerialInputsModel.h"

#include "ChannelSetEdit.h"
#include "SerialInputChannel.h"
#include "SerialInputChannelDialog.h"
#include "SerialInputDevice.h"
#include "SerialInputDevicesModel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/Units.h"

// The 8 agrees with columns 0 to 7 in cell() and columnTitle() and with the range action_edit()
// refreshes; a new column has to be added in all of them.
SerialInputsModel::SerialInputsModel(QObject* parent) : FieldBusChannelModel(8, 1, 2, parent) {}

void SerialInputsModel::setDevice(SerialInputDevice* device)
{
    setGroup(device);
}

SerialInputDevice* SerialInputsModel::shownDevice() const
{
    return static_cast<SerialInputDevice*>(shownGroup());
}

// Needs a shown device and a valid row; neither is checked here, so callers must make sure of
// both.
SerialInputChannel* SerialInputsModel::channel(int row) const
{
    return shownDevice()->channelList().at(row);
}

int SerialInputsModel::groupChannelCount() const
{
    return int(shownDevice()->channelList().size());
}

RunChannel* SerialInputsModel::groupChannel(int row) const
{
    return channel(row);
}

bool SerialInputsModel::groupAddChannel(RunChannel* channel)
{
    return shownDevice()->addChannel(static_cast<SerialInputChannel*>(channel));
}

void SerialInputsModel::groupRemoveChannel(int row)
{
    shownDevice()->removeChannel(row);
}

QVariant SerialInputsModel::cell(int row, int column) const
{
    const SerialInputChannel* c = channel(row);
    switch (column) {
    case 0:
        return c->getChildName();
    case 1:
        return c->getTimestampString();
    case 2:
        return c->getDataTranslatedString();
    case 3:
        // A channel may have no unit; its cell is then empty.
        return c->inputUnit ? c->inputUnit->name : QString();
    case 4:
        return c->multiplier;
    case 5:
        return c->divider;
    case 6:
        return c->offset;
    case 7:
        return c->command;
    default:
        return QVariant();
    }
}

QVariant SerialInputsModel::columnTitle(int section) const
{
    switch (section) {
    case 0:
        return tr("Name");
    case 1:
        return tr("Timestamp");
    case 2:
        return tr("Value");
    case 3:
        return tr("Unit");
    case 4:
        return tr("Mul.");
    case 5:
        return tr("Div.");
    case 6:
        return tr("Offset");
    case 7:
        return tr("Command");
    default:
        return QVariant();
    }
}

// Tells the operator the reason itself, so a caller only has to stop when this returns true.
bool SerialInputsModel::removalRefused() const
{
    if (SerialInputDevicesModel::runRecording && SerialInputDevicesModel::runRecording()) {
        Tools::showError(tr("Serial input channels cannot be removed while a run is recorded"));
        return true;
    }
    return false;
}

void SerialInputsModel::addChannel(SerialInputChannel* channel)
{
    appendChannel(channel);
}

void SerialInputsModel::action_new()
{
    if (ChannelSetEdit::refusedDuringRun())
        return;
    SerialInputDevice* shown = shownDevice();
    if (!shown)
        return;
    if (shown->channelList().size() >= SerialInputDevice::maxChannels) {
        Tools::showError(tr("Maximum 256 channels are available"));
        return;
    }
    // Set before the dialog opens. `shown` is kept in a local variable, so the same device is
    // resumed at the end even if another one is selected meanwhile.
    shown->channelEditPause = true;
    auto* channel = new SerialInputChannel();
    bool accepted = false;
    {
        // Gone before a cancelled channel is deleted.
        SerialInputChannelDialog dialog(nullptr, channel, shown);
        // Names from all serial devices, not only the shown one, so the dialog can compare a new
        // name with every one of them.
        dialog.existingNames = theSerialDevicesModel.getUsedChannelNames();
        accepted = DialogAnswerer::exec(&dialog) == QDialog::Accepted;
    }
    // appendChannel() works on the device shown now. If that changed while the dialog was open,
    // the channel is dropped rather than added to the wrong device.
    if (accepted && shownDevice() == shown) {
        addChannel(channel);
        emit signal_saveRequest();
    } else {
        delete channel;
    }
    // The pause has to be lifted before the next command is asked for, as that call is what
    // resumes the polling.
    shown->channelEditPause = false;
    shown->executeNextCommand();
}

bool SerialInputsModel::action_edit(int row, bool checkOnly)
{
    SerialInputDevice* shown = shownDevice();
    if (!shown || row < 0 || row >= shown->channelList().size())
        return false;
    if (checkOnly)
        return true;
    if (ChannelSetEdit::refusedDuringRun())
        return true;
    SerialInputChannel* channel = shown->channelList().at(row);
    shown->channelEditPause = true;
    SerialInputChannelDialog dialog(nullptr, channel, shown);
    dialog.existingNames = theSerialDevicesModel.getUsedChannelNames();
    // The channel's own name must not count as taken, or keeping it would look like a clash:
    // editing A among A, B and C leaves B and C.
    dialog.existingNames.removeOne(channel->getChildName());
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted) {
        emit dataChanged(index(row, 0), index(row, 7));
        emit signal_saveRequest();
    }
    shown->channelEditPause = false;
    shown->executeNextCommand();
    return true;
}
