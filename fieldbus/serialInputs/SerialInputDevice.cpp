#include "SerialInputDevice.h"

#include "SerialInputChannel.h"
#include "SerialLine.h"
#include "lib/Tools.h"
#include "XmlAttributes.h"

#include <QDebug>
#include <QDomElement>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int waitMs(float seconds)
{
    return int(seconds * 1000.0f);
}

} // namespace

SerialInputDevice::SerialInputDevice()
{
    clock.start();
    heldTimer.setSingleShot(true);
    connect(&heldTimer, &QTimer::timeout, this, &SerialInputDevice::executeNextCommand);
}

SerialInputDevice::~SerialInputDevice()
{
    qDeleteAll(channels);
    channels.clear();
    delete line;
}

qint64 SerialInputDevice::valueTimestamp() const
{
    return line ? line->queryTime() : 0;
}

QString SerialInputDevice::portAway() const
{
    return line ? line->awayReason() : QString();
}

void SerialInputDevice::resetSocket()
{
    if (!line) {
        line = new SerialLine(QString(), this);
        connect(line, &SerialLine::signal_newDataToLog, this, &SerialInputDevice::signal_newDataToLog);
        connect(line, &SerialLine::signal_received, this, &SerialInputDevice::readDataReceived);
        connect(line, &SerialLine::signal_tailChecked, this, &SerialInputDevice::slot_tailChecked);
        connect(line, &SerialLine::signal_availabilityChanged, this, &SerialInputDevice::signal_portAwayChanged);
        connect(line, &SerialLine::signal_ready, this, [this] {
            if (pendingManual) {
                pendingManual = false;
                if (sendNow(pendingCommand, pendingWait))
                    inFlight = InFlight::manual;
                return;
            }
            executeNextCommand();
        });
        // An instrument that was away may have lost its set-up.
        connect(line, &SerialLine::signal_reopened, this, &SerialInputDevice::queueInitCommands);
    }
    line->ownerName = QStringLiteral("Serial device ") + def.name;
    inFlight = InFlight::nothing;
    line->reset({def.serialPort, def.baudrate, def.dataBits, def.parity, def.stopBits, def.flowControl});
}

void SerialInputDevice::slot_deviceInit()
{
    // Always a new port, with the settings as they now are: a reply still
    // awaited on the old one is dropped with it (kept waiting for it, the
    // device went on with the old port and its old settings).
    resetSocket();
    // A new start asks every channel at once again, and learns afresh
    // whether the instrument repeats itself.
    silences.clear();
    extraRepliesSeen = false;
    quietTextTails = 0;
    queueInitCommands();
}

