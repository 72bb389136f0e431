/*
 * Turns the operator's presses and three logic arguments into the state of one board output.
 * Mouse, key and off timer only change the manual flag; slot_updateOutput, run by updateTimer,
 * reads the arguments, combines them with that flag and passes the result to setOutput, which
 * writes the board line and the state channel. The constructor builds the setup dialog with its
 * defaults; init then binds it to the settings, looks up the channel and starts the timer, so
 * nothing is evaluated before init. The user label is also kept in a copy under labelMutex for
 * readers in other threads.
 */
#include "OutputWidget.h"

#include "Argument.h"
#include "ArgumentWidget.h"
#include "ChannelId.h"
#include "Channels.h"
#include "ColorButton.h"
#include "HwInfo.h"
#include "IconButton.h"
#include "MySettings.h"
#include "OutputControlSource.h"
#include "ArgumentLineEdit.h"
#include "QuantityComboBox.h"
#include "UnitComboBox.h"
#include "RunChannel.h"
#include "lib/Tools.h"
#include "rpiGPIO.h"

#include <QCheckBox>
#include <QDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimer>

#include <cmath>

OutputWidget::OutputWidget(QWidget* parent, OutputWidgetType outputType, int n, const QString& defaultUserLabel)
    : AbstractOutputWidget(parent)
    , type(outputType)
    , index(n)
{
    const bool relay = type == OutputWidgetType_relay;
    // Relay 0 gets "outputSetup-relay-0-". The object names built from this prefix identify the
    // stored settings, so changing one loses what was stored under it. It must be set before the
    // first row is built, as addArgumentRow uses it too.
    prefix = QStringLiteral("outputSetup-%1-%2-").arg(relay ? QStringLiteral("relay") : QStringLiteral("lowSide")).arg(n);
    // The name carries the function key and a number from 1: low side 0 is "F1 LS 1", relay 0 is
    // "F5 Rel. 1". The keys themselves are assigned in OutputWidgetContainer::init and must agree
    // with this.
    outputName = (relay ? QStringLiteral("F%1 Rel.").arg(n + 5) : QStringLiteral("F%1 LS").arg(n + 1))
                 + QStringLiteral(" %1").arg(n + 1);
    label_setup->setText(outputName);
    dialog->setWindowTitle(outputName);

    iconButton = new IconButton(dialog);
    iconButton->setObjectName(prefix + QStringLiteral("icon"));
    dialogForm->addRow(tr("Icon"), iconButton);
    lineEdit_userLabel = new QLineEdit(dialog);
    lineEdit_userLabel->setObjectName(prefix + QStringLiteral("userlabel"));
    lineEdit_userLabel->setText(defaultUserLabel);
    dialogForm->addRow(tr("User label"), lineEdit_userLabel);
    comboBox_controlSource = new QComboBox(dialog);
    comboBox_controlSource->setObjectName(prefix + QStringLiteral("controlSource"));
    // The entries stand in the order of the OutputControlSource numbers, because the index itself
    // is stored and converted back. A new entry can only go at the end, together with its enum
    // value.
    comboBox_controlSource->addItems(
        {tr("Manual"), tr("Function"), tr("Manual OR Function"), tr("Manual AND Function")});
    dialogForm->addRow(tr("Control source"), comboBox_controlSource);
    checkBox_bistable = new QCheckBox(dialog);
    checkBox_bistable->setObjectName(prefix + QStringLiteral("bistable"));
    dialogForm->addRow(tr("Bistable"), checkBox_bistable);
    checkBox_requireDoubleClick = new QCheckBox(dialog);
    checkBox_requireDoubleClick->setObjectName(prefix + QStringLiteral("requireDoubleClick"));
    dialogForm->addRow(tr("Require double-click"), checkBox_requireDoubleClick);
    spinBox_autoOffTime = new QDoubleSpinBox(dialog);
    spinBox_autoOffTime->setObjectName(prefix + QStringLiteral("autoOffTime"));
    spinBox_autoOffTime->setRange(0, 4000);
    spinBox_autoOffTime->setDecimals(1);
    spinBox_autoOffTime->setSuffix(QStringLiteral("s"));
    spinBox_autoOffTime->setStepType(QAbstractSpinBox::AdaptiveDecimalStepType);
    // Shown at the minimum, 0, which manualActivate takes as no automatic off.
    spinBox_autoOffTime->setSpecialValueText(tr("Disabled"));
    spinBox_autoOffTime->setToolTip(tr("Manual part of the output will be automatically turned off after this time"));
    dialogForm->addRow(tr("Off timeout"), spinBox_autoOffTime);
    argumentWidget = addArgumentRow(tr("Control function arg."), QStringLiteral("argument"),
                                    tr("Main function that is used in output evaluation"));
    offArgumentWidget = addArgumentRow(tr("Off argument"), QStringLiteral("offArgument"),
                                       tr("This argument will turn off the manual part of the output"));
    gateArgumentWidget = addArgumentRow(tr("Gate argument"), QStringLiteral("gateArgument"),
                                        tr("Output state change will only happen if this argument is true"));
    checkBox_gateDeactivatesOutput = new QCheckBox(dialog);
    checkBox_gateDeactivatesOutput->setObjectName(prefix + QStringLiteral("gateDeactivatesOutput"));
    checkBox_gateDeactivatesOutput->setToolTip(tr("If checked, false state of gate argument will deactivate output"));
    dialogForm->addRow(tr("Gate turns off output"), checkBox_gateDeactivatesOutput);
    colorButton_inactive = new ColorButton(dialog);
    colorButton_inactive->setObjectName(prefix + QStringLiteral("backgroundColorInactive"));
    colorButton_inactive->setColor(palette().color(QPalette::Base));
    dialogForm->addRow(tr("Inactive bg."), colorButton_inactive);
    colorButton_active = new ColorButton(dialog);
    colorButton_active->setObjectName(prefix + QStringLiteral("backgroundColorActive"));
    colorButton_active->setColor(QColor(140, 255, 140));
    dialogForm->addRow(tr("Active bg."), colorButton_active);
    colorButton_partial = new ColorButton(dialog);
    colorButton_partial->setObjectName(prefix + QStringLiteral("backgroundColorPartialCondition"));
    colorButton_partial->setColor(QColor(220, 255, 255));
    colorButton_partial->setToolTip(
        tr("Background color when only manual part of (Manual AND Function) condition is active"));
    dialogForm->addRow(tr("Partial cond. bg."), colorButton_partial);

    // Connected once the defaults are in place, so filling the fields above runs no slot. The two
    // slots called at the end of the constructor bring the label and the enabled rows in line
    // instead.
    connect(lineEdit_userLabel, &QLineEdit::textChanged, this, &OutputWidget::slot_labelChanged);
    connect(comboBox_controlSource, &QComboBox::currentIndexChanged, this, &OutputWidget::slot_controlSourceChanged);
    connect(checkBox_bistable, &QCheckBox::stateChanged, this, &OutputWidget::slot_bistableChanged);
    connect(iconButton, &IconButton::signal_iconChanged, this, &AbstractOutputWidget::slot_iconChanged);

    updateTimer = new QTimer(this);
    updateTimer->setInterval(50);
    connect(updateTimer, &QTimer::timeout, this, &OutputWidget::slot_updateOutput);
    autoOffTimer = new QTimer(this);
    // Single shot: one start gives one switch-off. Its timeout is connected in init.
    autoOffTimer->setSingleShot(true);

    currentBackground = colorButton_inactive->color();
    Tools::setBackgroundColorWithPalette(this, currentBackground);
    slot_labelChanged();
    slot_controlSourceChanged();
}

