#pragma once

#include <QColor>

#include <functional>

class ColorButton;
class QDomElement;
class QFormLayout;
class QWidget;

// The colours a bar and a gauge give the states of their channel's value,
// alarm low to alarm high: the same buttons in their configuration dialogs
// and the same attributes of their setups ("colorAlarmLow" ...).
class StateColorButtons
{
public:
    // A colour button of `dialog` in `color`; `changed` runs on every change.
    static ColorButton* button(QWidget* dialog, const QColor& color, const std::function<void()>& changed);
    // The five buttons of `dialog`, OK in `okColor`, the others in the stock colours.
    void make(QWidget* dialog, const QColor& okColor, const std::function<void()>& changed);
    // Their rows, alarm low to alarm high.
    void addRows(QFormLayout* form) const;
    // A colour of the setup that is missing or not a colour leaves its button as it is.
    void read(const QDomElement* element);
    void write(QDomElement* element) const;

    ColorButton* alarmLow = nullptr;
    ColorButton* warningLow = nullptr;
    ColorButton* ok = nullptr;
    ColorButton* warningHigh = nullptr;
    ColorButton* alarmHigh = nullptr;
};
