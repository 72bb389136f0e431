#include "SafeFileWriter.h"

#include <QSaveFile>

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
    bool ok = file.isOpen() && file.error() == QFileDevice::NoError;
    // flush() hands the buffered rest to the system; only then is a full
    // disk seen, and commit() itself would not report it.
    if (ok)
        ok = file.flush() && file.error() == QFileDevice::NoError;
    if (ok && expected >= 0)
        ok = file.size() == expected;
    if (!ok) {
        if (error)
            *error = file.error() != QFileDevice::NoError ? file.errorString() : QStringLiteral("incomplete write");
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
