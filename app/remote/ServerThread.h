#pragma once

#include "BrakeControllerMode.h"
#include "BrakeRemoteCommand.h"
#include "MainTab.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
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
// web page in a browser on this machine must not drive the dyno), after the
// replies to the lines before it; one network address holds only a few
// connections, the network never takes the last slot (nor do its connections
// that are being closed), a client of this machine that finds every slot
// taken gets the slot of one without rights that has spoken, else of the one
// with rights silent longest (never of one awaiting an answer, a login
// included), and a client that stays silent is
// closed whatever its rights, but for the oldest loopback client with rights
// (the operator's own); every PASSWD is answered after a delay
// that grows with the failures of its address (not of its connection), right
// and wrong alike, one reply after another per address, and never later than
// the longest delay: a guess whose connection closes before its answer gives
// its wait and its failure back, and a right one forgives only the failures
// of its own connection. Rights given by a password end when it changes, a
// PASSWD answered after the change included.
//
// A client that half-closes after its lines (a one-shot client) gets every
// reply before the connection ends.
// What is logged of each connection or request is logged a few times a
// minute per kind at most, with a count of what was left out.
class ServerThread : public QThread
{
    Q_OBJECT
public:
    // A command word and what it selects.
    template <typename Choice>
    struct CommandWord {
        const char* word;
        Choice choice;
    };
    // The words of "SET MODE" and the brake-controller mode each selects; the
    // plain torque mode has none.
    static constexpr CommandWord<BrakeControllerMode> brakeModeWords[] = {
        {"BRAKE-OFF", BrakeControllerMode_off},
        {"TORQUE-JOINED", BrakeControllerMode_torqueJoined},
        {"SPEED", BrakeControllerMode_speed},
        {"ACC", BrakeControllerMode_acceleration},
    };
    // The targets of "SET <target> <value>".
    static constexpr CommandWord<BrakeRemoteTarget> brakeTargetWords[] = {
        {"TORQUE", BrakeRemoteTarget::brakePower},
        {"ROAD-SPEED", BrakeRemoteTarget::roadSpeed},
        {"ENGINE-SPEED", BrakeRemoteTarget::engineSpeed},
    };
    // The steps of "STEP <what> <step>".
    static constexpr CommandWord<BrakeRemoteStep> brakeStepWords[] = {
        {"UPUP", BrakeRemoteStep::roughUp},
        {"UP", BrakeRemoteStep::fineUp},
        {"DOWN", BrakeRemoteStep::fineDown},
        {"DOWNDOWN", BrakeRemoteStep::roughDown},
    };

    static constexpr int maxConnections = 8;
    // Connections one network address may hold at once.
    static constexpr int maxConnectionsPerAddress = 3;
    // Slots the network never takes: a client on this machine always gets in.
    static constexpr int loopbackSlots = 1;
    // How long a connection may stay silent.
    static constexpr int defaultIdleTimeoutMs = 60000;
    // PASSWD lines a connection may have checked; later ones fail unchecked.
    static constexpr int maxPasswordTries = 5;
    // The shortest wait of a PASSWD reply, right or wrong.
    static constexpr int passwordReplyDelayMs = 1000;
    // The longest, once an address has failed often, and the longest wait of
    // any PASSWD reply, however many came before it.
    static constexpr int maxPasswordReplyDelayMs = 60000;
    // A peer can make any number of refusals and closes: each kind of them is
    // logged at most this often, so a flood cannot fill the board's flash card.
    static constexpr int defaultNoteIntervalMs = 10000;
    // Failures of an address are forgotten this long after its last one.
    static constexpr qint64 passwordFailureMemoryMs = 15 * 60 * 1000;
    // How long a START-STOP or ANALYZE waits for the RUN panel's decision
    // before the client is told that none came.
    static constexpr int panelAnswerTimeoutMs = 60000;
    // Replies a client leaves unread beyond this close its connection; the
    // reply it was given last is not counted, whatever its size (a list of
    // every channel is over a MiB).
    static constexpr qint64 maxUnreadReplyBytes = 1024 * 1024;

    // The wait of a PASSWD reply from an address with this many failures.
    static int passwordReplyDelay(int failures);

