/*
 * The join text is kept back until the next value() call decides its fate, so the caller must pass
 * values and texts strictly in template order.
 */
#include "PeakAtSpeed.h"

bool PeakAtSpeed::isJoin(const QString& text)
{
    QString bare = text;
    bare.replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
    return bare.trimmed() == QLatin1String("@");
}

bool PeakAtSpeed::takeJoin(const QString& text)
{
    if (!afterValue || !isJoin(text)) {
        afterValue = false;
        dropNext = false;
        return false;
    }
    afterValue = false;
    // An empty value is an unknown one: "", then "@", then "3000" writes nothing.
    if (afterUnknown)
        dropNext = true;
    else
        held = text;
    return true;
}

QString PeakAtSpeed::value(const QString& text)
{
    QString written;
    if (dropNext) {
        dropNext = false;
        afterUnknown = true;
    } else {
        if (!text.isEmpty())
            written = release() + text;
        held.clear();
        afterUnknown = text.isEmpty();
    }
    afterValue = true;
    return written;
}

QString PeakAtSpeed::release()
{
    QString text;
    text.swap(held);
    dropNext = false;
    afterValue = false;
    return text;
}
