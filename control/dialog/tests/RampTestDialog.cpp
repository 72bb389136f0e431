/*
 * Builds the ramp test window and feeds its step machine. Editor values are gathered on the GUI
 * side into one snapshot, refreshed on every edit and by a 50 ms timer; the worker's tick copies
 * it under a mutex, adds live channel readings and hands both to `logic`. The logic answers
 * through callbacks that emit signals, which carry mode and variable requests to the brake
 * controller panel and text to the step label. The ticker therefore starts only after widgets,
 * channels, callbacks and a first snapshot are in place, and is stopped before anything it uses is
 * destroyed.
 */
#include "RampTestDialog.h"

#include "Argument.h"
#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "BrakeController.h"
#include "BrakeControllerThread.h"
#include "Channels.h"
#include "DynoSettings.h"
#include "Fonts.h"
#include "LayoutLine.h"
#include "MySettings.h"
#include "QuantityComboBox.h"
#include "RampControl.h"
#include "UnitComboBox.h"
#include "lib/Unit.h"
#include "RunChannel.h"
#include "SafeSpinBox.h"
#include "SpinBoxWithUnit.h"
#include "TestModeContext.h"
#include "TestTicker.h"
#include "lib/Tools.h"
#include "BuiltInChannel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QDebug>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

#include <cmath>
#include <limits>

const char* const RampTestDialog::roadThresholdKey = "rampTest_trackingThreshold";
const char* const RampTestDialog::engineThresholdKey = "rampTest_engineTrackingThreshold";

namespace {

// Used as a spin box maximum, this means no upper limit.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRoadThresholdDefault = 2.7777777777777777;    // 10 km/h
constexpr double kEngineThresholdDefault = 20.943951023931955;  // 200 rpm

// Picks where the logic's targets live: in the brake controller thread, or in the dialog's own
// four atomics when there is no such thread. The order is road speed, engine speed, road
// acceleration, engine acceleration and has to match the members of RampTestTargets, since both
// returns fill it by position. The choice is made once, at construction, and the addresses are
// kept from then on.
RampTestTargets targetsOf(std::atomic<float>* own)
{
    if (BrakeControllerThread* thread = theBrakeControllerThread)
        return {&thread->externalDynoSpeedTarget, &thread->externalEngineSpeedTarget, &thread->externalDynoAccTarget,
                &thread->externalEngineAccTarget};
    return {&own[0], &own[1], &own[2], &own[3]};
}

// Without dyno settings the answer is false, so the window behaves as for a dyno that is not an
// engine dyno.
bool isEngineDyno()
{
    return theDynoSettings
        && dynoTypeFromStored(int(theDynoSettings->getSettingValueDouble(DynoSettingId_dynoType, 0))) == DynoType::engine;
}

// All numbers are SI, whatever unit the box displays. The range goes in before the value, and the
// value before the binding, so `value` is what the box holds until the settings come into play.
SpinBoxWithUnit* makeSpinBox(QWidget* parent, const char* name, Quantity quantity, double minimum, double maximum,
                             double value, int decimals, const QString& toolTip)
{
    auto* box = new SpinBoxWithUnit(parent, quantity);
    box->setObjectName(QLatin1String(name));
    box->setRangeSI(minimum, maximum);
    box->setDecimals(decimals);
    box->setValueSI(value);
    box->setToolTip(toolTip);
    box->bindToSettings(theSettings);
    return box;
}

// A missing channel reads as NaN rather than 0, so it can't pass for a standstill or zero power.
// Comparisons such as < and >= against NaN are false.
double channelValue(RunChannel* channel)
{
    return channel ? channel->getValue() : std::numeric_limits<double>::quiet_NaN();
}

} // namespace

