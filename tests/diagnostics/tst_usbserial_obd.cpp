// The OBD adapter on a USB-serial chip through our usbserial library: the
// chip on the simulated USB bus, with the simulated ELM327 adapter on its
// serial side.
#include "LogCapture.h"
#include "ObdOptions.h"
#include "ObdThread.h"
#include "SimulatedObdAdapter.h"
#include "SimulatedSerialPeer.h"
#include "SimulatedUsbSerialBus.h"
#include "SimulatedUsbSerialChip.h"
#include "UsbSerialObdInterface.h"

#include <QSignalSpy>
#include <QTest>

#include <mutex>

namespace {

// Answers every command line the chip sends out with the adapter's reply,
// optionally cut in two deliveries.
class ElmPeer : public SimulatedSerialPeer
{
public:
    SimulatedObdAdapter adapter;
    // Cuts each reply at half its length, so a reply of 15 bytes goes out as 7 and then 8.
    bool split = false;

    double baudRate() const override { return 38400.0; }
    void receiveFromChip(SimulatedUsbSerialChip& chip, int port, const std::vector<uint8_t>& bytes) override
    {
        // Held for the whole exchange, so deliveries cannot mix their bytes in the buffer. The
        // mutex is not recursive: sendFromPeer must not lead back into this method on the same
        // thread.
        std::lock_guard<std::mutex> lock(mutex);
        pending.append(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
        // Deliveries need not match command lines. "AT" followed by "I\r0100\r" yields the
        // commands "ATI" and "0100"; text without a carriage return stays in the buffer for the
        // next delivery.
        for (qsizetype cr = pending.indexOf('\r'); cr >= 0; cr = pending.indexOf('\r')) {
            const QByteArray line = pending.left(cr);
            pending.remove(0, cr + 1);
            const QByteArray reply = adapter.handleCommand(line);
            // Without a split, half equals the full size and the second send is skipped.
            const qsizetype half = split ? reply.size() / 2 : reply.size();
            chip.sendFromPeer(port, std::vector<uint8_t>(reply.begin(), reply.begin() + half));
            if (half < reply.size())
                chip.sendFromPeer(port, std::vector<uint8_t>(reply.begin() + half, reply.end()));
        }
    }

private:
    std::mutex mutex;
    QByteArray pending;
};

// Builds a one-port chip that differs from the others only in serial, product and address; chips
// on the bus together are given different addresses.
SimulatedUsbSerialChipConfig chipConfig(const QString& serial, const QString& product, uint8_t address)
{
    SimulatedUsbSerialChipConfig c;
    c.bcdDevice = 0x0600;
    c.serial = serial;
    c.product = product;
    c.interfaces = 1;
    c.packetSize = 64;
    c.address = address;
    return c;
}

} // namespace

// Drives the USB-serial transport directly for listing, talking, failed opens and unplugging, then
// once more through a real OBD thread. Every test plugs its own chips and finds the bus empty,
// because cleanup clears it.
class TestUsbSerialObd : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void listsOpensAndTalks();
    void failuresLeaveNoDevice_data();
    void failuresLeaveNoDevice();
    void unplugDuringUseResets();
    void throughTheObdThread();

private:
    // Shared by all tests, so its command log and split flag carry over from one to the next; a
    // test that depends on either must reset it.
    ElmPeer peer;
};

void TestUsbSerialObd::cleanup()
{
    // Qt Test calls this after each test function and each data row, also after a failure, so no
    // chip is left over to be listed or opened by the next.
    SimulatedUsbSerialBus::instance().unplugAll();
}

