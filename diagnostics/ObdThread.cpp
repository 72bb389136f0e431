/*
 * Runs the dialogue with the OBD adapter in a thread of its own. Choosing a transport starts
 * connectTimer; a connection leads through slot_initElm and connectToVehicle to requestTimer,
 * whose ticks each do one job, such as one channel request. A request goes out through writeData,
 * its reply comes back through readAndVerify, which cleans, assembles and judges it, and
 * handOverReply stores the value. The channel model is shared with the GUI thread and guarded by
 * its mutex, which is not held while the adapter is asked. Lasting errors lead back to
 * slot_initElm.
 */
#include "ObdThread.h"

#include "AbstractLogWriter.h"
#include "AbstractObdInterface.h"
#include "BluetoothDiscovery.h"
#include "BluetoothObdInterface.h"
#include "ObdOptions.h"
#include "ObdPidValues.h"
#include "UDSChannel.h"
#include "UDSChannelModel.h"
#include "UsbObdInterface.h"
#include "UsbSerialObdInterface.h"
#include "lib/ThreadHandOver.h"

#include <QDateTime>
#include <QDebug>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QPalette>
#include <QSemaphore>

#include <cmath>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>

ObdThread* theObdThread = nullptr;

namespace {

const QColor kLightGreen(140, 255, 140);
const QColor kAmber(255, 224, 77);
const QColor kLightRed(255, 77, 77);

QColor windowColor()
{
    return QGuiApplication::palette().color(QPalette::Current, QPalette::Window);
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A protocol row: what the "ATDP" reply contains, the default header and where
// a discovery reply line (headers on, spaces off) keeps its parts.
struct ProtocolRow {
    const char* text;
    const char* defaultHeader;
    // Positions count characters of the reply line. In "7E8064100BE3FA813" the header takes 3 and
    // the length 2, so "4100" starts at 5 and the support bits at 9; a 29-bit header takes 8,
    // which moves them to 10 and 14.
    int prefixPos;
    int bitsPos;
};

// protocolCode holds the index of a row here and is compared with Can11, Can29 and Kwp, so the
// rows must stay in the order of those constants.
const ProtocolRow kProtocols[] = {
    {"CAN 11", "7DF", 5, 9},
    {"CAN 29", "18DB33F1", 10, 14},
    {"ISO 9141-2", "486B10", 6, 10},
    {"KWP", "81F110", 6, 10},
    {"J1850 VPW", "686AF1", 6, 10},
    {"J1850 PWM", "616AF1", 6, 10},
};

// In the model's thread: the reset, or a later try while the model's lock is
// held there (a change of the list under way); never blocks that thread.
void tryResetChannels(const std::shared_ptr<QSemaphore>& done)
{
    if (!theUDSChannelModel.mutex.tryLock()) {
        QTimer::singleShot(50, &theUDSChannelModel, [done]() { tryResetChannels(done); });
        return;
    }
    theUDSChannelModel.mutex.unlock();
    ThreadHandOver::acquire(done.get());
    theUDSChannelModel.slot_resetChannelStatusAndValues();
    ThreadHandOver::release(done.get());
    // Wakes resetChannelsAndWait. The semaphore is shared, so it still exists when that method has
    // already given up waiting.
    done->release();
}

} // namespace

ObdThread::ObdThread()
    : channelIterator(nullptr)
{
    qRegisterMetaType<UDSResponse>("UDSResponse");
    qRegisterMetaType<SerialCommDir>("SerialCommDir");
    qRegisterMetaType<uint16_t>("uint16_t");

    connectTimer = new QTimer(this);
    requestTimer = new QTimer(this);
    connect(requestTimer, &QTimer::timeout, this, &ObdThread::slot_requestTick);
    // finished is emitted in the ending thread, where the timers live, so they are stopped in
    // their own thread.
    connect(this, &QThread::finished, connectTimer, &QTimer::stop);
    connect(this, &QThread::finished, requestTimer, &QTimer::stop);

    serialInterface = new UsbObdInterface(this);
    bluetoothInterface = new BluetoothObdInterface(this);
    usbSerialInterface = new UsbSerialObdInterface(this);

    reinitTimer = new QTimer(this);
    reinitTimer->setInterval(1000);
    reinitTimer->setSingleShot(true);
    connect(reinitTimer, &QTimer::timeout, this, &ObdThread::slot_initElm);
    connect(this, &QThread::finished, reinitTimer, &QTimer::stop);

    resetChannels = [this]() { resetChannelsAndWait(); };
    // The object moves into its own thread, so slots called through its connections run there in
    // exec. Its children go with it, which is why the timers and interfaces are made above with
    // this object as parent.
    moveToThread(this);
}

ObdThread::~ObdThread()
{
    if (isRunning()) {
        // quit ends the event loop, but a slot may still be in a long wait; the interruption
        // request ends the waits that check for it.
        quit();
        requestInterruption();
        wait();
    }
    // The interfaces and their children, used in this thread until it ended,
    // go with this object in the destroying thread.
    ThreadHandOver::acquire(this);
}

void ObdThread::run()
{
    exec();
    // Here rather than on finished(): what this thread does last must come
    // before the hand-over below.
    if (auto* bluetooth = qobject_cast<BluetoothObdInterface*>(bluetoothInterface); bluetooth && bluetoothChosen)
        bluetooth->discovery()->stop();
    // Handed to the destructor, which runs once the thread has ended.
    ThreadHandOver::release(this);
}

RunThreadHooks::SourceConnector ObdThread::logWriterConnector()
{
    return [](AbstractLogWriter* writer) {
        QList<QMetaObject::Connection> connections;
        if (theObdThread)
            connections.append(QObject::connect(theObdThread, &ObdThread::signal_newDataToLogWriter, writer,
                                                &AbstractLogWriter::slot_newUDSInputData));
        return connections;
    };
}

AbstractObdInterface* ObdThread::interfaceForType(ObdInterfaceType type) const
{
    switch (type) {
    case ObdInterfaceType::serial: return serialInterface;
    case ObdInterfaceType::bluetooth: return bluetoothInterface;
    case ObdInterfaceType::usbSerial: return usbSerialInterface;
    case ObdInterfaceType::none: break;
    }
    return nullptr;
}

// Takes ownership of the transport and deletes the one it replaces. activeInterface is not changed
// here, so the replaced transport must not be the active one.
void ObdThread::setInterfaceForType(ObdInterfaceType type, AbstractObdInterface* transport)
{
    transport->setParent(this);
    if (type == ObdInterfaceType::bluetooth) {
        delete bluetoothInterface;
        bluetoothInterface = transport;
    } else if (type == ObdInterfaceType::usbSerial) {
        delete usbSerialInterface;
        usbSerialInterface = transport;
    }
}

QByteArray ObdThread::detectedDefaultHeader() const
{
    QMutexLocker locker(&headerMutex);
    return defaultHeader;
}

void ObdThread::setStatusText(const QString& text)
{
    emit signal_setStatusText(QStringLiteral("OBD: ") + (activeInterface ? adapterName : QStringLiteral("-"))
                              + QLatin1Char(' ') + text);
}

void ObdThread::rateLimitedDebugMessage(const QString& text)
{
    const qint64 now = nowMs();
    // After a quiet spell, with messages at 0, 500, 1000 and 2500 ms, the first is printed, the
    // second gives the one notice, the third is dropped and the fourth is printed again.
    if (now - lastDebugMessageMs > 2000) {
        lastDebugMessageMs = now;
        debugMessagesSuppressed = false;
        qDebug().noquote() << text;
    } else if (!debugMessagesSuppressed) {
        qDebug() << "More OBD debug messages received (rate limited)";
        debugMessagesSuppressed = true;
    }
}

void ObdThread::sleepInterruptibly(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms && !isInterruptionRequested())
        QThread::msleep(qMin<qint64>(10, ms - timer.elapsed() + 1));
}

