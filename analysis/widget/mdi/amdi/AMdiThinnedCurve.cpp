#include "AMdiThinnedCurve.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

// Far-off samples still get a cell of their own without overflowing the cell index.
constexpr double kPixelLimit = 1e9;

double cellIndex(double pixel, double cell)
{
    return std::floor(std::clamp(pixel, -kPixelLimit, kPixelLimit) / cell);
}

} // namespace

AMdiThinnedCurve::AMdiThinnedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis)
    : QCPCurve(keyAxis, valueAxis)
{
}

bool AMdiThinnedCurve::CacheKey::operator==(const CacheKey& other) const
{
    return keyRange == other.keyRange && valueRange == other.valueRange && keyRect == other.keyRect
        && valueRect == other.valueRect && cell == other.cell && dataSize == other.dataSize;
}

QVector<int> AMdiThinnedCurve::thinnedIndexes(const QCPCurveDataContainer& data, const PixelMapping& keyToPixel,
                                              const PixelMapping& valueToPixel, double cell)
{
    QVector<int> kept;
    const int n = data.size();
    if (n == 0)
        return kept;
    const auto begin = data.constBegin();

    // The run of samples in the current cell: its ends and its extremes.
    int runFirst = -1, runLast = -1, runLow = -1, runHigh = -1;
    double runLowPixel = 0.0, runHighPixel = 0.0, runCellX = 0.0, runCellY = 0.0;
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
        const QCPCurveData& sample = *(begin + i);
        if (std::isnan(sample.key) || std::isnan(sample.value)) {
            flushRun();
            if (!inGap)
                kept.append(i);
            inGap = true;
            continue;
        }
        inGap = false;
        const double x = keyToPixel(sample.key);
        const double y = valueToPixel(sample.value);
        const double cellX = cellIndex(x, cell);
        const double cellY = cellIndex(y, cell);
        if (runFirst < 0 || cellX != runCellX || cellY != runCellY) {
            flushRun();
            runFirst = runLast = runLow = runHigh = i;
            runLowPixel = runHighPixel = y;
            runCellX = cellX;
            runCellY = cellY;
            continue;
        }
        runLast = i;
        if (y < runLowPixel) {
            runLowPixel = y;
            runLow = i;
        } else if (y > runHighPixel) {
            runHighPixel = y;
            runHigh = i;
        }
    }
    flushRun();
    if (kept.last() != n - 1)
        kept.append(n - 1);
    return kept;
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
    if (!keys || !values || painter->modes().testFlag(QCPPainter::pmVectorized) || !scatterStyle().isNone()
        || !mSelection.isEmpty()) {
        drawnCount = mDataContainer->size();
        QCPCurve::draw(painter);
        return;
    }

    // One cell per device pixel: a report paints the plot into a pixmap at
    // several times the screen's scale and must keep that detail.
    const QTransform transform = painter->transform();
    const double ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const double scale = std::max(std::hypot(transform.m11(), transform.m12()),
                                  std::hypot(transform.m21(), transform.m22())) * ratio;
    const double cell = scale > 0.0 ? 1.0 / scale : 1.0;

    const CacheKey key{keys->range(),
                       values->range(),
                       keys->axisRect() ? keys->axisRect()->rect() : QRect(),
                       values->axisRect() ? values->axisRect()->rect() : QRect(),
                       cell,
                       mDataContainer->size()};
    if (!cacheValid || !(key == cacheKey) || !thinned) {
        const QVector<int> indexes = thinnedIndexes(
            *mDataContainer, [keys](double k) { return keys->coordToPixel(k); },
            [values](double v) { return values->coordToPixel(v); }, cell);
        QVector<QCPCurveData> samples;
        samples.reserve(indexes.size());
        const auto begin = mDataContainer->constBegin();
        for (int index : indexes)
            samples.append(*(begin + index));
        thinned.reset(new QCPCurveDataContainer);
        thinned->add(samples, true);
        cacheKey = key;
        cacheValid = true;
    }

    drawnCount = thinned->size();
    std::swap(mDataContainer, thinned);
    QCPCurve::draw(painter);
    std::swap(mDataContainer, thinned);
}
