// The mail client: Base64 and quoted-printable bodies, the message header, and
// messages delivered to aiosmtpd (Debian's SMTP server) over every connection
// type and login, whose received copies Python's email package reads back.
#include "EmailAddress.h"
#include "MimeAttachment.h"
#include "MimeHtml.h"
#include "MimeMessage.h"
#include "QuotedPrintable.h"
#include "SmtpClient.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QProcess>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>

// Checks outgoing mail at two levels. Some slots build parts and messages in memory and inspect
// the bytes or the text that validate() returns, where an empty string means acceptable. The
// others start a Python server through Peer, connect an SmtpClient to the port it reports, and
// collect the client's error signals in ClientErrors. Delivered mail lands in a per-test temporary
// directory, and a second Python process judges it by its exit code. The shared state is the
// certificate directory and the ZEMBO_TEST_SMTP_CA variable, both prepared by initTestCase before
// any other slot runs.
class TestMail : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void base64Lines();
    void quotedPrintable();
    void headerAndInjection();
    // Qt Test pairs a slot with its table by name: the slot ending in _data fills the rows, then
    // deliveredToAiosmtpd runs once per row. Renaming one of a pair without the other leaves
    // QFETCH with no data.
    void deliveredToAiosmtpd_data();
    void deliveredToAiosmtpd();
    void untrustedServer_data();
    void untrustedServer();
    void cleartextAfterStarttlsDropped();
    void decodedByPython();
    void longHeadersDelivered_data();
    void longHeadersDelivered();
    void overlongAddressesRefused();

private:
    // A test authority and a server certificate for 127.0.0.1 (openssl).
    QTemporaryDir certificates;
};

