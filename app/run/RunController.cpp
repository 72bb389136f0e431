#include "RunController.h"

#include "ChannelSetEdit.h"

#include "lib/ThreadHandOver.h"

#include "Hdf5Lock.h"
#include "InterruptedRun.h"
#include "LogWriter.h"
#include "LostRecordsNotice.h"
#include "MessageBoxCollector.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "ProjectListModel.h"
#include "RunData.h"
#include "RunFile.h"
#include "RunFileLock.h"
#include "RunFileReadNotice.h"
#include "RunListModel.h"
#include "RunThread.h"
#include "SaveFailureNotice.h"
#include "StoppedRunCalculation.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QApplication>
#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyleHints>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>

#include <hdf5.h>

RunController* theRunController = nullptr;

const char* RunController::stateName(State state)
{
    switch (state) {
    case State::idle: return "idle";
    case State::starting: return "starting";
    case State::running: return "running";
    case State::stopping: return "stopping";
    case State::finishing: return "finishing";
    }
    return "?";
}

RunController::RunController(RunThread* runThread, LogWriter* logWriter, QObject* parent)
    : QObject(parent), runThread(runThread), logWriter(logWriter)
{
    theRunController = this;
    if (runThread) {
        connect(this, &RunController::signal_startRun, runThread, &RunThread::slot_startRun);
        // The time limit stops the run as STOP does.
        connect(runThread, &RunThread::signal_maxRunTimeReached, this, [this] {
            if (currentState == State::running)
                stop();
        });
    }
    // What could not be saved (a run's row kept for a database another
    // program holds) is told as a step's notices are, in the same queue: a
    // box of its own would open over the next run, or over another box.
    SaveFailureNotice::setTeller([this](const QString& text) { tellAfterStep(text); });
    // Runs whose queued recalculation could not read their file are told as
    // a step's notices are: one box at a time, never during a run.
    connect(RunFileReadNotice::instance(), &RunFileReadNotice::signal_pending, this, [this] {
        const QStringList failures = RunFileReadNotice::take();
        if (failures.isEmpty())
            return;
        // Failures that come while the last ones wait (a run records, a box
        // is open before them) are told with them, in one box.
        if (!notices.isEmpty() && !notices.last().readFailures.isEmpty()) {
            for (const QString& failure : failures) {
                if (!notices.last().readFailures.contains(failure))
                    notices.last().readFailures.append(failure);
            }
            return;
        }
        notices.append({QString(), NoticeKind::error, failures, {}});
        QTimer::singleShot(0, this, &RunController::showNotices);
    });
}

RunController::~RunController()
{
    if (theRunController == this) {
        theRunController = nullptr;
        SaveFailureNotice::setTeller({});
        // No run of its holds the channels any more.
        ChannelSetEdit::setRunUnderWay(QString());
    }
}

void RunController::setState(State state)
{
    if (state == currentState)
        return;
    qDebug() << "Run state:" << stateName(state);
    currentState = state;
    // Before anyone hears of the new state: a window that changes the
    // channels opened in its signal's wake already sees it.
    ChannelSetEdit::setRunUnderWay(runActive() ? startRefusal() : QString());
    emit signal_stateChanged(state);
}

void RunController::setStartPossible(bool possible, const QString& why)
{
    startPossible = possible;
    startImpossibleWhy = why;
    emit signal_stateChanged(currentState);
}

bool RunController::runActive() const
{
    return currentState == State::starting || currentState == State::running || currentState == State::stopping;
}

QString RunController::fileInUse() const
{
    // From the moment its name is chosen until it is closed and stored.
    return runActive() && logWriter ? logWriter->filePath : QString();
}

QString RunController::startRefusal() const
{
    switch (currentState) {
    case State::starting: return tr("a start is under way");
    case State::running: return tr("a run is running");
    case State::stopping: return tr("a stop is under way");
    case State::idle:
    case State::finishing: break;
    }
    // Its modality holds the operator's hand, not the remote control's or a
    // trigger's: a run started under it would record channels that change
    // while it runs.
    const QString editing = ChannelSetEdit::openNow();
    if (!editing.isEmpty())
        return tr("%1 is open: a run may start once it is closed").arg(editing);
    if (!startPossible)
        return startImpossibleWhy.isEmpty() ? tr("START is not available now") : startImpossibleWhy;
    return QString();
}

