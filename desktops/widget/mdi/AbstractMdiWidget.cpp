/*
 * Turns the mouse events of one desktop widget into selecting, dragging and resizing of its
 * sub-window, and writes the widget as XML for the clipboard. The event filter hands presses,
 * moves and releases to three handlers. Moves without a gesture record which edges lie under the
 * pointer, the next press starts a resize or a drag from that, and the release ends both. A
 * selected widget does not move itself but sends the gesture out as signals, so that the selection
 * can be treated as a group. Positions are snapped to the grid in page coordinates, with the
 * desktop's scroll offset included.
 */
#include "AbstractMdiWidget.h"

#include "AbstractMdi.h"
#include "MdiWidgetSelectionIndicator.h"
#include "MyMenu.h"
#include "SafeSpinBox.h"
#include "lib/Tools.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDomDocument>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPushButton>
#include <QRubberBand>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

namespace {

bool shiftOrCtrl(const QMouseEvent* event)
{
    return event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier);
}

} // namespace

// The desktop is both the Qt parent and the source of the locks, scroll offsets and rubber band;
// it is used without a null check, so it must be given.
AbstractMdiWidget::AbstractMdiWidget(AbstractMdi* desktop)
    : QDialog(desktop), desktop(desktop)
{
    copyAction = new QAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy widget"));
    closeAction = new QAction(QIcon::fromTheme(QStringLiteral("window-close")), tr("Close widget"));
    copyAction->setParent(this);
    closeAction->setParent(this);
    connect(copyAction, &QAction::triggered, this, &AbstractMdiWidget::slot_copyWidgetToClipboard);
    connect(closeAction, &QAction::triggered, this, &AbstractMdiWidget::slot_closeMdiWidget);
    // Without tracking, moves arrive only while a button is held, and the edges under the pointer
    // would not be known before the press.
    setMouseTracking(true);
    installEventFilter(this);
    // After the widget type has built its children, so that it lies above them.
    QTimer::singleShot(10, this, [this] { new MdiWidgetSelectionIndicator(this, &selected); });
}

// True keeps the event from the watched object, which may be a child control; false lets it react
// as usual, even when a drag has just started.
bool AbstractMdiWidget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return mousePressHandler(watched, static_cast<QMouseEvent*>(event));
    case QEvent::MouseButtonRelease:
        return mouseReleaseHandler(watched, static_cast<QMouseEvent*>(event));
    case QEvent::MouseMove:
        return mouseMoveHandler(watched, static_cast<QMouseEvent*>(event));
    default:
        return false;
    }
}

bool AbstractMdiWidget::mouseMoveHandler(QObject*, QMouseEvent* event)
{
    bool result = false;
    if (shiftOrCtrl(event)) {
        desktop->mouseMoveEvent(event);
        result = true;
    }
    const QPoint global = event->globalPosition().toPoint();
    if (dragging) {
        if (selected)
            emit signal_dragMove(global);
        else
            dragMove(global);
    } else if (resizing) {
        if (selected)
            emit signal_resizeMove(global);
        else
            resizeMove(global);
    } else {
        // Only reached with no gesture running, so the edges found before the press stay fixed
        // during a resize. At a width of 200, x from 0 to 6 counts as the left edge and 194 to 199
        // as the right one; near two edges both are set, which gives a corner.
        const QPoint p = mapFromGlobal(global);
        const int w = width();
        const int h = height();
        Qt::Edges edges;
        if (p.x() <= 6)
            edges |= Qt::LeftEdge;
        else if (w - p.x() <= 6)
            edges |= Qt::RightEdge;
        if (p.y() <= 6)
            edges |= Qt::TopEdge;
        else if (h - p.y() <= 6)
            edges |= Qt::BottomEdge;
        hoverEdges = edges;
        const bool top = edges & Qt::TopEdge, left = edges & Qt::LeftEdge;
        const bool right = edges & Qt::RightEdge, bottom = edges & Qt::BottomEdge;
        if ((top && left) || (right && bottom))
            setCursor(Qt::SizeFDiagCursor);
        else if ((left && bottom) || (top && right))
            setCursor(Qt::SizeBDiagCursor);
        else if (top || bottom)
            setCursor(Qt::SizeVerCursor);
        else if (left || right)
            setCursor(Qt::SizeHorCursor);
        else
            unsetCursor();
    }
    return result;
}

