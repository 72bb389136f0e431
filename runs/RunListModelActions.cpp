// What the operator does with the runs table: files loaded into a project,
// runs deleted, the keys and menu of the table, and the power and torque
// preview of the run under the pointer.
#include "RunListModel.h"

#include "ChannelSetup.h"
#include "ChannelSetupModel.h"
#include "DialogAnswerer.h"
#include "MyMenu.h"
#include "MySQLTableView.h"
#include "OpenedRunsManager.h"
#include "PathSaver.h"
#include "ProjectListModel.h"
#include "RunData.h"
#include "RunDeleteDialog.h"
#include "RunFileLock.h"
#include "VectorChannel.h"
#include "VectorScatterPlot.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QDebug>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

const char* const RunListModel::previewPowerKey = "mainGraph_power";
const char* const RunListModel::previewTorqueKey = "mainGraph_torque";
// The order is fixed by the run's preview master channel, which indexes this array in
// slot_tooltipEvent: 0 engine speed, 1 road speed, 2 time. The quantity and the axis label are
// chosen there by the same numbers, so all three must change together.
const char* const RunListModel::previewMasterKeys[3] = {"mainGraph_engineSpeed", "mainGraph_roadSpeed",
                                                        "mainGraph_time"};

namespace {

// The function object lives in a local static, built at the first call, so it exists whenever a
// setter or a release first needs it. Until one is set it is empty and tests false, and
// releaseRunFile skips it.
std::function<void(const QString&)>& loadedRunRemover()
{
    static std::function<void(const QString&)> remover;
    return remover;
}

std::function<void()>& loadedRunsClearer()
{
    static std::function<void()> clearer;
    return clearer;
}

// The view's selectRow adds to the selection: the row loaded last is to be the only one.
void selectOnly(MySQLTableView* view, int row)
{
    view->tableView->clearSelection();
    view->selectRow(row);
}

} // namespace

void RunListModel::setLoadedRunRemover(std::function<void(const QString&)> remover)
{
    loadedRunRemover() = std::move(remover);
}

void RunListModel::setLoadedRunsClearer(std::function<void()> clearer)
{
    loadedRunsClearer() = std::move(clearer);
}

// The analysis list lets go of the run first and the cache closes it after, so the list is not
// left with a run that has been closed under it. releaseAllRuns keeps the same order.
void RunListModel::releaseRunFile(const QString& file)
{
    if (const auto& remover = loadedRunRemover())
        remover(file);
    theOpenedRunsManager.closeRun(file);
}

void RunListModel::releaseAllRuns()
{
    if (const auto& clearer = loadedRunsClearer())
        clearer();
    theOpenedRunsManager.closeAllRuns();
}

void RunListModel::createPreview(QWidget* parent)
{
    // Single shot, and started again by every tooltip event: the popup goes away 10 seconds after
    // the last event, not 10 seconds after it appeared.
    previewTimer = new QTimer(this);
    previewTimer->setInterval(10000);
    previewTimer->setSingleShot(true);
    connect(previewTimer, &QTimer::timeout, this, &RunListModel::slot_previewTimerTimeout);
    previewPopup = new QDialog(parent);
    previewPopup->resize(300, 200);
    previewPopup->setWindowFlags(Qt::ToolTip);
    auto* layout = new QVBoxLayout(previewPopup);
    layout->setContentsMargins(0, 0, 0, 0);
    previewPlot = new VectorScatterPlot(previewPopup);
    layout->addWidget(previewPlot);
}

RunData* RunListModel::getLastRunInActiveProject()
{
    // A missing project model counts as no active project: both give a negative id and no run.
    const int projectId = theProjectListModel ? theProjectListModel->activeProjectId : -1;
    if (projectId < 0)
        return nullptr;
    QSqlQuery query(database());
    query.prepare(QStringLiteral(
        "SELECT projectId,filename,creationTimestamp FROM runs2 WHERE projectId=? ORDER BY creationTimestamp DESC"));
    query.addBindValue(projectId);
    if (!query.exec()) {
        logSqlError(query);
        return nullptr;
    }
    if (!query.next())
        return nullptr;
    return theOpenedRunsManager.getRunData(query.value(QStringLiteral("filename")).toString());
}

int RunListModel::action_load(const QString& file, StepOutcome* outcome)
{
    if (!file.isEmpty())
        return action_load(QStringList{file}, outcome);
    return action_load(thePathSaver.getOpenFileNames(Path::openRun, tr("Open run log files")), outcome);
}

