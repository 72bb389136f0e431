/*
 * Drives an adapter link over Bluetooth from repeated connect calls. A call confirms an existing
 * link, waits for work under way or starts a discovery, whose result leads to pairing, when
 * needed, and then to a connection. The socket belongs to a second thread: connecting and
 * resetting are handed to it and waited for, while reading polls its buffer and state. The address
 * must be set before a discovery can match, and a nonzero pendingPairing holds back further
 * connect calls until the pairing is answered.
 */
#include "BluetoothObdInterface.h"

#include "BluetoothDiscovery.h"
#include "BluetoothLocalDevice.h"
#include "BluetoothSocketThread.h"
#include "BluetoothStack.h"
#include "MySettings.h"
#include "SettingsBluetoothDevice.h"
#include "SystemCommandRunner.h"
#include "lib/MuteDebug.h"
#include "lib/ThreadHandOver.h"

#include <QAbstractSocket>
#include <QDebug>
#include <QElapsedTimer>
#include <QVariant>

namespace {

// Uses Qt's meta-object data for the enum, so a state reads as "ConnectedState" rather than as a
// number.
template<typename Enum> QString enumeratorName(Enum value)
{
    return QVariant::fromValue(value).toString();
}

} // namespace

BluetoothObdInterface::BluetoothObdInterface(QObject* parent)
    : AbstractObdInterface(parent)
{
    // Signals that cross threads are queued, and Qt can only store their arguments for types it
    // has registered, so this comes before the socket thread starts.
    qRegisterMetaType<QBluetoothSocket::SocketState>("QBluetoothSocket::SocketState");
    qRegisterMetaType<QAbstractSocket::SocketState>("QAbstractSocket::SocketState");
    qRegisterMetaType<QBluetoothDeviceInfo>("QBluetoothDeviceInfo");
    qRegisterMetaType<QBluetoothSocket::SocketError>();
    qRegisterMetaType<QBluetoothAddress>();
    qRegisterMetaType<QBluetoothLocalDevice::Pairing>();
    qRegisterMetaType<QBluetoothLocalDevice::Error>();
    qRegisterMetaType<QBluetoothDeviceDiscoveryAgent::Error>();

    socketThread = new BluetoothSocketThread(this);
    socketThread->start(QThread::InheritPriority);

    {
        // Creating the agent logs the stack's start-up chatter.
        const MuteDebug mute;
        discoveryAgent = BluetoothStack::instance()->createDiscovery(this);
    }
    connect(discoveryAgent, &BluetoothDiscovery::signal_deviceDiscovered, this,
            &BluetoothObdInterface::slot_bluetoothDeviceDiscovered);
    connect(discoveryAgent, &BluetoothDiscovery::signal_errorOccurred, this,
            &BluetoothObdInterface::slot_bluetoothDeviceSearchError);
    connect(discoveryAgent, &BluetoothDiscovery::signal_finished, this,
            &BluetoothObdInterface::slot_bluetoothDeviceSearchFinished);

    // The pairing request goes out through theSettings, but its outcome comes back from the local
    // device connected below.
    connect(this, &BluetoothObdInterface::signal_pairBluetoothDevice, &theSettings,
            &MySettings::slot_pairBluetoothDevice);
    if (BluetoothLocalDevice* local = settingsBluetoothDevice()) {
        connect(local, &BluetoothLocalDevice::signal_pairingFinished, this,
                &BluetoothObdInterface::slot_pairingFinished);
        connect(local, &BluetoothLocalDevice::signal_errorOccurred, this,
                &BluetoothObdInterface::slot_localDeviceError);
    }
}

BluetoothObdInterface::~BluetoothObdInterface()
{
    // The order matters: the event loop must have ended before the socket is released from this
    // thread, and Qt aborts when a running QThread is deleted.
    socketThread->quit();
    socketThread->wait();
    socketThread->releaseSocket();
    delete socketThread;
}