bool AbstractMdiWidget::mousePressHandler(QObject* watched, QMouseEvent* event)
{
    // Reset before any early return, because the release uses it to tell a click from a drag.
    moved = false;
    if (shiftOrCtrl(event)) {
        desktop->mousePressEvent(event);
        return true;
    }
    if (desktop->lockedEditing || event->button() != Qt::LeftButton)
        return false;
    raise();
    if (qobject_cast<SafeSpinBox*>(watched))
        return false;
    const QPoint global = event->globalPosition().toPoint();
    // Away from the edges a press starts a drag, except on scroll bars and direct children of a
    // table view, which need the mouse themselves.
    if (!hoverEdges) {
        if (qobject_cast<QScrollBar*>(watched) || (watched->parent() && qobject_cast<QTableView*>(watched->parent())))
            return false;
        if (selected) {
            emit signal_dragStart(global);
        } else {
            dragStarted(global);
        }
        return false;
    }
    if (selected)
        emit signal_resizeStart(global, hoverEdges);
    else
        resizeStarted(global, hoverEdges);
    // A scroll bar lying at the edge must not scroll while the widget is being resized, so it does
    // not get this press.
    return qobject_cast<QScrollBar*>(watched) != nullptr;
}

bool AbstractMdiWidget::mouseReleaseHandler(QObject* watched, QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    bool result = false;
    if (moved) {
        emit signal_requestSetupSave();
    } else {
        // A visible band at least 6 pixels wide and high means this release ends a band selection,
        // so it must not also toggle this widget; a smaller band still counts as a click.
        const QRect band = desktop->rubberBand->geometry();
        const bool bandSelecting = desktop->rubberBand->isVisible() && band.right() - band.left() > 4
            && band.bottom() - band.top() > 4;
        if (!bandSelecting) {
            if (shiftOrCtrl(event)) {
                selected = !selected;
                updateSelectionIndicator();
                result = true;
            } else if (qobject_cast<QPushButton*>(watched) || qobject_cast<SafeSpinBox*>(watched)
                       || qobject_cast<QScrollBar*>(watched)
                       || watched->objectName() == QLatin1String("qt_scrollarea_viewport")) {
                // Clicks on these controls are meant for the control and leave the selection
                // alone. The name is the one Qt gives the viewport of a scroll area.
                result = false;
            } else {
                // Read before the signal, since clearing the selection may reset this widget's
                // flag too. A plain click thus selects an unselected widget and deselects a
                // selected one.
                const bool was = selected;
                emit signal_clearSelection();
                selected = !was;
                updateSelectionIndicator();
                result = true;
            }
        }
    }
    // The desktop may delete nothing here, but this widget may be closed by
    // what the signals start; keep the desktop pointer at hand.
    AbstractMdi* mdi = desktop;
    mdi->mouseReleaseEvent(event);
    // Both stops are sent after any left release, whichever gesture ran, so neither may rely on
    // its start having come before.
    emit signal_dragStop();
    emit signal_resizeStop();
    return result;
}

// Takes and returns viewport coordinates but rounds on the scrolled page. With x = 12 and a scroll
// offset of 7 the page position is 19, which rounds to 20, and 13 is returned. Positions left of
// or above the page are held at its border.
QPoint AbstractMdiWidget::gridPosition(const QPoint& p) const
{
    const int sx = desktop->horizontalScrollBar()->value();
    const int sy = desktop->verticalScrollBar()->value();
    int cx = p.x() + sx;
    int cy = p.y() + sy;
    if (cx < 0)
        cx = 0;
    if (cy < 0)
        cy = 0;
    return QPoint((cx + 5) / 10 * 10 - sx, (cy + 5) / 10 * 10 - sy);
}

// Raises the size to the minimum, then snaps only the bottom right corner; the top left is taken
// as given. Returns the rectangle that was set, which can differ from the one passed in.
QRect AbstractMdiWidget::setGeometryChecked(const QRect& rect)
{
    QRect r = rect;
    if (r.width() < minimumWidth())
        r.setRight(r.left() + minimumWidth() - 1);
    if (r.height() < minimumHeight())
        r.setBottom(r.top() + minimumHeight() - 1);
    r.setBottomRight(gridPosition(r.bottomRight()));
    subWindow->setGeometry(r);
    return r;
}

void AbstractMdiWidget::dragStarted(const QPoint& globalPos)
{
    dragging = true;
    dragStartGlobal = globalPos;
    dragStartPos = subWindow->pos();
}

void AbstractMdiWidget::dragMove(const QPoint& globalPos)
{
    // Reckoned from the start of the drag, not from the last step, so rounding does not add up.
    // From x = 100 with no scrolling, 13 pixels of mouse travel give 110 and 16 give 120.
    const QPoint target = gridPosition(dragStartPos + globalPos - dragStartGlobal);
    if (target != subWindow->pos()) {
        subWindow->move(target);
        moved = true;
    }
}

// Leaves the moved flag as it is; the next press resets it.
void AbstractMdiWidget::dragStop()
{
    dragging = false;
}

