#pragma once

// Where a roller's speed comes from ("roller_%1_speedSource" dyno setting of
// each roller, stored in the settings and every run file as its number).
enum class RollerSpeedSource : int {
    frequencyInput = 0,   // the roller's own frequency input
    engineSpeedInput = 1, // the controller's engine-speed frequency input
    vehicleParameter = 2  // the vehicle parameter "VP_engineSpeed"
};

// The one conversion to and from the stored number. A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr RollerSpeedSource rollerSpeedSourceFromStored(int stored)
{
    return static_cast<RollerSpeedSource>(stored);
}

constexpr int storedNumber(RollerSpeedSource source)
{
    return static_cast<int>(source);
}