    // What the server knows of one connection.
    struct Peer {
        bool admin = false;
        // The password that gave `admin` (RemoteControlState::passwordGeneration).
        quint64 adminGeneration = 0;
        // The client is on this machine.
        bool loopback = false;
        // Who the client is for the password's delay: its address (an IPv6
        // one by its /64 network).
        QByteArray address;
        int failedPasswords = 0;
        // Set by serveLine when the reply comes later: the request the RUN
        // panel or the absorber panel answers, or a password's delayed reply.
        quint64 panelRequest = 0;
        bool delayReply = false;
        // How long the delayed reply waits, from now.
        int replyDelayMs = 0;
        // When it is due on the server's clock: the address's record holds
        // the same figure, so a guess that leaves can give its wait back.
        qint64 replyAtMs = -1;
        // Which connection it is (its serial), when the line being served
        // reached the server (`clock`, ms), and whether it repeats the
        // command served last without waiting for its reply (it came while
        // that reply was awaited): a START-STOP so sent is its double.
        quint64 client = 0;
        qint64 lineArrivedMs = 0;
        bool lineRepeatsUnanswered = false;
        QByteArray lastCommand;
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
    // The reply to a request the GUI answers (START-STOP, ANALYZE, SET, STEP),
    // from any thread: "OK" or "ERROR" and the reason.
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
    // The RUN panel's START/STOP and ANALYZE LAST RUN and the absorber panel's
    // mode, targets and steps, each answered through answerPanelRequest(request):
    // the client hears what the panel did.
    // START-STOP also says which client pressed it, when its line came (the
    // server's clock, ms) and whether it repeats the client's last
    // START-STOP before that was answered, so that a double press is known
    // as one.
    void signal_startStop(quint64 request, quint64 client, qint64 pressedAtMs, bool repeatsUnanswered);
    void signal_analyzeLastRun(quint64 request);
    void signal_setBrakeMode(quint64 request, BrakeControllerMode mode);
    void signal_setTarget(quint64 request, BrakeRemoteTarget target, double value);
    void signal_step(quint64 request, BrakeRemoteStep step);
    void signal_setMainTab(MainTab tab);

private:
    struct Connection {
        Peer peer;
        // A reply is awaited: no further line is served until it is written.
        bool waiting = false;
        QTimer* timer = nullptr;
        // When its last line was served or its last reply written.
        qint64 lastActivityMs = 0;
        // Order of arrival: the oldest loopback connection with rights may stay silent.
        quint64 serial = 0;
        // A PASSWD reply awaited: when it is due, how long it was made to
        // wait, and whether its line counted as a failure of its address.
        qint64 passwordReplyAtMs = -1;
        int passwordWaitMs = 0;
        bool passwordFailure = false;
        // The size of the reply queued last: the client has had no chance to
        // read it before its next line.
        qint64 lastReplyBytes = 0;
        // A descriptor of its own for the connection: the socket's is closed
        // as soon as the client stops sending, and a client that half-closed
        // after its lines still reads their replies through this one.
        int replyDescriptor = -1;
        // The client has stopped sending: the lines it sent are served, and
        // the connection ends when the last reply is written.
        bool peerStopped = false;
        // A line of it has been served.
        bool spoke = false;
        // When bytes came while a reply was awaited (-1: none came).
        qint64 arrivedWhileWaitingMs = -1;
    };

    // What the server remembers of a network address's PASSWD lines.
    struct AddressRecord {
        int failures = 0;
        qint64 lastFailureMs = 0;
        // When the last reply promised to this address is written.
        qint64 lastReplyMs = 0;
    };

    // Kinds of per-connection and per-request log lines, each logged at most every while.
    enum class Note {
        Refused,
        HttpRequest,
        LongLine,
        UnreadReplies,
        Silent,
        WrongPassword,
        Yielded,
        StartStopRefused,
        AnalyzeRefused,
        Count
    };
    struct NoteRecord {
        // Lines of the kind not logged since its last one.
        int leftOut = 0;
        qint64 lastLoggedMs = -1;
    };

