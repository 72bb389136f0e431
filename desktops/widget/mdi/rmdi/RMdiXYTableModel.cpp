/*
 * Collects live samples into cells and keeps a running mean for each. setChannel binds a channel
 * and its setup to an axis and rebuilds the empty cell arrays; addData then finds the bins,
 * applies the centre and dwell filters and updates sum, count, mean and colour range. Cells are
 * stored row by row in flat lists indexed by bin, and only the shown row depends on invertY. A
 * change in a bound channel's setup also leads to a rebuild, which discards the collected data.
 * The event filter serves the widget's mouse events and context menu.
 */
#include "RMdiXYTableModel.h"

#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "Channels.h"
#include "MyMenu.h"
#include "RMdiXYTable.h"
#include "RunChannel.h"
#include "RunMdi.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QTableView>

#include <cmath>
#include <limits>

namespace {
constexpr double Inf = std::numeric_limits<double>::infinity();
} // namespace

// The infinite extremes let the first mean become both lowest and highest. The dwell start at the
// largest value keeps the dwell test false until addData has set a real start time.
RMdiXYTableModel::RMdiXYTableModel(RMdiXYTable* widget)
    : MdiXYTableModel(widget),
      widget(widget),
      lowestMean(Inf),
      highestMean(-Inf),
      dwellStart(std::numeric_limits<qint64>::max())
{
}

void RMdiXYTableModel::setChannel(XYMapAxis axis, RunChannel* channel)
{
    channels[axis] = channel;
    if (labels[axis])
        Tools::setTextColorWithPalette(labels[axis], channel ? QColor(Qt::black) : QColor(Qt::red));
    // The old setup must be disconnected before it is replaced, or its later changes would still
    // rebuild this table and wipe its data.
    disconnect(setupConnections[axis]);
    setups[axis] = channel ? channel->setup : nullptr;
    if (setups[axis])
        setupConnections[axis] = connect(setups[axis], &ChannelSetup::signal_setupChanged, this,
                                         &RMdiXYTableModel::slot_rebuildDataContainers);
    slot_rebuildDataContainers();
    emit signal_requestSettingsSave();
}

void RMdiXYTableModel::slot_rebuildDataContainers()
{
    // The cell lists change size below, so views have to drop their indexes first; endResetModel
    // lets them read the new shape.
    beginResetModel();
    QString messages = missingChannelMessages();
    showChannelNames();
    columnCountData = 0;
    rowCountData = 0;
    sums.clear();
    counts.clear();
    means.clear();
    hasCurrentCell = false;
    currentColumnBin = currentRowBin = -1;
    if (setups[0] && setups[1] && setups[2]) {
        messages += shapeCells();
        if (columnCountData > 0) {
            // The finders are given the address of the setups' bins, so they need a new init
            // whenever an axis gets another setup.
            columnFinder.init(&setups[XYMapAxis_columns]->bins);
            rowFinder.init(&setups[XYMapAxis_rows]->bins);
            const qsizetype n = qsizetype(columnCountData) * rowCountData;
            sums.fill(0.0, n);
            counts.fill(0, n);
        }
    }
    lowestMean = Inf;
    highestMean = -Inf;
    if (infoLabel) {
        infoLabel->setText(messages.trimmed());
        infoLabel->setVisible(!messages.isEmpty());
    }
    endResetModel();
    emit headerDataChanged(Qt::Vertical, 0, 1000);
}

// Empties the cells but keeps their shape. The current bins and the dwell start also stay, so a
// point already resting in a cell can count again with its next sample.
void RMdiXYTableModel::slot_clearData()
{
    beginResetModel();
    const qsizetype n = qsizetype(columnCountData) * rowCountData;
    sums.fill(0.0, n);
    counts.fill(0, n);
    means.fill(std::numeric_limits<double>::quiet_NaN(), n);
    lowestMean = Inf;
    highestMean = -Inf;
    endResetModel();
}

