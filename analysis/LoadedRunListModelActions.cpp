// What the operator does to loaded runs from the table: menus, Delete, double
// clicks and the per-run tools.
#include "LoadedRunListModel.h"

#include "AMdiMainGraph.h"
#include "AMdiUserGraph.h"
#include "AbstractAMdiWidget.h"
#include "CsvExportDialog.h"
#include "AnalysisHooks.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "DetachedProcessLauncher.h"
#include "DialogAnswerer.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "DynoSettingsLossModelEditor.h"
#include "FFTDialog.h"
#include "Fonts.h"
#include "Icons.h"
#include "MyMenu.h"
#include "MySettings.h"
#include "PathSaver.h"
#include "RollerSignalAnalyzer.h"
#include "RunAnalysisOptions.h"
#include "RunChannel.h"
#include "RunRangeDialog.h"
#include "SpeedRatioDialog.h"
#include "VectorChannel.h"
#include "lib/Tools.h"

#include <QContextMenuEvent>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScrollArea>
#include <QTableView>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Menu entries and what they lead to.
enum MenuEntry : int {
    // Zero is also what toInt() gives for an action that never got the property, so a cancelled
    // menu and an unmarked action both end in the default branch of the dispatch.
    Entry_none = 0,
    Entry_togglePrint,
    Entry_hideColumn,
    Entry_restoreColumn,
    Entry_columnColor,
    Entry_columnStyle,
    Entry_range,
    Entry_closeSelected,
    Entry_closeUnselected,
    Entry_closeInvisible,
    Entry_lossModel,
    Entry_lossModelToRunTab,
    Entry_csv,
    Entry_engineSpeed,
    Entry_cellColor,
    Entry_cellStyle,
    Entry_rowColor,
    Entry_rowStyle,
    Entry_speedSignal,
    Entry_fft,
    Entry_inertia,
    Entry_details,
    Entry_mail,
    Entry_editSettings,
    Entry_updateSettings,
    Entry_loadSettings,
    Entry_knock
};

// The entry number rides on the QAction as a dynamic property. addEntry writes it and
// dispatchContextMenu reads it back, so dispatch does not depend on translated texts.
const char* entryProperty = "menuEntry";

// The menu owns the action. The pointer is returned so that a caller can grey the entry or attach
// more data to it.
QAction* addEntry(QMenu* menu, const QString& text, MenuEntry entry, const QIcon& icon = QIcon())
{
    QAction* action = menu->addAction(icon, text);
    action->setProperty(entryProperty, int(entry));
    return action;
}

// Anything other than an explicit Yes counts as a refusal.
bool confirm(const QString& text)
{
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirm"), text, QMessageBox::Yes | QMessageBox::No);
    return DialogAnswerer::exec(&box) == QMessageBox::Yes;
}

} // namespace

// The selection holds cells, so a row with several selected cells is listed once. The rows come in
// the order the selection gives them, not sorted: cells (2,5), (2,6), (0,5) give 2, 0. The inertia
// calibration opens with the first of them, while action_removeRuns sorts its own copy.
QList<int> LoadedRunListModel::selectedRows() const
{
    QList<int> rows;
    if (!tableView || !tableView->selectionModel())
        return rows;
    for (const QModelIndex& index : tableView->selectionModel()->selectedIndexes()) {
        if (!rows.contains(index.row()))
            rows.append(index.row());
    }
    return rows;
}

// Returning true consumes the event, returning false lets the watched widget handle it. The
// calibration window is tested before the table check, because that check turns away every widget
// other than the table and its viewport.
bool LoadedRunListModel::eventFilter(QObject* watched, QEvent* event)
{
    // A closed calibration window is done: the next use opens a new one.
    if (inertiaCalibrationTool && watched == inertiaCalibrationTool && event->type() == QEvent::Close) {
        // A closed window can live on hidden, and the QPointer clears itself only on destruction,
        // so the pointer is cleared by hand. The close itself goes on, since false is returned.
        inertiaCalibrationTool->removeEventFilter(this);
        inertiaCalibrationTool = nullptr;
        return false;
    }
    if (!tableView || (watched != tableView && watched != tableView->viewport()))
        return false;
    if (event->type() == QEvent::KeyPress) {
        // Other keys must pass through, or the table would lose its keyboard navigation.
        if (static_cast<QKeyEvent*>(event)->key() != Qt::Key_Delete)
            return false;
        // Delete is consumed even when nothing is selected; the empty list then removes nothing.
        action_removeRuns(selectedRows());
        return true;
    }
    if (event->type() == QEvent::ContextMenu) {
        dispatchContextMenu(static_cast<QContextMenuEvent*>(event));
        return true;
    }
    return false;
}

