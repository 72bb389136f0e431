#include "SerialLine.h"

#include "PlatformMode.h"
#include "lib/Tools.h"

#include <QDateTime>
#include <QDebug>
#include <QMetaEnum>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {
constexpr int kWriteCheckMs = 2;
constexpr qint64 kWriteTimeoutMs = 1000;
constexpr int kSettleCheckMs = 5;

// How often a port that failed or vanished is tried again. A test that pulls
// an adapter out and puts it back may shorten it (ZEMBO_SERIAL_REOPEN_MS),
// read once for the process: nothing else on the line is timed by it.
int reopenMs()
{
    static const int interval = [] {
        bool ok = false;
        const int overridden = PlatformMode::testSwitch("ZEMBO_SERIAL_REOPEN_MS").toInt(&ok);
        return ok && overridden > 0 ? overridden : 5000;
    }();
    return interval;
}
} // namespace

SerialLine::SerialLine(const QString& ownerName, QObject* parent)
    : QObject(parent)
    , ownerName(ownerName)
{
    qRegisterMetaType<SerialCommDir>();
    writeCheckTimer.setInterval(kWriteCheckMs);
    readTimer.setSingleShot(true);
    settleTimer.setInterval(kSettleCheckMs);
    tailTimer.setInterval(kSettleCheckMs);
    reopenTimer.setInterval(reopenMs());
    connect(&writeCheckTimer, &QTimer::timeout, this, &SerialLine::slot_writeCheck);
    connect(&readTimer, &QTimer::timeout, this, &SerialLine::slot_readCheck);
    connect(&settleTimer, &QTimer::timeout, this, &SerialLine::slot_settleCheck);
    connect(&tailTimer, &QTimer::timeout, this, &SerialLine::slot_tailCheck);
    connect(&reopenTimer, &QTimer::timeout, this, [this] {
        if (!port)
            return;
        openPort();
        if (port->isOpen()) {
            reopenTimer.stop();
            emit signal_reopened();
        }
    });
}

SerialLine::~SerialLine()
{
    close();
}

qint64 SerialLine::now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void SerialLine::close()
{
    writeCheckTimer.stop();
    readTimer.stop();
    settleTimer.stop();
    tailTimer.stop();
    reopenTimer.stop();
    if (port) {
        port->disconnect(this);
        port->close();
        port->deleteLater();
        port = nullptr;
    }
}

void SerialLine::reset(const Settings& newSettings)
{
    close();
    settings = newSettings;
    outageLogged = false;
    setAway(QString());
    if (settings.portName.isEmpty())
        return;
    port = new QSerialPort(this);
    port->setPortName(settings.portName);
    port->setBaudRate(settings.baudrate);
    port->setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits));
    port->setParity(static_cast<QSerialPort::Parity>(settings.parity));
    port->setStopBits(static_cast<QSerialPort::StopBits>(settings.stopBits));
    port->setFlowControl(static_cast<QSerialPort::FlowControl>(settings.flowControl));
    lastSocketError = 0;
    connect(port, &QSerialPort::errorOccurred, this, &SerialLine::slot_socketError);
    openPort();
    if (!port->isOpen())
        startReopening();
}

void SerialLine::openPort()
{
    if (port->open(QIODevice::ReadWrite)) {
        if (outageLogged)
            qDebug() << "Serial port" << settings.portName << "open again";
        outageLogged = false;
        lastSocketError = 0;
        setAway(QString());
        return;
    }
    if (!outageLogged)
        qDebug() << "Failed to open serial port " + settings.portName;
    outageLogged = true;
    setAway(port->errorString());
    port->close();
}

void SerialLine::setAway(const QString& reason)
{
    if (reason == away)
        return;
    away = reason;
    emit signal_availabilityChanged();
}

void SerialLine::startReopening()
{
    if (!reopenTimer.isActive())
        reopenTimer.start();
}

bool SerialLine::isOpen() const
{
    return port && port->isOpen();
}

