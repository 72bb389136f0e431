#pragma once

#include "StoredChoice.h"

// How a PWM output of the board is driven ("pwm_%1_mode" dyno setting, stored
// in the settings and every run file as its number, and sent to the board as
// it is): a modulated signal, or one of the four signals of a stepper motor.
enum class PwmMode : int {
    dutyCycle = 0,
    frequency = 1,
    stepperDirection = 2,
    stepperPulse = 3,
    stepperClockwise = 4,
    stepperCounterClockwise = 5,
};

template <>
struct StoredChoices<PwmMode> {
    static constexpr PwmMode all[] = {PwmMode::dutyCycle,    PwmMode::frequency,        PwmMode::stepperDirection,
                                      PwmMode::stepperPulse, PwmMode::stepperClockwise, PwmMode::stepperCounterClockwise};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every mode.
constexpr PwmMode pwmModeFromStored(int stored)
{
    return choiceFromStored<PwmMode>(stored);
}

// The output belongs to a stepper motor: it takes its position from the
// motor, not from a source of its own.
constexpr bool pwmDrivesStepper(PwmMode mode)
{
    switch (mode) {
    case PwmMode::stepperDirection:
    case PwmMode::stepperPulse:
    case PwmMode::stepperClockwise:
    case PwmMode::stepperCounterClockwise:
        return true;
    case PwmMode::dutyCycle:
    case PwmMode::frequency:
        return false;
    }
    return false;
}