RunController::Outcome RunController::start()
{
    const QString refusal = startRefusal();
    if (!refusal.isEmpty())
        return Outcome::refused(refusal);
    // "Run START" is logged for a run that starts only: readers of the log
    // count runs by it, so a refusal says its own words.
    if (panel.startBlocked) {
        const QString blocked = panel.startBlocked();
        if (!blocked.isEmpty()) {
            qDebug().noquote() << "START refused:" << blocked;
            tellAfterStep(blocked);
            return Outcome::refused(blocked);
        }
    }
    // A notice's box shown in the moment between a stop and this start (a
    // START given at once) would stay over the run: it goes, and its notice
    // is shown again after the run.
    withdrawNoticeBox();
    setState(State::starting);
    if (panel.starting)
        panel.starting();

    bool created = false;
    QString why;
    // A blocking call into a thread whose loop has ended would never return;
    // a halted thread (fatal error on screen) records nothing more.
    if (runThread && logWriter && runThread->isRunning() && !runThread->isInterruptionRequested()
        && !runThread->halted()) {
        LogWriter* writer = logWriter;
        ThreadHandOver::blockingCall(writer, [writer] { writer->init(); });
        created = writer->initialized;
        why = writer->initFailure;
    }
    if (!created) {
        qDebug().noquote() << "START refused: the run file cannot be created:"
                           << (why.isEmpty() ? QStringLiteral("no reason given") : why);
        // What began for the run ends: the test window hidden for it comes back.
        if (panel.fileCreated)
            panel.fileCreated(QString());
        // The writer tells the operator itself (its error reaches the window queued).
        setState(followUpsBusy ? State::finishing : State::idle);
        showNotices();
        return Outcome::refused(why.isEmpty() ? tr("the run file cannot be created")
                                              : tr("the run file cannot be created: %1").arg(why));
    }
    qDebug() << "Run START";
    // The new run replaces the one offered for analysis.
    setLastRunOffer(false);
    if (panel.fileCreated)
        panel.fileCreated(logWriter->timestampName);
    if (panel.started)
        panel.started();
    emit signal_startRun();
    setState(State::running);
    return Outcome::ok();
}

RunController::Outcome RunController::stop()
{
    if (currentState == State::stopping)
        return Outcome::refused(tr("a stop is under way"));
    if (currentState == State::starting)
        return Outcome::refused(tr("a start is under way"));
    if (currentState != State::running)
        return Outcome::refused(tr("no run is running"));
    setState(State::stopping);
    if (panel.stopping)
        panel.stopping();
    // Whether the row is wanted goes into the file with its end.
    const StopOptions options = panel.stopOptions ? panel.stopOptions() : StopOptions();
    QString endFailure;
    if (runThread && logWriter && runThread->isRunning() && !runThread->isInterruptionRequested()
        && !runThread->halted()) {
        RunStopInputs inputs = panel.stopInputs ? panel.stopInputs() : RunStopInputs();
        inputs.rowWanted = options.saveToDatabase;
        logWriter->setStopInputs(inputs);
        RunThread* thread = runThread;
        ThreadHandOver::blockingCall(thread, [thread] { thread->slot_stopRun(); });
        endFailure = logWriter->stopFailure;
    }
    if (panel.stopped)
        panel.stopped();

    // One record, in one order: the file's end on the disk (the writer), then
    // the row, then the row's id into the file (the runs table). A step that
    // fails leaves the rest to the next start's recovery, which reads the
    // same order back. Nothing here opens a window: what went wrong is
    // returned, logged and told after the step.
    Outcome outcome = Outcome::ok();
    const QString file = logWriter ? logWriter->filePath : QString();
    const QString name = QFileInfo(file).fileName();
    // The file stays its writer's until its row is stored: a row kept for a
    // database another program holds takes the lock with it, and no program
    // started meanwhile takes the run back as well. It goes at the end of
    // this step otherwise (stored, refused, or not wanted).
    RunFileLock writerLock = logWriter ? logWriter->takeFileLock() : RunFileLock();
    bool rowStored = false;
    if (!endFailure.isEmpty()) {
        outcome.problem = tr("The run %1 stopped, but %2. Its row is not stored; the next start takes it back into "
                             "the runs table with the length its records cover.")
                              .arg(name, endFailure);
    } else if (options.saveToDatabase && !file.isEmpty()) {
        RunListModel::RowOutcome row;
        if (theRunListModel) {
            theRunListModel->setProjectId(theProjectListModel ? theProjectListModel->activeProjectId : -1);
            row = theRunListModel->storeRunRow(file, &writerLock);
        } else {
            row.why = tr("The run %1 is not stored in the runs table: there is no runs table.").arg(name);
        }
        // A row kept for a database another program holds is told by the
        // table; it is stored when the database lets go.
        rowStored = row.kind != RunListModel::RowOutcome::Kind::refused;
        if (!rowStored)
            outcome.problem = row.why;
        // Stored, but its file did not take everything (its project's values).
        if (!row.notice.isEmpty())
            tellAfterStep(row.notice);
    }
    if (!outcome.problem.isEmpty()) {
        qDebug().noquote() << "Run STOP problem:" << outcome.problem;
        tellAfterStep(outcome.problem);
        if (!rowStored && !file.isEmpty() && options.saveToDatabase)
            noteStopLeftToStart(name);
    }
    if (rowStored) {
        lastRunFile = file;
        setLastRunOffer(true);
    }
    // What follows the stop opens windows (the export's progress, the
    // analysis with its calculator, the low-space notice and the clean-up
    // tool): it comes after the stop, which must not wait on it, and waits
    // itself for the end of a run started meanwhile.
    if (options.exportCsv && !file.isEmpty() && endFailure.isEmpty())
        followUps.append({FollowUp::Kind::exportCsv, file, options.csvPeriod});
    const bool analyzed = rowStored && options.autoAnalyze;
    if (analyzed) {
        followUps.append({FollowUp::Kind::analyze, file, 0.0});
        // The automatic analysis takes the offer, as the button would.
        setLastRunOffer(false);
    }
    // The records the link lost are told once the run has stopped, whatever
    // follows: the export and the analysis tell them where they come, and
    // the run is calculated for them alone where neither does (an operator
    // who never analyses hears of them too).
    if (!options.exportCsv && !analyzed && !file.isEmpty() && endFailure.isEmpty())
        followUps.append({FollowUp::Kind::lostRecords, file, 0.0});
    // One storage check, after everything else that waits.
    followUps.removeIf([](const FollowUp& item) { return item.kind == FollowUp::Kind::storageCheck; });
    followUps.append({FollowUp::Kind::storageCheck, QString(), 0.0});
    // The run is stored (or left to the next start): its file is no longer
    // one being written.
    writerLock.release();

    setState(followUpsBusy ? State::finishing : State::idle);
    qDebug() << "Run STOP";
    emit signal_runStopFinished();
    scheduleFollowUps();
    return outcome;
}