// The two sizes sit on either side of one full Base64 line. 57 bytes are 19 groups of three and
// give 19 x 4 = 76 characters; byte 58 starts a second line holding one padded group of four.
void TestMail::base64Lines()
{
    QTemporaryDir dir;
    for (int size : {57, 58}) {
        QFile file(dir.filePath(QStringLiteral("a%1.bin").arg(size)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file is closed before the attachment is built, so that the buffered bytes are on
        // disk when the part reads them.
        file.write(QByteArray(size, 'x'));
        file.close();
        MimeAttachment part(&file);
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        part.writeContent(out);
        // Splitting at LF leaves the CR on each piece, so the sizes below count it: 76 + 1 = 77
        // for the full line, and 4 + 1 = 5 for the short second line that only the 58-byte file
        // has.
        const QList<QByteArray> lines = out.data().split('\n');
        QCOMPARE(lines.at(0).size(), 77); // 76 and CR
        if (size == 58)
            QCOMPARE(lines.at(1).size(), 5);
    }
}

void TestMail::quotedPrintable()
{
    // Bytes 0x80 to 0xE3 all lie outside ASCII, so each must become an escape of three characters:
    // 100 bytes give exactly 300. The exact count also shows that encode() adds no soft line
    // breaks of its own; the wrapping is checked separately on the MimeHtml part below.
    QByteArray all;
    for (int i = 0; i < 100; ++i)
        all.append(static_cast<char>(0x80 + i));
    const QString encoded = QuotedPrintable::encode(all);
    QCOMPARE(encoded.size(), 300);
    QCOMPARE(QuotedPrintable::decode(encoded), all);
    // A text line over SMTP's limit goes out quoted-printable, no line over 76.
    MimeHtml html(QString(2000, QLatin1Char('a')) + QStringLiteral("\n.dot"));
    const QString text = html.toString();
    QVERIFY(text.contains(QStringLiteral("quoted-printable")));
    for (const QString& line : text.split(QStringLiteral("\r\n")))
        QVERIFY(line.size() <= 77);
}

// Covers what the header must show, what it must hide and what validate() must turn down. The Bcc
// address may not appear in the text, since every recipient would see it there. Line breaks inside
// a subject or an address have to be refused because both header lines and SMTP commands end at CR
// LF.
void TestMail::headerAndInjection()
{
    MimeMessage message;
    message.setSender(EmailAddress(QStringLiteral("me@example.org")));
    message.addTo(EmailAddress(QStringLiteral("you@example.org")));
    message.addBcc(EmailAddress(QStringLiteral("hidden@example.org")));
    message.setSubject(QStringLiteral("Prüfstand Ω"));
    QVERIFY(message.validate().isEmpty());
    const QString text = message.toString();
    QVERIFY(!text.contains(QStringLiteral("hidden")));
    // A subject with characters outside ASCII has to appear as a Base64 encoded word in UTF-8. The
    // two blanks after the colon are part of the expected text, so a change in how the header is
    // spaced fails here.
    QVERIFY(text.contains(QStringLiteral("Subject:  =?utf-8?B?")));
    QVERIFY(text.contains(QStringLiteral("\r\nDate: ")));
    QVERIFY(text.contains(QStringLiteral("\r\nMessage-ID: <")));
    // Written out unchanged, this subject would end its own line and add a second header, Bcc, to
    // the message.
    message.setSubject(QStringLiteral("x\r\nBcc: evil@example.org"));
    QVERIFY(!message.validate().isEmpty());
    MimeMessage bad;
    bad.setSender(EmailAddress(QStringLiteral("me@example.org")));
    // Inside a command of the form RCPT TO:<...> this text would close the bracket, end the line
    // and begin a second RCPT TO, adding a recipient the caller never named.
    bad.addTo(EmailAddress(QStringLiteral("a@b.org>\r\nRCPT TO:<c@d.org")));
    QVERIFY(!bad.validate().isEmpty());
}

namespace {

// The path rests on ZEMBO_SOURCE_DIR being set in the environment. Without it the result is
// /tests/reports/smtp_peer.py at the file system root, and the Python runs that use it fail.
QString peerScript()
{
    return qEnvironmentVariable("ZEMBO_SOURCE_DIR") + QStringLiteral("/tests/reports/smtp_peer.py");
}

// One of smtp_peer.py's servers, stopped by closing its standard input.
class Peer
{
public:
    // Waits for the server's first line on standard output, "ready" and a port, for example "ready
    // 40123". The false result covers a process that ends or stays silent, a different first word,
    // and a missing or unreadable port, since value(1) is then empty or toUShort() yields 0.
    bool start(const QStringList& arguments)
    {
        process.start(QStringLiteral("/usr/bin/python3"), QStringList{peerScript()} + arguments);
        // Python's warnings on standard error also wake a wait.
        QDeadlineTimer deadline(30000);
        // One deadline is shared by all passes of the loop, so repeated wake-ups cannot stretch
        // the wait beyond 30 seconds in total.
        while (!process.canReadLine())
            if (!process.waitForReadyRead(int(deadline.remainingTime())))
                return false;
        const QList<QByteArray> words = process.readLine().trimmed().split(' ');
        port = words.value(1).toUShort();
        return words.value(0) == "ready" && port != 0;
    }
    // Returns what the server wrote to standard error, for use in a failure message. It waits up
    // to 20 seconds for the process to exit before killing it, so tests call it before they look
    // at the files the server leaves behind.
    QString stop()
    {
        process.closeWriteChannel();
        if (!process.waitForFinished(20000))
            process.kill();
        return QString::fromUtf8(process.readAllStandardError());
    }
    // A failed QVERIFY returns from the test function at once and skips its explicit stop(). The
    // destructor then ends the server, and the state check avoids a second stop after a normal
    // run.
    ~Peer()
    {
        if (process.state() != QProcess::NotRunning)
            stop();
    }
    QProcess process;
    quint16 port = 0;
};

// Records the client's error signals in the order they arrive. Create it before connectToHost(),
// because signals emitted earlier are lost. The lambda keeps the address of this object, so it
// must not be copied or moved after construction.
struct ClientErrors
{
    explicit ClientErrors(SmtpClient& client)
    {
        QObject::connect(&client, &SmtpClient::error, &client, [this](SmtpClient::SmtpError e) { seen.append(e); });
    }
    QList<SmtpClient::SmtpError> seen;
};

} // namespace

// Qt Test calls this slot before the others and skips them all if it fails, so no test runs
// without certificates.
void TestMail::initTestCase()
{
    QVERIFY(certificates.isValid());
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"), {peerScript(), QStringLiteral("certs"), certificates.path()});
    QVERIFY(make.waitForFinished(60000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
    // The client takes its extra authority from this variable at construction, which is why
    // untrustedServer removes it only around the constructor. It has to be set before any other
    // test builds a client.
    qputenv("ZEMBO_TEST_SMTP_CA", certificates.filePath(QStringLiteral("ca.pem")).toUtf8());
}

// Every connection type with every login, against aiosmtpd; Python's email
// package reads what arrived: one From, To, Subject, Date and Message-ID, the
// Bcc recipient in the envelope only, multipart/related with the HTML and
// the attachment byte for byte under its name, CR LF line ends only, no line
// over 998 octets, a line starting with a dot intact.
void TestMail::deliveredToAiosmtpd_data()
{
    // The columns hold plain int and QString, and the enum is cast on the way in and back again in
    // the test, so the enum type needs no registration with Qt's meta-type system. Both loops
    // together give 1 + 2 x 3 = 7 rows.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("connection");
    QTest::addColumn<QString>("mechanism");
    QTest::newRow("plain, no login") << "plain" << int(SmtpClient::TcpConnection) << "";
    for (const QString& mechanism : {QStringLiteral("LOGIN"), QStringLiteral("PLAIN")}) {
        QTest::addRow("plain, %s", qPrintable(mechanism)) << "plain" << int(SmtpClient::TcpConnection) << mechanism;
        QTest::addRow("SMTPS, %s", qPrintable(mechanism)) << "smtps" << int(SmtpClient::SslConnection) << mechanism;
        QTest::addRow("STARTTLS, %s", qPrintable(mechanism))
            << "starttls" << int(SmtpClient::TlsConnection) << mechanism;
    }
}

void TestMail::deliveredToAiosmtpd()
{
    QFETCH(QString, mode);
    QFETCH(int, connection);
    QFETCH(QString, mechanism);
    QTemporaryDir dir;
    const QString user = QStringLiteral("bench@example.org");
    // The blank and the non-ASCII letter make the login depend on the password being encoded the
    // same way on both sides.
    const QString password = QStringLiteral("s3cret päss");
    Peer peer;
    QStringList arguments{QStringLiteral("serve"), mode, certificates.path(), dir.path()};
    // User and password are passed to the server only in the rows that log in; the first row
    // starts it without them.
    if (!mechanism.isEmpty())
        arguments << user << password;
    QVERIFY2(peer.start(arguments), "aiosmtpd did not start");

    // Binary content with every byte value, CR and LF among them, and a
    // name that needs quoting.
    QFile attachmentFile(dir.filePath(QStringLiteral("Zembo report 1.pdf")));
    QVERIFY(attachmentFile.open(QIODevice::WriteOnly));
    QByteArray pdf("%PDF-1.4\n");
    // 7919 is odd and so shares no factor with 256, which means any 256 consecutive values of i
    // produce each byte value exactly once: 0, 239, 222 and so on. The largest product, about 2.4
    // thousand million, still fits in 32 unsigned bits.
    for (quint32 i = 0; i < 300000; ++i)
        pdf.append(static_cast<char>(i * 7919u % 256u));
    attachmentFile.write(pdf);
    attachmentFile.close();
    MimeMessage message;
    message.setSender(EmailAddress(user));
    message.addTo(EmailAddress(QStringLiteral("you@example.org")));
    message.addBcc(EmailAddress(QStringLiteral("hidden@example.org")));
    message.setSubject(QStringLiteral("Report"));
    // Lines end in LF alone, as in the stock templates; one line is too long
    // for SMTP.
    message.addPart(new MimeHtml(QStringLiteral("<p>one</p>\n.starts with a dot\n<p>")
                                 + QString(1500, QLatin1Char('w')) + QStringLiteral("</p>\n")));
    message.addPart(new MimeAttachment(&attachmentFile));
    QVERIFY(message.validate().isEmpty());

    SmtpClient client(QStringLiteral("127.0.0.1"), peer.port, static_cast<SmtpClient::ConnectionType>(connection));
    ClientErrors errors(client);
    client.connectToHost();
    // The order is fixed: the connection must be ready before login, and login must have succeeded
    // before the mail is sent. Each wait has its own 20-second limit, and a failure prints the
    // server's last reply.
    QVERIFY2(client.waitForReadyConnected(20000), qPrintable(client.getResponseText()));
    if (!mechanism.isEmpty()) {
        client.login(user, password, mechanism == QLatin1String("LOGIN") ? SmtpClient::AuthLogin : SmtpClient::AuthPlain);
        QVERIFY2(client.waitForAuthenticated(20000), qPrintable(client.getResponseText()));
    }
    client.sendMail(message);
    QVERIFY2(client.waitForMailSent(20000), qPrintable(client.getResponseText()));
    QVERIFY(errors.seen.isEmpty());
    // Stopping the server first means it has exited before the check below reads 1.eml and 1.json.
    // Its error output is kept and added to the message if that check fails.
    const QString peerErrors = peer.stop();

    QProcess check;
    check.start(QStringLiteral("/usr/bin/python3"),
                {peerScript(), QStringLiteral("check"), dir.filePath(QStringLiteral("1.eml")),
                 dir.filePath(QStringLiteral("1.json")), attachmentFile.fileName(),
                 QStringLiteral("Zembo report 1.pdf"), user, QStringLiteral("you@example.org"),
                 QStringLiteral("hidden@example.org"), mode, mechanism});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, (check.readAllStandardError() + peerErrors.toUtf8()).constData());
}

// Verification stays on: a server certificate from an authority the client
// was not told about ends the connection, and nothing is sent in clear text
// instead.
void TestMail::untrustedServer_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("connection");
    QTest::newRow("SMTPS") << "smtps" << int(SmtpClient::SslConnection);
    QTest::newRow("STARTTLS") << "starttls" << int(SmtpClient::TlsConnection);
}

void TestMail::untrustedServer()
{
    QFETCH(QString, mode);
    QFETCH(int, connection);
    QTemporaryDir dir;
    Peer peer;
    QVERIFY2(peer.start({QStringLiteral("serve"), mode, certificates.path(), dir.path()}), "aiosmtpd did not start");
    const QByteArray ca = qgetenv("ZEMBO_TEST_SMTP_CA");
    // The variable is missing only while the constructor runs and is put back before the first
    // check that could leave the function. Otherwise a failure here would take the authority away
    // from the tests that follow.
    qunsetenv("ZEMBO_TEST_SMTP_CA");
    SmtpClient client(QStringLiteral("127.0.0.1"), peer.port, static_cast<SmtpClient::ConnectionType>(connection));
    qputenv("ZEMBO_TEST_SMTP_CA", ca);
    ClientErrors errors(client);
    client.connectToHost();
    QVERIFY(!client.waitForReadyConnected(20000));
    // If no error was recorded, value() returns ClientError instead of reading past the end, so
    // the comparison fails cleanly. Only the first error counts, as later ones may be consequences
    // of it.
    QCOMPARE(errors.seen.value(0, SmtpClient::ClientError), SmtpClient::SocketError);
    QVERIFY(!static_cast<QSslSocket*>(client.getSocket())->isEncrypted());
    peer.stop();
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("1.eml"))));
}

