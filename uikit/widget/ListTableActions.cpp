/*
 * Turns key presses and context-menu requests of an item view into calls of the action functions a
 * list supplies. The event filter set up by attachTo passes them to handleViewEvent, which maps
 * view indexes through the proxies to model rows and then calls key or menu. A menu is built anew
 * for each request, and its entries hold the rows they were built with until one is chosen. After
 * a move by key the new model row is mapped back to the view, so that the moved entry becomes
 * current. Owners may also call key and menu directly, with model rows.
 */
#include "ListTableActions.h"

#include "MyMenu.h"
#include "lib/DialogAnswerer.h"

#include <QAbstractItemView>
#include <QAbstractProxyModel>
#include <QContextMenuEvent>
#include <QIcon>
#include <QItemSelectionModel>
#include <QKeyEvent>

#include <algorithm>

namespace {

// std::unique drops only equal neighbours, hence the sort: 5, 2, 2, 5 becomes 2, 5.
void sortUnique(QList<int>& rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
}

// The view's index of a model row, through the view's proxies.
QModelIndex viewIndexOf(const QAbstractItemView* view, int row)
{
    QList<const QAbstractProxyModel*> proxies;
    const QAbstractItemModel* model = view->model();
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(model)) {
        // Prepending puts the proxy nearest the source model first, the order in which the row
        // must be mapped back up to the view.
        proxies.prepend(proxy);
        model = proxy->sourceModel();
    }
    if (!model)
        return QModelIndex();
    QModelIndex index = model->index(row, 0);
    for (const QAbstractProxyModel* proxy : std::as_const(proxies))
        index = proxy->mapFromSource(index);
    return index;
}

} // namespace

// ---------------------------------------------------------------- menu

ListTableActions::Menu::Menu(QWidget* parent)
    : menu(new MyMenu(parent))
{
}

ListTableActions::Menu::~Menu()
{
    // The parent widget would otherwise keep every menu ever shown until its own end.
    delete menu;
}

QAction* ListTableActions::Menu::add(const QString& text, std::function<void()> run, const QString& themeIcon)
{
    QAction* action = themeIcon.isEmpty() ? menu->addAction(text) : menu->addAction(QIcon::fromTheme(themeIcon), text);
    handlers.insert(action, std::move(run));
    return action;
}

// Entries of a sub-menu go into the same handler table, so exec looks them up like those of the
// top level.
QAction* ListTableActions::Menu::add(QMenu* subMenu, const QString& text, std::function<void()> run)
{
    QAction* action = subMenu->addAction(text);
    handlers.insert(action, std::move(run));
    return action;
}

QMenu* ListTableActions::Menu::addSubMenu(const QString& title)
{
    return menu->addSubMenu(title);
}

void ListTableActions::Menu::addSeparator()
{
    menu->addSeparator();
}

void ListTableActions::Menu::exec(const QPoint& globalPosition)
{
    QAction* chosen = DialogAnswerer::execMenu(menu, globalPosition);
    // A disabled entry runs nothing, whoever chose it.
    if (chosen && chosen->isEnabled() && handlers.contains(chosen))
        handlers.value(chosen)();
}

// ---------------------------------------------------------------- actions

ListTableActions::ListTableActions(Actions actions, QObject* parent)
    : QObject(parent)
    , actions(std::move(actions))
{
}

// An unset action gives false and leaves the key to the caller. A set one takes the key even when
// nothing comes of it, such as N while canAdd refuses; moves need Alt as well.
bool ListTableActions::key(int key, Qt::KeyboardModifiers modifiers, int row, const QList<int>& rows,
                           int* movedTo) const
{
    const bool alt = modifiers & Qt::AltModifier;
    switch (key) {
    case Qt::Key_N:
        if (!actions.add)
            return false;
        if (addAllowed())
            actions.add();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!actions.edit)
            return false;
        actions.edit(row, false);
        return true;
    case Qt::Key_Delete:
        if (!actions.remove)
            return false;
        if (actions.removal == Removal::pointedRow) {
            if (row >= 0)
                actions.remove({row});
        } else {
            actions.remove(rows);
        }
        return true;
    case Qt::Key_D:
        if (!actions.duplicate)
            return false;
        // The key passes the list on even when it is empty, while the menu offers Duplicate only
        // with a selection.
        actions.duplicate(rows);
        return true;
    case Qt::Key_Up:
    case Qt::Key_Down: {
        // Plain arrow keys are not taken, so that the view can move its current row with them.
        const bool up = key == Qt::Key_Up;
        const auto& move = up ? actions.moveUp : actions.moveDown;
        if (!alt || !move)
            return false;
        // movedTo stays untouched when the move is refused; a successful Alt+Up on row 4 sets it
        // to 3.
        if (move(row, false) && movedTo)
            *movedTo = up ? row - 1 : row + 1;
        return true;
    }
    default:
        return false;
    }
}

