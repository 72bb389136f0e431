#pragma once

#include "BluetoothRfcommSocket.h"

class SimulatedBluetoothStack;

// An RFCOMM connection to the simulated stack's adapter: each command line
// written (up to CR) is answered by the adapter; the answer arrives by a
// posted call, as received bytes do. Used only in its own thread, except
// `slot_dropLink`, which the stack posts.
class SimulatedBluetoothSocket : public BluetoothRfcommSocket
{
    Q_OBJECT
public:
    SimulatedBluetoothSocket(SimulatedBluetoothStack& stack, QObject* parent = nullptr);
    ~SimulatedBluetoothSocket() override;

    void connectToService(const QBluetoothAddress& address, const QBluetoothUuid& service) override;
    void abort() override;
    QBluetoothSocket::SocketState state() const override { return socketState; }
    qint64 bytesAvailable() const override { return received.size(); }
    qint64 bytesToWrite() const override { return 0; }
    QByteArray readAll() override;
    qint64 write(const QByteArray& data) override;

public Q_SLOTS:
    void slot_dropLink();

private:
    void setState(QBluetoothSocket::SocketState state);

    SimulatedBluetoothStack& stack;
    QBluetoothSocket::SocketState socketState = QBluetoothSocket::SocketState::UnconnectedState;
    QByteArray pendingLine;
    QByteArray received;
    int connection = 0; // answers of an earlier connection are dropped
};
