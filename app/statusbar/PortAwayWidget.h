#pragma once

#include "WordElidingLabel.h"

// The serial instruments and Modbus interfaces whose port is not open (an
// adapter pulled, a port that never came): their channels read NaN on every
// tab, and the reason is told here, beside the alarms, not only on the
// SETTINGS pages; on a narrow bar the names that fit, every one with its
// port and reason in the tool tip. Hidden while every port is open.
class PortAwayWidget : public WordElidingLabel
{
    Q_OBJECT
public:
    explicit PortAwayWidget(QWidget* parent = nullptr);

    // The text and tool tip from the models as they are now.
    void refresh();
};
