#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QThread>

#include <atomic>

class QHostAddress;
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
// network may then read but not control, and are told why.
//
// Against hostile peers: a line of an HTTP request closes its connection (a
// web page in a browser on this machine must not drive the dyno); one network
// address holds only a few connections, the network never takes the last
// slot, and a client without control rights that stays silent is closed; every
// PASSWD is answered after a delay that grows with the failures of its address
// (not of its connection), right and wrong alike, one reply after another per
// address.
class ServerThread : public QThread
{
    Q_OBJECT
public:
    enum Step { RoughStepUp = 0, FineStepUp = 1, FineStepDown = 2, RoughStepDown = 3 };
    enum Target { TargetBrakePower = 0, TargetRoadSpeed = 1, TargetEngineSpeed = 2 };

    static constexpr int maxConnections = 8;
    // Connections one network address may hold at once.
    static constexpr int maxConnectionsPerAddress = 3;
    // Slots the network never takes: a client on this machine always gets in.
    static constexpr int loopbackSlots = 1;
    // How long a connection without control rights may stay silent.
    static constexpr int defaultIdleTimeoutMs = 60000;
    // PASSWD lines a connection may have checked; later ones fail unchecked.
    static constexpr int maxPasswordTries = 5;
    // The shortest wait of a PASSWD reply, right or wrong.
    static constexpr int passwordReplyDelayMs = 1000;
    // The longest, once an address has failed often.
    static constexpr int maxPasswordReplyDelayMs = 60000;
    // Failures of an address are forgotten this long after its last one.
    static constexpr qint64 passwordFailureMemoryMs = 15 * 60 * 1000;
    // How long a START-STOP or ANALYZE waits for the RUN panel's decision
    // before the client is told that none came.
    static constexpr int panelAnswerTimeoutMs = 60000;
    // Replies a client leaves unread beyond this close its connection.
    static constexpr qint64 maxUnreadReplyBytes = 1024 * 1024;

    // The wait of a PASSWD reply from an address with this many failures.
    static int passwordReplyDelay(int failures);

    // What the server knows of one connection.
    struct Peer {
        bool admin = false;
        // The client is on this machine.
        bool loopback = false;
        // Who the client is for the password's delay: its address (an IPv6
        // one by its /64 network).
        QByteArray address;
        int failedPasswords = 0;
        // Set by serveLine when the reply comes later: the START-STOP or
        // ANALYZE request the RUN panel answers, or a wrong password's delayed reply.
        quint64 panelRequest = 0;
        bool delayReply = false;
        // How long the delayed reply waits, from now.
        int replyDelayMs = 0;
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
    // The reply to a START-STOP or ANALYZE request (signal_startStop,
    // signal_analyzeLastRun), from any thread: "OK" or "ERROR" and the reason.
    void answerPanelRequest(quint64 request, const QByteArray& reply);

    QTcpServer* server = nullptr;
    // Tests shorten it.
    std::atomic<int> idleTimeoutMs{defaultIdleTimeoutMs};

public Q_SLOTS:
    void slot_newTcpConnection();
    void slot_newSocketData();

protected:
    void run() override;

Q_SIGNALS:
    // The RUN panel's START/STOP and ANALYZE LAST RUN, each answered through
    // answerPanelRequest(request): the client hears what the panel did.
    void signal_startStop(quint64 request);
    void signal_analyzeLastRun(quint64 request);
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
        // When its last line was served or its last reply written.
        qint64 lastActivityMs = 0;
    };

    // What the server remembers of a network address's PASSWD lines.
    struct AddressRecord {
        int failures = 0;
        qint64 lastFailureMs = 0;
        // When the last reply promised to this address is written.
        qint64 lastReplyMs = 0;
    };

    void serveSocket(QTcpSocket* socket);
    void finishWaiting(QTcpSocket* socket, const QByteArray& reply);
    void dropSocket(QTcpSocket* socket);
    void deliverPanelAnswer(quint64 request, const QByteArray& reply);
    void refuseConnection(QTcpSocket* socket, const QByteArray& reason);
    // Closes silent connections without control rights.
    void closeIdleConnections();
    bool hasRights(const Peer& peer) const;
    // The record of an address, failures past their memory forgotten.
    AddressRecord& addressRecord(const QByteArray& address, qint64 now);
    void logHttpRefusal(const QHostAddress& address);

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
    QHash<quint64, QTcpSocket*> panelRequests;
    QHash<QByteArray, AddressRecord> addresses;
    QTimer* idleTimer = nullptr;
    // Monotonic time of the server, in ms.
    QElapsedTimer clock;
    // HTTP requests closed and not yet logged, and when the last was logged.
    int unloggedHttpRefusals = 0;
    qint64 lastHttpLogMs = -1;
    std::atomic<quint64> lastRequest{0};
};
