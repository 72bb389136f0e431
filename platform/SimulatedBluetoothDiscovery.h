#pragma once

#include "BluetoothDiscovery.h"

class SimulatedBluetoothStack;

// A discovery pass over the simulated stack's devices. Each step arrives as
// a posted call in the object's thread, as the real agent's notifications do.
class SimulatedBluetoothDiscovery : public BluetoothDiscovery
{
    Q_OBJECT
public:
    SimulatedBluetoothDiscovery(SimulatedBluetoothStack& stack, QObject* parent = nullptr);

    bool isActive() const override { return active; }

public Q_SLOTS:
    void start() override;
    void stop() override;

private:
    void runPass(int pass);

    SimulatedBluetoothStack& stack;
    bool active = false;
    int passNumber = 0; // a stopped pass's posted steps do nothing
};
