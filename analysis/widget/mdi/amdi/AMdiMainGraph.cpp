/*
 * Plots each loaded run's power and torque over a common master channel and keeps the axes, the
 * saved setup and the peak labels in step with the loaded-run list. The base class fills `items`,
 * and item n is taken to be row n of `runList`, whose visible columns decide which values count
 * towards an axis range. `updateRanges` works on figures the items gathered in their own
 * `updateCurveData`, then queues a replot. The layout of that replot runs `slot_layOutPeakLabels`,
 * because labels can only be moved apart once ranges and pixel sizes are final.
 */
#include "AMdiMainGraph.h"

#include "AnalyzeWidget.h"
#include "ChannelSetup.h"
#include "ChannelSetupModel.h"
#include "Channels.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "EnhancedPixmap.h"
#include "LoadedRunListModel.h"
#include "MyMenu.h"
#include "PeakLabelLayout.h"
#include "RunChannel.h"

#include <QDomElement>
#include <QFontMetrics>

#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

namespace {

// Start value of the searches for a lowest and highest value: any finite number beats it, and it
// survives if no visible run contributes.
constexpr double kInf = std::numeric_limits<double>::infinity();

} // namespace

// Looks the channel up as instance 0 and returns an empty string if the registry has none.
// `listChannelKeys` relies on that and strips empty keys at its end.
QString getBasicChannelKey(ChannelId id)
{
    const RunChannel* channel = theChannels.getChannel(id, 0);
    return channel ? channel->generateVectorChannelKey(-1, QString(), Quantity(-1)) : QString();
}

AMdiMainGraph::AMdiMainGraph(AbstractMdi* desktop)
    : AMdiGraph<AMdiMainGraphItem>(desktop)
{
}

// The item is built on the shared plot and appended at the end, so that its index stays equal to
// the run's row in `runList`.
AMdiGraphItem* AMdiMainGraph::appendItem(RunData* run)
{
    items.append(new AMdiMainGraphItem(run, plot, this));
    return items.last();
}

void AMdiMainGraph::bindFixedAxes()
{
    // After the layout, before the drawing: the axes' ranges and pixels are
    // those of the picture about to be drawn (the screen's or a report's).
    connect(plot, &QCustomPlot::afterLayout, this, &AMdiMainGraph::slot_layOutPeakLabels, Qt::UniqueConnection);
    // The unique connection made above lets this method run again without the labels being laid
    // out twice per layout. The fixed keys tie the right axis to power and the left one to torque;
    // the bottom axis starts on engine speed and can be changed from its menu.
    plot->axes[PlotAxis_right]->setChannelSetupByKey(QStringLiteral("mainCompareGraph_power"));
    plot->axes[PlotAxis_left]->setChannelSetupByKey(QStringLiteral("mainCompareGraph_torque"));
    plot->axes[PlotAxis_bottom]->setChannelSetup(
        AnalyzeWidget::masterChannelSetup(MainGraphMasterChannel::engineSpeed));
}

// Without a plot the plain settings are still read and only the axis part is skipped. The curves
// depend on the axes' channels, so a recalculation is queued in either case.
void AMdiMainGraph::parseDomElementChild(const QDomElement* setup)
{
    showPeakLabels = readInt(setup, QStringLiteral("showPeakLabels"), 0) != 0;
    axisSync = readInt(setup, QStringLiteral("axisSync"), 0);
    normalCurveThickness = readInt(setup, QStringLiteral("normalCurveThickness"), 0);
    boldCurveThickness = readInt(setup, QStringLiteral("boldCurveThickness"), 2);
    if (plot) {
        parseAxes(setup);
        // Power and torque belong on the inner axes whatever a file says.
        plot->axes[PlotAxis_right]->setChannelSetupByKey(QStringLiteral("mainCompareGraph_power"));
        plot->axes[PlotAxis_left]->setChannelSetupByKey(QStringLiteral("mainCompareGraph_torque"));
    }
    slot_queueRecalculation();
}

