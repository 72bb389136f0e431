/*
 * Index changes restart a 300 ms timer, whose timeout announces the index held by then, -1 for no
 * selection.
 */
#include "DelayedComboBox.h"

#include <QTimer>

DelayedComboBox::DelayedComboBox(QWidget* parent)
    : QComboBox(parent)
{
    setUpAnnouncement(this, 300, [this] { slot_sendDelayedCurrentIndexChanged(); });
    connect(this, &QComboBox::currentIndexChanged, timer, qOverload<>(&QTimer::start));
}

void DelayedComboBox::slot_sendDelayedCurrentIndexChanged()
{
    Q_EMIT signal_delayedCurrentIndexChanged(currentIndex());
}

void DelayedComboBox::setCurrentIndexWithoutSignal(int index)
{
    setCurrentIndex(index);
    // Stopping before setCurrentIndex would let its change start the timer again.
    timer->stop();
}
