#include "ServerThread.h"
#include "ChannelSetEdit.h"

#include "PlatformMode.h"
#include "RemoteChannelGuard.h"
#include "RemoteControlState.h"
#include "RemoteProtocol.h"
#include "MySettings.h"
#include "OutputWidgetContainer.h"
#include "lib/PeerLogLines.h"
#include "lib/ThreadHandOver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QKeyEvent>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cmath>
#include <limits>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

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

// One address, one key; an IPv6 host picks its address freely within its /64
// network, so the network is the key (but for link-local addresses, which all
// hosts of the link share a /64 of).
QByteArray addressKey(const QHostAddress& address)
{
    if (isLoopback(address))
        return QByteArrayLiteral("loopback");
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped)
        return QHostAddress(v4).toString().toLatin1();
    if (address.protocol() == QAbstractSocket::IPv6Protocol && !address.isLinkLocal()) {
        Q_IPV6ADDR bytes = address.toIPv6Address();
        for (int i = 8; i < 16; ++i)
            bytes[i] = 0;
        return QHostAddress(bytes).toString().toLatin1() + "/64";
    }
    return address.toString().toLatin1();
}

// Records of addresses kept at most; beyond, the stalest are forgotten.
constexpr int maxAddressRecords = 1024;
// How long a connection closed here may take to receive what was written
// to it before it is cut.
constexpr int closeGraceMs = 10000;
// How long a client may stay silent before it yields its slot to a new
// client of this machine (shorter with a shortened idle time-out).
constexpr qint64 yieldGraceMs = 5000;

// Writes `bytes` to a connected socket's descriptor without waiting; what
// the client does not take (gone, or its buffer full) is left.
void sendNow(int descriptor, const QByteArray& bytes)
{
    qsizetype sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n =
            ::send(descriptor, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += n;
    }
}

