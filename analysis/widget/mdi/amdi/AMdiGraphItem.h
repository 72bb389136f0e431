#pragma once

#include "LoadedRunListField.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <initializer_list>
#include <utility>

class AbstractAMdiGraph;
class ComparePlot;
class LoadedRunListModel;
class QCPCurve;
class QCPItemText;
class QCPItemTracer;
class RunData;
class VectorChannel;

// What a graph of the analysis desktops draws for one loaded run: its curves
// on the graph's plot, each following one column of the run table (colour,
// line style, visibility, emphasis), the run's markers on them and the
// readout under the tracking line. The slots of `curves` are the subclass's
// own numbering; an empty slot has no curve. A child object of its run.
class AMdiGraphItem : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxCurves = 6;

    AMdiGraphItem(RunData* run, ComparePlot* plot, AbstractAMdiGraph* graph);
    ~AMdiGraphItem() override;

    // Rebuilds channels, curve data and ranges, then the markers.
    virtual void updateCurveData() = 0;
    // The four readout strings under x (columns 4 ... 7 of the run table).
    virtual QStringList getYValuesForXValue(double x) = 0;
    // Labels that take the graph's value font.
    virtual void updateLabelFonts() {}
    // Takes every curve and item of the run off the plot.
    virtual void removePlottables();

    void updateCurveColors(LoadedRunListModel* model, int row);
    void updateCurveVisibility(LoadedRunListModel* model, int row);
    void setCurveSelected(LoadedRunListField column, bool selected);
    void updateMarkers();
    void clearMarkers();

    AbstractAMdiGraph* owner = nullptr;
    ComparePlot* plot = nullptr;
    RunData* run = nullptr;
    QCPCurve* curves[kMaxCurves] = {};
    QList<std::pair<QCPItemTracer*, QCPItemText*>> markers[kMaxCurves];
    VectorChannel* channels[kMaxCurves] = {};

public Q_SLOTS:
    void slot_updateMarkers();

protected:
    // The run-table column of the curve in a slot (asked only for slots that
    // hold a curve).
    virtual LoadedRunListField curveColumn(int slot) const = 0;
    // A curve took a colour or a visibility: what belongs to it follows.
    virtual void curveColorChanged(int slot, const QColor& color) {}
    virtual void curveVisibilityChanged(int slot, bool visible) {}
    // Fills the curve of a slot with `count` samples from `first` (time as the
    // curve's parameter) and names its run and channel for the markers.
    void setCurveData(int slot, const QList<double>& keys, const QList<double>& values, int first, int count,
                      const QString& channelKey);
    // The readout under x of the key vector: the channels of the slots in
    // order, formatted at the sample where x is first crossed.
    QStringList readout(VectorChannel* key, double x, std::initializer_list<int> order) const;
};
