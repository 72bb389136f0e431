/*
 * Shows up to two channels of a run against time and lets the operator mark a time range on them.
 * The x axis range is the one record of the view: scroll bar, keys and wheel all change it, and
 * slot_rangeChanged then trims it to dataMin..dataMax and has updateSlider bring the scroll bar in
 * line. The selection is held in seconds and turned into pixels only when redrawSelection places
 * the rubber band. Data must be loaded before a view or a selection means anything, as setData
 * sets those limits.
 */
#include "RangeSelectionPlot.h"

#include "ChannelSetup.h"
#include "MyMenu.h"
#include "PathSaver.h"
#include "TrackingLine.h"
#include "VectorChannel.h"
#include "functions/AbstractRunData.h"

#include <QIcon>
#include <QKeyEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

RangeSelectionPlot::RangeSelectionPlot(QWidget* parent)
    : QFrame(parent)
{
    customPlot = new QCustomPlot(this);
    scrollBar = new QScrollBar(Qt::Horizontal, this);
    plotAxes[PlotAxis_left] = customPlot->yAxis;
    plotAxes[PlotAxis_right] = customPlot->yAxis2;
    plotAxes[PlotAxis_bottom] = customPlot->xAxis;
    connect(scrollBar, &QScrollBar::valueChanged, this, &RangeSelectionPlot::slot_scrollTo);
    connect(customPlot->xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            &RangeSelectionPlot::slot_rangeChanged);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(customPlot, 1);
    layout->addWidget(scrollBar);

    // The date-time ticker takes a key as seconds since the epoch, so in a time zone offset by
    // whole hours a key of 75 is labelled 01:15.
    QSharedPointer<QCPAxisTickerDateTime> ticker(new QCPAxisTickerDateTime);
    ticker->setDateTimeFormat(QStringLiteral("mm:ss"));
    ticker->setTickStepStrategy(QCPAxisTicker::tssMeetTickCount);
    customPlot->xAxis->setTicker(ticker);

    customPlot->yAxis->setLabelColor(Qt::blue);
    customPlot->yAxis2->setLabelColor(Qt::red);
    // The order matters: setData and clearAxis index customPlot->graph() with the PlotAxis value,
    // so the left axis' graph has to be added first.
    customPlot->addGraph(customPlot->xAxis, customPlot->yAxis)->setPen(QPen(Qt::blue));
    customPlot->addGraph(customPlot->xAxis, customPlot->yAxis2)->setPen(QPen(Qt::red));

    // As a child of the plot, the band takes its geometry in the same widget pixels that
    // coordToPixel returns, and moving it needs no replot.
    rubberBand = new QRubberBand(QRubberBand::Rectangle, customPlot);
    customPlot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(customPlot, &QWidget::customContextMenuRequested, this, &RangeSelectionPlot::slot_showContextMenu);

    // No panning by dragging: the left button draws the range, and a pan
    // running with it kept moving the time axis under the pointer, so the
    // range ended up a fraction of what was dragged. The scroll bar, the
    // arrow keys and the wheel's zoom move the view.
    customPlot->setInteractions(QCP::iRangeZoom);
    customPlot->axisRect(0)->setRangeDrag(Qt::Horizontal);
    customPlot->axisRect(0)->setRangeZoom(Qt::Horizontal);
    customPlot->axisRect(0)->setRangeDragAxes(customPlot->xAxis, nullptr);
    // Without a vertical zoom axis the wheel stretches time only; the value axes keep their scale.
    customPlot->axisRect(0)->setRangeZoomAxes(customPlot->xAxis, nullptr);

    connect(customPlot, &QCustomPlot::mousePress, this, &RangeSelectionPlot::slot_mousePress);
    connect(customPlot, &QCustomPlot::mouseMove, this, &RangeSelectionPlot::slot_mouseMove);
    connect(customPlot, &QCustomPlot::mouseRelease, this, &RangeSelectionPlot::slot_mouseRelease);

    trackingLine = new TrackingLine(customPlot, nullptr, nullptr);
    trackingLine->showSpanLabels = false;
}