// Whatever follows STARTTLS's go-ahead in clear text is dropped: the forged
// "535" sent behind it must not answer the EHLO given after the handshake.
void TestMail::cleartextAfterStarttlsDropped()
{
    QTemporaryDir dir;
    Peer peer;
    QVERIFY2(peer.start({QStringLiteral("starttls-inject"), certificates.path(), dir.path()}),
             "scripted server did not start");
    SmtpClient client(QStringLiteral("127.0.0.1"), peer.port, SmtpClient::TlsConnection);
    ClientErrors errors(client);
    client.connectToHost();
    QVERIFY2(client.waitForReadyConnected(20000), qPrintable(client.getResponseText()));
    QVERIFY(errors.seen.isEmpty());
    // The last reply must be the 250 to the second EHLO. Had the client read the forged line as
    // that answer, the code would be 535.
    QCOMPARE(client.getResponseCode(), 250);
    QVERIFY(static_cast<QSslSocket*>(client.getSocket())->isEncrypted());
    client.quit();
    // quit() does not wait for the reply, so the macro keeps the event loop running until 221
    // arrives or 20 seconds pass. Only then is the server stopped and its log read.
    QTRY_COMPARE_WITH_TIMEOUT(client.getResponseCode(), 221, 20000);
    peer.stop();
    QFile lines(dir.filePath(QStringLiteral("lines.txt")));
    QVERIFY(lines.open(QIODevice::ReadOnly));
    // The exact log shows that EHLO is given again after the handshake, and that no command is
    // left out, repeated or added.
    QCOMPARE(lines.readAll(), QByteArray("EHLO localhost\nSTARTTLS\nEHLO localhost\nQUIT\n"));
}

