#include "OperatorInput.h"

#include <QCoreApplication>
#include <QKeyEvent>

OperatorInput& OperatorInput::instance()
{
    static OperatorInput* watcher = new OperatorInput;
    return *watcher;
}

OperatorInput::OperatorInput()
{
    QCoreApplication::instance()->installEventFilter(this);
}

std::optional<qint64> OperatorInput::takePress()
{
    if (!untaken)
        return std::nullopt;
    untaken = false;
    return newest;
}

StartStopPress OperatorInput::takeHandPress()
{
    const std::optional<qint64> stamp = takePress();
    if (!stamp)
        return {};
    return {StartStopPress::By::hand, 0, *stamp};
}

bool OperatorInput::isPress(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride: {
        // A key that the window system made the shortcut of a button reaches
        // the program as its override only.
        const auto* key = static_cast<const QKeyEvent*>(event);
        if (key->timestamp() == 0 || key->isAutoRepeat())
            return false;
        switch (key->key()) {
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R: return false;
        default: return true;
        }
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::TouchBegin: return static_cast<const QInputEvent*>(event)->timestamp() != 0;
    default: return false;
    }
}

bool OperatorInput::eventFilter(QObject* watched, QEvent* event)
{
    // A press reaches its window first and then its widget, with one stamp;
    // the presses of a double click sent at once may share one as well, so
    // every one of them leaves a press to take.
    if (isPress(event)) {
        const qint64 stamp = qint64(static_cast<const QInputEvent*>(event)->timestamp());
        untaken = true;
        if (stamp != newest) {
            newest = stamp;
            emit signal_pressed(stamp);
        }
    }
    return QObject::eventFilter(watched, event);
}
