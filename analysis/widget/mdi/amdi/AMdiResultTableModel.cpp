/*
 * Samples each loaded run at whole multiples of a master-channel step and shows the result as a
 * table, also as CSV and HTML. Column 0 holds the master value; after it come the runs in order,
 * each with one column per entry of `channels`, so run r and channel k sit in column 1 + r *
 * channels + k. `items` has to follow the rows of the run list, and each item's channel list the
 * order of `channels`. Changes mostly queue a recalculation, which updates the items and then the
 * common range of steps. Hidden columns are kept by the view, and the outputs ask it.
 */
#include "AMdiResultTableModel.h"

#include "AMdiResultTable.h"
#include "AMdiTableModelItem.h"
#include "AMdiTableOutput.h"
#include "AnalyzeWidget.h"
#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "ChannelSetupModel.h"
#include "DialogAnswerer.h"
#include "LoadedRunListModel.h"
#include "MyMenu.h"
#include "PathSaver.h"
#include "RunData.h"
#include "SafeSpinBox.h"
#include "SelectionDialog.h"
#include "lib/Tools.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDialog>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QFormLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTableView>
#include <QTextStream>

#include <cmath>
#include <limits>

namespace {

const QColor kMasterBackground(245, 245, 245);
const QColor kMinimumBackground(200, 255, 255);
const QColor kMaximumBackground(255, 200, 200);



SafeSpinBox* stepBox(QWidget* parent, double value)
{
    auto* box = new SafeSpinBox(parent);
    // Steps are plain numbers in the master channel's display unit.
    box->setDecimals(4);
    // Needs the decimals set above, since the minimum is rounded to them. It keeps a step from
    // being zero or negative.
    box->setRange(0.0001, std::numeric_limits<double>::infinity());
    box->setValue(value);
    return box;
}

} // namespace

// Builds the step dialog once and keeps it; its boxes are the only store of the three steps. They
// get their defaults before being connected, so a recalculation is queued by later changes and by
// the explicit call at the end.
AMdiResultTableModel::AMdiResultTableModel(AMdiResultTable* owner)
    : QAbstractTableModel(owner)
    , widget(owner)
{
    stepDialog = new QDialog(widget);
    stepDialog->setWindowTitle(tr("Master Channel Step"));
    auto* form = new QFormLayout(stepDialog);
    form->setLabelAlignment(Qt::AlignRight);
    engineSpeedStep = stepBox(stepDialog, 500);
    roadSpeedStep = stepBox(stepDialog, 20);
    timeStep = stepBox(stepDialog, 1);
    form->addRow(tr("Engine speed step"), engineSpeedStep);
    form->addRow(tr("Road speed step"), roadSpeedStep);
    form->addRow(tr("Time step"), timeStep);
    stepDialog->resize(400, 60);
    for (SafeSpinBox* box : {engineSpeedStep, roadSpeedStep, timeStep})
        connect(box, &QDoubleSpinBox::valueChanged, widget, &AMdiResultTable::slot_queueRecalculation);
    // Has to be set before runs are added, as `insertRow` hands the master setup to each new item.
    setMasterChannel(MainGraphMasterChannel::engineSpeed);
    widget->slot_queueRecalculation();
}

AMdiResultTableModel::~AMdiResultTableModel()
{
    // The model owns its items: `removeRow` deletes a single one, and the remaining ones go here.
    qDeleteAll(items);
}

// Expects a single call, as `init` makes it: runs already in the list are appended to `items`, and
// the connections cover what comes later.
void AMdiResultTableModel::setModels(LoadedRunListModel* runs, QItemSelectionModel* selection)
{
    runList = runs;
    runSelection = selection;
    if (!runList)
        return;
    connect(runList, &LoadedRunListModel::signal_runVisibilityChanged, this, &AMdiResultTableModel::slot_setRunVisible);
    connect(runList, &QAbstractItemModel::rowsInserted, this, &AMdiResultTableModel::slot_rowsInserted);
    connect(runList, &QAbstractItemModel::rowsRemoved, this, &AMdiResultTableModel::slot_rowsRemoved);
    connect(runList, &QAbstractItemModel::dataChanged, this, &AMdiResultTableModel::slot_dataChanged);
    for (int row = 0; row < runList->rowCount(); ++row)
        insertRow(row);
}

