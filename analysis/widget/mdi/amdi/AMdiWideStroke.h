#pragma once

#include <QPointF>

class QPainter;

// Strokes an antialiased polyline with a solid pen wider than a pixel
// (bevel joins, square caps at the ends) on a raster painter. Qt outlines
// such a line and hands the outline to a rasteriser whose small cell pool
// makes it walk the outline again for every few hundred cells: a bold noisy
// curve of a few thousand samples took some 50 ms. Here every segment (a
// rectangle) and every join (the bevel's triangle) adds its exact area
// coverage to a dense buffer, the sum per pixel clamped to full, as Qt's
// rasteriser sums a winding outline; the coverage is then blended in the
// pen's colour in one image. The pixels are those of Qt's stroke but for
// rounding in antialiased edges.
class AMdiWideStroke
{
public:
    // Draws `count` points (NaN or infinite points split the line) and returns
    // true, or returns false without drawing when the painter or pen need
    // Qt's own stroke: not antialiased, a pen that is not a solid opaque-brush
    // line of a width above one device pixel, a transform that rotates or
    // shears, vector output, another composition mode.
    static bool drawPolyline(QPainter* painter, const QPointF* points, int count);
};
