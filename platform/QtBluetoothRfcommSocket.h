/*
 * Declares an RFCOMM socket that delegates to a QBluetoothSocket it owns.
 */
#pragma once

#include "BluetoothRfcommSocket.h"

// An RFCOMM socket through QBluetoothSocket.
class QtBluetoothRfcommSocket : public BluetoothRfcommSocket
{
    Q_OBJECT
public:
    explicit QtBluetoothRfcommSocket(QObject* parent = nullptr);

    void connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service) override;
    void abort() override;
    QBluetoothSocket::SocketState state() const override;
    qint64 bytesAvailable() const override;
    // Bytes accepted by write() but still waiting to be sent.
    qint64 bytesToWrite() const override;
    QByteArray readAll() override;
    qint64 write(const QByteArray& data) override;

private:
    // Child of this object, so it is deleted with it.
    QBluetoothSocket* socket = nullptr;
};
