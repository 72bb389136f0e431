#pragma once

#include <atomic>

// What the simulated vehicle's own control units would report of it: engine
// speed (rpm) and road speed (km/h), as the plant's last step left them. The
// plant writes them in the thread that transfers to the simulated controller
// (the MCU link thread of the program); the simulated OBD adapters read them
// in theirs. Atomics, so the plant's 1 ms step takes no lock and allocates
// nothing.
struct SimulatedVehicleReadings {
    std::atomic<double> engineRpm {0.0};
    std::atomic<double> roadSpeedKmh {0.0};
};
