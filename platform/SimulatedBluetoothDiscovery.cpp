/*
 * Plays out a discovery pass over the simulated stack's devices. start() posts the work, runPass()
 * announces the devices, and a timer later ends the pass. start() and stop() both change
 * passNumber, and each deferred step compares it with the number it was given, so steps of an
 * older pass fall silent.
 */
#include "SimulatedBluetoothDiscovery.h"

#include "SimulatedBluetoothStack.h"

#include <QTimer>

SimulatedBluetoothDiscovery::SimulatedBluetoothDiscovery(SimulatedBluetoothStack& s, QObject* parent)
    : BluetoothDiscovery(parent)
    , stack(s)
{
}

void SimulatedBluetoothDiscovery::start()
{
    stack.countDiscoveryStart();
    const int pass = ++passNumber;
    if (stack.poweredOff.load()) {
        active = false;
        // Posted, so the error comes after start() has returned.
        QMetaObject::invokeMethod(
            this,
            [this, pass]() {
                if (pass == passNumber)
                    emit signal_errorOccurred(QBluetoothDeviceDiscoveryAgent::PoweredOffError);
            },
            Qt::QueuedConnection);
        return;
    }
    active = true;
    QMetaObject::invokeMethod(this, [this, pass]() { runPass(pass); }, Qt::QueuedConnection);
}

void SimulatedBluetoothDiscovery::stop()
{
    ++passNumber;
    active = false;
}

void SimulatedBluetoothDiscovery::runPass(int pass)
{
    for (const SimulatedBluetoothDevice& device : stack.devices()) {
        if (pass != passNumber)
            return; // stopped by a receiver of the notification
        QBluetoothDeviceInfo info(device.address, device.name, 0);
        info.setServiceUuids(device.serviceUuids);
        emit signal_deviceDiscovered(info);
    }
    // An endless pass sends no signal_finished and stays active until it is stopped or replaced.
    if (pass != passNumber || stack.endlessDiscovery.load())
        return;
    // A pass takes a while, as on the air: a list that restarts discovery at
    // each finish must not spin its thread.
    QTimer::singleShot(stack.discoveryPassMs.load(), this, [this, pass]() {
        if (pass != passNumber)
            return;
        active = false;
        emit signal_finished();
    });
}
