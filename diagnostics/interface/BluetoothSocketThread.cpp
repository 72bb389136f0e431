#include "BluetoothSocketThread.h"

#include "BluetoothObdInterface.h"
#include "BluetoothRfcommSocket.h"
#include "BluetoothStack.h"
#include "lib/ThreadHandOver.h"

#include <QElapsedTimer>

BluetoothSocketThread::BluetoothSocketThread(BluetoothObdInterface* o)
    : owner(o)
{
    moveToThread(this);
}

void BluetoothSocketThread::run()
{
    socket = BluetoothStack::instance()->createRfcommSocket(this);
    connect(socket, &BluetoothRfcommSocket::signal_connected, owner, &AbstractObdInterface::slot_socketConnected);
    connect(socket, &BluetoothRfcommSocket::signal_disconnected, owner,
            &BluetoothObdInterface::slot_socketDisconnected);
    connect(socket, &BluetoothRfcommSocket::signal_errorOccurred, owner, &BluetoothObdInterface::slot_socketError);
    connect(socket, &BluetoothRfcommSocket::signal_stateChanged, owner,
            &BluetoothObdInterface::slot_socketStateChanged);
    // The counts are published at once in this thread; the owner hears of the
    // change later, queued.
    connect(socket, &BluetoothRfcommSocket::signal_stateChanged, this, &BluetoothSocketThread::publish);
    connect(socket, &BluetoothRfcommSocket::signal_bytesWritten, this, &BluetoothSocketThread::publish);
    connect(socket, &BluetoothRfcommSocket::signal_readyRead, this, [this]() {
        publish();
        arrivals.release();
    });
    exec();
    // What this thread did with the socket is handed to releaseSocket(),
    // which runs once wait() has seen the thread end.
    ThreadHandOver::release(this);
}

void BluetoothSocketThread::releaseSocket()
{
    ThreadHandOver::acquire(this);
    delete socket;
    socket = nullptr;
}

void BluetoothSocketThread::publish()
{
    if (!socket)
        return;
    state = socket->state();
    available = socket->bytesAvailable();
    waitingToWrite = socket->bytesToWrite();
}

void BluetoothSocketThread::slot_write()
{
    if (socket && writeSource)
        socket->write(*writeSource);
    publish();
}

void BluetoothSocketThread::slot_read()
{
    if (socket && readTarget) {
        QByteArray bytes = socket->readAll();
        // Some adapters pad their output with NUL bytes; the reply is judged
        // as if they were not there.
        bytes.removeIf([](char c) { return c == '\0'; });
        readTarget->append(bytes);
    }
    publish();
}

void BluetoothSocketThread::slot_resetSocket()
{
    if (socket)
        socket->abort();
    publish();
}

void BluetoothSocketThread::slot_connectToService(const QBluetoothDeviceInfo& info)
{
    const QList<QBluetoothUuid> uuids = info.serviceUuids();
    if (socket && !uuids.isEmpty())
        socket->connectToService(info.address(), uuids.first());
    publish();
}

void BluetoothSocketThread::appendDataToByteArray(QByteArray& array)
{
    // The pointer, and the bytes the socket thread appends through it, pass
    // over inside the blocking call.
    readTarget = &array;
    ThreadHandOver::blockingCall(this, [this] { slot_read(); });
    readTarget = nullptr;
}

BluetoothSocketThread::WriteOutcome BluetoothSocketThread::writeBlocking(const QByteArray& bytes)
{
    QElapsedTimer timer;
    timer.start();
    writeSource = &bytes;
    ThreadHandOver::blockingCall(this, [this] { slot_write(); });
    writeSource = nullptr;
    while (timer.elapsed() <= 5000) {
        if (waitingToWrite.load() == 0)
            return WriteOutcome::Drained;
        QThread::usleep(500);
    }
    return WriteOutcome::TimedOut;
}

void BluetoothSocketThread::waitForData(int ms)
{
    if (available.load() > 0)
        return;
    // Arrivals counted before this wait only shorten it by one pass.
    arrivals.tryAcquire(1, ms);
}
