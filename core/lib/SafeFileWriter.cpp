#include "SafeFileWriter.h"

#include <QCoreApplication>
#include <QSaveFile>

#include <cerrno>
#include <cstring>
#include <unistd.h>

bool SafeFileWriter::write(const QString& path, const QByteArray& bytes, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // A short write is a failure too: the rest would be missing, not late.
    if (file.write(bytes) != bytes.size() && file.error() == QFileDevice::NoError) {
        if (error)
            *error = QStringLiteral("short write");
        file.cancelWriting();
        return false;
    }
    return commit(file, bytes.size(), error);
}

bool SafeFileWriter::commit(QSaveFile& file, qint64 expected, QString* error)
{
    QString reason;
    bool ok = file.isOpen() && file.error() == QFileDevice::NoError;
    // flush() hands the buffered rest to the system; only then is a full
    // disk seen, and commit() itself would not report it.
    if (ok)
        ok = file.flush() && file.error() == QFileDevice::NoError;
    if (ok && expected >= 0)
        ok = file.size() == expected;
    if (!ok) {
        reason = failureReason(file);
    } else if (::fdatasync(file.handle()) != 0 && errno != EINVAL) {
        // commit() syncs too but goes on when the disk refuses (a failing
        // SD card), putting a text that may never reach the disk in place of
        // a good one. A file that cannot be synced at all (EINVAL) has no
        // disk to fail.
        reason = QString::fromLocal8Bit(std::strerror(errno));
        ok = false;
    }
    if (!ok) {
        if (error)
            *error = reason;
        file.cancelWriting();
        file.commit(); // removes the temporary file; the old one stays
        return false;
    }
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

QString SafeFileWriter::failureReason(QFileDevice& file)
{
    const QString unknown = QCoreApplication::translate("QIODevice", "Unknown error");
    const QString said = file.error() != QFileDevice::NoError ? file.errorString() : QString();
    if (!said.isEmpty() && said != unknown)
        return said;
    const int fd = file.handle();
    if (fd >= 0) {
        const char probe = 0;
        errno = 0;
        if (::write(fd, &probe, 1) < 0 && errno != 0)
            return QString::fromLocal8Bit(std::strerror(errno));
    }
    return QStringLiteral("incomplete write");
}
