#pragma once

#include "AMdiGraphItem.h"

#include <QMap>
#include <QPointer>

class AMdiMainGraph;

// Column of the loaded-run list that colours and shows each main-graph curve.
extern const QMap<int, LoadedRunListField> g_mainCurveToLoadedRunListFieldMap;

// What the main graph draws for one loaded run: loss, wheel and engine power
// and engine torque over the master channel, two curves of the outer-axis
// channels, three peak labels with their points, the run's markers and the
// readout under the tracking line.
class AMdiMainGraphItem : public AMdiGraphItem
{
    Q_OBJECT
public:
    enum Curve : int {
        Curve_loss = 0,
        Curve_wheel = 1,
        Curve_engine = 2,
        Curve_torque = 3,
        Curve_leftOuter = 4,
        Curve_rightOuter = 5,
        CurveCount = 6
    };
    enum Peak : int { Peak_engine = 0, Peak_wheel = 1, Peak_torque = 2, PeakCount = 3 };

    AMdiMainGraphItem(RunData* run, ComparePlot* plot, AMdiMainGraph* graph);

    void updateCurveData() override;
    QStringList getYValuesForXValue(double x) override;
    void updateLabelFonts() override;
    void removePlottables() override;

    QPointer<QCPItemText> peakLabels[PeakCount];
    QPointer<QCPItemTracer> peakPoints[PeakCount];
    AMdiMainGraph* graph = nullptr;
    double masterMin = 0.0;
    double masterMax = 0.0;
    // (0, peak) of torque, engine power, wheel power and loss power, display units.
    std::pair<double, double> peakRanges[4] = {};
    std::pair<double, double> curveValueRanges[CurveCount];

protected:
    LoadedRunListField curveColumn(int slot) const override;
    void curveColorChanged(int slot, const QColor& color) override;
    void curveVisibilityChanged(int slot, bool visible) override;

private:
    VectorChannel* masterVector() const;
};
