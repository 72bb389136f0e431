/*
 * Builds the real stack on the first call outside simulated mode and shares it afterwards; callers
 * must not delete it.
 */
#include "BluetoothStack.h"

#include "PlatformMode.h"
#include "QtBluetoothStack.h"
#include "SimulatedBluetoothStack.h"

BluetoothStack* BluetoothStack::instance()
{
    if (PlatformMode::simulated())
        return &SimulatedBluetoothStack::instance();
    static QtBluetoothStack real;
    return &real;
}
