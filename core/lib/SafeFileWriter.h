#pragma once

#include <QByteArray>
#include <QString>

class QFileDevice;
class QSaveFile;

// Replaces a file whole, or not at all: written through QSaveFile (a
// temporary file renamed over the old one), with every write, the flush and
// the sync to disk checked before the rename. QSaveFile's commit flushes and
// syncs by itself but does not notice when either fails, so on a full disk or
// a failing card it puts an empty, partial or unsynced file in place of a
// good one and reports success.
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
    // Why a write into the still open `file` failed, in the system's words
    // ("No space left on device"). Qt leaves its own reason empty ("Unknown
    // error") when a buffer went out in part before the system refused the
    // rest, as on a disk that fills up: the system is then asked again with
    // one byte at the same place.
    static QString failureReason(QFileDevice& file);
};