// Adds a row for an argument picked by the operator. The Argument is a child of this output, not
// of the dialog; the prefix must already be set, as it goes into the object name.
ArgumentWidget* OutputWidget::addArgumentRow(const QString& label, const QString& name, const QString& toolTip)
{
    auto* widget = new ArgumentWidget(dialog, new Argument(this));
    widget->setObjectName(prefix + name);
    widget->setToolTip(toolTip);
    dialogForm->addRow(label, widget);
    return widget;
}

void OutputWidget::init()
{
    AbstractOutputWidget::init();
    iconButton->bindToSettings(theSettings);
    theSettings.connectLineEdit(lineEdit_userLabel);
    theSettings.connectComboBox(comboBox_controlSource);
    theSettings.connectCheckBox(checkBox_bistable);
    theSettings.connectCheckBox(checkBox_requireDoubleClick);
    theSettings.connectDoubleSpinBox(spinBox_autoOffTime);
    for (ArgumentWidget* widget : {argumentWidget, offArgumentWidget, gateArgumentWidget}) {
        widget->bindToSettings(theSettings);
        // Set after the binding, so that the type is a channel whatever the binding left there.
        // With the type selector hidden and the quantity locked, the operator picks logic channels
        // only.
        widget->typeCombo->setCurrentIndex(ArgumentType_channel);
        widget->typeCombo->hide();
        widget->setLockedQuantity(Quantity::Logic);
    }
    theSettings.connectCheckBox(checkBox_gateDeactivatesOutput);
    colorButton_inactive->bindToSettings(theSettings);
    colorButton_active->bindToSettings(theSettings);
    colorButton_partial->bindToSettings(theSettings);
    validateArguments();

    const bool relay = type == OutputWidgetType_relay;
    const int count = relay ? theHwInfo.relayOutputs : theHwInfo.lowSideOutputs;
    // An index beyond the board's count leaves stateChannel null, which is why it is tested before
    // each write.
    if (index < count)
        stateChannel =
            theChannels.getChannel(relay ? ChannelId_relayOutputState : ChannelId_lowSideOutputState, index);
    // Matches lastOutput, which starts as false. setOutput writes on a change only, so without
    // this the channel would hold no value from here until the output first switches.
    if (stateChannel)
        stateChannel->setDataWithoutFilter(0.0, QDateTime::currentMSecsSinceEpoch());
    // The colours may have been restored from the settings.
    currentBackground = colorButton_inactive->color();
    Tools::setBackgroundColorWithPalette(this, currentBackground);
    updateTimer->start();
    // The unique connection keeps a repeated init from connecting the timeout twice.
    connect(autoOffTimer, &QTimer::timeout, this, &OutputWidget::slot_autoOff, Qt::UniqueConnection);
}

