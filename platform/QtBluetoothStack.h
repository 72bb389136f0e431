#pragma once

#include "BluetoothStack.h"

// The board's Bluetooth through Qt Bluetooth (BlueZ over D-Bus).
class QtBluetoothStack : public BluetoothStack
{
public:
    BluetoothDiscovery* createDiscovery(QObject* parent) override;
    BluetoothLocalDevice* createLocalDevice(QObject* parent) override;
    BluetoothRfcommSocket* createRfcommSocket(QObject* parent) override;
};
