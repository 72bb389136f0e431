/*
 * Holds the mail settings form and sends one mail at a time through an SMTP client, with text made
 * from templates filled from the loaded runs. A sending moves through the member state: 0 idle, 1
 * connecting, 2 logging in, 3 sending. sendEmail() builds and checks the message and starts the
 * connection; the client's signals then carry it on to login and sending. One single-shot timer is
 * restarted for each step. Success, error and time-out all end in resetSmtpSystem(), which
 * releases the client, message and file and sets the state back to 0 before the outcome is shown.
 */
#include "OnlineServices.h"

#include "AnalysisHooks.h"
#include "CustomSqlTableModel.h"
#include "LoadedRunListModel.h"
#include "MimeAttachment.h"
#include "MimeHtml.h"
#include "MimeMessage.h"
#include "MySettings.h"
#include "ProjectListModel.h"
#include "ReportSources.h"
#include "ReportTagScanner.h"
#include "ReportTags.h"
#include "RunListModel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/InputDialogs.h"

#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QInputDialog>

#include <limits>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTcpSocket>
#include <QTimer>

namespace {

// The page constructed last, or null before the first one and after that page is destroyed.
OnlineServices* g_instance = nullptr;

// Test runs shorten the step time-outs ("connect,login,send" in ms).
void applyTestTimeouts(int& connect, int& login, int& send)
{
    if (qEnvironmentVariable("ZEMBO_TEST") != QLatin1String("1"))
        return;
    const QStringList parts = qEnvironmentVariable("ZEMBO_TEST_MAIL_TIMEOUTS").split(QLatin1Char(','));
    // An unset variable splits into one empty part, so the normal time-outs stay. "200,300,400"
    // gives 200 ms to connect, 300 to log in and 400 to send.
    if (parts.size() != 3)
        return;
    connect = parts.at(0).toInt();
    login = parts.at(1).toInt();
    send = parts.at(2).toInt();
}

// An input dialog run through the answerer: the chosen item, or empty.
} // namespace

OnlineServices* OnlineServices::instance()
{
    return g_instance;
}