// Only the function argument's result changes the source. Off and gate arguments may stay without
// a value: slot_updateOutput then ignores the first and treats the second as open.
void OutputWidget::validateArguments()
{
    // A function that names no channel cannot drive the output.
    if (argumentWidget->slot_validateAndUpdateArgument())
        comboBox_controlSource->setCurrentIndex(storedNumber(OutputControlSource::manual));
    offArgumentWidget->slot_validateAndUpdateArgument();
    gateArgumentWidget->slot_validateAndUpdateArgument();
}

void OutputWidget::setFormat(int twoLines)
{
    twoLineText = twoLines != 0;
    slot_labelChanged();
}

QString OutputWidget::getLabelText() const
{
    QMutexLocker lock(&labelMutex);
    return labelCopy;
}

void OutputWidget::slot_labelChanged()
{
    const QString userLabel = lineEdit_userLabel->text();
    label_text->setText(outputName + (twoLineText ? QStringLiteral("\n") : QStringLiteral(" - ")) + userLabel);
    bool changed;
    {
        // The lock ends before the signal is emitted: a receiver that asks for the label in its
        // slot takes the same mutex, which is not recursive, and would block forever.
        QMutexLocker lock(&labelMutex);
        changed = labelCopy != userLabel;
        labelCopy = userLabel;
    }
    if (changed)
        emit signal_userLabelChanged();
}

bool OutputWidget::isBistable() const
{
    return checkBox_bistable->isChecked();
}

// A held output follows the press and its release. A bistable one toggles on each press and
// ignores the release: press is on, release changes nothing, the next press is off. Only the flag
// changes here; the board line follows at the next pass of updateTimer.
void OutputWidget::manualActivate(bool pressed)
{
    if (!isBistable()) {
        manual = pressed;
        return;
    }
    if (!pressed)
        return;
    manual = !manual;
    if (!manual) {
        autoOffTimer->stop();
    } else if (spinBox_autoOffTime->value() > 0.0) {
        // Seconds to whole milliseconds, rounded because tenths have no exact binary form: 2.5 s
        // gives 2500. The largest value, 4000 s, gives 4000000 and fits an int. Starting a timer
        // that still runs restarts it, so a new switch-on gets its full time.
        autoOffTimer->start(int(std::lround(spinBox_autoOffTime->value() * 1000.0)));
    }
}

void OutputWidget::releaseHeld()
{
    if (!isBistable())
        manual = false;
}

void OutputWidget::slot_autoOff()
{
    // Clears the operator's part only: with Manual OR Function the output stays on while the
    // function is true.
    manual = false;
}

void OutputWidget::slot_bistableChanged()
{
    // Cleared in both directions: a state toggled on would otherwise remain in held mode with no
    // release to come that ends it.
    manual = false;
    autoOffTimer->stop();
}

