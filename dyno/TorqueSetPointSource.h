#pragma once

#include "StoredChoice.h"

// Where a torque controller takes its set-point ("torquePID_%1_spSource" dyno
// setting of each load cell, stored in the settings and every run file as its
// number, and sent to the board as it is).
enum class TorqueSetPointSource : int {
    none = 0,
    argument = 1,             // the "torquePID_%1_spArgument" of the setting
    speedAccController1 = 2,  // speed / acc. controller 1's output, or the manual torque
    speedAccController2 = 3,
    speedAccController3 = 4,
    speedAccController4 = 5,
};

template <>
struct StoredChoices<TorqueSetPointSource> {
    static constexpr TorqueSetPointSource all[] = {
        TorqueSetPointSource::none,
        TorqueSetPointSource::argument,
        TorqueSetPointSource::speedAccController1,
        TorqueSetPointSource::speedAccController2,
        TorqueSetPointSource::speedAccController3,
        TorqueSetPointSource::speedAccController4,
    };
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr TorqueSetPointSource torqueSetPointSourceFromStored(int stored)
{
    return choiceFromStored<TorqueSetPointSource>(stored);
}

// The brake-controller panel drives a torque controller that follows a speed
// or acceleration controller (or, in the torque modes, the panel's own torque
// fraction): the panel shows that load cell's torque editor, and joined torque
// control needs two such controllers. A controller with no set-point or one
// from an argument is not the panel's, nor is a number no choice names.
constexpr bool torqueControllerFollowsPanel(TorqueSetPointSource source)
{
    switch (source) {
    case TorqueSetPointSource::speedAccController1:
    case TorqueSetPointSource::speedAccController2:
    case TorqueSetPointSource::speedAccController3:
    case TorqueSetPointSource::speedAccController4:
        return true;
    case TorqueSetPointSource::none:
    case TorqueSetPointSource::argument:
        break;
    }
    return false;
}
