#include "CsvExportEnd.h"

#include "SafeFileWriter.h"

#include <QDebug>
#include <QSaveFile>
#include <QTextStream>

StepOutcome CsvExportEnd::finish(QSaveFile& file, QTextStream& out, bool cancelled, const QString& fileName)
{
    if (cancelled) {
        // Part of the rows is no export: the file written before stays.
        file.cancelWriting();
        qDebug() << "CSV export cancelled:" << fileName;
        return StepOutcome::cancelledBy(
            tr("CSV export cancelled. Nothing was written to %1; a file there before is unchanged.").arg(fileName));
    }
    out.flush();
    // A write that failed leaves the stream's status set; the system's
    // reason is asked for before the uncommitted copy is removed.
    QString reason;
    if (out.status() != QTextStream::Ok || file.error() != QFileDevice::NoError)
        reason = SafeFileWriter::failureReason(file);
    else if (!SafeFileWriter::commit(file, -1, &reason) && reason.isEmpty())
        reason = tr("Write error");
    if (!reason.isNull()) {
        qWarning() << "CSV export failed:" << fileName << reason;
        return StepOutcome::failure(tr("CSV export failed, no file was written:") + QStringLiteral("\n") + fileName
                                    + QStringLiteral("\n") + reason);
    }
    return StepOutcome::ok();
}
