/*
 * Proposes an engine noise characteristic from a recorded run and hands it to the settings editor.
 * run() asks for a file, useRun() fetches its speed, level and audio data, and the dialog opens if
 * that worked. slot_newSelection() turns a selection in the range plot into sample indices, and
 * recalculateEngineNoiseVector() cuts out that part, has KnockEngineNoise judge it and shows the
 * points or the reason there are none. The points are kept twice: curveX and curveY in the display
 * unit for the plot, characteristic in SI for slot_loadCharacteristic().
 */
#include "KnockEngineNoiseWizard.h"

#include "ChannelSetup.h"
#include "DynoSetting.h"
#include "DynoSettings.h"
#include "KnockAudio.h"
#include "KnockEngineNoise.h"
#include "MySettings.h"
#include "OpenedRunsManager.h"
#include "PathSaver.h"
#include "PointVectorEditor.h"
#include "RangeSelectionPlot.h"
#include "RunData.h"
#include "SpinBoxWithUnit.h"
#include "VectorChannel.h"
#include "VectorScatterPlot.h"
#include "lib/DialogAnswerer.h"
#include "lib/Tools.h"
#include "lib/Unit.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

#include <cmath>

// Builds the form from top to bottom; the range plot gets its channels later, in useRun().
// inputIndex picks the audio input whose level, recording and setting are used.
KnockEngineNoiseWizard::KnockEngineNoiseWizard(int inputIndex, QWidget* parent)
    : QDialog(parent)
    , input(inputIndex)
{
    setWindowTitle(tr("Knock Engine Noise Wizard"));
    resize(700, 700);
    form = new QFormLayout(this);
    form->setLabelAlignment(Qt::AlignRight);
    addTip(tr("This tool creates an engine noise characteristic for use with the knock detection system."));
    addTip(tr("1. Select run part covering whole engine speed range, where there was no knocking:"));
    rangePlot = new RangeSelectionPlot(this);
    rangePlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    form->addRow(rangePlot);
    addTip(tr("2. Set preferred tolerance margin and engine noise characteristic resolution:"));
    tolerance = new SpinBoxWithUnit(this, Quantity::Fraction);
    tolerance->setObjectName(QStringLiteral("knockEngineNoiseWizard_engineNoiseTolerance"));
    tolerance->setToolTip(tr("Set over 100% to get additional tolerance over the measured noise."));
    // The tolerance multiplies the measured levels: 1.2 turns a level of 0.30 into a threshold of
    // 0.36. Values under 1 put the curve below the loudest noise measured.
    tolerance->setRangeSI(0.9, 2.0);
    tolerance->setValueSI(1.0);
    form->addRow(tr("Engine noise tolerance"), tolerance);
    speedResolution = new SpinBoxWithUnit(this, Quantity::RotationalSpeed);
    speedResolution->setObjectName(QStringLiteral("knockEngineNoiseWizard_engineSpeedResolution"));
    speedResolution->setToolTip(tr("Engine speed resolution"));
    speedResolution->setRangeSI(0.10471975511965977, 1047.1975511965977);
    speedResolution->setValueSI(52.35987755982988);
    form->addRow(tr("Speed resolution"), speedResolution);
    addTip(tr("4. Here is engine noise as a function of engine speed and a proposed engine noise characteristic:"));
    scatterPlot = new VectorScatterPlot(this);
    scatterPlot->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    form->addRow(scatterPlot);
    finding = new QLabel(this);
    finding->setObjectName(QStringLiteral("knockEngineNoiseWizard_finding"));
    finding->setWordWrap(true);
    form->addRow(finding);
    loadButton = new QPushButton(tr("Load characteristic to settings"), this);
    // Stays off until recalculateEngineNoiseVector() has a proposal to load.
    loadButton->setEnabled(false);
    form->addRow(loadButton);
    connect(loadButton, &QPushButton::clicked, this, &KnockEngineNoiseWizard::slot_loadCharacteristic);
}

void KnockEngineNoiseWizard::addTip(const QString& text)
{
    auto* tip = new QLabel(text, this);
    tip->setWordWrap(true);
    Tools::setTextColorWithPalette(tip, QColor(0, 130, 0));
    form->addRow(tip);
}

void KnockEngineNoiseWizard::run()
{
    const QString file = thePathSaver.getOpenFileName(Paths::openRun, tr("Select run log for noise calibration"));
    if (file.isEmpty() || !useRun(file))
        return;
    DialogAnswerer::exec(this);
}

