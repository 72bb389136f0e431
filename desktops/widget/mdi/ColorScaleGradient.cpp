/*
 * Turns a channel's colour steps into gradient positions and loads them into a QCustomPlot
 * gradient; a null setup gets the spectrum preset, like one without steps.
 */
#include "ColorScaleGradient.h"

#include "ChannelSetup.h"
#include "lib/Unit.h"

#include <qcustomplot.h>

#include <cmath>

QList<std::pair<double, QColor>> ColorScaleGradient::stops(const QList<ColorScaleStep>& steps,
                                                           const ChannelSetup* setup, double lower, double upper)
{
    QList<std::pair<double, QColor>> result;
    for (const ColorScaleStep& step : steps) {
        double position = step.value;
        if (step.type == ColorScaleStepType_absolute) {
            const double display = setup && setup->unit ? setup->unit->getUnitValue(step.value) : step.value;
            // With a range of 20 to 120, a display value of 70 lands at (70 - 20) / 100 = 0.5 and
            // 170 at 1.5.
            position = (display - lower) / (upper - lower);
        }
        if (std::isfinite(position))
            result.append({position, step.color});
    }
    return result;
}

void ColorScaleGradient::apply(QCPColorGradient* gradient, const ChannelSetup* setup, double lower, double upper)
{
    if (!setup || setup->colorSteps.isEmpty()) {
        gradient->loadPreset(QCPColorGradient::gpSpectrum);
    } else {
        gradient->clearColorStops();
        // Stops beyond the range's ends still shape the colours between them.
        for (const auto& [position, color] : stops(setup->colorSteps, setup, lower, upper))
            gradient->setColorStopAt(position, color);
    }
    // Set after either branch, so that custom stops blend the same way as the preset.
    gradient->setColorInterpolation(QCPColorGradient::ciHSV);
}
