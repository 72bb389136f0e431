/*
 * Builds the RUN tab, a scrolling control column beside an area of inner windows, and creates the
 * run thread, the log writer and the run controller behind it. START and STOP from the button, the
 * threshold timer, the test windows and the CRC errors go to the controller; its state signal and
 * the callbacks given to it bring the result back to the widgets. The constructor makes and
 * connects the objects, and initAfterSettings must follow once the settings and the main window's
 * pages exist. The tab also lends the absorber to one advanced test at a time and takes it back
 * when that test's window is destroyed. Values of the active project are published from here, so
 * that other threads need not read the table.
 */
#include "RunWidget.h"

#include "lib/ThreadHandOver.h"

#include "ActiveProjectSnapshot.h"
#include "AdvancedTestRegistry.h"
#include "TestModeContext.h"
#include "TestModes.h"
#include "AlarmWidget.h"
#include "BrakeController.h"
#include "CameraSettings.h"
#include "CanInputsModel.h"
#include "UDSChannelModel.h"
#include "ModbusInterfaceModel.h"
#include "SerialInputDevicesModel.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "DynoOdometer.h"
#include "EngineSpeedWidget.h"
#include "MainUI.h"
#include "Fonts.h"
#include "LogWriter.h"
#include "LossModelIndicator.h"
#include "MainTab.h"
#include "MdiManager.h"
#include "MySettings.h"
#include "FollowUpStartStop.h"
#include "OperatorInput.h"
#include "OperatorInputChannels.h"
#include "OpenedRunsManager.h"
#include "OutputWidgetContainer.h"
#include "PowerCorrectionSetup.h"
#include "RunChannel.h"
#include "RunController.h"
#include "Channels.h"
#include "SafeSpinBox.h"
#include "lib/Unit.h"
#include "RunWidgetSetupRows.h"
#include "ProjectListFieldSource.h"
#include "ProjectListModel.h"
#include "RunData.h"
#include "RunListModel.h"
#include "RunStopInputs.h"
#include "RunThread.h"
#include "Settings.h"
#include "SpinBoxWithUnit.h"
#include "Statusbar.h"
#include "UI.h"
#include "SaveFailureNotice.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QFormLayout>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QScrollArea>
#include <QStyle>
#include <QTimer>

extern bool g_devModeEnabled;
extern bool g_midiEnabled;

namespace {

// Both CRC texts are converted with fromLatin1 when shown, so a character outside Latin-1 would
// come out wrong. They do not pass through tr() and stay in English.
const char* const crcClientText =
    "MCU -> Client\nSPI frame CRC error.\nThis error is usually caused by external device electrical "
    "interference.\nPlease don't ignore it as it disrupts correct controller operation,\nand makes recorded run "
    "data corrupted!";
const char* const crcMcuText = "Client -> MCU\nSPI frame CRC error.\nThis error is usually caused by external device "
                               "electrical interference.\nPlease don't ignore it as it disrupts correct controller "
                               "operation!";

} // namespace

