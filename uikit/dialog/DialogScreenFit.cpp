#include "DialogScreenFit.h"

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace {

const char* const closeButtonName = "dialogScreenFitClose";
const char* const checkedProperty = "dialogScreenFitChecked";

QString plainText(const QAbstractButton* button)
{
    return button->text().remove(QLatin1Char('&')).trimmed();
}

bool shownInside(const QWidget* widget, const QWidget* window)
{
    return widget->isVisibleTo(window) && widget->isEnabled();
}

} // namespace

DialogScreenFit::DialogScreenFit(QObject* parent)
    : QObject(parent)
{
}

void DialogScreenFit::install()
{
    if (!qApp || qApp->findChild<DialogScreenFit*>(QString(), Qt::FindDirectChildrenOnly))
        return;
    qApp->installEventFilter(new DialogScreenFit(qApp));
}

bool DialogScreenFit::isWatched(const QWidget* window)
{
    if (!window || !window->isWindow() || qobject_cast<const QMainWindow*>(window) || qobject_cast<const QMenu*>(window))
        return false;
    const Qt::WindowType type = window->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Tool || type == Qt::Sheet;
}

void DialogScreenFit::fitToScreen(QWidget* window)
{
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // A window manager's frame, where there is one, must fit as well.
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    const int frameWidth = frame.width() - inner.width();
    const int frameHeight = frame.height() - inner.height();
    const QSize room(area.width() - frameWidth, area.height() - frameHeight);
    QSize size = inner.size().boundedTo(room);
    if (size != inner.size())
        window->resize(size.expandedTo(window->minimumSize()));
    size = window->size();
    const int outerWidth = size.width() + frameWidth;
    const int outerHeight = size.height() + frameHeight;
    int x = qBound(area.left(), frame.x(), qMax(area.left(), area.right() + 1 - outerWidth));
    int y = qBound(area.top(), frame.y(), qMax(area.top(), area.bottom() + 1 - outerHeight));
    if (x != frame.x() || y != frame.y())
        window->move(x, y);
}

QAbstractButton* DialogScreenFit::closeButton(QWidget* window)
{
    if (!window)
        return nullptr;
    // Only the window's own: a tool window it holds has its own close button.
    for (QAbstractButton* added : window->findChildren<QAbstractButton*>(QLatin1String(closeButtonName)))
        if (added->window() == window)
            return added;
    // A button box's buttons, the one that rejects first.
    for (QDialogButtonBox::ButtonRole role :
         {QDialogButtonBox::RejectRole, QDialogButtonBox::NoRole, QDialogButtonBox::AcceptRole,
          QDialogButtonBox::YesRole, QDialogButtonBox::DestructiveRole}) {
        for (QDialogButtonBox* box : window->findChildren<QDialogButtonBox*>()) {
            if (box->window() != window || !shownInside(box, window))
                continue;
            for (QAbstractButton* button : box->buttons())
                if (box->buttonRole(button) == role && shownInside(button, window))
                    return button;
        }
    }
    // A progress dialog's Abort ends it as a close would.
    const QStringList names = {tr("Close"), tr("Cancel"), tr("Abort"), QStringLiteral("Close"), QStringLiteral("Cancel"),
                               QStringLiteral("Abort"), QStringLiteral("OK"), QStringLiteral("Ok")};
    for (const QString& name : names)
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->window() == window && shownInside(button, window)
                && plainText(button).compare(name, Qt::CaseInsensitive) == 0)
                return button;
    return nullptr;
}

