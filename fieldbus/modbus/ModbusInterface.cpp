/*
 * Runs the polling cycle of one serial line. executeNextCommand picks a function and hands its
 * query to the line; the reply comes back to readDataReceived, is sorted by the matcher, decoded
 * by the function at currentIndex and announced, and then the line is settled. The line's ready
 * signal starts the next round, with a waiting test query going ahead of the polls. Editing pauses
 * the cycle, and slot_interfaceInit starts it on a fresh port.
 */
#include "ModbusInterface.h"

#include "ModbusFunction.h"
#include "PlatformMode.h"
#include "lib/Tools.h"
#include "XmlAttributes.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Computed in float and truncated, just as writeQuery does it, so a poll and a test of the same
// function wait equally long: 0.1 s gives 100 ms.
int waitMs(double seconds)
{
    return int(float(seconds) * 1000.0f);
}

} // namespace

int ModbusInterface::lateReplyMs()
{
    static const int limit = [] {
        bool ok = false;
        // Text that is no number, 0 and negative values all fall back to the default.
        const int overridden = PlatformMode::testSwitch("ZEMBO_MODBUS_LATE_REPLY_MS").toInt(&ok);
        return ok && overridden > 0 ? overridden : 2 * SerialLine::lateReplyLimitMs;
    }();
    return limit;
}

ModbusInterface::ModbusInterface(QObject* parent)
    : QObject(parent)
{
    // Ages of requests and late replies are measured on this elapsed-time clock; the stamps of
    // readings come from SerialLine instead.
    clock.start();
    heldTimer.setSingleShot(true);
    connect(&heldTimer, &QTimer::timeout, this, [this] {
        if (!pendingTestQuery.isEmpty())
            sendPendingTestQuery();
        else
            executeNextCommand();
    });
}

ModbusInterface::~ModbusInterface()
{
    // The list is the functions' only owner. It is emptied before the line goes, and the line is
    // deleted here, not left to QObject, while the members its slots use still exist.
    qDeleteAll(functions);
    functions.clear();
    delete line;
}

void ModbusInterface::slot_interfaceInit()
{
    resetSocket();
    if (line && line->hasPort())
        executeNextCommand();
}

void ModbusInterface::resetSocket()
{
    // The line is created once and kept, so these connections are made once; later calls only
    // reset it with the current settings.
    if (!line) {
        line = new SerialLine(QStringLiteral("Modbus interface ") + name, this);
        connect(line, &SerialLine::signal_newDataToLog, this, &ModbusInterface::signal_newDataToLog);
        connect(line, &SerialLine::signal_received, this, &ModbusInterface::readDataReceived);
        connect(line, &SerialLine::signal_availabilityChanged, this, &ModbusInterface::signal_portAwayChanged);
        connect(line, &SerialLine::signal_ready, this, [this] {
            if (!pendingTestQuery.isEmpty())
                sendPendingTestQuery();
            else
                executeNextCommand();
        });
        connect(line, &SerialLine::signal_reopened, this, &ModbusInterface::executeNextCommand);
    }
    // Set again on each reset because the interface may have been renamed since the line was
    // created.
    line->ownerName = QStringLiteral("Modbus interface ") + name;
    testInFlight = false;
    discard = false;
    pollInFlight = false;
    // A fresh port: no reply of the old one comes here.
    matcher.clear();
    line->reset({serialPort, baudrate, dataBits, parity, stopBits, flowControl});
}

