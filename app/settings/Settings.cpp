/*
 * Assembles the settings tab and ties it to the rest of the program. The constructor adds the
 * pages in order and fills a table of hooks, through which the dyno settings later start pages
 * that need loaded channels or models. The Misc page creates its widgets with defaults, connects
 * their side effects and binds them to the settings store last, so a stored value passes through
 * the same slots as a click. Two of those slots act outside the program, on the fan's boot script
 * and on the autostart entry. The destructor withdraws the global callbacks that were registered
 * here.
 */
#include "Settings.h"

#include "AbstractChannel.h"
#include "AccessControlWidget.h"
#include "BrakeController.h"
#include "CameraSettings.h"
#include "CanInputsManager.h"
#include "CanOutputsWidget.h"
#include "ChannelSetup.h"
#include "ChannelSetupList.h"
#include "ChannelSetupModel.h"
#include "Channels.h"
#include "DelayedSpinBox.h"
#include "DiskCleanupTool.h"
#include "DynoOdometer.h"
#include "DynoSettings.h"
#include "EngineSpeedWidget.h"
#include "Diagnostics.h"
#include "FieldBus.h"
#include "TestModesLink.h"
#include "WizardsLink.h"
#include "FunctionManager.h"
#include "InputChannelsManager.h"
#include "ModbusManager.h"
#include "MainUI.h"
#include "MySettings.h"
#include "PowerCorrectionSetup.h"
#include "ProjectListModel.h"
#include "ProjectSettings.h"
#include "QuantityComboBox.h"
#include "RemoteControl.h"
#include "SerialInputsManager.h"
#include "OnlineServices.h"
#include "ReportEditor.h"
#include "ReportSources.h"
#include "AnalyzeWidget.h"
#include "ResultScreenEditor.h"
#include "RunListModel.h"
#include "RunWidget.h"
#include "RunWidgetSetupRows.h"
#include "SoftwareUpdater.h"
#include "SpinBoxWithUnit.h"
#include "SystemCommandRunner.h"
#include "SystemRoot.h"
#include "Statusbar.h"
#include "UDSSetupWidget.h"
#include "UI.h"
#include "UnitComboBox.h"
#include "WatermarkWidget.h"
#include "lib/Tools.h"
#include "lib/Units.h"
#include "rpiGPIO.h"

#include "AccessControlManager.h"
#include "lib/SafeFileWriter.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDebug>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollArea>
#include <QSpinBox>
#include <QTabBar>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

namespace {

// The commands get this path as it stands; the test for an existing script passes it through
// SystemRoot::filePath() first.
const QString kFanScript = QStringLiteral("/etc/init.d/dyno_fan_on.sh");

} // namespace

// Returns the page with its own type, so a member can be set in the same line that adds the tab.
// An empty key makes an ordinary tab, any other key one under access control.
template<class Page> Page* Settings::addPage(Page* page, const QString& label, const QString& accessKey)
{
    if (accessKey.isEmpty())
        addTab(page, label);
    else
        addACMTab(page, label, accessKey);
    return page;
}

Settings::Settings(QWidget* parent)
    : ACMTabWidget(parent)
{
    // The pages are chosen from the list of our own that the main window puts
    // beside them (SettingsPageList), which hides the tab bar.
    setTabPosition(QTabWidget::West);
    // Adding the first page already changes the current index, long before the CAN outputs page
    // exists. The slot therefore starts with a null check.
    connect(this, &QTabWidget::currentChanged, this, &Settings::slot_tabChanged);
    // Lets the run widgets hand over their setup rows without knowing this class. A row is put
    // into the grid made by buildMiscPage(), so none may arrive before that page has been built.
    RunWidgetSetupRows::setRegistrar(
        [this](QLabel* label, QCheckBox* visible, QCheckBox* isProtected, const QString& prefix) {
            addRunWidgetSetupRow(label, visible, isProtected, prefix);
        });
    DiskCleanupTool::registerOpener();

    // The pages in tab order, one line each. The dyno settings registry comes
    // right after "Project"; its groups become the last tabs when it initialises.
    projectSettings = addPage(new ProjectSettings(this), tr("Project"));
    dynoSettings = new DynoSettings(this);
    // The hooks set here are run later and look up their pages at that time, so they may refer to
    // pages that are created further down.
    linkDynoSettings();
    channelSetupList = addPage(new ChannelSetupList(this), tr("Channels"));
    powerCorrectionSetup = addPage(new PowerCorrectionSetup(this), tr("Power correction"));
    {
        // Its tables and combo boxes need more room than a 1024 × 600 screen
        // has; scrolled on its own page, it no longer makes every page of the
        // tab that wide and tall (the editors' buttons went past the edge).
        auto* scroll = new QScrollArea(this);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        // No member keeps this widget. The OBD hook finds it by its type with findChild(), which
        // also searches inside the scroll area.
        scroll->setWidget(new UDSSetupWidget(scroll));
        addPage(scroll, QStringLiteral("OBD / UDS"));
    }
    watermarkWidget = addPage(new WatermarkWidget(this), tr("Watermark"), QStringLiteral("settings_watermark"));
    reportEditor = addPage(new ReportEditor(this), tr("Report editor"), QStringLiteral("settings_reportEditor"));
    resultScreenEditor = addPage(new ResultScreenEditor(this), tr("Result Screen editor"),
                                 QStringLiteral("settings_resultScreenEditor"));
    addPage(new OnlineServices(this), tr("Online services"));
    // The provider looks up the ANALYZE tab at each call, so it can be set before that tab exists
    // and returns null until then.
    ReportSources::setLoadedRunsProvider(
        [] { return theUI && theUI->analyzeWidget ? theUI->analyzeWidget->loadedRunListModel : nullptr; });
    // Printed files are proposed under the first loaded run's name ("print" without one).
    MySettings::setPrintNameProvider(&ReportSources::firstRunFileName);
    addPage(buildMiscPage(), tr("Misc"), QStringLiteral("settings_misc"));
    cameraSettings = addPage(new CameraSettings(this), tr("Camera"));
    // Both pages fill themselves at the second start-up stage (init).
    inputChannelsManager = addPage(new InputChannelsManager(this), tr("UI inputs"));
    // Both build their tables once the field-bus start-up has loaded their models.
    serialInputsManager = addPage(new SerialInputsManager(this), tr("Serial inputs"));
    modbusManager = addPage(new ModbusManager(this), tr("Modbus"));
    functionManager = addPage(new FunctionManager(this), tr("Functions"));
    remoteControl = addPage(new RemoteControl(this), tr("Remote control"));
    dynoOdometer = addPage(new DynoOdometer(this), tr("Maintenance"));
    accessControlWidget = addPage(new AccessControlWidget(this), tr("Access control"));
    plainTextEdit_settings_about = addPage(buildAboutPage(), tr("About"));
    canInputsManager = addPage(new CanInputsManager(this), tr("CAN inputs"), QStringLiteral("settings_canInputs"));
    canOutputsWidget = addPage(new CanOutputsWidget(this), tr("CAN outputs"));

    // The check box belongs to the RUN tab, so the camera page goes without it when there is no
    // such tab.
    if (theUI && theUI->runWidget)
        cameraSettings->setRecordRunVideoBox(theUI->runWidget->checkBox_settings_recordRunVideo);

    setObjectName(QStringLiteral("tabWidget_settings"));
    // Both signals act on the "Protected" boxes collected in runWidgetProtectedBoxes: one greys
    // them out, the other makes them editable again.
    connect(&theACM, &AccessControlManager::signal_manufacturerModeEnabled, this,
            &Settings::slot_enableManufacturerLock);
    connect(&theACM, &AccessControlManager::signal_unlock, this, &Settings::slot_unlock);
}

