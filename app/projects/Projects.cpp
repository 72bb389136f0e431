/*
 * Builds the project page and keeps its panes on one project row. A selection in the project table
 * reaches slot_setDisplayedRow, which stores the row in displayedRow and passes the project's id
 * to the run list and picture and its row to the form. The wizards read their inputs from that row
 * of the project model and write their result back to it, so they do nothing while no row is
 * displayed. The constructor makes widgets and connections; setModels must follow before any
 * project data can flow. Edits come back through listeners and callbacks that setModels plants in
 * the project model.
 */
#include "Projects.h"

#include "CarDB.h"
#include "Colors.h"
#include "DialogAnswerer.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "MySQLTableView.h"
#include "MyTableViewSearchHeader.h"
#include "MySettings.h"
#include "ProjectListModel.h"
#include "ProjectPictureWidget.h"
#include "RunListModel.h"
#include "TableEditor.h"
#include "lib/Tools.h"

#include <QAction>
#include <QCheckBox>
#include <QDateTime>
#include <QDebug>
#include <QInputDialog>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cmath>

class QNetworkAccessManager;
extern QNetworkAccessManager* theNAM;

namespace {

// The map is created at the first call, so an opener can be registered from another file's static
// initialisation without depending on the order in which files are initialised.
QMap<int, Projects::CalculatorOpener>& calculatorOpeners()
{
    static QMap<int, Projects::CalculatorOpener> openers;
    return openers;
}

// Must match the order of the addTab calls in the constructor: runs 0, data form 1, picture 2. The
// literal indexes 0 and 1 used further down depend on the same order.
constexpr int kPicturePage = 2;

} // namespace

// A second registration for the same calculator replaces the first, and an empty function removes
// it, after which runCalculator finds none.
void Projects::setCalculatorOpener(Calculator calculator, CalculatorOpener opener)
{
    if (opener)
        calculatorOpeners().insert(calculator, std::move(opener));
    else
        calculatorOpeners().remove(calculator);
}

double Projects::lossFactorForGearbox(int gearboxType)
{
    // Indexed by the stored gearbox type, so the order of the entries is part of the data format.
    // Types 3 and 4 give 0, the same result as a type outside the table.
    static const double factors[] = {0.04, 0.08, 0.14, 0.0, 0.0, 0.06, 0.05, 0.02, 0.04, 0.06, 0.08};
    if (gearboxType < 0 || gearboxType >= static_cast<int>(std::size(factors)))
        return 0.0;
    return factors[gearboxType];
}

bool Projects::isLocked(qint64 lastAccess, qint64 now)
{
    // Whole hours are compared, since the integer division drops the rest: 89,999 s gives 24 and
    // stays unlocked, 90,000 s gives 25 and locks. A last access later than now gives zero or a
    // negative number and counts as unlocked.
    return (now - lastAccess) / 3600 > 24;
}

// Multiplies empirical factors. Four-stroke, four cylinders, displacement 2.0, no diesel, no
// motorcycle: 0.007 * 2 * (4 + 4) * 2000^0.37 is about 1.86. A refusal returns nothing and fills
// the error text if a pointer was given; on success the text is left untouched.
std::optional<double> Projects::estimateEngineInertia(VehicleType vehicleType, EngineCycle engineCycle,
                                                      int cylinderCount, double displacement, FuelType fuelType,
                                                      EngineConfiguration configuration, QString* error)
{
    // The float constant widened to double is about 0.200000003, so replacing it with a plain 0.2
    // would shift motorcycle results slightly.
    const double vehicleFactor = vehicleType == VehicleType::motorcycle ? static_cast<double>(0.2f) : 1.0;
    double cycleFactor = 0.0;
    if (engineCycle == EngineCycle::twoStroke) {
        cycleFactor = 1.0;
    } else if (engineCycle == EngineCycle::fourStroke) {
        cycleFactor = 2.0;
    } else {
        if (error)
            *error = tr("This engine cycle is not supported for inertia estimation");
        return std::nullopt;
    }
    // The cycle was checked first, so an electric engine stored with an unsupported cycle is
    // refused with the cycle's message, not this one.
    if (fuelType == FuelType::electric) {
        if (error)
            *error = tr("Electric engine is not supported for inertia estimation");
        return std::nullopt;
    }
    const double fuelFactor = fuelType == FuelType::diesel || fuelType == FuelType::dieselHybrid ? 1.2 : 1.0;
    if (configuration == EngineConfiguration::wankel || configuration == EngineConfiguration::other) {
        if (error)
            *error = tr("This engine configuration is not supported for inertia estimation");
        return std::nullopt;
    }
    // Stays in force for cylinder counts other than 1 to 4.
    double exponent = 0.3;
    switch (cylinderCount) {
    case 1:
        exponent = 1.0;
        break;
    case 2:
        exponent = 0.4;
        break;
    case 3:
        exponent = 0.24;
        break;
    case 4:
        // The one cylinder count whose exponent also depends on the cycle.
        exponent = engineCycle == EngineCycle::twoStroke ? 0.4 : 0.37;
        break;
    default:
        break;
    }
    // The exponent is positive in all cases, so a displacement of 0 yields an estimate of 0 and
    // not a refusal.
    return vehicleFactor * 0.007 * cycleFactor * (cylinderCount + 4) * std::pow(1000.0 * displacement, exponent)
        * fuelFactor;
}

