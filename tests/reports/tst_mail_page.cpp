// The e-mail page against a scripted SMTP peer on loopback: odd but valid
// replies (multi-line, a bare final code, two replies in one packet, 251 to
// RCPT), malformed codes, a silent login and a rejected password, the busy
// box, unsafe addresses and subjects refused before connecting, the report
// PDF mailed to aiosmtpd, the preview's address field, and the mail
// template's tags.
#include "LoadedRunListModel.h"
#include "LineEditWithHistory.h"
#include "OnlineServices.h"
#include "PrintDialog.h"
#include "PrivateTempDir.h"
#include "ProjectListFieldId.h"
#include "RecordingAnswerer.h"
#include "ReportSources.h"
#include "RunData.h"
#include "RunFileTestSupport.h"
#include "RunListFieldId.h"

#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Answers each command line with the next scripted reply (bytes as given,
// possibly several replies or none); a DATA body is taken whole up to its
// final dot, which counts as one line.
class ScriptedSmtp : public QObject
{
public:
    // Port is left to the system, so callers read it back through port(). The greeting goes out as
    // soon as a client connects; after that the server only reacts to what it reads, taking one
    // entry of replies per line.
    explicit ScriptedSmtp(const QByteArray& greeting, const QList<QByteArray>& replies)
        : greeting(greeting), replies(replies)
    {
        server.listen(QHostAddress::LocalHost);
        // Counts the connection before anything is read or written, so a client that connects and
        // says nothing still shows up in connections. Only the latest socket is kept, so a script
        // serves one client at a time.
        connect(&server, &QTcpServer::newConnection, this, [this] {
            ++connections;
            socket = server.nextPendingConnection();
            // Inside the lambda a plain greeting would name the constructor's parameter, which is
            // gone by the time a client connects; this-> reads the member.
            socket->write(this->greeting);
            connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        });
    }
    quint16 port() const { return server.serverPort(); }

    // Received commands in order, without their CR LF. A finished DATA body adds a single "."
    // entry.
    QList<QByteArray> lines;
    // The last DATA body as it came over the wire, including its final CR LF but not the
    // terminating dot; dot-stuffing is not undone.
    QByteArray data;
    int connections = 0;

private:
    // TCP keeps no message borders: one call may bring half a line or several commands. Bytes
    // therefore collect in buffer, and the loop works off complete lines or bodies until the rest
    // is incomplete and waits for the next readyRead.
    void read()
    {
        buffer += socket->readAll();
        for (;;) {
            if (inData) {
                // With "Hi\r\n.\r\nQUIT\r\n" in the buffer, end is 2: data becomes "Hi\r\n" (4
                // bytes), 7 bytes are removed, and "QUIT\r\n" stays to be read as a command.
                const qsizetype end = buffer.indexOf("\r\n.\r\n");
                if (end < 0)
                    return;
                data = buffer.left(end + 2);
                buffer.remove(0, end + 5);
                // Cleared before answer(), which may set it again if the next scripted reply also
                // starts with 354. Clearing it afterwards would undo that and read a body as
                // commands.
                inData = false;
                answer(QByteArrayLiteral("."));
                continue;
            }
            const qsizetype end = buffer.indexOf("\r\n");
            if (end < 0)
                return;
            const QByteArray line = buffer.left(end);
            buffer.remove(0, end + 2);
            answer(line);
        }
    }
    // Uses up one entry of the script per line, whatever the line says; the commands themselves
    // are not checked here but by the tests through lines. An empty entry takes its turn yet
    // writes nothing, and so does a script that has run out, which leaves the client waiting.
    void answer(const QByteArray& line)
    {
        lines.append(line);
        const QByteArray reply = replies.isEmpty() ? QByteArray() : replies.takeFirst();
        // Set before the 354 is written, so the next bytes from the client are already taken as a
        // body. Only the start of the entry is looked at, so a 354 packed behind another reply
        // would not switch over.
        if (reply.startsWith("354"))
            inData = true;
        if (!reply.isEmpty())
            socket->write(reply);
    }

    QTcpServer server;
    // Owned by server, as QTcpServer makes its pending connections its children; null until the
    // first client connects.
    QTcpSocket* socket = nullptr;
    QByteArray greeting;
    QList<QByteArray> replies;
    QByteArray buffer;
    bool inData = false;
};

