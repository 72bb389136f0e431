#include "SimulatedObdSerialPort.h"

#include <QFile>
#include <QFileInfo>

#include <atomic>

namespace {
std::atomic<SimulatedObdSerialPort*> programPort {nullptr};
}

SimulatedObdSerialPort::SimulatedObdSerialPort(const QString& linkPath)
    : link(linkPath)
{
}

SimulatedObdSerialPort::~SimulatedObdSerialPort()
{
    if (programPort.load() == this)
        programPort = nullptr;
    const QString slave = pty.slaveName();
    pty.stop();
    // A link another start has pointed elsewhere meanwhile is not ours.
    if (linked && QFileInfo(link).isSymLink() && QFileInfo(link).symLinkTarget() == slave)
        QFile::remove(link);
}

bool SimulatedObdSerialPort::start(QString* error)
{
    const QFileInfo existing(link);
    if (existing.exists() && !existing.isSymLink()) {
        if (error)
            *error = QStringLiteral("%1 exists and is not a link").arg(link);
        return false;
    }
    if (!pty.start(error))
        return false;
    // A link left by an earlier start (dangling now) or one that still leads
    // to its pty: either way it is replaced.
    if (existing.isSymLink())
        QFile::remove(link);
    if (!QFile::link(pty.slaveName(), link)) {
        if (error)
            *error = QStringLiteral("can't link %1 to %2").arg(link, pty.slaveName());
        pty.stop();
        return false;
    }
    linked = true;
    return true;
}

SimulatedObdSerialPort* SimulatedObdSerialPort::program()
{
    return programPort.load();
}

void SimulatedObdSerialPort::setProgram(SimulatedObdSerialPort* port)
{
    programPort = port;
}
