#include "ThinnedCurve.h"

#include "DrawingPool.h"
#include "StripStroke.h"
#include "WideStroke.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Far-off samples still get a column of their own without overflowing the index.
constexpr double kPixelLimit = 1e9;
// The columns standing for everything beyond the visible ends.
constexpr qint64 kBelowColumn = std::numeric_limits<qint64>::min();
constexpr qint64 kAboveColumn = std::numeric_limits<qint64>::max();

// A linear axis as coordToPixel computes it, without a call per sample.
struct LinearMapping {
    double origin;
    double offset;
    double factor;
    double operator()(double key) const { return offset + (key - origin) * factor; }
};

// A pen that Qt outlines and fills rather than draws as a hairline.
bool isWidePen(const QPen& pen)
{
    return pen.widthF() > 1.0 && !pen.isCosmetic();
}

// The column of a key: beyond `lowPixel` or `highPixel` one column on each
// side (a key the mapping cannot place counts as below).
template <typename Mapping>
struct ColumnOf {
    const Mapping& keyToPixel;
    double perCell;
    double lowPixel;
    double highPixel;
    qint64 operator()(double key) const
    {
        const double pixel = keyToPixel(key);
        if (!(pixel >= lowPixel))
            return kBelowColumn;
        if (pixel > highPixel)
            return kAboveColumn;
        const double scaled = std::min(pixel, kPixelLimit) * perCell;
        const qint64 truncated = qint64(scaled);
        return truncated - (scaled < double(truncated) ? 1 : 0);
    }
};

// Keeps a column's run: its first, lowest, highest and last sample, and with
// `neighbours` the samples on either side of the lowest and the highest.
// Appends to `kept`, which holds `count` indexes, and returns the new count.
int keepRun(int* kept, int count, int first, int low, int high, int last, bool neighbours)
{
    int picks[8] = {first, low, high, last, low, high, low, high};
    if (neighbours) {
        picks[4] = std::max(first, low - 1);
        picks[5] = std::max(first, high - 1);
        picks[6] = std::min(last, low + 1);
        picks[7] = std::min(last, high + 1);
    }
    std::sort(std::begin(picks), std::end(picks));
    for (int index : picks)
        if (count == 0 || kept[count - 1] < index)
            kept[count++] = index;
    return count;
}

// Samples as the container stores them.
struct ContainerSamples {
    const QCPCurveData* samples;
    double key(int i) const { return samples[i].key; }
    double value(int i) const { return samples[i].value; }
};

// Samples as the run's lists hold them.
struct ListSamples {
    const double* keys;
    const double* values;
    double key(int i) const { return keys[i]; }
    double value(int i) const { return values[i]; }
};

// The runs of samples [begin, end) per column, kept by keepRun, written to
// `kept` (room for end - begin: the indexes rise, so there are never more);
// returns how many. One pass over the samples, inlined for the mapping it is
// given, with a run's state in locals (a replot after a zoom rethins ten runs
// of six curves of 300,000 samples, and a swept master keeps nearly every one
// of 864,000).
template <typename Samples, typename Column>
int thinRange(int* kept, const Samples& samples, int begin, int end, const Column& columnOf, bool neighbours)
{
    int count = 0;
    bool inGap = false;
    int i = begin;
    while (i < end) {
        const double key = samples.key(i);
        const double value = samples.value(i);
        if (std::isnan(key) || std::isnan(value)) {
            // A NaN sample is a gap: the first NaN of each is kept.
            if (!inGap)
                kept[count++] = i;
            inGap = true;
            ++i;
            continue;
        }
        inGap = false;
        const qint64 column = columnOf(key);
        const int first = i;
        int low = i, high = i;
        double lowValue = value, highValue = value;
        for (++i; i < end; ++i) {
            const double k = samples.key(i);
            const double v = samples.value(i);
            if ((k != k) | (v != v) || columnOf(k) != column)
                break;
            if (v < lowValue) {
                lowValue = v;
                low = i;
            } else if (v > highValue) {
                highValue = v;
                high = i;
            }
        }
        // A run of one sample (a key that moves a column or more from sample
        // to sample, as a swept master does) keeps just that one.
        if (first == i - 1) {
            if (count == 0 || kept[count - 1] < first)
                kept[count++] = first;
        } else {
            count = keepRun(kept, count, first, low, high, i - 1, neighbours);
        }
    }
    return count;
}

