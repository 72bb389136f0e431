// What the operator does with the project table: new, duplicate, delete,
// projects rebuilt from run files, hidden and restored columns, and its keys.
#include "ProjectListModel.h"

#include "DialogAnswerer.h"
#include "MyMenu.h"
#include "MySQLTableView.h"
#include "OpenedRunsManager.h"
#include "PathSaver.h"
#include "ProjectDeleteDialog.h"
#include "RunData.h"
#include "RunDataHooks.h"
#include "RunFileLock.h"
#include "RunListModel.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Creates, duplicates and deletes projects and rebuilds them from run files, driven by key presses
// and the context menu. New rows come from action_new, which duplication and the run file pass
// then fill with values, so both depend on its -1 for a refused insert. Creating or deleting drops
// the active project, since the table is read again and row numbers may shift. The run file pass
// also works on theRunListModel, points it at each new project in turn, and queues the statistics
// once the runs are stored.
void setTaskProgress(float fraction)
{
    if (const auto& progress = RunDataHooks::instance().taskProgress)
        progress(fraction);
}

// Reports progress within one project's files, beside the overall task progress. Without a hook
// the call does nothing.
void setSubProgress(float fraction)
{
    if (const auto& progress = RunDataHooks::instance().progress)
        progress(fraction);
}

} // namespace

// Keeps back identity, timestamps and run statistics, because they describe the source project's
// own history and the copy starts without runs.
bool ProjectListModel::isExcludedFromDuplicate(int fieldId)
{
    using namespace ProjectListFields;
    switch (fieldId) {
    case id:
    case creationTimestamp:
    case lastRunTimestamp:
    case lastAccessTimestamp:
    case runCount:
    case runDistance:
        return true;
    default:
        // The range test relies on the measured and peak fields standing next to each other in the
        // enumeration. A field inserted between the two ends is excluded as well.
        return fieldId >= measuredEnginePower && fieldId <= peakEngineSpeed;
    }
}

// Inserts by direct SQL instead of through the model, then reads the table again to find the row
// by its new id.
int ProjectListModel::action_new()
{
    // Dropped before the insert, so no project is active afterwards even when the insert fails.
    // Both signals go out before the new row exists.
    activeProjectId = activeProjectRow = -1;
    emit signal_activeProjectChanged();
    emit signal_newProjectCreated();

    const qint64 now = QDateTime::currentSecsSinceEpoch();
    QStringList keys{getDatabaseKey(ProjectListFields::id), getDatabaseKey(ProjectListFields::creationTimestamp),
                     getDatabaseKey(ProjectListFields::lastAccessTimestamp)};
    // The null id leaves the database to assign one, which lastInsertId picks up below. The order
    // must match the three keys above, as keys and values are paired by position.
    QList<QVariant> values{QVariant(), now, now};
    for (int field = 0; field < fieldDescriptors.size(); ++field) {
        const TableModelFieldDescriptor* d = descriptor(field);
        // Editor fields start at their declared defaults. Fields outside the editor are not named
        // in the statement.
        if (d && (d->flags & FieldInEditor)) {
            keys.append(d->databaseKey);
            values.append(d->defaultValue);
        }
    }
    QSqlQuery insert(database());
    // The database keys double as placeholder names: keys a and b give "(a, b) values (:a, :b)".
    insert.prepare(QStringLiteral("insert into projects2 (") + keys.join(QStringLiteral(", ")) + QStringLiteral(") values (:")
                   + keys.join(QStringLiteral(", :")) + QStringLiteral(") "));
    for (int i = 0; i < keys.size(); ++i)
        insert.bindValue(QLatin1Char(':') + keys.at(i), values.at(i));
    if (!insert.exec()) {
        qDebug() << "insert query failed" << insert.lastError();
        // The last row would name an existing project, which callers would overwrite.
        return -1;
    }
    const int newId = insert.lastInsertId().toInt();
    // The insert went past the model, so its rows must be read again before the id can be looked
    // up.
    select();
    int row = rowFromProjectId(newId);
    // Falls back to the last row when the new id is not among the loaded rows.
    if (row < 0)
        row = rowCount() - 1;
    // The row is selected before the listeners run, so that the estimates are made for the new
    // project.
    if (selectRowInView)
        selectRowInView(row);
    if (runAllListeners)
        runAllListeners();
    return row;
}

int ProjectListModel::action_duplicate(const QList<int>& rows)
{
    if (rows.isEmpty())
        return -1;
    // Only the first selected row is duplicated, whatever the size of the selection.
    const int source = rows.first();
    // The new row re-reads the table; the source's values are taken first.
    QList<QVariant> values;
    for (int field = 0; field < ProjectListFieldCount; ++field)
        values.append(dataRawByRowAndId(source, field));
    const int target = action_new();
    if (target < 0)
        return -1;
    // The position in values is the field id, because the list was filled in the same order.
    for (int field = 0; field < ProjectListFieldCount; ++field) {
        if (!isExcludedFromDuplicate(field))
            setDataRawByRowAndId(target, field, values.at(field));
    }
    return target;
}