void AMdiMainGraph::writeToDomElementChild(QDomElement* setup)
{
    setup->setAttribute(QStringLiteral("showPeakLabels"), showPeakLabels ? 1 : 0);
    setup->setAttribute(QStringLiteral("axisSync"), axisSync);
    setup->setAttribute(QStringLiteral("normalCurveThickness"), normalCurveThickness);
    setup->setAttribute(QStringLiteral("boldCurveThickness"), boldCurveThickness);
    writeAxes(setup);
}

// Names the channels the graph needs at present. The power and torque channels are listed only
// while their column of the run list is visible, whereas the bottom and outer axes are asked
// directly. An outer axis without a channel may yield an empty key and two axes may share one,
// hence the clean-up at the end.
QStringList AMdiMainGraph::listChannelKeys()
{
    QStringList keys;
    if (!plot)
        return keys;
    // The bottom axis carries a master-channel key, which has to be translated into the analysis
    // key that runs are searched by.
    keys.append(AnalyzeWidget::getChannelKeyFromMainGraphMasterChannelKey(plot->axes[PlotAxis_bottom]->getChannelKey()));
    if (runList && runList->isColumnVisible(LoadedRunListField::PeakEnginePower))
        keys.append(getBasicChannelKey(ChannelId_engineCorrectedPower));
    if (runList && runList->isColumnVisible(LoadedRunListField::PeakWheelPower))
        keys.append(getBasicChannelKey(ChannelId_dynoOnWheelsPower));
    if (runList && runList->isColumnVisible(LoadedRunListField::PeakEngineTorque))
        keys.append(getBasicChannelKey(ChannelId_engineCorrectedTorque));
    keys.append(plot->axes[PlotAxis_leftOuter]->getChannelKey());
    keys.append(plot->axes[PlotAxis_rightOuter]->getChannelKey());
    keys.removeAll(QString());
    keys.removeDuplicates();
    return keys;
}

// Pairs each outer axis with the item curve drawn on it.
QList<std::pair<PlotAxis, int>> AMdiMainGraph::foundColorAxes() const
{
    // The inner and bottom axes are coloured by the items as they rebuild.
    return {{PlotAxis_leftOuter, AMdiMainGraphItem::Curve_leftOuter},
            {PlotAxis_rightOuter, AMdiMainGraphItem::Curve_rightOuter}};
}