    void serveSocket(QTcpSocket* socket);
    void finishWaiting(QTcpSocket* socket, const QByteArray& reply);
    void queueReply(QTcpSocket* socket, Connection& connection, const QByteArray& reply);
    // The client has closed its sending side (or gone): what it sent is
    // answered, then the connection ends.
    void peerClosed(QTcpSocket* socket);
    // Ends a connection whose client stopped sending once nothing is left to answer.
    void endIfAnswered(QTcpSocket* socket);
    // Lines are served while the client is connected or has only stopped sending.
    bool served(QTcpSocket* socket) const;
    void answerPassword(QTcpSocket* socket, const QByteArray& reply);
    // How the connection ends: what was written to it is sent first, or not
    // (the client has gone or does not read).
    enum class Unsent { Send, Discard };
    void dropSocket(QTcpSocket* socket, Unsent unsent = Unsent::Discard);
    // A connection that leaves before its PASSWD reply gives back its wait
    // and its failure.
    void releasePasswordWait(const Connection& connection);
    // The wait of a PASSWD reply from an address with this many failures.
    int passwordWait(int failures) const;
    void deliverPanelAnswer(quint64 request, const QByteArray& reply);
    void refuseConnection(QTcpSocket* socket, const QByteArray& reason);
    // The oldest loopback connection with rights (the operator's own), or null.
    QTcpSocket* operatorConnection() const;
    // A client of this machine found every slot taken: a connection being
    // closed is cut, or else one without rights that has spoken (the one
    // silent longest), or else the one with rights silent longest, the
    // operator's own last. Never one that awaits an answer (the RUN panel's,
    // or a PASSWD reply: a login), nor one that has only just come and not
    // spoken yet. False when none could go.
    bool makeRoomForLoopback();
    // Rights given by a password that has changed since are taken back.
    void forgetOldRights(Peer* peer) const;
    // Closes silent connections (but for the operator's own) and logs what
    // the notes of each kind left out.
    void closeIdleConnections();
    bool hasRights(const Peer& peer) const;
    // The record of an address, failures past their memory forgotten.
    AddressRecord& addressRecord(const QByteArray& address, qint64 now);
    // True when a line of `kind` is logged now; `text` then gets the count
    // of those left out since its last line. Otherwise the line is counted.
    bool mayLog(Note kind, QString* suffix);
    void logLeftOutNotes();

    QByteArray serveChannel(const QList<QByteArray>& words) const;
    QByteArray serveChannelSetup(const QList<QByteArray>& words) const;
    QByteArray serveOutputLabel(const QList<QByteArray>& words) const;
    QByteArray serveWriteChannel(const QList<QByteArray>& words);
    QByteArray serveSet(const QList<QByteArray>& words, Peer* peer);
    QByteArray serveStep(const QList<QByteArray>& words, Peer* peer);
    quint64 nextPanelRequest(Peer* peer);
    QByteArray serveKey(const QList<QByteArray>& words);
    QByteArray serveTab(const QList<QByteArray>& words);

    RemoteControlState* state;
    QObject* keyTarget;
    // Server thread only.
    QHash<QTcpSocket*, Connection> connections;
    // A request the GUI answers, and the command it was for.
    struct PanelRequest {
        QTcpSocket* socket = nullptr;
        QByteArray command;
    };
    QHash<quint64, PanelRequest> panelRequests;
    QHash<QByteArray, AddressRecord> addresses;
    QTimer* idleTimer = nullptr;
    // Monotonic time of the server, in ms.
    QElapsedTimer clock;
    NoteRecord notes[int(Note::Count)];
    // Connections closed here that still send what was written to them;
    // they hold their slot until gone, and a network one its address's and
    // the network's share too.
    struct Closing {
        bool loopback = false;
        QByteArray address;
    };
    QHash<QObject*, Closing> closing;
    quint64 lastSerial = 0;
    // The unit of the password delays (tests shorten it).
    int passwordUnitMs = passwordReplyDelayMs;
    // How often each kind of refusal or close is logged at most (tests shorten it).
    qint64 noteIntervalMs = defaultNoteIntervalMs;
    std::atomic<quint64> lastRequest{0};
};
