/*
 * Replays the two recorded audio inputs of a run in step with its time vector. The constructor
 * loads each recording, plots the engine noise characteristic, opens the outputs and sets the
 * ready flag last; open() shows the dialog only then. Starting playback fixes a position in the
 * run and a clock reading, and each timer tick moves every input forward to the time passed since,
 * plotting level over engine speed and writing the matching samples. The ticks work on copies of
 * the run's vectors, which are taken again whenever the run reports a change. Live audio stays
 * muted from construction until the destructor or a refused setup.
 */
#include "KnockPlayer.h"

#include "AudioInputs.h"
#include "AudioSource.h"
#include "KnockAudio.h"
#include "KnockPlaybackType.h"
#include "MySettings.h"
#include "PAThread.h"
#include "PathSaver.h"
#include "RunData.h"
#include "VectorChannel.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <cmath>

namespace {
qint64 systemClock()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Accepts the points either as a typed list or as a generic list of variants. An invalid variant
// gives an empty list, which the constructor takes as a missing characteristic.
QList<QPointF> pointsOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QList<QPointF>>())
        return value.value<QList<QPointF>>();
    QList<QPointF> points;
    for (const QVariant& entry : value.toList())
        points.append(entry.toPointF());
    return points;
}

// One rad/s is about 9.549 rpm, so 100 rad/s is drawn at about 955 rpm.
constexpr double radPerSecondToRpm = 60.0 / (2.0 * M_PI);
} // namespace

// Start and tick both read the time through this pointer, so replacing it moves the whole playback
// clock.
qint64 (*KnockPlayer::clock)() = &systemClock;

// Inputs without a capture thread are skipped.
void KnockPlayer::setLiveMuted(bool muted)
{
    for (int i = 0; i < AudioInputs::inputCount; ++i) {
        if (PAThread* thread = AudioInputs::captureThread(i))
            thread->setMuted(muted);
    }
}

void KnockPlayer::open(RunData* run, QWidget* parent)
{
    KnockPlayer player(parent, run);
    if (player.ready)
        DialogAnswerer::exec(&player);
}

