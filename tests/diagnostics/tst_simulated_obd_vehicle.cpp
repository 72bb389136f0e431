// The simulated dyno's OBD adapters as the program wires them: PIDs 0C and 0D
// follow the controller's vehicle plant while a source is connected, and the
// serial-port adapter is reached on a pty under a link of a stable name.
#include "SimulatedControllerConfig.h"
#include "SimulatedDynoController.h"
#include "SimulatedObdAdapter.h"
#include "SimulatedObdSerialPort.h"
#include "SimulatedScenario.h"
#include "SimulatedVehiclePlant.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

class DiscardSink : public SimulatedPlant::FrameSink
{
public:
    void push(uint8_t, uint32_t) override {}
};

// The data bytes after "41 <pid>" of a service-01 answer with headers off,
// or an empty array.
QByteArray pidBytes(SimulatedObdAdapter& adapter, const QByteArray& pid)
{
    // The first request after ATZ searches the protocol and says so first.
    for (const QByteArray& line : adapter.handleCommand("01" + pid).split('\r')) {
        const QByteArray bytes = QByteArray::fromHex(line.trimmed());
        if (bytes.size() >= 3 && bytes.at(0) == 0x41 && bytes.toHex().mid(2, 2).toUpper() == pid)
            return bytes.mid(2);
    }
    return {};
}

double rpmOf(SimulatedObdAdapter& adapter)
{
    const QByteArray b = pidBytes(adapter, "0C");
    return b.size() == 2 ? (quint8(b[0]) * 256 + quint8(b[1])) / 4.0 : -1.0;
}

int kmhOf(SimulatedObdAdapter& adapter)
{
    const QByteArray b = pidBytes(adapter, "0D");
    return b.size() == 1 ? quint8(b[0]) : -1;
}

// Reads from `port` up to the adapter's prompt.
QByteArray ask(QSerialPort& port, const QByteArray& command)
{
    port.write(command + "\r");
    port.waitForBytesWritten(1000);
    QByteArray reply;
    QElapsedTimer clock;
    clock.start();
    while (!reply.endsWith('>') && clock.elapsed() < 10000) {
        if (port.waitForReadyRead(100))
            reply += port.readAll();
    }
    return reply;
}

} // namespace

class TestSimulatedObdVehicle : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void adapterFollowsThePlant();
    void controllerSharesItsVehicle();
    void serialPortUnderItsLink();
    void linkNameTakenByAFile();
};

