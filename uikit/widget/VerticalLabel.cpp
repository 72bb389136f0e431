#include "VerticalLabel.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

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
    updateGeometry();
    update();
}

VerticalLabel::Fit VerticalLabel::fitAlong(int length) const
{
    const QString whole = text();
    const qreal size = font().pointSizeF();
    // The largest font from full size down to seven tenths in which every
    // line is at most `length` long.
    const auto fitting = [&](const QStringList& lines, QFont* found) {
        QFont f = font();
        for (qreal scale = 1.0; size > 0 && scale >= 0.7; scale -= 0.1) {
            f.setPointSizeF(size * scale);
            const QFontMetrics metrics(f);
            if (std::all_of(lines.cbegin(), lines.cend(),
                            [&](const QString& line) { return metrics.horizontalAdvance(line) <= length; })) {
                *found = f;
                return true;
            }
        }
        return false;
    };
    Fit fit{{whole}, font()};
    if (!vertical || length <= 0 || size <= 0 || fitting(fit.lines, &fit.font))
        return fit;
    // A title longer than the label is tall was cut at both ends.
    const qsizetype space = whole.trimmed().lastIndexOf(QLatin1Char(' '));
    if (space > 0) {
        const QString trimmed = whole.trimmed();
        const QStringList two{trimmed.left(space).trimmed(), trimmed.mid(space + 1)};
        if (fitting(two, &fit.font)) {
            fit.lines = two;
            return fit;
        }
    }
    fit.font.setPointSizeF(size * 0.7);
    fit.lines = {QFontMetrics(fit.font).elidedText(whole, Qt::ElideMiddle, length)};
    return fit;
}

int VerticalLabel::extraWidth() const
{
    const qsizetype lines = vertical ? fitAlong(height()).lines.size() : 1;
    return lines > 1 ? int(lines - 1) * QFontMetrics(font()).lineSpacing() : 0;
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
    const Fit fit = fitAlong(height());
    painter.setFont(fit.font);
    painter.drawText(QRect(0, 0, height(), width()), static_cast<int>(alignment()), fit.lines.join(QLatin1Char('\n')));
}

void VerticalLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    // A second line takes width beside the table: asked for when the height
    // given calls for it (a new text asks through QLabel). The height does
    // not follow the width, so this settles.
    const int lines = vertical ? int(fitAlong(height()).lines.size()) : 1;
    if (lines != shownLineCount) {
        shownLineCount = lines;
        updateGeometry();
    }
}

QSize VerticalLabel::sizeHint() const
{
    const QSize hint = QLabel::sizeHint();
    return vertical ? hint.transposed() + QSize(extraWidth(), 0) : hint;
}

QSize VerticalLabel::minimumSizeHint() const
{
    const QSize hint = QLabel::minimumSizeHint();
    return vertical ? hint.transposed() + QSize(extraWidth(), 0) : hint;
}
