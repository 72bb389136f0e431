/*
 * Plots two live channels against a shared X channel and can keep points in the background after
 * they leave the live curves. refreshTick adds a changed reading to the current curve and, if
 * background data is kept, also to a cache pair on its own buffered layer. The cache is merged
 * into entry 0 of backgroundEntries when a new run starts or when redraws stay slow, so higher
 * indexes hold older data. This keeps the frequently redrawn layers small. Clearing, recolouring
 * and the context menu work on the same cache and list, so they must treat both together.
 */
#include "RMdiScatterPlot.h"

#include "AbstractMdi.h"
#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "ColorButton.h"
#include "DesktopHooks.h"
#include "LeftRightScales.h"
#include "MyMenu.h"
#include "PlotAxisMenu.h"
#include "PlotWidgetFrame.h"
#include "RunChannel.h"
#include "RunMdi.h"
#include "ScatterPlotAxis.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QDomElement>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QSpinBox>
#include <QTimer>
#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
}

RMdiScatterPlot::RMdiScatterPlot(AbstractMdi* mdi)
    : AbstractRMdiWidget(mdi)
{
    // NaN stands for "no last point yet"; index 0 belongs to yCurve and index 1 to y2Curve.
    lastX[0] = lastX[1] = lastY[0] = lastY[1] = NaN;
    plot = buildPlotFrame(this);
    plot->addLayer(QStringLiteral("OldBgCurves"), plot->layer(QStringLiteral("main")), QCustomPlot::limAbove);
    oldBgLayer = plot->layer(QStringLiteral("OldBgCurves"));
    plot->addLayer(QStringLiteral("TopBgCurve"), oldBgLayer, QCustomPlot::limAbove);
    topBgLayer = plot->layer(QStringLiteral("TopBgCurve"));
    plot->addLayer(QStringLiteral("Current curve"), topBgLayer, QCustomPlot::limAbove);
    currentLayer = plot->layer(QStringLiteral("Current curve"));
    // A buffered layer has its own paint buffer, so refreshTick can redraw the cache and the
    // current curves without painting the old background curves again.
    for (QCPLayer* l : {oldBgLayer, topBgLayer, currentLayer})
        l->setMode(QCPLayer::lmBuffered);

    configDialog = new QDialog(this);
    configDialog->setWindowTitle(tr("Widget Configuration"));
    historyLength = new QSpinBox(configDialog);
    historyLength->setRange(1, 1000);
    historyLength->setValue(10);
    leavePrevious = new QCheckBox(configDialog);
    backgroundCurveLimit = new QSpinBox(configDialog);
    backgroundCurveLimit->setRange(1, 100);
    backgroundCurveLimit->setValue(100);
    backgroundDataColor = new ColorButton(configDialog);
    backgroundDataColor->setColor(QColor(200, 200, 200));
    drawPoints = new QCheckBox(configDialog);
    drawLines = new QCheckBox(configDialog);
    drawLines->setChecked(true);

    // Has to come after the layers and the dialog controls, because it reads the colour button
    // and, through styleCurve, both checkboxes.
    createNewBgCurveCache();
    yCurve = new QCPCurve(plot->xAxis, plot->yAxis);
    y2Curve = new QCPCurve(plot->xAxis, plot->yAxis2);
    yCurve->setPen(QPen(Qt::blue));
    y2Curve->setPen(QPen(Qt::red));
    for (QCPCurve* c : {yCurve, y2Curve}) {
        c->setLayer(currentLayer);
        styleCurve(c);
    }

    yAxis = new ScatterPlotAxis;
    y2Axis = new ScatterPlotAxis;
    xAxis = new ScatterPlotAxis;
    for (ScatterPlotAxis* a : {yAxis, y2Axis, xAxis})
        a->setParent(this);
    yAxis->curve = yCurve;
    y2Axis->curve = y2Curve;
    xAxis->setQCPAxis(plot->xAxis);
    yAxis->setQCPAxis(plot->yAxis);
    y2Axis->setQCPAxis(plot->yAxis2);
    yAxis->axisArrow = QStringLiteral("←  ");
    y2Axis->axisArrow = QStringLiteral("→  ");
    xAxis->axisArrow = QStringLiteral("↓  ");
    yAxis->axisKey = QStringLiteral("y");
    y2Axis->axisKey = QStringLiteral("y2");
    xAxis->axisKey = QStringLiteral("x");
    for (ScatterPlotAxis* a : {yAxis, y2Axis, xAxis}) {
        // Any axis's channel change clears the plot, the X axis's included:
        // points of another X channel must not join the new ones.
        connect(a, &ScatterPlotAxis::signal_clearData, this, &RMdiScatterPlot::slot_clearDataAndGraph);
        a->createWarningItem();
        a->init(plot);
        connect(a, &AbstractMdiPlotAxis::signal_requestSettingsSave, this, &AbstractMdiWidget::signal_requestSetupSave);
    }

    auto* form = new QFormLayout(configDialog);
    form->setLabelAlignment(Qt::AlignRight);
    form->addRow(tr("Time history [s]"), historyLength);
    form->addRow(tr("Leave data in background"), leavePrevious);
    form->addRow(tr("Background curve limit"), backgroundCurveLimit);
    form->addRow(tr("Background data color"), backgroundDataColor);
    form->addRow(tr("Draw data points"), drawPoints);
    form->addRow(tr("Draw connecting lines"), drawLines);
    // Adding a row makes the dialog the parent of the spin box, although the axis still owns it;
    // the destructor undoes this.
    form->addRow(tr("X axis tick count hint"), xAxis->tickCountSpinBox.get());
    form->addRow(tr("Left axis tick count hint"), yAxis->tickCountSpinBox.get());
    form->addRow(tr("Right axis tick count hint"), y2Axis->tickCountSpinBox.get());
    scales = new LeftRightScales(plot, yAxis, y2Axis, configDialog);
    scales->addRows(form);
    // Connected once the curves exist, since these slots dereference them. The earlier setChecked
    // call therefore runs no slot.
    connect(backgroundDataColor, &ColorButton::signal_colorChanged, this,
            &RMdiScatterPlot::slot_restoreBackgroundCurveColor);
    connect(drawPoints, &QCheckBox::stateChanged, this, &RMdiScatterPlot::slot_drawPointsChanged);
    connect(drawLines, &QCheckBox::stateChanged, this, &RMdiScatterPlot::slot_drawLinesChanged);
    connect(plot, &QWidget::customContextMenuRequested, this, &RMdiScatterPlot::slot_showContextMenu);
    // With this widget as context, the timer is dropped if the widget is destroyed within the
    // second, so the lambda never sees dead axes.
    QTimer::singleShot(1000, this, [this] {
        for (ScatterPlotAxis* a : {yAxis, y2Axis, xAxis})
            a->updateWarningPosition();
    });
}