// Our quoted-printable body and encoded subject read back by Python's quopri
// and email packages; soft line breaks never fall inside an escape.
void TestMail::decodedByPython()
{
    QTemporaryDir dir;
    // Escapes at every offset against the 76-character limit.
    QString html;
    // Seven steps encode to 15 characters: the Greek letter as =CE=A9, the literal equals sign as
    // =3D, then six plain letters. A literal "=" must be escaped too, or a decoder would take it
    // for the start of an escape.
    for (int i = 0; i < 400; ++i)
        html += (i % 7 == 0) ? QStringLiteral("Ω=") : QString(QLatin1Char('a' + i % 26));
    // The run of 1200 characters exceeds SMTP's line limit and so calls for quoted-printable,
    // which the script below insists on. The accented letter puts an escape at the very end of
    // that long line.
    html += QStringLiteral("\n.dot\n") + QString(1200, QLatin1Char('x')) + QStringLiteral("é\n");
    MimeMessage message;
    message.setSender(EmailAddress(QStringLiteral("me@example.org")));
    message.addTo(EmailAddress(QStringLiteral("you@example.org")));
    // With 83 characters the subject cannot fit into one encoded word, which RFC 2047 limits to 75
    // characters.
    const QString subject = QStringLiteral("Prüfstand Ω – Leistung ") + QString(60, QLatin1Char('z'));
    message.setSubject(subject);
    message.addPart(new MimeHtml(html));
    const QByteArray raw = message.toString().toUtf8();
    for (const QByteArray& line : raw.split('\n')) {
        QVERIFY(line.size() <= 998);
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        // The test for eq >= 0 matters on lines of one character without "=": lastIndexOf() gives
        // -1, and size - 2 is also -1, so the line would be reported as a split escape. A line
        // ending in "=C" is the real case, with eq at size - 2.
        const qsizetype eq = text.lastIndexOf('=');
        // "=" as the last or next-to-last character would be a split escape,
        // unless it is the soft break itself.
        QVERIFY2(!(eq >= 0 && eq == text.size() - 2), text.constData());
    }
    QFile out(dir.filePath(QStringLiteral("m.eml")));
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(raw);
    out.close();
    QFile expected(dir.filePath(QStringLiteral("body.txt")));
    QVERIFY(expected.open(QIODevice::WriteOnly));
    expected.write(html.toUtf8());
    expected.close();
    QProcess check;
    // After -c, argv[1] is the message, argv[2] the expected body and argv[3] the subject. The
    // body is taken undecoded so that quopri does the decoding, and the expected text gets CR LF
    // line ends to match the wire form. A failed assert ends Python with a non-zero exit code and
    // its message on standard error.
    check.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, email, email.policy, quopri\n"
                                "raw = open(sys.argv[1], 'rb').read()\n"
                                "m = email.message_from_bytes(raw, policy=email.policy.default)\n"
                                "assert str(m['Subject']) == sys.argv[3], repr(str(m['Subject']))\n"
                                "part = next(p for p in m.walk() if p.get_content_type() == 'text/html')\n"
                                "assert part['Content-Transfer-Encoding'].lower() == 'quoted-printable'\n"
                                "body = part.get_payload(decode=False).encode('ascii')\n"
                                "want = open(sys.argv[2], 'rb').read().replace(b'\\n', b'\\r\\n')\n"
                                "got = quopri.decodestring(body)\n"
                                "assert got.rstrip(b'\\r\\n') == want.rstrip(b'\\r\\n'), (got[:80], want[:80])\n"
                                "print('ok')\n"),
                 out.fileName(), expected.fileName(), subject});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
}

