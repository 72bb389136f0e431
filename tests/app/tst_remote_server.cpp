// The remote-control server: every command row with and without admin rights,
// the thread-safe copies it reads, and the connection handling on a socket.
#include "ChannelFamily.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "RemoteChannelDirectory.h"
#include "RemoteControlState.h"
#include "RemoteProtocol.h"
#include "lib/ThreadHandOver.h"
#include "RunChannel.h"
#include "ServerThread.h"

#include <QCryptographicHash>
#include <QDomDocument>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QTimer>

#include <ctime>

#include <atomic>
#include <thread>

namespace {

// One operator input channel, as the input-channel model will offer it.
class InputFamily : public ChannelFamily
{
public:
    RunChannel* channel = nullptr;
    RunChannel* getChannelByKey(const QString& key) const override
    {
        return channel && channel->setup->key == key ? channel : nullptr;
    }
    QList<AbstractChannel*> listChannelsForArgument(Quantity) const override { return {channel}; }
    QList<AbstractChannel*> getListForChannels() const override { return {channel}; }
};

// Channels that come and go, as the operator adds and deletes functions.
class ChurnFamily : public ChannelFamily
{
public:
    QList<RunChannel*> channels;
    RunChannel* getChannelByKey(const QString& key) const override
    {
        for (RunChannel* channel : channels) {
            if (channel->setup->key == key)
                return channel;
        }
        return nullptr;
    }
    QList<AbstractChannel*> listChannelsForArgument(Quantity) const override
    {
        return QList<AbstractChannel*>(channels.begin(), channels.end());
    }
    QList<AbstractChannel*> getListForChannels() const override { return listChannelsForArgument(Quantity::None); }
};

// Records the key events the server posts.
class KeyTarget : public QObject
{
public:
    QList<QPair<int, int>> keys;
    bool event(QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (!key->isAutoRepeat() && key->modifiers() == Qt::NoModifier && key->text().isEmpty())
                keys.append({int(event->type()), key->key()});
            return true;
        }
        return QObject::event(event);
    }
};

QByteArray digest(const QByteArray& password)
{
    return QCryptographicHash::hash(password, QCryptographicHash::Sha256);
}

QByteArray readLine(QTcpSocket& socket, int timeoutMs = 5000)
{
    for (int i = 0; i < timeoutMs / 100 && !socket.canReadLine(); ++i)
        socket.waitForReadyRead(100);
    return socket.readLine();
}

// A password whose SHA-256 digest holds `byte` (at `position`, or anywhere
// with -1) and none of the other line bytes.
QByteArray passwordWithDigestByte(char byte, int position = -1)
{
    const QByteArray lineBytes("\n\r ", 3);
    for (int n = 0;; ++n) {
        const QByteArray password = "pw " + QByteArray::number(n);
        const QByteArray d = digest(password);
        const bool placed = position < 0 ? d.contains(byte) : d.at(position) == byte;
        bool others = false;
        for (const char c : lineBytes)
            others = others || (c != byte && d.contains(c));
        if (placed && !others)
            return password;
    }
}

} // namespace

class TestRemoteServer : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void commands_data();
    void commands();
    void passwordGivesRightsForTheConnection();
    void passwordTriesAreLimitedPerConnection();
    void emptyPasswordGivesControlToThisMachineOnly();
    void queuedActions();
    void channelValuesAndSetups();
    void socketLinesAndLimits();
    void startStopIsAnsweredByTheRunPanel();
    void startStopRepeatedBeforeItsReply();
    void connectionsAreBounded();
    void wrongPasswordsAreAnsweredSlowly();
    void passwordGuessesAreSlowPerAddress();
    void passwordChangedDuringTheWaitIsRefused();
    void everyPasswordCanBeConfirmed();
    void httpRequestsAreClosedAtTheirFirstLine();
    void silentClientsAreClosed();
    void channelsDeletedWhileClientsAsk();
    void channelsThatComeDuringTheStepsAreWrittenInSteps();

private:
    QByteArray serve(const QByteArray& line, bool admin);
    // Connects and waits for the greeting.
    bool welcome(QTcpSocket& client);
    // Connects and sends the password; the reply to PASSWD.
    QByteArray login(QTcpSocket& client);

    RemoteControlState state;
    InputFamily inputs;
    RunChannel* input = nullptr;
    KeyTarget keyTarget;
    ServerThread* server = nullptr;
    RemoteChannelDirectory* directory = nullptr;
};

void TestRemoteServer::initTestCase()
{
    input = new RunChannel(0, QString(), 0, QStringLiteral("Throttle"), Quantity::Fraction);
    input->setup->key = QStringLiteral("I_throttle pos");
    input->setup->displayName = QStringLiteral("Throttle ö");
    inputs.channel = input;
    theChannels.registerFamily(Channels::Family_inputChannels, &inputs);
    directory = new RemoteChannelDirectory(&state);
    directory->refresh();

    state.setPassword(QStringLiteral("secret"));
    state.setOutputLabels({QStringLiteral("Fan ön"), QString(), QStringLiteral("Pump")});
    server = new ServerThread(&state, &keyTarget, 0);
    QVERIFY(server->isListening());
}

void TestRemoteServer::cleanupTestCase()
{
    delete server;
    delete directory;
    theChannels.registerFamily(Channels::Family_inputChannels, nullptr);
    delete input;
}

QByteArray TestRemoteServer::serve(const QByteArray& line, bool admin)
{
    ServerThread::Peer peer;
    peer.admin = admin;
    peer.adminGeneration = state.passwordGeneration();
    return server->serveLine(line, &peer);
}