// Collects the channel keys that the graphs show on the plot axis belonging to a column. An empty
// answer makes buildCellMenu leave out the FFT submenu; that is the case for columns outside the
// four axis columns and while no desktop manager is set.
QStringList LoadedRunListModel::fftChannelKeys(int column) const
{
    QStringList keys;
    if (column < LoadedRunListField::LeftInnerAxis || column > LoadedRunListField::RightOuterAxis || !desktopManager)
        return keys;
    // Indexed by the distance from LeftInnerAxis: the first column gives axis 0, and
    // RightOuterAxis, three columns on, gives axis 4. The entries must follow the column order,
    // one for each column the range check lets through, or the lookup picks a wrong axis or reads
    // past the array.
    static const int axisOfColumn[] = {0, 3, 1, 4};
    const int axis = axisOfColumn[column - LoadedRunListField::LeftInnerAxis];
    // An axis without a channel gives null and is skipped. A key used by several graphs is kept
    // once, at the place where it was first found.
    auto add = [&keys](const ChannelSetup* setup) {
        if (setup && !keys.contains(setup->key))
            keys.append(setup->key);
    };
    // Main graphs are asked only for the two outer axes, user graphs for all four. For an outer
    // axis the keys of the main graphs therefore come first.
    if (column == LoadedRunListField::LeftOuterAxis || column == LoadedRunListField::RightOuterAxis) {
        for (const AMdiMainGraph* graph : desktopManager->findChildren<AMdiMainGraph*>())
            add(graph->axisChannelSetup(PlotAxis(axis)));
    }
    for (const AMdiUserGraph* graph : desktopManager->findChildren<AMdiUserGraph*>())
        add(graph->axisChannelSetup(PlotAxis(axis)));
    return keys;
}

// Builds the menu without running it; the caller must delete it, since its parent would otherwise
// keep it alive. A click beside the last column arrives as column -1, which fails every range test
// below, so at most the restore submenu remains.
QMenu* LoadedRunListModel::buildHeaderMenu(int column)
{
    auto* menu = new MyMenu(parentWidget);
    // printColumns holds one flag per column, not a list of column numbers. The text names what
    // choosing the entry will do, hence "Hide" while the flag is set.
    if (column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::Comment)
        addEntry(menu, printColumns.at(column) ? tr("Hide in report run table") : tr("Show in report run table"),
                 Entry_togglePrint);
    // The columns up to RightOuterAxis get no hide entry.
    if (column > LoadedRunListField::RightOuterAxis)
        addEntry(menu, tr("Hide column"), Entry_hideColumn);
    // Created at the first hidden column, so that no empty submenu appears when every column is
    // shown.
    QMenu* restore = nullptr;
    // The loop ends before RunDataPointer, so that column is not offered for restoring.
    for (int c = 0; c < LoadedRunListField::RunDataPointer; ++c) {
        if (visibleColumns.at(c))
            continue;
        if (!restore)
            restore = new QMenu(tr("Restore column"), menu);
        QAction* action =
            addEntry(restore, headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), Entry_restoreColumn,
                     headerData(c, Qt::Horizontal, Qt::DecorationRole).value<QIcon>());
        // All restore entries share one entry number, so the column to bring back travels in a
        // property of its own.
        action->setProperty("column", c);
    }
    if (restore)
        menu->addMenu(restore);
    if (column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::PeakEngineTorque) {
        addEntry(menu, tr("Set color for column"), Entry_columnColor,
                 QIcon::fromTheme(QStringLiteral("applications-graphics")));
        addEntry(menu, tr("Set line style for column"), Entry_columnStyle);
    }
    return menu;
}