Settings::~Settings()
{
    // The registrar holds a pointer to this object, so it must be withdrawn before the object is
    // gone. A widget registering a row afterwards would otherwise call into freed memory.
    RunWidgetSetupRows::setRegistrar(nullptr);
    MySettings::setDiskCleanupOpener(nullptr);
}

void Settings::slot_tabChanged(int index)
{
    // The outputs page refreshes its trigger column only while it is shown.
    if (!canOutputsWidget)
        return;
    // Compares the page itself, not a fixed number, so the tabs may be reordered freely. An index
    // of -1, sent when no tab is left, gives a null widget and stops the timer.
    if (widget(index) == canOutputsWidget)
        canOutputsWidget->refreshTimer->start();
    else
        canOutputsWidget->refreshTimer->stop();
}

void Settings::slot_enableManufacturerLock()
{
    // While locked, a row's protection is the lock's own to keep.
    for (QCheckBox* box : std::as_const(runWidgetProtectedBoxes))
        box->setEnabled(false);
}

// Covers the rows known so far; a row that is added later takes its state from theACM.locked when
// it arrives.
void Settings::slot_unlock()
{
    for (QCheckBox* box : std::as_const(runWidgetProtectedBoxes))
        box->setEnabled(true);
}

void Settings::addRunWidgetSetupRow(QLabel* label, QCheckBox* visible, QCheckBox* isProtected, const QString& prefix)
{
    // The headings fill row 0, so rowCount() is 1 for the first widget and it goes into row 1, the
    // next into row 2.
    const int row = gridLayout_runWidgets->rowCount();
    label->setParent(groupBox_runWidgets);
    visible->setParent(groupBox_runWidgets);
    isProtected->setParent(groupBox_runWidgets);
    gridLayout_runWidgets->addWidget(label, row, 0);
    gridLayout_runWidgets->addWidget(visible, row, 1);
    gridLayout_runWidgets->addWidget(isProtected, row, 2);
    // setParent() hides a widget, even one that was visible before, so all three have to be shown
    // again.
    label->show();
    visible->show();
    isProtected->show();
    RunWidgetSetupRows::nameAndBind(visible, isProtected, prefix);
    runWidgetProtectedBoxes.append(isProtected);
    // A row can arrive while the lock is already on, after the signal has passed. Reading the lock
    // here gives it the same state as the rows before it.
    isProtected->setEnabled(!theACM.locked);
}

