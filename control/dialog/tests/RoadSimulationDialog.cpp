/*
 * Simulates a road on the dyno: the ticker's callback turns measured speed and tractive force into
 * an acceleration target for the brake controller. The editors pass their SI values to that
 * callback through atomics, and it leaves the computed forces in atomics that a timer shows.
 * Loading a driving cycle adds a plot, whose own timer checks the actual speed against the
 * tolerance band and publishes the cycle's target speed. Three vehicle figures also travel to and
 * from the active project, with loadingFromProject and heldFromProject keeping a load from being
 * written back.
 */
#include "RoadSimulationDialog.h"

#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "Colors.h"
#include "Fonts.h"
#include "LayoutLine.h"
#include "MySettings.h"
#include "NetworkFileBrowser.h"
#include "PathSaver.h"
#include "ProjectListModel.h"
#include "RoadLoad.h"
#include "RunChannel.h"
#include "RunThread.h"
#include "SafeSpinBox.h"
#include "SpinBoxWithUnit.h"
#include "TestModeContext.h"
#include "TestModeHooks.h"
#include "TestTicker.h"
#include "ThinnedCurve.h"
#include "lib/Tools.h"
#include "lib/Unit.h"
#include "lib/Units.h"
#include "BuiltInChannel.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <qcustomplot.h>

#include <cmath>
#include <limits>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Stands for the value of a missing channel. It carries through RoadLoad::compute() into the
// target, while in the plot's band check both comparisons are false, so it doesn't count as a
// failure.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds one editor from SI figures. The quantity is set before the range and the value, since it
// decides the units they are shown in, and the range is in place before the value it has to admit.
template<class Box> Box* makeBox(QWidget* parent, const QString& suffix, Quantity quantity, double min, double max,
                                 double value, int decimals)
{
    auto* box = new Box(parent);
    box->slot_setQuantity(quantity);
    box->setObjectName(QStringLiteral("roadSimulationDialog_") + suffix);
    box->setRangeSI(min, max);
    box->setDecimals(decimals);
    box->setValueSI(value);
    return box;
}

// The initial value is given in the editor's display unit.
template<class Box> Box* makeShownBox(QWidget* parent, const QString& suffix, Quantity quantity, double shown,
                                      int decimals)
{
    // The box is created with 0 first because its display unit is known only once it exists. If
    // that unit is km/h, a shown 10 is stored as about 2.78 m/s; without a unit the figure is
    // taken as SI.
    Box* box = makeBox<Box>(parent, suffix, quantity, 0, kInf, 0, decimals);
    const Unit* unit = box->getUnit();
    box->setValueSI(unit ? unit->getSIValue(shown) : shown);
    return box;
}

} // namespace

