/*
 * Draws curves of recorded runs against one bottom axis and up to four value axes, with zooming, a
 * background picture, markers and export to a pixmap. Five ComparePlotAxis objects wrap the plot's
 * own axes, and labels are written with the channel setup such an object holds. Mouse drags and
 * keys end in axis range changes followed by a replot. The background is placed in pixels, so each
 * change of size or picture goes through rescaleBackground. Markers take two steps:
 * addMarkerAction records a time on a run, and createMarker turns a time into plot items.
 */
#include "ComparePlot.h"

#include "ChannelSetup.h"
#include "ComparePlotAxis.h"
#include "CurveSampleLookup.h"
#include "Fonts.h"
#include "TrackingLine.h"
#include "functions/AbstractRunData.h"
#include "lib/Unit.h"

#include <QDebug>
#include <QRubberBand>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// The label text of a value as the axis's own ticker writes it.
struct TickerLabel : QCPAxisTicker {
    // The ticker's label function is protected in its base class, so it is reached through a
    // member pointer named by way of this derived type. The call is still virtual: a date or text
    // ticker answers with its own version.
    static QString of(QCPAxisTicker* ticker, double value, const QLocale& locale, QChar format, int precision)
    {
        QString (QCPAxisTicker::*label)(double, const QLocale&, QChar, int) = &TickerLabel::getTickLabel;
        return (ticker->*label)(value, locale, format, precision);
    }
};

bool isValueAxis(const QCPAxis* axis)
{
    return axis && (axis->axisType() == QCPAxis::atLeft || axis->axisType() == QCPAxis::atRight);
}

AbstractRunData* runOf(const QCPAbstractPlottable* plottable)
{
    // The run is attached to the curve as a dynamic property. A curve without it, or with an
    // object of another type, gives null.
    return dynamic_cast<AbstractRunData*>(plottable->property("rundata").value<QObject*>());
}

void shiftRange(QCPAxis* axis, double share)
{
    // The share is a part of the visible span: on a linear axis showing 0 to 200, 0.1 moves the
    // range to 20 to 220.
    axis->moveRange(share * axis->range().size());
}

} // namespace

ComparePlot::ComparePlot(QWidget* parent)
    : QCustomPlot(parent)
{
    for (ComparePlotAxis*& axis : axes)
        axis = new ComparePlotAxis(this);

    // Axes added to a side that already has one are stacked outwards, which makes these two the
    // outer pair.
    leftOuterAxis = axisRect()->addAxis(QCPAxis::atLeft);
    rightOuterAxis = axisRect()->addAxis(QCPAxis::atRight);
    for (QCPAxis* axis : {yAxis, yAxis2, leftOuterAxis, rightOuterAxis})
        axis->setVisible(false);

    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    const QList<QCPAxis*> movable = {xAxis, xAxis2, yAxis, yAxis2, leftOuterAxis, rightOuterAxis};
    axisRect()->setRangeDragAxes(movable);
    axisRect()->setRangeZoomAxes(movable);
    for (QCPAxis* axis : movable) {
        axis->setLabelFont(theFonts.normalFont);
        axis->setTickLabelFont(theFonts.normalFont);
        axis->setLabelPadding(2);
        axis->setSubTicks(false);
    }

    rubberBand = new QRubberBand(QRubberBand::Rectangle, this);
    trackingLine = new TrackingLine(this, nullptr, this);
    connect(this, &QCustomPlot::mousePress, this, &ComparePlot::slot_mousePress);
    connect(this, &QCustomPlot::mouseMove, this, &ComparePlot::slot_mouseMove);
    connect(this, &QCustomPlot::mouseRelease, this, &ComparePlot::slot_mouseRelease);

    // The order must follow the values of PlotAxis, because plotAxisFromQcpAxis turns a position
    // in the array straight into that enum and other code indexes the array with it.
    const struct {
        QCPAxis* axis;
        const char* key;
        QString name;
        const char* arrow;
    } bindings[] = {
        {yAxis, "left_inner", tr("left inner"), "   ←  "},
        {yAxis2, "right_inner", tr("right inner"), "→  "},
        {xAxis, "bottom", tr("bottom"), "↓  "},
        {leftOuterAxis, "left_outer", tr("left outer"), "←← "},
        {rightOuterAxis, "right_outer", tr("right outer"), "   →→ "},
    };
    for (int i = 0; i < 5; ++i) {
        axes[i]->setAndConnectQcpAxis(bindings[i].axis);
        axes[i]->axisKey = QString::fromUtf8(bindings[i].key);
        axes[i]->axisDisplayName = bindings[i].name;
        axes[i]->axisArrow = QString::fromUtf8(bindings[i].arrow);
    }
    // Initialising waits for a second loop, so every axis is already bound and named when the
    // first init runs.
    for (ComparePlotAxis* axis : axes)
        axis->init(this);
    // A graph on a small screen draws titles longer than their axis smaller
    // or on two lines, where they were cut at both ends.
    ComparePlotAxis::keepFitted(this, {std::begin(axes), std::end(axes)});

    // Curves and items made later land on this layer too, under the grid.
    setCurrentLayer(QStringLiteral("background"));
    backgroundItem = new QCPItemPixmap(this);
    // The position is in widget pixels, so panning and zooming leave the picture in place, while a
    // new size needs rescaleBackground.
    backgroundItem->topLeft->setType(QCPItemPosition::ptAbsolute);
    backgroundItem->setVisible(false);
}