OnlineServices::OnlineServices(QWidget* parent)
    : QWidget(parent)
{
    // A later page takes over both this pointer and the hooks set at the end of the constructor.
    g_instance = this;
    applyTestTimeouts(connectTimeout, loginTimeout, sendTimeout);

    auto* pageLayout = new QFormLayout(this);
    auto* group = new QGroupBox(tr("Email"), this);
    pageLayout->addRow(group);
    auto* form = new QFormLayout(group);

    lineEdit_mail_serverName = new QLineEdit(group);
    lineEdit_mail_serverName->setObjectName(QStringLiteral("lineEdit_mail_serverName"));
    form->addRow(tr("Server name"), lineEdit_mail_serverName);

    spinBox_mail_port = new QSpinBox(group);
    spinBox_mail_port->setObjectName(QStringLiteral("spinBox_mail_port"));
    spinBox_mail_port->setRange(0, 65535);
    spinBox_mail_port->setValue(465);
    spinBox_mail_port->setToolTip(
        QStringLiteral("Typical ports:\nPlain: 25\nSecure (SSL): 465\nSecure (STARTTLS): 587"));
    form->addRow(tr("Port"), spinBox_mail_port);

    comboBox_mail_security = new QComboBox(group);
    comboBox_mail_security->setObjectName(QStringLiteral("comboBox_mail_security"));
    // The order matters: sendEmail() casts the chosen index straight to
    // SmtpClient::ConnectionType, so an item added or moved here must match that enum.
    comboBox_mail_security->addItems(
        {QStringLiteral("None"), QStringLiteral("SSL/TLS"), QStringLiteral("STARTTLS")});
    // Index 1 is SSL/TLS, which goes with the default port 465 set above.
    comboBox_mail_security->setCurrentIndex(1);
    form->addRow(tr("Security"), comboBox_mail_security);

    lineEdit_mail_userName = new QLineEdit(group);
    lineEdit_mail_userName->setObjectName(QStringLiteral("lineEdit_mail_userName"));
    form->addRow(tr("Username"), lineEdit_mail_userName);

    lineEdit_mail_password = new QLineEdit(group);
    lineEdit_mail_password->setObjectName(QStringLiteral("lineEdit_mail_password"));
    lineEdit_mail_password->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Password"), lineEdit_mail_password);

    pushButton_testEmail = new QPushButton(tr("Test email"), group);
    form->addRow(pushButton_testEmail);

    lineEdit_mail_yourEmail = new QLineEdit(group);
    lineEdit_mail_yourEmail->setObjectName(QStringLiteral("lineEdit_mail_yourEmail"));
    form->addRow(tr("Your email"), lineEdit_mail_yourEmail);

    lineEdit_mail_title = new QLineEdit(group);
    lineEdit_mail_title->setObjectName(QStringLiteral("lineEdit_mail_title"));
    lineEdit_mail_title->setText(QStringLiteral("YourCompany - test report for ${project_info 0 customerName}"));
    form->addRow(tr("Title template"), lineEdit_mail_title);

    auto* templateLabel = new QLabel(tr("Email template"), group);
    templateLabel->setAlignment(Qt::AlignCenter);
    form->addRow(templateLabel);
    pushButton_insertItem = new QPushButton(tr("Insert item"), group);
    form->addRow(pushButton_insertItem);
    textEdit_mail_template = new QPlainTextEdit(group);
    textEdit_mail_template->setObjectName(QStringLiteral("textEdit_mail_template"));
    QFile defaultTemplate(QStringLiteral(":/resources/mailTemplate.html"));
    // If the built-in template cannot be opened, the editor simply starts empty.
    if (defaultTemplate.open(QIODevice::ReadOnly))
        textEdit_mail_template->setPlainText(QString::fromUtf8(defaultTemplate.readAll()));
    form->addRow(textEdit_mail_template);

    // Connected after the fields have their ranges, items and defaults, so a value set through
    // theSettings is not overwritten by the set-up above.
    theSettings.connectLineEdit(lineEdit_mail_serverName);
    theSettings.connectSpinBox(spinBox_mail_port);
    theSettings.connectComboBox(comboBox_mail_security);
    theSettings.connectLineEdit(lineEdit_mail_userName);
    theSettings.connectLineEditPassword(lineEdit_mail_password);
    theSettings.connectLineEdit(lineEdit_mail_yourEmail);
    theSettings.connectLineEdit(lineEdit_mail_title);
    theSettings.connectTextEdit(textEdit_mail_template);

    timeoutTimer = new QTimer(this);
    timeoutTimer->setSingleShot(true);
    connect(timeoutTimer, &QTimer::timeout, this, &OnlineServices::slot_mailTimeout);
    connect(pushButton_testEmail, &QPushButton::clicked, this, &OnlineServices::slot_testEmail);
    connect(pushButton_insertItem, &QPushButton::clicked, this, &OnlineServices::slot_insertItem);

    AnalysisHooks& hooks = AnalysisHooks::instance();
    // Both hooks capture this page, so the destructor has to clear them before the page is gone.
    hooks.mailConfigured = [this] { return isMailSystemConfigured(); };
    hooks.sendRunFile = [this](const QString& recipient, const QString& path, const QString& comment) {
        sendRunFile(recipient, path, comment);
    };
}

OnlineServices::~OnlineServices()
{
    // Ends a sending still under way. The timer this call stops is a child of the page and still
    // exists here, as children are deleted later, by the base class.
    resetSmtpSystem();
    // If a newer page has taken over, the pointer and hooks belong to it and must stay.
    if (g_instance == this) {
        g_instance = nullptr;
        AnalysisHooks::instance().mailConfigured = nullptr;
        AnalysisHooks::instance().sendRunFile = nullptr;
    }
}

// Server, login name and password are required. The port has a default and the sender address
// falls back to the login name, so neither is tested.
bool OnlineServices::isMailSystemConfigured() const
{
    return !lineEdit_mail_serverName->text().isEmpty() && !lineEdit_mail_userName->text().isEmpty()
        && !lineEdit_mail_password->text().isEmpty();
}

