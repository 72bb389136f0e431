#pragma once

#include "StoredChoice.h"

// How a run's display range is chosen automatically once it is recalculated
// (the SETTINGS tab's "comboBox_settings_defaultDisplayRangeSelectionMode",
// whose index the settings store): from the top speed back to the local
// minimum before it, forward to the one after it, or the whole run.
// Numbers never change meaning.
enum class DisplayRangeMode : int {
    topSpeedBackward = 0,
    topSpeedForward = 1,
    wholeRun = 2
};

template <>
struct StoredChoices<DisplayRangeMode> {
    static constexpr DisplayRangeMode all[] = {
        DisplayRangeMode::topSpeedBackward, DisplayRangeMode::topSpeedForward, DisplayRangeMode::wholeRun};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every mode.
constexpr DisplayRangeMode displayRangeModeFromStored(int stored)
{
    return choiceFromStored<DisplayRangeMode>(stored);
}