// Fills the table through which the dyno settings reach the other pages. The init hooks are
// separate functions, not calls made here, because their order is decided by the start-up sequence
// of the dyno settings.
void Settings::linkDynoSettings()
{
    DynoSettingsLinks& links = dynoSettings->links;
    // A function rather than a pointer: the project model is looked up when it is asked for and
    // may still be null now.
    links.projectTable = []() -> CustomSqlTableModel* { return theProjectListModel; };
    // Operator input channels and functions join the registry before the
    // settings are restored: an argument naming one of them must find it, or
    // its editor would drop the key and the empty value would be saved.
    links.initInputChannels = [this] {
        if (inputChannelsManager)
            inputChannelsManager->init();
    };
    // CAN inputs join the registry like the other families: an argument or a
    // setting naming a "C_" channel must find it when the settings are restored.
    FieldBus::registerHooks();
    links.initCanInputs = [] { FieldBus::initCanInputs(); };
    Diagnostics::registerHooks();
    // The OBD page loads the channel file in its init, and shares its enable
    // box and interface list with the status bar's OBD button.
    links.initUdsSetup = [this] {
        auto* page = findChild<UDSSetupWidget*>();
        // Without the page there is nobody to load the channel file, so the channels are set up
        // directly; arguments that name them can still be resolved.
        if (!page) {
            Diagnostics::initUdsChannels();
            return;
        }
        // The two sides are joined before the page's init(), so that its start-up already finds
        // the button. Without a status bar the page works alone.
        if (theUI && theUI->statusbar) {
            page->statusBarButton = theUI->statusbar->pushButton_obd;
            theUI->statusbar->obdInterfaceCombo = page->comboBox_settings_obdInterfaceType;
        }
        page->init();
    };
    links.initModbus = [this] {
        // The models are loaded first, because the page builds its tables from them. They are
        // loaded even if the page does not exist.
        FieldBus::initModbus();
        if (modbusManager)
            modbusManager->init();
    };
    // The settings page's wizard buttons, the loss-model step of recalculated
    // runs, the analysis' inertia calibration and the project calculators.
    WizardsLink::install();
    TestModesLink::install();
    links.initFunctions = [this] {
        if (functionManager)
            functionManager->init();
    };
    // The links below point straight at widgets of the RUN tab. Without that tab they stay unset,
    // while the hooks above are already in place.
    RunWidget* run = theUI ? theUI->runWidget : nullptr;
    if (!run)
        return;
    links.autoStartThreshold = run->spinBox_run_autoStartThreshold;
    links.autoStopThreshold = run->spinBox_run_autoStopThreshold;
    links.brakeControllerPanel = run->brakeController;
    links.brakeControllerModes = run->brakeController->comboBox_mode;
    // This and the next two hooks keep the RUN tab's pointer, so they must not be called once that
    // tab has been destroyed.
    links.updateBrakeControllerWidgets = [run] { run->brakeController->updateWidgetVisibility(); };
    links.updateEngineSpeedPanel = [run] { run->engineSpeedWidget->slot_updateWidgetSettings(); };
    links.updateStartButton = [run] { run->slot_updateStartButtonBackgroundColor(); };
}

// The form must already be installed on a widget, which becomes the parent of the box. The checked
// argument is the default, in force until a stored state is applied by the binding.
QCheckBox* Settings::addCheckBox(QFormLayout* form, const QString& name, const QString& label, bool checked)
{
    auto* box = new QCheckBox(form->parentWidget());
    box->setObjectName(name);
    box->setChecked(checked);
    form->addRow(label, box);
    return box;
}

// Giving the box to the layout's constructor installs the layout on it. Callers rely on this:
// parentWidget() of the returned form is the group box, and they use it as the parent of widgets
// they add by hand.
QFormLayout* Settings::addGroup(QFormLayout* page, const QString& title)
{
    auto* box = new QGroupBox(title, page->parentWidget());
    auto* form = new QFormLayout(box);
    form->setLabelAlignment(Qt::AlignRight);
    page->addRow(box);
    return form;
}

namespace {

QSpinBox* intSpinBox(QWidget* parent, const QString& name, int minimum, int maximum, int value)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(name);
    // The range goes before the value. A new QSpinBox allows 0 to 99, so a default of 120 set
    // first would be cut to 99 without notice.
    box->setRange(minimum, maximum);
    box->setValue(value);
    // These boxes sit on a scrolling page, where turning the wheel over one would change a setting
    // in passing.
    Tools::blockMouseWheelAdjustment(box);
    return box;
}

QComboBox* indexComboBox(QWidget* parent, const QString& name, const QStringList& items)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    box->addItems(items);
    // The first item is the default, so the order of the items matters, not just their wording.
    box->setCurrentIndex(0);
    Tools::blockMouseWheelAdjustment(box);
    return box;
}

// Marked for translation in the context of this class, because tr() is applied only where the text
// is used. The conditions quoted in it describe the ramp test, so a change to that logic has to be
// repeated here.
const char* const kRampThresholdToolTip = QT_TRANSLATE_NOOP(
    "Settings",
    "Ramp tracking threshold is used to filter out unwanted behavior related to speed fluctuations in ramp test "
    "mode.\nIt is used to define:\n\n-how close the speed must be to the 'hold speed' to be interpreted as being "
    "held\nif(abs(speed - startSpeed) > trackingThreshold) resetHoldTimer()\n\n-how low below 'hold speed' the speed "
    "must go to rearm the test\nif(speed < startSpeed-trackingThreshold) setTestStep(RampTestStep::hold);\n\n-how "
    "precisely the 'speed controlled ramp' must be followed to go up\nif(speed > target - trackingThreshold) target "
    "+= timeDelta * acceleration\n\n-how low the speed in 'speed controlled ramp' must drop below the target to "
    "redefine it\nif(speed < target - trackingThreshold) target = speed + trackingThreshold");

} // namespace

