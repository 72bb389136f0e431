/*
 * Connects settings widgets to live channels through Qt signals, so edits take effect without a
 * separate apply step here. The two setup functions walk the inputs by index, look up the settings
 * and the channel for each, and pass them to tieInput, which makes the connections. Each tieInput
 * call adds new connections, so repeating it for the same widgets would deliver every edit more
 * than once.
 */
#include "DynoSettings.h"

#include "ChannelSetup.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "HwInfo.h"
#include "MySettings.h"
#include "PointVectorEditor.h"
#include "PointVectorEditorAxis.h"
#include "QuantityComboBox.h"
#include "RunChannel.h"
#include "lib/FrequencyInputIds.h"
#include "lib/Tools.h"

#include <QLineEdit>

// Analog inputs and general-purpose frequency sensors: the name, quantity and
// characteristic typed on their pages become the live channel's display name
// and quantity and the characteristic's axis titles, and a name changed in
// the channel setup comes back to the page.

void DynoSettings::tieInput(QLineEdit* name, QuantityComboBox* quantity, PointVectorEditor* curve, RunChannel* channel,
                            const QString& xLabel, Quantity xQuantity, double xMin, double xMax,
                            const QList<QPointF>& defaultCurve)
{
    // The callers pass widget and channel lookups on unchecked, so a null among them ends here and
    // leaves that input untied.
    if (!name || !quantity || !curve || !channel || !channel->setup)
        return;
    ChannelSetup* setup = channel->setup;
    PointVectorEditorAxis* xAxis = curve->axes[PointVectorField_x];
    PointVectorEditorAxis* yAxis = curve->axes[PointVectorField_y];

    // Only an empty curve gets the default; points already there are kept.
    if (curve->vector().isEmpty())
        curve->slot_setVector(defaultCurve);
    xAxis->slot_setLabel(xLabel);
    xAxis->slot_setQuantity(xQuantity);
    xAxis->slot_setRangeSI(xMin, xMax);

    connect(name, &QLineEdit::textChanged, yAxis, &PointVectorEditorAxis::slot_setLabel);
    connect(name, &QLineEdit::textChanged, setup, &ChannelSetup::slot_customDisplayNameChanged);
    // Connecting does not deliver the present text, so the signal is emitted by hand to bring the
    // axis title and the channel up to date. The way back from the setup is connected only
    // afterwards, so this first push cannot rewrite the field through it.
    Q_EMIT name->textChanged(name->text());
    // The comparison ends the round trip from field to setup and back, and spares the user's
    // cursor and undo history, which setText would reset. Passing name as context drops the
    // connection when the field is destroyed.
    connect(setup, &ChannelSetup::signal_setupChanged, name, [setup, name] {
        if (setup->displayName != name->text())
            name->setText(setup->displayName);
    });

    connect(quantity, &QuantityComboBox::signal_quantityChanged, yAxis, &PointVectorEditorAxis::slot_setQuantity);
    connect(quantity, &QuantityComboBox::signal_quantityChanged, setup, &ChannelSetup::slot_setQuantity);
    // Same initial push as for the name, but the quantity has no connection back from the setup.
    Q_EMIT quantity->signal_quantityChanged(quantity->currentQuantity());

    curve->bindToSettings(theSettings);
}

void DynoSettings::setupAinChannelConfiguration(ChannelId channelId, DynoSettingId nameId, DynoSettingId quantityId,
                                                DynoSettingId characteristicId, int count, double minVoltage)
{
    for (int input = 0; input < count; ++input) {
        DynoSetting* name = getSetting(nameId, input);
        DynoSetting* quantity = getSetting(quantityId, input);
        DynoSetting* curve = getSetting(characteristicId, input);
        if (!name || !quantity || !curve)
            continue;
        // The default is a straight line where output equals voltage: a minVoltage of 0 gives (0,
        // 0) to (5, 5).
        tieInput(name->getWidgetHelper<QLineEdit>(SettingWidgetType_lineEdit),
                 quantity->getWidgetHelper<QuantityComboBox>(SettingWidgetType_quantityComboBox),
                 curve->getWidgetHelper<PointVectorEditor>(SettingWidgetType_pointVectorEditor),
                 theChannels.getChannel(channelId, input), tr("Input voltage"), Quantity::Voltage, minVoltage, 5.0,
                 {QPointF(minVoltage, minVoltage), QPointF(5.0, 5.0)});
    }
}

void DynoSettings::setupFreqChannelConfiguration(int count)
{
    for (int slot = 0; slot < count; ++slot) {
        if (slot == 2) {
            // The engine-speed input always measures a shaft.
            if (DynoSetting* sensor = getSetting(DynoSettingId_freqInputSensor, slot))
                sensor->setValue(0);
            // The sensor choice stays at the 0 set above because its setting is hidden, and the
            // slot is never tied to a sensor channel.
            setSettingVisibility(DynoSettingId_freqInputSensor, false, slot);
            continue;
        }
        // Settings count MCU slots, live channels count digital inputs.
        const int input = int(Tools::digitalFreqInputFromMcuFreqInput(static_cast<McuFreqInput>(slot)));
        // The limit applies to the translated number, while settings below are still looked up by
        // slot. Swapping the two indexes would tie a page to another input's channel.
        if (input >= theHwInfo.freqInputs)
            continue;
        DynoSetting* name = getSetting(DynoSettingId_freqInputSensorName, slot);
        DynoSetting* quantity = getSetting(DynoSettingId_freqInputSensorQuantity, slot);
        DynoSetting* curve = getSetting(DynoSettingId_freqInputSensorCharacteristic, slot);
        if (!name || !quantity || !curve)
            continue;
        // The axis accepts up to 10 MHz, though the default one-to-one line ends at 15000 Hz.
        tieInput(name->getWidgetHelper<QLineEdit>(SettingWidgetType_lineEdit),
                 quantity->getWidgetHelper<QuantityComboBox>(SettingWidgetType_quantityComboBox),
                 curve->getWidgetHelper<PointVectorEditor>(SettingWidgetType_pointVectorEditor),
                 theChannels.getChannel(ChannelId_freqInputSensorValue, input), tr("Input frequency"),
                 Quantity::Frequency, 0.0, 10000000.0, {QPointF(0.0, 0.0), QPointF(15000.0, 15000.0)});
    }
}
