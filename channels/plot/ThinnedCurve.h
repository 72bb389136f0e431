#pragma once

#include "CurveSampleLookup.h"

#include <QList>
#include <qcustomplot.h>

#include <algorithm>
#include <functional>
#include <limits>

// A QCPCurve that strokes only the samples that change the picture at the
// resolution it is painted at. A ten-minute run has some 300,000 samples per
// channel; stroking them all froze a replot for seconds.
//
// Samples written into the data container stay there, all of them. Samples
// handed over with setSamples stay in the run's own lists (shared, not
// copied): a day-long run has 864,000 per curve, and copying them into the
// container alone took a third of a second per curve. The container then
// holds only what the pixels can show, thinned again from the full samples
// whenever the key axis's range or rect or the painter's scale changes, so a
// zoom shows the true samples; cursors and marker clicks read the container,
// markers placed by run time read the full samples (sampleBeforeTime).
class ThinnedCurve : public QCPCurve, public CurveSampleLookup
{
    Q_OBJECT

public:
    using PixelMapping = std::function<double(double)>;

    ThinnedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis);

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

    // Hands the curve `count` samples from `first` of t (its parameter, sorted),
    // keys and values, cut to the shortest list; the lists are shared, not
    // copied. The container gets the samples the plot's pixels show at once.
    // Values are shown times `valueFactor` (a positive display unit's factor
    // for lists kept in SI), so the lists need no scaled copy.
    void setSamples(const QList<double>& t, const QList<double>& keys, const QList<double>& values, int first,
                    int count, double valueFactor = 1.0);
    // No samples, neither handed nor in the container. Whoever writes into the
    // container directly after setSamples calls this first: a draw thins the
    // handed samples into the container again.
    void clearSamples();
    // The samples handed by setSamples (0 when the container holds them).
    int handedSampleCount() const { return source.count; }
    // Handed sample i, 0 <= i < handedSampleCount().
    QCPCurveData handedSample(int i) const
    {
        const qsizetype at = source.first + i;
        return QCPCurveData(source.t.at(at), source.keys.at(at), source.values.at(at) * source.valueFactor);
    }

    bool sampleBeforeTime(double time, QCPCurveData* sample) const override;

    // The number of samples stroked by the last draw (all of them when it drew unthinned).
    int lastDrawnCount() const { return drawnCount; }

    // The lowest and highest key and value of the thinned samples, NaN left
    // out, found while they are copied: whether the line lies inside both
    // axes' ranges is then known without another pass over them.
    struct Extents {
        double lowKey = std::numeric_limits<double>::infinity();
        double highKey = -std::numeric_limits<double>::infinity();
        double lowValue = std::numeric_limits<double>::infinity();
        double highValue = -std::numeric_limits<double>::infinity();
        void include(const QCPCurveData& sample)
        {
            lowKey = sample.key < lowKey ? sample.key : lowKey;
            highKey = sample.key > highKey ? sample.key : highKey;
            lowValue = sample.value < lowValue ? sample.value : lowValue;
            highValue = sample.value > highValue ? sample.value : highValue;
        }
        void include(const Extents& other)
        {
            lowKey = std::min(lowKey, other.lowKey);
            highKey = std::max(highKey, other.highKey);
            lowValue = std::min(lowValue, other.lowValue);
            highValue = std::max(highValue, other.highValue);
        }
        bool within(const QCPRange& keys, const QCPRange& values) const
        {
            return lowKey >= keys.lower && highKey <= keys.upper && lowValue >= values.lower
                && highValue <= values.upper;
        }
    };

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
        quint64 generation = 0;
        bool operator==(const CacheKey& other) const;
    };

    // The samples handed by setSamples: count of them from first.
    struct Source {
        QList<double> t;
        QList<double> keys;
        QList<double> values;
        qsizetype first = 0;
        int count = 0;
        double valueFactor = 1.0;
    };

    // Every handed sample in a container of its own, for the draws that show them all.
    QSharedPointer<QCPCurveDataContainer> fullContainer() const;
    // Thins the handed samples into the container for the key axis as it is now.
    void thinSource(const CacheKey& key);
    CacheKey currentKey(double cell) const;
    // Draws the line as the base class does when every sample lies inside
    // the axes' ranges; false, drawing nothing, otherwise.
    bool drawLineInside(QCPPainter* painter, const Extents& extents) const;
    // Strokes a long hairline in strips on several threads (StripStroke);
    // false, drawing nothing, where it does not apply.
    bool drawInStrips(QCPPainter* painter, const QVector<QPointF>& lines) const;

    Source source;
    QSharedPointer<QCPCurveDataContainer> thinned;
    CacheKey cacheKey;
    Extents cacheExtents;
    bool cacheValid = false;
    int drawnCount = 0;
    // Counts the hand-overs, so samples replaced by as many new ones are thinned anew.
    quint64 generation = 0;
};