// Whether sample i (i > 0) begins a run or a gap whatever came before it: a
// finite sample after a NaN, a NaN after a finite sample, or a finite sample
// in another column than the one before. Thinning from there on keeps what
// thinning from the first sample keeps from there on.
template <typename Samples, typename Column>
bool beginsAfresh(const Samples& samples, const Column& columnOf, int i)
{
    const bool gapHere = std::isnan(samples.key(i)) || std::isnan(samples.value(i));
    const bool gapBefore = std::isnan(samples.key(i - 1)) || std::isnan(samples.value(i - 1));
    if (gapHere || gapBefore)
        return gapHere != gapBefore;
    return columnOf(samples.key(i)) != columnOf(samples.key(i - 1));
}

// Room for the indexes thin keeps of n samples; not filled in advance.
std::unique_ptr<int[]> indexBuffer(int n)
{
    return std::unique_ptr<int[]>(new int[size_t(std::max(n, 1))]);
}

// The indexes thin keeps, piece by piece: piece p's counts[p] indexes lie in
// the buffer from begins[p], its first sample's own index.
struct KeptIndexes {
    std::unique_ptr<int[]> buffer;
    std::vector<int> begins;
    std::vector<int> counts;
    int pieces() const { return int(counts.size()); }
    const int* of(int piece) const { return buffer.get() + begins[size_t(piece)]; }
};

using Extents = ThinnedCurve::Extents;

// A vector of n elements of a plain type, allocated but not filled: the
// caller writes every element before anything reads it. A swept master
// keeps nearly every one of a day's 864,000 samples, and filling their
// vectors with zeros first, on the calling thread alone, cost as much as
// the drawing threads' writing them.
template <typename T>
QVector<T> unfilled(int n)
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    QArrayDataPointer<T> data(QTypedArrayData<T>::allocate(std::max(n, 0)));
    data.size = std::max(n, 0);
    return QVector<T>(std::move(data));
}

// Fewer samples than this are thinned on the calling thread alone.
constexpr int kParallelSamples = 65536;
// Pieces the samples are thinned in, per drawing thread.
constexpr int kPiecesPerThread = 2;

// The runs of samples per column, in pieces on the drawing threads when
// there are many: each piece begins where a run or gap begins afresh (its
// nominal start, or the first such sample after it), so the pieces together
// keep exactly what one pass over all samples keeps. The last sample is
// always kept.
template <typename Samples, typename Mapping>
KeptIndexes thin(const Samples& samples, int n, const Mapping& keyToPixel, double cell, double lowPixel,
                 double highPixel, bool neighbours)
{
    KeptIndexes kept;
    kept.buffer = indexBuffer(n);
    if (n <= 0)
        return kept;
    const ColumnOf<Mapping> columnOf{keyToPixel, 1.0 / cell, lowPixel, highPixel};
    const int pieces = n >= kParallelSamples ? DrawingPool::threads() * kPiecesPerThread : 1;
    kept.begins.assign(size_t(pieces), n);
    kept.counts.assign(size_t(pieces), 0);
    const auto pieceBegin = [&](int piece) {
        if (piece == 0)
            return 0;
        if (piece == pieces)
            return n;
        int i = int(qint64(n) * piece / pieces);
        while (i < n && !beginsAfresh(samples, columnOf, i))
            ++i;
        return i;
    };
    DrawingPool::run(pieces, [&](int piece) {
        const int begin = pieceBegin(piece);
        const int end = pieceBegin(piece + 1);
        kept.begins[size_t(piece)] = begin;
        if (begin < end)
            kept.counts[size_t(piece)] =
                thinRange(kept.buffer.get() + begin, samples, begin, end, columnOf, neighbours);
    });
    // The piece that holds the last sample: the last one not empty. When it
    // keeps fewer than all of its samples, the room after them is its own.
    int last = pieces - 1;
    while (kept.counts[size_t(last)] == 0)
        --last;
    int& count = kept.counts[size_t(last)];
    int* indexes = kept.buffer.get() + kept.begins[size_t(last)];
    if (indexes[count - 1] != n - 1)
        indexes[count++] = n - 1;
    return kept;
}