// The reset runs in the model's (GUI) thread while this thread waits. At
// shutdown the GUI thread waits for this one, so the wait ends as soon as
// interruption is requested; a reset the GUI cannot take at once (its model
// lock is held) is tried again later there.
void ObdThread::resetChannelsAndWait()
{
    // Already in the model's thread the reset must run directly: a queued call could not start
    // while this method waited for it.
    if (QThread::currentThread() == theUDSChannelModel.thread()) {
        theUDSChannelModel.slot_resetChannelStatusAndValues();
        return;
    }
    auto done = std::make_shared<QSemaphore>(0);
    ThreadHandOver::release(done.get());
    QMetaObject::invokeMethod(&theUDSChannelModel, [done]() { tryResetChannels(done); }, Qt::QueuedConnection);
    while (!done->tryAcquire(1, 10)) {
        if (isInterruptionRequested())
            return;
    }
    ThreadHandOver::acquire(done.get());
}

void ObdThread::slot_interfaceTypeChanged()
{
    emit signal_setStatusColor(QColor());
    const ObdInterfaceType type =
        theObdOptions.enable.load() ? theObdOptions.interfaceType.load() : ObdInterfaceType::none;
    // Unhooks the timer from the previous transport; otherwise the ticks would go on calling its
    // slot_connectDevice too.
    QObject::disconnect(connectTimer, &QTimer::timeout, nullptr, nullptr);
    if (activeInterface) {
        // Disconnected before the socket is reset, so that signals sent during the reset do not
        // reach this object's slots; slot_connected(false) below does the bookkeeping instead.
        QObject::disconnect(activeInterface, nullptr, this, nullptr);
        activeInterface->resetSocket();
    }
    slot_connected(false);

    AbstractObdInterface* chosen = interfaceForType(type);
    if (!chosen) {
        activeInterface = nullptr;
        connectTimer->stop();
        setStatusText(QString());
        return;
    }
    activeInterface = chosen;
    // A discovery under way ends with the thread (run()).
    if (qobject_cast<BluetoothObdInterface*>(chosen))
        bluetoothChosen = true;
    connectTimer->start(1000);
    connect(connectTimer, &QTimer::timeout, activeInterface, &AbstractObdInterface::slot_connectDevice);
    // Queued, because slot_connected runs the whole adapter set-up with its blocking reads; that
    // must not happen inside the transport's own call.
    connect(activeInterface, &AbstractObdInterface::signal_connectedSignal, this, &ObdThread::slot_connected,
            Qt::QueuedConnection);
    connect(activeInterface, &AbstractObdInterface::signal_socketErrorTxt, this, &ObdThread::signal_socketErrorTxt);
    connect(activeInterface, &AbstractObdInterface::signal_socketStateTxt, this, &ObdThread::signal_socketStateTxt);
    connect(activeInterface, &AbstractObdInterface::signal_whatsGoingOn, this,
            &ObdThread::signal_transportWhatsGoingOn);
    setStatusText(tr("connecting..."));
}