void TestRemoteServer::commands_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("asGuest");
    QTest::addColumn<QByteArray>("asAdmin");

    const QByteArray na = QByteArrayLiteral("NOT-ADMIN");
    // Answered once the absorber panel has decided (null: no reply yet).
    const QByteArray waits;
    QTest::newRow("unknown") << QByteArray("HELLO") << QByteArray("?") << QByteArray("?");
    QTest::newRow("empty line") << QByteArray() << QByteArray("?") << QByteArray("?");
    QTest::newRow("lower case") << QByteArray("start-stop") << QByteArray("?") << QByteArray("?");
    QTest::newRow("lone PASSWD") << QByteArray("PASSWD") << QByteArray("PASSWD NOK") << QByteArray("PASSWD NOK");
    QTest::newRow("wrong PASSWD") << QByteArray("PASSWD 0123") << QByteArray("PASSWD NOK")
                                  << QByteArray("PASSWD NOK");
    QTest::newRow("CHANNEL alone") << QByteArray("CHANNEL") << QByteArray("?") << QByteArray("?");
    QTest::newRow("CHANNEL unknown") << QByteArray("CHANNEL no%20such") << QByteArray("CHANNEL NOT-FOUND no%20such")
                                     << QByteArray("CHANNEL NOT-FOUND no%20such");
    QTest::newRow("CHANNEL-SETUP alone") << QByteArray("CHANNEL-SETUP") << QByteArray("?") << QByteArray("?");
    QTest::newRow("CHANNEL-SETUP unknown") << QByteArray("CHANNEL-SETUP x") << QByteArray("CHANNEL-SETUP NOT-FOUND x")
                                           << QByteArray("CHANNEL-SETUP NOT-FOUND x");
    QTest::newRow("LIST-CHANNELS") << QByteArray("LIST-CHANNELS")
                                   << QByteArray("LIST-CHANNELS I_throttle%20pos:Throttle%20%C3%B6;")
                                   << QByteArray("LIST-CHANNELS I_throttle%20pos:Throttle%20%C3%B6;");
    QTest::newRow("OUTPUT-LABEL alone") << QByteArray("OUTPUT-LABEL") << QByteArray("?") << QByteArray("?");
    QTest::newRow("OUTPUT-LABEL 0") << QByteArray("OUTPUT-LABEL 0") << QByteArray("OUTPUT-LABEL 0 Fan%20%C3%B6n")
                                    << QByteArray("OUTPUT-LABEL 0 Fan%20%C3%B6n");
    QTest::newRow("OUTPUT-LABEL no button") << QByteArray("OUTPUT-LABEL 1") << QByteArray("OUTPUT-LABEL NOT-FOUND 1")
                                            << QByteArray("OUTPUT-LABEL NOT-FOUND 1");
    QTest::newRow("OUTPUT-LABEL -1") << QByteArray("OUTPUT-LABEL -1") << QByteArray("OUTPUT-LABEL NOT-FOUND -1")
                                     << QByteArray("OUTPUT-LABEL NOT-FOUND -1");
    QTest::newRow("OUTPUT-LABEL past end") << QByteArray("OUTPUT-LABEL 3") << QByteArray("OUTPUT-LABEL NOT-FOUND 3")
                                           << QByteArray("OUTPUT-LABEL NOT-FOUND 3");
    QTest::newRow("OUTPUT-LABEL text") << QByteArray("OUTPUT-LABEL x") << QByteArray("OUTPUT-LABEL NOT-FOUND x")
                                       << QByteArray("OUTPUT-LABEL NOT-FOUND x");
    // Admin commands: rights first, then the words, then the arguments.
    QTest::newRow("WRITE-CHANNEL alone") << QByteArray("WRITE-CHANNEL") << na << QByteArray("?");
    QTest::newRow("WRITE-CHANNEL no number") << QByteArray("WRITE-CHANNEL I_throttle%20pos x") << na << QByteArray("?");
    QTest::newRow("WRITE-CHANNEL built-in") << QByteArray("WRITE-CHANNEL time 1") << na
                                            << QByteArray("CHANNEL NOT-FOUND time");
    // Answered when the RUN panel has decided.
    QTest::newRow("START-STOP") << QByteArray("START-STOP") << na << QByteArray();
    QTest::newRow("ANALYZE") << QByteArray("ANALYZE") << na << QByteArray();
    QTest::newRow("SET alone") << QByteArray("SET MODE") << na << QByteArray("?");
    QTest::newRow("SET MODE SPEED") << QByteArray("SET MODE SPEED") << na << waits;
    QTest::newRow("SET MODE TORQUE") << QByteArray("SET MODE TORQUE") << na << QByteArray("?");
    QTest::newRow("SET TORQUE x") << QByteArray("SET TORQUE x") << na << QByteArray("VALUE?");
    QTest::newRow("SET other 1") << QByteArray("SET OTHER 1") << na << QByteArray("PARAM?");
    QTest::newRow("SET other x") << QByteArray("SET OTHER x") << na << QByteArray("VALUE?");
    QTest::newRow("SET two spaces") << QByteArray("SET  TORQUE 1") << na << QByteArray("VALUE?");
    QTest::newRow("SET ROAD-SPEED") << QByteArray("SET ROAD-SPEED 12.5") << na << waits;
    QTest::newRow("STEP any UP") << QByteArray("STEP x UP") << na << waits;
    QTest::newRow("STEP UP") << QByteArray("STEP UP") << na << QByteArray("?");
    QTest::newRow("STEP x SIDEWAYS") << QByteArray("STEP x SIDEWAYS") << na << QByteArray("?");
    QTest::newRow("KEY F13") << QByteArray("KEY F13 PRESS") << na << QByteArray("?");
    QTest::newRow("KEY F05") << QByteArray("KEY F05 PRESS") << na << QByteArray("?");
    QTest::newRow("KEY F5 HOLD") << QByteArray("KEY F5 HOLD") << na << QByteArray("?");
    QTest::newRow("KEY F5") << QByteArray("KEY F5") << na << QByteArray("?");
    QTest::newRow("TAB alone") << QByteArray("TAB") << na << QByteArray("?");
    QTest::newRow("TAB RUN") << QByteArray("TAB RUN") << na << QByteArray("OK");
    QTest::newRow("TAB IO") << QByteArray("TAB IO") << na << QByteArray("?");
}

void TestRemoteServer::commands()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, asGuest);
    QFETCH(QByteArray, asAdmin);
    QCOMPARE(serve(line, false), asGuest);
    QCOMPARE(serve(line, true), asAdmin);
}

