// Keeping the runs folder and "runs2" in step and the run files small: the
// clean-up queries, removal of orphans on either side, repacking through
// h5repack, recalculation of every stored run and the counts of the dyno
// usage profile (its page shows them).
#include "RunListModel.h"

#include "InterruptedRun.h"

#include "PlatformMode.h"

#include "ChannelId.h"
#include "DialogAnswerer.h"
#include "Hdf5Lock.h"
#include "MessageBoxCollector.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RunAnalysisOptions.h"
#include "RunData.h"
#include "RunDataHooks.h"
#include "RunFileLock.h"
#include "SystemCommandRunner.h"
#include "UsageHistogram.h"
#include "VectorChannel.h"

#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>

#include <hdf5.h>

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

namespace {

const QString kBoardRunsFolder = QStringLiteral("/home/pi/.zembo/runs/");
// Up to 21 entries, then a line with the total.
constexpr int kListedNames = 21;

void setTaskProgress(float fraction)
{
    if (const auto& progress = RunDataHooks::instance().taskProgress)
        progress(fraction);
}

bool askYes(const QString& title, const QString& text)
{
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Yes | QMessageBox::No);
    return DialogAnswerer::exec(&box) == QMessageBox::Yes;
}

// Each long pass over the stored runs leaves the loss-model fit out; the
// option the operator set stays as it is, on screen and in the settings.
class LossModelSuspension
{
public:
    LossModelSuspension() : previous(RunAnalysisOptions::isLossModelOnRunLoadSuspended())
    {
        RunAnalysisOptions::setLossModelOnRunLoadSuspended(true);
    }
    ~LossModelSuspension() { RunAnalysisOptions::setLossModelOnRunLoadSuspended(previous); }
    LossModelSuspension(const LossModelSuspension&) = delete;
    LossModelSuspension& operator=(const LossModelSuspension&) = delete;

private:
    bool previous;
};

// A run file a writer holds (this program's run, or another program's on the
// same home) is in no list of files to delete: its row comes at its STOP.
bool beingWritten(const QString& path)
{
    if (!RunFileLock::heldElsewhere(path))
        return false;
    qDebug().noquote() << "Run file being written, left out:" << path;
    return true;
}

} // namespace

QStringList RunListModel::listRunsFolder()
{
    QDir dir = theSettings.runsDir;
    dir.setNameFilters({QStringLiteral("*.h5")});
    if (dir.sorting() != (QDir::Name | QDir::IgnoreCase))
        return dir.entryList();
    // What entryList gives, the suffix tested by hand and the names sorted as
    // it sorts them (lower case, code unit by code unit): its wildcard
    // matching and sorting through file information took most of a clean-up
    // query's time over a folder of 2,000 runs.
    const QDir::Filters filters = dir.filter() == QDir::NoFilter ? QDir::AllEntries : dir.filter();
    std::vector<std::pair<QString, QString>> found; // lower case, name
    QDirIterator it(dir.path(), filters);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.endsWith(QLatin1String(".h5"), Qt::CaseInsensitive))
            found.emplace_back(name.toLower(), name);
    }
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList names;
    names.reserve(qsizetype(found.size()));
    for (auto& entry : found)
        names.append(std::move(entry.second));
    return names;
}

QStringList RunListModel::runFilePathForms(const QString& name)
{
    return {theSettings.runsDir.filePath(name), kBoardRunsFolder + name};
}

QString RunListModel::listedMessage(const QString& head, const QStringList& names)
{
    return listedMessage(head, int(names.size()), [&names](int i) { return names.at(i); });
}

QString RunListModel::listedMessage(const QString& head, int count, const std::function<QString(int)>& line)
{
    QString message = head;
    for (int i = 0; i < count; ++i) {
        if (i == kListedNames) {
            message += QStringLiteral("\n ") + tr("and more... Total:") + QLatin1Char(' ') + QString::number(count);
            break;
        }
        message += QLatin1Char('\n') + line(i);
    }
    return message;
}

