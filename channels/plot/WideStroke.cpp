#include "WideStroke.h"

#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {
namespace wideStroke {

// Pixels the coverage buffer holds at once; a larger area (a report painted
// at several times the screen's scale) is covered in bands of rows.
constexpr qint64 kBandPixels = qint64(1) << 21;
// Buffers up to this many pixels stay for the next curve (a screen's plot);
// a report's larger ones are given back after its stroke.
constexpr size_t kKeptPixels = size_t(1) << 20;
// A point closer than this (device pixels) to the line between its kept
// neighbours is dropped: the stroke's edges move by no more than that, some
// 8 of 255 coverage levels. The thinning keeps many such points along steep
// runs (a sixth of the main graph's points are left).
constexpr double kStraight = 1.0 / 32.0;
// Points checked against one line at most, which bounds the work per point.
constexpr int kStraightRun = 64;

// Area coverage of one band of rows: every polygon edge adds, per pixel,
// the signed area it bounds on its left within the row; the running sum
// along a row is then the pixel's covered share (summed over the polygons,
// as a winding outline sums its loops).
class Coverage
{
public:
    void reset(int bandWidth, int bandRows)
    {
        width = bandWidth;
        rows = bandRows;
        stride = width + 2;
        const size_t cells = size_t(stride) * size_t(rows);
        if (area.size() < cells)
            area.assign(cells, 0.0f);
        rowLow = rows;
        rowHigh = -1;
        columnLow = stride;
        columnHigh = -1;
    }

    // A polygon, moved by -origin into the band, wound so that its area adds.
    void addPolygon(const QPointF* p, int n, const QPointF& origin)
    {
        double twiceArea = 0.0;
        for (int i = 0, j = n - 1; i < n; j = i++)
            twiceArea += (p[j].x() - p[i].x()) * (p[j].y() + p[i].y());
        if (twiceArea == 0.0)
            return;
        const double sign = twiceArea > 0.0 ? 1.0 : -1.0;
        const double ox = origin.x();
        const double oy = origin.y();
        for (int i = 0, j = n - 1; i < n; j = i++)
            addLine(p[j].x() - ox, p[j].y() - oy, p[i].x() - ox, p[i].y() - oy, sign);
    }

    // The pixels touched, empty when none.
    QRect touched() const
    {
        return rowHigh < rowLow ? QRect()
                                : QRect(QPoint(columnLow, rowLow), QPoint(std::min(columnHigh, width - 1), rowHigh));
    }

    // Runs the sums along the rows of `touched()` into `image` (premultiplied
    // ARGB of that size) with `shade[coverage]`, and clears the cells.
    void resolve(QImage* image, const QRgb* shade)
    {
        const QRect box = touched();
        for (int row = rowLow; row <= rowHigh; ++row) {
            auto* out = reinterpret_cast<QRgb*>(image->scanLine(row - rowLow)) - columnLow;
            float* cells = area.data() + size_t(row) * size_t(stride);
            float sum = 0.0f;
            for (int x = columnLow; x <= box.right(); ++x) {
                sum += cells[x];
                cells[x] = 0.0f;
                // As Qt's rasteriser: a 256th of a pixel per step, full coverage 255.
                out[x] = shade[std::min(255, int(std::fabs(sum) * 256.0f))];
            }
            for (int x = box.right() + 1; x <= columnHigh; ++x)
                cells[x] = 0.0f;
        }
    }

private:
    // One edge; x is bounded to the band's width first (what lies left of
    // it still bounds the row's area, at its left end).
    void addLine(double x0, double y0, double x1, double y1, double sign)
    {
        if (y0 == y1)
            return;
        if (y0 > y1) {
            std::swap(x0, x1);
            std::swap(y0, y1);
            sign = -sign;
        }
        if (y1 <= 0.0 || y0 >= rows)
            return;
        const double limit = width;
        if (x0 >= 0.0 && x0 <= limit && x1 >= 0.0 && x1 <= limit) {
            addClippedLine(x0, y0, x1, y1, sign);
            return;
        }
        double cuts[4] = {0.0, 1.0, 1.0, 1.0};
        int n = 1;
        for (double edge : {0.0, limit}) {
            if ((x0 < edge) != (x1 < edge) && x0 != x1) {
                const double t = (edge - x0) / (x1 - x0);
                if (t > 0.0 && t < 1.0)
                    cuts[n++] = t;
            }
        }
        cuts[n] = 1.0;
        if (n == 3 && cuts[2] < cuts[1])
            std::swap(cuts[1], cuts[2]);
        for (int i = 0; i < n; ++i) {
            const double ta = cuts[i];
            const double tb = cuts[i + 1];
            if (tb <= ta)
                continue;
            const double ya = y0 + (y1 - y0) * ta;
            const double yb = tb == 1.0 ? y1 : y0 + (y1 - y0) * tb;
            const double xa = std::clamp(x0 + (x1 - x0) * ta, 0.0, limit);
            const double xb = std::clamp(tb == 1.0 ? x1 : x0 + (x1 - x0) * tb, 0.0, limit);
            addClippedLine(xa, ya, xb, yb, sign);
        }
    }