RoadSimulationDialog::RoadSimulationDialog(QWidget* parent)
    : AbstractTestDialog(parent)
{
    // Without a brake-controller thread the target goes to a member of the dialog, so the tick can
    // store it without testing for the thread.
    targetOut = theBrakeControllerThread ? &theBrakeControllerThread->externalDynoAccTarget : &ownTarget;
    roadSpeedChannel = BuiltInChannel::find(ChannelId_dynoSpeed);
    forceChannel = BuiltInChannel::find(ChannelId_dynoTractiveForce);
    targetChannel = BuiltInChannel::find(ChannelId_driveCycleTarget);
    // Only created here; it is started further down, once the parameters its callback reads have
    // been copied from the editors.
    ticker = std::make_unique<TestTicker>(this, [this] { slot_realTimeTick(); });
    setWindowTitle(tr("Road Simulation"));

    auto* columns = new QHBoxLayout(this);
    columns->setContentsMargins(2, 2, 2, 2);
    columns->setSpacing(2);
    leftForm = new QFormLayout;
    leftForm->setLabelAlignment(Qt::AlignRight);
    columns->addLayout(leftForm);
    rightColumn = new QWidget(this);
    auto* right = new QVBoxLayout(rightColumn);
    right->setContentsMargins(0, 0, 0, 0);
    columns->addWidget(rightColumn, 1);
    rightColumn->hide();

    BrakeController* panel = TestModeContext::current().getPanel();

    spinBox_frontSurface = makeBox<SafeSpinBox>(this, QStringLiteral("frontSurface"), Quantity::Area, 0, kInf, 2.5, 2);
    leftForm->addRow(tr("Vehicle front surface"), spinBox_frontSurface);
    spinBox_cx = makeBox<SafeSpinBox>(this, QStringLiteral("Cx"), Quantity::None, 0, 1, 0.4, 2);
    leftForm->addRow(tr("Cx air drag coefficient"), spinBox_cx);
    spinBox_vehicleMass = makeBox<SafeSpinBox>(this, QStringLiteral("vehicleMass"), Quantity::Mass, 0, kInf, 1200, 0);
    leftForm->addRow(tr("Vehicle mass"), spinBox_vehicleMass);
    // This mass adds inertia alone: RoadLoad::compute() puts it into the divisor of the target but
    // not into the rolling or hill force.
    spinBox_rotationalMass =
        makeBox<SafeSpinBox>(this, QStringLiteral("rotationalMass"), Quantity::Mass, 0, kInf, 0, 0);
    spinBox_rotationalMass->setToolTip(
        tr("Extra equivalent mass of parts normally rotating with the vehicle, which are now stationary."));
    auto* wizard = new QAction(tr("Wizard"), spinBox_rotationalMass);
    connect(wizard, &QAction::triggered, this, &RoadSimulationDialog::slot_rotationalMassWizard);
    spinBox_rotationalMass->addAction(wizard);
    // With this policy Qt builds the context menu from the widget's actions, which is how the
    // wizard becomes reachable.
    spinBox_rotationalMass->setContextMenuPolicy(Qt::ActionsContextMenu);
    leftForm->addRow(tr("Extra equiv. mass"), spinBox_rotationalMass);
    leftForm->addRow(new LayoutLine(this));
    spinBox_rollingResistance =
        makeBox<SafeSpinBox>(this, QStringLiteral("rollingResistance"), Quantity::None, 0, 1, 0.012, 4);
    spinBox_rollingResistance->setToolTip(tr("summer tires: 0.01\nwinter tires: 0.016"));
    leftForm->addRow(tr("Tire rolling resistance coeff."), spinBox_rollingResistance);
    // The range is in radians, so the limit of 80 degrees is converted to about 1.396; the editor
    // itself shows degrees.
    spinBox_hillAngle = makeBox<SafeSpinBox>(this, QStringLiteral("hillAngle"), Quantity::Angle, 0, 80 * M_PI / 180, 0, 0);
    spinBox_hillAngle->setUnitFromName(QStringLiteral("deg"));
    spinBox_hillAngle->setContextMenuPolicy(Qt::NoContextMenu);
    leftForm->addRow(tr("Hill angle"), spinBox_hillAngle);
    leftForm->addRow(new LayoutLine(this));
    // Pointers to the members let one loop create, assign and lay out the three read-only fields
    // that slot_updateLoadsPreview() fills.
    SpinBoxWithUnit** previews[3] = {&preview_air, &preview_rolling, &preview_hill};
    const QString previewLabels[3] = {tr("Air resistance"), tr("Rolling resistance"), tr("Hill climb resistance")};
    for (int i = 0; i < 3; ++i) {
        *previews[i] = new SpinBoxWithUnit(this, Quantity::Force);
        (*previews[i])->setReadOnly(true);
        (*previews[i])->setRangeSI(-kInf, kInf);
        leftForm->addRow(previewLabels[i], *previews[i]);
    }
    pushButton_loadFile = new QPushButton(tr("Load driving cycle from file"), this);
    pushButton_loadServer = new QPushButton(tr("Load driving cycle from server"), this);
    for (QPushButton* button : {pushButton_loadFile, pushButton_loadServer}) {
        button->setMinimumWidth(300);
        button->setFocusPolicy(Qt::NoFocus);
        leftForm->addRow(button);
    }
    connect(pushButton_loadFile, &QPushButton::clicked, this, &RoadSimulationDialog::slot_loadDriveCycleFile);
    connect(pushButton_loadServer, &QPushButton::clicked, this, &RoadSimulationDialog::slot_importDriveCycleFromServer);

    // The drive-cycle rows, added on the first load.
    spinBox_displayHistory = makeShownBox<SpinBoxWithUnit>(this, QStringLiteral("displayHistory"), Quantity::Time, 10, 0);
    spinBox_displayAhead = makeShownBox<SpinBoxWithUnit>(this, QStringLiteral("displayAhead"), Quantity::Time, 10, 0);
    spinBox_absoluteTolerance =
        makeShownBox<SafeSpinBox>(this, QStringLiteral("speedAbsoluteTolerance"), Quantity::Speed, 10, 0);
    spinBox_relativeTolerance =
        makeShownBox<SafeSpinBox>(this, QStringLiteral("speedRelativeTolerance"), Quantity::Fraction, 10, 0);
    spinBox_timeTolerance = makeBox<SafeSpinBox>(this, QStringLiteral("timeTolerance"), Quantity::Time, 0, kInf, 0, 1);
    spinBox_timeTolerance->setUnitFromName(QStringLiteral("s"));
    spinBox_timeTolerance->unitMenuEnabled = false;
    label_failed = new QLabel(tr("FAILED"), this);
    label_failed->setFrameStyle(QFrame::Box | QFrame::Plain);
    QFont big = theFonts.normalFont;
    big.setPointSize(20);
    label_failed->setFont(big);
    label_failed->setAlignment(Qt::AlignCenter);
    // A label doesn't normally paint its own background; without this the red set in the palette
    // would not show.
    label_failed->setAutoFillBackground(true);
    QPalette red = label_failed->palette();
    red.setColor(QPalette::Window, QColor(255, 77, 77));
    label_failed->setPalette(red);
    driveCycleRows = {spinBox_displayHistory, spinBox_displayAhead, spinBox_absoluteTolerance,
                      spinBox_relativeTolerance, spinBox_timeTolerance, label_failed};
    // The rows are already children of the dialog but in no layout yet. Left visible, they would
    // appear on top of the form when the window is shown.
    for (QWidget* row : std::as_const(driveCycleRows))
        row->hide();

    for (SpinBoxWithUnit* box : {static_cast<SpinBoxWithUnit*>(spinBox_frontSurface), static_cast<SpinBoxWithUnit*>(spinBox_cx),
                                 static_cast<SpinBoxWithUnit*>(spinBox_vehicleMass),
                                 static_cast<SpinBoxWithUnit*>(spinBox_rotationalMass),
                                 static_cast<SpinBoxWithUnit*>(spinBox_rollingResistance),
                                 static_cast<SpinBoxWithUnit*>(spinBox_hillAngle), spinBox_displayHistory,
                                 spinBox_displayAhead, static_cast<SpinBoxWithUnit*>(spinBox_absoluteTolerance),
                                 static_cast<SpinBoxWithUnit*>(spinBox_relativeTolerance),
                                 static_cast<SpinBoxWithUnit*>(spinBox_timeTolerance)})
        box->bindToSettings(theSettings);
    const std::pair<SpinBoxWithUnit*, std::atomic<double>*> parameters[] = {
        {spinBox_frontSurface, &area}, {spinBox_cx, &cx}, {spinBox_vehicleMass, &mass},
        {spinBox_rotationalMass, &extraMass}, {spinBox_rollingResistance, &rolling}, {spinBox_hillAngle, &hill}};
    // The signal reports later changes only, so the present value is copied once by hand. From
    // then on the tick reads the atomics and has no need to touch a widget. The init capture is
    // there because C++17 lambdas can't capture a structured binding directly.
    for (const auto& [box, value] : parameters) {
        value->store(box->getValueSI());
        connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this, [value = value](double v) { value->store(v); });
    }
    // The three tolerances shape the band, so a change to one of them rebuilds both limit curves.
    for (SafeSpinBox* box : {spinBox_absoluteTolerance, spinBox_relativeTolerance, spinBox_timeTolerance})
        connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this,
                &RoadSimulationDialog::slot_updateTargetCurveLowHigh);

    label_title = new QLabel(rightColumn);
    label_title->setWordWrap(true);
    right->addWidget(label_title);
    plot = new QCustomPlot(rightColumn);
    plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    right->addWidget(plot, 1);
    // A day-long cycle has 86,400 points and a band of 864,000 per curve: the
    // curves keep the cycle's own lists and hand the plot what its pixels show.
    curve_cycle = new ThinnedCurve(plot->xAxis, plot->yAxis);
    curve_cycle->setPen(QPen(Qt::green));
    curve_high = new ThinnedCurve(plot->xAxis, plot->yAxis);
    curve_high->setPen(QPen(Qt::red));
    curve_low = new ThinnedCurve(plot->xAxis, plot->yAxis);
    curve_low->setPen(QPen(Qt::blue));
    // Unlike the cycle and its limits, the driven speed isn't known beforehand:
    // slot_updateDriveCyclePlot() appends it point by point during a run.
    curve_actual = new QCPCurve(plot->xAxis, plot->yAxis);
    curve_actual->setPen(QPen(Qt::black));
    timeTracker = new QCPItemLine(plot);
    // The x position is a time on the axis while y is a share of the axis rectangle, so 0 to 1
    // spans the full height whatever speed range is shown. speedTracker does the same with the
    // axes swapped.
    timeTracker->start->setTypeX(QCPItemPosition::ptPlotCoords);
    timeTracker->start->setTypeY(QCPItemPosition::ptAxisRectRatio);
    timeTracker->end->setTypeX(QCPItemPosition::ptPlotCoords);
    timeTracker->end->setTypeY(QCPItemPosition::ptAxisRectRatio);
    speedTracker = new QCPItemLine(plot);
    speedTracker->setPen(QPen(Qt::black));
    speedTracker->start->setTypeX(QCPItemPosition::ptAxisRectRatio);
    speedTracker->start->setTypeY(QCPItemPosition::ptPlotCoords);
    speedTracker->end->setTypeX(QCPItemPosition::ptAxisRectRatio);
    speedTracker->end->setTypeY(QCPItemPosition::ptPlotCoords);
    if (RunChannel* time = BuiltInChannel::find(ChannelId_time))
        plot->xAxis->setLabel(time->getNameWithUnit());
    if (roadSpeedChannel)
        plot->yAxis->setLabel(roadSpeedChannel->getNameWithUnit());

    // The tick delivers an acceleration for the road side, so the panel has to be in the matching
    // mode and on the matching channel.
    if (panel) {
        panel->setMode(BrakeControllerMode_acceleration);
        panel->setChannel(BrakeControllerChannel_roadSpeed);
    }
    ticker->startTimer();
    previewTimer = new QTimer(this);
    previewTimer->setInterval(200);
    connect(previewTimer, &QTimer::timeout, this, &RoadSimulationDialog::slot_updateLoadsPreview);
    previewTimer->start();
    // Not started here: there is nothing to plot until showDriveCycleRows() runs after the first
    // successful load.
    plotTimer = new QTimer(this);
    plotTimer->setInterval(40);
    connect(plotTimer, &QTimer::timeout, this, &RoadSimulationDialog::slot_updateDriveCyclePlot);

    if (theProjectListModel) {
        connect(theProjectListModel, &ProjectListModel::signal_activeProjectChanged, this,
                &RoadSimulationDialog::slot_updateParametersFromProject);
        connect(theProjectListModel, &ProjectListModel::signal_projectDataChanged, this,
                &RoadSimulationDialog::slot_updateParametersFromProject);
    }
    slot_updateParametersFromProject();
    // Connected after the first load from the project, and just for the figures the project
    // stores; extra mass, rolling resistance and hill angle don't go back to it.
    for (SafeSpinBox* box : {spinBox_frontSurface, spinBox_cx, spinBox_vehicleMass})
        connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this, [this, box] {
            // The operator's own figure replaces the one the editor could not hold.
            if (!loadingFromProject)
                heldFromProject.remove(box);
            slot_updateParametersInProject();
        });
}

