/*
 * Runs Qt's Bluetooth discovery agent and passes its notifications on as the base class's signals.
 */
#include "QtBluetoothDiscovery.h"

QtBluetoothDiscovery::QtBluetoothDiscovery(QObject* parent)
    : BluetoothDiscovery(parent)
{
    agent = new QBluetoothDeviceDiscoveryAgent(this);
    // Connected before start() can be called, so no notification is missed.
    connect(agent, &QBluetoothDeviceDiscoveryAgent::deviceDiscovered, this,
            &BluetoothDiscovery::signal_deviceDiscovered);
    connect(agent, &QBluetoothDeviceDiscoveryAgent::errorOccurred, this, &BluetoothDiscovery::signal_errorOccurred);
    connect(agent, &QBluetoothDeviceDiscoveryAgent::finished, this, &BluetoothDiscovery::signal_finished);
}

bool QtBluetoothDiscovery::isActive() const
{
    return agent->isActive();
}

void QtBluetoothDiscovery::start()
{
    // Classic inquiry only; Low Energy devices are not searched for.
    agent->start(QBluetoothDeviceDiscoveryAgent::ClassicMethod);
}

void QtBluetoothDiscovery::stop()
{
    agent->stop();
}
