/*
 * Turns an infinite reading into NaN and returns finite values and NaN unchanged.
 */
#include "NonFiniteReadings.h"

#include "AbstractChannel.h"
#include "ChannelSetup.h"

#include <QDebug>

#include <cmath>
#include <limits>

double NonFiniteReadings::screen(double value, const AbstractChannel* input)
{
    if (!std::isinf(value))
        return value;
    // fetch_add returns the count before this reading, so of several threads arriving together
    // just one sees 0 and logs.
    if (counted.fetch_add(1, std::memory_order_relaxed) == 0) {
        qWarning().noquote() << QStringLiteral("Input %1: a reading of %2 was no number and was left out; "
                                               "check its scaling (multiplier, divider, equation)")
                                    .arg(input && input->setup ? input->setup->key : QStringLiteral("?"))
                                    .arg(value);
    }
    return std::numeric_limits<double>::quiet_NaN();
}