void RangeSelectionPlot::setData(PlotAxis axis, const QString& label, const QList<double>* keys,
                                 const QList<double>* values, int precision)
{
    if (axis != PlotAxis_left && axis != PlotAxis_right)
        return;
    // A channel without samples has no time extent to show.
    if (!keys || keys->isEmpty() || !values) {
        clearAxis(axis);
        return;
    }
    // setRange below calls slot_rangeChanged at once. While this is false the slot does not trim
    // the new range to the limits of the data shown before.
    dataLoaded = false;
    QCPGraph* graph = customPlot->graph(axis);
    graph->data()->clear();
    // The last argument says the keys are already sorted, so nothing sorts them here: they must
    // ascend.
    graph->setData(QVector<double>(keys->begin(), keys->end()), QVector<double>(values->begin(), values->end()),
                   true);
    customPlot->xAxis->setRange(keys->first(), keys->last());
    QCPAxis* valueAxis = plotAxes[axis];
    // Fits the axis to all samples, shrinking as well as growing it, whatever part of the time
    // axis is in view.
    graph->rescaleValueAxis(false, false);
    valueAxis->setLabel(label);
    valueAxis->setVisible(true);
    // A negative precision selects powers of ten with that many decimals: at -2, 12345 reads
    // 1.23×10⁴.
    if (precision < 0) {
        valueAxis->setNumberFormat(QStringLiteral("ebc"));
        valueAxis->setNumberPrecision(-precision);
    } else {
        valueAxis->setNumberFormat(QStringLiteral("f"));
        valueAxis->setNumberPrecision(precision);
    }
    // Read back from the axis rather than from the keys, so the limits match the range it
    // accepted. Each load replaces them: with two channels, the one loaded last decides.
    dataMin = customPlot->xAxis->range().lower;
    dataMax = customPlot->xAxis->range().upper;
    dataLoaded = true;
    // Needed even though setRange may have updated the slider already: that was with the old
    // limits, and an unchanged range emits no signal at all.
    updateSlider();
    customPlot->replot(QCustomPlot::rpRefreshHint);
}

void RangeSelectionPlot::setAxisChannel(PlotAxis axis, VectorChannel* channel)
{
    if ((axis != PlotAxis_left && axis != PlotAxis_right) || axisChannels[axis] == channel)
        return;
    const VectorChannel* time = channel ? channel->getTimeVector() : nullptr;
    const int decimals = channel && channel->setup ? channel->setup->decimals : 0;
    // A channel without a time vector passes null keys, which makes setData clear the axis.
    if (channel)
        setData(axis, channel->getNameWithUnit(), time ? &time->rawSamples() : nullptr, channel->getTranslatedData(),
                decimals);
    else
        clearAxis(axis);
    // The old connection has to go before its handle is overwritten below. On the first call the
    // handle is empty and disconnect does nothing.
    disconnect(channelConnections[axis]);
    axisChannels[axis] = channel;
    if (channel)
        channelConnections[axis] = connect(channel, &AbstractChannel::signal_setupChanged, this,
                                           &RangeSelectionPlot::slot_channelUnitChanged);
}

void RangeSelectionPlot::slot_channelUnitChanged()
{
    for (int axis = PlotAxis_left; axis <= PlotAxis_right; ++axis) {
        VectorChannel* channel = axisChannels[axis];
        // sender() is set only while a signal is being delivered, so a direct call of this slot
        // refreshes nothing.
        if (!channel || channel != sender())
            continue;
        const VectorChannel* time = channel->getTimeVector();
        setData(static_cast<PlotAxis>(axis), channel->getNameWithUnit(), time ? &time->rawSamples() : nullptr,
                channel->getTranslatedData(), 0);
    }
}

void RangeSelectionPlot::setRunData(AbstractRunData* run)
{
    runData = run;
    if (!run)
        return;
    if (VectorChannel* engineSpeed = run->getVectorChannel(ChannelId_engineSpeed, 0))
        setAxisChannel(PlotAxis_left, engineSpeed);
    if (VectorChannel* roadSpeed = run->getVectorChannel(ChannelId_dynoSpeed, 0))
        setAxisChannel(PlotAxis_right, roadSpeed);
    // Comes after the channels, so that the band is placed on this run's time axis. A stored
    // selection of 0 to 0 counts as none.
    const std::pair<double, double> selection = run->getSelection();
    if (selection.first != 0 || selection.second != 0)
        setSelection(selection.first, selection.second);
    // NaN is handed over as the fallback value, and the test below takes it as the sign that there
    // is no engine speed.
    const double peak =
        run->getRunInfoValue(AbstractRunData::peakEngineSpeedField, std::numeric_limits<double>::quiet_NaN()).toDouble();
    if (std::isnan(peak)) {
        auto* notice = new QCPItemText(customPlot);
        notice->position->setType(QCPItemPosition::ptAxisRectRatio);
        notice->position->setCoords(0.5, 0);
        notice->setPositionAlignment(Qt::AlignTop | Qt::AlignHCenter);
        notice->setFont(QFont(font().family(), 16));
        notice->setPen(QPen(Qt::black));
        notice->setText(tr("Engine Speed data empty"));
    }
}

