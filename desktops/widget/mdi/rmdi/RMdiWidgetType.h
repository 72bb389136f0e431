#pragma once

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

// The one conversion to and from the stored number. A number outside the
// known ones keeps its value, so it compares unequal to every kind.
constexpr RMdiWidgetType rMdiWidgetTypeFromStored(int stored)
{
    return static_cast<RMdiWidgetType>(stored);
}

constexpr int storedNumber(RMdiWidgetType type)
{
    return static_cast<int>(type);
}