// The samples worth stroking for the key axis as it is: its columns, and
// what lies beyond its rect by more than the margin as one column per side.
template <typename Samples>
KeptIndexes thinFor(const QCPAxis* keys, const Samples& samples, int n, double cell, double margin, const QRect& rect,
                    bool neighbours)
{
    const bool horizontal = keys->orientation() == Qt::Horizontal;
    const double low = (horizontal ? rect.left() : rect.top()) - margin;
    const double high = (horizontal ? rect.right() : rect.bottom()) + margin;
    const QCPRange range = keys->range();
    if (keys->scaleType() == QCPAxis::stLinear && range.size() > 0.0) {
        const double a = keys->coordToPixel(range.lower);
        const double b = keys->coordToPixel(range.upper);
        return thin(samples, n, LinearMapping{range.lower, a, (b - a) / range.size()}, cell, low, high, neighbours);
    }
    return thin(samples, n, [keys](double k) { return keys->coordToPixel(k); }, cell, low, high, neighbours);
}

// The samples `kept` names, each as make(index) gives it, in one vector
// filled piece by piece on the drawing threads, with their extents.
template <typename Make>
QVector<QCPCurveData> gather(const KeptIndexes& kept, const Make& make, Extents* extents)
{
    const int pieces = kept.pieces();
    std::vector<int> offsets(static_cast<size_t>(pieces) + 1, 0);
    for (int piece = 0; piece < pieces; ++piece)
        offsets[size_t(piece) + 1] = offsets[size_t(piece)] + kept.counts[size_t(piece)];
    QVector<QCPCurveData> samples = unfilled<QCPCurveData>(offsets.back());
    QCPCurveData* out = samples.data();
    std::vector<Extents> extentsOfPiece(static_cast<size_t>(pieces));
    DrawingPool::run(pieces, [&](int piece) {
        const int* indexes = kept.of(piece);
        QCPCurveData* to = out + offsets[size_t(piece)];
        // In locals until the end: the pieces' extents share cache lines, and
        // kept in memory they were written at every sample.
        Extents pieceExtents;
        for (int j = 0, count = kept.counts[size_t(piece)]; j < count; ++j) {
            const QCPCurveData sample = make(indexes[j]);
            pieceExtents.include(sample);
            to[j] = sample;
        }
        extentsOfPiece[size_t(piece)] = pieceExtents;
    });
    for (const Extents& pieceExtents : extentsOfPiece)
        extents->include(pieceExtents);
    return samples;
}

// A linear axis's pixel as QCPAxis::coordToPixel computes it, the same
// operations in the same order, so the points come out bit for bit alike.
struct AxisPixels {
    bool horizontal;
    bool reversed;
    double lower;
    double upper;
    double origin;
    double extent;

    explicit AxisPixels(const QCPAxis* axis)
        : horizontal(axis->orientation() == Qt::Horizontal)
        , reversed(axis->rangeReversed())
        , lower(axis->range().lower)
        , upper(axis->range().upper)
        , origin(horizontal ? axis->axisRect()->left() : axis->axisRect()->bottom())
        , extent(horizontal ? axis->axisRect()->width() : axis->axisRect()->height())
    {
    }
    double operator()(double value) const
    {
        const double size = upper - lower;
        const double along = reversed ? upper - value : value - lower;
        return horizontal ? along / size * extent + origin : origin - along / size * extent;
    }
};

// Whether a linear axis's pixels can be computed as AxisPixels does.
bool isPlainLinear(const QCPAxis* axis)
{
    return axis->scaleType() == QCPAxis::stLinear && axis->axisRect() && axis->range().size() > 0.0;
}

} // namespace

ThinnedCurve::ThinnedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPCurve(keyAxis, valueAxis)
{
}

bool ThinnedCurve::CacheKey::operator==(const CacheKey& other) const
{
    return keyRange == other.keyRange && keyRect == other.keyRect && scaleType == other.scaleType
        && reversed == other.reversed && cell == other.cell && margin == other.margin && dataSize == other.dataSize
        && neighbours == other.neighbours && generation == other.generation;
}