// Can be called at any moment: it does nothing while a transaction is under way or an edit is
// open. Clearing the held flag does not by itself call it again.
void ModbusInterface::executeNextCommand()
{
    if (!line || line->busy())
        return;
    if (paused || held)
        return;
    if (functions.isEmpty()) {
        currentIndex = -1;
        return;
    }
    if (!line->hasPort())
        return;
    if (!line->isOpen()) {
        // Tried again when the port opens. Until then no function's reading
        // is known (an adapter pulled): none may show its last one as live.
        line->transact(QByteArray(), 0);
        const qint64 stamp = SerialLine::now();
        for (int i = 0; i < functions.size(); ++i) {
            ModbusFunction* function = functions.at(i);
            // Functions already at NaN are skipped, so a port that stays away is announced once
            // per function and not at each attempt.
            if (std::isnan(function->getLastSample()))
                continue;
            function->markPortAway(stamp);
            emit signal_newData(qQNaN(), uint8_t(i), stamp);
        }
        return;
    }
    // The next function whose request could be told from a late reply
    // still awaited; an absent slave holds back only its own signature.
    const qint64 now = clock.elapsed();
    // Round robin from the function after the last one polled. With three functions and
    // currentIndex 2 the candidates are 0, 1, 2; a start at -1 begins with 0. The last step comes
    // back to the current function, so a single function is polled again and again.
    qint64 firstReady = std::numeric_limits<qint64>::max();
    int next = -1;
    for (int step = 1; step <= functions.size(); ++step) {
        const int candidate = int((currentIndex + step) % functions.size());
        const ModbusFunction* f = functions.at(candidate);
        ModbusReplyMatcher::Signature signature;
        qint64 readyAt = now;
        // The signature frame is used because building the real query would change the state of a
        // write that may not be sent now. A frame without a signature is not held back.
        if (!ModbusReplyMatcher::signatureOf(f->querySignatureFrame(), &signature)
            || !matcher.held(signature, now, &readyAt)) {
            next = candidate;
            break;
        }
        firstReady = qMin(firstReady, readyAt);
    }
    if (next < 0) {
        // Each function is held, so the timer is set for the earliest release: with now at 5000
        // and releases at 5800 and 6200 it runs 800 ms. The lower bound of 1 keeps it from firing
        // at once in a loop.
        heldTimer.start(int(std::clamp<qint64>(firstReady - now, 1, lateReplyMs())));
        return;
    }
    currentIndex = next;
    ModbusFunction* function = functions.at(currentIndex);
    const QByteArray query = function->generateQuery();
    lastWaitMs = waitMs(function->responseWaitTime);
    testInFlight = false;
    if (query.isEmpty()) {
        // Nothing goes out; the cycle keeps its pace.
        nothingSent = true;
        // The function takes NaN with its reason before the signal goes out, so listeners find
        // both already in place.
        function->refuseTransaction(SerialLine::now());
        emit signal_newData(qQNaN(), uint8_t(currentIndex), SerialLine::now());
        nothingSent = false;
        line->settle(false, lastWaitMs);
        return;
    }
    // The signature is kept with the query because readDataReceived needs it to tell this reply
    // from a late one.
    pollInFlight = ModbusReplyMatcher::signatureOf(query, &pollSignature) && line->transact(query, lastWaitMs);
    pollSentMs = clock.elapsed();
}

// Does not look at the pause, so the editor can test while polling stands still. One query can
// wait; a newer one replaces it.
void ModbusInterface::writeQuery(const QByteArray& query, float waitSeconds)
{
    pendingTestQuery = query;
    pendingTestWaitMs = int(waitSeconds * 1000.0f);
    if (line && !line->busy())
        sendPendingTestQuery();
}

void ModbusInterface::sendPendingTestQuery()
{
    if (!line || pendingTestQuery.isEmpty() || line->busy())
        return;
    // A test query waits, as a poll does, while a reply it could be taken
    // for may still come: the editor would show that reply as its answer.
    ModbusReplyMatcher::Signature signature;
    // A query without a readable signature is sent without holding, and its reply goes to the
    // function unsorted.
    const bool matched = ModbusReplyMatcher::signatureOf(pendingTestQuery, &signature);
    const qint64 now = clock.elapsed();
    qint64 readyAt = now;
    if (matched && matcher.held(signature, now, &readyAt)) {
        // The query stays pending; the timer's handler finds it and tries again.
        heldTimer.start(int(std::clamp<qint64>(readyAt - now, 1, lateReplyMs())));
        return;
    }
    const QByteArray query = pendingTestQuery;
    // Cleared before it is sent, so nothing that the transaction sets off can send it a second
    // time.
    pendingTestQuery.clear();
    lastWaitMs = pendingTestWaitMs;
    testInFlight = line->transact(query, pendingTestWaitMs);
    pollInFlight = matched && testInFlight;
    pollSignature = signature;
    pollSentMs = clock.elapsed();
}

void ModbusInterface::readDataReceived(const QByteArray& response)
{
    if (discard) {
        // The reply of a query sent before an edit began: the edited
        // function must not decode it. Polling goes on. Had it none, its
        // reply may still come, and is told apart as late.
        discard = false;
        testInFlight = false;
        if (pollInFlight) {
            pollInFlight = false;
            // The outcome is not needed, but the matcher must still see this response to know
            // whether the request was answered or may be answered late.
            matcher.take(response, pollSignature, pollSentMs, clock.elapsed());
        }
        line->settle(false, lastWaitMs);
        return;
    }
    testInFlight = false;
    bool valid = true;
    QByteArray reply = response;
    if (pollInFlight) {
        pollInFlight = false;
        const ModbusReplyMatcher::Outcome outcome = matcher.take(response, pollSignature, pollSentMs, clock.elapsed());
        if (outcome.lateDropped > 0 || outcome.strayDropped > 0)
            qDebug() << line->ownerName << "dropped" << outcome.lateDropped << "late and" << outcome.strayDropped
                     << "unmatched replies";
        reply = outcome.reply;
    }
    // A test reply is decoded here too: beginEdit made the edited function the current one. If the
    // matcher dropped all that came, the reply is empty although the response was not; the
    // function then reports a failure and the line is settled as one.
    if (currentIndex >= 0 && currentIndex < functions.size()) {
        const qint64 stamp = line->queryTime();
        double value = qQNaN();
        valid = functions.at(currentIndex)->parseResponse(reply, stamp, value);
        emit signal_newData(value, uint8_t(currentIndex), stamp);
    }
    // Nothing came: the reply, should it come late, is told apart by its
    // signature, so the line goes on at once.
    line->settle(valid || response.isEmpty(), lastWaitMs);
}

