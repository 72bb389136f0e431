#pragma once

#include "StoredChoice.h"

// The index of the brake-controller panel's mode combo; stored as an integer
// (the settings' "brakeController_mode", the live channel "brakeControlMode").
enum BrakeControllerMode : int {
    BrakeControllerMode_off = 0,
    BrakeControllerMode_torque = 1,
    BrakeControllerMode_torqueJoined = 2,
    BrakeControllerMode_speed = 3,
    BrakeControllerMode_acceleration = 4,
};

template <>
struct StoredChoices<BrakeControllerMode> {
    static constexpr BrakeControllerMode all[] = {BrakeControllerMode_off, BrakeControllerMode_torque,
                                                  BrakeControllerMode_torqueJoined, BrakeControllerMode_speed,
                                                  BrakeControllerMode_acceleration};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every mode.
constexpr BrakeControllerMode brakeControllerModeFromStored(int stored)
{
    return choiceFromStored<BrakeControllerMode>(stored);
}

// The index of the panel's variable combo: the speed the absorber controls.
enum BrakeControllerChannel : int {
    BrakeControllerChannel_roadSpeed = 0,
    BrakeControllerChannel_engineSpeed = 1,
};
