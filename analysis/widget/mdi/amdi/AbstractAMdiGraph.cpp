/*
 * Keeps one graph item per run of the run list and draws their curves in a plot with five axes.
 * init() builds the plot, connects the run list, its selection, the cursor and the mouse, and
 * takes over the rows already there; later the list's signals insert, remove or refresh items,
 * while recalculate() goes over all of them. Item i stands for row i of the run list, and colours,
 * visibility and bold curves are looked up by that number. Setups read or written before init()
 * find no plot and are passed over.
 */
#include "AbstractAMdiGraph.h"

#include "AMdiGraphItem.h"
#include "AnalysisHooks.h"
#include "ChannelSetup.h"
#include "ComparePlot.h"
#include "ComparePlotAxis.h"
#include "DialogAnswerer.h"
#include "EnhancedPixmap.h"
#include "Fonts.h"
#include "LoadedRunListModel.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "RunData.h"
#include "SelectionDialog.h"
#include "TrackingLine.h"
#include "lib/InputDialogs.h"

#include <QDomDocument>
#include <QDomElement>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

// Element names of the axes in the order of plot->axes, used both to read and to write a setup; a
// changed name or order would lose stored channels or put them on other axes.
const char* const kAxisElements[5] = {"left_inner", "right_inner", "bottom", "left_outer", "right_outer"};

} // namespace

AbstractAMdiGraph::AbstractAMdiGraph(AbstractMdi* desktop)
    : AbstractAMdiWidget(desktop)
{
    setMinimumSize(AbstractAMdiWidget::leastSize);
}

// The fallback stands in for a missing attribute only. With a fallback of 2, no attribute gives 2,
// "7" gives 7, and "abc" or "2.5" gives 0.
qint32 AbstractAMdiGraph::readInt(const QDomElement* element, const QString& name, qint32 fallback)
{
    if (!element->hasAttribute(name))
        return fallback;
    bool ok = false;
    const int value = element->attribute(name).toInt(&ok);
    return ok ? value : 0;
}

void AbstractAMdiGraph::init(LoadedRunListModel* runs, QItemSelectionModel* selection)
{
    runSelection = selection;
    if (runSelection)
        connect(runSelection, &QItemSelectionModel::selectionChanged, this,
                &AbstractAMdiGraph::slot_updateCurveSelectedStatus);
    runList = runs;
    if (runList) {
        connect(runList, &QAbstractItemModel::rowsInserted, this, &AbstractAMdiGraph::slot_rowsInserted);
        connect(runList, &QAbstractItemModel::rowsRemoved, this, &AbstractAMdiGraph::slot_rowsRemoved);
        connect(runList, &QAbstractItemModel::dataChanged, this, &AbstractAMdiGraph::slot_dataChanged);
    }
    plot = new ComparePlot(this);
    contentLayout->addWidget(plot);

    // Every cursor of the ANALYZE tab moves with the others, through the run list.
    TrackingLine* line = plot->trackingLine;
    connect(line, &TrackingLine::signal_newXValue, this, &AbstractAMdiGraph::slot_newTrackingLineXValue);
    if (runList) {
        // The cursor's move goes out through the run list, which reaches the graphs on that list,
        // this one included. The context objects, runList here and the line below, end each
        // connection when they are destroyed, before the captured pointers could be used again.
        connect(line, &TrackingLine::signal_syncTrackingLines, runList, [this](QObject* run, double time) {
            Q_EMIT runList->signal_trackingLineSync(qobject_cast<RunData*>(run), time);
        });
        connect(runList, &LoadedRunListModel::signal_trackingLineSync, line,
                [line](RunData* run, double time) { line->slot_syncTrackingLines(run, time); });
    }
    connect(plot, &QCustomPlot::mousePress, this, &AbstractAMdiGraph::slot_mousePress);
    connect(plot, &QCustomPlot::mouseMove, this, &AbstractAMdiGraph::slot_mouseMove);
    connect(plot, &QCustomPlot::mouseRelease, this, &AbstractAMdiGraph::slot_mouseRelease);
    for (ComparePlotAxis* axis : plot->axes) {
        axis->dialogParent = plot;
        connect(axis, &ComparePlotAxis::signal_channelSetupChanged, this, &AbstractAMdiGraph::slot_queueRecalculation);
    }
    // Widget and plot both ask for the menu, each in its own coordinates; the slot tells them
    // apart by the sender.
    setContextMenuPolicy(Qt::CustomContextMenu);
    plot->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &AbstractAMdiGraph::slot_showContextMenu);
    connect(plot, &QWidget::customContextMenuRequested, this, &AbstractAMdiGraph::slot_showContextMenu);
    bindFixedAxes();

    slot_updateValueFontSize();
    const AnalysisHooks& hooks = AnalysisHooks::instance();
    if (hooks.brandingChanged)
        hooks.brandingChanged(this, [this](const EnhancedPixmap& pixmap) { slot_brandingChanged(pixmap); });
    slot_brandingChanged(hooks.brandingPixmap ? hooks.brandingPixmap() : EnhancedPixmap());

    // Rows already in the list sent their insert signal before the connection was made, so they
    // are added here; the plot has to exist by then.
    if (runList) {
        for (int row = 0; row < runList->rowCount(); ++row)
            insertRow(row);
    }
    slot_queueRecalculation();
}

