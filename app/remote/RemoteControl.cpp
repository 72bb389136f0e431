/*
 * Builds the settings page that joins remote clients, triggers and remote values to the run and
 * brake controllers. The constructor makes the rows from two static tables, connects the server
 * thread's signals and starts the thread; init() later loads the row settings and connects the
 * rows to their actions. A client's request carries a number, is carried out in a slot here and is
 * answered through answer(), while a trigger's shot gets no reply. The server does not read the
 * widgets: it gets copies through `state`, refreshed here when the password, the output labels or
 * the analyze page change.
 */
#include "RemoteControl.h"
#include "OperatorInput.h"

#include "AnalyzeWidget.h"
#include "BrakeController.h"
#include "MainTab.h"
#include "MySettings.h"
#include "OutputWidgetContainer.h"
#include "ProjectListModel.h"
#include "RemoteChannelDirectory.h"
#include "RemoteProtocol.h"
#include "RunController.h"
#include "RunWidget.h"
#include "ServerThread.h"
#include "EngineSpeedWidget.h"
#include "RunThread.h"
#include "Trigger.h"
#include "RemoteValueWidget.h"
#include "SafeSpinBox.h"
#include "lib/Unit.h"
#include "TriggerWidget.h"
#include "lib/Tools.h"
#include "UI.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QEvent>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QTabWidget>
#include <QThread>
#include <QTimer>

#include <chrono>

namespace {

// `name` becomes the widget's object name, which slot_ambiguousShortcut() also shows to the
// operator. `label` is only marked for translation here; tr() translates it when the row is built.
struct TriggerRow {
    const char* name;
    const char* label;
    RemoteControl::TriggerAction action;
};

using Action = RemoteControl::TriggerAction;

// In page order.
const TriggerRow triggerRows[] = {
    {"triggerStartStop", QT_TRANSLATE_NOOP("RemoteControl", "Run START / STOP"), Action::startStop},
    {"triggerStart", QT_TRANSLATE_NOOP("RemoteControl", "Run START"), Action::start},
    {"triggerStop", QT_TRANSLATE_NOOP("RemoteControl", "Run STOP"), Action::stop},
    {"triggerBrakeOff", QT_TRANSLATE_NOOP("RemoteControl", "Set brake mode OFF"), Action::brakeOff},
    {"triggerBrakeManual", QT_TRANSLATE_NOOP("RemoteControl", "Set brake mode Torque Joined"),
     Action::brakeTorqueJoined},
    {"triggerBrakeConstantSpeed", QT_TRANSLATE_NOOP("RemoteControl", "Set brake mode Speed control"),
     Action::brakeSpeed},
    {"triggerBrakeAcceleration", QT_TRANSLATE_NOOP("RemoteControl", "Set brake mode Accel. control"),
     Action::brakeAcceleration},
    {"triggerRoughStepUp", QT_TRANSLATE_NOOP("RemoteControl", "Target rough step up"), Action::roughStepUp},
    {"triggerRoughStepDown", QT_TRANSLATE_NOOP("RemoteControl", "Target rough step down"), Action::roughStepDown},
    {"triggerFineStepUp", QT_TRANSLATE_NOOP("RemoteControl", "Target fine step up"), Action::fineStepUp},
    {"triggerFineStepDown", QT_TRANSLATE_NOOP("RemoteControl", "Target fine step down"), Action::fineStepDown},
    {"triggerSpeedRatio", QT_TRANSLATE_NOOP("RemoteControl", "Engine speed calibration"), Action::speedRatio},
    {"triggerVPSpeedRatio", QT_TRANSLATE_NOOP("RemoteControl", "Set engine speed ratio from VP"),
     Action::vpSpeedRatio},
    {"triggerInsertMarker", QT_TRANSLATE_NOOP("RemoteControl", "Insert marker"), Action::insertMarker},
    {"triggerAnalyzeLastRun", QT_TRANSLATE_NOOP("RemoteControl", "Analyze last run"), Action::analyzeLastRun},
    {"triggerTabRun", QT_TRANSLATE_NOOP("RemoteControl", "Switch to RUN tab"), Action::tabRun},
    {"triggerTabAnalyze", QT_TRANSLATE_NOOP("RemoteControl", "Switch to ANALYZE tab"), Action::tabAnalyze},
};

// Like TriggerRow, plus the quantity that init() hands to the widget before the row's signal is
// connected.
struct RemoteValueRow {
    const char* name;
    const char* label;
    Quantity quantity;
    RemoteControl::RemoteValueTarget target;
};

using Target = RemoteControl::RemoteValueTarget;

// The order counts: init() pairs entry i with remoteValueWidgets.at(i), so the constructor has to
// append exactly one widget per entry, in this order. The same holds for triggerRows and
// triggerWidgets.
const RemoteValueRow remoteValueRows[] = {
    {"remoteBrakePower", QT_TRANSLATE_NOOP("RemoteControl", "Remote brake power"), Quantity::Fraction,
     Target::brakePower},
    {"remoteRoadSpeed", QT_TRANSLATE_NOOP("RemoteControl", "Remote road speed target"), Quantity::Speed,
     Target::roadSpeed},
    {"remoteEngineSpeed", QT_TRANSLATE_NOOP("RemoteControl", "Remote engine speed target"),
     Quantity::RotationalSpeed, Target::engineSpeed},
    {"remoteThrottle", QT_TRANSLATE_NOOP("RemoteControl", "Remote throttle target"), Quantity::Fraction,
     Target::throttle},
};

} // namespace