QStringList RunListModel::cleanup_commonQuery(const QString& condition, double value)
{
    QStringList found;
    // One statement for the whole table, then the folder's names against the
    // result: a query per file scanned the table once per file.
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.prepare(QStringLiteral("SELECT filename FROM runs2 WHERE ") + condition)) {
        logSqlError(query);
        return found;
    }
    query.addBindValue(value);
    if (!query.exec()) {
        logSqlError(query);
        return found;
    }
    QSet<QString> matching;
    while (query.next()) {
        const QVariant filename = query.value(0);
        // The column is compared as text, byte for byte, as "filename=?" does.
        if (!filename.isNull())
            matching.insert(filename.toString());
    }
    for (const QString& name : listRunsFolder()) {
        const QStringList forms = runFilePathForms(name);
        if ((matching.contains(forms.at(0)) || matching.contains(forms.at(1))) && !beingWritten(forms.at(0)))
            found.append(name);
    }
    return found;
}

QStringList RunListModel::cleanup_lengthMin(double seconds)
{
    return cleanup_commonQuery(QStringLiteral("(runLength < ?)"), seconds);
}

QStringList RunListModel::cleanup_lengthMax(double seconds)
{
    return cleanup_commonQuery(QStringLiteral("runLength > ?"), seconds);
}

QStringList RunListModel::cleanup_roadSpeed(double metresPerSecond)
{
    return cleanup_commonQuery(QStringLiteral("peakRoadSpeed < ?"), metresPerSecond);
}

QStringList RunListModel::cleanup_engineSpeed(double radiansPerSecond)
{
    return cleanup_commonQuery(QStringLiteral("peakEngineSpeed < ?"), radiansPerSecond);
}

QStringList RunListModel::cleanup_emptySelection()
{
    return cleanup_commonQuery(QStringLiteral("selectionStart IS NULL AND selectionEnd IS NULL AND id>=?"), 0);
}

namespace {

// What SQLite's "filename LIKE '%' || name" answers for a name without "%":
// the stored path ends in the name, "_" standing for any one character and
// ASCII letters compared without case (SQLite's default LIKE).
bool endsLike(const QList<uint>& path, const QList<uint>& name)
{
    if (path.size() < name.size())
        return false;
    const qsizetype offset = path.size() - name.size();
    auto fold = [](uint c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
    // From the end: run file names share their beginnings, not their ends.
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        const uint n = name.at(i);
        if (n != '_' && fold(n) != fold(path.at(offset + i)))
            return false;
    }
    return true;
}

} // namespace

QStringList RunListModel::cleanup_notInDatabase()
{
    // A run the next start takes back into the table is no orphan: deleted
    // now, a run whose row a crash or a held database kept out would be lost.
    QStringList orphans;
    for (const QString& name : runFilesWithoutRow()) {
        const QString path = theSettings.runsDir.filePath(name);
        if (rowWaiting(path))
            continue;
        // One that a program is writing (this one or another on the same
        // home) has no row until its writer stores it: no orphan.
        if (beingWritten(path))
            continue;
        const InterruptedRun found = InterruptedRun::examine(path);
        if (found.comesBack()) {
            const int project = found.projectId >= 0 ? found.projectId
                                                     : (theProjectListModel ? theProjectListModel->activeProjectId : -1);
            if (project >= 0 && theProjectListModel && theProjectListModel->rowFromProjectId(project) >= 0) {
                qDebug().noquote() << "Not offered for deletion, the next start takes it back:" << path;
                continue;
            }
        }
        orphans.append(name);
    }
    return orphans;
}