void ObdThread::slot_baudrateChanged(const QString& baudrateString)
{
    bool ok = false;
    const qint32 rate = baudrateString.toInt(&ok);
    const qint32 value = ok ? rate : 0;
    serialInterface->baudRate = value;
    if (usbSerialInterface)
        usbSerialInterface->baudRate = value;
    if (activeInterface)
        activeInterface->resetSocket();
}

void ObdThread::slot_connected(bool connected)
{
    // A repeated report of the same state must not start the set-up or the channel reset again.
    if (connected == interfaceConnected)
        return;
    interfaceConnected = connected;
    if (connected) {
        emit signal_whatsGoingOn(tr("Interface connected"));
        connectTimer->stop();
        slot_initElm();
    } else {
        emit signal_setStatusColor(windowColor());
        emit signal_whatsGoingOn(tr("Interface disconnected"));
        requestTimer->stop();
        vehicleConnected = false;
        if (activeInterface)
            connectTimer->start(1000);
        resetChannels();
    }
    setStatusText(QString());
}

void ObdThread::slot_initElm()
{
    errorCounter = 0;
    // Equal to no real header, so the next setHeader sends its command again after the adapter's
    // reset.
    currentHeader = "?";
    emit signal_whatsGoingOn(tr("Configuring OBD interface"));
    writeData("ATZ\r");
    // The reply to the first reset is read and dropped, so leftovers from before do not spoil the
    // second one, which is checked.
    readData(5000);
    writeData("ATZ\r");
    QByteArray reply;
    // Echo is still on, so the reply begins with the command itself; the four characters of
    // "ATZ\r" are skipped and the rest is the adapter's name.
    if (readAndVerify("ATZ\r", &reply, 4, -1) == Ok) {
        reply.replace(char(0xFC), QByteArray()).replace('\r', QByteArray());
        adapterName = QString::fromLatin1(reply);
        emit signal_elmName(adapterName);
    }
    writeData("ATL0\r");
    if (readAndVerify("ATL0\rOK", nullptr, 0, -1) != Ok) {
        emit signal_whatsGoingOn(tr("Error setting L0 - linefeeds off"));
        return;
    }
    writeData("ATS0\r");
    if (readAndVerify("ATS0\rOK", nullptr, 0, -1) != Ok) {
        emit signal_whatsGoingOn(tr("Error setting S0 - spaces off"));
        return;
    }
    // After this command the adapter no longer repeats what it is sent; later checks therefore
    // expect a plain "OK".
    writeData("ATE0\r");
    if (readAndVerify("ATE0\rOK", nullptr, 0, -1) != Ok) {
        emit signal_whatsGoingOn(tr("Error setting E0 - echo off"));
        return;
    }
    emit signal_whatsGoingOn(tr("OBD interface configuration OK"));
    connectToVehicle();
    slot_enableObdRequests(true);
}

void ObdThread::slot_enableObdRequests(bool enable)
{
    if (!enable) {
        requestTimer->stop();
        return;
    }
    requestTimer->start(3);
    rateWindowStartMs = nowMs();
    requestsInWindow = 0;
    emit signal_setStatusColor(kLightGreen);
    emit signal_whatsGoingOn(tr("OBD PID requests enabled"));
}