PlotAxis ComparePlot::plotAxisFromQcpAxis(const QCPAxis* axis) const
{
    for (int i = 0; i < 5; ++i) {
        if (axes[i]->qcpAxis == axis)
            return static_cast<PlotAxis>(i);
    }
    // The top axis has no wrapper object, so it ends here and axisObjectOf gives null for it.
    return PlotAxis_none;
}

ComparePlotAxis* ComparePlot::axisObjectOf(const QCPAxis* axis) const
{
    const PlotAxis index = plotAxisFromQcpAxis(axis);
    return index == PlotAxis_none ? nullptr : axes[index];
}

ComparePlotAxis* ComparePlot::getNearestAxis(const QPoint& pos) const
{
    // Distances are measured from the widget's edges. In a plot of 800 by 600, the point (700,
    // 550) is 700 from the left, 100 from the right and 50 from the bottom, so the bottom axis is
    // chosen. A tie between left and right goes to the left, and the outer axes are not
    // candidates.
    const int dLeft = pos.x();
    const int dRight = width() - pos.x();
    const int dBottom = height() - pos.y();
    if (dBottom < dLeft && dBottom < dRight)
        return axes[PlotAxis_bottom];
    return dRight < dLeft ? axes[PlotAxis_right] : axes[PlotAxis_left];
}

void ComparePlot::zoom(double factor)
{
    for (QCPAxis* axis : {xAxis, xAxis2, yAxis, yAxis2}) {
        // The centre stays put and the span is divided by the factor: 0 to 100 becomes 25 to 75
        // with factor 2, and -50 to 150 with factor 0.5.
        const QCPRange range = axis->range();
        const double center = range.center();
        const double half = range.size() / (2 * factor);
        axis->setRange(center - half, center + half);
    }
    replot();
}

void ComparePlot::rectangleZoom(const QRect& rect)
{
    // Pixel rows grow downwards, so the rectangle's bottom edge gives the lower limit. Both edges
    // are converted before setRange changes the axis, so they are read against the same old range.
    for (QCPAxis* axis : {yAxis, yAxis2, leftOuterAxis, rightOuterAxis})
        axis->setRange(axis->pixelToCoord(rect.bottom()), axis->pixelToCoord(rect.top()));
    xAxis->setRange(xAxis->pixelToCoord(rect.left()), xAxis->pixelToCoord(rect.right()));
    replot(QCustomPlot::rpRefreshHint);
}