// The child widgets are made first and the controller near the end, because the callbacks
// installed last reach into the brake panel, the check boxes and the inner windows. Values that
// depend on loaded settings wait for initAfterSettings.
RunWidget::RunWidget(QWidget* parent)
    : QWidget(parent)
{
    autoStartStopTimer = new QTimer(this);
    // The thresholds are sampled five times a second. A crossing is noticed up to about 200 ms
    // late, and a speed that rises over the threshold and falls back between two ticks is not seen
    // at all.
    autoStartStopTimer->setInterval(200);
    connect(autoStartStopTimer, &QTimer::timeout, this, &RunWidget::slot_autoStartStopCheck);

    setFont(theFonts.normalFont);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The control column scrolls on a screen too low for it, rather than
    // making the window taller than the screen.
    auto* columnScroll = new QScrollArea(this);
    columnScroll->setObjectName(QStringLiteral("scrollArea_runColumn"));
    columnScroll->setFrameShape(QFrame::NoFrame);
    columnScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    columnScroll->setWidgetResizable(true);
    auto* column = new QWidget(columnScroll);
    column->setFixedWidth(260);
    auto* form = new QFormLayout(column);
    form->setContentsMargins(1, 1, 1, 1);
    form->setSpacing(3);
    form->setLabelAlignment(Qt::AlignRight);
    // The scroll area is wider than its column by one scroll bar. Without that room a vertical bar
    // would cover the right edge of the controls, and with the horizontal bar switched off they
    // could not be scrolled into view.
    columnScroll->setFixedWidth(260 + columnScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
    layout->addWidget(columnScroll);

    pushButton_run_startStop = new QPushButton(tr("&START"), column);
    pushButton_run_startStop->setObjectName(QStringLiteral("pushButton_run_startStop"));
    // Stays disabled until showRunState finds that the controller has no reason to refuse START.
    pushButton_run_startStop->setEnabled(false);
    QFont startFont = pushButton_run_startStop->font();
    startFont.setPointSize(20);
    startFont.setWeight(QFont::Bold);
    pushButton_run_startStop->setFont(startFont);
    // Which press went to the button (a key's shortcut reaches it without a
    // time stamp of its own: the watcher has it).
    OperatorInput::instance();
    // The filter sees the press before the button turns it into clicked(), so the stamp and the
    // kind of press are known by the time startStop runs.
    pushButton_run_startStop->installEventFilter(this);
    new FollowUpStartStop(this);
    // Ends the hold that startStop begins after a STOP by hand, as soon as the operator presses
    // something else. Without it, what follows the stop could keep waiting for a hand that has
    // long moved on.
    connect(&OperatorInput::instance(), &OperatorInput::signal_pressed, this, [this](qint64 stamp) {
        if (handHold == HandHold::none)
            return;
        // Where it went is known once delivered: elsewhere than START/STOP,
        // the hand has left it.
        QTimer::singleShot(0, this, [this, stamp] {
            // The hold is tested again because it may have ended between the press and this later
            // call. Equal stamps mean that the event filter saw this very press arrive at the
            // button, so the hand is still there.
            if (handHold != HandHold::none && startStopInput != stamp)
                releaseHand();
        });
    });
    form->addRow(pushButton_run_startStop);

    checkBox_run_saveToDatabase = new QCheckBox(tr("Save to database"), column);
    checkBox_run_saveToDatabase->setObjectName(QStringLiteral("checkBox_run_saveToDatabase"));
    checkBox_run_saveToDatabase->setToolTip(tr("Register run in PROJECTS tab"));
    // The default is set before the binding; set after it, it would override the stored choice at
    // each program start.
    checkBox_run_saveToDatabase->setChecked(true);
    theSettings.connectCheckBox(checkBox_run_saveToDatabase);
    form->addRow(checkBox_run_saveToDatabase);

    checkBox_settings_recordRunVideo = new QCheckBox(tr("Record camera with run"), column);
    checkBox_settings_recordRunVideo->setObjectName(QStringLiteral("checkBox_settings_recordRunVideo"));
    checkBox_settings_recordRunVideo->setToolTip(tr("Record camera stream while the run is active"));
    theSettings.connectCheckBox(checkBox_settings_recordRunVideo);
    form->addRow(checkBox_settings_recordRunVideo);

    checkBox_run_enableAutoAnalyzeLastRun = new QCheckBox(tr("Auto ANALYZE LAST RUN"), column);
    checkBox_run_enableAutoAnalyzeLastRun->setObjectName(QStringLiteral("checkBox_run_enableAutoAnalyzeLastRun"));
    checkBox_run_enableAutoAnalyzeLastRun->setToolTip(tr("After the run is stopped, load it to ANALYZE"));
    theSettings.connectCheckBox(checkBox_run_enableAutoAnalyzeLastRun);
    form->addRow(checkBox_run_enableAutoAnalyzeLastRun);

    checkBox_run_enableAutoStartStop = new QCheckBox(tr("Auto START/STOP"), column);
    checkBox_run_enableAutoStartStop->setObjectName(QStringLiteral("checkBox_run_enableAutoStartStop"));
    checkBox_run_enableAutoStartStop->setToolTip(
        tr("Enable automatic run start and stop when values below are crossed"));
    // Connected before the binding: a stored checked state starts the timer now.
    connect(checkBox_run_enableAutoStartStop, &QCheckBox::stateChanged, this,
            &RunWidget::slot_autoStartCheckboxChanged);
    theSettings.connectCheckBox(checkBox_run_enableAutoStartStop);
    form->addRow(checkBox_run_enableAutoStartStop);

    auto* thresholds = new QWidget(column);
    auto* thresholdLayout = new QHBoxLayout(thresholds);
    thresholdLayout->setContentsMargins(0, 0, 0, 0);
    spinBox_run_autoStartThreshold = new SpinBoxWithUnit(thresholds);
    spinBox_run_autoStartThreshold->setObjectName(QStringLiteral("spinBox_run_autoStartThreshold"));
    spinBox_run_autoStartThreshold->setToolTip(tr("Auto start run when speed goes above this threshold"));
    spinBox_run_autoStopThreshold = new SpinBoxWithUnit(thresholds);
    spinBox_run_autoStopThreshold->setObjectName(QStringLiteral("spinBox_run_autoStopThreshold"));
    spinBox_run_autoStopThreshold->setToolTip(tr("Auto stop run when speed drops below this value threshold"));
    for (SpinBoxWithUnit* box : {spinBox_run_autoStartThreshold, spinBox_run_autoStopThreshold}) {
        // A speed threshold below zero makes no sense, and slot_autoStartStopCheck relies on this
        // limit: with a unit that is no speed it compares against 0, where a negative stop value
        // would count as exceeded.
        box->setMinimumSI(0);
        box->configMenuEnabled = true;
        thresholdLayout->addWidget(box);
    }
    form->addRow(thresholds);

    pushButton_analyzeLastRun = new QPushButton(tr("ANALYZE &LAST RUN"), column);
    pushButton_analyzeLastRun->setObjectName(QStringLiteral("pushButton_analyzeLastRun"));
    // Enabled through the controller's offer signal, once there is a stored run to load.
    pushButton_analyzeLastRun->setEnabled(false);
    form->addRow(pushButton_analyzeLastRun);

    auto* names = new QWidget(column);
    auto* namesForm = new QFormLayout(names);
    namesForm->setContentsMargins(0, 0, 0, 0);
    namesForm->setLabelAlignment(Qt::AlignRight);
    lineEdit_run_name = new QLineEdit(names);
    lineEdit_run_name->setObjectName(QStringLiteral("lineEdit_run_name"));
    lineEdit_run_name->setToolTip(tr("Short name attached to the run"));
    lineEdit_run_comment = new QLineEdit(names);
    lineEdit_run_comment->setObjectName(QStringLiteral("lineEdit_run_comment"));
    lineEdit_run_comment->setToolTip(tr("Comment attached to the run"));
    namesForm->addRow(tr("&Name"), lineEdit_run_name);
    namesForm->addRow(tr("&Comment"), lineEdit_run_comment);
    form->addRow(names);

    engineSpeedWidget = new EngineSpeedWidget(column);
    form->addRow(engineSpeedWidget);
    lossModelIndicator = new LossModelIndicator(column);
    lossModelIndicator->engineSpeedWidget = engineSpeedWidget;
    form->addRow(lossModelIndicator);
    comboBox_advancedTest = new QComboBox(column);
    comboBox_advancedTest->setObjectName(QStringLiteral("comboBox_advancedTest"));
    // An entry's index is the test type id that slot_advancedTestSelected gets and looks up in the
    // registry, so the order here is fixed: "Ramp test" is entry 3 and must meet id 3. Entry 0 is
    // the heading and stands for no test. A new entry goes at the end, and an unwanted one is
    // hidden instead of removed, since removal would shift the ids behind it.
    comboBox_advancedTest->addItem(QStringLiteral("\u25BC ") + tr("Advanced modes"));
    comboBox_advancedTest->addItem(tr("Road simulation"));
    comboBox_advancedTest->addItem(tr("Advanced ramp"));
    comboBox_advancedTest->addItem(tr("Ramp test"));
    comboBox_advancedTest->addItem(tr("Sequence"));
    comboBox_advancedTest->addItem(tr("Inertia calibration"));
    comboBox_advancedTest->addItem(tr("Custom acc. rate"));
    comboBox_advancedTest->addItem(tr("Sim connector"));
    comboBox_advancedTest->addItem(tr("Log player"));
    comboBox_advancedTest->addItem(QStringLiteral("MIDI player"));
    hideAdvancedTestEntry(AdvancedTestType_advancedRamp);
    if (!g_midiEnabled)
        hideAdvancedTestEntry(AdvancedTestType_midiPlayer);
    // Connected after the entries are in: adding the first entry to an empty combo box moves the
    // current index from -1 to 0, which would call the slot while the brake panel does not exist
    // yet.
    connect(comboBox_advancedTest, &QComboBox::currentIndexChanged, this, &RunWidget::slot_advancedTestSelected);
    form->addRow(comboBox_advancedTest);

    brakeController = new BrakeController(column);
    form->addRow(brakeController);

    auto* throttleRow = new QWidget(column);
    auto* throttleLayout = new QHBoxLayout(throttleRow);
    throttleLayout->setContentsMargins(0, 0, 0, 0);
    checkBox_enableThrottleControl = new QCheckBox(tr("Throttle [%]"), throttleRow);
    checkBox_enableThrottleControl->setObjectName(QStringLiteral("checkBox_enableThrottleControl"));
    safeSpinBox_throttlePosition = new SafeSpinBox(throttleRow);
    safeSpinBox_throttlePosition->setObjectName(QStringLiteral("safeSpinBox_throttlePosition"));
    safeSpinBox_throttlePosition->setDecimals(1);
    // The box works in percent, while the throttle target channel takes a fraction; the slots
    // below divide by 100.
    safeSpinBox_throttlePosition->setRangeSI(0, 100);
    safeSpinBox_throttlePosition->setFont(theFonts.bigFont);
    safeSpinBox_throttlePosition->configMenuEnabled = true;
    safeSpinBox_throttlePosition->bindToSettings(theSettings);
    throttleLayout->addWidget(checkBox_enableThrottleControl);
    throttleLayout->addWidget(safeSpinBox_throttlePosition, 1);
    // Not bound: the throttle is never handed over at program start.
    connect(checkBox_enableThrottleControl, &QCheckBox::stateChanged, this,
            [this](int state) { slot_checkBox_enableThrottleControl(state != 0); });
    connect(safeSpinBox_throttlePosition, &SpinBoxWithUnit::signal_valueChangedSI, this,
            &RunWidget::slot_spinBox_throttlePosition_valueChanged);
    form->addRow(throttleRow);

    outputWidgetContainer = new OutputWidgetContainer(column);
    form->addRow(outputWidgetContainer);

    columnScroll->setWidget(column);

    mdiManager = new MdiManager(this, MdiType_run);
    layout->addWidget(mdiManager, 1);

    connect(pushButton_run_startStop, &QPushButton::clicked, this, &RunWidget::slot_pushButton_run_start_clicked);
    connect(pushButton_analyzeLastRun, &QPushButton::clicked, this, &RunWidget::analyzeLastRun);

    // The operator input channels are recorded with every run.
    RunThread::hooks.operatorInputChannels = operatorInputChannelsForRecording;
    // The hook, the time limit and the log writer are set before start(), so the thread finds them
    // when it begins. Changing them afterwards would race with the running thread.
    runThread = new RunThread;
    runThread->maxRunMs = RunThread::programMaxRunMs();
    logWriter = new LogWriter;
    runThread->setLogWriter(logWriter);
    runThread->start(QThread::InheritPriority);
    connect(runThread, &RunThread::signal_newRunStarted, mdiManager, &MdiManager::slot_newRunStarted);
    // The run's state lives in the controller; this tab only shows it. The
    // controller connects the run thread's start and its time limit itself.
    controller = new RunController(runThread, logWriter, this);
    // Must come after the controller, the brake panel and the inner windows have been made. The
    // connections in it also need the controller to exist.
    installControllerPanel();
    installTestModeContext();
    registerTestModes();
}

// Fills the one shared context through which test windows reach this tab without knowing its
// class. Once the tab is gone the functions do nothing or give a neutral answer: no panel, no run,
// start time 0. The destructor replaces the whole context.
void RunWidget::installTestModeContext()
{
    // A test window outlives the panel's other children at shutdown: every
    // slot checks that the panel is still there.
    const QPointer<RunWidget> self(this);
    TestModeContext& context = TestModeContext::current();
    context.panel = [self]() -> BrakeController* { return self ? self->brakeController : nullptr; };
    // Narrower than the controller's own runActive(): a test sees true while records go to the
    // file, but false while the file is still being made or finished.
    context.runActive = [self] { return self && self->controller->state() == RunController::State::running; };
    context.runStartTime = [self]() -> qint64 { return self && self->runThread ? self->runThread->runStartTime.load() : 0; };
    // Goes straight to the controller, past this tab's startStop(). It therefore begins no hand
    // hold and leaves startRefusal as it was.
    context.pressStartStop = [self] {
        if (self)
            self->controller->startStop();
    };
    // The value travels through the spin box, whose slot writes it to the target channel only
    // while throttle control is ticked. A test that sets 50 with the box unticked changes the
    // display, not the channel.
    context.setThrottle = [self](double percent) {
        if (self)
            self->safeSpinBox_throttlePosition->setValueSI(percent);
    };
    context.setEngineSpeedSourceEnabled = [self](bool enabled) {
        if (self && self->engineSpeedWidget && self->engineSpeedWidget->comboBox_runEngineSpeedSource)
            self->engineSpeedWidget->comboBox_runEngineSpeedSource->setEnabled(enabled);
    };
    // sendEvent delivers at once and does not take ownership, so the event stays the caller's and
    // may live on the stack.
    context.keyPress = [](QKeyEvent* event) {
        if (theMainUI)
            QCoreApplication::sendEvent(theMainUI, event);
    };
    // The event carries its own type, press or release, so one function forwards both.
    context.keyRelease = context.keyPress;
}

// This body runs while the child widgets still exist; the QWidget destructor deletes them
// afterwards. The ways by which a dying test could call back are cut here for that reason.
RunWidget::~RunWidget()
{
    // An open test dialog dies with the panel's children, after the panel
    // itself: giving the absorber back then would reach destroyed widgets.
    if (advancedTest)
        disconnect(advancedTest, &QObject::destroyed, this, &RunWidget::slot_advancedTestClosed);
    // Nor may its clean-up reach the panel's widgets, which go first.
    TestModeContext::current() = TestModeContext();
}

// Second stage of the construction. The data sources and the active project come first, then the
// parts of the column that use them, and the run thread is told near the end that the settings are
// ready. UniqueConnection keeps a repeated call from doubling the links to the project list.
void RunWidget::initAfterSettings()
{
    runThread->connectDataSources();
    if (theProjectListModel) {
        connect(theProjectListModel, &QAbstractItemModel::dataChanged, this,
                &RunWidget::mirrorActiveProjectForRunThread, Qt::UniqueConnection);
        // Also when the project goes: the window's own handler stops early
        // then, and the threads would go on with the old project's values.
        connect(theProjectListModel, &ProjectListModel::signal_activeProjectChanged, this,
                &RunWidget::mirrorActiveProjectForRunThread, Qt::UniqueConnection);
        // A re-select (after every run) may bring changed fields; meanwhile the
        // threads keep reading the last published project.
        connect(theProjectListModel, &QAbstractItemModel::modelReset, this,
                &RunWidget::mirrorActiveProjectForRunThread, Qt::UniqueConnection);
    }
    // The signals above report later changes only, so the project that is active already has to be
    // published once by hand.
    mirrorActiveProjectForRunThread();
    outputWidgetContainer->init();
    brakeController->init();
    // Given before init(), and a function rather than a value, because the answer changes whenever
    // the operator switches tabs.
    engineSpeedWidget->runTabCurrent = [] { return theUI->tabWidget_main->currentIndex() == MainTab_run; };
    engineSpeedWidget->init();
    // The same slot also publishes the project and the dyno settings again, so a change made there
    // reaches the run thread and not just the button's colour.
    connect(engineSpeedWidget, &EngineSpeedWidget::signal_settingsChanged, this,
            &RunWidget::slot_updateStartButtonBackgroundColor, Qt::UniqueConnection);
    lossModelIndicator->init();

    // An unticked box that stays unticked emits no stateChanged. This call gives the throttle
    // channel its first value, normally 0 for not enabled.
    slot_checkBox_enableThrottleControl(checkBox_enableThrottleControl->isChecked());
    checkBox_throttleControlVisible = new QCheckBox(this);
    checkBox_throttleControlProtected = new QCheckBox(this);
    connect(checkBox_throttleControlVisible, &QCheckBox::stateChanged, this, [this](int state) {
        checkBox_enableThrottleControl->setVisible(state != 0);
        safeSpinBox_throttlePosition->setVisible(state != 0);
    });
    RunWidgetSetupRows::add(new QLabel(tr("Throttle control")), checkBox_throttleControlVisible,
                            checkBox_throttleControlProtected, QStringLiteral("throttleControl_"));
    // Applied by hand because stateChanged comes only on a change: if the stored state is the
    // unticked default, the lambda above never runs and the throttle row would stay visible.
    checkBox_enableThrottleControl->setVisible(checkBox_throttleControlVisible->isChecked());
    safeSpinBox_throttlePosition->setVisible(checkBox_throttleControlVisible->isChecked());
    // Queued, so the slot runs later from an event loop and not in the middle of this
    // initialisation.
    QMetaObject::invokeMethod(runThread, &RunThread::slot_settingsReady, Qt::QueuedConnection);
    mdiManager->initAfterSettings();
}

// Locking leaves the tab in front enabled, whichever it is; disabling it would make Qt switch to
// another tab. With tab 2 of five in front, 0, 1, 3 and 4 are locked. Unlocking covers all tabs,
// so it does not matter which one is in front by then.
void RunWidget::setOtherTabsEnabled(bool enabled)
{
    QTabWidget* tabs = theUI->tabWidget_main;
    for (int i = 0; i < tabs->count(); ++i) {
        if (enabled || i != tabs->currentIndex())
            tabs->setTabEnabled(i, enabled);
    }
}

// Keeps the controller's reason in startRefusal, for a caller that gets just true or false. After
// a successful start the reason is empty, which also clears an older one.
bool RunWidget::runStartProcedure()
{
    const RunController::Outcome outcome = controller->start();
    startRefusal = outcome.refusal;
    return outcome.done;
}

void RunWidget::runStopProcedure()
{
    controller->stop();
}

bool RunWidget::isStopping() const
{
    return controller->isStopping();
}

// Gives the controller its way back into the widgets. The callbacks hold a guarded pointer because
// they may be called while the tab is being destroyed; those that need one of its members test it
// first. Camera recording belongs to the settings page and goes on without that test.
void RunWidget::installControllerPanel()
{
    const QPointer<RunWidget> self(this);
    RunController::Panel panel;
    // Both conditions must hold. With the option off an active alarm gives an empty answer, and
    // START is not blocked from here.
    panel.startBlocked = [self]() -> QString {
        if (self && theUI->settings->checkBox_settings_blockRunStartWhenAlarm->isChecked()
            && theUI->statusbar->alarmWidget->isAlarmActive())
            return tr("Run start is blocked because alarm is active!");
        return QString();
    };
    panel.starting = [self] {
        // Hidden, not closed: the window deletes itself on close, which would end the test and
        // give the absorber back just as the run begins.
        if (self && theUI->settings->checkBox_settings_autoHideTestDialogOnRunStart->isChecked() && self->advancedTest)
            self->advancedTest->hide();
    };
    panel.fileCreated = [self](const QString& name) {
        if (!name.isEmpty()) {
            theUI->settings->cameraSettings->startRecording(name);
            return;
        }
        // The start was refused: the test window hidden for it (its test
        // still holds the absorber) is shown again.
        if (self && theUI->settings->checkBox_settings_autoHideTestDialogOnRunStart->isChecked() && self->advancedTest)
            self->advancedTest->show();
    };
    panel.started = [self] {
        if (!self)
            return;
        self->brakeController->startRun();
        // In developer mode the other tabs stay open during a run.
        if (!g_devModeEnabled)
            self->setOtherTabsEnabled(false);
        self->mdiManager->unpause();
    };
    panel.stopping = [self] {
        if (self && theUI->settings->checkBox_settings_autoHideTestDialogOnRunStart->isChecked() && self->advancedTest)
            self->advancedTest->show();
    };
    // If the tab is already gone, the run is finished with default inputs rather than through a
    // dangling pointer.
    panel.stopInputs = [self] { return self ? self->stopInputs() : RunStopInputs(); };
    panel.stopped = [self] {
        theUI->settings->cameraSettings->stopRecording();
        if (!self)
            return;
        self->brakeController->stopRun();
        // Done without asking for developer mode: enabling tabs that were never locked changes
        // nothing.
        self->setOtherTabsEnabled(true);
    };
    panel.handOnStartStop = [self] { return self && self->handOnStartStop(); };
    panel.stopOptions = [self] {
        RunController::StopOptions options;
        // Without the tab the defaults apply: the run is saved to the database, and neither
        // analysed nor exported.
        if (!self)
            return options;
        options.saveToDatabase = self->checkBox_run_saveToDatabase->isChecked();
        options.autoAnalyze = self->checkBox_run_enableAutoAnalyzeLastRun->isChecked();
        options.exportCsv = theUI->settings->checkBox_settings_automaticallyExportRunDataToCSV->isChecked();
        options.csvPeriod = theUI->settings->doubleSpinBox_settings_csvExportSamplingValue->value();
        return options;
    };
    // The callbacks are handed over before the signals are connected. `panel` is empty after the
    // move and must not be used below.
    controller->setPanel(std::move(panel));
    // The signal's state argument is dropped; showRunState asks the controller itself and so shows
    // the state that holds when it runs.
    connect(controller, &RunController::signal_stateChanged, this, &RunWidget::showRunState);
    // This and the next connection pass the controller's signals on as the tab's own, so that
    // others can connect to the tab.
    connect(controller, &RunController::signal_startRun, this, &RunWidget::signal_startRun);
    connect(controller, &RunController::signal_runStopFinished, this, &RunWidget::signal_runStopFinished);
    connect(controller, &RunController::signal_lastRunOfferChanged, this, [this](bool offered) {
        if (offered)
            enableAnalyzeLastRun();
        else
            disableAnalyzeLastRun();
    });
}

// The caption has two forms for five states. While starting it still reads START; running turns it
// to STOP, and stopping keeps STOP. With idle or finishing it is START again, so a new run can be
// given while the export or analysis of the last one is still going on.
void RunWidget::showRunState()
{
    const RunController::State state = controller->state();
    // A run has begun: no hand waits on the last one's STOP.
    if (state == RunController::State::running)
        releaseHand();
    const bool wasRunning = running;
    running = state == RunController::State::running || state == RunController::State::stopping;
    // A running run can be stopped even when START would be refused, so that state is tested
    // first. In the other states the controller's refusal decides, which keeps button and
    // controller in agreement.
    pushButton_run_startStop->setEnabled(state == RunController::State::running
                                         || controller->startRefusal().isEmpty());
    // The enabled state above may change with each report, for example from starting to idle, but
    // caption and colour change only with `running`.
    if (running == wasRunning)
        return;
    if (running) {
        pushButton_run_startStop->setText(tr("&STOP"));
        Tools::setButtonTextColorWithPalette(pushButton_run_startStop, Qt::red);
    } else {
        pushButton_run_startStop->setText(tr("&START"));
        Tools::setButtonTextColorWithPalette(pushButton_run_startStop, Qt::green);
    }
}

// Gathers what the stop writes into the run file, at the moment of the stop. The name, the comment
// and the channel setups are read from widgets and models here in the GUI thread, so edits made
// during the run are still taken in.
RunStopInputs RunWidget::stopInputs()
{
    RunStopInputs inputs = RunStopInputs::collect();
    // The odometer's distance so far; the run thread adds at most the last
    // block's before the stop reaches it.
    inputs.distance = theUI->settings->dynoOdometer->runDistance();
    inputs.powerCorrectionStandard = theUI->settings->powerCorrectionSetup->standard();
    inputs.comment = lineEdit_run_comment->text();
    // A run without a name stays without one: only a given name is made
    // unique (an empty one would become " 1", " 2", ...).
    const QString name = lineEdit_run_name->text().trimmed();
    // The name is compared with those of the runs already listed. Without a run list there is
    // nothing to compare with, and an empty list is passed.
    inputs.name = name.isEmpty() ? name
                                 : Tools::generateUniqueName(
                                       theRunListModel ? theRunListModel->getUsedRunNames() : QStringList(), name);
    inputs.canParserSetup = theCanInputsModel.recordedSetupToString();
    inputs.udsChannelSetup = theUDSChannelModel.setupToString();
    inputs.modbusSetup = theModbusInterfacesModel.setupToString();
    inputs.serialInputDevicesSetup = theSerialDevicesModel.setupToString();
    inputs.runType = int(brakeController->getRunType());
    const QCheckBox* attach = lossModelIndicator->checkBox_attachLossModelToRun;
    // A ticked box that the indicator has hidden does not count. isVisibleTo asks whether the box
    // would show if the tab did; isVisible would answer false whenever another tab is in front or
    // the window is minimised, and the loss model would be left out.
    inputs.lossModelAttached = attach->isChecked() && attach->isVisibleTo(this);
    return inputs;
}

void RunWidget::enableAnalyzeLastRun()
{
    pushButton_analyzeLastRun->setEnabled(true);
    Tools::setButtonBackgroundColorWithPalette(pushButton_analyzeLastRun, QColor(140, 255, 140));
}

void RunWidget::disableAnalyzeLastRun()
{
    pushButton_analyzeLastRun->setEnabled(false);
    // An empty palette drops the green set by enableAnalyzeLastRun and lets the button inherit its
    // colours again.
    pushButton_analyzeLastRun->setPalette(QPalette());
}

void RunWidget::raiseAdvancedTest()
{
    if (advancedTest)
        advancedTest->show();
}

// Hides the window and keeps the test alive with the absorber still lent to it; raiseAdvancedTest
// brings it back. Both do nothing when no test is open.
void RunWidget::minimizeAdvancedTest()
{
    if (advancedTest)
        advancedTest->hide();
}

// Hides the row in the drop-down list and keeps its index. The entry can still be chosen with
// setCurrentIndex, so slot_advancedTestSelected checks the type again. If the combo box has a view
// that is no QListView, nothing is hidden and isAdvancedTestEntryHidden answers false.
void RunWidget::hideAdvancedTestEntry(int testTypeId)
{
    if (auto* list = qobject_cast<QListView*>(comboBox_advancedTest->view()))
        list->setRowHidden(testTypeId, true);
}

bool RunWidget::isAdvancedTestEntryHidden(int testTypeId) const
{
    auto* list = qobject_cast<QListView*>(comboBox_advancedTest->view());
    return list && list->isRowHidden(testTypeId);
}

// Acts on crossings, not on levels, by comparing each sample with the side the previous one was
// on. With start 10 and stop 5, the samples 8, 12, 4 go like this: 8 arms both flags, 12 starts
// the run, 4 stops it and arms the start again. A speed that is already at 12 on the first tick
// starts nothing until it has been below 10.
void RunWidget::slot_autoStartStopCheck()
{
    const double start = spinBox_run_autoStartThreshold->getValueSI();
    const double stop = spinBox_run_autoStopThreshold->getValueSI();
    double value = 0.0;
    bool below = false;
    bool above = false;
    // The unit of the start box picks the watched channel for both thresholds: a speed watches the
    // dyno, a rotational speed the engine.
    const Quantity quantity = spinBox_run_autoStartThreshold->getQuantity();
    if (quantity == Quantity::Speed || quantity == Quantity::RotationalSpeed) {
        const ChannelId id = quantity == Quantity::Speed ? ChannelId_dynoSpeed : ChannelId_engineSpeed;
        // Before the registry is filled there is nothing to watch.
        if (!theChannels.isInitialized() || theChannels.getChannels(id).isEmpty())
            return;
        // A stale channel reads NaN, and NaN never crosses a threshold.
        value = theChannels.getChannel(id, 0)->getValue();
        // With NaN both comparisons are false, so a gap in the signal disarms both flags. The
        // samples 8, NaN, 12 with start 10 do not start a run; the speed must first be seen below
        // 10 again.
        below = start > value;
        above = stop < value;
    } else {
        // With another unit there is no channel to read and the value stays 0. A start threshold
        // of 10 then arms the flag, but 0 never reaches 10, so no run begins while the threshold
        // stays there.
        below = start > 0;
        above = stop < 0;
    }

    const RunController::State state = controller->state();
    const bool noRun = state == RunController::State::idle || state == RunController::State::finishing;
    if (noRun && belowStartThreshold && value >= start) {
        // Before the start, because the start locks the tabs other than the one in front. The
        // other way round the operator would be held on a different tab, with STOP out of reach.
        theUI->tabWidget_main->setCurrentIndex(MainTab_run);
        // start() and not the toggling startStop(), so a crossing can never be taken for the
        // opposite request.
        const RunController::Outcome outcome = controller->start();
        startRefusal = outcome.refusal;
        if (!outcome.done)
            qDebug().noquote() << "Automatic START refused:" << outcome.refusal;
    } else if (state == RunController::State::running && aboveStopThreshold && value <= stop) {
        controller->stop();
    }
    // Updated even after a refused start, so the start is tried once per crossing and not five
    // times a second. After a refusal at 12 with threshold 10, the next try needs a sample below
    // 10 first.
    belowStartThreshold = below;
    aboveStopThreshold = above;
}

namespace {

// The selector sits low in the control column: on a low screen reaching it
// scrolls START out of view, where it stayed through the test and after it.
void showStartButton(RunWidget* panel)
{
    // Found by the object name given in the constructor. If the two names differ, nothing fails
    // visibly; the column just no longer scrolls.
    if (auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("scrollArea_runColumn")))
        scroll->ensureWidgetVisible(panel->pushButton_run_startStop);
}

} // namespace

