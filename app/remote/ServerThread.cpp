#include "ServerThread.h"

#include "PlatformMode.h"
#include "RemoteChannelGuard.h"
#include "RemoteControlState.h"
#include "RemoteProtocol.h"
#include "MySettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace {

QByteArray reply(const char* head, const QByteArray& rest)
{
    return QByteArray(head) + rest;
}

bool isLoopback(const QHostAddress& address)
{
    // An IPv4 client of the dual-stack socket arrives as ::ffff:a.b.c.d.
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return (v4 >> 24) == 127;
    return address.isLoopback();
}

} // namespace

ServerThread::ServerThread(RemoteControlState* state, QObject* keyTarget, quint16 port)
    : state(state), keyTarget(keyTarget)
{
    server = new QTcpServer(this);
    if (!server->listen(QHostAddress::Any, port))
        qDebug().noquote() << "Unable to start remote control server" << QStringLiteral("\"%1\"").arg(server->errorString());
    else
        qDebug() << "Remote control server listening on port" << server->serverPort();
    connect(server, &QTcpServer::newConnection, this, &ServerThread::slot_newTcpConnection);
    moveToThread(this);
}

ServerThread::~ServerThread()
{
    if (isRunning()) {
        quit();
        wait();
    }
}

quint16 ServerThread::defaultPort()
{
    // Tests and the simulated dyno pick their own port; a board always listens
    // where its clients look for it.
    if (!PlatformMode::simulated() && !PlatformMode::underTest())
        return quint16(12369);
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("ZEMBO_REMOTE_PORT", &ok);
    return (ok && port >= 0 && port < 65536) ? quint16(port) : quint16(12369);
}

bool ServerThread::isListening() const
{
    return server->isListening();
}

quint16 ServerThread::serverPort() const
{
    return server->serverPort();
}

void ServerThread::slot_newTcpConnection()
{
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        if (connections.size() >= maxConnections) {
            qDebug() << "Remote control: connection from" << socket->peerAddress().toString()
                     << "refused, already" << maxConnections << "clients";
            socket->write("BUSY too many connections\n");
            socket->disconnectFromHost();
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            if (socket->state() == QAbstractSocket::UnconnectedState)
                socket->deleteLater();
            continue;
        }
        Connection& connection = connections[socket];
        connection.peer.loopback = isLoopback(socket->peerAddress());
        // While a reply is awaited nothing is read: what the client sends
        // meanwhile waits in the network, not in this program's memory.
        socket->setReadBufferSize(4 * RemoteProtocol::maxLineLength);
        connect(socket, &QTcpSocket::readyRead, this, &ServerThread::slot_newSocketData);
        // A client that has gone is answered no more and its socket is freed.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { dropSocket(socket); });
        socket->write("HELLO Zembo_" + theSettings.version.versionText.toUtf8() + '\n');
    }
}

void ServerThread::dropSocket(QTcpSocket* socket)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    delete it->timer;
    connections.erase(it);
    for (auto request = startStopRequests.begin(); request != startStopRequests.end();) {
        if (request.value() == socket)
            request = startStopRequests.erase(request);
        else
            ++request;
    }
    socket->abort();
    socket->deleteLater();
}

void ServerThread::slot_newSocketData()
{
    if (auto* socket = qobject_cast<QTcpSocket*>(sender()))
        serveSocket(socket);
}

void ServerThread::serveSocket(QTcpSocket* socket)
{
    while (socket->state() == QAbstractSocket::ConnectedState) {
        const auto it = connections.find(socket);
        if (it == connections.end() || it->waiting)
            return;
        if (socket->bytesToWrite() > maxUnreadReplyBytes) {
            qDebug() << "Remote control: client does not read its replies, connection closed";
            dropSocket(socket);
            return;
        }
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > RemoteProtocol::maxLineLength) {
                qDebug() << "Remote control: line longer than" << RemoteProtocol::maxLineLength
                         << "bytes, connection closed";
                dropSocket(socket);
            }
            return;
        }
        QByteArray line = socket->readLine(RemoteProtocol::maxLineLength + 2);
        if (!line.endsWith('\n')) {
            qDebug() << "Remote control: line longer than" << RemoteProtocol::maxLineLength
                     << "bytes, connection closed";
            dropSocket(socket);
            return;
        }
        line.replace('\r', QByteArray()).replace('\n', QByteArray());
        Peer& peer = it->peer;
        peer.startStopRequest = 0;
        peer.delayReply = false;
        const QByteArray answer = serveLine(line, &peer);
        if (peer.startStopRequest != 0) {
            // The RUN panel decides; this client hears nothing else before.
            it->waiting = true;
            startStopRequests.insert(peer.startStopRequest, socket);
            const quint64 request = peer.startStopRequest;
            it->timer = new QTimer;
            it->timer->setSingleShot(true);
            connect(it->timer, &QTimer::timeout, this, [this, request] {
                deliverStartStop(request, QByteArrayLiteral("ERROR no answer from the RUN panel"));
            });
            it->timer->start(startStopAnswerTimeoutMs);
            return;
        }
        if (peer.delayReply) {
            // A wrong password is answered late, and nothing else meanwhile.
            it->waiting = true;
            it->timer = new QTimer;
            it->timer->setSingleShot(true);
            connect(it->timer, &QTimer::timeout, this, [this, socket, answer] { finishWaiting(socket, answer); });
            it->timer->start(passwordFailureDelayMs);
            return;
        }
        if (!answer.isNull())
            socket->write(answer + '\n');
    }
}