// "A = B" gives address A and name B; plain "A" gives A for both. Text after a second " = " is
// dropped.
void BluetoothObdInterface::slot_setBluetoothDeviceName(const QString& deviceName)
{
    const QStringList parts = deviceName.split(QStringLiteral(" = "));
    if (!parts.isEmpty()) {
        address = QBluetoothAddress(parts.at(0));
        name = parts.size() >= 2 ? parts.at(1) : parts.at(0);
    }
    // An open link would still lead to the previous adapter, so the new address takes effect by
    // starting over.
    resetSocket();
    emit signal_connectedSignal(false);
}

QString BluetoothObdInterface::deviceName()
{
    return name;
}

// Meant to be called again and again: a call does at most one step and does not wait for the
// discovery it starts.
void BluetoothObdInterface::slot_connectDevice()
{
    const QBluetoothSocket::SocketState state = socketThread->socketState();
    if (state == QBluetoothSocket::SocketState::ConnectedState) {
        emit signal_connectedSignal(true);
        return;
    }
    const bool busy = discoveryAgent->isActive() || state == QBluetoothSocket::SocketState::ConnectingState;
    // Tested before the busy count, so time the operator spends on the pairing dialog does not
    // count towards a reset.
    if (pendingPairing != 0)
        return;
    // Starting from 0, the first 20 busy calls just return; the 21st raises the count to 21 and
    // resets the socket.
    if (busy) {
        // Counted across attempts: only the reset below clears it.
        if (++busyTickCount > 20) {
            emit signal_whatsGoingOn(tr("Device connection failed"));
            resetSocket();
            busyTickCount = 0;
        }
        return;
    }
    emit signal_whatsGoingOn(tr("Device discovery started"));
    discoveryAgent->start();
}

void BluetoothObdInterface::slot_bluetoothDeviceDiscovered(const QBluetoothDeviceInfo& info)
{
    emit signal_whatsGoingOn(QStringLiteral("Discovered Bluetooth device: ") + info.name() + QStringLiteral(" - ")
                             + info.address().toString());
    // The connection needs an advertised service, so a matching address without service UUIDs is
    // passed over.
    if (info.address() != address || info.serviceUuids().isEmpty())
        return;
    emit signal_whatsGoingOn(tr("Required device found. Connecting to ") + info.name() + QLatin1Char(' ')
                             + info.address().toString());
    discoveryAgent->stop();
    BluetoothLocalDevice* local = settingsBluetoothDevice();
    // Without a local device the adapter counts as unpaired and takes the pairing path.
    const QBluetoothLocalDevice::Pairing pairing =
        local ? local->pairingStatus(info.address()) : QBluetoothLocalDevice::Unpaired;
    if (pairing != QBluetoothLocalDevice::Unpaired) {
        connectToService(info);
        pendingPairing = 0;
        return;
    }
    // A repeated report of the same device must not raise a second pairing request.
    if (pendingPairing == info.address().toUInt64())
        return;
    emit signal_whatsGoingOn(tr("Device needs to be paired. Pair the device using the system dialog"));
    emit signal_pairBluetoothDevice(info.address());
    qDebug().noquote() << "Device not paired. Pairing requested for" << info.name() << info.address().toString();
    // Kept until the pairing ends: the number blocks new connect calls, and the device info, with
    // its services, is what slot_pairingFinished connects to.
    pendingPairing = info.address().toUInt64();
    targetDevice = info;
}

// The lambda holds its own copy of the info and the thread pointer, and the caller blocks until
// the socket thread has run it.
void BluetoothObdInterface::connectToService(const QBluetoothDeviceInfo& info)
{
    BluetoothSocketThread* const thread = socketThread;
    ThreadHandOver::blockingCall(thread, [thread, info] { thread->slot_connectToService(info); });
}

void BluetoothObdInterface::slot_pairingFinished(const QBluetoothAddress& /*address*/,
                                                 QBluetoothLocalDevice::Pairing pairing)
{
    if (pairing == QBluetoothLocalDevice::Paired) {
        emit signal_whatsGoingOn(tr("Device pairing successful"));
        connectToService(targetDevice);
    }
    // Cleared whatever the outcome, so after a refused pairing the next connect call can start a
    // new discovery.
    pendingPairing = 0;
}

