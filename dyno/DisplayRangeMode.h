#pragma once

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

// The one conversion to and from the stored number. A number outside the
// known ones keeps its value, so it compares unequal to every mode.
constexpr DisplayRangeMode displayRangeModeFromStored(int stored)
{
    return static_cast<DisplayRangeMode>(stored);
}

constexpr int storedNumber(DisplayRangeMode mode)
{
    return static_cast<int>(mode);
}