QString ProjectListModel::deleteMessage(const QList<int>& rows) const
{
    // The callback gets a position in the list, not a table row, so it is mapped through rows
    // first. Each entry reads as the creation time followed by the vehicle id in quotes.
    return RunListModel::listedMessage(tr("Are you sure you want to delete projects:"), int(rows.size()), [&](int i) {
        const int row = rows.at(i);
        return Tools::stringFromUnixTimestamp(
                   static_cast<long>(dataRawByRowAndId(row, ProjectListFields::creationTimestamp).toLongLong()))
            + QStringLiteral(" \"") + dataRawByRowAndId(row, ProjectListFields::vehicleId).toString()
            + QLatin1Char('"');
    });
}

// Works through each project in the order files, runs, project row. A true result means nothing
// was changed, which the callers use to keep the selection.
bool ProjectListModel::action_delete(const QList<int>& rows)
{
    deleteDialog->setMessage(deleteMessage(rows));
    if (DialogAnswerer::exec(deleteDialog) != QDialog::Accepted)
        return true;
    // Without a check box the run files stay on disk.
    const bool removeFiles = deleteDialog->checkBox && deleteDialog->checkBox->isChecked();
    for (int row : rows) {
        const int projectId = dataRawByRowAndId(row, ProjectListFields::id).toInt();
        // The file names are known only through the run rows, so they are read before those rows
        // are deleted.
        QSqlQuery files(database());
        files.prepare(QStringLiteral("SELECT filename FROM runs2 WHERE projectId=?"));
        files.addBindValue(projectId);
        if (!files.exec()) {
            logSqlError(files);
        } else {
            while (files.next()) {
                const QString file = files.value(0).toString();
                // A run held open would keep its disk space and a stale cache entry.
                RunListModel::releaseRunFile(file);
                // Never one a writer still holds (its STOP stores it).
                if (removeFiles)
                    RunFileLock::remove(file);
            }
        }
        QSqlQuery runs(database());
        runs.prepare(QStringLiteral("DELETE FROM runs2 WHERE projectId=?"));
        runs.addBindValue(projectId);
        if (!runs.exec())
            logSqlError(runs);
        removeRows(row, 1);
    }
    submit();
    select();
    // Cleared even when the active project was not among the deleted ones, because its row number
    // may no longer be right after the reload.
    activeProjectId = activeProjectRow = -1;
    emit signal_activeProjectChanged();
    return false;
}

void ProjectListModel::createProjectsFromRunFiles()
{
    const QStringList files = thePathSaver.getOpenFileNames(Path::openRun, tr("Open run log files"));
    if (!files.isEmpty())
        createProjectsFromRunFiles(files).tell();
}

