#pragma once

#include "StoredChoice.h"

// Where a roller's speed comes from ("roller_%1_speedSource" dyno setting of
// each roller, stored in the settings and every run file as its number).
enum class RollerSpeedSource : int {
    frequencyInput = 0,   // the roller's own frequency input
    engineSpeedInput = 1, // the controller's engine-speed frequency input
    vehicleParameter = 2  // the vehicle parameter "VP_engineSpeed"
};

template <>
struct StoredChoices<RollerSpeedSource> {
    static constexpr RollerSpeedSource all[] = {
        RollerSpeedSource::frequencyInput, RollerSpeedSource::engineSpeedInput, RollerSpeedSource::vehicleParameter};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr RollerSpeedSource rollerSpeedSourceFromStored(int stored)
{
    return choiceFromStored<RollerSpeedSource>(stored);
}