// Builds the menu for a cell; the caller deletes it. An entry that does not apply is left out,
// while one whose hook is not set is shown greyed. What depends on the particular run, such as a
// readable file, is added by dispatchContextMenu afterwards.
QMenu* LoadedRunListModel::buildCellMenu(int column, bool withFft)
{
    auto* menu = new MyMenu(parentWidget);
    const AnalysisHooks& hooks = AnalysisHooks::instance();
    addEntry(menu, tr("Select display range"), Entry_range, QIcon::fromTheme(QStringLiteral("zoom-fit-best")));
    const QIcon remove = QIcon::fromTheme(QStringLiteral("list-remove"));
    addEntry(menu, tr("Close selected runs  -  DEL"), Entry_closeSelected, remove);
    addEntry(menu, tr("Close unselected runs"), Entry_closeUnselected, remove);
    addEntry(menu, tr("Close invisible runs"), Entry_closeInvisible, remove);
    addEntry(menu, tr("Calculate Loss Model"), Entry_lossModel, theIcons.iconLossModel);
    addEntry(menu, tr("Load Loss Model to RUN tab"), Entry_lossModelToRunTab);
    addEntry(menu, tr("Export to CSV"), Entry_csv, QIcon::fromTheme(QStringLiteral("x-office-spreadsheet")));
    addEntry(menu, tr("Adjust engine speed"), Entry_engineSpeed, theIcons.iconGears);
    if (column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::PeakEngineTorque) {
        addEntry(menu, tr("Set color for cell"), Entry_cellColor,
                 QIcon::fromTheme(QStringLiteral("applications-graphics")));
        addEntry(menu, tr("Set line style for cell"), Entry_cellStyle);
    }
    addEntry(menu, tr("Set color for row"), Entry_rowColor, QIcon::fromTheme(QStringLiteral("applications-graphics")));
    addEntry(menu, tr("Set line style for row"), Entry_rowStyle);
    menu->addSeparator();
    addEntry(menu, tr("Analyze Speed Signal"), Entry_speedSignal);
    if (withFft) {
        const QStringList keys = fftChannelKeys(column);
        if (!keys.isEmpty()) {
            auto* fft = new QMenu(tr("FFT frequency spectrum"), menu);
            // A menu is a window of its own and does not take over its parent's font by default,
            // so the font is handed on explicitly.
            fft->setFont(menu->font());
            // The entry's text is the channel key itself. The dispatch passes it on to action_fft,
            // so it must be neither translated nor decorated.
            for (const QString& key : keys)
                addEntry(fft, key, Entry_fft);
            menu->addMenu(fft);
        }
    }
    // Left out when the settings contain the key "script"; otherwise shown, but greyed while no
    // hook can open the calibration window.
    if (!theSettings.contains(QStringLiteral("script")))
        addEntry(menu, tr("Inertia calibration"), Entry_inertia)->setEnabled(bool(hooks.openInertiaCalibration));
    addEntry(menu, tr("Show run details"), Entry_details);
    // The hook is tested before it is called. The entry appears only when mail is configured, and
    // stays greyed while there is no hook to send the file.
    if (hooks.mailConfigured && hooks.mailConfigured())
        addEntry(menu, tr("Send .h5 run file by e-mail"), Entry_mail)->setEnabled(bool(hooks.sendRunFile));
    if (RunAnalysisOptions::current().developerMode()) {
        menu->addSeparator();
        addEntry(menu, QStringLiteral("Edit dyno settings"), Entry_editSettings);
        addEntry(menu, QStringLiteral("Update run with current dyno settings"), Entry_updateSettings);
        addEntry(menu, QStringLiteral("Load dyno settings from run file"), Entry_loadSettings);
    }
    return menu;
}

