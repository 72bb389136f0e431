#pragma once

#include "StoredChoice.h"

// Where the engine speed comes from ("engineSpeedSource" dyno setting, stored
// in the settings, run files and the runs table as its number).
enum class EngineSpeedSource : int {
    calculated = 0,       // from the rollers times "engineSpeedRatio" (and the slip)
    engineSpeedInput = 1, // the controller's engine-speed frequency input
    obd = 2,              // the OBD adapter's engine speed
    canChannel = 3,       // a CAN input named by "engineSpeedCANChannel"
    vehicleParameter = 4  // the vehicle parameter "VP_engineSpeed"
};

template <>
struct StoredChoices<EngineSpeedSource> {
    static constexpr EngineSpeedSource all[] = {
        EngineSpeedSource::calculated, EngineSpeedSource::engineSpeedInput, EngineSpeedSource::obd,
        EngineSpeedSource::canChannel, EngineSpeedSource::vehicleParameter};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr EngineSpeedSource engineSpeedSourceFromStored(int stored)
{
    return choiceFromStored<EngineSpeedSource>(stored);
}