ChannelSetup* AbstractAMdiGraph::axisChannelSetup(PlotAxis axis) const
{
    if (!plot || axis < 0 || axis > PlotAxis_rightOuter)
        return nullptr;
    return plot->axes[axis]->channelSetup;
}

void AbstractAMdiGraph::parseAxes(const QDomElement* setup)
{
    if (!plot)
        return;
    for (int i = 0; i < 5; ++i) {
        const QDomElement child = setup->firstChildElement(QString::fromLatin1(kAxisElements[i]));
        // An axis whose element is absent is left as it is, so a partial setup changes only what
        // it names.
        if (!child.isNull())
            plot->axes[i]->parseDomElement(&child);
    }
}

void AbstractAMdiGraph::writeAxes(QDomElement* setup) const
{
    if (!plot)
        return;
    // New elements must come from the document they are appended in. All five are written, with or
    // without a channel.
    QDomDocument document = setup->ownerDocument();
    for (int i = 0; i < 5; ++i) {
        QDomElement child = document.createElement(QString::fromLatin1(kAxisElements[i]));
        plot->axes[i]->writeToDomElement(&child);
        setup->appendChild(child);
    }
}

void AbstractAMdiGraph::recalculate()
{
    for (int row = 0; row < itemCount(); ++row)
        itemAt(row)->updateCurveData();
    updateColors();
    updateRanges();
    updateAxisFoundNotFoundColor();
    slot_updateCurvesVisibility();
    slot_updateCurveSelectedStatus();
}

// appendItem() is not told the row, so item and row numbers agree only while runs are added in
// order at the end of the list.
void AbstractAMdiGraph::insertRow(int row)
{
    RunData* run = runList ? runList->runAt(row) : nullptr;
    if (!run || !plot)
        return;
    AMdiGraphItem* item = appendItem(run);
    item->updateCurveData();
    item->updateCurveVisibility(runList, row);
    updateAxisFoundNotFoundColor();
    updateColors();
    updateRanges();
    slot_updateCurveSelectedStatus();
}

// takeItem() hands the item over, so it is deleted here, after its curves have left the plot.
// Colours are left to slot_rowsRemoved(), which sets them once when all rows are gone.
void AbstractAMdiGraph::removeRow(int row)
{
    if (row < 0 || row >= itemCount())
        return;
    AMdiGraphItem* item = takeItem(row);
    item->removePlottables();
    delete item;
    updateAxisFoundNotFoundColor();
    updateRanges();
}

void AbstractAMdiGraph::slot_rowsInserted(const QModelIndex&, int first, int last)
{
    for (int row = first; row <= last; ++row)
        insertRow(row);
}

void AbstractAMdiGraph::slot_rowsRemoved(const QModelIndex&, int first, int last)
{
    // The following items move up after each removal: for rows 2 to 4, index 2 is removed three
    // times.
    for (int i = first; i <= last; ++i)
        removeRow(first);
    // The rows that stay have new numbers, hence new colours.
    updateColors();
}

