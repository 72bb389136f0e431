#include "PointVectorText.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace {

// Reads a number as the C library does: optional sign, digits with one point,
// an optional exponent, or inf/nan. Returns false, leaving pos, when none starts
// at pos.
bool readNumber(const QString& text, int& pos, double& value)
{
    const int n = text.size();
    int i = pos;
    if (i < n && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-')))
        ++i;
    const int digitsStart = i;
    bool digits = false;
    while (i < n && text.at(i).isDigit()) {
        ++i;
        digits = true;
    }
    if (i < n && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < n && text.at(i).isDigit()) {
            ++i;
            digits = true;
        }
    }
    if (!digits) {
        // inf and nan, as a stream writes them.
        for (const char* word : {"inf", "nan"}) {
            if (text.mid(digitsStart, 3).compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
                i = digitsStart + 3;
                digits = true;
                break;
            }
        }
        if (!digits)
            return false;
    } else if (i < n && (text.at(i) == QLatin1Char('e') || text.at(i) == QLatin1Char('E'))) {
        int j = i + 1;
        if (j < n && (text.at(j) == QLatin1Char('+') || text.at(j) == QLatin1Char('-')))
            ++j;
        if (j < n && text.at(j).isDigit()) {
            while (j < n && text.at(j).isDigit())
                ++j;
            i = j;
        }
    }
    bool ok = false;
    value = QLocale::c().toDouble(QStringView(text).mid(pos, i - pos), &ok);
    if (!ok)
        return false;
    pos = i;
    return true;
}

void skipBlanks(const QString& text, int& pos)
{
    while (pos < text.size() && text.at(pos).isSpace())
        ++pos;
}

QString trText(const char* text)
{
    return QCoreApplication::translate("PointVectorText", text);
}

// A whole field as one finite number; a decimal comma counts as a point when
// the separator is not a comma.
bool readField(QString field, bool decimalComma, double& value)
{
    if (decimalComma)
        field.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    value = QLocale::c().toDouble(field, &ok);
    return ok && std::isfinite(value);
}

// Two numbers with decimal commas between blanks ("1,5 20,25"): the commas
// are not the separator.
bool isBlankSeparatedWithDecimalCommas(const QString& line)
{
    const QStringList fields = line.split(QRegularExpression(QStringLiteral("\\s+")));
    if (fields.size() != 2 || !line.contains(QLatin1Char(',')))
        return false;
    double value = 0.0;
    for (const QString& field : fields) {
        if (field.startsWith(QLatin1Char(',')) || field.endsWith(QLatin1Char(',')) || field.count(QLatin1Char(',')) > 1
            || !readField(field, true, value))
            return false;
    }
    return true;
}

// The separator a table's lines use, taken from its first point's line.
QChar separatorOf(const QString& line)
{
    for (const QChar candidate : {QLatin1Char(';'), QLatin1Char('\t')}) {
        if (line.contains(candidate))
            return candidate;
    }
    if (line.contains(QLatin1Char(',')) && !isBlankSeparatedWithDecimalCommas(line))
        return QLatin1Char(',');
    return QLatin1Char(' ');
}

} // namespace

PointVectorText::Table PointVectorText::readTable(const QString& text)
{
    Table table;
    QChar separator;
    QList<int> lineOfPoint;
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("\\r\\n|\\n|\\r")));
    for (int i = 0; i < lines.size(); ++i) {
        QString line = lines.at(i);
        if (i == 0 && line.startsWith(QChar(0xfeff)))
            line.remove(0, 1);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        if (separator.isNull())
            separator = separatorOf(line);
        const QStringList fields = separator == QLatin1Char(' ')
                                       ? line.split(QRegularExpression(QStringLiteral("\\s+")))
                                       : line.split(separator);
        const auto refuse = [&](const QString& problem) {
            table.points.clear();
            table.line = i + 1;
            table.problem = problem;
            return table;
        };
        if (fields.size() != 2)
            return refuse(trText("two values (x and y) expected, %1 found").arg(fields.size()));
        QPointF point;
        double value = 0.0;
        for (int f = 0; f < 2; ++f) {
            const QString field = fields.at(f).trimmed();
            if (!readField(field, separator != QLatin1Char(','), value))
                return refuse(trText("\"%1\" is not a number").arg(field));
            if (f == 0)
                point.setX(value);
            else
                point.setY(value);
        }
        table.points.append(point);
        lineOfPoint.append(i + 1);
    }
    if (table.points.isEmpty()) {
        table.problem = trText("it holds no points");
        return table;
    }
    // The reader interpolates over rising X. A table listed from its high end
    // is the same curve and is turned round; one whose X goes up and down
    // has no single reading and is refused where the order breaks.
    int direction = 0;
    for (qsizetype k = 1; k < table.points.size(); ++k) {
        const double before = table.points.at(k - 1).x();
        const double x = table.points.at(k).x();
        const int step = x > before ? 1 : (x < before ? -1 : 0);
        if (step == 0 || step == direction)
            continue;
        if (direction == 0) {
            direction = step;
            continue;
        }
        table.points.clear();
        table.line = lineOfPoint.at(k);
        table.problem = trText("the X values must rise (or all fall) from line to line, %1 follows %2")
                            .arg(QLocale::c().toString(x), QLocale::c().toString(before));
        return table;
    }
    if (direction < 0)
        std::reverse(table.points.begin(), table.points.end());
    return table;
}

QString PointVectorText::toText(const QList<QPointF>& points)
{
    QString text;
    for (const QPointF& point : points) {
        text += QString::number(point.x(), 'g', 17);
        text += QLatin1Char(',');
        text += QString::number(point.y(), 'g', 17);
        text += QLatin1Char('\n');
    }
    return text;
}

QList<QPointF> PointVectorText::fromText(const QString& text)
{
    QList<QPointF> points;
    int pos = 0;
    for (;;) {
        double x = 0;
        double y = 0;
        skipBlanks(text, pos);
        if (!readNumber(text, pos, x))
            break;
        skipBlanks(text, pos);
        if (pos >= text.size())
            break;
        ++pos; // the separator, whatever it is
        skipBlanks(text, pos);
        if (!readNumber(text, pos, y))
            break;
        points.append(QPointF(x, y));
    }
    return points;
}
