#pragma once

#include <QList>
#include <QPointF>
#include <QString>

// The text form of a characteristic (CSV files, the clipboard, the XML
// attribute "vector"): one "x,y" line per point, SI values.
class PointVectorText
{
public:
    PointVectorText() = delete;

    // Every value with 17 significant digits, so that reading the text back
    // gives the same doubles.
    static QString toText(const QList<QPointF>& points);
    // Pairs of a number, any one separating character and a number, blanks and
    // line ends between items skipped; stops at the first pair that cannot be
    // read whole and returns the pairs before it. Also reads the six-digit text
    // earlier versions wrote.
    static QList<QPointF> fromText(const QString& text);

    // A table the operator loads (a CSV file, the clipboard), read whole: one
    // point a line, x then y, separated by a semicolon, a tab, a comma or
    // blanks, the same separator on every line (the first point's line
    // decides; "1,5 2,5" is blank-separated). Where the separator is not a
    // comma a decimal comma is read as a decimal point. Blank lines and a
    // UTF-8 byte-order mark are skipped. The points come out with rising X:
    // a table whose X falls line by line is turned round. A line that is not
    // two finite numbers, or whose X breaks the order, stops the reading:
    // `points` is then empty, `line` is its number (from 1) and `problem`
    // says why.
    struct Table {
        QList<QPointF> points;
        int line = 0;
        QString problem;
        bool isRead() const { return problem.isNull(); }
    };
    static Table readTable(const QString& text);
};