// Also holds for pixels outside the plot: with data from 0 to 100 s, a pointer left of the axis at
// -3 s gives 0. Before any data both limits are 0, and so is the result.
double RangeSelectionPlot::timeAt(double x) const
{
    const double time = customPlot->xAxis->pixelToCoord(std::round(x));
    return std::clamp(time, dataMin, dataMax);
}

// Starts an empty range at the pointer. selectionVisible is left alone, so a click shows no new
// band, but one already shown collapses to zero width.
void RangeSelectionPlot::slot_mousePress(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const double time = timeAt(event->position().x());
    dragAnchor = selectionStart = selectionEnd = time;
    if (selectionVisible)
        redrawSelection();
}

void RangeSelectionPlot::slot_mouseMove(QMouseEvent* event)
{
    // A move event has no button of its own, so the held ones are asked.
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const double time = timeAt(event->position().x());
    const QCPRange visible = customPlot->xAxis->range();
    // The pointer is past the visible part while data remains there: moving the slider runs
    // slot_scrollTo, which pans the axis before the band is redrawn. This happens per mouse move,
    // not while the pointer rests.
    if (time > visible.upper)
        scrollBar->setSliderPosition(scrollBar->sliderPosition() + scrollBar->singleStep());
    else if (time < visible.lower)
        scrollBar->setSliderPosition(scrollBar->sliderPosition() - scrollBar->singleStep());
    selectionVisible = true;
    // Keeps start at or below end when dragging backwards: anchor 5 and pointer 3 give 3 to 5.
    selectionStart = std::min(time, dragAnchor);
    selectionEnd = std::max(time, dragAnchor);
    redrawSelection();
}

// A click without a move is announced too, with start equal to end.
void RangeSelectionPlot::slot_mouseRelease(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Q_EMIT signal_newSelection(selectionStart, selectionEnd);
}

void RangeSelectionPlot::redrawSelection()
{
    if (!selectionVisible)
        return;
    const int a = int(customPlot->xAxis->coordToPixel(selectionStart));
    const int b = int(customPlot->xAxis->coordToPixel(selectionEnd));
    const QRect rect = customPlot->axisRect()->rect();
    // Cuts the band to the axis rect. The end column is exclusive: a = b = 100 gives left 100 and
    // right 99, a width of 0.
    const int left = std::max(a, rect.left());
    const int right = std::min(b, rect.right() + 1) - 1;
    rubberBand->setGeometry(QRect(QPoint(left, rect.top()), QPoint(right, rect.bottom())));
    rubberBand->show();
}

// Sets the scroll bar from the axis range, in hundredths of a second. For 100 s of data with 20 s
// visible, 80 s are hidden: range 0 to 8000, page step 2000, single step 1600, which is 16 s.
void RangeSelectionPlot::updateSlider()
{
    const QCPRange range = customPlot->xAxis->range();
    const double span = range.size();
    const double hidden = dataMax - dataMin - span;
    // Without the blocker, setValue would run slot_scrollTo and set the axis again to a position
    // cut to whole slider steps.
    const QSignalBlocker blocker(scrollBar);
    scrollBar->setRange(0, int(hidden * sliderScale));
    scrollBar->setPageStep(int(span * sliderScale));
    // The product of the visible and the hidden span (seconds²): a wide view
    // of a long run moves in large steps.
    scrollBar->setSingleStep(int(span * hidden));
    scrollBar->setValue(int((range.lower - dataMin) * sliderScale));
}

// Moves the view and keeps its span: with data from 0 and 20 s visible, position 1600 shows 16 to
// 36 s.
void RangeSelectionPlot::slot_scrollTo(int pos)
{
    const double span = customPlot->xAxis->range().size();
    const double lower = dataMin + pos / sliderScale;
    customPlot->xAxis->setRange(lower, lower + span);
    customPlot->replot(QCustomPlot::rpRefreshHint);
    if (selectionVisible)
        redrawSelection();
}

