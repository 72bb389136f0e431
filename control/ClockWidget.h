#pragma once

#include <QDateTime>
#include <QLabel>

#include <functional>

// The status bar's clock: local date and time as "yy-MM-dd hh:mm:ss", updated
// every second (empty until the first second has passed). Where the bar is too
// narrow for both (a 640 px screen) it shows the time alone, never a cut time.
class ClockWidget : public QLabel
{
    Q_OBJECT
public:
    explicit ClockWidget(QWidget* parent = nullptr);

    // The time source; the system clock unless replaced (tests).
    void setClock(std::function<QDateTime()> clock);
    static QString format(const QDateTime& time);
    // What it paints: the whole text, or its time where the date does not fit.
    QString shownText() const;
    QSize minimumSizeHint() const override;

public Q_SLOTS:
    void slot_updateClock();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::function<QDateTime()> now;
};