QVector<int> ThinnedCurve::thinnedIndexes(const QCPCurveDataContainer& data, const PixelMapping& keyToPixel,
                                          double cell, double lowPixel, double highPixel, bool neighbours)
{
    if (data.isEmpty())
        return {};
    const KeptIndexes kept = thin(ContainerSamples{&*data.constBegin()}, data.size(), keyToPixel, cell, lowPixel,
                                  highPixel, neighbours);
    QVector<int> indexes;
    for (int piece = 0; piece < kept.pieces(); ++piece)
        for (int j = 0; j < kept.counts[size_t(piece)]; ++j)
            indexes.append(kept.of(piece)[j]);
    return indexes;
}

void ThinnedCurve::invalidateThinning()
{
    ++generation;
    cacheValid = false;
    thinned.reset();
}

void ThinnedCurve::setSamples(const QList<double>& t, const QList<double>& keys, const QList<double>& values,
                              int first, int count, double valueFactor)
{
    const qsizetype available = std::min({t.size(), keys.size(), values.size()}) - first;
    const qsizetype n = std::min<qsizetype>(count, available);
    if (first < 0 || n <= 0) {
        clearSamples();
        return;
    }
    invalidateThinning();
    // Scaling by a positive factor keeps every sample's rank in its column,
    // so the thinning reads the lists as they are and scales what it keeps.
    source = Source{t, keys, values, first, int(n), valueFactor};
    // Thinned at once for the screen, so whatever reads the container before
    // the next replot sees these samples; the replot finds them current.
    const QCPAxis* axis = keyAxis();
    if (axis && axis->axisRect() && valueAxis()) {
        const double ratio = mParentPlot ? mParentPlot->bufferDevicePixelRatio() : 1.0;
        thinSource(currentKey(ratio > 0.0 ? 1.0 / ratio : 1.0));
    } else {
        mDataContainer->clear();
    }
}

void ThinnedCurve::clearSamples()
{
    source = Source();
    invalidateThinning();
    mDataContainer->clear();
}

bool ThinnedCurve::sampleBeforeTime(double time, QCPCurveData* sample) const
{
    if (source.count <= 0) {
        if (mDataContainer->isEmpty())
            return false;
        auto at = std::lower_bound(mDataContainer->constBegin(), mDataContainer->constEnd(), time,
                                   [](const QCPCurveData& s, double t) { return s.t < t; });
        if (at != mDataContainer->constBegin())
            --at;
        *sample = *at;
        return true;
    }
    const double* t = source.t.constData() + source.first;
    qsizetype i = std::lower_bound(t, t + source.count, time) - t;
    if (i > 0)
        --i;
    *sample = QCPCurveData(t[i], source.keys.at(source.first + i), source.values.at(source.first + i) * source.valueFactor);
    return true;
}

QSharedPointer<QCPCurveDataContainer> ThinnedCurve::fullContainer() const
{
    QVector<QCPCurveData> all;
    all.reserve(source.count);
    const double* t = source.t.constData() + source.first;
    const double* k = source.keys.constData() + source.first;
    const double* v = source.values.constData() + source.first;
    for (int i = 0; i < source.count; ++i)
        all.append(QCPCurveData(t[i], k[i], v[i] * source.valueFactor));
    QSharedPointer<QCPCurveDataContainer> container(new QCPCurveDataContainer);
    container->set(all, true);
    return container;
}

ThinnedCurve::CacheKey ThinnedCurve::currentKey(double cell) const
{
    const QCPAxis* keys = keyAxis();
    // Lines between samples beyond the axis rect by more than the pen's width do not show.
    const double margin = std::max(1.0, mPen.widthF()) + 2.0;
    // A wide pen shows the direction of the lines into a column's lowest and
    // highest sample (a one-sample spike drawn from the column's first sample
    // would lean and grow a pixel wider), so their neighbours stay as well.
    const bool neighbours = isWidePen(mPen);
    const int size = source.count > 0 ? source.count : mDataContainer->size();
    return CacheKey{keys->range(), keys->axisRect()->rect(), int(keys->scaleType()), keys->rangeReversed(), cell,
                    margin,        size,                     neighbours,             generation};
}

