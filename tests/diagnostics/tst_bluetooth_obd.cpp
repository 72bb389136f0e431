// The Bluetooth transport on the simulated Bluetooth stack: scripted devices,
// pairing outcomes, a powered-off radio and RFCOMM connections that reach the
// simulated ELM327 adapter. Once through the real OBD thread, then the
// transport alone, driven tick by tick in the test's thread.
#include "BluetoothDeviceList.h"
#include "BluetoothDiscovery.h"
#include "BluetoothObdInterface.h"
#include "LogCapture.h"
#include "ObdOptions.h"
#include "ObdThread.h"
#include "RecordingCommandRunner.h"
#include "SimulatedBluetoothStack.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <sys/resource.h>

#include <memory>

namespace {

const QString kAdapterAddress = QStringLiteral("00:1D:A5:68:98:8B");

SimulatedBluetoothDevice device(const QString& address, const QString& name, bool paired, bool withService = true)
{
    SimulatedBluetoothDevice d;
    d.address = QBluetoothAddress(address);
    d.name = name;
    d.paired = paired;
    if (withService)
        d.serviceUuids = {SimulatedBluetoothStack::serialPortUuid()};
    return d;
}

// The text arguments of a spy, in order.
QStringList texts(const QSignalSpy& spy)
{
    QStringList list;
    for (const QList<QVariant>& args : spy)
        list.append(args.at(0).toString());
    return list;
}

// Keeps an OBD thread signal's texts in the test's thread.
class TextCollector : public QObject, public QStringList
{
public:
    TextCollector(ObdThread* thread, void (ObdThread::*signal)(const QString&))
    {
        connect(thread, signal, this, [this](const QString& text) { append(text); }, Qt::QueuedConnection);
    }
};

qint64 threadCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

class TestBluetoothObd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void throughTheObdThread();
    void busyTicksThenFailure();
    void poweredOffRunsRfkill();
    void pairingAskedOnce();
    void devicesThatDoNotMatch_data();
    void devicesThatDoNotMatch();
    void readWithoutConnectionEndsAtOnce();
    void deviceListKeepsLastPass();

private:
    SimulatedBluetoothStack& stack = SimulatedBluetoothStack::instance();
    RecordingCommandRunner runner;
};

void TestBluetoothObd::init()
{
    stack.reset();
    runner.clear();
    SystemCommandRunner::setInstance(&runner);
}

void TestBluetoothObd::cleanup()
{
    SystemCommandRunner::setInstance(nullptr);
    stack.reset();
}

