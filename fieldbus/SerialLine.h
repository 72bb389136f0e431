#pragma once

#include "SerialCommDir.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

// One serial line of a polling master (a Modbus interface or a serial
// instrument): one transaction in flight at a time, never blocking the GUI
// thread. A transaction hands the bytes to the device at once (what it does
// not take yet to the port, whose transmission is then watched every 2 ms),
// waits a fixed time from the hand-over and then reads
// whatever has arrived. What waited in the port before a transaction is
// dropped first; after a transaction without a valid reply the owner calls
// settle(false) and the line stays quiet at least one more wait, dropping what
// arrives, until it has been quiet a moment. When nothing at all had come,
// the peer may still answer: the line waits for that late reply up to
// `lateReplyLimitMs` from the query (or two waits, if longer) and drops it,
// its head and whatever rest follows, so a late reply is never read as the
// next transaction's. A port that cannot
// be opened or goes away is opened again every 5 s.
class SerialLine : public QObject
{
    Q_OBJECT
public:
    struct Settings {
        QString portName;
        int baudrate = 9600;
        int dataBits = 8;
        int parity = 0;
        int stopBits = 1;
        int flowControl = 0;
    };

    // How long after its query a reply that did not come in its wait is
    // still waited for (and dropped) before the next query.
    static constexpr int lateReplyLimitMs = 1000;
    // Quiet on the line that ends the dropping of a late or broken reply.
    static constexpr int quietGapMs = 20;

    SerialLine(const QString& ownerName, QObject* parent);
    ~SerialLine() override;

    // Makes a fresh port with these settings (none for an empty name).
    void reset(const Settings& settings);
    // Closes the port; nothing is sent until the next reset.
    void close();
    bool hasPort() const { return port != nullptr; }
    // Why the port is not open, for the operator; empty while it is (or
    // without a port).
    QString awayReason() const { return away; }
    bool isOpen() const;
    // A transaction or its settling wait is under way.
    bool busy() const;
    bool transactionInFlight() const { return readTimer.isActive(); }

    // Starts a transaction; false (and nothing sent) without an open port.
    bool transact(const QByteArray& bytes, int waitMs);
    // After the owner has looked at a reply: a reply that was not valid keeps
    // the line quiet for one more wait. signal_ready follows either way. A
    // reply cut short (its end missing) is like none at all: its rest may
    // still come and is waited for as a late reply, and dropped.
    void settle(bool validReply, int waitMs, bool replyCutShort = false);
    // A reply whose end the owner cannot tell (binary, or text without its
    // line end) may still have its rest on the way: the line is watched one
    // more wait. signal_tailChecked(true) when nothing more came; false when
    // more came (dropped: the owner then settles as after a bad reply) or
    // the port went away. With `repeat`, whole copies of it in that wait
    // leave the reply standing too (an instrument that says each reply
    // twice); tailRepeats() tells how many came.
    void awaitTail(int waitMs, const QByteArray& repeat = QByteArray());
    int tailRepeats() const { return tailRepeat.isEmpty() ? 0 : int(tailRest.size() / tailRepeat.size()); }
    // What came in the last awaitTail's wait, up to where it ended.
    const QByteArray& tailReceived() const { return tailRest; }

    // When the last query had been completely written (ms since the epoch).
    qint64 queryTime() const { return lastQueryTime; }

    static QString settingsDescription(const Settings& settings);
    static qint64 now();

    QString ownerName;

Q_SIGNALS:
    void signal_newDataToLog(SerialCommDir direction, const QByteArray& data, qint64 operationTime = 0);
    // The wait of a transaction ended: what had arrived by then.
    void signal_received(const QByteArray& data);
    // The line is free for the next transaction.
    void signal_ready();
    // The port is open again after a failure.
    void signal_reopened();
    // awayReason() changed.
    void signal_availabilityChanged();
    // The end of awaitTail: whether the reply stands as it came.
    void signal_tailChecked(bool replyWhole);

public Q_SLOTS:
    void slot_socketError(QSerialPort::SerialPortError serialPortError);
    void slot_writeCheck();
    void slot_readCheck();

private:
    void openPort();
    // True when bytes were dropped.
    bool dropStaleBytes(const char* when);
    void slot_settleCheck();
    void slot_tailCheck();
    // All that came in the tail's wait is whole or partial copies of tailRepeat.
    bool tailIsRepeats() const;
    void startReopening();
    void setAway(const QString& reason);

    Settings settings;
    QSerialPort* port = nullptr;
    QTimer writeCheckTimer;
    QTimer readTimer;
    // Polls the line while it settles.
    QTimer settleTimer;
    QElapsedTimer settleClock;
    QElapsedTimer quietClock;
    int settleWaitMs = 0;
    // Polls the line while a reply's possible rest is awaited.
    QTimer tailTimer;
    QElapsedTimer tailClock;
    int tailWaitMs = 0;
    QByteArray tailRepeat;
    // What came in the tail's wait.
    QByteArray tailRest;
    // The last wait ended with nothing received: a late reply may follow.
    bool silentTimeout = false;
    bool awaitingLateReply = false;
    QTimer reopenTimer;
    QByteArray lastQuery;
    // Started at the hand-over of each query.
    QElapsedTimer transactionClock;
    qint64 lastQueryTime = 0;
    int lastSocketError = 0;
    // One log line per outage, not one per attempt.
    bool outageLogged = false;
    QString away;
};
