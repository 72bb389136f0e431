/*
 * Scales a plot of four value axes over one shared bottom axis to the runs that are shown, and
 * loads, saves and offers its settings. Each run's item stores its own data range per axis;
 * updateRanges merges these and then applies the chosen axis sync. It reads only what the items
 * stored, so they must have refreshed their curve data first.
 */
#include "AMdiUserGraph.h"

#include "AnalysisHooks.h"
#include "AnalyzeWidget.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "EnhancedPixmap.h"
#include "LoadedRunListModel.h"
#include "MyMenu.h"

#include <QDomElement>

#include <cmath>
#include <limits>
#include <utility>

namespace {

// Seed for the minimum and maximum searches: from +inf and -inf, the first range met replaces both
// bounds.
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

AMdiUserGraph::AMdiUserGraph(AbstractMdi* desktop)
    : AMdiGraph<AMdiUserGraphItem>(desktop)
{
}

AMdiGraphItem* AMdiUserGraph::appendItem(RunData* run)
{
    items.append(new AMdiUserGraphItem(run, plot, this));
    return items.last();
}

QStringList AMdiUserGraph::listChannelKeys()
{
    QStringList keys;
    if (!plot)
        return keys;
    for (ComparePlotAxis* axis : plot->axes)
        keys.append(axis->getChannelKey());
    // Axes with an empty key drop out, and a channel used on two axes is listed once.
    keys.removeAll(QString());
    keys.removeDuplicates();
    return keys;
}

// The axes are read before the recalculation is queued, so that it finds the new channels.
// Attribute names must match those in writeToDomElementChild, or a saved value is not found again.
void AMdiUserGraph::parseDomElementChild(const QDomElement* setup)
{
    axisSync = readInt(setup, QStringLiteral("axisSync"), 0);
    normalCurveThickness = readInt(setup, QStringLiteral("normalCurveThickness"), 0);
    boldCurveThickness = readInt(setup, QStringLiteral("boldCurveThickness"), 2);
    parseAxes(setup);
    slot_queueRecalculation();
}

void AMdiUserGraph::writeToDomElementChild(QDomElement* setup)
{
    setup->setAttribute(QStringLiteral("axisSync"), axisSync);
    setup->setAttribute(QStringLiteral("normalCurveThickness"), normalCurveThickness);
    setup->setAttribute(QStringLiteral("boldCurveThickness"), boldCurveThickness);
    writeAxes(setup);
}

QList<std::pair<PlotAxis, int>> AMdiUserGraph::foundColorAxes() const
{
    // The item's slots are the plot's axes.
    return {{PlotAxis_left, PlotAxis_left},
            {PlotAxis_right, PlotAxis_right},
            {PlotAxis_bottom, PlotAxis_bottom},
            {PlotAxis_leftOuter, PlotAxis_leftOuter},
            {PlotAxis_rightOuter, PlotAxis_rightOuter}};
}

void AMdiUserGraph::updateRanges()
{
    if (!plot)
        return;
    for (int axis = 0; axis < 5; ++axis) {
        double lo = kInf;
        double hi = -kInf;
        for (int row = 0; row < items.size(); ++row) {
            // A row of runList and an index in items must mean the same run. Value axes follow the
            // visibility of their own column, the bottom axis that of the whole run.
            const bool shown = !runList ? false
                               : axis == PlotAxis_bottom
                                   ? runList->isRunVisible(row)
                                   : runList->isFieldVisible(row, LoadedRunListModel::loadedRunListFieldFromPlotAxis(axis));
            if (!shown)
                continue;
            const auto range = items[row]->dataRanges[axis];
            // NaN is the item's mark for an axis without data; such a run adds to neither bound.
            if (std::isnan(range.first) || std::isnan(range.second))
                continue;
            lo = std::min(lo, range.first);
            hi = std::max(hi, range.second);
        }
        // Runs spanning 0 to 50 and 10 to 80 give 0 to 80. When no run counts, the inverted pair
        // +inf, -inf is handed on.
        plot->axes[axis]->setConfiguredRange(lo, hi, false);
    }
    if (axisSync == 1) {
        AbstractPlotAxis::alignLeftRightPlotAxis(plot->axes[PlotAxis_left], plot->axes[PlotAxis_right]);
    } else if (axisSync == 2) {
        // Merges the ranges the axes took in the loop above, so it has to come after it. Axes at 0
        // to 100 and -20 to 50 all end at -20 to 100.
        double lo = kInf;
        double hi = -kInf;
        for (PlotAxis axis : {PlotAxis_left, PlotAxis_right, PlotAxis_leftOuter, PlotAxis_rightOuter}) {
            lo = std::min(lo, plot->axes[axis]->qcpAxis->range().lower);
            hi = std::max(hi, plot->axes[axis]->qcpAxis->range().upper);
        }
        if (std::isfinite(lo) && std::isfinite(hi)) {
            for (PlotAxis axis : {PlotAxis_left, PlotAxis_right, PlotAxis_leftOuter, PlotAxis_rightOuter})
                plot->axes[axis]->qcpAxis->setRange(lo, hi);
        }
    } else {
        plot->axes[PlotAxis_left]->setDefaultTicker();
        plot->axes[PlotAxis_right]->setDefaultTicker();
    }
    plot->updateMarkerLabelPositions();
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void AMdiUserGraph::slot_brandingChanged(const EnhancedPixmap& pixmap)
{
    if (!plot)
        return;
    // An unset hook counts as no watermark; the plot then gets an empty picture.
    const AnalysisHooks& hooks = AnalysisHooks::instance();
    const bool watermark = hooks.watermarkAllPlots && hooks.watermarkAllPlots();
    plot->slot_setEnhancedBackground(watermark ? pixmap : EnhancedPixmap());
}

// The order matches the axisSync values 0, 1 and 2 as updateRanges tests them.
QStringList AMdiUserGraph::axisSyncNames() const
{
    return {tr("none"), tr("align inner ticks"), tr("sync all scales")};
}

void AMdiUserGraph::addAxisMenuEntries(MyMenu* menu, PlotAxis n, MenuEntries* entries)
{
    addChannelAxisEntries(menu, n, entries);
    const PlotAxis o = n == PlotAxis_left ? PlotAxis_leftOuter : n == PlotAxis_right ? PlotAxis_rightOuter : PlotAxis_none;
    if (o != PlotAxis_none) {
        menu->addSeparator();
        addChannelAxisEntries(menu, o, entries);
    }
    if (n == PlotAxis_bottom) {
        QMenu* sub = menu->addSubMenu(tr("Quick choose channel"));
        sub->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
        const std::pair<QString, MainGraphMasterChannel> masters[] = {
            {tr("Engine speed"), MainGraphMasterChannel::engineSpeed},
            {tr("Road speed"), MainGraphMasterChannel::roadSpeed},
            {tr("Time"), MainGraphMasterChannel::time}};
        ComparePlotAxis* bottom = plot->axes[PlotAxis_bottom];
        for (const auto& master : masters) {
            // Copied for the lambda, which runs after this loop and its array are gone.
            const MainGraphMasterChannel channel = master.second;
            entries->append({sub->addAction(master.first), [bottom, channel] {
                                 bottom->setChannelSetup(AnalyzeWidget::getChannelFromQuickSelect(channel));
                             }});
        }
    }
    menu->addSeparator();
}