// Channel and setup are changed together so that `getStep` and the column heading agree. It
// doesn't refresh the table; callers queue the recalculation.
void AMdiResultTableModel::setMasterChannel(MainGraphMasterChannel channel)
{
    masterChannel = channel;
    masterSetup = AnalyzeWidget::masterChannelSetup(channel);
}

double AMdiResultTableModel::getStep() const
{
    switch (masterChannel) {
    case MainGraphMasterChannel::roadSpeed: return roadSpeedStep->value();
    case MainGraphMasterChannel::time: return timeStep->value();
    default: return engineSpeedStep->value();
    }
}

// The items come first, because the range of rows is read from their samples.
void AMdiResultTableModel::recalculate()
{
    for (AMdiTableModelItem* item : items)
        item->update(getStep(), masterSetup);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
    updateMasterRange();
}

// Sets the rows to the span of step numbers covered by the items together. If one covers steps 4
// to 12 and another 6 to 14, the table runs from 4 to 14 and has 11 rows. It performs its own
// model reset, so it shouldn't be called between another `beginResetModel` and `endResetModel`.
void AMdiResultTableModel::updateMasterRange()
{
    beginResetModel();
    if (items.isEmpty()) {
        // Chosen to give no rows: -2 - (-1) + 1 = 0.
        firstStep = -1;
        lastStep = -2;
    } else {
        firstStep = INT_MAX;
        lastStep = INT_MIN;
        for (const AMdiTableModelItem* item : items) {
            firstStep = std::min(firstStep, item->firstStep);
            lastStep = std::max<int>(lastStep, item->firstStep + int(item->sampleIndexes.size()) - 1);
        }
    }
    endResetModel();
}

int AMdiResultTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : std::max(0, lastStep - firstStep + 1);
}

// Without channels or runs just the master column remains, so there is at least one column.
int AMdiResultTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(items.size() * channels.size()) + 1;
}

QVariant AMdiResultTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount())
        return {};
    // Step numbers are counted from zero of the master channel. With a first step of 4 and a step
    // width of 500, row 2 is step 6 and its master value 3000.
    const int step = firstStep + index.row();
    const int column = index.column();
    // With three channels, column 5 gives run (5 - 1) / 3 = 1 and channel (5 - 1) % 3 = 1. The
    // guard avoids dividing by zero when only column 0 exists; both results are meaningless for
    // that column, which each role below handles first.
    const int run = channels.isEmpty() ? 0 : (column - 1) / int(channels.size());
    const int channel = channels.isEmpty() ? 0 : (column - 1) % int(channels.size());
    switch (role) {
    case Qt::TextAlignmentRole: return int(Qt::AlignRight | Qt::AlignVCenter);
    case Qt::DisplayRole:
    case Qt::EditRole:
        if (column == 0)
            return masterSetup ? Tools::stringFromDouble(step * getStep(), masterSetup->decimals) : QVariant();
        // In difference mode the first run is the reference and keeps its absolute values; the
        // later runs are handed it to compare with.
        return items.at(run)->stringData(channel, step, diffMode && run > 0 ? items.first() : nullptr);
    case Qt::BackgroundRole: {
        if (column == 0)
            return kMasterBackground;
        // Flag 1 marks the minimum and 2 the maximum; other values leave the cell white.
        const int flag = items.at(run)->getMinMaxFlag(channel, step);
        return QBrush(flag == 1 ? kMinimumBackground : flag == 2 ? kMaximumBackground : QColor(Qt::white));
    }
    case Qt::ForegroundRole:
        if (column == 0)
            return QBrush(Qt::black);
        return QBrush(items.at(run)->getAlarmWarningColor(channel, step));
    default: return {};
    }
}

QString AMdiResultTableModel::runName(int item) const
{
    // A run without a name is headed by its row number in the table of
    // loaded runs (counted from 1 there): an empty name left the columns of
    // several runs with the same titles, in the CSV as well.
    const RunData* run = items.value(item) ? items.at(item)->run : nullptr;
    const QString name = run ? run->getRunInfoValue(RunListFields::name, QVariant()).toString().trimmed() : QString();
    return name.isEmpty() ? QString::number(item + 1) : name;
}