int RunListModel::action_load(const QStringList& files, StepOutcome* outcome)
{
    // Stays -1 when the list is empty or no file got a row; an empty list also leaves the outcome
    // ok.
    int row = -1;
    QStringList said;
    for (const QString& file : files) {
        const RowOutcome stored = storeRunRow(file);
        // The notice is taken whatever became of the row, so one refused file can add two
        // paragraphs: its notice and the reason for the refusal.
        if (!stored.notice.isEmpty())
            said.append(stored.notice);
        // A file without a row does not reset the result. With the first file stored at row 4, the
        // second refused and the third kept with row -1, 4 is returned and the outcome holds the
        // second file's reason.
        if (stored.kind == RowOutcome::Kind::refused)
            said.append(stored.why);
        else if (stored.row >= 0)
            row = stored.row;
    }
    // Text of any kind makes this a failure, even a mere notice for a file that was stored. The
    // returned row, not the outcome, tells whether something was added.
    if (outcome)
        *outcome = said.isEmpty() ? StepOutcome::ok() : StepOutcome::failure(said.join(QStringLiteral("\n\n")));
    return row;
}

QString RunListModel::deleteMessage(const QList<int>& rows) const
{
    return listedMessage(tr("Are you sure you want to remove from database runs:"), int(rows.size()), [&](int i) {
        const int row = rows.at(i);
        return Tools::stringFromUnixTimestamp(
                   static_cast<long>(dataRawByRowAndId(row, RunListFields::creationTimestamp).toULongLong()))
            + QStringLiteral(" \"") + dataRawByRowAndId(row, RunListFields::comment).toString() + QLatin1Char('"');
    });
}

StepOutcome RunListModel::action_delete(const QList<int>& rows)
{
    deleteDialog->setMessage(deleteMessage(rows));
    // Nothing is released or removed before this answer, so declining leaves runs, files and rows
    // as they were.
    if (DialogAnswerer::exec(deleteDialog) != QDialog::Accepted)
        return StepOutcome::cancelledBy(QString());
    const bool removeFiles = deleteDialog->checkBox && deleteDialog->checkBox->isChecked();
    QStringList kept;
    // The row numbers were taken before the loop, so removals must stay pending until
    // submitOrKeep: were row 2 to vanish at once, the run at row 5 would move to 4 and the next
    // pass would hit the wrong one.
    for (int row : rows) {
        const QString file = dataRawByRowAndId(row, RunListFields::filename).toString();
        // A run held open would keep its disk space and a stale cache entry.
        releaseRunFile(file);
        // The row goes only with its file: a file that stays (no rights, a
        // read-only medium, a writer still holding it) would otherwise be a
        // run no list shows.
        if (removeFiles && RunFileLock::remove(file) != RunFileLock::Removal::removed) {
            kept.append(QFileInfo(file).fileName());
            continue;
        }
        removeRows(row, 1);
    }
    // A removal the database refuses is kept to be done later, not lost at the select.
    submitOrKeep(tr("The removal of runs from the project database"));
    select();
    // The table shows one project at a time, so only that project's statistics can have changed.
    if (theProjectListModel)
        theProjectListModel->queueProjectStatsUpdate(currentProjectId);
    if (!kept.isEmpty()) {
        qWarning() << "Runs kept, their files could not be deleted:" << kept;
        return StepOutcome::failure(listedMessage(tr("These files could not be deleted and stay in the list:\n"), kept));
    }
    return StepOutcome::ok();
}

void RunListModel::loadAndTell(MySQLTableView* view)
{
    StepOutcome outcome;
    // The empty name makes action_load ask for the files.
    const int row = action_load(QString(), &outcome);
    if (view)
        selectOnly(view, row);
    outcome.tell();
}

void RunListModel::deleteAndTell(const QList<int>& rows, MySQLTableView* view)
{
    const StepOutcome outcome = action_delete(rows);
    // After a declined question the selection stays. Otherwise, even after a partial failure, the
    // table has been read again and the old row numbers may stand for other runs.
    if (outcome.kind != StepOutcome::Kind::cancelled && view)
        view->selectRow(-1);
    outcome.tell();
}

void RunListModel::loadedRunsChanged()
{
    // An empty table has no valid last index to name in the signal. Only the background role is
    // announced, since the runs' values have not changed.
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, RunListFieldCount - 1), {Qt::BackgroundRole});
}

void RunListModel::slot_keyEvent(const QList<int>& rows, int key)
{
    // Null when the slot is called directly or by another kind of sender; loadAndTell and
    // deleteAndTell then leave the selection alone.
    auto* view = qobject_cast<MySQLTableView*>(sender());
    switch (key) {
    case Qt::Key_Return:
        if (!rows.isEmpty())
            emit signal_loadRuns(rows);
        break;
    case Qt::Key_Delete:
        if (!rows.isEmpty())
            deleteAndTell(rows, view);
        break;
    case Qt::Key_L:
        loadAndTell(view);
        break;
    default:
        break;
    }
}

