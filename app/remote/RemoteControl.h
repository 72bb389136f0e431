#pragma once

#include "BrakeControllerMode.h"
#include "BrakeRemoteCommand.h"
#include "RemoteControlState.h"
#include "StartStopPress.h"

#include <QScrollArea>

class QFormLayout;
class QLabel;
class QLineEdit;
class RemoteChannelDirectory;
class ServerThread;
class Trigger;
class TriggerWidget;
class RemoteValueWidget;

// The SETTINGS page "Remote control": the addresses the server listens on,
// the remote password, and the server thread it owns. The server's run and
// brake-mode commands end in this page's slots, in the GUI thread.
// Seventeen trigger rows bind operator actions to a shortcut or to the
// rising edge of a logic channel. Four
// remote-value rows override the brake-controller targets and the throttle
// every 40 ms.
class RemoteControl : public QScrollArea
{
    Q_OBJECT
public:
    // What a trigger row starts. Each row names its action, so a row added
    // or moved keeps its own.
    enum class TriggerAction {
        startStop,
        start,
        stop,
        brakeOff,
        brakeTorqueJoined,
        brakeSpeed,
        brakeAcceleration,
        roughStepUp,
        roughStepDown,
        fineStepUp,
        fineStepDown,
        speedRatio,
        vpSpeedRatio,
        insertMarker,
        analyzeLastRun,
        tabRun,
        tabAnalyze,
    };
    // What a remote-value row overrides every tick.
    enum class RemoteValueTarget { brakePower, roadSpeed, engineSpeed, throttle };

    explicit RemoteControl(QWidget* parent = nullptr);
    ~RemoteControl() override;

    void init();

    QFormLayout* form = nullptr;
    ServerThread* serverThread = nullptr;
    QLineEdit* lineEdit_address = nullptr;
    QLineEdit* androidAppPassword = nullptr;
    QLabel* label_passwordWarning = nullptr;
    // Shown when the password's raw digest cannot travel on one line.
    QLabel* label_digestForm = nullptr;
    RemoteControlState state;
    RemoteChannelDirectory* channelDirectory = nullptr;
    QList<TriggerWidget*> triggerWidgets;
    QList<RemoteValueWidget*> remoteValueWidgets;

public Q_SLOTS:
    // START/STOP by a trigger, pressed as `press` says (its own press; no
    // press: the program's).
    void slot_trigStartStop(const StartStopPress& press = {});
    // The server's START-STOP: clicks like slot_trigStartStop and tells the
    // client whether the run started (or stopped), and if not, why.
    void slot_remoteStartStop(quint64 request, quint64 client, qint64 pressedAtMs, bool repeatsUnanswered);
    // The server's ANALYZE: the RUN panel's ANALYZE LAST RUN, and the client
    // is told whether the analysis started, and if not, why.
    void slot_remoteAnalyzeLastRun(quint64 request);
    void slot_trigStart(const StartStopPress& press = {});
    void slot_trigAnalyzeLastRun();
    void slot_trigStop(const StartStopPress& press = {});
    void slot_trigBrakeOff();
    void slot_trigBrakeManualJoined();
    void slot_trigBrakeConstSpeed();
    void slot_trigBrakeAcceleration();
    // The four brake-mode triggers.
    void slot_setBrakeMode(BrakeControllerMode mode);
    // The server's SET MODE, SET of a target and STEP: the client hears
    // whether the absorber panel took it, and if not, why.
    void slot_remoteSetBrakeMode(quint64 request, BrakeControllerMode mode);
    void slot_remoteSetTarget(quint64 request, BrakeRemoteTarget target, double value);
    void slot_remoteStep(quint64 request, BrakeRemoteStep step);
    void slot_ambiguousShortcut();
    // A fraction; the throttle box is in percent.
    void slot_remote_throttle(double value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes the password field's text as the password (when its editing ends).
    void takePassword();
    // "OK", or "ERROR" and why (one line, whatever the reason holds).
    void answer(quint64 request, QString refusal);
    // Empty when START/STOP was done, else why it was not.
    QString startStopByRemote(const StartStopPress& press);
    // Connects a trigger's shot to a START/STOP action, timed as it shoots.
    void connectStartStopTrigger(Trigger* trigger, void (RemoteControl::*action)(const StartStopPress&));
    void connectTriggerAction(TriggerAction action, Trigger* trigger);
    void connectRemoteValue(RemoteValueTarget target, RemoteValueWidget* row);
};