void OutputWidget::slot_controlSourceChanged()
{
    const OutputControlSource source = outputControlSourceFromStored(comboBox_controlSource->currentIndex());
    const bool manualPart = outputUsesManual(source);
    const bool functionPart = outputUsesFunction(source);
    for (QWidget* widget : {static_cast<QWidget*>(checkBox_bistable), static_cast<QWidget*>(checkBox_requireDoubleClick),
                            static_cast<QWidget*>(offArgumentWidget), static_cast<QWidget*>(spinBox_autoOffTime)}) {
        widget->setEnabled(manualPart);
        // The form's label is a widget of its own and does not follow its field, so it is enabled
        // or greyed separately.
        if (QWidget* label = dialogForm->labelForField(widget))
            label->setEnabled(manualPart);
    }
    argumentWidget->setEnabled(functionPart);
    if (QWidget* label = dialogForm->labelForField(argumentWidget))
        label->setEnabled(functionPart);
}

// One evaluation, in a fixed order: function, off argument, gate, output. The off argument comes
// before the output is computed, so a press made while it is true is cleared without reaching the
// board.
void OutputWidget::slot_updateOutput()
{
    const double f = argumentWidget->argument->getValue();
    // A value that is not finite keeps the last known function state, so a short gap in the
    // channel does not switch the output.
    if (std::isfinite(f))
        function = f != 0.0;
    const double off = offArgumentWidget->argument->getValue();
    if (!std::isnan(off) && off != 0.0)
        manual = false;
    const double g = gateArgumentWidget->argument->getValue();
    // The gate is open without a value (NaN) or at exactly 1.0; 0.0 and 0.5 both close it. A
    // closed gate skips setOutput, so line, colour and state channel stay as they were, while the
    // manual flag may still change and counts once the gate opens.
    if (std::isnan(g) || g == 1.0) {
        Tools::setTextColorWithPalette(label_text, Qt::black);
        setOutput(outputIsOn(outputControlSourceFromStored(comboBox_controlSource->currentIndex()), manual, function));
    } else {
        if (checkBox_gateDeactivatesOutput->isChecked()) {
            // Cleared before setOutput, so that the background becomes the inactive one rather
            // than the partial one, and the output does not come back by an old press when the
            // gate opens.
            manual = false;
            setOutput(false);
        }
        Tools::setTextColorWithPalette(label_text, Qt::gray);
    }
}

void OutputWidget::setOutput(bool on)
{
    // The colour is settled before the test for a change, because the manual flag can change while
    // the output does not: with Manual AND Function, a press while the function is false shows the
    // partial colour and leaves the board alone.
    const QColor color =
        on ? colorButton_active->color() : (manual ? colorButton_partial->color() : colorButton_inactive->color());
    if (color != currentBackground) {
        currentBackground = color;
        Tools::setBackgroundColorWithPalette(this, color);
    }
    // Called on almost every pass of the timer; only a change goes on to the board and adds a
    // value to the channel.
    if (on == lastOutput)
        return;
    lastOutput = on;
    if (type == OutputWidgetType_relay)
        theRPIGPIO.setRelayOutput(uint8_t(index), on);
    else
        theRPIGPIO.setLSOutput(uint8_t(index), on);
    if (stateChannel)
        stateChannel->setDataWithoutFilter(on ? 1.0 : 0.0, QDateTime::currentMSecsSinceEpoch());
}

QColor OutputWidget::backgroundColor() const
{
    return currentBackground;
}

void OutputWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !checkBox_requireDoubleClick->isChecked())
        manualActivate(true);
    event->accept();
}

// Qt sends the second press of a fast pair here instead of to mousePressEvent. Without the
// double-click option it is ignored, so a double click toggles a bistable output once. With the
// option it is the press itself, and the release that follows ends a held output.
void OutputWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && checkBox_requireDoubleClick->isChecked())
        manualActivate(true);
    event->accept();
}

// The left release ends a held output however it was pressed, since mouse and key share one manual
// flag. The right button opens the setup dialog on its release.
void OutputWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        if (!isBistable())
            manual = false;
    } else if (event->button() == Qt::RightButton) {
        showConfigurationDialog(event->position().toPoint());
    }
    event->accept();
}

void OutputWidget::hideEvent(QHideEvent* event)
{
    // A hidden button can no longer be released by its finger or key.
    releaseHeld();
    AbstractOutputWidget::hideEvent(event);
}