Projects::Projects(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    splitter_projects = new QSplitter(Qt::Vertical, this);
    splitter_projects->setObjectName(QStringLiteral("splitter_projects"));
    // The panes are laid out again when the handle is released, not continuously while it is
    // dragged.
    splitter_projects->setOpaqueResize(false);
    splitter_projects->setChildrenCollapsible(false);
    layout->addWidget(splitter_projects);

    tableView_projects = new MySQLTableView(splitter_projects);
    tableView_projects->setObjectName(QStringLiteral("tableView_projects"));
    tabWidget = new QTabWidget(splitter_projects);
    myTableView_runs = new MySQLTableView(tabWidget);
    myTableView_runs->setObjectName(QStringLiteral("myTableView_runs"));
    tabWidget->addTab(myTableView_runs, tr("RUNS"));

    auto* dataPage = new QWidget(tabWidget);
    auto* dataLayout = new QVBoxLayout(dataPage);
    dataLayout->setContentsMargins(1, 1, 1, 1);
    pushButton_unlock = new QPushButton(tr("This is an old project. Click to unlock editing"), dataPage);
    Tools::setButtonBackgroundColorWithPalette(pushButton_unlock, QColor(255, 224, 77));
    pushButton_unlock->hide();
    dataLayout->addWidget(pushButton_unlock);
    pushButton_fillFromDatabase = new QPushButton(tr("Fill with online database"), dataPage);
    dataLayout->addWidget(pushButton_fillFromDatabase);
    projectEditor = new TableEditor(dataPage);
    dataLayout->addWidget(projectEditor, 1);
    pushButton_activateProject = new QPushButton(tr("Activate project and switch to RUN tab"), dataPage);
    // Stays disabled until slot_setDisplayedRow shows a project that is not locked.
    pushButton_activateProject->setEnabled(false);
    dataLayout->addWidget(pushButton_activateProject);
    tabWidget->addTab(dataPage, tr("PROJECT DATA"));

    pictureWidget = new ProjectPictureWidget(tabWidget);
    tabWidget->addTab(pictureWidget, tr("PROJECT PICTURE"));

    // Adds an action to one form field and ties it to a wizard slot. A field may get several, as
    // the loss factor does below; the page owns the actions.
    auto addAction = [this](int field, const QString& text, void (Projects::*slot)()) {
        auto* action = new QAction(text, this);
        connect(action, &QAction::triggered, this, slot);
        projectEditor->addActionForField(field, action);
    };
    addAction(ProjectListFields::engineInertia, tr("Set estimate from engine information"),
              &Projects::slot_engineInertiaWizard);
    addAction(ProjectListFields::drivetrainInertia, tr("Set estimate from wheel size"),
              &Projects::slot_drivetrainInertiaWizard);
    addAction(ProjectListFields::wheelDiameter, tr("Set from wheel size"), &Projects::slot_wheelDiameterWizard);
    addAction(ProjectListFields::lossFromLoadFactor, tr("Set from efficiency"),
              &Projects::slot_lossFromLoadFactorFromEfficiency);
    addAction(ProjectListFields::lossFromLoadFactor, tr("Set estimate from gearbox type"),
              &Projects::slot_lossFromLoadFactorWizard);
    addAction(ProjectListFields::engineCorrectionFactor, tr("Calculate engine factor"),
              &Projects::slot_engineFactorWizard);

    connect(tableView_projects, &MySQLTableView::signal_selectionChanged, this, &Projects::slot_setDisplayedRow);
    // Connected after the tabs are added, because adding the first tab already emits
    // currentChanged.
    connect(tabWidget, &QTabWidget::currentChanged, this, &Projects::slot_projectTabChanged);
    connect(pushButton_unlock, &QPushButton::clicked, this, &Projects::slot_unlockProject);
    connect(pushButton_fillFromDatabase, &QPushButton::clicked, this, &Projects::slot_fillFromDatabase);
    connect(pushButton_activateProject, &QPushButton::clicked, this, &Projects::slot_activateCurrentProject);
    theSettings.connectSplitter(splitter_projects);
}

