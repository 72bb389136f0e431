#pragma once

#include "StoredChoice.h"

// What a torque controller's set-point is reduced by ("torquePID_%1_spSubtrahend"
// dyno setting, stored in the settings and every run file as its number, and
// sent to the board as it is).
enum class TorqueSubtrahendSource : int {
    none = 0,
    constant = 1,  // the "torquePID_%1_spSubtrahendConstant" of the setting
    loadCell1 = 2,
    loadCell2 = 3,
    loadCell3 = 4,
    loadCell4 = 5,
};

template <>
struct StoredChoices<TorqueSubtrahendSource> {
    static constexpr TorqueSubtrahendSource all[] = {
        TorqueSubtrahendSource::none,      TorqueSubtrahendSource::constant,  TorqueSubtrahendSource::loadCell1,
        TorqueSubtrahendSource::loadCell2, TorqueSubtrahendSource::loadCell3, TorqueSubtrahendSource::loadCell4,
    };
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr TorqueSubtrahendSource torqueSubtrahendSourceFromStored(int stored)
{
    return choiceFromStored<TorqueSubtrahendSource>(stored);
}
