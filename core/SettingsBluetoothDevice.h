#pragma once

class BluetoothLocalDevice;

// The settings store's local Bluetooth adapter (pairing state and pairing
// requests), made with the store in the GUI thread from the platform's
// Bluetooth stack, so tests and the simulator script it. Null before the
// store exists.
BluetoothLocalDevice* settingsBluetoothDevice();