void TestRemoteServer::passwordGivesRightsForTheConnection()
{
    // The raw digest and its hexadecimal form (either case) are accepted.
    for (const QByteArray& word : {digest("secret"), digest("secret").toHex(), digest("secret").toHex().toUpper()}) {
        ServerThread::Peer peer;
        QCOMPARE(server->serveLine("PASSWD " + word, &peer), QByteArray("PASSWD OK"));
        QVERIFY(peer.admin);
        // Answered late like a wrong one: the wait tells a guesser nothing.
        QVERIFY(peer.delayReply);
        QVERIFY(peer.replyDelayMs >= ServerThread::passwordReplyDelayMs);
        // A later failing PASSWD does not take them back.
        QCOMPARE(server->serveLine("PASSWD nope", &peer), QByteArray("PASSWD NOK"));
        QVERIFY(peer.admin);
        QCOMPARE(server->serveLine("TAB RUN", &peer), QByteArray("OK"));
    }
    // A changed password ends the rights the old one gave, also when it is
    // set back: the operator changed it to shut someone out.
    ServerThread::Peer holder;
    QCOMPARE(server->serveLine("PASSWD " + digest("secret"), &holder), QByteArray("PASSWD OK"));
    QCOMPARE(server->serveLine("TAB RUN", &holder), QByteArray("OK"));
    state.setPassword(QStringLiteral("secret 2"));
    QCOMPARE(server->serveLine("TAB RUN", &holder), QByteArray("NOT-ADMIN"));
    state.setPassword(QStringLiteral("secret"));
    QCOMPARE(server->serveLine("TAB RUN", &holder), QByteArray("NOT-ADMIN"));
    QVERIFY(!holder.admin);
    QCOMPARE(server->serveLine("PASSWD " + digest("secret"), &holder), QByteArray("PASSWD OK"));
    QCOMPARE(server->serveLine("TAB RUN", &holder), QByteArray("OK"));
    for (const QByteArray& word : {digest("Secret"), digest("secret").toHex().left(63) + 'g',
                                   digest("secret").left(31), QByteArray("secret")}) {
        ServerThread::Peer peer;
        QCOMPARE(server->serveLine("PASSWD " + word, &peer), QByteArray("PASSWD NOK"));
        QVERIFY(!peer.admin);
        // Answered late: a guesser waits for every wrong try.
        QVERIFY(peer.delayReply);
    }
}

void TestRemoteServer::passwordTriesAreLimitedPerConnection()
{
    ServerThread::Peer guesser;
    guesser.loopback = true;
    for (int i = 0; i < ServerThread::maxPasswordTries; ++i)
        QCOMPARE(server->serveLine("PASSWD " + digest(QByteArray::number(i)), &guesser), QByteArray("PASSWD NOK"));
    // From now on nothing is checked on this connection, the right digest neither.
    QCOMPARE(server->serveLine("PASSWD " + digest("secret"), &guesser), QByteArray("PASSWD NOK"));
    QVERIFY(!guesser.admin);
    QVERIFY(guesser.delayReply);
    QCOMPARE(server->serveLine("ANALYZE", &guesser), QByteArray("NOT-ADMIN"));
    // Another connection still may.
    ServerThread::Peer other;
    QCOMPARE(server->serveLine("PASSWD " + digest("secret"), &other), QByteArray("PASSWD OK"));
}

void TestRemoteServer::emptyPasswordGivesControlToThisMachineOnly()
{
    state.setPassword(QString());
    ServerThread::Peer local;
    local.loopback = true;
    ServerThread::Peer remote;
    remote.loopback = false;
    const QByteArray refused = "NOT-ADMIN no remote password is set: only this machine may control the dyno";
    // Every command that changes the dyno, from the network: refused with the reason.
    for (const QByteArray& line :
         {QByteArray("START-STOP"), QByteArray("ANALYZE"), QByteArray("SET MODE SPEED"), QByteArray("SET TORQUE 0.5"),
          QByteArray("STEP x UP"), QByteArray("KEY F1 PRESS"), QByteArray("TAB RUN"),
          QByteArray("WRITE-CHANNEL I_throttle%20pos 1")}) {
        QCOMPARE(server->serveLine(line, &remote), refused);
        QCOMPARE(remote.panelRequest, quint64(0));
    }
    // Reading stays open to it.
    QVERIFY(server->serveLine("LIST-CHANNELS", &remote).startsWith("LIST-CHANNELS I_throttle"));
    QVERIFY(server->serveLine("CHANNEL I_throttle%20pos", &remote).startsWith("CHANNEL I_throttle%20pos "));
    QCOMPARE(server->serveLine("OUTPUT-LABEL 2", &remote), QByteArray("OUTPUT-LABEL 2 Pump"));
    // The digest of the empty password opens nothing.
    QCOMPARE(server->serveLine("PASSWD " + digest(""), &remote), QByteArray("PASSWD NOK"));
    QVERIFY(!remote.admin);
    QCOMPARE(server->serveLine("TAB RUN", &remote), refused);
    // This machine keeps its rights without a password.
    QCOMPARE(server->serveLine("TAB RUN", &local), QByteArray("OK"));
    QVERIFY(server->serveLine("START-STOP", &local).isNull());
    QVERIFY(local.panelRequest != 0);
    // Setting one takes the rights away at once from those who never sent it.
    state.setPassword(QStringLiteral("secret"));
    QCOMPARE(server->serveLine("TAB RUN", &local), QByteArray("NOT-ADMIN"));
    QCOMPARE(server->serveLine("TAB RUN", &remote), QByteArray("NOT-ADMIN"));
}

