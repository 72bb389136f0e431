#pragma once

#include "StartStopPress.h"

#include <QObject>

#include <optional>

class QInputEvent;

// The operator's hand as the window system reports it: the time stamp of
// the newest key or pointer-button press (the window system's clock, ms),
// taken once as the time of a press of START/STOP. A press the program
// makes itself (a button clicked from code, an event posted without a time
// stamp) finds no untaken press and is no hand's.
class OperatorInput : public QObject
{
    Q_OBJECT
public:
    // The one watcher, on the application's events (GUI thread).
    static OperatorInput& instance();

    // The newest press's time stamp, once; nothing when it was taken already.
    std::optional<qint64> takePress();
    // The hand's press that reaches the program now, when the newest press
    // has not been taken yet; else a press of the program's own.
    StartStopPress takeHandPress();
    // The newest press's time stamp (0 before any).
    qint64 newestPress() const { return newest; }
    // Whether `event` is a press of the operator's hand: a key (a modifier
    // alone is none), a pointer button or a touch, stamped by the window system.
    static bool isPress(const QEvent* event);

Q_SIGNALS:
    // A press of the hand reached the program; receivers learn where it went
    // once the event loop has delivered it.
    void signal_pressed(qint64 stamp);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    OperatorInput();
    qint64 newest = 0;
    bool untaken = false;
};