// Returns false after telling the user what failed, and run() then does not open the dialog. The
// channels are fetched after loadAll() and calculateAll() have both returned 0, so the order of
// the steps matters.
bool KnockEngineNoiseWizard::useRun(const QString& fileName)
{
    runData = theOpenedRunsManager.getRunData(fileName);
    if (!runData) {
        Tools::showError(tr("Error opening run data file"));
        return false;
    }
    const int loaded = runData->loadAll(RunData::LoadFollowedBy::calculation);
    // A result of 1 gets a general message; for other nonzero results the run data holds a refusal
    // that tells the reason itself.
    if (loaded != 0) {
        if (loaded == 1)
            Tools::showError(tr("Error loading run data"));
        else
            runData->takeRefusal().tell();
        return false;
    }
    if (runData->calculateAll(false) != 0) {
        const QString why = runData->takeRefusal().text;
        Tools::showError(why.isEmpty() ? tr("Error calculating base run data")
                                       : tr("Error calculating base run data") + QLatin1Char('\n') + why);
        return false;
    }
    engineSpeed = runData->getVectorChannel(ChannelId_engineSpeed, 0);
    if (!engineSpeed) {
        Tools::showError(tr("Engine speed channel not available"));
        return false;
    }
    level = runData->getVectorChannel(ChannelId_audioLevel, input);
    if (!level) {
        Tools::showError(tr("Audio level channel not available"));
        return false;
    }
    bool readable = true;
    // Input 0 reads the first audio table, any other index the second. An empty recording is no
    // error here: the proposal is then made without the clipping check.
    recording = runData->frameTable(input == 0 ? FrameId_audio_1 : FrameId_audio_2, &readable);
    rangePlot->setAxisChannel(PlotAxis_left, engineSpeed);
    rangePlot->setAxisChannel(PlotAxis_right, level);
    scatterPlot->clearData(PlotAxis_right);
    connect(rangePlot, &RangeSelectionPlot::signal_newSelection, this, &KnockEngineNoiseWizard::slot_newSelection);
    connect(tolerance, &SpinBoxWithUnit::signal_valueChangedSI, this, &KnockEngineNoiseWizard::slot_marginChanged);
    connect(speedResolution, &SpinBoxWithUnit::signal_valueChangedSI, this,
            &KnockEngineNoiseWizard::slot_engineSpeedResolutionChanged);
    // Bound after the connections, so a value change made by the binding already reaches the
    // slots.
    tolerance->bindToSettings(theSettings);
    speedResolution->bindToSettings(theSettings);
    return true;
}

// Maps the selected times to sample indices. The times must ascend, since the loop stops at the
// first one past the end. With times 0, 1, 2, 3, 4 and a selection of 1.5 to 3.2, first becomes 1
// and last 3; the length is 2, so samples 1 and 2 are used and last is the exclusive end.
void KnockEngineNoiseWizard::slot_newSelection(double start, double end)
{
    const VectorChannel* timeVector = runData ? runData->getMainTimeVector() : nullptr;
    if (!timeVector)
        return;
    const QList<double>& time = timeVector->rawSamples();
    int first = 0;
    int last = 0;
    for (int i = 0; i < time.size(); ++i) {
        if (time.at(i) > end)
            break;
        // Picks the last sample at or before the start; a selection that begins before the run
        // keeps index 0.
        if (time.at(i) <= start)
            first = i;
        last = i;
    }
    selectionStart = first;
    selectionLength = last - first;
    recalculateEngineNoiseVector();
}

namespace {

// The text is empty for a proposal, which clears an earlier message from the label. A new Finding
// needs a case here, or the label stays empty for it. tr() is called through the dialog class to
// use its translation context.
QString findingText(KnockEngineNoise::Finding finding)
{
    switch (finding) {
    case KnockEngineNoise::Finding::proposed: return QString();
    case KnockEngineNoise::Finding::tooShort:
        return KnockEngineNoiseWizard::tr("Select a part of the run of at least two samples.");
    case KnockEngineNoise::Finding::clipped:
        return KnockEngineNoiseWizard::tr("The audio input clipped in this part of the run, so its noise reads lower "
                                          "than it was. Lower the input level and record again.");
    case KnockEngineNoise::Finding::noEngineSpeed:
        return KnockEngineNoiseWizard::tr("This part of the run has no engine speed.");
    case KnockEngineNoise::Finding::noLevel:
        return KnockEngineNoiseWizard::tr("This part of the run has no audio level.");
    case KnockEngineNoise::Finding::silent:
        return KnockEngineNoiseWizard::tr("The audio input was silent in this part of the run. Check the microphone "
                                          "and its input level.");
    case KnockEngineNoise::Finding::unusableBinning:
        return KnockEngineNoiseWizard::tr("The speed resolution gives no characteristic for these engine speeds.");
    }
    return QString();
}

} // namespace

