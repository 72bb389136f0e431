#pragma once

#include <QString>
#include <QStringList>

// Cells of the CSV files the program writes. Every cell is quoted and its
// quotes doubled, so that a comma, a quote or a line break in an operator's
// text (a description, a channel name) stays inside its cell for any reader.
class CsvText
{
public:
    static QString field(const QString& text);
    // The cells, each quoted, joined by commas (no line end).
    static QString line(const QStringList& cells);
};