// A hyphen after the code means more lines follow and a blank marks the last one, so these three
// lines are a single reply to EHLO.
const QByteArray kEhlo = "250-smtp.example\r\n250-AUTH LOGIN PLAIN\r\n250 8BITMIME\r\n";
// Login prompts in script order: kUser answers the AUTH command, kPass answers the user name.
const QByteArray kUser = "334 VXNlcm5hbWU6\r\n";
const QByteArray kPass = "334 UGFzc3dvcmQ6\r\n";

QString peerScript()
{
    return qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/tests/reports/smtp_peer.py");
}

} // namespace

// The tests share a single page, run list and answerer, built in initTestCase. QtTest calls init()
// and cleanup() around each data row, and these keep rows independent: init() empties the recorded
// boxes, cleanup() stops the sending and restores the fields. A test that changes another field of
// the page has to restore it there too.
class TestMailPage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void conversation_data();
    void conversation();
    void busy();
    void refusedBeforeConnecting_data();
    void refusedBeforeConnecting();
    void reportPdfMailed_data();
    void reportPdfMailed();
    void customerAddress_data();
    void customerAddress();
    void parseTemplate_data();
    void parseTemplate();
    void stockTemplateMailed();
    void socketErrorSaysWhy_data();
    void socketErrorSaysWhy();

private:
    quint16 startPeer(QProcess& peer, const QString& mode, const QString& folder);
    QStringList boxes() const;
    bool waitForBox(int timeoutMs = 20000);

    QTemporaryDir dir;
    QTemporaryDir certificates;
    // A pointer because the database may only be opened after prepareProcess() has run, which is
    // later than the construction of this object.
    std::unique_ptr<RunFileTest::Database> database;
    RecordingAnswerer* answerer = nullptr;
    QWidget* parent = nullptr;
    LoadedRunListModel* runs = nullptr;
    OnlineServices* page = nullptr;
    QString stockTemplate; // the body template of a fresh install
};

void TestMailPage::initTestCase()
{
    RunFileTest::prepareProcess();
    QProcess make;
    // Makes the certificates that the TLS modes of the peer are later started with. The exit code
    // is checked apart from waitForFinished(), which only tells that the process ended in time.
    make.start(QStringLiteral("/usr/bin/python3"), {peerScript(), QStringLiteral("certs"), certificates.path()});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    qputenv("ZEMBO_TEST_SMTP_CA", certificates.filePath(QStringLiteral("ca.pem")).toUtf8());
    database = std::make_unique<RunFileTest::Database>(dir.filePath(QStringLiteral("db.sqlite")));
    // Message boxes end up in answerer->shown instead of waiting for a person, and the tests read
    // the outcome of a sending from that list.
    answerer = new RecordingAnswerer;
    answerer->result = QDialog::Accepted;
    DialogAnswerer::install(answerer);
    parent = new QWidget;
    runs = new LoadedRunListModel(parent);
    auto* view = new QTableView(parent);
    view->setModel(runs);
    runs->setView(view);
    ReportSources::setLoadedRunsProvider([this] { return runs; });
    page = new OnlineServices(parent);
    page->lineEdit_mail_serverName->setText(QStringLiteral("127.0.0.1"));
    page->comboBox_mail_security->setCurrentIndex(0);
    // Deliberately not the "Your email" address set below: with two different addresses a test can
    // tell whether the login name or the sender was used.
    page->lineEdit_mail_userName->setText(QStringLiteral("bench@example.org"));
    page->lineEdit_mail_password->setText(QStringLiteral("secret"));
    page->lineEdit_mail_yourEmail->setText(QStringLiteral("me@example.org"));
    page->lineEdit_mail_title->setText(QStringLiteral("Report"));
    // Must be read before the next line replaces it with a short body; stockTemplateMailed() puts
    // this text back to mail it.
    stockTemplate = page->textEdit_mail_template->toPlainText();
    page->textEdit_mail_template->setPlainText(QStringLiteral("<p>Hello</p>\n"));
    // These limits stay below the 20000 ms of waitForBox(), so a time-out of the page shows its
    // box before the test stops waiting.
    page->connectTimeout = 10000;
    page->loginTimeout = 4000;
    page->sendTimeout = 10000;
}