// Chooses between the header and the cell menu, runs it and carries out the chosen entry. The
// chosen action belongs to the menu or its submenu, so everything needed from it is copied before
// the menu is deleted, and the work starts only after that.
void LoadedRunListModel::dispatchContextMenu(QContextMenuEvent* event)
{
    // The event can come from the table or from its viewport, and its local position is relative
    // to whichever it was. Going through global coordinates gives a viewport position in both
    // cases, which is what indexAt, columnAt and rowAt expect.
    const QPoint global = event->globalPos();
    const QPoint inViewport = tableView->viewport()->mapFromGlobal(global);
    const QModelIndex index = tableView->indexAt(inViewport);
    const int column = tableView->columnAt(inViewport.x());
    const int rowAtY = tableView->rowAt(inViewport.y());
    const QHeaderView* header = tableView->horizontalHeader();
    // Tested separately because a point over the header has a negative y in the viewport and can
    // still hit a row that is scrolled out. With rows 30 high and the table scrolled by 60, y =
    // -10 is content position 50, which is row 1.
    const bool inHeader = header->rect().contains(header->mapFromGlobal(global));
    // Taken before the menu runs, so the close and calibration entries work on the rows that were
    // selected when it was opened.
    const QList<int> rows = selectedRows();

    // The empty area below the last row has no valid index and gets the header menu too, for the
    // column under the mouse.
    if (!index.isValid() || inHeader) {
        QMenu* menu = buildHeaderMenu(column);
        QAction* chosen = DialogAnswerer::execMenu(menu, global);
        const int entry = chosen ? chosen->property(entryProperty).toInt() : Entry_none;
        // Meaningful only for Entry_restoreColumn. Other entries lack the property and give 0
        // here, which the switch does not use.
        const int restoreColumn = chosen ? chosen->property("column").toInt() : -1;
        delete menu;
        switch (entry) {
        case Entry_togglePrint: toggleColumnPrint(column); break;
        case Entry_hideColumn: changeColumnVisibility(column, false); break;
        case Entry_restoreColumn: changeColumnVisibility(restoreColumn, true); break;
        case Entry_columnColor: action_setColorForColumn(column); break;
        case Entry_columnStyle: action_setStyleForColumn(column); break;
        default: break;
        }
        return;
    }

    const int row = index.row();
    QMenu* menu = buildCellMenu(column, true);
    if (row < runList.size()) {
        RunData* run = runList.at(row);
        // The tools that read the records from the run file are offered while it opens.
        const bool readable = run->fileReadable();
        // actions() lists only the top level of the menu, which is where the speed signal entry
        // sits; entries inside submenus are not reached by this loop.
        for (QAction* action : menu->actions()) {
            if (action->property(entryProperty).toInt() == Entry_speedSignal)
                action->setEnabled(readable);
        }
        // Offered only for a run with audio records of at least one of the two kinds. It is added
        // after the menu was built and so stands last, and it is enabled only when the file can be
        // read and a player hook is set.
        if (run->frames.recordCount(FrameId_audio_1) > 0 || run->frames.recordCount(FrameId_audio_2) > 0)
            addEntry(menu, tr("Analyze knock recording"), Entry_knock)
                ->setEnabled(readable && bool(AnalysisHooks::instance().knockPlayer));
    }
    QAction* chosen = DialogAnswerer::execMenu(menu, global);
    const int entry = chosen ? chosen->property(entryProperty).toInt() : Entry_none;
    // Needed for the FFT entries, whose text is the channel key.
    const QString text = chosen ? chosen->text() : QString();
    delete menu;
    switch (entry) {
    case Entry_range: action_showRangeSelectionTool(row); break;
    case Entry_closeSelected: action_removeRuns(rows); break;
    case Entry_closeUnselected: action_removeUnselectedRuns(rows); break;
    case Entry_closeInvisible: action_removeInvisibleRuns(); break;
    case Entry_lossModel: action_calculateLossModel(row); break;
    case Entry_lossModelToRunTab: action_loadLossModelToRunTab(row); break;
    case Entry_csv: action_exportToCSV(row); break;
    case Entry_engineSpeed: action_adjustEngineSpeed(row); break;
    // The cell entries act on the whole selection, not just on the cell under the mouse, while the
    // row entries below take the row at the mouse position.
    case Entry_cellColor:
    case Entry_cellStyle: {
        const QModelIndexList cells =
            tableView->selectionModel() ? tableView->selectionModel()->selectedIndexes() : QModelIndexList();
        if (entry == Entry_cellColor)
            action_setColor(cells);
        else
            action_setStyle(cells);
        break;
    }
    case Entry_rowColor: action_setColorForRow(rowAtY, column); break;
    case Entry_rowStyle: action_setStyleForRow(rowAtY); break;
    case Entry_speedSignal: action_analyzeSpeedSignal(row); break;
    case Entry_fft: action_fft(row, text); break;
    case Entry_inertia: action_doubleRampInertiaCalibration(rows); break;
    case Entry_details: action_showRunDetails(row); break;
    case Entry_mail: action_sendRunToMail(row); break;
    case Entry_editSettings: action_editDynoSettings(row); break;
    case Entry_updateSettings: action_updateDynoSettings(row); break;
    case Entry_loadSettings: action_loadDynoSettingsFromRunFile(row); break;
    case Entry_knock: action_analyzeKnockRecording(row); break;
    default: break;
    }
}