void ThinnedCurve::thinSource(const CacheKey& key)
{
    const QCPAxis* keys = keyAxis();
    const double* t = source.t.constData() + source.first;
    const double* k = source.keys.constData() + source.first;
    const double* v = source.values.constData() + source.first;
    const KeptIndexes indexes = thinFor(keys, ListSamples{k, v}, source.count, key.cell, key.margin, key.keyRect,
                                        key.neighbours);
    const double factor = source.valueFactor;
    Extents extents;
    const QVector<QCPCurveData> kept =
        gather(indexes, [&](int i) { return QCPCurveData(t[i], k[i], v[i] * factor); }, &extents);
    mDataContainer->set(kept, true);
    cacheKey = key;
    cacheExtents = extents;
    cacheValid = true;
}

void ThinnedCurve::draw(QCPPainter* painter)
{
    QCPAxis* keys = keyAxis();
    QCPAxis* values = valueAxis();
    const bool handed = source.count > 0;
    // Vector output has no pixel grid, and a scatter marks every sample.
    // Selection ranges index the container, so a selected curve draws all of it.
    if (!keys || !values || !keys->axisRect() || painter->modes().testFlag(QCPPainter::pmVectorized)
        || !scatterStyle().isNone() || (!handed && !mSelection.isEmpty())) {
        if (handed) {
            QSharedPointer<QCPCurveDataContainer> all = fullContainer();
            drawnCount = all->size();
            std::swap(mDataContainer, all);
            QCPCurve::draw(painter);
            std::swap(mDataContainer, all);
            return;
        }
        drawnCount = mDataContainer->size();
        QCPCurve::draw(painter);
        return;
    }

    // One column per device pixel: a report paints the plot into a pixmap at
    // several times the screen's scale and must keep that detail.
    const QTransform transform = painter->transform();
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const double scale = std::max(std::hypot(transform.m11(), transform.m12()),
                                  std::hypot(transform.m21(), transform.m22())) * ratio;
    const double cell = scale > 0.0 ? 1.0 / scale : 1.0;
    const CacheKey key = currentKey(cell);

    if (handed) {
        if (!cacheValid || !(key == cacheKey))
            thinSource(key);
        drawnCount = mDataContainer->size();
        if (!drawLineInside(painter, cacheExtents))
            QCPCurve::draw(painter);
        return;
    }

    if (!cacheValid || !(key == cacheKey) || !thinned) {
        const int n = mDataContainer->size();
        const QCPCurveData* all = n > 0 ? &*mDataContainer->constBegin() : nullptr;
        const KeptIndexes indexes =
            thinFor(keys, ContainerSamples{all}, n, key.cell, key.margin, key.keyRect, key.neighbours);
        Extents extents;
        const QVector<QCPCurveData> kept = gather(indexes, [all](int i) { return all[i]; }, &extents);
        thinned.reset(new QCPCurveDataContainer);
        thinned->set(kept, true);
        cacheKey = key;
        cacheExtents = extents;
        cacheValid = true;
    }

    drawnCount = thinned->size();
    std::swap(mDataContainer, thinned);
    if (!drawLineInside(painter, cacheExtents))
        QCPCurve::draw(painter);
    std::swap(mDataContainer, thinned);
}

