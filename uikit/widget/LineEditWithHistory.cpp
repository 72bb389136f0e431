/*
 * Records texts on request and offers them in the context menu, where picking one puts it into the
 * field without changing the history. A recorded change is announced with the whole list, which
 * reaches the settings once bindToSettings has connected them.
 */
#include "LineEditWithHistory.h"

#include "MyMenu.h"
#include "MySettings.h"

namespace {
constexpr int kHistoryLength = 10;
}

LineEditWithHistory::LineEditWithHistory(QWidget* parent)
    : QLineEdit(parent)
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &LineEditWithHistory::slot_contextMenu);
}

void LineEditWithHistory::saveCurrentTextToHistory()
{
    const QString current = text();
    // An empty text with an empty history counts as already first.
    if (current == history.value(0))
        return;
    // A text used before moves to the front instead of appearing twice: with A, B, C stored,
    // committing C gives C, A, B.
    history.removeAll(current);
    history.prepend(current);
    while (history.size() > kHistoryLength)
        history.removeLast();
    Q_EMIT signal_historyChanged(history);
}

void LineEditWithHistory::slot_contextMenu(const QPoint& pos)
{
    if (history.isEmpty())
        return;
    auto* menu = new MyMenu(this);
    for (const QString& entry : std::as_const(history))
        menu->addAction(entry);
    // The picked entry can still be read here, as execForOwner only schedules the menu's deletion.
    if (QAction* picked = MyMenu::execForOwner(menu, mapToGlobal(pos), MyMenu::Answer::byOperator))
        setText(picked->text());
}

void LineEditWithHistory::bindToSettings(MySettings& settings)
{
    const QString key = settings.bindingKey(this);
    // Taken as stored, without an announcement; the next commit trims it.
    if (settings.contains(key))
        history = settings.value(key).toStringList();
    connect(this, &LineEditWithHistory::signal_historyChanged, &settings, &MySettings::setting_variant_ChangedSlot);
}