// A subject and a customer's name of 2000 characters (the report's subject
// and names come from project data): aiosmtpd takes the message, no line is
// longer than SMTP allows, and Python's email package reads both back whole.
void TestMail::longHeadersDelivered_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    // The three texts strain folding in different ways: many short words with blanks to fold at,
    // one word of 2000 characters with none, and accented text containing "_" and "?", which have
    // a meaning of their own inside quoted-printable encoded words.
    QString words;
    while (words.size() < 2000)
        words += QStringLiteral("Customer%1 ").arg(words.size() % 97);
    // The loop leaves a blank at the end, which is removed here. The accented text keeps its final
    // blank, so its subject has to come back with that blank intact.
    words = words.trimmed();
    const QString unbroken = QString(2000, QLatin1Char('k'));
    QString accented;
    while (accented.size() < 2000)
        accented += QStringLiteral("Prüfstand Ω_Leistung? ");
    // Each std::pair deduces const char* for its name, which gives the three entries one common
    // type despite the different literal lengths. Three texts in three encodings make nine rows.
    for (const auto& [name, encoding] : {std::pair {"8bit", int(MimePart::EightBitEncoding)},
                                         std::pair {"base64", int(MimePart::Base64Encoding)},
                                         std::pair {"quoted-printable", int(MimePart::QuotedPrintableEncoding)}}) {
        QTest::addRow("words, %s", name) << words << encoding;
        QTest::addRow("one word, %s", name) << unbroken << encoding;
        QTest::addRow("accented, %s", name) << accented << encoding;
    }
}