void ObdThread::slot_requestTick()
{
    // Each tick does one thing and returns, with the trouble codes ahead of the channels. Both
    // flags are set by slots and acted on here, so nothing is sent for them until requestTimer
    // runs.
    if (readErrorCodesPending) {
        readErrorCodes(true);
        readErrorCodesPending = false;
        return;
    }
    if (clearErrorCodesPending) {
        clearErrorCodes();
        clearErrorCodesPending = false;
        return;
    }
    if (!vehicleConnected) {
        connectToVehicle();
        sleepInterruptibly(1000);
        return;
    }
    // Does not wait for the GUI: when the model is busy the tick is given up and the next one
    // comes after a second. The next full tick sets the interval back to 3 ms.
    if (!theUDSChannelModel.mutex.tryLock()) {
        requestTimer->setInterval(1000);
        return;
    }
    std::optional<ChannelRequest> request;
    // The set-up is copied under the lock. The exchange then works on the copy, while the channel
    // may be edited or deleted; handOverReply checks for both.
    if (UDSChannel* channel = channelIterator.getNextChannelToQuery())
        request = ChannelRequest {channel, channel->udsSetup, channel->logId()};
    theUDSChannelModel.mutex.unlock();

    const qint64 now = nowMs();
    bool vehicleLost = false;
    if (request) {
        requestChannel(*request);
    } else {
        // With no channel due, this query shows whether the vehicle still answers.
        writeData("0100\r");
        vehicleLost = readAndVerify("4100", nullptr, 0, -1) != Ok;
    }
    ++requestsInWindow;
    const qint64 window = now - rateWindowStartMs;
    // The rate is requests over the time since the window began: 25 requests in 1250 ms give
    // 20.0Hz.
    if (window > 999) {
        setStatusText(QStringLiteral("%1Hz").arg(double(requestsInWindow) / double(window) * 1000.0, 0, 'f', 1));
        rateWindowStartMs = now;
        requestsInWindow = 0;
    }
    if (requestTimer->interval() != 3)
        requestTimer->setInterval(3);
    if (vehicleLost) {
        connectToVehicle();
        sleepInterruptibly(1000);
    }
}

void ObdThread::slot_readErrorCodesRequested()
{
    readErrorCodesPending = true;
    emit signal_whatsGoingOn(tr("Diagnostic trouble codes read requested"));
}

void ObdThread::slot_clearErrorCodesRequested()
{
    clearErrorCodesPending = true;
    emit signal_whatsGoingOn(tr("Diagnostic trouble codes clear requested"));
}

QString ObdThread::troubleCodePrefix(char first)
{
    static const char* const prefixes[16] = {"P0", "P1", "P2", "P3", "C0", "C1", "C2", "C3",
                                             "B0", "B1", "B2", "B3", "U0", "U1", "U2", "U3"};
    // The first hex digit packs the area and the first digit of the code: '0' gives "P0", 'C' is
    // 12 and gives "U0", so the bytes 0301 become P0301. A character that is not an upper-case hex
    // digit gives an empty prefix.
    int nibble = -1;
    if (first >= '0' && first <= '9')
        nibble = first - '0';
    else if (first >= 'A' && first <= 'F')
        nibble = first - 'A' + 10;
    return nibble < 0 ? QString() : QString::fromLatin1(prefixes[nibble]);
}

QList<QString> ObdThread::troubleCodesFromReply(QByteArray text, bool can)
{
    // On CAN every answering ECU puts a count byte after its "43"; left in
    // place behind a later ECU's "43" it would shift the walk and read as the
    // start of a code.
    if (can)
        text.remove(0, 2);
    // Drops the "43" of later lines so that the codes run on without a gap. On CAN
    // "020301C123\r43010420" becomes "0301C1230420", which yields P0301, U0123 and P0420. The
    // search goes on at the same place because the rest has moved there.
    for (int at = text.indexOf("\r43"); at >= 0; at = text.indexOf("\r43", at))
        text.remove(at, can ? 5 : 3);
    QList<QString> codes;
    if (text.size() <= 3)
        return codes;
    for (int i = 0; i < text.size() - 3; i += 4) {
        const QByteArray group = text.mid(i, 4);
        // Zeros fill up an answer with fewer codes than it has room for and end the list.
        if (group == "0000")
            break;
        codes.append(troubleCodePrefix(group.at(0)) + QString::fromLatin1(group.mid(1)));
    }
    return codes;
}

void ObdThread::readErrorCodes(bool reportEmpty)
{
    writeData("03\r");
    QByteArray reply;
    QList<QString> codes;
    if (readAndVerify("43", &reply, 2, -1) == Ok)
        codes = troubleCodesFromReply(reply, protocolDescription.contains("CAN"));
    if (!codes.isEmpty() || reportEmpty)
        emit signal_errorCodesList(codes, reportEmpty);
}

void ObdThread::clearErrorCodes()
{
    writeData("04\r");
    if (readAndVerify("44", nullptr, 2, 0) == Ok)
        emit signal_errorCodesCleared();
    else
        qDebug() << "Clearing error codes failed";
}

// ---------------------------------------------------------------- vehicle

