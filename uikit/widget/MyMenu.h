#pragma once

#include <QMenu>

class QComboBox;

// The program's context and pop-up menus: the fixed-pitch font, and a release
// of the right button never triggers the entry under the pointer, so a right
// click that opened the menu leaves it open.
class MyMenu : public QMenu
{
    Q_OBJECT
public:
    explicit MyMenu(QWidget* parent = nullptr);
    MyMenu(const QString& title, QWidget* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // One entry per row of the combo box that its list shows; an entry makes its
    // text the combo's current text. The caller owns the menu.
    static MyMenu* generateMenuFromComboBox(const QString& title, QComboBox* combo);

    // A sub-menu with this menu's font and right-button handling.
    QMenu* addSubMenu(const QString& title);

    // Who answers a menu: the operator always, or a test's answerer when one is
    // installed (and no one once the program is ending).
    enum class Answer { byOperator, byAnswerer };

    // Runs a menu made with new as a child of an owner that may be deleted while
    // the menu is open (closed by an entry of its own while a box of another
    // actor holds the screen, then deleted as that box's loop ends), taking the
    // menu with it: one on the stack would be freed twice. The chosen entry, or
    // nullptr when none was chosen or the menu went meanwhile; then nothing of
    // the owner may be touched. A surviving menu deletes itself on the return to
    // the event loop, so the chosen entry stays valid while it is acted on.
    static QAction* execForOwner(QMenu* menu, const QPoint& globalPos, Answer answer);

private:
    void setUp();
};
