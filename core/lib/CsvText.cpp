/*
 * Turns cell texts into one quoted CSV row.
 */
#include "CsvText.h"

QString CsvText::field(const QString& text)
{
    QString quoted;
    quoted.reserve(text.size() + 2);
    quoted += QLatin1Char('"');
    for (const QChar c : text) {
        // An inner quote is written twice, so a"b becomes "a""b" with the enclosing quotes.
        if (c == QLatin1Char('"'))
            quoted += QLatin1Char('"');
        quoted += c;
    }
    quoted += QLatin1Char('"');
    return quoted;
}

QString CsvText::line(const QStringList& cells)
{
    QString text;
    // An empty list gives an empty text.
    for (int i = 0; i < cells.size(); ++i) {
        if (i > 0)
            text += QLatin1Char(',');
        text += field(cells.at(i));
    }
    return text;
}