void TestUsbSerialObd::listsOpensAndTalks()
{
    SimulatedUsbSerialChip* first = SimulatedUsbSerialBus::instance().plug(chipConfig("OBD1234", "OBD adapter", 21));
    SimulatedUsbSerialBus::instance().plug(chipConfig("XY99", "Other chip", 22));
    first->attachPeer(0, &peer);
    QCOMPARE(UsbSerialObdInterface::listDevices(),
             (QStringList {QStringLiteral("OBD1234 = OBD adapter"), QStringLiteral("XY99 = Other chip")}));

    UsbSerialObdInterface transport;
    QSignalSpy connected(&transport, &AbstractObdInterface::signal_connectedSignal);
    QSignalSpy states(&transport, &AbstractObdInterface::signal_socketStateTxt);
    // The device can be given as a whole list entry or as the bare serial; from "OBD1234 = OBD
    // adapter" only "OBD1234" is kept.
    transport.slot_setDevice(QStringLiteral("OBD1234 = OBD adapter"));
    QCOMPARE(transport.deviceName(), QStringLiteral("OBD1234"));
    transport.slot_connectDevice();
    QVERIFY(transport.isConnected());
    QCOMPARE(connected.last().at(0).toBool(), true);
    QCOMPARE(states.last().at(0).toString(), QStringLiteral("USS_OK"));
    // Connecting again only repeats the state.
    transport.slot_connectDevice();
    QVERIFY(transport.isConnected());

    // A reply that arrives in pieces is read whole, up to the prompt.
    for (bool split : {false, true}) {
        peer.split = split;
        QVERIFY(transport.writeData("ATI\r"));
        qint64 elapsed = 0;
        const QByteArray reply = transport.readData(2000, elapsed);
        QVERIFY2(reply.endsWith('>'), reply.constData());
        QVERIFY2(reply.contains("ELM327"), reply.constData());
    }
    peer.split = false;
    QVERIFY(transport.writeData("010C\r"));
    qint64 elapsed = 0;
    const QByteArray rpm = transport.readData(2000, elapsed);
    // A reply to mode 01 starts with 41, the mode plus 0x40, followed by the same PID. The spaces
    // are there because this test never sends ATS0.
    QVERIFY2(rpm.contains("41 0C") && rpm.endsWith('>'), rpm.constData());
    QVERIFY(peer.adapter.commandLog().contains("010C"));

    // A setting change closes the device.
    transport.slot_setDevice(QStringLiteral("XY99"));
    QVERIFY(!transport.isConnected());
    QCOMPARE(transport.deviceName(), QStringLiteral("XY99"));
    QCOMPARE(connected.last().at(0).toBool(), false);
    first->attachPeer(0, nullptr);
}

void TestUsbSerialObd::failuresLeaveNoDevice_data()
{
    QTest::addColumn<QString>("device");
    QTest::addColumn<int>("baud");
    QTest::addColumn<QString>("goingOn");
    QTest::addColumn<QString>("state");
    // The empty goingOn text makes the test expect a single error and stop there.
    QTest::newRow("empty serial") << QString() << 38400 << QString() << QString();
    QTest::newRow("no such chip") << "NOPE" << 38400 << "USB-serial chip open by serial error" << "USS_DEVICE_NOT_FOUND";
    // Zero is what QString::toInt returns for text that is no number. The asterisk stands for a
    // status whose exact text is not fixed, only that it is neither empty nor USS_OK.
    QTest::newRow("baud not a number") << "OBD1234 = OBD adapter" << 0 << "USB-serial chip init error" << "*";
}

void TestUsbSerialObd::failuresLeaveNoDevice()
{
    QFETCH(QString, device);
    QFETCH(int, baud);
    QFETCH(QString, goingOn);
    QFETCH(QString, state);
    SimulatedUsbSerialBus::instance().plug(chipConfig("OBD1234", "OBD adapter", 23));
    LogCapture log;
    UsbSerialObdInterface transport;
    // Set before connecting, as the rate is applied while the device is being opened.
    transport.baudRate = baud;
    QSignalSpy errors(&transport, &AbstractObdInterface::signal_socketErrorTxt);
    QSignalSpy whats(&transport, &AbstractObdInterface::signal_whatsGoingOn);
    QSignalSpy states(&transport, &AbstractObdInterface::signal_socketStateTxt);
    transport.slot_setDevice(device);
    transport.slot_connectDevice();
    QVERIFY(!transport.isConnected());
    if (goingOn.isEmpty()) {
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors.first().at(0).toString(), QStringLiteral("Device serial number empty"));
        return;
    }
    QCOMPARE(whats.last().at(0).toString(), goingOn);
    const QString last = states.last().at(0).toString();
    if (state == QLatin1String("*")) {
        // The refusing call is named in the log; the state shows its status.
        QCOMPARE(log.count(QStringLiteral("USS_SetBaudRate")), 1);
        QVERIFY(!last.isEmpty() && last != QLatin1String("USS_OK"));
        // Guards the indexing below. The failed open must end with "Reset issued", "Disconnected"
        // and then the status of the refusing call: with five states these are entries 2, 3 and 4.
        QVERIFY(states.size() >= 3);
        QCOMPARE(states.at(states.size() - 3).at(0).toString(), QStringLiteral("Reset issued"));
        QCOMPARE(states.at(states.size() - 2).at(0).toString(), QStringLiteral("Disconnected"));
    } else {
        QCOMPARE(last, state);
    }
    // Reading without a device says so and returns nothing.
    qint64 elapsed = -1;
    QVERIFY(transport.readData(100, elapsed).isEmpty());
    QCOMPARE(elapsed, qint64(-1));
    QCOMPARE(log.count(QStringLiteral("Reading from not connected UsbSerial interface")), 1);
    QVERIFY(!transport.writeData("ATZ\r"));
}