void TestRemoteServer::queuedActions()
{
    QSignalSpy startStop(server, &ServerThread::signal_startStop);
    QSignalSpy mode(server, &ServerThread::signal_setBrakeMode);
    QSignalSpy target(server, &ServerThread::signal_setTarget);
    QSignalSpy step(server, &ServerThread::signal_step);
    QSignalSpy tab(server, &ServerThread::signal_setMainTab);
    QSignalSpy analyze(server, &ServerThread::signal_analyzeLastRun);

    QVERIFY(serve("START-STOP", true).isNull());
    QVERIFY(serve("ANALYZE", true).isNull());
    // The absorber panel answers mode, targets and steps: no reply before.
    for (const char* m : {"BRAKE-OFF", "TORQUE-JOINED", "SPEED", "ACC"})
        QVERIFY(serve(QByteArray("SET MODE ") + m, true).isNull());
    QVERIFY(serve("SET TORQUE 0.25", true).isNull());
    QVERIFY(serve("SET ROAD-SPEED 1e1", true).isNull());
    // The value word is "", so nothing is set.
    QCOMPARE(serve("SET ENGINE-SPEED  -3 ", true), QByteArray("VALUE?"));
    QVERIFY(serve("SET ENGINE-SPEED 314.5", true).isNull());
    for (const char* s : {"UPUP", "UP", "DOWN", "DOWNDOWN"})
        QVERIFY(serve(QByteArray("STEP any ") + s, true).isNull());
    serve("TAB RUN", true);
    serve("TAB ANALYZE", true);
    state.setAnalyzePageEnabled(false);
    QCOMPARE(serve("TAB ANALYZE", true), QByteArray("ERROR the ANALYZE page is not available during a run"));
    state.setAnalyzePageEnabled(true);
    serve("START-STOP", false);

    QCOMPARE(startStop.size(), 1);
    QCOMPARE(analyze.size(), 1);
    // Each word selects the mode it always did: the mode combo's index 0, 2,
    // 3 and 4, as the protocol has sent it to every client so far.
    const struct {
        BrakeControllerMode mode;
        int comboIndex;
    } modes[] = {{BrakeControllerMode_off, 0},
                 {BrakeControllerMode_torqueJoined, 2},
                 {BrakeControllerMode_speed, 3},
                 {BrakeControllerMode_acceleration, 4}};
    QCOMPARE(mode.size(), 4);
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(mode[i][1].value<BrakeControllerMode>(), modes[i].mode);
        QCOMPARE(int(modes[i].mode), modes[i].comboIndex);
    }
    const struct {
        BrakeRemoteTarget target;
        double value;
    } targets[] = {{BrakeRemoteTarget::brakePower, 0.25},
                   {BrakeRemoteTarget::roadSpeed, 10.0},
                   {BrakeRemoteTarget::engineSpeed, 314.5}};
    QCOMPARE(target.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(target[i][1].value<BrakeRemoteTarget>(), targets[i].target);
        QCOMPARE(target[i][2].toDouble(), targets[i].value);
    }
    const BrakeRemoteStep steps[] = {BrakeRemoteStep::roughUp, BrakeRemoteStep::fineUp, BrakeRemoteStep::fineDown,
                                     BrakeRemoteStep::roughDown};
    QCOMPARE(step.size(), 4);
    for (int i = 0; i < 4; ++i)
        QCOMPARE(step[i][1].value<BrakeRemoteStep>(), steps[i]);
    // Every request its own number, so each answer finds its client.
    QSet<quint64> requests;
    for (const QSignalSpy* spy : {&startStop, &analyze, &mode, &target, &step}) {
        for (const QList<QVariant>& emitted : *spy)
            requests.insert(emitted.first().toULongLong());
    }
    QCOMPARE(requests.size(), 1 + 1 + 4 + 3 + 4);
    QCOMPARE(tab.size(), 2);
    QCOMPARE(tab[0][0].value<MainTab>(), MainTab_run);
    QCOMPARE(int(MainTab_run), 2);
    QCOMPARE(tab[1][0].value<MainTab>(), MainTab_analyze);
    QCOMPARE(int(MainTab_analyze), 1);

    keyTarget.keys.clear();
    QCOMPARE(serve("KEY F1 PRESS", true), QByteArray("OK"));
    QCOMPARE(serve("KEY F8 RELEASE", true), QByteArray("OK"));
    // The window acts on F1 to F8 only: nothing is posted for the others.
    for (const char* line : {"KEY F9 PRESS", "KEY F12 RELEASE"})
        QVERIFY2(serve(line, true).startsWith("ERROR the window has no function on F"), line);
    QCoreApplication::processEvents();
    QCOMPARE(keyTarget.keys.size(), 2);
    QCOMPARE(keyTarget.keys[0], qMakePair(int(QEvent::KeyPress), int(Qt::Key_F1)));
    QCOMPARE(keyTarget.keys[1], qMakePair(int(QEvent::KeyRelease), int(Qt::Key_F8)));
}

void TestRemoteServer::channelValuesAndSetups()
{
    QCOMPARE(serve("CHANNEL I_throttle%20pos", false), QByteArray("CHANNEL I_throttle%20pos nan"));
    QCOMPARE(serve("WRITE-CHANNEL I_throttle%20pos 1500000", true), QByteArray("OK"));
    QCOMPARE(serve("CHANNEL I_throttle%20pos", false), QByteArray("CHANNEL I_throttle%20pos 1.5e+06"));
    // What is no finite number is refused and leaves the value as it was.
    for (const char* word : {"nan", "inf", "-inf"})
        QCOMPARE(serve("WRITE-CHANNEL I_throttle%20pos " + QByteArray(word), true).left(45),
                 QByteArray("ERROR an input channel takes a finite number,"));
    QCOMPARE(serve("CHANNEL I_throttle%20pos", false), QByteArray("CHANNEL I_throttle%20pos 1.5e+06"));
    // The key is echoed as sent; a lone "%" stands for itself.
    QCOMPARE(serve("CHANNEL I_throttle%20pos%", false), QByteArray("CHANNEL NOT-FOUND I_throttle%20pos%"));
    QCOMPARE(serve("CHANNEL I_throttle pos", false), QByteArray("CHANNEL NOT-FOUND I_throttle"));

    const QByteArray reply = serve("CHANNEL-SETUP I_throttle%20pos", false);
    QVERIFY(reply.startsWith("CHANNEL-SETUP I_throttle%20pos "));
    QDomDocument document;
    QVERIFY(document.setContent(QByteArray::fromBase64(reply.mid(31))));
    QCOMPARE(document.documentElement().tagName(), QStringLiteral("setup"));

    // A renamed channel is found under its new key once the copy is rebuilt.
    input->setup->key = QStringLiteral("I_gas");
    emit input->setup->signal_keyChanged();
    QTRY_COMPARE(serve("CHANNEL I_gas", false), QByteArray("CHANNEL I_gas 1.5e+06"));
    input->setup->key = QStringLiteral("I_throttle pos");
    directory->refresh();
}

void TestRemoteServer::socketLinesAndLimits()
{
    server->start();
    const auto connectedSockets = [this] {
        int count = 0;
        ThreadHandOver::blockingCall(
            server, [this, &count] { count = static_cast<int>(server->server->findChildren<QTcpSocket*>().size()); });
        return count;
    };

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server->serverPort());
    QVERIFY(client.waitForConnected(3000));
    QCOMPARE(readLine(client), QByteArray("HELLO Zembo_6.28.3\n"));

    // Two commands in one packet, CR LF accepted, and a split command.
    client.write("PING\r\nLIST-CHANNELS\nOUTPUT-");
    client.flush();
    QCOMPARE(readLine(client), QByteArray("?\n"));
    QVERIFY(readLine(client).startsWith("LIST-CHANNELS I_throttle"));
    QVERIFY(!client.waitForReadyRead(200));
    client.write("LABEL 2\n");
    QCOMPARE(readLine(client), QByteArray("OUTPUT-LABEL 2 Pump\n"));
    QCOMPARE(connectedSockets(), 1);

    // A gone client's socket is released.
    client.disconnectFromHost();
    QTRY_COMPARE(connectedSockets(), 0);

    // A line that never ends closes its connection.
    QTcpSocket flood;
    flood.connectToHost(QHostAddress::LocalHost, server->serverPort());
    QVERIFY(flood.waitForConnected(3000));
    readLine(flood);
    flood.write(QByteArray(70 * 1024, 'x'));
    flood.flush();
    QTRY_COMPARE_WITH_TIMEOUT(flood.state(), QAbstractSocket::UnconnectedState, 5000);
    QTRY_COMPARE(connectedSockets(), 0);
}

