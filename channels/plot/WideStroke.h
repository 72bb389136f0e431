#pragma once

#include <QPointF>

#include <cmath>

class QPainter;

// Strokes an antialiased polyline with a solid pen wider than a pixel
// (bevel joins, square caps at the ends) on a raster painter. Qt outlines
// such a line and hands the outline to a rasteriser whose small cell pool
// makes it walk the outline again for every few hundred cells: a bold noisy
// curve of a few thousand samples took some 50 ms. Here every segment (a
// rectangle) and every join (the bevel's triangle) adds its exact area
// coverage to a dense buffer, the sum per pixel clamped to full, as Qt's
// rasteriser sums a winding outline; the coverage is then blended in the
// pen's colour in one image. Points within 1/32 px of the line between their
// neighbours are dropped first. The pixels are those of Qt's stroke but for
// rounding in antialiased edges where the stroke overlaps itself.
class WideStroke
{
public:
    // Draws `count` points (NaN or infinite points split the line) and returns
    // true, or returns false without drawing when the painter or pen need
    // Qt's own stroke: not antialiased, not a raster engine, a pen other than
    // a solid line in one colour with bevel joins and square caps, a width of
    // a device pixel or less, a cosmetic pen, a transform that rotates,
    // shears or stretches, another composition mode.
    static bool drawPolyline(QPainter* painter, const QPointF* points, int count);

    static bool isFinitePoint(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

    // Calls `run(start, end)` for every stretch p[start ... end) of finite
    // points, in order: NaN or infinite points split a line into these.
    template <typename Run>
    static void forEachFiniteRun(const QPointF* p, int count, Run&& run)
    {
        for (int start = 0; start < count;) {
            while (start < count && !isFinitePoint(p[start]))
                ++start;
            int end = start;
            while (end < count && isFinitePoint(p[end]))
                ++end;
            if (end > start)
                run(start, end);
            start = end;
        }
    }
};