void TestMail::longHeadersDelivered()
{
    QFETCH(QString, text);
    QFETCH(int, encoding);
    QTemporaryDir dir;
    Peer peer;
    QVERIFY2(peer.start({QStringLiteral("serve"), QStringLiteral("plain"), certificates.path(), dir.path()}),
             "aiosmtpd did not start");
    MimeMessage message;
    message.setHeaderEncoding(static_cast<MimePart::Encoding>(encoding));
    // Sender and recipient get different slices of the text, so a mix-up of the two names would
    // show in most rows. The characters used each take one UTF-16 unit, so left(1500) and
    // right(1200) match Python's text[:1500] and text[-1200:].
    message.setSender(EmailAddress(QStringLiteral("me@example.org"), text.left(1500)));
    message.addTo(EmailAddress(QStringLiteral("you@example.org"), text.right(1200)));
    message.setSubject(text);
    message.addPart(new MimeHtml(QStringLiteral("<p>report</p>\n")));
    QVERIFY(message.validate().isEmpty());
    // The limit is checked on the client's own text before sending, and again by the script on the
    // delivered copy. The pieces here still include the CR.
    for (const QByteArray& line : message.toString().toUtf8().split('\n'))
        QVERIFY2(line.size() <= 998, qPrintable(QString::number(line.size())));

    SmtpClient client(QStringLiteral("127.0.0.1"), peer.port, SmtpClient::TcpConnection);
    ClientErrors errors(client);
    client.connectToHost();
    QVERIFY2(client.waitForReadyConnected(20000), qPrintable(client.getResponseText()));
    client.sendMail(message);
    QVERIFY2(client.waitForMailSent(20000), qPrintable(client.getResponseText()));
    QVERIFY(errors.seen.isEmpty());
    peer.stop();

    QProcess check;
    // The subject must match exactly, while the names are compared without outer blanks, because a
    // slice can begin or end at one. The address is cut off at the last " <" before a name is
    // decoded.
    check.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"),
                 QStringLiteral("import sys, email, email.header, email.policy\n"
                                "raw = open(sys.argv[1], 'rb').read()\n"
                                "assert max(len(l) for l in raw.split(b'\\r\\n')) <= 998\n"
                                "m = email.message_from_bytes(raw, policy=email.policy.default)\n"
                                "text = open(sys.argv[2], encoding='utf-8').read()\n"
                                "assert str(m['Subject']) == text, repr(str(m['Subject'])[:120])\n"
                                "assert m['From'].addresses[0].addr_spec == 'me@example.org'\n"
                                "assert m['To'].addresses[0].addr_spec == 'you@example.org'\n"
                                // The names by RFC 2047's own rule (the address parser of the
                                // email package puts a blank between adjacent encoded words).
                                "old = email.message_from_bytes(raw)\n"
                                "def name(header):\n"
                                "    value = old[header].replace('\\r\\n', '').replace('\\n', '')\n"
                                "    return str(email.header.make_header(email.header.decode_header(value.rsplit(' <', 1)[0])))\n"
                                "assert name('From').strip() == text[:1500].strip(), 'From'\n"
                                "assert name('To').strip() == text[-1200:].strip(), 'To'\n"
                                "print('ok')\n"),
                 dir.filePath(QStringLiteral("1.eml")), [&] {
                     const QString path = dir.filePath(QStringLiteral("text.txt"));
                     QFile file(path);
                     // The file closes when the lambda returns, so the text is written out before
                     // Python starts. If it cannot be opened the path is still returned, and the
                     // script then fails on reading it.
                     if (file.open(QIODevice::WriteOnly))
                         file.write(text.toUtf8());
                     return path;
                 }()});
    QVERIFY(check.waitForFinished(30000));
    QVERIFY2(check.exitCode() == 0, check.readAllStandardError().constData());
}