bool TestRemoteServer::welcome(QTcpSocket& client)
{
    // Connections of an earlier check may still be counted until the server
    // has seen them close.
    return QTest::qWaitFor(
        [&] {
            client.abort();
            client.connectToHost(QHostAddress::LocalHost, server->serverPort());
            return client.waitForConnected(5000) && readLine(client).startsWith("HELLO Zembo_");
        },
        20000);
}

QByteArray TestRemoteServer::login(QTcpSocket& client)
{
    if (!welcome(client))
        return "not welcome";
    client.write("PASSWD " + digest("secret").toHex() + '\n');
    return readLine(client);
}

void TestRemoteServer::startStopIsAnsweredByTheRunPanel()
{
    if (!server->isRunning())
        server->start();
    QList<quint64> requests;
    // The RUN panel's side: queued into this thread, answered later.
    const QMetaObject::Connection panel = connect(server, &ServerThread::signal_startStop, this,
                                                  [&requests](quint64 request) { requests.append(request); });
    QTcpSocket client;
    QCOMPARE(login(client), QByteArray("PASSWD OK\n"));

    client.write("START-STOP\nOUTPUT-LABEL 2\n");
    client.flush();
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, 10000);
    // Nothing reaches the client before the decision, not the next line's reply either.
    QVERIFY(!client.waitForReadyRead(300));
    server->answerPanelRequest(requests.at(0), "ERROR no project is active");
    QCOMPARE(readLine(client), QByteArray("ERROR no project is active\n"));
    QCOMPARE(readLine(client), QByteArray("OUTPUT-LABEL 2 Pump\n"));

    client.write("START-STOP\n");
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 2, 10000);
    server->answerPanelRequest(requests.at(1), "OK");
    QCOMPARE(readLine(client), QByteArray("OK\n"));

    // A client gone before the answer: the answer goes nowhere.
    client.write("START-STOP\n");
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 3, 10000);
    client.disconnectFromHost();
    server->answerPanelRequest(requests.at(2), "OK");
    server->answerPanelRequest(quint64(999999), "OK");
    QTest::qWait(100);
    disconnect(panel);
}

void TestRemoteServer::startStopRepeatedBeforeItsReply()
{
    if (!server->isRunning())
        server->start();
    struct Request {
        quint64 id;
        quint64 client;
        qint64 at;
        bool repeats;
    };
    QList<Request> requests;
    const QMetaObject::Connection panel =
        connect(server, &ServerThread::signal_startStop, this,
                [&requests](quint64 id, quint64 client, qint64 at, bool repeats) {
                    requests.append({id, client, at, repeats});
                });
    QTcpSocket client;
    QCOMPARE(login(client), QByteArray("PASSWD OK\n"));
    const auto answered = [&](int index) {
        server->answerPanelRequest(requests.at(index).id, "OK");
        return readLine(client);
    };

    // A double tap: the second line is sent before the first is answered.
    // It is served after that answer, and still known as its repeat, timed
    // as it came, not as it was served.
    // The first is answered later than a double press lasts.
    const int doublePress = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    client.write("START-STOP\nSTART-STOP\n");
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 1, 10000);
    QTest::qWait(doublePress + 100);
    QCOMPARE(answered(0), QByteArray("OK\n"));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 2, 10000);
    QCOMPARE(answered(1), QByteArray("OK\n"));
    QVERIFY(!requests.at(0).repeats);
    QVERIFY(requests.at(1).repeats);
    QCOMPARE(requests.at(1).client, requests.at(0).client);
    QVERIFY(requests.at(1).at >= requests.at(0).at);
    QVERIFY(requests.at(1).at - requests.at(0).at < doublePress);

    // A script: STOP, another command, START, sent at once; and a START
    // sent after the STOP's reply. Neither repeats an unanswered one.
    client.write("START-STOP\nTAB RUN\nSTART-STOP\n");
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 3, 10000);
    QCOMPARE(answered(2), QByteArray("OK\n"));
    QCOMPARE(readLine(client), QByteArray("OK\n"));
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 4, 10000);
    QCOMPARE(answered(3), QByteArray("OK\n"));
    client.write("START-STOP\n");
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 5, 10000);
    QCOMPARE(answered(4), QByteArray("OK\n"));
    QVERIFY(!requests.at(3).repeats);
    QVERIFY(!requests.at(4).repeats);

    // Another client's line is another's press.
    QTcpSocket other;
    QCOMPARE(login(other), QByteArray("PASSWD OK\n"));
    other.write("START-STOP\n");
    QTRY_COMPARE_WITH_TIMEOUT(requests.size(), 6, 10000);
    QVERIFY(requests.at(5).client != requests.at(4).client);
    server->answerPanelRequest(requests.at(5).id, "OK");
    QCOMPARE(readLine(other), QByteArray("OK\n"));
    disconnect(panel);
}

