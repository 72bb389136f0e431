/*
 * Turns the dyno settings of one audio input into orders for its capture thread. init() connects
 * the setting editors, asks for the streams to be opened or closed, hands over a first setup and
 * starts the thread. After that an edit leads either to pushSetup(), which sends all processing
 * values again, or to updatePulseaudioConnection(), which opens or closes the streams.
 * stopPaThread() ends the capture at shutdown; the destructor does so as well if the thread still
 * runs.
 */
#include "AudioController.h"

#include "ChannelId.h"
#include "Channels.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "PAThread.h"
#include "PointVectorEditor.h"
#include "RunChannel.h"
#include "SpinBoxWithUnit.h"
#include "ThreadHandOver.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>

AudioController::AudioController(int input, QObject* parent)
    : QObject(parent)
    , inputIndex(input)
    , thread(new PAThread(input))
{
}

// The thread object has no parent and is deleted here. It must have finished by then, because
// destroying a running QThread aborts the program.
AudioController::~AudioController()
{
    if (thread->isRunning()) {
        thread->quit();
        thread->wait();
    }
    delete thread;
}

// Null while there are no dyno settings; the helpers below then answer with "off" or their
// fallback.
DynoSetting* AudioController::setting(int id) const
{
    return theDynoSettings ? theDynoSettings->getSetting(DynoSettingId(id), inputIndex) : nullptr;
}

bool AudioController::checked(int id) const
{
    const DynoSetting* s = setting(id);
    return s && s->value().toBool();
}

// `ok` stays false when the setting is missing and turns false when its value is not a number, so
// both cases give the fallback. For the gain, a stored 2.5 gives 2.5 and a missing setting gives
// 1.0.
double AudioController::number(int id, double fallback) const
{
    const DynoSetting* s = setting(id);
    bool ok = false;
    const double value = s ? s->value().toDouble(&ok) : 0.0;
    return ok ? value : fallback;
}

bool AudioController::recordingEnabled() const
{
    return checked(DynoSettingId_audioRecord);
}

void AudioController::init()
{
    if (RunChannel* count = theChannels.getChannel(ChannelId_audioKnockCount, inputIndex))
        count->setData(0.0, QDateTime::currentMSecsSinceEpoch());
    thread->resetKnockCount();

    if (DynoSetting* s = setting(DynoSettingId_audioProcessLive)) {
        if (auto* box = s->getWidgetHelper<QCheckBox>(SettingWidgetType_checkBox))
            connect(box, &QCheckBox::stateChanged, this, &AudioController::slot_processInputCheckboxStateChanged);
    }
    // On the first call the thread is not running yet. The request is queued and waits until the
    // thread's event loop handles it.
    updatePulseaudioConnection();
    if (checked(DynoSettingId_audioProcessLive))
        thread->resetFilters();
    if (DynoSetting* s = setting(DynoSettingId_audioRecord)) {
        if (auto* box = s->getWidgetHelper<QCheckBox>(SettingWidgetType_checkBox))
            connect(box, &QCheckBox::stateChanged, this, &AudioController::slot_recordInputCheckboxStateChanged);
    }
    if (DynoSetting* s = setting(DynoSettingId_audioKnockFrequency)) {
        if (auto* box = s->getWidgetHelper<SpinBoxWithUnit>(SettingWidgetType_spinBoxWithUnit))
            connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this, &AudioController::slot_updateBandpassSetup);
    }
    if (DynoSetting* s = setting(DynoSettingId_audioKnockFilterShape)) {
        if (auto* box = s->getWidgetHelper<QDoubleSpinBox>(SettingWidgetType_doubleSpinBox))
            connect(box, &QDoubleSpinBox::valueChanged, this, &AudioController::slot_updateBandpassSetup);
    }
    if (DynoSetting* s = setting(DynoSettingId_audioKnockLevelFilter)) {
        if (auto* box = s->getWidgetHelper<SpinBoxWithUnit>(SettingWidgetType_spinBoxWithUnit))
            connect(box, &SpinBoxWithUnit::signal_valueChangedSI, this,
                    &AudioController::slot_levelFilterFrequencyChanged);
    }
    // Gain, playback mode and the characteristic are taken by the audio thread
    // at each block start; a change here hands it a fresh copy.
    if (DynoSetting* s = setting(DynoSettingId_audioKnockGain)) {
        if (auto* box = s->getWidgetHelper<QDoubleSpinBox>(SettingWidgetType_doubleSpinBox))
            connect(box, &QDoubleSpinBox::valueChanged, this, &AudioController::pushSetup);
    }
    if (DynoSetting* s = setting(DynoSettingId_audioPlayback)) {
        if (auto* box = s->getWidgetHelper<QComboBox>(SettingWidgetType_comboBox))
            connect(box, &QComboBox::currentIndexChanged, this, &AudioController::pushSetup);
    }
    if (DynoSetting* s = setting(DynoSettingId_audioKnockEngineNoise)) {
        if (auto* editor = s->getWidgetHelper<PointVectorEditor>(SettingWidgetType_pointVectorEditor))
            connect(editor, &PointVectorEditor::signal_vectorChanged, this, &AudioController::pushSetup);
    }
    // Comes before the start, so the thread has the operator's values from its first block.
    pushSetup();
    // init() can be called again for the same controller; the flag keeps the thread from being
    // started a second time.
    if (!started) {
        started = true;
        thread->start(QThread::InheritPriority);
    }
}