void TestUsbSerialObd::unplugDuringUseResets()
{
    SimulatedUsbSerialChip* chip = SimulatedUsbSerialBus::instance().plug(chipConfig("OBD1234", "OBD adapter", 24));
    chip->attachPeer(0, &peer);
    UsbSerialObdInterface transport;
    QSignalSpy connected(&transport, &AbstractObdInterface::signal_connectedSignal);
    transport.slot_setDevice(QStringLiteral("OBD1234"));
    transport.slot_connectDevice();
    QVERIFY(transport.isConnected());
    // Unplugged behind the transport's back: it has just reported itself connected and has to
    // discover the loss in its next exchange.
    SimulatedUsbSerialBus::instance().unplug(chip);
    // The next exchange finds the chip gone: the link goes down, nothing is
    // returned, and a read never waits out its whole time-out on a dead chip.
    transport.writeData("ATI\r");
    qint64 elapsed = 0;
    // The macro evaluates its condition repeatedly, so each try is another read, until one returns
    // nothing and the link is also down.
    QTRY_VERIFY_WITH_TIMEOUT(transport.readData(2000, elapsed).isEmpty() && !transport.isConnected(), 10000);
    QCOMPARE(connected.last().at(0).toBool(), false);
}

// The OBD thread on this transport: the set-up and the vehicle connection
// byte for byte as the adapter got them, then polling.
void TestUsbSerialObd::throughTheObdThread()
{
    SimulatedUsbSerialChip* chip = SimulatedUsbSerialBus::instance().plug(chipConfig("OBD1234", "OBD adapter", 25));
    chip->attachPeer(0, &peer);
    // The comparison below starts at the first logged command, so those of earlier tests have to
    // go.
    peer.adapter.clearCommandLog();
    theObdThread = new ObdThread;
    theObdThread->start();
    // The options are set before the interface change is posted, so they are in place when the
    // thread handles it.
    theObdOptions.enable = true;
    theObdOptions.interfaceType = ObdInterfaceType::usbSerial;
    QMetaObject::invokeMethod(theObdThread->interfaceForType(ObdInterfaceType::usbSerial), "slot_setDevice", Qt::QueuedConnection,
                              Q_ARG(QString, QStringLiteral("OBD1234 = OBD adapter")));
    QMetaObject::invokeMethod(theObdThread, "slot_interfaceTypeChanged", Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(theObdThread->isVehicleConnected(), 20000);
    // The order and the repeats are part of the expectation. From 0100 to 01E0 the PIDs go up in
    // steps of 0x20, since each of these replies tells which of the next 32 PIDs are supported.
    const QList<QByteArray> expected {"ATZ", "ATZ", "ATL0", "ATS0", "ATE0", "ATSP0", "ATH1", "ATH1", "0100", "0100",
                                      "ATDP", "0100", "0120", "0140", "0160", "0180", "01A0", "01C0", "01E0", "ATH0",
                                      "014F1", "01501"};
    QCOMPARE(peer.adapter.commandLog().mid(0, expected.size()), expected);
    // With no channel, the keep-alive goes on.
    QTRY_VERIFY_WITH_TIMEOUT(peer.adapter.commandLog().mid(expected.size()).count("0100") >= 2, 5000);
    // quit ends the event loop, while the interruption request reaches code that polls for it
    // outside the loop. The thread must have finished before the delete, because destroying a
    // running QThread aborts the program.
    theObdThread->quit();
    theObdThread->requestInterruption();
    QVERIFY(theObdThread->wait(10000));
    delete theObdThread;
    theObdThread = nullptr;
    // Detached only once the thread has stopped, so no command is still on its way to the peer.
    chip->attachPeer(0, nullptr);
}

QTEST_MAIN(TestUsbSerialObd)
#include "tst_usbserial_obd.moc"