// Lends the absorber to a test: save the panel's settings, switch it off, lock it, then create the
// window. Closing the window deletes it, and its destroyed signal leads to
// slot_advancedTestClosed, which undoes these steps.
void RunWidget::slot_advancedTestSelected(int testTypeId)
{
    // Also reached from slot_advancedTestClosed, which sets the selector back to its heading;
    // nothing may be lent or returned on that path.
    if (testTypeId == AdvancedTestType_none) {
        advancedTest = nullptr;
        return;
    }
    // A type nobody registered (or the hidden "Advanced ramp") leaves the
    // absorber with the panel: handing it over to no dialog would leave it
    // off and locked with nothing to give it back.
    if (testTypeId == AdvancedTestType_advancedRamp || !AdvancedTestRegistry::has(testTypeId))
        return;

    // Must come before the mode is set to off, or "off" would be saved and later restored in place
    // of the operator's mode.
    brakeController->backupSettings();
    brakeController->setMode(BrakeControllerMode_off);
    brakeController->enableExternalThreadControl();
    // One test at a time: there is one backup and one absorber, and a second choice would
    // overwrite the saved settings with the switched-off ones.
    comboBox_advancedTest->setEnabled(false);
    QWidget* dialog = AdvancedTestRegistry::create(testTypeId, this);
    // The absorber is already lent at this point, so a failed creation goes through the same steps
    // back as a closed test.
    if (!dialog) {
        slot_advancedTestClosed();
        return;
    }
    advancedTest = dialog;
    // Indexed by test type id, in the order of the selector's entries: id 3 gives
    // "rampTestDialog". The blank places belong to the heading and to the hidden entry, which have
    // returned above. An id past the end keeps the name the dialog came with.
    static const char* const objectNames[] = {"",
                                              "roadSimulationDialog",
                                              "",
                                              "rampTestDialog",
                                              "sequenceDialog",
                                              "inertiaCalibrationTestDialog",
                                              "customAccRateDialog",
                                              "simConnector",
                                              "logPlayer",
                                              "midiPlayer"};
    if (testTypeId < int(std::size(objectNames)))
        dialog->setObjectName(QLatin1String(objectNames[testTypeId]));
    brakeController->advancedTestStarted(testTypeId);
    // Makes the child of this tab a window of its own. Qt hides a widget when its window flags are
    // set, so show() has to follow.
    dialog->setWindowFlags(Qt::Dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    // destroyed comes from the QObject destructor, when the dialog's own parts are already gone.
    // The slot therefore works on the panel alone and must not touch the dialog.
    connect(dialog, &QObject::destroyed, this, &RunWidget::slot_advancedTestClosed);
    AdvancedTestRegistry::bindPosition(testTypeId, dialog);
    showStartButton(this);
}

// Gives the absorber back. External control ends first and the saved settings are restored after
// that, so the panel is in charge again when they take effect. Also called directly when no dialog
// could be made.
void RunWidget::slot_advancedTestClosed()
{
    advancedTest = nullptr;
    brakeController->disableExternalThreadControl();
    // Calls slot_advancedTestSelected with no test, which returns at once. Without this step,
    // choosing the same test again would not change the index and so would not open it.
    comboBox_advancedTest->setCurrentIndex(AdvancedTestType_none);
    comboBox_advancedTest->setEnabled(true);
    brakeController->advancedTestStopped();
    brakeController->restoreSettings();
    showStartButton(this);
}

// Ticking hands over the value already in the spin box, since changes made while unticked were not
// sent: 35 % is written as 0.35. Unticking writes 0 to the enabled channel and leaves the last
// target as it is. Both channels get the same time stamp.
void RunWidget::slot_checkBox_enableThrottleControl(bool checked)
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    theChannels.getChannel(ChannelId_throttleControlEnabled, 0)->setData(checked ? 1.0 : 0.0, now);
    if (checked)
        theChannels.getChannel(ChannelId_throttleTarget, 0)->setData(safeSpinBox_throttlePosition->getValueSI() / 100.0,
                                                                      now);
}