// Accepts the stored text only if it converts to a finite number of 0 or more. For the road key,
// "5" gives 5 m/s, while "-1" converts but fails the sign check and gives the default 2.78 m/s.
double RampTestDialog::trackingThreshold(const char* key)
{
    // Compares the characters, not the pointers, so an equal key from elsewhere works too. Any key
    // other than the road one gets the engine default.
    const bool road = qstrcmp(key, roadThresholdKey) == 0;
    const double fallback = road ? kRoadThresholdDefault : kEngineThresholdDefault;
    // The settings file is text anyone can edit: a target set from "nan" or
    // "inf" above the measured speed is no target at all.
    const QVariant stored = theSettings.value(theSettings.keyPrefix + QLatin1String(key), fallback);
    bool ok = false;
    const double value = stored.toDouble(&ok);
    if (ok && std::isfinite(value) && value >= 0)
        return value;
    // Read every 50 ms: told once per text, not at every read.
    static QString told[2];
    // One remembered text per key, so that bad road and engine entries don't keep replacing each
    // other and setting off the warning again at each read.
    QString& last = told[road ? 0 : 1];
    if (last != stored.toString()) {
        last = stored.toString();
        qWarning().noquote() << "Ramp test:" << key << "=" << last
                             << "in the settings is not a speed of 0 or more; the default" << fallback << "is used";
    }
    return fallback;
}

// Creates one variable's page and appends it to `pages`. Each editor has a different name on the
// two pages, so road and engine values are kept apart in the settings. The returned Page holds
// plain pointers; the widgets belong to their Qt parents.
RampTestDialog::Page RampTestDialog::buildPage(bool roadPage)
{
    auto* widget = new QWidget(pages);
    auto* form = new QFormLayout(widget);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(2);
    form->setLabelAlignment(Qt::AlignLeft);
    const Quantity speed = roadPage ? Quantity::Speed : Quantity::RotationalSpeed;
    const Quantity acceleration = roadPage ? Quantity::Acceleration : Quantity::RotationalAcceleration;
    Page page;
    // Defaults are round figures in display units: 13.89 m/s is 50 km/h and 209.44 rad/s is 2000
    // rpm.
    page.startSpeed = makeSpinBox(
        widget, roadPage ? "rampTest_startSpeed" : "rampTest_engineStartSpeed", speed, 0, kInf,
        roadPage ? 13.88888888888889 : 209.43951023931953, 0,
        tr("Speed control hold target to always have the same starting conditions at the beginning of the test"));
    form->addRow(tr("Start hold speed"), page.startSpeed);
    page.startHoldTime = makeSpinBox(widget, roadPage ? "rampTest_startHoldTime" : "rampTest_engineStartHoldTime",
                                     Quantity::Time, 0, 100, 3, 1, tr("Duration of the start hold"));
    form->addRow(tr("Start hold time"), page.startHoldTime);

    page.releaseArgument = new ArgumentWidget(widget, nullptr);
    page.releaseArgument->setObjectName(
        QLatin1String(roadPage ? "rampTest_releaseArgument" : "rampTest_engineReleaseArgument"));
    page.releaseArgument->setToolTip(tr("Trigger to end start hold earlier"));
    page.releaseArgument->bindToSettings(theSettings);
    // Set after the binding, so a stored type can't win over it. With the type fixed to a channel,
    // the quantity locked to logic and both combos hidden, the operator is left to choose just
    // which logic channel ends the hold.
    page.releaseArgument->typeCombo->setCurrentIndex(ArgumentType_channel);
    page.releaseArgument->typeCombo->hide();
    page.releaseArgument->setLockedQuantity(Quantity::Logic);
    page.releaseArgument->quantityCombo->hide();
    form->addRow(tr("Release trigger"), page.releaseArgument);

    page.releaseTime = makeSpinBox(widget, roadPage ? "rampTest_holdReleaseTime" : "rampTest_engineHoldReleaseTime",
                                   Quantity::Time, 0, 100, 3, 1, tr("Duration of transition from start hold to acceleration"));
    form->addRow(tr("Release time"), page.releaseTime);
    // The default rate is 10 km/h per second on the road page and 50 rpm per second (5.236 rad/s²)
    // on the engine page.
    page.rate = makeSpinBox(widget, roadPage ? "rampTest_accRampLimit" : "rampTest_engineAccRampLimit", acceleration, 0,
                            roadPage ? 100 : kInf, roadPage ? 2.7777777777777777 : 5.235987755982989, 0,
                            tr("Rate of acceleration in the ramp"));
    form->addRow(tr("Acceleration rate"), page.rate);
    // With the road defaults, ease-in 0.1 and a top hold of 55.56 m/s (200 km/h), the tooltip's
    // formula gives 0.9 * 55.56 = 50 m/s, so the transition begins at 180 km/h.
    page.easeIn = makeSpinBox(
        widget, roadPage ? "rampTest_topHoldEaseInFraction" : "rampTest_engineTopHoldEaseInFraction", Quantity::Fraction,
        0, 0.5, 0.1, 0,
        tr("Start of transition from acceleration to top hold\ntransitionStartSpeed = (1.0-topHoldEaseIn) * topHoldSpeed"));
    form->addRow(tr("Top hold ease-in"), page.easeIn);

    page.topHold = new QCheckBox(tr("Top hold speed"), widget);
    page.topHold->setObjectName(QLatin1String(roadPage ? "rampTest_enableTopHold" : "rampTest_engineEnableTopHold"));
    page.topHold->setMinimumWidth(140);
    theSettings.connectCheckBox(page.topHold);
    page.topHoldSpeed = makeSpinBox(
        widget, roadPage ? "rampTest_topHoldSpeed" : "rampTest_engineTopHoldSpeed", speed, 0, kInf,
        roadPage ? 55.55555555555556 : 837.7580409572781, 0,
        tr("Hold the engine at top speed to avoid hitting rev limiter,\nand to avoid power curve being rolled-off at peak "
           "speed by filter"));
    page.topHold->setToolTip(page.topHoldSpeed->toolTip());
    form->addRow(page.topHold, page.topHoldSpeed);
    pages->addWidget(widget);

    // `page` is still a local here; `road` or `engine` receives it only on return. A snapshot
    // update arriving before that finds null pointers, which slot_updateSnapshot checks for.
    for (SpinBoxWithUnit* box :
         {page.startSpeed, page.startHoldTime, page.releaseTime, page.rate, page.easeIn, page.topHoldSpeed})
        connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this, &RampTestDialog::slot_updateSnapshot);
    connect(page.topHold, &QCheckBox::toggled, this, &RampTestDialog::slot_updateSnapshot);
    return page;
}