RoadSimulationDialog::~RoadSimulationDialog()
{
    // Clears the published target speed, which would otherwise keep the cycle's last value after
    // the window has closed.
    if (targetChannel)
        targetChannel->setDataWithoutFilter(0.0, QDateTime::currentMSecsSinceEpoch());
    // The callback uses this object's members, so the ticker is ended while they still exist.
    ticker->finish();
}

void RoadSimulationDialog::slot_realTimeTick()
{
    const double v = roadSpeedChannel ? roadSpeedChannel->getValue() : kNaN;
    const double F = forceChannel ? forceChannel->getValue() : kNaN;
    // With the initial figures (Cx 0.4, 2.5 m², 1200 kg, 0.012, level road), 20 m/s and 1000 N
    // give 220 N of air and about 141 N of rolling resistance, so the target is (1000 − 220 − 141)
    // / 1200, about 0.53 m/s².
    const RoadLoad load =
        RoadLoad::compute(v, F, cx.load(), area.load(), mass.load(), extraMass.load(), rolling.load(), hill.load());
    forceAir.store(load.air);
    forceRolling.store(load.rolling);
    forceHill.store(load.hill);
    targetOut->store(float(load.target));
}

// Polls what the last tick stored. The tick leaves numbers and this slot, driven by the dialog's
// timer, moves them into the widgets, so the display rate doesn't depend on the tick rate.
void RoadSimulationDialog::slot_updateLoadsPreview()
{
    preview_air->setValueSI(forceAir.load());
    preview_rolling->setValueSI(forceRolling.load());
    preview_hill->setValueSI(forceHill.load());
}

