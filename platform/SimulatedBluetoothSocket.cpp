/*
 * Carries a serial connection whose far end is the stack's adapter object. Connecting and answers
 * both complete in calls posted to the socket's event loop, so no answer arrives from inside
 * write. The counter `connection` ties each posted call to the connection that queued it: abort
 * and a new connect both raise it, and late calls then return without effect.
 */
#include "SimulatedBluetoothSocket.h"

#include "SimulatedBluetoothStack.h"

SimulatedBluetoothSocket::SimulatedBluetoothSocket(SimulatedBluetoothStack& s, QObject* parent)
    : BluetoothRfcommSocket(parent)
    , stack(s)
{
    stack.registerSocket(this);
}

SimulatedBluetoothSocket::~SimulatedBluetoothSocket()
{
    // The stack's list holds raw pointers, so the entry has to go before the object does.
    stack.unregisterSocket(this);
}

void SimulatedBluetoothSocket::setState(QBluetoothSocket::SocketState state)
{
    if (state == socketState)
        return;
    socketState = state;
    emit signal_stateChanged(state);
}

void SimulatedBluetoothSocket::connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service)
{
    if (socketState != QBluetoothSocket::SocketState::UnconnectedState)
        return;
    const int attempt = ++connection;
    setState(QBluetoothSocket::SocketState::ConnectingState);
    QMetaObject::invokeMethod(
        this,
        [this, attempt, address, service]() {
            if (attempt != connection)
                return;
            SimulatedBluetoothDevice device;
            // Checked when the posted call runs, so a pairing or power change made since
            // connectToService still counts. findDevice comes before the other tests on `device`
            // because it fills it.
            const bool reachable = !stack.poweredOff.load() && stack.findDevice(address, &device) && device.paired
                                   && device.serviceUuids.contains(service);
            if (!reachable) {
                emit signal_errorOccurred(QBluetoothSocket::SocketError::ServiceNotFoundError);
                setState(QBluetoothSocket::SocketState::UnconnectedState);
                return;
            }
            setState(QBluetoothSocket::SocketState::ConnectedState);
            emit signal_connected();
        },
        Qt::QueuedConnection);
}

void SimulatedBluetoothSocket::abort()
{
    // Read before the state changes: signal_disconnected is emitted for a link that was up, not
    // for an attempt cut short.
    const bool wasConnected = socketState == QBluetoothSocket::SocketState::ConnectedState;
    ++connection;
    pendingLine.clear();
    received.clear();
    setState(QBluetoothSocket::SocketState::UnconnectedState);
    if (wasConnected)
        emit signal_disconnected();
}

void SimulatedBluetoothSocket::slot_dropLink()
{
    if (socketState != QBluetoothSocket::SocketState::ConnectedState)
        return;
    emit signal_errorOccurred(QBluetoothSocket::SocketError::RemoteHostClosedError);
    abort();
}

QByteArray SimulatedBluetoothSocket::readAll()
{
    QByteArray bytes;
    bytes.swap(received);
    return bytes;
}

qint64 SimulatedBluetoothSocket::write(const QByteArray& data)
{
    if (socketState != QBluetoothSocket::SocketState::ConnectedState)
        return -1;
    pendingLine.append(data);
    // One write may hold part of a line or several lines: "010C\r01" hands "010C" to the adapter
    // and keeps "01" until its CR comes.
    for (qsizetype cr = pendingLine.indexOf('\r'); cr >= 0; cr = pendingLine.indexOf('\r')) {
        const QByteArray line = pendingLine.left(cr);
        pendingLine.remove(0, cr + 1);
        QByteArray answer = stack.adapter.handleCommand(line);
        if (stack.silent.load())
            continue;
        // Each character is followed by a NUL, so the two bytes of "OK" become four.
        if (stack.nulPadding.load()) {
            QByteArray padded;
            for (char c : std::as_const(answer)) {
                padded.append(c);
                padded.append('\0');
            }
            answer = padded;
        }
        const int current = connection;
        QMetaObject::invokeMethod(
            this,
            [this, current, answer]() {
                if (current != connection)
                    return;
                received.append(answer);
                emit signal_readyRead();
            },
            Qt::QueuedConnection);
    }
    emit signal_bytesWritten(data.size());
    return data.size();
}
