#pragma once

#include <QBluetoothAddress>
#include <QBluetoothLocalDevice>
#include <QObject>

// The machine's own Bluetooth adapter as far as pairing goes: which devices
// are paired, and asking the system to pair one (the system shows its own
// dialog; the outcome arrives later as a signal).
class BluetoothLocalDevice : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // Safe from any thread: the OBD thread asks it while the object lives in
    // the GUI thread.
    virtual QBluetoothLocalDevice::Pairing pairingStatus(const QBluetoothAddress& address) const = 0;

public Q_SLOTS:
    virtual void requestPairing(const QBluetoothAddress& address, QBluetoothLocalDevice::Pairing pairing) = 0;

Q_SIGNALS:
    void signal_pairingFinished(const QBluetoothAddress& address, QBluetoothLocalDevice::Pairing pairing);
    void signal_errorOccurred(QBluetoothLocalDevice::Error error);
};