// The order matters: the models must be in place before the last project can be activated, and
// that must be done before the active row is read and selected.
void Projects::delayedInit()
{
    setModels(theProjectListModel, theRunListModel);
    tableView_projects->bindToSettings(theSettings);
    myTableView_runs->bindToSettings(theSettings);
    if (optionChecked("checkBox_settings_activateLastProject") && projectModel)
        projectModel->slot_setCurrentProjectById(
            theSettings.value(QStringLiteral("UISettings/lastProjectId"), -1).toInt());
    // The RUNS list starts on the project the operator works with.
    if (projectModel && projectModel->activeProjectRow >= 0)
        tableView_projects->selectRow(projectModel->activeProjectRow);
}

// Both pointers are stored even when one is null, but then nothing is connected. Calling this
// again with the same models would double the connections made without the unique flag.
void Projects::setModels(ProjectListModel* projects, RunListModel* runs)
{
    projectModel = projects;
    runModel = runs;
    if (!projectModel || !runModel)
        return;
    connect(projectModel, &ProjectListModel::signal_newProjectCreated, this, &Projects::slot_newProjectCreated);
    connect(runModel, &QAbstractItemModel::rowsInserted, myTableView_runs, &MySQLTableView::slot_clearFilters);
    // The unique flag keeps a repeated call from queuing each refused value twice.
    connect(runModel, &RunListModel::signal_projectValueNotTaken, this, &Projects::slot_projectValueNotTaken,
            Qt::UniqueConnection);
    tableView_projects->setModel(projectModel);
    connect(tableView_projects, &MySQLTableView::signal_doubleClicked, projectModel,
            &ProjectListModel::slot_setActiveProjectByRow);
    projectEditor->setModel(projectModel);
    myTableView_runs->setModel(runModel);

    // From here on the model holds pointers and callbacks into this page, and nothing here
    // withdraws them, so the page must live as long as the model may use them.
    projectModel->rowEditor = projectEditor;
    // These actions appear in no menu here; they serve as triggers the model can fire when the
    // field they are filed under changes.
    auto* gearbox = new QAction(this);
    connect(gearbox, &QAction::triggered, this, &Projects::slot_gearboxListener);
    projectModel->fieldListeners.insert(ProjectListFields::gearboxType, gearbox);
    auto* engine = new QAction(this);
    connect(engine, &QAction::triggered, this, &Projects::slot_engineInertiaUpdateListener);
    // These six fields are exactly the inputs of estimateEngineInertia and share one action. An
    // input added to the estimate must be added here too, or the inertia will not follow it.
    for (int field : {ProjectListFields::engineCycle, ProjectListFields::cylinderCount, ProjectListFields::displacement,
                      ProjectListFields::engineFuelType, ProjectListFields::engineConfiguration,
                      ProjectListFields::vehicleType})
        projectModel->fieldListeners.insert(field, engine);
    // The view's selectRow adds to the selection; the new project is to be the only one.
    projectModel->selectRowInView = [this](int row) {
        tableView_projects->tableView->clearSelection();
        tableView_projects->selectRow(row);
    };
    projectModel->runAllListeners = [this] { runAllListeners(); };
    projectModel->showRunsPage = [this] { tabWidget->setCurrentIndex(0); };
    // Starts in the empty state, with the buttons disabled and the run table greyed out, until a
    // row is selected.
    slot_setDisplayedRow(-1);
}

void Projects::slot_projectValueNotTaken(const QString& text)
{
    // A size of 1 after appending means no call is pending yet. Further texts from the same edit
    // join the list and are told by that one call.
    projectValuesNotTaken.append(text);
    // Not inside the edit that wrote the value: a box there would take the
    // focus from the field being left, which would write once more.
    if (projectValuesNotTaken.size() == 1)
        QMetaObject::invokeMethod(this, &Projects::tellProjectValuesNotTaken, Qt::QueuedConnection);
}

void Projects::tellProjectValuesNotTaken()
{
    const QString text = projectValuesNotTaken.join(QStringLiteral("\n\n"));
    // Emptied before the box is shown, so a text arriving while it is open finds an empty list and
    // schedules a call of its own.
    projectValuesNotTaken.clear();
    StepOutcome::failure(text).tell();
}

