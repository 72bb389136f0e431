/*
 * Links tab pages to access keys and turns the access manager's two signals into tab icons and
 * enabled states. A lock marks and disables the pages whose key is protected; an unlock enables
 * the tabs again and arms a context menu that protects or unprotects a page through theACM. These
 * steps, like adding or removing a page, end in signal_pagesChanged.
 */
#include "ACMTabWidget.h"

#include "AccessControlManager.h"
#include "MyMenu.h"

#include <QIcon>
#include <QMenu>
#include <QTabBar>
#include <QVariant>

ACMTabWidget::ACMTabWidget(QWidget* parent)
    : QTabWidget(parent)
{
    connect(&theACM, &AccessControlManager::signal_manufacturerModeEnabled, this,
        &ACMTabWidget::slot_manufacturerModeEnabled);
    connect(&theACM, &AccessControlManager::signal_unlock, this, &ACMTabWidget::slot_unlock);
}

int ACMTabWidget::addACMTab(QWidget* page, const QString& title, const QString& key)
{
    // Set before addTab, which runs tabInserted and so signal_pagesChanged: a listener may already
    // ask for this page's key.
    page->setProperty("acmKey", key);
    return addTab(page, title);
}

QString ACMTabWidget::keyOfTab(int index) const
{
    const QWidget* page = widget(index);
    return page ? page->property("acmKey").toString() : QString();
}

void ACMTabWidget::slot_manufacturerModeEnabled()
{
    for (int i = 0; i < count(); ++i) {
        const QString key = keyOfTab(i);
        if (key.isEmpty() || !theACM.isKeyLocked(key))
            continue;
        setTabIcon(i, QIcon::fromTheme(QStringLiteral("dialog-error")));
        setTabEnabled(i, false);
    }
    Q_EMIT signal_pagesChanged();
}

void ACMTabWidget::slot_unlock()
{
    // The icons stay, so protected pages remain recognisable while unlocked.
    for (int i = 0; i < count(); ++i)
        setTabEnabled(i, true);
    QTabBar* bar = tabBar();
    // Connected at the first unlock only; a second connection would open the menu twice per click.
    if (bar->contextMenuPolicy() != Qt::CustomContextMenu) {
        bar->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(bar, &QWidget::customContextMenuRequested, this, &ACMTabWidget::slot_tabContextMenu);
    }
    menuOffered = true;
    Q_EMIT signal_pagesChanged();
}

void ACMTabWidget::slot_tabContextMenu(const QPoint& pos)
{
    QTabBar* bar = tabBar();
    // A click beside the tabs leaves -1, for which keyOfTab finds no page and showProtectionMenu
    // returns without a menu.
    int index = -1;
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabRect(i).contains(pos)) {
            index = i;
            break;
        }
    }
    showProtectionMenu(index, bar->mapToGlobal(pos));
}

void ACMTabWidget::showProtectionMenu(int index, const QPoint& globalPos)
{
    const QString choice = protectionChoice(index);
    if (!menuOffered || choice.isEmpty())
        return;
    auto* menu = new QMenu(this);
    QAction* action = menu->addAction(choice);
    if (MyMenu::execForOwner(menu, globalPos, MyMenu::Answer::byOperator) == action)
        toggleProtection(index);
}

void ACMTabWidget::tabInserted(int index)
{
    QTabWidget::tabInserted(index);
    Q_EMIT signal_pagesChanged();
}

void ACMTabWidget::tabRemoved(int index)
{
    QTabWidget::tabRemoved(index);
    Q_EMIT signal_pagesChanged();
}

QString ACMTabWidget::protectionChoice(int index) const
{
    const QString key = keyOfTab(index);
    if (key.isEmpty())
        return QString();
    return theACM.isKeyLocked(key) ? tr("Unprotect") : tr("Protect");
}

void ACMTabWidget::toggleProtection(int index)
{
    const QString key = keyOfTab(index);
    if (key.isEmpty())
        return;
    if (theACM.isKeyLocked(key)) {
        theACM.unlockKey(key);
        setTabIcon(index, QIcon());
    } else {
        // The page stays usable for now; the next lock signal disables it.
        theACM.lockKey(key);
        setTabIcon(index, QIcon::fromTheme(QStringLiteral("dialog-error")));
    }
    Q_EMIT signal_pagesChanged();
}