// The dialog's signal carries only the two limits, so the row is kept in rangeToolRow for
// slot_rangeSelectionChanged. The dialog is application-modal, which keeps the operator from
// removing or reordering rows while that number is in use. A row outside the list gives a null run
// and nothing happens.
void LoadedRunListModel::action_showRangeSelectionTool(int row)
{
    RunData* run = runAt(row);
    if (!run)
        return;
    rangeToolRow = row;
    RunRangeDialog dialog(run, this, nullptr);
    dialog.setWindowModality(Qt::ApplicationModal);
    connect(&dialog, &RunRangeDialog::signal_newSelection, this, &LoadedRunListModel::slot_rangeSelectionChanged);
    DialogAnswerer::exec(&dialog);
}

void LoadedRunListModel::slot_rangeSelectionChanged(double start, double end)
{
    RunData* run = runAt(rangeToolRow);
    if (!run)
        return;
    run->setSelection(QPointF(start, end));
    // The statistics are refreshed after the new selection is set and before dataChanged goes out,
    // so that listeners find figures that match the selection.
    run->slot_updateRunInfoStats();
    const QModelIndex cell = index(rangeToolRow, LoadedRunListField::RunDataPointer);
    emit dataChanged(cell, cell);
}

// Takes the list by value because it sorts it; callers may pass rows in any order and with
// repeats.
void LoadedRunListModel::action_removeRuns(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    // unique() drops only neighbouring repeats, hence the sort before it. A repeat left in would
    // close a second run: with 2, 2 the former row 3 has moved up to row 2 by the second removal.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // From the highest row down, because each removal shifts the rows below it. Removing 1 before
    // 3 would turn the old row 3 into row 2, and the wrong run would go.
    for (auto it = rows.crbegin(); it != rows.crend(); ++it)
        removeRows(*it, 1);
}

// The rows are collected first and removed afterwards, so the row numbers stay valid during the
// search. With an empty selection every row counts as unselected and all runs are closed.
void LoadedRunListModel::action_removeUnselectedRuns(const QList<int>& selected)
{
    QList<int> rows;
    for (int row = 0; row < runList.size(); ++row) {
        if (!selected.contains(row))
            rows.append(row);
    }
    action_removeRuns(rows);
}

// Goes by the visibility flag of the row alone; a visible run whose curves are all switched off
// stays.
void LoadedRunListModel::action_removeInvisibleRuns()
{
    QList<int> rows;
    for (int row = 0; row < runList.size(); ++row) {
        if (!visibleFlags.at(row))
            rows.append(row);
    }
    action_removeRuns(rows);
}

void LoadedRunListModel::action_calculateLossModel(int row)
{
    RunData* run = runAt(row);
    if (!run)
        return;
    const int result = run->calculateAll(true);
    // Zero and calculationQueued both pass without a message. For any other result the run holds
    // the refusal, which is taken from it and told to the operator. The cell is announced as
    // changed in every case.
    if (result != 0 && result != RunData::calculationQueued)
        run->takeRefusal().tell();
    const QModelIndex cell = index(row, LoadedRunListField::RunDataPointer);
    emit dataChanged(cell, cell);
}

// Hands the run's loss model to the editor widget of the current setting rather than writing the
// setting here. Nothing happens if the setting or its editor does not exist.
void LoadedRunListModel::action_loadLossModelToRunTab(int row)
{
    RunData* run = runAt(row);
    DynoSetting* setting = theDynoSettings ? theDynoSettings->getSetting(DynoSettingId_lossModel, 0) : nullptr;
    if (!run || !setting)
        return;
    auto* editor = setting->getWidgetHelper<DynoSettingsLossModelEditor>(SettingWidgetType_lossModelEditor);
    if (!editor)
        return;
    // When the run holds no loss model, the invalid default becomes an empty list and the editor
    // receives an empty model.
    QList<double> model;
    for (const QVariant& v : run->getSettingValue(DynoSettingId_lossModel, 0, QVariant()).toList())
        model.append(v.toDouble());
    editor->setLossModel(model);
    if (AnalysisHooks::instance().lossModelIndicatorUpdate)
        AnalysisHooks::instance().lossModelIndicatorUpdate();
}