QStringList RunListModel::runFilesWithoutRow()
{
    QStringList found;
    // The stored paths read once; a LIKE query per file scanned the table once per file.
    QList<QList<uint>> stored;
    {
        QSqlQuery all(database());
        all.setForwardOnly(true);
        if (!all.exec(QStringLiteral("SELECT filename FROM runs2"))) {
            logSqlError(all);
            return found;
        }
        while (all.next()) {
            const QVariant filename = all.value(0);
            if (!filename.isNull())
                stored.append(filename.toString().toUcs4());
        }
    }
    QSqlQuery query(database());
    for (const QString& name : listRunsFolder()) {
        if (name.contains(QLatin1Char('%'))) {
            // A "%" in the name is a wildcard of its own: SQLite answers for it.
            if (!query.prepare(QStringLiteral("SELECT filename FROM runs2 WHERE filename LIKE ?"))) {
                logSqlError(query);
                continue;
            }
            query.addBindValue(QStringLiteral("%") + name);
            if (!query.exec()) {
                logSqlError(query);
                continue;
            }
            if (!query.next())
                found.append(name);
            query.finish();
            continue;
        }
        const QList<uint> pattern = name.toUcs4();
        const bool recorded = std::any_of(stored.cbegin(), stored.cend(),
                                          [&pattern](const QList<uint>& path) { return endsLike(path, pattern); });
        if (!recorded)
            found.append(name);
    }
    return found;
}

StepOutcome RunListModel::clenup_removeFiles(const QList<QString>& names)
{
    if (!askYes(tr("Delete?"), listedMessage(tr("Do you want to delete following files?\n"), names)))
        return StepOutcome::cancelledBy(QString());
    QStringList kept;
    QStringList written;
    for (const QString& name : names) {
        // The run's row goes only with its file: a file that stays (no
        // rights, a read-only medium, a run recorded into it) keeps its run
        // in the list.
        const RunFileLock::Removal removal = RunFileLock::remove(theSettings.runsDir.filePath(name));
        if (removal != RunFileLock::Removal::removed) {
            (removal == RunFileLock::Removal::beingWritten ? written : kept).append(name);
            continue;
        }
        QSqlQuery query(database());
        query.prepare(QStringLiteral("DELETE FROM runs2 WHERE (filename=? OR filename=?)"));
        const QStringList forms = runFilePathForms(name);
        query.addBindValue(forms.at(0));
        query.addBindValue(forms.at(1));
        if (!query.exec())
            logSqlError(query);
    }
    select();
    if (theProjectListModel)
        theProjectListModel->queueAllProjectsStatsUpdate();
    if (!kept.isEmpty() || !written.isEmpty()) {
        qWarning() << "Disk clean-up could not delete" << kept << written;
        return notDeleted(tr("These files could not be deleted and stay in the list:\n"), kept, written);
    }
    return StepOutcome::ok();
}

StepOutcome RunListModel::notDeleted(const QString& head, const QStringList& kept, const QStringList& written)
{
    QStringList parts;
    if (!kept.isEmpty())
        parts.append(listedMessage(head, kept));
    if (!written.isEmpty())
        parts.append(listedMessage(tr("These run files are being recorded and were not deleted:\n"), written));
    return StepOutcome::failure(parts.join(QStringLiteral("\n\n")));
}

StepOutcome RunListModel::removeFilesWithoutEntries()
{
    qDebug() << "Remove files without database entries";
    const QStringList names = cleanup_notInDatabase();
    if (names.isEmpty())
        return StepOutcome::ok(tr("There are no files without project entries."));
    if (!askYes(tr("Delete?"),
                listedMessage(tr("Do you want to delete following files without project entries?\n"), names)))
        return StepOutcome::cancelledBy(QString());
    // Deleted only under their lock: a run may have started into one of
    // them while the question was open (its writer stores its row at STOP).
    QStringList kept;
    QStringList written;
    for (const QString& name : names) {
        const RunFileLock::Removal removal = RunFileLock::remove(theSettings.runsDir.filePath(name));
        if (removal != RunFileLock::Removal::removed)
            (removal == RunFileLock::Removal::beingWritten ? written : kept).append(name);
    }
    if (!kept.isEmpty() || !written.isEmpty()) {
        qWarning() << "Files without entries not deleted" << kept << written;
        return notDeleted(tr("These files could not be deleted:\n"), kept, written);
    }
    return StepOutcome::ok();
}

namespace {

QString entriesUnreadable(const QSqlQuery& query)
{
    return RunListModel::tr("The run entries could not be read from the project database (%1). Nothing was removed.")
        .arg(query.lastError().text());
}

} // namespace