// `logic` receives addresses inside `ownTargets`, which is why that array is declared before it in
// the class: it is constructed first and destroyed last.
RampTestDialog::RampTestDialog(QWidget* parent)
    : AbstractTestDialog(parent)
    , logic(targetsOf(ownTargets), isEngineDyno())
{
    // Only created here, because the lambdas below refer to it. Ticks must not begin until
    // startTimer() at the end of the constructor.
    ticker = std::make_unique<TestTicker>(this, [this] { slot_realTimeTick(); });

    panel = TestModeContext::current().getPanel();
    // The worker waits until the panel has taken the request; a request that
    // arrives while the window closes is dropped (TestTicker).
    if (panel) {
        // The direct connection runs the lambda in the emitting thread, the worker during a tick,
        // so that runInGui is called from there. An automatic connection would queue the lambda to
        // the GUI thread, and the worker would go on without waiting for the panel.
        connect(
            this, &RampTestDialog::signal_setControllerMode, this,
            [this](int mode) { ticker->runInGui([p = panel, mode] { p->comboBox_mode->setCurrentIndex(mode); }); },
            Qt::DirectConnection);
    }

    auto* form = new QFormLayout(this);
    form->setSpacing(2);

    // Its index is the speed the absorber controls (BrakeControllerChannel):
    // the panel's variable combo follows it index for index.
    comboBox_mode = new QComboBox(this);
    comboBox_mode->setObjectName(QStringLiteral("rampTest_mode"));
    if (const QStringList* labels = theSettings.labels(SettingsLabelList::testSpeedMode))
        comboBox_mode->addItems(*labels);
    else
        comboBox_mode->addItems({tr("Road speed mode"), tr("Engine speed mode")});
    if (panel)
        connect(comboBox_mode, qOverload<int>(&QComboBox::currentIndexChanged), panel->comboBox_channel,
                &QComboBox::setCurrentIndex);
    Tools::blockMouseWheelAdjustment(comboBox_mode);

    comboBox_accelerationMode = new QComboBox(this);
    comboBox_accelerationMode->setObjectName(QStringLiteral("rampTest_accelerationMode"));
    comboBox_accelerationMode->addItems({tr("Speed controlled ramp"), tr("Acceleration controlled ramp")});
    // Set before the signal is connected, so this default doesn't reach slot_rampModeChanged.
    // Connecting the combo to the settings further down can replace it.
    comboBox_accelerationMode->setCurrentIndex(storedNumber(RampControl::acceleration));
    comboBox_accelerationMode->setToolTip(
        tr("Ramp control mode:\n\nSpeed controlled ramp - uses speed control to keep to a desired speed on the ramp\n"
           "Use when strict following of the speed in time is required\n\nAcceleration controlled ramp - uses "
           "acceleration control to keep a desired acceleration\nUse for typical power measurements, as this mode is "
           "less likely to create loops on the plot"));
    connect(comboBox_accelerationMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &RampTestDialog::slot_rampModeChanged);
    Tools::blockMouseWheelAdjustment(comboBox_accelerationMode);

    pages = new QStackedWidget(this);
    connect(comboBox_mode, qOverload<int>(&QComboBox::currentIndexChanged), pages, &QStackedWidget::setCurrentIndex);
    // Build order matters: the road page becomes index 0 of `pages` and the engine page index 1,
    // matching the entries of comboBox_mode that selects between them.
    road = buildPage(true);
    engine = buildPage(false);
    // Kept as direct pointers for the tick, which evaluates the trigger itself; the snapshot
    // doesn't carry it.
    roadTrigger = road.releaseArgument->argument;
    engineTrigger = engine.releaseArgument->argument;
    form->addRow(pages);
    form->addRow(comboBox_mode);
    form->addRow(comboBox_accelerationMode);
    form->addRow(new LayoutLine(this));

    const bool engineDyno = logic.isEngineDyno();
    checkBox_forcedCoastdown = new QCheckBox(tr("Coastdown rate"), this);
    checkBox_forcedCoastdown->setObjectName(QStringLiteral("rampTest_enableForcedCoastdown"));
    checkBox_forcedCoastdown->setMinimumWidth(140);
    const QString coastdownTip = tr("Rate of coastdown accelerated by absorber\nToo high rate can impact loss measurement.\n"
                                    "To get maximum value for your dyno,\nincrease until you notice influence on power "
                                    "results,\nthen dial back a bit.");
    checkBox_forcedCoastdown->setToolTip(coastdownTip);
    theSettings.connectCheckBox(checkBox_forcedCoastdown);
    spinBox_coastdownRate = makeSpinBox(this, "rampTest_coastdownRate", Quantity::Acceleration, 0, 100,
                                        2.7777777777777777, 0, coastdownTip);
    // Both rate boxes exist on either kind of dyno, because the snapshot reads both. Only the one
    // that fits the dyno stays visible.
    spinBox_engineCoastdownRate = makeSpinBox(this, "rampTest_engineCoastdownRate", Quantity::RotationalAcceleration, 0,
                                              kInf, 5.235987755982989, 0, coastdownTip);
    auto* coastdownRow = new QHBoxLayout;
    coastdownRow->addWidget(spinBox_coastdownRate);
    coastdownRow->addWidget(spinBox_engineCoastdownRate);
    (engineDyno ? spinBox_coastdownRate : spinBox_engineCoastdownRate)->hide();
    form->addRow(checkBox_forcedCoastdown, coastdownRow);
    connect(checkBox_forcedCoastdown, &QCheckBox::toggled, this, &RampTestDialog::slot_updateSnapshot);
    for (SpinBoxWithUnit* box : {spinBox_coastdownRate, spinBox_engineCoastdownRate})
        connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this, &RampTestDialog::slot_updateSnapshot);

    label_state = new QLabel(this);
    label_state->setAlignment(Qt::AlignCenter);
    QFont font = theFonts.normalFont;
    font.setPointSize(20);
    label_state->setFont(font);
    label_state->setFrameStyle(QFrame::Box | QFrame::Plain);
    label_state->setLineWidth(2);
    form->addRow(label_state);
    // Queued, since the logic emits these from the worker while widgets may only be touched in the
    // GUI thread. Unlike the mode and variable requests, the worker doesn't wait for them to be
    // handled.
    connect(this, &RampTestDialog::signal_setStateLabel, label_state, &QLabel::setText, Qt::QueuedConnection);
    connect(this, &RampTestDialog::signal_setModeSelectorEnabled, comboBox_mode, &QWidget::setEnabled,
            Qt::QueuedConnection);

    // Restoring a stored index re-emits it: the panel's variable and the page follow.
    theSettings.connectComboBox(comboBox_mode);
    theSettings.connectComboBox(comboBox_accelerationMode);
    // Connected after the stored indexes are restored; the explicit slot_updateSnapshot() call
    // below picks those up.
    connect(comboBox_mode, qOverload<int>(&QComboBox::currentIndexChanged), this, &RampTestDialog::slot_updateSnapshot);
    connect(comboBox_accelerationMode, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &RampTestDialog::slot_updateSnapshot);

    roadSpeedChannel = BuiltInChannel::find(ChannelId_dynoSpeed);
    engineSpeedChannel = BuiltInChannel::find(ChannelId_engineSpeed);
    powerChannel = BuiltInChannel::find(ChannelId_dynoOnWheelsPower);

    // The logic knows no widgets: each callback just emits a signal, and the kind of connection
    // decides in which thread the effect takes place.
    logic.requestMode = [this](int mode) { emit signal_setControllerMode(mode); };
    logic.requestVariable = [this](int variable) { emit signal_setControlVariable(variable); };
    logic.setModeSelectorEnabled = [this](bool enabled) { emit signal_setModeSelectorEnabled(enabled); };
    logic.setLabel = [this](const QString& text) { emit signal_setStateLabel(text); };

    // Comes after the settings were connected, so acceleration control overrides a stored choice,
    // and hiding the combo keeps the operator from changing it.
    if (theSettings.value(QStringLiteral("script"), QString()).toString() == QLatin1String("vimbastrel1")) {
        comboBox_accelerationMode->setCurrentIndex(storedNumber(RampControl::acceleration));
        comboBox_accelerationMode->hide();
    }
    // Also placed after the restore, to override a stored road mode. A change of index goes
    // through the connections above, so the page and the panel's variable follow it.
    if (engineDyno) {
        comboBox_mode->setCurrentIndex(BrakeControllerChannel_engineSpeed);
        comboBox_mode->hide();
    }

    if (panel) {
        panel->setMode(BrakeControllerMode_off);
        connect(
            this, &RampTestDialog::signal_setControlVariable, this,
            [this](int variable) {
                ticker->runInGui([p = panel, variable] { p->comboBox_channel->setCurrentIndex(variable); });
            },
            Qt::DirectConnection);
    }
    setWindowTitle(tr("Ramp"));

    // The run flag, the panel's minimums and the SETTINGS thresholds change
    // elsewhere; the tick sees them within a few ticks.
    snapshotTimer = new QTimer(this);
    snapshotTimer->setInterval(50);
    connect(snapshotTimer, &QTimer::timeout, this, &RampTestDialog::slot_updateSnapshot);
    snapshotTimer->start();
    // Fills the snapshot before the first tick; otherwise the logic would start on
    // default-constructed parameters until the timer's first timeout.
    slot_updateSnapshot();
    ticker->startTimer();

    const TestModeContext& context = TestModeContext::current();
    // Disabled for as long as this window exists; the destructor enables it again. The callback is
    // optional, hence the check.
    if (context.setEngineSpeedSourceEnabled)
        context.setEngineSpeedSourceEnabled(false);
}