// Works in three steps that must keep their order: create the widgets with their defaults, connect
// what depends on them, then bind them to the settings. A widget bound before it is connected
// would take its stored value without its side effects.
QWidget* Settings::buildMiscPage()
{
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    auto* inner = new QWidget(scroll);
    auto* page = new QFormLayout(inner);
    page->setLabelAlignment(Qt::AlignRight);
    scroll->setWidget(inner);

    QFormLayout* workflow = addGroup(page, tr("WORKFLOW"));
    // The form sits on its group box, so this is the parent for widgets that are not made by
    // addCheckBox().
    QWidget* workflowBox = workflow->parentWidget();
    checkBox_settings_alwaysStartInProjectsTab = addCheckBox(
        workflow, QStringLiteral("checkBox_settings_alwaysStartInProjectsTab"), tr("Always start in PROJECTS tab"), false);
    checkBox_settings_activateLastProject =
        addCheckBox(workflow, QStringLiteral("checkBox_settings_activateLastProject"),
                    tr("Activate last project on application start"), true);
    checkBox_settings_updateDTLossFactorOnGearboxChange =
        addCheckBox(workflow, QStringLiteral("checkBox_settings_updateDTLossFactorOnGearboxChange"),
                    tr("Update project DT Loss Factor on gearbox change"), true);
    checkBox_settings_updateEngineInertiaOnDisplacementChange =
        addCheckBox(workflow, QStringLiteral("checkBox_settings_updateEngineInertiaOnDisplacementChange"),
                    tr("Update project Engine Inertia on engine info change"), true);
    checkBox_settings_automaticallyExportRunDataToCSV =
        addCheckBox(workflow, QStringLiteral("checkBox_settings_automaticallyExportRunDataToCSV"),
                    tr("Automatically export run data to CSV"), false);
    checkBox_settings_automaticallyExportRunDataToCSV->setToolTip(
        tr("Files are saved in %1").arg(QDir::toNativeSeparators(theSettings.runsDir.absolutePath())));
    doubleSpinBox_settings_csvExportSamplingValue = new QDoubleSpinBox(workflowBox);
    doubleSpinBox_settings_csvExportSamplingValue->setObjectName(
        QStringLiteral("doubleSpinBox_settings_csvExportSamplingValue"));
    // Decimals come before the range, because a QDoubleSpinBox rounds its limits to them: with the
    // usual two, the minimum of 0.001 would turn into 0.
    doubleSpinBox_settings_csvExportSamplingValue->setDecimals(3);
    doubleSpinBox_settings_csvExportSamplingValue->setRange(0.001, 86400);
    doubleSpinBox_settings_csvExportSamplingValue->setValue(0.1);
    workflow->addRow(tr("Automatic run data export to CSV sampling frequency"),
                     doubleSpinBox_settings_csvExportSamplingValue);
    checkBox_settings_autoHideTestDialogOnRunStart =
        addCheckBox(workflow, QStringLiteral("checkBox_settings_autoHideTestDialogOnRunStart"),
                    tr("Auto hide advanced mode dialog on run start"), false);

    QFormLayout* loss = addGroup(page, tr("COASTDOWN LOSS CALCULATION"));
    checkBox_calculateLossModelOnRunLoad = addCheckBox(loss, QStringLiteral("checkBox_calculateLossModelOnRunLoad"),
                                                       tr("Calculate Loss Model on run load to ANALYZE"), true);
    checkBox_automaticallyAcceptLossModel = addCheckBox(
        loss, QStringLiteral("checkBox_automaticallyAcceptLossModel"), tr("Automatically accept Loss Model"), true);
    spinBox_lossStageFinderStartThreshold = new QDoubleSpinBox(loss->parentWidget());
    spinBox_lossStageFinderStartThreshold->setObjectName(QStringLiteral("spinBox_lossStageFinderStartThreshold"));
    spinBox_lossStageFinderStartThreshold->setDecimals(2);
    spinBox_lossStageFinderStartThreshold->setRange(0.2, 0.9);
    spinBox_lossStageFinderStartThreshold->setSingleStep(0.01);
    // A fraction of the run's peak speed: with 0.7, a run that peaks at 200 km/h starts its loss
    // stage at 140 km/h.
    spinBox_lossStageFinderStartThreshold->setValue(0.7);
    spinBox_lossStageFinderStartThreshold->setToolTip(tr("Loss stage will start from this fraction of peak run speed"));
    Tools::blockMouseWheelAdjustment(spinBox_lossStageFinderStartThreshold);
    loss->addRow(tr("Automatic loss stage start threshold"), spinBox_lossStageFinderStartThreshold);
    checkBox_clearRunLossModelOnProjectActivation =
        addCheckBox(loss, QStringLiteral("checkBox_clearRunLossModelOnProjectActivation"),
                    tr("Clear RUN tab Loss Model on project activation"), false);
    checkBox_settings_autoUpdateRunTabLossModel = addCheckBox(
        loss, QStringLiteral("checkBox_settings_autoUpdateRunTabLossModel"), tr("Auto update RUN tab Loss Model"), false);

    QFormLayout* analyze = addGroup(page, tr("ANALYZE"));
    QWidget* analyzeBox = analyze->parentWidget();
    comboBox_settings_defaultDisplayRangeSelectionMode =
        indexComboBox(analyzeBox, QStringLiteral("comboBox_settings_defaultDisplayRangeSelectionMode"),
                      {tr("Top speed to local minimum backward"), tr("Top speed to local minimum forward"),
                       tr("Whole run")});
    analyze->addRow(tr("Automatic display range selection mode"), comboBox_settings_defaultDisplayRangeSelectionMode);
    comboBox_settings_trackingLineMode =
        indexComboBox(analyzeBox, QStringLiteral("comboBox_settings_trackingLineMode"),
                      {tr("one"), tr("left and right"), tr("all"), tr("single run")});
    analyze->addRow(tr("Tracking line value display"), comboBox_settings_trackingLineMode);
    spinBox_settings_resampleFrequency = new DelayedSpinBox(analyzeBox);
    spinBox_settings_resampleFrequency->setObjectName(QStringLiteral("spinBox_settings_resampleFrequency"));
    spinBox_settings_resampleFrequency->setRange(1, 1000);
    // At 500 samples per second, one hour of a test comes to 1.8 million samples for a channel; at
    // the maximum of 1000 it is twice that.
    spinBox_settings_resampleFrequency->setValue(500);
    spinBox_settings_resampleFrequency->setToolTip(
        tr("Sample count per second, at which data is processed and shown in ANALYZE tab\n1000Hz will give the best "
           "result accuracy. But it will also process longest and use a lot of memory.\nLower values will reduce "
           "memory usage and increase processing speed allowing to work efficiently with multi-hour tests."));
    Tools::blockMouseWheelAdjustment(spinBox_settings_resampleFrequency);
    analyze->addRow(tr("Analyze sampling frequency [Hz]"), spinBox_settings_resampleFrequency);
    // 12 is the application's base font size.
    spinBox_analyzeGraphValueFontSize =
        intSpinBox(analyzeBox, QStringLiteral("spinBox_analyzeGraphValueFontSize"), 6, 40, 12);
    analyze->addRow(tr("Graph value font size"), spinBox_analyzeGraphValueFontSize);
    spinBox_analyzeRunTableContentFontSize =
        intSpinBox(analyzeBox, QStringLiteral("spinBox_analyzeRunTableContentFontSize"), 6, 40, 12);
    analyze->addRow(tr("ANALYZE run table value font size"), spinBox_analyzeRunTableContentFontSize);

    QFormLayout* units = addGroup(page, tr("UNITS"));
    QWidget* unitsBox = units->parentWidget();
    auto* unitsRow = new QHBoxLayout;
    comboBox_settings_unitsQuantity = new QuantityComboBox(unitsBox);
    comboBox_settings_unitsUnit = new UnitComboBox(unitsBox);
    Tools::blockMouseWheelAdjustment(comboBox_settings_unitsQuantity);
    Tools::blockMouseWheelAdjustment(comboBox_settings_unitsUnit);
    // The slot is overloaded, so the version taking a Quantity has to be named.
    connect(comboBox_settings_unitsQuantity, &QuantityComboBox::signal_quantityChanged, comboBox_settings_unitsUnit,
            qOverload<Quantity>(&UnitComboBox::slot_setQuantity));
    // The signal reports changes only, so the unit list for the quantity selected at the start is
    // filled by hand.
    comboBox_settings_unitsUnit->slot_setQuantity(comboBox_settings_unitsQuantity->currentQuantity());
    auto* updateUnits = new QPushButton(tr("Update unit for selected quantity"), unitsBox);
    updateUnits->setToolTip(tr("This updates units for:\n-Run channels and modules\n-Analyze channels\n-Project "
                               "parameters\n-Run parameters"));
    // Choosing a quantity or a unit changes nothing by itself; the units are applied when the
    // button is clicked.
    connect(updateUnits, &QPushButton::clicked, this, &Settings::slot_updateUnits);
    unitsRow->addWidget(comboBox_settings_unitsQuantity);
    unitsRow->addWidget(comboBox_settings_unitsUnit);
    unitsRow->addWidget(updateUnits);
    units->addRow(unitsRow);

    groupBox_runWidgets = new QGroupBox(tr("RUN WIDGETS"), inner);
    groupBox_runWidgets->setMaximumWidth(300);
    // Holds just the headings for now. The rows follow through addRunWidgetSetupRow(), which
    // counts on row 0 being taken.
    gridLayout_runWidgets = new QGridLayout(groupBox_runWidgets);
    gridLayout_runWidgets->addWidget(new QLabel(tr("Widget"), groupBox_runWidgets), 0, 0);
    gridLayout_runWidgets->addWidget(new QLabel(tr("Visible"), groupBox_runWidgets), 0, 1);
    gridLayout_runWidgets->addWidget(new QLabel(tr("Protected"), groupBox_runWidgets), 0, 2);
    page->addRow(groupBox_runWidgets);

    comboBox_settings_language = new QComboBox(inner);
    comboBox_settings_language->setObjectName(QStringLiteral("comboBox_settings_language"));
    // The list is filled before the binding at the end, so that the stored language can be found
    // in it.
    comboBox_settings_language->addItems(
        languageCodes(theSettings.translationsDir.absolutePath(), QStringLiteral(":/translations/")));
    Tools::blockMouseWheelAdjustment(comboBox_settings_language);
    page->addRow(tr("UI language (restart required)"), comboBox_settings_language);

    checkBox_settings_fanAlwaysOn = addCheckBox(page, QStringLiteral("checkBox_settings_fanAlwaysOn"),
                                                tr("Start fan with system start and leave ON"), false);
    checkBox_settings_startDynoWithSystem = addCheckBox(page, QStringLiteral("checkBox_settings_startDynoWithSystem"),
                                                        tr("Autostart Zembo software on system start"), false);
    checkBox_settings_checkForUpdates = addCheckBox(page, QStringLiteral("checkBox_settings_checkForUpdates"),
                                                    tr("Check for software updates on start"), true);
    checkBox_settings_useExperimentalUpdates =
        addCheckBox(page, QStringLiteral("checkBox_settings_useExperimentalUpdates"),
                    tr("Show experimental software updates"), false);
    pushButton_settings_checkForUpdatesNow = new QPushButton(tr("Check for updates now"), inner);
    pushButton_settings_checkForUpdatesNow->setObjectName(QStringLiteral("pushButton_settings_checkForUpdatesNow"));
    // The updater is looked up at the click, as it need not exist while this page is being built.
    connect(pushButton_settings_checkForUpdatesNow, &QPushButton::clicked, this, [] {
        if (theMainUI && theMainUI->softwareUpdater)
            theMainUI->softwareUpdater->check(true);
    });
    page->addRow(QString(), pushButton_settings_checkForUpdatesNow);
    checkBox_settings_alarmSound = addCheckBox(page, QStringLiteral("checkBox_settings_alarmSound"),
                                               tr("Play sound when alarm is active"), false);
    checkBox_settings_blockRunStartWhenAlarm = addCheckBox(
        page, QStringLiteral("checkBox_settings_blockRunStartWhenAlarm"), tr("Block run start when alarm is active"), false);
    checkBox_settings_blockProgramExitWhenAlarm =
        addCheckBox(page, QStringLiteral("checkBox_settings_blockProgramExitWhenAlarm"),
                    tr("Block program exit when alarm is active"), false);

    rampTest_trackingThreshold = new SpinBoxWithUnit(inner, Quantity::Speed);
    rampTest_trackingThreshold->setObjectName(QStringLiteral("rampTest_trackingThreshold"));
    rampTest_engineTrackingThreshold = new SpinBoxWithUnit(inner, Quantity::RotationalSpeed);
    rampTest_engineTrackingThreshold->setObjectName(QStringLiteral("rampTest_engineTrackingThreshold"));
    for (SpinBoxWithUnit* box : {rampTest_trackingThreshold, rampTest_engineTrackingThreshold}) {
        box->setDecimals(0);
        // Zero is allowed and there is no upper limit. The limits are set here, before the
        // defaults that follow the loop.
        box->setRangeSI(0, std::numeric_limits<double>::infinity());
        box->setToolTip(tr(kRampThresholdToolTip));
        Tools::blockMouseWheelAdjustment(box);
    }
    // 10 km/h are about 2.78 m/s, and 200 revolutions per minute on the next line about 20.9
    // rad/s. Both go in as SI values, whatever unit the boxes display.
    rampTest_trackingThreshold->setValueSI(10.0 / 3.6);
    rampTest_engineTrackingThreshold->setValueSI(200.0 * 2.0 * M_PI / 60.0);
    page->addRow(tr("Ramp test road speed tracking threshold"), rampTest_trackingThreshold);
    page->addRow(tr("Ramp test engine speed tracking threshold"), rampTest_engineTrackingThreshold);

    spinBox_settings_autorangePadding = intSpinBox(inner, QStringLiteral("spinBox_settings_autorangePadding"), 0, 20, 2);
    spinBox_settings_autorangePadding->setSuffix(QStringLiteral("%"));
    page->addRow(tr("Autorange padding"), spinBox_settings_autorangePadding);
    checkBox_settings_absorberControlOnlyDuringRun =
        addCheckBox(page, QStringLiteral("checkBox_settings_absorberControlOnlyDuringRun"),
                    tr("Absorber control only during run"), true);
    checkBox_settings_fullScreenAlarms =
        addCheckBox(page, QStringLiteral("checkBox_settings_fullScreenAlarms"), tr("Full screen alarms"), false);

    // Visibility rules and system actions are connected before the binding,
    // so the stored state is applied once while the page is built.
    connect(checkBox_settings_automaticallyExportRunDataToCSV, &QCheckBox::stateChanged, this,
            [this, workflow](int state) {
                workflow->setRowVisible(doubleSpinBox_settings_csvExportSamplingValue, state != Qt::Unchecked);
            });
    // The export box starts unticked, and stateChanged is not sent when the stored state is
    // unticked too, so the row is hidden by hand. The update box below starts ticked with its rows
    // visible and needs no such call.
    workflow->setRowVisible(doubleSpinBox_settings_csvExportSamplingValue, false);
    connect(checkBox_settings_checkForUpdates, &QCheckBox::stateChanged, this, [this, page](int state) {
        page->setRowVisible(checkBox_settings_useExperimentalUpdates, state != Qt::Unchecked);
        page->setRowVisible(pushButton_settings_checkForUpdatesNow, state != Qt::Unchecked);
    });
    // Both boxes start unticked, so a stored tick counts as a change when it is bound below and
    // runs the slot each time the page is built. That renews a missing fan script or an outdated
    // autostart entry. A stored untick changes nothing and runs neither slot.
    connect(checkBox_settings_fanAlwaysOn, &QCheckBox::stateChanged, this, &Settings::slot_updateFanConfiguration);
    connect(checkBox_settings_startDynoWithSystem, &QCheckBox::stateChanged, this,
            &Settings::slot_updateAutostartConfiguration);

    // A check box added to this page has to be named here too, or its state will not be
    // remembered. The boxes of the run widget rows are bound elsewhere, as they arrive.
    for (QCheckBox* box :
         {checkBox_settings_alwaysStartInProjectsTab, checkBox_settings_activateLastProject,
          checkBox_settings_updateDTLossFactorOnGearboxChange, checkBox_settings_updateEngineInertiaOnDisplacementChange,
          checkBox_settings_automaticallyExportRunDataToCSV, checkBox_settings_autoHideTestDialogOnRunStart,
          checkBox_calculateLossModelOnRunLoad, checkBox_automaticallyAcceptLossModel,
          checkBox_clearRunLossModelOnProjectActivation, checkBox_settings_autoUpdateRunTabLossModel,
          checkBox_settings_fanAlwaysOn, checkBox_settings_startDynoWithSystem, checkBox_settings_checkForUpdates,
          checkBox_settings_useExperimentalUpdates, checkBox_settings_alarmSound,
          checkBox_settings_blockRunStartWhenAlarm, checkBox_settings_blockProgramExitWhenAlarm,
          checkBox_settings_absorberControlOnlyDuringRun, checkBox_settings_fullScreenAlarms})
        theSettings.connectCheckBox(box);
    theSettings.connectDoubleSpinBox(doubleSpinBox_settings_csvExportSamplingValue);
    theSettings.connectDoubleSpinBox(spinBox_lossStageFinderStartThreshold);
    theSettings.connectComboBox(comboBox_settings_defaultDisplayRangeSelectionMode);
    theSettings.connectComboBox(comboBox_settings_trackingLineMode);
    theSettings.connectSpinBox(spinBox_settings_resampleFrequency);
    theSettings.connectSpinBox(spinBox_analyzeGraphValueFontSize);
    theSettings.connectSpinBox(spinBox_analyzeRunTableContentFontSize);
    // Bound by text, unlike the boxes above: this list depends on the translation files found, so
    // the same position could mean another language at the next start.
    theSettings.connectComboBoxText(comboBox_settings_language);
    rampTest_trackingThreshold->bindToSettings(theSettings);
    rampTest_engineTrackingThreshold->bindToSettings(theSettings);
    theSettings.connectSpinBox(spinBox_settings_autorangePadding);
    // The scroll area becomes the page; the inner widget with the form belongs to it.
    return scroll;
}