void AbstractMdiWidget::resizeStarted(const QPoint& globalPos, Qt::Edges edges)
{
    resizeStartGlobal = globalPos;
    resizing = true;
    resizeStartGeometry = subWindow->geometry();
    resizeEdges = edges;
}

void AbstractMdiWidget::resizeMove(const QPoint& globalPos)
{
    const QPoint d = globalPos - resizeStartGlobal;
    QRect r = resizeStartGeometry;
    if (resizeEdges & Qt::LeftEdge)
        r.setLeft(r.left() + d.x());
    if (resizeEdges & Qt::TopEdge)
        r.setTop(r.top() + d.y());
    if (resizeEdges & Qt::RightEdge)
        r.setRight(r.right() + d.x());
    if (resizeEdges & Qt::BottomEdge)
        r.setBottom(r.bottom() + d.y());
    r.setTopLeft(gridPosition(r.topLeft()));
    r.setBottomRight(gridPosition(r.bottomRight()));
    const QRect current = subWindow->geometry();
    // Each axis is checked by itself: a width below the minimum keeps the current left and right
    // edges, while the height can still follow the mouse.
    if (r.right() - r.left() + 1 < minimumWidth()) {
        r.setLeft(current.left());
        r.setRight(current.right());
    }
    if (r.bottom() - r.top() + 1 < minimumHeight()) {
        r.setTop(current.top());
        r.setBottom(current.bottom());
    }
    if (r != current) {
        subWindow->setGeometry(r);
        moved = true;
    }
}

void AbstractMdiWidget::resizeStop()
{
    resizing = false;
}

QString AbstractMdiWidget::getWidgetXML()
{
    QDomDocument doc;
    QDomElement e = doc.createElement(QStringLiteral("widget"));
    doc.appendChild(e);
    e.setAttribute(QStringLiteral("mdiType"), int(desktop->mdiType));
    e.setAttribute(QStringLiteral("w"), width());
    e.setAttribute(QStringLiteral("h"), height());
    // Stored as a page position, so the same place is written however far the desktop is scrolled.
    e.setAttribute(QStringLiteral("x"), subWindow->x() + desktop->horizontalScrollBar()->value());
    e.setAttribute(QStringLiteral("y"), subWindow->y() + desktop->verticalScrollBar()->value());
    e.setAttribute(QStringLiteral("widgetType"), widgetType);
    // The widget type adds its own data once the common attributes are in place.
    writeToDomElement(&e);
    return doc.toString(1);
}

void AbstractMdiWidget::selectedContextMenu(const QPoint& globalPos)
{
    auto* menu = new MyMenu(this);
    QAction* vertical = menu->addAction(tr("Distribute vertically"));
    QAction* horizontal = menu->addAction(tr("Distribute horizontally"));
    QAction* copy = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy widgets"));
    QAction* close = menu->addAction(QIcon::fromTheme(QStringLiteral("window-close")), tr("Close widgets"));
    QAction* chosen = MyMenu::execForOwner(menu, globalPos, MyMenu::Answer::byOperator);
    if (chosen == vertical)
        desktop->slot_distributeVertically();
    else if (chosen == horizontal)
        desktop->slot_distributeHorizontally();
    else if (chosen == copy)
        desktop->slot_copyWidgets();
    else if (chosen == close)
        desktop->slot_closeSelectedWidgets();
}

void AbstractMdiWidget::updateSelectionIndicator()
{
    // The search also covers nested children, and so the selection indicator, which was given the
    // address of the selected flag and has to be repainted after a change.
    const QList<QWidget*> children = findChildren<QWidget*>();
    for (QWidget* w : children)
        w->update();
    update();
}

void AbstractMdiWidget::closeMdi()
{
    if (subWindow)
        subWindow->close();
    else
        QDialog::close();
}

bool AbstractMdiWidget::isMdiLockedEditing() const
{
    return desktop->lockedEditing;
}

bool AbstractMdiWidget::isMdiLockedClosing() const
{
    return desktop->lockedClosing;
}

void AbstractMdiWidget::slot_closeMdiWidget()
{
    // The lock is tested here because closeMdi closes without asking.
    if (desktop->lockedEditing) {
        Tools::showInfo(tr("Desktop locked"));
        return;
    }
    closeMdi();
}

void AbstractMdiWidget::slot_copyWidgetToClipboard()
{
    // The enclosing element gives a single widget the form of a desktop text, which holds its
    // widgets in such an element.
    QApplication::clipboard()->setText(QStringLiteral("<widgets>") + getWidgetXML() + QStringLiteral("</widgets>"));
}

// Announces the closing and accepts it in every case. QDialog's own handler, which would reject
// the dialog, is not called.
void AbstractMdiWidget::closeEvent(QCloseEvent* event)
{
    emit signal_closeEvent();
    event->accept();
}
