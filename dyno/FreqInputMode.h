#pragma once

#include "StoredChoice.h"

// How a frequency input of the controller measures ("freqInput_%1_mode" dyno
// setting of each input, stored in the settings and every run file as its
// number): the time between edges (pulse capture, low frequencies) or the
// edges counted in a fixed window (pulse count, high frequencies).
// Numbers never change meaning.
enum class FreqInputMode : int {
    pulseCapture = 0,
    pulseCount = 1
};

template <>
struct StoredChoices<FreqInputMode> {
    static constexpr FreqInputMode all[] = {FreqInputMode::pulseCapture, FreqInputMode::pulseCount};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every mode.
constexpr FreqInputMode freqInputModeFromStored(int stored)
{
    return choiceFromStored<FreqInputMode>(stored);
}
