#pragma once

#include "StoredChoice.h"

#include <limits>

// The input mode of a high-precision analog input ("hpAin_%1_mode" dyno
// setting of each input, stored in the settings and every run file as its
// number): a voltage range of the converter, or a K-type thermocouple.
enum class HpAinMode : int {
    range5V = 0,
    range4V = 1,
    range2V = 2,
    range1V = 3,
    range500mV = 4,
    range250mV = 5,
    kTypeThermocouple = 6,
};

template <>
struct StoredChoices<HpAinMode> {
    static constexpr HpAinMode all[] = {HpAinMode::range5V,    HpAinMode::range4V,    HpAinMode::range2V,
                                        HpAinMode::range1V,    HpAinMode::range500mV, HpAinMode::range250mV,
                                        HpAinMode::kTypeThermocouple};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every mode.
constexpr HpAinMode hpAinModeFromStored(int stored)
{
    return choiceFromStored<HpAinMode>(stored);
}

// What one count of the converter is worth in a mode: volts in a voltage
// range, degrees (Celsius steps) for the thermocouple; NaN for a mode no
// choice names. The run thread, the recalculation and the I/O page convert
// with it.
constexpr double hpAinCountScale(HpAinMode mode)
{
    switch (mode) {
    case HpAinMode::range5V: return 0.0001875;
    case HpAinMode::range4V: return 0.000125;
    case HpAinMode::range2V: return 0.0000625;
    case HpAinMode::range1V: return 0.00003125;
    case HpAinMode::range500mV: return 0.000015625;
    case HpAinMode::range250mV: return 0.0000078125;
    case HpAinMode::kTypeThermocouple: return 0.0625;
    }
    return std::numeric_limits<double>::quiet_NaN();
}