RampTestDialog::~RampTestDialog()
{
    // finish() runs while the pointer is still set, because reset() clears it before destroying
    // the ticker and the direct-connected lambdas call through it. Both come before the members
    // go: `snapshot` and its mutex are declared after `ticker`, so they would otherwise be
    // destroyed ahead of it while a tick could still use them.
    ticker->finish();
    ticker.reset();
    const TestModeContext& context = TestModeContext::current();
    if (context.setEngineSpeedSourceEnabled)
        context.setEngineSpeedSourceEnabled(true);
}

// Reads widgets, so it belongs in the GUI thread. The release trigger is left out, as the tick
// evaluates it live.
RampTestParameters RampTestDialog::read(const Page& page)
{
    RampTestParameters p;
    p.startSpeed = page.startSpeed->getValueSI();
    p.startHoldTime = page.startHoldTime->getValueSI();
    p.releaseTime = page.releaseTime->getValueSI();
    p.rate = page.rate->getValueSI();
    p.easeIn = page.easeIn->getValueSI();
    p.topHold = page.topHold->isChecked();
    p.topHoldSpeed = page.topHoldSpeed->getValueSI();
    return p;
}

void RampTestDialog::slot_updateSnapshot()
{
    // Called while the editors are still being built, by their bindings.
    if (!road.topHoldSpeed || !engine.topHoldSpeed || !spinBox_engineCoastdownRate || !comboBox_accelerationMode)
        return;
    // Everything is collected into a local first, so the lock below covers just one assignment and
    // the tick isn't held up by widget or settings reads. It also means a tick sees either the old
    // set or the new one, not a mixture.
    RampTestSnapshot next;
    next.road = read(road);
    next.engine = read(engine);
    next.roadMode = comboBox_mode->currentIndex() == BrakeControllerChannel_roadSpeed;
    // An index outside the known kinds, such as -1 for no selection, compares unequal to
    // acceleration and so counts as speed control.
    next.accelerationControlled =
        rampControlFromStored(comboBox_accelerationMode->currentIndex()) == RampControl::acceleration;
    next.forcedCoastdown = checkBox_forcedCoastdown->isChecked();
    next.roadCoastdownRate = spinBox_coastdownRate->getValueSI();
    next.engineCoastdownRate = spinBox_engineCoastdownRate->getValueSI();
    next.roadThreshold = trackingThreshold(roadThresholdKey);
    next.engineThreshold = trackingThreshold(engineThresholdKey);
    // Without a panel the two minimums keep the defaults of RampTestSnapshot.
    if (panel && panel->spinBox_minDynoSpeed) {
        next.minRoadSpeed = panel->spinBox_minDynoSpeed->getValueSI();
        next.minEngineSpeed = panel->spinBox_minEngineSpeed->getValueSI();
    }
    next.runActive = TestModeContext::current().isRunActive();
    QMutexLocker locker(&snapshotMutex);
    snapshot = next;
}

