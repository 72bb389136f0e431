#pragma once

#include <qcustomplot.h>

#include <functional>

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

    // Indexes of the samples worth stroking when `keyToPixel` and
    // `valueToPixel` place the samples on a grid of `cell`-sized cells: the
    // first and last sample, and for every run of samples in one cell its
    // first, last, lowest and highest one (a one-sample spike is its own run).
    // A NaN sample is a gap: the first NaN of each gap is kept, with the
    // finite samples on both sides of it.
    static QVector<int> thinnedIndexes(const QCPCurveDataContainer& data, const PixelMapping& keyToPixel,
                                       const PixelMapping& valueToPixel, double cell);

    // Drops the cached thinned samples; for writers that replace the data
    // without changing its size.
    void invalidateThinning();

    // The number of samples stroked by the last draw (all of them when it drew unthinned).
    int lastDrawnCount() const { return drawnCount; }

protected:
    void draw(QCPPainter* painter) override;

private:
    struct CacheKey {
        QCPRange keyRange;
        QCPRange valueRange;
        QRect keyRect;
        QRect valueRect;
        double cell = 0.0;
        int dataSize = -1;
        bool operator==(const CacheKey& other) const;
    };

    QSharedPointer<QCPCurveDataContainer> thinned;
    CacheKey cacheKey;
    bool cacheValid = false;
    int drawnCount = 0;
};