// Works in two passes: the first groups the files by the project id stored in them, the second
// makes one project per group and attaches its runs.
StepOutcome ProjectListModel::createProjectsFromRunFiles(const QStringList& files)
{
    // A pass over many files goes on past one it cannot take, and says once,
    // at its end, which ones those were.
    QStringList failures;
    setTaskProgress(0.0f);
    QMap<int, QStringList> groups;
    for (int j = 0; j < files.size(); ++j) {
        RunData* run = theOpenedRunsManager.getRunData(files.at(j));
        if (!run) {
            qDebug() << "Projects from run files: cannot read" << files.at(j);
            failures.append(tr("Error reading run info from file") + QStringLiteral(": ")
                            + QDir::toNativeSeparators(files.at(j)));
        } else {
            run->loadProjectInfo();
            // Files with no stored id read as 0 and share one group. With ids 7, 3 and 7 for files
            // A, B and C, the groups are 3 with B and 7 with A and C, handled in ascending id
            // order.
            groups[run->getProjectInfoValue(ProjectListFields::id, QVariant()).toInt()].append(files.at(j));
        }
        setTaskProgress(static_cast<float>(j + 1) / static_cast<float>(files.size()));
    }
    // The bar is filled and then set back, as the second pass counts groups instead of files.
    setTaskProgress(1.0f);
    setTaskProgress(0.0f);

    int k = 0;
    for (auto group = groups.constBegin(); group != groups.constEnd(); ++group) {
        const int row = action_new();
        if (row < 0) {
            // The database takes no project now: none of the rest is taken either.
            QStringList left;
            // Starts at the current group, so its files are listed together with those of the
            // groups not yet reached.
            for (auto rest = group; rest != groups.constEnd(); ++rest) {
                for (const QString& file : rest.value())
                    left.append(QDir::toNativeSeparators(file));
            }
            failures.append(tr("No project was created for these run files: the database refused a new project.")
                            + QLatin1Char('\n') + left.join(QLatin1Char('\n')));
            break;
        }
        const int newId = dataRawByRowAndId(row, ProjectListFields::id).toInt();
        // The project data comes from the group's first file alone; the others only add their
        // runs. If it cannot be read now, the project keeps the defaults from action_new.
        if (RunData* first = theOpenedRunsManager.getRunData(group.value().first())) {
            first->loadProjectInfo();
            // Starts at 1, so field 0 keeps the new row's value. Unlike a duplicate, this also
            // copies stored timestamps and statistics; the queued update below recalculates the
            // statistics.
            for (int field = 1; field < ProjectListFieldCount; ++field) {
                const QVariant stored = first->getProjectInfoValue(field, QVariant());
                // A missing or null value must not overwrite a default set by action_new.
                if (stored.isValid() && !stored.isNull())
                    setDataRawByRowAndId(row, field, stored);
            }
        }
        // The run table attaches the files to the project it shows: make that
        // the new one here rather than trust the page's selection to have done it.
        if (theRunListModel) {
            theRunListModel->setProjectId(newId);
            for (int index = 0; index < group.value().size(); ++index) {
                // One file can add both a notice and a refusal, and a refused file does not stop
                // the rest of the group.
                const RunListModel::RowOutcome stored = theRunListModel->storeRunRow(group.value().at(index));
                if (!stored.notice.isEmpty())
                    failures.append(stored.notice);
                if (stored.kind == RunListModel::RowOutcome::Kind::refused)
                    failures.append(stored.why);
                setSubProgress(static_cast<float>(index + 1) / static_cast<float>(group.value().size()));
            }
        }
        // Queued after the runs are stored, so that the recalculation counts them.
        queueProjectStatsUpdate(newId);
        ++k;
        setTaskProgress(static_cast<float>(k) / static_cast<float>(groups.size()));
    }
    setTaskProgress(1.0f);
    if (showRunsPage)
        showRunsPage();
    return failures.isEmpty() ? StepOutcome::ok() : StepOutcome::failure(failures.join(QStringLiteral("\n\n")));
}

// Return activates the first selected row, Delete removes the selection, and N works without any
// selection.
void ProjectListModel::slot_keyEvent(const QList<int>& rows, int key)
{
    // Null when the slot was not called through a signal from such a view, hence the checks before
    // use.
    auto* view = qobject_cast<MySQLTableView*>(sender());
    switch (key) {
    case Qt::Key_Return:
        if (!rows.isEmpty())
            slot_setActiveProjectByRow(rows.first());
        break;
    case Qt::Key_Delete:
        // The view's selection is changed only after a real deletion; a cancelled one leaves it
        // alone.
        if (!rows.isEmpty() && !action_delete(rows) && view)
            view->selectRow(-1);
        break;
    case Qt::Key_N:
        action_new();
        break;
    default:
        break;
    }
}

void ProjectListModel::slot_contextMenuEvent(const QList<int>& rows, int column, const QPoint& position)
{
    auto* view = qobject_cast<MySQLTableView*>(sender());
    MyMenu menu;
    QAction* newAction = menu.addAction(QIcon::fromTheme(QStringLiteral("list-add")), tr("New project    -  N"));
    QAction* deleteAction = nullptr;
    QAction* duplicateAction = nullptr;
    // Without a selection both pointers stay null and the menu lacks these entries.
    if (!rows.isEmpty()) {
        deleteAction = menu.addAction(QIcon::fromTheme(QStringLiteral("edit-delete")), tr("Delete project -  DEL"));
        duplicateAction = menu.addAction(tr("Duplicate project"));
    }
    QAction* fromFilesAction = menu.addAction(tr("Create projects from run files"));
    const ColumnMenuEntries columnEntries = addColumnMenuEntries(menu, column);

    QAction* chosen = DialogAnswerer::execMenu(&menu, position);
    // This check must come before the comparisons: a dismissed menu gives null, which would equal
    // the null deleteAction of an empty selection.
    if (!chosen)
        return;
    if (chosen == deleteAction) {
        if (!action_delete(rows) && view)
            view->selectRow(-1);
    } else if (chosen == duplicateAction) {
        action_duplicate(rows);
    } else if (chosen == newAction) {
        action_new();
    } else if (chosen == fromFilesAction) {
        createProjectsFromRunFiles();
    } else {
        // Whatever is left belongs to the column entries added above.
        applyColumnMenuEntry(columnEntries, chosen, column);
    }
}
