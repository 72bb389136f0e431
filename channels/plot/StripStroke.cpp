#include "StripStroke.h"

#include "DrawingPool.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// Rows beyond its own that a strip's stretches reach: the caps and joins
// that differ where a stretch begins lie within a pixel of its end point.
constexpr double kBandRows = 3.0;
// A segment this long in either direction (device pixels) moves the
// stroker's start point and uses up a cap; shorter ones may not.
constexpr double kDrawnSegment = 0.5;
// Points between two stretches of a strip up to which they are stroked as one polyline.
constexpr int kJoinedGap = 32;
// Points per chunk of the line whose rows are known before the strips are
// drawn, so that a strip passes over chunks far from it at once.
constexpr int kChunk = 16;
// Fewer rows per strip than this are not worth a thread.
constexpr int kMinimumRowsPerStrip = 8;
// Parts the points are counted in before the strips are drawn, per thread.
constexpr int kCountingPartsPerThread = 2;

bool finite(const QPointF& p)
{
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// What every strip shares: the line, the picture's copy, the painter's state.
struct Stroke {
    const QPointF* points = nullptr;
    int count = 0;
    uchar* bits = nullptr;
    QSize size;
    qsizetype bytesPerLine = 0;
    QImage::Format format = QImage::Format_Invalid;
    QTransform transform;
    // The painter's clip on the device, or the device.
    QRect clip;
    QPen pen;
    QPainter::RenderHints hints;
    double opacity = 1.0;
    // The lowest and highest device row of the finite points of each chunk.
    std::vector<std::pair<double, double>> chunkRows;
};

// The device row of a point's y under an axis-aligned transform.
double deviceRow(const QTransform& transform, double y)
{
    return transform.m22() * y + transform.dy();
}

// Strokes the stretches of segments that come near rows [top, bottom).
void drawStrip(const Stroke& stroke, int top, int bottom)
{
    const QPointF* p = stroke.points;
    const int n = stroke.count;
    const QTransform& transform = stroke.transform;
    const double low = top - kBandRows;
    const double high = bottom + kBandRows;
    const auto near = [&](double a, double b) { return std::min(a, b) < high && std::max(a, b) >= low; };

    // Stretches of points [first, last] whose segments come near the rows;
    // a lone finite point between gaps is a stretch of its own.
    std::vector<std::pair<int, int>> stretches;
    int first = -1;
    double previousRow = 0.0;
    for (int i = 0; i < n; ++i) {
        if (!finite(p[i])) {
            if (first >= 0) {
                stretches.emplace_back(first, i - 1);
                first = -1;
            }
        } else {
            const double row = deviceRow(transform, p[i].y());
            const bool afterGap = i == 0 || !finite(p[i - 1]);
            const bool beforeGap = i + 1 == n || !finite(p[i + 1]);
            if (afterGap) {
                if (beforeGap && near(row, row))
                    stretches.emplace_back(i, i);
            } else if (near(previousRow, row)) {
                if (first < 0)
                    first = i - 1;
            } else if (first >= 0) {
                stretches.emplace_back(first, i - 1);
                first = -1;
            }
            previousRow = row;
        }
        // A chunk far from the rows: none of its points, and no segment
        // between them, comes near them, so the stretch open at its first
        // point ends there; the next chunk's first point is looked at as
        // usual, with the segment that leads to it.
        if (i % kChunk == 0) {
            const auto [lowest, highest] = stroke.chunkRows[size_t(i / kChunk)];
            if (!near(lowest, highest)) {
                if (first >= 0) {
                    stretches.emplace_back(first, i);
                    first = -1;
                }
                const int last = std::min(i + kChunk, n - 1);
                if (last - 1 > i) {
                    i = last - 1;
                    if (finite(p[i]))
                        previousRow = deviceRow(transform, p[i].y());
                }
            }
        }
    }
    if (first >= 0)
        stretches.emplace_back(first, n - 1);
    if (stretches.empty())
        return;

    // Lengthened by one drawn segment at each end (or to the line's end), so
    // the segments near the rows are stroked without the caps of an end.
    const double xScale = std::abs(transform.m11());
    const double yScale = std::abs(transform.m22());
    const auto drawn = [&](const QPointF& a, const QPointF& b) {
        return std::abs(a.x() - b.x()) * xScale >= kDrawnSegment || std::abs(a.y() - b.y()) * yScale >= kDrawnSegment;
    };
    std::vector<std::pair<int, int>> merged;
    merged.reserve(stretches.size());
    for (const auto& stretch : stretches) {
        // Plain ints: clang 14 does not let a lambda capture a structured binding.
        int from = stretch.first;
        int to = stretch.second;
        if (from < to) {
            while (from > 0 && finite(p[from - 1])) {
                --from;
                if (drawn(p[from], p[from + 1]))
                    break;
            }
            while (to + 1 < n && finite(p[to + 1])) {
                ++to;
                if (drawn(p[to - 1], p[to]))
                    break;
            }
        }
        // Stretches of one line that meet, or lie a few points apart, are one
        // polyline: its segments between them lie outside the strip, and Qt
        // passes over those faster than it starts a polyline.
        const auto joins = [&](const std::pair<int, int>& last) {
            if (from >= to || last.first >= last.second || from > last.second + kJoinedGap)
                return false;
            for (int i = last.second + 1; i < from; ++i)
                if (!finite(p[i]))
                    return false;
            return true;
        };
        if (!merged.empty() && joins(merged.back()))
            merged.back().second = std::max(merged.back().second, to);
        else
            merged.emplace_back(from, to);
    }

    QImage view(stroke.bits, stroke.size.width(), stroke.size.height(), stroke.bytesPerLine, stroke.format);
    QPainter painter(&view);
    painter.setClipRect(QRect(stroke.clip.left(), top, stroke.clip.width(), bottom - top));
    painter.setTransform(stroke.transform);
    painter.setRenderHints(stroke.hints);
    painter.setOpacity(stroke.opacity);
    painter.setPen(stroke.pen);
    for (auto [from, to] : merged)
        painter.drawPolyline(p + from, to - from + 1);
}

// The painter's clip on the device, when it is one rectangle of whole device
// pixels (a plot clips to its axis rect before an antialiased item moves
// its painter by half a pixel).
bool wholePixelClip(const QPainter* painter, const QTransform& transform, QRect* clip)
{
    if (painter->clipRegion().rectCount() != 1)
        return false;
    const QRectF onDevice = transform.mapRect(painter->clipBoundingRect());
    const QRect rect = onDevice.toRect();
    if (QRectF(rect) != onDevice)
        return false;
    *clip = rect;
    return true;
}

} // namespace

