#pragma once

#include "RunStopInputs.h"
#include "StartStopPress.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class LogWriter;
class RunData;
class RunThread;

// The one owner of a run's lifecycle. Whoever acts on a run asks here: the
// RUN tab's START/STOP and ANALYZE LAST RUN buttons, the automatic start and
// stop, the remote control and its triggers, the test windows, the time
// limit, a CRC error, the program's end; the disk clean-up tool asks which
// file is being written and whether it may open. Each call answers what it
// did, or why it did nothing. The RUN tab only shows the state
// (signal_stateChanged); no widget's enabled state decides here.
//
// Nothing here opens a window inside START or STOP: what a step must tell is
// collected and shown after the step, from the event loop, and only while no
// run is starting, running or stopping. So is what follows a stop (the CSV
// export, the analysis of the run, the storage check): it waits for the end
// of a run started meanwhile and is never lost.
//
// GUI thread only. It includes no widget: what only the RUN tab knows or does
// (the alarm block, the camera, the brake panel, the tabs, the stop's inputs)
// comes through `Panel`, which the tab fills.
class RunController : public QObject
{
    Q_OBJECT
public:
    enum class State {
        idle,      // no run; START may be given
        starting,  // the run file is being made
        running,   // records go to the run file
        stopping,  // the run file is being finished and stored
        finishing, // no run; what follows a stop (export, analysis, storage check) is under way; START may be given
    };
    static const char* stateName(State state);

    // What a call did: `done` (started, stopped, an analysis taken), else
    // why not, in words the operator and a remote client understand. A stop
    // that was done but whose run is not whole in the runs table (its file's
    // end not written, its row not stored) says so in `problem`.
    struct Outcome {
        bool done = false;
        QString refusal;
        QString problem;
        // Refused as the second press of a double press.
        bool secondPress = false;
        static Outcome ok() { return {true, QString(), QString()}; }
        static Outcome refused(const QString& why) { return {false, why, QString()}; }
        // What went wrong: the refusal, or the problem of what was done.
        QString trouble() const { return done ? problem : refusal; }
    };

    // What a stop does after it has ended, as the operator chose.
    struct StopOptions {
        bool saveToDatabase = true;
        bool autoAnalyze = false;
        bool exportCsv = false;
        double csvPeriod = 0.1; // s
    };

    // The RUN tab's part of a start and a stop. Every function may be empty.
    struct Panel {
        // Why START is blocked now (an active alarm); empty when it is not.
        std::function<QString()> startBlocked;
        // Before the run file is made (the test window hides).
        std::function<void()> starting;
        // The run file is made under `name` (the camera records under it), or
        // was not (`name` empty: what began for it ends).
        std::function<void(const QString& name)> fileCreated;
        std::function<void()> started;
        std::function<void()> stopping;
        std::function<RunStopInputs()> stopInputs;
        std::function<void()> stopped;
        std::function<StopOptions()> stopOptions;
        // The operator's hand is still on START/STOP after its STOP: what
        // follows the stop and the notices wait, so that a START given now
        // finds its button where it was (signal with handLeftStartStop).
        std::function<bool()> handOnStartStop;
    };

    RunController(RunThread* runThread, LogWriter* logWriter, QObject* parent = nullptr);
    ~RunController() override;

    void setPanel(Panel panel) { this->panel = std::move(panel); }
    // Whether a run may be started at all (the second start-up stage done and
    // a project active); `why` says what is missing.
    void setStartPossible(bool possible, const QString& why = QString());

    State state() const { return currentState; }
    // A run is starting, running or stopping: its file is in use.
    bool runActive() const;
    bool isStopping() const { return currentState == State::stopping; }
    // What follows a stop is under way (its windows may be open).
    bool followUpsUnderWay() const { return followUpsBusy; }
    // A window of what follows a stop may be open: one of its steps, or a
    // notice told after a step (not a box that holds its sender, tellNow).
    bool followUpWindowOpen() const { return followUpsBusy || noticeLoopOpen; }
    // The run file being written, empty when none is.
    QString fileInUse() const;

    Outcome start();
    Outcome stop();
    // STOP while a run runs, else START. A press within the double-press
    // interval of the last one from the same source is the same press: it
    // is refused and does nothing.
    Outcome startStop(const StartStopPress& press = {});
    // How far apart two presses from one source are still one (ms): the
    // double-click interval of the window system.
    static int doublePressIntervalMs();
    // The operator's hand has left START/STOP: what waited for it goes on.
    void handLeftStartStop();
    // Why START would be refused now, without trying it; empty when it may be given.
    QString startRefusal() const;

