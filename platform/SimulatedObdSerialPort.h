#pragma once

#include "SimulatedObdAdapter.h"
#include "SimulatedObdPty.h"

#include <QString>

// The simulated dyno's OBD adapter on a serial port (ZEMBO_SIMULATE=1 only):
// a SimulatedObdAdapter served on a pty, reached under a name that stays the
// same from start to start: a symbolic link to the pty's slave, made anew by
// every start. A port chosen once in the OBD settings is so found again after
// a restart, and removing the link unplugs the port by its name.
//
// The program makes one at start-up and registers it as `program()`; the OBD
// page's port picker offers its name beside the machine's own ports.
class SimulatedObdSerialPort
{
public:
    explicit SimulatedObdSerialPort(const QString& linkPath);
    // Unplugs the adapter and removes the link when it still leads to it.
    ~SimulatedObdSerialPort();

    SimulatedObdSerialPort(const SimulatedObdSerialPort&) = delete;
    SimulatedObdSerialPort& operator=(const SimulatedObdSerialPort&) = delete;

    // Opens the pty and points the link at its slave. False with `error` set
    // when no pty could be made or the link's name is taken by something that
    // is not a link (it is left alone).
    bool start(QString* error = nullptr);
    // The name the program opens: the link.
    QString portName() const { return link; }
    QString slaveName() const { return pty.slaveName(); }

    SimulatedObdAdapter adapter;

    // The program's port, null unless the simulated dyno made one.
    static SimulatedObdSerialPort* program();
    static void setProgram(SimulatedObdSerialPort* port);

private:
    QString link;
    SimulatedObdPty pty {adapter};
    bool linked = false;
};