void ServerThread::finishWaiting(QTcpSocket* socket, const QByteArray& answer)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    it->waiting = false;
    // Deleted later: this may run in the timer's own signal.
    if (it->timer) {
        it->timer->deleteLater();
        it->timer = nullptr;
    }
    if (socket->state() != QAbstractSocket::ConnectedState)
        return;
    socket->write(answer + '\n');
    // Lines that arrived meanwhile are served now, in order.
    serveSocket(socket);
}

void ServerThread::deliverStartStop(quint64 request, const QByteArray& answer)
{
    QTcpSocket* socket = startStopRequests.take(request);
    if (socket)
        finishWaiting(socket, answer);
}

void ServerThread::answerStartStop(quint64 request, const QByteArray& answer)
{
    QMetaObject::invokeMethod(
        this, [this, request, answer] { deliverStartStop(request, answer); }, Qt::QueuedConnection);
}

QByteArray ServerThread::serveLine(const QByteArray& line, Peer* peer)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray& command = words.first();
    const bool passwordEmpty = state->passwordEmpty();
    // Tested for every line, so a password set later takes the rights away.
    // Without a password only this machine may control the dyno.
    const bool rights = peer->admin || (passwordEmpty && peer->loopback);

    if (command == "PASSWD") {
        if (words.size() < 2)
            return QByteArrayLiteral("PASSWD NOK");
        if (peer->failedPasswords >= maxPasswordTries) {
            peer->delayReply = true;
            return QByteArrayLiteral("PASSWD NOK");
        }
        // An empty password is no password: its digest opens nothing.
        if (!passwordEmpty && RemoteProtocol::digestMatches(words.at(1), state->passwordDigest())) {
            peer->admin = true;
            return QByteArrayLiteral("PASSWD OK");
        }
        ++peer->failedPasswords;
        peer->delayReply = true;
        return QByteArrayLiteral("PASSWD NOK");
    }
    if (command == "CHANNEL")
        return serveChannel(words);
    if (command == "CHANNEL-SETUP")
        return serveChannelSetup(words);
    if (command == "LIST-CHANNELS")
        return state->channels()->listReply;
    if (command == "OUTPUT-LABEL")
        return serveOutputLabel(words);

    const bool adminCommand = command == "WRITE-CHANNEL" || command == "START-STOP" || command == "ANALYZE"
                              || command == "SET" || command == "STEP" || command == "KEY" || command == "TAB";
    if (!adminCommand)
        return QByteArrayLiteral("?");
    if (!rights) {
        if (passwordEmpty)
            return QByteArrayLiteral("NOT-ADMIN no remote password is set: only this machine may control the dyno");
        return QByteArrayLiteral("NOT-ADMIN");
    }

    if (command == "WRITE-CHANNEL")
        return serveWriteChannel(words);
    if (command == "START-STOP") {
        peer->startStopRequest = ++lastRequest;
        emit signal_startStop(peer->startStopRequest);
        return QByteArray();
    }
    if (command == "ANALYZE") {
        emit signal_analyzeLastRun();
        return QByteArrayLiteral("OK");
    }
    if (command == "SET")
        return serveSet(words);
    if (command == "STEP")
        return serveStep(words);
    if (command == "KEY")
        return serveKey(words);
    return serveTab(words);
}

QByteArray ServerThread::serveChannel(const QList<QByteArray>& words) const
{
    if (words.size() < 2)
        return QByteArrayLiteral("?");
    const QByteArray& key = words.at(1);
    const std::shared_ptr<const RemoteChannelSnapshot> channels = state->channels();
    const auto it = channels->byKey.constFind(RemoteProtocol::percentDecode(key));
    double value = 0;
    qint64 timestamp = 0;
    if (it == channels->byKey.constEnd() || !RemoteChannelGuard::read(it->channel, it->uniqueId, &value, &timestamp))
        return reply("CHANNEL NOT-FOUND ", key);
    return reply("CHANNEL ", key) + ' ' + RemoteProtocol::formatValue(value);
}

QByteArray ServerThread::serveChannelSetup(const QList<QByteArray>& words) const
{
    if (words.size() < 2)
        return QByteArrayLiteral("?");
    const QByteArray& key = words.at(1);
    const std::shared_ptr<const RemoteChannelSnapshot> channels = state->channels();
    const auto it = channels->byKey.constFind(RemoteProtocol::percentDecode(key));
    if (it == channels->byKey.constEnd())
        return reply("CHANNEL-SETUP NOT-FOUND ", key);
    return reply("CHANNEL-SETUP ", key) + ' ' + it->setupBase64;
}