QVariant AMdiResultTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    // Only the horizontal titles carry meaning; rows are simply counted from 1.
    if (orientation == Qt::Vertical)
        return QString::number(section + 1);
    if (section == 0)
        return masterSetup ? masterSetup->getNameWithUnitMultiline() : QStringLiteral("?");
    if (channels.isEmpty())
        return {};
    // Same split of the column number as in `data`. The run's name takes the first line and the
    // channel's title follows.
    const int run = (section - 1) / int(channels.size());
    const int channel = (section - 1) % int(channels.size());
    return runName(run) + QLatin1Char('\n') + channels.at(channel)->getNameWithUnitMultiline();
}

Qt::ItemFlags AMdiResultTableModel::flags(const QModelIndex&) const
{
    // Cells can be selected and copied but not edited, although `data` answers the edit role.
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// Appends to `channels` and to each item alike, since a channel's index is used for both. The
// column count grows by one per run without notice, so callers wrap it in a model reset. A null
// setup is ignored, which lets callers pass on a failed lookup.
void AMdiResultTableModel::addChannel(ChannelSetup* setup)
{
    if (!setup)
        return;
    channels.append(setup);
    monitorChannelSetupChange(setup);
    for (AMdiTableModelItem* item : items)
        item->addChannel(setup->key);
}

// Counterpart of `addChannel`, with the same need for a surrounding reset. The index is a channel
// number, not a column, and one outside the list changes nothing.
void AMdiResultTableModel::removeChannel(int channel)
{
    if (channel < 0 || channel >= channels.size())
        return;
    channels.removeAt(channel);
    for (AMdiTableModelItem* item : items)
        item->removeChannel(channel);
}

void AMdiResultTableModel::monitorChannelSetupChange(ChannelSetup* setup)
{
    if (!setup)
        return;
    // Clears earlier connections from this setup to the widget first, so repeated calls for one
    // setup leave a single recalculation per change. It drops all of them, whatever signal they
    // were made for.
    disconnect(setup, nullptr, widget, nullptr);
    connect(setup, &ChannelSetup::signal_setupChanged, widget, &AMdiResultTable::slot_queueRecalculation);
}

// Builds the item for one run and appends it at the end, so positions in `items` match the run
// list as long as runs are added at its end. It announces nothing; callers see to the reset.
void AMdiResultTableModel::insertRow(int row)
{
    RunData* run = runList ? runList->runAt(row) : nullptr;
    if (!run)
        return;
    auto* item = new AMdiTableModelItem(run);
    item->update(getStep(), masterSetup);
    // Adding them in the order of `channels` makes the channel numbers of a late run agree with
    // those of the others.
    for (const ChannelSetup* setup : channels)
        item->addChannel(setup->key);
    items.append(item);
    connect(run, &RunData::signal_runInfoChanged, this, &AMdiResultTableModel::slot_runInfoChanged);
}

// Cuts the run's signals to this model before deleting the item; the pointer is tested because the
// run may be gone already.
void AMdiResultTableModel::removeRow(int row)
{
    if (row < 0 || row >= items.size())
        return;
    AMdiTableModelItem* item = items.takeAt(row);
    if (item->run)
        disconnect(item->run, nullptr, this, nullptr);
    delete item;
    updateMasterRange();
}

// The final range update is also what makes the views notice the new columns, through its reset.
void AMdiResultTableModel::slot_rowsInserted(const QModelIndex&, int first, int last)
{
    for (int row = first; row <= last; ++row)
        insertRow(row);
    updateMasterRange();
}

void AMdiResultTableModel::slot_rowsRemoved(const QModelIndex&, int first, int last)
{
    // This runs while `items` still holds the removed runs, so the column numbers are the old
    // ones. With two channels and run 1 of three removed, columns 3 and 4 are shown first; then
    // the flags of 5 and 6 move to 3 and 4.
    const int perRun = int(channels.size());
    if (view && perRun > 0) {
        // The view's hidden flags belong to column numbers: move them with
        // the columns that slide into the removed runs' place.
        for (int c = first * perRun + 1; c <= (last + 1) * perRun && c < columnCount(); ++c)
            view->setColumnHidden(c, false);
        int target = first * perRun + 1;
        for (int c = (last + 1) * perRun + 1; c < columnCount(); ++c, ++target) {
            if (view->isColumnHidden(c)) {
                view->setColumnHidden(target, true);
                view->setColumnHidden(c, false);
            }
        }
    }
    // The index stays at `first`, because each removal moves the next item into that place.
    for (int i = first; i <= last; ++i)
        removeRow(first);
    updateMasterRange();
}

// Acts on the run's whole block of columns. With three channels, run 1 covers columns 4 to 6.
// Showing a run therefore also brings back those of its columns that were hidden one by one.
void AMdiResultTableModel::slot_setRunVisible(int run, bool visible)
{
    if (!view)
        return;
    const int perRun = int(channels.size());
    for (int c = run * perRun + 1; c <= run * perRun + perRun; ++c)
        view->setColumnHidden(c, !visible);
}

void AMdiResultTableModel::slot_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                            const QList<int>& roles)
{
    // A change of background colour alone doesn't alter the samples. An empty role list, which in
    // Qt stands for all roles, passes this test.
    if (!topLeft.isValid() || !bottomRight.isValid() || roles.contains(Qt::BackgroundRole))
        return;
    // Only changes whose span of columns includes 26 lead to new samples; others are ignored to
    // spare the work.
    if (!(topLeft.column() <= 26 && 26 <= bottomRight.column()))
        return;
    for (int row = topLeft.row(); row <= bottomRight.row() && row < items.size(); ++row)
        items[row]->update(getStep(), masterSetup);
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
    updateMasterRange();
}

