#include "PeakLabelLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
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

bool clear(const QRectF& text, const QList<QRectF>& placed)
{
    const double half = gap / 2;
    const QRectF room = text.adjusted(-half, -half, half, half);
    return std::none_of(placed.cbegin(), placed.cend(), [&](const QRectF& other) { return room.intersects(other); });
}

// Where a label goes that fits on neither side of its point in its own
// column (a small plot, many runs): the free place inside `area` nearest to
// where it was drawn, among those beside, above or below the labels already
// placed and along the area's edges. With no free place at all it is still
// drawn whole, inside the area, over the others.
QRectF nearestFree(const QRectF& text, const QRectF& area, const QList<QRectF>& placed)
{
    QList<double> lefts{text.left(), area.left(), area.right() - text.width()};
    QList<double> tops{text.top(), area.top(), area.bottom() - text.height()};
    for (const QRectF& other : placed) {
        lefts << other.right() + gap << other.left() - gap - text.width() << other.left();
        tops << other.bottom() + gap << other.top() - gap - text.height() << other.top();
    }
    QRectF best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const double left : std::as_const(lefts)) {
        for (const double top : std::as_const(tops)) {
            const QRectF candidate(QPointF(left, top), text.size());
            if (!area.contains(candidate) || !clear(candidate, placed))
                continue;
            const double distance = std::hypot(left - text.left(), top - text.top());
            if (distance < bestDistance) {
                bestDistance = distance;
                best = candidate;
            }
        }
    }
    if (!best.isNull())
        return best;
    QRectF inside = text;
    inside.moveTop(std::clamp(text.top(), area.top(), std::max(area.top(), area.bottom() - text.height())));
    inside.moveLeft(std::clamp(text.left(), area.left(), std::max(area.left(), area.right() - text.width())));
    return inside;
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
            text = area.contains(other) ? other : nearestFree(label.text, area, placed);
        }
        result[i] = text.topLeft() - labels.at(i).text.topLeft();
        placed.append(text);
    }
    return result;
}

} // namespace PeakLabelLayout
