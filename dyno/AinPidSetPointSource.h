#pragma once

#include "StoredChoice.h"

// Where an analog-input controller takes its set-point ("ainPID_%1_spSource"
// dyno setting, stored in the settings and every run file as its number, and
// sent to the board as it is).
enum class AinPidSetPointSource : int {
    none = 0,
    argument = 1,  // the "ainPID_%1_spArgument" of the setting
    torqueController1 = 2,
    torqueController2 = 3,
    torqueController3 = 4,
    torqueController4 = 5,
};

template <>
struct StoredChoices<AinPidSetPointSource> {
    static constexpr AinPidSetPointSource all[] = {
        AinPidSetPointSource::none,              AinPidSetPointSource::argument,
        AinPidSetPointSource::torqueController1, AinPidSetPointSource::torqueController2,
        AinPidSetPointSource::torqueController3, AinPidSetPointSource::torqueController4,
    };
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr AinPidSetPointSource ainPidSetPointSourceFromStored(int stored)
{
    return choiceFromStored<AinPidSetPointSource>(stored);
}
