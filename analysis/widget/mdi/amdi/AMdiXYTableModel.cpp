/*
 * Sorts the samples of the selected runs into cells made of two channels' bins, averages a third
 * channel in each cell, and gives the result out as a view, an HTML table, a CSV file or clipboard
 * text. Changes of runs, selection, channel setups and filters compute nothing themselves: they
 * ask the widget to queue a recalculation, and recalculate() then rebuilds cells, label colours
 * and messages in one model reset. The report and the CSV read through headerData() and data()
 * like a view, so they give the state of the last recalculation.
 */
#include "AMdiXYTableModel.h"

#include "AMdiTableOutput.h"
#include "AMdiXYTable.h"
#include "ChannelSetup.h"
#include "ChannelSetupDialog.h"
#include "ChannelSetupModel.h"
#include "DialogAnswerer.h"
#include "LoadedRunListModel.h"
#include "MyMenu.h"
#include "PathSaver.h"
#include "RunData.h"
#include "SelectionDialog.h"
#include "Tools.h"
#include "VectorChannel.h"
#include "lib/Unit.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDomDocument>
#include <QDomElement>
#include <QFile>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QTableView>
#include <QTextStream>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Where a sample lies on the table's bins; `dropped` marks one the forward
// pass filtered out, which the backward pass then leaves out of the means.
struct SamplePlace {
    // Bits that combine: an off-centre sample inside a cell ends the forward pass with 1 + 4 = 5,
    // a centred one still in its transient with 1 + 2 + 4 = 7, and only 3 can reach the means.
    enum : uint8_t { finite = 1, centred = 2, dropped = 4 };
    // Bin numbers, -1 beside the bins; set only together with the finite flag, so that flag is to
    // be tested before they are read.
    int x;
    int y;
    uint8_t flags;
};

} // namespace

AMdiXYTableModel::AMdiXYTableModel(AMdiXYTable* owner)
    : MdiXYTableModel(owner)
    , widget(owner)
{
}

AMdiXYTableModel::~AMdiXYTableModel() = default;

// Expects one call, as a second would connect the signals twice over. Either argument may be null;
// its signals are then left out.
void AMdiXYTableModel::init(LoadedRunListModel* runs, QItemSelectionModel* selection)
{
    runList = runs;
    runSelection = selection;
    if (runList)
        connect(runList, &QAbstractItemModel::dataChanged, this, &AMdiXYTableModel::slot_dataChanged);
    if (runSelection)
        connect(runSelection, &QItemSelectionModel::selectionChanged, this, &AMdiXYTableModel::slot_selectionChanged);
    widget->slot_queueRecalculation();
}

// The old setup is disconnected before the new one is connected, so a replaced channel no longer
// triggers recalculations, and setting the same setup again leaves a single connection. Null
// clears the axis. Setups are only pointed to and must outlive their place here.
void AMdiXYTableModel::setChannelSetup(XYMapAxis axis, ChannelSetup* setup)
{
    if (setups[axis])
        disconnect(setups[axis], &ChannelSetup::signal_setupChanged, widget, &AMdiXYTable::slot_queueRecalculation);
    setups[axis] = setup;
    if (setup)
        connect(setup, &ChannelSetup::signal_setupChanged, widget, &AMdiXYTable::slot_queueRecalculation);
    widget->slot_queueRecalculation();
}

// Unset axes are skipped, so a position in the list does not tell the axis, and a channel used on
// two axes is listed twice.
QStringList AMdiXYTableModel::listChannelKeys() const
{
    QStringList keys;
    for (const ChannelSetup* setup : setups) {
        if (setup)
            keys.append(setup->key);
    }
    return keys;
}

// ---- contents