StepOutcome RunListModel::removeEntriesWithoutFiles()
{
    qDebug() << "Remove entries with missing files";
    QStringList missing;
    QList<int> projects;
    QSqlQuery query(database());
    // A table that cannot be read is not a table without missing files.
    if (!query.exec(QStringLiteral("SELECT projectId,filename FROM runs2"))) {
        logSqlError(query);
        return StepOutcome::failure(entriesUnreadable(query));
    }
    while (query.next()) {
        const QString file = query.value(1).toString();
        if (QFileInfo::exists(file))
            continue;
        qDebug() << "Missing: " << file;
        missing.append(file);
        const int projectId = query.value(0).toInt();
        if (!projects.contains(projectId))
            projects.append(projectId);
    }
    // Stopped part way: the entries not read may be those with missing files.
    if (query.lastError().isValid()) {
        logSqlError(query);
        return StepOutcome::failure(entriesUnreadable(query));
    }
    if (missing.isEmpty())
        return StepOutcome::ok(tr("There are no run entries with missing files."));
    if (!askYes(tr("Delete?"), listedMessage(tr("Do you want to delete run entries with missing files?\n"), missing)))
        return StepOutcome::cancelledBy(QString());
    QStringList kept;
    for (const QString& file : missing) {
        QSqlQuery remove(database());
        remove.prepare(QStringLiteral("DELETE FROM runs2 WHERE filename=?"));
        remove.addBindValue(file);
        if (!remove.exec()) {
            logSqlError(remove);
            kept.append(file);
        }
    }
    select();
    if (theProjectListModel) {
        for (int projectId : projects)
            theProjectListModel->queueProjectStatsUpdate(projectId);
    }
    if (!kept.isEmpty())
        return StepOutcome::failure(listedMessage(tr("These run entries could not be removed:\n"), kept));
    return StepOutcome::ok();
}

namespace {

// What repackFile answers for a file another program is writing: not
// repacked, and no exit status of the tool.
constexpr int kRepackFileBeingWritten = -2;

StepOutcome repackToolNotInstalled()
{
    return StepOutcome::failure(QStringLiteral("There was a problem installing required packages. Install "
                                               "hdf5-tools package manually and try again."));
}

} // namespace

QString RunListModel::h5repackPath()
{
    // Another program is run only where tests ask for it, never on a board.
    const QString overridden = PlatformMode::testSwitch("ZEMBO_H5REPACK");
    return overridden.isEmpty() ? QStringLiteral("/usr/bin/h5repack") : overridden;
}

int RunListModel::repackFile(const QString& program, const QString& path)
{
    // A file another program is writing is not replaced under it (its run
    // would go on into the file the rename unlinks); held until the copy has
    // taken its place, so that no writer starts meanwhile.
    RunFileLock writing;
    if (writing.take(path) == RunFileLock::Result::heldElsewhere) {
        qDebug().noquote() << "Run file being written by another program, not repacked:" << path;
        return kRepackFileBeingWritten;
    }
    const QString copy = path + QLatin1Char('~');
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Paths go as arguments: no shell ever sees a file name.
    process.start(program, {QStringLiteral("-i"), path, QStringLiteral("-o"), copy, QStringLiteral("-l"),
                            QStringLiteral("CONTI")});
    int status = -1;
    if (process.waitForStarted(-1) && process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit)
        status = process.exitCode();
    if (status == 0) {
        htri_t isHdf5 = 0;
        {
            Hdf5Lock lock;
            isHdf5 = H5Fis_hdf5(QFile::encodeName(copy).constData());
        }
        if (isHdf5 <= 0)
            status = -1;
    }
    if (status != 0) {
        // The run file itself is never touched when the copy is not sound.
        QFile::remove(copy);
        return status == 0 ? -1 : status;
    }
    // Same folder, so the rename replaces the run file in one step.
    if (std::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) != 0) {
        qDebug() << "error moving file" << path;
        QFile::remove(copy);
        return -1;
    }
    return 0;
}

