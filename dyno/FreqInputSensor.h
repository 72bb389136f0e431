#pragma once

#include "StoredChoice.h"

// What a frequency input of the board measures ("freqInput_%1_sensor" dyno
// setting, stored in the settings and every run file as its number): a shaft's
// speed (pulses per rotation) or a general-purpose sensor (a characteristic
// from frequency to its quantity).
enum class FreqInputSensor : int {
    shaftSpeed = 0,
    generalPurpose = 1,
};

template <>
struct StoredChoices<FreqInputSensor> {
    static constexpr FreqInputSensor all[] = {FreqInputSensor::shaftSpeed, FreqInputSensor::generalPurpose};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every sensor.
constexpr FreqInputSensor freqInputSensorFromStored(int stored)
{
    return choiceFromStored<FreqInputSensor>(stored);
}
