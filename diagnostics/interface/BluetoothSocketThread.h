#pragma once

#include <QBluetoothDeviceInfo>
#include <QBluetoothSocket>
#include <QByteArray>
#include <QSemaphore>
#include <QThread>

#include <atomic>

class BluetoothObdInterface;
class BluetoothRfcommSocket;

// Owns the Bluetooth transport's RFCOMM socket for the life of the program.
// The OBD thread reaches it only by blocking calls into this thread (read,
// write, abort, connect; ThreadHandOver::blockingCall), which also order every
// use of the read and write pointers. The
// socket's state and byte counts, which the OBD thread asks between those
// calls, are published here as atomics after every change, and the arrival of
// bytes wakes a reader that waits for them.
class BluetoothSocketThread : public QThread
{
    Q_OBJECT
public:
    enum class WriteOutcome { Drained, TimedOut };

    explicit BluetoothSocketThread(BluetoothObdInterface* owner);

    // In the OBD thread.
    qint64 bytesAvailable() const { return available.load(); }
    qint64 bytesToWrite() const { return waitingToWrite.load(); }
    QBluetoothSocket::SocketState socketState() const { return state.load(); }
    void appendDataToByteArray(QByteArray& array);
    WriteOutcome writeBlocking(const QByteArray& bytes);
    // Waits at most `ms` for bytes to arrive; returns at once when they do.
    void waitForData(int ms);
    // After the thread has ended: releases the socket.
    void releaseSocket();

public Q_SLOTS:
    void slot_write();
    void slot_read();
    void slot_resetSocket();
    void slot_connectToService(const QBluetoothDeviceInfo& info);

protected:
    void run() override;

private:
    void publish();

    BluetoothObdInterface* owner;
    BluetoothRfcommSocket* socket = nullptr; // made by run(), used in this thread only
    QByteArray* readTarget = nullptr;
    const QByteArray* writeSource = nullptr;
    std::atomic<QBluetoothSocket::SocketState> state {QBluetoothSocket::SocketState::UnconnectedState};
    std::atomic<qint64> available {0};
    std::atomic<qint64> waitingToWrite {0};
    QSemaphore arrivals;
};
