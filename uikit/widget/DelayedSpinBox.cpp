/*
 * Value changes restart the announcement timer and end the unknown state, in which the box shows
 * blank text.
 */
#include "DelayedSpinBox.h"

#include <QSignalBlocker>
#include <QTimer>

DelayedSpinBox::DelayedSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    setUpAnnouncement(this, 300, [this] { slot_sendDelayedValueChanged(); });
    connect(this, &QSpinBox::valueChanged, timer, qOverload<>(&QTimer::start));
    connect(this, &QSpinBox::valueChanged, this, [this] { setUnknown(false); });
}

void DelayedSpinBox::setUnknown(bool isUnknown)
{
    if (unknown == isUnknown)
        return;
    // Set before setValue, because the redraw calls textFromValue, which reads this flag.
    unknown = isUnknown;
    // Setting the value it has redraws the text without announcing a change.
    const QSignalBlocker blocker(this);
    setValue(value());
}

QString DelayedSpinBox::textFromValue(int value) const
{
    // Only the text is blank; value() still returns the number held underneath.
    return unknown ? QString() : QSpinBox::textFromValue(value);
}

void DelayedSpinBox::slot_sendDelayedValueChanged()
{
    Q_EMIT signal_delayedValueChanged(value());
}

void DelayedSpinBox::setValueWithoutSignal(int value)
{
    setValue(value);
    timer->stop();
}