QString ModbusInterface::portAway() const
{
    // Empty also before the first reset, when there is no line yet.
    return line ? line->awayReason() : QString();
}

QString ModbusInterface::portSettingsDescription() const
{
    return SerialLine::settingsDescription({serialPort, baudrate, dataBits, parity, stopBits, flowControl});
}

bool ModbusInterface::addFunction(ModbusFunction* function)
{
    // The index travels in a uint8_t, which ends at 255. On refusal the function stays with the
    // caller.
    if (functions.size() >= maxFunctions)
        return false;
    // Without a parent the function is deleted by this list alone.
    function->setParent(nullptr);
    functions.append(function);
    return true;
}

void ModbusInterface::removeFunction(int index)
{
    if (index < 0 || index >= functions.size())
        return;
    // Deletes the function, so no pointer to it may be used afterwards.
    delete functions.takeAt(index);
    // Stepping back makes the next poll hit the function that moved up: removing 2 while 2 is
    // current leaves 1, and the search starts at 2 again. Removing 0 while 0 is current gives -1,
    // the start value.
    if (currentIndex >= index)
        --currentIndex;
    if (currentIndex >= functions.size())
        currentIndex = -1;
}

void ModbusInterface::beginEdit(int functionIndex)
{
    paused = true;
    // Only a transaction that is under way has a reply to drop; set with
    // nothing in flight, the flag would swallow the first test reply.
    discard = line && line->transactionInFlight();
    // Test replies are decoded by the current function, so the edited one becomes it. With -1 the
    // index stays where it was.
    if (functionIndex >= 0 && functionIndex < functions.size())
        currentIndex = functionIndex;
}

void ModbusInterface::endEdit(bool reopenPort)
{
    // Lifted before polling is started, because executeNextCommand returns at once while paused.
    paused = false;
    if (reopenPort)
        slot_interfaceInit();
    else
        executeNextCommand();
}

// Appends to the functions already there and opens no port; slot_interfaceInit does that later.
void ModbusInterface::parseDomElement(const QDomElement* element, QList<QString>& namesInUse)
{
    name = element->attribute(QStringLiteral("name"));
    serialPort = element->attribute(QStringLiteral("serialPort"));
    baudrate = XmlAttributes::intOf(element, QStringLiteral("baudrate"));
    dataBits = XmlAttributes::intOf(element, QStringLiteral("dataBits"));
    parity = XmlAttributes::intOf(element, QStringLiteral("parity"));
    stopBits = XmlAttributes::intOf(element, QStringLiteral("stopBits"));
    flowControl = XmlAttributes::intOf(element, QStringLiteral("flowControl"));
    for (QDomElement child = element->firstChildElement(QStringLiteral("function")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("function"))) {
        if (functions.size() >= maxFunctions) {
            qDebug() << "Modbus interface" << name << ": functions beyond" << maxFunctions << "skipped";
            break;
        }
        auto* function = new ModbusFunction;
        // The stored name may be taken by a channel loaded earlier. Each name given joins the
        // list, so later functions and interfaces sharing that list avoid it as well.
        const QString unique = Tools::generateUniqueName(namesInUse, child.attribute(QStringLiteral("name")));
        namesInUse.append(unique);
        function->setChildName(unique);
        function->parseDomElement(&child);
        functions.append(function);
    }
}

// The attribute names and the "function" tag must match those parseDomElement reads, or a saved
// set-up loses these values when loaded.
void ModbusInterface::writeSetupToDomElement(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("name"), name);
    element->setAttribute(QStringLiteral("serialPort"), serialPort);
    element->setAttribute(QStringLiteral("baudrate"), baudrate);
    element->setAttribute(QStringLiteral("dataBits"), dataBits);
    element->setAttribute(QStringLiteral("parity"), parity);
    element->setAttribute(QStringLiteral("stopBits"), stopBits);
    element->setAttribute(QStringLiteral("flowControl"), flowControl);
    for (const ModbusFunction* function : functions) {
        // A DOM node is created by the document it will belong to, hence the detour over the
        // element's owner.
        QDomElement child = element->ownerDocument().createElement(QStringLiteral("function"));
        function->writeSetupToDomElement(&child);
        element->appendChild(child);
    }
}