void RangeSelectionPlot::slot_rangeChanged(const QCPRange& range)
{
    QCPRange corrected = range;
    bool changed = false;
    if (corrected.lower < dataMin) {
        corrected.lower = dataMin;
        changed = true;
    }
    if (corrected.upper > dataMax) {
        corrected.upper = dataMax;
        changed = true;
    }
    // Setting the trimmed range enters this slot again; that pass finds nothing to trim and
    // updates the slider. An end outside the data is cut, not shifted: for data from 0, -10 to 50
    // becomes 0 to 50.
    if (changed && dataLoaded)
        customPlot->xAxis->setRange(corrected);
    else
        updateSlider();
}

void RangeSelectionPlot::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
        customPlot->xAxis->scaleRange(0.5, customPlot->xAxis->range().center());
        customPlot->replot(QCustomPlot::rpRefreshHint);
        break;
    case Qt::Key_Minus:
        // Doubling may pass the data's ends, where slot_rangeChanged trims it: in 0 to 100, a view
        // of 80 to 100 becomes 70 to 100.
        customPlot->xAxis->scaleRange(2, customPlot->xAxis->range().center());
        customPlot->replot(QCustomPlot::rpRefreshHint);
        break;
    case Qt::Key_Left:
        // Goes through the scroll bar, which stops at its own ends and pans the axis by way of
        // slot_scrollTo.
        scrollBar->setValue(scrollBar->value() - scrollBar->singleStep());
        break;
    case Qt::Key_Right:
        scrollBar->setValue(scrollBar->value() + scrollBar->singleStep());
        break;
    default:
        QFrame::keyPressEvent(event);
        break;
    }
}

void RangeSelectionPlot::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    if (selectionVisible)
        redrawSelection();
}

void RangeSelectionPlot::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    // The selected times stay as they are, but their pixels depend on the plot's width.
    if (selectionVisible)
        redrawSelection();
    updateSlider();
}

void RangeSelectionPlot::slot_showContextMenu(const QPoint& pos)
{
    auto* menu = new MyMenu(this);
    QAction* print = menu->addAction(QIcon::fromTheme(QStringLiteral("document-print")), tr("Save / Print"));
    // The position comes from the plot's own signal, so it is mapped from the plot and not from
    // this frame.
    if (MyMenu::execForOwner(menu, customPlot->mapToGlobal(pos), MyMenu::Answer::byOperator) == print)
        thePathSaver.savePrint(this, QStringLiteral("range"));
}

// Takes the times as given, neither ordered nor limited to the data, and does not emit
// signal_newSelection.
void RangeSelectionPlot::setSelection(double start, double end)
{
    selectionVisible = true;
    selectionStart = start;
    selectionEnd = end;
    redrawSelection();
}

void RangeSelectionPlot::setAxisRange(PlotAxis axis, double min, double max)
{
    if (axis < PlotAxis_left || axis > PlotAxis_bottom)
        return;
    // An axis needs a span above zero, so equal limits are widened: 5 and 5 give 4 to 6. On the
    // bottom axis the result is still trimmed to loaded data.
    if (std::isnan(min) || std::isnan(max))
        plotAxes[axis]->setRange(-1, 1);
    else if (min == max)
        plotAxes[axis]->setRange(min - 1, max + 1);
    else
        plotAxes[axis]->setRange(min, max);
}

void RangeSelectionPlot::setXLabel(const QString& label)
{
    customPlot->xAxis->setLabel(label);
}

void RangeSelectionPlot::setTitle(const QString& title)
{
    if (!titleElement) {
        QFont titleFont(QStringLiteral("sans"), 12);
        titleFont.setWeight(QFont::Bold);
        titleElement = new QCPTextElement(customPlot, title, titleFont);
        // The axis rect sits in row 0 of the default layout, so the title goes below it. Later
        // calls only change the text.
        customPlot->plotLayout()->insertRow(1);
        customPlot->plotLayout()->addElement(1, 0, titleElement);
        return;
    }
    titleElement->setText(title);
}

// Empties the graph and hides its axis, but keeps the time limits and the entry in axisChannels.
void RangeSelectionPlot::clearAxis(PlotAxis axis)
{
    if (axis != PlotAxis_left && axis != PlotAxis_right)
        return;
    customPlot->graph(axis)->data()->clear();
    plotAxes[axis]->setVisible(false);
    customPlot->replot(QCustomPlot::rpRefreshHint);
}