bool SerialLine::busy() const
{
    return readTimer.isActive() || settleTimer.isActive() || tailTimer.isActive();
}

bool SerialLine::dropStaleBytes(const char* when)
{
    if (!isOpen())
        return false;
    // Bytes still in the driver count too (those that waited there since the
    // port was opened, or came in since the event loop last looked):
    // without this poll they would be read as the next reply.
    port->waitForReadyRead(0);
    const QByteArray stale = port->readAll();
    if (!stale.isEmpty())
        qDebug() << ownerName << "discarded" << stale.size() << "stale bytes" << when << ":"
                 << Tools::hexStringFromByteArray(stale);
    return !stale.isEmpty();
}

bool SerialLine::transact(const QByteArray& bytes, int waitMs)
{
    if (!isOpen()) {
        if (!outageLogged || port == nullptr)
            qDebug() << "Serial device socket not available";
        outageLogged = true;
        if (port)
            startReopening();
        return false;
    }
    dropStaleBytes("before a query");
    // Durations on a monotonic clock: a wall clock set during a transaction
    // must neither end the write check early nor keep it going for ever.
    transactionClock.start();
    lastQuery = bytes;
    readTimer.start(waitMs);
    // Handed to the driver at once, as far as it takes it without blocking: a
    // query of a few bytes then needs neither event-loop turns to go out (the
    // port's write notifier switched on and off again wakes the loop twice)
    // nor write checks to see it gone. Those turns were most of the CPU a
    // transaction cost. Straight to the device only while the port holds no
    // bytes back, so nothing overtakes them; the rest, and any error, goes
    // the port's own way, and what the driver does not take yet is checked
    // for as before.
    qsizetype written = 0;
#ifdef Q_OS_UNIX
    if (port->bytesToWrite() == 0) {
        const ssize_t n = ::write(port->handle(), bytes.constData(), size_t(bytes.size()));
        written = n > 0 ? qsizetype(n) : 0;
    }
#endif
    if (written < bytes.size()) {
        port->write(bytes.constData() + written, bytes.size() - written);
        port->flush();
    }
    if (!isOpen())
        return true;
    if (port->bytesToWrite() == 0)
        slot_writeCheck();
    else
        writeCheckTimer.start();
    return true;
}

void SerialLine::settle(bool validReply, int waitMs, bool replyCutShort)
{
    // Only a settle right after an empty or cut-short read awaits a late reply.
    awaitingLateReply = silentTimeout || replyCutShort;
    silentTimeout = false;
    if (validReply || !isOpen()) {
        emit signal_ready();
        return;
    }
    settleWaitMs = waitMs;
    settleClock.start();
    quietClock.start();
    settleTimer.start();
}

void SerialLine::slot_settleCheck()
{
    // A late reply's head is no sign that the reply is over: its rest may
    // follow, and given to the next query it would be read as that one's
    // number. The line waits out the late reply's time as if nothing had come.
    if (dropStaleBytes(awaitingLateReply ? "late after a transaction" : "after a failed transaction"))
        quietClock.start();
    if (!isOpen()) {
        settleTimer.stop();
        emit signal_ready();
        return;
    }
    const bool lateReplyOver
        = !awaitingLateReply || transactionClock.elapsed() >= qMax<qint64>(lateReplyLimitMs, 2 * qint64(settleWaitMs));
    // A peer that never falls quiet (one that streams) cannot hold the line
    // for longer than a late reply could.
    const bool overdue = settleClock.elapsed() >= qint64(settleWaitMs) + lateReplyLimitMs;
    if (overdue || (settleClock.elapsed() >= settleWaitMs && quietClock.elapsed() >= quietGapMs && lateReplyOver)) {
        settleTimer.stop();
        emit signal_ready();
    }
}

void SerialLine::awaitTail(int waitMs, const QByteArray& repeat)
{
    tailRest.clear();
    tailRepeat = repeat;
    if (!isOpen()) {
        emit signal_tailChecked(false);
        return;
    }
    tailWaitMs = waitMs;
    tailClock.start();
    tailTimer.start();
}

