#pragma once

#include <QList>
#include <QtGlobal>
#include <QMetaObject>
#include <QStringList>

#include <functional>

class AbstractLogWriter;
class RunChannel;

// What the run thread reaches in layers above its own: the operator input
// channels, the other recorded sources (audio capture, serial instruments,
// Modbus, UDS), the odometer and the RUN desktops. The main window fills these
// in at start-up; whatever is left empty is skipped.
struct RunThreadHooks {
    // The operator input channels in row order (logged like the misc channels).
    std::function<QList<RunChannel*>()> operatorInputChannels;
    // Called in the run thread once the run has synchronised, one per source
    // family (audio, UDS, Modbus and serial instruments): each connects its
    // sources to the writer and returns the connections, cut at the stop.
    using SourceConnector = std::function<QList<QMetaObject::Connection>(AbstractLogWriter* writer)>;
    QList<SourceConnector> connectSources;
    // The audio controllers: prepared once the settings are ready, flushed at
    // a run start, their capture threads stopped at shutdown.
    std::function<void()> audioInit;
    std::function<void()> audioFlush;
    std::function<void()> stopAudioCapture;
    // At a run's stop, before its file ends: the recorded audio inputs hand on
    // what their capture has not read yet of the run (still connected to the
    // writer). Returns what could not be had, to be told after the stop.
    std::function<QStringList()> finishAudioRecording;
    // The odometer. Called from the run thread: the owner makes them safe
    // (for example by queued calls).
    std::function<void(qint64 runStartTime)> odometerRunStarted;
    std::function<void(double runSeconds)> odometerRunFinished;
    std::function<void(double speed, qint64 timestamp)> odometerSpeed;
    std::function<void(double acceleration)> odometerAcceleration;
    // The vehicle is silent (the run thread's time-out): every value read
    // from it at `since` or before turns unknown at `t`, while its adapter may
    // still be waiting out a read. Never waits for
    // the adapter or its thread: false when it could not be done now, and it
    // is asked again on the run thread's next step of the silence.
    std::function<bool(qint64 since, qint64 t)> vehicleSilent;
};
