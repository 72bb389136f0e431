#include "SettingsPageList.h"

#include "ACMTabWidget.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>

#include <algorithm>

SettingsPageList::SettingsPageList(ACMTabWidget* pages, QWidget* parent)
    : QListWidget(parent)
    , pages(pages)
{
    setObjectName(QStringLiteral("listWidget_settingsPages"));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Item views scroll the current item into view when it changes, also
    // while the pointer drags across the list (and at its edges);
    // currentChanged does it for changes the pointer did not make.
    setAutoScroll(false);
    setUniformItemSizes(true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    pages->tabBar()->hide();
    connect(pages, &QTabWidget::currentChanged, this, &SettingsPageList::slot_pageChanged);
    connect(pages, &ACMTabWidget::signal_pagesChanged, this, &SettingsPageList::slot_pagesChanged);
    connect(this, &QListWidget::currentRowChanged, this, &SettingsPageList::choose);
    slot_pagesChanged();
}

void SettingsPageList::slot_pagesChanged()
{
    if (!pages)
        return;
    const QSignalBlocker blocker(this);
    const int n = pages->count();
    while (count() > n)
        delete takeItem(count() - 1);
    while (count() < n)
        addItem(new QListWidgetItem);
    // A little taller than the text, for a finger; every page of a
    // 1280 x 800 screen still fits.
    const QFontMetrics metrics = fontMetrics();
    const int rowHeight = std::max(metrics.height() + 4, iconSize().height() + 2);
    for (int i = 0; i < n; ++i) {
        QListWidgetItem* entry = item(i);
        entry->setSizeHint(QSize(metrics.horizontalAdvance(pages->tabText(i)) + iconSize().width() + 12, rowHeight));
        entry->setText(pages->tabText(i));
        entry->setIcon(pages->tabIcon(i));
        entry->setToolTip(pages->tabToolTip(i));
        entry->setFlags(pages->isTabEnabled(i) ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags);
        entry->setHidden(!pages->isTabVisible(i));
    }
    setCurrentRow(pages->currentIndex());
    // As wide as the longest name: nothing is cut, and the pages keep the rest.
    const int width = std::max(sizeHintForColumn(0), 0) + 2 * frameWidth()
                      + verticalScrollBar()->sizeHint().width() + 8;
    setFixedWidth(width);
}

void SettingsPageList::slot_pageChanged(int index)
{
    if (index == currentRow())
        return;
    const QSignalBlocker blocker(this);
    setCurrentRow(index);
}

void SettingsPageList::choose(int row)
{
    if (!pages || row < 0)
        return;
    if (!pages->isTabEnabled(row)) {
        // A locked page is not opened; the list shows the page that is.
        slot_pageChanged(pages->currentIndex());
        return;
    }
    pages->setCurrentIndex(row);
}

void SettingsPageList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QListWidget::currentChanged(current, previous);
    if (!pointing && current.isValid())
        scrollTo(current);
}

void SettingsPageList::mousePressEvent(QMouseEvent* event)
{
    pointing = true;
    QListWidget::mousePressEvent(event);
    pointing = false;
}

void SettingsPageList::mouseMoveEvent(QMouseEvent* event)
{
    pointing = true;
    QListWidget::mouseMoveEvent(event);
    pointing = false;
}

void SettingsPageList::mouseReleaseEvent(QMouseEvent* event)
{
    pointing = true;
    QListWidget::mouseReleaseEvent(event);
    pointing = false;
}

void SettingsPageList::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+Tab and Ctrl+Shift+Tab step through the pages, as in the tab widget.
    if (pages && (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
        && (event->modifiers() & Qt::ControlModifier)) {
        QCoreApplication::sendEvent(pages, event);
        return;
    }
    QListWidget::keyPressEvent(event);
}

void SettingsPageList::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!pages || !index.isValid() || !pages->protectionMenuOffered()) {
        event->ignore();
        return;
    }
    pages->showProtectionMenu(index.row(), event->globalPos());
}

void SettingsPageList::showEvent(QShowEvent* event)
{
    QListWidget::showEvent(event);
    if (pages)
        slot_pageChanged(pages->currentIndex());
}