// Takes the tick-count spin boxes out of the dialog before the child objects are destroyed.
// Otherwise both the dialog, as parent, and the axis, through its smart pointer, would delete the
// same spin box.
RMdiScatterPlot::~RMdiScatterPlot()
{
    for (ScatterPlotAxis* a : {yAxis, y2Axis, xAxis})
        a->tickCountSpinBox->setParent(nullptr);
}

// Gives a new curve the look that slot_drawPointsChanged and slot_drawLinesChanged give to
// existing ones, so the three must stay in step. With both boxes off, a curve still shows as dots.
void RMdiScatterPlot::styleCurve(QCPCurve* c) const
{
    c->setScatterStyle(QCPScatterStyle(drawPoints->isChecked() ? QCPScatterStyle::ssPlus : QCPScatterStyle::ssDot, 6));
    c->setLineStyle(drawLines->isChecked() ? QCPCurve::lsLine : QCPCurve::lsNone);
}

// Creates an empty cache pair and overwrites topBgY and topBgY2 without deleting the curves they
// pointed to. The old pair must therefore already be in backgroundEntries, as appendArchiveCurve
// ensures, or nothing here could remove it later.
void RMdiScatterPlot::createNewBgCurveCache()
{
    topBgY = new QCPCurve(plot->xAxis, plot->yAxis);
    topBgY2 = new QCPCurve(plot->xAxis, plot->yAxis2);
    for (QCPCurve* c : {topBgY, topBgY2}) {
        c->setAntialiased(false);
        c->setAntialiasedScatters(false);
        c->setLayer(topBgLayer);
        c->setPen(QPen(backgroundDataColor->color()));
        styleCurve(c);
    }
}

