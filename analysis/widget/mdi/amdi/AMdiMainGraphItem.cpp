/*
 * Turns one run's channels into the six curves and three marked peaks of the main graph. The
 * constructor creates the plot objects once and ties them to their axes; `updateCurveData` refills
 * them whenever channels or selection change and leaves behind the value ranges that
 * `AMdiMainGraph::updateRanges` merges over the runs. Colour and visibility arrive per curve slot
 * through the two hooks, which pass them on to the peak belonging to that slot. Curves are
 * positioned in display units, so factors are applied to the run's peak values before they are
 * placed.
 */
#include "AMdiMainGraphItem.h"

#include "AMdiCurveData.h"
#include "AMdiMainGraph.h"
#include "ThinnedCurve.h"
#include "AnalyzeWidget.h"
#include "ChannelSetup.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "LoadedRunListModel.h"
#include "RunData.h"
#include "VectorChannel.h"
#include "lib/Unit.h"

#include <QDebug>

// Each `Curve` slot needs an entry: `curveColumn` falls back to a default-constructed column for a
// slot missing here.
const QMap<int, LoadedRunListField> g_mainCurveToLoadedRunListFieldMap = {
    {AMdiMainGraphItem::Curve_loss, LoadedRunListField::PeakLossPower},
    {AMdiMainGraphItem::Curve_wheel, LoadedRunListField::PeakWheelPower},
    {AMdiMainGraphItem::Curve_engine, LoadedRunListField::PeakEnginePower},
    {AMdiMainGraphItem::Curve_torque, LoadedRunListField::PeakEngineTorque},
    {AMdiMainGraphItem::Curve_leftOuter, LoadedRunListField::LeftOuterAxis},
    {AMdiMainGraphItem::Curve_rightOuter, LoadedRunListField::RightOuterAxis},
};

namespace {

using AMdiCurveData::notANumber;

// The curve each peak belongs to.
constexpr int kPeakCurve[AMdiMainGraphItem::PeakCount] = {AMdiMainGraphItem::Curve_engine,
                                                          AMdiMainGraphItem::Curve_wheel,
                                                          AMdiMainGraphItem::Curve_torque};

// Factor from the stored value to the display unit, or 1.0 if the channel, its setup or its unit
// is missing, which leaves the value as it is.
double unitFactor(const VectorChannel* vector)
{
    return vector && vector->setup && vector->setup->unit ? vector->setup->unit->factor : 1.0;
}

} // namespace

// Ranges begin as NaN so that a curve without data has no say in the axis limits. The plot owns
// the labels and points created here; the item watches them through `QPointer`, which turns null
// if the plot deletes them first.
AMdiMainGraphItem::AMdiMainGraphItem(RunData* runData, ComparePlot* comparePlot, AMdiMainGraph* owner)
    : AMdiGraphItem(runData, comparePlot, owner)
    , graph(owner)
{
    for (auto& range : curveValueRanges)
        range = {notANumber, notANumber};
    QCPAxis* bottom = plot->xAxis;
    // Listed in the order of the `Curve` enum: loss, wheel and engine power share the right axis,
    // torque uses the left one, and the last two have their own outer axes.
    QCPAxis* valueAxes[CurveCount] = {plot->yAxis2, plot->yAxis2, plot->yAxis2, plot->yAxis,
                                      plot->leftOuterAxis, plot->rightOuterAxis};
    for (int i = 0; i < CurveCount; ++i)
        curves[i] = new ThinnedCurve(bottom, valueAxes[i]);
    for (int p = 0; p < PeakCount; ++p) {
        QCPAxis* axis = p == Peak_torque ? plot->yAxis : plot->yAxis2;
        auto* label = new QCPItemText(plot);
        // Anchoring the top edge puts the text below its point, and the 5 px of top padding hold
        // it off. `slot_layOutPeakLabels` reads this alignment to tell on which side the label
        // stands and later replaces the padding.
        label->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
        label->setPadding(QMargins(0, 5, 0, 0));
        label->position->setType(QCPItemPosition::ptPlotCoords);
        label->position->setAxes(bottom, axis);
        peakLabels[p] = label;
        auto* point = new QCPItemTracer(plot);
        point->setStyle(QCPItemTracer::tsCircle);
        point->position->setType(QCPItemPosition::ptPlotCoords);
        point->position->setAxes(bottom, axis);
        peakPoints[p] = point;
    }
}

