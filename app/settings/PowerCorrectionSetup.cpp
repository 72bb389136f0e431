/*
 * Lets the operator choose a correction standard and the sources of the ambient values, and copies
 * those sources into the ambient channels. The constructor builds the form with one argument and
 * one editor per source; init() then gives the sources their default channels, puts the stored
 * choices over them and validates the result. After that, sampleAmbientData() is called with a
 * timestamp and reads whatever the arguments hold at that moment, adding the calibration offset to
 * the temperature.
 */
#include "PowerCorrectionSetup.h"

#include "Argument.h"
#include "ArgumentLineEdit.h"
#include "ArgumentWidget.h"
#include "ChannelId.h"
#include "Channels.h"
#include "MySettings.h"
#include "QuantityComboBox.h"
#include "RunChannel.h"
#include "SpinBoxWithUnit.h"
#include "UnitComboBox.h"
#include "lib/Unit.h"

#include <QComboBox>
#include <QFormLayout>

#include <cmath>

PowerCorrectionSetup::PowerCorrectionSetup(QWidget* parent)
    : QWidget(parent)
{
    auto* form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    comboBox_settings_powerCorrection = new QComboBox(this);
    // The labels below are added before the settings are connected, because a stored index cannot
    // be selected in an empty box.
    comboBox_settings_powerCorrection->setObjectName(QStringLiteral("comboBox_settings_powerCorrection"));
    // The standards' labels: the first label list of the settings store.
    if (const QStringList* labels = theSettings.labels(SettingsLabelList::powerCorrectionStandard))
        comboBox_settings_powerCorrection->addItems(*labels);
    form->addRow(tr("Correction standard"), comboBox_settings_powerCorrection);
    // The main window mirrors the standard before init; the stored one shows at once.
    theSettings.connectComboBox(comboBox_settings_powerCorrection);

    // Takes both pointers by reference, so one call fills a source's argument and editor members.
    // The quantity is locked before the row is added, which keeps a pressure, for instance, from
    // being offered where a temperature belongs.
    auto addSource = [this, form](Argument*& argument, ArgumentWidget*& widget, const char* name,
                                  const QString& label, Quantity quantity) {
        argument = new Argument(this);
        widget = new ArgumentWidget(this, argument);
        widget->setObjectName(QString::fromLatin1(name));
        widget->setLockedQuantity(quantity);
        form->addRow(label, widget);
    };
    addSource(temperatureSource, argument_settings_temperatureSource, "argument_settings_temperatureSource",
              tr("Temperature source"), Quantity::Temperature);
    addSource(pressureSource, argument_settings_pressureSource, "argument_settings_pressureSource",
              tr("Pressure source"), Quantity::Pressure);
    addSource(humiditySource, argument_settings_humiditySource, "argument_settings_humiditySource",
              tr("Humidity source"), Quantity::RelativeHumidity);

    settings_tempSensorCalibration = new SpinBoxWithUnit(this, Quantity::Temperature);
    settings_tempSensorCalibration->setObjectName(QStringLiteral("settings_tempSensorCalibration"));
    settings_tempSensorCalibration->setUnitFromName(QStringLiteral("K"));
    // The calibration is a difference, not a temperature. Kelvin and Rankine start at absolute
    // zero, so they convert by a factor alone: 5 K are 9 °R. Celsius or Fahrenheit would bring
    // their zero offset into the conversion and turn a small correction into hundreds of kelvins.
    settings_tempSensorCalibration->restrictUnits({QStringLiteral("K"), QStringLiteral("°R")});
    // The limits are in kelvins whatever unit is shown, so in °R the box runs from -9 to 9.
    settings_tempSensorCalibration->setRangeSI(-5.0, 5.0);
    settings_tempSensorCalibration->setDecimals(1);
    form->addRow(tr("Temperature sensor calibration"), settings_tempSensorCalibration);
}

// The position in the list is the stored number, so the order of the labels must not change. With
// no selection the index is -1, which is handed on to the conversion as it is.
CorrectionStandard PowerCorrectionSetup::standard() const
{
    return correctionStandardFromStored(comboBox_settings_powerCorrection->currentIndex());
}

// The order of the passes matters. Defaults come first so that the stored choices can replace
// them; assigned after the binding, they would overwrite what the operator chose. Validation comes
// last, when every source and the calibration have their final values.
void PowerCorrectionSetup::init()
{
    const struct {
        Argument* argument;
        ArgumentWidget* widget;
        ChannelId channel;
    } sources[] = {{temperatureSource, argument_settings_temperatureSource, ChannelId_bme280Temperature},
                   {pressureSource, argument_settings_pressureSource, ChannelId_bme280Pressure},
                   {humiditySource, argument_settings_humiditySource, ChannelId_bme280Humidity}};
    for (const auto& source : sources) {
        // A missing channel leaves the argument as it is. The editor is still updated below, so it
        // shows what the argument really holds.
        if (RunChannel* channel = theChannels.getChannel(source.channel, 0))
            source.argument->setChannel(channel, false);
        source.widget->slot_updateWidgetToCurrentArgument();
    }
    for (const auto& source : sources)
        source.widget->bindToSettings(theSettings);
    settings_tempSensorCalibration->bindToSettings(theSettings);
    for (const auto& source : sources)
        source.widget->slot_validateAndUpdateArgument();
}

// Reads the sources and the offset anew at each call, so a changed choice takes effect with the
// next sample. The three targets get the same timestamp and stay comparable.
void PowerCorrectionSetup::sampleAmbientData(qint64 timestampMs)
{
    // Only the temperature has a calibration: a source at 298.15 K with an offset of -1.5 K is
    // written as 296.65 K.
    const struct {
        Argument* source;
        ChannelId target;
        double offset;
    } pairs[] = {{temperatureSource, ChannelId_ambientTemperature, settings_tempSensorCalibration->getValueSI()},
                 {pressureSource, ChannelId_ambientPressure, 0.0},
                 {humiditySource, ChannelId_ambientHumidity, 0.0}};
    for (const auto& pair : pairs) {
        RunChannel* target = theChannels.getChannel(pair.target, 0);
        if (!target)
            continue;
        // A missing source gives NaN, and NaN plus an offset remains NaN. The target thus receives
        // a marked gap at this time rather than keeping its last value as if it were current.
        const double value = pair.source ? pair.source->getValue() : std::nan("");
        target->setData(value + pair.offset, timestampMs);
    }
}