// Turns the cache pair itself into the newest entry by moving it to the old layer, so no points
// are copied, and then starts a fresh cache. Existing entries shift up by one: the former entry 0
// becomes entry 1.
void RMdiScatterPlot::appendArchiveCurve()
{
    topBgY->setLayer(oldBgLayer);
    topBgY2->setLayer(oldBgLayer);
    backgroundEntries.prepend(qMakePair(topBgY, topBgY2));
    createNewBgCurveCache();
}

// Empties the cache into the background. If an entry exists, the points are copied into entry 0
// and the result is 0; if not, the cache pair becomes the first entry and the result is 1. Callers
// use the result to tell whether a new entry was made.
int RMdiScatterPlot::flushBgCurveCache()
{
    if (!backgroundEntries.isEmpty()) {
        QPair<QCPCurve*, QCPCurve*>& e = backgroundEntries.first();
        e.first->data()->add(*topBgY->data());
        e.second->data()->add(*topBgY2->data());
        topBgY->data()->clear();
        topBgY2->data()->clear();
        return 0;
    }
    appendArchiveCurve();
    return 1;
}

// Closes the collecting entry at a run change. After a merge (0) entry 0 still holds the earlier
// points, so the now empty cache is archived as a new entry 0 for the next run. After a 1 an entry
// was just created and a second one is not needed.
void RMdiScatterPlot::createNewBgCurve()
{
    if (!leavePrevious->isChecked())
        return;
    if (flushBgCurveCache() == 0)
        appendArchiveCurve();
    plot->replot(QCustomPlot::rpRefreshHint);
}

// Ignores an index out of range, so callers may pass 0 for an empty list. The pair leaves the list
// before the plot deletes the curves, which keeps dangling pointers out of backgroundEntries.
void RMdiScatterPlot::removeBackgroundEntry(int index)
{
    if (index < 0 || index >= backgroundEntries.size())
        return;
    const auto e = backgroundEntries.takeAt(index);
    plot->removePlottable(e.first);
    plot->removePlottable(e.second);
}

void RMdiScatterPlot::refreshTick(qint64 now)
{
    if (paused)
        return;
    const qint64 runStart = DesktopHooks::instance()->runStart();
    // A changed run start marks a new run. The live curves restart, and the last values are reset
    // so that the first reading is not compared with one from the previous run.
    if (storedRunStart != runStart) {
        yCurve->data()->clear();
        y2Curve->data()->clear();
        lastX[0] = lastX[1] = lastY[0] = lastY[1] = NaN;
        if (leavePrevious->isChecked())
            createNewBgCurve();
        storedRunStart = runStart;
    }
    const double t = double(now) / 1000.0;
    // Points are keyed by time in seconds, so the history is cut by key. With now = 125000 and a
    // history of 10, t is 125 and points before 115 go. The background curves are not trimmed by
    // time.
    yCurve->data()->removeBefore(t - historyLength->value());
    y2Curve->data()->removeBefore(t - historyLength->value());
    int limit = backgroundCurveLimit->value();
    // With background data switched off, the limit of 0 makes the loop below drop the stored
    // entries too.
    if (!leavePrevious->isChecked()) {
        topBgY->data()->clear();
        topBgY2->data()->clear();
        limit = 0;
    } else if (slowReplotCounter > 50) {
        // After more than 50 slow redraws in a row, the cached points move to the old layer,
        // leaving the cache layer with little to draw.
        flushBgCurveCache();
    }
    // The newest entry is at index 0, so removing from the end drops the oldest first. The entry
    // that collects new points counts towards the limit as well.
    while (backgroundEntries.size() > limit)
        removeBackgroundEntry(int(backgroundEntries.size()) - 1);
    for (ScatterPlotAxis* a : {yAxis, y2Axis, xAxis})
        a->refreshTick();

    const ScatterPlotAxis* axes[2] = {yAxis, y2Axis};
    QCPCurve* curves[2] = {yCurve, y2Curve};
    QCPCurve* bg[2] = {topBgY, topBgY2};
    for (int i = 0; i < 2; ++i) {
        // A point needs both coordinates, so a side without a channel is skipped while the other
        // side still plots.
        if (!xAxis->channel || !axes[i]->channel)
            continue;
        const double x = xAxis->channel->getValue();
        const double y = axes[i]->channel->getValue();
        // A new point is added if either coordinate changed. The comparison uses the channel
        // values before toDisplay converts them for drawing.
        if (Tools::didValueChangedNaNSupported(x, lastX[i]) || Tools::didValueChangedNaNSupported(y, lastY[i])) {
            lastX[i] = x;
            lastY[i] = y;
            const double kx = xAxis->toDisplay(x);
            const double ky = axes[i]->toDisplay(y);
            curves[i]->addData(t, kx, ky);
            if (leavePrevious->isChecked())
                bg[i]->addData(t, kx, ky);
        }
    }
    scales->apply();
    QElapsedTimer timer;
    timer.start();
    // Redraws just these two layers; the archived curves stay as they are in their own buffer.
    currentLayer->replot();
    topBgLayer->replot();
    lastLayerRedrawUs = timer.nsecsElapsed() / 1000;
    // The limit is 10000 microseconds: a redraw of 12 ms raises the counter, and one of 8 ms sets
    // it back to 0, so only an unbroken series of slow redraws leads to a flush.
    if (lastLayerRedrawUs > 10000)
        ++slowReplotCounter;
    else
        slowReplotCounter = 0;
}