LoadedRunListField AMdiMainGraphItem::curveColumn(int slot) const
{
    return g_mainCurveToLoadedRunListFieldMap.value(slot);
}

// Resolved afresh from the bottom axis on each call, so a newly chosen master channel takes effect
// without being stored here. Callers have to handle null for a run lacking that channel.
VectorChannel* AMdiMainGraphItem::masterVector() const
{
    const QString key = AnalyzeWidget::getChannelKeyFromMainGraphMasterChannelKey(
        plot->axes[PlotAxis_bottom]->getChannelKey());
    return run->getChannelByAnalyzeKey(key);
}

// Collects the channels, fills the curves over the selected samples, then places the peaks. The
// master channel supplies the x values for everything, so without it the method stops before
// touching the curves.
void AMdiMainGraphItem::updateCurveData()
{
    channels[Curve_loss] = run->getVectorChannel(ChannelId_dynoLossPower, 0);
    channels[Curve_wheel] = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0);
    channels[Curve_engine] = run->getVectorChannel(ChannelId_engineCorrectedPower, 0);
    channels[Curve_torque] = run->getVectorChannel(ChannelId_engineCorrectedTorque, 0);
    // An outer axis may have no channel chosen; its curve is then cleared in the loop below.
    const ChannelSetup* leftOuter = plot->axes[PlotAxis_leftOuter]->channelSetup;
    const ChannelSetup* rightOuter = plot->axes[PlotAxis_rightOuter]->channelSetup;
    channels[Curve_leftOuter] = leftOuter ? run->getChannelByAnalyzeKey(leftOuter->key) : nullptr;
    channels[Curve_rightOuter] = rightOuter ? run->getChannelByAnalyzeKey(rightOuter->key) : nullptr;

    VectorChannel* master = masterVector();
    if (!master) {
        qDebug() << "void AMdiMainGraphItem::updateCurveData()" << "invalid master channel";
        return;
    }
    const QList<double>& x = *master->getTranslatedData();
    // The selection limits both the curves and the search for peaks. The master's finite range
    // within it becomes the run's share of the bottom axis.
    const auto [first, last] = run->getSelectionIndexes();
    const auto range = AMdiCurveData::finiteRange(x, first, last);
    masterMin = range.first;
    masterMax = range.second;
    run->updatePreviewData();

    const int count = AMdiCurveData::curveCount(first, last);
    for (int i = 0; i < CurveCount; ++i) {
        VectorChannel* channel = channels[i];
        AMdiCurveData::clearCurve(curves[i]);
        if (!channel)
            continue;
        const QList<double>& values = *channel->getTranslatedData();
        setCurveData(i, x, values, first, count, channel->setup ? channel->setup->key : QString());
        curveValueRanges[i] = {notANumber, notANumber};
        // Only the outer axes are scaled by their curves. The inner ones start at zero and take
        // their top from `peakRanges`, so their curve ranges stay NaN.
        if (i == Curve_leftOuter || i == Curve_rightOuter)
            curveValueRanges[i] = AMdiCurveData::finiteRange(values, first, last);
    }

    // The peaks come from the run's information fields, not from the curves. All three power
    // values use the engine power channel's factor, as they share the right axis.
    const double P = run->getRunInfoValue(RunListFields::measuredEnginePower, 0).toDouble();
    const double T = run->getRunInfoValue(RunListFields::measuredEngineTorque, 0).toDouble();
    const double W = run->getRunInfoValue(RunListFields::measuredWheelPower, 0).toDouble();
    const double L = run->getRunInfoValue(RunListFields::peakLossPower, 0).toDouble();
    const double uP = unitFactor(channels[Curve_engine]);
    const double uT = unitFactor(channels[Curve_torque]);
    peakRanges[0] = {0.0, T * uT};
    peakRanges[1] = {0.0, P * uP};
    peakRanges[2] = {0.0, W * uP};
    peakRanges[3] = {0.0, L * uP};

    // Two versions of the same peaks: the scaled one positions label and point, the unscaled one
    // goes to the channel setup, which formats it with its unit. With a factor of 1.36, a stored
    // 100 is drawn at 136 while 100 is passed for the text.
    const double peakValues[PeakCount] = {P * uP, W * uP, T * uT};
    const double peakSi[PeakCount] = {P, W, T};
    for (int p = 0; p < PeakCount; ++p) {
        VectorChannel* channel = channels[kPeakCurve[p]];
        int index = -1;
        if (channel)
            index = AMdiCurveData::peakIndex(*channel->getFilteredData(), first, last);
        // Only the x position is looked up in the data: the peak's sample index selects the master
        // value. An index of -1 or one past the master's data gives 0.0. Without a channel the
        // text is empty too, and the label layout skips the label.
        const double key = index >= 0 && index < x.size() ? x.at(index) : 0.0;
        if (peakLabels[p]) {
            peakLabels[p]->setText(channel && channel->setup ? channel->setup->getStringWithUnitFromValue(peakSi[p])
                                                             : QString());
            peakLabels[p]->position->setCoords(key, peakValues[p]);
        }
        if (peakPoints[p])
            peakPoints[p]->position->setCoords(key, peakValues[p]);
    }
    for (PlotAxis axis : {PlotAxis_left, PlotAxis_right, PlotAxis_bottom})
        plot->axes[axis]->setColor_found();
    updateLabelFonts();
    slot_updateMarkers();
}