// Each early return below leaves the ready flag false, so open() does not show the dialog. The
// widgets and the timer exist by then, which keeps the destructor valid on every path.
KnockPlayer::KnockPlayer(QWidget* parent, RunData* runData)
    : QDialog(parent)
    , run(runData)
{
    setLiveMuted(true);
    setWindowTitle(tr("Knock Player"));
    resize(700, 700);
    auto* layout = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    layout->addLayout(columns);
    for (int a = 0; a < 2; ++a) {
        Input& in = inputs[a];
        in.column = new QWidget(this);
        auto* col = new QVBoxLayout(in.column);
        in.plot = new QCustomPlot(in.column);
        in.plot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        col->addWidget(in.plot);
        in.enable = new QCheckBox(tr("Enable"), in.column);
        in.enable->setChecked(true);
        col->addWidget(in.enable);
        in.exportButton = new QPushButton(tr("Export to .WAV"), in.column);
        col->addWidget(in.exportButton);
        connect(in.exportButton, &QPushButton::clicked, this, [this, a] { slot_exportToFile(a); });
        columns->addWidget(in.column);
        const FrameId table = a == 0 ? FrameId_audio_1 : FrameId_audio_2;
        bool readable = true;
        in.recording = run ? run->frameTable(table, &readable) : QByteArray();
        if (!readable)
            recordingUnreadable = true;
        // Integer division drops an odd last byte: 9601 bytes give 4800 samples.
        in.sampleCount = in.recording.size() / qsizetype(sizeof(int16_t));
        // Points into the byte array held beside it, so that array must stay unchanged as long as
        // the pointer is used.
        in.samples = in.sampleCount > 0 ? reinterpret_cast<const int16_t*>(in.recording.constData()) : nullptr;
        in.column->setVisible(in.sampleCount > 0);
    }
    auto* controls = new QHBoxLayout;
    layout->addLayout(controls);
    playPause = new QPushButton(QIcon::fromTheme(QStringLiteral("media-playback-start")), QString(), this);
    stop = new QPushButton(QIcon::fromTheme(QStringLiteral("media-playback-stop")), QString(), this);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(0, 100);
    playbackType = new QComboBox(this);
    playbackType->setObjectName(QStringLiteral("knockPlayer_playbackType"));
    playbackType->addItem(tr("plain"));
    playbackType->addItem(tr("filtered and amplified"));
    // Connected after both entries exist, because a combo box can only select an index it has.
    theSettings.connectComboBox(playbackType);
    controls->addWidget(playPause);
    controls->addWidget(stop);
    controls->addWidget(slider, 1);
    controls->addWidget(playbackType);
    connect(playPause, &QPushButton::clicked, this, &KnockPlayer::slot_playPause);
    connect(stop, &QPushButton::clicked, this, &KnockPlayer::slot_stop);
    playTimer = new QTimer(this);
    playTimer->setInterval(40);
    connect(playTimer, &QTimer::timeout, this, &KnockPlayer::slot_playTick);

    if (!run)
        return;
    if (recordingUnreadable) {
        Tools::showError(tr("The sound recording could not be read from the run file: ") + run->fileName
                         + QStringLiteral("\n") + tr("Details in") + QStringLiteral(" .zembo/log/"));
        setLiveMuted(false);
        return;
    }
    // An empty characteristic for either input ends the setup.
    for (int a = 0; a < 2; ++a) {
        Input& in = inputs[a];
        const QList<QPointF> noise = pointsOf(run->getSettingValue(DynoSettingId_audioKnockEngineNoise, a, QVariant()));
        if (noise.isEmpty()) {
            Tools::showInfo(tr("Engine noise characteristic is empty in this run"));
            setLiveMuted(false);
            return;
        }
        QList<double> x;
        QList<double> y;
        for (const QPointF& p : noise) {
            x.append(p.x() * radPerSecondToRpm);
            y.append(p.y());
        }
        QCPGraph* graph = in.plot->addGraph();
        graph->setData(x, y);
        in.plot->xAxis->setLabel(tr("Engine speed [RPM]"));
        // The axis ends at the last point, which is the highest speed only if the points are
        // stored in rising order.
        in.plot->xAxis->setRange(0.0, x.last());
        in.plot->yAxis->setLabel(tr("Amplitude"));
        in.plot->yAxis->setRange(0.0, 1.0);
        // A curve keeps its points in the order they were added, while a graph sorts them by x;
        // engine speed may rise and fall during a run. The plot owns the curve.
        in.curve = new QCPCurve(in.plot->xAxis, in.plot->yAxis);
        in.curve->setLineStyle(QCPCurve::lsNone);
        in.curve->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssPlus, 6));
        in.curve->setPen(QPen(Qt::red));
        in.bandpass.setFrequencyAndQ(
            48000.0f, float(run->getSettingValueDouble(DynoSettingId_audioKnockFrequency, a, 0.0)),
            float(run->getSettingValueDouble(DynoSettingId_audioKnockFilterShape, a, 2.3)));
        in.gain = float(run->getSettingValueDouble(DynoSettingId_audioKnockGain, a, 0.0));
    }
    const auto [first, last] = run->getSelectionIndexes();
    selectionStart = first;
    selectionEnd = last;
    slot_takeVectors();
    connect(run, &RunData::signal_vectorsChanged, this, &KnockPlayer::slot_takeVectors);
    for (int a = 0; a < 2; ++a) {
        Input& in = inputs[a];
        in.playback = AudioSource::create(a);
        QString error;
        if (!in.playback || !in.playback->openPlayback(QStringLiteral("Zembo_KnockPlayer_ch%1").arg(a + 1), &error)) {
            qDebug() << "Error connecting to pulseaudio for playback stream:" << error;
            // An input whose output cannot be opened is still plotted by the ticks, only without
            // sound.
            in.playback.reset();
        }
    }
    ready = true;
}

// A channel the run lacks becomes an empty list. Sizes can differ after a recalculation, so the
// tick checks each index against the list it reads.
void KnockPlayer::slot_takeVectors()
{
    const VectorChannel* t = run->getMainTimeVector();
    time = t ? t->rawSamples() : QList<double>();
    const VectorChannel* e = run->getVectorChannel(ChannelId_engineSpeed, 0);
    engineSpeed = e ? e->rawSamples() : QList<double>();
    for (int a = 0; a < 2; ++a) {
        const VectorChannel* level = run->getVectorChannel(ChannelId_audioLevel, a);
        inputs[a].hasLevel = level != nullptr;
        inputs[a].level = level ? level->rawSamples() : QList<double>();
    }
}

KnockPlayer::~KnockPlayer()
{
    for (Input& in : inputs) {
        if (in.playback)
            in.playback->closePlayback();
    }
    setLiveMuted(false);
}

