#pragma once

#include "SimulatedVehicleReadings.h"

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <limits>
#include <memory>

// An ELM327-style adapter with a vehicle of two ECUs (engine 7E8, transmission
// 7E9) behind it, for tests and ZEMBO_SIMULATE=1. It takes one command line at
// a time and gives the bytes the adapter would print, prompt included. What it
// knows of the command set: ATZ ATE ATL ATS ATH ATSP ATDP ATSH ATI AT@1 and
// the response-count digit; services 01 (PID bitmaps 00..E0), 03, 04, 09 and
// UDS 22 and 19, with negative responses and a pending response (7F..78)
// before one answer. Faults are switched by the public flags.
class SimulatedObdAdapter
{
public:
    SimulatedObdAdapter();

    // One command line without its carriage return; the adapter's output.
    QByteArray handleCommand(const QByteArray& line);

    // Every command line received, as received (without the CR).
    QList<QByteArray> commandLog() const;
    void clearCommandLog();

    // The vehicle's engine and road speed while no source is connected: what
    // tests set.
    std::atomic<double> engineRpm {850.0};
    std::atomic<double> roadSpeedKmh {0.0};
    // From now on PIDs 0C and 0D answer what `source` holds (the simulated
    // dyno's vehicle plant); null goes back to the two values above.
    void setVehicleSource(std::shared_ptr<const SimulatedVehicleReadings> source);

    // The protocol the vehicle speaks (ATSP digit, 6 = CAN 11 bit 500 kbit/s,
    // 7 = CAN 29 bit, 3 = ISO 9141-2).
    std::atomic<int> vehicleProtocol {6};
    // Faults.
    std::atomic<bool> vehicleOff {false};
    std::atomic<bool> identificationWithFC {false};
    std::atomic<bool> stopNextRequest {false};
    // When the vehicle's road speed rises through this (km/h), its control
    // units stop answering ("NO DATA") for vehicleOffForMs, or for good with
    // 0, as a vehicle whose bus goes quiet in a pull; again at every later
    // rise through it. NaN: never.
    std::atomic<double> vehicleOffAboveKmh {std::numeric_limits<double>::quiet_NaN()};
    std::atomic<int> vehicleOffForMs {0};
    // Meanwhile the adapter itself answers nothing at all, not even its
    // prompt, as one that hangs: every read waits for its time-out.
    std::atomic<bool> vehicleOffSilent {false};
    // Sets the faults above from ZEMBO_SIM_OBD's text ("vehicleOffAbove=150,
    // vehicleOffFor=4000,
    // vehicleOffSilent=1"); false with `error` set for a key or number it
    // does not know. "vehicleOffUntil=PATH" holds a silence on past
    // vehicleOffFor until the file PATH exists: a test that needs so many
    // polls of the silence ends it once it has them, however slowly a
    // loaded machine lets it poll.
    bool configure(const QString& text, QString* error = nullptr);

private:
    struct Ecu {
        int canId;            // reply id (11-bit)
        QList<int> pids;      // supported service 01 PIDs (bitmap PIDs included)
    };

    QByteArray finish(const QList<QByteArray>& lines) const;
    QByteArray vehicleRequest(const QByteArray& hex);
    QList<QByteArray> ecuAnswer(const Ecu& ecu, const QByteArray& request, bool& negative) const;
    QList<QByteArray> formatFrames(const Ecu& ecu, const QByteArray& payload) const;
    QByteArray pidData(const Ecu& ecu, int pid) const;
    QByteArray hex(const QByteArray& bytes) const;
    // The vehicleOffAboveKmh fault holds now.
    bool offAboveSpeed(double kmh);

    mutable QMutex mutex;
    QList<QByteArray> log;
    QList<Ecu> ecus;
    bool echo = true;
    bool linefeeds = true;
    bool spaces = true;
    bool headers = false;
    int protocol = 0;          // 0 automatic
    bool searched = false;     // automatic search done
    QByteArray header;         // ATSH, empty for the default
    std::shared_ptr<const SimulatedVehicleReadings> vehicleSource;
    bool offSinceSet = false; // the speed was reached at offSince
    bool offArmed = false;    // below the speed at the last request
    QString offUntilFile;     // empty: the silence ends after vehicleOffForMs alone
    std::chrono::steady_clock::time_point offSince;
};
