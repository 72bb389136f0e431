/*
 * Connects the vehicle diagnostics to the rest of the program at start-up: hooks and factories for
 * layers that call back, the loading and saving of the UDS channel list, and the simulated OBD
 * adapters. Static guards let the channel list load once and its signals be connected once,
 * whichever function is called first.
 */
#include "Diagnostics.h"

#include "Channels.h"
#include "MySettings.h"
#include "OBDAnalyzer.h"
#include "PlatformMode.h"
#include "RecordedUdsChannels.h"
#include "RunThread.h"
#include "RunDataHooks.h"
#include "SimulatedBluetoothStack.h"
#include "SimulatedDynoController.h"
#include "SimulatedObdSerialPort.h"
#include "UDSChannelModel.h"
#include "lib/Tools.h"

#include <QCoreApplication>
#include <QDebug>

#include <memory>

namespace Diagnostics {

void registerHooks()
{
    theChannels.registerFamily(Channels::Family_uds, &theUDSChannelModel);
    OBDAnalyzer::registerOpener();
    RunThread::hooks.vehicleSilent = [](qint64 since, qint64 t) {
        return theUDSChannelModel.setUnknownWhereSilent(since, t);
    };
    RunDataHooks::instance().modelFactories.insert(
        QStringLiteral("udsChannelSetup"),
        [](const QString& xml) -> RecordedChannelModel* { return new RecordedUdsChannels(xml); });
}

bool loadUdsChannelsOnce()
{
    static bool done = false;
    if (done)
        return false;
    done = true;
    theUDSChannelModel.loadFromFile();
    return true;
}

void initUdsChannels()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // The error signal is connected before the list is loaded, so that an error found while
    // loading is shown.
    QObject::connect(&theUDSChannelModel, &UDSChannelModel::signal_emitError, &theUDSChannelModel,
                     [](const QString& text) { Tools::showError(QStringLiteral("UDS ") + text); });
    if (qApp)
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, &theUDSChannelModel, &UDSChannelModel::slot_saveToFile);
    // Does nothing when the list was loaded by an earlier call; the connections above are made all
    // the same.
    loadUdsChannelsOnce();
}

void startSimulatedAdapters(SpiTransport* mcuBus)
{
    static std::unique_ptr<SimulatedObdSerialPort> serialPort;
    if (serialPort)
        return;
    // Stays null when the bus is not the simulated controller; both adapters are then given this
    // null source.
    std::shared_ptr<const SimulatedVehicleReadings> vehicle;
    if (auto* controller = dynamic_cast<SimulatedDynoController*>(mcuBus))
        vehicle = controller->vehicleReadings();
    SimulatedBluetoothStack::instance().adapter.setVehicleSource(vehicle);

    serialPort = std::make_unique<SimulatedObdSerialPort>(
        theSettings.settingsDir.filePath(QStringLiteral("simulatedObdAdapter")));
    serialPort->adapter.setVehicleSource(vehicle);
    QString error;
    const QString faults = PlatformMode::testSwitch("ZEMBO_SIM_OBD");
    if (!faults.isEmpty() && !serialPort->adapter.configure(faults, &error))
        qDebug().noquote() << "OBD: ZEMBO_SIM_OBD ignored:" << error;
    else if (!faults.isEmpty())
        qDebug().noquote() << "OBD: simulated adapter faults" << faults;
    // configure may have left its text here, which must not show up as the reason of a failed
    // start.
    error.clear();
    if (!serialPort->start(&error)) {
        qDebug().noquote() << "OBD: no simulated adapter on a serial port:" << error;
        // Empties the static pointer, so that a later call tries again instead of returning at the
        // top.
        serialPort.reset();
        return;
    }
    SimulatedObdSerialPort::setProgram(serialPort.get());
    qDebug().noquote() << "OBD: simulated adapter on serial port" << serialPort->portName() << "->"
                       << serialPort->slaveName();
}

} // namespace Diagnostics
