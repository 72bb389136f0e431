#pragma once

#include <functional>

class QObject;
class QTimer;

// What the delayed-signal editors share: the single-shot timer that holds an
// edit back until `delay` ms after the last change, and the pending edit it
// holds, which an owner may ask for and send at once (before the editor goes).
class DelayedAnnouncement
{
public:
    // An edit made but not announced yet.
    bool hasPendingChange() const;
    // Announces a pending edit now (nothing when none is pending).
    void commitPendingChange();

protected:
    // The timer is the editor's child; `send` announces what the editor holds.
    void setUpAnnouncement(QObject* editor, int delay, std::function<void()> send);

    QTimer* timer = nullptr;

private:
    std::function<void()> sendAnnouncement;
};