void OnlineServices::sendEmail(const QString& recipients, const QString& subject, const QString& html,
                               const QString& attachmentPath)
{
    // The client, message and attachment are single members, so a second mail would overwrite
    // those of the one under way.
    if (state != 0) {
        Tools::showInfo(tr("Mail system busy. Another message sending in progress"));
        return;
    }
    // Until the checks have passed, message and file are held in local pointers. An early return
    // deletes them itself and leaves the members and the idle state untouched.
    auto* msg = new MimeMessage(true);
    // The operator's own address is who the mail is from: many accounts log
    // in with a name that is no address at all. With that field empty the
    // login name stands in, as it always did.
    const QString from = lineEdit_mail_yourEmail->text().trimmed();
    msg->setSender(EmailAddress(from.isEmpty() ? lineEdit_mail_userName->text() : from, QString()));
    // Recipients are separated by commas, with blanks around them trimmed: "one, two" adds two
    // recipients, and so does "one,,two".
    for (const QString& piece : recipients.split(QLatin1Char(','), Qt::SkipEmptyParts))
        msg->addTo(EmailAddress(piece.trimmed(), QString()));
    msg->setSubject(subject);
    auto* body = new MimeHtml;
    body->setHtml(html);
    msg->addPart(body);

    QFile* file = nullptr;
    MimeAttachment* part = nullptr;
    if (!attachmentPath.isEmpty()) {
        // A missing or unreadable file would go out as an empty attachment
        // and be reported as sent.
        file = new QFile(attachmentPath);
        if (!file->open(QIODevice::ReadOnly)) {
            delete file;
            delete msg;
            Tools::showError(tr("Mail attachment cannot be read: ") + attachmentPath);
            return;
        }
        // Opened just to prove that it can be read. The file object itself must live on, because
        // the attachment part is built on it.
        file->close();
        part = new MimeAttachment(file);
        msg->addPart(part);
    }
    // Refused before any connection: header injection through project data
    // or addresses a server would misread.
    const QString problem = msg->validate();
    if (!problem.isEmpty()) {
        // The message goes before the file its attachment part refers to, the same order as in
        // resetSmtpSystem().
        delete msg;
        delete file;
        Tools::showError(tr("Mail not sent") + QStringLiteral(": ") + problem);
        return;
    }
    // From here on the members own message and file, and resetSmtpSystem() is what frees them.
    message = msg;
    attachmentFile = file;
    attachment = part;

    smtp = new SmtpClient(lineEdit_mail_serverName->text(), spinBox_mail_port->value(),
                          static_cast<SmtpClient::ConnectionType>(comboBox_mail_security->currentIndex()));
    smtp->setParent(this);
    connect(smtp, &SmtpClient::readyConnected, this, &OnlineServices::slot_smtpReadyConnected);
    connect(smtp, &SmtpClient::error, this, &OnlineServices::slot_smtpError);
    // Progress restarts the timer, so sendTimeout limits the silence between two progress signals,
    // not the length of the whole sending. A large attachment may take longer in total. Outside
    // state 3 the running connect or login limit is left alone.
    connect(smtp, &SmtpClient::sendingProgress, this, [this] {
        if (state == 3)
            timeoutTimer->start(sendTimeout);
    });
    // State and timer are set before connecting, so a signal raised from within connectToHost()
    // already finds them right.
    state = 1;
    timeoutTimer->start(connectTimeout);
    smtp->connectToHost();
}