// True when the client of a connected socket has closed it, with a FIN or
// a reset, though this thread has not yet read so. A client that closes
// with the greeting unread resets the connection: the first read reports
// the reset (and clears it), only later ones the end.
bool peerHasGone(int descriptor)
{
    char byte = 0;
    ssize_t n = 0;
    do
        n = ::recv(descriptor, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

// What the count of a kind's left-out lines names.
const char* noteLabel(int kind)
{
    static const char* const labels[] = {
        "refused connection(s)", "HTTP request(s) closed", "connection(s) closed for a line too long",
        "connection(s) closed for replies left unread", "silent connection(s) closed", "wrong password(s)",
        "connection(s) closed for a client of this machine", "refused START-STOP request(s)",
        "refused ANALYZE request(s)",
    };
    static_assert(sizeof(labels) / sizeof(labels[0]) == 9, "a label for each kind of note");
    return labels[kind];
}

// A test switch in milliseconds, or `fallback`.
int testMilliseconds(const char* name, int fallback)
{
    bool ok = false;
    const int value = PlatformMode::testSwitch(name).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

// The entry of `word` in one of the server's word tables; null for a word
// the command does not take.
template <typename Entry, size_t count>
const Entry* findCommandWord(const Entry (&table)[count], const QByteArray& word)
{
    for (const Entry& entry : table) {
        if (word == entry.word)
            return &entry;
    }
    return nullptr;
}

} // namespace

ServerThread::ServerThread(RemoteControlState* state, QObject* keyTarget, quint16 port)
    : state(state), keyTarget(keyTarget)
{
    clock.start();
    idleTimeoutMs = testMilliseconds("ZEMBO_REMOTE_IDLE_MS", defaultIdleTimeoutMs);
    passwordUnitMs = testMilliseconds("ZEMBO_REMOTE_PASSWORD_DELAY_MS", passwordReplyDelayMs);
    noteIntervalMs = testMilliseconds("ZEMBO_REMOTE_NOTE_MS", defaultNoteIntervalMs);
    server = new QTcpServer(this);
    if (!server->listen(QHostAddress::Any, port))
        qDebug().noquote() << "Unable to start remote control server" << QStringLiteral("\"%1\"").arg(server->errorString());
    else
        qDebug() << "Remote control server listening on port" << server->serverPort();
    connect(server, &QTcpServer::newConnection, this, &ServerThread::slot_newTcpConnection);
    idleTimer = new QTimer(this);
    connect(idleTimer, &QTimer::timeout, this, &ServerThread::closeIdleConnections);
    moveToThread(this);
}

ServerThread::~ServerThread()
{
    if (isRunning()) {
        quit();
        wait();
    }
    // What the thread wrote until it ended (its sockets' tables) is ours to
    // tear down now (see run()).
    ThreadHandOver::acquire(this);
}

void ServerThread::run()
{
    {
        // Everything this thread logs is about its peers.
        const PeerLogLines peerLines;
        exec();
    }
    // Stopped in the thread that started it, before the object is destroyed elsewhere.
    idleTimer->stop();
    // Handed to whoever waits for the thread and then destroys it.
    ThreadHandOver::release(this);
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

int ServerThread::passwordReplyDelay(int failures)
{
    // A typing error costs the usual second; a guesser's waits double.
    if (failures < 3)
        return passwordReplyDelayMs;
    const int doublings = qMin(failures - 2, 16);
    return int(qMin<qint64>(qint64(passwordReplyDelayMs) << doublings, maxPasswordReplyDelayMs));
}

int ServerThread::passwordWait(int failures) const
{
    return int(qint64(passwordReplyDelay(failures)) * passwordUnitMs / passwordReplyDelayMs);
}

void ServerThread::refuseConnection(QTcpSocket* socket, const QByteArray& reason)
{
    QString suffix;
    if (mayLog(Note::Refused, &suffix))
        qDebug().noquote() << "Remote control: connection from" << socket->peerAddress().toString() << "refused,"
                           << QString::fromLatin1(reason) + suffix;
    socket->write("BUSY " + reason + '\n');
    socket->disconnectFromHost();
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void ServerThread::slot_newTcpConnection()
{
    // Made here, in the server thread, where the timer lives.
    if (!idleTimer->isActive())
        idleTimer->start(qBound(10, idleTimeoutMs.load() / 4, 1000));
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        const bool loopback = isLoopback(socket->peerAddress());
        const QByteArray address = addressKey(socket->peerAddress());
        // A connection being closed is the network's until it is gone: one
        // that takes no replies must not hand its slot on to the next one.
        int fromNetwork = 0;
        int fromAddress = 0;
        for (const Connection& other : std::as_const(connections)) {
            fromNetwork += other.peer.loopback ? 0 : 1;
            fromAddress += other.peer.address == address ? 1 : 0;
        }
        for (const Closing& other : std::as_const(closing)) {
            fromNetwork += other.loopback ? 0 : 1;
            fromAddress += other.address == address ? 1 : 0;
        }
        if (connections.size() + closing.size() >= maxConnections && !(loopback && makeRoomForLoopback())) {
            refuseConnection(socket, QByteArrayLiteral("too many connections"));
            continue;
        }
        if (!loopback && fromNetwork >= maxConnections - loopbackSlots) {
            refuseConnection(socket, QByteArrayLiteral("too many connections"));
            continue;
        }
        if (!loopback && fromAddress >= maxConnectionsPerAddress) {
            refuseConnection(socket, QByteArrayLiteral("too many connections from this address"));
            continue;
        }
        Connection& connection = connections[socket];
        connection.peer.loopback = loopback;
        connection.peer.address = address;
        connection.lastActivityMs = clock.elapsed();
        connection.serial = ++lastSerial;
        connection.peer.client = connection.serial;
        // While a reply is awaited nothing is read: what the client sends
        // meanwhile waits in the network, not in this program's memory.
        socket->setReadBufferSize(4 * RemoteProtocol::maxLineLength);
        connection.replyDescriptor = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        connect(socket, &QTcpSocket::readyRead, this, &ServerThread::slot_newSocketData);
        // A client that has gone is answered no more and its socket is freed;
        // one that only stopped sending is answered first.
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { peerClosed(socket); });
        socket->write("HELLO Zembo_" + theSettings.version.versionText.toUtf8() + '\n');
        socket->flush();
    }
}

bool ServerThread::hasRights(const Peer& peer) const
{
    const bool admin = peer.admin && peer.adminGeneration == state->passwordGeneration();
    return admin || (peer.loopback && state->passwordEmpty());
}

void ServerThread::forgetOldRights(Peer* peer) const
{
    if (peer->admin && peer->adminGeneration != state->passwordGeneration())
        peer->admin = false;
}

QTcpSocket* ServerThread::operatorConnection() const
{
    QTcpSocket* kept = nullptr;
    quint64 keptSerial = 0;
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        if (it->peer.loopback && hasRights(it->peer) && (!kept || it->serial < keptSerial)) {
            kept = it.key();
            keptSerial = it->serial;
        }
    }
    return kept;
}

bool ServerThread::makeRoomForLoopback()
{
    // A connection being closed has had its last line served: it goes first.
    if (!closing.isEmpty()) {
        auto* socket = static_cast<QTcpSocket*>(closing.begin().key());
        closing.erase(closing.begin());
        socket->abort();
        socket->deleteLater();
        return true;
    }
    // Then one whose client has gone (closed or reset) and left nothing to
    // answer, though this thread has not seen it yet: a flood of connections
    // closed as soon as made would otherwise fill every slot in the moment
    // the operator came.
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        if (!it->waiting && it->replyDescriptor >= 0 && !it.key()->canReadLine() && peerHasGone(it->replyDescriptor)) {
            dropSocket(it.key());
            return true;
        }
    }
    // Then a connection that may not control: one that keeps talking
    // without rights would otherwise hold its slot for ever (eight local
    // programs asking for a channel every two seconds kept the operator
    // out). Then one with rights, silent for a while, the operator's own
    // last, as it may stay silent. Never one awaiting an answer: a request
    // the RUN panel is about to answer is left its answer, and a login its
    // reply (closing the operator's own before its reply, once guessers had
    // made the wait long, kept him out). Nor one that has just come and not
    // spoken yet: else a flood of reconnections would push out the operator
    // who took a freed slot before he sent his first line.
    const qint64 now = clock.elapsed();
    const qint64 grace = qMin<qint64>(idleTimeoutMs.load() / 4, yieldGraceMs);
    QTcpSocket* const kept = operatorConnection();
    enum class Yields { withoutRights, withRights, operatorToo };
    QTcpSocket* longest = nullptr;
    qint64 since = 0;
    for (const Yields round : {Yields::withoutRights, Yields::withRights, Yields::operatorToo}) {
        for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
            const bool rights = hasRights(it->peer);
            const bool justCame = !it->spoke && now - it->lastActivityMs < grace;
            const bool eligible = round == Yields::withoutRights
                                      ? !rights && !justCame
                                      : rights && now - it->lastActivityMs >= grace
                                            && (it.key() != kept || round == Yields::operatorToo);
            if (!eligible || it->waiting)
                continue;
            if (!longest || it->lastActivityMs < since) {
                longest = it.key();
                since = it->lastActivityMs;
            }
        }
        if (longest)
            break;
    }
    if (!longest)
        return false;
    QString suffix;
    if (mayLog(Note::Yielded, &suffix))
        qDebug().noquote() << "Remote control: connection from" << longest->peerAddress().toString()
                           << "closed, silent for" << QString::number((now - since) / 1000.0)
                           << "s, to make room for a client of this machine" + suffix;
    dropSocket(longest);
    return true;
}