// The OBD thread on the Bluetooth transport: discovery, one pairing request,
// the set-up and vehicle connection byte for byte as the adapter got them,
// polling through NUL padding, and a lost link that comes back without a
// second pairing.
void TestBluetoothObd::throughTheObdThread()
{
    stack.setDevices({device(QStringLiteral("11:22:33:44:55:66"), QStringLiteral("Phone"), true),
                      device(kAdapterAddress, QStringLiteral("OBDII"), false)});
    stack.nulPadding = true;
    theObdThread = new ObdThread;
    TextCollector goingOn(theObdThread, &ObdThread::signal_transportWhatsGoingOn);
    TextCollector progress(theObdThread, &ObdThread::signal_whatsGoingOn);
    auto* rpm = new UDSChannel;
    rpm->setChildName(QStringLiteral("RPM"));
    rpm->udsSetup.command = "010C";
    rpm->udsSetup.equation = QStringLiteral("(A*256+B)/4");
    rpm->udsSetup.priorityGroup = PriorityGroup(1);
    rpm->updateAndCheckEquation(false);
    theUDSChannelModel.addChannels({rpm});
    stack.adapter.engineRpm = 2412.0;

    theObdThread->start();
    theObdOptions.enable = true;
    theObdOptions.interfaceType = ObdInterfaceType::bluetooth;
    QMetaObject::invokeMethod(theObdThread->interfaceForType(ObdInterfaceType::bluetooth), "slot_setBluetoothDeviceName", Qt::QueuedConnection,
                              Q_ARG(QString, kAdapterAddress + QStringLiteral(" = OBDII")));
    QMetaObject::invokeMethod(theObdThread, "slot_interfaceTypeChanged", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(theObdThread->isVehicleConnected(), 20000);

    const QList<QByteArray> expected {"ATZ", "ATZ", "ATL0", "ATS0", "ATE0", "ATSP0", "ATH1", "ATH1", "0100", "0100",
                                      "ATDP", "0100", "0120", "0140", "0160", "0180", "01A0", "01C0", "01E0", "ATH0",
                                      "014F1", "01501"};
    QCOMPARE(stack.adapter.commandLog().mid(0, expected.size()), expected);
    QCOMPARE(stack.pairingRequests(), QList<QBluetoothAddress> {QBluetoothAddress(kAdapterAddress)});
    QTRY_COMPARE_WITH_TIMEOUT(rpm->getValue(), 2412.0, 5000);
    for (const char* text : {"Device discovery started", "Discovered Bluetooth device: Phone - 11:22:33:44:55:66",
                             "Discovered Bluetooth device: OBDII - 00:1D:A5:68:98:8B",
                             "Required device found. Connecting to OBDII 00:1D:A5:68:98:8B",
                             "Device needs to be paired. Pair the device using the system dialog",
                             "Device pairing successful"})
        QVERIFY2(goingOn.contains(QString::fromLatin1(text)), text);

    // The adapter goes out of reach: the link is reported down, a new
    // discovery finds it paired now and connects without asking again.
    // No read waits out its time-out (5 s and more for every request) on the
    // dead link: that is what delays the report, not the machine's load,
    // which the generous wait for the report itself allows for.
    QList<qint64> readTimes;
    QObject readReceiver;
    connect(theObdThread, &ObdThread::signal_newDataToLog, &readReceiver,
            [&readTimes](SerialCommDir direction, const QByteArray&, qint64 elapsed) {
                if (direction == SerialCommDir::Rx)
                    readTimes.append(elapsed);
            }, Qt::QueuedConnection);
    theObdOptions.logCommunication = true;
    goingOn.clear();
    progress.clear();
    // Dropped while the thread waits in a read: the adapter stops answering
    // and a request goes unanswered first.
    stack.silent = true;
    const int sentBefore = stack.adapter.commandLog().size();
    QTRY_VERIFY_WITH_TIMEOUT(stack.adapter.commandLog().size() > sentBefore, 60000);
    QCoreApplication::sendPostedEvents(&readReceiver);
    readTimes.clear();
    stack.dropConnections();
    stack.silent = false;
    QTRY_VERIFY_WITH_TIMEOUT(progress.contains(QStringLiteral("Interface disconnected")), 60000);
    QCoreApplication::sendPostedEvents(&readReceiver);
    for (qint64 elapsed : std::as_const(readTimes))
        QVERIFY2(elapsed < 5000, qPrintable(QString::number(elapsed)));
    theObdOptions.logCommunication = false;
    QTRY_VERIFY_WITH_TIMEOUT(theObdThread->isVehicleConnected(), 20000);
    QVERIFY(goingOn.contains(QStringLiteral("Device discovery started")));
    QVERIFY(!goingOn.contains(QStringLiteral("Device needs to be paired. Pair the device using the system dialog")));
    QCOMPARE(stack.pairingRequests().size(), 1);

    // Shutdown in the middle of a long read ends the thread promptly.
    theObdThread->quit();
    theObdThread->requestInterruption();
    QVERIFY(theObdThread->wait(10000));
    delete theObdThread;
    theObdThread = nullptr;
    theUDSChannelModel.clear();
}

// A discovery that never finds the adapter: the first tick starts it, the
// next ones are busy; the 21st busy tick reports the failure and resets the
// socket, while the discovery goes on.
void TestBluetoothObd::busyTicksThenFailure()
{
    stack.endlessDiscovery = true;
    stack.setDevices({device(QStringLiteral("11:22:33:44:55:66"), QStringLiteral("Phone"), true)});
    BluetoothObdInterface transport;
    transport.slot_setBluetoothDeviceName(kAdapterAddress + QStringLiteral(" = OBDII"));
    QSignalSpy goingOn(&transport, &AbstractObdInterface::signal_whatsGoingOn);
    QSignalSpy states(&transport, &AbstractObdInterface::signal_socketStateTxt);
    transport.slot_connectDevice();
    QCOMPARE(texts(goingOn), QStringList {QStringLiteral("Device discovery started")});
    QVERIFY(transport.discovery()->isActive());
    for (int tick = 1; tick <= 20; ++tick) {
        transport.slot_connectDevice();
        QCOMPARE(transport.busyTicks(), tick);
    }
    QVERIFY(!texts(goingOn).contains(QStringLiteral("Device connection failed")));
    states.clear();
    transport.slot_connectDevice();
    QCOMPARE(texts(goingOn).count(QStringLiteral("Device connection failed")), 1);
    QCOMPARE(transport.busyTicks(), 0);
    QCOMPARE(texts(states), (QStringList {QStringLiteral("Reset issued"), QStringLiteral("Disconnected")}));
    QVERIFY(transport.discovery()->isActive());
    QCOMPARE(stack.discoveryStarts(), 1);
}

// Bluetooth powered off: rfkill is asked (as root) to unblock it, the error is
// named, and the next tick tries again.
void TestBluetoothObd::poweredOffRunsRfkill()
{
    stack.poweredOff = true;
    BluetoothObdInterface transport;
    transport.slot_setBluetoothDeviceName(kAdapterAddress);
    QSignalSpy goingOn(&transport, &AbstractObdInterface::signal_whatsGoingOn);
    QSignalSpy errors(&transport, &AbstractObdInterface::signal_socketErrorTxt);
    transport.slot_connectDevice();
    QTRY_COMPARE(errors.size(), 1);
    QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Search error: PoweredOffError"));
    QCOMPARE(runner.commandLines(), QStringList {QStringLiteral("sudo rfkill unblock bluetooth")});
    QCOMPARE(texts(goingOn).last(), QStringLiteral("Bluetooth device search finished"));
    QVERIFY(!transport.discovery()->isActive());
    transport.slot_connectDevice();
    QCOMPARE(stack.discoveryStarts(), 2);
    QTRY_COMPARE(runner.commandLines().size(), 2);
}

// An unpaired adapter: pairing is asked once; while the answer is awaited,
// ticks do nothing and a second sighting asks nothing; a pairing error ends
// the wait and the next tick searches again; a refusal is not a success.
void TestBluetoothObd::pairingAskedOnce()
{
    stack.setDevices({device(kAdapterAddress, QStringLiteral("OBDII"), false)});
    stack.scriptPairing(SimulatedBluetoothStack::PairingOutcome::NoAnswer);
    LogCapture log;
    BluetoothObdInterface transport;
    transport.slot_setBluetoothDeviceName(kAdapterAddress + QStringLiteral(" = OBDII"));
    QCOMPARE(transport.deviceName(), QStringLiteral("OBDII"));
    QSignalSpy goingOn(&transport, &AbstractObdInterface::signal_whatsGoingOn);
    QSignalSpy connected(&transport, &AbstractObdInterface::signal_connectedSignal);
    transport.slot_connectDevice();
    QTRY_COMPARE(stack.pairingRequests().size(), 1);
    QCOMPARE(log.count(QStringLiteral("Device not paired. Pairing requested for OBDII 00:1D:A5:68:98:8B")), 1);
    for (int tick = 0; tick < 25; ++tick)
        transport.slot_connectDevice();
    QCOMPARE(stack.discoveryStarts(), 1);
    QCOMPARE(transport.busyTicks(), 0);
    QBluetoothDeviceInfo info(QBluetoothAddress(kAdapterAddress), QStringLiteral("OBDII"), 0);
    info.setServiceUuids({SimulatedBluetoothStack::serialPortUuid()});
    transport.slot_bluetoothDeviceDiscovered(info);
    QCOMPARE(stack.pairingRequests().size(), 1);

    transport.slot_localDeviceError(QBluetoothLocalDevice::PairingError);
    QCOMPARE(texts(goingOn).last(), QStringLiteral("Device pairing error"));
    // A refused pairing clears the wait without connecting.
    stack.scriptPairing(SimulatedBluetoothStack::PairingOutcome::Refused);
    transport.slot_connectDevice();
    QCOMPARE(stack.discoveryStarts(), 2);
    QTRY_COMPARE(stack.pairingRequests().size(), 2);
    QTest::qWait(50);
    QVERIFY(!texts(goingOn).contains(QStringLiteral("Device pairing successful")));
    // The default answer pairs; the socket connects and the link is reported.
    transport.slot_connectDevice();
    QTRY_COMPARE(stack.pairingRequests().size(), 3);
    QTRY_VERIFY(!connected.isEmpty() && connected.last().at(0).toBool());
    QVERIFY(texts(goingOn).contains(QStringLiteral("Device pairing successful")));
    transport.slot_connectDevice();
    QCOMPARE(connected.last().at(0).toBool(), true);

    // An exchange over the socket, NUL bytes dropped before the prompt check.
    stack.nulPadding = true;
    QVERIFY(transport.writeData("ATI\r"));
    qint64 elapsed = 0;
    const QByteArray reply = transport.readData(2000, elapsed);
    QVERIFY2(reply.endsWith('>') && reply.contains("ELM327") && !reply.contains('\0'), reply.constData());
}

void TestBluetoothObd::devicesThatDoNotMatch_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("withService");
    // The adapter is seen but never chosen.
    QTest::newRow("name alone") << "OBDII" << true;
    QTest::newRow("other address") << "00:1D:A5:00:00:01 = OBDII" << true;
    QTest::newRow("no service") << "00:1D:A5:68:98:8B = OBDII" << false;
}

