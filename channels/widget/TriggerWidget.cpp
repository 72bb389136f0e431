/*
 * Builds a form whose controls write to one trigger and announce the change as they are edited.
 * Mode, interval, shortcut and check box get their starting values before their signals are
 * connected, so filling them in does not run the slots. Later edits go from control to slot to
 * trigger, and connectToSettings ties the same controls to the settings store. In the other
 * direction, a shot from the trigger colours the row until a timer restores it.
 */
#include "TriggerWidget.h"

#include "Argument.h"
#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "Colors.h"
#include "MySettings.h"
#include "QuantityComboBox.h"
#include "ShortcutWidget.h"
#include "Trigger.h"
#include "UnitComboBox.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>

namespace {

// Runs in the initialiser list, because setup is a reference into the trigger and needs an object
// to bind to even when none was passed.
Trigger* triggerOrOwn(Trigger* trigger)
{
    return trigger ? trigger : new Trigger;
}

} // namespace

TriggerWidget::TriggerWidget(QWidget* parent, Trigger* edited)
    : QFrame(parent)
    , trigger(triggerOrOwn(edited))
    , setup(trigger->setup)
    , ownsTrigger(edited == nullptr)
{
    setFrameStyle(QFrame::Box | QFrame::Plain);
    connect(trigger, &Trigger::signal_shoot, this, &TriggerWidget::slot_indicateActivation);
    flashTimer = new QTimer(this);
    flashTimer->setSingleShot(true);
    connect(flashTimer, &QTimer::timeout, this, &TriggerWidget::slot_indicateActivationTimeout);

    layout = new QFormLayout(this);
    layout->setLabelAlignment(Qt::AlignRight);
    layout->setSpacing(2);

    modeCombo = new QComboBox(this);
    modeCombo->addItems({tr("Single"), tr("Repeat")});
    modeCombo->setToolTip(tr("single - send message once\nrepeat - resend message every interval"));
    modeCombo->setCurrentIndex(storedNumber(setup.mode == TriggerMode::single ? TriggerMode::single : TriggerMode::repeat));
    connect(modeCombo, &QComboBox::currentIndexChanged, this, &TriggerWidget::slot_triggerModeChanged);
    layout->addRow(tr("Mode"), modeCombo);

    intervalSpinBox = new QSpinBox(this);
    intervalSpinBox->setRange(10, 10000);
    intervalSpinBox->setSingleStep(10);
    intervalSpinBox->setSuffix(QStringLiteral("ms"));
    intervalSpinBox->setValue(int(setup.interval));
    intervalSpinBox->setToolTip(
        tr("Repeat interval for input channel and checkbox.\nInterval for shortcut is system defined."));
    connect(intervalSpinBox, &QSpinBox::valueChanged, this, &TriggerWidget::slot_intervalChanged);
    layout->addRow(tr("Interval"), intervalSpinBox);

    shortcutWidget = new ShortcutWidget(this);
    shortcutWidget->setKeySequence(trigger->getShortcut() ? trigger->getShortcut()->key() : setup.shortcut);
    connect(shortcutWidget, &ShortcutWidget::signal_sequenceChanged, this, &TriggerWidget::slot_keySequenceChanged);
    layout->addRow(tr("Shortcut"), shortcutWidget);

    argumentWidget = new ArgumentWidget(this, setup.argument);
    argumentWidget->setToolTip(tr("Channel that activates sending of the message"));
    connect(setup.argument, &Argument::signal_updateWidget, this, &TriggerWidget::signal_setupChanged);
    layout->addRow(tr("Channel"), argumentWidget);

    activationCheckBox = new QCheckBox(this);
    activationCheckBox->setChecked(setup.active);
    activationCheckBox->setToolTip(
        tr("Manual activation - check to always send the message without any extra conditions"));
    connect(activationCheckBox, &QCheckBox::toggled, this, &TriggerWidget::slot_manualActivationChanged);
    layout->addRow(tr("Activate"), activationCheckBox);

    // Showing the current mode stores and announces nothing.
    layout->setRowVisible(intervalSpinBox, setup.mode != TriggerMode::single);
    setUpArgumentWidget();
}