// Refreshes as little as the change calls for: a background role means new colours and visibility,
// the run column new curve data, the bold column the selected status, and another column
// visibility alone.
void AbstractAMdiGraph::slot_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                         const QList<int>& roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || !plot)
        return;
    // The readout columns: the graphs fill them themselves.
    if (topLeft.column() == LoadedRunListField::LeftInnerAxis && bottomRight.column() == LoadedRunListField::RightOuterAxis)
        return;
    const int firstRow = topLeft.row();
    const int lastRow = std::min<int>(bottomRight.row(), itemCount() - 1);
    if (roles.contains(Qt::BackgroundRole)) {
        for (int row = firstRow; row <= lastRow; ++row) {
            itemAt(row)->updateCurveColors(runList, row);
            itemAt(row)->updateCurveVisibility(runList, row);
        }
        // Queued replots are drawn at the next event loop turn, so the several refreshes of one
        // signal end in one drawing.
        plot->replot(QCustomPlot::rpQueuedReplot);
        updateRanges();
        return;
    }
    // A range counts by the columns it covers, and the run column is asked first: a change that
    // covers both it and Bold is treated as a change of the run.
    const auto contains = [&](int column) {
        return topLeft.column() <= column && column <= bottomRight.column();
    };
    for (int row = firstRow; row <= lastRow; ++row) {
        // The run column: the run itself changed (recalculated, new selection).
        if (contains(LoadedRunListField::RunDataPointer))
            itemAt(row)->updateCurveData();
        else if (contains(LoadedRunListField::Bold))
            slot_updateCurveSelectedStatus();
        else
            itemAt(row)->updateCurveVisibility(runList, row);
    }
    updateRanges();
}

void AbstractAMdiGraph::updateColors()
{
    for (int row = 0; row < itemCount(); ++row)
        itemAt(row)->updateCurveColors(runList, row);
    if (plot)
        plot->replot(QCustomPlot::rpQueuedReplot);
}

void AbstractAMdiGraph::slot_updateCurvesVisibility()
{
    for (int row = 0; row < itemCount(); ++row)
        itemAt(row)->updateCurveVisibility(runList, row);
    if (plot)
        plot->replot(QCustomPlot::rpQueuedReplot);
}

void AbstractAMdiGraph::slot_updateCurveSelectedStatus()
{
    if (!runList)
        return;
    // The counts differ while several inserted rows are taken over one by one: with 3 rows added
    // to 5, the list has 8 rows when the sixth item is made.
    const int rows = std::min<int>(runList->rowCount(), itemCount());
    for (int row = 0; row < rows; ++row) {
        const bool bold = runList->data(runList->index(row, LoadedRunListField::Bold), Qt::UserRole).toBool();
        // Each column stands for a curve, so a selected cell marks its curve alone, while the Bold
        // flag marks all curves of the run.
        for (int column = LoadedRunListField::LeftInnerAxis; column <= LoadedRunListField::PeakEngineTorque; ++column) {
            const bool selected = runSelection && runSelection->isSelected(runList->index(row, column));
            itemAt(row)->setCurveSelected(LoadedRunListField(column), bold || selected);
        }
    }
    if (plot)
        plot->replot(QCustomPlot::rpQueuedReplot);
}

