#pragma once

#include "StoredChoice.h"

// Which power the analysis preview draws over the master channel: the
// engine's corrected power or the power on the wheels. The preview's combo
// box lists them in this order and the desktop file stores the number as the
// "powerCurve" attribute. Numbers never change meaning.
enum class PreviewPowerCurve : int {
    engine = 0,
    wheels = 1
};

template <>
struct StoredChoices<PreviewPowerCurve> {
    static constexpr PreviewPowerCurve all[] = {PreviewPowerCurve::engine, PreviewPowerCurve::wheels};
};

// From the stored number (the combo box index; `storedNumber` goes back). A
// number outside the known ones keeps its value, so it compares unequal to
// every curve.
constexpr PreviewPowerCurve previewPowerCurveFromStored(int stored)
{
    return choiceFromStored<PreviewPowerCurve>(stored);
}
