#pragma once

#include "RunStopInputs.h"
#include "StartStopPress.h"

#include <QWidget>

class BrakeController;
class EngineSpeedWidget;
class LogWriter;
class LossModelIndicator;
class MdiManager;
class OutputWidgetContainer;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTimer;
class RunController;
class RunThread;
class SafeSpinBox;
class SpinBoxWithUnit;

// The advanced-test selector's entries; the index is also the test type the
// brake controller records.
enum AdvancedTestType {
    AdvancedTestType_none = 0,
    AdvancedTestType_roadSimulation = 1,
    AdvancedTestType_advancedRamp = 2,
    AdvancedTestType_rampTest = 3,
    AdvancedTestType_sequence = 4,
    AdvancedTestType_inertiaCalibration = 5,
    AdvancedTestType_customAccRate = 6,
    AdvancedTestType_simConnector = 7,
    AdvancedTestType_logPlayer = 8,
    AdvancedTestType_midiPlayer = 9,
};

// The RUN tab: the control column (START/STOP, run options, run name and
// comment, engine-speed panel, loss model, brake controller, outputs) and the
// RUN desktops. It creates and starts the run thread and the run's
// controller (RunController), fills the controller's panel part and shows
// its state; whether a run may start or stop is the controller's to say.
class RunWidget : public QWidget
{
    Q_OBJECT
public:
    explicit RunWidget(QWidget* parent = nullptr);
    ~RunWidget() override;

    void initAfterSettings();
    // Starts a run through the controller; false when it did not start
    // (nothing then records; startRefusal says why).
    bool runStartProcedure();
    // Stops the running run through the controller; nothing when none runs
    // or a stop is already under way.
    void runStopProcedure();
    bool isStopping() const;
    // What START/STOP did when asked (the button and the automatic start and
    // stop; the controller answers everyone else).
    // `secondPress`: the second press of a double press, which does nothing.
    enum class StartStopResult { started, notStarted, stopped, notStopped, notAvailable, secondPress };
    StartStopResult startStop(const StartStopPress& press = {});
    // After the hand's STOP the hand stays on START/STOP until it presses
    // elsewhere or the pointer leaves the button: until then nothing that
    // follows the stop takes the screen (signal_handLeftStartStop).
    bool handOnStartStop() const { return handHold != HandHold::none; }
    // Whether START (or STOP, while running) may be given now.
    bool startStopAvailable() const;
    // Asks the controller for the analysis of the last run, as the button
    // does; false when it refused (startRefusal-like reason in the log).
    bool analyzeLastRun();
    void enableAnalyzeLastRun();
    void disableAnalyzeLastRun();
    void raiseAdvancedTest();
    // Hides one entry of the advanced-test selector (per-model trimming).
    void hideAdvancedTestEntry(int testTypeId);
    bool isAdvancedTestEntryHidden(int testTypeId) const;
    void minimizeAdvancedTest();

    RunThread* runThread = nullptr;
    LogWriter* logWriter = nullptr;
    RunController* controller = nullptr;
    // What the controller's state shows: a run is running (or stopping).
    bool running = false;
    // Why the last runStartProcedure refused to start; empty after a start.
    QString startRefusal;
    QWidget* advancedTest = nullptr;
    QPushButton* pushButton_run_startStop = nullptr;
    QPushButton* pushButton_analyzeLastRun = nullptr;
    QCheckBox* checkBox_run_saveToDatabase = nullptr;
    QCheckBox* checkBox_settings_recordRunVideo = nullptr;
    QCheckBox* checkBox_run_enableAutoAnalyzeLastRun = nullptr;
    QCheckBox* checkBox_run_enableAutoStartStop = nullptr;
    SpinBoxWithUnit* spinBox_run_autoStartThreshold = nullptr;
    SpinBoxWithUnit* spinBox_run_autoStopThreshold = nullptr;
    QLineEdit* lineEdit_run_name = nullptr;
    QLineEdit* lineEdit_run_comment = nullptr;
    EngineSpeedWidget* engineSpeedWidget = nullptr;
    LossModelIndicator* lossModelIndicator = nullptr;
    BrakeController* brakeController = nullptr;
    MdiManager* mdiManager = nullptr;
    OutputWidgetContainer* outputWidgetContainer = nullptr;
    QComboBox* comboBox_advancedTest = nullptr;
    QCheckBox* checkBox_enableThrottleControl = nullptr;
    SafeSpinBox* safeSpinBox_throttlePosition = nullptr;
    QCheckBox* checkBox_throttleControlVisible = nullptr;
    QCheckBox* checkBox_throttleControlProtected = nullptr;
    QTimer* autoStartStopTimer = nullptr;
    bool belowStartThreshold = false;
    bool aboveStopThreshold = false;

public Q_SLOTS:
    void slot_autoStartStopCheck();
    void slot_autoStartCheckboxChanged(int state);
    void slot_advancedTestSelected(int testTypeId);
    void slot_advancedTestClosed();
    void slot_checkBox_enableThrottleControl(bool checked);
    void slot_spinBox_throttlePosition_valueChanged(double target);
    void slot_clickAnalyzeLastRun();
    void slot_pushButton_run_start_clicked();
    void slot_mcuThreadCrcErrorClientSide();
    void slot_mcuThreadCrcErrorMcuSide();
    void slot_updateStartButtonBackgroundColor();
    // Copies the active project's physics fields for the run thread, and
    // republishes the dyno settings whose arguments read project fields.
    void mirrorActiveProjectForRunThread();

Q_SIGNALS:
    void signal_startRun();
    // A stop has ended: the run file is closed and in the runs table.
    void signal_runStopFinished();
    // The operator's hand has left START/STOP (handOnStartStop).
    void signal_handLeftStartStop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Where the hand that gave the last STOP is: on the button by pointer
    // or touch, on the keys, or gone.
    enum class HandHold { none, pointer, key };
    HandHold handHold = HandHold::none;
    void releaseHand();
    // The time stamp and kind of the newest press that went to START/STOP.
    qint64 startStopInput = 0;
    HandHold startStopInputKind = HandHold::none;
    void republishProjectArguments();
    // Shows the controller's state: the START/STOP button and `running`.
    void showRunState();
    // The controller's panel part: what only this tab knows or does.
    void installControllerPanel();
    // What the test windows (control/dialog/tests) reach of this panel.
    void installTestModeContext();
    void setOtherTabsEnabled(bool enabled);
    // What the end of the run stores from this thread's widgets and models.
    RunStopInputs stopInputs();
};
