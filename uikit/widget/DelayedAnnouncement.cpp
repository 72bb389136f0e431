/*
 * Editors connect their change signal to the timer's start; each start begins the delay anew, so a
 * burst ends in one send.
 */
#include "DelayedAnnouncement.h"

#include <QTimer>

void DelayedAnnouncement::setUpAnnouncement(QObject* editor, int delay, std::function<void()> send)
{
    sendAnnouncement = std::move(send);
    timer = new QTimer(editor);
    timer->setInterval(delay);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, editor, [this] { sendAnnouncement(); });
}

bool DelayedAnnouncement::hasPendingChange() const
{
    return timer->isActive();
}

void DelayedAnnouncement::commitPendingChange()
{
    if (!timer->isActive())
        return;
    // Stopped first, so an edit made while sending can start a new wait.
    timer->stop();
    sendAnnouncement();
}