void SerialLine::slot_tailCheck()
{
    // Looked at before the clock: after a stall of the event loop a rest that
    // came meanwhile is in the driver, and the wait is over too.
    QByteArray more;
    if (isOpen()) {
        port->waitForReadyRead(0);
        more = port->readAll();
    }
    tailRest += more;
    if (!tailRest.isEmpty() && !tailIsRepeats()) {
        qDebug() << ownerName << "discarded" << tailRest.size() << "bytes after a reply, its rest:"
                 << Tools::hexStringFromByteArray(tailRest);
        tailTimer.stop();
        emit signal_tailChecked(false);
        return;
    }
    if (!isOpen() || tailClock.elapsed() >= tailWaitMs) {
        tailTimer.stop();
        // A repeat still coming in parts is a rest like any other.
        emit signal_tailChecked(isOpen() && (tailRest.isEmpty() || tailRest.size() % tailRepeat.size() == 0));
    }
}

bool SerialLine::tailIsRepeats() const
{
    if (tailRepeat.isEmpty())
        return false;
    for (qsizetype i = 0; i < tailRest.size(); ++i) {
        if (tailRest.at(i) != tailRepeat.at(i % tailRepeat.size()))
            return false;
    }
    return true;
}

void SerialLine::slot_writeCheck()
{
    if (!port) {
        qDebug() << Q_FUNC_INFO << "Socket not available";
        writeCheckTimer.stop();
        return;
    }
    const qint64 writing = transactionClock.elapsed();
    if (port->bytesToWrite() == 0) {
        writeCheckTimer.stop();
        emit signal_newDataToLog(SerialCommDir::Tx, lastQuery, writing);
        lastQueryTime = now();
        return;
    }
    if (writing > kWriteTimeoutMs) {
        qDebug() << "Serial device write timeout" << ownerName << settings.portName;
        writeCheckTimer.stop();
    }
}

void SerialLine::slot_readCheck()
{
    if (!port) {
        qDebug() << Q_FUNC_INFO << "Socket not available";
        return;
    }
    // The hand-over can finish within the same event-loop turn as a short
    // wait: the transmission ends no later than the read.
    if (writeCheckTimer.isActive() && port->bytesToWrite() == 0)
        slot_writeCheck();
    const QByteArray data = port->isOpen() ? port->readAll() : QByteArray();
    silentTimeout = data.isEmpty();
    emit signal_newDataToLog(SerialCommDir::Rx, data, transactionClock.elapsed());
    emit signal_received(data);
}

void SerialLine::slot_socketError(QSerialPort::SerialPortError serialPortError)
{
    if (serialPortError != QSerialPort::NoError && serialPortError != lastSocketError) {
        qDebug() << Q_FUNC_INFO << "Socket error"
                 << QMetaEnum::fromType<QSerialPort::SerialPortError>().valueToKey(serialPortError);
    }
    lastSocketError = serialPortError;
    // A device that went away (a USB adapter pulled) leaves a port that never
    // works again: close it and keep trying to open it.
    if (serialPortError == QSerialPort::ResourceError && port && port->isOpen()) {
        setAway(port->errorString());
        port->close();
        writeCheckTimer.stop();
        startReopening();
    }
}

QString SerialLine::settingsDescription(const Settings& s)
{
    static const char parityLetters[] = "N?EOSM";
    const QChar parity = s.parity >= 0 && s.parity <= 5 ? QChar::fromLatin1(parityLetters[s.parity]) : QChar('?');
    QString stop;
    switch (s.stopBits) {
    case 1: stop = QStringLiteral("1"); break;
    case 2: stop = QStringLiteral("2"); break;
    case 3: stop = QStringLiteral("1.5"); break;
    default: stop = QStringLiteral("?"); break;
    }
    return QStringLiteral("%1-%2-%3-%4").arg(s.baudrate).arg(s.dataBits).arg(parity).arg(stop);
}