void RunWidget::slot_spinBox_throttlePosition_valueChanged(double target)
{
    // Nothing is lost here: ticking the box later reads the spin box's current value.
    if (!checkBox_enableThrottleControl->isChecked())
        return;
    theChannels.getChannel(ChannelId_throttleTarget, 0)->setData(target / 100.0, QDateTime::currentMSecsSinceEpoch());
}

// Clears both flags, so the first tick after switching on only learns which side the speed is on.
// A flag left from earlier could otherwise start or stop a run at once.
void RunWidget::slot_autoStartCheckboxChanged(int state)
{
    belowStartThreshold = false;
    aboveStopThreshold = false;
    if (state != 0)
        autoStartStopTimer->start();
    else
        autoStartStopTimer->stop();
}

void RunWidget::slot_clickAnalyzeLastRun()
{
    analyzeLastRun();
}

// True means that the controller took the request; the loading itself comes after this call. A
// refusal goes to the log and opens no box.
bool RunWidget::analyzeLastRun()
{
    const RunController::Outcome outcome = controller->analyzeLastRun();
    if (!outcome.done)
        qDebug().noquote() << "ANALYZE LAST RUN refused:" << outcome.refusal;
    return outcome.done;
}

// Notes which press reached START/STOP and whether it was a pointer or a key, for startStop to use
// when clicked() follows. It only watches: the base class lets the event go on to the button.
bool RunWidget::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == pushButton_run_startStop) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        // Qt sends the second press of a double click as this type instead of a normal press. Left
        // out, the stamp would remain that of the first press, and the second would look like a
        // press elsewhere.
        case QEvent::MouseButtonDblClick:
        case QEvent::TouchBegin:
            startStopInput = OperatorInput::instance().newestPress();
            startStopInputKind = HandHold::pointer;
            break;
        case QEvent::Shortcut:
        case QEvent::KeyPress:
            startStopInput = OperatorInput::instance().newestPress();
            startStopInputKind = HandHold::key;
            break;
        case QEvent::Leave:
            // After a STOP by key the pointer's movements say nothing about the hand, so leaving
            // the button ends a pointer hold only.
            if (handHold == HandHold::pointer)
                releaseHand();
            break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Ends the hold once; further calls do nothing, so the controller is not told twice. The field is
