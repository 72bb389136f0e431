/*
 * Holds the scripted state that the simulated discovery, pairing and socket objects share, and
 * creates those objects. One mutex guards the lists, while the switches are atomics that are read
 * without it. Sockets enter and leave the list themselves, which lets dropConnections reach them
 * from another thread.
 */
#include "SimulatedBluetoothStack.h"

#include "PlatformMode.h"
#include "SimulatedBluetoothDiscovery.h"
#include "SimulatedBluetoothLocalDevice.h"
#include "SimulatedBluetoothSocket.h"

#include <QMutexLocker>

SimulatedBluetoothStack& SimulatedBluetoothStack::instance()
{
    // Built on the first call, with initialisation that the language makes thread-safe. The
    // environment is read at that moment, so changing the variable later has no effect.
    static SimulatedBluetoothStack stack;
    return stack;
}

SimulatedBluetoothStack::SimulatedBluetoothStack()
{
    // ZEMBO_SIM_BLUETOOTH lists the devices in reach of a program under test,
    // "address=name" or "address=name=paired", separated by ';', each with
    // the serial-port service.
    const QString scripted = qEnvironmentVariable("ZEMBO_SIM_BLUETOOTH");
    // A non-empty variable replaces the built-in device below, even when it holds only separators
    // and yields no device at all.
    if (!scripted.isEmpty()) {
        for (const QString& entry : scripted.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QStringList parts = entry.split(QLatin1Char('='));
            // value() gives an empty string for a missing part, so an entry with the address alone
            // becomes an unnamed, unpaired device.
            list.append({QBluetoothAddress(parts.at(0).trimmed()), parts.value(1).trimmed(), {serialPortUuid()},
                         parts.value(2).trimmed() == QLatin1String("paired")});
        }
        return;
    }
    // The simulated dyno has one adapter in reach, not yet paired, so the
    // pairing path shows; tests script their own devices.
    if (PlatformMode::simulated() && !PlatformMode::underTest())
        list.append({QBluetoothAddress(QStringLiteral("00:1D:A5:68:98:8B")), QStringLiteral("OBDII"),
                     {serialPortUuid()}, false});
}

QBluetoothUuid SimulatedBluetoothStack::serialPortUuid()
{
    return QBluetoothUuid(QBluetoothUuid::ServiceClassUuid::SerialPort);
}

BluetoothDiscovery* SimulatedBluetoothStack::createDiscovery(QObject* parent)
{
    return new SimulatedBluetoothDiscovery(*this, parent);
}

BluetoothLocalDevice* SimulatedBluetoothStack::createLocalDevice(QObject* parent)
{
    return new SimulatedBluetoothLocalDevice(*this, parent);
}

BluetoothRfcommSocket* SimulatedBluetoothStack::createRfcommSocket(QObject* parent)
{
    return new SimulatedBluetoothSocket(*this, parent);
}

void SimulatedBluetoothStack::reset()
{
    // Registered sockets stay listed, since they remove themselves when destroyed, and open links
    // stay open; dropConnections is what ends those.
    QMutexLocker locker(&mutex);
    list.clear();
    outcomes.clear();
    requests.clear();
    poweredOff = false;
    endlessDiscovery = false;
    discoveryPassMs = 200;
    nulPadding = false;
    silent = false;
    starts = 0;
    adapter.clearCommandLog();
}

void SimulatedBluetoothStack::setDevices(const QList<SimulatedBluetoothDevice>& devices)
{
    QMutexLocker locker(&mutex);
    list = devices;
}

QList<SimulatedBluetoothDevice> SimulatedBluetoothStack::devices() const
{
    QMutexLocker locker(&mutex);
    return list;
}

bool SimulatedBluetoothStack::findDevice(const QBluetoothAddress& address, SimulatedBluetoothDevice* device) const
{
    QMutexLocker locker(&mutex);
    for (const SimulatedBluetoothDevice& d : list) {
        if (d.address == address) {
            // The entry is copied out under the lock, so the caller can read it freely afterwards.
            // A null `device` just asks whether the address is known, and on a miss the target is
            // left as it was.
            if (device)
                *device = d;
            return true;
        }
    }
    return false;
}

void SimulatedBluetoothStack::setPaired(const QBluetoothAddress& address, bool paired)
{
    QMutexLocker locker(&mutex);
    // Does not stop at the first match: entries that share an address all change, and an unknown
    // address changes nothing.
    for (SimulatedBluetoothDevice& d : list) {
        if (d.address == address)
            d.paired = paired;
    }
}

void SimulatedBluetoothStack::scriptPairing(PairingOutcome outcome)
{
    QMutexLocker locker(&mutex);
    outcomes.append(outcome);
}

SimulatedBluetoothStack::PairingOutcome SimulatedBluetoothStack::takePairingOutcome()
{
    QMutexLocker locker(&mutex);
    // First in, first out, and each entry serves one request: with a single Refused scripted, the
    // first request is refused and the second pairs.
    return outcomes.isEmpty() ? PairingOutcome::Paired : outcomes.takeFirst();
}

void SimulatedBluetoothStack::recordPairingRequest(const QBluetoothAddress& address)
{
    QMutexLocker locker(&mutex);
    requests.append(address);
}

QList<QBluetoothAddress> SimulatedBluetoothStack::pairingRequests() const
{
    QMutexLocker locker(&mutex);
    return requests;
}

void SimulatedBluetoothStack::registerSocket(SimulatedBluetoothSocket* socket)
{
    QMutexLocker locker(&mutex);
    sockets.append(socket);
}

void SimulatedBluetoothStack::unregisterSocket(SimulatedBluetoothSocket* socket)
{
    QMutexLocker locker(&mutex);
    sockets.removeAll(socket);
}

void SimulatedBluetoothStack::dropConnections()
{
    // Sockets without a link get the call too; slot_dropLink returns at once unless the socket is
    // connected.
    QMutexLocker locker(&mutex);
    // Posted to each socket's own thread; the lock keeps the sockets alive
    // until the calls are queued.
    for (SimulatedBluetoothSocket* socket : std::as_const(sockets))
        QMetaObject::invokeMethod(socket, &SimulatedBluetoothSocket::slot_dropLink, Qt::QueuedConnection);
}
