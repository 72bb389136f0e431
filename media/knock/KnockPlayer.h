#pragma once

#include "BiQuad.h"

#include <QDialog>
#include <QByteArray>
#include <QList>

#include <cstdint>
#include <memory>

class AudioSource;
class QCheckBox;
class QComboBox;
class QCPCurve;
class QCustomPlot;
class QPushButton;
class QSlider;
class QTimer;
class RunData;
class VectorChannel;

// Replays the audio recorded with a run, plain or band-pass filtered and
// amplified with the run's own knock settings, plots each input's level
// against engine speed over the run's engine-noise characteristic while it
// plays, and exports an input's whole recording as WAV. The live playback is
// muted while it is open.
class KnockPlayer : public QDialog
{
    Q_OBJECT
public:
    // Builds the player for the run; `ready` is false when the run lacks an
    // engine-noise characteristic (the operator was told).
    KnockPlayer(QWidget* parent, RunData* run);
    ~KnockPlayer() override;

    // Opens the player modally (the ANALYZE list's "Analyze knock recording").
    static void open(RunData* run, QWidget* parent);

    struct Input {
        std::unique_ptr<AudioSource> playback;
        int runIndex = 0;
        BiQuad bandpass;
        float gain = 0.0f;
        // The run's level vector, a shared copy: a recalculation of the run
        // (a setting changed while playing) frees the run's vectors, never
        // these samples. Taken again when the run has recalculated.
        QList<double> level;
        bool hasLevel = false;
        // The run's recording, held here: the run may let go of its copy or
        // recalculate while the player is open.
        QByteArray recording;
        const int16_t* samples = nullptr;
        qsizetype sampleCount = 0;
        QCustomPlot* plot = nullptr;
        QCPCurve* curve = nullptr;
        QCheckBox* enable = nullptr;
        QPushButton* exportButton = nullptr;
        QWidget* column = nullptr;
        // What the last tick played (after filtering), for tests.
        QList<int16_t> lastChunk;
    };

    bool ready = false;
    // The run's sound records could not be read from its file (the operator was told).
    bool recordingUnreadable = false;
    RunData* run = nullptr;
    Input inputs[2];
    QTimer* playTimer = nullptr;
    int selectionStart = 0;
    int selectionEnd = 0;
    quint32 playStartPosition = 0;
    qint64 wallClockStart = 0;
    // Shared copies of the run's time grid and engine speed, as `level`.
    QList<double> time;
    QList<double> engineSpeed;
    QPushButton* playPause = nullptr;
    QPushButton* stop = nullptr;
    QSlider* slider = nullptr;
    QComboBox* playbackType = nullptr;

    // Milliseconds since the epoch; replaceable for tests.
    static qint64 (*clock)();

public Q_SLOTS:
    void slot_playPause();
    void slot_stop();
    void slot_playTick();
    void slot_exportToFile(int channel);

private:
    static void setLiveMuted(bool muted);
    // Takes the run's vectors (again, after a recalculation).
    void slot_takeVectors();
};
