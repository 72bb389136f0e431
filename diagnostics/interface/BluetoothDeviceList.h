#pragma once

#include <QBluetoothDeviceInfo>
#include <QObject>
#include <QStringList>

class BluetoothDiscovery;

// The devices behind the OBD page's Bluetooth picker: discovery runs for as
// long as the object lives (GUI thread), pass after pass, and the offered
// list is the last finished pass ("address = name" each), or the pass under
// way before the first has finished.
class BluetoothDeviceList : public QObject
{
    Q_OBJECT
public:
    explicit BluetoothDeviceList(QObject* parent = nullptr);

    QStringList deviceList() const;

public Q_SLOTS:
    void slot_deviceDiscovered(const QBluetoothDeviceInfo& deviceInfo);
    void slot_discoveryFinished();

private:
    QStringList completed;
    QStringList current;
    BluetoothDiscovery* discoveryAgent = nullptr;
};
