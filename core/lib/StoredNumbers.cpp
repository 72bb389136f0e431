/*
 * Reads a stored variant as doubles; in a mixed list, an entry that is no number becomes 0.
 */
#include "StoredNumbers.h"

QList<double> StoredNumbers::doublesOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QList<double>>())
        return value.value<QList<double>>();
    QList<double> numbers;
    for (const QVariant& entry : value.toList())
        numbers.append(entry.toDouble());
    return numbers;
}