// The base class finds each sample's place against the axis rect (inside,
// or in one of the eight regions around it, where it may be moved to the
// edge) through two calls per axis and sample, and a swept master keeps
// hundreds of thousands of samples: building the line took a fifth of the
// draw. When every sample lies within both axes' ranges, every one of them
// is a point of the line at its own pixel, which is what the base class
// builds then; so the pixels are computed here in one pass and the line goes
// to the same drawCurveLine. Anything else (a sample beyond a range, a fill,
// a selection, a logarithmic axis) is left to the base class.
bool ThinnedCurve::drawLineInside(QCPPainter* painter, const Extents& extents) const
{
    const QCPAxis* keys = keyAxis();
    const QCPAxis* values = valueAxis();
    const bool filled = mBrush.style() != Qt::NoBrush && mBrush.color().alpha() != 0;
    if (mDataContainer->isEmpty() || mLineStyle != lsLine || !mSelection.isEmpty() || filled || !isPlainLinear(keys)
        || !isPlainLinear(values) || keys->orientation() == values->orientation())
        return false;
    const AxisPixels keyPixels(keys);
    const AxisPixels valuePixels(values);
    // The base class places a NaN inside too (it is below and above no
    // bound); the line has a gap there.
    if (!extents.within(keys->range(), values->range()))
        return false;
    const QCPCurveData* samples = &*mDataContainer->constBegin();
    const bool horizontal = keyPixels.horizontal;
    const auto pointOf = [&](int i) {
        const double keyPixel = keyPixels(samples[i].key);
        const double valuePixel = valuePixels(samples[i].value);
        return horizontal ? QPointF(keyPixel, valuePixel) : QPointF(valuePixel, keyPixel);
    };
    const int n = mDataContainer->size();
    QVector<QPointF> line = unfilled<QPointF>(n);
    QPointF* points = line.data();
    const int parts = n < kParallelSamples ? 1 : DrawingPool::threads() * kPiecesPerThread;
    DrawingPool::run(parts, [&](int part) {
        for (int i = int(qint64(n) * part / parts), end = int(qint64(n) * (part + 1) / parts); i < end; ++i)
            points[i] = pointOf(i);
    });
    painter->setPen(mPen);
    painter->setBrush(Qt::NoBrush);
    drawCurveLine(painter, line);
    if (mSelectionDecorator)
        mSelectionDecorator->drawDecoration(painter, selection());
    return true;
}

// A pen wider than one pixel is outlined and filled as one polygon. For a
// long polyline that crosses itself (a jittering key keeps thousands of
// samples) Qt's filler meets thousands of edges on every scanline, and its
// antialiasing rasteriser walks the whole outline again for every few
// hundred cells: a bold curve took some 40 ms, and ten selected runs seconds.
// Antialiased solid pens (the plots' own) are stroked by WideStroke.
// Other wide pens are stroked in pieces of a few hundred samples, a fifth
// of the time; the picture differs only where two pieces meet, a join
// replaced by the pieces' two caps. NaN points are gaps as before. Vector
// output keeps the one polyline.
void ThinnedCurve::drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    const QPen& pen = painter->pen();
    if (pen.style() != Qt::SolidLine || !isWidePen(pen) || painter->modes().testFlag(QCPPainter::pmVectorized)) {
        if (!drawInStrips(painter, lines))
            QCPCurve::drawCurveLine(painter, lines);
        return;
    }
    if (pen.color().alpha() == 0)
        return;
    applyDefaultAntialiasingHint(painter);
    if (WideStroke::drawPolyline(painter, lines.constData(), int(lines.size())))
        return;
    const QPointF* points = lines.constData();
    WideStroke::forEachFiniteRun(points, int(lines.size()), [&](int start, int end) {
        // Pieces share their end points, so the line has no holes.
        for (int from = start; from + 1 < end; from += kWideStrokePiece)
            painter->drawPolyline(points + from, std::min(kWideStrokePiece + 1, end - from));
    });
}

// A swept master keeps hundreds of thousands of points after thinning (each
// pass of the sweep is a line of its own), and Qt's hairline stroker alone
// took 85-95 ms for a day of them; StripStroke shares it out over the cores
// with the same pixels. The pen and antialiasing are set as the base class
// sets them for a line; what StripStroke does not draw, the base class does.
bool ThinnedCurve::drawInStrips(QCPPainter* painter, const QVector<QPointF>& lines) const
{
    const QPen pen = painter->pen();
    const bool segmentByLine = mParentPlot && mParentPlot->plottingHints().testFlag(QCP::phFastPolylines)
        && !painter->modes().testFlag(QCPPainter::pmNoCaching);
    if (lines.size() < StripStroke::kMinimumPoints || DrawingPool::threads() < 2 || pen.style() != Qt::SolidLine
        || pen.color().alpha() == 0 || isWidePen(pen) || segmentByLine
        || painter->modes().testFlag(QCPPainter::pmVectorized))
        return false;
    applyDefaultAntialiasingHint(painter);
    if (qFuzzyCompare(pen.widthF(), 1.0)) {
        QPen hairline = pen;
        hairline.setWidth(0);
        painter->setPen(hairline);
    }
    return StripStroke::drawPolyline(painter, lines.constData(), int(lines.size()));
}