void RoadSimulationDialog::getTargetLowHighSI(double x, double& low, double& high) const
{
    DriveCycle::lowHigh(x, spinBox_absoluteTolerance->getValueSI(), spinBox_relativeTolerance->getValueSI(), low, high);
}

// The factor that turns an SI speed into the plotted one, such as 3.6 for km/h. The channel's own
// unit comes first because the axis label names it, then the default speed unit, then plain SI.
double RoadSimulationDialog::displayFactor() const
{
    const Unit* unit = roadSpeedChannel && roadSpeedChannel->setup ? roadSpeedChannel->setup->unit : nullptr;
    if (!unit)
        unit = theUnits.getDefaultUnit(Quantity::Speed);
    return unit ? unit->factor : 1.0;
}

void RoadSimulationDialog::showDriveCycleRows()
{
    // A visible right column means an earlier load has already added the rows; adding them again
    // would repeat the labels.
    if (rightColumn->isVisible())
        return;
    leftForm->addRow(tr("Display history"), spinBox_displayHistory);
    leftForm->addRow(tr("Display ahead"), spinBox_displayAhead);
    leftForm->addRow(tr("Speed tolerance abs."), spinBox_absoluteTolerance);
    leftForm->addRow(tr("Speed tolerance rel."), spinBox_relativeTolerance);
    leftForm->addRow(tr("Time tolerance"), spinBox_timeTolerance);
    leftForm->addRow(label_failed);
    // The failure mark stays hidden until the plot slot finds the speed outside the band.
    for (QWidget* row : std::as_const(driveCycleRows))
        row->setVisible(row != label_failed);
    rightColumn->show();
    resize(900, 500);
    plotTimer->start();
}