// Adds a NaN point at time t, in seconds, which interrupts the connecting line. The cache gets the
// same gap, so the background copy does not join the two parts either.
void RMdiScatterPlot::addBreakPoints(double t)
{
    yCurve->addData(t, NaN, NaN);
    y2Curve->addData(t, NaN, NaN);
    if (leavePrevious->isChecked()) {
        topBgY->addData(t, NaN, NaN);
        topBgY2->addData(t, NaN, NaN);
    }
}

void RMdiScatterPlot::insertDataBrake()
{
    addBreakPoints(double(RunMdi::now()) / 1000.0);
    for (ScatterPlotAxis* a : {yAxis, y2Axis, xAxis})
        a->updateWarningPosition();
}

// The break goes in before new points can arrive, so no line joins the readings from before and
// after the pause.
void RMdiScatterPlot::unpause()
{
    insertDataBrake();
    paused = false;
}

void RMdiScatterPlot::slot_clearDataAndGraph()
{
    // The clear signal is connected before createWarningItem runs, so an axis may not have its
    // warning item yet.
    for (ScatterPlotAxis* a : {yAxis, y2Axis, xAxis})
        if (a && a->warningItem)
            a->warningItem->setVisible(false);
    yCurve->data()->clear();
    y2Curve->data()->clear();
    topBgY->data()->clear();
    topBgY2->data()->clear();
    lastX[0] = lastX[1] = lastY[0] = lastY[1] = NaN;
    while (!backgroundEntries.isEmpty())
        removeBackgroundEntry(int(backgroundEntries.size()) - 1);
    // Cache and list are both empty by now, so this archives an empty pair as entry 0, ready to
    // collect further points.
    flushBgCurveCache();
    // Records the present run as known; otherwise the next tick could take it for a new run and
    // archive once more.
    storedRunStart = DesktopHooks::instance()->runStart();
    plot->replot(QCustomPlot::rpRefreshHint);
}

void RMdiScatterPlot::slot_drawPointsChanged(int)
{
    // Covers the cache pair as well as the archived entries, since together they make up the
    // background.
    QList<QCPCurve*> all{yCurve, y2Curve, topBgY, topBgY2};
    for (const auto& e : std::as_const(backgroundEntries))
        all << e.first << e.second;
    for (QCPCurve* c : all)
        c->setScatterStyle(QCPScatterStyle(drawPoints->isChecked() ? QCPScatterStyle::ssPlus : QCPScatterStyle::ssDot, 6));
    plot->replot(QCustomPlot::rpRefreshHint);
}

void RMdiScatterPlot::slot_drawLinesChanged(int)
{
    QList<QCPCurve*> all{yCurve, y2Curve, topBgY, topBgY2};
    for (const auto& e : std::as_const(backgroundEntries))
        all << e.first << e.second;
    for (QCPCurve* c : all)
        c->setLineStyle(drawLines->isChecked() ? QCPCurve::lsLine : QCPCurve::lsNone);
    plot->replot(QCustomPlot::rpRefreshHint);
}