// Pausing keeps no exact position: the next start is worked out from the slider, which holds whole
// percent of the selection.
void KnockPlayer::slot_playPause()
{
    if (playTimer->isActive()) {
        playTimer->stop();
        playPause->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start")));
        slider->setEnabled(true);
        return;
    }
    if (time.isEmpty())
        return;
    // The selection may reach beyond the time vector, so the result is held to its valid indexes.
    const int start =
        std::clamp(KnockAudio::startIndex(selectionStart, selectionEnd, slider->value()), 0, int(time.size()) - 1);
    for (Input& in : inputs) {
        // The filter remembers earlier samples, which do not belong to the new position.
        in.bandpass.reset();
        in.runIndex = start;
        if (in.curve)
            in.curve->data()->clear();
        in.plot->replot();
    }
    // The time vector is in seconds and the clock in milliseconds: 12.5 s becomes 12500.
    playStartPosition = quint32(time.at(start) * 1000.0);
    wallClockStart = clock();
    playTimer->start(40);
    playPause->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-pause")));
    slider->setEnabled(false);
}

void KnockPlayer::slot_stop()
{
    playTimer->stop();
    slider->setValue(0);
    slider->setEnabled(true);
    playPause->setIcon(QIcon::fromTheme(QStringLiteral("media-playback-start")));
}

// Progress follows the clock and not the number of ticks, so a late tick plays a longer chunk and
// catches up.
void KnockPlayer::slot_playTick()
{
    if (time.isEmpty())
        return;
    const quint32 target = playStartPosition + quint32(clock() - wallClockStart);
    // Indexes stay inside every vector the run gave us.
    const int end = int(std::min<qsizetype>(selectionEnd, time.size() - 1));
    for (int a = 0; a < 2; ++a) {
        Input& in = inputs[a];
        if (!in.hasLevel)
            continue;
        const QList<double>& level = in.level;
        int i = in.runIndex;
        if (i >= end || i >= level.size())
            continue;
        // The chunk begins at the step where the previous tick ended, so successive chunks join
        // without gap or overlap.
        const qsizetype chunkStart = KnockAudio::sampleAt(time.at(i), in.sampleCount);
        QList<double> xs;
        QList<double> ys;
        // Takes at least one step per tick. With a 10 ms grid, a start at 12.50 s and a target of
        // 12535 ms, it plots the steps 12.50 to 12.53 and stops at 12.54, so the audio runs from
        // 12.50 to 12.54 s.
        while (true) {
            const double speed = i < engineSpeed.size() ? engineSpeed.at(i) : NAN;
            xs.append(speed * radPerSecondToRpm);
            ys.append(i < level.size() ? level.at(i) : NAN);
            ++i;
            in.runIndex = i;
            if (i >= end) {
                // Only the timer and the controls are reset here; the last chunk is still played
                // below, and the other input still gets its turn in this tick.
                slot_stop();
                break;
            }
            if (!(time.at(i) * 1000.0 < target))
                break;
        }
        // Audio shorter than the time vector is never read past its end.
        const qsizetype chunkEnd = std::max(chunkStart, KnockAudio::sampleAt(time.at(std::min(i, end)), in.sampleCount));
        // A copy, so that filtering leaves the recording as it was for later replays and the
        // export.
        in.lastChunk = QList<int16_t>(in.samples + chunkStart, in.samples + chunkEnd);
        if (knockPlaybackTypeFromStored(playbackType->currentIndex()) == KnockPlaybackType::filteredAndAmplified)
            KnockAudio::filterChunk(in.lastChunk.data(), in.lastChunk.size(), in.bandpass, in.gain);
        // Once the end is reached, the slider must keep the zero set by slot_stop(). Otherwise 50
        // steps into a selection of 200 shows 25.
        if (playTimer->isActive()) {
            const int span = selectionEnd - selectionStart;
            slider->setValue(span > 0 ? (i - selectionStart) * 100 / span : 0);
        }
        // A disabled input has already moved on above, so it rejoins at the current position when
        // enabled again.
        if (in.enable->isChecked()) {
            for (qsizetype k = 0; k < xs.size(); ++k)
                in.curve->addData(xs.at(k), ys.at(k));
            QString error;
            if (in.playback && !in.lastChunk.isEmpty() &&
                !in.playback->write(in.lastChunk.constData(), int(in.lastChunk.size()), &error))
                qDebug() << "Error playing pulseaudio stream" << error;
            in.plot->replot();
        }
    }
}

// Writes the recording unfiltered and in full, whatever the selection or playback type.
void KnockPlayer::slot_exportToFile(int channel)
{
    if (channel < 0 || channel > 1 || !run)
        return;
    const QString file = thePathSaver.getSaveFileName(Paths::saveAudio, tr("Export audio to WAV"),
                                                      QFileInfo(run->fileName).completeBaseName() + QStringLiteral(".wav"));
    if (file.isEmpty())
        return;
    const Input& in = inputs[channel];
    if (!KnockAudio::writeWav(file, in.samples, in.sampleCount))
        Tools::showError(tr("Can't open file for writing"));
}