QPlainTextEdit* Settings::buildAboutPage()
{
    auto* about = new QPlainTextEdit(this);
    about->setObjectName(QStringLiteral("plainTextEdit_settings_about"));
    about->setReadOnly(true);
    // Read once while the page is built, so an edited about text appears after the next start.
    about->setPlainText(aboutText(theSettings.settingsDir.path()));
    return about;
}

// A file in the configuration folder takes precedence over the built-in text. The resource
// replaces a file that is missing, not one that cannot be read: in that case the page shows the
// error, so the operator learns that the file is there but unusable.
QString Settings::aboutText(const QString& configurationFolder)
{
    QFile file(QDir(configurationFolder).filePath(QStringLiteral("about.txt")));
    if (!file.exists())
        file.setFileName(QStringLiteral(":/resources/about.txt"));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        // readAll() has no failure result of its own and may return only part of the text, so the
        // file's error state decides whether the bytes are used. An empty file without an error
        // gives an empty page.
        if (file.error() == QFileDevice::NoError)
            return QString::fromUtf8(bytes);
    }
    // An empty page would look like a program without one: say what failed.
    qDebug().noquote() << QStringLiteral("About text %1 unreadable: %2").arg(file.fileName(), file.errorString());
    return tr("The about text could not be read from %1:\n%2").arg(file.fileName(), file.errorString());
}

