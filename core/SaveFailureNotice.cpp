#include "SaveFailureNotice.h"

#include "lib/Tools.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <utility>

namespace {

std::atomic<SaveFailureNotice::Phase> g_phase{SaveFailureNotice::Phase::Running};

// GUI thread only.
std::function<void(const QString&)>& teller()
{
    static std::function<void(const QString&)> t;
    return t;
}

struct Collected {
    QMutex mutex;
    QStringList atStart;
    QStringList atEnd;
    QString file;
};

Collected& collected()
{
    static Collected c;
    return c;
}

// Writes `text` into the file's room in place, followed by zero bytes up to
// the reserved size: in place, the file needs no new blocks, so this works on
// a full disk when the room was reserved while there was space.
bool writeInPlace(const QString& path, const QByteArray& text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::Unbuffered))
        return false;
    QByteArray bytes = text.left(SaveFailureNotice::reservedBytes - 1);
    bytes.append(QByteArray(SaveFailureNotice::reservedBytes - bytes.size(), '\0'));
    const bool written = file.write(bytes) == bytes.size();
    return written && file.flush();
}

} // namespace

void SaveFailureNotice::setPhase(Phase phase)
{
    g_phase.store(phase);
}

void SaveFailureNotice::setTeller(std::function<void(const QString&)> t)
{
    teller() = std::move(t);
}

SaveFailureNotice::Phase SaveFailureNotice::phase()
{
    return g_phase.load();
}

void SaveFailureNotice::report(const QString& message)
{
    qDebug().noquote() << "Not saved:" << message;
    const Phase now = g_phase.load();
    if (now == Phase::Running) {
        // A box needs the widgets' application and its thread.
        QCoreApplication* application = QCoreApplication::instance();
        if (qobject_cast<QApplication*>(application) && QThread::currentThread() == application->thread()) {
            if (teller())
                teller()(message);
            else
                Tools::showError(message);
        }
        return;
    }
    Collected& c = collected();
    QMutexLocker lock(&c.mutex);
    if (now == Phase::Starting) {
        if (!c.atStart.contains(message))
            c.atStart.append(message);
        return;
    }
    if (c.atEnd.contains(message))
        return;
    c.atEnd.append(message);
    if (c.file.isEmpty() || !writeInPlace(c.file, c.atEnd.join(QLatin1Char('\n')).toUtf8()))
        qDebug().noquote() << "The notice for the next start cannot be kept either";
}

QString SaveFailureNotice::takeFromLastRun(const QString& folder)
{
    const QString path = QDir(folder).filePath(QStringLiteral("notSaved.txt"));
    QString told;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        QByteArray bytes = file.read(reservedBytes);
        file.close();
        const qsizetype end = bytes.indexOf('\0');
        if (end >= 0)
            bytes.truncate(end);
        const QString text = QString::fromUtf8(bytes).trimmed();
        if (!text.isEmpty())
            told = tr("When the program ended last time, this could not be saved:\n%1").arg(text);
    }
    // Real zero bytes, not a file extended with a hole: the room must be
    // there when the disk is full.
    if (!writeInPlace(path, QByteArray()))
        qDebug().noquote() << "No room for the notice of what cannot be saved at the end:" << path;
    Collected& c = collected();
    QMutexLocker lock(&c.mutex);
    c.file = path;
    c.atEnd.clear();
    return told;
}

QString SaveFailureNotice::takeFromStart()
{
    Collected& c = collected();
    QMutexLocker lock(&c.mutex);
    const QStringList messages = std::exchange(c.atStart, QStringList());
    return messages.join(QStringLiteral("\n\n"));
}