RunController::Outcome RunController::startStop(const StartStopPress& press)
{
    // Whatever presses, the second press of a double press is no second
    // wish: after STOP it would start a run nobody asked for (a junk run in
    // the customer's project), after START it would end the run just begun.
    // Each source is timed by its own clock, as its press was made, not as
    // it reached this thread: a press that waited behind a STOP in progress
    // is still the STOP's double.
    if (press.sameSourceAs(lastPress) && !press.answered) {
        const qint64 apart = press.atMs - lastPress.atMs;
        if (apart >= 0 && apart < doublePressIntervalMs()) {
            qDebug().noquote() << QStringLiteral("START/STOP pressed again %1 ms after the last press from the same "
                                                 "source: one press, the second is ignored")
                                      .arg(apart);
            Outcome outcome = Outcome::refused(
                tr("START/STOP was pressed again %1 ms after the last press: a double press is one press").arg(apart));
            outcome.secondPress = true;
            return outcome;
        }
    }
    if (press.by != StartStopPress::By::program)
        lastPress = press;
    if (currentState == State::running)
        return stop();
    return start();
}

int RunController::doublePressIntervalMs()
{
    return QGuiApplication::styleHints()->mouseDoubleClickInterval();
}

void RunController::handLeftStartStop()
{
    if (!followUps.isEmpty())
        scheduleFollowUps();
    QTimer::singleShot(0, this, &RunController::showNotices);
}

RunController::Outcome RunController::analyzeLastRun()
{
    if (runActive())
        return Outcome::refused(currentState == State::stopping ? tr("a stop is under way")
                                                                 : tr("a run is in progress"));
    if (!lastRunOffered())
        return Outcome::refused(tr("no saved run to analyze"));
    const QString unreadable = runFileUnreadable(lastRunFile);
    if (!unreadable.isEmpty())
        return Outcome::refused(unreadable);
    const bool queued = std::any_of(followUps.cbegin(), followUps.cend(), [this](const FollowUp& item) {
        return item.kind == FollowUp::Kind::analyze && item.file == lastRunFile;
    });
    if (!queued)
        followUps.append({FollowUp::Kind::analyze, lastRunFile, 0.0});
    setLastRunOffer(false);
    scheduleFollowUps();
    return Outcome::ok();
}

void RunController::withdrawLastRun()
{
    setLastRunOffer(false);
}

void RunController::setLastRunOffer(bool offered)
{
    if (offerLastRun == offered)
        return;
    offerLastRun = offered;
    emit signal_lastRunOfferChanged(lastRunOffered());
}

bool RunController::mayOpenDiskCleanup(QString* why) const
{
    if (!runActive())
        return true;
    if (why)
        *why = tr("a run is %1; its file may not be touched").arg(QLatin1String(stateName(currentState)));
    return false;
}

QString RunController::runFileUnreadable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return tr("the run file %1 cannot be read: %2").arg(path, file.errorString());
    // The library answers from a file it holds open (a run loaded before)
    // without reading it again: the signature is looked for on disk, where
    // the library looks for it (at 0, 512, 1024, ...).
    static const QByteArray signature("\x89HDF\r\n\x1a\n", 8);
    bool signed_ = false;
    for (qint64 offset = 0; offset + 8 <= file.size() && offset <= (qint64(1) << 20) && !signed_;
         offset = offset == 0 ? 512 : offset * 2)
        signed_ = file.seek(offset) && file.read(8) == signature;
    file.close();
    if (!signed_)
        return tr("the run file %1 cannot be read: it is no HDF5 file").arg(path);
    const QByteArray name = QFile::encodeName(path);
    Hdf5Lock lock;
    const hid_t id = H5Fopen(name.constData(), H5F_ACC_RDONLY, H5P_DEFAULT);
    if (id < 0)
        return tr("the run file %1 cannot be read: it is no readable run file").arg(path);
    H5Fclose(id);
    return QString();
}

