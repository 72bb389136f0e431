/*
 * Keeps one run's curves and markers on a plot in step with the run and its table row. A subclass
 * fills the curve slots through setCurveData(), which tags each curve with its channel key;
 * updateMarkers() reads that tag back to decide which markers belong on the curve. Colour,
 * visibility and width are then applied slot by slot, skipping empty slots, with the column for
 * each slot supplied by the subclass.
 */
#include "AMdiGraphItem.h"

#include "AMdiCurveData.h"
#include "AbstractAMdiGraph.h"
#include "ChannelSetup.h"
#include "ComparePlot.h"
#include "LoadedRunListModel.h"
#include "RunData.h"
#include "VectorChannel.h"

AMdiGraphItem::AMdiGraphItem(RunData* runData, ComparePlot* comparePlot, AbstractAMdiGraph* graph)
    : QObject(runData)
    , owner(graph)
    , plot(comparePlot)
    , run(runData)
{
    // The run is also the parent, so this object is deleted with it at the latest; the graph and
    // plot are only referenced.
    connect(run, &RunData::signal_updateMarkers, this, &AMdiGraphItem::slot_updateMarkers);
}

AMdiGraphItem::~AMdiGraphItem()
{
    // Only markers go here. The curves come off through removePlottables(), which the graph calls
    // before deleting an item, since a virtual call from this destructor would no longer reach a
    // subclass.
    clearMarkers();
}

void AMdiGraphItem::setCurveData(int slot, const QList<double>& keys, const QList<double>& values, int first,
                                 int count, const QString& channelKey)
{
    // A run without a main time vector gets this empty list, so fillCurve() cuts the curve to no
    // samples.
    static const QList<double> noTime;
    const QList<double>& t = run->getMainTimeVector() ? run->getMainTimeVector()->rawSamples() : noTime;
    AMdiCurveData::fillCurve(curves[slot], t, keys, values, first, count);
    curves[slot]->setProperty("rundata", QVariant::fromValue<QObject*>(run));
    curves[slot]->setProperty("channelKey", channelKey);
}

void AMdiGraphItem::updateCurveColors(LoadedRunListModel* model, int row)
{
    for (int slot = 0; slot < kMaxCurves; ++slot) {
        if (!curves[slot])
            continue;
        const LoadedRunListField column = curveColumn(slot);
        // Editing a copy of the current pen keeps the width that setCurveSelected() gave it.
        QPen pen = curves[slot]->pen();
        pen.setColor(model->getColor(row, column));
        pen.setStyle(model->getLineStyle(row, column));
        curves[slot]->setPen(pen);
        curveColorChanged(slot, pen.color());
        for (const auto& marker : markers[slot]) {
            if (marker.second)
                marker.second->setColor(pen.color());
        }
    }
}

void AMdiGraphItem::updateCurveVisibility(LoadedRunListModel* model, int row)
{
    for (int slot = 0; slot < kMaxCurves; ++slot) {
        if (!curves[slot])
            continue;
        const bool visible = model->isFieldVisible(row, curveColumn(slot));
        curves[slot]->setVisible(visible);
        curveVisibilityChanged(slot, visible);
        for (const auto& marker : markers[slot]) {
            if (marker.first)
                marker.first->setVisible(visible);
            if (marker.second)
                marker.second->setVisible(visible);
        }
    }
}

void AMdiGraphItem::setCurveSelected(LoadedRunListField column, bool selected)
{
    for (int slot = 0; slot < kMaxCurves; ++slot) {
        // Several slots may report the same column, and then each of their curves changes width.
        // Nothing is replotted here, so the change shows at the plot's next replot.
        if (!curves[slot] || curveColumn(slot) != column)
            continue;
        QPen pen = curves[slot]->pen();
        pen.setWidth(selected ? owner->boldCurveThickness : owner->normalCurveThickness);
        curves[slot]->setPen(pen);
    }
}

void AMdiGraphItem::updateMarkers()
{
    // Old items must leave the plot before the resize below: going from 5 markers to 3 drops two
    // pairs, and with them the only pointers held here to their items.
    clearMarkers();
    const QList<double>& times = run->markerTimes;
    const QList<QString>& keys = run->markerChannelKeys;
    for (int slot = 0; slot < kMaxCurves; ++slot) {
        if (!curves[slot])
            continue;
        markers[slot].resize(times.size());
        const QString curveKey = curves[slot]->property("channelKey").toString();
        for (qsizetype j = 0; j < times.size(); ++j) {
            // A marker named for another channel is not drawn on this curve.
            const QString key = keys.value(j);
            // value() gives an empty key past the end of the list, so with 3 times and 2 keys the
            // third marker is drawn on every curve. A skipped marker leaves a null pair, which
            // keeps index j aligned with the run's marker times.
            if (!key.isEmpty() && key != curveKey)
                continue;
            markers[slot][j] = plot->createMarker(curves[slot], times.at(j));
        }
    }
    // Queued, so that several items updating in a row can share one replot.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void AMdiGraphItem::slot_updateMarkers()
{
    updateMarkers();
    plot->updateMarkerLabelPositions();
}

void AMdiGraphItem::clearMarkers()
{
    for (auto& list : markers) {
        for (auto& marker : list) {
            if (marker.first)
                plot->removeItem(marker.first);
            if (marker.second)
                plot->removeItem(marker.second);
            // removeItem() deletes the item, so the pair is nulled; a repeated call then finds
            // nothing to remove.
            marker = {nullptr, nullptr};
        }
    }
}

void AMdiGraphItem::removePlottables()
{
    // Markers were created on these curves, so they go before the curves do.
    clearMarkers();
    for (QCPCurve*& curve : curves) {
        if (curve)
            plot->removePlottable(curve);
        curve = nullptr;
    }
}

QStringList AMdiGraphItem::readout(VectorChannel* key, double x, std::initializer_list<int> order) const
{
    const auto [first, last] = run->getSelectionIndexes();
    // For key samples 1, 3, 5 all selected and x = 3.5, the crossing starts at index 1. No
    // crossing returns an empty list, whereas a missing channel below adds an empty string so that
    // later values keep their position.
    const int i = AMdiCurveData::findCrossing(*key->getTranslatedData(), first, last, x);
    if (i < 0)
        return {};
    QStringList values;
    for (int slot : order) {
        VectorChannel* channel = channels[slot];
        if (!channel || !channel->setup) {
            values.append(QString());
            continue;
        }
        // The sample where the crossing starts, not interpolated.
        const QList<double>& filtered = *channel->getFilteredData();
        values.append(i < filtered.size() ? channel->setup->getStringFromValue(filtered.at(i)) : QString());
    }
    return values;
}