void ObdThread::connectToVehicle()
{
    // Each early return below leaves this false, so slot_requestTick calls the method again after
    // a pause.
    vehicleConnected = false;
    resetChannels();
    setStatusText(QStringLiteral("connecting"));
    emit signal_whatsGoingOn(tr("Checking connection with a vehicle"));

    // The protocol number goes out as one hex digit: 10 becomes "ATSPA".
    writeData(QStringLiteral("ATSP%1\r").arg(theObdOptions.protocol.load(), 0, 16).toUpper().toLatin1());
    if (readAndVerify("OK", nullptr, 0, -1) != Ok) {
        emit signal_whatsGoingOn(tr("Error setting protocol"));
        return;
    }
    // Headers are on for the discovery, which needs to know which ECU answered. They go off again
    // further down, as the later checks expect a reply to start with its service byte.
    writeData("ATH1\r");
    readData(1000);
    writeData("ATH1\r");
    if (readAndVerify("OK", nullptr, 0, -1) != Ok) {
        emit signal_whatsGoingOn(tr("Error turning on headers"));
        return;
    }
    writeData("0100\r");
    // The first query may make the adapter search for the protocol, hence the long time limit; its
    // reply is dropped and the second one is judged.
    readData(15000);
    writeData("0100\r");
    const QByteArray wake = readData(15000);
    if (wake.contains("UNABLE TO CONNECT") || wake.contains("SEARCHING")) {
        emit signal_whatsGoingOn(tr("No response from vehicle"));
        return;
    }

    writeData("ATDP\r");
    QByteArray description;
    // With an empty expected text, judgeReply accepts whatever comes and the whole reply is the
    // description.
    readAndVerify(QByteArray(), &description, 0, -1);
    protocolDescription = description;
    emit signal_obdProtocol(QString::fromLatin1(description));
    bool recognised = false;
    for (int p = 0; p < int(std::size(kProtocols)); ++p) {
        if (description.contains(kProtocols[p].text)) {
            protocolCode = p;
            QMutexLocker locker(&headerMutex);
            defaultHeader = kProtocols[p].defaultHeader;
            recognised = true;
            break;
        }
    }
    if (!recognised) {
        qDebug() << "OBD Protocol not recognized";
        QMutexLocker locker(&headerMutex);
        defaultHeader.clear();
    }

    const bool interruptedBefore = isInterruptionRequested();
    discoverSupportedPids();

    writeData("ATH0\r");
    if (readAndVerify("OK", nullptr, 0, -1) != Ok) {
        emit signal_whatsGoingOn(tr("Error turning off headers"));
        return;
    }
    if (interruptedBefore) {
        emit signal_whatsGoingOn(tr("No connection with a vehicle"));
        return;
    }
    // The last 1 tells the adapter to return after one reply. Of the answer, 4 characters are
    // prefix and 8 are the four data bytes.
    readPidBytes("014F1\r", "414F", theObdPid4F);
    readPidBytes("01501\r", "4150", theObdPid50);

    vehicleConnected = true;
    channelIterator.readOncePosition = 0;
    emit signal_whatsGoingOn(tr("Vehicle connected"));
    if (theObdOptions.readTroubleCodesAfterConnection.load())
        readErrorCodes(false);
}

void ObdThread::readPidBytes(const QByteArray& command, const QByteArray& prefix, std::atomic<double>* target)
{
    writeData(command);
    QByteArray reply;
    const bool ok = readAndVerify(prefix, &reply, 4, 8) == Ok;
    for (int i = 0; i < 4; ++i) {
        bool hex = false;
        // Two hex digits per byte: "FF00A040" stores 255, 0, 160 and 64. A failed read stores
        // zeros, so values of an earlier connection do not remain.
        const int value = ok ? reply.mid(2 * i, 2).toInt(&hex, 16) : 0;
        target[i].store(hex ? double(value) : 0.0, std::memory_order_relaxed);
    }
}

void ObdThread::discoverSupportedPids()
{
    const int code = protocolCode.load();
    for (int group = 0; group <= 0xE0; group += 0x20) {
        if (isInterruptionRequested())
            return;
        const QByteArray pid = QByteArray::number(group, 16).rightJustified(2, '0').toUpper();
        writeData("01" + pid + "\r");
        const QList<QByteArray> lines = readAndClean().split('\r');
        for (const QByteArray& line : lines) {
            QByteArray header;
            QByteArray prefix;
            QByteArray bits;
            if (code >= 0 && code < int(std::size(kProtocols))) {
                prefix = line.mid(kProtocols[code].prefixPos, 4);
                bits = line.mid(kProtocols[code].bitsPos, 8);
                if (code == Can11) {
                    bool ok = false;
                    const int id = line.left(3).toInt(&ok, 16);
                    // From the answering identifier back to the one to ask: 7E8 becomes 7E0. With
                    // 29 bits, 18DAF110 becomes 18DA10F1 below.
                    header = QByteArray::number(id - 8, 16).toUpper().rightJustified(3, '0');
                } else if (code == Can29) {
                    header = "18DA" + line.mid(6, 2) + "F1";
                }
            } else {
                qDebug() << "Unknown OBD protocol";
            }
            // The first line that does not answer this group, such as "NO DATA", ends the whole
            // discovery, not just this group.
            if (prefix != "41" + pid)
                return;
            bool ok = false;
            const quint32 support = bits.toUInt(&ok, 16);
            if (!ok)
                continue;
            QMutexLocker locker(&theUDSChannelModel.mutex);
            for (int k = 0; k < 32; ++k) {
                const QByteArray command
                    = "01" + QByteArray::number(group + k, 16).rightJustified(2, '0').toUpper();
                // The highest bit stands for the first PID after the group number: k = 1 reads bit
                // 31, k = 12 bit 20. In BE3FA813 PIDs 01 and 03 are set and 02 is not.
                const bool supported = k >= 1 && ((support >> (32 - k)) & 1u);
                for (UDSChannel* channel : theUDSChannelModel.listChannelsForCommand(command)) {
                    // When several ECUs answer, the first one that supports a PID keeps the
                    // channel and its header; a later line does not undo that.
                    if (channel->status() == Ok)
                        continue;
                    channel->setStatusFromObdThread(supported ? Ok : NotSupported);
                    if (supported)
                        channel->setHeaderFromObdThread(header);
                }
            }
        }
    }
}