namespace {

// The files already told as not recovered, each with its size and time: a
// file that changes is looked at and told again.
const char* const kToldUnrecovered = "RunRecovery/toldUnrecovered";
// The runs whose STOP told that the next start takes them back (their end
// not written, their file gone): that start names this cause, not a crash.
const char* const kStopLeftToStart = "RunRecovery/stopLeftToStart";
// The lines of runs a start took back and has not told yet: a program ended
// between storing their rows and its box has them told by the next start.
const char* const kRecoveredUntold = "RunRecovery/recoveredUntold";

void addSetting(const char* key, const QString& entry)
{
    QStringList entries = theSettings.value(key, QStringList()).toStringList();
    if (entries.contains(entry))
        return;
    entries.append(entry);
    theSettings.setValue(key, entries);
    theSettings.sync();
}

QString fileStamp(const QString& path)
{
    const QFileInfo info(path);
    return QStringLiteral("%1|%2|%3")
        .arg(info.fileName())
        .arg(info.size())
        .arg(info.lastModified().toMSecsSinceEpoch());
}

} // namespace

bool RunController::writeRecoveredEnd(RunData* run, double length)
{
    // What STOP would have stored, as far as it is not the run's own moment:
    // the settings and set-ups in force (the program that recorded it had
    // the same store; a run is recalculated with them), the program and the
    // board. Not the ambient and peak values, the name, the comment or the
    // run type, which only the run's end knew. The length goes in last and
    // before the run has its row, so that the row takes it with the rest;
    // the row's id comes after (InterruptedRun tells such a file by it).
    RunFile* file = run->file();
    const RunStopInputs inputs = panel.stopInputs ? panel.stopInputs() : RunStopInputs::collect();
    using namespace RunListFields;
    int failed = 0;
    failed += file->writeAllDynoSettings(inputs.dynoSettings) != 0;
    failed += file->writeRunSetups(inputs, QString()) != 0;
    failed += file->updateRunInfo(engineSpeedSource, inputs.engineSpeedSource) != 0;
    failed += file->updateRunInfo(engineSpeedRatio, inputs.engineSpeedRatio) != 0;
    failed += file->updateRunInfo(createdWithSoftwareVersion, inputs.softwareVersion) != 0;
    failed += file->updateRunInfo(deviceCode, inputs.deviceCode) != 0;
    failed += file->updateRunInfo(comment, tr("Interrupted run: its length is what its records cover; its settings "
                                              "are those of the next start"))
        != 0;
    // Without all of it the length stays out: the file is looked at again.
    if (failed > 0 || file->updateRunInfo(runLength, length) != 0)
        return false;
    // On the disk, with its folder, before the run has its row, as STOP's
    // end is: a row whose file lost these writes (a power cut) would name a
    // run no reader opens.
    if (file->flushToDisk() != 0)
        return false;
    run->runInfoLoaded = false;
    run->dynoSettingsLoaded = false;
    run->loadRunInfo();
    return true;
}

