#pragma once

#include "StoredChoice.h"

// How a trigger fires (its setup's "mode", stored as this number in the
// settings ("…-mode", the mode selector's index) and in form and desktop files).
enum class TriggerMode : int {
    single = 0, // once on a rising edge of its argument (or a key press)
    repeat = 1, // every interval while its argument is true or it is armed
};

template <>
struct StoredChoices<TriggerMode> {
    static constexpr TriggerMode all[] = {TriggerMode::single, TriggerMode::repeat};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to both modes.
constexpr TriggerMode triggerModeFromStored(int stored)
{
    return choiceFromStored<TriggerMode>(stored);
}
