#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QString>

#include <functional>

class MyMenu;
class QAbstractItemView;
class QAction;
class QEvent;
class QMenu;
class QModelIndex;
class QWidget;

// The keys and context menu of a list's table (functions, input channels, UDS
// channels, CAN inputs and outputs, Modbus and serial-input groups and their
// channels): N new, Return or Enter edit the current row, Delete removes, D
// duplicates the selected rows, Alt+Up and Alt+Down move the current row and
// keep it current. Other modifiers are not looked at. The menu offers the same
// actions with their key beside them, after the list's own leading entries and
// before its trailing ones; it runs through DialogAnswerer. A list leaves out
// a key and its entry by leaving the action unset. Rows are rows of the list's
// model (a view's sort and filter proxies are mapped through).
class ListTableActions : public QObject
{
    Q_OBJECT
public:
    // What Delete takes, and when the menu offers it.
    enum class Removal {
        // Offered on a row, which it removes; the key removes the current row.
        pointedRow,
        // Offered on a row (with Edit); removes the selected rows.
        selectionOnRow,
        // Offered while rows are selected; removes them.
        selection,
    };

    // A menu being built: entries and what each runs when chosen.
    class Menu
    {
    public:
        explicit Menu(QWidget* parent);
        ~Menu();
        QAction* add(const QString& text, std::function<void()> run, const QString& themeIcon = QString());
        QAction* add(QMenu* subMenu, const QString& text, std::function<void()> run);
        QMenu* addSubMenu(const QString& title);
        void addSeparator();
        // Shows the menu; what was chosen runs.
        void exec(const QPoint& globalPosition);

    private:
        MyMenu* menu;
        QHash<QAction*, std::function<void()>> handlers;
    };

    struct Actions {
        std::function<void()> add;                           // N
        std::function<bool()> canAdd;                        // New enabled and N taken (null: always)
        std::function<bool(int row, bool checkOnly)> edit;   // Return, Enter; checkOnly: is it a row
        std::function<void(const QList<int>& rows)> remove;  // Delete
        Removal removal = Removal::selection;
        std::function<void(const QList<int>& rows)> duplicate; // D
        std::function<bool(int row, bool checkOnly)> moveUp;   // Alt+Up; checkOnly: could it move
        std::function<bool(int row, bool checkOnly)> moveDown; // Alt+Down
        // The list's own entries, before and after the common ones (`row` is the
        // menu's row, -1 for none; `rows` the selected ones).
        std::function<void(Menu& menu, int row, const QList<int>& rows)> leading;
        std::function<void(Menu& menu, int row, const QList<int>& rows)> trailing;
    };

    // New, Edit and Delete of a model that names them action_new(),
    // action_edit(row, checkOnly) and action_remove(rows).
    template<class Model>
    static Actions editing(Model* model)
    {
        Actions actions;
        actions.add = [model] { model->action_new(); };
        actions.edit = [model](int row, bool checkOnly) { return model->action_edit(row, checkOnly); };
        actions.remove = [model](const QList<int>& rows) { model->action_remove(rows); };
        return actions;
    }
    // Those, and its action_duplicate(rows), action_moveUp and
    // action_moveDown(row, checkOnly).
    template<class Model>
    static Actions editingAndOrdering(Model* model)
    {
        Actions actions = editing(model);
        actions.duplicate = [model](const QList<int>& rows) { model->action_duplicate(rows); };
        actions.moveUp = [model](int row, bool checkOnly) { return model->action_moveUp(row, checkOnly); };
        actions.moveDown = [model](int row, bool checkOnly) { return model->action_moveDown(row, checkOnly); };
        return actions;
    }

    explicit ListTableActions(Actions actions, QObject* parent = nullptr);

    // A key on `row` (the current one, -1 for none) with `rows` selected (in
    // the order given): true when taken. A move sets `movedTo` to the row the
    // moved entry is now in.
    bool key(int key, Qt::KeyboardModifiers modifiers, int row, const QList<int>& rows, int* movedTo = nullptr) const;
    // The menu for `row` with `rows` selected (ascending when an entry runs),
    // at a global position.
    void menu(int row, QList<int> rows, const QPoint& globalPosition, QWidget* parent) const;

    // A view's key press or context-menu request: true when taken (a menu
    // request always is). A move makes the moved entry the view's current row.
    bool handleViewEvent(QAbstractItemView* view, QEvent* event) const;
    // Actions owned by the view and installed on it as its event filter.
    static ListTableActions* attachTo(QAbstractItemView* view, Actions actions);
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The model rows of the view's selection, ascending, each once.
    static QList<int> selectedRows(const QAbstractItemView* view);
    // The model row of an index of the view, -1 for none.
    static int modelRow(const QModelIndex& viewIndex);

private:
    bool hasMoves() const { return bool(actions.moveUp) || bool(actions.moveDown); }
    bool addAllowed() const { return !actions.canAdd || actions.canAdd(); }

    Actions actions;
    QAbstractItemView* attached = nullptr;
};