void TestSimulatedObdVehicle::adapterFollowsThePlant()
{
    QString error;
    const SimulatedScenario scenario = SimulatedScenario::fromFile(
        qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/platform/scenarios/full-throttle.txt"), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    SimulatedVehiclePlant plant(scenario, 3);
    DiscardSink sink;
    plant.start(0);

    SimulatedObdAdapter adapter;
    adapter.engineRpm = 850.0;
    adapter.roadSpeedKmh = 12.0;
    adapter.handleCommand("ATE0");
    QCOMPARE(rpmOf(adapter), 850.0);
    adapter.setVehicleSource(plant.readings());

    // The engine turns with the wheels (roller speed through the tyre and the
    // gear) while the clutch is in, and idles while it is out for the
    // coast-down. What the adapter answers is the engine's speed in quarter
    // rpm, the road speed in whole km/h.
    const double rpmPerRadPerS = scenario.rollerDiameter / scenario.wheelDiameter * scenario.gearRatio * 60.0
                                 / (2.0 * M_PI);
    QList<double> answers;
    for (const double seconds : {0.0, 5.0, 20.0, 38.0, 60.0}) {
        plant.advance(int64_t(seconds * 1e6), sink);
        // Before its first step the plant reports nothing, but the vehicle
        // already rolls at the scenario's start speed.
        const double omega =
            seconds == 0.0 ? scenario.startSpeed / (scenario.rollerDiameter / 2.0) : plant.rollerSpeed(0);
        const double engineRpm =
            seconds == 0.0 ? omega * rpmPerRadPerS : plant.engineSpeed() * 60.0 / (2.0 * M_PI);
        const double expected = std::round(engineRpm * 4.0) / 4.0;
        const double rpm = rpmOf(adapter);
        QVERIFY2(std::abs(rpm - expected) <= 0.25,
                 qPrintable(QStringLiteral("at %1 s: %2 rpm, plant %3").arg(seconds).arg(rpm).arg(expected)));
        // One byte: the top of the pull (above 255 km/h) reads 255.
        QCOMPARE(kmhOf(adapter), std::min(255, int(std::lround(omega * scenario.rollerDiameter / 2.0 * 3.6))));
        answers.append(rpm);
    }
    // Full throttle from 30 km/h: thousands of rpm up while the clutch is in
    // (the engine follows the rollers, checked above), then idling with the
    // clutch out while the car coasts.
    QVERIFY2(answers[2] > answers[0] + 3000.0, qPrintable(QString::number(answers[2])));
    QCOMPARE(answers[3], scenario.idleRpm);
    QCOMPARE(answers[4], scenario.idleRpm);

    // Disconnected, it answers what it is set to again.
    adapter.setVehicleSource(nullptr);
    QCOMPARE(rpmOf(adapter), 850.0);
    QCOMPARE(kmhOf(adapter), 12);
}

void TestSimulatedObdVehicle::controllerSharesItsVehicle()
{
    SimulatedControllerConfig config;
    config.vehiclePlant = true;
    SimulatedDynoController withVehicle(config, QString());
    auto* plant = dynamic_cast<SimulatedVehiclePlant*>(withVehicle.currentPlant());
    QVERIFY(plant);
    QVERIFY(withVehicle.vehicleReadings());
    QCOMPARE(withVehicle.vehicleReadings().get(), plant->readings().get());

    // The counting test stream has no vehicle: adapters keep their own values.
    SimulatedDynoController streaming(SimulatedControllerConfig {}, QString {});
    QVERIFY(!streaming.vehicleReadings());
}

void TestSimulatedObdVehicle::serialPortUnderItsLink()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("simulatedObdAdapter"));
    // What the previous start left: a link to a pty that is gone.
    QVERIFY(QFile::link(QStringLiteral("/dev/pts/no-such-pty"), link));

    auto port = std::make_unique<SimulatedObdSerialPort>(link);
    port->adapter.engineRpm = 2412.0;
    QString error;
    QVERIFY2(port->start(&error), qPrintable(error));
    QCOMPARE(port->portName(), link);
    QCOMPARE(QFileInfo(link).symLinkTarget(), port->slaveName());

    // The real serial port class on the link, twice: closing it does not
    // unplug the adapter, the simulator keeps the slave open.
    for (int round = 0; round < 2; ++round) {
        QSerialPort serial;
        serial.setPortName(link);
        serial.setBaudRate(38400);
        QVERIFY2(serial.open(QIODevice::ReadWrite), qPrintable(serial.errorString()));
        QVERIFY(ask(serial, "ATZ").contains("ELM327 v1.5"));
        QVERIFY(ask(serial, "ATE0").endsWith("OK\r\n\r\n>"));
        const QByteArray rpm = ask(serial, "010C");
        QVERIFY2(rpm.endsWith("\n41 0C 25 B0\r\n\r\n>"), rpm.constData());
        serial.close();
    }
    QVERIFY(port->adapter.commandLog().contains("010C"));

    // Ending removes the link, which the program sees as an unplugged port.
    port.reset();
    QVERIFY(!QFileInfo(link).isSymLink());
    QVERIFY(!QFileInfo::exists(link));
}

void TestSimulatedObdVehicle::linkNameTakenByAFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("simulatedObdAdapter"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("the user's own file");
    file.close();
    {
        SimulatedObdSerialPort port(path);
        QString error;
        QVERIFY(!port.start(&error));
        QVERIFY(error.contains(path));
    }
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("the user's own file"));
}

QTEST_GUILESS_MAIN(TestSimulatedObdVehicle)
#include "tst_simulated_obd_vehicle.moc"