bool RoadSimulationDialog::loadDriveCycleText(const QString& text)
{
    QString error;
    // Text that doesn't parse ends here with a message, before the title, the curves or the form
    // are changed.
    if (!cycle.parse(text, &error)) {
        Tools::showError(error);
        return false;
    }
    label_title->setText(cycle.title + QLatin1Char('\n') + cycle.description);
    curve_cycle->setSamples(cycle.times, cycle.times, cycle.speeds, 0, int(cycle.times.size()), displayFactor());
    // Set again on each load so that the axis names the unit the new curve is scaled to.
    if (roadSpeedChannel)
        plot->yAxis->setLabel(roadSpeedChannel->getNameWithUnit());
    showDriveCycleRows();
    // The band still belongs to the previous cycle, so it is computed anew, which also sets the
    // speed axis.
    slot_updateTargetCurveLowHigh();
    return true;
}

void RoadSimulationDialog::slot_updateTargetCurveLowHigh()
{
    // The curves let go of the band's lists first, so they are not kept twice.
    curve_low->clearSamples();
    curve_high->clearSamples();
    // The highest upper limit sets the speed axis with a tenth to spare: 30 m/s shown in km/h
    // gives a range up to 118.8.
    const double maxHigh = cycle.computeBand(spinBox_absoluteTolerance->getValueSI(),
                                             spinBox_relativeTolerance->getValueSI(),
                                             spinBox_timeTolerance->getValueSI());
    const double k = displayFactor();
    for (const auto& [curve, band] : {std::pair{curve_low, &cycle.bandLow}, {curve_high, &cycle.bandHigh}})
        curve->setSamples(band->times, band->times, band->values, 0, int(band->times.size()), k);
    plot->yAxis->setRange(0, 1.1 * maxHigh * k);
    // The band has just been replaced, so sampling starts over from the beginning.
    cycle.rewind();
}

