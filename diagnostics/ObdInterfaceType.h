#pragma once

#include "StoredChoice.h"

// The transport to the OBD adapter ("comboBox_settings_obdInterfaceType", the
// selector's index, stored in the settings; its labels are the settings
// store's OBD interface list).
enum class ObdInterfaceType : int {
    none = 0,
    serial = 1,    // "USB / Serial": a serial port
    bluetooth = 2, // "Bluetooth"
    usbSerial = 3, // "USB / UsbSerial": the program's own USB-serial driver
};

template <>
struct StoredChoices<ObdInterfaceType> {
    static constexpr ObdInterfaceType all[] = {ObdInterfaceType::none, ObdInterfaceType::serial,
                                               ObdInterfaceType::bluetooth, ObdInterfaceType::usbSerial};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every type.
constexpr ObdInterfaceType obdInterfaceTypeFromStored(int stored)
{
    return choiceFromStored<ObdInterfaceType>(stored);
}