void TestMailPage::cleanupTestCase()
{
    // Taken out first, as the provider hands out runs, which goes with parent. In the same way the
    // answerer is uninstalled before it is deleted, so no box can reach a dead object.
    ReportSources::setLoadedRunsProvider(nullptr);
    delete parent;
    DialogAnswerer::install(nullptr);
    delete answerer;
    database.reset();
}

void TestMailPage::init()
{
    // A box left from an earlier row would make waitForBox() return at once and be counted as this
    // row's outcome.
    answerer->shown.clear();
}

void TestMailPage::cleanup()
{
    // Also runs after a failed check, when a sending may still be in progress; without the reset
    // the next row would only get the busy box.
    page->resetSmtpSystem();
    // The templates address runs by index. A run left here would stay number 0, and
    // "${project_info 0 customerName}" in the next row would read it instead of the run that row
    // appends.
    runs->removeRows(0, runs->rowCount());
    // Restores what the tests change. The port is not among these fields because each test that
    // sends sets its own.
    page->comboBox_mail_security->setCurrentIndex(0);
    page->lineEdit_mail_userName->setText(QStringLiteral("bench@example.org"));
    page->lineEdit_mail_yourEmail->setText(QStringLiteral("me@example.org"));
    page->lineEdit_mail_title->setText(QStringLiteral("Report"));
    page->textEdit_mail_template->setPlainText(QStringLiteral("<p>Hello</p>\n"));
}

QStringList TestMailPage::boxes() const
{
    QStringList texts;
    for (const RecordingAnswerer::Shown& shown : answerer->shown)
        texts << shown.text;
    return texts;
}

// Waits by running the event loop, which also drives the page's socket and the ScriptedSmtp in
// this same thread; a blocking sleep would stall both ends. Returns at the first box, so a test
// that must rule out a second one has to wait on, as conversation() does.
bool TestMailPage::waitForBox(int timeoutMs)
{
    return QTest::qWaitFor([this] { return !answerer->shown.isEmpty(); }, timeoutMs);
}

void TestMailPage::conversation_data()
{
    QTest::addColumn<QByteArray>("greeting");
    QTest::addColumn<QList<QByteArray>>("replies");
    QTest::addColumn<QString>("box");

    // Replies to MAIL FROM, RCPT TO, DATA, the body's final dot and QUIT. The entries put before
    // it answer EHLO, AUTH, the user name and the password; each of those four needs its own
    // entry, even one that writes nothing, or the later replies would move to the wrong command.
    const QList<QByteArray> toTheEnd = {"250 sender ok\r\n", "251 forwarded\r\n", "354 go on\r\n", "250 queued\r\n",
                                        "221 bye\r\n"};
    QTest::newRow("multi-line replies, 251 to RCPT")
        << QByteArray("220-smtp.example\r\n220 ready\r\n")
        << (QList<QByteArray>{kEhlo, kUser, kPass, "235 ok\r\n"} + toTheEnd) << "Email successfully sent";
    QTest::newRow("a final 250 alone") << QByteArray("220 ready\r\n")
                                       << (QList<QByteArray>{"250-smtp.example\r\n250\r\n", kUser, kPass, "235 ok\r\n"}
                                           + toTheEnd)
                                       << "Email successfully sent";
    // The password prompt and the login's acceptance come in one packet; the
    // acceptance must still answer the password, not the user name.
    QTest::newRow("two replies in one packet")
        << QByteArray("220 ready\r\n") << (QList<QByteArray>{kEhlo, kUser, kPass + "235 ok\r\n", ""} + toTheEnd)
        << "Email successfully sent";
    // In these two rows the code is malformed: four digits in the greeting, a letter in the reply
    // to EHLO. The box column holds only a prefix, so "Mail" accepts any error wording that begins
    // with it.
    QTest::newRow("2500 rejected") << QByteArray("2500 ready\r\n") << QList<QByteArray>{kEhlo} << "Mail";
    QTest::newRow("25x rejected") << QByteArray("220 ready\r\n") << QList<QByteArray>{"25x ok\r\n"} << "Mail";
    // AUTH uses up the second entry and gets nothing back, so the outcome has to come from the
    // page's loginTimeout of 4000 ms.
    QTest::newRow("silent login") << QByteArray("220 ready\r\n") << QList<QByteArray>{kEhlo, ""}
                                  << "Mail server authentication timeout";
    // The box must carry the code and the server's own line, so the user sees why the login
    // failed.
    QTest::newRow("535 is a client error")
        << QByteArray("220 ready\r\n") << QList<QByteArray>{kEhlo, kUser, kPass, "535 5.7.8 bad credentials\r\n"}
        << "Mail client error\nCode: 535\n535 5.7.8 bad credentials\r\n";
}

