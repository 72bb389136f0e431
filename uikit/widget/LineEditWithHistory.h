#pragma once

#include <QLineEdit>
#include <QStringList>

class MySettings;

// A line edit that remembers the last ten different texts its owner committed
// and offers them in its context menu. The settings binding keeps the history.
class LineEditWithHistory : public QLineEdit
{
    Q_OBJECT
public:
    explicit LineEditWithHistory(QWidget* parent = nullptr);

    // Called by the owner when the text is used.
    void saveCurrentTextToHistory();

    // Restores the state stored under "UserSetting/" + object name, then keeps
    // it there; the name is read at every change.
    void bindToSettings(MySettings& settings);

    // Most recent first. Replaced directly by the settings binding.
    QStringList history;

public Q_SLOTS:
    void slot_contextMenu(const QPoint& pos);

Q_SIGNALS:
    void signal_historyChanged(const QStringList& history);
};