void TestBluetoothObd::devicesThatDoNotMatch()
{
    QFETCH(QString, setting);
    QFETCH(bool, withService);
    stack.setDevices({device(kAdapterAddress, QStringLiteral("OBDII"), true, withService)});
    stack.discoveryPassMs = 0;
    BluetoothObdInterface transport;
    transport.slot_setBluetoothDeviceName(setting);
    QSignalSpy goingOn(&transport, &AbstractObdInterface::signal_whatsGoingOn);
    transport.slot_connectDevice();
    QTRY_VERIFY(texts(goingOn).contains(QStringLiteral("Bluetooth device search finished")));
    QCOMPARE(texts(goingOn), (QStringList {QStringLiteral("Device discovery started"),
                                           QStringLiteral("Discovered Bluetooth device: OBDII - 00:1D:A5:68:98:8B"),
                                           QStringLiteral("Bluetooth device search finished")}));
    QVERIFY(stack.pairingRequests().isEmpty());
}

// Without a connection nothing can arrive: a read returns at once and empty
// rather than hold the OBD thread, and with it the news that the link is
// down, for its whole time-out.
void TestBluetoothObd::readWithoutConnectionEndsAtOnce()
{
    BluetoothObdInterface transport;
    const qint64 cpuBefore = threadCpuMs();
    QElapsedTimer timer;
    timer.start();
    qint64 elapsed = 0;
    QVERIFY(transport.readData(30000, elapsed).isEmpty());
    const qint64 cpu = threadCpuMs() - cpuBefore;
    QVERIFY2(timer.elapsed() < 30000, qPrintable(QString::number(timer.elapsed())));
    QVERIFY2(cpu < 100, qPrintable(QString::number(cpu)));
    QVERIFY(transport.writeData("ATZ\r"));
}

// The picker's list: the devices seen so far until a pass has finished, then
// the last finished pass even while the next one collects.
void TestBluetoothObd::deviceListKeepsLastPass()
{
    // Passes end when the test says so.
    stack.endlessDiscovery = true;
    stack.setDevices({device(kAdapterAddress, QStringLiteral("OBDII"), false),
                      device(QStringLiteral("11:22:33:44:55:66"), QStringLiteral("Phone"), true)});
    BluetoothDeviceList list;
    const QStringList both {QStringLiteral("00:1D:A5:68:98:8B = OBDII"), QStringLiteral("11:22:33:44:55:66 = Phone")};
    QTRY_COMPARE(list.deviceList(), both);
    list.slot_discoveryFinished();
    QCOMPARE(stack.discoveryStarts(), 2);
    stack.setDevices({device(QStringLiteral("11:22:33:44:55:66"), QStringLiteral("Phone"), true)});
    QCoreApplication::processEvents();
    QCOMPARE(list.deviceList(), both);
    list.slot_discoveryFinished();
    QCOMPARE(list.deviceList(), QStringList {QStringLiteral("11:22:33:44:55:66 = Phone")});
}

QTEST_MAIN(TestBluetoothObd)
#include "tst_bluetooth_obd.moc"