void TestRemoteServer::connectionsAreBounded()
{
    if (!server->isRunning())
        server->start();
    // A client yields its slot only after a quarter of this silent.
    server->idleTimeoutMs = 4000;
    QList<QTcpSocket*> clients;
    for (int i = 0; i < ServerThread::maxConnections; ++i) {
        auto* client = new QTcpSocket(this);
        client->connectToHost(QHostAddress::LocalHost, server->serverPort());
        QVERIFY(client->waitForConnected(5000));
        QVERIFY(readLine(*client).startsWith("HELLO Zembo_"));
        clients.append(client);
    }
    // Clients that have only just come keep their slots.
    QTcpSocket early;
    early.connectToHost(QHostAddress::LocalHost, server->serverPort());
    QVERIFY(early.waitForConnected(5000));
    const QByteArray greeting = readLine(early);
    QVERIFY2(greeting == "BUSY too many connections\n" || greeting.startsWith("HELLO"), greeting.constData());
    if (greeting.startsWith("HELLO")) // a connection of an earlier check still being closed went
        early.disconnectFromHost();
    QTest::qWait(1200);
    // Every slot taken, a ninth client of this machine gets in: a connection
    // of an earlier check still being closed goes, or else the one silent
    // longest (the first one has just spoken).
    clients.first()->write("OUTPUT-LABEL 0\n");
    QCOMPARE(readLine(*clients.first()), QByteArray("OUTPUT-LABEL 0 Fan%20%C3%B6n\n"));
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, server->serverPort());
    QVERIFY(extra.waitForConnected(5000));
    QVERIFY(readLine(extra).startsWith("HELLO Zembo_"));
    QTest::qWait(200);
    // The one that yielded is one of those silent since they came (which of
    // them, when they came within one turn of the server, is the server's);
    // never the one that has just spoken, and one at most.
    QVERIFY(clients.first()->state() == QAbstractSocket::ConnectedState);
    int yielded = -1;
    for (int i = 1; i < clients.size(); ++i) {
        if (clients.at(i)->state() != QAbstractSocket::ConnectedState) {
            QVERIFY2(yielded < 0, "more than one connection yielded");
            yielded = i;
        }
    }
    if (yielded > 0)
        delete clients.takeAt(yielded);
    // Those connected are served as before.
    for (QTcpSocket* client : std::as_const(clients) + QList<QTcpSocket*>{&extra}) {
        client->write("OUTPUT-LABEL 0\n");
        QCOMPARE(readLine(*client), QByteArray("OUTPUT-LABEL 0 Fan%20%C3%B6n\n"));
    }

    // One leaves: the next one is welcome.
    clients.takeLast()->disconnectFromHost();
    QTcpSocket next;
    QVERIFY(welcome(next));
    qDeleteAll(clients);
    server->idleTimeoutMs = ServerThread::defaultIdleTimeoutMs;
}