void LoadedRunListModel::action_exportToCSV(int row)
{
    RunData* run = runAt(row);
    if (!run) {
        qDebug() << "Invalid run data";
        return;
    }
    // There is no exec call here: the result is read as soon as the constructor returns, so the
    // operator's choice has to be complete by then. The option widgets are read further down,
    // which is why the dialog stays in scope for the whole method.
    const CsvExportDialog options(nullptr);
    if (options.result() != QDialog::Accepted)
        return;
    // Only the last suffix is dropped, so a run file "pull.2.h5" is proposed as "pull.2.csv".
    const QString proposed = QFileInfo(run->fileName).completeBaseName() + QStringLiteral(".csv");
    const QString file = thePathSaver.getSaveFileName(Path::saveCsv, tr("Export run to CSV"), proposed);
    if (file.isNull())
        return;
    // Stays empty unless the export is limited to the graphs' channels. In that case the time
    // channel comes first, followed by each key the widgets on the desktops show, once.
    QStringList keys;
    if (options.graphChannelsOnly->isChecked()) {
        if (const RunChannel* time = theChannels.getChannel(ChannelId_time, 0))
            keys.append(time->generateVectorChannelKey(-1, QString(), Quantity(-1)));
        if (desktopManager) {
            for (AbstractAMdiWidget* widget : desktopManager->findChildren<AbstractAMdiWidget*>()) {
                for (const QString& key : widget->listChannelKeys()) {
                    if (!keys.contains(key))
                        keys.append(key);
                }
            }
        }
    }
    // Told once the export has ended: why not, or where it went.
    const StepOutcome outcome = run->exportToCSV(
        file, options.samplingPeriodSI(), CsvExportSampleOption(options.samples->currentIndex()), keys,
        options.addInfoHeader->isChecked(), CsvExportPreset(options.preset->currentIndex()),
        options.removeIntermediateChannels->isChecked(), options.numberPrecision->value());
    outcome.tell();
    // The notice with the path is given only after success; a failed export ends with what
    // outcome.tell() said.
    if (outcome.done())
        Tools::showInfo(tr("Run exported to CSV file:") + QLatin1Char('\n') + QDir::toNativeSeparators(file));
}

void LoadedRunListModel::action_adjustEngineSpeed(int row)
{
    // The dialog is destroyed at the end of this statement, so its whole interaction takes place
    // inside the constructor.
    if (RunData* run = runAt(row))
        SpeedRatioDialog dialog(run, this, nullptr);
}

void LoadedRunListModel::action_analyzeSpeedSignal(int row)
{
    RunData* run = runAt(row);
    if (!run)
        return;
    RollerSignalAnalyzer analyzer(parentWidget, run);
    // Checked once the analyzer exists but before it is run. On a failure the operator gets the
    // file name and the place of the details, and the analyzer goes out of scope without being
    // executed.
    if (run->rawFrequencySamples.anyUnreadable()) {
        Tools::showError(tr("The pulses of the speed inputs could not be read from the run file: ") + run->fileName
                         + QStringLiteral("\n") + tr("Details in") + QStringLiteral(" .zembo/log/"));
        return;
    }
    DialogAnswerer::exec(&analyzer);
}

void LoadedRunListModel::action_fft(int row, const QString& channelKey)
{
    RunData* run = runAt(row);
    // Null when the row has no run or when this run has no channel for the key. The keys come from
    // the graphs, not from this run, so the second case has to be expected.
    const VectorChannel* channel = run ? run->getChannelByAnalyzeKey(channelKey) : nullptr;
    if (!channel)
        return;
    // The spectrum is taken over the run's selected range, passed as sample indexes together with
    // the analysis sampling rate.
    const std::pair<int, int> selection = run->getSelectionIndexes();
    FFTDialog dialog(run->getRunInfoValueStringWithUnit(RunListFields::name), channel, selection.first,
                     selection.second, double(RunData::analysisSamplingFrequency()), nullptr);
}

