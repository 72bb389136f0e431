/*
 * The first call fixes the choice between simulation and libusb; later calls reuse it.
 */
#include "UsbBus.h"

#include "LibusbBus.h"
#include "PlatformMode.h"
#include "SimulatedUsbSerialBus.h"

UsbBus& UsbBus::instance()
{
    static UsbBus* bus = PlatformMode::simulated()
        ? static_cast<UsbBus*>(&SimulatedUsbSerialBus::instance())
        : static_cast<UsbBus*>(new LibusbBus);
    return *bus;
}