void AMdiResultTableModel::slot_runInfoChanged(const QString&, RunListFieldId fieldId, const QVariant&)
{
    // The name is the only run information shown in the titles, so other fields cause no refresh.
    if (fieldId == RunListFields::name)
        Q_EMIT headerDataChanged(Qt::Horizontal, 0, std::max(0, columnCount() - 1));
}

// The master's key is translated to the analysis key, as in the main graph; the channels follow in
// column order.
QStringList AMdiResultTableModel::listChannelKeys() const
{
    QStringList keys;
    if (masterSetup)
        keys.append(AnalyzeWidget::getChannelKeyFromMainGraphMasterChannelKey(masterSetup->key));
    for (const ChannelSetup* setup : channels)
        keys.append(setup->key);
    return keys;
}

// Stores the three steps, not just the one in use, so that switching the master channel later
// finds its own step again. Channels become child elements in column order.
void AMdiResultTableModel::writeToDomElement(QDomElement* element) const
{
    element->setAttribute(QStringLiteral("masterChannel"), storedNumber(masterChannel));
    element->setAttribute(QStringLiteral("diffMode"), diffMode ? 1 : 0);
    element->setAttribute(QStringLiteral("engineSpeedStep"), engineSpeedStep->text());
    element->setAttribute(QStringLiteral("roadSpeedStep"), roadSpeedStep->text());
    element->setAttribute(QStringLiteral("timeStep"), timeStep->text());
    QDomDocument document = element->ownerDocument();
    for (const ChannelSetup* setup : channels) {
        QDomElement child = document.createElement(QStringLiteral("channel"));
        child.setAttribute(QStringLiteral("key"), setup->key);
        element->appendChild(child);
    }
}

// Reads what `writeToDomElement` stores. The reset spans the whole method, since each channel
// found adds columns.
void AMdiResultTableModel::parseDomElement(const QDomElement* element)
{
    beginResetModel();
    bool ok = false;
    const int master = element->attribute(QStringLiteral("masterChannel"), QStringLiteral("0")).toInt(&ok);
    // Text that isn't a number selects engine speed instead of being converted.
    setMasterChannel(ok ? mainGraphMasterChannelFromStored(master) : MainGraphMasterChannel::engineSpeed);
    diffMode = element->attribute(QStringLiteral("diffMode"), QStringLiteral("0")).toInt() != 0;
    const auto readStep = [element](const char* name, const char* fallback, SafeSpinBox* box) {
        // A changed value makes the box queue a recalculation by itself; the call at the end
        // covers a setup whose steps equal the present ones.
        box->setValue(element->attribute(QString::fromLatin1(name), QString::fromLatin1(fallback)).toDouble());
    };
    readStep("engineSpeedStep", "500", engineSpeedStep);
    readStep("roadSpeedStep", "20", roadSpeedStep);
    readStep("timeStep", "1", timeStep);
    for (QDomElement child = element->firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        // Other child elements are skipped, and a key that yields no setup is dropped by
        // `addChannel`.
        if (child.tagName() == QLatin1String("channel"))
            addChannel(theVectorChannelSetupModel.getSetup(child.attribute(QStringLiteral("key")), QString(),
                                                           Quantity(-1), nullptr));
    }
    endResetModel();
    widget->slot_queueRecalculation();
}