// Copies plain text through and replaces the tags "${run_info n key}" and "${project_info n key}"
// with the value for loaded run n, counted from 0. With html set, inserted values are escaped,
// while the template's own text keeps its markup.
QString OnlineServices::parseTemplate(const QString& text, bool html)
{
    LoadedRunListModel* runs = ReportSources::loadedRuns();
    // Without a run list the count is 0, so the range check below turns away each run number and
    // runs is not dereferenced.
    const int runCount = runs ? runs->rowCount() : 0;
    QString result;
    ReportTagScanner scanner(text);
    for (ReportTagScanner::Piece piece = scanner.next(); piece != ReportTagScanner::Piece::End;
         piece = scanner.next()) {
        if (piece == ReportTagScanner::Piece::Text) {
            result += scanner.text();
            continue;
        }
        const qsizetype p = scanner.start();
        if (piece == ReportTagScanner::Piece::Unclosed) {
            // The rest stays as it is: a lone "${" must not end the text.
            Tools::showError(QString::number(p) + QStringLiteral(" Error parsing file"));
            result += scanner.text();
            break;
        }
        const QStringList& words = scanner.words();
        const QString& command = words.first();
        if (command != QLatin1String("run_info") && command != QLatin1String("project_info")) {
            qDebug() << "Unknown command" << words;
            // An unknown command adds nothing to the result; just the debug log mentions it.
            continue;
        }
        if (words.size() < 3) {
            Tools::showError(QString::number(p + 2) + QLatin1Char(' ') + command + QStringLiteral(" syntax error. Usage: ${")
                             + command + QStringLiteral(" runNumber keyName}"));
            // The faulty tag's words stay in the text, where the reader sees them.
            scanner.resumeAt(p + 2);
            continue;
        }
        bool ok = false;
        const int n = words.at(1).toInt(&ok, 10);
        // A run that is not loaded leaves a short mark instead of an error box. With no runs,
        // "${project_info 0 customerName}" becomes "PI(0,customerName)". A run number that does
        // not parse is shown as 0.
        if (!ok || n < 0 || n >= runCount) {
            result += QStringLiteral("%1(%2,%3)")
                          .arg(command == QLatin1String("run_info") ? QStringLiteral("RI") : QStringLiteral("PI"))
                          .arg(ok ? n : 0)
                          .arg(html ? ReportTags::escapeHtml(words.at(2)) : words.at(2));
            continue;
        }
        CustomSqlTableModel* table = ReportTags::tableFor(command);
        const int fieldId = table ? table->fieldDescriptorIdByDatabaseKey(words.at(2)) : -1;
        // Covers both a missing table and an unknown key. Scanning resumes two characters on, just
        // behind the "${", so the tag's words come out as ordinary text.
        if (fieldId < 0) {
            Tools::showError(QString::number(p + 2) + QLatin1Char(' ') + command + QStringLiteral(" key not found ")
                             + words.at(2));
            scanner.resumeAt(p + 2);
            continue;
        }
        const QString value = ReportTags::runValue(runs->runAt(n), command, fieldId, QString());
        result += html ? ReportTags::escapeHtml(value) : value;
    }
    return result;
}

void OnlineServices::sendReport(const QString& recipients, const QString& attachmentPath)
{
    // The subject is plain text, so its values are not escaped; the body is sent as HTML, so its
    // values are.
    const QString subject = parseTemplate(lineEdit_mail_title->text(), false);
    const QString body = parseTemplate(textEdit_mail_template->toPlainText(), true);
    sendEmail(recipients, subject, body, attachmentPath);
}

void OnlineServices::sendReportToYourself(const QString& attachmentPath)
{
    sendReport(lineEdit_mail_yourEmail->text(), attachmentPath);
}

void OnlineServices::sendRunFile(const QString& recipients, const QString& filePath, const QString& body)
{
    // The subject is the bare file name, "run7.dat" for "/data/run7.dat". The body is passed on
    // without going through parseTemplate().
    sendEmail(recipients, QFileInfo(filePath).fileName(), body, filePath);
}

// Can be called in any state, also when idle: the client is tested first and deleting a null
// pointer does nothing.
void OnlineServices::resetSmtpSystem()
{
    timeoutTimer->stop();
    state = 0;
    if (smtp) {
        // Signals are blocked before quit(), so that closing the connection cannot call back into
        // the slots here. The deletion is deferred because this often runs inside a slot called by
        // the client itself.
        smtp->blockSignals(true);
        smtp->quit();
        smtp->deleteLater();
        smtp = nullptr;
    }
    // Message first, then the file its attachment part reads from. The part was added to the
    // message, so its pointer is just cleared.
    delete message;
    message = nullptr;
    delete attachmentFile;
    attachmentFile = nullptr;
    attachment = nullptr;
}

