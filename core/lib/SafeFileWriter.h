#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Replaces a file whole, or not at all: written through QSaveFile (a
// temporary file renamed over the old one), with every write and the flush
// checked before the rename. QSaveFile's commit flushes by itself but does
// not notice when that flush fails, so on a full disk it puts an empty or
// partial file in place of a good one and reports success.
class SafeFileWriter
{
public:
    // Writes `bytes` as the new content of `path`. False, with the system's
    // reason in `error`, when anything failed: the old file is then unchanged
    // and the temporary file gone.
    static bool write(const QString& path, const QByteArray& bytes, QString* error = nullptr);
    // For a caller that opened `file` and wrote into it: checks what was
    // written (`expected` bytes in all, -1 when not counted), flushes, checks
    // and commits; on any failure cancels, so the old file stays.
    static bool commit(QSaveFile& file, qint64 expected = -1, QString* error = nullptr);
};