RemoteControl::RemoteControl(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
    auto* inner = new QWidget(this);
    form = new QFormLayout(inner);
    form->setLabelAlignment(Qt::AlignRight);
    form->setContentsMargins(1, 1, 1, 1);
    form->setSpacing(1);
    setWidget(inner);

    // Read once, when the page is built: an adapter that comes up later does not appear here. A
    // machine with two IPv4 adapters shows both addresses, joined by " ; "; loopback is left out,
    // as no other machine can reach it.
    QStringList addresses;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && address != QHostAddress(QHostAddress::LocalHost))
            addresses.append(address.toString());
    }
    lineEdit_address = new QLineEdit(addresses.join(QStringLiteral(" ; ")), inner);
    lineEdit_address->setReadOnly(true);
    form->addRow(tr("Server address"), lineEdit_address);

    androidAppPassword = new QLineEdit(inner);
    androidAppPassword->setObjectName(QStringLiteral("androidAppPassword"));
    // Seen by nobody who passes by; and half a password typed is none: the
    // field's text becomes the password (and is stored) when its editing ends.
    androidAppPassword->setEchoMode(QLineEdit::Password);
    form->addRow(tr("Server / Android app password"), androidAppPassword);
    label_passwordWarning = new QLabel(
        tr("No password is set: remote clients on the network may only read values; only a client on this machine "
           "may start runs and control the brake. Set a password to let the network control the dyno."),
        inner);
    label_passwordWarning->setWordWrap(true);
    label_passwordWarning->setStyleSheet(QStringLiteral("color: rgb(206, 0, 0);"));
    form->addRow(QString(), label_passwordWarning);
    label_digestForm = new QLabel(
        tr("Clients must send this password's digest as 64 hexadecimal digits (PASSWD and the hex text): its raw "
           "32 bytes hold a line end and cannot be sent on one line."),
        inner);
    label_digestForm->setObjectName(QStringLiteral("label_digestForm"));
    label_digestForm->setWordWrap(true);
    form->addRow(QString(), label_digestForm);
    // setText() does not emit editingFinished, so takePassword() does not run for the stored
    // password. The lines below therefore set the state and both labels by hand.
    androidAppPassword->setText(
        theSettings.value(theSettings.keyPrefix + androidAppPassword->objectName()).toString());
    connect(androidAppPassword, &QLineEdit::editingFinished, this, &RemoteControl::takePassword);
    state.setPassword(androidAppPassword->text());
    label_passwordWarning->setVisible(androidAppPassword->text().isEmpty());
    // Has to come after setPassword(), as passwordDigest() returns the digest of the password set
    // last. With an empty password this hint stays hidden and the warning above shows instead.
    label_digestForm->setVisible(!androidAppPassword->text().isEmpty()
                                 && !RemoteProtocol::rawDigestFitsOneLine(state.passwordDigest()));
    if (androidAppPassword->text().isEmpty())
        qWarning() << "Remote control password is empty: network clients may only read, this machine may control";

    channelDirectory = new RemoteChannelDirectory(&state, this);

    // Function keys go to the central widget, from where the main window's
    // key handling takes every key nobody else consumed.
    serverThread = new ServerThread(&state, theUI ? theUI->centralWidget : nullptr);
    // Default connections: a signal emitted in the server thread is queued to the thread of its
    // receiver, so these slots may touch widgets. The request number travels with each of these
    // five signals, because the reply is sent later, from the slot.
    connect(serverThread, &ServerThread::signal_startStop, this, &RemoteControl::slot_remoteStartStop);
    connect(serverThread, &ServerThread::signal_analyzeLastRun, this, &RemoteControl::slot_remoteAnalyzeLastRun);
    connect(serverThread, &ServerThread::signal_setBrakeMode, this, &RemoteControl::slot_remoteSetBrakeMode);
    connect(serverThread, &ServerThread::signal_setTarget, this, &RemoteControl::slot_remoteSetTarget);
    connect(serverThread, &ServerThread::signal_step, this, &RemoteControl::slot_remoteStep);
    if (theUI && theUI->tabWidget_main)
        connect(serverThread, &ServerThread::signal_setMainTab, theUI->tabWidget_main,
                [](MainTab tab) { theUI->tabWidget_main->setCurrentIndex(tab); });
    // The ANALYZE page is disabled during a run; the server reads a copy.
    if (theUI && theUI->analyzeWidget) {
        // The filter reports only later changes, so the present state is copied once right after
        // it is installed.
        theUI->analyzeWidget->installEventFilter(this);
        state.setAnalyzePageEnabled(theUI->analyzeWidget->isEnabled());
    }
    // Started only after the password, the page state and the signal connections are in place: the
    // thread may use `state` at once, and a signal emitted before its connection exists would be
    // lost.
    serverThread->start(QThread::TimeCriticalPriority);

    for (const TriggerRow& row : triggerRows) {
        auto* widget = new TriggerWidget(inner);
        widget->setObjectName(QLatin1String(row.name));
        // The position in this list is the only link back to the table entry; init() looks up the
        // action by the same index.
        triggerWidgets.append(widget);
        form->addRow(tr(row.label), widget);
    }
    for (const RemoteValueRow& row : remoteValueRows) {
        auto* widget = new RemoteValueWidget(inner);
        widget->setObjectName(QLatin1String(row.name));
        remoteValueWidgets.append(widget);
        form->addRow(tr(row.label), widget);
    }
}