// ---------------------------------------------------------------- exchanges

void ObdThread::writeData(const QByteArray& data)
{
    if (!activeInterface) {
        emit signal_whatsGoingOn(tr("Writing data to invalid interface"));
        return;
    }
    if (theObdOptions.logCommunication.load())
        emit signal_newDataToLog(SerialCommDir::Tx, data, 0);
    const int delay = theObdOptions.queryDelayMs.load();
    if (delay > 0)
        QThread::msleep(ulong(delay));
    activeInterface->writeData(data);
}

QByteArray ObdThread::readData(qint64 timeoutMs)
{
    QByteArray reply;
    qint64 elapsed = 0;
    if (activeInterface)
        reply = activeInterface->readData(timeoutMs, elapsed);
    else
        emit signal_whatsGoingOn(tr("Reading data from invalid interface"));
    if (theObdOptions.logCommunication.load())
        emit signal_newDataToLog(SerialCommDir::Rx, reply, elapsed);
    return reply;
}

// Brings a reply into the form the checks compare with: "SEARCHING...\r4100be3fa813\r\r>" becomes
// "4100BE3FA813". The 13 characters removed at the front are the search notice with its line end.
QByteArray ObdThread::cleanReply(QByteArray raw)
{
    raw.replace('\n', QByteArray());
    for (char& c : raw) {
        if (c >= 'a' && c <= 'f')
            c = char(c - 'a' + 'A');
    }
    raw.replace("\r\r>", QByteArray());
    if (raw.startsWith("SEARCHING...\r"))
        raw.remove(0, 13);
    return raw;
}

QByteArray ObdThread::readAndClean()
{
    return cleanReply(readData(5000));
}

// Joins the numbered lines of a long reply into one: "00A\r0:62F190314434\r1:47503030" gives
// "62F19031443447503030". The three-character line is the length and is left out, "0:" and "1:"
// are cut off. Other lines stay apart, divided by a line end, and replies starting with AT, which
// carry the echoed command, are kept as they are.
QByteArray ObdThread::assembleReply(const QByteArray& raw)
{
    QByteArray assembled;
    if (raw.startsWith("AT")) {
        assembled = raw;
    } else {
        for (const QByteArray& line : raw.split('\r')) {
            if (line.size() < 2) {
                if (!assembled.isEmpty())
                    assembled.append('\r');
                assembled.append(line);
            } else if (line.at(1) == ':') {
                QByteArray frame = line;
                frame.replace(' ', QByteArray());
                assembled.append(frame.mid(2));
            } else if (line.size() == 3) {
                if (!assembled.isEmpty())
                    assembled.append('\r');
            } else {
                if (!assembled.isEmpty())
                    assembled.append('\r');
                assembled.append(line);
            }
        }
    }
    // A refusal next to a real answer is dropped, as when "7F2278" announces that the answer will
    // take longer. If there are only refusals they stay, for judgeReply to report.
    if (assembled.startsWith("7F") && assembled.contains('\r')) {
        QList<QByteArray> kept;
        for (const QByteArray& line : assembled.split('\r')) {
            if (!line.startsWith("7F"))
                kept.append(line);
        }
        if (!kept.isEmpty())
            assembled = kept.join('\r');
    }
    return assembled;
}

QByteArray ObdThread::answerTo(const QByteArray& assembled, const QByteArray& expected)
{
    // Another ECU's or another request's line may come first ("410D3C" before
    // "410C1AF8" for 010C): the answer starts at the first line that is one.
    if (expected.isEmpty() || assembled.startsWith(expected))
        return assembled;
    qsizetype from = 0;
    while (from < assembled.size()) {
        if (QByteArrayView(assembled).sliced(from).startsWith(expected))
            return assembled.mid(from);
        const qsizetype end = assembled.indexOf('\r', from);
        if (end < 0)
            break;
        from = end + 1;
    }
    // No line fits: the text goes on unchanged, so judgeReply can still recognise "NO DATA" and
    // the like.
    return assembled;
}

