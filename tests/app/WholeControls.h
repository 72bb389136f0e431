#pragma once

// Whether a control of a page or a dialog is seen whole: its text within its
// width, the control within the widgets around it or reachable by a scroll
// area's view. Empty when it is; else what is wrong, for the failure text.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QPushButton>
#include <QRect>
#include <QString>
#include <QStyle>
#include <QToolButton>
#include <QWidget>

namespace WholeControls {

inline QString text(const QRect& r)
{
    return QStringLiteral("%1x%2+%3+%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

// Why a control of the page cannot be seen whole, or nothing: it lies
// inside each widget around it, up to `top`, except where a scroll area's
// view can be moved to it (then the scroll area must lie inside its own).
inline QString hiddenPart(QWidget* control, QWidget* top)
{
    QWidget* inner = control;
    for (QWidget* outer = control->parentWidget(); outer && inner != top; outer = outer->parentWidget()) {
        auto* scroll = qobject_cast<QAbstractScrollArea*>(outer->parentWidget());
        if (scroll && scroll->viewport() == outer) {
            inner = scroll;
            outer = scroll;
            continue;
        }
        const QRect at(inner->mapTo(outer, QPoint(0, 0)), inner->size());
        if (!outer->rect().contains(at))
            return QStringLiteral("%1 at %2 outside %3 %4").arg(inner->metaObject()->className(), text(at),
                                                               outer->metaObject()->className(), text(outer->rect()));
        inner = outer;
    }
    return QString();
}

// Why a control can be seen only by scrolling its page sideways, or nothing:
// a page scrolls down on a small screen, but a row wider than the page puts
// its end past the right edge, where nobody looks ("Zero Loss Model" was cut
// there at 1280 px).
inline QString pastRightEdge(QWidget* control)
{
    for (QWidget* outer = control->parentWidget(); outer; outer = outer->parentWidget()) {
        auto* scroll = qobject_cast<QAbstractScrollArea*>(outer->parentWidget());
        if (!scroll || scroll->viewport() != outer)
            continue;
        // A table's cells (its column filters too) scroll sideways with it.
        if (qobject_cast<QAbstractItemView*>(scroll))
            return QString();
        const QRect at(control->mapTo(outer, QPoint(0, 0)), control->size());
        if (at.right() > outer->width() - 1)
            return QStringLiteral("at %1 reaches past the right edge of its page (%2 px wide)")
                .arg(text(at))
                .arg(outer->width());
        return QString();
    }
    return QString();
}

// A button narrower than its text shows it cut ("Zero Loss Mod").
inline QString cutText(QWidget* control)
{
    auto* button = qobject_cast<QAbstractButton*>(control);
    if (!button || button->text().isEmpty())
        return QString();
    QString words = button->text();
    words.remove(QLatin1Char('&'));
    int needed = button->fontMetrics().horizontalAdvance(words);
    if (!button->icon().isNull())
        needed += button->iconSize().width() + 4;
    int room = button->contentsRect().width();
    if (auto* tool = qobject_cast<QToolButton*>(button)) {
        if (tool->toolButtonStyle() == Qt::ToolButtonIconOnly && !tool->icon().isNull())
            return QString();
    } else if (qobject_cast<QPushButton*>(button))
        room -= button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
    else
        room -= button->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, button)
            + button->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, button);
    if (needed <= room)
        return QString();
    return QStringLiteral("text needs %1 px, has %2").arg(needed).arg(room);
}

} // namespace WholeControls