void SerialInputDevice::queueInitCommands()
{
    if (!line || !line->hasPort())
        return;
    initQueue.clear();
    for (const QString& command : def.initCommands.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        initQueue.append(command);
    executeNextCommand();
}

void SerialInputDevice::executeNextCommand()
{
    if (!line || !line->hasPort() || line->busy())
        return;
    if (!line->isOpen()) {
        // The port is gone (an adapter pulled): no channel's reading is
        // known until it is back and answers again.
        invalidateChannels();
        return;
    }
    if (channelEditPause)
        return;
    if (!initQueue.isEmpty()) {
        currentIndex = -1;
        if (sendNow(initQueue.first(), float(def.initResponseWaitTime))) {
            initQueue.removeFirst();
            inFlight = InFlight::init;
        }
        return;
    }
    if (deviceEditPause)
        return;
    if (channels.isEmpty()) {
        currentIndex = -1;
        return;
    }
    const int next = nextChannelToAsk();
    if (next < 0)
        return;
    if (sendNow(channels.at(next)->command, float(def.dataResponseWaitTime))) {
        currentIndex = next;
        inFlight = InFlight::channel;
    }
}

void SerialInputDevice::writeCommand(const QString& command, float responseWaitTimeSI)
{
    if (line && line->busy()) {
        pendingCommand = command;
        pendingWait = responseWaitTimeSI;
        pendingManual = true;
        return;
    }
    if (sendNow(command, responseWaitTimeSI))
        inFlight = InFlight::manual;
}

int SerialInputDevice::nextChannelToAsk()
{
    const qint64 now = clock.elapsed();
    qint64 firstReady = std::numeric_limits<qint64>::max();
    for (int step = 1; step <= channels.size(); ++step) {
        const int candidate = (currentIndex + step) % int(channels.size());
        const auto silence = silences.constFind(channels.at(candidate));
        if (silence == silences.constEnd() || silence->askAgainAtMs <= now)
            return candidate;
        firstReady = qMin(firstReady, silence->askAgainAtMs);
    }
    heldTimer.start(int(std::clamp<qint64>(firstReady - now, 1, silentRetryMaxMs)));
    return -1;
}

void SerialInputDevice::noteAnswer(SerialInputChannel* channel, bool silent)
{
    if (!silent) {
        silences.remove(channel);
        return;
    }
    Silence& silence = silences[channel];
    const int retryMs = silentRetryMs << qMin(silence.inARow, 3);
    silence.inARow = qMin(silence.inARow + 1, 3);
    silence.askAgainAtMs = clock.elapsed() + qMin(retryMs, silentRetryMaxMs);
}

bool SerialInputDevice::sendNow(const QString& command, float waitSeconds)
{
    if (!line)
        return false;
    lastWaitMs = waitMs(waitSeconds);
    return line->transact(SerialInputChannel::encodeCommand(command, def.commandFormat, def.newLineType),
                          lastWaitMs);
}

void SerialInputDevice::invalidateChannels()
{
    const qint64 stamp = SerialLine::now();
    for (int i = 0; i < channels.size(); ++i) {
        SerialInputChannel* channel = channels.at(i);
        if (std::isnan(channel->getLastSample()))
            continue;
        channel->setData(qQNaN(), stamp);
        emit signal_newData(qQNaN(), uint8_t(i), stamp);
    }
}

void SerialInputDevice::readDataReceived(const QByteArray& reply)
{
    if (inFlight != InFlight::channel || currentIndex < 0 || currentIndex >= channels.size()) {
        inFlight = InFlight::nothing;
        line->settle(true, lastWaitMs);
        return;
    }
    noteAnswer(channels.at(currentIndex), reply.isEmpty());
    if (reply.isEmpty()) {
        line->settle(takeChannelReply(reply), lastWaitMs);
        return;
    }
    // A binary reply has no end mark, and a text reply may come without its
    // line end: what came in the wait may be only the head of either ("01"
    // of "01 2C", "1" of "12.5"). Taken only once the line has stayed quiet
    // a wait longer: a rest that came then would have been read at the head
    // of the next channel's reply, glued into a number nobody sent.
    const auto lines = SerialInputChannel::isTextFormat(def.replyFormat) ? SerialInputChannel::textLines(reply)
                                                                          : SerialInputChannel::TextLines::noLineEnd;
    switch (lines) {
    case SerialInputChannel::TextLines::noLineEnd:
        heldReply = reply;
        line->awaitTail(lastWaitMs);
        return;
    case SerialInputChannel::TextLines::moreThanOneLine:
        // Two replies in one wait: which one is this channel's is unknown,
        // and what follows may be more of them.
        noteExtraReplies();
        takeChannelReply(QByteArray());
        line->settle(false, lastWaitMs, true);
        return;
    case SerialInputChannel::TextLines::oneLine:
        if (watchesTextTails()) {
            // A repeat that came after the next channel's command would be
            // read as that channel's number: the line is watched a wait
            // longer, and copies of the reply that come meanwhile are let go.
            heldReply = reply;
            line->awaitTail(lastWaitMs, reply);
            return;
        }
        line->settle(takeChannelReply(reply), lastWaitMs);
        return;
    }
}

bool SerialInputDevice::watchesTextTails() const
{
    return extraRepliesSeen || quietTextTails < quietTailsToTrust;
}

void SerialInputDevice::noteExtraReplies()
{
    if (!extraRepliesSeen)
        qDebug() << line->ownerName << ": more than one reply to a command; each reply is now watched a wait after it";
    extraRepliesSeen = true;
}

void SerialInputDevice::slot_tailChecked(bool replyWhole)
{
    const QByteArray reply = heldReply;
    heldReply.clear();
    if (inFlight != InFlight::channel || currentIndex < 0 || currentIndex >= channels.size()) {
        // The channel went away meanwhile.
        line->settle(false, lastWaitMs);
        return;
    }
    const bool wholeLine = SerialInputChannel::isTextFormat(def.replyFormat)
                           && SerialInputChannel::textLines(reply) == SerialInputChannel::TextLines::oneLine;
    if (replyWhole) {
        const bool repeated = line->tailRepeats() > 0;
        if (wholeLine && repeated)
            noteExtraReplies();
        else if (wholeLine)
            quietTextTails = qMin(quietTextTails + 1, quietTailsToTrust);
        const bool valid = takeChannelReply(reply);
        // An instrument that repeats itself, whose repeat did not come in
        // this wait (it or the program held up), may still send it: the line
        // waits for it as for a late reply before the next command.
        const bool repeatDue = extraRepliesSeen && !repeated;
        line->settle(valid && !repeatDue, lastWaitMs, repeatDue);
        return;
    }
    const QByteArray& rest = line->tailReceived();
    const bool binaryRepeat = !rest.isEmpty() && (reply.startsWith(rest) || rest.startsWith(reply));
    if (wholeLine || (!SerialInputChannel::isTextFormat(def.replyFormat) && binaryRepeat))
        noteExtraReplies();
    if (wholeLine) {
        noteExtraReplies();
        qDebug() << line->ownerName << ": other bytes came after the reply to" << channels.at(currentIndex)->command
                 << ": no reading";
    } else {
        qDebug() << line->ownerName << ": the reply to" << channels.at(currentIndex)->command
                 << "came in parts across its wait: no reading";
    }
    takeChannelReply(QByteArray());
    line->settle(false, lastWaitMs);
}

bool SerialInputDevice::takeChannelReply(const QByteArray& reply)
{
    inFlight = InFlight::nothing;
    if (currentIndex < 0 || currentIndex >= channels.size())
        return false;
    SerialInputChannel* channel = channels.at(currentIndex);
    double value = 0.0;
    const bool valid = !reply.isEmpty()
                       && channel->decodeReply(reply, def.replyFormat, def.removeReplySpaces, def.removeReplyEcho,
                                               &value);
    // Silence past the reply time-out, or a reply without a number (an
    // error code): the instrument's reading is unknown until a good
    // reply, and alarms and functions must not go on with the last one.
    if (!valid)
        value = qQNaN();
    const qint64 stamp = line->queryTime();
    channel->setData(value, stamp);
    emit signal_newData(value, uint8_t(currentIndex), stamp);
    return valid;
}

QString SerialInputDevice::portSettingsDescription() const
{
    return SerialLine::settingsDescription(
        {def.serialPort, def.baudrate, def.dataBits, def.parity, def.stopBits, def.flowControl});
}

bool SerialInputDevice::addChannel(SerialInputChannel* channel)
{
    if (channels.size() >= maxChannels)
        return false;
    channels.append(channel);
    return true;
}

void SerialInputDevice::removeChannel(int index)
{
    if (index < 0 || index >= channels.size())
        return;
    silences.remove(channels.at(index));
    delete channels.takeAt(index);
    if (currentIndex >= index)
        --currentIndex;
    if (inFlight == InFlight::channel)
        inFlight = InFlight::nothing;
}

void SerialInputDevice::parseDomElement(const QDomElement* element, QList<QString>& usedNames)
{
    def.name = element->attribute(QStringLiteral("name"));
    def.serialPort = element->attribute(QStringLiteral("serialPort"));
    def.baudrate = XmlAttributes::intOf(element, QStringLiteral("baudrate"));
    def.dataBits = XmlAttributes::intOf(element, QStringLiteral("dataBits"));
    def.parity = XmlAttributes::intOf(element, QStringLiteral("parity"));
    def.stopBits = XmlAttributes::intOf(element, QStringLiteral("stopBits"));
    def.flowControl = XmlAttributes::intOf(element, QStringLiteral("flowControl"));
    def.initCommands = element->attribute(QStringLiteral("initCommands"));
    def.initResponseWaitTime = XmlAttributes::doubleOf(element, QStringLiteral("initResponseWaitTime"));
    def.dataResponseWaitTime = XmlAttributes::doubleOf(element, QStringLiteral("dataResponseWaitTime"));
    def.newLineType = static_cast<NewLineType>(XmlAttributes::intOf(element, QStringLiteral("newLineType")));
    def.removeReplySpaces = XmlAttributes::intOf(element, QStringLiteral("removeReplySpaces")) != 0;
    def.removeReplyEcho = XmlAttributes::intOf(element, QStringLiteral("removeReplyEcho")) != 0;
    if (XmlAttributes::intOf(element, QStringLiteral("replyIsHexadecimal")) != 0)
        def.replyFormat = ReplyFormat_textHexadecimal;
    else
        def.replyFormat = static_cast<ReplyFormat>(XmlAttributes::intOf(element, QStringLiteral("replyFormat")));
    def.commandFormat = static_cast<CommandFormat>(XmlAttributes::intOf(element, QStringLiteral("commandFormat")));
    for (QDomElement child = element->firstChildElement(QStringLiteral("channel")); !child.isNull();
         child = child.nextSiblingElement(QStringLiteral("channel"))) {
        if (channels.size() >= maxChannels) {
            qDebug() << "Serial device" << def.name << ": channels beyond" << maxChannels << "skipped";
            break;
        }
        auto* channel = new SerialInputChannel;
        const QString unique = Tools::generateUniqueName(usedNames, child.attribute(QStringLiteral("name")));
        usedNames.append(unique);
        channel->setChildName(unique);
        channel->parseDomElement(&child);
        channels.append(channel);
    }
}

void SerialInputDevice::writeSetupToDomElement(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("name"), def.name);
    element->setAttribute(QStringLiteral("serialPort"), def.serialPort);
    element->setAttribute(QStringLiteral("baudrate"), def.baudrate);
    element->setAttribute(QStringLiteral("dataBits"), def.dataBits);
    element->setAttribute(QStringLiteral("parity"), def.parity);
    element->setAttribute(QStringLiteral("stopBits"), def.stopBits);
    element->setAttribute(QStringLiteral("flowControl"), def.flowControl);
    element->setAttribute(QStringLiteral("initCommands"), def.initCommands);
    element->setAttribute(QStringLiteral("initResponseWaitTime"), XmlAttributes::numberText(def.initResponseWaitTime));
    element->setAttribute(QStringLiteral("dataResponseWaitTime"), XmlAttributes::numberText(def.dataResponseWaitTime));
    element->setAttribute(QStringLiteral("newLineType"), int(def.newLineType));
    element->setAttribute(QStringLiteral("removeReplySpaces"), def.removeReplySpaces ? 1 : 0);
    element->setAttribute(QStringLiteral("removeReplyEcho"), def.removeReplyEcho ? 1 : 0);
    element->setAttribute(QStringLiteral("replyFormat"), int(def.replyFormat));
    element->setAttribute(QStringLiteral("commandFormat"), int(def.commandFormat));
    for (const SerialInputChannel* channel : channels) {
        QDomElement child = element->ownerDocument().createElement(QStringLiteral("channel"));
        channel->writeSetupToDomElement(&child);
        element->appendChild(child);
    }
}
