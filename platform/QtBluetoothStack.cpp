/*
 * Creates the Qt-backed Bluetooth objects behind the stack's interfaces; the given parent owns
 * each, and with a null parent the caller must delete it.
 */
#include "QtBluetoothStack.h"

#include "QtBluetoothDiscovery.h"
#include "QtBluetoothLocalDevice.h"
#include "QtBluetoothRfcommSocket.h"

BluetoothDiscovery* QtBluetoothStack::createDiscovery(QObject* parent)
{
    return new QtBluetoothDiscovery(parent);
}

BluetoothLocalDevice* QtBluetoothStack::createLocalDevice(QObject* parent)
{
    return new QtBluetoothLocalDevice(parent);
}

BluetoothRfcommSocket* QtBluetoothStack::createRfcommSocket(QObject* parent)
{
    return new QtBluetoothRfcommSocket(parent);
}
