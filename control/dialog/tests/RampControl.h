#pragma once

#include "StoredChoice.h"

// How the ramp test keeps the vehicle on its ramp: speed control on the
// ramp's speed at each moment, or acceleration control on the ramp's rate.
// The dialog's combo box lists them in this order and the settings store its
// index. Numbers never change meaning.
enum class RampControl : int {
    speed = 0,
    acceleration = 1
};

template <>
struct StoredChoices<RampControl> {
    static constexpr RampControl all[] = {RampControl::speed, RampControl::acceleration};
};

// From the stored number (the combo box index; `storedNumber` goes back). A
// number outside the known ones keeps its value, so it compares unequal to
// every kind.
constexpr RampControl rampControlFromStored(int stored)
{
    return choiceFromStored<RampControl>(stored);
}