QString RunListModel::repackToolMissingNotice()
{
    if (QFileInfo::exists(h5repackPath()))
        return QString();
    return QStringLiteral("h5repack tool not installed. Check your internet connection and press OK to install.");
}

StepOutcome RunListModel::installRepackTool()
{
    const QString program = h5repackPath();
    if (QFileInfo::exists(program))
        return StepOutcome::ok();
    const SystemCommandResult result = SystemCommandRunner::instance()->run(
        QStringLiteral("apt"), {QStringLiteral("install"), QStringLiteral("-y"), QStringLiteral("hdf5-tools")}, true);
    if (!result.started || result.exitCode != 0)
        qDebug() << "Error executing apt install command";
    return QFileInfo::exists(program) ? StepOutcome::ok() : repackToolNotInstalled();
}

QString RunListModel::repackQuestionTitle()
{
    return tr("Repack runs data");
}

QString RunListModel::repackQuestion()
{
    return tr("The repack process may take a long time, depending on database size.\nContinue?");
}

StepOutcome RunListModel::repackRunDataFiles()
{
    const QString program = h5repackPath();
    // Its button has had it installed, after telling the operator: still
    // missing, it is told as an installation that failed, and nothing is
    // installed from here.
    if (!QFileInfo::exists(program))
        return repackToolNotInstalled();
    releaseAllRuns();

    QStringList files;
    QSqlQuery query(database());
    if (!query.exec(QStringLiteral("SELECT filename FROM runs2"))) {
        logSqlError(query);
    } else {
        while (query.next()) {
            const QString file = query.value(0).toString();
            if (QFileInfo::exists(file) && !files.contains(file))
                files.append(file);
        }
    }
    for (const QString& name : listRunsFolder()) {
        const QString path = theSettings.runsDir.absoluteFilePath(name);
        if (!files.contains(path))
            files.append(path);
    }

    setTaskProgress(0.0f);
    int repacked = 0;
    QStringList failed;
    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files.at(i);
        qDebug() << "repacking " << i + 1 << file;
        const int status = repackFile(program, file);
        if (status == 0) {
            ++repacked;
        } else {
            qDebug() << "error " << status << " repacking " << file;
            failed.append(file);
        }
        setTaskProgress(static_cast<float>(i + 1) / static_cast<float>(files.size()));
    }
    setTaskProgress(1.0f);
    QString report = QStringLiteral("Repacked %1 files\n").arg(repacked);
    if (failed.isEmpty())
        return StepOutcome::ok(report);
    report += QStringLiteral("Error repacking %1 files\nList of failed files:\n\n").arg(failed.size());
    for (const QString& file : failed)
        report += file + QLatin1Char('\n');
    return StepOutcome::failure(report);
}