Qt::ItemFlags AMdiXYTableModel::flags(const QModelIndex&) const
{
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// ---- recalculation

void AMdiXYTableModel::recalculate()
{
    // Sizes and means change from here on, so views must not read the model until endResetModel();
    // a return in between would leave the reset open.
    beginResetModel();
    for (double& mean : means)
        mean = kNaN;
    for (QLabel* label : labels)
        Tools::setTextColorWithPalette(label, Qt::red);
    showChannelNames();
    QLabel* const xLabel = labels[XYMapAxis_columns];
    QLabel* const yLabel = labels[XYMapAxis_rows];
    QLabel* const cLabel = labels[XYMapAxis_value];

    const QList<int> rows = AbstractAMdiWidget::selectedRunRows(runList, runSelection);
    QString message;
    if (rows.isEmpty())
        message += tr("Select a run in the table above\n");
    message += missingChannelMessages();

    // Both bin channels are needed to form cells. If only the value channel is unset the grid is
    // still shaped, but the averaging below is skipped.
    if (!setups[XYMapAxis_rows] || !setups[XYMapAxis_columns]) {
        columnCountData = 0;
        rowCountData = 0;
        means.clear();
    } else {
        // Settles the row and column counts read below and must leave `means` with a place for
        // every cell, as the results are written there by index.
        message += shapeCells();
        // Local lists, since the finders are handed their addresses and are used throughout the
        // loops.
        const QList<double> xBins = setups[XYMapAxis_columns]->bins;
        const QList<double> yBins = setups[XYMapAxis_rows]->bins;
        BinFinder xFinder;
        BinFinder yFinder;
        xFinder.init(&xBins);
        yFinder.init(&yBins);
        const int nx = columnCountData;
        const int ny = rowCountData;
        if (nx > 0 && ny > 0 && setups[XYMapAxis_value]) {
            std::vector<qint64> counts(size_t(nx) * size_t(ny), 0);
            std::vector<double> sums(size_t(nx) * size_t(ny), 0.0);
            double minimum = kInf;
            double maximum = -kInf;
            // A percentage becomes a fraction (80 gives 0.8), and the transient is divided by 1000
            // to match the time vector: 500 gives 0.5.
            const float centre = float(centerFilter->value()) / 100.0f;
            const double transient = transientFilter->value() / 1000.0;
            // A sample's bins, placed once by the forward pass and read again
            // by the backward one: the lookups are most of the work.
            std::vector<SamplePlace> places;
            for (int row : rows) {
                RunData* run = runList->runAt(row);
                if (!run)
                    continue;
                VectorChannel* xc = run->getChannelByAnalyzeKey(setups[XYMapAxis_columns]->key);
                VectorChannel* yc = run->getChannelByAnalyzeKey(setups[XYMapAxis_rows]->key);
                VectorChannel* vc = run->getChannelByAnalyzeKey(setups[XYMapAxis_value]->key);
                // Each label turns black by its own channel, before the check that all three
                // exist, so one left red shows which channel the selected runs lack.
                if (xc)
                    Tools::setTextColorWithPalette(xLabel, Qt::black);
                if (yc)
                    Tools::setTextColorWithPalette(yLabel, Qt::black);
                if (vc)
                    Tools::setTextColorWithPalette(cLabel, Qt::black);
                if (!xc || !yc || !vc)
                    continue;
                const QList<double>& xs = *xc->getTranslatedData();
                const QList<double>& ys = *yc->getTranslatedData();
                const QList<double>& vs = *vc->getTranslatedData();
                // The X channel's time vector serves all three channels: index i is taken as the
                // same instant in each.
                const VectorChannel* timeVector = xc->getTimeVector();
                if (!timeVector)
                    continue;
                const QList<double>& t = timeVector->rawSamples();
                auto [first, last] = run->getSelectionIndexes();
                first = std::max(first, 0);
                // Vectors may end before the run's time vector: read only what all hold.
                last = int(std::min<qsizetype>(last, std::min({xs.size(), ys.size(), vs.size(), t.size()}) - 1));
                if (last < first)
                    continue;
                // The index of the last place, not a count: samples 100 to 349 give n = 249 and
                // 250 places.
                const int n = last - first;
                places.resize(size_t(n) + 1);
                // The forward pass drops samples too soon after a cell was entered, the backward
                // pass those too soon before it is left, and sums the rest. With a transient of
                // 0.5 and a centred stay from 10.0 to 12.0, the first drops times below 10.5 and
                // the second those above 11.5, so 10.5 to 11.5 counts. A stay of 0.8 adds nothing,
                // as the two dropped stretches overlap.
                for (int pass = 0; pass < 2; ++pass) {
                    const bool forward = pass == 0;
                    int cx = -1;
                    int cy = -1;
                    // Time at which the present stay began, in scan direction. Infinity does not
                    // reach the subtraction below: cx and cy start at -1, so the first sample in a
                    // cell sets it.
                    double entry = kInf;
                    for (int k = 0; k <= n; ++k) {
                        const int j = forward ? k : n - k;
                        const int i = first + j;
                        SamplePlace& place = places[size_t(j)];
                        if (forward) {
                            place.flags = 0;
                            const double xv = xs.at(i);
                            const double yv = ys.at(i);
                            // A gap leaves cell and entry time as they are, so it does not restart
                            // the wait when the point is still in the same cell afterwards.
                            if (!std::isfinite(xv) || !std::isfinite(yv))
                                continue;
                            place.flags = SamplePlace::finite;
                            place.x = binOf(xFinder, xBins, xv);
                            place.y = binOf(yFinder, yBins, yv);
                            if (place.x != -1 && place.y != -1
                                && centred(xFinder.getBinRelativePosition(xv), yFinder.getBinRelativePosition(yv),
                                           centre))
                                place.flags |= SamplePlace::centred;
                        } else if (!(place.flags & SamplePlace::finite)) {
                            continue;
                        }
                        const int x = place.x;
                        const int y = place.y;
                        // Off the rows. The stored -1 differs from every row on the table, so
                        // coming back starts a new wait; the columns are treated alike below.
                        if (y == -1) {
                            if (x != cx || cy != -1)
                                entry = t.at(i);
                            cx = x;
                            cy = -1;
                            continue;
                        }
                        if (x != cx || y != cy)
                            entry = t.at(i);
                        if (x == -1) {
                            cx = x;
                            cy = y;
                            continue;
                        }
                        // The wait is counted from the last off-centre sample, so touching a
                        // cell's outer zone starts it again without leaving the cell.
                        if (!(place.flags & SamplePlace::centred)) {
                            if (forward)
                                place.flags |= SamplePlace::dropped;
                            entry = t.at(i);
                            cx = x;
                            cy = y;
                            continue;
                        }
                        // fabs() because time falls in the backward pass. The comparison is
                        // strict, so a transient of 0 drops nothing, not even the sample that
                        // enters the cell.
                        if (transient > std::fabs(t.at(i) - entry)) {
                            if (forward)
                                place.flags |= SamplePlace::dropped;
                            cx = x;
                            cy = y;
                            continue;
                        }
                        cx = x;
                        cy = y;
                        // Summing waits for the backward pass, when both directions have been
                        // judged. A sample without a finite value still counted for the stay
                        // above, but not for the mean.
                        if (!forward && !(place.flags & SamplePlace::dropped) && std::isfinite(vs.at(i))) {
                            // Row by row: with nx = 4, bins x = 1 and y = 2 give cell 9.
                            const size_t cell = size_t(x) + size_t(y) * size_t(nx);
                            sums[cell] += vs.at(i);
                            ++counts[cell];
                        }
                    }
                }
            }
            for (size_t cell = 0; cell < counts.size(); ++cell) {
                if (counts[cell] < 1)
                    continue;
                const double mean = sums[cell] / double(counts[cell]);
                means[qsizetype(cell)] = mean;
                minimum = std::min(minimum, mean);
                maximum = std::max(maximum, mean);
            }
            setColorRange(minimum, maximum);
        }
    }
    message = message.trimmed();
    infoLabel->setText(message);
    infoLabel->setVisible(!message.isEmpty());
    endResetModel();
    if (rowCount() > 0)
        Q_EMIT headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

// Only changes touching column 26 matter: columns 0 to 30 or 26 alone pass the test, 0 to 25 and
// 27 to 30 do not. Changes that name the background role are left out, as the means do not depend
// on colours.
void AMdiXYTableModel::slot_dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                                        const QList<int>& roles)
{
    if (!topLeft.isValid() || !bottomRight.isValid() || roles.contains(Qt::BackgroundRole))
        return;
    if (bottomRight.column() > 25 && topLeft.column() < 27)
        widget->slot_queueRecalculation();
}

void AMdiXYTableModel::slot_selectionChanged()
{
    if (AbstractAMdiWidget::takeSelectedRunFiles(runList, runSelection, &selectedRunFiles))
        widget->slot_queueRecalculation();
}

// ---- outputs

QString AMdiXYTableModel::generateReportTable() const
{
    const int n = columnCount() + 1;
    QString html = QStringLiteral("<center><table cellpadding=\"3\" style='font-size: 8pt'>");
    html += QStringLiteral("<tr style='background-color: #F0F0F0'><td colspan='%1'><center>%2</center></td></tr>")
                .arg(n)
                .arg(AMdiTableOutput::escapeHtml(labels[XYMapAxis_value]->text()));
    // Both names go into one arg() call. With a call for each, a %3 within the row name would be
    // replaced by the column name.
    html += QStringLiteral("<tr style='background-color: #F0F0F0'><td colspan='%1'>%2 \\ %3</td></tr>")
                .arg(n)
                .arg(AMdiTableOutput::escapeHtml(labels[XYMapAxis_rows]->text()),
                     AMdiTableOutput::escapeHtml(labels[XYMapAxis_columns]->text()));
    html += QStringLiteral("<tr style='background-color: #F0F0F0'><td></td>");
    for (int c = 0; c < columnCount(); ++c)
        html += QStringLiteral("<td><center><b>%1</b></center></td>")
                    .arg(AMdiTableOutput::escapeHtml(headerData(c, Qt::Horizontal).toString()));
    html += QStringLiteral("</tr>");
    for (int r = 0; r < rowCount(); ++r) {
        html += QStringLiteral("<tr>");
        html += QStringLiteral("<td style='background-color: #F0F0F0'><center><b>%1</b></center></td>")
                    .arg(AMdiTableOutput::escapeHtml(headerData(r, Qt::Vertical).toString()));
        for (int c = 0; c < columnCount(); ++c) {
            const QModelIndex cell = index(r, c);
            auto [back, fore] = AMdiTableOutput::cellColors(this, cell);
            if (back == QLatin1String("#ffffff"))
                back = QStringLiteral("#F9F9F9");
            html += QStringLiteral("<td style='background-color: %1; color: %2'><center>%3</center></td>")
                        .arg(back, fore, AMdiTableOutput::escapeHtml(data(cell).toString()));
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table></center>");
    return html;
}

StepOutcome AMdiXYTableModel::writeCSV(const QString& fileName) const
{
    const QStringList preamble{QStringLiteral("X: ") + labels[XYMapAxis_columns]->text(),
                               QStringLiteral("Y: ") + labels[XYMapAxis_rows]->text(),
                               QStringLiteral("C: ") + labels[XYMapAxis_value]->text()};
    // An empty quoted field over the row headers keeps header and rows at the same number of
    // fields: 3 columns make 4 in each.
    QStringList header{QStringLiteral("\"\"")};
    for (int c = 0; c < columnCount(); ++c)
        header.append(AMdiTableOutput::csvHeaderField(this, c, Qt::Horizontal));
    return AMdiTableOutput::writeCsv(fileName, widget, preamble, header, rowCount(), [&](int row) {
        QStringList fields{AMdiTableOutput::csvField(headerData(row, Qt::Vertical).toString())};
        for (int c = 0; c < columnCount(); ++c)
            fields.append(AMdiTableOutput::csvField(data(index(row, c)).toString()));
        return fields;
    });
}

void AMdiXYTableModel::exportToCSV()
{
    // The proposed name comes from the first run in the list, selected or not; an empty list gives
    // report.csv.
    RunData* first = runList && runList->rowCount() > 0 ? runList->runAt(0) : nullptr;
    const QString proposed = (first ? first->getExportFileString() : QStringLiteral("report")) + QStringLiteral(".csv");
    const QString fileName = thePathSaver.getSaveFileName(Path::saveCsv, tr("Export table to CSV"), proposed);
    if (fileName.isEmpty())
        return;
    // Told once the progress dialog has gone, with the reason.
    writeCSV(fileName).tell();
}

void AMdiXYTableModel::copyToClipboard(QTableView* view) const
{
    AMdiTableOutput::copySelection(this, view);
}

// ---- setup

void AMdiXYTableModel::parseDomElement(const QDomElement* setup)
{
    readSetup(setup);
    widget->slot_queueRecalculation();
}

void AMdiXYTableModel::writeToDomElement(QDomElement* setup) const
{
    writeSetup(setup);
}

void AMdiXYTableModel::bindAxisKey(XYMapAxis axis, const QString& key)
{
    // A child without a key clears its axis.
    setChannelSetup(axis, key.isEmpty() ? nullptr
                                        : theVectorChannelSetupModel.getSetup(key, QString(),
                                                                              static_cast<Quantity>(-1), nullptr));
}

void AMdiXYTableModel::rebuild()
{
    widget->slot_queueRecalculation();
}

void AMdiXYTableModel::requestSave()
{
    Q_EMIT widget->signal_requestSetupSave();
}

void AMdiXYTableModel::configureChannel(XYMapAxis axis)
{
    // Its changes reach the table through the setup's change signal.
    ChannelSetupDialog dialog(setups[axis], widget, false, true);
    DialogAnswerer::exec(&dialog);
}

void AMdiXYTableModel::chooseChannel(XYMapAxis axis)
{
    SelectionDialog dialog(widget, tr("Select Item"));
    dialog.setContent(runList ? runList->listAvailableChannelSetups() : QList<ChannelSetup*>());
    if (DialogAnswerer::exec(&dialog) == QDialog::Accepted && dialog.getSelectedSetup()) {
        setChannelSetup(axis, dialog.getSelectedSetup());
        widget->slot_queueRecalculation();
    }
}

// ---- events and menu

bool AMdiXYTableModel::eventFilter(QObject* watched, QEvent* event)
{
    // Serves both the view and the widget, as AMdiXYTable installs it on the two. The base filter
    // is asked only about events the widget has not taken.
    return widget->handleTableEvent(event, [this] { copyToClipboard(widget->view); },
                                    [this](const QPoint& globalPos) { showContextMenu(globalPos); })
           || QAbstractTableModel::eventFilter(watched, event);
}

void AMdiXYTableModel::configure(const QPoint& globalPos)
{
    runConfigDialog(globalPos);
    widget->slot_queueRecalculation();
}

void AMdiXYTableModel::showContextMenu(const QPoint& globalPos)
{
    auto* menu = new MyMenu(widget);
    const AxisEntries entries = addAxisEntries(menu, widget->view, globalPos);
    // Stays null unless the click belongs to the value axis; `chosen` is not null by the time the
    // two are compared, so they cannot match then.
    QAction* copy = nullptr;
    if (entries.axis >= 0) {
        menu->addSeparator();
        if (entries.axis == XYMapAxis_value)
            copy = menu->addAction(QIcon::fromTheme(QStringLiteral("edit-copy")), tr("Copy"));
    }
    QAction* exportCsv = menu->addAction(QIcon::fromTheme(QStringLiteral("x-office-spreadsheet")), tr("Export to CSV"));
    QAction* configureWidget =
        menu->addAction(QIcon::fromTheme(QStringLiteral("preferences-system")), tr("Configure widget"));
    menu->addSeparator();
    widget->addWidgetEntries(menu);

    QAction* chosen = MyMenu::execForOwner(menu, globalPos, MyMenu::Answer::byAnswerer);
    if (!chosen || runAxisEntry(chosen, entries))
        return;
    if (chosen == copy) {
        copyToClipboard(widget->view);
    } else if (chosen == exportCsv) {
        exportToCSV();
    } else if (chosen == configureWidget) {
        configure(globalPos);
    }
}
