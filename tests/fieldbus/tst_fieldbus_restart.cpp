// Settings of a polled serial line take effect as the table shows them: a
// Modbus interface or serial device whose port settings are edited goes on
// with a fresh port at once, also while a reply is awaited on the old one.
// An instrument that stops answering reads invalid. Each port is a
// pseudo-terminal; the test reads what reaches its other end and answers.
#include "ModbusInterface.h"
#include "ModbusInterfaceModel.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SerialInputDevice.h"
#include "SerialInputDevicesModel.h"
#include "SerialInputChannel.h"
#include "lib/Units.h"

#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <cmath>

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// One pseudo-terminal: the program opens `name`, the test reads `master`.
struct Pty {
    int master = -1;
    QString name;

    Pty()
    {
        int slave = -1;
        char path[256] = {};
        if (openpty(&master, &slave, path, nullptr, nullptr) != 0)
            return;
        // The program opens it by name; the test's own handle would keep it
        // open after the program closes it.
        ::close(slave);
        name = QString::fromLocal8Bit(path);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
        termios raw {};
        if (::tcgetattr(master, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(master, TCSANOW, &raw);
        }
    }
    ~Pty()
    {
        if (master >= 0)
            ::close(master);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // Everything that arrived since the last call.
    QByteArray take()
    {
        QByteArray got;
        char buffer[512];
        for (;;) {
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, qsizetype(n));
        }
        return got;
    }
    // The line speed the program set on its end.
    speed_t speed() const
    {
        termios t {};
        return ::tcgetattr(master, &t) == 0 ? ::cfgetospeed(&t) : speed_t(0);
    }
};

// Reads `pty` until `wanted` has arrived (bounded: a start-up on a loaded
// machine may take seconds; a port that never gets it fails here).
bool arrives(Pty& pty, QByteArray& seen, const QByteArray& wanted, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!seen.contains(wanted)) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QTest::qWait(5);
        seen += pty.take();
    }
    return true;
}

// Answers the edit dialog: the given line edit (by its order in the dialog)
// and, when set, the baud rate spin box get new values; then OK.
struct PortEdit {
    int lineEditIndex = 1;
    QString port;
    int baud = 0;
    int operator()(QDialog* dialog) const
    {
        const auto lines = dialog->findChildren<QLineEdit*>();
        if (!port.isEmpty() && lines.size() > lineEditIndex)
            lines.at(lineEditIndex)->setText(port);
        if (baud > 0) {
            for (QSpinBox* box : dialog->findChildren<QSpinBox*>()) {
                if (box->value() == 9600) {
                    box->setValue(baud);
                    break;
                }
            }
        }
        return QDialog::Accepted;
    }
};

} // namespace

class TestFieldBusRestart : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void modbusPortEditRestartsTheInterface_data();
    void modbusPortEditRestartsTheInterface();
    void serialDeviceRestartWhileAReplyIsAwaited();
    void serialDeviceThatStopsAnsweringReadsInvalid();
};

void TestFieldBusRestart::initTestCase()
{
    theUnits.init();
    QDir().mkpath(theSettings.settingsDir.absolutePath());
}

void TestFieldBusRestart::modbusPortEditRestartsTheInterface_data()
{
    QTest::addColumn<bool>("newPort");
    QTest::addColumn<int>("baud");
    QTest::newRow("another port") << true << 0;
    QTest::newRow("another baud rate") << false << 19200;
}

void TestFieldBusRestart::modbusPortEditRestartsTheInterface()
{
    QFETCH(bool, newPort);
    QFETCH(int, baud);
    Pty first;
    Pty second;
    QVERIFY(!first.name.isEmpty() && !second.name.isEmpty());
    RecordingAnswerer answerer;
    ModbusInterfaceModel model;
    // One function read every 50 ms from a slave that never answers.
    model.loadFromString(QStringLiteral("<modbus><interface name=\"bus\" serialPort=\"%1\" baudrate=\"9600\" "
                                        "dataBits=\"8\" parity=\"0\" stopBits=\"1\" flowControl=\"0\">"
                                        "<function name=\"reg\" slaveId=\"1\" functionCode=\"3\" address=\"0\" "
                                        "responseWaitTime=\"0.05\" multiplier=\"1\" divider=\"1\"/>"
                                        "</interface></modbus>")
                             .arg(first.name));
    QCOMPARE(model.interfaceCount(), 1);
    const QByteArray query = QByteArray::fromHex("010300000001840a");
    QByteArray onFirst;
    QVERIFY(arrives(first, onFirst, query));
    QCOMPARE(first.speed(), speed_t(B9600));

    answerer.respond = PortEdit {1, newPort ? second.name : QString(), baud};
    QVERIFY(model.action_edit(0, false));
    Pty& now = newPort ? second : first;
    if (newPort) {
        QByteArray onSecond;
        QVERIFY2(arrives(second, onSecond, query), "no query on the port the table shows");
        // The old port is closed: nothing more reaches it.
        first.take();
        QTest::qWait(300);
        QCOMPARE(first.take(), QByteArray());
    } else {
        QTRY_COMPARE_WITH_TIMEOUT(now.speed(), speed_t(B19200), 20000);
        QByteArray again;
        QVERIFY(arrives(now, again, query));
    }
    QCOMPARE(model.data(model.index(0, 1), Qt::DisplayRole).toString(), now.name);
}

