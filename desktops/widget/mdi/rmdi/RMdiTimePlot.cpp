/*
 * Plots up to two live channels over time, one on the left and one on the right value axis.
 * refreshTick turns the time into seconds, counted from the run start or as clock time, lets both
 * axes update their graphs for the visible window and then moves the X range along. A run time
 * that jumps back clears the data. Pausing stops this path, and breaks are added around a pause so
 * that no line bridges it. The clock checkbox decides both the X values and the tick labels, so
 * the two must change together.
 */
#include "RMdiTimePlot.h"

#include "AbstractMdi.h"
#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "DesktopHooks.h"
#include "LeftRightScales.h"
#include "MyMenu.h"
#include "PlotAxisMenu.h"
#include "PlotWidgetFrame.h"
#include "RunChannel.h"
#include "RunMdi.h"
#include "TimePlotAxis.h"
#include "TrackingLine.h"
#include "lib/DialogAnswerer.h"

#include <QCheckBox>
#include <QDomElement>
#include <QFormLayout>
#include <QSpinBox>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <limits>

RMdiTimePlot::RMdiTimePlot(AbstractMdi* mdi)
    : AbstractRMdiWidget(mdi)
{
    plot = buildPlotFrame(this);
    trackingLine = new TrackingLine(plot, this, nullptr);
    // The order matters: graph 0 belongs to the left axis and graph 1 to the right, and both are
    // fetched by these indexes below.
    plot->addGraph(plot->xAxis, plot->yAxis);
    plot->addGraph(plot->xAxis, plot->yAxis2);
    plot->yAxis2->setVisible(true);
    // Both tickers read X in seconds. The relative one shows 75 as 01:15, and since minutes are
    // its largest unit, 3700 appears as 61:40. The clock one takes seconds since the epoch.
    relativeTicker.reset(new QCPAxisTickerTime);
    relativeTicker->setTimeFormat(QStringLiteral("%m:%s"));
    clockTicker.reset(new QCPAxisTickerDateTime);
    clockTicker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    plot->xAxis->setTicker(relativeTicker);
    plot->xAxis->setLabelPadding(5);

    leftAxis = new TimePlotAxis;
    rightAxis = new TimePlotAxis;
    leftAxis->setParent(this);
    rightAxis->setParent(this);
    leftAxis->graph = plot->graph(0);
    rightAxis->graph = plot->graph(1);
    leftAxis->setQCPAxis(plot->yAxis);
    rightAxis->setQCPAxis(plot->yAxis2);
    leftAxis->axisArrow = QStringLiteral("←  ");
    rightAxis->axisArrow = QStringLiteral("→  ");
    leftAxis->axisKey = QStringLiteral("left");
    rightAxis->axisKey = QStringLiteral("right");
    for (TimePlotAxis* a : {leftAxis, rightAxis}) {
        a->init(plot);
        a->createWarningItem();
        connect(a, &AbstractMdiPlotAxis::signal_requestSettingsSave, this, &AbstractMdiWidget::signal_requestSetupSave);
    }

    configDialog = new QDialog(this);
    configDialog->setWindowTitle(tr("Widget Configuration"));
    auto* form = new QFormLayout(configDialog);
    form->setLabelAlignment(Qt::AlignRight);
    clockTime = new QCheckBox(configDialog);
    historyLength = new QSpinBox(configDialog);
    historyLength->setRange(1, 1000);
    historyLength->setValue(10);
    scales = new LeftRightScales(plot, leftAxis, rightAxis, configDialog);
    form->addRow(tr("Clock time"), clockTime);
    form->addRow(tr("Time history [s]"), historyLength);
    // The row makes the dialog the parent of a spin box that the axis owns, which is why the
    // destructor detaches it.
    form->addRow(tr("Left axis tick count hint"), leftAxis->tickCountSpinBox.get());
    form->addRow(tr("Right axis tick count hint"), rightAxis->tickCountSpinBox.get());
    scales->addRows(form);
    connect(clockTime, &QCheckBox::toggled, this, &RMdiTimePlot::slot_timeTypeChanged);
    connect(plot, &QWidget::customContextMenuRequested, this, &RMdiTimePlot::slot_showContextMenu);
    QTimer::singleShot(1000, this, [this] {
        leftAxis->updateWarningPosition();
        rightAxis->updateWarningPosition();
    });
}

RMdiTimePlot::~RMdiTimePlot()
{
    // The tick-count editors sit in the dialog's form; the axes own them.
    leftAxis->tickCountSpinBox->setParent(nullptr);
    rightAxis->tickCountSpinBox->setParent(nullptr);
}

// Swaps only the tick labels; refreshTick reads the checkbox itself and picks the X values to
// match.
void RMdiTimePlot::slot_timeTypeChanged(bool clock)
{
    if (clock)
        plot->xAxis->setTicker(clockTicker);
    else
        plot->xAxis->setTicker(relativeTicker);
}

void RMdiTimePlot::refreshTick(qint64 now)
{
    if (paused)
        return;
    const qint64 runStart = DesktopHooks::instance()->runStart();
    const qint64 r = now - runStart;
    // Run time grows within a run, so a smaller value means a new start. If the last tick was at
    // 60000 ms and a new run began 100 ms ago, 100 < 60000 clears both graphs.
    if (r < lastRefreshTime) {
        leftAxis->clearDataAndReplot();
        rightAxis->clearDataAndReplot();
    }
    lastRefreshTime = r;
    double x = double(r) / 1000.0;
    // Adding the run start back gives now in seconds, the unit that the clock ticker expects.
    if (clockTime->isChecked())
        x += double(runStart) / 1000.0;
    // Left edge of the window: at x = 60 with a history of 10, the plot shows 50 to 60.
    const double fromX = x - historyLength->value();
    for (TimePlotAxis* a : {leftAxis, rightAxis}) {
        a->refreshTick(fromX, clockTime->isChecked(), now, runStart);
        a->updateWarningBand();
    }
    scales->apply();
    plot->xAxis->setRange(fromX, x);
    // Draws at once but leaves the screen update to the event loop, which can merge several
    // updates into one.
    plot->replot(QCustomPlot::rpQueuedRefresh);
}