// A label takes the tick font of the axis its curve is drawn on, so the two match in size.
void AMdiMainGraphItem::updateLabelFonts()
{
    for (int p = 0; p < PeakCount; ++p) {
        if (peakLabels[p])
            peakLabels[p]->setFont(QFont(curves[kPeakCurve[p]]->valueAxis()->tickLabelFont()));
    }
}

void AMdiMainGraphItem::curveColorChanged(int slot, const QColor& color)
{
    for (int p = 0; p < PeakCount; ++p) {
        if (kPeakCurve[p] == slot && peakLabels[p])
            peakLabels[p]->setColor(color);
    }
}

void AMdiMainGraphItem::curveVisibilityChanged(int slot, bool visible)
{
    // A peak needs both the graph-wide switch and its curve's column to be visible. Slots without
    // a peak, such as loss power, pass through the loop unchanged.
    const bool shown = graph->showPeakLabels && visible;
    for (int p = 0; p < PeakCount; ++p) {
        if (kPeakCurve[p] != slot)
            continue;
        if (peakLabels[p])
            peakLabels[p]->setVisible(shown);
        if (peakPoints[p])
            peakPoints[p]->setVisible(shown);
    }
}

// The peak objects go first, then the base class removes the rest. The null checks cover objects
// the plot has already deleted; after removal the pointers are null by themselves, so a second
// call does no harm.
void AMdiMainGraphItem::removePlottables()
{
    for (int p = 0; p < PeakCount; ++p) {
        if (peakLabels[p])
            plot->removeItem(peakLabels[p]);
        if (peakPoints[p])
            plot->removeItem(peakPoints[p]);
    }
    AMdiGraphItem::removePlottables();
}

QStringList AMdiMainGraphItem::getYValuesForXValue(double x)
{
    VectorChannel* master = masterVector();
    if (!master) {
        qDebug() << "QStringList AMdiMainGraphItem::getYValuesForXValue(double)" << "invalid master channel";
        return {};
    }
    // The order of the slots is the order of the readout, left-hand axes before right-hand ones.
    // Wheel and loss power are left out.
    return readout(master, x, {Curve_torque, Curve_leftOuter, Curve_engine, Curve_rightOuter});
}
