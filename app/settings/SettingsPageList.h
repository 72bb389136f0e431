#pragma once

#include <QListWidget>
#include <QPointer>

class ACMTabWidget;

// The SETTINGS tab's list of pages, beside the pages it chooses from; it
// stands in for the tab widget's own tab bar, which it hides. A tab bar too
// short for every page scrolls a half-hidden tab into view when it is
// clicked, so the next click lands on another page; this list never moves
// under the pointer: a click only chooses, while the keyboard (or a game pad's
// keys) and a page chosen in code bring the page into view. It follows the
// pages' names, icons and lock state (ACMTabWidget::signal_pagesChanged), the
// current page both ways (also a page restored from the settings store), and
// offers the lock's Protect/Unprotect menu.
class SettingsPageList : public QListWidget
{
    Q_OBJECT
public:
    SettingsPageList(ACMTabWidget* pages, QWidget* parent = nullptr);

public Q_SLOTS:
    void slot_pagesChanged();
    void slot_pageChanged(int index);

protected:
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose(int row);
    QPointer<ACMTabWidget> pages;
    // A change made by the pointer: the list stays where it is.
    bool pointing = false;
};
