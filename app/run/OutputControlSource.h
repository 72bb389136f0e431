#pragma once

#include "StoredChoice.h"

// What switches a relay or low-side output button ("outputSetup-…-controlSource",
// the index of its setup dialog's selector, stored in the settings).
enum class OutputControlSource : int {
    manual = 0,            // the operator's button
    function = 1,          // the button's function argument
    manualOrFunction = 2,
    manualAndFunction = 3,
};

template <>
struct StoredChoices<OutputControlSource> {
    static constexpr OutputControlSource all[] = {OutputControlSource::manual, OutputControlSource::function,
                                                  OutputControlSource::manualOrFunction,
                                                  OutputControlSource::manualAndFunction};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every source.
constexpr OutputControlSource outputControlSourceFromStored(int stored)
{
    return choiceFromStored<OutputControlSource>(stored);
}

// The operator's part (bistable, double-click, off argument, auto-off) counts.
constexpr bool outputUsesManual(OutputControlSource source)
{
    return source == OutputControlSource::manual || source == OutputControlSource::manualOrFunction
           || source == OutputControlSource::manualAndFunction;
}

// The function argument counts.
constexpr bool outputUsesFunction(OutputControlSource source)
{
    return source == OutputControlSource::function || source == OutputControlSource::manualOrFunction
           || source == OutputControlSource::manualAndFunction;
}

// Whether the output is on, from the operator's state and the function's; a
// source no choice names keeps the output off.
constexpr bool outputIsOn(OutputControlSource source, bool manual, bool function)
{
    switch (source) {
    case OutputControlSource::manual: return manual;
    case OutputControlSource::function: return function;
    case OutputControlSource::manualOrFunction: return manual || function;
    case OutputControlSource::manualAndFunction: return manual && function;
    }
    return false;
}