void TestRemoteServer::wrongPasswordsAreAnsweredSlowly()
{
    if (!server->isRunning())
        server->start();
    QTcpSocket client;
    QVERIFY(welcome(client));
    QElapsedTimer clock;
    clock.start();
    client.write("PASSWD " + digest("guess") + "\nOUTPUT-LABEL 2\n");
    for (int i = 0; i < 200 && !client.canReadLine(); ++i)
        client.waitForReadyRead(100);
    const QByteArray reply = client.readLine();
    // At least the delay passes before a wrong password hears back; what was
    // sent after it waits too, and keeps its order.
    QVERIFY2(clock.elapsed() >= ServerThread::passwordReplyDelayMs - 50, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(reply, QByteArray("PASSWD NOK\n"));
    QCOMPARE(readLine(client), QByteArray("OUTPUT-LABEL 2 Pump\n"));
}

void TestRemoteServer::passwordGuessesAreSlowPerAddress()
{
    if (!server->isRunning())
        server->start();
    // Three connections from one address guess at once: the replies come one
    // delay after another, not all after one delay.
    QList<QTcpSocket*> guessers;
    for (int i = 0; i < 3; ++i) {
        auto* client = new QTcpSocket(this);
        QVERIFY(welcome(*client));
        guessers.append(client);
    }
    QElapsedTimer clock;
    clock.start();
    for (QTcpSocket* client : std::as_const(guessers)) {
        client->write("PASSWD " + digest("guess " + QByteArray::number(quintptr(client))).toHex() + '\n');
        client->flush();
    }
    QList<qint64> answered;
    while (answered.size() < guessers.size() && clock.elapsed() < 60000) {
        for (QTcpSocket* client : std::as_const(guessers)) {
            client->waitForReadyRead(20);
            if (client->canReadLine()) {
                QCOMPARE(client->readLine(), QByteArray("PASSWD NOK\n"));
                answered.append(clock.elapsed());
            }
        }
    }
    QCOMPARE(answered.size(), 3);
    QVERIFY2(answered.last() >= 3 * ServerThread::passwordReplyDelayMs - 100, qPrintable(QString::number(answered.last())));
    qDeleteAll(guessers);

    // A new connection does not start afresh: the failures of its address
    // (three at least) count, and the right digest waits as long as a wrong
    // one would.
    const int expected = ServerThread::passwordReplyDelay(3);
    QVERIFY(expected > ServerThread::passwordReplyDelayMs);
    QTcpSocket next;
    QVERIFY(welcome(next));
    clock.restart();
    next.write("PASSWD " + digest("secret") + '\n');
    QCOMPARE(readLine(next, 120000), QByteArray("PASSWD OK\n"));
    QVERIFY2(clock.elapsed() >= expected - 100, qPrintable(QString::number(clock.elapsed())));

    // The delays grow with the failures and stop growing.
    QCOMPARE(ServerThread::passwordReplyDelay(0), ServerThread::passwordReplyDelayMs);
    for (int failures = 1; failures < 40; ++failures)
        QVERIFY(ServerThread::passwordReplyDelay(failures) >= ServerThread::passwordReplyDelay(failures - 1));
    QCOMPARE(ServerThread::passwordReplyDelay(40), ServerThread::maxPasswordReplyDelayMs);
}

// A PASSWD is answered after its wait: the password may change meanwhile,
// and the answer must then not confirm what no longer gives rights.
void TestRemoteServer::passwordChangedDuringTheWaitIsRefused()
{
    if (!server->isRunning())
        server->start();
    QTcpSocket client;
    QVERIFY(welcome(client));
    client.write("PASSWD " + digest("secret") + '\n');
    client.flush();
    // A second connection's reply comes after the server has read the first
    // one's line, which was there before it connected.
    QTcpSocket probe;
    QVERIFY(welcome(probe));
    probe.write("OUTPUT-LABEL 2\n");
    QCOMPARE(readLine(probe), QByteArray("OUTPUT-LABEL 2 Pump\n"));
    QVERIFY(!client.canReadLine());
    state.setPassword(QStringLiteral("secret changed"));
    QCOMPARE(readLine(client, 120000), QByteArray("PASSWD NOK\n"));
    client.write("TAB RUN\n");
    QCOMPARE(readLine(client), QByteArray("NOT-ADMIN\n"));
    state.setPassword(QStringLiteral("secret"));
}

void TestRemoteServer::everyPasswordCanBeConfirmed()
{
    // The guesses before left this address a wait of seconds for every reply,
    // and a right password forgives none of them. What is judged here is how
    // a digest is read, not the wait (the functions above judge it): a server
    // of its own, which knows no failure of this address yet, with a wait of
    // 10 ms where the program's is a second.
    delete server;
    qputenv("ZEMBO_REMOTE_PASSWORD_DELAY_MS", "10");
    server = new ServerThread(&state, &keyTarget, 0);
    qunsetenv("ZEMBO_REMOTE_PASSWORD_DELAY_MS");
    QVERIFY(server->isListening());
    server->start();
    struct Case {
        const char* what;
        QByteArray password;
        QByteArray lineEnd;
    };
    const QByteArray space = passwordWithDigestByte(' ');
    const QByteArray cr = passwordWithDigestByte('\r', 10);
    const QByteArray crLast = passwordWithDigestByte('\r', 31);
    // The raw digest, whole on its line, with either line end.
    const Case raw[] = {
        {"space", space, "\n"}, {"space, CR LF", space, "\r\n"}, {"CR", cr, "\n"},
        {"CR, CR LF", cr, "\r\n"}, {"CR last", crLast, "\n"}, {"CR last, CR LF", crLast, "\r\n"},
    };
    for (const Case& c : raw) {
        state.setPassword(QString::fromLatin1(c.password));
        QTcpSocket client;
        QVERIFY(welcome(client));
        client.write("PASSWD " + digest(c.password) + c.lineEnd + "OUTPUT-LABEL 2\n");
        QVERIFY2(readLine(client, 120000) == "PASSWD OK\n", c.what);
        // Nothing of the digest is left to be read as a line of its own.
        QCOMPARE(readLine(client), QByteArray("OUTPUT-LABEL 2 Pump\n"));
        QVERIFY(RemoteProtocol::rawDigestFitsOneLine(digest(c.password)));
    }
    // A digest with an LF byte cannot travel raw: the page asks for the hex form, which works.
    const QByteArray lf = passwordWithDigestByte('\n');
    QVERIFY(!RemoteProtocol::rawDigestFitsOneLine(digest(lf)));
    state.setPassword(QString::fromLatin1(lf));
    QTcpSocket client;
    QVERIFY(welcome(client));
    client.write("PASSWD " + digest(lf).toHex() + "\r\n");
    QCOMPARE(readLine(client, 120000), QByteArray("PASSWD OK\n"));
    state.setPassword(QStringLiteral("secret"));
}

void TestRemoteServer::httpRequestsAreClosedAtTheirFirstLine()
{
    if (!server->isRunning())
        server->start();
    // Without a password this machine controls the dyno, and a browser's
    // fetch from a web page comes from this machine.
    state.setPassword(QString());
    keyTarget.keys.clear();
    const QByteArray body = "KEY F6 PRESS\n";
    const QByteArray requests[] = {
        "POST / HTTP/1.1\r\nHost: 127.0.0.1:12369\r\nContent-Type: text/plain;charset=UTF-8\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body,
        "GET /?KEY%20F6%20PRESS HTTP/1.0\n\n" + body,
        "PRI * HTTP/2.0\r\n\r\n" + body,
        // A header line without its request line.
        "Origin: http://example.invalid\r\n" + body,
    };
    for (const QByteArray& request : requests) {
        QTcpSocket client;
        QVERIFY(welcome(client));
        client.write(request);
        client.flush();
        QTRY_COMPARE_WITH_TIMEOUT(client.state(), QAbstractSocket::UnconnectedState, 10000);
        // Not one line answered: the connection ended at the first.
        QVERIFY2(!client.canReadLine(), client.peek(200).constData());
    }
    QTest::qWait(200);
    QVERIFY(keyTarget.keys.isEmpty());

    // A colon further on is part of a command, not a header.
    QTcpSocket client;
    QVERIFY(welcome(client));
    client.write("CHANNEL a:b\nKEY F6 PRESS\n");
    QCOMPARE(readLine(client), QByteArray("CHANNEL NOT-FOUND a:b\n"));
    QCOMPARE(readLine(client), QByteArray("OK\n"));
    QTRY_COMPARE(keyTarget.keys.size(), 1);
    state.setPassword(QStringLiteral("secret"));
}

void TestRemoteServer::silentClientsAreClosed()
{
    if (!server->isRunning())
        server->start();
    server->idleTimeoutMs = 500;
    QTcpSocket silent;
    QTcpSocket reader;
    QTcpSocket admin;
    QTcpSocket laterAdmin;
    // The logins' waits first: the others are silent from their greeting on.
    QCOMPARE(login(admin), QByteArray("PASSWD OK\n"));
    QCOMPARE(login(laterAdmin), QByteArray("PASSWD OK\n"));
    QVERIFY(welcome(silent));
    QVERIFY(welcome(reader));
    QElapsedTimer clock;
    clock.start();
    // Closed once silent for the time-out, with control rights or without; a
    // client that reads now and then stays, and so does the oldest client
    // of this machine with rights (the operator's own). A machine that held
    // this test longer than the time-out between two of the reader's
    // requests rightly closed the reader: then it connects again.
    qint64 lastAsked = clock.elapsed();
    while ((silent.state() != QAbstractSocket::UnconnectedState
            || laterAdmin.state() != QAbstractSocket::UnconnectedState)
           && clock.elapsed() < 30000) {
        reader.write("OUTPUT-LABEL 2\n");
        const QByteArray reply = readLine(reader);
        if (reply.isEmpty() && reader.state() != QAbstractSocket::ConnectedState) {
            QVERIFY2(clock.elapsed() - lastAsked > server->idleTimeoutMs,
                     qPrintable(QStringLiteral("reader closed %1 ms after its last request")
                                    .arg(clock.elapsed() - lastAsked)));
            reader.abort();
            QVERIFY(welcome(reader));
        } else {
            QCOMPARE(reply, QByteArray("OUTPUT-LABEL 2 Pump\n"));
        }
        lastAsked = clock.elapsed();
        silent.waitForDisconnected(50);
        laterAdmin.waitForDisconnected(50);
    }
    QCOMPARE(silent.state(), QAbstractSocket::UnconnectedState);
    QCOMPARE(laterAdmin.state(), QAbstractSocket::UnconnectedState);
    QTest::qWait(1200);
    admin.write("OUTPUT-LABEL 0\n");
    QCOMPARE(readLine(admin), QByteArray("OUTPUT-LABEL 0 Fan%20%C3%B6n\n"));
    server->idleTimeoutMs = ServerThread::defaultIdleTimeoutMs;
}

void TestRemoteServer::channelsDeletedWhileClientsAsk()
{
    // The operator deletes functions and input channels while clients read and
    // write them: every reply is a value or NOT-FOUND, never a channel that is
    // gone (run it in the sanitizer builds too).
    ChurnFamily functions;
    ChurnFamily churnInputs;
    theChannels.registerFamily(Channels::Family_functions, &functions);
    theChannels.registerFamily(Channels::Family_inputChannels, &churnInputs);
    const auto make = [](const QString& key) {
        auto* channel = new RunChannel(0, QString(), 0, key, Quantity::None);
        channel->setup->key = key;
        return channel;
    };
    std::atomic<bool> stop {false};
    std::atomic<int> served {0};
    std::atomic<int> bad {0};
    std::thread client([&] {
        ServerThread::Peer peer;
        peer.admin = true;
        peer.adminGeneration = state.passwordGeneration();
        while (!stop.load()) {
            for (int i = 0; i < 8; ++i) {
                const QByteArray n = QByteArray::number(i);
                const QByteArray read = server->serveLine("CHANNEL F_" + n, &peer);
                const QByteArray write = server->serveLine("WRITE-CHANNEL I_" + n + " 2.5", &peer);
                if (!(read.startsWith("CHANNEL F_" + n + ' ') || read == "CHANNEL NOT-FOUND F_" + n)
                    || !(write == "OK" || write == "CHANNEL NOT-FOUND I_" + n))
                    ++bad;
                served += 2;
            }
        }
    });
    QElapsedTimer clock;
    clock.start();
    int rounds = 0;
    while (clock.elapsed() < 1500 || rounds < 20) {
        for (int i = 0; i < 8; ++i) {
            functions.channels.append(make(QStringLiteral("F_%1").arg(i)));
            churnInputs.channels.append(make(QStringLiteral("I_%1").arg(i)));
        }
        directory->refresh();
        QTest::qWait(2);
        // Deleted while the table the server reads still names them.
        const QList<RunChannel*> gone = functions.channels + churnInputs.channels;
        functions.channels.clear();
        churnInputs.channels.clear();
        for (RunChannel* channel : gone) {
            delete channel;
            QThread::yieldCurrentThread();
        }
        ++rounds;
    }
    stop = true;
    client.join();
    theChannels.registerFamily(Channels::Family_functions, nullptr);
    theChannels.registerFamily(Channels::Family_inputChannels, &inputs);
    directory->refresh();
    QCOMPARE(bad.load(), 0);
    QVERIFY(served.load() > 0);
    // Nothing of them is left to reach.
    QCOMPARE(serve("CHANNEL F_0", false), QByteArray("CHANNEL NOT-FOUND F_0"));
}

// Thousands of channels that come while the setups are written in steps (an
// import that ends meanwhile) are written in steps too: no turn of the event
// loop takes a large share of the refresh's work, where the list's own pass
// wrote all of them in one turn. Judged in this thread's processor time,
// which other work on a busy machine does not stretch.
void TestRemoteServer::channelsThatComeDuringTheStepsAreWrittenInSteps()
{
    ChurnFamily functions;
    theChannels.registerFamily(Channels::Family_functions, &functions);
    const auto add = [&functions](int from, int count) {
        for (int i = from; i < from + count; ++i) {
            auto* channel = new RunChannel(0, QString(), 0, QStringLiteral("F_%1").arg(i), Quantity::None);
            channel->setup->key = QStringLiteral("F_%1").arg(i);
            functions.channels.append(channel);
        }
    };
    const auto processorUs = [] {
        timespec now {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    };
    constexpr int first = 20 * RemoteChannelDirectory::setupsPerTurn;
    constexpr int later = 60 * RemoteChannelDirectory::setupsPerTurn;
    add(0, first);
    directory->slot_scheduleRefresh();
    QVERIFY(QTest::qWaitFor([this] { return directory->rebuilding(); }, 10000));
    add(first, later);
    // A timer that runs once in each turn times the turns.
    const qint64 start = processorUs();
    qint64 lastTick = start;
    qint64 longest = 0;
    QTimer ticks;
    connect(&ticks, &QTimer::timeout, this, [&] {
        const qint64 now = processorUs();
        longest = qMax(longest, now - lastTick);
        lastTick = now;
    });
    ticks.start(0);
    QVERIFY(QTest::qWaitFor([this] { return !directory->rebuilding(); }, 120000));
    ticks.stop();
    const qint64 took = processorUs() - start;
    qDebug("one turn of %lld µs in %lld µs of this thread's processor time", longest, took);
    QVERIFY2(longest * 4 < took, qPrintable(QStringLiteral("one turn of %1 µs in %2 µs").arg(longest).arg(took)));
    const QByteArray last = "F_" + QByteArray::number(first + later - 1);
    QVERIFY(serve("CHANNEL-SETUP " + last, false).startsWith("CHANNEL-SETUP " + last + ' '));

    // One channel more in a list of 50,000 whose setups are all written: the
    // pass over the list is taken in steps too (it went over them all three
    // times in one turn, making a weak pointer to each).
    const int written = first + later;
    add(written, 50000 - written);
    directory->refresh();
    add(50000, 1);
    const qint64 again = processorUs();
    lastTick = again;
    longest = 0;
    ticks.start(0);
    directory->slot_scheduleRefresh();
    QVERIFY(QTest::qWaitFor([this] { return directory->rebuilding(); }, 10000));
    QVERIFY(QTest::qWaitFor([this] { return !directory->rebuilding(); }, 120000));
    ticks.stop();
    const qint64 tookAgain = processorUs() - again;
    qDebug("one more: one turn of %lld µs in %lld µs of this thread's processor time", longest, tookAgain);
    // The whole of it is short (about 0.1 s of processor time) and its
    // longest turn a fifth to a quarter of it, so a quarter would judge the
    // machine: half is the bound, which the single pass (three quarters of
    // it in one turn) broke.
    QVERIFY2(longest * 2 < tookAgain,
             qPrintable(QStringLiteral("one more: one turn of %1 µs in %2 µs").arg(longest).arg(tookAgain)));
    QVERIFY(serve("CHANNEL-SETUP F_50000", false).startsWith("CHANNEL-SETUP F_50000 "));

    theChannels.registerFamily(Channels::Family_functions, nullptr);
    directory->refresh();
    qDeleteAll(functions.channels);
}

QTEST_MAIN(TestRemoteServer)
#include "tst_remote_server.moc"
