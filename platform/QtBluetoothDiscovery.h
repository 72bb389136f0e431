#pragma once

#include "BluetoothDiscovery.h"

// Discovery of classic Bluetooth devices (RFCOMM adapters) on the default
// local adapter.
class QtBluetoothDiscovery : public BluetoothDiscovery
{
    Q_OBJECT
public:
    explicit QtBluetoothDiscovery(QObject* parent = nullptr);

    bool isActive() const override;

public Q_SLOTS:
    void start() override;
    void stop() override;

private:
    QBluetoothDeviceDiscoveryAgent* agent = nullptr;
};
