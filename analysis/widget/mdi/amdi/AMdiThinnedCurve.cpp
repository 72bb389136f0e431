#include "AMdiThinnedCurve.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Far-off samples still get a column of their own without overflowing the index.
constexpr double kPixelLimit = 1e9;
// The columns standing for everything beyond the visible ends.
constexpr double kBelowColumn = -1e18;
constexpr double kAboveColumn = 1e18;

// A linear axis as coordToPixel computes it, without a call per sample.
struct LinearMapping {
    double origin;
    double offset;
    double factor;
    double operator()(double key) const { return offset + (key - origin) * factor; }
};

// The runs of samples per column: first, lowest, highest and last of each.
// One pass over the samples, inlined for the mapping it is given (a replot
// after a zoom rethins ten runs of six curves of 300,000 samples).
template <typename Mapping>
QVector<int> thin(const QCPCurveData* samples, int n, const Mapping& keyToPixel, double cell, double lowPixel,
                  double highPixel)
{
    QVector<int> kept;
    if (n <= 0)
        return kept;
    kept.reserve(std::min(n, 4096));
    const double perCell = 1.0 / cell;

    int runFirst = -1, runLast = -1, runLow = -1, runHigh = -1;
    double runLowValue = 0.0, runHighValue = 0.0, runColumn = 0.0;
    auto flushRun = [&] {
        if (runFirst < 0)
            return;
        int picks[4] = {runFirst, runLow, runHigh, runLast};
        std::sort(std::begin(picks), std::end(picks));
        for (int index : picks)
            if (kept.isEmpty() || kept.last() < index)
                kept.append(index);
        runFirst = -1;
    };

    bool inGap = false;
    for (int i = 0; i < n; ++i) {
        const double key = samples[i].key;
        const double value = samples[i].value;
        if (std::isnan(key) || std::isnan(value)) {
            flushRun();
            if (!inGap)
                kept.append(i);
            inGap = true;
            continue;
        }
        inGap = false;
        const double pixel = keyToPixel(key);
        const double column = pixel < lowPixel    ? kBelowColumn
                              : pixel > highPixel ? kAboveColumn
                                                  : std::floor(std::clamp(pixel, -kPixelLimit, kPixelLimit) * perCell);
        if (column != runColumn || runFirst < 0) {
            flushRun();
            runFirst = runLast = runLow = runHigh = i;
            runLowValue = runHighValue = value;
            runColumn = column;
            continue;
        }
        runLast = i;
        if (value < runLowValue) {
            runLowValue = value;
            runLow = i;
        } else if (value > runHighValue) {
            runHighValue = value;
            runHigh = i;
        }
    }
    flushRun();
    if (kept.last() != n - 1)
        kept.append(n - 1);
    return kept;
}

} // namespace

AMdiThinnedCurve::AMdiThinnedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPCurve(keyAxis, valueAxis)
{
}

bool AMdiThinnedCurve::CacheKey::operator==(const CacheKey& other) const
{
    return keyRange == other.keyRange && keyRect == other.keyRect && scaleType == other.scaleType
        && reversed == other.reversed && cell == other.cell && margin == other.margin && dataSize == other.dataSize;
}

QVector<int> AMdiThinnedCurve::thinnedIndexes(const QCPCurveDataContainer& data, const PixelMapping& keyToPixel,
                                              double cell, double lowPixel, double highPixel)
{
    if (data.isEmpty())
        return {};
    return thin(&*data.constBegin(), data.size(), keyToPixel, cell, lowPixel, highPixel);
}

void AMdiThinnedCurve::invalidateThinning()
{
    cacheValid = false;
    thinned.reset();
}

void AMdiThinnedCurve::draw(QCPPainter* painter)
{
    QCPAxis* keys = keyAxis();
    QCPAxis* values = valueAxis();
    // Vector output has no pixel grid, and a scatter marks every sample.
    // Selection ranges index the full data, so a selected curve is drawn whole too.
    if (!keys || !values || !keys->axisRect() || painter->modes().testFlag(QCPPainter::pmVectorized)
        || !scatterStyle().isNone() || !mSelection.isEmpty()) {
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
    // Lines between samples beyond the axis rect by more than the pen's width do not show.
    const double margin = std::max(1.0, mPen.widthF()) + 2.0;

    const QRect rect = keys->axisRect()->rect();
    const CacheKey key{keys->range(), rect,          int(keys->scaleType()), keys->rangeReversed(),
                       cell,          margin,        mDataContainer->size()};
    if (!cacheValid || !(key == cacheKey) || !thinned) {
        const bool horizontal = keys->orientation() == Qt::Horizontal;
        const double low = (horizontal ? rect.left() : rect.top()) - margin;
        const double high = (horizontal ? rect.right() : rect.bottom()) + margin;
        QVector<int> indexes;
        if (!mDataContainer->isEmpty()) {
            const QCPCurveData* samples = &*mDataContainer->constBegin();
            const QCPRange range = keys->range();
            if (keys->scaleType() == QCPAxis::stLinear && range.size() > 0.0) {
                const double a = keys->coordToPixel(range.lower);
                const double b = keys->coordToPixel(range.upper);
                indexes = thin(samples, mDataContainer->size(), LinearMapping{range.lower, a, (b - a) / range.size()},
                               cell, low, high);
            } else {
                indexes = thin(
                    samples, mDataContainer->size(), [keys](double k) { return keys->coordToPixel(k); }, cell, low,
                    high);
            }
        }
        QVector<QCPCurveData> kept;
        kept.reserve(indexes.size());
        const auto begin = mDataContainer->constBegin();
        for (int index : indexes)
            kept.append(*(begin + index));
        thinned.reset(new QCPCurveDataContainer);
        thinned->add(kept, true);
        cacheKey = key;
        cacheValid = true;
    }

    drawnCount = thinned->size();
    std::swap(mDataContainer, thinned);
    QCPCurve::draw(painter);
    std::swap(mDataContainer, thinned);
}
