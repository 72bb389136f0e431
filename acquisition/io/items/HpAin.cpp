/*
 * Shows two inputs in one text, each as a block of name, channel value and voltage. The mode
 * setting is read again on each tick, so a changed mode shows at the next refresh.
 */
#include "HpAin.h"

#include "DynoSetting.h"
#include "HpAinMode.h"
#include "HwInfo.h"
#include "IOReadings.h"
#include "RunThread.h"

#include <iterator>
#include <limits>

const int HpAin::thermocoupleMode = storedNumber(HpAinMode::kTypeThermocouple);

HpAin::HpAin(QWidget* parent)
    : IOItem(parent)
{
    setLabel(QStringLiteral("High\nprec.\nanalog\ninput"));
    if (theHwInfo.deviceCode == DeviceCode_ZR6)
        addPins({PinType_black, PinType_white, PinType_black, PinType_white});
    else
        addPins({PinType_white, PinType_black, PinType_white});
    valueLabel->setWordWrap(true);
}

QString HpAin::inputBlock(int input) const
{
    const DynoSetting* modeSetting = dynoSetting(DynoSettingId_hpAinMode, input);
    const HpAinMode mode = hpAinModeFromStored(modeSetting ? modeSetting->value().toInt() : -1);
    QString block = QStringLiteral("ch") + QString::number(input + 1) + QLatin1Char('\n')
                    + valueWithUnit(ChannelId_hpAin, input);
    // The closing line break stands in for the voltage line, so a block has three lines in either
    // case.
    if (mode == HpAinMode::kTypeThermocouple)
        return block + QLatin1Char('\n');
    const double gain = hpAinCountScale(mode);
    const double raw = IOReadings::filterOutputOf(IOReadings::FilterGroup_hpAnalogInputs, input);
    return block + QLatin1Char('\n') + fixed(raw * gain, 0, 2) + QLatin1Char('V');
}

void HpAin::updateTimerTick()
{
    // Tile id 1 covers inputs 2 and 3, shown as ch3 and ch4.
    setValueText(inputBlock(2 * id) + QStringLiteral("\n\n") + inputBlock(2 * id + 1));
}
