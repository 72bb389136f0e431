#include "UniqueNames.h"

UniqueNames::UniqueNames(const QList<QString>& taken)
    : names(taken.begin(), taken.end())
{
}

void UniqueNames::split(const QString& name, QString* stem, qint64* counter)
{
    const qsizetype blank = name.lastIndexOf(QLatin1Char(' '));
    const QString tail = blank < 0 ? name : name.mid(blank + 1);
    bool ok = false;
    const int number = tail.toInt(&ok, 10);
    *stem = name;
    // 64 bits so that a name ending in the largest int still gets a next number.
    *counter = 1;
    if (ok) {
        *stem = blank < 0 ? name : name.left(blank);
        *counter = number;
    }
}

QString UniqueNames::numbered(const QString& stem, qint64 counter)
{
    return stem + QLatin1Char(' ') + QString::number(counter);
}

QString UniqueNames::take(const QString& name)
{
    if (!names.contains(name)) {
        names.insert(name);
        return name;
    }
    QString stem;
    qint64 first = 1;
    split(name, &stem, &first);
    const QPair<QString, qint64> key(stem, first);
    // Names are never given back: every number below the one remembered is
    // still taken.
    qint64 counter = next.value(key, first);
    QString candidate = numbered(stem, counter);
    while (names.contains(candidate))
        candidate = numbered(stem, ++counter);
    next.insert(key, counter + 1);
    names.insert(candidate);
    return candidate;
}