void TestMailPage::conversation()
{
    QFETCH(QByteArray, greeting);
    QFETCH(QList<QByteArray>, replies);
    QFETCH(QString, box);
    ScriptedSmtp server(greeting, replies);
    page->spinBox_mail_port->setValue(server.port());
    page->sendReportToYourself(QString());
    QVERIFY(waitForBox());
    // Nothing more follows the outcome (no success after an error or a time-out).
    QTest::qWait(200);
    const QStringList shown = boxes();
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown.first().startsWith(box), qPrintable(shown.first()));
    if (box.startsWith(QLatin1String("Email successfully"))) {
        QVERIFY(server.lines.contains("RCPT TO:<me@example.org>"));
        QVERIFY(server.data.contains("<p>Hello</p>"));
    } else if (box == QLatin1String("Mail")) {
        // The prefix "Mail" alone would not rule out a wording that reports success.
        QVERIFY2(!shown.first().contains(QLatin1String("success")), qPrintable(shown.first()));
        QVERIFY(!server.lines.contains("MAIL FROM:<bench@example.org>"));
    }
    // 0 is the idle state: after success, error or time-out the page must be ready to send again.
    QCOMPARE(page->sendingState(), 0);
}

void TestMailPage::busy()
{
    ScriptedSmtp server("220 ready\r\n", {kEhlo, ""});
    page->spinBox_mail_port->setValue(server.port());
    page->sendReportToYourself(QString());
    // The first call has returned with its sending still under way, which is the state the second
    // call must run into. The busy box comes from within that call, so it is checked without
    // waiting.
    QVERIFY(page->sendingState() != 0);
    page->sendReportToYourself(QString());
    QCOMPARE(boxes(), QStringList{QStringLiteral("Mail system busy. Another message sending in progress")});
    // A missing attachment is told and nothing is sent.
    page->resetSmtpSystem();
    // The later checks read the first box of the list, so the busy box has to go.
    answerer->shown.clear();
    page->sendReportToYourself(dir.filePath(QStringLiteral("missing.pdf")));
    QCOMPARE(page->sendingState(), 0);
    // value(0) gives an empty string if no box was shown, so the check fails instead of reading
    // past the end of the list.
    QVERIFY(boxes().value(0).startsWith(QLatin1String("Mail attachment cannot be read")));
    // A recipient that smuggles a command is refused before connecting.
    answerer->shown.clear();
    page->sendReport(QStringLiteral("a@b.org>\r\nRCPT TO:<c@d.org"), QString());
    QCOMPARE(page->sendingState(), 0);
    QVERIFY(boxes().value(0).startsWith(QLatin1String("Mail not sent")));
}