void RunController::recoverInterruptedRuns()
{
    if (!theRunListModel || !theProjectListModel)
        return;
    const QString inUse = fileInUse();
    const QStringList toldBefore = theSettings.value(kToldUnrecovered, QStringList()).toStringList();
    QStringList toldNow;
    QStringList recoveredLines;
    QStringList rowLines;
    QStringList stopLines;
    QStringList unrecoveredLines;
    QStringList stopLeft = theSettings.value(kStopLeftToStart, QStringList()).toStringList();
    // What the last start took back and could not tell before it ended.
    const QStringList untoldBefore = theSettings.value(kRecoveredUntold, QStringList()).toStringList();
    QString newest;
    qint64 newestCreated = 0;
    int recovered = 0;
    int unrecovered = 0;
    const int shownProject = theRunListModel->currentProjectId;

    // A row the last start stored whose id a crash kept out of its file
    // first: that file then reads as a run with its row, not as one without.
    recoverRowIds();
    for (const QString& name : theRunListModel->runFilesWithoutRow()) {
        const QString path = theSettings.runsDir.filePath(name);
        // The file being written is no interrupted run (nothing is written at
        // start-up, but nothing here may take it either).
        if (!inUse.isEmpty() && QFileInfo(path) == QFileInfo(inUse))
            continue;
        // Nor is one that another program writes (two programs on one home):
        // held while it is brought back, so that none starts writing meanwhile.
        RunFileLock writing;
        if (writing.take(path) == RunFileLock::Result::heldElsewhere) {
            qDebug().noquote() << "Run file being written by another program, left alone:" << path;
            continue;
        }
        const InterruptedRun found = InterruptedRun::mendAndExamine(path);
        if (found.kind == InterruptedRun::Kind::finished)
            continue; // its row was removed by the operator, or kept out by choice: the clean-up tool's
        QString why = found.why;
        bool waits = false;
        if (found.comesBack()) {
            const bool interrupted = found.kind == InterruptedRun::Kind::interrupted;
            const int project = found.projectId >= 0 ? found.projectId : theProjectListModel->activeProjectId;
            MessageBoxCollector collector;
            RunData* run = nullptr;
            bool kept = false;
            if (project < 0)
                why = tr("it does not say which project it belongs to, and no project is active");
            else if (theProjectListModel->rowFromProjectId(project) < 0)
                why = tr("its project (%1) is not in the database").arg(project);
            else if (interrupted
                     && (!(run = theOpenedRunsManager.getRunData(path)) || !run->file() || run->file()->isReadOnly()))
                why = tr("it cannot be written");
            else if (interrupted && !writeRecoveredEnd(run, found.length))
                why = tr("its end cannot be written into it");
            else {
                theRunListModel->setProjectId(project);
                // Told by the next start should this one end before its box.
                addSetting(kRecoveredUntold, tr("%1: %2 s").arg(name).arg(found.length, 0, 'f', 1));
                // Kept for a held database, the row takes the lock along.
                const RunListModel::RowOutcome row = theRunListModel->storeRunRow(path, &writing);
                if (row.kind == RunListModel::RowOutcome::Kind::refused) {
                    why = row.why;
                    QStringList untold = theSettings.value(kRecoveredUntold, QStringList()).toStringList();
                    untold.removeAll(tr("%1: %2 s").arg(name).arg(found.length, 0, 'f', 1));
                    theSettings.setValue(kRecoveredUntold, untold);
                }
                else if (!row.notice.isEmpty())
                    tellAfterStep(row.notice);
                // Kept for a database another program holds: the table tells
                // that itself, and stores the row when the database lets go.
                kept = waits = row.kind == RunListModel::RowOutcome::Kind::kept;
            }
            const QStringList said = collector.take();
            if (why.isEmpty() && kept) {
                ++recovered;
                qDebug().noquote() << "Interrupted run recovered, its row kept until the database takes it:" << path;
                continue;
            }
            if (why.isEmpty()) {
                ++recovered;
                if (interrupted) {
                    qDebug().noquote() << QStringLiteral("Interrupted run recovered: %1, %2 s from its records (%3: %4 "
                                                         "records at %5 Hz, %6 s lost on the link before them), "
                                                         "project %7%8")
                                              .arg(path)
                                              .arg(found.length, 0, 'f', 6)
                                              .arg(found.table)
                                              .arg(found.tableRecords)
                                              .arg(found.tableRate)
                                              .arg(found.lostSeconds, 0, 'f', 6)
                                              .arg(project)
                                              .arg(waits ? QStringLiteral(", its row waits for the database")
                                                         : QString());
                    (stopLeft.contains(name) ? stopLines : recoveredLines)
                        .append(tr("%1: %2 s").arg(name).arg(found.length, 0, 'f', 1));
                } else {
                    qDebug().noquote() << QStringLiteral("Run without its row recovered: %1, %2 s, project %3%4")
                                              .arg(path)
                                              .arg(found.length, 0, 'f', 6)
                                              .arg(project)
                                              .arg(waits ? QStringLiteral(", its row waits for the database")
                                                         : QString());
                    (stopLeft.contains(name) ? stopLines : rowLines)
                        .append(tr("%1: %2 s").arg(name).arg(found.length, 0, 'f', 1));
                }
                stopLeft.removeAll(name);
                if (newest.isEmpty() || found.created >= newestCreated) {
                    newest = path;
                    newestCreated = found.created;
                }
                continue;
            }
            if (!said.isEmpty())
                why += QStringLiteral(" (") + said.join(QStringLiteral("; ")) + QLatin1Char(')');
            // Its handle is let go: nothing more is written into it.
            if (run)
                theOpenedRunsManager.closeRun(path);
        }
        ++unrecovered;
        qDebug().noquote() << "Interrupted run not recovered:" << path << why;
        const QString stamp = fileStamp(path);
        toldNow.append(stamp);
        if (!toldBefore.contains(stamp))
            unrecoveredLines.append(tr("%1: %2").arg(name, why));
    }
    if (theRunListModel->currentProjectId != shownProject && shownProject != -2)
        theRunListModel->setProjectId(shownProject);
    // Only the files still there and unchanged are remembered.
    if (toldNow != toldBefore)
        theSettings.setValue(kToldUnrecovered, toldNow);
    qDebug().noquote() << QStringLiteral("Interrupted runs looked for: %1 recovered, %2 not recovered, %3 told")
                              .arg(recovered)
                              .arg(unrecovered)
                              .arg(unrecoveredLines.size() + untoldBefore.size());
    QStringList parts;
    // Those whose files are gone are looked for no more.
    stopLeft.removeIf([](const QString& name) { return !theSettings.runsDir.exists(name); });
    if (stopLeft != theSettings.value(kStopLeftToStart, QStringList()).toStringList())
        theSettings.setValue(kStopLeftToStart, stopLeft);
    if (!untoldBefore.isEmpty())
        parts.append(tr("The last start took these runs back into the runs table and ended before it could say "
                        "so:")
                     + QLatin1Char('\n') + untoldBefore.join(QLatin1Char('\n')));
    if (!stopLines.isEmpty())
        parts.append(tr("These runs, which their STOP could not store (told then), are back in the runs table with "
                        "the length their records cover:")
                     + QLatin1Char('\n') + stopLines.join(QLatin1Char('\n')));
    if (!recoveredLines.isEmpty())
        parts.append(tr("The program ended during a run. These runs are back in the runs table, marked as "
                        "interrupted in their comment, with the length their records cover:")
                     + QLatin1Char('\n') + recoveredLines.join(QLatin1Char('\n')));
    if (!rowLines.isEmpty())
        parts.append(tr("The program ended before these stopped runs were stored in the runs table. They are "
                        "back in it, as they were stopped:")
                     + QLatin1Char('\n') + rowLines.join(QLatin1Char('\n')));
    if (!unrecoveredLines.isEmpty())
        parts.append(tr("These run files could not be taken back into the runs table; they are left as they are:")
                     + QLatin1Char('\n') + unrecoveredLines.join(QLatin1Char('\n')));
    const QStringList untold = theSettings.value(kRecoveredUntold, QStringList()).toStringList();
    if (!parts.isEmpty()) {
        // Told: the next start does not tell them again (those it took back
        // now, and those the last start could not tell).
        tellAfterStep(parts.join(QStringLiteral("\n\n")), NoticeKind::error, [untold] {
            QStringList left = theSettings.value(kRecoveredUntold, QStringList()).toStringList();
            left.removeIf([&untold](const QString& line) { return untold.contains(line); });
            theSettings.setValue(kRecoveredUntold, left);
        });
    } else if (!untold.isEmpty()) {
        theSettings.setValue(kRecoveredUntold, QStringList());
    }
    if (!newest.isEmpty() && !runActive()) {
        lastRunFile = newest;
        setLastRunOffer(true);
    }
}

