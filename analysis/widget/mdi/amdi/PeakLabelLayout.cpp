#include "PeakLabelLayout.h"

#include <algorithm>
#include <numeric>

namespace PeakLabelLayout {

namespace {

// The label moved in `direction` (+1 down, -1 up) until it covers none of
// `placed`; each step clears the label it met, so it ends within their count.
QRectF pushed(QRectF text, int direction, const QList<QRectF>& placed)
{
    for (qsizetype step = 0; step <= placed.size(); ++step) {
        const auto met = std::find_if(placed.cbegin(), placed.cend(), [&](const QRectF& other) {
            // Half the gap: a label put a gap past another clears it for sure.
            const double half = gap / 2;
            return text.adjusted(-half, -half, half, half).intersects(other);
        });
        if (met == placed.cend())
            break;
        if (direction > 0)
            text.moveTop(met->bottom() + gap);
        else
            text.moveBottom(met->top() - gap);
    }
    return text;
}

} // namespace

QList<QPointF> shifts(const QList<Label>& labels, const QRectF& area)
{
    // Sideways first: the room a label takes is where it is drawn.
    QList<Label> inside = labels;
    for (Label& label : inside) {
        if (label.text.right() > area.right())
            label.text.moveRight(area.right());
        if (label.text.left() < area.left())
            label.text.moveLeft(area.left());
    }
    // Labels hanging below their points are placed top down, those standing
    // above bottom up: the one nearest the plot's edge keeps its place.
    QList<qsizetype> order(labels.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const Label& l = inside.at(a);
        const Label& r = inside.at(b);
        if (l.below != r.below)
            return l.below;
        return l.below ? l.text.top() < r.text.top() : l.text.bottom() > r.text.bottom();
    });
    QList<QPointF> result(labels.size());
    QList<QRectF> placed;
    for (const qsizetype i : std::as_const(order)) {
        const Label& label = inside.at(i);
        const int direction = label.below ? 1 : -1;
        QRectF text = pushed(label.text, direction, placed);
        const bool outside = label.below ? text.bottom() > area.bottom() : text.top() < area.top();
        if (outside) {
            const QRectF other = pushed(label.text, -direction, placed);
            if (area.contains(other))
                text = other;
        }
        result[i] = text.topLeft() - labels.at(i).text.topLeft();
        placed.append(text);
    }
    return result;
}

} // namespace PeakLabelLayout
