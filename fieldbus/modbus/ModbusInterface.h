#pragma once

#include "ModbusReplyMatcher.h"
#include "SerialCommDir.h"
#include "SerialLine.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

class ModbusFunction;
class QDomElement;

// One serial line on which the program is Modbus RTU master: polls its
// functions in turn, one transaction at a time, for as long as it lives.
// Every value is stamped with the moment its query had been completely
// written. GUI thread only.
class ModbusInterface : public QObject
{
    Q_OBJECT
public:
    // Functions one interface can tell apart in recordings (8-bit index).
    static constexpr int maxFunctions = 256;
    // How long after its query a reply that missed its wait is still told
    // apart as late: no request it could be taken for goes meanwhile. 2 s; a
    // test of slaves that answer sooner may shorten it
    // (ZEMBO_MODBUS_LATE_REPLY_MS, read once for the process).
    static int lateReplyMs();

    explicit ModbusInterface(QObject* parent = nullptr);
    ~ModbusInterface() override;

    void resetSocket();
    void executeNextCommand();
    // A query typed by the operator: sent at once when the line is free,
    // otherwise right after the transaction in flight, never into its wait.
    void writeQuery(const QByteArray& query, float waitSeconds);
    QString portSettingsDescription() const;

    // Refused (false) beyond maxFunctions.
    bool addFunction(ModbusFunction* function);
    void removeFunction(int index);
    const QList<ModbusFunction*>& functionList() const { return functions; }

    // Editing of one function (-1: the interface itself): no new query starts;
    // the reply of a transaction in flight is dropped. endEdit resumes, with a
    // fresh port when the port settings were changed.
    void beginEdit(int functionIndex);
    void endEdit(bool reopenPort = false);

    void parseDomElement(const QDomElement* element, QList<QString>& namesInUse);
    void writeSetupToDomElement(QDomElement* element) const;

    bool isPolling() const { return line && line->isOpen(); }
    int currentFunctionIndex() const { return currentIndex; }
    qint64 queryTime() const { return line ? line->queryTime() : 0; }
    // Why its port is not open, for the operator; empty while it is.
    QString portAway() const;

    QString name;
    QString serialPort;
    int baudrate = 9600;
    int dataBits = 8;
    int parity = 0;
    int stopBits = 1;
    int flowControl = 0;
    bool held = false;

Q_SIGNALS:
    void signal_portAwayChanged();
    void signal_newData(double data, uint8_t channelId, qint64 timestamp);
    void signal_newDataToLog(SerialCommDir direction, const QByteArray& data, qint64 operationTime = 0);

public Q_SLOTS:
    void slot_interfaceInit();

private:
    void readDataReceived(const QByteArray& response);
    void sendPendingTestQuery();

    QList<ModbusFunction*> functions;
    SerialLine* line = nullptr;
    int currentIndex = -1;
    bool paused = false;
    bool discard = false;
    // The transaction in flight is the operator's test query.
    bool testInFlight = false;
    // The in-flight function sent nothing (a write without a source value).
    bool nothingSent = false;
    QByteArray pendingTestQuery;
    int pendingTestWaitMs = 0;
    int lastWaitMs = 0;
    // Replies matched to their requests; a late one is dropped with its
    // request, never read as another's.
    ModbusReplyMatcher matcher {lateReplyMs()};
    QElapsedTimer clock;
    // The request in flight whose reply the matcher judges (a poll or the
    // operator's test query): its signature and when it went.
    bool pollInFlight = false;
    ModbusReplyMatcher::Signature pollSignature;
    qint64 pollSentMs = 0;
    // Every function's signature, or the pending test query's, held back by
    // a late reply it may still get.
    QTimer heldTimer;
};