// Addresses, subjects and file names that would let text into the header
// or the envelope (header injection, SMTP commands, addresses a server
// misreads) are refused before any connection: an error box, nothing sent.
void TestMailPage::refusedBeforeConnecting_data()
{
    // The customer reaches the subject through a tag in the title, and fileName becomes a real
    // file that is attached; the test skips either one when its column is empty.
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("sender");
    QTest::addColumn<QString>("customer");
    QTest::addColumn<QString>("fileName");

    // Well-formed values for the fields a row does not test, so that a refusal can only come from
    // the one bad field.
    const QString to = QStringLiteral("you@example.org");
    const QString me = QStringLiteral("bench@example.org");
    QTest::newRow("CR LF in a recipient") << "a@b.org\r\nRCPT TO:<c@d.org>" << me << "" << "";
    QTest::newRow("LF in the sender") << to << "bench@example.org\nBcc: evil@example.org" << "" << "";
    QTest::newRow("CR LF in the subject from project data") << to << me << "ACME\r\nBcc: evil@example.org" << "";
    QTest::newRow("control character in the subject") << to << me << QStringLiteral("ACME\x01") << "";
    // The hex escape ends at "@", which is no hex digit; a letter from a to f in that place would
    // be read as part of the character code.
    QTest::newRow("DEL in a recipient") << QStringLiteral("a\x7f@b.org") << me << "" << "";
    QTest::newRow("LF in the attachment's name") << to << me << "" << "run\nBcc: x.pdf";
    QTest::newRow("> in a recipient") << "a@b.org>" << me << "" << "";
    QTest::newRow("< in a recipient") << "<a@b.org" << me << "" << "";
    // Inside "MAIL FROM:<...>" this would end the address early and pass SIZE=1 as a parameter of
    // the command.
    QTest::newRow("< in the sender") << to << "bench@example.org> SIZE=1" << "" << "";
    QTest::newRow("blank inside a recipient") << "you@example.org, a b@c.org" << me << "" << "";
    QTest::newRow("a piece of blanks only") << "you@example.org,  ,a@b.org" << me << "" << "";
    QTest::newRow("no recipient") << " , " << me << "" << "";
}