void ServerThread::closeIdleConnections()
{
    const qint64 now = clock.elapsed();
    // Rights do not let a client hold a slot in silence: eight silent clients
    // of this machine, which all have rights while no password is set, would
    // lock every other client out. Only the oldest loopback client with rights
    // may stay silent, so the operator's own connection is never cut.
    QTcpSocket* const kept = operatorConnection();
    QList<QTcpSocket*> idle;
    for (auto it = connections.cbegin(); it != connections.cend(); ++it) {
        // One waiting for a reply is not silent.
        if (it.key() != kept && !it->waiting && now - it->lastActivityMs >= idleTimeoutMs.load())
            idle.append(it.key());
    }
    for (QTcpSocket* socket : std::as_const(idle)) {
        QString suffix;
        if (mayLog(Note::Silent, &suffix))
            qDebug().noquote() << "Remote control: connection from" << socket->peerAddress().toString()
                               << "closed, silent for" << QString::number(idleTimeoutMs.load() / 1000.0) << "s" + suffix;
        dropSocket(socket, Unsent::Send);
    }
    logLeftOutNotes();
}

bool ServerThread::mayLog(Note kind, QString* suffix)
{
    NoteRecord& note = notes[int(kind)];
    const qint64 now = clock.elapsed();
    if (note.lastLoggedMs >= 0 && now - note.lastLoggedMs < noteIntervalMs) {
        ++note.leftOut;
        return false;
    }
    if (note.leftOut > 0)
        *suffix = QStringLiteral("; %1 more %2 not logged since the last note")
                      .arg(note.leftOut)
                      .arg(QLatin1String(noteLabel(int(kind))));
    note.leftOut = 0;
    note.lastLoggedMs = now;
    return true;
}

