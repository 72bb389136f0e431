#pragma once

#include "BluetoothLocalDevice.h"

class SimulatedBluetoothStack;

// Pairing against the simulated stack: each request takes the stack's next
// scripted outcome, reported by a posted call as the system would later.
class SimulatedBluetoothLocalDevice : public BluetoothLocalDevice
{
    Q_OBJECT
public:
    SimulatedBluetoothLocalDevice(SimulatedBluetoothStack& stack, QObject* parent = nullptr);

    QBluetoothLocalDevice::Pairing pairingStatus(const QBluetoothAddress& address) const override;

public Q_SLOTS:
    void requestPairing(const QBluetoothAddress& address, QBluetoothLocalDevice::Pairing pairing) override;

private:
    SimulatedBluetoothStack& stack;
};