void TestMailPage::refusedBeforeConnecting()
{
    QFETCH(QString, recipients);
    QFETCH(QString, sender);
    QFETCH(QString, customer);
    QFETCH(QString, fileName);
    // The script would let a client log in, so a check made only after connecting would show up in
    // server.connections.
    ScriptedSmtp server("220 ready\r\n", {kEhlo, kUser, kPass, "235 ok\r\n"});
    page->spinBox_mail_port->setValue(server.port());
    page->lineEdit_mail_yourEmail->setText(sender);
    if (!customer.isEmpty()) {
        auto* run = new RunData(dir.filePath(QStringLiteral("r.h5")), true);
        run->setParent(this); // the list only lends its runs
        run->projectInfo[ProjectListFields::customerName] = customer;
        runs->appendRun(run);
        // The title itself is harmless; the bad text only appears once the tag is filled from run
        // 0, so the check has to look at the finished subject.
        page->lineEdit_mail_title->setText(QStringLiteral("Report for ${project_info 0 customerName}"));
    }
    QString attachment;
    if (!fileName.isEmpty()) {
        // The file must exist, as a missing one gives a different box ("Mail attachment cannot be
        // read"). It is closed and flushed at the end of this block, before sendReport() is
        // called.
        QFile file(dir.filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("%PDF-1.4\n");
        attachment = file.fileName();
    }
    page->sendReport(recipients, attachment);
    QCOMPARE(page->sendingState(), 0);
    // A connection is only counted once the event loop has delivered newConnection; without this
    // wait the count would be 0 even if the page had connected.
    QTest::qWait(100);
    QCOMPARE(server.connections, 0);
    QCOMPARE(answerer->shown.size(), 1);
    QVERIFY2(answerer->shown.first().text.startsWith(QLatin1String("Mail not sent")),
             qPrintable(answerer->shown.first().text));
}

// The report PDF written by the preview's "Email to yourself" reaches
// aiosmtpd over each security choice of the page (the page logs in with
// LOGIN): Python's email package finds it byte for byte under its name, and
// the mail is from the "Your email" address, not from the login name.
void TestMailPage::reportPdfMailed_data()
{
    // security is the index in the page's combo box and mode the matching way the peer is started;
    // the two must agree in each row.
    QTest::addColumn<int>("security");
    QTest::addColumn<QString>("mode");
    QTest::newRow("None") << 0 << "plain";
    QTest::newRow("SSL/TLS") << 1 << "smtps";
    QTest::newRow("STARTTLS") << 2 << "starttls";
}

void TestMailPage::reportPdfMailed()
{
    QFETCH(int, security);
    QFETCH(QString, mode);
    QTemporaryDir received;
    QProcess peer;
    peer.start(QStringLiteral("/usr/bin/python3"),
               {peerScript(), QStringLiteral("serve"), mode, certificates.path(), received.path(),
                QStringLiteral("bench@example.org"), QStringLiteral("secret")});
    // One deadline for the whole start: each pass waits only for the time that is left, so output
    // arriving in pieces cannot stretch the 30 seconds.
    QDeadlineTimer deadline(30000);
    while (!peer.canReadLine())
        QVERIFY2(peer.waitForReadyRead(int(deadline.remainingTime())), "aiosmtpd did not start");
    // The port is the second word of the peer's first line. If that word is missing or no number,
    // the result is 0 and the next check fails.
    const quint16 port = peer.readLine().trimmed().split(' ').value(1).toUShort();
    QVERIFY(port != 0);

    page->spinBox_mail_port->setValue(port);
    page->comboBox_mail_security->setCurrentIndex(security);
    // The stock template's LF line ends and a line the dot-stuffing must keep.
    page->textEdit_mail_template->setPlainText(QStringLiteral("<p>Hello</p>\n.starts with a dot\n<p>end</p>\n"));
    QPrinter printer(QPrinter::HighResolution);
    PrintDialog preview(&printer, parent);
    QVERIFY(preview.pushButton_emailYourself);
    preview.insertHtml(QStringLiteral("<h1>Test report</h1><p>Power 100 kW</p>"));
    preview.flushHtmlBuffer();
    preview.pushButton_emailYourself->click();
    QVERIFY(waitForBox());
    QCOMPARE(boxes(), QStringList{QStringLiteral("Email successfully sent")});
    // Closing its input is the cue for the peer to end. Waiting for that end also means the
    // received files are complete before they are checked.
    peer.closeWriteChannel();
    QVERIFY(peer.waitForFinished(20000));

    // The click has written the report to this path. It is first checked to be a readable PDF, so
    // that a broken report is not mistaken for a mail fault, and then compared with the attachment
    // received.
    const QString pdf = PrivateTempDir::filePath(QStringLiteral("Zembo-report.pdf"));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY(info.waitForFinished(30000));
    QVERIFY2(info.exitCode() == 0 && info.readAllStandardOutput().contains("Pages:"), "no PDF written");
    QProcess check;
    // The address is passed twice because a mail to yourself has the same sender and recipient.
    check.start(QStringLiteral("/usr/bin/python3"),
                {peerScript(), QStringLiteral("check"), received.filePath(QStringLiteral("1.eml")),
                 received.filePath(QStringLiteral("1.json")), pdf, QStringLiteral("Zembo-report.pdf"),
                 QStringLiteral("me@example.org"), QStringLiteral("me@example.org"), QStringLiteral("-"), mode,
                 QStringLiteral("LOGIN")});
    QVERIFY(check.waitForFinished(30000));
    // The peer's error output is added, since a failed check may have its cause on the server's
    // side.
    QVERIFY2(check.exitCode() == 0, (check.readAllStandardError() + peer.readAllStandardError()).constData());
}

// The preview's customer address field enables "Email to customer" for one
// address or a comma-separated list of them, nothing else.
void TestMailPage::customerAddress_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    // The accepted rows show that upper case and blanks around an address do not matter, while a
    // blank within one does.
    QTest::newRow("one") << "you@example.org" << true;
    QTest::newRow("two, comma and blank") << "you@example.org, boss@example.co.uk" << true;
    QTest::newRow("upper case, trailing blank") << "You@Example.ORG " << true;
    QTest::newRow("ends in a comma") << "you@example.org," << false;
    QTest::newRow("one-letter top-level domain") << "you@example.o" << false;
    QTest::newRow("no domain dot") << "you@example" << false;
    QTest::newRow("blank inside") << "y ou@example.org" << false;
    QTest::newRow("angle brackets") << "<you@example.org>" << false;
    QTest::newRow("empty") << "" << false;
}

void TestMailPage::customerAddress()
{
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QPrinter printer;
    // A new dialog per row, so each starts with an empty field and a disabled button, and no state
    // carries over from the row before.
    PrintDialog preview(&printer, parent);
    QVERIFY(preview.customerEmail && preview.pushButton_emailCustomer);
    QVERIFY(!preview.pushButton_emailCustomer->isEnabled());
    // setText() does not emit textEdited, so the button has to follow the text even when it is set
    // by code rather than typed.
    preview.customerEmail->setText(text);
    QCOMPARE(preview.pushButton_emailCustomer->isEnabled(), enabled);
}