// quit() asks the thread's event loop to end and wait() blocks until the thread has finished,
// because destroying a QThread that still runs aborts the program. All this happens in the
// destructor's body, before the members go, since the thread holds a pointer to `state`.
RemoteControl::~RemoteControl()
{
    serverThread->quit();
    serverThread->wait();
    delete serverThread;
}

// Call it once, when the run widget exists. The trigger connections are not unique, so after a
// second call one shot would act twice; and without a run widget the step, speed ratio, marker and
// brake value rows stay unconnected.
void RemoteControl::init()
{
    for (int i = 0; i < triggerWidgets.size(); ++i) {
        TriggerWidget* row = triggerWidgets.at(i);
        // A remote trigger shows only its shortcut and its channel.
        row->modeCombo->setCurrentIndex(storedNumber(TriggerMode::single));
        row->modeCombo->hide();
        // Hiding a field does not hide its label in a form layout, so the label is looked up and
        // hidden separately. labelForField() returns null when the row has none.
        if (QWidget* label = row->layout->labelForField(row->modeCombo))
            label->hide();
        row->activationCheckBox->hide();
        if (QWidget* label = row->layout->labelForField(row->activationCheckBox))
            label->hide();
        row->connectToSettings();
        // A plain slot instead of a lambda: slot_ambiguousShortcut() finds the trigger through
        // sender(), and Qt::UniqueConnection works only with member functions.
        connect(row->trigger, &Trigger::signal_shortcutAmbiguous, this, &RemoteControl::slot_ambiguousShortcut,
                Qt::UniqueConnection);
        connectTriggerAction(triggerRows[i].action, row->trigger);
    }
    for (int i = 0; i < remoteValueWidgets.size(); ++i) {
        RemoteValueWidget* row = remoteValueWidgets.at(i);
        row->connectToSettings();
        row->setQuantity(remoteValueRows[i].quantity);
        connectRemoteValue(remoteValueRows[i].target, row);
    }
    channelDirectory->refresh();
    if (theUI && theUI->runWidget) {
        OutputWidgetContainer* outputs = theUI->runWidget->outputWidgetContainer;
        // First copy by hand, as the signal below tells only of later edits. The lambda may keep
        // `outputs`, because that object is also the sender: once it is gone, the connection is
        // gone too.
        state.setOutputLabels(outputs->outputLabels());
        // The server reads a copy: every edited label refreshes it.
        connect(outputs, &OutputWidgetContainer::signal_outputLabelsChanged, this,
                [this, outputs] { state.setOutputLabels(outputs->outputLabels()); });
    }
}

