/*
 * Gives menus one font and keeps a right-button release from choosing an entry, in sub-menus made
 * by addSubMenu too. It also builds menus from combo boxes and runs menus whose owner may be
 * destroyed while they are open.
 */
#include "MyMenu.h"

#include "Fonts.h"
#include "lib/DialogAnswerer.h"

#include <QComboBox>
#include <QListView>
#include <QMouseEvent>
#include <QPointer>

MyMenu::MyMenu(QWidget* parent)
    : QMenu(parent)
{
    setUp();
}

MyMenu::MyMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
    setUp();
}

void MyMenu::setUp()
{
    setFont(theFonts.fixedFontBase);
    installEventFilter(this);
}

bool MyMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (qobject_cast<QMenu*>(watched) && event->type() == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        event->ignore();
        return true;
    }
    return QMenu::eventFilter(watched, event);
}

QMenu* MyMenu::addSubMenu(const QString& title)
{
    QMenu* sub = addMenu(title);
    sub->setFont(font());
    sub->installEventFilter(this);
    return sub;
}

MyMenu* MyMenu::generateMenuFromComboBox(const QString& title, QComboBox* combo)
{
    auto* menu = new MyMenu(title, nullptr);
    const auto* list = qobject_cast<QListView*>(combo->view());
    for (int row = 0; row < combo->count(); ++row) {
        if (list && list->isRowHidden(row))
            continue;
        const QString text = combo->itemText(row);
        QAction* action = menu->addAction(text);
        // With the combo box as context the connection ends with it, so a menu that outlives it
        // changes nothing.
        connect(action, &QAction::triggered, combo, [combo, text] { combo->setCurrentText(text); });
    }
    return menu;
}

QAction* MyMenu::execForOwner(QMenu* menu, const QPoint& globalPos, Answer answer)
{
    // The menu may be deleted with its parent while it is open; the null result then keeps the
    // caller from acting on an object that may be gone.
    const QPointer<QMenu> watched(menu);
    QAction* chosen =
        answer == Answer::byAnswerer ? DialogAnswerer::execMenu(menu, globalPos) : menu->exec(globalPos);
    if (!watched)
        return nullptr;
    // Deferred so that the caller can still use the returned action.
    menu->deleteLater();
    return chosen;
}