void ServerThread::logLeftOutNotes()
{
    // A flood that stops is counted in full, not only when the next line comes.
    const qint64 now = clock.elapsed();
    for (int kind = 0; kind < int(Note::Count); ++kind) {
        NoteRecord& note = notes[kind];
        if (note.leftOut == 0 || now - note.lastLoggedMs < noteIntervalMs)
            continue;
        qDebug().noquote() << QStringLiteral("Remote control: %1 more %2 not logged since the last note")
                                  .arg(note.leftOut)
                                  .arg(QLatin1String(noteLabel(kind)));
        note.leftOut = 0;
        note.lastLoggedMs = now;
    }
}

ServerThread::AddressRecord& ServerThread::addressRecord(const QByteArray& address, qint64 now)
{
    const auto forgotten = [now](const AddressRecord& record) {
        return record.lastReplyMs <= now && now - record.lastFailureMs > passwordFailureMemoryMs;
    };
    if (!addresses.contains(address) && addresses.size() >= maxAddressRecords) {
        for (auto it = addresses.begin(); it != addresses.end();)
            it = forgotten(*it) ? addresses.erase(it) : std::next(it);
        if (addresses.size() >= maxAddressRecords) {
            auto stalest = addresses.begin();
            for (auto it = addresses.begin(); it != addresses.end(); ++it) {
                if (it->lastFailureMs < stalest->lastFailureMs)
                    stalest = it;
            }
            addresses.erase(stalest);
        }
    }
    AddressRecord& record = addresses[address];
    if (record.failures > 0 && now - record.lastFailureMs > passwordFailureMemoryMs)
        record.failures = 0;
    return record;
}

void ServerThread::releasePasswordWait(const Connection& connection)
{
    if (!connection.waiting || connection.passwordReplyAtMs < 0)
        return;
    const auto record = addresses.find(connection.peer.address);
    if (record == addresses.end())
        return;
    // Its guess was never answered: it taught the guesser nothing, so it
    // neither counts as a failure nor holds the address's next reply back.
    if (connection.passwordFailure && record->failures > 0)
        --record->failures;
    if (record->lastReplyMs != connection.passwordReplyAtMs)
        return;
    qint64 last = clock.elapsed();
    for (auto other = connections.cbegin(); other != connections.cend(); ++other) {
        if (&other.value() != &connection && other->waiting && other->passwordReplyAtMs >= 0
            && other->peer.address == connection.peer.address)
            last = qMax(last, other->passwordReplyAtMs);
    }
    record->lastReplyMs = last;
}