// editingFinished also comes when the field merely loses focus with its text unchanged. The
// generation tells the cases apart: the same password leaves it at, say, 4 and the method returns
// without storing or logging; a different one raises it to 5 and the rest runs.
void RemoteControl::takePassword()
{
    const QString password = androidAppPassword->text();
    // Must be read before setPassword(), which is what may raise it.
    const quint64 generation = state.passwordGeneration();
    state.setPassword(password);
    if (state.passwordGeneration() == generation)
        return;
    theSettings.setValue(theSettings.keyPrefix + androidAppPassword->objectName(), password);
    qDebug() << "Remote control password changed: rights given by the previous one end";
    label_passwordWarning->setVisible(password.isEmpty());
    label_digestForm->setVisible(!password.isEmpty()
                                 && !RemoteProtocol::rawDigestFitsOneLine(state.passwordDigest()));
}

// Qt sends EnabledChange after the flag has changed, so isEnabled() already gives the new value.
// The event is only watched: the base class decides the result, and the analyze page still
// receives it.
bool RemoteControl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && theUI && watched == theUI->analyzeWidget)
        state.setAnalyzePageEnabled(theUI->analyzeWidget->isEnabled());
    return QScrollArea::eventFilter(watched, event);
}

// slot_trigStart() and slot_trigStop() end here too, so all three triggers work only while the RUN
// tab is current. On another tab the press is dropped without a log line.
void RemoteControl::slot_trigStartStop(const StartStopPress& press)
{
    // The controller answers; a trigger has nobody to tell, the log keeps why.
    if (!theRunController || theUI->tabWidget_main->currentIndex() != MainTab_run)
        return;
    const RunController::Outcome outcome = theRunController->startStop(press);
    if (!outcome.done)
        qDebug().noquote() << "Trigger START/STOP refused:" << outcome.refusal;
}

// Checks the same conditions as slot_trigStartStop(), but returns each failure as text for
// answer(). On another tab, for example, an untranslated client reads "ERROR the RUN tab is not
// shown".
QString RemoteControl::startStopByRemote(const StartStopPress& press)
{
    if (!theUI || !theRunController || !theUI->tabWidget_main)
        return tr("no RUN panel");
    if (theUI->tabWidget_main->currentIndex() != MainTab_run)
        return tr("the RUN tab is not shown");
    // STOP no longer waits on any window, and START's refusals are known at
    // once: the client hears what happened, also a STOP whose run is not
    // whole in the runs table.
    return theRunController->startStop(press).trouble();
}

// `refusal` is taken by value because it is edited here. An empty one means success, so a caller
// that fails must pass some text, or the client would read OK.
void RemoteControl::answer(quint64 request, QString refusal)
{
    if (refusal.isEmpty()) {
        serverThread->answerPanelRequest(request, QByteArrayLiteral("OK"));
        return;
    }
    // The reply has to stay on one line, so both line-end characters become spaces: "too
    // hot\nwait" is sent as "ERROR too hot wait", and a "\r\n" pair leaves two spaces.
    refusal.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    serverThread->answerPanelRequest(request, "ERROR " + refusal.toUtf8());
}

