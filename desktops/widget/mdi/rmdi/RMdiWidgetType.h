#pragma once

#include "StoredChoice.h"

// The RUN desktop's widget kinds. The number is the "widgetType" of a RUN
// desktop file and the index of the kind in the desktop's add menu and XML
// names: numbers never change meaning; a new kind takes the next one.
enum class RMdiWidgetType : int {
    indicator = 0,
    number = 1,
    bar = 2,
    gauge = 3,
    timePlot = 4,
    scatterPlot = 5,
    previewPlot = 6,
    xyTable = 7,
    inputButton = 8,
    inputSpinBox = 9,
    inputSlider = 10,
    camera = 11,
    audioSpectrum = 12,
    commandButton = 13,
    gaugeEngineSpeed = 14,
    gaugeRoadSpeed = 15,
    image = 16
};

template <>
struct StoredChoices<RMdiWidgetType> {
    static constexpr RMdiWidgetType all[] = {
        RMdiWidgetType::indicator, RMdiWidgetType::number, RMdiWidgetType::bar, RMdiWidgetType::gauge,
        RMdiWidgetType::timePlot, RMdiWidgetType::scatterPlot, RMdiWidgetType::previewPlot, RMdiWidgetType::xyTable,
        RMdiWidgetType::inputButton, RMdiWidgetType::inputSpinBox, RMdiWidgetType::inputSlider, RMdiWidgetType::camera,
        RMdiWidgetType::audioSpectrum, RMdiWidgetType::commandButton, RMdiWidgetType::gaugeEngineSpeed,
        RMdiWidgetType::gaugeRoadSpeed, RMdiWidgetType::image};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every kind.
constexpr RMdiWidgetType rMdiWidgetTypeFromStored(int stored)
{
    return choiceFromStored<RMdiWidgetType>(stored);
}