// cleared before the controller is told, because the controller asks this tab whether the hand is
// still there and would otherwise go on waiting.
void RunWidget::releaseHand()
{
    if (handHold == HandHold::none)
        return;
    handHold = HandHold::none;
    controller->handLeftStartStop();
    emit signal_handLeftStartStop();
}

void RunWidget::slot_pushButton_run_start_clicked()
{
    // clicked() does not say what caused it. The press from the watcher is passed on so that the
    // controller can recognise the second half of a double press.
    startStop(OperatorInput::instance().takeHandPress());
}

// The same condition that enables the button in showRunState, so a request from elsewhere is
// judged like a click.
bool RunWidget::startStopAvailable() const
{
    return controller->state() == RunController::State::running || controller->startRefusal().isEmpty();
}

// The path for START/STOP requests that carry their press. It turns the controller's outcome into
// one result and decides whether the hand now rests on the button. One answer needs care: a second
// press has done nothing and leaves both the hold and startRefusal untouched.
RunWidget::StartStopResult RunWidget::startStop(const StartStopPress& press)
{
    if (!startStopAvailable())
        return StartStopResult::notAvailable;
    // Read before the call, since afterwards the state no longer tells whether this press was a
    // STOP or a START.
    const bool stopping = controller->state() == RunController::State::running;
    const RunController::Outcome outcome = controller->startStop(press);
    if (outcome.secondPress)
        return StartStopResult::secondPress;
    if (stopping) {
        // The hand that stopped stays on the button, and what follows the
        // stop waits for it: a START given next finds its button.
        if (outcome.done && press.by == StartStopPress::By::hand) {
            // Whatever is not known to be a pointer counts as a key, whose hold does not end when
            // the pointer leaves the button.
            handHold = startStopInputKind == HandHold::pointer ? HandHold::pointer : HandHold::key;
            // A pointer that left while the stop held the button disabled
            // told nobody.
            if (handHold == HandHold::pointer
                && !pushButton_run_startStop->rect().contains(pushButton_run_startStop->mapFromGlobal(QCursor::pos())))
                handHold = HandHold::none;
        }
        return outcome.done ? StartStopResult::stopped : StartStopResult::notStopped;
    }
    startRefusal = outcome.refusal;
    // A refused START has been heard: what it must tell comes now, not when
    // the hand moves.
    if (!outcome.done && press.by == StartStopPress::By::hand)
        releaseHand();
    return outcome.done ? StartStopResult::started : StartStopResult::notStarted;
}

