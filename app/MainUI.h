#pragma once

#include "Ambient.h"
#include "AmbientFrame.h"

#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QString>

class RunData;

class FirmwareUpdater;
class SoftwareUpdater;
class UI;

// The program's main window. It brings the system up in three stages: its
// constructor (tabs, trigger and MCU threads, project database, bindings),
// a delayed stage inside the event loop 100 ms later, and the second stage,
// run once when the dyno settings are registered after the MCU has confirmed
// its firmware. It carries the ambient update and the load-cell auto-zero
// every second, forwards function keys to the RUN tab's outputs, and ends the
// program orderly: the run stopped, the threads stopped in a fixed order and
// the window state saved.
class MainUI : public QMainWindow
{
    Q_OBJECT
public:
    explicit MainUI(QWidget* parent = nullptr);
    ~MainUI() override;

    QString appName;
    bool secondStageDone = false;
    bool delayedInitDone = false;
    // The settings reported ready before the delayed stage ran; the second
    // stage follows the delayed one.
    bool secondStagePending = false;
    bool analyzeLastRunPending = false;
    FirmwareUpdater* firmwareUpdater = nullptr;
    QList<double> loadCellOffsetSamples[4];
    Ambient ambient;
    SoftwareUpdater* softwareUpdater = nullptr;
    UI* ui = nullptr;

    // The load-cell auto-zero collects this many one-second samples.
    static constexpr int autoZeroSampleCount = 11;

public Q_SLOTS:
    void slot_unixSignal(int signal);
    void slot_activeProjectChanged();
    void slot_projectActivatedByUser();
    void slot_showError(const QString& message);
    void slot_loadedRunCountChanged(int newRunCount, int previousRunCount);
    void slot_updateAnalyzeTabLabel(bool highlight = false);
    void slot_afterSettingsReady();
    void slot_loadRuns(const QList<int>& rows);
    void slot_loadRun(int row);
    // Loads a stored run into ANALYZE (the run controller's analysis).
    void slot_analyzeRun(const QString& file);
    void slot_updateAmbientData();
    void slot_autoCalibrateLoadCell();
    void slot_dynoTypeChanged(int index);
    void slot_unlockCustomScript();
    void slot_tabWidget_main_currentChanged(int index);
    void slot_delayedInit();

Q_SIGNALS:
    // The reading and when it was taken (ms since the epoch).
    void signal_newAmbientData(const ambientFrame_t& frame, qint64 measuredAtMs);
    void signal_closeSignal();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;

private:
    // What an analysis of a run shows (lost records, result screen, the
    // ANALYZE tab), once no run is active. The notice of its lost records
    // waits with the run controller's notices; the rest follows once it is
    // answered.
    enum class AnalysisNotice { untold, told };
    void showAnalyzedRun(const QPointer<RunData>& run, const QString& file,
                         AnalysisNotice notice = AnalysisNotice::untold);
    // Whether the analysis of the last run may take the screen now: not
    // while a run is active, nor before the clicks given meanwhile reached
    // the screen they were given on.
    bool analysisMayTakeScreen();
    // The modal windows of what follows a stop (the loss-model calculator,
    // the export's progress) stop holding the rest of the program once a
    // run starts under them: its STOP must work.
    void releaseFollowUpWindows();
    // Those that cover START/STOP (on a small screen) go behind the main
    // window for the run and come back in front once it has ended.
    QList<QPointer<QWidget>> windowsBehindRun;
    // A close asked for while a run stops waits for the stop's end, so the
    // run gets its file, export and runs row once; a signal also quits then.
    void slot_runStopFinished();
    void dismissBoxesOfStop();
    bool closeAfterStop = false;
    bool quitAfterStop = false;
    void buildCornerWidget();
    void printReport();
    void runCustomScript();
    QString titleBase() const;
};

extern MainUI* theMainUI;
