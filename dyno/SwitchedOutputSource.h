#pragma once

#include "StoredChoice.h"

// What drives a low-side or high-side output of the board ("lsOutput_%1_source",
// "hsOutput_%1_source" dyno settings, stored in the settings and every run
// file as their number, and sent to the board as it is).
enum class SwitchedOutputSource : int {
    none = 0,
    pwmModule = 1,   // the PWM module of the same output
    argument = 2,    // the setting's "…_argument"
};

template <>
struct StoredChoices<SwitchedOutputSource> {
    static constexpr SwitchedOutputSource all[] = {SwitchedOutputSource::none, SwitchedOutputSource::pwmModule,
                                                   SwitchedOutputSource::argument};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr SwitchedOutputSource switchedOutputSourceFromStored(int stored)
{
    return choiceFromStored<SwitchedOutputSource>(stored);
}
