#pragma once

#include <QDomElement>
#include <QLocale>
#include <QString>

// How the field-bus lists read and write their numbers in XML attributes:
// a missing or unreadable number is the fallback (0 unless said), and reals
// are written with the fewest digits that read back to the same value.
class XmlAttributes
{
public:
    XmlAttributes() = delete;

    static int intOf(const QDomElement* element, const QString& name, int fallback = 0)
    {
        bool ok = false;
        const int value = element->attribute(name).toInt(&ok);
        return ok ? value : fallback;
    }

    static double doubleOf(const QDomElement* element, const QString& name)
    {
        bool ok = false;
        const double value = element->attribute(name).toDouble(&ok);
        return ok ? value : 0.0;
    }

    static QString numberText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }
};