// Finds the check box by object name in the whole top-level window, as it belongs to another page.
// If the box is missing or renamed, the option counts as off.
bool Projects::optionChecked(const char* name) const
{
    const QWidget* top = window();
    const auto* box = top ? top->findChild<QCheckBox*>(QString::fromLatin1(name)) : nullptr;
    return box && box->isChecked();
}

DynoType Projects::dynoType() const
{
    // Without settings no kind matches.
    if (!theDynoSettings)
        return dynoTypeFromStored(-1);
    const DynoSetting* setting = theDynoSettings->getSetting(DynoSettingId_dynoType, 0);
    return dynoTypeFromStored(setting ? setting->value().toInt() : -1);
}

// May be called again for the same row to refresh the lock state, as slot_unlockProject does. A
// negative row means no project and empties the panes.
void Projects::slot_setDisplayedRow(int row)
{
    displayedRow = row;
    if (row < 0) {
        if (runModel)
            runModel->setProjectId(-1);
        pictureWidget->setProjectId(-1);
        pushButton_activateProject->setEnabled(false);
        pushButton_fillFromDatabase->setEnabled(false);
        pushButton_unlock->hide();
    } else if (projectModel) {
        const int id = projectModel->dataRawByRowAndId(row, ProjectListFields::id).toInt();
        const qint64 lastAccess = projectModel->dataRawByRowAndId(row, ProjectListFields::lastAccessTimestamp).toLongLong();
        // Judged at the moment of display; a project left on show is not checked again until the
        // slot next runs.
        const bool editable = !isLocked(lastAccess, QDateTime::currentSecsSinceEpoch());
        pushButton_fillFromDatabase->setEnabled(editable);
        pushButton_activateProject->setEnabled(editable);
        pushButton_unlock->setVisible(!editable);
        if (runModel)
            runModel->setProjectId(id);
        pictureWidget->setProjectId(id);
        projectEditor->slot_setRow(row);
        projectEditor->setEditingEnabled(editable);
    }
    if (row < 0)
        projectEditor->slot_setRow(-1);
    myTableView_runs->setEnabled(row >= 0);
}

void Projects::slot_activateCurrentProject()
{
    if (displayedRow >= 0 && projectModel)
        projectModel->slot_setActiveProjectByRow(displayedRow);
}

// Unlocks by setting the last access to the present, which makes the age 0 hours. The row is then
// displayed again so that the form and buttons take up the new state.
void Projects::slot_unlockProject()
{
    if (displayedRow < 0 || !projectModel)
        return;
    projectModel->setDataRawByRowAndId(displayedRow, ProjectListFields::lastAccessTimestamp,
                                       QDateTime::currentSecsSinceEpoch());
    slot_setDisplayedRow(displayedRow);
}

// Clears the filters, which could otherwise hide the new row, and opens the data form, page 1.
void Projects::slot_newProjectCreated()
{
    tableView_projects->slot_clearFilters();
    tabWidget->setCurrentIndex(1);
}

void Projects::slot_projectTabChanged()
{
    if (tabWidget->currentIndex() == kPicturePage)
        pictureWidget->requestFreshFrame();
}

// The network manager is handed over before the dialog is constructed. The outcome is read
// straight after construction, with no exec call here.
void Projects::slot_fillFromDatabase()
{
    CarDB::setNetworkAccessManager(theNAM);
    CarDB dialog(projectEditor, nullptr);
    // Why it ended is told once it has closed, not over it.
    dialog.outcome().tell();
}

// Each listener checks its own option, so this changes nothing when both are off.
void Projects::runAllListeners()
{
    slot_gearboxListener();
    slot_engineInertiaUpdateListener();
}

void Projects::slot_gearboxListener()
{
    if (optionChecked("checkBox_settings_updateDTLossFactorOnGearboxChange"))
        slot_lossFromLoadFactorWizard();
}

// Shares the wizard with the form's action, so a refused estimate shows its error box after a
// field change too.
void Projects::slot_engineInertiaUpdateListener()
{
    if (optionChecked("checkBox_settings_updateEngineInertiaOnDisplacementChange"))
        slot_engineInertiaWizard();
}