    // Loads the last stored run into ANALYZE, after this call (it may take
    // long and its calculator may ask); refused while a run is active, when
    // there is no stored run or its file cannot be read.
    Outcome analyzeLastRun();
    // Whether ANALYZE LAST RUN is offered (a run was stored since).
    bool lastRunOffered() const { return !lastRunFile.isEmpty() && offerLastRun; }
    // The offer ends (the PROJECTS tab was shown).
    void withdrawLastRun();
    QString lastStoredRun() const { return lastRunFile; }

    // The disk clean-up tool may open only while no run file is written.
    bool mayOpenDiskCleanup(QString* why) const;

    // Shows `text` in a box after the current step, once no run is active,
    // titled as an error or as a notice. `then` runs once the box has been
    // answered (not when the program ends first: the log keeps the text).
    enum class NoticeKind { error, info };
    void tellAfterStep(const QString& text, NoticeKind kind = NoticeKind::error, std::function<void()> then = {});
    // Shows `text` in an error box now, for a caller that must hold its
    // sender until the operator has closed it (the link's next notice waits
    // for this one); what follows a stop and the other notices wait for it.
    void tellNow(const QString& text);
    // The storage check (the low-space notice and the clean-up tool), as
    // after a stop: after the boxes before it, never over one.
    void queueStorageCheck();

    // Why a file cannot be read as a run file; empty when it can.
    static QString runFileUnreadable(const QString& path);

    // At start-up, before START is possible: the run files without a row
    // whose recording ended without STOP (the program killed, the power
    // cut) get their row, in the project they were recorded in, with the
    // length their records cover and marked interrupted in the comment. The
    // operator is told once, in one box, after the start-up: the runs that
    // came back and the files that could not (each such file once, as long
    // as it stays as it is). The newest run that came back is offered as
    // the last run. Files that are no such run are left alone.
    void recoverInterruptedRuns();
    // At start-up: the newest rows whose files miss their row's id (the
    // program ended between storing a row and writing its id) get it, newest
    // first, until a file has its id. The number of files written.
    int recoverRowIds();

Q_SIGNALS:
    void signal_stateChanged(RunController::State state);
    // A run has started: the run thread records (connected to it queued).
    void signal_startRun();
    // A stop has ended: the run file is closed and in the runs table.
    void signal_runStopFinished();
    // ANALYZE LAST RUN is offered or no longer.
    void signal_lastRunOfferChanged(bool offered);
    // Loads `file` into ANALYZE (the main window does); connected directly.
    void signal_analyzeRun(const QString& file);

private:
    void setState(State state);
    void setLastRunOffer(bool offered);
    // What follows stops, in order, run once no run is active.
    struct FollowUp {
        enum class Kind { exportCsv, lostRecords, analyze, storageCheck } kind;
        QString file;
        double csvPeriod = 0.1;
    };
    void scheduleFollowUps();
    void runFollowUps();
    void exportToCsv(const FollowUp& item);
    // Tells the records a stopped run lost, where neither its export nor its
    // analysis follows to tell them.
    void tellLostRecords(const FollowUp& item);
    void showNotices();
    // Whether a popup menu is open; if so, the notices and what follows a stop
    // go on once it closes.
    bool menuOpen();
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool programEnding() const;
    // The run `name` is left to the next start by its STOP (told then): that
    // start names this cause.
    static void noteStopLeftToStart(const QString& name);
    bool handOnStartStop() const { return panel.handOnStartStop && panel.handOnStartStop(); }
    // Writes into an interrupted run's file what loading it needs; false when
    // any of it cannot be written (the length, written last, then is not).
    bool writeRecoveredEnd(RunData* run, double length);

    RunThread* runThread = nullptr;
    LogWriter* logWriter = nullptr;
    Panel panel;
    State currentState = State::idle;
    bool startPossible = false;
    QString startImpossibleWhy;
    QString lastRunFile;
    bool offerLastRun = false;
    // The last press that was not the second of a double press.
    StartStopPress lastPress;
    QList<FollowUp> followUps;
    bool followUpsBusy = false;
    struct Notice {
        QString text;
        NoticeKind kind = NoticeKind::error;
        // Runs whose queued recalculation could not read their file, told
        // as one text in place of `text`.
        QStringList readFailures;
        // What waits for the box to be answered.
        std::function<void()> then;
        QString told() const;
    };
    QList<Notice> notices;
    bool noticesBusy = false;
    // The text of the notice whose box is open, and whether a start took it
    // away (it is shown again after the run).
    QString shownNotice;
    bool noticeWithdrawn = false;
    // Closes the open notice's box at a start.
    void withdrawNoticeBox();
    // The notices told after a step are being shown.
    bool noticeLoopOpen = false;
    // The open popup menu the notices wait for.
    QPointer<QObject> awaitedMenu;
    // A step of what follows a stop is under way (its boxes may be open).
    bool followUpOpen = false;
};

// The controller of the program's one run (set by the RUN tab that made it).
extern RunController* theRunController;