// Collects the file names of both folders and cuts the language codes out of them. User files are
// listed before the built-in ones, by name within each folder, and a name found in both appears
// once.
QStringList Settings::languageCodes(const QString& userFolder, const QString& resourceFolder)
{
    // English leads the list and is offered even when neither folder holds a file for it.
    QStringList names {QStringLiteral("zembo_en.qm")};
    names += QDir(userFolder).entryList(QDir::Files, QDir::Name);
    names += QDir(resourceFolder).entryList(QDir::Files, QDir::Name);
    names.removeDuplicates();
    QStringList codes;
    for (const QString& name : std::as_const(names)) {
        // Used for taking the name apart only; the bare name has no folder, so nothing may be
        // asked here about the file itself.
        const QFileInfo info(name);
        if (info.suffix() != QLatin1String("qm"))
            continue;
        // Drops the six characters of "zembo_": "zembo_pl.qm" has the base name "zembo_pl" and
        // gives "pl". The prefix is not compared, so translation files in these folders have to be
        // named this way.
        codes.append(info.baseName().mid(6));
    }
    return codes;
}

// The INIT INFO block is read by update-rc.d and names the run levels: start in 2 to 5, stop in 0,
// 1 and 6. The last line is the script's single command. "Provides" and the file name used by the
// fan slot have to agree.
QByteArray Settings::fanScriptText()
{
    return QByteArrayLiteral("#!/bin/bash\n### BEGIN INIT INFO\n# Provides: dyno_fan_on.sh\n# Required-Start: \n"
                             "# Required-Stop: \n# Should-Start: \n# Default-Start: 2 3 4 5\n# Default-Stop: 0 1 6\n"
                             "# Short-Description: Start fan at boot\n# Description:       Start fan at boot\n"
                             "### END INIT INFO\npinctrl set 26 pu dh\n");
}

