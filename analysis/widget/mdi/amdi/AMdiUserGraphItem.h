#pragma once

#include "AMdiGraphItem.h"

class AMdiUserGraph;

// What the user graph draws for one loaded run: one curve per value axis that
// has a channel, over the bottom axis's channel, with the run's markers, the
// data range of every axis and the readout under the tracking line. Curves,
// channels and ranges are indexed by PlotAxis; the bottom slot has no curve.
class AMdiUserGraphItem : public AMdiGraphItem
{
    Q_OBJECT
public:
    AMdiUserGraphItem(RunData* run, ComparePlot* plot, AMdiUserGraph* graph);

    void updateCurveData() override;
    QStringList getYValuesForXValue(double x) override;

    AMdiUserGraph* graph = nullptr;
    std::pair<double, double> dataRanges[5];

protected:
    LoadedRunListField curveColumn(int slot) const override;
};