bool StripStroke::drawPolyline(QPainter* painter, const QPointF* points, int count)
{
    const int threadCount = DrawingPool::threads();
    if (count < kMinimumPoints || threadCount < 2 || !painter->isActive() || !painter->paintEngine()
        || painter->paintEngine()->type() != QPaintEngine::Raster)
        return false;
    QPaintDevice* device = painter->device();
    if (!device || (device->devType() != QInternal::Image && device->devType() != QInternal::Pixmap)
        || device->devicePixelRatioF() != 1.0)
        return false;
    const auto copiedExactly = [](QImage::Format format) {
        return format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32;
    };
    if (device->devType() == QInternal::Image && !copiedExactly(static_cast<QImage*>(device)->format()))
        return false;
    const QPen pen = painter->pen();
    const bool hairline = pen.widthF() == 0.0 || (pen.isCosmetic() && pen.widthF() <= 1.0);
    if (pen.style() != Qt::SolidLine || pen.brush().style() != Qt::SolidPattern || !hairline
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    const QTransform transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxScale || transform.m22() == 0.0)
        return false;
    Stroke stroke;
    const QRect deviceRect(0, 0, device->width(), device->height());
    stroke.clip = deviceRect;
    if (painter->hasClipping()) {
        if (!wholePixelClip(painter, transform, &stroke.clip))
            return false;
        stroke.clip &= deviceRect;
    }

    // The rows the line may touch, and how many points lie in each, so that
    // every strip gets about as many.
    const QRect rows = stroke.clip;
    if (rows.height() < kMinimumRowsPerStrip * threadCount)
        return false;
    const int chunks = (count + kChunk - 1) / kChunk;
    stroke.chunkRows.resize(size_t(chunks));
    const int countingParts = std::min(chunks, threadCount * kCountingPartsPerThread);
    std::vector<std::vector<int>> perRowOfPart(static_cast<size_t>(countingParts));
    std::vector<int> finiteOfPart(static_cast<size_t>(countingParts), 0);
    std::atomic<bool> infiniteKey{false};
    DrawingPool::run(countingParts, [&](int part) {
        std::vector<int>& perRow = perRowOfPart[size_t(part)];
        perRow.assign(size_t(rows.height()), 0);
        int finitePoints = 0;
        for (int chunk = int(qint64(chunks) * part / countingParts),
                 end = int(qint64(chunks) * (part + 1) / countingParts);
             chunk < end; ++chunk) {
            double lowest = std::numeric_limits<double>::infinity();
            double highest = -std::numeric_limits<double>::infinity();
            for (int i = chunk * kChunk, last = std::min(count, i + kChunk); i < last; ++i) {
                const QPointF& point = points[i];
                if (!finite(point)) {
                    if (std::isinf(point.x()) && std::isfinite(point.y()))
                        infiniteKey.store(true, std::memory_order_relaxed);
                    continue;
                }
                const double deviceY = deviceRow(transform, point.y());
                lowest = std::min(lowest, deviceY);
                highest = std::max(highest, deviceY);
                const double row = deviceY - rows.top();
                const int at = row < 0.0 ? 0 : row >= rows.height() ? rows.height() - 1 : int(row);
                ++perRow[size_t(at)];
                ++finitePoints;
            }
            stroke.chunkRows[size_t(chunk)] = {lowest, highest};
        }
        finiteOfPart[size_t(part)] = finitePoints;
    });
    // Qt's own stroke of a point at an infinite key with a finite value is not repeated here.
    if (infiniteKey.load(std::memory_order_relaxed))
        return false;
    std::vector<int>& perRow = perRowOfPart.front();
    for (int part = 1; part < countingParts; ++part)
        for (int row = 0; row < rows.height(); ++row)
            perRow[size_t(row)] += perRowOfPart[size_t(part)][size_t(row)];
    int finitePoints = 0;
    for (int points : finiteOfPart)
        finitePoints += points;

    // One strip per thread: Qt starts a polyline for every pass of a sweep
    // through a strip (over a microsecond each), so smaller shares, which
    // would even out a thread the machine holds up, cost more than they save.
    const int stripCount = threadCount;
    std::vector<int> bounds{rows.top()};
    int sum = 0;
    for (int row = 0; row < rows.height() && int(bounds.size()) < stripCount; ++row) {
        sum += perRow[size_t(row)];
        const int top = rows.top() + row + 1;
        if (qint64(sum) * stripCount >= qint64(finitePoints) * qint64(bounds.size())
            && top - bounds.back() >= kMinimumRowsPerStrip && rows.bottom() + 1 - top >= kMinimumRowsPerStrip)
            bounds.push_back(top);
    }
    bounds.push_back(rows.bottom() + 1);
    if (bounds.size() < 3)
        return false;

    // The picture as it is, background and grid drawn: every strip blends onto it as onto the target.
    QImage copy = device->devType() == QInternal::Image ? static_cast<QImage*>(device)->copy()
                                                        : static_cast<QPixmap*>(device)->toImage();
    if (!copiedExactly(copy.format()))
        return false;
    stroke.points = points;
    stroke.count = count;
    stroke.bits = copy.bits();
    stroke.size = copy.size();
    stroke.bytesPerLine = copy.bytesPerLine();
    stroke.format = copy.format();
    stroke.transform = transform;
    stroke.pen = pen;
    stroke.hints = painter->renderHints();
    stroke.opacity = painter->opacity();

    DrawingPool::run(int(bounds.size()) - 1,
                     [&](int strip) { drawStrip(stroke, bounds[size_t(strip)], bounds[size_t(strip) + 1]); });

    painter->save();
    painter->resetTransform();
    painter->setOpacity(1.0);
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(rows.topLeft(), copy, rows);
    painter->restore();
    return true;
}