void RunController::noteStopLeftToStart(const QString& name)
{
    addSetting(kStopLeftToStart, name);
}

int RunController::recoverRowIds()
{
    // Rows are stored one at a time and each file gets its id right after
    // its row: only the rows stored last before a crash can miss it, and
    // every start mends them. So the walk back from the newest row ends at
    // the first file that has its id.
    constexpr int kRowsLookedAt = 32;
    QSqlQuery query(theRunListModel->database());
    query.prepare(QStringLiteral("SELECT id, filename FROM runs2 ORDER BY id DESC LIMIT ?"));
    query.addBindValue(kRowsLookedAt);
    if (!query.exec()) {
        qDebug().noquote() << "Row ids not looked at:" << query.lastError().text();
        return 0;
    }
    int written = 0;
    while (query.next()) {
        const QVariant id = query.value(0);
        const QString path = query.value(1).toString();
        if (!QFileInfo::exists(path))
            continue; // on a stick not put in, or removed: looked at when it is back
        RunFile look;
        if (!look.openForReading(path))
            continue;
        int stored = 0;
        bool hasId = false;
        QString version;
        {
            Hdf5Lock lock;
            const hid_t root = H5Gopen2(look.fileId, "/", H5P_DEFAULT);
            if (root >= 0) {
                look.readFromDataset(root, QStringLiteral("logVersion"), &version);
                H5Gclose(root);
            }
            const hid_t info = H5Lexists(look.fileId, "/runInfo", H5P_DEFAULT) > 0
                                   ? H5Gopen2(look.fileId, "/runInfo", H5P_DEFAULT)
                                   : hid_t(-1);
            hasId = info >= 0 && look.readFromDataset(info, QStringLiteral("id"), &stored) == 0;
            if (info >= 0)
                H5Gclose(info);
        }
        look.closeFile();
        // Files of the older formats never carried an id.
        if (version != QLatin1String("zembo_1"))
            continue;
        if (hasId)
            break;
        // A file that lost what its recovery wrote before its row was stored
        // (a power cut before the disk had it) has its records and nothing
        // of its end: it gets its end again before its id, which alone would
        // make it a run with its row that no reader opens.
        const InterruptedRun found = InterruptedRun::examine(path);
        RunData* run = theOpenedRunsManager.getRunData(path);
        if (found.kind == InterruptedRun::Kind::interrupted) {
            RunFileLock writing;
            if (writing.take(path) == RunFileLock::Result::heldElsewhere || !run || !run->file()
                || run->file()->isReadOnly() || !writeRecoveredEnd(run, found.length)) {
                qDebug().noquote() << "Row id" << id.toString() << "not written: the end of its run file" << path
                                   << "is lost and cannot be written again";
                continue;
            }
            qDebug().noquote() << "The lost end of run file" << path << "written again:" << found.length << "s";
        }
        if (run && run->updateRunInfoValue(RunListFields::id, id) == 0) {
            ++written;
            qDebug().noquote() << "Row id" << id.toString() << "written into its run file" << path;
        } else {
            qDebug().noquote() << "Row id" << id.toString() << "could not be written into its run file" << path;
        }
    }
    return written;
}