// Reads every setting afresh and hands over a complete copy, so it does not matter which editor
// changed and the signals' arguments can be ignored.
void AudioController::pushSetup()
{
    PAThread::Setup setup;
    setup.bandpassFrequency = float(number(DynoSettingId_audioKnockFrequency, 6000.0));
    setup.bandpassQ = float(number(DynoSettingId_audioKnockFilterShape, 2.3));
    setup.gain = number(DynoSettingId_audioKnockGain, 1.0);
    setup.levelCutoff = number(DynoSettingId_audioKnockLevelFilter, 4000.0);
    // Without the setting, the playback mode keeps the default of PAThread::Setup.
    if (const DynoSetting* s = setting(DynoSettingId_audioPlayback))
        setup.playbackMode = s->value().toInt();
    if (DynoSetting* s = setting(DynoSettingId_audioKnockEngineNoise)) {
        // The widget is used as a point editor only if the setting says it is one; otherwise the
        // engine noise fields keep their defaults.
        if (s->widgetType == SettingWidgetType_pointVectorEditor) {
            setup.engineNoise = qobject_cast<PointVectorEditor*>(s->widget);
            setup.engineNoiseEmpty = s->value().value<QList<QPointF>>().isEmpty();
        }
    }
    thread->setSetup(setup);
}

void AudioController::updatePulseaudioConnection()
{
    // Recording and live processing share the streams, so switching one off must not close them
    // for the other: they close only when both are off.
    const bool open = checked(DynoSettingId_audioRecord) || checked(DynoSettingId_audioProcessLive);
    QMetaObject::invokeMethod(thread, open ? "slot_startReading" : "slot_stopReading", Qt::QueuedConnection);
}

void AudioController::slot_processInputCheckboxStateChanged(int state)
{
    updatePulseaudioConnection();
    // Starts live processing with fresh filters, so nothing left from an earlier stretch of sound
    // runs into the new one. Switching off needs no reset.
    if (state != 0)
        thread->resetFilters();
}

void AudioController::slot_recordInputCheckboxStateChanged(int)
{
    updatePulseaudioConnection();
}

void AudioController::slot_updateBandpassSetup()
{
    pushSetup();
}

void AudioController::slot_levelFilterFrequencyChanged(double)
{
    pushSetup();
}

void AudioController::flush(std::chrono::steady_clock::time_point start)
{
    thread->flushNextBuffer(start);
}

void AudioController::stopPaThread()
{
    // A thread that is not running could not answer the blocking call below, which would then wait
    // for nothing.
    if (!thread->isRunning())
        return;
    PAThread* const audio = thread;
    // Blocks until the streams are closed in the capture thread; only then may quit() end the
    // event loop that carries out the call.
    ThreadHandOver::blockingCall(audio, [audio] { audio->slot_stopReading(); });
    // Shutdown: the capture thread ends here, before the run thread that owns
    // this controller goes away.
    thread->quit();
    thread->wait();
}
