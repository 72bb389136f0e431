/*
 * Registers the dyno settings and builds their pages from the hardware data of the connected
 * board. The slot prepares channels and combo box options, discards earlier rows, has the
 * catalogue registered, then attaches change handlers, adapts the result to the board and
 * announces it. Registration is a sequence: addSetting calls collect rows, and the following group
 * call turns the collected rows into pages, so call order decides where a row lands. Both methods
 * share the settings list, pendingIds and headers. The atomic flag initialized is set once the
 * rows are complete, so another thread can test it before reading them.
 */
#include "DynoSettings.h"

#include "ACMTabWidget.h"
#include "ChannelSetup.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "HwInfo.h"
#include "McuThread.h"
#include "RunChannel.h"
#include "functions/Argument.h"
#include "lib/ThreadHandOver.h"
#include "lib/Tools.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmap>
#include <QTimer>

#include <limits>

// The catalogue of dyno settings: every row of every setting group, in page
// order, registered once when the controller has confirmed its firmware, with
// the counts and option restrictions of the connected board.

namespace {

// Stands in as the upper limit of numeric rows that have no fixed maximum and, negated, as the
// lower limit where negative values make sense. Rows whose widget has no numeric range, such as
// check boxes, combo boxes and editors, pass 0, 0 instead.
constexpr double inf = std::numeric_limits<double>::infinity();

// The label is created without a parent, so it belongs to whoever receives the pointer; here that
// is insertSettingsGroup. Keep the texts free of HTML tags: QLabel would then treat them as rich
// text and the \n breaks would collapse into spaces.
QLabel* helpText(const QString& text)
{
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    return label;
}

// Hands back a label even when the picture cannot be loaded, so the group call gets a valid widget
// and the page merely shows an empty one. As with helpText, the label has no parent and the
// receiver takes it over. QPixmap and QLabel tie this function to the GUI thread.
QLabel* helpPicture(const QString& path)
{
    auto* label = new QLabel;
    const QPixmap picture(path);
    // The QPixmap constructor does not throw on a bad path; it leaves a null pixmap. Logging the
    // path here is what makes a renamed or forgotten resource entry noticeable.
    if (picture.isNull())
        qDebug().noquote() << "Help picture missing:" << path;
    else
        label->setPixmap(picture);
    return label;
}

} // namespace

// Runs the whole set-up in dependency order: hardware data, channels, options, rows, handlers,
// board adjustments, then publication. Later steps look up what earlier ones created, so moving
// one up can leave it working on rows or channels that do not exist yet. It creates widgets
// through registerCatalogue and therefore has to run on the GUI thread.
void DynoSettings::slot_initChannelsAndSettings()
{
    // Once the flag is set, a repeated call leaves here, before the deletion further down. Without
    // this check a second confirmation would delete rows that widgets and handlers are already
    // using. The acquire load pairs with the release store near the end.
    if (initialized.load(std::memory_order_acquire)) {
        qDebug() << "Settings already initialized once";
        return;
    }
    // The clock starts before channel set-up, so the reported time covers channels and options as
    // well as the rows. The wait counter and the stall flag are cleared here because they are
    // evaluated at the end and must describe this run alone.
    QElapsedTimer clock;
    clock.start();
    linkWaitNs = 0;
    linkStalled = false;

    // The board the link published before it announced the confirmation.
    ThreadHandOver::acquire(&theHwInfo);
    // Comes before the callbacks below, which add their own channels to theChannels.
    theChannels.init();
    // The input pages register their channels before anything refers to them.
    for (const std::function<void()>& init :
         {links.initCanInputs, links.initInputChannels, links.initModbus, links.initUdsSetup, links.initFunctions}) {
        // The callbacks are optional. Calling an empty std::function throws
        // std::bad_function_call, so a link that was not set has to be skipped.
        if (init)
            init();
    }
    // Alarm gates may name channels that exist only now.
    for (AbstractChannel* channel : theChannels.listAllChannels(static_cast<Quantity>(-1))) {
        // Both the setup and its alarm gate can be absent, so each pointer is tested before the
        // next one is followed. The loop has to stay behind the callbacks above: a gate resolved
        // earlier could not find a channel that one of them registers.
        if (channel && channel->setup && channel->setup->alarmGate)
            channel->setup->alarmGate->updateChannelPointer();
    }
    qDebug() << "Channels registered";

    // Done before the catalogue is registered, so that the choices are in place when the combo box
    // rows are created.
    fillAllowedOptions();

    // The settings list owns two levels of heap objects: one inner list per setting id, and the
    // DynoSetting rows in it. The rows go first, because deleting an inner list of pointers does
    // not delete what they point to. An id without rows holds nullptr and is skipped.
    // std::as_const keeps the loop from detaching the implicitly shared QList.
    for (QList<DynoSetting*>* list : std::as_const(settings)) {
        if (list)
            qDeleteAll(*list);
    }
    // Now the inner lists themselves. Null entries are harmless here, since deleting a null
    // pointer does nothing. The outer list still holds dangling pointers until the next statement
    // replaces it.
    qDeleteAll(settings);
    // One slot per setting id, each starting as nullptr, so that an id can serve directly as an
    // index. A new id therefore has to lie below DynoSettingIdCount.
    settings = QList<QList<DynoSetting*>*>(DynoSettingIdCount, nullptr);
    // Rows and headers still waiting for a group would otherwise end up on the first page built
    // below, with ids whose rows have just been deleted.
    pendingIds.clear();
    headers.clear();

    // Fills the emptied list. From here on the rows of the catalogue can be looked up by id, which
    // the handler connections and the adjustments below depend on.
    registerCatalogue();

    // Handlers are attached after the complete catalogue exists, so one that reacts to a choice by
    // touching rows of another group finds them registered. The ids named here must belong to
    // combo box rows. A row that gains dependent rows needs its handler added to this block.
    addComboBoxSlot(DynoSettingId_hpAinMode, &DynoSettings::slot_hpAinInputModeChanged);
    addComboBoxSlot(DynoSettingId_dynoType, &DynoSettings::slot_dynoTypeChanged);
    addComboBoxSlot(DynoSettingId_pwmMode, &DynoSettings::slot_pwmModeChanged);
    addComboBoxSlot(DynoSettingId_pwmSource, &DynoSettings::slot_pwmSourceChanged);
    addComboBoxSlot(DynoSettingId_lsOutputSource, &DynoSettings::slot_lsSourceChanged);
    addComboBoxSlot(DynoSettingId_hsOutputSource, &DynoSettings::slot_hsSourceChanged);
    addComboBoxSlot(DynoSettingId_analogOutputSource, &DynoSettings::slot_aoutSourceChanged);
    addComboBoxSlot(DynoSettingId_torquePidSpSource, &DynoSettings::slot_torquePidSpSourceChanged);
    addComboBoxSlot(DynoSettingId_torquePidSpSubtrahend, &DynoSettings::slot_torquePidSubtrahendSourceChanged);
    addComboBoxSlot(DynoSettingId_ainPidSpSource, &DynoSettings::slot_analogPidSpSourceChanged);
    addComboBoxSlot(DynoSettingId_freqInputSensor, &DynoSettings::slot_freqInputSensorChanged);
    addComboBoxSlot(DynoSettingId_freqInputMode, &DynoSettings::slot_freqInputModeChanged);
    addComboBoxSlot(DynoSettingId_stepperSource, &DynoSettings::slot_stepperSourceChanged);
    addComboBoxSlot(DynoSettingId_rollerSupportRoller, &DynoSettings::slot_supportRollerChanged);
    // The speed, acceleration and torque controllers each have a row for copying settings from
    // another channel, hence these three handlers. The analog input controller has no such row and
    // so no entry here.
    addComboBoxSlot(DynoSettingId_pidSyncSettingsCh, &DynoSettings::slot_pidSyncChChanged);
    addComboBoxSlot(DynoSettingId_accPidSyncSettingsCh, &DynoSettings::slot_accPIDSyncChChanged);
    addComboBoxSlot(DynoSettingId_torquePidSyncSettingsCh, &DynoSettings::slot_torquePIDSyncChChanged);

    // These steps work on the finished catalogue; the frequency input pages, for example, are
    // remembered only while it is being registered. They also stay ahead of the release store
    // below, so a thread that sees the flag set sees their changes too.
    arrangeFrequencyInputPages();
    restrictChannelOptions();
    setUpCurveEditors();
    adjustToBoardVariant();
    seedInstallerSettingsFromScenario();

    // Read before the flag is set and the listeners run, so the time spent in snapshot, signal and
    // widget updates is not part of the figure.
    registrationMs = clock.elapsed();
    // Converts nanoseconds to milliseconds: 250000000 ns become 250 ms. The waiting time is a
    // share of registrationMs, not an addition to it, as the log message below also says.
    linkWaitMs = linkWaitNs / 1000000;
    // The release store makes everything written above, including the rows and both timings,
    // visible to a thread that reads the flag as true with an acquire load. Writes to the
    // catalogue that are moved below this line lose that guarantee.
    initialized.store(true, std::memory_order_release);
    publishSnapshot();
    qDebug().noquote() << QStringLiteral("Dyno settings registered in %1 ms, %2 ms of it waiting for the MCU link")
                              .arg(registrationMs)
                              .arg(linkWaitMs);
    qDebug() << "Dyno settings ready";
    // Emitted after the flag is set, so a listener that checks it finds the settings ready. Slots
    // connected directly run inside this statement, which means they finish before the brake
    // controller widgets are updated.
    emit signal_settingsReady();
    // Optional like the callbacks at the start, and called last because the widgets it refreshes
    // may depend on the registered rows.
    if (links.updateBrakeControllerWidgets)
        links.updateBrakeControllerWidgets();
    // The flag was cleared at the start, so a true value means the stall was noticed during this
    // run. The settings are announced all the same; watching the link is left until after that.
    if (linkStalled)
        watchStalledLink();
}