void ServerThread::dropSocket(QTcpSocket* socket, Unsent unsent)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    releasePasswordWait(*it);
    delete it->timer;
    // The socket's own descriptor carries what is still to be sent, if anything.
    if (it->replyDescriptor >= 0)
        ::close(it->replyDescriptor);
    const Closing closed{it->peer.loopback, it->peer.address};
    connections.erase(it);
    for (auto request = panelRequests.begin(); request != panelRequests.end();) {
        if (request->socket == socket)
            request = panelRequests.erase(request);
        else
            ++request;
    }
    if (unsent == Unsent::Discard || socket->state() != QAbstractSocket::ConnectedState) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    // The replies to the lines before the one that closes the connection are
    // the client's: they leave first. Nothing more is read, and a client that
    // does not take them is cut after a while; meanwhile the connection holds
    // its slot.
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    closing.insert(socket, closed);
    connect(socket, &QObject::destroyed, this, [this, socket] { closing.remove(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(closeGraceMs, socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

void ServerThread::slot_newSocketData()
{
    if (auto* socket = qobject_cast<QTcpSocket*>(sender()))
        serveSocket(socket);
}

bool ServerThread::served(QTcpSocket* socket) const
{
    if (socket->state() == QAbstractSocket::ConnectedState)
        return true;
    const auto it = connections.constFind(socket);
    return it != connections.cend() && it->peerStopped;
}

void ServerThread::peerClosed(QTcpSocket* socket)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    // A one-shot client half-closes after its lines ("nc -N") and reads on:
    // taking that for a disconnect threw its replies away while its
    // commands acted. A PASSWD with nothing after it is no such client's
    // (the rights would serve no further line): as a guess that closed, it
    // gives its wait and its failure back.
    const bool loneLogin = it->waiting && it->passwordReplyAtMs >= 0 && !socket->canReadLine();
    if (!it->peerStopped && !loneLogin && it->replyDescriptor >= 0
        && socket->error() == QAbstractSocket::RemoteHostClosedError) {
        it->peerStopped = true;
        serveSocket(socket);
        endIfAnswered(socket);
        return;
    }
    dropSocket(socket);
}

void ServerThread::endIfAnswered(QTcpSocket* socket)
{
    const auto it = connections.constFind(socket);
    if (it != connections.cend() && it->peerStopped && !it->waiting && !socket->canReadLine())
        dropSocket(socket);
}

void ServerThread::serveSocket(QTcpSocket* socket)
{
    while (served(socket)) {
        const auto it = connections.find(socket);
        if (it == connections.end())
            return;
        if (it->waiting) {
            if (it->arrivedWhileWaitingMs < 0 && socket->bytesAvailable() > 0)
                it->arrivedWhileWaitingMs = clock.elapsed();
            return;
        }
        if (socket->bytesToWrite() - it->lastReplyBytes > maxUnreadReplyBytes) {
            QString suffix;
            if (mayLog(Note::UnreadReplies, &suffix))
                qDebug().noquote() << "Remote control: client" << socket->peerAddress().toString()
                                   << "does not read its replies, connection closed" + suffix;
            dropSocket(socket);
            return;
        }
        const auto closeForLongLine = [this, socket] {
            QString suffix;
            if (mayLog(Note::LongLine, &suffix))
                qDebug().noquote() << "Remote control: line longer than" << RemoteProtocol::maxLineLength
                                   << "bytes from" << socket->peerAddress().toString() << "- connection closed" + suffix;
            dropSocket(socket, Unsent::Send);
        };
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > RemoteProtocol::maxLineLength)
                closeForLongLine();
            return;
        }
        QByteArray line = socket->readLine(RemoteProtocol::maxLineLength + 2);
        if (!line.endsWith('\n')) {
            closeForLongLine();
            return;
        }
        line.chop(1);
        if (RemoteProtocol::isHttpLine(line)) {
            // A web page may send request after request: one line now and then.
            QString suffix;
            if (mayLog(Note::HttpRequest, &suffix))
                qDebug().noquote() << "Remote control: HTTP request from" << socket->peerAddress().toString()
                                   << "closed (a web page may not drive the dyno)" + suffix;
            dropSocket(socket, Unsent::Send);
            return;
        }
        // A login that a client which has stopped sending left last would
        // give rights to no line: it is not judged, as the guess of a
        // connection that closed is not (its wait would hold the address's
        // next reply back, its failure lengthen the next wait).
        if (it->peerStopped && line.startsWith("PASSWD") && !socket->canReadLine())
            return;
        // A raw password digest may hold CR bytes of its own.
        if (!line.startsWith("PASSWD "))
            line.replace('\r', QByteArray());
        it->lastActivityMs = clock.elapsed();
        it->spoke = true;
        Peer& peer = it->peer;
        const qsizetype space = line.indexOf(' ');
        const QByteArray command = space < 0 ? line : line.left(space);
        const bool unanswered = it->arrivedWhileWaitingMs >= 0;
        peer.lineRepeatsUnanswered = unanswered && command == peer.lastCommand;
        peer.lineArrivedMs = unanswered ? it->arrivedWhileWaitingMs : it->lastActivityMs;
        peer.lastCommand = command;
        it->arrivedWhileWaitingMs = -1;
        peer.panelRequest = 0;
        peer.delayReply = false;
        peer.replyDelayMs = 0;
        peer.replyAtMs = -1;
        const int failuresBefore = peer.failedPasswords;
        const QByteArray answer = serveLine(line, &peer);
        if (peer.panelRequest != 0) {
            // The GUI decides; this client hears nothing else before. What it
            // sent with this line came with it.
            it->waiting = true;
            if (socket->bytesAvailable() > 0)
                it->arrivedWhileWaitingMs = it->lastActivityMs;
            panelRequests.insert(peer.panelRequest, PanelRequest{socket, command});
            const quint64 request = peer.panelRequest;
            it->timer = new QTimer;
            it->timer->setSingleShot(true);
            connect(it->timer, &QTimer::timeout, this, [this, request] {
                deliverPanelAnswer(request, QByteArrayLiteral("ERROR no answer from the RUN panel"));
            });
            it->timer->start(panelAnswerTimeoutMs);
            return;
        }
        if (peer.delayReply) {
            // A password is answered late, and nothing else meanwhile; not
            // earlier than said, as a coarse timer may fire.
            it->waiting = true;
            it->passwordWaitMs = peer.replyDelayMs;
            // The figure the address's record holds, not the clock read again
            // a millisecond later: else the record's wait is never given back.
            it->passwordReplyAtMs = peer.replyAtMs;
            it->passwordFailure = peer.failedPasswords > failuresBefore;
            it->timer = new QTimer;
            it->timer->setSingleShot(true);
            it->timer->setTimerType(Qt::PreciseTimer);
            connect(it->timer, &QTimer::timeout, this, [this, socket, answer] { answerPassword(socket, answer); });
            it->timer->start(peer.replyDelayMs);
            return;
        }
        if (!answer.isNull())
            queueReply(socket, *it, answer);
    }
}

void ServerThread::queueReply(QTcpSocket* socket, Connection& connection, const QByteArray& reply)
{
    connection.lastReplyBytes = reply.size() + 1;
    if (connection.peerStopped) {
        // A client that has stopped reading as well is gone: nothing to do then.
        sendNow(connection.replyDescriptor, reply + '\n');
        return;
    }
    socket->write(reply + '\n');
    // Handed to the system now: the socket is closed as soon as it sees the
    // client's end of sending, and what its buffer still held would be lost.
    socket->flush();
}

void ServerThread::finishWaiting(QTcpSocket* socket, const QByteArray& answer)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    it->waiting = false;
    it->lastActivityMs = clock.elapsed();
    // Deleted later: this may run in the timer's own signal.
    if (it->timer) {
        it->timer->deleteLater();
        it->timer = nullptr;
    }
    if (!served(socket))
        return;
    queueReply(socket, *it, answer);
    // Lines that arrived meanwhile are served now, in order.
    serveSocket(socket);
    endIfAnswered(socket);
}

