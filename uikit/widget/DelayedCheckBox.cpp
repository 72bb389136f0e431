/*
 * Each state change restarts a 300 ms timer, whose timeout announces the state held by then.
 */
#include "DelayedCheckBox.h"

#include <QTimer>

DelayedCheckBox::DelayedCheckBox(QWidget* parent)
    : QCheckBox(parent)
{
    setUpAnnouncement(this, 300, [this] { slot_sendDelayedStateChanged(); });
    connect(this, &QCheckBox::stateChanged, timer, qOverload<>(&QTimer::start));
}

void DelayedCheckBox::slot_sendDelayedStateChanged()
{
    Q_EMIT signal_delayedStateChanged(static_cast<int>(checkState()));
}

void DelayedCheckBox::setCheckedWithoutSignal(bool checked)
{
    setChecked(checked);
    // Must follow setChecked, which starts the timer through stateChanged.
    timer->stop();
}
