#pragma once

#include <QList>
#include <QPointF>
#include <QRectF>

// Where the peak labels of several runs go on the main graph. Runs of one
// vehicle peak at nearly the same speed and power, and their labels, each
// drawn at its peak, covered one another until none could be read: each label
// moves away from its point, in the direction it already stands, only as far
// as the labels placed before it need. A label at a peak by the plot's side
// (a pull's power peaks at its last sample) is drawn wholly inside it.
namespace PeakLabelLayout {

struct Label {
    QRectF text;        // the text as drawn at its point, in pixels
    bool below = true;  // hangs below its point (moves down), else stands above it (moves up)
};

// The room kept between two labels, in pixels.
constexpr double gap = 1.0;

// The shift of each label in pixels (x positive: right, y positive: down), in
// the order given. A label reaching past the left or right of `area` moves
// sideways into it; one that would leave `area` in its own direction moves
// the other way instead, when that keeps it inside, and otherwise to the
// nearest free place inside (beside the others): no label is left reaching
// out of `area`, where it was cut. A label inside that touches nothing keeps
// (0, 0).
QList<QPointF> shifts(const QList<Label>& labels, const QRectF& area);

} // namespace PeakLabelLayout