QByteArray ServerThread::serveOutputLabel(const QList<QByteArray>& words) const
{
    if (words.size() < 2)
        return QByteArrayLiteral("?");
    const QByteArray& word = words.at(1);
    int index = -1;
    QString label;
    if (!RemoteProtocol::parseIndex(word, &index) || !state->outputLabel(index, &label))
        return reply("OUTPUT-LABEL NOT-FOUND ", word);
    return reply("OUTPUT-LABEL ", word) + ' ' + RemoteProtocol::percentEncode(label.toUtf8());
}

QByteArray ServerThread::serveWriteChannel(const QList<QByteArray>& words)
{
    if (words.size() < 3)
        return QByteArrayLiteral("?");
    const QByteArray& key = words.at(1);
    double value = 0;
    if (!RemoteProtocol::parseNumber(words.at(2), &value))
        return QByteArrayLiteral("?");
    const std::shared_ptr<const RemoteChannelSnapshot> channels = state->channels();
    const auto it = channels->inputByKey.constFind(RemoteProtocol::percentDecode(key));
    if (it == channels->inputByKey.constEnd()
        || !RemoteChannelGuard::write(it->channel, it->uniqueId, value, QDateTime::currentMSecsSinceEpoch()))
        return reply("CHANNEL NOT-FOUND ", key);
    return QByteArrayLiteral("OK");
}
QByteArray ServerThread::serveSet(const QList<QByteArray>& words)
{
    if (words.size() < 3)
        return QByteArrayLiteral("?");
    const QByteArray& parameter = words.at(1);
    if (parameter == "MODE") {
        const QByteArray& mode = words.at(2);
        int brakeMode = -1;
        if (mode == "BRAKE-OFF")
            brakeMode = 0;
        else if (mode == "TORQUE-JOINED")
            brakeMode = 2;
        else if (mode == "SPEED")
            brakeMode = 3;
        else if (mode == "ACC")
            brakeMode = 4;
        if (brakeMode < 0)
            return QByteArrayLiteral("?");
        emit signal_setBrakeMode(brakeMode);
        return QByteArrayLiteral("OK");
    }
    double value = 0;
    if (!RemoteProtocol::parseNumber(words.at(2), &value))
        return QByteArrayLiteral("VALUE?");
    int target = -1;
    if (parameter == "TORQUE")
        target = TargetBrakePower;
    else if (parameter == "ROAD-SPEED")
        target = TargetRoadSpeed;
    else if (parameter == "ENGINE-SPEED")
        target = TargetEngineSpeed;
    if (target < 0)
        return QByteArrayLiteral("PARAM?");
    emit signal_setTarget(target, value);
    return QByteArrayLiteral("OK");
}

QByteArray ServerThread::serveStep(const QList<QByteArray>& words)
{
    if (words.size() < 3)
        return QByteArrayLiteral("?");
    const QByteArray& step = words.at(2);
    int kind = -1;
    if (step == "UPUP")
        kind = RoughStepUp;
    else if (step == "UP")
        kind = FineStepUp;
    else if (step == "DOWN")
        kind = FineStepDown;
    else if (step == "DOWNDOWN")
        kind = RoughStepDown;
    if (kind < 0)
        return QByteArrayLiteral("?");
    emit signal_step(kind);
    return QByteArrayLiteral("OK");
}

QByteArray ServerThread::serveKey(const QList<QByteArray>& words)
{
    if (words.size() < 3)
        return QByteArrayLiteral("?");
    const QByteArray& name = words.at(1);
    const QByteArray& action = words.at(2);
    int number = 0;
    if (!name.startsWith('F') || !RemoteProtocol::parseIndex(name.mid(1), &number) || number < 1 || number > 12
        || name.mid(1) != QByteArray::number(number))
        return QByteArrayLiteral("?");
    QEvent::Type type = QEvent::None;
    if (action == "PRESS")
        type = QEvent::KeyPress;
    else if (action == "RELEASE")
        type = QEvent::KeyRelease;
    else
        return QByteArrayLiteral("?");
    // The event is made in the target's thread: a key event made here would
    // create the application's keyboard device object in this thread.
    if (keyTarget) {
        QObject* target = keyTarget;
        const int key = Qt::Key_F1 + (number - 1);
        QMetaObject::invokeMethod(
            target,
            [target, type, key] {
                QKeyEvent event(type, key, Qt::NoModifier, QString(), false);
                QCoreApplication::sendEvent(target, &event);
            },
            Qt::QueuedConnection);
    }
    return QByteArrayLiteral("OK");
}

QByteArray ServerThread::serveTab(const QList<QByteArray>& words)
{
    if (words.size() < 2)
        return QByteArrayLiteral("?");
    const QByteArray& tab = words.at(1);
    if (tab == "ANALYZE") {
        // The ANALYZE page is disabled during a run: no switch, and no reply.
        if (!state->analyzePageEnabled())
            return QByteArray();
        emit signal_setMainTab(1);
        return QByteArrayLiteral("OK");
    }
    if (tab == "RUN") {
        emit signal_setMainTab(2);
        return QByteArrayLiteral("OK");
    }
    return QByteArrayLiteral("?");
}