// Opens the calibration window with the first row's run, or adds to the window that is already
// open. With rows 4, 2, 7 a new window opens on 4 and then gets 2 and 7; an open window gets all
// three.
void LoadedRunListModel::action_doubleRampInertiaCalibration(const QList<int>& rows)
{
    const AnalysisHooks& hooks = AnalysisHooks::instance();
    if (rows.isEmpty() || !hooks.openInertiaCalibration)
        return;
    // Set to 1 once the opening hook has taken the first run, so that run is not added twice.
    int first = 0;
    if (!inertiaCalibrationTool) {
        RunData* run = runAt(rows.first());
        if (!run)
            return;
        inertiaCalibrationTool = hooks.openInertiaCalibration(run, parentWidget);
        // Lets eventFilter see the window close and forget it. Without this, a window that was
        // closed but not destroyed would go on collecting runs out of sight.
        if (inertiaCalibrationTool)
            inertiaCalibrationTool->installEventFilter(this);
        first = 1;
    }
    // Tested again because the opening hook can return null.
    if (!inertiaCalibrationTool || !hooks.addToInertiaCalibration)
        return;
    for (int i = first; i < rows.size(); ++i) {
        if (RunData* run = runAt(rows.at(i)))
            hooks.addToInertiaCalibration(inertiaCalibrationTool, run);
    }
}

void LoadedRunListModel::action_showRunDetails(int row)
{
    RunData* run = runAt(row);
    if (!run)
        return;
    QDialog dialog;
    dialog.setWindowTitle(tr("Run details ") + run->fileName);
    auto* layout = new QVBoxLayout(&dialog);
    auto* browser = new QTextBrowser(&dialog);
    // The HTML is generated once, before the dialog runs, so the text does not follow later
    // changes of the run.
    browser->setHtml(run->generateRunDetailsHTML());
    layout->addWidget(browser);
    dialog.resize(600, 700);
    DialogAnswerer::exec(&dialog);
}

void LoadedRunListModel::action_analyzeKnockRecording(int row)
{
    RunData* run = runAt(row);
    if (run && AnalysisHooks::instance().knockPlayer)
        AnalysisHooks::instance().knockPlayer(run, parentWidget);
}

// Shows the settings stored in the run. The dialog has no OK or Cancel and its result is ignored,
// so any change has to be made by the editor widgets that the run puts into the form.
void LoadedRunListModel::action_editDynoSettings(int row)
{
    RunData* run = runAt(row);
    if (!run)
        return;
    QDialog dialog;
    auto* layout = new QVBoxLayout(&dialog);
    layout->setSpacing(1);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(&dialog);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* form = new QFormLayout(inner);
    run->generateDynoSettingsEditor(form);
    // Set only after the form is filled: QScrollArea expects the layout to be in place when it
    // takes over the widget.
    scroll->setWidget(inner);
    layout->addWidget(scroll);
    dialog.resize(1000, 700);
    DialogAnswerer::exec(&dialog);
}

// Copies the current settings of the program into the run, the opposite direction of
// action_loadDynoSettingsFromRunFile. The operator must confirm, because the run's own values are
// overwritten.
void LoadedRunListModel::action_updateDynoSettings(int row)
{
    RunData* run = runAt(row);
    if (!run || !theDynoSettings)
        return;
    if (!confirm(QStringLiteral("Are you sure you want to update selected run with current settings? This action "
                                "can corrupt dyno run results and is non reversible.")))
        return;
    // The position in the outer list is the setting's id and the position in the inner list its
    // channel. Either list can have gaps, hence the null checks.
    for (int id = 0; id < theDynoSettings->settings.size(); ++id) {
        const QList<DynoSetting*>* channels = theDynoSettings->settings.at(id);
        if (!channels)
            continue;
        for (int channel = 0; channel < channels->size(); ++channel) {
            if (const DynoSetting* setting = channels->at(channel))
                run->updateSettingValue(DynoSettingId(id), setting->value(), channel);
        }
    }
    // Queued once after the loops, so that the recalculation works with the complete set of
    // settings and not with a mixture of old and new ones.
    run->queueRecalculation();
}