void DialogScreenFit::addCloseButton(QWidget* window)
{
    QLayout* layout = window->layout();
    auto* box = qobject_cast<QBoxLayout*>(layout);
    auto* grid = qobject_cast<QGridLayout*>(layout);
    auto* form = qobject_cast<QFormLayout*>(layout);
    const bool column = box && (box->direction() == QBoxLayout::TopToBottom);
    if (column || grid || form) {
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, window);
        QPushButton* close = buttons->button(QDialogButtonBox::Close);
        close->setObjectName(QLatin1String(closeButtonName));
        close->setText(tr("Close"));
        connect(buttons, &QDialogButtonBox::rejected, window, &QWidget::close);
        if (column)
            box->addWidget(buttons);
        else if (grid)
            grid->addWidget(buttons, grid->rowCount(), 0, 1, qMax(1, grid->columnCount()));
        else
            form->addRow(buttons);
        return;
    }
    // No end of a layout to put it at: a close box over the top right corner,
    // kept there when the window is resized (see eventFilter).
    auto* close = new QToolButton(window);
    close->setObjectName(QLatin1String(closeButtonName));
    close->setText(QStringLiteral("\u2715"));
    close->setToolTip(tr("Close"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::NoFocus);
    close->resize(close->sizeHint().expandedTo(QSize(28, 28)));
    close->move(window->width() - close->width(), 0);
    close->raise();
    close->show();
    connect(close, &QToolButton::clicked, window, &QWidget::close);
    // A control under the corner (the road simulation's spin box arrows)
    // would take a click that closes the window instead: the layout then
    // leaves the top band free for the box.
    if (layout && coversAControl(close)) {
        const QMargins margins = layout->contentsMargins();
        layout->setContentsMargins(margins.left(), qMax(margins.top(), close->height()), margins.right(),
                                   margins.bottom());
        layout->activate();
    }
}

bool DialogScreenFit::coversAControl(const QWidget* corner)
{
    QWidget* window = corner->window();
    const QRect area(corner->mapTo(window, QPoint(0, 0)), corner->size());
    for (const QWidget* child : window->findChildren<QWidget*>()) {
        if (child == corner || child->window() != window || !child->isVisibleTo(window)
            || child->focusPolicy() == Qt::NoFocus)
            continue;
        if (QRect(child->mapTo(window, QPoint(0, 0)), child->size()).intersects(area))
            return true;
    }
    return false;
}

void DialogScreenFit::giveKeyboardBack(QWidget* hidden)
{
    // Without a window manager nobody gives the keyboard back either when a
    // window closes: Escape in the print preview after its print dialog
    // closed would go nowhere. The window behind takes it: the modal one
    // still shown, else the one the closed window belonged to.
    QWidget* behind = QApplication::activeModalWidget();
    if (!behind || behind == hidden)
        behind = hidden->parentWidget() ? hidden->parentWidget()->window() : nullptr;
    if (!behind)
        return;
    QPointer<QWidget> target(behind);
    QTimer::singleShot(0, behind, [target] {
        QWidget* active = QApplication::activeWindow();
        if (target && target->isVisible() && (!active || !active->isVisible()))
            target->activateWindow();
    });
}

bool DialogScreenFit::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::ShowToParent && type != QEvent::Resize && type != QEvent::KeyPress
        && type != QEvent::Hide)
        return false;
    if (!watched->isWidgetType())
        return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (type == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        QWidget* window = widget->window();
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && isWatched(window)
            && !qobject_cast<QDialog*>(window) && window->property(checkedProperty).toBool()) {
            window->close();
            return true;
        }
        return false;
    }
    if (!isWatched(widget) || fitting)
        return false;
    if (type == QEvent::Hide) {
        if (widget->property(checkedProperty).toBool()
            && (QApplication::activeWindow() == widget || !QApplication::activeWindow()))
            giveKeyboardBack(widget);
        return false;
    }
    if (type == QEvent::ShowToParent) {
        // Sent once the window's own show handling is done: a message box
        // puts in its OK only then, and a Close added before it would be a
        // second button that does the same.
        if (!widget->property(checkedProperty).toBool()) {
            widget->setProperty(checkedProperty, true);
            if (!closeButton(widget))
                addCloseButton(widget);
        }
        // Without a window manager nobody gives a new window the keyboard:
        // Escape and typing would still go to the window behind it.
        if (!widget->testAttribute(Qt::WA_ShowWithoutActivating)
            && !widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
            widget->activateWindow();
        return false;
    }
    fitting = true;
    if (type == QEvent::Resize)
        if (auto* corner = widget->findChild<QToolButton*>(QLatin1String(closeButtonName), Qt::FindDirectChildrenOnly))
            corner->move(widget->width() - corner->width(), 0);
    fitToScreen(widget);
    fitting = false;
    return false;
}