StepOutcome RunListModel::recalculateAllRuns(UsageHistogram* histogram, QStringList& passedOver)
{
    passedOver.clear();
    releaseAllRuns();
    // A table that cannot be read is not one without runs: the pass is not told as done.
    const auto unreadable = [](QSqlQuery& query) {
        logSqlError(query);
        setTaskProgress(1.0f);
        return StepOutcome::failure(
            tr("The runs could not be read from the project database (%1). No run was recalculated.")
                .arg(query.lastError().text()));
    };
    QSqlQuery count(database());
    if (!count.exec(QStringLiteral("SELECT COUNT(*) CNT FROM runs2")) || !count.next())
        return unreadable(count);
    const int total = count.value(QStringLiteral("CNT")).toInt();
    setTaskProgress(0.0f);
    QSqlQuery files(database());
    if (!files.exec(QStringLiteral("SELECT filename FROM runs2")))
        return unreadable(files);
    // Read every name first: the recalculation writes statistics into the table.
    QStringList names;
    while (files.next())
        names.append(files.value(0).toString());
    if (files.lastError().isValid())
        return unreadable(files);
    files.finish();

    const LossModelSuspension suspension;
    // A run that fails is passed over: its boxes are kept for the summary
    // at the end, else a pass over hundreds of runs would stop at each one.
    MessageBoxCollector boxes;
    qDebug() << (histogram ? "Recalculating all runs in database to get dyno usage profile."
                           : "Recalculating all runs in database.");
    int n = 0;
    for (const QString& file : names) {
        ++n;
        qDebug() << "recalculating" << n << file;
        // Its writer still works on it (another program's STOP between its
        // row and its lock): not rewritten under it.
        const bool written = RunFileLock::heldElsewhere(file);
        RunData* run = written ? nullptr : theOpenedRunsManager.getRunData(file);
        QString failure;
        if (written)
            failure = tr("the file is being recorded");
        else if (!run)
            failure = tr("the file cannot be opened");
        else if (run->loadAll(RunData::LoadFollowedBy::calculation) != 0) {
            // A refusal for memory says what it refused and why.
            failure = run->takeRefusal().text;
            if (failure.isEmpty())
                failure = tr("the file cannot be read");
        }
        else if (run->calculateAll(false) != 0) {
            // The summary names the run itself.
            failure = run->takeRefusal().text;
            const QString head = RunData::calculationFailedHead(run->fileName) + QLatin1Char('\n');
            if (failure.startsWith(head))
                failure.remove(0, head.size());
            if (failure.isEmpty())
                failure = tr("the run cannot be recalculated");
        }
        if (failure.isEmpty()) {
            run->updatePreviewData();
            if (histogram) {
                VectorChannel* speed = run->getVectorChannel(ChannelId_dynoSpeed, 0);
                VectorChannel* power = run->getVectorChannel(ChannelId_dynoOnWheelsPower, 0);
                if (speed && power)
                    histogram->add(*speed->getFilteredData(), *power->getFilteredData());
            }
        }
        // One run in memory at a time.
        theOpenedRunsManager.closeAllRuns();
        const QStringList shown = boxes.take();
        if (!failure.isEmpty()) {
            // What its boxes said tells more than which step failed.
            QString why = shown.isEmpty() ? failure : shown.join(QStringLiteral("; "));
            why.replace(QLatin1Char('\n'), QLatin1Char(' '));
            passedOver.append(QFileInfo(file).fileName() + QStringLiteral(": ") + why);
            qDebug().noquote() << "passed over" << file << ":" << why;
        }
        if (total > 0)
            setTaskProgress(static_cast<float>(n) / static_cast<float>(total));
    }
    return StepOutcome::ok();
}

QString RunListModel::passedOverMessage(const QString& head, const QStringList& passedOver)
{
    if (passedOver.isEmpty())
        return head;
    return listedMessage(head + QStringLiteral("\n\n")
                             + tr("%n run(s) could not be recalculated and were passed over:", nullptr,
                                  int(passedOver.size())),
                         passedOver);
}

StepOutcome RunListModel::recalculateAllRunsData()
{
    if (!askYes(tr("Recalculate runs data"),
                tr("The recalculation process may take a long time, depending on database size.\nContinue?")))
        return StepOutcome::cancelledBy(QString());
    QStringList passedOver;
    const StepOutcome pass = recalculateAllRuns(nullptr, passedOver);
    setTaskProgress(1.0f);
    if (!pass)
        return pass;
    // The runs passed over are named in the summary; the pass itself is done.
    return StepOutcome::ok(passedOverMessage(tr("Recalculating runs finished"), passedOver));
}

StepOutcome RunListModel::calculateUsageProfile(UsageHistogram& histogram)
{
    histogram.clear();
    if (!askYes(tr("Calculate usage profile"),
                tr("Calculating usage profile will trigger runs recalculation and will take a long time, depending "
                   "on database size.\nContinue?")))
        return StepOutcome::cancelledBy(QString());
    QStringList passedOver;
    const StepOutcome pass = recalculateAllRuns(&histogram, passedOver);
    setTaskProgress(1.0f);
    if (!pass)
        return pass;
    // Told before the profile: which runs it does not count.
    if (passedOver.isEmpty())
        return StepOutcome::ok();
    return StepOutcome::ok(
        passedOverMessage(tr("The usage profile counts the runs that could be recalculated."), passedOver));
}