void TestMailPage::parseTemplate_data()
{
    QTest::addColumn<bool>("withRun");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("html");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");

    QTest::newRow("plain") << false << "no tags" << true << "no tags" << "";
    QTest::newRow("no run") << false << "${run_info 0 name}" << true << "RI(0,name)" << "";
    // The same brand is used twice: escaped for the HTML body, so "<i>" shows as text instead of
    // turning italic, and unchanged for a subject, where "&amp;" would be read literally.
    QTest::newRow("escaped in HTML") << true << "${project_info 0 brand}" << true << "A&amp;B &lt;i&gt;" << "";
    QTest::newRow("as is in a subject") << true << "${project_info 0 brand}" << false << "A&B <i>" << "";
    QTest::newRow("lone ${ keeps the rest") << false << "a ${run_info 0" << true << "a ${run_info 0"
                                            << "2 Error parsing file";
    // An unknown command disappears without a box, unlike the unknown key in the next row, which
    // is reported.
    QTest::newRow("unknown command") << false << "a${foo}b" << true << "ab" << "";
    // The scan goes on two characters on, so the tag's words remain as text.
    QTest::newRow("key not found") << true << "${run_info 0 nope}" << true << "run_info 0 nope}"
                                   << "2 run_info key not found nope";
}

void TestMailPage::parseTemplate()
{
    QFETCH(bool, withRun);
    QFETCH(QString, text);
    QFETCH(bool, html);
    QFETCH(QString, result);
    QFETCH(QString, error);
    if (withRun) {
        auto* run = new RunData(dir.filePath(QStringLiteral("r.h5")), true);
        run->setParent(this); // the list only lends its runs
        run->projectInfo[ProjectListFields::brand] = QStringLiteral("A&B <i>");
        runs->appendRun(run);
    }
    QCOMPARE(page->parseTemplate(text, html), result);
    // Read after the parsing, as parseTemplate() reports by message box; a row without an error
    // also checks that no box appears.
    QCOMPARE(boxes(), error.isEmpty() ? QStringList() : QStringList{error});
}

// Returns 0 if the peer does not start in time or names no port, and the caller checks for it:
// QVERIFY contains a plain return and cannot be used in a function with a result. The caller owns
// peer, whose destruction would end the process.
quint16 TestMailPage::startPeer(QProcess& peer, const QString& mode, const QString& folder)
{
    peer.start(QStringLiteral("/usr/bin/python3"),
               {peerScript(), QStringLiteral("serve"), mode, certificates.path(), folder,
                QStringLiteral("bench@example.org"), QStringLiteral("secret")});
    QDeadlineTimer deadline(30000);
    while (!peer.canReadLine()) {
        if (!peer.waitForReadyRead(int(deadline.remainingTime())))
            return 0;
    }
    return peer.readLine().trimmed().split(' ').value(1).toUShort();
}

