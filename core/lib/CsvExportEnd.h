#pragma once

#include "StepOutcome.h"

#include <QCoreApplication>
#include <QString>

class QSaveFile;
class QTextStream;

// The end of a CSV export written through a QSaveFile: an aborted export
// leaves the file that was there, a failed write is told with the system's
// reason and leaves it too, and only a whole file replaces it.
class CsvExportEnd
{
    Q_DECLARE_TR_FUNCTIONS(CsvExportEnd)

public:
    // `out` writes into `file`, which is to become `fileName`. Done when the
    // whole file is in place; otherwise why not, for the caller to tell
    // after the export (nothing is shown here).
    static StepOutcome finish(QSaveFile& file, QTextStream& out, bool cancelled, const QString& fileName);
};