// Builds the groups in the order in which they appear. The addSetting arguments are id, key
// pattern, label, tooltip, number of instances, widget type, default, minimum, maximum, quantity
// and two flags. In a repeated row, %1 in the key takes the instance number; rows with a single
// instance have no %1. Rows of a group use the same count as the group call, so that each page
// gets one instance of each row. To move a row to another page, move its call ahead of that
// group's call.
void DynoSettings::registerCatalogue()
{
    // A local copy, so that the row counts and the page counts below come from the same hardware
    // data even if the global object is written again meanwhile.
    const HwInfo hw = theHwInfo;

    // Rows on no page: the RUN tab and the run physics read and write them.
    addSetting(DynoSettingId_freqInputClockFrequency, QStringLiteral("freqInputClockFrequency"),
               tr("Freq input clock frequency"), QString(), 1, SettingWidgetType_spinBox, 32000000, -inf, inf,
               Quantity::None, true, true);
    // An empty QVariant as default means the row starts without a built-in value. The editor,
    // argument and text rows of the catalogue do the same.
    addSetting(DynoSettingId_lossModel, QStringLiteral("lossModel"), QStringLiteral("Speed based loss model"),
               QString(), 1, SettingWidgetType_lossModelEditor, QVariant(), 0, 0, Quantity::None, true, false);
    addSetting(DynoSettingId_engineSpeedSource, QStringLiteral("engineSpeedSource"), tr("Engine speed source"),
               QString(), 1, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, true, false);
    // Engine speed divided by frequency input speed: an engine at 3000 rpm with the input shaft at
    // 1500 rpm needs 2.0. The tiny positive minimum rules out zero and negative ratios while
    // leaving small ones possible.
    addSetting(DynoSettingId_engineSpeedRatio, QStringLiteral("engineSpeedRatio"), tr("Engine speed ratio"),
               tr("Engine rotational speed to Frequency input rotational speed ratio"), 1,
               SettingWidgetType_doubleSpinBox, 1.0, 1e-10, inf, Quantity::None, true, false);
    // Slip grows with the grip in use: at the default 0.05, a utilization of 0.8 corresponds to a
    // slip of 0.04, or 4 percent. Zero switches the estimate off in effect, since the product is
    // then zero.
    addSetting(DynoSettingId_slipEstimationCoefficient, QStringLiteral("slipEstimationCoefficient"),
               tr("Slip estimation coefficient"), tr("Defines slip amount per utilized tire grip"), 1,
               SettingWidgetType_doubleSpinBox, 0.05, 0.0, 1.0, Quantity::None, true, false);
    addSetting(DynoSettingId_engineSpeedCANChannel, QStringLiteral("engineSpeedCANChannel"),
               tr("Engine speed CAN channel"), QString(), 1, SettingWidgetType_lineEdit, QVariant(), 0, 0,
               Quantity::None, true, true);
    // Drops the ids collected so far. Without this the rows above, which belong on no page, would
    // be picked up by the first group call and shown among the CAN settings. A new off-page row
    // has to be added before this line.
    pendingIds.clear();

    // First of the per-channel groups. With two buses, this call yields two rows from one pattern,
    // and the group call below makes two pages to match. A count of zero asks for no instances at
    // all.
    addSetting(DynoSettingId_canEnableTerminator, QStringLiteral("can_%1_enableTerminator"), tr("Enable terminator"),
               tr("Enable built in 120Ohm terminating resistor"), hw.canBuses, SettingWidgetType_checkBox, false, 0,
               0, Quantity::None, false, false);
    addSetting(DynoSettingId_canSpeed, QStringLiteral("can_%1_speed"), tr("Speed"), QString(), hw.canBuses,
               SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_canSendKX4ControlMessage, QStringLiteral("can_%1_sendKX4ControlMessage"),
               tr("Send KX4 control message"),
               tr("Enable sending control message for KX4 power supply on this channel"), hw.canBuses,
               SettingWidgetType_checkBox, false, 0, 0, Quantity::None, false, false);
    insertSettingsGroup(tr("CAN interface"), QStringLiteral("canInterface"), hw.canBuses, 2,
                        {SettingWizardId_kx4Tool, SettingWizardId_canOpenTool, SettingWizardId_obdUdsAnalyzer,
                         SettingWizardId_canMonitor},
                        nullptr);

    // Starts at 1, while most combo box rows start at 0. Its change handler is attached by the
    // slot after registration.
    addSetting(DynoSettingId_dynoType, QStringLiteral("dynoType"), tr("Dyno type"), QString(), 1,
               SettingWidgetType_comboBox, 1, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_internalLossModel, QStringLiteral("internalLossModel"),
               tr("Internal dyno speed loss model"),
               tr("Road speed based internal dyno losses to add to Power on Wheels"), 1,
               SettingWidgetType_lossModelEditor, QVariant(), 0, 0, Quantity::None, false, false);
    // Stored as a fraction. The range ends at 0.5, so the 5 to 10 in the tooltip are percent and
    // correspond to stored values of 0.05 to 0.10.
    addSetting(DynoSettingId_lossFromLoadFactor, QStringLiteral("lossFromLoadFactor"), tr("Loss from load factor"),
               tr("Power loss resulting from increased losses,\nwhen dyno is under load, as a fraction of engine power\n5 to 10 for roller chassis dyno"),
               1, SettingWidgetType_spinBoxWithUnit, 0.0, 0.0, 0.5, Quantity::Fraction, false, false);
    addSetting(DynoSettingId_pidDetails, QStringLiteral("pidDetails"), tr("PID details for"),
               tr("Show and log high resolution PID details for this controller"), 1, SettingWidgetType_comboBox, 0,
               0, 0, Quantity::None, false, false);
    // Also a fraction, so the default 1.0 stands for full absorber power. Together with the ramp
    // time below, a lock value of 0.6 and a ramp of 2 s mean that 0.6 is reached 2 s after
    // activation. The default ramp of 0 applies the value without delay.
    addSetting(DynoSettingId_absorberLockValue, QStringLiteral("absorberLock_value"), tr("Absorber lock value"),
               tr("Absorber power when absorber lock function is active"), 1, SettingWidgetType_spinBoxWithUnit, 1.0,
               0.0, 1.0, Quantity::Fraction, false, false);
    addSetting(DynoSettingId_absorberLockRampTime, QStringLiteral("absorberLock_rampTime"),
               tr("Absorber lock ramp time"), tr("Time to reach maximum lock value after function activation"), 1,
               SettingWidgetType_spinBoxWithUnit, 0.0, 0.0, 10.0, Quantity::Time, false, false);
    // Rows here have a single instance, so there is nothing to number and the variant without tabs
    // is used. The empty list means the group offers no wizards.
    insertSettingsGroupWithoutTabs(tr("General"), QStringLiteral("general"), {});

    // The diameter links shaft rotation to surface speed, which is pi * diameter * revolutions per
    // second: a diameter of 1.0 m at 10 revolutions per second gives about 31.4 m/s. The minimum
    // keeps it above zero, where that relation would give no speed at all and could not be
    // inverted.
    addSetting(DynoSettingId_rollerDiameter, QStringLiteral("roller_%1_diameter"), tr("Roller diameter"),
               tr("Diameter of roller or hub dyno vehicle wheel"), hw.rollers, SettingWidgetType_spinBoxWithUnit, 1.0,
               0.001, inf, Quantity::Distance, false, false);
    addSetting(DynoSettingId_rollerSpeedSource, QStringLiteral("roller_%1_speedSource"), tr("Speed source"),
               tr("Speed source for roller"), hw.rollers, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false,
               false);
    // Its handler is attached after registration. The choice refers to another roller, so it has a
    // use only on a board with more than one.
    addSetting(DynoSettingId_rollerSupportRoller, QStringLiteral("roller_%1_supportRoller"), tr("Support roller"),
               tr("If this is a load roller, select other non braking roller,\nwhich provides support for the same vehicle axis"),
               hw.rollers, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_inertia, QStringLiteral("inertia_%1"), tr("Connected inertia"),
               tr("Inertia of elements rotating with the roller"), hw.rollers, SettingWidgetType_spinBoxWithUnit, 0.0,
               0.0, inf, Quantity::Inertia, false, false);
    // Separate from the loss model in the General group: that one is a function of road speed,
    // this one of the roller's rotational speed. Converting between them needs the diameter. A
    // road speed of 10 m/s on a 1.0 m roller is 10 / pi, or about 3.18 revolutions per second.
    addSetting(DynoSettingId_rollerInternalLossModel, QStringLiteral("roller_%1_internalLossModel"),
               tr("Internal speed loss model"),
               tr("Rotational speed based internal roller losses to add to Power on Wheels\nUse 'Internal Loss Model Wizard' to calculate from road speed based losses"),
               hw.rollers, SettingWidgetType_lossModelEditor, QVariant(), 0, 0, Quantity::None, false, false);
    insertSettingsGroup(tr("Roller"), QStringLiteral("roller"), hw.rollers, 4,
                        {SettingWizardId_inertiaFallingMass, SettingWizardId_inertiaHardBraking,
                         SettingWizardId_inertiaGeometry, SettingWizardId_internalLossModel},
                        helpText(tr("Roller is a term used in the software for a primary part receiving power from a "
                                    "vehicle or directly from an engine.\nIn case of an engine dyno, roller is the "
                                    "dyno shaft that connects to the engine.\nIn case of a hub dyno, roller is the hub "
                                    "shaft.")));

    addSetting(DynoSettingId_freqInputTriggerEdge, QStringLiteral("freqInput_%1_triggerEdge"), tr("Trigger edge"),
               tr("Use falling for low side switched hall sensors (QM2, QM3)"), hw.mcuFreqSlots,
               SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    // The 15 kHz limit in the tooltip counts signals, not rotations. With 36 signals per rotation,
    // 15000 / 36 is about 417 revolutions per second, or 25000 rpm; a sensor wheel with more teeth
    // reaches the limit at a lower shaft speed.
    addSetting(DynoSettingId_freqInputMode, QStringLiteral("freqInput_%1_mode"), tr("Input mode (from RevE)"),
               tr("Use pulse capture for toothed wheel + QM2/QM3\npulse count needs to be used if your signal will exceed 15kHz"),
               hw.mcuFreqSlots, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_freqInputSensor, QStringLiteral("freqInput_%1_sensor"), tr("Sensor type"),
               tr("Roller speed sensor or sensor used for something else"), hw.mcuFreqSlots,
               SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    // Acts on the measured speed, while the change rate filter two rows further down acts on its
    // derivative. Differentiating amplifies noise, which is why the second one has a lower
    // default, 3 Hz against 10 Hz.
    addSetting(DynoSettingId_freqInputFilter, QStringLiteral("freqInput_%1_filter"), tr("Frequency low pass filter"),
               tr("Filters noise from speed signal"), hw.mcuFreqSlots, SettingWidgetType_spinBoxWithUnit, 10.0, 0.02,
               1000.0, Quantity::Frequency, false, false);
    addSetting(DynoSettingId_freqInputSpikeFilter, QStringLiteral("freqInput_%1_spikeFilter"), tr("Spike filter"),
               tr("You must have a clean signal and use this filter only in emergency!"), hw.mcuFreqSlots,
               SettingWidgetType_checkBox, false, 0, 0, Quantity::None, false, false);
    // Shares its default of 3.0 and its range with the load cell filter. A low pass filter delays
    // its signal, so different settings would shift acceleration and measured torque against each
    // other in time. Change both defaults together.
    addSetting(DynoSettingId_freqInputDiffFilter, QStringLiteral("freqInput_%1_diffFilter"),
               tr("Frequency change rate low pass filter"),
               tr("Filters noise from acceleration and in result from power and torque\nTypically, set to the same value as the load cell filter"),
               hw.mcuFreqSlots, SettingWidgetType_spinBoxWithUnit, 3.0, 0.02, 1000.0, Quantity::Frequency, false,
               false);
    // Divides the signal frequency to get shaft speed: 3600 signals per second at the default 36
    // are 100 revolutions per second. The minimum of 1 keeps the divisor away from zero.
    addSetting(DynoSettingId_freqInputSignalsPerRotation, QStringLiteral("freqInput_%1_signalsPerRotation"),
               tr("Signals per rotation"), tr("Number of signals per one shaft rotation"), hw.mcuFreqSlots,
               SettingWidgetType_spinBox, 36, 1, inf, Quantity::None, false, false);
    // Bounds the highest usable signal frequency. With 1 ms, a signal that follows the previous
    // one sooner than that is ignored, so inputs above 1000 Hz lose real edges. The default of 0
    // rejects nothing.
    addSetting(DynoSettingId_freqInputNextEdgeRejectTime, QStringLiteral("freqInput_%1_nextEdgeRejectTime"),
               tr("Next edge rejection time"),
               tr("During this time, subsequent signals on the input will be ignored"), hw.mcuFreqSlots,
               SettingWidgetType_spinBoxWithUnit, 0.0, 0.0, 0.1, Quantity::Time, false, false);
    // For ratios that the whole number of signals per rotation cannot express. The default 1.0
    // leaves the speed unchanged, and the positive minimum excludes zero.
    addSetting(DynoSettingId_freqInputMultiplier, QStringLiteral("freqInput_%1_multiplier"), tr("Speed multiplier"),
               tr("Non integer custom shaft speed multiplier"), hw.mcuFreqSlots, SettingWidgetType_doubleSpinBox, 1.0,
               1e-10, inf, Quantity::None, false, false);
    // Name, quantity and characteristic describe an input that measures something other than
    // roller speed. The analog input groups below repeat the same three rows for their channels.
    addSetting(DynoSettingId_freqInputSensorName, QStringLiteral("freqInput_%1_sensorName"), tr("User name"),
               QString(), hw.mcuFreqSlots, SettingWidgetType_lineEdit, QVariant(), 0, 0, Quantity::None, false,
               false);
    addSetting(DynoSettingId_freqInputSensorQuantity, QStringLiteral("freqInput_%1_sensorQuantity"), tr("Quantity"),
               QString(), hw.mcuFreqSlots, SettingWidgetType_quantityComboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_freqInputSensorCharacteristic, QStringLiteral("freqInput_%1_sensorCharacteristic"),
               tr("Characteristic"), QString(), hw.mcuFreqSlots, SettingWidgetType_pointVectorEditor, QVariant(), 0,
               0, Quantity::None, false, false);
    insertSettingsGroup(tr("Frequency Input"), QStringLiteral("frequencyInput"), hw.mcuFreqSlots, 6, {},
                        helpText(tr("Engine speed input is used for an additional, optional engine speed signal.\nIn "
                                    "engine dyno, if only one speed signal is used, it should be connected to "
                                    "frequency input 1.\nOptionally if engine speed is used as a primary speed "
                                    "signal, change the 'Speed source' setting in roller setup.")));
    // Relies on the group inserted just above being the last tab, so no other group call may come
    // between the two statements. The result is nullptr if that page is not a QTabWidget.
    frequencyInputPages = qobject_cast<QTabWidget*>(tabWidget->widget(tabWidget->count() - 1));
    // Runs after the group exists, because the configuration of the frequency channels builds on
    // the rows registered above.
    setupFreqChannelConfiguration(hw.mcuFreqSlots);

    // Load cells and rollers are counted separately on the board, so the assignment is a setting
    // of its own and is not derived from equal numbers.
    addSetting(DynoSettingId_loadCellRoller, QStringLiteral("loadCell_%1_roller"), tr("Measures torque on"),
               QString(), hw.loadCells, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_loadCellFilter, QStringLiteral("loadCell_%1_filter"), tr("Low pass filter"),
               tr("Filters noise from load cell.\nTypically, set the same as 'Frequency change rate' filter in frequency input"),
               hw.loadCells, SettingWidgetType_spinBoxWithUnit, 3.0, 0.02, 1000.0, Quantity::Frequency, false, false);
    // The pair of thresholds brackets the raw signal in volts. The defaults 1.2 and 4.9 fit the
    // second amplifier named in the tooltips; the first one needs the upper threshold lowered to
    // 3.8. With the defaults, a signal of 4.2 V raises no alarm although it is above that
    // amplifier's limit.
    addSetting(DynoSettingId_loadCellVoltageCheckLow, QStringLiteral("loadCell_%1_voltageCheckLow"),
               tr("Low voltage alarm threshold"),
               tr("Checks load cell signal before filter to alarm possible clipping\nKX1: 1.2V, PMV1: 1.2V"),
               hw.loadCells, SettingWidgetType_spinBoxWithUnit, 1.2, 0.0, 5.0, Quantity::Voltage, false, false);
    addSetting(DynoSettingId_loadCellVoltageCheckHigh, QStringLiteral("loadCell_%1_voltageCheckHigh"),
               tr("High voltage alarm threshold"),
               tr("Checks load cell signal before filter to alarm possible clipping\nKX1: 3.8V, PMV1: 4.9V"),
               hw.loadCells, SettingWidgetType_spinBoxWithUnit, 4.9, 0.0, 5.0, Quantity::Voltage, false, false);
    // The default 7 is an option number and not the gain. The tooltip gives the default gain as
    // 128, which is 2 to the power of 7. Changing the order of the options would change what a
    // stored 7 means.
    addSetting(DynoSettingId_loadCellPgaGain, QStringLiteral("loadCell_%1_pgaGain"), tr("Internal amplifier gain"),
               tr("Default setting 128 is suitable for cell sensitivity up to 3mV/V"), hw.loadCells,
               SettingWidgetType_comboBox, 7, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_loadCellDirection, QStringLiteral("loadCell_%1_direction"), tr("Direction"), QString(),
               hw.loadCells, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    insertSettingsGroup(tr("Load Cell Setup"), QStringLiteral("loadCellSetup"), hw.loadCells, 4, {}, nullptr);

    // Both terms of the calibration line are unbounded in either direction, so a negative gain is
    // accepted. With a = 250 and b = -10, an input of 2 gives 2 * 250 - 10 = 490 Nm. At the
    // default a = 0 and b = 0 the formula yields 0 Nm for whatever input, so a load cell needs
    // calibration before it shows torque.
    addSetting(DynoSettingId_loadCellA, QStringLiteral("loadCell_%1_a"), tr("Gain a"),
               tr("Torque[Nm] = Input * a + b"), hw.loadCells, SettingWidgetType_doubleSpinBox, 0.0, -inf, inf,
               Quantity::None, false, false);
    addSetting(DynoSettingId_loadCellB, QStringLiteral("loadCell_%1_b"), tr("Offset b [Nm]"),
               tr("Torque[Nm] = Input * a + b"), hw.loadCells, SettingWidgetType_doubleSpinBox, 0.0, -inf, inf,
               Quantity::None, false, false);
    // On by default. The condition in the tooltip matters: the compensation assumes that a
    // stationary roller carries no torque, so a load held at standstill would be taken for drift.
    addSetting(DynoSettingId_loadCellAutomaticOffset, QStringLiteral("loadCell_%1_automaticOffset"),
               tr("Automatic offset calibration"),
               tr("Automatically compensate offset drift when roller is stationary"), hw.loadCells,
               SettingWidgetType_checkBox, true, 0, 0, Quantity::None, false, false);
    insertSettingsGroup(tr("Load Cell Calib."), QStringLiteral("loadCellCalibration"), hw.loadCells, 4,
                        {SettingWizardId_loadCellArmAndWeight, SettingWizardId_loadCellNominal,
                         SettingWizardId_loadCellZeroOffset},
                        nullptr);

    // The mode has a change handler, attached after registration. The plain analog inputs further
    // down have no mode row.
    addSetting(DynoSettingId_hpAinMode, QStringLiteral("hpAin_%1_mode"), tr("Input mode"), QString(),
               hw.hpAnalogInputs, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_hpAinDifferential, QStringLiteral("hpAin_%1_differential"), tr("Differential mode"),
               tr("If checked, measures between two inputs.\nUnchecked measures between input and ground.\nMeasuring temperatures below ambient temperatures with K-Type needs this checked."),
               hw.hpAnalogInputs, SettingWidgetType_checkBox, false, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_hpAinName, QStringLiteral("hpAin_%1_name"), tr("User name"), QString(),
               hw.hpAnalogInputs, SettingWidgetType_lineEdit, QVariant(), 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_hpAinUnitType, QStringLiteral("hpAin_%1_unitType"), tr("Quantity"), QString(),
               hw.hpAnalogInputs, SettingWidgetType_quantityComboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_hpAinCharacteristic, QStringLiteral("hpAin_%1_characteristic"), tr("Characteristic"),
               QString(), hw.hpAnalogInputs, SettingWidgetType_pointVectorEditor, QVariant(), 0, 0, Quantity::None,
               false, false);
    addSetting(DynoSettingId_hpAinFilter, QStringLiteral("hpAin_%1_filter"), tr("Low pass filter"), QString(),
               hw.hpAnalogInputs, SettingWidgetType_spinBoxWithUnit, 10.0, 0.02, 1000.0, Quantity::Frequency, false,
               false);
    // The correction is a voltage, limited to half a volt either way, and so applies to the
    // electrical signal rather than to the converted quantity. Its effect in the displayed unit
    // depends on the slope of the characteristic: 0.1 V on a slope of 20 units per volt shifts the
    // reading by 2 units.
    addSetting(DynoSettingId_hpAinCalibration, QStringLiteral("hpAin_%1_calibration"), tr("Calibration"),
               tr("Custom offset calibration"), hw.hpAnalogInputs, SettingWidgetType_spinBoxWithUnit, 0.0, -0.5, 0.5,
               Quantity::Voltage, false, false);
    insertSettingsGroup(tr("High Prec. Analog In"), QStringLiteral("highPrecisionAnalogInput"), hw.hpAnalogInputs, 8,
                        {SettingWizardId_hpAinTemperatureSensor}, nullptr);
    // Receives the ids of the name, quantity and characteristic rows, so these have to be
    // registered first. The ids must match the channel type in the first argument; the plain
    // analog inputs make the same call with their own set.
    setupAinChannelConfiguration(ChannelId_hpAin, DynoSettingId_hpAinName, DynoSettingId_hpAinUnitType,
                                 DynoSettingId_hpAinCharacteristic, hw.hpAnalogInputs, -5.0);

    addSetting(DynoSettingId_ainName, QStringLiteral("ain_%1_name"), tr("User name"), QString(), hw.analogInputs,
               SettingWidgetType_lineEdit, QVariant(), 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_ainUnitType, QStringLiteral("ain_%1_unitType"), tr("Quantity"), QString(),
               hw.analogInputs, SettingWidgetType_quantityComboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_ainCharacteristic, QStringLiteral("ain_%1_characteristic"), tr("Characteristic"),
               QString(), hw.analogInputs, SettingWidgetType_pointVectorEditor, QVariant(), 0, 0, Quantity::None,
               false, false);
    addSetting(DynoSettingId_ainFilter, QStringLiteral("ain_%1_filter"), tr("Low pass filter"), QString(),
               hw.analogInputs, SettingWidgetType_spinBoxWithUnit, 10.0, 0.02, 1000.0, Quantity::Frequency, false,
               false);
    addSetting(DynoSettingId_ainCalibration, QStringLiteral("ain_%1_calibration"), tr("Calibration"),
               tr("Custom offset calibration"), hw.analogInputs, SettingWidgetType_spinBoxWithUnit, 0.0, -0.5, 0.5,
               Quantity::Voltage, false, false);
    // The output of a ratiometric sensor scales with its supply. At half scale it delivers 2.5 V
    // from a 5.0 V supply but 2.45 V from 4.9 V, although the measured quantity is the same. Leave
    // it off for sensors with their own voltage reference.
    addSetting(DynoSettingId_ainRatiometric, QStringLiteral("ain_%1_ratiometric"), tr("Ratiometric (+5V)"),
               tr("Correction for ratiometric sensor with +5V reference"), hw.analogInputs,
               SettingWidgetType_checkBox, false, 0, 0, Quantity::None, false, false);
    insertSettingsGroup(tr("Analog Input"), QStringLiteral("analogInput"), hw.analogInputs, 12,
                        {SettingWizardId_ainTemperatureSensor, SettingWizardId_openChannelSetup,
                         SettingWizardId_exportSensorPreset, SettingWizardId_importSensorPreset},
                        nullptr);
    setupAinChannelConfiguration(ChannelId_ain, DynoSettingId_ainName, DynoSettingId_ainUnitType,
                                 DynoSettingId_ainCharacteristic, hw.analogInputs, 0.0);

    // Headers split this page into sections, so each has to be added directly before the first row
    // of its section. The sections share one page because they use the same channel count.
    addHeader(tr("PWM module"));
    addSetting(DynoSettingId_pwmMode, QStringLiteral("pwm_%1_mode"), tr("Mode"), QString(), hw.mcuPwmOutputs,
               SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_pwmSource, QStringLiteral("pwm_%1_source"), tr("Source"), QString(), hw.mcuPwmOutputs,
               SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    // The quantity of an argument row tells which kind of value it takes: a fraction here, because
    // a duty cycle is continuous, and Logic for the low side and high side outputs below, which
    // are on or off.
    addSetting(DynoSettingId_pwmArgument, QStringLiteral("pwm_%1_argument"), tr("Argument"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_argumentWidget, QVariant(), 0, 0, Quantity::Fraction, false,
               false);
    addSetting(DynoSettingId_pwmFrequency, QStringLiteral("pwm_%1_frequency"), tr("Frequency"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_spinBoxWithUnit, 1000.0, 0.1, 10000.0, Quantity::Frequency, false,
               false);
    // Duty cycle limits are fractions, so 0.0 to 1.0 spans fully off to fully on. The defaults
    // leave that span unrestricted.
    addSetting(DynoSettingId_pwmRangeMin, QStringLiteral("pwm_%1_rangeMin"), tr("Min duty cycle"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_spinBoxWithUnit, 0.0, 0.0, 1.0, Quantity::Fraction, false, false);
    addSetting(DynoSettingId_pwmRangeMax, QStringLiteral("pwm_%1_rangeMax"), tr("Max duty cycle"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_spinBoxWithUnit, 1.0, 0.0, 1.0, Quantity::Fraction, false, false);
    // The frequency pair belongs to operation with a variable frequency, while the fixed frequency
    // row above serves the other case. Zero is permitted here, whereas the fixed frequency starts
    // at 0.1.
    addSetting(DynoSettingId_pwmFreqMin, QStringLiteral("pwm_%1_freqMin"), tr("Min frequency"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_spinBoxWithUnit, 0.0, 0.0, 10000.0, Quantity::Frequency, false,
               false);
    addSetting(DynoSettingId_pwmFreqMax, QStringLiteral("pwm_%1_freqMax"), tr("Max frequency"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_spinBoxWithUnit, 1000.0, 0.0, 10000.0, Quantity::Frequency, false,
               false);
    // Links a PWM channel to one of the two stepper motors of the next group, so the choices have
    // to agree with the count used there.
    addSetting(DynoSettingId_pwmStepperMotorId, QStringLiteral("pwm_%1_stepperMotorId"), tr("Stepper motor id"),
               QString(), hw.mcuPwmOutputs, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addHeader(tr("Low side output"));
    // Starts at option 1, unlike the PWM and high side sources, which start at 0. Take care when
    // copying one block to another.
    addSetting(DynoSettingId_lsOutputSource, QStringLiteral("lsOutput_%1_source"), tr("Source"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_comboBox, 1, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_lsOutputArgument, QStringLiteral("lsOutput_%1_argument"), tr("Argument"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_argumentWidget, QVariant(), 0, 0, Quantity::Logic, false, false);
    addSetting(DynoSettingId_lsOutputInvert, QStringLiteral("lsOutput_%1_invert"), tr("Invert"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_checkBox, false, 0, 0, Quantity::None, false, false);
    // Only this board has high-side outputs; elsewhere their rows stay on the page, hidden.
    if (hw.deviceCode == DeviceCode_ZR6)
        addHeader(tr("High side output"));
    // Registered regardless of the board, since the slot attaches a handler to this id without
    // checking the device. Only the header above depends on the device code; added
    // unconditionally, it would stand over hidden rows on other boards.
    addSetting(DynoSettingId_hsOutputSource, QStringLiteral("hsOutput_%1_source"), tr("Source"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_hsOutputArgument, QStringLiteral("hsOutput_%1_argument"), tr("Argument"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_argumentWidget, QVariant(), 0, 0, Quantity::Logic, false, false);
    addSetting(DynoSettingId_hsOutputInvert, QStringLiteral("hsOutput_%1_invert"), tr("Invert"), QString(),
               hw.mcuPwmOutputs, SettingWidgetType_checkBox, false, 0, 0, Quantity::None, false, false);
    insertSettingsGroup(tr("PWM output"), QStringLiteral("pwm"), hw.mcuPwmOutputs, 4, {SettingWizardId_rcServoPulse},
                        nullptr);

    // The number of stepper motors is fixed at two and does not come from the hardware data. The
    // group call below repeats the same 2, so both have to change together.
    addSetting(DynoSettingId_stepperSource, QStringLiteral("stepper_%1_source"), tr("Position source"), QString(), 2,
               SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_stepperArgument, QStringLiteral("stepper_%1_argument"), tr("Argument"), QString(), 2,
               SettingWidgetType_argumentWidget, QVariant(), 0, 0, Quantity::Fraction, false, false);
    addSetting(DynoSettingId_stepperZeroHoming, QStringLiteral("stepper_%1_zeroHoming"), tr("Zero homing strategy"),
               QString(), 2, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    // Defines the full travel in steps. With 2000 steps, a position argument of 0.25 corresponds
    // to step 500. At the default of 1 the travel is a single step, so the row has to be set
    // before the motor is of use.
    addSetting(DynoSettingId_stepperStepCount, QStringLiteral("stepper_%1_stepCount"), tr("0% to 100% step count"),
               QString(), 2, SettingWidgetType_spinBox, 1, 1, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_stepperMinFrequency, QStringLiteral("stepper_%1_minFrequency"), tr("Min frequency"),
               QString(), 2, SettingWidgetType_spinBoxWithUnit, 200.0, 10.0, 10000.0, Quantity::Frequency, false,
               false);
    addSetting(DynoSettingId_stepperMaxFrequency, QStringLiteral("stepper_%1_maxFrequency"), tr("Max frequency"),
               QString(), 2, SettingWidgetType_spinBoxWithUnit, 1000.0, 10.0, 10000.0, Quantity::Frequency, false,
               false);
    // Together with the two frequencies this fixes the ramp time: from 200 Hz to 1000 Hz at 10000
    // Hz per second takes 800 / 10000 = 0.08 s. The minimum of 1 keeps the rate above zero, where
    // a ramp would not end.
    addSetting(DynoSettingId_stepperAcceleration, QStringLiteral("stepper_%1_acceleration"), tr("Acceleration rate"),
               QString(), 2, SettingWidgetType_spinBoxWithUnit, 10000.0, 1.0, 1e30, Quantity::FrequencyRate, false,
               false);
    insertSettingsGroup(tr("Stepper motor"), QStringLiteral("stepperMotor"), 2, 2, {SettingWizardId_stepperAdjust},
                        nullptr);

    addSetting(DynoSettingId_analogOutputSource, QStringLiteral("analogOutput_%1_source"), tr("Signal source"),
               QString(), hw.analogOutputs, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    // The label states the scale: the argument is a fraction of the range set by the two rows
    // below. With limits of 2 V and 10 V, an argument of 0.25 gives 2 + 0.25 * 8 = 4 V.
    addSetting(DynoSettingId_analogOutputArgument, QStringLiteral("analogOutput_%1_argument"),
               tr("Argument (fraction of range)"), QString(), hw.analogOutputs, SettingWidgetType_argumentWidget,
               QVariant(), 0, 0, Quantity::Fraction, false, false);
    addSetting(DynoSettingId_analogOutputRangeMin, QStringLiteral("analogOutput_%1_rangeMin"),
               tr("Min output voltage"), QString(), hw.analogOutputs, SettingWidgetType_spinBoxWithUnit, 0.0, 0.0,
               10.0, Quantity::Voltage, false, false);
    addSetting(DynoSettingId_analogOutputRangeMax, QStringLiteral("analogOutput_%1_rangeMax"),
               tr("Max output voltage"), QString(), hw.analogOutputs, SettingWidgetType_spinBoxWithUnit, 10.0, 0.0,
               10.0, Quantity::Voltage, false, false);
    insertSettingsGroup(tr("Analog output"), QStringLiteral("analogOutput"), hw.analogOutputs, 4, {}, nullptr);

    // Has neither label nor tooltip and passes true for both flags, in contrast to the other rows
    // of this group. The speed, torque and analog input controllers open with a row of the same
    // form.
    addSetting(DynoSettingId_accPidRelayAmplitude, QStringLiteral("accPID_%1_relayAmplitude"), QString(), QString(),
               hw.rollers, SettingWidgetType_doubleSpinBox, 0.0, 0.0, 1.0, Quantity::None, true, true);
    // Its handler is attached by the slot. The choice names another roller's controller, and the
    // same row exists for the speed and torque controllers.
    addSetting(DynoSettingId_accPidSyncSettingsCh, QStringLiteral("accPID_%1_syncSettingsCh"),
               tr("Copy settings from channel"), QString(), hw.rollers, SettingWidgetType_comboBox, 0, 0, 0,
               Quantity::None, false, false);
    // Feed forward starts at 1.0 while the feedback gains below start at 0.0, so an untuned
    // controller passes the demand through without correcting errors. The speed controller starts
    // the same way; the torque and analog input controllers start with feed forward at 0.0 too.
    addSetting(DynoSettingId_accPidKFF, QStringLiteral("accPID_%1_kFF"), tr("kFF"),
               tr("Feed forward gain (from RUN setup)"), hw.rollers, SettingWidgetType_doubleSpinBox, 1.0, 0.0, inf,
               Quantity::None, false, false);
    addSetting(DynoSettingId_accPidKP, QStringLiteral("accPID_%1_kP"), tr("kP"), tr("Proportional term gain"),
               hw.rollers, SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_accPidKI, QStringLiteral("accPID_%1_kI"), tr("kI"), tr("Integral term gain"), hw.rollers,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    // Two derivative gains act on differently filtered signals. The fast one sees the error after
    // the input filter, 20 Hz by default; the slow one sees it after the derivative filter as
    // well, 5 Hz by default. The slow path is smoother but reacts later.
    addSetting(DynoSettingId_accPidKDFast, QStringLiteral("accPID_%1_kDFast"), tr("kD Fast"),
               tr("Derivative term gain (after only error filter)"), hw.rollers, SettingWidgetType_doubleSpinBox, 0.0,
               0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_accPidKD, QStringLiteral("accPID_%1_kD"), tr("kD Slow"),
               tr("Derivative term gain filtered (after error derivative filter)"), hw.rollers,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_accPidKFilter, QStringLiteral("accPID_%1_kFilter"), tr("Input filter frequency"),
               tr("Error filter"), hw.rollers, SettingWidgetType_spinBoxWithUnit, 20.0, 1.0, 200.0,
               Quantity::Frequency, false, false);
    addSetting(DynoSettingId_accPidKDFilter, QStringLiteral("accPID_%1_kDFilter"), tr("kD filter frequency"),
               tr("Error derivative filter"), hw.rollers, SettingWidgetType_spinBoxWithUnit, 5.0, 0.5, 200.0,
               Quantity::Frequency, false, false);
    // The suggested value is appended outside tr(), so the translated string stays free of it and
    // the number can change without touching the translations.
    addSetting(DynoSettingId_accPidSyncGain, QStringLiteral("accPID_%1_syncGain"), tr("Synchronization gain"),
               tr("Speed synchronization gain") + QStringLiteral(" (0.01)"), hw.rollers,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_accPidNotchEnable, QStringLiteral("accPID_%1_notchEnable"),
               tr("Enable adaptive notch filter"), QString(), hw.rollers, SettingWidgetType_checkBox, true, 0, 0,
               Quantity::None, false, false);
    addSetting(DynoSettingId_accPidNotchWidth, QStringLiteral("accPID_%1_notchWidth"),
               tr("Adaptive notch filter width"), QString(), hw.rollers, SettingWidgetType_doubleSpinBox, 0.2, 0.01,
               1.0, Quantity::None, false, false);
    // Two fixed notches with quite different defaults: the first is narrow at 50 Hz, the second
    // wide at 3 Hz. Both start disabled, so these widths and frequencies take effect only when the
    // user enables them.
    addSetting(DynoSettingId_accPidFixedNotch1Enable, QStringLiteral("accPID_%1_fixedNotch1Enable"),
               tr("Enable fixed notch filter 1"), QString(), hw.rollers, SettingWidgetType_checkBox, false, 0, 0,
               Quantity::None, false, false);
    addSetting(DynoSettingId_accPidFixedNotch1Width, QStringLiteral("accPID_%1_fixedNotch1Width"),
               tr("Fixed notch filter 1 width"), QString(), hw.rollers, SettingWidgetType_doubleSpinBox, 0.02, 0.01,
               1.0, Quantity::None, false, false);
    addSetting(DynoSettingId_accPidFixedNotch1Freq, QStringLiteral("accPID_%1_fixedNotch1Freq"),
               tr("Fixed notch filter 1 frequency"), QString(), hw.rollers, SettingWidgetType_spinBoxWithUnit, 50.0,
               0.1, 200.0, Quantity::Frequency, false, false);
    addSetting(DynoSettingId_accPidFixedNotch2Enable, QStringLiteral("accPID_%1_fixedNotch2Enable"),
               tr("Enable fixed notch filter 2"), QString(), hw.rollers, SettingWidgetType_checkBox, false, 0, 0,
               Quantity::None, false, false);
    addSetting(DynoSettingId_accPidFixedNotch2Width, QStringLiteral("accPID_%1_fixedNotch2Width"),
               tr("Fixed notch filter 2 width"), QString(), hw.rollers, SettingWidgetType_doubleSpinBox, 0.8, 0.01,
               1.0, Quantity::None, false, false);
    addSetting(DynoSettingId_accPidFixedNotch2Freq, QStringLiteral("accPID_%1_fixedNotch2Freq"),
               tr("Fixed notch filter 2 frequency"), QString(), hw.rollers, SettingWidgetType_spinBoxWithUnit, 3.0,
               0.1, 200.0, Quantity::Frequency, false, false);
    // The default equals 100 * 2 * pi / 60, which is 100 rpm per second expressed in rad/s². The
    // speed controller uses the same number; change the two together if they are to stay equal.
    addSetting(DynoSettingId_accPidRampLimit, QStringLiteral("accPID_%1_rampLimit"), tr("Deceleration limit"),
               tr("Deceleration limit to reduce mechanical load on drivetrain"), hw.rollers,
               SettingWidgetType_spinBoxWithUnit, 10.471975511965978, 0.0, inf, Quantity::RotationalAcceleration,
               false, false);
    addSetting(DynoSettingId_accPidSpeedCorrectionSens, QStringLiteral("accPID_%1_speedCorrectionSens"),
               tr("Speed sensitivity correction"), QString(), hw.rollers, SettingWidgetType_pointVectorEditor,
               QVariant(), 0, 0, Quantity::None, false, false);
    insertSettingsGroup(tr("Acceleration control"), QStringLiteral("accelerationControl"), hw.rollers, 4,
                        {SettingWizardId_tuneAccPid, SettingWizardId_copySpeedPidToAccPid},
                        helpPicture(QStringLiteral(":/resources/help/ZR5 control systems-Acceleration controller.png")));

    // The speed controller repeats the layout of the acceleration controller with its own ids and
    // keys. Copying a row between the blocks requires changing both, since the id selects the slot
    // in the settings list.
    addSetting(DynoSettingId_pidRelayAmplitude, QStringLiteral("pid_%1_relayAmplitude"), QString(), QString(),
               hw.rollers, SettingWidgetType_doubleSpinBox, 0.0, 0.0, 1.0, Quantity::None, true, true);
    addSetting(DynoSettingId_pidSyncSettingsCh, QStringLiteral("pid_%1_syncSettingsCh"),
               tr("Copy settings from channel"), QString(), hw.rollers, SettingWidgetType_comboBox, 0, 0, 0,
               Quantity::None, false, false);
    addSetting(DynoSettingId_pidKFF, QStringLiteral("pid_%1_kFF"), tr("kFF"), tr("Feed forward gain"), hw.rollers,
               SettingWidgetType_doubleSpinBox, 1.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_pidKP, QStringLiteral("pid_%1_kP"), tr("kP"), tr("Proportional term gain"), hw.rollers,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_pidKI, QStringLiteral("pid_%1_kI"), tr("kI"), tr("Integral term gain"), hw.rollers,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_pidKDFast, QStringLiteral("pid_%1_kDFast"), tr("kD Fast"),
               tr("Derivative term gain (after only error filter)"), hw.rollers, SettingWidgetType_doubleSpinBox, 0.0,
               0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_pidKD, QStringLiteral("pid_%1_kD"), tr("kD Slow"),
               tr("Derivative term gain filtered (after error derivative filter)"), hw.rollers,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    // A second derivative term is offered for the speed controller and not for the other three. It
    // comes with its own filter row below, because differentiating twice amplifies noise even
    // more.
    addSetting(DynoSettingId_pidKDD, QStringLiteral("pid_%1_kDD"), tr("kDD"), tr("Second derivative term gain"),
               hw.rollers, SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    // The upper limit is 1000 Hz here but 200 Hz for the acceleration controller, so a value valid
    // in one can be out of range in the other.
    addSetting(DynoSettingId_pidKFilter, QStringLiteral("pid_%1_kFilter"), tr("Input filter frequency"),
               tr("Error filter"), hw.rollers, SettingWidgetType_spinBoxWithUnit, 20.0, 1.0, 1000.0,
               Quantity::Frequency, false, false);
    addSetting(DynoSettingId_pidKDFilter, QStringLiteral("pid_%1_kDFilter"), tr("kD filter frequency"),
               tr("Error derivative filter"), hw.rollers, SettingWidgetType_spinBoxWithUnit, 5.0, 0.5, 200.0,
               Quantity::Frequency, false, false);
    addSetting(DynoSettingId_pidKDDFilter, QStringLiteral("pid_%1_kDDFilter"), tr("kDD filter frequency"),
               tr("Error second derivative filter"), hw.rollers, SettingWidgetType_spinBoxWithUnit, 5.0, 0.5, 200.0,
               Quantity::Frequency, false, false);
    addSetting(DynoSettingId_pidNotchEnable, QStringLiteral("pid_%1_notchEnable"), tr("Enable adaptive notch filter"),
               QString(), hw.rollers, SettingWidgetType_checkBox, true, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_pidNotchWidth, QStringLiteral("pid_%1_notchWidth"), tr("Adaptive notch filter width"),
               QString(), hw.rollers, SettingWidgetType_doubleSpinBox, 0.2, 0.01, 1.0, Quantity::None, false, false);
    // This controller has one fixed notch, and its defaults of 0.8 and 3 Hz are those of the
    // second notch of the acceleration controller. Equal numbering does not mean equal defaults.
    addSetting(DynoSettingId_pidFixedNotch1Enable, QStringLiteral("pid_%1_fixedNotch1Enable"),
               tr("Enable fixed notch filter 1"), QString(), hw.rollers, SettingWidgetType_checkBox, false, 0, 0,
               Quantity::None, false, false);
    addSetting(DynoSettingId_pidFixedNotch1Width, QStringLiteral("pid_%1_fixedNotch1Width"),
               tr("Fixed notch filter 1 width"), QString(), hw.rollers, SettingWidgetType_doubleSpinBox, 0.8, 0.01,
               1.0, Quantity::None, false, false);
    addSetting(DynoSettingId_pidFixedNotch1Freq, QStringLiteral("pid_%1_fixedNotch1Freq"),
               tr("Fixed notch filter 1 frequency"), QString(), hw.rollers, SettingWidgetType_spinBoxWithUnit, 3.0,
               0.1, 200.0, Quantity::Frequency, false, false);
    addSetting(DynoSettingId_pidRampLimit, QStringLiteral("pid_%1_rampLimit"), tr("Deceleration limit"),
               tr("Deceleration ramp limit to reduce mechanical load on drivetrain"), hw.rollers,
               SettingWidgetType_spinBoxWithUnit, 10.471975511965978, 0.0, inf, Quantity::RotationalAcceleration,
               false, false);
    // Following the tooltip, a fastest target of 1000 rpm and a slip of 0.05 give a lower bound of
    // 1000 * 0.95 = 950 rpm. The default 1.0 makes the bound zero, which imposes no restriction.
    // The minimum of 0.001 keeps the bound slightly below the fastest target.
    addSetting(DynoSettingId_pidBrakingSlip, QStringLiteral("pid_%1_brakingSlip"), tr("Max roller speed slip"),
               tr("This controller min target = fastest target * (1 - slip)"), hw.rollers,
               SettingWidgetType_spinBoxWithUnit, 1.0, 0.001, 1.0, Quantity::Fraction, false, false);
    addSetting(DynoSettingId_pidSpeedCorrectionSens, QStringLiteral("pid_%1_speedCorrectionSens"),
               tr("Speed sensitivity correction"), QString(), hw.rollers, SettingWidgetType_pointVectorEditor,
               QVariant(), 0, 0, Quantity::None, false, false);
    insertSettingsGroup(tr("Speed control"), QStringLiteral("speedControl"), hw.rollers, 4,
                        {SettingWizardId_tuneSpeedPid}, helpPicture(QStringLiteral(":/resources/help/ZR5 control systems-Speed controller.png")));

    // Torque controllers are counted by load cells and not by rollers, because the loop needs a
    // measured torque to feed back.
    addSetting(DynoSettingId_torquePidRelayAmplitude, QStringLiteral("torquePID_%1_relayAmplitude"), QString(),
               QString(), hw.loadCells, SettingWidgetType_doubleSpinBox, 0.0, 0.0, 1.0, Quantity::None, true, true);
    addSetting(DynoSettingId_torquePidSyncSettingsCh, QStringLiteral("torquePID_%1_syncSettingsCh"),
               tr("Copy settings from channel"), QString(), hw.loadCells, SettingWidgetType_comboBox, 0, 0, 0,
               Quantity::None, false, false);
    // Gives the fractional setpoint its scale in torque: with 1000 Nm, an argument of 0.4 asks for
    // 400 Nm. A range that does not match the absorber makes the same fraction mean a different
    // torque.
    addSetting(DynoSettingId_torquePidSpRange, QStringLiteral("torquePID_%1_spRange"), tr("Setpoint range"),
               tr("Set to torque available from the absorber"), hw.loadCells, SettingWidgetType_spinBoxWithUnit,
               1000.0, 0.0, inf, Quantity::Torque, false, false);
    addSetting(DynoSettingId_torquePidSpSource, QStringLiteral("torquePID_%1_spSource"), tr("Setpoint source"),
               QString(), hw.loadCells, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_torquePidSpArgument, QStringLiteral("torquePID_%1_spArgument"), tr("Setpoint channel"),
               QString(), hw.loadCells, SettingWidgetType_argumentWidget, QVariant(), 0, 0, Quantity::Fraction, false,
               false);
    // Selects what is taken off the setpoint; the constant in the next row is one possible source.
    // With a setpoint of 400 Nm and a constant of 50 Nm, the controller aims for 350 Nm. The
    // choice has a change handler, attached after registration.
    addSetting(DynoSettingId_torquePidSpSubtrahend, QStringLiteral("torquePID_%1_spSubtrahend"),
               tr("Setpoint subtrahend"), tr("Reduce controller setpoint by this value"), hw.loadCells,
               SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_torquePidSpSubtrahendConstant, QStringLiteral("torquePID_%1_spSubtrahendConstant"),
               tr("Subtrahend constant"), QString(), hw.loadCells, SettingWidgetType_spinBoxWithUnit, 0.0, 0.0, inf,
               Quantity::Torque, false, false);
    // Feed forward and the feedback gains all start at zero, so none of these terms contributes to
    // the output until the loop has been tuned.
    addSetting(DynoSettingId_torquePidKFF, QStringLiteral("torquePID_%1_kFF"), tr("kFF"), tr("Feed forward gain"),
               hw.loadCells, SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_torquePidKP, QStringLiteral("torquePID_%1_kP"), tr("kP"), tr("Proportional term gain"),
               hw.loadCells, SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_torquePidKI, QStringLiteral("torquePID_%1_kI"), tr("kI"), tr("Integral term gain"),
               hw.loadCells, SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_torquePidKDFast, QStringLiteral("torquePID_%1_kDFast"), tr("kD Fast"),
               tr("Derivative term gain (after only error filter)"), hw.loadCells, SettingWidgetType_doubleSpinBox,
               0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_torquePidKD, QStringLiteral("torquePID_%1_kD"), tr("kD Slow"),
               tr("Derivative term gain filtered (after error derivative filter)"), hw.loadCells,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_torquePidKFilter, QStringLiteral("torquePID_%1_kFilter"), tr("Input filter frequency"),
               tr("Error filter"), hw.loadCells, SettingWidgetType_spinBoxWithUnit, 20.0, 1.0, 1000.0,
               Quantity::Frequency, false, false);
    addSetting(DynoSettingId_torquePidKDFilter, QStringLiteral("torquePID_%1_kDFilter"), tr("kD filter frequency"),
               tr("Error derivative filter"), hw.loadCells, SettingWidgetType_spinBoxWithUnit, 10.0, 0.5, 200.0,
               Quantity::Frequency, false, false);
    addSetting(DynoSettingId_torquePidDisableFBInSpeedAndAcc, QStringLiteral("torquePID_%1_disableFBInSpeedAndAcc"),
               tr("Disable feedback in speed and acc modes"), QString(), hw.loadCells, SettingWidgetType_checkBox,
               false, 0, 0, Quantity::None, false, false);
    // On by default. An integral term that has built up needs time to unwind after the setpoint
    // drops to zero; forcing the output to zero avoids that wait.
    addSetting(DynoSettingId_torquePidZeroOutputOn0SP, QStringLiteral("torquePID_%1_zeroOutputOn0SP"),
               tr("Zero output when SP==0"), tr("This will speed up total torque removal"), hw.loadCells,
               SettingWidgetType_checkBox, true, 0, 0, Quantity::None, false, false);
    // The function named in the tooltip lifts small demands and leaves the ends alone: 0.125
    // becomes 0.25, while 0 and 1 stay as they are. It suits brakes whose torque rises faster than
    // in proportion to the drive signal.
    addSetting(DynoSettingId_torquePidLinearization, QStringLiteral("torquePID_%1_linearization"),
               tr("Linearization function"), tr("Select x^(2/3) for eddy current brakes and KX4"), hw.loadCells,
               SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_torquePidSpeedCorrection, QStringLiteral("torquePID_%1_speedCorrection"),
               tr("Speed correction"), QString(), hw.loadCells, SettingWidgetType_pointVectorEditor, QVariant(), 0, 0,
               Quantity::None, false, false);
    insertSettingsGroup(tr("Torque control"), QStringLiteral("torqueControl"), hw.loadCells, 4,
                        {SettingWizardId_tuneTorquePid}, helpPicture(QStringLiteral(":/resources/help/ZR5 control systems-Torque controller.png")));

    // Counted by its own hardware figure, analogInputControllers, which need not equal the number
    // of analog inputs.
    addSetting(DynoSettingId_ainPidRelayAmplitude, QStringLiteral("ainPID_%1_relayAmplitude"), QString(), QString(),
               hw.analogInputControllers, SettingWidgetType_doubleSpinBox, 0.0, 0.0, 1.0, Quantity::None, true, true);
    addSetting(DynoSettingId_ainPidSpSource, QStringLiteral("ainPID_%1_spSource"), tr("Setpoint source"), QString(),
               hw.analogInputControllers, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false, false);
    addSetting(DynoSettingId_ainPidSpArgument, QStringLiteral("ainPID_%1_spArgument"), tr("Setpoint channel"),
               QString(), hw.analogInputControllers, SettingWidgetType_argumentWidget, QVariant(), 0, 0,
               Quantity::Fraction, false, false);
    // The setpoint argument is a fraction while this controller works in volts; the two limits
    // connect them. On a linear scale from 1 V to 4 V, a fraction of 0.5 means 2.5 V. The defaults
    // span the full 0 V to 5 V.
    addSetting(DynoSettingId_ainPidSpMin, QStringLiteral("ainPID_%1_spMin"), tr("Setpoint min voltage"), QString(),
               hw.analogInputControllers, SettingWidgetType_spinBoxWithUnit, 0.0, 0.0, 5.0, Quantity::Voltage, false,
               false);
    addSetting(DynoSettingId_ainPidSpMax, QStringLiteral("ainPID_%1_spMax"), tr("Setpoint max voltage"), QString(),
               hw.analogInputControllers, SettingWidgetType_spinBoxWithUnit, 5.0, 0.0, 5.0, Quantity::Voltage, false,
               false);
    addSetting(DynoSettingId_ainPidKFF, QStringLiteral("ainPID_%1_kFF"), tr("kFF"), tr("Feed forward gain"),
               hw.analogInputControllers, SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false,
               false);
    addSetting(DynoSettingId_ainPidKP, QStringLiteral("ainPID_%1_kP"), tr("kP"), tr("Proportional term gain"),
               hw.analogInputControllers, SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false,
               false);
    addSetting(DynoSettingId_ainPidKI, QStringLiteral("ainPID_%1_kI"), tr("kI"), tr("Integral term gain"),
               hw.analogInputControllers, SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false,
               false);
    addSetting(DynoSettingId_ainPidKDFast, QStringLiteral("ainPID_%1_kDFast"), tr("kD Fast"),
               tr("Derivative term gain (after only error filter)"), hw.analogInputControllers,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    addSetting(DynoSettingId_ainPidKD, QStringLiteral("ainPID_%1_kD"), tr("kD Slow"),
               tr("Derivative term gain filtered (after error derivative filter)"), hw.analogInputControllers,
               SettingWidgetType_doubleSpinBox, 0.0, 0.0, inf, Quantity::None, false, false);
    // Defaults to 100 Hz instead of the 20 Hz of the other controllers, and the derivative filter
    // below allows values down to 0.1 Hz instead of 0.5 Hz. Do not assume common filter limits
    // across the four groups.
    addSetting(DynoSettingId_ainPidKFilter, QStringLiteral("ainPID_%1_kFilter"), tr("Input filter frequency"),
               tr("Error filter"), hw.analogInputControllers, SettingWidgetType_spinBoxWithUnit, 100.0, 1.0, 1000.0,
               Quantity::Frequency, false, false);
    addSetting(DynoSettingId_ainPidKDFilter, QStringLiteral("ainPID_%1_kDFilter"), tr("kD filter frequency"),
               tr("Error derivative filter"), hw.analogInputControllers, SettingWidgetType_spinBoxWithUnit, 10.0, 0.1,
               200.0, Quantity::Frequency, false, false);
    insertSettingsGroup(tr("Analog in control"), QStringLiteral("analogInControl"), hw.analogInputControllers, 6,
                        {SettingWizardId_tuneAinPid}, helpPicture(QStringLiteral(":/resources/help/ZR5 control systems-Analog in controller.png")));

    // The number of audio channels is a fixed 2, as with the stepper motors, and the group call at
    // the end repeats it.
    addSetting(DynoSettingId_audioRecord, QStringLiteral("audio_%1_record"), tr("Record audio stream *"),
               tr("Requires a lot of disk space and memory to analyze run"), 2, SettingWidgetType_checkBox, false, 0,
               0, Quantity::None, false, false);
    addSetting(DynoSettingId_audioProcessLive, QStringLiteral("audio_%1_processLive"),
               tr("Process audio in real time"), tr("Enable audio processing system"), 2, SettingWidgetType_checkBox,
               false, 0, 0, Quantity::None, false, false);
    // Depends on the processing row above, which is off by default, so a playback choice alone
    // produces no sound.
    addSetting(DynoSettingId_audioPlayback, QStringLiteral("audio_%1_playback"), tr("Playback"),
               tr("Process audio needs to be checked"), 2, SettingWidgetType_comboBox, 0, 0, 0, Quantity::None, false,
               false);
    addSetting(DynoSettingId_audioKnockFrequency, QStringLiteral("audio_%1_knock_frequency"),
               tr("Input bandpass filter frequency"), QString(), 2, SettingWidgetType_spinBoxWithUnit, 6000.0, 1.0,
               23000.0, Quantity::Frequency, false, false);
    // Q is the centre frequency divided by the bandwidth. At the defaults, 6000 Hz / 2.3 gives a
    // pass band of about 2600 Hz; a Q of 6 would narrow it to 1000 Hz. The minimum stays above
    // zero, where the bandwidth would be undefined.
    addSetting(DynoSettingId_audioKnockFilterShape, QStringLiteral("audio_%1_knock_filterShape"),
               tr("Input bandpass filter shape (Q)"), tr("Increase to get narrower pass band (2.3 default)"), 2,
               SettingWidgetType_doubleSpinBox, 2.3, 0.1, 1000.0, Quantity::None, false, false);
    addSetting(DynoSettingId_audioKnockGain, QStringLiteral("audio_%1_knock_gain"), tr("Signal gain"),
               tr("Adjust so the signal during no knock operation won't exceed 60%."), 2,
               SettingWidgetType_doubleSpinBox, 1.0, 0.01, 100.0, Quantity::None, false, false);
    // Shares its label with the input filters of the controllers, so go by the key and the id when
    // searching for it. It is a separate stage from the bandpass rows above.
    addSetting(DynoSettingId_audioKnockLevelFilter, QStringLiteral("audio_%1_knock_levelFilter"),
               tr("Input filter frequency"), tr("Set lower frequency to filter out noise."), 2,
               SettingWidgetType_spinBoxWithUnit, 4000.0, 100.0, 10000.0, Quantity::Frequency, false, false);
    // A curve instead of a single number, so the accepted noise level can vary along the curve's
    // axis. It starts empty, and a wizard of this group is dedicated to it.
    addSetting(DynoSettingId_audioKnockEngineNoise, QStringLiteral("audio_%1_knock_engineNoise"), tr("Engine noise"),
               tr("Normal engine noise level, that won't be interpreted as knock"), 2,
               SettingWidgetType_pointVectorEditor, QVariant(), 0, 0, Quantity::None, false, false);
    // Closes the last group. A row added after this call would be collected but not placed on a
    // page, so new audio rows belong above it.
    insertSettingsGroup(tr("Audio input"), QStringLiteral("audioInput"), 2, 2,
                        {SettingWizardId_knockFrequency, SettingWizardId_knockEngineNoise,
                         SettingWizardId_audioSettingsFromLastRun},
                        nullptr);
}