// A fresh install (nothing stored) mails the stock body template, its tags
// filled from the first loaded run's project: Python's email and HTML
// parsers find the greeting, the vehicle table and the regards.
void TestMailPage::stockTemplateMailed()
{
    // Checks the text saved by initTestCase() before any mail is sent: if it had no tags, filling
    // them would prove nothing.
    QVERIFY2(stockTemplate.contains(QLatin1String("${project_info 0 customerName}")), qPrintable(stockTemplate));
    QVERIFY(!stockTemplate.contains(QLatin1Char('\r')));
    QTemporaryDir received;
    QProcess peer;
    const quint16 port = startPeer(peer, QStringLiteral("plain"), received.path());
    QVERIFY2(port != 0, "aiosmtpd did not start");

    auto* run = new RunData(dir.filePath(QStringLiteral("r.h5")), true);
    run->setParent(this); // the list only lends its runs
    run->projectInfo[ProjectListFields::customerName] = QStringLiteral("Anna Novak");
    // Stored as a number but expected in the mail as the word "Car"; likewise gearboxType 0 has to
    // arrive as "Manual or AMT".
    run->projectInfo[ProjectListFields::vehicleType] = 1;
    run->projectInfo[ProjectListFields::vehicleId] = QStringLiteral("ZG-1234-AB");
    run->projectInfo[ProjectListFields::brand] = QStringLiteral("Volkswagen");
    run->projectInfo[ProjectListFields::model] = QStringLiteral("Golf");
    run->projectInfo[ProjectListFields::series] = QStringLiteral("Mk7");
    run->projectInfo[ProjectListFields::productionYear] = QStringLiteral("2016");
    run->projectInfo[ProjectListFields::engineCode] = QStringLiteral("CZCA");
    run->projectInfo[ProjectListFields::gearboxType] = 0;
    run->projectInfo[ProjectListFields::description] = QStringLiteral("after service");
    runs->appendRun(run);

    page->spinBox_mail_port->setValue(port);
    // The page holds the short test body at this point, put there by initTestCase() or cleanup().
    page->textEdit_mail_template->setPlainText(stockTemplate);
    page->sendReportToYourself(QString());
    QVERIFY(waitForBox());
    QCOMPARE(boxes(), QStringList{QStringLiteral("Email successfully sent")});
    peer.closeWriteChannel();
    QVERIFY(peer.waitForFinished(20000));

    QProcess check;
    // The arguments after the mail file are the texts expected in the body, so a change to the run
    // above needs the same change here.
    check.start(QStringLiteral("/usr/bin/python3"),
                {peerScript(), QStringLiteral("check-stock-body"), received.filePath(QStringLiteral("1.eml")),
                 QStringLiteral("Anna Novak"), QStringLiteral("Car"), QStringLiteral("ZG-1234-AB"),
                 QStringLiteral("Volkswagen"), QStringLiteral("Golf"), QStringLiteral("Mk7"), QStringLiteral("2016"),
                 QStringLiteral("CZCA"), QStringLiteral("Manual or AMT"), QStringLiteral("after service")});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, (check.readAllStandardError() + peer.readAllStandardError()).constData());
}

// A connection that fails below SMTP is told with the system's reason, not
// as a bare "Mail socket error".
void TestMailPage::socketErrorSaysWhy_data()
{
    QTest::addColumn<int>("security");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("reason");
    // The wording comes from the system, so only one word of it is looked for, in any case.
    QTest::newRow("refused") << 0 << false << "refused";
    QTest::newRow("TLS to a plain server") << 1 << true << "";
}

void TestMailPage::socketErrorSaysWhy()
{
    QFETCH(int, security);
    QFETCH(bool, listening);
    QFETCH(QString, reason);
    quint16 port = 0;
    // Declared outside the branch so that the server lives until the box has been shown.
    std::unique_ptr<ScriptedSmtp> server;
    if (listening) {
        server = std::make_unique<ScriptedSmtp>("220 ready\r\n", QList<QByteArray>{kEhlo});
        port = server->port();
    } else {
        // Listening for a moment yields a port number that was free; the server closes at the end
        // of this block, so the connection made afterwards finds nobody there.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        port = closed.serverPort();
    }
    page->spinBox_mail_port->setValue(port);
    page->comboBox_mail_security->setCurrentIndex(security);
    page->sendReportToYourself(QString());
    QVERIFY(waitForBox());
    const QString shown = boxes().value(0);
    QVERIFY2(shown.startsWith(QLatin1String("Mail socket error: ")), qPrintable(shown));
    // Cuts off the prefix of 19 characters: "Mail socket error: Connection refused" leaves
    // "Connection refused". The next check turns down a bare prefix as well as Qt's "Unknown
    // error".
    const QString why = shown.mid(int(qstrlen("Mail socket error: ")));
    QVERIFY2(why.size() > 3 && !why.contains(QLatin1String("Unknown error")), qPrintable(shown));
    QVERIFY2(why.contains(reason, Qt::CaseInsensitive), qPrintable(shown));
    QCOMPARE(page->sendingState(), 0);
}

// The class has Q_OBJECT in a .cpp file, so moc's output is included below; without it the class's
// meta-object would be undefined when linking.
QTEST_MAIN(TestMailPage)
#include "tst_mail_page.moc"