// Lets the operator change the control mode in mid-ramp. Only the releasing, acceleration and
// coastdown steps switch the panel at once; in other steps the choice just travels to the logic
// with the next snapshot. This slot is connected before slot_updateSnapshot, so the panel switches
// before the snapshot shows the new choice.
void RampTestDialog::slot_rampModeChanged(int index)
{
    const int step = logic.step();
    if (panel
        && (step == RampTestStep_releasing || step == RampTestStep_acceleration || step == RampTestStep_coastdown))
        panel->setMode(rampControlFromStored(index) == RampControl::acceleration ? BrakeControllerMode_acceleration
                                                                                : BrakeControllerMode_speed);
}

void RampTestDialog::slot_realTimeTick()
{
    RampTestSnapshot s;
    {
        // Held only for the copy. The logic may wait for the GUI thread when it requests a mode,
        // and that thread takes this same mutex in slot_updateSnapshot, so holding it through
        // tick() could deadlock.
        QMutexLocker locker(&snapshotMutex);
        s = snapshot;
    }
    RampTestInputs in;
    in.now = QDateTime::currentMSecsSinceEpoch();
    in.roadSpeed = channelValue(roadSpeedChannel);
    in.engineSpeed = channelValue(engineSpeedChannel);
    in.power = channelValue(powerChannel);
    // Chosen by the snapshot's mode instead of the combo box, so the trigger belongs to the same
    // variable as the parameters used in this tick, and no widget is read from the worker.
    const Argument* trigger = s.roadMode ? roadTrigger : engineTrigger;
    in.trigger = trigger ? trigger->getValue() : std::numeric_limits<double>::quiet_NaN();
    logic.tick(s, in);
}