UDSResponse ObdThread::judgeReply(const QByteArray& assembled, const QByteArray& expected, int prefixLength,
                                  int dataLength)
{
    // Lengths count characters. For "414F" with 4 and 8, twelve are needed, so "414FFF00" is
    // TooShort; a data length of -1 asks for no data beyond the prefix.
    if (assembled.startsWith(expected))
        return assembled.size() < prefixLength + dataLength ? TooShort : Ok;
    if (assembled.startsWith("NO DATA"))
        return NoData;
    if (assembled.startsWith("7F"))
        return NegativeResponse;
    if (assembled.startsWith("STOPPED"))
        return Stopped;
    if (assembled.startsWith("UNABLE TO CONNECT"))
        return UnableToConnect;
    return UnexpectedReply;
}

// A positive reply repeats the request with 0x40 added to the service, that is 4 on the first
// digit: "010C" gives "410C" with length 4, "22F190" gives "62F190" with length 6. For other
// services the prefix is empty and the length 0, so the whole reply counts as data.
QByteArray ObdThread::expectedPrefix(const QByteArray& command, int& prefixLength)
{
    bool ok = false;
    const int service = command.left(2).toInt(&ok, 16);
    int length = 0;
    if (ok && (service == 0x01 || service == 0x02))
        length = 4;
    else if (ok && service == 0x22)
        length = 6;
    prefixLength = length;
    if (length == 0)
        return QByteArray();
    QByteArray prefix = command.left(length);
    prefix[0] = char(prefix.at(0) + 4);
    return prefix;
}

// Reads one reply, judges it and keeps the status display and error count in step. On Ok, and if
// reply is given, it receives the dataLength characters after the prefix, or the whole rest for
// -1; in other cases it is left as it was.
UDSResponse ObdThread::readAndVerify(const QByteArray& expected, QByteArray* reply, int prefixLength, int dataLength)
{
    const QByteArray raw = readAndClean();
    const QByteArray assembled = answerTo(assembleReply(raw), expected);
    const UDSResponse result = judgeReply(assembled, expected, prefixLength, dataLength);
    if (result == TooShort) {
        emit signal_elmResponse(tr("RESPONSE TOO SHORT"));
        rateLimitedDebugMessage(QStringLiteral("Response length required: %1, received: %2 %3 %4")
                                    .arg(prefixLength + dataLength)
                                    .arg(raw.size())
                                    .arg(QString::fromLatin1(raw), QString::fromLatin1(assembled)));
    } else if (result == Ok) {
        if (activeInterface)
            emit activeInterface->signal_socketErrorTxt(QString());
        emit signal_elmResponse(tr("OK"));
    } else {
        if (result == UnexpectedReply)
            rateLimitedDebugMessage(QStringLiteral("OBD CORRECT: ") + QString::fromLatin1(expected)
                                    + QStringLiteral(" ASSEMBLED: ") + QString::fromLatin1(assembled));
        emit signal_elmResponse(QString::fromLatin1(assembled));
    }

    if (theObdOptions.interfaceType.load() == ObdInterfaceType::none) {
        emit signal_setStatusColor(windowColor());
        reinitTimer->stop();
    } else {
        switch (result) {
        case Ok:
            emit signal_setStatusColor(kLightGreen);
            --errorCounter;
            reinitTimer->stop();
            break;
        // The adapter works, and the vehicle refused or stayed silent on this one request, so
        // neither the count nor the colour changes.
        case NoData:
        case NegativeResponse:
        case NotSupported:
            break;
        case UnableToConnect:
            setStatusText(tr("no conn."));
            emit signal_setStatusColor(kAmber);
            ++errorCounter;
            break;
        case Stopped:
            setStatusText(tr("stopped"));
            emit signal_setStatusColor(kAmber);
            ++errorCounter;
            break;
        case TooShort:
        case UnexpectedReply:
            setStatusText(tr("error"));
            emit signal_setStatusColor(kLightRed);
            ++errorCounter;
            break;
        }
    }
    if (errorCounter < 0)
        errorCounter = 0;
    emit signal_errorCounter(QString::number(errorCounter.load()));
    // At a count of 11 the adapter is due to be set up afresh after a second. A timer already
    // running is not started again, since that would push the moment back with each error.
    if (errorCounter > 10 && !reinitTimer->isActive())
        reinitTimer->start();

    if (result == Ok && reply)
        *reply = assembled.mid(prefixLength, dataLength);
    return result;
}

void ObdThread::setHeader(const QByteArray& header)
{
    const QByteArray h = header.toUpper();
    if (h == currentHeader)
        return;
    writeData("ATSH " + h + "\r");
    readAndVerify("OK", nullptr, 0, -1);
    currentHeader = h;
}