void ServerThread::answerPassword(QTcpSocket* socket, const QByteArray& answer)
{
    const auto it = connections.find(socket);
    if (it == connections.end())
        return;
    const int waited = it->passwordWaitMs;
    it->passwordReplyAtMs = -1;
    it->passwordFailure = false;
    // Judged against the password of its line, answered after the wait: a
    // password changed meanwhile opens nothing, and "PASSWD OK" would say
    // it did.
    QByteArray reply = answer;
    if (answer == "PASSWD OK" && it->peer.adminGeneration != state->passwordGeneration()) {
        it->peer.admin = false;
        reply = QByteArrayLiteral("PASSWD NOK");
    }
    // Only the holder of the password makes confirmations; wrong ones any peer can.
    const QString address = socket->peerAddress().toString();
    QString suffix;
    if (reply == "PASSWD OK")
        qDebug().noquote() << "Remote control: password confirmed for" << address << "after a wait of" << waited
                           << "ms";
    else if (mayLog(Note::WrongPassword, &suffix))
        qDebug().noquote() << "Remote control: wrong password from" << address << "answered after a wait of"
                           << waited << "ms" + suffix;
    finishWaiting(socket, reply);
}

void ServerThread::deliverPanelAnswer(quint64 request, const QByteArray& answer)
{
    const auto it = panelRequests.find(request);
    if (it == panelRequests.end())
        return;
    const PanelRequest panelRequest = *it;
    panelRequests.erase(it);
    // A client may ask again and again: why the RUN panel refused is
    // logged now and then, with the count of what was left out.
    const Note note = panelRequest.command == "START-STOP" ? Note::StartStopRefused
                      : panelRequest.command == "ANALYZE"  ? Note::AnalyzeRefused
                                                           : Note::Count;
    QString suffix;
    if (note != Note::Count && answer.startsWith("ERROR ") && mayLog(note, &suffix))
        qDebug().noquote() << "Remote" << QString::fromLatin1(panelRequest.command) << "refused:"
                           << QString::fromUtf8(answer.mid(6)) + suffix;
    finishWaiting(panelRequest.socket, answer);
}