// `client` and `pressedAtMs` say who pressed and when; `request` only finds the way back for the
// reply. The flag is inverted on its way into the press: repeatsUnanswered true gives false in the
// last field, a possible double, and false gives true, a press meant as such.
void RemoteControl::slot_remoteStartStop(quint64 request, quint64 client, qint64 pressedAtMs, bool repeatsUnanswered)
{
    // Why it was refused is the server's to log: a client may ask without end.
    // Only a START-STOP sent right after the last one, before its reply,
    // may be its double (a thumb's double tap on a phone): a client that
    // had the reply, or asked something else in between, knew what it
    // asked, as a script that starts the next run right after its STOP.
    answer(request,
           startStopByRemote({StartStopPress::By::remote, quintptr(client), pressedAtMs, !repeatsUnanswered}));
}

// Both branches answer, so without a controller the client gets an ERROR instead of waiting for a
// reply.
void RemoteControl::slot_remoteAnalyzeLastRun(quint64 request)
{
    // Answered as soon as the controller has taken or refused it: the
    // analysis itself follows from the event loop.
    answer(request, theRunController ? theRunController->analyzeLastRun().refusal
                                     : QStringLiteral("the RUN panel is not there"));
}

// The controller returns its refusal as text, empty when it took the mode, and that goes straight
// to answer(). Triggers take slot_setBrakeMode() instead, which has no reply to give.
void RemoteControl::slot_remoteSetBrakeMode(quint64 request, BrakeControllerMode mode)
{
    if (!theUI || !theUI->runWidget)
        answer(request, tr("the absorber panel is not there"));
    else
        answer(request, theUI->runWidget->brakeController->remoteChangeBrakeMode(mode));
}

// `value` goes on as the server sent it, neither converted nor clamped on this page.
void RemoteControl::slot_remoteSetTarget(quint64 request, BrakeRemoteTarget target, double value)
{
    if (!theUI || !theUI->runWidget)
        answer(request, tr("the absorber panel is not there"));
    else
        answer(request, theUI->runWidget->brakeController->remoteSetTarget(target, value));
}

// Step triggers are connected directly to the brake controller's own slots; a client's step comes
// through here because it needs the returned text for its reply.
void RemoteControl::slot_remoteStep(quint64 request, BrakeRemoteStep step)
{
    if (!theUI || !theUI->runWidget)
        answer(request, tr("the absorber panel is not there"));
    else
        answer(request, theUI->runWidget->brakeController->remoteStep(step));
}

// startStop() is a toggle, and this check makes it start only: a START shot that finds a run in
// progress does nothing. The state is read when the slot runs, not when the trigger shot, so a
// queued shot is judged by what the shots before it have done.
void RemoteControl::slot_trigStart(const StartStopPress& press)
{
    if (theRunController && theRunController->state() != RunController::State::running)
        slot_trigStartStop(press);
}

// The counterpart of slot_trigStart(): without the check, a STOP shot with no run in progress
// would reach the toggle and could start one.
void RemoteControl::slot_trigStop(const StartStopPress& press)
{
    if (theRunController && theRunController->state() == RunController::State::running)
        slot_trigStartStop(press);
}

