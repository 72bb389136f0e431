// A large run file mailed through our SMTP client to aiosmtpd on loopback:
// the time from connecting to the server's acceptance and the growth of the
// process's peak resident memory while sending (the message goes through a
// temporary file and leaves it as the socket drains, so the growth should
// stay far below the file's size). compare_mail.py starts the server, makes
// the file and sends the same message with Python's smtplib in the same run.
// Usage: bench_mail <port> <file>
#include "EmailAddress.h"
#include "MimeAttachment.h"
#include "MimeHtml.h"
#include "MimeMessage.h"
#include "ProcessMemory.h"
#include "SmtpClient.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::printf("usage: bench_mail <port> <file>\n");
        return 1;
    }
    const int port = QByteArray(argv[1]).toInt();
    QFile file(QString::fromLocal8Bit(argv[2]));
    const qint64 size = file.size();

    MimeMessage message;
    message.setSender(EmailAddress(QStringLiteral("bench@example.org")));
    message.addTo(EmailAddress(QStringLiteral("you@example.org")));
    message.setSubject(QStringLiteral("Run file"));
    message.addPart(new MimeHtml(QStringLiteral("<p>The run file.</p>\n")));
    message.addPart(new MimeAttachment(&file));

    ProcessMemory::resetPeak();
    const long baseKiB = ProcessMemory::statusKiB("VmRSS");
    QElapsedTimer clock;
    clock.start();
    SmtpClient client(QStringLiteral("127.0.0.1"), port, SmtpClient::TcpConnection);
    client.connectToHost();
    if (!client.waitForReadyConnected(60000)) {
        std::printf("no connection: %s\n", qPrintable(client.getResponseText()));
        return 1;
    }
    client.sendMail(message);
    if (!client.waitForMailSent(0)) {
        std::printf("not sent: %d %s\n", client.getResponseCode(), qPrintable(client.getResponseText()));
        return 1;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const long growthKiB = ProcessMemory::statusKiB("VmHWM") - baseKiB;
    std::printf("ours: %.0f MiB file sent in %.2f s (%.1f MiB/s), peak memory growth %.1f MiB\n", size / 1048576.0,
                seconds, size / 1048576.0 / seconds, growthKiB / 1024.0);
    std::printf("ours seconds %.6f growth_kib %ld\n", seconds, growthKiB);
    client.quit();
    return 0;
}
