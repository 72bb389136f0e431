#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

// Names made unique one after another against a set of taken names that only
// grows (a file of channels, an import of thousands of signals). Each name is
// the one `Tools::generateUniqueName` gives: the name itself when it is free,
// else its stem (the name without a trailing space and number) with the first
// free number from the name's own number on (1 without one). The numbering of
// a stem goes on where it last stopped instead of counting up from its start
// again, so n alike names take n steps, not n squared.
class UniqueNames
{
public:
    UniqueNames() = default;
    explicit UniqueNames(const QList<QString>& taken);

    // The unique name for `name`, taken from now on.
    QString take(const QString& name);
    bool contains(const QString& name) const { return names.contains(name); }

    // The stem and the first number to try for a name that is taken.
    static void split(const QString& name, QString* stem, qint64* counter);
    static QString numbered(const QString& stem, qint64 counter);

private:
    QSet<QString> names;
    // Per stem and first number: the next number not yet known to be taken.
    QHash<QPair<QString, qint64>, qint64> next;
};
