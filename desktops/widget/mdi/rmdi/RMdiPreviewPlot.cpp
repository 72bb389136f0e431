/*
 * Plots power over a master channel: curves of the loaded ANALYZE runs in the background and, on a
 * layer above, the live trace of the last seconds. Changes of the runs, the power selection or the
 * power channel's setup only set previewQueued; the next refreshTick that is not paused rebuilds
 * the background in updatePreview and then extends the trace. Both kinds of curve use the bottom
 * and the right axis, so axes[2] is the master, axes[1] the power, and axes[0] the left axis,
 * which carries no curve. A new widget and a parsed one both get their power channel through
 * slot_updatePowerCurveSelection.
 */
#include "RMdiPreviewPlot.h"

#include "ChannelId.h"
#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "Channels.h"
#include "ColorButton.h"
#include "DesktopHooks.h"
#include "MyMenu.h"
#include "PlotAxisMenu.h"
#include "PlotWidgetFrame.h"
#include "PreviewPowerCurve.h"
#include "RunChannel.h"
#include "RunMdi.h"
#include "ScatterPlotAxis.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/Unit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDomElement>
#include <QFormLayout>
#include <QSpinBox>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <limits>

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

RMdiPreviewPlot::RMdiPreviewPlot(AbstractMdi* mdi)
    : AbstractRMdiWidget(mdi), lastMaster(NaN), lastPower(NaN)
{
    plot = buildPlotFrame(this);
    plot->addLayer(QStringLiteral("PreviewCurves"), plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    previewLayer = plot->layer(QStringLiteral("PreviewCurves"));
    plot->addLayer(QStringLiteral("Current curve"), previewLayer, QCustomPlot::limAbove);
    currentLayer = plot->layer(QStringLiteral("Current curve"));
    // A buffered layer has a paint buffer of its own, which lets refreshTick redraw the live trace
    // alone. On an ordinary layer, a layer replot would redraw the whole plot.
    previewLayer->setMode(QCPLayer::lmBuffered);
    currentLayer->setMode(QCPLayer::lmBuffered);
    // The inserted row moves the axis rect down to row 1 and leaves row 0 for the title.
    plot->plotLayout()->insertRow(0);
    plot->plotLayout()->addElement(0, 0, new QCPTextElement(plot, QStringLiteral("ANALYZE PREVIEW")));

    configDialog = new QDialog(this);
    configDialog->setWindowTitle(tr("Widget Configuration"));
    historyLength = new QSpinBox(configDialog);
    historyLength->setRange(1, 1000);
    historyLength->setValue(5);
    backgroundDataColor = new ColorButton(configDialog);
    backgroundDataColor->setColor(QColor(220, 220, 220));
    drawPoints = new QCheckBox(configDialog);
    drawPoints->setChecked(true);
    drawLines = new QCheckBox(configDialog);
    drawLines->setChecked(true);
    powerCurve = new QComboBox(configDialog);
    powerCurve->addItems({tr("Power on engine"), tr("Power on wheels")});

    currentCurve = new QCPCurve(plot->xAxis, plot->yAxis2);
    currentCurve->setLayer(currentLayer);
    for (auto*& a : axes) {
        a = new ScatterPlotAxis;
        a->setParent(this);
    }
    axes[1]->curve = currentCurve;
    axes[0]->setQCPAxis(plot->yAxis);
    axes[1]->setQCPAxis(plot->yAxis2);
    axes[2]->setQCPAxis(plot->xAxis);
    const char* keys[3] = {"y", "y2", "x"};
    const char* arrows[3] = {"←  ", "→  ", "↓  "};
    for (int i = 0; i < 3; ++i) {
        axes[i]->axisKey = QLatin1String(keys[i]);
        axes[i]->axisArrow = QString::fromUtf8(arrows[i]);
        axes[i]->createWarningItem();
        axes[i]->init(plot);
        connect(axes[i], &ScatterPlotAxis::signal_clearData, this, &RMdiPreviewPlot::slot_clearDataAndGraph);
        connect(axes[i], &AbstractMdiPlotAxis::signal_requestSettingsSave, this,
                &AbstractMdiWidget::signal_requestSetupSave);
    }

    // Adding the axes' own spin boxes makes the dialog their parent, which the destructor has to
    // undo.
    auto* form = new QFormLayout(configDialog);
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(tr("Time history [s]"), historyLength);
    form->addRow(tr("Background data color"), backgroundDataColor);
    form->addRow(tr("Draw data points"), drawPoints);
    form->addRow(tr("Draw connecting lines"), drawLines);
    form->addRow(tr("X axis tick count hint"), axes[2]->tickCountSpinBox.get());
    form->addRow(tr("Right axis tick count hint"), axes[1]->tickCountSpinBox.get());
    form->addRow(tr("Power curve"), powerCurve);

    // These connections come after the defaults above, so filling the combo box and setting the
    // check boxes calls none of the slots.
    connect(DesktopHooks::instance(), &DesktopHooks::signal_loadedRunsChanged, this,
            &RMdiPreviewPlot::slot_queuePreviewUpdate);
    connect(backgroundDataColor, &ColorButton::signal_colorChanged, this,
            &RMdiPreviewPlot::slot_backgroundCurveColorChanged);
    connect(drawPoints, &QCheckBox::stateChanged, this, &RMdiPreviewPlot::slot_drawPointsChanged);
    connect(drawLines, &QCheckBox::stateChanged, this, &RMdiPreviewPlot::slot_drawLinesChanged);
    connect(powerCurve, &QComboBox::currentIndexChanged, this, &RMdiPreviewPlot::slot_updatePowerCurveSelection);
    connect(plot, &QWidget::customContextMenuRequested, this, &RMdiPreviewPlot::slot_showContextMenu);
}

RMdiPreviewPlot::~RMdiPreviewPlot()
{
    // The spin boxes belong to the axes' smart pointers but are also children of the dialog, which
    // would delete them a second time. Taking the parent away has to happen here, before QObject
    // deletes the dialog and the axes as children of this widget.
    for (ScatterPlotAxis* a : axes)
        a->tickCountSpinBox->setParent(nullptr);
}

void RMdiPreviewPlot::slot_queuePreviewUpdate()
{
    // Several changes between two ticks cost a single rebuild.
    previewQueued = true;
}

void RMdiPreviewPlot::slot_updatePowerCurveSelection()
{
    // Without this, each selection would add another connection, and the setup of a channel no
    // longer shown would still trigger rebuilds.
    disconnect(powerSetupConnection);
    const bool wheels = previewPowerCurveFromStored(powerCurve->currentIndex()) == PreviewPowerCurve::wheels;
    const int id = wheels ? ChannelId_dynoOnWheelsPower : ChannelId_engineCorrectedPower;
    RunChannel* power = theChannels.getChannel(ChannelId(id), 0);
    axes[1]->setAxisChannel(power);
    // The master axis has no channel until updatePreview sets it from the hooks, and refreshTick
    // adds no live points while it is null. That is why a rebuild is queued below.
    axes[2]->setAxisChannel(nullptr);
    if (power && power->setup)
        powerSetupConnection = connect(power->setup, &ChannelSetup::signal_setupChanged, this,
                                       &RMdiPreviewPlot::slot_queuePreviewUpdate);
    slot_queuePreviewUpdate();
}

void RMdiPreviewPlot::updatePreview()
{
    DesktopHooks* hooks = DesktopHooks::instance();
    // The hooks are optional: without a master channel hook engine speed is used, and without a
    // runs hook the background stays empty.
    const int masterId = hooks->masterChannelId ? hooks->masterChannelId() : int(ChannelId_engineSpeed);
    axes[2]->setAxisChannel(theChannels.getChannel(ChannelId(masterId), 0));
    // removePlottable also deletes the curve, so the pointers in the list are dangling until it is
    // cleared.
    for (QCPCurve* c : std::as_const(backgroundCurves))
        plot->removePlottable(c);
    backgroundCurves.clear();
    const QList<PreviewRunVectors> runs = hooks->loadedRuns ? hooks->loadedRuns() : QList<PreviewRunVectors>();
    const bool wheels = previewPowerCurveFromStored(powerCurve->currentIndex()) == PreviewPowerCurve::wheels;
    const Unit* xUnit = axes[2]->channel && axes[2]->channel->setup ? axes[2]->channel->setup->unit : nullptr;
    const Unit* yUnit = axes[1]->channel && axes[1]->channel->setup ? axes[1]->channel->setup->unit : nullptr;
    for (const PreviewRunVectors& run : runs) {
        const QList<double>& x = run.master;
        const QList<double>& y = wheels ? run.wheelPower : run.enginePower;
        if (x.size() == y.size() && !x.isEmpty()) {
            for (double v : x)
                Tools::updateAutoRange(axes[2]->dataMin, axes[2]->dataMax, v);
            for (double v : y)
                Tools::updateAutoRange(axes[1]->dataMin, axes[1]->dataMax, v);
        }
        auto* curve = new QCPCurve(plot->xAxis, plot->yAxis2);
        curve->setAntialiased(false);
        curve->setAntialiasedScatters(false);
        curve->setPen(QPen(backgroundDataColor->color()));
        curve->setLayer(previewLayer);
        // Vectors of different length pair up to the shorter one.
        const qsizetype n = std::min(x.size(), y.size());
        // The index is the curve parameter, so points are joined in recorded order even where the
        // master value goes back and forth. Values are converted to the unit of the axis channel,
        // or taken as they are when it has none.
        for (qsizetype i = 0; i < n; ++i)
            curve->addData(double(i), xUnit ? xUnit->getUnitValue(x.at(i)) : x.at(i),
                           yUnit ? yUnit->getUnitValue(y.at(i)) : y.at(i));
        backgroundCurves.append(curve);
    }
    axes[2]->updateAxisRange();
    axes[1]->updateAxisRange();
    previewQueued = false;
}

void RMdiPreviewPlot::refreshTick(qint64 now)
{
    // While paused even a queued rebuild waits; the flag stays set and the first tick afterwards
    // handles it.
    if (paused)
        return;
    if (previewQueued)
        updatePreview();
    // Run time falls back when a new run starts, which is the sign to drop the old trace. Were the
    // time of the last full replot kept at 60000 ms, a run starting again at 0 would get no full
    // replot until after 61000.
    const qint64 t = now - DesktopHooks::instance()->runStart();
    if (t < lastTickRunTime) {
        currentCurve->data()->clear();
        lastMaster = lastPower = NaN;
        // A new run: the throttle of full replots starts over with it.
        lastFullReplotRunTime = t;
    }
    lastTickRunTime = t;
    const double ts = double(t) / 1000.0;
    // Points are keyed by run time in seconds: with a history of 5 s, a tick at 12.3 s drops those
    // before 7.3 s.
    currentCurve->data()->removeBefore(ts - historyLength->value());
    for (ScatterPlotAxis* a : axes)
        a->refreshTick();
    if (axes[2]->channel && axes[1]->channel) {
        const double m = axes[2]->channel->getValue();
        const double p = axes[1]->channel->getValue();
        // A point is added when either value has changed, so steady values do not fill the curve
        // with copies.
        if (Tools::didValueChangedNaNSupported(m, lastMaster) || Tools::didValueChangedNaNSupported(p, lastPower)) {
            lastMaster = m;
            lastPower = p;
            currentCurve->addData(ts, axes[2]->toDisplay(m), axes[1]->toDisplay(p));
        }
    }
    // Redrawing everything is costly, so it happens only after more than 1000 ms of run time.
    // Between those replots just the layer of the live trace is redrawn, while axes and background
    // curves keep their last picture.
    if (t - lastFullReplotRunTime > 1000) {
        plot->replot(QCustomPlot::rpQueuedRefresh);
        lastFullReplotRunTime = t;
    } else {
        currentLayer->replot();
    }
}

void RMdiPreviewPlot::insertDataBrake()
{
    // QCPCurve leaves a gap at a NaN point, so the trace before it is not joined to what follows.
    // The current run time as key keeps the point in order with its neighbours.
    const qint64 t = RunMdi::now() - DesktopHooks::instance()->runStart();
    currentCurve->addData(double(t) / 1000.0, NaN, NaN);
}

void RMdiPreviewPlot::unpause()
{
    // The gap is set before ticks add points again, or a line would bridge the pause.
    insertDataBrake();
    paused = false;
}

void RMdiPreviewPlot::slot_clearDataAndGraph()
{
    // Clears the live trace and the axis warnings only; the background curves stay.
    for (ScatterPlotAxis* a : axes)
        if (a && a->warningItem)
            a->warningItem->setVisible(false);
    currentCurve->data()->clear();
    lastMaster = lastPower = NaN;
    plot->replot(QCustomPlot::rpRefreshHint);
}

void RMdiPreviewPlot::slot_drawPointsChanged(int)
{
    // A copy of the list, so appending the live curve does not make it a background curve that
    // updatePreview would delete.
    QList<QCPCurve*> all = backgroundCurves;
    all.append(currentCurve);
    for (QCPCurve* c : all)
        c->setScatterStyle(QCPScatterStyle(drawPoints->isChecked() ? QCPScatterStyle::ssPlus : QCPScatterStyle::ssDot, 6));
    plot->replot(QCustomPlot::rpRefreshHint);
}

void RMdiPreviewPlot::slot_drawLinesChanged(int)
{
    QList<QCPCurve*> all = backgroundCurves;
    all.append(currentCurve);
    for (QCPCurve* c : all)
        c->setLineStyle(drawLines->isChecked() ? QCPCurve::lsLine : QCPCurve::lsNone);
    plot->replot(QCustomPlot::rpRefreshHint);
}

void RMdiPreviewPlot::slot_backgroundCurveColorChanged(const QColor& color)
{
    for (QCPCurve* c : std::as_const(backgroundCurves))
        c->setPen(QPen(color));
    plot->replot(QCustomPlot::rpRefreshHint);
}

int RMdiPreviewPlot::getNearestAxis(const QPoint& p) const
{
    // Compares the distances to the left, right and bottom edges. In a widget of 400 by 300, the
    // point (30, 280) is 20 from the bottom and 30 from the left and picks the x axis; (380, 100)
    // picks the right axis. In the exact middle the left axis wins.
    const int side = std::min(p.x(), width() - p.x());
    if (height() - p.y() < side)
        return 2;
    return (width() - p.x() < p.x()) ? 1 : 0;
}

void RMdiPreviewPlot::updateWarningsPosition()
{
    axes[2]->updateWarningPosition();
    axes[1]->updateWarningPosition();
}

// Only a newly created widget shows the message; loading a stored one goes through parseDomElement
// and stays silent.
void RMdiPreviewPlot::makeInitialConfiguration(bool showInfo)
{
    slot_updatePowerCurveSelection();
    if (showInfo)
        Tools::showInfo(tr("Preview data from ANALYZE uses a better, zero-phase digital filter, which can't be used on "
                           "real-time data in RUN.\n\nBecause different filters are used, real-time data won't exactly "
                           "match preview from ANALYZE.\n\nTo get matching engine power results, make sure that the Loss "
                           "Model is loaded in RUN."));
}

void RMdiPreviewPlot::onCreateConfiguration()
{
    makeInitialConfiguration(true);
}

void RMdiPreviewPlot::parseDomElement(const QDomElement* element)
{
    // Each axis has a child element named after its key; where it is missing, the axis keeps its
    // present settings.
    for (ScatterPlotAxis* a : axes) {
        const QDomElement e = element->firstChildElement(a->axisKey);
        if (!e.isNull())
            a->parseDomElement(&e);
    }
    // No curve uses the left axis. Hiding it after the axes have read their elements overrides any
    // visibility set there.
    plot->yAxis->setVisible(false);
    // A changed index would call the selection slot by signal, an unchanged one would not. With
    // signals blocked and the slot called directly below, it runs exactly once in both cases.
    const QSignalBlocker block(powerCurve);
    powerCurve->setCurrentIndex(std::clamp(element->attribute(QStringLiteral("powerCurve")).toInt(),
                                           storedNumber(PreviewPowerCurve::engine),
                                           storedNumber(PreviewPowerCurve::wheels)));
    slot_updatePowerCurveSelection();
    // A missing attribute reads as 0, which the spin box raises to its minimum of 1 s.
    historyLength->setValue(element->attribute(QStringLiteral("historyLength")).toInt());
    const QColor c = QColor::fromString(element->attribute(QStringLiteral("backgroundDataColor")));
    if (c.isValid())
        backgroundDataColor->setColor(c);
    drawLines->setChecked(element->attribute(QStringLiteral("drawLines")).toInt() != 0);
    drawPoints->setChecked(element->attribute(QStringLiteral("drawPoints")).toInt() != 0);
    // The check boxes signal only when their state changes, so the styles are applied here in
    // either case.
    slot_drawLinesChanged(0);
    slot_drawPointsChanged(0);
}

void RMdiPreviewPlot::writeToDomElement(QDomElement* element)
{
    QDomDocument doc = element->ownerDocument();
    for (ScatterPlotAxis* a : axes) {
        QDomElement e = doc.createElement(a->axisKey);
        a->writeToDomElement(&e);
        element->appendChild(e);
    }
    element->setAttribute(QStringLiteral("historyLength"), historyLength->value());
    // The name has the form #rrggbb, so the default 220, 220, 220 is stored as #dcdcdc.
    element->setAttribute(QStringLiteral("backgroundDataColor"), backgroundDataColor->color().name());
    element->setAttribute(QStringLiteral("drawLines"), drawLines->isChecked() ? 1 : 0);
    element->setAttribute(QStringLiteral("drawPoints"), drawPoints->isChecked() ? 1 : 0);
    element->setAttribute(QStringLiteral("powerCurve"), powerCurve->currentIndex());
}

void RMdiPreviewPlot::slot_showContextMenu(const QPoint& pos)
{
    // A selected widget shows the menu of the selection; the menu for the nearest axis is only for
    // an unselected one.
    if (selected) {
        selectedContextMenu(plot->mapToGlobal(pos));
        return;
    }
    PlotAxisMenu menu(this, axes[getNearestAxis(pos)], configDialog, false, paused);
    switch (menu.run(plot->mapToGlobal(pos))) {
    case PlotAxisMenu::Choice::pause:
        // The gap is inserted on pausing and on resuming alike, as both end a continuous stretch
        // of the trace.
        paused = menu.pauseChecked();
        insertDataBrake();
        break;
    case PlotAxisMenu::Choice::clear:
        slot_clearDataAndGraph();
        break;
    default:
        break;
    }
}

void RMdiPreviewPlot::resizeEvent(QResizeEvent* event)
{
    AbstractRMdiWidget::resizeEvent(event);
    // The warnings are positioned by hand and do not follow the plot's new size by themselves.
    updateWarningsPosition();
    plot->replot(QCustomPlot::rpRefreshHint);
}