// Call it after the items have updated their data, since it only combines what they stored. Outer
// axes take the span of their curves, the bottom axis the span of the visible runs' master values,
// and the inner axes run from zero to the highest visible peak.
void AMdiMainGraph::updateRanges()
{
    if (!plot)
        return;
    if (!items.isEmpty() && runList) {
        for (auto [axis, curve, column] :
             {std::tuple{PlotAxis_leftOuter, int(AMdiMainGraphItem::Curve_leftOuter), LoadedRunListField::LeftOuterAxis},
              std::tuple{PlotAxis_rightOuter, int(AMdiMainGraphItem::Curve_rightOuter),
                         LoadedRunListField::RightOuterAxis}}) {
            double lo = kInf;
            double hi = -kInf;
            for (int row = 0; row < items.size(); ++row) {
                if (!runList->isFieldVisible(row, column))
                    continue;
                // A curve without usable data may hold NaN here. Both comparisons are then false,
                // so such a run leaves the limits alone; swapping them for a form that accepts NaN
                // would spoil the axis.
                const auto range = items[row]->curveValueRanges[curve];
                if (range.first < lo)
                    lo = range.first;
                if (range.second > hi)
                    hi = range.second;
            }
            plot->axes[axis]->setConfiguredRange(lo, hi, false);
        }
        double masterLo = kInf;
        double masterHi = -kInf;
        double torqueTop = -kInf;
        double powerTop = -kInf;
        for (int row = 0; row < items.size(); ++row) {
            const AMdiMainGraphItem* item = items[row];
            if (runList->isRunVisible(row)) {
                if (item->masterMin < masterLo)
                    masterLo = item->masterMin;
                if (item->masterMax > masterHi)
                    masterHi = item->masterMax;
            }
            // `peakRanges` is ordered torque, engine power, wheel power, loss power, which differs
            // from both the `Curve` and the `Peak` enum.
            if (runList->isFieldVisible(row, LoadedRunListField::PeakEngineTorque))
                torqueTop = std::max(torqueTop, item->peakRanges[0].second);
            // One power per run counts, taken from the first visible column in the order engine,
            // wheel, loss. With engine power shown at 150 and wheel power at 120, the run
            // contributes 150; with the engine column hidden it contributes 120.
            double power = -kInf;
            if (runList->isFieldVisible(row, LoadedRunListField::PeakEnginePower))
                power = item->peakRanges[1].second;
            else if (runList->isFieldVisible(row, LoadedRunListField::PeakWheelPower))
                power = item->peakRanges[2].second;
            else if (runList->isFieldVisible(row, LoadedRunListField::PeakLossPower))
                power = item->peakRanges[3].second;
            powerTop = std::max(powerTop, power);
        }
        plot->axes[PlotAxis_bottom]->setConfiguredRange(masterLo, masterHi, false);
        plot->axes[PlotAxis_right]->setConfiguredRange(0.0, powerTop, true);
        plot->axes[PlotAxis_left]->setConfiguredRange(0.0, torqueTop, true);
        ComparePlotAxis* right = plot->axes[PlotAxis_right];
        ComparePlotAxis* left = plot->axes[PlotAxis_left];
        // The values are the positions in `axisSyncNames`: 1 aligns the ticks, 2 shares the scale,
        // and anything else restores the default tickers. This has to follow `setConfiguredRange`,
        // as both modes start from the ranges just set.
        if (axisSync == 1) {
            AbstractPlotAxis::alignLeftRightPlotAxis(right, left);
        } else if (axisSync == 2) {
            // Reads the ranges the axes really took. If power ends at 180 and torque at 240, both
            // axes run from 0 to 240, and the larger of the two tick counts goes to both so that
            // their grid lines coincide.
            const double top = std::max(right->qcpAxis->range().upper, left->qcpAxis->range().upper);
            right->qcpAxis->setRange(0.0, top);
            left->qcpAxis->setRange(0.0, top);
            const int ticks = std::max(right->numericTicker->tickCount(), left->numericTicker->tickCount());
            right->setTickCount(ticks);
            left->setTickCount(ticks);
        } else {
            right->setDefaultTicker();
            left->setDefaultTicker();
        }
    }
    // Marker labels are placed after the ranges have changed. The queued replot lets several calls
    // in a row end in one drawing.
    plot->updateMarkerLabelPositions();
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// Builds one box per shown label at its unshifted place, lets `PeakLabelLayout` work out the
// shifts, and applies them as padding. The label's position stays on the data point throughout.
// Since the boxes are computed from the point and not from the current padding, repeated layouts
// don't add up.
void AMdiMainGraph::slot_layOutPeakLabels()
{
    if (!plot)
        return;
    // The padding is the label's distance from its point (5 px, as
    // ComparePlot::updateMarkerLabelPositions sets it), the shift added to it.
    constexpr int distance = 5;
    QList<QCPItemText*> labels;
    QList<PeakLabelLayout::Label> boxes;
    for (AMdiMainGraphItem* item : std::as_const(items)) {
        for (QCPItemText* label : item->peakLabels) {
            if (!label || !label->visible() || label->text().isEmpty())
                continue;
            // A label whose top edge is anchored to the point hangs below it; any other is treated
            // as standing above.
            const bool below = label->positionAlignment().testFlag(Qt::AlignTop);
            const QPointF at = label->position->pixelPosition();
            // Measured as the label measures itself when it draws.
            const QSizeF size = QFontMetrics(label->font())
                                    .boundingRect(0, 0, 0, 0, int(Qt::TextDontClip | label->textAlignment()), label->text())
                                    .size();
            QRectF text(QPointF(at.x() - size.width() / 2, 0), size);
            if (below)
                text.moveTop(at.y() + distance);
            else
                text.moveBottom(at.y() - distance);
            // `labels` and `boxes` grow together, so index i means the same label in both lists
            // and in the returned shifts.
            labels.append(label);
            boxes.append({text, below});
        }
    }
    // A pixel inside the plot's edges: the drawing rounds the label's place.
    const QList<QPointF> shifts = PeakLabelLayout::shifts(boxes, QRectF(plot->axisRect()->rect()).adjusted(1, 1, -1, -1));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // For a label below its point, a shift of 12 px down gives a top padding of 5 + 12 = 17.
        // For one above, a shift of 12 px up makes `down` -12 and the bottom padding 5 + 12 = 17.
        const int down = int(std::lround(shifts.at(i).y()));
        // Centred on its point, a label moves sideways by half the padding
        // put on its other side.
        const int sideways = int(std::lround(2 * shifts.at(i).x()));
        // A shift of 4 px to the right gives `sideways` 8, so 8 px of left padding and none on the
        // right: the centred box grows by 8 and its text lands 4 px further right.
        const int left = std::max(0, sideways);
        const int right = std::max(0, -sideways);
        // A label moved the other way than it stands keeps its side of the point.
        if (boxes.at(i).below)
            labels.at(i)->setPadding(QMargins(left, distance + down, right, 0));
        else
            labels.at(i)->setPadding(QMargins(left, 0, right, distance - down));
    }
}

