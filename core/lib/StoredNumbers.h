#pragma once

#include <QList>
#include <QVariant>

// The numbers of a stored list setting (a loss model's coefficients), as a
// run file or the settings hand them back: a list of doubles as it is, any
// other list entry by entry.
class StoredNumbers
{
public:
    StoredNumbers() = delete;

    static QList<double> doublesOf(const QVariant& value);
};