void RunListModel::slot_contextMenuEvent(const QList<int>& rows, int column, const QPoint& position)
{
    auto* view = qobject_cast<MySQLTableView*>(sender());
    MyMenu menu;
    QAction* loadAction =
        menu.addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("Load run from external file -  L"));
    QAction* deleteAction = nullptr;
    if (!rows.isEmpty())
        deleteAction = menu.addAction(QIcon::fromTheme(QStringLiteral("edit-delete")),
                                      tr("Delete run                  -  DEL"));
    const ColumnMenuEntries columnEntries = addColumnMenuEntries(menu, column);

    QAction* chosen = DialogAnswerer::execMenu(&menu, position);
    // This must come before the comparisons: with no rows selected deleteAction is null, and a
    // dismissed menu would match it and start a deletion.
    if (!chosen)
        return;
    if (chosen == loadAction)
        loadAndTell(view);
    else if (chosen == deleteAction)
        deleteAndTell(rows, view);
    else
        applyColumnMenuEntry(columnEntries, chosen, column);
}

void RunListModel::slot_tooltipEvent(int row, const QPoint& pos)
{
    // Restarted before the same-row check, so a preview already on screen stays while events for
    // its row keep coming.
    previewTimer->start();
    if (row == previewRow)
        return;
    previewPopup->hide();
    // Remembered before the run is opened: a row whose file does not open or has no preview data
    // is not tried again at each event, only after the pointer leaves, the timer runs out or
    // another row comes between.
    previewRow = row;
    if (row < 0)
        return;
    RunData* run = theOpenedRunsManager.getRunData(dataRawByRowAndId(row, RunListFields::filename).toString());
    if (!run)
        return;
    run->loadPreviewData();
    if (run->previewPower.isEmpty())
        return;

    // The value comes from the run and indexes previewMasterKeys, so it is held to the array's
    // bounds: 5 becomes 2 and the preview is drawn over time.
    const int master = std::clamp(static_cast<int>(run->previewMasterChannel), 0, 2);
    const Quantity masterQuantity =
        master == 0 ? Quantity::RotationalSpeed : master == 1 ? Quantity::Speed : Quantity::Time;
    const double rate = RunData::analysisSamplingFrequency();
    // The power curve sets the length; longer torque and master data are cut to it, so 200 power
    // points take the first 200 of 210 torque points.
    const int n = run->previewPower.size();
    // These three channels last only for this call. They carry the main graph's setup keys, and
    // the plot takes its labels with units and its translated data from them.
    auto power = std::make_unique<VectorChannel>(rate, QString::fromLatin1(previewPowerKey), tr("Power"),
                                                 Quantity::Power, n, nullptr);
    auto torque = std::make_unique<VectorChannel>(rate, QString::fromLatin1(previewTorqueKey), tr("Torque"),
                                                  Quantity::Torque, n, nullptr);
    auto x = std::make_unique<VectorChannel>(rate, QString::fromLatin1(previewMasterKeys[master]),
                                             master == 0 ? tr("Engine speed") : master == 1 ? tr("Road speed")
                                                                                              : tr("Time"),
                                             masterQuantity, n, nullptr);
    *power->getRawData() = run->previewPower;
    *torque->getRawData() = run->previewTorque.mid(0, n);
    *x->getRawData() = run->previewMaster.mid(0, n);

    previewPlot->setXLabel(x->getNameWithUnit());
    previewPlot->setData(PlotAxis_right, power->getNameWithUnit(), x->getTranslatedData(), power->getTranslatedData());
    previewPlot->setData(PlotAxis_left, torque->getNameWithUnit(), x->getTranslatedData(), torque->getTranslatedData());
    for (QCPAxis* axis : previewPlot->valueAxes) {
        if (axis)
            axis->setRangeLower(0.0);
    }
    // The popup is only 300 pixels wide, so few ticks are asked for.
    if (previewPlot->xAxis && previewPlot->xAxis->ticker())
        previewPlot->xAxis->ticker()->setTickCount(3);
    previewPlot->replot();
    ++previewBuildCount;
    // Set off from the pointer so as not to lie under it: a position of (100, 100) puts the corner
    // at (105, 120).
    previewPopup->move(pos + QPoint(5, 20));
    previewPopup->show();
}

void RunListModel::slot_mouseLeaveEvent()
{
    previewPopup->hide();
    // Forgetting the row lets the same run be shown when the pointer comes back; otherwise the
    // same-row check would return early with the popup hidden.
    previewRow = -1;
}

// Also forgets the row, so the next tooltip event on it builds the preview anew.
void RunListModel::slot_previewTimerTimeout()
{
    previewPopup->hide();
    previewRow = -1;
}
