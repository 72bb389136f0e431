#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QThread>

#include <atomic>

class QObject;
class QTcpServer;
class QTcpSocket;
class QTimer;
class RemoteControlState;

// The remote-control server: one text command per line on TCP port 12369
// (ZEMBO_REMOTE_PORT overrides it in the test and simulated worlds), each
// client with its own admin right. It lives in its own thread and never waits
// for the GUI: what changes GUI state leaves as a queued signal (function keys
// as posted key events), and what it reads of GUI widgets comes from
// RemoteControlState.
//
// Who may drive the dyno: a client that sent the password's digest, or, while
// no password is set, a client on this machine (loopback). Clients from the
// network may then read but not control, and are told why. At most
// `maxConnections` clients are served at once; wrong passwords are answered
// slowly and only a few are checked per connection.
class ServerThread : public QThread
{
    Q_OBJECT
public:
    enum Step { RoughStepUp = 0, FineStepUp = 1, FineStepDown = 2, RoughStepDown = 3 };
    enum Target { TargetBrakePower = 0, TargetRoadSpeed = 1, TargetEngineSpeed = 2 };

    static constexpr int maxConnections = 8;
    // Wrong PASSWD lines a connection may have checked; later ones fail unchecked.
    static constexpr int maxPasswordTries = 5;
    // How long a wrong PASSWD waits for its reply; the connection is not
    // served meanwhile.
    static constexpr int passwordFailureDelayMs = 1000;
    // How long a START-STOP waits for the RUN panel's decision before the
    // client is told that none came.
    static constexpr int startStopAnswerTimeoutMs = 60000;
    // Replies a client leaves unread beyond this close its connection.
    static constexpr qint64 maxUnreadReplyBytes = 1024 * 1024;

    // What the server knows of one connection.
    struct Peer {
        bool admin = false;
        // The client is on this machine.
        bool loopback = false;
        int failedPasswords = 0;
        // Set by serveLine when the reply comes later: the START-STOP request
        // the RUN panel answers, or a wrong password's delayed reply.
        quint64 startStopRequest = 0;
        bool delayReply = false;
    };

    // keyTarget receives the posted function-key events (the main window's central widget).
    ServerThread(RemoteControlState* state, QObject* keyTarget, quint16 port = defaultPort());
    ~ServerThread() override;

    static quint16 defaultPort();
    bool isListening() const;
    quint16 serverPort() const;

    // The reply to one line (CR and LF already removed); a null array when
    // the line gets no reply now (none at all, or a later one: see Peer). A
    // matching PASSWD sets peer->admin.
    QByteArray serveLine(const QByteArray& line, Peer* peer);
    // The reply to a START-STOP request (signal_startStop), from any thread:
    // "OK" or "ERROR" and the reason.
    void answerStartStop(quint64 request, const QByteArray& reply);

    QTcpServer* server = nullptr;

public Q_SLOTS:
    void slot_newTcpConnection();
    void slot_newSocketData();

Q_SIGNALS:
    // The RUN panel's START/STOP, answered through answerStartStop(request).
    void signal_startStop(quint64 request);
    void signal_analyzeLastRun();
    // 0 Absorber OFF, 2 Torque c. joined, 3 Speed control, 4 Accel. control.
    void signal_setBrakeMode(int mode);
    void signal_setTarget(int target, double value);
    void signal_step(int step);
    void signal_setMainTab(int index);

private:
    struct Connection {
        Peer peer;
        // A reply is awaited: no further line is served until it is written.
        bool waiting = false;
        QTimer* timer = nullptr;
    };

    void serveSocket(QTcpSocket* socket);
    void finishWaiting(QTcpSocket* socket, const QByteArray& reply);
    void dropSocket(QTcpSocket* socket);
    void deliverStartStop(quint64 request, const QByteArray& reply);

    QByteArray serveChannel(const QList<QByteArray>& words) const;
    QByteArray serveChannelSetup(const QList<QByteArray>& words) const;
    QByteArray serveOutputLabel(const QList<QByteArray>& words) const;
    QByteArray serveWriteChannel(const QList<QByteArray>& words);
    QByteArray serveSet(const QList<QByteArray>& words);
    QByteArray serveStep(const QList<QByteArray>& words);
    QByteArray serveKey(const QList<QByteArray>& words);
    QByteArray serveTab(const QList<QByteArray>& words);

    RemoteControlState* state;
    QObject* keyTarget;
    // Server thread only.
    QHash<QTcpSocket*, Connection> connections;
    QHash<quint64, QTcpSocket*> startStopRequests;
    std::atomic<quint64> lastRequest{0};
};
