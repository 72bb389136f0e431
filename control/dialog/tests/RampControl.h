#pragma once

// How the ramp test keeps the vehicle on its ramp: speed control on the
// ramp's speed at each moment, or acceleration control on the ramp's rate.
// The dialog's combo box lists them in this order and the settings store its
// index. Numbers never change meaning.
enum class RampControl : int {
    speed = 0,
    acceleration = 1
};

// The one conversion to and from the stored number (the combo box index). A
// number outside the known ones keeps its value, so it compares unequal to
// every kind.
constexpr RampControl rampControlFromStored(int stored)
{
    return static_cast<RampControl>(stored);
}

constexpr int storedNumber(RampControl control)
{
    return static_cast<int>(control);
}