bool AMdiResultTableModel::isColumnHidden(int column) const
{
    // Without a view no column counts as hidden, so the outputs then contain everything.
    return view && view->isColumnHidden(column);
}

// ---- outputs

void AMdiResultTableModel::copyToClipboard(QTableView* tableView) const
{
    AMdiTableOutput::copySelection(this, tableView);
}

StepOutcome AMdiResultTableModel::writeCSV(const QString& fileName) const
{
    // The visible columns are collected once and used for the header and each row, which keeps the
    // two aligned.
    QList<int> columns;
    for (int c = 0; c < columnCount(); ++c) {
        if (!isColumnHidden(c))
            columns.append(c);
    }
    QStringList header;
    for (int c : columns)
        header.append(AMdiTableOutput::csvHeaderField(this, c, Qt::Horizontal));
    // The row function reads the cells as displayed, so difference mode shows up in the file. It
    // captures locals by reference and is valid only during this call.
    return AMdiTableOutput::writeCsv(fileName, widget, {}, header, rowCount(), [&](int row) {
        QStringList cells;
        for (int c : columns)
            cells.append(AMdiTableOutput::csvField(data(index(row, c)).toString()));
        return cells;
    });
}

void AMdiResultTableModel::exportToCSV()
{
    // The first run suggests the file name; an empty table proposes `report.csv`. An empty answer
    // ends the export before anything is written.
    const QString proposed =
        (items.isEmpty() ? QStringLiteral("report") : items.first()->run->getExportFileString()) + QStringLiteral(".csv");
    const QString fileName = thePathSaver.getSaveFileName(Path::saveCsv, tr("Export table to CSV"), proposed);
    if (fileName.isEmpty())
        return;
    // Told once the progress dialog has gone, with the reason.
    writeCSV(fileName).tell();
}

// Columns above 0 need at least one channel, which holds for the columns that `columnCount`
// allows.
QString AMdiResultTableModel::channelNameHtml(int column) const
{
    if (column == 0)
        return masterSetup ? masterSetup->getNameWithUnitMultilineHTML() : QStringLiteral("?");
    return channels.at((column - 1) % int(channels.size()))->getNameWithUnitMultilineHTML();
}

// Carries the colours of the table over into inline styles, so minimum, maximum and alarm marks
// appear in the report as well.
QString AMdiResultTableModel::cellHtml(int row, int column) const
{
    const QModelIndex cell = index(row, column);
    const auto [background, foreground] = AMdiTableOutput::cellColors(this, cell);
    return QStringLiteral("<td style='text-align: right; background-color: ") + background
           + QStringLiteral("; color: ") + foreground + QStringLiteral(";'>")
           + AMdiTableOutput::escapeHtml(data(cell).toString()) + QStringLiteral("</td>");
}

// Writes two heading rows, run names above channel names, then one row per step. Both headings
// walk the columns in the same order, which is what keeps them aligned.
QString AMdiResultTableModel::generateResultTable() const
{
    QString html = QStringLiteral("<center><table cellpadding=\"3\" style='font-size: 8pt;'>");
    html += QStringLiteral("<tr style='background-color: #F5F5F5'><td></td>");
    const int perRun = int(channels.size());
    for (int r = 0; r < items.size(); ++r) {
        // The name spans just the run's visible columns: with three channels and one hidden,
        // `colspan` is 2. A run with none visible gets no heading cell.
        int visible = 0;
        for (int k = 0; k < perRun; ++k)
            visible += isColumnHidden(r * perRun + k + 1) ? 0 : 1;
        if (visible == 0)
            continue;
        html += QStringLiteral("<td colspan='%1'><center><b>").arg(visible) + AMdiTableOutput::escapeHtml(runName(r))
                + QStringLiteral("</b></center></td>");
    }
    html += QStringLiteral("</tr>");
    html += QStringLiteral("<tr style='background-color: #F5F5F5; white-space: nowrap;'>");
    for (int c = 0; c < columnCount(); ++c) {
        if (!isColumnHidden(c))
            html += QStringLiteral("<td><center>") + channelNameHtml(c) + QStringLiteral("</center></td>");
    }
    html += QStringLiteral("</tr>\n");
    for (int row = 0; row < rowCount(); ++row) {
        html += QStringLiteral("<tr>");
        for (int c = 0; c < columnCount(); ++c) {
            if (!isColumnHidden(c))
                html += cellHtml(row, c);
        }
        html += QStringLiteral("</tr>\n");
    }
    html += QStringLiteral("</table></center>");
    return html;
}