void ListTableActions::menu(int row, QList<int> rows, const QPoint& globalPosition, QWidget* parent) const
{
    // Whatever order they were selected in, the chosen entry gets them ascending.
    sortUnique(rows);
    // The key column lines up with the longest entry the list can show.
    const bool wide = hasMoves() || actions.duplicate;
    Menu menu(parent);
    if (actions.leading)
        actions.leading(menu, row, rows);
    // The check-only call asks whether this is a row, without editing it. Without an edit action
    // no row counts, so pointedRow and selectionOnRow then offer no Delete entry.
    const bool onRow = actions.edit && actions.edit(row, true);
    if (onRow) {
        // The dash comes after 11 characters in the wide texts and after 7 in the others; a
        // changed text must keep to this to stay aligned.
        menu.add(wide ? tr("Edit       -  Enter") : tr("Edit   -  Enter"), [this, row] { actions.edit(row, false); },
                 QStringLiteral("accessories-text-editor"));
    }
    if (actions.remove) {
        const QString removeText = wide ? tr("Delete     -  Del") : tr("Delete -  Del");
        const QString icon = QStringLiteral("edit-delete");
        switch (actions.removal) {
        case Removal::pointedRow:
            if (onRow)
                menu.add(removeText, [this, row] { actions.remove({row}); }, icon);
            break;
        case Removal::selectionOnRow:
            if (onRow)
                menu.add(removeText, [this, rows] { actions.remove(rows); }, icon);
            break;
        case Removal::selection:
            if (!rows.isEmpty())
                menu.add(removeText, [this, rows] { actions.remove(rows); }, icon);
            break;
        }
    }
    if (actions.duplicate && !rows.isEmpty())
        menu.add(tr("Duplicate  -  D"), [this, rows] { actions.duplicate(rows); }, QStringLiteral("edit-copy"));
    if (actions.add) {
        QAction* add = menu.add(wide ? tr("New        -  N") : tr("New    -  N"), [this] { actions.add(); },
                                QStringLiteral("list-add"));
        add->setEnabled(addAllowed());
    }
    if (hasMoves()) {
        menu.addSeparator();
        // Each direction is asked first, so a row whose function declines, such as the top one for
        // Move up, gets no such entry.
        if (actions.moveUp && actions.moveUp(row, true))
            menu.add(tr("Move up    -  Alt+Up"), [this, row] { actions.moveUp(row, false); }, QStringLiteral("go-up"));
        if (actions.moveDown && actions.moveDown(row, true)) {
            menu.add(tr("Move down  -  Alt+Down"), [this, row] { actions.moveDown(row, false); },
                     QStringLiteral("go-down"));
        }
    }
    if (actions.trailing)
        actions.trailing(menu, row, rows);
    menu.exec(globalPosition);
}

// ---------------------------------------------------------------- views

int ListTableActions::modelRow(const QModelIndex& viewIndex)
{
    QModelIndex index = viewIndex;
    // An invalid index has no model, so the loop ends at once and -1 is returned.
    while (const auto* proxy = qobject_cast<const QAbstractProxyModel*>(index.model()))
        index = proxy->mapToSource(index);
    return index.isValid() ? index.row() : -1;
}

QList<int> ListTableActions::selectedRows(const QAbstractItemView* view)
{
    QList<int> rows;
    if (const QItemSelectionModel* selection = view->selectionModel()) {
        // There is one index per selected cell, so a row with three selected cells is collected
        // three times until sortUnique merges them.
        for (const QModelIndex& index : selection->selectedIndexes()) {
            const int row = modelRow(index);
            if (row >= 0)
                rows.append(row);
        }
    }
    sortUnique(rows);
    return rows;
}

bool ListTableActions::handleViewEvent(QAbstractItemView* view, QEvent* event) const
{
    if (event->type() == QEvent::KeyPress) {
        const auto* keyEvent = static_cast<const QKeyEvent*>(event);
        int movedTo = -1;
        if (!key(keyEvent->key(), keyEvent->modifiers(), modelRow(view->currentIndex()), selectedRows(view), &movedTo))
            return false;
        if (movedTo >= 0) {
            if (QItemSelectionModel* selection = view->selectionModel()) {
                selection->setCurrentIndex(viewIndexOf(view, movedTo),
                                           QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
            }
        }
        return true;
    }
    if (event->type() == QEvent::ContextMenu) {
        // The global position: the request may come to the view or to its viewport.
        const QPoint global = static_cast<const QContextMenuEvent*>(event)->globalPos();
        // Over empty space indexAt gives an invalid index, so row is -1.
        const int row = modelRow(view->indexAt(view->viewport()->mapFromGlobal(global)));
        menu(row, selectedRows(view), global, view);
        return true;
    }
    return false;
}

ListTableActions* ListTableActions::attachTo(QAbstractItemView* view, Actions actions)
{
    // As a child of the view the object ends with it, so callers need not delete it.
    auto* attachedActions = new ListTableActions(std::move(actions), view);
    attachedActions->attached = view;
    view->installEventFilter(attachedActions);
    return attachedActions;
}

bool ListTableActions::eventFilter(QObject* watched, QEvent* event)
{
    // True keeps the event from the view. Objects not made by attachTo have no attached view and
    // handle nothing here.
    if (attached && watched == attached && handleViewEvent(attached, event))
        return true;
    return QObject::eventFilter(watched, event);
}