// Addresses longer than SMTP carries are refused before any connection.
void TestMail::overlongAddressesRefused()
{
    const QString local64 = QString(64, QLatin1Char('a'));
    // The domain is 185 + 4 = 189 characters long, so a local part of 64 and the "@" bring the
    // address to 64 + 1 + 189 = 254, the longest one accepted.
    const QString domain = QString(185, QLatin1Char('d')) + QStringLiteral(".org");
    struct Case {
        QString sender;
        QString recipient;
        QString problem;
    };
    // Cases come in pairs around each limit. A local part of 64 passes and 65 fails, on either
    // side; a full address of 254 passes, and one more "d" makes 255 and fails. The last case has
    // no "@" at all and must still be reported as too long.
    const QList<Case> cases {
        {local64 + QStringLiteral("@example.org"), QStringLiteral("you@example.org"), QString()},
        {QStringLiteral("me@example.org"), local64 + QLatin1Char('@') + domain, QString()}, // 254 in all
        {local64 + QStringLiteral("b@example.org"), QStringLiteral("you@example.org"), QStringLiteral("Sender address too long")},
        {QStringLiteral("me@example.org"), local64 + QStringLiteral("b@example.org"), QStringLiteral("Recipient address too long")},
        {QStringLiteral("me@example.org"), local64 + QStringLiteral("@d") + domain, QStringLiteral("Recipient address too long")},
        {QStringLiteral("me@example.org"), QString(2000, QLatin1Char('r')), QStringLiteral("Recipient address too long")},
    };
    for (const Case& c : cases) {
        MimeMessage message;
        message.setSender(EmailAddress(c.sender));
        message.addTo(EmailAddress(c.recipient));
        const QString problem = message.validate();
        // An empty expected problem means validate() must accept the message. Otherwise only the
        // start of the text is compared, so the message may go on with further detail.
        QVERIFY2(c.problem.isEmpty() ? problem.isEmpty() : problem.startsWith(c.problem), qPrintable(problem));
    }
}

// The guiless main creates a QCoreApplication, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestMail)
#include "tst_mail.moc"