// The same content turned round: steps run across, and each visible column becomes a row. The
// first heading row therefore holds the master values.
QString AMdiResultTableModel::generateResultTableTransposed() const
{
    QString html = QStringLiteral(
        "<center><table cellpadding=\"3\" style='font-size: 8pt; white-space: nowrap; vertical-align: middle;'>");
    html += QStringLiteral("<tr style='background-color: #F5F5F5;'><td></td><td>")
            + (masterSetup ? masterSetup->getNameWithUnitMultilineHTML() : QStringLiteral("?")) + QStringLiteral("</td>");
    for (int row = 0; row < rowCount(); ++row)
        html += QStringLiteral("<td>") + AMdiTableOutput::escapeHtml(data(index(row, 0)).toString()) + QStringLiteral("</td>");
    html += QStringLiteral("</tr>\n");
    const int perRun = int(channels.size());
    for (int r = 0; r < items.size(); ++r) {
        QList<int> visible;
        for (int k = 0; k < perRun; ++k) {
            if (!isColumnHidden(r * perRun + k + 1))
                visible.append(r * perRun + k + 1);
        }
        for (int i = 0; i < visible.size(); ++i) {
            html += QStringLiteral("<tr>");
            // Only the first row of a run carries its name, and the cell spans the run's other
            // rows. A run without visible columns adds no row at all.
            if (i == 0)
                html += QStringLiteral("<td rowspan='%1' style='background-color: #F5F5F5;'><b>").arg(visible.size())
                        + AMdiTableOutput::escapeHtml(runName(r)) + QStringLiteral("</b></td>");
            html += QStringLiteral("<td style='background-color: #F5F5F5;'>") + channelNameHtml(visible.at(i))
                    + QStringLiteral("</td>");
            for (int row = 0; row < rowCount(); ++row)
                html += cellHtml(row, visible.at(i));
            html += QStringLiteral("</tr>\n");
        }
    }
    html += QStringLiteral("</table></center>");
    return html;
}

// ---- events and menu

bool AMdiResultTableModel::eventFilter(QObject* watched, QEvent* event)
{
    // Called for events of the view and of the widget. The base class sees only those that
    // `handleTableEvent` doesn't take.
    return widget->handleTableEvent(event, [this] {
                                        if (view)
                                            copyToClipboard(view);
                                    },
                                    [this](const QPoint& globalPos) { showContextMenu(globalPos); })
           || QAbstractTableModel::eventFilter(watched, event);
}

