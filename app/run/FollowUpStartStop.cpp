#include "FollowUpStartStop.h"

#include "OperatorInput.h"
#include "RunController.h"
#include "RunWidget.h"

#include <QApplication>
#include <QDebug>
#include <QKeyEvent>
#include <QPushButton>
#include <QPointer>
#include <QWindow>
#include <QtEndian>

#if __has_include(<xcb/xcb.h>)
#include <xcb/xcb.h>
#define ZEMBO_HAS_XCB 1
#endif

namespace {

const char* const releasedMark = "zembo_followUpReleased";

} // namespace

FollowUpStartStop::FollowUpStartStop(RunWidget* panel)
    : QObject(panel), panel(panel)
{
    qApp->installEventFilter(this);
    qApp->installNativeEventFilter(this);
}

FollowUpStartStop::~FollowUpStartStop()
{
    if (qApp)
        qApp->removeNativeEventFilter(this);
}

bool FollowUpStartStop::followUpWindowHasKey(const QObject* receiver) const
{
    // Once a run started under it, such a window is no longer modal, and
    // comes back in front when the run has ended: it keeps the keys then.
    // Its widget that has the keyboard is told, as is the window before it.
    // Another window that happens to be open (a test window) keeps its keys.
    const auto* widget = qobject_cast<const QWidget*>(receiver);
    if (!widget)
        return false;
    const QWidget* window = widget->window();
    return window != panel->window() && (window->isModal() || window->property(releasedMark).toBool())
           && panel->isVisible() && panel->pushButton_run_startStop->isEnabled()
           && panel->controller->followUpWindowOpen();
}

void FollowUpStartStop::markReleased(QWidget* window)
{
    window->setProperty(releasedMark, true);
}

bool FollowUpStartStop::followUpWindowModal() const
{
    const QWidget* modal = QApplication::activeModalWidget();
    return modal && modal->window() != panel->window() && panel->isVisible()
           && panel->pushButton_run_startStop->isEnabled() && panel->controller->followUpWindowOpen();
}

void FollowUpStartStop::press(qint64 stamp, const char* how, const QWidget* window)
{
    qDebug().noquote() << "START/STOP" << how << "under the window" << (window ? window->windowTitle() : QString());
    const StartStopPress pressed{StartStopPress::By::hand, 0, stamp};
    if (panel->startStop(pressed) == RunWidget::StartStopResult::notStarted && !panel->startRefusal.isEmpty()
        && panel->controller->state() != RunController::State::running)
        panel->controller->tellAfterStep(tr("No run was started: %1.").arg(panel->startRefusal));
}

bool FollowUpStartStop::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if ((type != QEvent::ShortcutOverride && type != QEvent::KeyPress) || !followUpWindowHasKey(watched))
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const QKeySequence sequence = panel->pushButton_run_startStop->shortcut();
    if (key->isAutoRepeat() || sequence.isEmpty() || QKeySequence(key->keyCombination()) != sequence)
        return QObject::eventFilter(watched, event);
    // Its override keeps the window's own shortcuts from the key; the key
    // itself, which then comes, is the press (once: it reaches the window
    // and then its widget).
    if (type == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    OperatorInput::instance().takePress();
    press(qint64(key->timestamp()), "key", static_cast<QWidget*>(watched)->window());
    return true;
}

bool FollowUpStartStop::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result)
{
    Q_UNUSED(result)
#ifdef ZEMBO_HAS_XCB
    // The window system's click on the main window that the open window's
    // modality would drop: the left button over START/STOP only.
    if (eventType != "xcb_generic_event_t" || !followUpWindowModal())
        return false;
    const auto* generic = static_cast<const xcb_generic_event_t*>(message);
    xcb_window_t window = 0;
    qint64 stamp = 0;
    QPoint at;
    switch (generic->response_type & 0x7f) {
    case XCB_BUTTON_PRESS: {
        const auto* click = static_cast<const xcb_button_press_event_t*>(message);
        if (click->detail != XCB_BUTTON_INDEX_1)
            return false;
        window = click->event;
        stamp = click->time;
        at = QPoint(click->event_x, click->event_y);
        break;
    }
    case XCB_GE_GENERIC: {
        // The pointer's clicks come through the input extension where the
        // server has it; its button press, as the extension's protocol lays
        // it out in memory (the library's full sequence after the first 32
        // bytes): type 4, time at 12, button at 16, window at 24, the
        // position in the window as 16.16 fixed point at 44 and 48.
        const auto* bytes = static_cast<const uchar*>(message);
        if (qFromUnaligned<quint16>(bytes + 8) != 4 || qFromUnaligned<quint32>(bytes + 16) != 1)
            return false;
        window = qFromUnaligned<quint32>(bytes + 24);
        stamp = qFromUnaligned<quint32>(bytes + 12);
        at = QPoint(qFromUnaligned<qint32>(bytes + 44) >> 16, qFromUnaligned<qint32>(bytes + 48) >> 16);
        break;
    }
    default: return false;
    }
    QWidget* main = panel->window();
    if (!main->windowHandle() || window != xcb_window_t(main->winId()))
        return false;
    const qreal ratio = main->devicePixelRatioF();
    at = QPoint(qRound(at.x() / ratio), qRound(at.y() / ratio));
    QPushButton* button = panel->pushButton_run_startStop;
    if (!button->isVisible() || !button->rect().contains(button->mapFrom(main, at)))
        return false;
    // The input extension reports a click to each device it came through:
    // one press. Only a click on START/STOP is judged here; every other
    // click, its copies included, goes on to the window it was meant for
    // (the export's Abort among them).
    if (stamp == lastClick)
        return true;
    lastClick = stamp;
    // Not from inside the window system's dispatch: START makes the run file
    // and waits for the run thread.
    const QPointer<QWidget> modal = QApplication::activeModalWidget();
    QMetaObject::invokeMethod(
        this, [this, stamp, modal] { press(stamp, "click", modal); }, Qt::QueuedConnection);
    return true;
#else
    Q_UNUSED(eventType)
    Q_UNUSED(message)
    return false;
#endif
}