void ComparePlot::rescaleBackground()
{
    if (backgroundPixmap.isNull()) {
        backgroundItem->setVisible(false);
        replot(QCustomPlot::rpQueuedReplot);
        return;
    }
    backgroundItem->setVisible(true);
    const QRect rect = axisRect()->rect();
    // The scale is a percentage of the axis rect: at 50, a rect 600 pixels wide asks for a picture
    // of 300.
    const int width = int(std::lround(double(rect.width() * backgroundPixmap.scale) / 100.0));
    const int height = int(std::lround(double(rect.height() * backgroundPixmap.scale) / 100.0));
    if (width < 1 || height < 1)
        return;
    const QPixmap scaled =
        backgroundPixmap.scaled(width, height, static_cast<Qt::AspectRatioMode>(backgroundPixmap.aspectRatioMode),
                                Qt::FastTransformation);
    // A smaller picture sits at the given share of the free space; a larger
    // one is placed mirrored, so 0 % puts its right edge on the rect's right.
    const int freeX = rect.width() - scaled.width();
    const int freeY = rect.height() - scaled.height();
    // The free space uses the scaled picture's real size, which can be below the request when the
    // aspect ratio is kept. In a rect of 600, a picture of 300 at 25 % starts 75 pixels in. A
    // picture of 900 has -300 free and starts at -225, moving to 0 at 100 %.
    const int offsetX = freeX > 0 ? freeX * backgroundPixmap.xPosition / 100
                                  : freeX - freeX * backgroundPixmap.xPosition / 100;
    const int offsetY = freeY > 0 ? freeY * backgroundPixmap.yPosition / 100
                                  : freeY - freeY * backgroundPixmap.yPosition / 100;
    backgroundItem->topLeft->setCoords(rect.left() + offsetX, rect.top() + offsetY);
    backgroundItem->setPixmap(scaled);
    // A queued replot waits for the event loop, so several calls in a row cost one drawing.
    replot(QCustomPlot::rpQueuedReplot);
}

QString ComparePlot::getValueLabel(const QCPAxis* axis, double value)
{
    const ComparePlotAxis* owner = axisObjectOf(axis);
    // A channel setup has the first say in how its values are written; the axis's own number
    // format serves only axes without one.
    if (owner && owner->channelSetup)
        return owner->channelSetup->getLabelString(value);
    const QString format = axis->numberFormat();
    // Only the first letter of the format is a number format character; the letters after it are
    // drawing options of the axis.
    return TickerLabel::of(axis->ticker().data(), value, QLocale::c(),
                           format.isEmpty() ? QLatin1Char('g') : format.at(0), axis->numberPrecision());
}

bool ComparePlot::keySpanInSeconds(double span, double* seconds) const
{
    // False means that the bottom axis does not show time, and the output is left untouched.
    // Otherwise the span is divided by the unit's factor, so 250 with a factor of 1000 gives 0.25.
    // Without a usable unit the span counts as seconds already.
    const ChannelSetup* setup = axes[PlotAxis_bottom]->channelSetup;
    if (!setup || setup->quantity != Quantity::Time)
        return false;
    *seconds = setup->unit && setup->unit->factor != 0 ? span / setup->unit->factor : span;
    return true;
}

std::pair<QCPItemTracer*, QCPItemText*> ComparePlot::createMarker(QCPCurve* curve, double time)
{
    // A thinned curve hands the plot only some of its samples: the marker
    // still sits on the run's own sample at its time.
    QCPCurveData point;
    if (const auto* samples = dynamic_cast<const CurveSampleLookup*>(curve)) {
        if (!samples->sampleBeforeTime(time, &point))
            return {nullptr, nullptr};
    } else {
        const QSharedPointer<QCPCurveDataContainer> data = curve->data();
        if (data->isEmpty())
            return {nullptr, nullptr};
        // The search needs samples ordered by time, which the curve's container keeps. It finds
        // the first sample at or after the time and steps back one: with samples at 1, 2 and 3, a
        // time of 2.5 gives the one at 2. Past the end the step leads to the last sample, and a
        // time before the first gives the first.
        auto at = std::lower_bound(data->constBegin(), data->constEnd(), time,
                                   [](const QCPCurveData& sample, double t) { return sample.t < t; });
        if (at != data->constBegin())
            --at;
        point = *at;
    }

    // The plot owns both items. A caller gets either both or, for a curve without a suitable
    // sample, two null pointers.
    auto* tracer = new QCPItemTracer(this);
    tracer->setStyle(QCPItemTracer::tsCircle);
    // Plot coordinates on the curve's own axes make the circle and its text follow every pan and
    // zoom.
    tracer->position->setType(QCPItemPosition::ptPlotCoords);
    tracer->position->setAxes(curve->keyAxis(), curve->valueAxis());
    tracer->position->setCoords(point.key, point.value);
    tracer->setVisible(curve->visible());

    auto* text = new QCPItemText(this);
    text->position->setType(QCPItemPosition::ptPlotCoords);
    text->position->setAxes(curve->keyAxis(), curve->valueAxis());
    text->position->setCoords(point.key, point.value);
    text->setText(getValueLabel(curve->valueAxis(), point.value));
    text->setFont(curve->valueAxis()->labelFont());
    text->setColor(curve->pen().color());
    text->setVisible(curve->visible());
    return {tracer, text};
}

