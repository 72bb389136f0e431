#include "AMdiTableOutput.h"

#include "lib/CsvExportEnd.h"
#include "lib/CsvText.h"
#include "lib/Tools.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QBrush>
#include <QClipboard>
#include <QDebug>
#include <QItemSelectionModel>
#include <QProgressDialog>
#include <QSaveFile>
#include <QTableView>
#include <QTextStream>

#include <climits>

QString AMdiTableOutput::escapeHtml(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

QString AMdiTableOutput::csvField(const QString& text)
{
    return CsvText::field(text);
}

QString AMdiTableOutput::csvHeaderField(const QAbstractItemModel* model, int section, Qt::Orientation orientation)
{
    // A header on screen stacks the run's name over the channel's; a single
    // run has no name line, and its empty line must not become a title that
    // begins with a space.
    QStringList lines = model->headerData(section, orientation).toString().split(QLatin1Char('\n'));
    for (QString& line : lines)
        line = line.trimmed();
    lines.removeAll(QString());
    return csvField(lines.join(QLatin1Char(' ')));
}

std::pair<QString, QString> AMdiTableOutput::cellColors(const QAbstractItemModel* model, const QModelIndex& cell)
{
    return {model->data(cell, Qt::BackgroundRole).value<QBrush>().color().name(),
            model->data(cell, Qt::ForegroundRole).value<QBrush>().color().name()};
}

void AMdiTableOutput::copySelection(const QAbstractItemModel* model, const QTableView* view)
{
    const QModelIndexList indexes = view && view->selectionModel() ? view->selectionModel()->selectedIndexes()
                                                                   : QModelIndexList();
    if (indexes.isEmpty())
        return;
    int top = INT_MAX, bottom = INT_MIN, left = INT_MAX, right = INT_MIN;
    for (const QModelIndex& index : indexes) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
        left = std::min(left, index.column());
        right = std::max(right, index.column());
    }
    QList<int> columns;
    for (int c = left; c <= right; ++c) {
        if (!view->isColumnHidden(c))
            columns.append(c);
    }
    QString text;
    for (int row = top; row <= bottom; ++row) {
        QStringList cells;
        for (int c : columns)
            cells.append(model->data(model->index(row, c)).toString());
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    QApplication::clipboard()->setText(text);
}

StepOutcome AMdiTableOutput::writeCsv(const QString& fileName, QWidget* parent, const QStringList& preamble,
                               const QStringList& header, int rows, const std::function<QStringList(int)>& fields)
{
    // Written beside the target and renamed over it at the end: a full disk
    // leaves neither a truncated table nor the loss of an earlier one.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning() << "Table CSV: cannot create" << fileName << file.errorString();
        return StepOutcome::failure(tr("Can't open file for writing: %1\n%2").arg(fileName, file.errorString()));
    }
    // Lines end in CR LF, as in the CSV of a run: one reader takes both.
    QTextStream out(&file);
    for (const QString& line : preamble)
        out << csvField(line) << "\r\n";
    out << header.join(QLatin1Char(',')) << "\r\n";
    QProgressDialog progress(tr("Writing data..."),
                             tr("Abort"), 0, rows, parent);
    progress.setWindowModality(Qt::WindowModal);
    bool cancelled = false;
    for (int row = 0; row < rows; ++row) {
        if (row % 1000 == 0) {
            progress.setValue(row);
            cancelled = progress.wasCanceled();
            if (cancelled)
                break;
        }
        out << fields(row).join(QLatin1Char(',')) << "\r\n";
    }
    progress.setValue(rows);
    return CsvExportEnd::finish(file, out, cancelled, fileName);
}