void RoadSimulationDialog::slot_updateDriveCyclePlot()
{
    // The speed stays in SI for the check against the band and is multiplied by k only where it is
    // drawn.
    const double s = roadSpeedChannel ? roadSpeedChannel->getValue() : kNaN;
    const double k = displayFactor();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    double t = 0;
    double target = 0;
    const bool running = theRunThread && theRunThread->runActive.load();
    // A cycle without grid points has no band: nothing to fail, target 0.
    if (running && cycle.gridSize() > 0) {
        // Seconds since the run began, with the visible window moving along: 12.5 s into a run, 10
        // s of history and 10 s ahead show 2.5 to 22.5.
        t = (now - theRunThread->runStartTime.load()) / 1000.0;
        plot->xAxis->setRange(t - spinBox_displayHistory->getValueSI(), t + spinBox_displayAhead->getValueSI());
        curve_actual->addData(t, s * k);
        double low = 0;
        double high = 0;
        cycle.sample(t, target, low, high);
        // One sample outside the band marks the whole run: returning to the band doesn't clear the
        // flag, and it lasts until no run is active.
        if (s < low || s > high)
            failed = true;
        // The channel and the trackers need a finite number, so a moment for which the cycle
        // yields none counts as a target of 0.
        if (!std::isfinite(target))
            target = 0;
    } else {
        if (!running)
            failed = false;
        // Outside a plotted run the driven curve is emptied and the axis shows the whole cycle,
        // from 0 to its last time.
        curve_actual->data()->clear();
        plot->xAxis->setRange(0, cycle.times.isEmpty() ? 0 : cycle.times.last());
        cycle.rewind();
    }
    label_failed->setVisible(failed);
    timeTracker->start->setCoords(t, 0);
    timeTracker->end->setCoords(t, 1);
    if (targetChannel)
        targetChannel->setDataWithoutFilter(target, now);
    speedTracker->start->setCoords(0, s * k);
    speedTracker->end->setCoords(1, s * k);
    // A queued replot is merged with others still pending, so a slow redraw doesn't pile up at one
    // request every 40 ms.
    plot->replot(QCustomPlot::rpQueuedReplot);
}

void RoadSimulationDialog::slot_loadDriveCycleFile()
{
    const QString path = thePathSaver.getOpenFileName(Path::openDriveCycle, tr("Select drive cycle file to load"));
    // An empty path means that the file dialog was cancelled, so the present cycle stays without a
    // message.
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Tools::showError(tr("Can't open drive cycle file"));
        return;
    }
    // Latin-1 gives each byte a character, so decoding can't fail on an unexpected one; whether
    // the text is a cycle is left to the parser. Text mode has already turned Windows line ends
    // into plain line feeds.
    loadDriveCycleText(QString::fromLatin1(file.readAll()));
}

void RoadSimulationDialog::slot_importDriveCycleFromServer()
{
    NetworkFileBrowser browser(NetworkFileBrowser::serviceAddress() + QStringLiteral("drivecycles/?list=all"),
                               NetworkFileBrowser::serviceAddress() + QStringLiteral("drivecycles/files/"),
                               QStringLiteral("txt"), this);
    // The browser has run its modal loop in its constructor; running it again
    // would show the library a second time after the operator chose a cycle.
    if (browser.result() == QDialog::Accepted && !browser.fileContent.isEmpty())
        loadDriveCycleText(browser.fileContent);
}