// Takes the stored selection and the current values of both spin boxes, so it can be repeated for
// the same selection when one of them changes.
void KnockEngineNoiseWizard::recalculateEngineNoiseVector()
{
    // Switched off first, so that an early return below cannot leave an old proposal loadable.
    loadButton->setEnabled(false);
    if (!engineSpeed || !level)
        return;
    // Nothing to offer until this selection proves one.
    characteristic.clear();
    const QList<double>& levels = level->rawSamples();
    const QList<double>* speeds = engineSpeed->getTranslatedData();
    // The lists can be shorter than the time vector the indices come from: start 100 and length 50
    // with 120 levels give end 120, which leaves 20 samples.
    const int end = int(std::min<qsizetype>({qsizetype(selectionStart) + selectionLength, levels.size(), speeds->size()}));
    if (selectionLength < 1 || end <= selectionStart) {
        // A selection the level or speed list does not reach has none of them.
        finding->setText(findingText(selectionLength < 1 ? KnockEngineNoise::Finding::tooShort
                                                         : KnockEngineNoise::Finding::noLevel));
        return;
    }
    // Both lists are cut at the same indices, so a level and a speed with equal index belong
    // together. They are members because the plot is handed pointers to them.
    shownLevels = levels.mid(selectionStart, end - selectionStart);
    shownSpeeds = speeds->mid(selectionStart, end - selectionStart);
    const Unit* unit = engineSpeed->setup ? engineSpeed->setup->unit : nullptr;
    // Without a unit the factor 1 and offset 0 leave values as they are.
    const double factor = unit ? unit->factor : 1.0;
    const double offset = unit ? unit->offset : 0.0;
    const double binWidth = speedResolution->getValueSI() * factor + offset;
    // The recorded samples of the selection, by the run's time of its ends.
    const VectorChannel* timeVector = runData ? runData->getMainTimeVector() : nullptr;
    const int16_t* audio = nullptr;
    qsizetype audioCount = 0;
    const qsizetype recorded = recording.size() / qsizetype(sizeof(int16_t));
    // Audio has a sample rate of its own, so the selection is carried over by time: 2.0 s to 3.5 s
    // at 48000 samples per second is 96000 to 168000, which makes 72000 samples. Without a
    // recording the pointer stays null, and propose() skips its clipping check.
    if (timeVector && recorded > 0) {
        const QList<double>& time = timeVector->rawSamples();
        const qsizetype from = KnockAudio::sampleAt(time.value(selectionStart), recorded);
        const qsizetype to = KnockAudio::sampleAt(time.value(end, time.isEmpty() ? 0.0 : time.last()), recorded);
        audio = reinterpret_cast<const int16_t*>(recording.constData()) + from;
        audioCount = std::max<qsizetype>(0, to - from);
    }
    const KnockEngineNoise::Proposal proposal = KnockEngineNoise::propose(
        shownLevels, shownSpeeds, binWidth, tolerance->getValueSI(), audio, audioCount);
    finding->setText(findingText(proposal.finding));
    curveX.clear();
    curveY.clear();
    for (const QPointF& p : proposal.points) {
        curveX.append(p.x());
        curveY.append(p.y());
        // Undoes the unit conversion for the points that go to the settings: with factor 10 and
        // offset 0, x = 500 is stored as 50.
        characteristic.append(QPointF((p.x() - offset) / factor, p.y()));
    }
    scatterPlot->setData(PlotAxis_left, tr("Measured noise"), &shownSpeeds, &shownLevels);
    scatterPlot->setData(PlotAxis_right, tr("Noise characteristic"), &curveX, &curveY);
    scatterPlot->setXLabel(engineSpeed->getNameWithUnit());
    // The proposal is judged against the measurements: both on one level
    // scale from 0, high enough for the tolerance's margin above the noise.
    double top = 1.0;
    // The scale reaches at least 1. A loudest level of 0.8 with a tolerance of 1.5 raises it to
    // 1.2. Infinite values are passed over, since one of them would leave no usable axis.
    for (const QList<double>* values : {&shownLevels, &curveY})
        for (double v : *values)
            if (std::isfinite(v))
                top = std::max(top, v);
    for (QCPAxis* axis : scatterPlot->valueAxes)
        axis->setRange(0.0, top);
    scatterPlot->replot();
    loadButton->setEnabled(proposal.finding == KnockEngineNoise::Finding::proposed);
}

// Hands the points to the editor widget of the setting, not to the setting itself, and closes the
// dialog.
void KnockEngineNoiseWizard::slot_loadCharacteristic()
{
    if (characteristic.isEmpty())
        return;
    if (theDynoSettings) {
        // Looked up with the input index, so the points go to the characteristic of the audio
        // input they were measured on. The setting or its editor may be absent, hence the null
        // checks.
        if (DynoSetting* setting = theDynoSettings->getSetting(DynoSettingId_audioKnockEngineNoise, input)) {
            if (auto* editor = setting->getWidgetHelper<PointVectorEditor>(SettingWidgetType_pointVectorEditor))
                editor->slot_setVector(characteristic);
        }
    }
    accept();
}
