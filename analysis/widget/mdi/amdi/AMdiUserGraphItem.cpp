/*
 * Turns one run's selected samples into a curve per value axis and a data range per axis, which
 * the graph later merges into its scales. updateCurveData looks up the channels again each time,
 * and the readout uses those it found last.
 */
#include "AMdiUserGraphItem.h"

#include "AMdiCurveData.h"
#include "ThinnedCurve.h"
#include "AMdiUserGraph.h"
#include "ChannelSetup.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "LoadedRunListModel.h"
#include "RunData.h"
#include "VectorChannel.h"

using AMdiCurveData::notANumber;

AMdiUserGraphItem::AMdiUserGraphItem(RunData* runData, ComparePlot* comparePlot, AMdiUserGraph* owner)
    : AMdiGraphItem(runData, comparePlot, owner)
    , graph(owner)
{
    // Until the first updateCurveData, NaN keeps this run out of the graph's scaling.
    for (auto& range : dataRanges)
        range = {notANumber, notANumber};
    for (int axis : {PlotAxis_left, PlotAxis_right, PlotAxis_leftOuter, PlotAxis_rightOuter})
        curves[axis] = new ThinnedCurve(plot->xAxis, plot->axes[axis]->qcpAxis);
}

// The same mapping as in AMdiUserGraph::updateRanges, so curve and scaling refer to one visibility
// column.
LoadedRunListField AMdiUserGraphItem::curveColumn(int slot) const
{
    return LoadedRunListModel::loadedRunListFieldFromPlotAxis(slot);
}

void AMdiUserGraphItem::updateCurveData()
{
    const auto [first, last] = run->getSelectionIndexes();
    const int count = AMdiCurveData::curveCount(first, last);
    // Every slot is reset first: without a bottom channel or samples, no old curve or range
    // remains.
    for (int axis = 0; axis < 5; ++axis) {
        const ChannelSetup* setup = plot->axes[axis]->channelSetup;
        channels[axis] = setup ? run->getChannelByAnalyzeKey(setup->key) : nullptr;
        dataRanges[axis] = {notANumber, notANumber};
        if (curves[axis])
            AMdiCurveData::clearCurve(curves[axis]);
    }
    VectorChannel* bottom = channels[PlotAxis_bottom];
    if (bottom && count > 0) {
        const QList<double>& keys = *bottom->getTranslatedData();
        for (int axis = 0; axis < 5; ++axis) {
            VectorChannel* channel = channels[axis];
            if (!channel)
                continue;
            const QList<double>& values = *channel->getTranslatedData();
            // The bottom slot has no curve but still needs its range below, which scales the
            // bottom axis.
            if (curves[axis])
                setCurveData(axis, keys, values, first, count, plot->axes[axis]->getChannelKey());
            dataRanges[axis] = AMdiCurveData::finiteRange(values, first, last);
        }
    }
    slot_updateMarkers();
}

QStringList AMdiUserGraphItem::getYValuesForXValue(double x)
{
    VectorChannel* bottom = channels[PlotAxis_bottom];
    if (!bottom)
        return {};
    return readout(bottom, x, {PlotAxis_left, PlotAxis_leftOuter, PlotAxis_right, PlotAxis_rightOuter});
}
