#pragma once

#include "StoredChoice.h"

// The temperature sensor the sensor wizard makes a characteristic for: an NTC
// thermistor (Steinhart-Hart coefficients from three temperature-resistance
// pairs) or a Pt100 with alpha 0.00385. The wizard's combo box lists them in
// this order and the settings store its index. Numbers never change meaning.
enum class TemperatureSensorType : int {
    ntc = 0,
    pt100 = 1
};

template <>
struct StoredChoices<TemperatureSensorType> {
    static constexpr TemperatureSensorType all[] = {TemperatureSensorType::ntc, TemperatureSensorType::pt100};
};

// The one conversion from the stored number (the combo box index). A number
// outside the known ones keeps its value, so it compares unequal to every type.
constexpr TemperatureSensorType temperatureSensorTypeFromStored(int stored)
{
    return choiceFromStored<TemperatureSensorType>(stored);
}
