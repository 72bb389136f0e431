/*
 * Shows date and time in a label that drops the date when room is short. The timer stores the full
 * text every second, and the choice between full text and time is made anew at each paint, so
 * widening the label brings the date back.
 */
#include "ClockWidget.h"

#include <QPainter>
#include <QStyle>
#include <QTimer>

namespace {

// The room a text needs inside the label's frame and margins.
int roomFor(const QLabel& label, const QString& text)
{
    return label.fontMetrics().horizontalAdvance(text) + 2 * label.frameWidth() + 2 * label.margin() + 4;
}

// Takes what follows the last space: "00-01-01 00:00:00" gives "00:00:00".
QString timeOf(const QString& text)
{
    return text.section(QLatin1Char(' '), -1);
}

} // namespace

ClockWidget::ClockWidget(QWidget* parent)
    : QLabel(parent)
    , now([] { return QDateTime::currentDateTime(); })
{
    setFrameShape(QFrame::Box);
    setAlignment(Qt::AlignCenter);
    setTextFormat(Qt::PlainText);
    setMinimumHeight(20);
    auto* timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &ClockWidget::slot_updateClock);
    timer->start(1000);
}

void ClockWidget::setClock(std::function<QDateTime()> clock)
{
    // Calling an empty std::function would throw, so an empty clock restores the system time.
    now = clock ? std::move(clock) : std::function<QDateTime()>([] { return QDateTime::currentDateTime(); });
}

QString ClockWidget::format(const QDateTime& time)
{
    return time.toString(QStringLiteral("yy-MM-dd hh:mm:ss"));
}

void ClockWidget::slot_updateClock()
{
    setText(format(now()));
}

QString ClockWidget::shownText() const
{
    const QString whole = text();
    if (contentsRect().width() - 2 * margin() >= fontMetrics().horizontalAdvance(whole))
        return whole;
    return timeOf(whole);
}

QSize ClockWidget::minimumSizeHint() const
{
    // The time alone, and no narrower than a time before the first second.
    const QString time = text().isEmpty() ? format(QDateTime(QDate(2000, 1, 1), QTime(0, 0))) : text();
    return {roomFor(*this, timeOf(time)), QLabel::minimumSizeHint().height()};
}

void ClockWidget::paintEvent(QPaintEvent* event)
{
    // Draws the frame only. QLabel's own paintEvent would also draw the full text, cut off where
    // it does not fit.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    style()->drawItemText(&painter, area, int(alignment()), palette(), isEnabled(), shownText(), foregroundRole());
}