// Compares the wish with the script on disk and runs commands only if they differ. Ticked with the
// script present, or unticked without it, touches no file, so the slot may run at every start. An
// existing script is not compared with the current text.
void Settings::slot_updateFanConfiguration(int state)
{
    const bool wanted = state != Qt::Unchecked;
    const bool present = QFileInfo::exists(SystemRoot::filePath(kFanScript));
    SystemCommandRunner* runner = SystemCommandRunner::instance();
    if (wanted && !present) {
        // Written in a folder only this user can enter, then copied into place
        // by "install": nobody can swap the file between writing and installing.
        QTemporaryDir folder;
        if (!folder.isValid()) {
            qDebug() << "Fan boot script: no private temporary folder:" << folder.errorString();
        } else {
            const QString path = folder.filePath(QStringLiteral("dyno_fan_on.sh"));
            QSaveFile file(path);
            // Each step runs only if the one before it succeeded, so nothing is installed from a
            // file that was not completely written.
            if (file.open(QIODevice::WriteOnly) && file.write(fanScriptText()) >= 0 && SafeFileWriter::commit(file)) {
                QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser |
                                                QFile::ExeGroup | QFile::ExeOther);
                // The mode 0755 lets root alone change the installed script while everyone may run
                // it. The copy must be finished when this block ends, because the temporary folder
                // is deleted with its contents.
                runner->run(QStringLiteral("install"), {QStringLiteral("-m"), QStringLiteral("0755"), path, kFanScript},
                            true);
                // Comes after the copy, since update-rc.d sets up the start links for a script
                // that must already be in place.
                runner->run(QStringLiteral("update-rc.d"), {QStringLiteral("dyno_fan_on.sh"), QStringLiteral("defaults")},
                            true);
            } else {
                qDebug() << "Fan boot script: cannot write" << path << file.errorString();
            }
        }
    } else if (!wanted && present) {
        runner->run(QStringLiteral("update-rc.d"), {QStringLiteral("dyno_fan_on.sh"), QStringLiteral("remove")}, true);
        runner->run(QStringLiteral("rm"), {QStringLiteral("-f"), kFanScript}, true);
    }
    // Set in every case, also when the script was already right or could not be written: it
    // concerns the end of this program, not the next boot.
    theRPIGPIO.fanStaysOnAtExit = wanted;
}

// Desktops that follow the XDG autostart convention start the entries of this folder when the user
// logs in, so the setting holds for the current user alone.
QString Settings::autostartEntryPath()
{
    return QDir::homePath() + QStringLiteral("/.config/autostart/zembo.desktop");
}