void AbstractAMdiGraph::updateAxisFoundNotFoundColor()
{
    if (!plot)
        return;
    for (const auto& [axis, slot] : foundColorAxes()) {
        // Starts from the placeholder colour, so an axis loses its found colour once no run has
        // the channel; one run that has it is enough.
        plot->axes[axis]->setColor_placeholder();
        for (int row = 0; row < itemCount(); ++row) {
            if (itemAt(row)->channels[slot]) {
                plot->axes[axis]->setColor_found();
                break;
            }
        }
    }
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void AbstractAMdiGraph::slot_updateValueFontSize()
{
    if (!plot)
        return;
    const int size = theSettings
                         .value(QStringLiteral("UserSetting/spinBox_analyzeGraphValueFontSize"),
                                theFonts.normalFont.pointSize())
                         .toInt();
    for (ComparePlotAxis* axis : plot->axes) {
        QFont font = axis->qcpAxis->tickLabelFont();
        // Bounds the stored size: 60 becomes 40, and a text that is no number reads as 0 and
        // becomes 6. A font set in pixels reports a point size of -1, which setPointSize() would
        // reject.
        font.setPointSize(std::clamp(size, 6, 40));
        axis->qcpAxis->setTickLabelFont(font);
    }
    for (int row = 0; row < itemCount(); ++row)
        itemAt(row)->updateLabelFonts();
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void AbstractAMdiGraph::slot_newTrackingLineXValue(double xValue)
{
    if (!runList)
        return;
    for (int row = 0; row < itemCount(); ++row)
        runList->newTrackingLineData(row, itemAt(row)->getYValuesForXValue(xValue));
    runList->updateTrackingLineData();
}

bool AbstractAMdiGraph::passMouseEventCheck(QMouseEvent* event)
{
    // True hands the event to the desktop's mouse handlers: on the margins around the axes, or
    // anywhere with Shift or Ctrl held. Inside the axes without these keys it is not passed on.
    const QPoint pos = event->position().toPoint();
    return !plot->axisRect()->rect().contains(pos)
           || (event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
}

void AbstractAMdiGraph::slot_mousePress(QMouseEvent* event)
{
    desktopPress = passMouseEventCheck(event);
    if (desktopPress)
        mousePressHandler(plot, event);
}

void AbstractAMdiGraph::slot_mouseMove(QMouseEvent* event)
{
    if (passMouseEventCheck(event))
        mouseMoveHandler(plot, event);
}

void AbstractAMdiGraph::slot_mouseRelease(QMouseEvent* event)
{
    // Goes by the press, not by the place of release: a drag begun on the margin and ended inside
    // the axes must still be finished.
    if (desktopPress)
        mouseReleaseHandler(plot, event);
}

void AbstractAMdiGraph::chooseChannel(ComparePlotAxis* axis)
{
    SelectionDialog dialog(plot, tr("Select Item"));
    dialog.setContent(runList ? runList->listAvailableChannelSetups() : QList<ChannelSetup*>());
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted && dialog.getSelectedSetup())
        axis->setChannelSetup(dialog.getSelectedSetup());
}

void AbstractAMdiGraph::askTickCount(PlotAxis axis)
{
    ComparePlotAxis* target = plot->axes[axis];
    int count = 0;
    if (!InputDialogs::askInt(plot, tr("Enter tick count hint"), tr("Tick count hint"), target->numericTicker->tickCount(), 1,
                              ComparePlotAxis::maxTickCount, &count))
        return;
    // While the inner axes are synchronised, both take the same count, and each asks for its own
    // settings to be saved; an outer axis is set alone.
    if (innerTicksFollowSync() && axisSync != 0 && (axis == PlotAxis_left || axis == PlotAxis_right)) {
        for (PlotAxis inner : {PlotAxis_left, PlotAxis_right}) {
            plot->axes[inner]->setTickCount(count);
            Q_EMIT plot->axes[inner]->signal_requestSettingsSave();
        }
    } else {
        target->setTickCount(count);
        Q_EMIT target->signal_requestSettingsSave();
    }
    updateRanges();
}

void AbstractAMdiGraph::toggleGrid(ComparePlotAxis* axis)
{
    axis->toggleGrid();
    plot->replot(QCustomPlot::rpQueuedReplot);
}

// The bold curve has a lower bound of 2 and the normal one of 1. A cancelled dialog changes
// neither; otherwise the selected status of the curves is set again to pass the new width on.
void AbstractAMdiGraph::askThickness(bool bold)
{
    int value = 0;
    const bool accepted =
        bold ? InputDialogs::askInt(plot, tr("Bold curve thickness"), tr("Enter bold curve thickness"), boldCurveThickness, 2, 10,
                                    &value)
             : InputDialogs::askInt(plot, tr("Normal curve thickness"),
                                    tr("Enter normal curve thickness.\nCurves thicker than 1 take longer time to draw."),
                                    normalCurveThickness, 1, 10, &value);
    if (!accepted)
        return;
    (bold ? boldCurveThickness : normalCurveThickness) = value;
    slot_updateCurveSelectedStatus();
}

// Pairs each action with its effect for the caller, who runs the chosen one after the menu has
// closed. The effects outlive this call, so they capture the axis pointer by value; the axis
// belongs to the plot.
void AbstractAMdiGraph::addChannelAxisEntries(MyMenu* menu, PlotAxis axis, MenuEntries* entries)
{
    ComparePlotAxis* a = plot->axes[axis];
    const QString arrow = a->axisArrow;
    auto add = [&](const char* icon, const QString& text, std::function<void()> effect) {
        QAction* action = icon ? menu->addAction(QIcon::fromTheme(QString::fromLatin1(icon)), arrow + text)
                               : menu->addAction(arrow + text);
        entries->append({action, std::move(effect)});
    };
    if (a->channelSetup) {
        add("preferences-desktop", tr("Configure channel: ") + a->channelSetup->getNameWithUnit(),
            [a] { a->setupChannel(); });
        add("list-remove", tr("Hide channel"), [a] { a->setChannelSetup(nullptr); });
    }
    add("list-add", tr("Choose channel"), [this, a] { chooseChannel(a); });
    if (a->channelSetup) {
        add("preferences-system", tr("Set tick count hint"), [this, axis] { askTickCount(axis); });
        add(nullptr, a->gridEnabled ? tr("Hide grid") : tr("Show grid"), [this, a] { toggleGrid(a); });
    }
}

void AbstractAMdiGraph::slot_showContextMenu(const QPoint& pos)
{
    // `pos` is in the coordinates of the widget that sent the signal. Called directly there is no
    // sender, and the position is taken as the plot's.
    QWidget* origin = qobject_cast<QWidget*>(sender());
    if (!origin)
        origin = plot;
    const QPoint globalPos = origin->mapToGlobal(pos);
    if (selected) {
        selectedContextMenu(globalPos);
        return;
    }
    const QPoint plotPos = origin == plot ? pos : plot->mapFrom(origin, pos);
    auto* menu = new MyMenu(this);
    MenuEntries entries;
    auto add = [&](QMenu* to, const char* icon, const QString& text, std::function<void()> effect) {
        QAction* action =
            icon ? to->addAction(QIcon::fromTheme(QString::fromLatin1(icon)), text) : to->addAction(text);
        entries.append({action, std::move(effect)});
        return action;
    };
    addAxisMenuEntries(menu, plot->plotAxisFromQcpAxis(plot->getNearestAxis(plotPos)->qcpAxis), &entries);
    add(menu, "image-x-generic", tr("Save graph as image"), [this] {
        thePathSaver.saveWidgetAsImage(plot, itemCount() == 0 ? QStringLiteral("graph")
                                                              : itemAt(0)->run->getExportFileString());
    });
    menu->addSeparator();
    add(menu, "zoom-fit-best", tr("Rescale"), [this] { updateRanges(); });
    const double x = plot->xAxis->pixelToCoord(plotPos.x());
    // With a range of 0 to 100 and a click at 30, cutting right leaves 0 to 30 and cutting left 30
    // to 100.
    const auto cut = [this, x](bool right) {
        const QCPRange range = plot->xAxis->range();
        plot->xAxis->setRange(right ? range.lower : x, right ? x : range.upper);
        plot->replot(QCustomPlot::rpQueuedReplot);
    };
    add(menu, "go-last", tr("Cut right"), [cut] { cut(true); });
    add(menu, "go-first", tr("Cut left"), [cut] { cut(false); });
    menu->addSeparator();
    const QString markerTexts[4] = {tr("Add marker SINGLE RUN / ALL CHANNELS"), tr("Add marker SINGLE RUN / SINGLE CHANNEL"),
                                    tr("Add marker ALL RUNS / ALL CHANNELS"), tr("Add marker ALL RUNS / SINGLE CHANNEL")};
    for (int i = 0; i < 4; ++i) {
        // The number holds both choices: i / 2 gives the runs and i % 2 the channels, so 2 is all
        // runs with all channels. The texts above must keep this order.
        add(menu, "bookmark-new", markerTexts[i], [this, plotPos, i] {
            plot->addMarkerAction(plotPos, ComparePlot::AddMarkerModeRuns(i / 2),
                                  ComparePlot::AddMarkerModeChannels(i % 2));
        });
    }
    QList<RunData*> markedRuns;
    for (int row = 0; row < itemCount(); ++row) {
        if (!itemAt(row)->run->markerTimes.isEmpty())
            markedRuns.append(itemAt(row)->run);
    }
    if (!markedRuns.isEmpty()) {
        QMenu* clear = menu->addSubMenu(tr("Clear markers"));
        add(clear, nullptr, tr("All runs"), [markedRuns] {
            for (RunData* run : markedRuns)
                run->slot_clearMarkers();
        });
        for (RunData* run : markedRuns)
            add(clear, nullptr, tr("Run ") + run->getTimestampString(), [run] { run->slot_clearMarkers(); });
    }
    menu->addSeparator();
    add(menu, nullptr, tr("Set normal curve thickness"), [this] { askThickness(false); });
    add(menu, nullptr, tr("Set bold curve thickness"), [this] { askThickness(true); });
    QMenu* syncMenu = menu->addSubMenu(tr("Axis synchronization"));
    const QStringList syncNames = axisSyncNames();
    for (int i = 0; i < syncNames.size(); ++i) {
        QAction* action = add(syncMenu, nullptr, syncNames.at(i), [this, i] {
            // An index into axisSyncNames(), and askTickCount() treats 0 apart from the rest, so
            // the order of the names matters.
            axisSync = i;
            updateRanges();
        });
        action->setCheckable(true);
        action->setChecked(axisSync == i);
    }
    addWidgetEntries(menu);

    QAction* chosen = MyMenu::execForOwner(menu, globalPos, MyMenu::Answer::byAnswerer);
    if (!chosen)
        return;
    // Actions are compared by address only. Those added by addWidgetEntries() are not in the list
    // and have no effect here.
    for (const auto& [action, effect] : entries) {
        if (action == chosen) {
            effect();
            return;
        }
    }
}