void ServerThread::answerPanelRequest(quint64 request, const QByteArray& answer)
{
    QMetaObject::invokeMethod(
        this, [this, request, answer] { deliverPanelAnswer(request, answer); }, Qt::QueuedConnection);
}

QByteArray ServerThread::serveLine(const QByteArray& line, Peer* peer)
{
    const QList<QByteArray> words = line.split(' ');
    const QByteArray& command = words.first();
    const bool passwordEmpty = state->passwordEmpty();
    // Tested for every line, so a password set or changed later takes the
    // rights away. Without a password only this machine may control the dyno.
    forgetOldRights(peer);
    const bool rights = peer->admin || (passwordEmpty && peer->loopback);

    if (command == "PASSWD") {
        if (words.size() < 2)
            return QByteArrayLiteral("PASSWD NOK");
        const qint64 now = clock.elapsed();
        AddressRecord& record = addressRecord(peer->address, now);
        // Right and wrong are answered after the same wait, and an address's
        // replies one after another: more connections guess no faster. But
        // no wait is longer than the longest delay, whatever others sent
        // before: the operator's password is answered within it.
        const qint64 replyAt = qMin(qMax(now, record.lastReplyMs) + passwordWait(record.failures),
                                    now + passwordWait(std::numeric_limits<int>::max()));
        record.lastReplyMs = replyAt;
        peer->delayReply = true;
        peer->replyDelayMs = int(replyAt - now);
        peer->replyAtMs = replyAt;
        // An empty password is no password: its digest opens nothing.
        const quint64 generation = state->passwordGeneration();
        const bool right = peer->failedPasswords < maxPasswordTries && !passwordEmpty
                           && RemoteProtocol::digestMatches(RemoteProtocol::passwordWord(line),
                                                            state->passwordDigest());
        if (right) {
            peer->admin = true;
            peer->adminGeneration = generation;
            // Its own typing errors are forgiven, not those of others who
            // share its address (all of this machine, a NAT, an IPv6 network).
            record.failures = qMax(0, record.failures - peer->failedPasswords);
            peer->failedPasswords = 0;
            return QByteArrayLiteral("PASSWD OK");
        }
        ++peer->failedPasswords;
        ++record.failures;
        record.lastFailureMs = now;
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
        emit signal_startStop(nextPanelRequest(peer), peer->client, peer->lineArrivedMs, peer->lineRepeatsUnanswered);
        return QByteArray();
    }
    if (command == "ANALYZE") {
        // The button is off until a saved run ended: an "OK" then would tell
        // the client that an analysis started when nothing happened.
        emit signal_analyzeLastRun(nextPanelRequest(peer));
        return QByteArray();
    }
    if (command == "SET")
        return serveSet(words, peer);
    if (command == "STEP")
        return serveStep(words, peer);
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
    // The operator's own editor takes no NaN nor infinity, and a function or
    // a controller set point fed from the channel would carry it on.
    if (!std::isfinite(value))
        return "ERROR an input channel takes a finite number, not " + RemoteProtocol::formatValue(value);
    const std::shared_ptr<const RemoteChannelSnapshot> channels = state->channels();
    const auto it = channels->inputByKey.constFind(RemoteProtocol::percentDecode(key));
    if (it == channels->inputByKey.constEnd()
        || !RemoteChannelGuard::write(it->channel, it->uniqueId, value, QDateTime::currentMSecsSinceEpoch()))
        return reply("CHANNEL NOT-FOUND ", key);
    return QByteArrayLiteral("OK");
}
QByteArray ServerThread::serveSet(const QList<QByteArray>& words, Peer* peer)
{
    if (words.size() < 3)
        return QByteArrayLiteral("?");
    const QByteArray& parameter = words.at(1);
    // The absorber panel decides and the client hears what it did: "OK"
    // for a mode or target the panel would not take (a test mode holds the
    // absorber, a torque target in a speed mode) would tell of an effect
    // that never came.
    if (parameter == "MODE") {
        const auto* mode = findCommandWord(brakeModeWords, words.at(2));
        if (!mode)
            return QByteArrayLiteral("?");
        emit signal_setBrakeMode(nextPanelRequest(peer), mode->choice);
        return QByteArray();
    }
    double value = 0;
    if (!RemoteProtocol::parseNumber(words.at(2), &value))
        return QByteArrayLiteral("VALUE?");
    const auto* target = findCommandWord(brakeTargetWords, parameter);
    if (!target)
        return QByteArrayLiteral("PARAM?");
    emit signal_setTarget(nextPanelRequest(peer), target->choice, value);
    return QByteArray();
}

