#pragma once

class BluetoothDiscovery;
class BluetoothLocalDevice;
class BluetoothRfcommSocket;
class QObject;

// Where the Bluetooth objects come from: Qt Bluetooth (BlueZ) on the board,
// the simulated stack under ZEMBO_SIMULATE=1 and tests.
class BluetoothStack
{
public:
    virtual ~BluetoothStack() = default;

    virtual BluetoothDiscovery* createDiscovery(QObject* parent) = 0;
    virtual BluetoothLocalDevice* createLocalDevice(QObject* parent) = 0;
    virtual BluetoothRfcommSocket* createRfcommSocket(QObject* parent) = 0;

    // The stack of this process, chosen by the platform mode.
    static BluetoothStack* instance();
};