void RoadSimulationDialog::slot_updateParametersFromProject()
{
    ProjectListModel* projects = theProjectListModel;
    if (!projects || projects->activeProjectId < 0)
        return;
    // A load from the project never writes back into it.
    loadingFromProject = true;
    const std::pair<SafeSpinBox*, ProjectListFieldId> fields[] = {{spinBox_frontSurface, ProjectListFieldId::frontalArea},
                                                                  {spinBox_cx, ProjectListFieldId::Cx},
                                                                  {spinBox_vehicleMass, ProjectListFieldId::mass}};
    // The marks belong to the values read last; a box held for one project must not stay blocked
    // for the next.
    heldFromProject.clear();
    for (const auto& [box, field] : fields) {
        // A field that is missing, no number or not finite leaves its editor at the present value.
        bool ok = false;
        const double value = projects->activeProjectDataRawById(field).toDouble(&ok);
        if (!ok || !std::isfinite(value))
            continue;
        // The editor would clamp what it cannot hold, and the simulation
        // would run on a figure the project does not have.
        if (!box->holdsSI(value)) {
            qWarning().noquote() << "Road simulation: the project's" << box->objectName() << value
                                 << "is outside" << box->minimum() << "to" << box->maximum()
                                 << "and is not used; the project keeps it";
            // Marks the box so that the write-back skips it. A project with a Cx of 1.2, beyond
            // the editor's limit of 1, keeps its 1.2 while the simulation goes on with the
            // editor's value.
            heldFromProject.insert(box);
            continue;
        }
        // The change signal carries the value on to the tick's atomic; the write-back connected to
        // the same signal is stopped by loadingFromProject.
        box->setValueSI(value);
    }
    loadingFromProject = false;
}

void RoadSimulationDialog::slot_updateParametersInProject()
{
    ProjectListModel* projects = theProjectListModel;
    if (loadingFromProject || !projects || projects->activeProjectId < 0)
        return;
    const std::pair<SafeSpinBox*, ProjectListFieldId> fields[] = {{spinBox_frontSurface, ProjectListFieldId::frontalArea},
                                                                  {spinBox_cx, ProjectListFieldId::Cx},
                                                                  {spinBox_vehicleMass, ProjectListFieldId::mass}};
    for (const auto& [box, field] : fields) {
        // The editor shows a different figure from the project's here, and writing it would
        // replace the one that was kept.
        if (heldFromProject.contains(box))
            continue;
        const double value = box->getValueSI();
        bool ok = false;
        const double stored = projects->activeProjectDataRawById(field).toDouble(&ok);
        // An edit to one box runs through all three fields, so the comparison limits the write to
        // what differs: changing the mass from 1200 to 1300 leaves the surface and Cx alone. A
        // stored value that can't be read as a number is replaced.
        if (!ok || stored != value)
            projects->setActiveProjectDataRawByRowAndId(field, value);
    }
}

void RoadSimulationDialog::slot_rotationalMassWizard()
{
    // The wizard starts from the project's vehicle type, so it can't run without an active
    // project.
    ProjectListModel* projects = theProjectListModel;
    if (!projects || projects->activeProjectId < 0) {
        Tools::showInfo(tr("A project should be active to access the wizard."));
        return;
    }
    const TestModeHooks& hooks = TestModeHooks::current();
    // The wizard is supplied from outside through a hook; when none is set, the action does
    // nothing.
    if (!hooks.rotationalMassWizard)
        return;
    double rotationalMass = 0;
    // The result is taken over only when the hook returns true. Setting the editor is enough, as
    // its change signal passes the mass on to the tick.
    if (hooks.rotationalMassWizard(this, projects->activeProjectDataRawById(ProjectListFieldId::vehicleType),
                                   rotationalMass))
        spinBox_rotationalMass->setValueSI(rotationalMass);
}