// Converts the stored numbers to enumerations and estimates from them. On a refusal the inertia
// field keeps its value.
void Projects::slot_engineInertiaWizard()
{
    if (displayedRow < 0 || !projectModel)
        return;
    auto value = [this](int field) { return projectModel->dataRawByRowAndId(displayedRow, field); };
    QString error;
    const std::optional<double> inertia = estimateEngineInertia(
        vehicleTypeFromStored(value(ProjectListFields::vehicleType).toInt()),
        engineCycleFromStored(value(ProjectListFields::engineCycle).toInt()),
        value(ProjectListFields::cylinderCount).toInt(), value(ProjectListFields::displacement).toDouble(),
        fuelTypeFromStored(value(ProjectListFields::engineFuelType).toInt()),
        engineConfigurationFromStored(value(ProjectListFields::engineConfiguration).toInt()), &error);
    if (!inertia) {
        Tools::showError(error);
        return;
    }
    projectModel->setDataRawByRowAndId(displayedRow, ProjectListFields::engineInertia, *inertia);
}

// Overwrites the loss factor without asking; a gearbox type outside the table writes 0.
void Projects::slot_lossFromLoadFactorWizard()
{
    if (displayedRow < 0 || !projectModel)
        return;
    const int gearbox = projectModel->dataRawByRowAndId(displayedRow, ProjectListFields::gearboxType).toInt();
    projectModel->setDataRawByRowAndId(displayedRow, ProjectListFields::lossFromLoadFactor,
                                       lossFactorForGearbox(gearbox));
}

// The field stores loss relative to the output, while the dialog asks for efficiency in percent:
// efficiency = 100 / (loss + 1). A loss of 0.25 is offered as 80 %, and accepting 80 gives 100 /
// 80 - 1 = 0.25 again.
void Projects::slot_lossFromLoadFactorFromEfficiency()
{
    if (displayedRow < 0 || !projectModel)
        return;
    const double loss = projectModel->dataRawByRowAndId(displayedRow, ProjectListFields::lossFromLoadFactor).toDouble();
    const double initial = 100.0 / (loss + 1.0);
    QInputDialog dialog(this);
    dialog.setInputMode(QInputDialog::DoubleInput);
    dialog.setWindowTitle(tr("Set loss factor from efficiency"));
    dialog.setLabelText(tr("Efficiency"));
    dialog.setDoubleRange(0.0, 100.0);
    dialog.setDoubleDecimals(1);
    dialog.setDoubleStep(1.0);
    dialog.setDoubleValue(initial);
    // Cancelling takes the unrounded starting value, not the dialog's one-decimal figure, so the
    // write below gives back the old loss apart from floating-point rounding.
    const double efficiency = DialogAnswerer::exec(&dialog) == QDialog::Accepted ? dialog.doubleValue() : initial;
    // 0 % has no finite loss factor: the field keeps its value.
    if (!(efficiency > 0.0))
        return;
    projectModel->setDataRawByRowAndId(displayedRow, ProjectListFields::lossFromLoadFactor, 100.0 / efficiency - 1.0);
}

// Common path of the three calculator wizards. A cancelled calculator returns nothing and leaves
// the field as it was; a missing one is noted in the debug log without a message to the operator.
void Projects::runCalculator(Calculator calculator, int field)
{
    if (displayedRow < 0 || !projectModel)
        return;
    // A copy, so the function stays valid even if the registration changes while the calculator is
    // open.
    const CalculatorOpener opener = calculatorOpeners().value(calculator);
    if (!opener) {
        qDebug() << "No calculator registered" << calculator;
        return;
    }
    const int vehicleType = projectModel->dataRawByRowAndId(displayedRow, ProjectListFields::vehicleType).toInt();
    if (const std::optional<double> result = opener(vehicleType))
        projectModel->setDataRawByRowAndId(displayedRow, field, *result);
}

// Without dyno settings the type does not match roller either, so the operator gets this message
// and no calculator opens.
void Projects::slot_drivetrainInertiaWizard()
{
    if (dynoType() != DynoType::roller) {
        Tools::showInfo(tr("Drivetrain inertia estimation from wheel size can only be done for roller dyno"));
        return;
    }
    runCalculator(DrivetrainInertiaCalculator, ProjectListFields::drivetrainInertia);
}

void Projects::slot_wheelDiameterWizard()
{
    if (dynoType() != DynoType::hub) {
        Tools::showInfo(tr("Wheel diameter setting has effect only in hub dyno"));
        return;
    }
    runCalculator(WheelDiameterCalculator, ProjectListFields::wheelDiameter);
}

// Unlike the two wizards above, this one does not depend on the dyno type.
void Projects::slot_engineFactorWizard()
{
    runCalculator(EngineFactorCalculator, ProjectListFields::engineCorrectionFactor);
}