// Gives the whole background the configured colour. Besides colour changes, it serves to remove
// the red highlight left by the context menu.
void RMdiScatterPlot::slot_restoreBackgroundCurveColor()
{
    const QPen pen(backgroundDataColor->color());
    topBgY->setPen(pen);
    topBgY2->setPen(pen);
    for (const auto& e : std::as_const(backgroundEntries)) {
        e.first->setPen(pen);
        e.second->setPen(pen);
    }
    plot->replot(QCustomPlot::rpRefreshHint);
}

// Returns 0 for left, 1 for right and 2 for the bottom axis, matching the order of the axes array
// in slot_showContextMenu. In a 400 by 300 widget, (250, 280) has distances 250, 150 and 20 and
// gives 2; (300, 100) has 300, 100 and 200 and gives 1. On a tie the left axis wins over both
// others, and the right one over the bottom.
int RMdiScatterPlot::getNearestAxis(const QPoint& pos) const
{
    const int dl = pos.x();
    const int dr = width() - pos.x();
    const int db = height() - pos.y();
    if (db < dl && db < dr)
        return 2;
    if (dr < dl)
        return 1;
    return 0;
}

// Without a left channel the widget closes again. Declining the X channel keeps it open, but
// refreshTick adds no points until an X channel is set.
void RMdiScatterPlot::onCreateConfiguration()
{
    bool accepted = false;
    RunChannel* left = pickChannel(tr("Select left channel"), &accepted);
    if (!accepted) {
        slot_closeMdiWidget();
        return;
    }
    yAxis->setAxisChannel(left);
    RunChannel* x = pickChannel(tr("Select x channel"), &accepted);
    if (accepted)
        xAxis->setAxisChannel(x);
}

void RMdiScatterPlot::parseDomElement(const QDomElement* element)
{
    const struct {
        ScatterPlotAxis* axis;
        const char* name;
    } axes[] = {{yAxis, "y"}, {y2Axis, "y2"}, {xAxis, "x"}};
    for (const auto& a : axes) {
        const QDomElement e = element->firstChildElement(QLatin1String(a.name));
        if (!e.isNull())
            a.axis->parseDomElement(&e);
    }
    // A missing attribute converts to 0, which the spin box raises to its minimum of 1. Missing
    // checkbox attributes also read as 0, meaning unchecked.
    historyLength->setValue(element->attribute(QStringLiteral("historyLength")).toInt());
    leavePrevious->setChecked(element->attribute(QStringLiteral("leavePrevious")).toInt() != 0);
    backgroundCurveLimit->setValue(element->attribute(QStringLiteral("backgroundCurveLimit"), QStringLiteral("100")).toInt());
    const QColor c = QColor::fromString(element->attribute(QStringLiteral("backgroundDataColor")));
    // A missing or unreadable colour leaves the present one in place.
    if (c.isValid())
        backgroundDataColor->setColor(c);
    drawLines->setChecked(element->attribute(QStringLiteral("drawLines")).toInt() != 0);
    drawPoints->setChecked(element->attribute(QStringLiteral("drawPoints")).toInt() != 0);
    scales->parseDomElement(element);
    // Recolours the curves that already exist, whether or not the colour button was changed above.
    slot_restoreBackgroundCurveColor();
}

// Writes the element and attribute names that parseDomElement reads, so a renamed key must change
// in both. Child elements have to be created through the owning document before they can be
// appended.
void RMdiScatterPlot::writeToDomElement(QDomElement* element)
{
    QDomDocument doc = element->ownerDocument();
    const struct {
        ScatterPlotAxis* axis;
        const char* name;
    } axes[] = {{yAxis, "y"}, {y2Axis, "y2"}, {xAxis, "x"}};
    for (const auto& a : axes) {
        QDomElement e = doc.createElement(QLatin1String(a.name));
        a.axis->writeToDomElement(&e);
        element->appendChild(e);
    }
    element->setAttribute(QStringLiteral("historyLength"), historyLength->value());
    element->setAttribute(QStringLiteral("leavePrevious"), leavePrevious->isChecked() ? 1 : 0);
    element->setAttribute(QStringLiteral("backgroundCurveLimit"), backgroundCurveLimit->value());
    element->setAttribute(QStringLiteral("backgroundDataColor"), backgroundDataColor->color().name());
    element->setAttribute(QStringLiteral("drawLines"), drawLines->isChecked() ? 1 : 0);
    element->setAttribute(QStringLiteral("drawPoints"), drawPoints->isChecked() ? 1 : 0);
    scales->writeToDomElement(element);
}

