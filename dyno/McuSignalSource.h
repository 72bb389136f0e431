#pragma once

#include "StoredChoice.h"

// Where an MCU output takes its signal ("pwm_%1_source", "analogOutput_%1_source"
// and "stepper_%1_source" dyno settings, stored in the settings and every run
// file as their number, and sent to the board as it is): nothing, the
// setting's argument, or one of the board's controllers' outputs.
enum class McuSignalSource : int {
    none = 0,
    argument = 1,  // the setting's "…_argument"
    analogInController1 = 2,
    analogInController2 = 3,
    analogInController3 = 4,
    analogInController4 = 5,
    analogInController5 = 6,
    analogInController6 = 7,
    torqueController1 = 8,
    torqueController2 = 9,
    torqueController3 = 10,
    torqueController4 = 11,
    speedAccController1 = 12,  // speed / acc. controller's output, or the manual torque
    speedAccController2 = 13,
    speedAccController3 = 14,
    speedAccController4 = 15,
};

template <>
struct StoredChoices<McuSignalSource> {
    static constexpr McuSignalSource all[] = {
        McuSignalSource::none,                McuSignalSource::argument,
        McuSignalSource::analogInController1, McuSignalSource::analogInController2,
        McuSignalSource::analogInController3, McuSignalSource::analogInController4,
        McuSignalSource::analogInController5, McuSignalSource::analogInController6,
        McuSignalSource::torqueController1,   McuSignalSource::torqueController2,
        McuSignalSource::torqueController3,   McuSignalSource::torqueController4,
        McuSignalSource::speedAccController1, McuSignalSource::speedAccController2,
        McuSignalSource::speedAccController3, McuSignalSource::speedAccController4,
    };
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr McuSignalSource mcuSignalSourceFromStored(int stored)
{
    return choiceFromStored<McuSignalSource>(stored);
}