// Builds the menu for the place clicked, runs it, and acts on the chosen entry. Entries that don't
// fit the place stay null; since `chosen` is tested for null first, they can't match below.
void AMdiResultTableModel::showContextMenu(const QPoint& globalPos)
{
    if (!view)
        return;
    const QPoint pos = view->viewport()->mapFromGlobal(globalPos);
    const QModelIndex cell = view->indexAt(pos);
    // The column is found by x alone, so its entries are offered below the last row too. It is -1
    // beside the columns, and the entries for configuring, removing or hiding are then left out.
    const int column = view->columnAt(pos.x());
    auto* menu = new MyMenu(widget);
    QMenu* master = menu->addSubMenu(tr("Choose master channel"));
    master->setIcon(QIcon::fromTheme(QStringLiteral("list-add")));
    const QHash<QAction*, MainGraphMasterChannel> masterActions = {
        {master->addAction(tr("Engine speed")), MainGraphMasterChannel::engineSpeed},
        {master->addAction(tr("Road speed")), MainGraphMasterChannel::roadSpeed},
        {master->addAction(tr("Time")), MainGraphMasterChannel::time}};
    QAction* step = menu->addAction(tr("Set master channel step"));
    QAction* diff = menu->addAction(diffMode ? tr("Show absolute values") : tr("Show differences"));
    menu->addSeparator();
    QAction* add = menu->addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("Add channel"));
    QAction* configure = nullptr;
    QAction* remove = nullptr;
    if (column >= 0)
        configure = menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-desktop")), tr("Configure channel"));
    if (column > 0)
        remove = menu->addAction(QIcon::fromTheme(QStringLiteral("list-remove")), tr("Remove channel"));
    menu->addSeparator();
    QAction* hide = column > 0 ? menu->addAction(tr("Hide column")) : nullptr;
    QList<QAction*> restore;
    QMenu* restoreMenu = nullptr;
    for (int c = 0; c < columnCount(); ++c) {
        if (!view->isColumnHidden(c))
            continue;
        if (!restoreMenu)
            restoreMenu = menu->addSubMenu(tr("Restore column"));
        QAction* action = restoreMenu->addAction(headerData(c, Qt::Horizontal).toString());
        // The title doesn't identify a column, so its number travels with the action and is read
        // back when the entry is chosen.
        action->setProperty("column", c);
        restore.append(action);
    }
    menu->addSeparator();
    QAction* copy = cell.isValid() ? menu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy")) : nullptr;
    QAction* exportCsv = menu->addAction(QIcon::fromTheme(QStringLiteral("x-office-spreadsheet")), tr("Export to CSV"));
    menu->addSeparator();
    // If one of these entries is chosen, no branch below matches it.
    widget->addWidgetEntries(menu);

    QAction* chosen = MyMenu::execForOwner(menu, globalPos, MyMenu::Answer::byAnswerer);
    if (!chosen)
        return;
    if (masterActions.contains(chosen)) {
        // The setup is switched before it is monitored, so that later changes to the new master's
        // format or unit also recalculate the table.
        setMasterChannel(masterActions.value(chosen));
        widget->slot_queueRecalculation();
        monitorChannelSetupChange(masterSetup);
    } else if (chosen == step) {
        // The dialog's result isn't needed: each box queues a recalculation as its value changes.
        DialogAnswerer::exec(stepDialog);
    } else if (chosen == diff) {
        diffMode = !diffMode;
        // Switching the mode changes the cells' texts but not the number of rows or columns, so a
        // data change is enough and a reset isn't needed.
        Q_EMIT dataChanged(index(0, 0), index(std::max(0, rowCount() - 1), std::max(0, columnCount() - 1)));
        Q_EMIT widget->signal_requestSetupSave();
    } else if (chosen == add) {
        SelectionDialog dialog(widget, tr("Select Item"));
        dialog.setContent(runList ? runList->listAvailableChannelSetups() : QList<ChannelSetup*>());
        if (DialogAnswerer::exec(&dialog) == QDialog::Accepted && dialog.getSelectedSetup()) {
            // Opened only once a channel has been accepted, so cancelling leaves the view
            // undisturbed.
            beginResetModel();
            addChannel(dialog.getSelectedSetup());
            endResetModel();
        }
    } else if (chosen == remove) {
        beginResetModel();
        // Removes the channel from each run, not just from the one clicked. With three channels,
        // column 4 gives (4 - 1) % 3 = 0, the first channel. The lower bound of 1 guards the
        // division.
        removeChannel((column - 1) % std::max<int>(1, int(channels.size())));
        endResetModel();
    } else if (chosen == hide) {
        view->setColumnHidden(column, true);
    } else if (chosen == configure) {
        // Column 0 configures the master setup, any other the channel shown there, whichever run
        // was clicked.
        ChannelSetup* setup = column == 0 ? masterSetup
                              : channels.isEmpty() ? nullptr
                                                   : channels.at((column - 1) % int(channels.size()));
        if (setup) {
            ChannelSetupDialog dialog(setup, nullptr, false, true);
            DialogAnswerer::exec(&dialog);
        }
    } else if (restore.contains(chosen)) {
        view->setColumnHidden(chosen->property("column").toInt(), false);
    } else if (chosen == copy) {
        copyToClipboard(view);
    } else if (chosen == exportCsv) {
        exportToCSV();
    }
}
