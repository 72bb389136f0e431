#pragma once

// How a frequency input of the controller measures ("freqInput_%1_mode" dyno
// setting of each input, stored in the settings and every run file as its
// number): the time between edges (pulse capture, low frequencies) or the
// edges counted in a fixed window (pulse count, high frequencies).
// Numbers never change meaning.
enum class FreqInputMode : int {
    pulseCapture = 0,
    pulseCount = 1
};

// The one conversion to and from the stored number. A number outside the
// known ones keeps its value, so it compares unequal to every mode.
constexpr FreqInputMode freqInputModeFromStored(int stored)
{
    return static_cast<FreqInputMode>(stored);
}

constexpr int storedNumber(FreqInputMode mode)
{
    return static_cast<int>(mode);
}
