#pragma once

#include <QPointF>

class QPainter;

// Strokes a long thin polyline on a raster painter in horizontal strips of
// the picture, one strip per thread, with the pixels Qt's own stroke of the
// whole line gives. A master swept up and down over a day leaves some
// 860,000 points to stroke after thinning, and Qt's hairline stroker alone
// took 85-95 ms on one core.
//
// The strips are drawn into one copy of the picture (background and grid
// already there, so every blend rounds as on the target), each through a
// clip of its own rows, and the copy's drawn rows go back in one blit. Qt's
// hairline stroker places each segment the same whatever the clip, but the
// antialiased one starts a segment's stepping differently where a polyline
// begins or ends (its caps), and that rounding shows along the whole
// segment. So each strip strokes only the stretches of segments that come
// near its rows, each stretch lengthened by one drawn segment at both ends
// (or to the line's true end): the segments that reach the strip are then
// stroked as in the whole line, and the lengthening ones lie outside it.
class StripStroke
{
public:
    // Draws `count` points as painter->drawPolyline does for each stretch of
    // points with finite coordinates (NaN points split the line), and returns
    // true; or returns false without drawing when the line is short, when
    // the drawing pool has one thread (DrawingPool::threads), or when the
    // painter is not one whose pixels the strips can repeat: not a raster
    // engine on an image or pixmap of one device pixel per pixel in a
    // premultiplied or opaque format, a pen other than a solid hairline, a
    // transform that rotates or shears, a clip that is not one whole-pixel
    // rectangle, another composition mode, an infinite coordinate.
    static bool drawPolyline(QPainter* painter, const QPointF* points, int count);

    // Lines shorter than this are drawn by Qt alone: they take a few
    // milliseconds, and the copies cost about one.
    static constexpr int kMinimumPoints = 50000;
};