    // y0 < y1, x within [0, width], so truncation is the floor.
    void addClippedLine(double x0, double y0, double x1, double y1, double sign)
    {
        const double top = std::max(y0, 0.0);
        const double bottom = std::min(y1, double(rows));
        if (bottom <= top)
            return;
        const double dxdy = (x1 - x0) / (y1 - y0);
        const int firstRow = int(top);
        const int lastRow = std::min(rows - 1, int(bottom) - (double(int(bottom)) == bottom ? 1 : 0));
        rowLow = std::min(rowLow, firstRow);
        rowHigh = std::max(rowHigh, lastRow);
        // A pixel more on the left: a row's ends, interpolated, may round below both ends.
        columnLow = std::min(columnLow, std::max(0, int(std::min(x0, x1)) - 1));
        columnHigh = std::max(columnHigh, std::min(stride - 1, int(std::max(x0, x1)) + 2));
        // Every row's ends from the edge's start, not from the row before:
        // the rows do not wait for each other.
        float* cells = area.data() + size_t(firstRow) * size_t(stride);
        if (firstRow == lastRow) {
            addRow(cells, x0 + (top - y0) * dxdy, bottom == y1 ? x1 : x0 + (bottom - y0) * dxdy,
                   float((bottom - top) * sign));
            return;
        }
        addRow(cells, x0 + (top - y0) * dxdy, x0 + (firstRow + 1.0 - y0) * dxdy, float((firstRow + 1.0 - top) * sign));
        const float d = float(sign);
        for (int row = firstRow + 1; row < lastRow; ++row) {
            cells += stride;
            addRow(cells, x0 + (row - y0) * dxdy, x0 + (row + 1.0 - y0) * dxdy, d);
        }
        cells += stride;
        addRow(cells, x0 + (lastRow - y0) * dxdy, bottom == y1 ? x1 : x0 + (bottom - y0) * dxdy,
               float((bottom - lastRow) * sign));
    }

    // The part of an edge within one row, from x to xNext, `d` high (signed).
    static void addRow(float* cells, double x, double xNext, float d)
    {
        const double xa = x < xNext ? x : xNext;
        const double xb = x < xNext ? xNext : x;
        const int ia = int(xa);
        if (xb <= ia + 1.0) {
            // Within one pixel: the area right of the edge's mean x.
            const float mid = float(0.5 * (xa + xb) - ia);
            cells[ia] += d - d * mid;
            cells[ia + 1] += d * mid;
            return;
        }
        // Across pixels: a triangle in the first, trapezoids in the middle
        // and a triangle's remainder in the last.
        const int ib = int(xb) + (double(int(xb)) < xb ? 1 : 0);
        const double s = 1.0 / (xb - xa);
        const double fa = xa - ia;
        const double a0 = 0.5 * s * (1.0 - fa) * (1.0 - fa);
        const double fb = xb - ib + 1.0;
        const double am = 0.5 * s * fb * fb;
        cells[ia] += float(d * a0);
        if (ib == ia + 2) {
            cells[ia + 1] += float(d * (1.0 - a0 - am));
        } else {
            const double a1 = s * (1.5 - fa);
            cells[ia + 1] += float(d * (a1 - a0));
            const float middle = float(d * s);
            for (int i = ia + 2; i < ib - 1; ++i)
                cells[i] += middle;
            const double a2 = a1 + (ib - ia - 3) * s;
            cells[ib - 1] += float(d * (1.0 - a2 - am));
        }
        cells[ib] += float(d * am);
    }

