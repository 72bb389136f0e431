#pragma once

#include "lib/StepOutcome.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QAbstractItemModel;
class QModelIndex;
class QTableView;
class QWidget;

// What the result table and the X-Y table write the same way: user text made
// safe for HTML and CSV, a cell's colours for the report, the selected block
// for the clipboard and the CSV file with its progress dialog.
class AMdiTableOutput
{
    Q_DECLARE_TR_FUNCTIONS(AMdiTableOutput)

public:
    // Run names and channel names are user text: kept literal in the report.
    static QString escapeHtml(QString text);
    // Always quoted, quotes inside doubled.
    static QString csvField(const QString& text);
    // A header text as one CSV field, its lines joined by single spaces.
    static QString csvHeaderField(const QAbstractItemModel* model, int section, Qt::Orientation orientation);
    // The background and text colour names of a cell, as its roles give them.
    static std::pair<QString, QString> cellColors(const QAbstractItemModel* model, const QModelIndex& cell);
    // The rectangle around the selected cells, hidden columns left out, as
    // tab-separated lines on the clipboard. A row without shown columns is an
    // empty line (its line break is kept).
    static void copySelection(const QAbstractItemModel* model, const QTableView* view);
    // Writes the lines given before the table (each one quoted cell), then the header and the rows
    // from `fields`, under a progress dialog whose Abort cancels it. Not
    // done when the file cannot be created or written whole or the export
    // was cancelled (nothing is left then, an earlier file of that name
    // stays): the outcome says why, naming the file, for the caller to tell.
    static StepOutcome writeCsv(const QString& fileName, QWidget* parent, const QStringList& preamble,
                         const QStringList& header, int rows, const std::function<QStringList(int row)>& fields);
};
