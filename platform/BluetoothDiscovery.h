#pragma once

#include <QBluetoothDeviceDiscoveryAgent>
#include <QBluetoothDeviceInfo>
#include <QObject>

// Finds the Bluetooth devices in reach, one pass at a time: every device seen
// is announced, and the pass ends with `signal_finished` or
// `signal_errorOccurred`. Lives in the thread that created it (or was moved
// to); all calls come from there.
class BluetoothDiscovery : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isActive() const = 0;

public Q_SLOTS:
    virtual void start() = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void signal_deviceDiscovered(const QBluetoothDeviceInfo& info);
    void signal_errorOccurred(QBluetoothDeviceDiscoveryAgent::Error error);
    void signal_finished();
};
