#pragma once

#include <QBluetoothAddress>
#include <QBluetoothSocket>
#include <QBluetoothUuid>
#include <QByteArray>
#include <QObject>

// One RFCOMM connection to a service of a remote device. Used only in the
// thread it lives in; its notifications follow the socket's state.
class BluetoothRfcommSocket : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service) = 0;
    // Closes at once, dropping unsent data.
    virtual void abort() = 0;
    virtual QBluetoothSocket::SocketState state() const = 0;
    virtual qint64 bytesAvailable() const = 0;
    virtual qint64 bytesToWrite() const = 0;
    virtual QByteArray readAll() = 0;
    virtual qint64 write(const QByteArray& data) = 0;

Q_SIGNALS:
    void signal_connected();
    void signal_disconnected();
    void signal_errorOccurred(QBluetoothSocket::SocketError error);
    void signal_stateChanged(QBluetoothSocket::SocketState state);
    void signal_readyRead();
    void signal_bytesWritten(qint64 bytes);
};