// With no run under way stop() answers with a refusal that is not needed here, and the box is
// shown all the same.
void RunWidget::slot_mcuThreadCrcErrorClientSide()
{
    // The run stops first: the box waits for the operator, the recording
    // of a corrupted link must not (an unattended run would go on for hours).
    controller->stop();
    controller->tellNow(QString::fromLatin1(crcClientText));
}

void RunWidget::slot_mcuThreadCrcErrorMcuSide()
{
    // The same order as for the client side: the recording ends before the box holds the caller.
    controller->stop();
    controller->tellNow(QString::fromLatin1(crcMcuText));
}

// Called for edits, resets and changes of the active project. The project is published first and
// the dyno settings after it, because their arguments may depend on its fields; in the other order
// the run thread could get new settings with old project values. With no active project (a
// negative id) the old values are cleared.
void RunWidget::mirrorActiveProjectForRunThread()
{
    // Other threads read the project as one published value; the table stays
    // in this thread.
    if (!theProjectListModel || theProjectListModel->activeProjectId < 0) {
        theActiveProjectSnapshot.clear();
        republishProjectArguments();
        return;
    }
    theActiveProjectSnapshot.publish(ProjectListFieldSource::activeProjectValues(*theProjectListModel));
    republishProjectArguments();
}

void RunWidget::republishProjectArguments()
{
    // Arguments of the dyno settings may read a project field; the run thread
    // gets its value with the settings, never from the table.
    if (theDynoSettings && theDynoSettings->initialized)
        theDynoSettings->publishSnapshot();
}