void ObdThread::sendExtraCommands(const QByteArray& commands)
{
    if (commands.isEmpty())
        return;
    // The adapter takes its commands in either case: "atsh7e1" changes the
    // header as "ATSH7E1" does, and the next channel must send its own.
    if (commands.toUpper().contains("SH"))
        currentHeader = "?";
    // The replies are read though not used; left unread they could be taken for the reply to the
    // next command.
    for (const QByteArray& piece : commands.split(',')) {
        writeData(piece + "\r");
        readData(5000);
    }
}

void ObdThread::requestChannel(const ChannelRequest& request)
{
    const UDSChannelSetup& s = request.setup;
    // The channel's own header comes first, then the one found by discovery, then the protocol's
    // default. Under Kwp a channel without its own header gets none set here.
    if (!s.header.isEmpty()) {
        setHeader(s.header);
    } else if (protocolCode.load() != Kwp) {
        if (theObdOptions.autoCANHeaders.load() && !s.automaticHeader.isEmpty())
            setHeader(s.automaticHeader);
        else if (!defaultHeader.isEmpty())
            setHeader(defaultHeader);
    }
    sendExtraCommands(s.prefixCommands);

    // The adapter answers in upper case, and the expected reply is made from
    // the command: a command typed or stored as "010c" is sent as "010C".
    const QByteArray command = s.command.toUpper();
    bool serviceOk = false;
    if (command.size() >= 2)
        command.left(2).toInt(&serviceOk, 16);
    // A command whose first two characters are not a hex number is not sent, but the extra
    // commands around it are.
    if (serviceOk) {
        writeData(command + "\r");
        int prefixLength = 0;
        const QByteArray expected = expectedPrefix(command, prefixLength);
        QByteArray reply;
        const UDSResponse result = readAndVerify(expected, &reply, prefixLength, -1);
        if (result == Ok)
            reply = firstAnswer(reply);
        handOverReply(request, result, reply);
    }
    sendExtraCommands(s.suffixCommands);
}

// With "1AF8\r410C1AF0", the rest after a first "410C", the result is "1AF8" and one other answer
// is counted; empty lines do not count.
QByteArray ObdThread::firstAnswer(const QByteArray& reply)
{
    // Several ECUs answered (a request to all of them, or one the adapter
    // passed on to each): the reply begins with the first answer that matched
    // the request, the others follow line by line.
    const qsizetype end = reply.indexOf('\r');
    if (end < 0)
        return reply;
    int others = 0;
    for (const QByteArray& line : reply.mid(end + 1).split('\r'))
        others += line.isEmpty() ? 0 : 1;
    if (others > 0) {
        otherAnswers += others;
        rateLimitedDebugMessage(QStringLiteral("OBD reply of several ECUs, the first taken: ")
                                + QString::fromLatin1(reply));
    }
    return reply.left(end);
}

void ObdThread::handOverReply(const ChannelRequest& request, UDSResponse result, const QByteArray& reply)
{
    // The GUI thread holds the lock only for short changes; at shutdown the
    // reply is not worth waiting for.
    while (!theUDSChannelModel.mutex.tryLock(10)) {
        if (isInterruptionRequested())
            return;
    }
    // tryLock has already taken the mutex; the guard adopts it and frees it on each return below.
    std::unique_lock<QMutex> locker(theUDSChannelModel.mutex, std::adopt_lock);
    // Deleted, or edited to ask something else, while the adapter was
    // asked: the reply answers a request the channel no longer makes.
    UDSChannel* channel = request.channel.data();
    if (!channel)
        return;
    const UDSChannelSetup& now = channel->udsSetup;
    // The equation is not among the parts compared, so an edit of it alone does not discard the
    // reply.
    if (now.command != request.setup.command || now.header != request.setup.header
        || now.prefixCommands != request.setup.prefixCommands || now.suffixCommands != request.setup.suffixCommands)
        return;
    const qint64 time = nowMs();
    const quint16 id = request.logId;
    const bool keepLast = theObdOptions.keepLastValueOnFailedRead.load();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    if (result != Ok) {
        // With keepLast a failed read changes the status alone; the old value stays and nothing is
        // logged. Otherwise the log gets a NaN in place of a value.
        if (!keepLast) {
            channel->setUnknown(time);
            theUDSChannelModel.valuesChanged = true;
            emit signal_newDataToLogWriter(nan, id, time);
        }
        if (result != channel->status())
            channel->setStatusFromObdThread(result);
    } else {
        const double value = channel->newByteData(reply, time);
        // An infinite result is dropped; NaN is passed on unless the last value is to be kept.
        if (std::isfinite(value) || (std::isnan(value) && !keepLast)) {
            theUDSChannelModel.valuesChanged = true;
            emit signal_newDataToLogWriter(value, id, time);
        }
    }
}
