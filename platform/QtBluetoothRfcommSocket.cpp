/*
 * Carries a byte stream over one Bluetooth RFCOMM socket. Calls are forwarded to the
 * QBluetoothSocket made in the constructor, and its signals are re-emitted as the base class's.
 * connectToService() only begins the connection, so data can flow once signal_connected has come.
 */
#include "QtBluetoothRfcommSocket.h"

QtBluetoothRfcommSocket::QtBluetoothRfcommSocket(QObject* parent)
    : BluetoothRfcommSocket(parent)
{
    socket = new QBluetoothSocket(QBluetoothServiceInfo::RfcommProtocol, this);
    connect(socket, &QBluetoothSocket::connected, this, &BluetoothRfcommSocket::signal_connected);
    connect(socket, &QBluetoothSocket::disconnected, this, &BluetoothRfcommSocket::signal_disconnected);
    connect(socket, &QBluetoothSocket::errorOccurred, this, &BluetoothRfcommSocket::signal_errorOccurred);
    connect(socket, &QBluetoothSocket::stateChanged, this, &BluetoothRfcommSocket::signal_stateChanged);
    connect(socket, &QIODevice::readyRead, this, &BluetoothRfcommSocket::signal_readyRead);
    connect(socket, &QIODevice::bytesWritten, this, &BluetoothRfcommSocket::signal_bytesWritten);
}

void QtBluetoothRfcommSocket::connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service)
{
    socket->connectToService(address, service, QIODevice::ReadWrite);
}

void QtBluetoothRfcommSocket::abort()
{
    // Closes at once and drops unsent data, unlike a disconnect that first flushes writes.
    socket->abort();
}

QBluetoothSocket::SocketState QtBluetoothRfcommSocket::state() const
{
    return socket->state();
}

qint64 QtBluetoothRfcommSocket::bytesAvailable() const
{
    return socket->bytesAvailable();
}

qint64 QtBluetoothRfcommSocket::bytesToWrite() const
{
    return socket->bytesToWrite();
}

QByteArray QtBluetoothRfcommSocket::readAll()
{
    return socket->readAll();
}

qint64 QtBluetoothRfcommSocket::write(const QByteArray& data)
{
    // The count returned is what was accepted for sending, not what has gone out;
    // signal_bytesWritten reports that. -1 is an error.
    return socket->write(data);
}
