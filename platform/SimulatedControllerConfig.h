#pragma once

#include <QString>

// How the simulated dyno controller is built and which faults it shows.
// The program reads it from the environment variable ZEMBO_SIM_CONTROLLER, a
// comma-separated list of key=value pairs, for example
// "deviceCode=2,version=OLD_1.0" or "silent=1". Keys:
//   deviceCode   board code it reports (0..255; 0..4 are real boards), default 3
//   revision     board revision letter, default B
//   serial       serial number, default 1042
//   version      firmware version text it runs (default: the program's image)
//   silent       1: answers nothing at all
//   stream       data frames per millisecond it streams (default 0)
//   pageSize     bootloader page size in bytes, default 256
//   flashErrorPage, wrongCheckPage, bootloaderSilentPage
//                page index on which the bootloader reports a flash error,
//                returns a wrong check value, or stays silent (default none)
//   noSyncEcho   1: the sync request is not echoed
//   noUserPageAnswer  1: user-page read requests are left unanswered
//   loadCellClipping  1: the vehicle's load cells read their converter's full scale (clipping)
//   canLoopback  1: every frame the board sends on one CAN bus is received on the other
//   kx4          number of simulated KX4 power modules on CAN bus 0 (serial
//                numbers from 4001); 1 in the program, 0 when built in code
//   stallAfterSync, stallFor  the link stalls once, this many ms after the
//                first sync request (a run start), for stallFor ms: the
//                board's transfer is held as long (as a blocked SPI transfer
//                or a board thread kept from its CPU would hold it) while
//                the vehicle goes on (default: no stall)
//   frequencyFaultAfterSync, frequencyFaultWord  once, this many ms after the
//                first sync request, the next word of frequency input 1 (the
//                first roller's) is replaced by this value (decimal or 0x
//                hex; a float's bits in pulse-count mode), as a corrupted
//                frame would bring it (default: none)
//   dropAfterSync, dropFor, dropCount, dropEvery  the board loses what it
//                measures for dropFor ms, this many ms after the first sync
//                request, dropCount times (default 1) dropEvery ms apart
//                (default 100), as a transmit buffer that overflows loses it,
//                and says so with its full-buffer flag (default: no loss)
//   crcErrorAfterSync  once, this many ms after the first sync request, a
//                frame towards the board goes out with a wrong CRC, as
//                interference on the bus would bring it (default: none)
//   scenarioAfterSync  the scenario's clock stands at its time 0, the car at
//                its start speed, until this many ms after the first sync
//                request (a run start); its first pull then comes in the
//                first run (default: it runs from the board's boot)
// Without a "stream" rate the program's controller measures a vehicle on its
// rollers (SimulatedVehiclePlant) driven by the scenario file that the
// environment variable ZEMBO_SIM_SCENARIO names (no file: a vehicle standing
// still). Built in code, the controller streams the counting test stream.
// ZEMBO_SIM_TARGET_LOG names a file to which the controller appends a line
// "<register> <value as 8 hex digits>" whenever a target register (114 and
// up: arguments, set points, outputs) takes a new value, so a check from
// outside the program sees what the board wrote.
struct SimulatedControllerConfig {
    int deviceCode = 3;
    char revision = 'B';
    quint32 serialNumber = 1042;
    QString firmwareVersion;
    bool silent = false;
    int streamFramesPerMs = 0;
    int bootloaderPageSize = 256;
    int flashErrorPage = -1;
    int wrongCheckPage = -1;
    int bootloaderSilentPage = -1;
    bool noSyncEcho = false;
    bool noUserPageAnswer = false;
    bool loadCellClipping = false;
    // Every frame the board sends on one CAN bus is received on the other.
    bool canLoopback = false;
    // A CANopen node with this id (1 to 127; 0 for none) on bus canopenBus.
    int canopenNode = 0;
    int canopenBus = 0;
    // Simulated KX4 modules (SimulatedKx4Module) on CAN bus 0.
    int kx4Modules = 0;
    // A stall of the link after the first sync (ms; -1 and 0: none).
    int stallAfterSyncMs = -1;
    int stallForMs = 0;
    // One frequency word of input 1 replaced after the first sync (ms; -1: never).
    int frequencyFaultAfterSyncMs = -1;
    quint32 frequencyFaultWord = 0;
    // Measurements lost after the first sync (ms; -1: never).
    int dropAfterSyncMs = -1;
    int dropForMs = 0;
    int dropCount = 1;
    int dropEveryMs = 100;
    // One frame towards the board with a wrong CRC after the first sync (ms; -1: never).
    int crcErrorAfterSyncMs = -1;
    // The scenario starts this long after the first sync instead of at the board's boot (ms; -1: at the boot).
    int scenarioAfterSyncMs = -1;
    // A vehicle plant instead of the test stream, and its scenario file.
    bool vehiclePlant = false;
    QString scenarioFile;
    QString targetLogFile;

    // Parses the list over the defaults; an unknown key or a bad value is an
    // error (the text names it) and leaves the defaults in place.
    static SimulatedControllerConfig fromString(const QString& text, QString* error = nullptr);
    static SimulatedControllerConfig fromEnvironment();
};
