/*
 * Replaces QLabel's drawing so that text too wide for the label is cut between words. The cut is
 * worked out afresh from the current text, font and width on each paint, so a resize needs no
 * extra handling, while text() keeps the full string for the tool tip. shownText() supplies both
 * the painting and the property, and elideWords() is static and depends only on its arguments.
 */
#include "WordElidingLabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

WordElidingLabel::WordElidingLabel(QWidget* parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText);
}

QString WordElidingLabel::elideWords(const QString& text, const QFontMetrics& metrics, int width,
                                     const QString& keptTail)
{
    if (metrics.horizontalAdvance(text) <= width)
        return text;
    const QString ellipsis(QChar(0x2026));
    // The leading space makes the marker match only at the start of a word, and the last match
    // wins. With "CF:", "21°C, 1013 hPa, CF:-2.4%" shrinks to "21°C, 1013 … CF:-2.4%", then "21°C,
    // … CF:-2.4%", then "… CF:-2.4%".
    const qsizetype tailStart = keptTail.isEmpty() ? -1 : text.lastIndexOf(QLatin1Char(' ') + keptTail);
    if (tailStart > 0) {
        // The words before the kept one give way first; when not even "…"
        // and the kept word fit, it goes too.
        const QString tail = text.mid(tailStart + 1);
        QStringList words = text.left(tailStart).split(QLatin1Char(' '));
        while (!words.isEmpty()) {
            words.removeLast();
            const QString shown = words.join(QLatin1Char(' ')).trimmed();
            const QString candidate = (shown.isEmpty() ? ellipsis : shown + QLatin1Char(' ') + ellipsis)
                                      + QLatin1Char(' ') + tail;
            if (metrics.horizontalAdvance(candidate) <= width)
                return candidate;
        }
    }
    // Here the kept word counts like the others and is the first to go.
    QStringList words = text.split(QLatin1Char(' '));
    while (!words.isEmpty()) {
        words.removeLast();
        const QString shown = words.join(QLatin1Char(' ')).trimmed();
        const QString candidate = shown.isEmpty() ? ellipsis : shown + QLatin1Char(' ') + ellipsis;
        // Once no word is left, "…" is returned even if it is wider than the space.
        if (metrics.horizontalAdvance(candidate) <= width || shown.isEmpty())
            return candidate;
    }
    return ellipsis;
}

QString WordElidingLabel::shownText() const
{
    // This width must match the area paintEvent() draws in, or the text would be cut at the wrong
    // place.
    return elideWords(text(), fontMetrics(), contentsRect().width() - 2 * margin(), keptTail);
}

void WordElidingLabel::setKeptTail(const QString& marker)
{
    keptTail = marker;
    update();
}

void WordElidingLabel::setDescription(const QString& text)
{
    description = text;
}

void WordElidingLabel::paintEvent(QPaintEvent* event)
{
    // Calls QFrame, not QLabel, to draw the frame alone; QLabel would paint the full text beneath
    // the shortened one.
    QFrame::paintEvent(event);
    QPainter painter(this);
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QString shown = shownText();
    // Cut text starts at the left, so its first words stay where they were.
    const Qt::Alignment horizontal = shown == text() ? (alignment() & Qt::AlignHorizontal_Mask) : Qt::AlignLeft;
    style()->drawItemText(&painter, area, int(horizontal | Qt::AlignVCenter), palette(), isEnabled(), shown,
                          foregroundRole());
}

bool WordElidingLabel::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        // Built when the tip is requested, so it has the current text; a tip set with setToolTip()
        // is not what appears here.
        const QString tip = description.isEmpty() ? text() : text() + QLatin1Char('\n') + description;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
        return true;
    }
    return QLabel::event(event);
}
