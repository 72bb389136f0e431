#include "DelayedSpinBox.h"

#include <QTimer>

DelayedSpinBox::DelayedSpinBox(QWidget* parent)
    : QSpinBox(parent)
{
    setUpAnnouncement(this, 300, [this] { slot_sendDelayedValueChanged(); });
    connect(this, &QSpinBox::valueChanged, timer, qOverload<>(&QTimer::start));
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