// Copies the run's stored settings into the current ones and leaves the run as it is. The loops
// walk the current settings, so a value in the run without a counterpart there is ignored.
void LoadedRunListModel::action_loadDynoSettingsFromRunFile(int row)
{
    RunData* run = runAt(row);
    if (!run || !theDynoSettings)
        return;
    if (!confirm(QStringLiteral("Are you sure you want to update dyno settings with settings from this run file?")))
        return;
    for (int id = 0; id < theDynoSettings->settings.size(); ++id) {
        const QList<DynoSetting*>* channels = theDynoSettings->settings.at(id);
        if (!channels)
            continue;
        for (int channel = 0; channel < channels->size(); ++channel) {
            DynoSetting* setting = channels->at(channel);
            // A setting the file does not hold (an older file, another board)
            // keeps its value: an empty one would reach the controller as 0.
            const QVariant stored = run->getSettingValue(id, channel, QVariant());
            if (setting && stored.isValid())
                setting->setValue(stored);
        }
    }
}

// Cancelling either dialog, or leaving the recipient empty, ends the action before anything is
// sent. An empty comment is accepted.
void LoadedRunListModel::action_sendRunToMail(int row)
{
    RunData* run = runAt(row);
    const AnalysisHooks& hooks = AnalysisHooks::instance();
    if (!run || !hooks.sendRunFile)
        return;
    QInputDialog recipientDialog(parentWidget);
    recipientDialog.setWindowTitle(QStringLiteral("Email"));
    recipientDialog.setLabelText(tr("E-mail recipient"));
    recipientDialog.setTextValue(QString());
    if (DialogAnswerer::exec(&recipientDialog) != QDialog::Accepted)
        return;
    const QString recipient = recipientDialog.textValue();
    if (recipient.isEmpty())
        return;
    QInputDialog commentDialog(parentWidget);
    commentDialog.setWindowTitle(QStringLiteral("Comment"));
    commentDialog.setLabelText(tr("Enter file comment"));
    commentDialog.setOption(QInputDialog::UsePlainTextEditForTextInput);
    if (DialogAnswerer::exec(&commentDialog) != QDialog::Accepted)
        return;
    // The hook receives the file's name and not the run, so the run is flushed to its file first.
    run->flushFile();
    hooks.sendRunFile(recipient, run->fileName, commentDialog.textValue());
}

void LoadedRunListModel::slot_indexDoubleClicked(const QModelIndex& index)
{
    if (!index.isValid() || index.row() >= runList.size())
        return;
    const int row = index.row();
    const int column = index.column();
    switch (column) {
    case LoadedRunListField::Visible: {
        // The new state is the opposite of the stored flag. It is also written to every cell of
        // the row, so hiding a run and showing it again switches on curves that had been off one
        // by one.
        const bool visible = !data(index, Qt::UserRole).toBool();
        for (int c = 0; c < LoadedRunListFieldCount; ++c)
            cellFlags[row][c] = visible;
        // Comes after the cell flags, so that whoever reacts to the change already reads the new
        // ones.
        setData(index, visible, Qt::EditRole);
        emit signal_runVisibilityChanged(row, visible);
        // The curve cells changed without going through setData, so their backgrounds are
        // announced here.
        emit dataChanged(this->index(row, LoadedRunListField::LeftInnerAxis),
                         this->index(row, LoadedRunListField::PeakEngineTorque), {Qt::BackgroundRole});
        break;
    }
    case LoadedRunListField::Bold:
    case LoadedRunListField::Flagged: setData(index, !data(index, Qt::UserRole).toBool(), Qt::EditRole); break;
    case LoadedRunListField::EngineSpeedRatio:
        // A ratio cell with a usable ratio does not react to the double-click.
        if (engineSpeedRatioMissing(row))
            action_adjustEngineSpeed(row);
        break;
    case LoadedRunListField::Video: {
        const RunData* run = runList.at(row);
        // The path is one argument, blanks and all.
        if (run->hasVideo())
            DetachedProcessLauncher::instance()->start(
                QStringLiteral("vlc"), {QStringLiteral("--verbose"), QStringLiteral("0"), run->videoFilepath()});
        break;
    }
    default:
        // Only the curve cells of a visible run can be switched one by one. In a hidden row the
        // double-click does nothing, so its cells stay off together until the row is shown again.
        if (column >= LoadedRunListField::LeftInnerAxis && column <= LoadedRunListField::PeakEngineTorque &&
            visibleFlags.at(row)) {
            cellFlags[row][column] = !cellFlags.at(row).at(column);
            emit dataChanged(index, index, {Qt::BackgroundRole});
        }
        break;
    }
}