    int width = 0;
    int rows = 0;
    int stride = 0;
    int rowLow = 0;
    int rowHigh = -1;
    int columnLow = 0;
    int columnHigh = -1;
    std::vector<float> area;

public:
    void releaseLarge()
    {
        if (area.size() > kKeptPixels)
            std::vector<float>().swap(area);
    }
};

struct Scratch {
    std::vector<QPointF> points;
    std::vector<QPointF> kept;
    Coverage coverage;
    std::vector<uchar> pixels;
};

// Whether p[first + 1 ... last - 1] all lie within kStraight of the line
// from p[first] to p[last], and between its ends.
bool straight(const QPointF* p, int first, int last)
{
    const QPointF a = p[first];
    const double dx = p[last].x() - a.x();
    const double dy = p[last].y() - a.y();
    const double squared = dx * dx + dy * dy;
    const double reach = kStraight * std::sqrt(squared);
    for (int j = first + 1; j < last; ++j) {
        const double vx = p[j].x() - a.x();
        const double vy = p[j].y() - a.y();
        if (squared == 0.0) {
            if (vx * vx + vy * vy > kStraight * kStraight)
                return false;
            continue;
        }
        const double along = vx * dx + vy * dy;
        if (along < 0.0 || along > squared || std::fabs(vx * dy - vy * dx) > reach)
            return false;
    }
    return true;
}

// Appends p[start ... end) to `kept` without the points that lie on the way
// between their neighbours (see kStraight).
void appendStraightened(std::vector<QPointF>* kept, const QPointF* p, int start, int end)
{
    if (end <= start)
        return;
    kept->push_back(p[start]);
    int anchor = start;
    for (int i = start + 2; i < end; ++i) {
        if (i - anchor <= kStraightRun && straight(p, anchor, i))
            continue;
        anchor = i - 1;
        kept->push_back(p[anchor]);
    }
    if (end - 1 > anchor)
        kept->push_back(p[end - 1]);
}

// Hands `polygon` the stroke of p[start ... end) (device pixels) as Qt's
// stroker outlines it: a rectangle per segment, a square cap (half the width)
// at both ends, and at every corner the bevel's triangle on the outer side.
// Repeated points are skipped.
template <typename Polygon>
void addStroke(const QPointF* p, int start, int end, double half, Polygon&& polygon)
{
    int last = end - 1;
    while (last > start && p[last] == p[last - 1])
        --last;
    if (last <= start)
        return;
    double previousX = 0.0, previousY = 0.0;
    bool first = true;
    QPointF a = p[start];
    QPointF shape[4];
    for (int i = start + 1; i <= last; ++i) {
        const QPointF b = p[i];
        const double dx = b.x() - a.x();
        const double dy = b.y() - a.y();
        const double length = std::sqrt(dx * dx + dy * dy);
        if (length == 0.0)
            continue;
        const double ux = dx / length;
        const double uy = dy / length;
        const QPointF normal(-uy * half, ux * half);
        if (!first) {
            const double turn = previousX * uy - previousY * ux;
            if (turn != 0.0) {
                // The outer side is the one the line turns away from.
                const double side = turn > 0.0 ? -half : half;
                shape[0] = a;
                shape[1] = a + QPointF(-previousY * side, previousX * side);
                shape[2] = a + QPointF(-uy * side, ux * side);
                polygon(shape, 3);
            }
        }
        const QPointF along(ux * half, uy * half);
        const QPointF from = first ? a - along : a;
        const QPointF to = i == last ? b + along : b;
        shape[0] = from + normal;
        shape[1] = to + normal;
        shape[2] = to - normal;
        shape[3] = from - normal;
        polygon(shape, 4);
        previousX = ux;
        previousY = uy;
        first = false;
        a = b;
    }
}

} // namespace wideStroke
} // namespace

