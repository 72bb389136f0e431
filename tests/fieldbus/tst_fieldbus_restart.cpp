// Settings of a polled serial line take effect as the table shows them: a
// Modbus interface or serial device whose port settings are edited goes on
// with a fresh port at once, also while a reply is awaited on the old one.
// An instrument that stops answering reads invalid. Each port is a
// pseudo-terminal; the test reads what reaches its other end and answers.
#include "LogCapture.h"
#include "ModbusFunction.h"
#include "ModbusInterface.h"
#include "ModbusInterfaceModel.h"
#include "MySettings.h"
#include "RecordingAnswerer.h"
#include "SerialInputDevice.h"
#include "SerialInputDevicesModel.h"
#include "SerialInputChannel.h"
#include "SerialLine.h"
#include "SlowedRun.h"
#include "lib/Units.h"

#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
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

// A socat pty pair: the program opens `device`, the test is the peer on
// `peer`. Stopping it is an adapter pulled out (both names go away);
// starting it again puts the adapter back under the same name.
struct SocatPair {
    QString device;
    QString peerName;
    QProcess socat;
    int peer = -1;

    SocatPair(const QString& folder, const QString& name)
        : device(folder + QLatin1Char('/') + name)
        , peerName(folder + QLatin1Char('/') + name + QStringLiteral("-peer"))
    {
    }
    ~SocatPair() { stop(); }