QByteArray ServerThread::serveStep(const QList<QByteArray>& words, Peer* peer)
{
    if (words.size() < 3)
        return QByteArrayLiteral("?");
    const auto* step = findCommandWord(brakeStepWords, words.at(2));
    if (!step)
        return QByteArrayLiteral("?");
    emit signal_step(nextPanelRequest(peer), step->choice);
    return QByteArray();
}

quint64 ServerThread::nextPanelRequest(Peer* peer)
{
    // Set, it holds the line's reply until the panel answers this request.
    peer->panelRequest = ++lastRequest;
    return peer->panelRequest;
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
    // The window acts on the output keys only: "OK" for another would tell
    // of a press nothing took.
    if (number > OutputWidgetContainer::functionKeys)
        return "ERROR the window has no function on " + name + ", only on F1 to F"
               + QByteArray::number(OutputWidgetContainer::functionKeys);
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
    // A tab switched beneath a window that changes the channels would show
    // the operator a screen other than the one the window was opened over.
    const QString editing = ChannelSetEdit::openNow();
    if (!editing.isEmpty() && (tab == "ANALYZE" || tab == "RUN"))
        return "ERROR " + editing.toUtf8() + " is open";
    if (tab == "ANALYZE") {
        // The ANALYZE page is disabled during a run and its stop: no switch,
        // and the client, waiting for its reply, hears why.
        if (!state->analyzePageEnabled())
            return QByteArrayLiteral("ERROR the ANALYZE page is not available during a run");
        emit signal_setMainTab(MainTab_analyze);
        return QByteArrayLiteral("OK");
    }
    if (tab == "RUN") {
        emit signal_setMainTab(MainTab_run);
        return QByteArrayLiteral("OK");
    }
    return QByteArrayLiteral("?");
}
