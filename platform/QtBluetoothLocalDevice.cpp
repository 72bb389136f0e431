/*
 * Wraps one QBluetoothLocalDevice: calls go down to it, and its pairing results and errors come
 * back as the base class's signals.
 */
#include "QtBluetoothLocalDevice.h"

QtBluetoothLocalDevice::QtBluetoothLocalDevice(QObject* parent)
    : BluetoothLocalDevice(parent)
{
    device = new QBluetoothLocalDevice(this);
    connect(device, &QBluetoothLocalDevice::pairingFinished, this, &BluetoothLocalDevice::signal_pairingFinished);
    connect(device, &QBluetoothLocalDevice::errorOccurred, this, &BluetoothLocalDevice::signal_errorOccurred);
}

QBluetoothLocalDevice::Pairing QtBluetoothLocalDevice::pairingStatus(const QBluetoothAddress& address) const
{
    return device->pairingStatus(address);
}

void QtBluetoothLocalDevice::requestPairing(const QBluetoothAddress& address, QBluetoothLocalDevice::Pairing pairing)
{
    // Returns before pairing is done; the outcome arrives through one of the two connected
    // signals.
    device->requestPairing(address, pairing);
}