// A device restarted (after its dialog, or by its Init button) while its
// channel's reply is awaited: the port is made anew with the settings as they
// now are, and the init commands and the channel's command go there.
void TestFieldBusRestart::serialDeviceRestartWhileAReplyIsAwaited()
{
    Pty first;
    Pty second;
    QVERIFY(!first.name.isEmpty() && !second.name.isEmpty());
    RecordingAnswerer answerer;
    SerialInputDevicesModel model;
    // The channel's reply is awaited for 10 s; the instrument never answers.
    model.loadFromString(
        QStringLiteral("<serialInputDevices><device name=\"meter\" serialPort=\"%1\" baudrate=\"9600\" "
                       "dataBits=\"8\" parity=\"0\" stopBits=\"1\" flowControl=\"0\" initCommands=\"INIT\" "
                       "initResponseWaitTime=\"0.05\" dataResponseWaitTime=\"10\" newLineType=\"1\" "
                       "commandFormat=\"0\" replyFormat=\"0\"><channel name=\"value\" command=\"READ\"/>"
                       "</device></serialInputDevices>")
            .arg(first.name));
    QCOMPARE(model.deviceCount(), 1);
    QByteArray onFirst;
    QVERIFY(arrives(first, onFirst, "INIT"));
    QVERIFY(arrives(first, onFirst, "READ"));
    // The rest of the command line (its line end) may come a moment later.
    QTest::qWait(200);
    onFirst += first.take();

    answerer.respond = PortEdit {1, second.name, 0};
    QVERIFY(model.action_edit(0, false));
    QByteArray onSecond;
    QVERIFY2(arrives(second, onSecond, "INIT"), "the init commands did not go to the new port");
    QVERIFY(arrives(second, onSecond, "READ"));
    QVERIFY(onSecond.indexOf("INIT") < onSecond.indexOf("READ"));
    QCOMPARE(first.take(), QByteArray());
}

// The instrument answers "12.5", then falls silent, then answers "ERR#",
// then "13.5" again: its channel follows, NaN while nothing it can use comes.
void TestFieldBusRestart::serialDeviceThatStopsAnsweringReadsInvalid()
{
    Pty instrument;
    QVERIFY(!instrument.name.isEmpty());
    SerialInputDevicesModel model;
    model.loadFromString(
        QStringLiteral("<serialInputDevices><device name=\"meter\" serialPort=\"%1\" baudrate=\"9600\" "
                       "dataBits=\"8\" parity=\"0\" stopBits=\"1\" flowControl=\"0\" initCommands=\"\" "
                       "initResponseWaitTime=\"0.05\" dataResponseWaitTime=\"0.1\" newLineType=\"1\" "
                       "commandFormat=\"0\" replyFormat=\"0\"><channel name=\"temperature\" command=\"READ\" "
                       "multiplier=\"1\" divider=\"1\" offset=\"0\"/></device></serialInputDevices>")
            .arg(instrument.name));
    QCOMPARE(model.deviceCount(), 1);
    SerialInputDevice* device = model.device(0);
    SerialInputChannel* channel = device->channelList().value(0);
    QVERIFY(channel);
    QSignalSpy samples(device, &SerialInputDevice::signal_newData);

    // The instrument: one answer per command line while `answer` is set.
    QByteArray answer = "12.5";
    QByteArray pending;
    QTimer peer;
    QObject::connect(&peer, &QTimer::timeout, [&] {
        pending += instrument.take();
        qsizetype end;
        while ((end = pending.indexOf('\r')) >= 0) {
            pending.remove(0, end + 1);
            if (!answer.isEmpty()) {
                const QByteArray reply = answer + "\r\n";
                QCOMPARE(::write(instrument.master, reply.constData(), size_t(reply.size())), ssize_t(reply.size()));
            }
        }
    });
    peer.start(5);
    auto lastSample = [&samples] { return samples.isEmpty() ? -1.0 : samples.last().at(0).toDouble(); };

    QTRY_COMPARE_WITH_TIMEOUT(lastSample(), 12.5, 20000);
    QCOMPARE(channel->getValue(), 12.5);
    for (const QByteArray& fault : {QByteArray(), QByteArray("ERR#")}) {
        answer = fault;
        QTRY_VERIFY2_WITH_TIMEOUT(std::isnan(lastSample()), qPrintable("no NaN after " + fault), 20000);
        QVERIFY(std::isnan(channel->getValue()));
        answer = "13.5";
        QTRY_COMPARE_WITH_TIMEOUT(lastSample(), 13.5, 20000);
        QCOMPARE(channel->getValue(), 13.5);
    }
}

QTEST_MAIN(TestFieldBusRestart)
#include "tst_fieldbus_restart.moc"