void RMdiScatterPlot::slot_showContextMenu(const QPoint& pos)
{
    if (selected) {
        selectedContextMenu(plot->mapToGlobal(pos));
        return;
    }
    ScatterPlotAxis* axes[3] = {yAxis, y2Axis, xAxis};
    PlotAxisMenu menu(this, axes[getNearestAxis(pos)], configDialog, true, paused);
    QList<QAction*> bgActions;
    // The number stored in an action is the entry index; -1 means all but entry 0. With three
    // entries the submenu offers "all except current", "current", 1 and 2.
    if (leavePrevious->isChecked()) {
        QMenu* sub = menu.addSubMenu(tr("Clear background curve"));
        auto add = [&](const QString& text, int id) {
            QAction* a = sub->addAction(text);
            a->setData(id);
            bgActions.append(a);
        };
        if (backgroundEntries.size() >= 2)
            add(tr("all except current"), -1);
        add(tr("current"), 0);
        for (int k = 1; k < backgroundEntries.size(); ++k)
            add(QString::number(k), k);
        connect(sub, &QMenu::hovered, this, [this](QAction* a) {
            // Resets the previous highlight first, so only the curves of the hovered action are
            // red.
            slot_restoreBackgroundCurveColor();
            const int id = a->data().toInt();
            const QPen red(Qt::red);
            if (id == -1) {
                for (int k = 1; k < backgroundEntries.size(); ++k) {
                    backgroundEntries[k].first->setPen(red);
                    backgroundEntries[k].second->setPen(red);
                }
            } else if (id == 0) {
                // The current data is split between the cache and entry 0, so both are
                // highlighted.
                topBgY->setPen(red);
                topBgY2->setPen(red);
                if (!backgroundEntries.isEmpty()) {
                    backgroundEntries[0].first->setPen(red);
                    backgroundEntries[0].second->setPen(red);
                }
            } else if (id < backgroundEntries.size()) {
                backgroundEntries[id].first->setPen(red);
                backgroundEntries[id].second->setPen(red);
            }
            plot->replot(QCustomPlot::rpRefreshHint);
        });
    }
    const PlotAxisMenu::Choice choice = menu.run(plot->mapToGlobal(pos));
    QAction* chosen = menu.chosen();
    if (choice == PlotAxisMenu::Choice::hideChannel || choice == PlotAxisMenu::Choice::chooseChannel
        || choice == PlotAxisMenu::Choice::clear) {
        slot_clearDataAndGraph();
    } else if (choice == PlotAxisMenu::Choice::pause) {
        paused = menu.pauseChecked();
        // Runs for pausing and for resuming alike, so the gap is marked at both ends.
        addBreakPoints(double(RunMdi::now()) / 1000.0);
    } else if (choice == PlotAxisMenu::Choice::other && bgActions.contains(chosen)) {
        // The data is read as an index only after bgActions confirmed that the action comes from
        // the submenu.
        const int id = chosen->data().toInt();
        if (id == -1) {
            while (backgroundEntries.size() > 1)
                removeBackgroundEntry(int(backgroundEntries.size()) - 1);
        } else if (id == 0) {
            // Clearing the cache first keeps its points from being merged into an older entry by
            // the flush below.
            topBgY->data()->clear();
            topBgY2->data()->clear();
            removeBackgroundEntry(0);
            // With entry 0 gone, the next older entry has moved into its place. A result of 0
            // means it is still there, so an empty entry is put in front and new points do not mix
            // with old ones. If the list was empty, the flush has already made that entry.
            if (leavePrevious->isChecked() && flushBgCurveCache() == 0)
                appendArchiveCurve();
        } else {
            removeBackgroundEntry(id);
        }
        plot->replot(QCustomPlot::rpRefreshHint);
    }
    // Hovering may have left curves red even when the menu was closed without a choice.
    slot_restoreBackgroundCurveColor();
}

void RMdiScatterPlot::resizeEvent(QResizeEvent* event)
{
    AbstractRMdiWidget::resizeEvent(event);
    for (ScatterPlotAxis* a : {yAxis, y2Axis, xAxis})
        a->updateWarningPosition();
    plot->replot(QCustomPlot::rpRefreshHint);
}