void AMdiMainGraph::slot_brandingChanged(const EnhancedPixmap& pixmap)
{
    if (plot)
        plot->slot_setEnhancedBackground(pixmap);
}

// The order is fixed: a name's index is the number stored as `axisSync` and tested in
// `updateRanges`.
QStringList AMdiMainGraph::axisSyncNames() const
{
    return {tr("none"), tr("align power and torque ticks"), tr("sync power and torque scale")};
}

// Each entry pairs a menu action with the function to run if it is chosen. Those functions capture
// the axis pointer and channel by value, because the locals of this method are gone by the time
// they are called.
void AMdiMainGraph::addAxisMenuEntries(MyMenu* menu, PlotAxis n, MenuEntries* entries)
{
    ComparePlotAxis* nearest = plot->axes[n];
    const QString arrow = nearest->axisArrow;
    const QString name = nearest->channelSetup ? nearest->channelSetup->getNameWithUnit() : QString();
    entries->append({menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")),
                                     arrow + tr("Configure channel: ") + name),
                     [nearest] { nearest->setupChannel(); }});
    if (n == PlotAxis_bottom) {
        QMenu* choose = menu->addSubMenu(arrow + tr("Choose channel"));
        choose->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
        const std::pair<QString, MainGraphMasterChannel> masters[] = {
            {tr("Engine speed"), MainGraphMasterChannel::engineSpeed},
            {tr("Road speed"), MainGraphMasterChannel::roadSpeed},
            {tr("Time"), MainGraphMasterChannel::time}};
        for (const auto& master : masters) {
            const MainGraphMasterChannel channel = master.second;
            entries->append({choose->addAction(master.first), [nearest, channel] {
                                 nearest->setChannelSetup(AnalyzeWidget::masterChannelSetup(channel));
                             }});
        }
    }
    entries->append({menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")),
                                     arrow + tr("Set tick count hint")),
                     [this, n] { askTickCount(n); }});
    entries->append({menu->addAction(arrow + (nearest->gridEnabled ? tr("Hide grid") : tr("Show grid"))),
                     [this, nearest] { toggleGrid(nearest); }});
    menu->addSeparator();
    // Only the two inner axes have an outer neighbour whose entries are offered as well; for the
    // bottom or an outer axis this is `PlotAxis_none` and the block is skipped.
    const PlotAxis o = n == PlotAxis_left ? PlotAxis_leftOuter : n == PlotAxis_right ? PlotAxis_rightOuter : PlotAxis_none;
    if (o != PlotAxis_none) {
        addChannelAxisEntries(menu, o, entries);
        menu->addSeparator();
    }
    // The flag is flipped first, as the visibility update reads it through
    // `curveVisibilityChanged`, and the setup is then asked to be saved.
    entries->append({menu->addAction(showPeakLabels ? tr("Hide peak labels") : tr("Show peak labels")), [this] {
                         showPeakLabels = !showPeakLabels;
                         slot_updateCurvesVisibility();
                         Q_EMIT signal_requestSetupSave();
                     }});
}