// Colours START yellow and lists the missing fields when the active project lacks values this kind
// of dyno needs. This is a hint and does not block START. A roller project with all values but the
// displacement gives yellow and one line with that column's heading.
void RunWidget::slot_updateStartButtonBackgroundColor()
{
    mirrorActiveProjectForRunThread();
    // Without settings no kind matches, and nothing is required.
    DynoType dynoType = dynoTypeFromStored(-1);
    if (theDynoSettings && theDynoSettings->initialized)
        dynoType = theDynoSettings->dynoType();

    QList<ProjectListFieldId> required;
    if (dynoType == DynoType::roller) {
        required = {ProjectListFields::engineInertia, ProjectListFields::drivetrainInertia,
                    ProjectListFields::lossFromLoadFactor, ProjectListFields::displacement,
                    ProjectListFields::cylinderCount};
        // The mass is asked for only when slip estimation is available and switched on by a
        // coefficient above 0. theDynoSettings exists here, since without it the type would match
        // no kind.
        if (theDynoSettings->isSlipEstimationAvailable()
            && theDynoSettings->getSettingValueDouble(DynoSettingId_slipEstimationCoefficient, 0) > 0)
            required.append(ProjectListFields::mass);
    } else if (dynoType == DynoType::hub) {
        required = {ProjectListFields::engineInertia, ProjectListFields::lossFromLoadFactor,
                    ProjectListFields::displacement, ProjectListFields::cylinderCount};
    }

    QStringList missing;
    for (const ProjectListFieldId field : required) {
        // An empty field, text that is no number and a real 0 all read as 0 and count as missing.
        if (theProjectListModel->activeProjectDataRawById(field).toDouble() == 0) {
            const TableModelFieldDescriptor* descriptor = theProjectListModel->descriptor(field);
            // A field without a descriptor is listed by its number, so the tip still names
            // something.
            missing.append(descriptor ? descriptor->headerLabel : QString::number(int(field)));
        }
    }
    if (!missing.isEmpty()) {
        Tools::setButtonBackgroundColorWithPalette(pushButton_run_startStop, QColor(255, 224, 77));
        QString tip = tr("Essential project information is missing:") + QStringLiteral("\n\n");
        for (const QString& header : std::as_const(missing))
            tip += header + QLatin1Char('\n');
        pushButton_run_startStop->setToolTip(tip);
    } else {
        // Takes back the yellow of an earlier call; both branches set colour and tip, so neither
        // is left over from the last project.
        Tools::setButtonBackgroundColorWithPalette(pushButton_run_startStop,
                                                   QApplication::palette().color(QPalette::Base));
        pushButton_run_startStop->setToolTip(tr("Click to start / stop measurement"));
    }
}
