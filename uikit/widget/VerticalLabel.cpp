#include "VerticalLabel.h"

#include <QFontMetrics>
#include <QPainter>

VerticalLabel::VerticalLabel(QWidget* parent)
    : QLabel(parent)
{
}

VerticalLabel::VerticalLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent)
{
}

void VerticalLabel::setVertical(bool v)
{
    vertical = v;
    if (vertical)
        setAlignment(Qt::AlignCenter);
    update();
}

void VerticalLabel::paintEvent(QPaintEvent* event)
{
    if (!vertical) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.translate(0, height());
    painter.rotate(270);
    // A title longer than the label is tall was cut at both ends: it is
    // drawn smaller, to seven tenths of its size, and what is still too
    // long loses its middle, so that its start and its unit are read.
    QFont font = painter.font();
    QString shown = text();
    const qreal size = font.pointSizeF();
    for (qreal scale = 1.0; size > 0 && scale >= 0.7; scale -= 0.1) {
        font.setPointSizeF(size * scale);
        if (QFontMetrics(font).horizontalAdvance(shown) <= height())
            break;
    }
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(shown) > height())
        shown = metrics.elidedText(shown, Qt::ElideMiddle, height());
    painter.setFont(font);
    painter.drawText(QRect(0, 0, height(), width()), static_cast<int>(alignment()), shown);
}

QSize VerticalLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return vertical ? hint.transposed() : hint;
}

QSize VerticalLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return vertical ? hint.transposed() : hint;
}