QByteArray Settings::autostartEntryText(const QString& program)
{
    // An empty result means that no entry can be written. A line break inside the path would end
    // the Exec line early and turn the rest into a line of its own in the entry.
    if (program.isEmpty() || program.contains(QLatin1Char('\n')) || program.contains(QLatin1Char('\r')))
        return QByteArray();
    // Quoted as the desktop entry format asks: inside the double quotes a
    // backslash escapes ", `, $ and itself, and the value's own string rules
    // double every backslash once more; "%" would start a field code.
    QString quoted;
    // For example, /opt/a$b%1 becomes /opt/a\\$b%%1, and a single backslash in the path becomes
    // four.
    for (const QChar c : program) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$'))
            quoted += QStringLiteral("\\\\") + c;
        else if (c == QLatin1Char('\\'))
            quoted += QStringLiteral("\\\\\\\\");
        else if (c == QLatin1Char('%'))
            quoted += QStringLiteral("%%");
        else
            quoted += c;
    }
    // The autostart slot recognises its own entries by this fixed beginning and end and by their
    // four line breaks. A changed or added line here needs the same change there, or existing
    // entries will no longer be updated.
    return QByteArrayLiteral("[Desktop Entry]\nType=Application\nExec=\"") + quoted.toUtf8() +
           QByteArrayLiteral("\"\nX-GNOME-Autostart-enabled=true\n");
}

// Prefers the program file recorded by the updater, so that the next login starts the downloaded
// version. If that file has since been removed, or the path names a folder, the running program is
// used instead.
QString Settings::autostartProgram()
{
    const QString downloaded = theSettings.value(QStringLiteral("update/downloadedProgram")).toString();
    if (!downloaded.isEmpty() && QFileInfo(downloaded).isFile())
        return downloaded;
    return QCoreApplication::applicationFilePath();
}

void Settings::slot_updateAutostartConfiguration(int state)
{
    // The entry is written and removed in the same home: the one the updater
    // saves new program files in.
    const QString path = autostartEntryPath();
    if (state == Qt::Unchecked) {
        // Removing an entry that does not exist merely returns false, so no test is needed first.
        QFile::remove(path);
        return;
    }
    const QByteArray wanted = autostartEntryText(autostartProgram());
    // An entry already on disk stays as it is in this case.
    if (wanted.isEmpty()) {
        qDebug() << "Autostart entry: the program's path cannot be written in an entry";
        return;
    }
    QFile existing(path);
    if (existing.exists()) {
        // An entry of someone else's is left alone; one of ours is brought up
        // to date, and so is the one of earlier versions, which started
        // whatever file named "Zembo_*" was newest on the desktop.
        if (!existing.open(QIODevice::ReadOnly))
            return;
        // Reading is limited to 64 KiB, far more than an entry of ours takes. A longer file is cut
        // off and will hardly pass the test of its ending below.
        const QByteArray text = existing.read(64 * 1024);
        existing.close();
        // The line count catches additions between the fixed parts: an entry that someone has
        // extended by one key has five line breaks, counts as foreign and keeps its changes.
        const bool ours = text.startsWith("[Desktop Entry]\nType=Application\nExec=")
                          && text.endsWith("\nX-GNOME-Autostart-enabled=true\n") && text.count('\n') == 4;
        // An entry that is already right is not written again, which spares a write at every
        // start.
        if (!ours || text == wanted)
            return;
    }
    // A new home may have no autostart folder yet, and QSaveFile does not create one. mkpath()
    // also succeeds if the folder exists.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, so an existing entry survives a failed or short write.
    // Comparing the sizes also rejects a write that stored only part of the text.
    if (!file.open(QIODevice::WriteOnly) || file.write(wanted) != wanted.size() || !SafeFileWriter::commit(file))
        qDebug() << "Autostart entry: cannot write" << path << file.errorString();
}

// Carries the chosen unit to four places: the channels, the setups of the vector channels, and the
// fields of the project and run tables. Stored values are not touched here; just the unit attached
// to them changes.
void Settings::slot_updateUnits()
{
    const Quantity quantity = comboBox_settings_unitsQuantity->currentQuantity();
    const Unit* unit = comboBox_settings_unitsUnit->getUnit();
    // The unit list may be empty or still belong to another quantity. Going on would attach, say,
    // a pressure unit to speeds.
    if (!unit || unit->quantity != quantity)
        return;
    for (AbstractChannel* channel : theChannels.listChannelsForMdi()) {
        // Channels without a setup have no quantity to compare and are passed over.
        if (channel->setup && channel->setup->quantity == quantity)
            channel->slot_setUnit(unit);
    }
    // These setups are changed directly, not through a channel, so their signal has to be sent by
    // hand. One that already has the unit is skipped and causes no needless refresh.
    for (ChannelSetup* setup : theVectorChannelSetupModel.getChannelsSetupsList()) {
        if (setup->quantity != quantity || setup->unit == unit)
            continue;
        setup->unit = unit;
        Q_EMIT setup->signal_setupChanged();
    }
    // The casts give both pointers one type, which the list in the loop requires. Either model may
    // be null and is then skipped.
    for (CustomSqlTableModel* model : {static_cast<CustomSqlTableModel*>(theProjectListModel),
                                       static_cast<CustomSqlTableModel*>(theRunListModel)}) {
        if (!model)
            continue;
        for (int field = 0; field < model->fieldDescriptors.size(); ++field) {
            TableModelFieldDescriptor* descriptor = model->descriptor(field);
            if (!descriptor || descriptor->quantity != quantity)
                continue;
            // The unit is set before the model is notified, so whoever reacts to the notice
            // already reads the new one.
            descriptor->unit = unit;
            model->descriptorChanged(field);
        }
        // Sent once per model after the loop, so a change to many fields asks for a single save.
        // It is sent even if no field had the quantity.
        Q_EMIT model->signal_requestModelConfigurationSave();
    }
}
