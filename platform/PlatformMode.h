#pragma once

#include <QString>

// Which world the program runs in. Stand-ins for hardware and system services
// are used only when asked for explicitly: ZEMBO_SIMULATE=1 (the simulated dyno
// of `make run`) or ZEMBO_TEST=1 (set by the test runner). Without either, a
// missing device takes its error path; nothing falls back to a simulator.
// Device stand-ins follow ZEMBO_SIMULATE alone; ZEMBO_TEST only keeps system
// commands from running and lets the test switches (testSwitch) take effect.
class PlatformMode
{
public:
    PlatformMode() = delete;

    static bool simulated();
    static bool underTest();
    // The value of an environment variable that only tests and the simulated
    // dyno may set (ports, service addresses, time-outs, keys): empty on a
    // board started without ZEMBO_TEST or ZEMBO_SIMULATE, whatever its
    // environment holds.
    static QString testSwitch(const char* name);
    // True when system commands must only be recorded, never run.
    static bool systemCommandsRecorded() { return simulated() || underTest(); }
};
