#pragma once

class SpiTransport;

// Start-up links of the vehicle diagnostics to the layers that cannot name it.
namespace Diagnostics {

// The UDS family of the channel registry and the factory of a recorded run's
// "udsChannelSetup".
void registerHooks();

// Loads "UDSChannels.xml" into the live model (once), shows its errors with
// "UDS " in front and saves the list when the program quits.
void initUdsChannels();

// Loads "UDSChannels.xml" into the live model the first time it is called;
// false on every later call.
bool loadUdsChannelsOnce();

// On the simulated dyno only: its OBD adapters answer with the engine and
// road speed of the vehicle on `mcuBus` (when that is the simulated
// controller with its vehicle), the one behind the simulated Bluetooth stack
// and one on a serial port ("simulatedObdAdapter" in the configuration
// folder) that the OBD page's port picker offers. Called once, after the
// single-instance check, before the OBD thread starts.
void startSimulatedAdapters(SpiTransport* mcuBus);

} // namespace Diagnostics
