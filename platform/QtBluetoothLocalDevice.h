#pragma once

#include "BluetoothLocalDevice.h"

// The default local adapter through QBluetoothLocalDevice. Its pairing query
// asks BlueZ over the system bus, which may be done from any thread.
class QtBluetoothLocalDevice : public BluetoothLocalDevice
{
    Q_OBJECT
public:
    explicit QtBluetoothLocalDevice(QObject* parent = nullptr);

    QBluetoothLocalDevice::Pairing pairingStatus(const QBluetoothAddress& address) const override;

public Q_SLOTS:
    void requestPairing(const QBluetoothAddress& address, QBluetoothLocalDevice::Pairing pairing) override;

private:
    QBluetoothLocalDevice* device = nullptr;
};