// Places the break through xOf with the current clock setting, so it lies on the same time scale
// as the plotted points.
void RMdiTimePlot::insertDataBrake()
{
    const qint64 now = RunMdi::now();
    const qint64 runStart = DesktopHooks::instance()->runStart();
    for (TimePlotAxis* a : {leftAxis, rightAxis}) {
        a->addBreak(a->xOf(now, clockTime->isChecked(), runStart));
        a->updateWarningPosition();
    }
}

// Ends the line before ticks resume, so the first new value is not joined to the last one before
// the pause.
void RMdiTimePlot::unpause()
{
    insertDataBrake();
    paused = false;
}

// Adds a break both when pausing and when resuming from the menu.
void RMdiTimePlot::slot_pause(bool pause)
{
    paused = pause;
    const qint64 now = RunMdi::now();
    const qint64 runStart = DesktopHooks::instance()->runStart();
    for (TimePlotAxis* a : {leftAxis, rightAxis})
        a->addBreak(a->xOf(now, clockTime->isChecked(), runStart));
}

void RMdiTimePlot::slot_clearDataAndReplot()
{
    leftAxis->clearDataAndReplot();
    rightAxis->clearDataAndReplot();
}

// A time plot needs one channel to start with, so cancelling the choice closes the widget; the
// right axis stays unset.
void RMdiTimePlot::onCreateConfiguration()
{
    bool accepted = false;
    RunChannel* chosen = pickChannel(tr("Select Item"), &accepted);
    if (!accepted) {
        slot_closeMdiWidget();
        return;
    }
    leftAxis->setAxisChannel(chosen);
}

void RMdiTimePlot::parseDomElement(const QDomElement* element)
{
    const QDomElement left = element->firstChildElement(QStringLiteral("left"));
    if (!left.isNull())
        leftAxis->parseDomElement(&left);
    const QDomElement right = element->firstChildElement(QStringLiteral("right"));
    if (!right.isNull())
        rightAxis->parseDomElement(&right);
    // A missing value reads as 0 and is raised to 1, the minimum of the spin box.
    historyLength->setValue(element->attribute(QStringLiteral("historyLength")).toInt());
    // The ticker follows through the toggled signal. If the state does not change no signal is
    // sent, and the ticker in use already fits.
    clockTime->setChecked(element->attribute(QStringLiteral("clockTime")).toInt() != 0);
    scales->parseDomElement(element);
}

void RMdiTimePlot::writeToDomElement(QDomElement* element)
{
    QDomDocument doc = element->ownerDocument();
    QDomElement left = doc.createElement(QStringLiteral("left"));
    leftAxis->writeToDomElement(&left);
    element->appendChild(left);
    QDomElement right = doc.createElement(QStringLiteral("right"));
    rightAxis->writeToDomElement(&right);
    element->appendChild(right);
    element->setAttribute(QStringLiteral("historyLength"), historyLength->value());
    element->setAttribute(QStringLiteral("clockTime"), clockTime->isChecked() ? 1 : 0);
    scales->writeToDomElement(element);
}

// Formats a value in the way of the channel on the given axis. An axis without a configured
// channel, such as the time axis, falls back to its own number format, whose first character is
// the format letter: "gb" gives 'g'. The C locale keeps the decimal point independent of the
// system language.
QString RMdiTimePlot::getValueLabel(const QCPAxis* axis, double value)
{
    for (TimePlotAxis* a : {leftAxis, rightAxis})
        if (axis == a->qcpAxis && a->channel && a->channel->setup)
            return a->channel->setup->getLabelString(value);
    const QString format = axis->numberFormat();
    const char f = format.isEmpty() ? 'g' : format.at(0).toLatin1();
    return QLocale::c().toString(value, f, axis->numberPrecision());
}

void RMdiTimePlot::slot_showContextMenu(const QPoint& pos)
{
    if (selected) {
        selectedContextMenu(plot->mapToGlobal(pos));
        return;
    }
    // The half that was clicked selects the axis: in a widget 400 wide, x = 199 means left and x =
    // 200 means right.
    PlotAxisMenu menu(this, pos.x() < width() / 2 ? leftAxis : rightAxis, configDialog, true, paused);
    switch (menu.run(plot->mapToGlobal(pos))) {
    case PlotAxisMenu::Choice::pause:
        slot_pause(menu.pauseChecked());
        break;
    case PlotAxisMenu::Choice::clear:
        slot_clearDataAndReplot();
        break;
    // Choices other than pause and clear change nothing in this method.
    default:
        break;
    }
}

// The base class handles the resize first; the warnings are then placed again for the new size
// before the plot is redrawn.
void RMdiTimePlot::resizeEvent(QResizeEvent* event)
{
    AbstractRMdiWidget::resizeEvent(event);
    leftAxis->updateWarningPosition();
    rightAxis->updateWarningPosition();
    plot->replot(QCustomPlot::rpRefreshHint);
}