void RMdiXYTableModel::addData(double columnValue, double rowValue, double value)
{
    // A single NaN or infinity added to a sum would spoil that cell's mean until the next clear.
    if (!std::isfinite(columnValue) || !std::isfinite(rowValue) || !std::isfinite(value))
        return;
    if (columnCountData <= 0 || rowCountData <= 0 || !setups[0] || !setups[1])
        return;
    if (columnFinder.recheckBins() || rowFinder.recheckBins())
        return;
    const qint64 now = RunMdi::now();
    const int column = binOf(columnFinder, setups[XYMapAxis_columns]->bins, columnValue);
    const int row = binOf(rowFinder, setups[XYMapAxis_rows]->bins, rowValue);
    // A bin of -1 means outside the bins and counts as a change like any other, so leaving a cell
    // and coming back starts the dwell time again.
    if (column != currentColumnBin || row != currentRowBin)
        dwellStart = now;
    currentColumnBin = column;
    currentRowBin = row;
    relativeX = column >= 0 ? columnFinder.getBinRelativePosition(columnValue) : 0.0f;
    relativeY = row >= 0 ? rowFinder.getBinRelativePosition(rowValue) : 0.0f;
    hasCurrentCell = true;
    if (column < 0 || row < 0)
        return;
    // The centre filter is a percentage, passed on as a fraction: 50 becomes 0.5. A sample off
    // centre restarts the dwell time, so the time counts only while the samples stay centred in
    // one cell.
    if (!centred(relativeX, relativeY, float(centerFilter->value()) / 100.0f)) {
        dwellStart = now;
        return;
    }
    // The filter is in milliseconds, like now(). With 500 and a dwell start at 10000, samples
    // count from 10500 on; with 0 they count at once.
    if (!(now - dwellStart >= transientFilter->value()))
        return;
    // Row by row: with 10 columns, row 2 and column 3 give index 23.
    const qsizetype i = qsizetype(row) * columnCountData + column;
    counts[i] += 1;
    sums[i] += value;
    const double mean = sums[i] / counts[i];
    means[i] = mean;
    bool extreme = false;
    // The range only widens between resets. Samples 10, 20 and 0 in one cell give the means 10, 15
    // and 10, and highestMean stays at 15.
    if (mean < lowestMean) {
        lowestMean = mean;
        extreme = true;
    }
    if (mean > highestMean) {
        highestMean = mean;
        extreme = true;
    }
    // The lists keep bin order; only the model row is turned round. With 8 rows, bin row 0 is
    // shown in row 7.
    const int shownRow = invertY ? rowCountData - 1 - row : row;
    const QModelIndex cell = index(shownRow, column);
    emit dataChanged(cell, cell);
    // A new extreme shifts the colour scale for the whole table; otherwise the one cell reported
    // above is enough.
    if (extreme)
        rebuildColorGradient();
}

void RMdiXYTableModel::rebuildColorGradient()
{
    setColorRange(lowestMean, highestMean);
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole});
}

int RMdiXYTableModel::cellCount(int columnBin, int rowBin) const
{
    // The column is checked on its own because an excess one would land in a later row: with 10
    // columns, column 12 of row 0 is index 12, which is column 2 of row 1.
    const qsizetype i = qsizetype(rowBin) * columnCountData + columnBin;
    return (columnBin >= 0 && rowBin >= 0 && columnBin < columnCountData && i < counts.size()) ? counts.at(i) : 0;
}

Qt::ItemFlags RMdiXYTableModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsEnabled;
}

void RMdiXYTableModel::parseDomElement(const QDomElement* element)
{
    readSetup(element);
    slot_rebuildDataContainers();
}

void RMdiXYTableModel::writeToDomElement(QDomElement* element)
{
    writeSetup(element);
}

void RMdiXYTableModel::bindAxisKey(XYMapAxis axis, const QString& key)
{
    setChannel(axis, theChannels.getChannelByKey(key));
}

void RMdiXYTableModel::configureChannel(XYMapAxis axis)
{
    ChannelSetupDialog dialog(setups[axis], nullptr, false, false);
    DialogAnswerer::exec(&dialog);
    slot_clearData();
}

void RMdiXYTableModel::chooseChannel(XYMapAxis axis)
{
    bool accepted = false;
    RunChannel* c = widget->pickChannel(tr("Select Item"), &accepted);
    if (accepted)
        setChannel(axis, c);
}

// Returning false lets the event go on to the widget after the handler has run; true ends it here,
// as for double clicks and focus.
bool RMdiXYTableModel::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        widget->mousePressHandler(watched, static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseButtonRelease:
        widget->mouseReleaseHandler(watched, static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseMove:
        widget->mouseMoveHandler(watched, static_cast<QMouseEvent*>(event));
        return false;
    case QEvent::MouseButtonDblClick:
    case QEvent::FocusIn:
        return true;
    case QEvent::ContextMenu:
        break;
    default:
        return false;
    }
    const QPoint globalPos = static_cast<QContextMenuEvent*>(event)->globalPos();
    if (widget->selected) {
        widget->selectedContextMenu(globalPos);
        return true;
    }
    auto* menu = new MyMenu(widget);
    const AxisEntries entries = addAxisEntries(menu, widget->tableView, globalPos);
    // Clear is offered only when addAxisEntries reports an axis, otherwise it is null. The test
    // for no choice below comes first, so a dismissed menu can't match it.
    QAction* clear = entries.axis >= 0 ? menu->addAction(QIcon::fromTheme(QStringLiteral("edit-clear")), tr("Clear"))
                                       : nullptr;
    menu->addSeparator();
    QAction* configure = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), tr("Configure widget"));
    menu->addSeparator();
    menu->addAction(widget->copyAction);
    menu->addSeparator();
    menu->addAction(widget->closeAction);
    QAction* chosen = MyMenu::execForOwner(menu, globalPos, MyMenu::Answer::byAnswerer);
    if (!chosen || runAxisEntry(chosen, entries))
        return true;
    if (chosen == clear) {
        slot_clearData();
    } else if (chosen == configure) {
        runConfigDialog(globalPos);
        slot_clearData();
    }
    return true;
}