    bool start()
    {
        // Links left by a socat that could not remove them would point at
        // pseudo-terminals since given to others.
        QFile::remove(device);
        QFile::remove(peerName);
        socat.start(QStringLiteral("socat"), {QStringLiteral("pty,raw,echo=0,link=") + device,
                                               QStringLiteral("pty,raw,echo=0,link=") + peerName});
        if (!socat.waitForStarted())
            return false;
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(device) || !QFileInfo::exists(peerName)) {
            if (clock.elapsed() > 20000)
                return false;
            QTest::qWait(10);
        }
        peer = ::open(peerName.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        return peer >= 0;
    }
    void stop()
    {
        if (peer >= 0)
            ::close(peer);
        peer = -1;
        if (socat.state() != QProcess::NotRunning) {
            // Asked to end, socat closes both sides and removes its links.
            socat.terminate();
            if (!socat.waitForFinished(20000)) {
                socat.kill();
                socat.waitForFinished();
            }
        }
        QFile::remove(device);
        QFile::remove(peerName);
    }
    QByteArray take()
    {
        QByteArray got;
        char buffer[512];
        while (peer >= 0) {
            const ssize_t n = ::read(peer, buffer, sizeof buffer);
            if (n <= 0)
                break;
            got.append(buffer, qsizetype(n));
        }
        return got;
    }
    void write(const QByteArray& bytes)
    {
        if (peer >= 0)
            QCOMPARE(::write(peer, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    }
};

// The Modbus CRC (polynomial 0xA001 reflected, start 0xFFFF), low byte first.
QByteArray withCrc(QByteArray body)
{
    quint16 crc = 0xFFFF;
    for (char c : body) {
        crc ^= quint8(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    body.append(char(crc & 0xFF));
    body.append(char(crc >> 8));
    return body;
}


// Slave 1 answers a read of holding register r with 100 × (r + 1); other
// slaves are absent.
QByteArray slaveOneAnswers(QByteArray& pending)
{
    QByteArray replies;
    while (pending.size() >= 8) {
        const QByteArray query = pending.left(8);
        pending.remove(0, 8);
        if (query.at(0) != 1)
            continue;
        const int value = 100 * (quint8(query.at(3)) + 1);
        replies += withCrc(QByteArray::fromHex("010302") + char(value >> 8) + char(value & 0xFF));
    }
    return replies;
}

// Slave 1's read of holding register `reg`, and its reply.
QByteArray slaveOneRead(int reg)
{
    return withCrc(QByteArray::fromHex("010300") + char(reg) + QByteArray::fromHex("0001"));
}

QByteArray slaveOneReply(const QByteArray& request)
{
    QByteArray pending = request;
    return slaveOneAnswers(pending);
}

// Slave 1 at the test's end of a socat pair, answered from the test's own
// thread.
struct FakeSlave {
    SocatPair& pair;
    QByteArray pending;
    QTimer poll;

    explicit FakeSlave(SocatPair& pair)
        : pair(pair)
    {
        QObject::connect(&poll, &QTimer::timeout, [this] {
            pending += this->pair.take();
            const QByteArray replies = slaveOneAnswers(pending);
            if (!replies.isEmpty())
                this->pair.write(replies);
        });
        poll.start(2);
    }
};

// A peer on its own thread at the test's end of `pty`: it answers as soon as
// a request is whole, however busy the program's thread is. `answer` takes
// the complete requests off the front of what came and returns the reply.
class ThreadedPeer
{
public:
    ThreadedPeer(Pty& pty, std::function<QByteArray(QByteArray& pending)> answer)
        : fd(pty.master)
        , answer(std::move(answer))
        , thread([this] { run(); })
    {
    }
    ~ThreadedPeer()
    {
        stopping = true;
        thread.join();
    }
    ThreadedPeer(const ThreadedPeer&) = delete;
    ThreadedPeer& operator=(const ThreadedPeer&) = delete;

private:
    void send(const QByteArray& reply)
    {
        if (!reply.isEmpty() && ::write(fd, reply.constData(), size_t(reply.size())) != ssize_t(reply.size()))
            qWarning() << "the peer's reply did not go out whole";
    }

    void run()
    {
        QByteArray pending;
        char buffer[512];
        while (!stopping) {
            pollfd watch {fd, POLLIN, 0};
            if (::poll(&watch, 1, 20) <= 0)
                continue;
            if (!(watch.revents & POLLIN)) {
                // Hung up: the program has not opened its end yet, or closed it.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            pending.append(buffer, qsizetype(n));
            send(answer(pending));
        }
    }

    int fd;
    std::function<QByteArray(QByteArray&)> answer;
    std::atomic<bool> stopping {false};
    std::thread thread;
};


// The replies a Modbus interface saw come after their wait, as it reports
// them in `log`: dropped as late or unmatched in a later wait, or discarded
// as stale bytes between transactions (a reply of slave 1 is 7 bytes).
int lateReplies(const LogCapture& log)
{
    static const QRegularExpression dropped(QStringLiteral("dropped (\\d+) late and (\\d+) unmatched"));
    static const QRegularExpression stale(QStringLiteral("discarded (\\d+) stale bytes"));
    int replies = 0;
    for (const QString& message : log.messages()) {
        QRegularExpressionMatch match = dropped.match(message);
        if (match.hasMatch())
            replies += match.captured(1).toInt() + match.captured(2).toInt();
        match = stale.match(message);
        if (match.hasMatch())
            replies += (match.captured(1).toInt() + 6) / 7;
    }
    return replies;
}

// How long the Modbus lines here tell a late reply apart, and how late the
// late slaves answer: beyond the functions' 0.1 s wait, within that time.
constexpr int modbusLateReplyMs = 600;
constexpr int lateSlaveMs = 350;

QString modbusXml(const QString& port, const QList<QPair<int, int>>& slaveAndAddress)
{
    QString functions;
    for (int i = 0; i < slaveAndAddress.size(); ++i)
        functions += QStringLiteral("<function name=\"f%1\" slaveId=\"%2\" functionCode=\"3\" address=\"%3\" "
                                    "responseWaitTime=\"0.1\" multiplier=\"1\" divider=\"1\"/>")
                         .arg(i)
                         .arg(slaveAndAddress.at(i).first)
                         .arg(slaveAndAddress.at(i).second);
    return QStringLiteral("<modbus><interface name=\"bus\" serialPort=\"%1\" baudrate=\"9600\" dataBits=\"8\" "
                          "parity=\"0\" stopBits=\"1\" flowControl=\"0\">%2</interface></modbus>")
        .arg(port, functions);
}

// An instrument of two channels, "a" asked with "A" and "b" with "B", that
// waits 0.1 s for each reply.
QString meterXml(const QString& port, double dataWaitSeconds = 0.1)
{
    return QStringLiteral("<serialInputDevices><device name=\"meter\" serialPort=\"%1\" baudrate=\"9600\" "
                          "dataBits=\"8\" parity=\"0\" stopBits=\"1\" flowControl=\"0\" initCommands=\"\" "
                          "initResponseWaitTime=\"0.05\" dataResponseWaitTime=\"%2\" newLineType=\"0\" "
                          "commandFormat=\"0\" replyFormat=\"0\">"
                          "<channel name=\"a\" command=\"A\" multiplier=\"1\" divider=\"1\" offset=\"0\"/>"
                          "<channel name=\"b\" command=\"B\" multiplier=\"1\" divider=\"1\" offset=\"0\"/>"
                          "</device></serialInputDevices>")
        .arg(port)
        .arg(dataWaitSeconds);
}

// A serial instrument in a process of its own (serial_instrument.py): each
// command (up to its CR) is answered from its replies, the first `headBytes`
// bytes `headAtMs` after the command and the rest `restMs` after them, timed
// by that process. A machine that holds this process back (a stalled test
// run stops it for half a second at a time) does not hold the instrument, as
// it does not hold a device at the end of a serial line: its replies come
// while the program is held and wait in the driver.
class InstrumentProcess
{
public:
    struct Timing {
        int headBytes = 64;
        int headAtMs = 0;
        int restMs = 0;
    };

    // `frameBytes` above 0: each command is that many bytes, with no CR.
    bool start(const QHash<QByteArray, QByteArray>& replies, Timing timing, int frameBytes = 0)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZEMBO_STALL_PEER"), QStringLiteral("1"));
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"),
                      {qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/tests/fieldbus/serial_instrument.py")});
        name = QString::fromLocal8Bit(line()).trimmed();
        if (name.isEmpty())
            return false;
        if (frameBytes > 0 && !tell("framed " + QByteArray::number(frameBytes)))
            return false;
        for (auto it = replies.cbegin(); it != replies.cend(); ++it) {
            if (!tell("reply " + it.key().toHex() + ' ' + it.value().toHex()))
                return false;
        }
        return setTiming(timing);
    }
    bool setTiming(Timing timing)
    {
        return tell(QStringLiteral("timing %1 %2 %3").arg(timing.headBytes).arg(timing.headAtMs).arg(timing.restMs).toLatin1());
    }
    // The reply to `command` comes whole `atMs` after it, whatever the timing.
    bool setDelay(const QByteArray& command, int atMs)
    {
        return tell("delay " + command.toHex() + ' ' + QByteArray::number(atMs));
    }
    ~InstrumentProcess()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.write("quit\n");
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished();
        }
    }

    QString name;

private:
    // A line of its output; bounded, as a start-up on a loaded machine may take seconds.
    QByteArray line()
    {
        QElapsedTimer clock;
        clock.start();
        while (!process.canReadLine()) {
            if (process.state() == QProcess::NotRunning || clock.elapsed() > SlowedRun::eventLimitMs(20000))
                return QByteArray();
            process.waitForReadyRead(100);
        }
        return process.readLine();
    }
    // A setting, once the instrument holds to it.
    bool tell(const QByteArray& setting)
    {
        process.write(setting + '\n');
        return line().trimmed() == "ok";
    }

    QProcess process;
};

// A device of channels "a" (command "A") and "b" (command "B") with this reply
// format and data wait.
QString twoChannelDeviceXml(const QString& port, int replyFormat, double dataWaitSeconds = 0.1)
{
    return QStringLiteral("<serialInputDevices><device name=\"meter\" serialPort=\"%1\" baudrate=\"9600\" "
                          "dataBits=\"8\" parity=\"0\" stopBits=\"1\" flowControl=\"0\" initCommands=\"\" "
                          "initResponseWaitTime=\"0.05\" dataResponseWaitTime=\"%3\" newLineType=\"0\" "
                          "commandFormat=\"0\" replyFormat=\"%2\">"
                          "<channel name=\"a\" command=\"A\" multiplier=\"1\" divider=\"1\" offset=\"0\"/>"
                          "<channel name=\"b\" command=\"B\" multiplier=\"1\" divider=\"1\" offset=\"0\"/>"
                          "</device></serialInputDevices>")
        .arg(port)
        .arg(replyFormat)
        .arg(dataWaitSeconds);
}

// Stretches in which this process did not run (a busy machine, or a test
// run that stops it on purpose), on the clock the lines stamp queries by:
// a count of queries in such a stretch says nothing of the program's pace.
class HoldWatch
{
public:
    HoldWatch()
        : watcher([this] {
              qint64 last = QDateTime::currentMSecsSinceEpoch();
              while (!done.load()) {
                  std::this_thread::sleep_for(std::chrono::milliseconds(10));
                  const qint64 now = QDateTime::currentMSecsSinceEpoch();
                  if (now - last > 150) {
                      std::lock_guard<std::mutex> lock(mutex);
                      holds.append({last, now});
                  }
                  last = now;
              }
          })
    {
    }
    ~HoldWatch()
    {
        done.store(true);
        watcher.join();
    }
    bool heldWithin(qint64 from, qint64 to)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::any_of(holds.cbegin(), holds.cend(),
                           [&](const QPair<qint64, qint64>& hold) { return hold.first < to && hold.second > from; });
    }

private:
    std::atomic<bool> done {false};
    std::mutex mutex;
    QList<QPair<qint64, qint64>> holds;
    std::thread watcher;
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
    void pulledAdapterLeavesNoValueLive();
    void replyStraddlingTheWaitIsNeverSpliced();
    void replyFormatsAndTimings_data();
    void replyFormatsAndTimings();
    void silentChannelIsAskedLessOften();
    void lateModbusReplyIsMatchedToItsRequest();
    void testQueryIsNeverAnsweredByALateReply();
    void absentSlaveHoldsBackOnlyItsOwnRequests();
};

void TestFieldBusRestart::initTestCase()
{
    // A port put back is tried again every quarter second instead of every
    // 5 s: the pulled adapter's case waits for the reopening as an event, and
    // no other timer of the lines is measured against that period.
    qputenv("ZEMBO_SERIAL_REOPEN_MS", "250");
    // A Modbus reply that missed its wait is told apart as late for 0.6 s
    // instead of 2 s: the late slaves here answer within 0.35 s, and each
    // request of theirs waits out the time of the one before.
    qputenv("ZEMBO_MODBUS_LATE_REPLY_MS", QByteArray::number(modbusLateReplyMs));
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

// A serial instrument of two channels and a Modbus interface of two
// functions, each on an adapter that is pulled out and put back: while a port
// is away every channel of its device reads invalid, not only the one whose
// request was in flight, and the page says the port is not available; each
// reads its own value again once the port is back.
void TestFieldBusRestart::pulledAdapterLeavesNoValueLive()
{
    QTemporaryDir folder;
    SocatPair serial(folder.path(), QStringLiteral("serial"));
    SocatPair modbus(folder.path(), QStringLiteral("modbus"));
    QVERIFY(serial.start());
    QVERIFY(modbus.start());
    SerialInputDevicesModel devices;
    devices.loadFromString(meterXml(serial.device));
    ModbusInterfaceModel interfaces;
    interfaces.loadFromString(modbusXml(modbus.device, {{1, 0}, {1, 1}}));
    QCOMPARE(devices.deviceCount(), 1);
    QCOMPARE(interfaces.interfaceCount(), 1);
    const QList<SerialInputChannel*> channels = devices.device(0)->channelList();
    const QList<ModbusFunction*> functions = interfaces.interface(0)->functionList();
    QCOMPARE(channels.size(), 2);
    QCOMPARE(functions.size(), 2);

    // The peers: the instrument answers "A" with 12.5 and "B" with 7.25; the
    // slave answers register 0 with 100 and register 1 with 200.
    QByteArray serialPending;
    QTimer peers;
    connect(&peers, &QTimer::timeout, [&] {
        serialPending += serial.take();
        qsizetype end;
        while ((end = serialPending.indexOf('\r')) >= 0) {
            const QByteArray command = serialPending.left(end);
            serialPending.remove(0, end + 1);
            serial.write(command == "A" ? QByteArray("12.5\r\n") : QByteArray("7.25\r\n"));
        }
    });
    peers.start(2);
    FakeSlave slave(modbus);
    auto values = [&] {
        return QList<double> {channels.at(0)->getValue(), channels.at(1)->getValue(), functions.at(0)->getValue(),
                              functions.at(1)->getValue()};
    };
    const QList<double> live {12.5, 7.25, 100.0, 200.0};
    QTRY_COMPARE_WITH_TIMEOUT(values(), live, 20000);

    // Pulled out: every channel of both devices reads invalid, and stays so
    // while the ports are away.
    serial.stop();
    modbus.stop();
    serialPending.clear();
    slave.pending.clear();
    auto allInvalid = [&] {
        const QList<double> now = values();
        return std::all_of(now.begin(), now.end(), [](double v) { return std::isnan(v); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allInvalid(), 20000);
    QTest::qWait(500);
    QVERIFY(allInvalid());
    // The pages' port column tells the operator.
    auto portCells = [&] {
        return QStringList {devices.data(devices.index(0, 1), Qt::DisplayRole).toString(),
                            interfaces.data(interfaces.index(0, 1), Qt::DisplayRole).toString()};
    };
    QTRY_VERIFY_WITH_TIMEOUT(portCells().at(0).startsWith(serial.device + QStringLiteral(" (not available: "))
                                 && portCells().at(1).startsWith(modbus.device + QStringLiteral(" (not available: ")),
                             20000);

    // Put back under the same names: opened again, each channel its own value.
    QVERIFY(serial.start());
    QVERIFY(modbus.start());
    QTRY_COMPARE_WITH_TIMEOUT(values(), live, 30000);
    QCOMPARE(portCells(), (QStringList {serial.device, modbus.device}));
}

// An instrument that sends the first character of its reply at once and the
// rest 150 ms later, against a wait of 100 ms: the head alone is no reading,
// and the tail is dropped with the request it answers, never glued to the
// next channel's reply. Once the instrument answers whole replies in time,
// each channel reads its own.
void TestFieldBusRestart::replyStraddlingTheWaitIsNeverSpliced()
{
    // A slowed build turns the program's event loop later: the device's wait
    // and the instrument's delays grow together by the slowed-run factor, so
    // each part of a reply keeps its side of the wait. Only as far as a late
    // reply's rest (250 ms unscaled) still comes within the line's own limit
    // for a late reply, which does not grow with the wait.
    constexpr int lateRestAtMs = 250;
    const int scale = qBound(1, SlowedRun::factor(), (SerialLine::lateReplyLimitMs - 1) / lateRestAtMs);
    // How the instrument answers: its head at once and the rest 150 ms
    // later; the head after the wait (a late reply) and its rest after the
    // line would have been given to the next channel, were the head taken
    // for the whole reply; or whole.
    const InstrumentProcess::Timing split {1, 0, 150 * scale};
    const InstrumentProcess::Timing late {1, 130 * scale, (lateRestAtMs - 130) * scale};
    InstrumentProcess instrument;
    QVERIFY(instrument.start({{"A", "12.5\r\n"}, {"B", "7.25\r\n"}}, split));
    SerialInputDevicesModel devices;
    devices.loadFromString(meterXml(instrument.name, 0.1 * scale));
    QCOMPARE(devices.deviceCount(), 1);
    SerialInputDevice* device = devices.device(0);
    QSignalSpy samples(device, &SerialInputDevice::signal_newData);
    auto wrong = [&samples](int from) {
        QStringList found;
        for (int i = from; i < samples.size(); ++i) {
            const double value = samples.at(i).at(0).toDouble();
            const int channel = samples.at(i).at(1).toInt();
            const double own = channel == 0 ? 12.5 : 7.25;
            if (!std::isnan(value) && value != own)
                found.append(QStringLiteral("channel %1 read %2").arg(channel).arg(value));
        }
        return found;
    };
    // Three rounds of both channels with every reply split, then as many
    // with every reply late: a late head is dropped, and so is its rest.
    QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 6, SlowedRun::eventLimitMs(30000));
    QVERIFY2(wrong(0).isEmpty(), qPrintable(wrong(0).join(QStringLiteral(", "))));
    QVERIFY(instrument.setTiming(late));
    QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 12, SlowedRun::eventLimitMs(30000));
    QVERIFY2(wrong(0).isEmpty(), qPrintable(wrong(0).join(QStringLiteral(", "))));
    const int splitSamples = int(samples.size());
    QVERIFY(instrument.setTiming({}));
    auto ownValues = [&] {
        return device->channelList().at(0)->getValue() == 12.5 && device->channelList().at(1)->getValue() == 7.25;
    };
    QTRY_VERIFY_WITH_TIMEOUT(ownValues(), SlowedRun::eventLimitMs(20000));
    QVERIFY2(wrong(splitSamples).isEmpty(), qPrintable(wrong(splitSamples).join(QStringLiteral(", "))));
}

// Every reply format against the ways an instrument's reply may come within a
// wait of 100 ms: whole, whole without its line end, in two parts within the
// wait, in two parts across it (the rest 150 ms after the head). Channel "a"
// is 300 and "b" 700. A reply the line lets fall quiet is read, whatever its
// format; one whose rest comes after the wait is no reading, and its rest is
// never read into the other channel's number. Each row drives every format
// at once, an instrument and a device each, as the program serves several
// serial devices side by side: the rows' waits are the program's own pace.
namespace {

struct MeterFormat {
    const char* name;
    int format;
    QByteArray a;
    QByteArray b;
    bool text;
};

const QList<MeterFormat>& meterFormats()
{
    static const QList<MeterFormat> formats {
        {"text decimal", 0, "300", "700", true},
        {"text hexadecimal", 1, "12C", "2BC", true},
        {"binary big endian", 2, QByteArray::fromHex("012C"), QByteArray::fromHex("02BC"), false},
        {"binary little endian", 3, QByteArray::fromHex("2C01"), QByteArray::fromHex("BC02"), false},
    };
    return formats;
}

} // namespace

void TestFieldBusRestart::replyFormatsAndTimings_data()
{
    QTest::addColumn<bool>("lineEnd");
    QTest::addColumn<bool>("textOnly");
    QTest::addColumn<int>("headBytes");
    QTest::addColumn<int>("tailDelayMs");
    QTest::addColumn<bool>("read");
    QTest::newRow("whole") << true << false << 64 << 0 << true;
    QTest::newRow("whole without line end") << false << true << 64 << 0 << true;
    // The wait is 200 ms and a reply without its end is taken after as
    // long again of quiet: each tail lands 100 ms or more from either
    // edge, where 50 ms was crossed by a busy machine's late threads.
    QTest::newRow("parted within the wait") << true << false << 1 << 30 << true;
    QTest::newRow("parted across the wait") << true << false << 1 << 300 << false;
}

void TestFieldBusRestart::replyFormatsAndTimings()
{
    QFETCH(bool, lineEnd);
    QFETCH(bool, textOnly);
    QFETCH(int, headBytes);
    QFETCH(int, tailDelayMs);
    QFETCH(bool, read);
    // The instrument, a process of its own, keeps its pace in a slowed
    // build while the program's event loop turns later: the wait and the
    // instrument's delay grow together, so each tail keeps its side of the
    // wait (a sanitizer's slowness read the tails of replies parted across
    // the wait into the next channel's number: "444" of "1" and "BC").
    const int scale = qBound(1, SlowedRun::factor(), 4);
    const double replyWaitSeconds = 0.2 * scale;
    struct Meter {
        const MeterFormat* format = nullptr;
        InstrumentProcess instrument;
        SerialInputDevicesModel devices;
        std::unique_ptr<QSignalSpy> samples;
    };
    std::vector<std::unique_ptr<Meter>> meters;
    for (const MeterFormat& f : meterFormats()) {
        if (textOnly && !f.text)
            continue;
        const QByteArray end = f.text && lineEnd ? QByteArrayLiteral("\r\n") : QByteArray();
        auto meter = std::make_unique<Meter>();
        meter->format = &f;
        QVERIFY2(meter->instrument.start({{"A", f.a + end}, {"B", f.b + end}}, {headBytes, 0, tailDelayMs * scale}),
                 f.name);
        meter->devices.loadFromString(twoChannelDeviceXml(meter->instrument.name, f.format, replyWaitSeconds));
        QCOMPARE(meter->devices.deviceCount(), 1);
        meter->samples =
            std::make_unique<QSignalSpy>(meter->devices.device(0), &SerialInputDevice::signal_newData);
        meters.push_back(std::move(meter));
    }
    auto expected = [](int channel) { return channel == 0 ? 300.0 : 700.0; };
    // The fewer of the two channels' right readings, of the meter that has
    // the fewest.
    auto rightReadings = [&] {
        int fewest = std::numeric_limits<int>::max();
        for (const auto& meter : meters) {
            int right[2] = {0, 0};
            for (const QList<QVariant>& sample : std::as_const(*meter->samples)) {
                const int channel = sample.at(1).toInt();
                right[channel] += sample.at(0).toDouble() == expected(channel) ? 1 : 0;
            }
            fewest = qMin(fewest, qMin(right[0], right[1]));
        }
        return fewest;
    };
    auto fewestSamples = [&] {
        qsizetype fewest = std::numeric_limits<qsizetype>::max();
        for (const auto& meter : meters)
            fewest = qMin(fewest, meter->samples->size());
        return fewest;
    };
    auto wrongReadings = [&] {
        QStringList wrong;
        for (const auto& meter : meters) {
            for (const QList<QVariant>& sample : std::as_const(*meter->samples)) {
                const double value = sample.at(0).toDouble();
                const int channel = sample.at(1).toInt();
                if (!std::isnan(value) && value != expected(channel))
                    wrong.append(QStringLiteral("%1: channel %2 read %3")
                                     .arg(QLatin1String(meter->format->name))
                                     .arg(channel)
                                     .arg(value));
            }
        }
        return wrong.join(QStringLiteral(", "));
    };
    if (read) {
        // Each channel of every format reads its own, three times.
        QTRY_VERIFY2_WITH_TIMEOUT(rightReadings() >= 3, qPrintable(wrongReadings()), SlowedRun::eventLimitMs(30000));
    } else {
        // Four rounds of both channels of every format.
        QTRY_VERIFY_WITH_TIMEOUT(fewestSamples() >= 8, SlowedRun::eventLimitMs(30000));
    }
    QVERIFY2(wrongReadings().isEmpty(), qPrintable(wrongReadings()));
}

// One channel of three that the instrument never answers: each of its
// silences holds the line while its late reply may come, so it is asked less
// often, and the answering channels keep their pace (before, every channel
// was sampled once per such silence).
void TestFieldBusRestart::silentChannelIsAskedLessOften()
{
    InstrumentProcess instrument;
    QVERIFY(instrument.start({{"A", "300\r"}, {"B", "700\r"}}, {}));
    QString xml = twoChannelDeviceXml(instrument.name, 0);
    xml.replace(QStringLiteral("</device>"), QStringLiteral("<channel name=\"c\" command=\"C\" multiplier=\"1\" "
                                                            "divider=\"1\" offset=\"0\"/></device>"));
    SerialInputDevicesModel devices;
    devices.loadFromString(xml);
    QCOMPARE(devices.deviceCount(), 1);
    SerialInputDevice* device = devices.device(0);
    QCOMPARE(device->channelList().size(), 3);
    QSignalSpy samples(device, &SerialInputDevice::signal_newData);
    auto silentSamples = [&samples] {
        int n = 0;
        for (const QList<QVariant>& sample : std::as_const(samples))
            n += sample.at(1).toInt() == 2 ? 1 : 0;
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(silentSamples() >= 4, 60000);
    const QList<QList<QVariant>> seen = samples;
    int first = -1;
    int last = -1;
    for (int i = 0; i < seen.size(); ++i) {
        const int channel = seen.at(i).at(1).toInt();
        const double value = seen.at(i).at(0).toDouble();
        if (channel == 2) {
            QVERIFY(std::isnan(value));
            if (first < 0)
                first = i;
            last = i;
        }
    }
    // Judged by the program's own query times, which a held machine only
    // draws apart: the silent channel is asked again no sooner than its
    // retry time, doubled for each silence in a row (asked in turn, it came
    // back after one round's replies, well within a second), and both
    // answering channels are asked between two of its silences.
    QStringList faults;
    int inARow = 0;
    qint64 lastSilence = -1;
    QSet<int> askedSince;
    for (int i = first; i <= last; ++i) {
        const int channel = seen.at(i).at(1).toInt();
        const qint64 stamp = seen.at(i).at(2).toLongLong();
        if (channel != 2) {
            askedSince.insert(channel);
            continue;
        }
        if (lastSilence >= 0) {
            const qint64 retryMs =
                qMin(qint64(SerialInputDevice::silentRetryMs) << qMin(inARow, 3), qint64(SerialInputDevice::silentRetryMaxMs));
            if (stamp - lastSilence < retryMs)
                faults.append(QStringLiteral("silence %1 asked again after %2 ms, retry %3 ms")
                                  .arg(inARow).arg(stamp - lastSilence).arg(retryMs));
            if (askedSince != QSet<int>{0, 1})
                faults.append(QStringLiteral("silence %1: answering channels asked before it: %2")
                                  .arg(inARow).arg(askedSince.size()));
            ++inARow;
        }
        lastSilence = stamp;
        askedSince.clear();
    }
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
    QCOMPARE(device->channelList().at(0)->getValue(), 300.0);
    QCOMPARE(device->channelList().at(1)->getValue(), 700.0);
}

// Two functions whose replies look alike (the same slave, code and count;
// an RTU reply names no register) and a slave that answers late, then
// one of them late and the other at once (the prompt reply may come first in
// a wait that the late one shares): no function ever shows the other's
// value; once the slave answers in time, each shows its own.
void TestFieldBusRestart::lateModbusReplyIsMatchedToItsRequest()
{
    // The slave answers from a process of its own, each reply lateSlaveMs
    // after its request came: late for the line's wait but within the time a late
    // reply is still told apart. Answered from a thread of the test's
    // process, a stalled run held the slave with the program and a reply came
    // after that time too, where no line can tell it from the next request's.
    const QList<QByteArray> requests {slaveOneRead(0), slaveOneRead(1)};
    QHash<QByteArray, QByteArray> replies;
    for (const QByteArray& request : requests)
        replies.insert(request, slaveOneReply(request));
    InstrumentProcess slave;
    QVERIFY(slave.start(replies, {64, lateSlaveMs, 0}, 8));
    ModbusInterfaceModel interfaces;
    interfaces.loadFromString(modbusXml(slave.name, {{1, 0}, {1, 1}}));
    QCOMPARE(interfaces.interfaceCount(), 1);
    QSignalSpy samples(interfaces.interface(0), &ModbusInterface::signal_newData);
    auto wrong = [&samples](int from) {
        QStringList found;
        for (int i = from; i < samples.size(); ++i) {
            const double value = samples.at(i).at(0).toDouble();
            const int function = samples.at(i).at(1).toInt();
            if (!std::isnan(value) && value != 100.0 * (function + 1))
                found.append(QStringLiteral("f%1 read %2").arg(function).arg(value));
        }
        return found.join(QStringLiteral(", "));
    };
    auto samplesOf = [&samples](int function, int from) {
        int n = 0;
        for (int i = from; i < samples.size(); ++i)
            n += samples.at(i).at(1).toInt() == function ? 1 : 0;
        return n;
    };
    // Late replies keep coming for a few rounds of both functions.
    QTRY_VERIFY_WITH_TIMEOUT(samples.size() >= 8, 60000);
    QVERIFY2(wrong(0).isEmpty(), qPrintable(wrong(0)));
    // Register 1 answered at once, register 0 still late: a request of the
    // one goes out while the other's reply may still come, and the two
    // replies, alike but for their numbers, may share a wait.
    QVERIFY(slave.setDelay(requests.at(1), 0));
    const int prompt = int(samples.size());
    QTRY_VERIFY_WITH_TIMEOUT(samplesOf(1, prompt) >= 3, 60000);
    QVERIFY2(wrong(0).isEmpty(), qPrintable(wrong(0)));
    QVERIFY(slave.setDelay(requests.at(0), 0));
    const QList<ModbusFunction*> functions = interfaces.interface(0)->functionList();
    QTRY_VERIFY_WITH_TIMEOUT(functions.at(0)->getValue() == 100.0 && functions.at(1)->getValue() == 200.0, 30000);
    QVERIFY2(wrong(0).isEmpty(), qPrintable(wrong(0)));
}

// The operator's test query of a function while another function's reply,
// alike but for its number, is late: the test query waits until that reply
// can no longer come, so the editor never shows it as its function's answer.
void TestFieldBusRestart::testQueryIsNeverAnsweredByALateReply()
{
    // Register 0 answered late (after its 0.1 s wait, within the 0.5 s wait
    // of a test query sent right after it), register 1 never.
    const QList<QByteArray> requests {slaveOneRead(0), slaveOneRead(1)};
    InstrumentProcess slave;
    QVERIFY(slave.start({{requests.at(0), slaveOneReply(requests.at(0))}}, {64, lateSlaveMs, 0}, 8));
    ModbusInterfaceModel interfaces;
    interfaces.loadFromString(modbusXml(slave.name, {{1, 0}, {1, 1}}));
    QCOMPARE(interfaces.interfaceCount(), 1);
    ModbusInterface* bus = interfaces.interface(0);
    QSignalSpy samples(bus, &ModbusInterface::signal_newData);
    // The edit of function 1 begins right after function 0's first wait,
    // which ends with no reply (a stall may let the late one in) and leaves
    // the line free (function 1, alike, waits for that late reply), and its
    // test query is asked for at once. Queued to the interface, so that a
    // call still pending when it is gone is dropped with it.
    bool editing = false;
    connect(
        bus, &ModbusInterface::signal_newData, bus,
        [&](double, uint8_t function) {
            if (editing || function != 0)
                return;
            editing = true;
            bus->beginEdit(1);
            bus->writeQuery(requests.at(1), 0.5f);
        },
        Qt::QueuedConnection);
    QTRY_VERIFY_WITH_TIMEOUT(editing, 20000);
    auto answers = [&samples] {
        QList<double> found;
        for (const QList<QVariant>& sample : std::as_const(samples)) {
            if (sample.at(1).toInt() == 1)
                found.append(sample.at(0).toDouble());
        }
        return found;
    };
    QTRY_VERIFY_WITH_TIMEOUT(!answers().isEmpty(), 20000);
    bus->endEdit();
    QCOMPARE(answers().size(), 1);
    QVERIFY2(std::isnan(answers().first()), qPrintable(QStringLiteral("the test query read %1").arg(answers().first())));
}

// One absent slave among three functions: it holds back only its own
// requests while its late reply may still come; the others are polled at
// their own pace meanwhile (before, each of its time-outs held the whole
// line for the late-reply time, once per cycle).
void TestFieldBusRestart::absentSlaveHoldsBackOnlyItsOwnRequests()
{
    // The slave answers from a thread of its own, so a stall of this thread
    // does not hold its replies back; the pseudo-terminal can still deliver
    // one after its wait on a busy machine.
    Pty bus;
    QVERIFY(!bus.name.isEmpty());
    ThreadedPeer slave(bus, slaveOneAnswers);
    LogCapture log;
    HoldWatch holds;
    ModbusInterfaceModel interfaces;
    interfaces.loadFromString(modbusXml(bus.name, {{1, 0}, {1, 1}, {9, 0}}));
    QCOMPARE(interfaces.interfaceCount(), 1);
    QSignalSpy samples(interfaces.interface(0), &ModbusInterface::signal_newData);
    auto absentSamples = [&samples] {
        int n = 0;
        for (const QList<QVariant>& sample : std::as_const(samples))
            n += sample.at(1).toInt() == 2 ? 1 : 0;
        return n;
    };
    QTRY_VERIFY_WITH_TIMEOUT(absentSamples() >= 4, 60000);
    const QList<QList<QVariant>> seen = samples;
    // Between the absent slave's first and last time-out: the present
    // functions' samples per time-out of the absent one (2 in a plain
    // round; the absent one is asked once per late-reply time).
    int first = -1;
    int last = -1;
    int present = 0;
    int absent = 0;
    int presentInvalid = 0;
    for (int i = 0; i < seen.size(); ++i) {
        const int function = seen.at(i).at(1).toInt();
        const double value = seen.at(i).at(0).toDouble();
        if (function == 2) {
            QVERIFY(std::isnan(value));
            if (first < 0)
                first = i;
            last = i;
        } else if (std::isnan(value)) {
            ++presentInvalid;
        } else {
            QCOMPARE(value, 100.0 * (function + 1));
        }
    }
    // A present function reads invalid only for a reply that came after its
    // wait, which the interface tells when it drops it (perhaps only at the
    // next query): never for one the absent slave's time-outs cost it.
    QTRY_VERIFY2_WITH_TIMEOUT(lateReplies(log) >= presentInvalid,
                              qPrintable(QStringLiteral("%1 present samples invalid, %2 replies came late")
                                             .arg(presentInvalid)
                                             .arg(lateReplies(log))),
                              30000);
    // Judged by the program's own query times, which a held machine only
    // draws apart: the absent slave is asked again no sooner than its late
    // reply could come, and while it could, the line serves the others (a
    // time-out that held the whole line let the next query out only when
    // the late reply's time was up) more than once each, where this process
    // ran all that time (a line that served each once and then waited for
    // the absent slave asked two).
    QStringList faults;
    int judged = 0;
    for (int i = first; i <= last; ++i) {
        if (seen.at(i).at(1).toInt() != 2)
            continue;
        const qint64 asked = seen.at(i).at(2).toLongLong();
        qint64 nextAbsent = -1;
        qint64 nextPresent = -1;
        for (int j = i + 1; j < seen.size() && (nextAbsent < 0 || nextPresent < 0); ++j) {
            qint64& next = seen.at(j).at(1).toInt() == 2 ? nextAbsent : nextPresent;
            if (next < 0)
                next = seen.at(j).at(2).toLongLong();
        }
        ++absent;
        if (nextAbsent >= 0 && !holds.heldWithin(asked, nextAbsent)) {
            ++judged;
            int servedMeanwhile = 0;
            for (int j = i + 1; j < seen.size() && seen.at(j).at(2).toLongLong() < nextAbsent; ++j)
                servedMeanwhile += seen.at(j).at(1).toInt() != 2 ? 1 : 0;
            if (servedMeanwhile <= 2)
                faults.append(QStringLiteral("%1 queries of the others while the absent slave was held back")
                                  .arg(servedMeanwhile));
        }
        // (A millisecond allows for the query time's clock and the line's
        // rounding apart.)
        if (nextAbsent >= 0 && nextAbsent - asked < ModbusInterface::lateReplyMs() - 1)
            faults.append(QStringLiteral("absent slave asked again after %1 ms").arg(nextAbsent - asked));
        // A line that waited out the absent slave's late reply would idle that
        // long, unless this process was held meanwhile.
        if (nextPresent >= 0 && nextPresent - asked >= ModbusInterface::lateReplyMs()
            && !holds.heldWithin(asked, nextPresent))
            faults.append(QStringLiteral("the line idled %1 ms after the absent slave's query").arg(nextPresent - asked));
        else if (nextPresent >= 0)
            ++present;
    }
    if (judged == 0)
        qInfo("this process was held in every wait for the absent slave: the others' pace is not judged");
    QVERIFY2(absent >= 4 && faults.isEmpty(),
             qPrintable(QStringLiteral("%1 absent queries, %2 followed by a present one in time, %3 judged: %4")
                            .arg(absent)
                            .arg(present)
                            .arg(judged)
                            .arg(faults.join(QStringLiteral("; ")))));
}

QTEST_MAIN(TestFieldBusRestart)
#include "tst_fieldbus_restart.moc"