bool WideStroke::drawPolyline(QPainter* painter, const QPointF* points, int count)
{
    const QPen& pen = painter->pen();
    QPaintDevice* device = painter->device();
    QPaintEngine* engine = painter->paintEngine();
    if (!device || !engine || engine->type() != QPaintEngine::Raster
        || !painter->testRenderHint(QPainter::Antialiasing) || pen.style() != Qt::SolidLine
        || pen.brush().style() != Qt::SolidPattern || pen.joinStyle() != Qt::BevelJoin
        || pen.capStyle() != Qt::SquareCap || pen.isCosmetic()
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m11() != transform.m22() || transform.m11() <= 0.0)
        return false;
    const double width = pen.widthF() * transform.m11();
    if (!(width > 1.0) || !std::isfinite(width))
        return false;

    static thread_local wideStroke::Scratch scratch;
    // The points on the device and their bounds, the pen's reach added.
    std::vector<QPointF>& mapped = scratch.points;
    mapped.resize(size_t(std::max(count, 0)));
    const double m11 = transform.m11(), dx = transform.dx(), dy = transform.dy();
    double left = HUGE_VAL, top = HUGE_VAL, right = -HUGE_VAL, bottom = -HUGE_VAL;
    for (int i = 0; i < count; ++i) {
        const QPointF p(points[i].x() * m11 + dx, points[i].y() * m11 + dy);
        mapped[size_t(i)] = p;
        if (!WideStroke::isFinitePoint(p))
            continue;
        left = std::min(left, p.x());
        right = std::max(right, p.x());
        top = std::min(top, p.y());
        bottom = std::max(bottom, p.y());
    }
    if (!(left <= right))
        return true;
    std::vector<QPointF>& kept = scratch.kept;
    kept.clear();
    const QPointF gap(qQNaN(), qQNaN());
    forEachFiniteRun(mapped.data(), count, [&](int start, int end) {
        if (!kept.empty())
            kept.push_back(gap);
        wideStroke::appendStraightened(&kept, mapped.data(), start, end);
    });
    const int keptCount = int(kept.size());
    const double half = width / 2.0;
    const double reach = half * M_SQRT2 + 1.0;
    QRectF bounds(QPointF(left - reach, top - reach), QPointF(right + reach, bottom + reach));
    if (painter->hasClipping())
        bounds &= transform.mapRect(painter->clipBoundingRect());
    const double ratio = device->devicePixelRatioF();
    // A widget counts its size in logical pixels, an image in device pixels:
    // the larger of the two bounds both.
    bounds &= QRectF(0.0, 0.0, device->width() * std::max(1.0, ratio), device->height() * std::max(1.0, ratio));
    const QRect area = bounds.toAlignedRect();
    if (area.isEmpty())
        return true;

    const QColor colour = pen.color();
    QRgb shade[256];
    const QRgb premultiplied = colour.rgba64().premultiplied().toArgb32();
    for (int level = 0; level < 256; ++level) {
        // As Qt blends a span's coverage: every channel times level / 255.
        uint t = (premultiplied & 0xff00ff) * uint(level);
        t = (t + ((t >> 8) & 0xff00ff) + 0x800080) >> 8;
        uint h = ((premultiplied >> 8) & 0xff00ff) * uint(level);
        h = h + ((h >> 8) & 0xff00ff) + 0x800080;
        shade[level] = (h & 0xff00ff00) | (t & 0xff00ff);
    }

    const int bandRows = int(std::clamp<qint64>(wideStroke::kBandPixels / area.width(), 1, area.height()));
    painter->save();
    // Device pixels one to one, whatever the device's pixel ratio.
    painter->setWorldTransform(QTransform::fromScale(1.0 / ratio, 1.0 / ratio));
    for (int bandTop = area.top(); bandTop <= area.bottom(); bandTop += bandRows) {
        const int rows = std::min(bandRows, area.bottom() + 1 - bandTop);
        scratch.coverage.reset(area.width(), rows);
        const QPointF origin(area.left(), bandTop);
        const auto polygon = [&](const QPointF* shape, int size) { scratch.coverage.addPolygon(shape, size, origin); };
        forEachFiniteRun(kept.data(), keptCount,
                         [&](int start, int end) { wideStroke::addStroke(kept.data(), start, end, half, polygon); });
        const QRect box = scratch.coverage.touched();
        if (box.isEmpty())
            continue;
        const size_t bytes = size_t(box.width()) * size_t(box.height()) * 4;
        if (scratch.pixels.size() < bytes)
            scratch.pixels.resize(bytes);
        QImage image(scratch.pixels.data(), box.width(), box.height(), box.width() * 4,
                     QImage::Format_ARGB32_Premultiplied);
        scratch.coverage.resolve(&image, shade);
        painter->drawImage(QPoint(area.left() + box.left(), bandTop + box.top()), image);
    }
    painter->restore();
    scratch.coverage.releaseLarge();
    if (scratch.pixels.size() > wideStroke::kKeptPixels * 4)
        std::vector<uchar>().swap(scratch.pixels);
    return true;
}