void OnlineServices::slot_testEmail()
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(QStringLiteral("email"));
    dialog.setLabelText(tr("Test email recipient"));
    dialog.setTextValue(lineEdit_mail_userName->text());
    if (DialogAnswerer::exec(&dialog) != QDialog::Accepted)
        return;
    const QString recipient = dialog.textValue();
    if (recipient.isEmpty())
        return;
    // Uses the real title and body templates, so the test also shows how their tags are filled in.
    // The empty path means no attachment.
    sendEmail(recipient, parseTemplate(lineEdit_mail_title->text(), false),
              parseTemplate(textEdit_mail_template->toPlainText(), true), QString());
}

void OnlineServices::slot_mailTimeout()
{
    // Kept before the reset, which sets the state to 0; the number picks the text for the step
    // that ran out of time.
    const int timedOut = state;
    // The client goes first: a reply arriving while the box is open must not
    // be reported as a sent mail after the time-out was.
    resetSmtpSystem();
    if (timedOut == 1)
        Tools::showError(tr("Mail server connection timeout"));
    else if (timedOut == 2)
        Tools::showError(tr("Mail server authentication timeout"));
    else if (timedOut == 3)
        Tools::showError(tr("Mail sending timeout"));
}

void OnlineServices::slot_smtpReadyConnected()
{
    if (!smtp)
        return;
    state = 2;
    timeoutTimer->start(loginTimeout);
    // The unique connection keeps a repeated readyConnected from making the next slot run twice
    // for one login.
    connect(smtp, &SmtpClient::authenticated, this, &OnlineServices::slot_smtpAuthenticated,
            Qt::UniqueConnection);
    smtp->login(lineEdit_mail_userName->text(), lineEdit_mail_password->text(), SmtpClient::AuthLogin);
}

void OnlineServices::slot_smtpAuthenticated()
{
    // Both are null after a reset, and without them there is nothing left to send.
    if (!smtp || !message)
        return;
    state = 3;
    timeoutTimer->start(sendTimeout);
    connect(smtp, &SmtpClient::mailSent, this, &OnlineServices::slot_mailSent, Qt::UniqueConnection);
    smtp->sendMail(*message);
}

void OnlineServices::slot_mailSent()
{
    // Reset before the box is shown, so the timer cannot report a time-out for a mail that has
    // gone out.
    resetSmtpSystem();
    Tools::showInfo(tr("Email successfully sent"));
}

void OnlineServices::slot_smtpError(SmtpClient::SmtpError e)
{
    // Server code and reply are read now, since the reset below drops the client. A 535 reply, for
    // example, adds a line "Code: 535" and then the server's own text.
    const QString code = smtp ? QStringLiteral("\nCode: ") + QString::number(smtp->getResponseCode())
            + QStringLiteral("\n") + smtp->getResponseText()
                              : QString();
    QString text;
    switch (e) {
    case SmtpClient::AuthenticationError:
        text = tr("Mail authentication error") + code;
        break;
    case SmtpClient::MailSendingError:
        text = tr("Mail sending error") + code;
        break;
    case SmtpClient::ServerError:
        text = tr("Mail server error") + code;
        break;
    case SmtpClient::ClientError:
        text = tr("Mail client error") + code;
        break;
    case SmtpClient::SocketError:
        // The reason below SMTP: host not found, connection refused, TLS.
        text = tr("Mail socket error");
        if (smtp && smtp->getSocket() && smtp->getSocket()->error() != QAbstractSocket::UnknownSocketError)
            text += QStringLiteral(": ") + smtp->getSocket()->errorString();
        break;
    case SmtpClient::ConnectionTimeoutError:
    case SmtpClient::ResponseTimeoutError:
        text = tr("SmtpClient timeout error");
        break;
    }
    // The text is complete by now, so the client can go, and the page is idle again when the box
    // opens.
    resetSmtpSystem();
    Tools::showError(text);
}

void OnlineServices::slot_insertItem()
{
    const QString item = InputDialogs::chooseItem(this, tr("Select item"), tr("Select item"),
                                                  {QStringLiteral("run_info"), QStringLiteral("project_info")});
    if (item.isEmpty())
        return;
    // Cancelling either dialog gives an empty string and leaves the template as it was. Otherwise
    // the tag goes in at the cursor, replacing a selection.
    const QString tag = ReportTags::askNumberedInfoTag(this, item);
    if (!tag.isEmpty())
        textEdit_mail_template->insertPlainText(tag);
}
