#pragma once

#include "BrakeControllerMode.h"
#include "BrakeControllerPanelInputs.h"
#include "BrakeRemoteCommand.h"
#include "lib/Quantity.h"

#include <QFrame>
#include <QList>
#include <QMetaObject>
#include <QPointF>

class AbsorberLockButton;
class BrakeControllerFF;
class QComboBox;
class QFormLayout;
class QLabel;
class QTimer;
class SafeSpinBox;

// The RUN tab's absorber control: mode, controlled variable (road or engine
// speed), targets, anti-stall minimum speeds, torque fractions per load cell
// and the two feed-forward setups. It decides the absorber device mode sent
// to the MCU and publishes its values (BrakeControllerPanelInputs) for the
// brake-controller thread, which turns them into target registers every 10 ms.
//
// A test mode takes the targets over: the RUN panel backs the panel up,
// switches it off and hands it to external control; the thread then takes the
// targets from its four external targets, which the panel only displays.
// GUI thread.
class BrakeController : public QFrame
{
    Q_OBJECT
public:
    explicit BrakeController(QWidget* parent = nullptr);
    ~BrakeController() override;

    // Builds the rows (dyno settings ready) and starts the brake-controller thread.
    void init();
    void startRun();
    void stopRun();
    // The run-type code of the run that ends; also clears the run's test list.
    unsigned getRunType();
    void setMode(BrakeControllerMode mode);
    void setChannel(BrakeControllerChannel channel);

    void backupSettings();
    void restoreSettings();
    void enableExternalThreadControl();
    void disableExternalThreadControl();
    void advancedTestStarted(int type);
    void advancedTestStopped();
    void clearPreviousAdvancedTests();

    void updateDeviceMode();
    void updateWidgetVisibility();
    // The editor of the active target, or null.
    QWidget* getWidgetForFocus() const;
    void setWidgetAndLabelVisible(QWidget* widget, bool visible);

    // The remote control's commands, each answered with why the panel did not
    // take it (empty when it did). What the panel takes follows from its mode
    // and from whether a test mode holds the absorber, never from an editor's
    // enabled flag, so a client told "done" knows the panel acted.
    QString remoteRefusal(BrakeControllerMode mode) const;
    QString remoteRefusal(BrakeRemoteTarget target) const;
    QString remoteStepRefusal() const;
    QString remoteChangeBrakeMode(BrakeControllerMode mode);
    QString remoteSetTarget(BrakeRemoteTarget target, double value);
    QString remoteStep(BrakeRemoteStep step);

    // What a dyno is built for: the ranges of the target editors, and what a
    // value from outside (the remote control, a test mode's source) must fall
    // in. SI units. A speed or acceleration with no bound would reach the
    // controller as a target it can never hold.
    static constexpr double maxRoadSpeed = 1000.0 / 3.6;                                // 1000 km/h
    static constexpr double maxEngineSpeed = 100000.0 * 3.14159265358979323846 / 30.0; // 100,000 rpm
    static constexpr double maxRoadAcceleration = 100.0;                                // about 10 g
    static constexpr double maxEngineAcceleration = 10000.0;                            // about 95,000 rpm/s
    struct TargetRange {
        double minimum;
        double maximum;
    };
    static TargetRange targetRange(BrakeRemoteTarget target);
    // False for NaN, infinities and values outside the range; no allocation,
    // for the test modes' ticks.
    static bool inRange(BrakeRemoteTarget target, double value);
    // Why `value` cannot be `target`, with the range (empty when it can):
    // a value that is not finite or lies outside the range changes nothing,
    // where an editor would clamp it or take it as its end.
    static QString valueRefusal(BrakeRemoteTarget target, double value);

    static const QList<QPointF> dynoSpeedCurve;
    static const QList<QPointF> throttleCurve;
    static const QList<QPointF> manifoldPressureCurve;
    static const QList<QPointF> engineSpeedCurve;

    AbsorberLockButton* absorberLockButton = nullptr;
    QComboBox* comboBox_mode = nullptr;
    QComboBox* comboBox_channel = nullptr;
    QLabel* label_dynoAntiStall = nullptr;
    QLabel* label_engineAntiStall = nullptr;
    SafeSpinBox* spinBox_minDynoSpeed = nullptr;
    SafeSpinBox* spinBox_dynoSpeedTarget = nullptr;
    SafeSpinBox* spinBox_dynoAccTarget = nullptr;
    SafeSpinBox* spinBox_minEngineSpeed = nullptr;
    SafeSpinBox* spinBox_engineSpeedTarget = nullptr;
    SafeSpinBox* spinBox_engineAccTarget = nullptr;
    QList<SafeSpinBox*> spinBox_brakeTargets;
    QList<QLabel*> label_brakeTargets;
    BrakeControllerFF* dynoSpeedFF = nullptr;
    BrakeControllerFF* engineSpeedFF = nullptr;
    QTimer* targetIndicationTimer = nullptr;
    QTimer* antiStallIndicationTimer = nullptr;

    bool initialized = false;
    bool runActive = false;
    bool modeChangedDuringRun = false;
    bool externalControl = false;
    bool advancedTestActive = false;
    QList<int> previousAdvancedTests;
    int deviceMode = 0;
    int backupVariable = 1;
    // Minimum road speed, road-speed target, road acceleration target,
    // minimum engine speed, engine-speed target, engine acceleration target.
    double backupValues[6] = {0, 0, 0, 0, 0, 0};

    // What the brake-controller thread reads.
    BrakeControllerPanelInputs inputs;

public Q_SLOTS:
    void slot_modeChanged(int modeId);
    void slot_varChanged(int varId);
    void slot_updateTargetControlIndication();
    void slot_updateAntiStallIndication();

    void slot_remote_changeBrakeMode(BrakeControllerMode mode);
    void slot_remote_setBrakePower(double value);
    void slot_remote_setRoadSpeed(double value);
    void slot_remote_setEngineSpeed(double value);
    void slot_remote_roughStepUp();
    void slot_remote_roughStepDown();
    void slot_remote_fineStepUp();
    void slot_remote_fineStepDown();

Q_SIGNALS:
    // The thread copies mode and variable before the emitter goes on.
    void signal_updateBrakeControllerThreadMode();

protected:
    void showEvent(QShowEvent* event) override;

private:
    SafeSpinBox* createEditor(const QString& name, Quantity quantity, double minimum, double maximum,
                              const QString& toolTip,
                              std::atomic<double>* published);
    void addTorqueRow(int cell);
    void linkTorqueEditors(bool joined);
    QString notReadyRefusal() const;
    QList<SafeSpinBox*> targetEditors() const;

    QFormLayout* form = nullptr;
    QList<QMetaObject::Connection> torqueLinks;
};
