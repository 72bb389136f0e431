#pragma once

#include <qcustomplot.h>

#include <functional>
#include <limits>

// A QCPCurve that keeps every sample in its data container (readouts, cursors,
// ranges and exports see all of them) but strokes only the samples that change
// the picture at the resolution it is painted at. A ten-minute run has some
// 300,000 samples per channel; stroking them all froze a replot for seconds.
class AMdiThinnedCurve : public QCPCurve
{
    Q_OBJECT

public:
    using PixelMapping = std::function<double(double)>;

    AMdiThinnedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis);

    // Indexes of the samples worth stroking when `keyToPixel` places the
    // samples in columns `cell` wide along the key axis: for every run of
    // consecutive samples in one column, its first, lowest, highest and last
    // sample in drawing order. Inside a column these four cover the same
    // vertical extent as the whole run, and the lines between columns join the
    // same samples as before, so the picture stays; a key that goes back and
    // forth only makes more runs. Samples beyond `lowPixel` or `highPixel` on
    // the key axis count as one column on each side: every line between them
    // lies outside. A NaN sample is a gap: the first NaN of each gap is kept,
    // with the finite samples on both sides of it. With `neighbours` the
    // samples next to each run's lowest and highest stay too, for pens wider
    // than a pixel, where the slope of the lines into an extreme shows.
    static QVector<int> thinnedIndexes(const QCPCurveDataContainer& data, const PixelMapping& keyToPixel, double cell,
                                       double lowPixel = -std::numeric_limits<double>::infinity(),
                                       double highPixel = std::numeric_limits<double>::infinity(),
                                       bool neighbours = false);

    // Drops the cached thinned samples; for writers that replace the data
    // without changing its size.
    void invalidateThinning();

    // The number of samples stroked by the last draw (all of them when it drew unthinned).
    int lastDrawnCount() const { return drawnCount; }

    // Samples per polyline when Qt strokes a wide pen's line: see drawCurveLine.
    static constexpr int kWideStrokePiece = 256;

protected:
    void draw(QCPPainter* painter) override;
    void drawCurveLine(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    // What places the samples in columns; the value axis does not matter.
    struct CacheKey {
        QCPRange keyRange;
        QRect keyRect;
        int scaleType = -1;
        bool reversed = false;
        double cell = 0.0;
        double margin = 0.0;
        int dataSize = -1;
        bool neighbours = false;
        bool operator==(const CacheKey& other) const;
    };

    QSharedPointer<QCPCurveDataContainer> thinned;
    CacheKey cacheKey;
    bool cacheValid = false;
    int drawnCount = 0;
};