void ComparePlot::updateMarkerLabelPositions()
{
    for (int i = 0; i < itemCount(); ++i) {
        auto* text = qobject_cast<QCPItemText*>(item(i));
        if (!text || !text->position->valueAxis())
            continue;
        const double value = text->position->value();
        // The side depends on the visible range: with 0 to 100 shown, a value of 20 gets its label
        // above, one of 80 below. After a range change this has to run again for the labels to
        // keep to it.
        const QCPRange range = text->position->valueAxis()->range();
        // Near the lower end the label stands above its point, else below it.
        if (std::abs(value - range.lower) < std::abs(value - range.upper)) {
            text->setPositionAlignment(Qt::AlignBottom | Qt::AlignHCenter);
            text->setPadding(QMargins(0, 0, 0, 5));
        } else {
            text->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
            text->setPadding(QMargins(0, 5, 0, 0));
        }
    }
}

void ComparePlot::addMarkerAction(const QPoint& pos, AddMarkerModeRuns runs, AddMarkerModeChannels channels)
{
    const QRect rect = axisRect()->rect();
    if (!(pos.x() > rect.left() && pos.x() < rect.right()))
        return;
    // The click is turned into a bottom-axis coordinate once; every curve is then searched for the
    // places where it passes that coordinate.
    const double x = xAxis->pixelToCoord(pos.x());
    QList<std::pair<AbstractRunData*, double>> candidates;
    QCPCurve* nearestCurve = nullptr;
    double nearestTime = std::numeric_limits<double>::quiet_NaN();
    double nearestDistance = std::numeric_limits<double>::infinity();

    for (int i = 0; i < plottableCount(); ++i) {
        auto* curve = qobject_cast<QCPCurve*>(plottable(i));
        if (!curve || !curve->visible())
            continue;
        QCPAxis* valueAxis = curve->valueAxis();
        if (!isValueAxis(valueAxis))
            break;
        const QCPRange valueRange = valueAxis->range();
        AbstractRunData* run = runOf(curve);
        const QSharedPointer<QCPCurveDataContainer> data = curve->data();
        for (auto it = data->constBegin(); it != data->constEnd() && it + 1 != data->constEnd(); ++it) {
            const auto next = it + 1;
            // Each segment includes its starting sample but not its end, so a sample lying exactly
            // on x counts once: with keys 1, 2 and 3 and x at 2, only the segment from 2 to 3
            // matches. The second half handles curves running backwards. A curve that turns back
            // can cross several times.
            const bool crossing = (it->key <= x && x < next->key) || (next->key < x && x <= it->key);
            if (!crossing || !valueRange.contains(it->value))
                continue;
            // Curves of one run can share sample times, and without this check the run would get
            // the same marker once for each of them.
            const std::pair<AbstractRunData*, double> candidate(run, it->t);
            if (!candidates.contains(candidate))
                candidates.append(candidate);
            // The distance is taken in pixels, since values on axes with different units and
            // ranges cannot be compared.
            const double distance = std::abs(pos.y() - valueAxis->coordToPixel(it->value));
            if (distance < nearestDistance) {
                nearestDistance = distance;
                nearestCurve = curve;
                nearestTime = it->t;
            }
        }
    }
    if (!nearestCurve)
        return;
    // The marker carries the nearest curve's channel key only when a single channel was asked for.
    const QString label =
        channels == AddMarkerModeChannels_single ? nearestCurve->property("channelKey").toString() : QString();
    if (runs == AddMarkerModeRuns_single) {
        AbstractRunData* run = runOf(nearestCurve);
        if (run && std::isfinite(nearestTime))
            run->addMarker(nearestTime, label);
        return;
    }
    // With several runs, each crossing found gets its marker, so a run whose curve passes x twice
    // receives two, at different times.
    for (const auto& candidate : std::as_const(candidates)) {
        if (candidate.first && std::isfinite(candidate.second))
            candidate.first->addMarker(candidate.second, label);
    }
}