void RemoteControl::connectStartStopTrigger(Trigger* trigger, void (RemoteControl::*action)(const StartStopPress&))
{
    // Timed where it shoots: a shot that waits behind a STOP in progress is
    // still as close to it as it was made. Its shortcut (or its row's
    // button) shoots in this thread from the hand's key or click; its
    // argument in the trigger thread, on a steady clock.
    connect(
        trigger, &Trigger::signal_shoot, this,
        [this, trigger, action] {
            // With a direct connection the lambda runs in whichever thread emits the shot, so it
            // has to find out which one that is. In the page's own thread the action can be called
            // at once, with the press taken from OperatorInput.
            if (QThread::currentThread() == thread()) {
                (this->*action)(OperatorInput::instance().takeHandPress());
                return;
            }
            // Taken before the call is queued. If the trigger shoots at 5000 ms and the GUI thread
            // is busy until 5300, the press still says 5000. A steady clock does not jump when the
            // system time is set.
            const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count();
            // The trigger's address serves only as a number that names the source of the press;
            // nothing is read through it here.
            const StartStopPress press{StartStopPress::By::trigger, quintptr(trigger), now};
            // Everything is captured by value, since the outer lambda has returned by the time
            // this runs. With `this` as context the call runs in the page's thread, and Qt drops
            // it if the page is destroyed first.
            QMetaObject::invokeMethod(this, [this, action, press] { (this->*action)(press); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

// Unlike START/STOP, this has no check of the current tab; whether an analysis can start is left
// to the controller, and a refusal goes to the log.
void RemoteControl::slot_trigAnalyzeLastRun()
{
    if (!theRunController)
        return;
    const RunController::Outcome outcome = theRunController->analyzeLastRun();
    if (!outcome.done)
        qDebug().noquote() << "Trigger ANALYZE LAST RUN refused:" << outcome.refusal;
}

// This slot and the three after it take nothing from the shot: each supplies its own fixed mode to
// slot_setBrakeMode().
void RemoteControl::slot_trigBrakeOff()
{
    slot_setBrakeMode(BrakeControllerMode_off);
}

void RemoteControl::slot_trigBrakeManualJoined()
{
    slot_setBrakeMode(BrakeControllerMode_torqueJoined);
}

void RemoteControl::slot_trigBrakeConstSpeed()
{
    slot_setBrakeMode(BrakeControllerMode_speed);
}

void RemoteControl::slot_trigBrakeAcceleration()
{
    slot_setBrakeMode(BrakeControllerMode_acceleration);
}

// Without a run widget the shot is dropped silently.
void RemoteControl::slot_setBrakeMode(BrakeControllerMode mode)
{
    if (theUI && theUI->runWidget)
        theUI->runWidget->brakeController->slot_remote_changeBrakeMode(mode);
}

// sender() is valid only in a slot called through a signal, so this must not be called directly.
// The row is found by comparing trigger pointers, and its object name, such as "triggerStart",
// ends the message; with no match the name stays empty.
void RemoteControl::slot_ambiguousShortcut()
{
    auto* trigger = qobject_cast<Trigger*>(sender());
    QString name;
    for (const TriggerWidget* row : std::as_const(triggerWidgets)) {
        if (row->trigger == trigger)
            name = row->objectName();
    }
    Tools::showError(tr("Ambiguous shortcut in remote control setup: ") + name);
}

// Works in two steps. The first switch connects the ten actions that need no run widget at this
// point and returns; the other seven fall through its default to the second, whose receivers
// belong to the run widget. A new action has to be added to one of the two, or its row does
// nothing.
void RemoteControl::connectTriggerAction(TriggerAction action, Trigger* trigger)
{
    // Automatic connections: a shot from the trigger thread is a queued call.
    switch (action) {
    case TriggerAction::startStop: connectStartStopTrigger(trigger, &RemoteControl::slot_trigStartStop); return;
    case TriggerAction::start: connectStartStopTrigger(trigger, &RemoteControl::slot_trigStart); return;
    case TriggerAction::stop: connectStartStopTrigger(trigger, &RemoteControl::slot_trigStop); return;
    case TriggerAction::brakeOff:
        connect(trigger, &Trigger::signal_shoot, this, &RemoteControl::slot_trigBrakeOff);
        return;
    case TriggerAction::brakeTorqueJoined:
        connect(trigger, &Trigger::signal_shoot, this, &RemoteControl::slot_trigBrakeManualJoined);
        return;
    case TriggerAction::brakeSpeed:
        connect(trigger, &Trigger::signal_shoot, this, &RemoteControl::slot_trigBrakeConstSpeed);
        return;
    case TriggerAction::brakeAcceleration:
        connect(trigger, &Trigger::signal_shoot, this, &RemoteControl::slot_trigBrakeAcceleration);
        return;
    case TriggerAction::analyzeLastRun:
        connect(trigger, &Trigger::signal_shoot, this, &RemoteControl::slot_trigAnalyzeLastRun);
        return;
    case TriggerAction::tabRun:
    case TriggerAction::tabAnalyze: {
        const MainTab tab = action == TriggerAction::tabRun ? MainTab_run : MainTab_analyze;
        connect(trigger, &Trigger::signal_shoot, this, [tab] {
            // Looked up at each shot, not when connecting, so the tabs need not exist yet at that
            // time. A shot for a disabled tab is ignored.
            QTabWidget* tabs = theUI ? theUI->tabWidget_main : nullptr;
            if (tabs && tabs->isTabEnabled(tab))
                tabs->setCurrentIndex(tab);
        });
        return;
    }
    default: break;
    }
    if (!theUI || !theUI->runWidget)
        return;
    RunWidget* run = theUI->runWidget;
    BrakeController* brake = run->brakeController;
    switch (action) {
    case TriggerAction::roughStepUp:
        // From here on the receivers are the panel's own objects, so these shots do not pass
        // through this page.
        connect(trigger, &Trigger::signal_shoot, brake, &BrakeController::slot_remote_roughStepUp);
        break;
    case TriggerAction::roughStepDown:
        connect(trigger, &Trigger::signal_shoot, brake, &BrakeController::slot_remote_roughStepDown);
        break;
    case TriggerAction::fineStepUp:
        connect(trigger, &Trigger::signal_shoot, brake, &BrakeController::slot_remote_fineStepUp);
        break;
    case TriggerAction::fineStepDown:
        connect(trigger, &Trigger::signal_shoot, brake, &BrakeController::slot_remote_fineStepDown);
        break;
    case TriggerAction::speedRatio:
        connect(trigger, &Trigger::signal_shoot, run->engineSpeedWidget,
                &EngineSpeedWidget::slot_calculateSpeedRatioShortcutTriggered);
        break;
    case TriggerAction::vpSpeedRatio:
        connect(trigger, &Trigger::signal_shoot, run->engineSpeedWidget,
                &EngineSpeedWidget::slot_calculateVPSpeedRatioShortcutTriggered);
        break;
    case TriggerAction::insertMarker:
        // Tested only while connecting: if there is no run thread object yet, the marker trigger
        // stays unconnected. The slot runs in the thread the RunThread object lives in, which need
        // not be the one it executes.
        if (run->runThread)
            connect(trigger, &Trigger::signal_shoot, run->runThread, &RunThread::slot_insertMarker);
        break;
    default: break;
    }
}

// Throttle comes first because its slot is in this page and checks for the run widget at every
// call, so it can be connected without one. The other targets need the brake controller as
// receiver right now.
void RemoteControl::connectRemoteValue(RemoteValueTarget target, RemoteValueWidget* row)
{
    if (target == RemoteValueTarget::throttle) {
        connect(row, &RemoteValueWidget::signal_updateSignal, this, &RemoteControl::slot_remote_throttle,
                Qt::UniqueConnection);
        return;
    }
    if (!theUI || !theUI->runWidget)
        return;
    BrakeController* brake = theUI->runWidget->brakeController;
    switch (target) {
    case RemoteValueTarget::brakePower:
        connect(row, &RemoteValueWidget::signal_updateSignal, brake, &BrakeController::slot_remote_setBrakePower,
                Qt::UniqueConnection);
        break;
    case RemoteValueTarget::roadSpeed:
        connect(row, &RemoteValueWidget::signal_updateSignal, brake, &BrakeController::slot_remote_setRoadSpeed,
                Qt::UniqueConnection);
        break;
    case RemoteValueTarget::engineSpeed:
        connect(row, &RemoteValueWidget::signal_updateSignal, brake, &BrakeController::slot_remote_setEngineSpeed,
                Qt::UniqueConnection);
        break;
    // Already handled above; named here so that the switch covers the whole enum without a
    // default, and a compiler can warn when a new target is forgotten.
    case RemoteValueTarget::throttle: break;
    }
}

// Turns the fraction into percent: 0.25 sets 25, and 1.3 becomes 130, which the box limits to 100.
// Disabling a box stops only the user's input, not its setters, hence the isEnabled() test: values
// that arrive meanwhile are dropped, not kept for later.
void RemoteControl::slot_remote_throttle(double value)
{
    if (!theUI || !theUI->runWidget)
        return;
    SafeSpinBox* throttle = theUI->runWidget->safeSpinBox_throttlePosition;
    // The box's range (0 to 100 %) clamps what the remote sends.
    if (throttle->isEnabled())
        throttle->setValueSI(value * 100.0);
}
