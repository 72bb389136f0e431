/*
 * Answers pairing queries and requests from the device list and outcome script of the shared stack
 * object. A status query reads the list on the spot. A request is logged and draws its outcome at
 * once, but its effect and its signal wait for the event loop.
 */
#include "SimulatedBluetoothLocalDevice.h"

#include "SimulatedBluetoothStack.h"

SimulatedBluetoothLocalDevice::SimulatedBluetoothLocalDevice(SimulatedBluetoothStack& s, QObject* parent)
    : BluetoothLocalDevice(parent)
    , stack(s)
{
}

QBluetoothLocalDevice::Pairing SimulatedBluetoothLocalDevice::pairingStatus(const QBluetoothAddress& address) const
{
    SimulatedBluetoothDevice device;
    if (stack.findDevice(address, &device) && device.paired)
        return QBluetoothLocalDevice::Paired;
    return QBluetoothLocalDevice::Unpaired;
}

void SimulatedBluetoothLocalDevice::requestPairing(const QBluetoothAddress& address,
                                                   QBluetoothLocalDevice::Pairing pairing)
{
    stack.recordPairingRequest(address);
    // Drawn here and not in the posted call, so requests made back to back use up outcomes in the
    // order they were made.
    const SimulatedBluetoothStack::PairingOutcome outcome = stack.takePairingOutcome();
    QMetaObject::invokeMethod(
        this,
        [this, address, pairing, outcome]() {
            using Outcome = SimulatedBluetoothStack::PairingOutcome;
            switch (outcome) {
            case Outcome::Paired:
                // A request for Unpaired clears the flag through this same outcome. The list
                // changes before the signal, so a slot that calls pairingStatus sees the new
                // state.
                stack.setPaired(address, pairing != QBluetoothLocalDevice::Unpaired);
                emit signal_pairingFinished(address, pairing);
                break;
            case Outcome::Refused:
                emit signal_pairingFinished(address, QBluetoothLocalDevice::Unpaired);
                break;
            case Outcome::PairingError:
                emit signal_errorOccurred(QBluetoothLocalDevice::PairingError);
                break;
            case Outcome::UnknownError:
                emit signal_errorOccurred(QBluetoothLocalDevice::UnknownError);
                break;
            case Outcome::NoAnswer:
                break;
            }
        },
        Qt::QueuedConnection);
}