bool RunController::programEnding() const
{
    return SaveFailureNotice::phase() == SaveFailureNotice::Phase::Ending || DialogAnswerer::programEnding();
}

void RunController::scheduleFollowUps()
{
    QTimer::singleShot(0, this, &RunController::runFollowUps);
}

void RunController::runFollowUps()
{
    // A pass under way (in a window's event loop) takes the new items itself;
    // a notice's box open meanwhile has them wait for it: one box at a time.
    if (followUpsBusy || noticesBusy)
        return;
    if (programEnding()) {
        for (const FollowUp& item : std::as_const(followUps)) {
            if (item.kind == FollowUp::Kind::exportCsv)
                qDebug().noquote() << "Run data export to CSV not done, the program is ending:" << item.file;
        }
        followUps.clear();
        return;
    }
    // The operator's open menu holds them as it holds the notices, and so
    // does a hand still on START/STOP: a window or the analysis' screen
    // coming now would take the START meant for the next run.
    if (runActive() || followUps.isEmpty() || menuOpen() || handOnStartStop()) {
        showNotices();
        return;
    }
    const QPointer<RunController> self(this);
    followUpsBusy = true;
    setState(State::finishing);
    while (self && !followUps.isEmpty() && !runActive() && !programEnding() && !menuOpen() && !handOnStartStop()) {
        const FollowUp item = followUps.takeFirst();
        followUpOpen = true;
        switch (item.kind) {
        case FollowUp::Kind::exportCsv: exportToCsv(item); break;
        case FollowUp::Kind::lostRecords: tellLostRecords(item); break;
        case FollowUp::Kind::analyze: emit signal_analyzeRun(item.file); break;
        case FollowUp::Kind::storageCheck: theSettings.checkStorageSpace(); break;
        }
        if (self) {
            followUpOpen = false;
            showNotices();
        }
    }
    if (!self)
        return;
    followUpsBusy = false;
    if (currentState == State::finishing)
        setState(State::idle);
    showNotices();
}

void RunController::exportToCsv(const FollowUp& item)
{
    // Every channel, all samples, no header or preset, at the settings' period;
    // the file lies beside the run file. Nobody may have to answer the loss
    // model calculator here: the run is calculated with the model it holds,
    // or none, and nothing is fitted into its file. What the export would
    // say in boxes is told after it, as one notice. A run another holder
    // has in memory meanwhile is left as it is.
    const QString& file = item.file;
    const QString name = QFileInfo(file).fileName();
    MessageBoxCollector collector;
    StoppedRunCalculation calculation(file, StoppedRunCalculation::Use::sharedWhereFree);
    RunData* run = calculation.run();
    QStringList said;
    if (!run) {
        qDebug() << "Run data export to CSV skipped: cannot open" << file;
        said = collector.take();
        said.prepend(tr("The run %1 was not exported to CSV: its file cannot be opened.").arg(name));
    } else if (calculation.calculate() != 0) {
        qDebug() << "Run data export to CSV skipped: run data of" << file << "cannot be calculated";
        said = collector.take();
        if (const StepOutcome refused = run->takeRefusal(); !refused.text.isEmpty())
            said.prepend(refused.text);
        said.prepend(tr("The run %1 was not exported to CSV: its data cannot be calculated.").arg(name));
    } else {
        bool allInfo = false;
        QString csv = file;
        if (csv.endsWith(QLatin1String(".h5")))
            csv.chop(3);
        csv += QStringLiteral(".csv");
        qDebug() << "Run data export to CSV:" << csv;
        const StepOutcome exported =
            run->exportToCSV(csv, item.csvPeriod, CsvExportSample_all, {}, false, CsvExportPreset_none, false, 5);
        if (exported.done())
            qDebug() << "Run data exported to CSV:" << csv;
        // The records the link lost are told here, after the stop, where
        // the run is calculated anyway: an operator who only exports hears
        // of them too, and its analysis does not tell them again.
        const QString lost = LostRecordsNotice::takeText(run);
        if (!lost.isEmpty())
            tellAfterStep(lost, NoticeKind::info);
        said = collector.take(&allInfo);
        if (!exported.text.isEmpty()) {
            said.append(exported.text);
            allInfo = allInfo && !exported.isError();
        }
        // An export the operator cancelled, or one that says what it did, is no error.
        if (!said.isEmpty() && allInfo) {
            tellAfterStep(said.join(QStringLiteral("\n\n")), NoticeKind::info);
            said.clear();
        }
    }
    if (!said.isEmpty())
        tellAfterStep(said.join(QStringLiteral("\n\n")));
}

