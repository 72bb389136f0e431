#pragma once

#include "AbstractObdInterface.h"

#include <QBluetoothAddress>
#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QBluetoothLocalDevice>
#include <QBluetoothSocket>

class BluetoothDiscovery;
class BluetoothSocketThread;

// The adapter over a Bluetooth RFCOMM socket. A connect tick that finds the
// transport idle starts a discovery; when the configured adapter shows up it
// is paired through the system when needed and then connected on its first
// advertised service. The socket lives in `BluetoothSocketThread`; this object
// and its discovery live in the OBD thread.
class BluetoothObdInterface : public AbstractObdInterface
{
    Q_OBJECT
public:
    explicit BluetoothObdInterface(QObject* parent = nullptr);
    ~BluetoothObdInterface() override;

    BluetoothDiscovery* discovery() const { return discoveryAgent; }
    int busyTicks() const { return busyTickCount; }
    QBluetoothAddress configuredAddress() const { return address; }

public Q_SLOTS:
    void resetSocket() override;
    QString deviceName() override;
    bool writeData(const QByteArray& data) override;
    QByteArray readData(qint64 timeoutMs, qint64& elapsedMs) override;
    void slot_connectDevice() override;

    void slot_pairingFinished(const QBluetoothAddress& address, QBluetoothLocalDevice::Pairing pairing);
    void slot_localDeviceError(QBluetoothLocalDevice::Error error);
    // "address = name", or a text without " = " taken whole as both.
    void slot_setBluetoothDeviceName(const QString& deviceName);
    void slot_bluetoothDeviceDiscovered(const QBluetoothDeviceInfo& info);
    void slot_bluetoothDeviceSearchError(QBluetoothDeviceDiscoveryAgent::Error error);
    void slot_bluetoothDeviceSearchFinished();
    void slot_socketDisconnected();
    void slot_socketError(QBluetoothSocket::SocketError error);
    void slot_socketStateChanged(QBluetoothSocket::SocketState state);

Q_SIGNALS:
    void signal_pairBluetoothDevice(const QBluetoothAddress& address);

private:
    // In the socket's thread, waited for.
    void connectToService(const QBluetoothDeviceInfo& info);

    BluetoothSocketThread* socketThread = nullptr;
    BluetoothDiscovery* discoveryAgent = nullptr;
    int busyTickCount = 0;
    QBluetoothAddress address;
    QString name;
    quint64 pendingPairing = 0; // address of an outstanding pairing request
    QBluetoothDeviceInfo targetDevice;
};
