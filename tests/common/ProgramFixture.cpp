#include "ProgramFixture.h"

#include "lib/AllocatorTuning.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#include <csignal>

QString ProgramFixture::logText(const QString& home)
{
    const QDir folder(home + QStringLiteral("/.zembo/log"));
    static const QRegularExpression dayLog(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}\\.txt$"));
    QString text;
    for (const QString& name : folder.entryList(QDir::Files, QDir::Name)) {
        if (!dayLog.match(name).hasMatch())
            continue;
        QFile log(folder.filePath(name));
        if (log.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(log.readAll());
    }
    return text;
}

void ProgramFixture::writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
}

QProcessEnvironment ProgramFixture::settledBoard(const QString& home, const QString& instanceName)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    const QString ini = home + QStringLiteral("/.zembo/settings.ini");
    if (!QFile::exists(ini))
        writeFile(ini, "[General]\npasswdChanged=1\n");
    const QString systemRoot = home + QStringLiteral("/system");
    writeFile(systemRoot + QStringLiteral("/etc/modprobe.d/usbserial.conf"), "blacklist ftdi_sio\n");
    writeFile(systemRoot + QStringLiteral("/sys/devices/system/cpu/isolated"), "3\n");
    env.insert(QStringLiteral("ZEMBO_SYSTEM_ROOT"), systemRoot);
    env.insert(QStringLiteral("ZEMBO_INSTANCE_KEY"),
               QStringLiteral("zembo-%1-%2").arg(instanceName).arg(QCoreApplication::applicationPid()));
    env.remove(QStringLiteral("ZEMBO_SIM_CONTROLLER"));
    // Given the allocator tunables it would restart itself with, the program
    // starts once instead of twice (tst_zembo_binary checks that restart on
    // an environment without them).
    if (!env.contains(QStringLiteral("GLIBC_TUNABLES")))
        env.insert(QStringLiteral("GLIBC_TUNABLES"), QString::fromLatin1(AllocatorTuning::tunables()));
    return env;
}

bool ProgramFixture::signalProgram(const QProcess& program, int signal)
{
    // Once the program has ended QProcess names no process (0), and kill()
    // given 0 signals the caller's whole process group: under CTest that is
    // CTest itself and every test running beside this one.
    const qint64 pid = program.processId();
    return pid > 0 && ::kill(pid_t(pid), signal) == 0;
}