void RunController::tellLostRecords(const FollowUp& item)
{
    // Calculated as for the export, read-only: the notice changes nothing
    // in the file or the runs table, nor a run another holder has. What the
    // calculation itself would say in boxes is left to the run's analysis.
    MessageBoxCollector collector;
    StoppedRunCalculation calculation(item.file, StoppedRunCalculation::Use::readOnly);
    if (calculation.calculate() == 0) {
        const QString lost = LostRecordsNotice::takeText(calculation.run());
        qDebug().noquote() << "Records lost looked for after the stop:" << item.file
                           << (lost.isEmpty() ? QStringLiteral("nothing to tell") : QStringLiteral("told"));
        if (!lost.isEmpty())
            tellAfterStep(lost, NoticeKind::info);
    } else {
        qDebug().noquote() << "Records lost not looked for after the stop, the run cannot be calculated:"
                           << item.file;
    }
    for (const QString& said : collector.take())
        qDebug().noquote() << "Not told after the stop, left to the analysis:" << said;
}

void RunController::tellNow(const QString& text)
{
    if (programEnding()) {
        qDebug().noquote() << "Not told, the program is ending:" << text;
        return;
    }
    const QPointer<RunController> self(this);
    const bool busyBefore = noticesBusy;
    noticesBusy = true;
    Tools::showError(text);
    if (!self)
        return;
    noticesBusy = busyBefore;
    if (noticesBusy)
        return;
    if (!followUps.isEmpty())
        scheduleFollowUps();
    showNotices();
}

void RunController::queueStorageCheck()
{
    followUps.removeIf([](const FollowUp& item) { return item.kind == FollowUp::Kind::storageCheck; });
    followUps.append({FollowUp::Kind::storageCheck, QString(), 0.0});
    scheduleFollowUps();
}

QString RunController::Notice::told() const
{
    return readFailures.isEmpty() ? text : RunFileReadNotice::joined(readFailures);
}

void RunController::tellAfterStep(const QString& text, NoticeKind kind, std::function<void()> then)
{
    notices.append({text, kind, {}, std::move(then)});
    QTimer::singleShot(0, this, &RunController::showNotices);
}

void RunController::showNotices()
{
    // One box at a time, never during a run nor at the program's end (the
    // log keeps what was not shown), nor over a box of what follows a stop.
    if (noticesBusy || followUpOpen || notices.isEmpty())
        return;
    if (programEnding()) {
        for (const Notice& notice : std::as_const(notices))
            qDebug().noquote() << "Not told, the program is ending:" << notice.told();
        notices.clear();
        return;
    }
    if (runActive() || menuOpen() || handOnStartStop())
        return;
    const QPointer<RunController> self(this);
    noticesBusy = true;
    noticeLoopOpen = true;
    while (self && !notices.isEmpty() && !runActive() && !programEnding() && !menuOpen() && !handOnStartStop()) {
        const Notice notice = notices.takeFirst();
        shownNotice = notice.told();
        noticeWithdrawn = false;
        if (notice.kind == NoticeKind::info)
            Tools::showInfo(shownNotice);
        else
            Tools::showError(shownNotice);
        if (!self)
            return;
        shownNotice.clear();
        if (noticeWithdrawn) {
            notices.prepend(notice);
            break;
        }
        // Whatever it starts waits as the other notices do: this loop tells
        // what it queues, one box after the other.
        if (notice.then)
            notice.then();
    }
    if (!self)
        return;
    noticesBusy = false;
    noticeLoopOpen = false;
    // What follows a stop waited for the box.
    if (!followUps.isEmpty())
        scheduleFollowUps();
}

void RunController::withdrawNoticeBox()
{
    if (shownNotice.isEmpty())
        return;
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || !box->text().endsWith(shownNotice.right(40)))
        return;
    qDebug().noquote() << "Notice withdrawn for the run, shown again after it:" << shownNotice;
    noticeWithdrawn = true;
    box->reject();
}

bool RunController::menuOpen()
{
    // A box opened while the operator has a menu (or a list's popup) open
    // would run inside the menu's loop: the click meant for the menu lands on
    // the box, and the entry chosen afterwards acts on what the box's loop
    // has changed meanwhile (a widget closed from its own menu after the box
    // had deleted it). Notices and what follows a stop wait for the menu to
    // close, a submenu's parent included.
    QWidget* menu = QApplication::activePopupWidget();
    if (!menu)
        return false;
    if (awaitedMenu != menu) {
        if (awaitedMenu)
            awaitedMenu->removeEventFilter(this);
        awaitedMenu = menu;
        menu->installEventFilter(this);
    }
    return true;
}

bool RunController::eventFilter(QObject* watched, QEvent* event)
{
    // A menu deleted while open is hidden first.
    if (watched == awaitedMenu && event->type() == QEvent::Hide) {
        watched->removeEventFilter(this);
        awaitedMenu = nullptr;
        // The menu may still be the open popup while it hides. The notices
        // come first, as they would have without the menu; a notice's box
        // holds what follows a stop until it is answered.
        QTimer::singleShot(0, this, &RunController::showNotices);
        if (!followUps.isEmpty())
            scheduleFollowUps();
    }
    return QObject::eventFilter(watched, event);
}
