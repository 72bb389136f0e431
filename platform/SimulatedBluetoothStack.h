#pragma once

#include "BluetoothStack.h"
#include "SimulatedObdAdapter.h"

#include <QBluetoothAddress>
#include <QBluetoothUuid>
#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <atomic>

class SimulatedBluetoothSocket;

// A device in reach of the simulated Bluetooth stack.
struct SimulatedBluetoothDevice {
    QBluetoothAddress address;
    QString name;
    QList<QBluetoothUuid> serviceUuids;
    bool paired = false;
};

// The Bluetooth world of tests and ZEMBO_SIMULATE=1: scripted devices, the
// answers to pairing requests, a radio that may be powered off, and RFCOMM
// connections that reach a simulated ELM327 adapter (one for every device,
// whose command log the tests read). Safe from any thread.
//
// What it does: a discovery pass announces every scripted device (in list
// order) at once and finishes `discoveryPassMs` later, unless `endlessDiscovery` keeps it running; with the
// radio off it fails at once with the powered-off error. A pairing request
// takes the next scripted outcome (Paired when none is scripted). A connection
// succeeds to a paired device that lists the service; otherwise it fails with
// the service-not-found error.
class SimulatedBluetoothStack : public BluetoothStack
{
public:
    enum class PairingOutcome { Paired, Refused, PairingError, UnknownError, NoAnswer };

    static SimulatedBluetoothStack& instance();

    BluetoothDiscovery* createDiscovery(QObject* parent) override;
    BluetoothLocalDevice* createLocalDevice(QObject* parent) override;
    BluetoothRfcommSocket* createRfcommSocket(QObject* parent) override;

    // Back to no devices, radio on, nothing scripted, logs cleared.
    void reset();
    void setDevices(const QList<SimulatedBluetoothDevice>& list);
    QList<SimulatedBluetoothDevice> devices() const;
    bool findDevice(const QBluetoothAddress& address, SimulatedBluetoothDevice* device) const;
    void setPaired(const QBluetoothAddress& address, bool paired);
    void scriptPairing(PairingOutcome outcome);
    PairingOutcome takePairingOutcome();
    void recordPairingRequest(const QBluetoothAddress& address);
    QList<QBluetoothAddress> pairingRequests() const;
    int discoveryStarts() const { return starts.load(); }
    void countDiscoveryStart() { ++starts; }

    // Every open connection ends as if the adapter went out of reach.
    void dropConnections();
    void registerSocket(SimulatedBluetoothSocket* socket);
    void unregisterSocket(SimulatedBluetoothSocket* socket);

    // The adapter behind every connection.
    SimulatedObdAdapter adapter;

    std::atomic<bool> poweredOff {false};
    std::atomic<bool> endlessDiscovery {false};
    // From the last device announced to the end of a pass.
    std::atomic<int> discoveryPassMs {200};
    // NUL bytes between the characters of every answer.
    std::atomic<bool> nulPadding {false};
    // The adapter takes every command and answers none (hung in a request).
    std::atomic<bool> silent {false};

    // The serial-port profile, as ELM327 Bluetooth adapters advertise it.
    static QBluetoothUuid serialPortUuid();

private:
    SimulatedBluetoothStack();

    mutable QMutex mutex;
    QList<SimulatedBluetoothDevice> list;
    QList<PairingOutcome> outcomes;
    QList<QBluetoothAddress> requests;
    QList<SimulatedBluetoothSocket*> sockets;
    std::atomic<int> starts {0};
};
