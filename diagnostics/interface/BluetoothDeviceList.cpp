/*
 * Runs Bluetooth discovery in an endless cycle: found devices gather in one list, and the end of a
 * pass publishes that list and starts the next pass.
 */
#include "BluetoothDeviceList.h"

#include "BluetoothDiscovery.h"
#include "BluetoothStack.h"

BluetoothDeviceList::BluetoothDeviceList(QObject* parent)
    : QObject(parent)
{
    discoveryAgent = BluetoothStack::instance()->createDiscovery(this);
    connect(discoveryAgent, &BluetoothDiscovery::signal_deviceDiscovered, this,
            &BluetoothDeviceList::slot_deviceDiscovered);
    connect(discoveryAgent, &BluetoothDiscovery::signal_finished, this, &BluetoothDeviceList::slot_discoveryFinished);
    discoveryAgent->start();
}

QStringList BluetoothDeviceList::deviceList() const
{
    // A finished pass that found nothing also falls back to the pass under way.
    return completed.isEmpty() ? current : completed;
}

void BluetoothDeviceList::slot_deviceDiscovered(const QBluetoothDeviceInfo& deviceInfo)
{
    current.append(deviceInfo.address().toString() + QStringLiteral(" = ") + deviceInfo.name());
}

void BluetoothDeviceList::slot_discoveryFinished()
{
    // Published before the clear, so a picker opened mid-pass still gets the previous pass.
    completed = current;
    current.clear();
    discoveryAgent->start();
}