TriggerWidget::~TriggerWidget()
{
    // A trigger that was passed in is left alone; one made by the row has its shortcut neutralised
    // before it is deleted.
    if (ownsTrigger) {
        trigger->neutralizeShortcut();
        delete trigger;
    }
}

// Fixes the argument to a channel of logic quantity. Called again after the argument is bound to
// the store, so that the choice holds whatever the binding set.
void TriggerWidget::setUpArgumentWidget()
{
    argumentWidget->typeCombo->setCurrentIndex(ArgumentType_channel);
    argumentWidget->typeCombo->hide();
    argumentWidget->setLockedQuantity(Quantity::Logic);
}

void TriggerWidget::connectToSettings()
{
    // The row needs its own object name before this call, since the control names are built from
    // it: row1 gives row1-mode, and so on.
    const QString name = objectName();
    modeCombo->setObjectName(name + QStringLiteral("-mode"));
    intervalSpinBox->setObjectName(name + QStringLiteral("-interval"));
    shortcutWidget->setObjectName(name + QStringLiteral("-shortcut"));
    argumentWidget->setObjectName(name + QStringLiteral("-argument"));
    activationCheckBox->setObjectName(name + QStringLiteral("-active"));
    theSettings.connectComboBox(modeCombo);
    theSettings.connectSpinBox(intervalSpinBox);
    shortcutWidget->bindToSettings(theSettings);
    argumentWidget->bindToSettings(theSettings);
    setUpArgumentWidget();
    // Bound after the mode, since slot_manualActivationChanged goes by setup.mode: in single mode
    // a check fires a shot, otherwise it sets the trigger active.
    theSettings.connectCheckBox(activationCheckBox);
}

void TriggerWidget::slot_triggerModeChanged(int mode)
{
    trigger->setMode(triggerModeFromStored(mode));
    const bool repeat = triggerModeFromStored(mode) != TriggerMode::single;
    // Unchecking reaches setActive(false) through slot_manualActivationChanged, so a running
    // activation does not carry over into single mode.
    if (!repeat)
        activationCheckBox->setChecked(false);
    layout->setRowVisible(intervalSpinBox, repeat);
    emit signal_setupChanged();
}

void TriggerWidget::slot_intervalChanged(int interval)
{
    // Rounds down to a multiple of 10: 57 sets the box to 50, which re-enters this slot and passes
    // 50 to the trigger. The lower limit of 10 keeps the result in range.
    if (interval % 10 != 0)
        intervalSpinBox->setValue(interval - interval % 10);
    else
        trigger->setInterval(interval);
    emit signal_setupChanged();
}

void TriggerWidget::slot_keySequenceChanged(const QKeySequence& sequence)
{
    trigger->setKeySequence(sequence);
    emit signal_setupChanged();
}

void TriggerWidget::slot_manualActivationChanged(bool checked)
{
    if (setup.mode == TriggerMode::single) {
        if (checked) {
            // A push button in single mode: one shot, then the box clears itself.
            emit trigger->signal_shoot();
            // The box is the timer's context, so nothing runs if it is destroyed first. The
            // uncheck comes back here with checked false and goes on to setActive(false) and the
            // announcement.
            QTimer::singleShot(1, Qt::PreciseTimer, activationCheckBox,
                               [this] { activationCheckBox->setChecked(false); });
            return;
        }
    }
    trigger->setActive(checked);
    emit signal_setupChanged();
}

void TriggerWidget::slot_indicateActivation()
{
    Tools::setBackgroundColorWithPalette(this, theColors.colorActive);
    // A new shot restarts the running timer: shots every 20 ms keep the row lit, shots every 200
    // ms make it blink.
    flashTimer->start(50);
}

void TriggerWidget::slot_indicateActivationTimeout()
{
    setAutoFillBackground(false);
    setPalette(QPalette());
}