void BluetoothObdInterface::slot_localDeviceError(QBluetoothLocalDevice::Error error)
{
    if (error == QBluetoothLocalDevice::PairingError)
        emit signal_whatsGoingOn(tr("Device pairing error"));
    else if (error == QBluetoothLocalDevice::UnknownError)
        emit signal_whatsGoingOn(tr("Unknown Bluetooth local device error"));
    // Applies to every error, including those not narrated above; otherwise connect calls would
    // stay blocked.
    pendingPairing = 0;
}

void BluetoothObdInterface::slot_bluetoothDeviceSearchFinished()
{
    emit signal_whatsGoingOn(tr("Bluetooth device search finished"));
}

void BluetoothObdInterface::slot_bluetoothDeviceSearchError(QBluetoothDeviceDiscoveryAgent::Error error)
{
    if (error == QBluetoothDeviceDiscoveryAgent::PoweredOffError) {
        // The radio may be blocked by rfkill; the next tick tries again either way.
        SystemCommandRunner::instance()->run(QStringLiteral("rfkill"),
                                             {QStringLiteral("unblock"), QStringLiteral("bluetooth")}, true);
    }
    emit signal_socketErrorTxt(tr("Search error: ") + enumeratorName(error));
    emit signal_whatsGoingOn(tr("Bluetooth device search finished"));
}

void BluetoothObdInterface::slot_socketDisconnected()
{
    emit signal_connectedSignal(false);
}

void BluetoothObdInterface::slot_socketError(QBluetoothSocket::SocketError error)
{
    emit signal_socketErrorTxt(enumeratorName(error));
    // Any socket error is reported as a lost link, whatever its kind.
    emit signal_connectedSignal(false);
}

void BluetoothObdInterface::slot_socketStateChanged(QBluetoothSocket::SocketState state)
{
    emit signal_socketStateTxt(enumeratorName(state));
}

// The link is reported down before the blocking call, and "Disconnected" appears only once the
// socket thread has finished the reset.
void BluetoothObdInterface::resetSocket()
{
    emit signal_connectedSignal(false);
    emit signal_socketStateTxt(tr("Reset issued"));
    BluetoothSocketThread* const thread = socketThread;
    ThreadHandOver::blockingCall(thread, [thread] { thread->slot_resetSocket(); });
    emit signal_socketStateTxt(tr("Disconnected"));
}

// True only when the outcome is Drained; every other outcome counts as a failed write.
bool BluetoothObdInterface::writeData(const QByteArray& data)
{
    return socketThread->writeBlocking(data) == BluetoothSocketThread::WriteOutcome::Drained;
}

// May return a partial answer or nothing, so the caller has to check for the closing '>' itself.
QByteArray BluetoothObdInterface::readData(qint64 timeoutMs, qint64& elapsedMs)
{
    QElapsedTimer timer;
    timer.start();
    QByteArray collected;
    for (;;) {
        if (stopRequested())
            return collected;
        // Buffered bytes are tested before the link state, so an answer that arrived just before a
        // disconnect is still collected.
        if (socketThread->bytesAvailable() > 0) {
            socketThread->appendDataToByteArray(collected);
            if (!collected.isEmpty() && collected.endsWith('>'))
                return collected;
        } else if (socketThread->socketState() != QBluetoothSocket::SocketState::ConnectedState) {
            // The link is gone and nothing more can come: waiting out the
            // time-out would hold the OBD thread, and with it the news that
            // the link is down, for seconds per request.
            elapsedMs = timer.elapsed();
            return collected;
        }
        elapsedMs = timer.elapsed();
        // The limit itself still passes: with timeoutMs 100, an elapsed 100 goes round again and
        // 101 returns what has been collected.
        if (elapsedMs > timeoutMs)
            return collected;
        // Until bytes arrive (or a millisecond passes) rather than spin a core.
        socketThread->waitForData(1);
    }
}