QPixmap ComparePlot::toPixmapEnhanced(int width, int height, double scale)
{
    // A zero in either dimension means the widget's present size for both.
    const int newWidth = width == 0 || height == 0 ? this->width() : width;
    const int newHeight = width == 0 || height == 0 ? this->height() : height;
    // The layout keeps the unscaled size and the painter enlarges it: 400 by 300 at scale 2 is
    // laid out as before but fills a pixmap of 800 by 600.
    QPixmap result(qRound(scale * newWidth), qRound(scale * newHeight));
    result.fill(mBackgroundBrush.style() == Qt::SolidPattern ? mBackgroundBrush.color() : Qt::transparent);
    QCPPainter painter;
    painter.begin(&result);
    // This exit comes before the viewport is changed, so there is nothing to put back.
    if (!painter.isActive()) {
        qDebug() << "QPixmap ComparePlot::toPixmapEnhanced(int, int, double)"
                 << "Couldn't activate painter on pixmap";
        return QPixmap();
    }
    const QRect oldViewport = viewport();
    // The background picture is placed for the picture's axis rect, then back.
    setViewport(QRect(0, 0, newWidth, newHeight));
    // The layout must be updated before the background, which is measured against the axis rect
    // that the layout sets.
    updateLayout();
    rescaleBackground();
    painter.setMode(QCPPainter::pmNoCaching);
    if (!qFuzzyCompare(scale, 1.0)) {
        // Cosmetic pens stay one pixel wide whatever the scale, so lines would look thin in an
        // enlarged picture; this mode lets them grow along.
        if (scale > 1.0)
            painter.setMode(QCPPainter::pmNonCosmetic);
        painter.scale(scale, scale);
    }
    // A plain colour was already filled in above. Patterns and gradients need a painter, and
    // without a brush the picture stays transparent.
    if (mBackgroundBrush.style() != Qt::SolidPattern && mBackgroundBrush.style() != Qt::NoBrush)
        painter.fillRect(viewport(), mBackgroundBrush);
    draw(&painter);
    // The widget's own size is put back before the result is judged, so a failed painting leaves
    // the plot on screen as it was. The replots queued on the way run later, with the old
    // viewport.
    setViewport(oldViewport);
    updateLayout();
    rescaleBackground();
    // A picture whose painting did not end is no picture: the caller gets
    // the same empty pixmap as for a painter that never began.
    if (!painter.end())
        return QPixmap();
    return result;
}

void ComparePlot::slot_mousePress(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // A press with Shift or Ctrl, or outside the axis rect, shows no band, and the release
        // then zooms nothing.
        if (axisRect()->rect().contains(pos)
            && !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier))) {
            rubberBandOrigin = pos;
            rubberBand->setGeometry(QRect(rubberBandOrigin, QSize()));
            rubberBand->show();
        }
    } else if (event->button() == Qt::RightButton) {
        // A right click during a drag cancels it: the left release finds the band hidden.
        rubberBand->hide();
    }
}

void ComparePlot::slot_mouseMove(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        rubberBand->setGeometry(QRect(rubberBandOrigin, event->position().toPoint()).normalized());
}

void ComparePlot::slot_mouseRelease(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QRect band = rubberBand->geometry();
    // Shown by the press (hidden when the drag was cancelled).
    if (!rubberBand->isHidden() && band.width() >= 3 && band.height() >= 3)
        rectangleZoom(band);
    rubberBand->hide();
}

void ComparePlot::slot_setEnhancedBackground(const EnhancedPixmap& pixmap)
{
    // The original picture is kept and every rescale starts from it, so repeated resizing does not
    // wear it down. A null picture hides the item.
    backgroundPixmap = pixmap;
    rescaleBackground();
}

void ComparePlot::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
        // The zoom replots by itself, so these keys return; the arrow keys break and share the
        // replot below.
        zoom(2);
        return;
    case Qt::Key_Minus:
        zoom(0.5);
        return;
    case Qt::Key_Up:
        // Raising the range shows higher values, so the curves move down on screen.
        shiftRange(yAxis, 0.1);
        shiftRange(yAxis2, 0.1);
        break;
    case Qt::Key_Down:
        shiftRange(yAxis, -0.1);
        shiftRange(yAxis2, -0.1);
        break;
    case Qt::Key_Right:
        shiftRange(xAxis, 0.1);
        shiftRange(xAxis2, 0.1);
        break;
    case Qt::Key_Left:
        shiftRange(xAxis, -0.1);
        shiftRange(xAxis2, -0.1);
        break;
    default:
        // Keys not used here go to the base class, so they can still travel on to the parent
        // widget.
        QCustomPlot::keyPressEvent(event);
        return;
    }
    replot();
}

void ComparePlot::resizeEvent(QResizeEvent* event)
{
    // The base class takes over the new size first; the picture is then placed for it.
    QCustomPlot::resizeEvent(event);
    rescaleBackground();
}
