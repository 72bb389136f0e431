/*
 * Fills two stacked plots from a run's raw frequency samples. The constructor creates the plots,
 * lets addInputs add the graphs and only then fits the axes, because the ranges come from the
 * graph data. For an input that passes its checks, addInputs draws the samples and their
 * revolutionAverage in the upper plot and the difference in percent in the lower one. NaN stands
 * for "no value" from the averaging through to the graphs, where it leaves a gap in the line.
 */
#include "RollerSignalAnalyzer.h"

#include "ComparePlot.h"
#include "DynoSettingId.h"
#include "RunData.h"
#include "lib/Tools.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr int kEngineSpeedInput = 2;
constexpr int kFifthInput = 5;

// Two inputs have fixed names. The others are named after their roller, counted from one, so the
// number shown need not match the input's index.
QString inputName(int input)
{
    if (input == kEngineSpeedInput)
        return QStringLiteral("Engine speed");
    if (input == kFifthInput)
        return QStringLiteral("Freq input 5");
    const int roller = static_cast<int>(Tools::rollerIdFromMcuFreqInput(static_cast<McuFreqInput>(input)));
    return QStringLiteral("Freq input %1").arg(roller + 1);
}

QCPGraph* addGraph(ComparePlot* plot, const QList<double>& keys, const QList<double>& values, const QColor& colour,
                   const QString& name)
{
    QCPGraph* graph = plot->addGraph(plot->xAxis, plot->yAxis);
    graph->setPen(QPen(colour));
    graph->setName(name);
    // Sorted already: pulse times only grow.
    graph->setData(keys, values, true);
    return graph;
}

void showAxes(ComparePlot* plot, const QString& yLabel)
{
    plot->xAxis->setVisible(true);
    plot->yAxis->setVisible(true);
    // tr is borrowed from the dialog class, since a free function has no translation context of
    // its own.
    plot->xAxis->setLabel(RollerSignalAnalyzer::tr("time [s]"));
    plot->yAxis->setLabel(yLabel);
    plot->legend->setVisible(true);
}

} // namespace

RollerSignalAnalyzer::RollerSignalAnalyzer(QWidget* parent, RunData* run)
    : QDialog(parent)
{
    setWindowTitle(tr("Speed Signal Analyzer"));
    auto* layout = new QVBoxLayout(this);
    frequencyPlot = new ComparePlot(this);
    deviationPlot = new ComparePlot(this);
    layout->addWidget(frequencyPlot);
    layout->addWidget(deviationPlot);
    resize(1000, 1000);

    // Without a run both plots stay empty but still get their axes and labels.
    if (run)
        addInputs(*run);

    showAxes(frequencyPlot, tr("frequency [Hz]"));
    showAxes(deviationPlot, tr("frequency deviation [%]"));
    frequencyPlot->rescaleAxes();
    frequencyPlot->replot();
    // The lower plot takes over the time range of the upper one, so that a moment sits at the same
    // horizontal place in both. Its value axis is fitted to its own data.
    deviationPlot->xAxis->setRange(frequencyPlot->xAxis->range());
    deviationPlot->yAxis->rescale();
    deviationPlot->replot();
}

double RollerSignalAnalyzer::deviationThreshold(FreqInputMode mode)
{
    // The lower ends of the pulse-capture and pulse-count measuring ranges.
    return mode != FreqInputMode::pulseCapture ? 10000.0 : 10.0;
}

QList<double> RollerSignalAnalyzer::revolutionAverage(const QList<double>& samples, int n)
{
    const qsizetype length = samples.size();
    // Starting from NaN means that a sample the loop skips or gives up on needs no further
    // handling.
    QList<double> out(length, kNaN);
    if (n < 1)
        return out;
    // The weights add up to n in both cases. With n = 3, half is 1 and three samples count fully;
    // with n = 4, half is 2 and five samples count 0.5, 1, 1, 1, 0.5.
    const qsizetype half = n / 2;
    const bool even = n % 2 == 0;
    // Summed afresh for every sample: a running sum would carry its rounding
    // from one end of a long run to the other.
    for (qsizetype j = half; j + half < length; ++j) {
        double sum = 0.0;
        bool finite = true;
        for (qsizetype k = j - half; k <= j + half && finite; ++k) {
            const double x = samples.at(k);
            // A non-finite sample ends the inner loop and leaves this output NaN.
            finite = std::isfinite(x);
            sum += even && (k == j - half || k == j + half) ? 0.5 * x : x;
        }
        if (finite)
            out[j] = sum / n;
    }
    return out;
}

void RollerSignalAnalyzer::addInputs(const RunData& run)
{
    // Input 5 is the last one looked at: eight recorded lists give six inputs, three give three.
    const int inputs = std::min<int>(int(run.rawFrequencySamples.size()), kFifthInput + 1);
    for (int i = 0; i < inputs; ++i) {
        if (run.getSettingValue(DynoSettingId_freqInputSensor, i, 0).toInt() != 0)
            continue;
        // An input that belongs to a roller is dropped when the run's hardware has no such roller.
        // The engine speed and fifth inputs are not tied to a roller count.
        if (i != kEngineSpeedInput && i != kFifthInput
            && static_cast<int>(Tools::rollerIdFromMcuFreqInput(static_cast<McuFreqInput>(i))) >= run.hwInfo.rollers)
            continue;
        // A count below one is no revolution to average over.
        const int perRotation = run.getSettingValue(DynoSettingId_freqInputSignalsPerRotation, i, 0).toInt();
        if (perRotation < 1)
            continue;

        const QList<double>& times = run.rawFrequencySamples.at(i).first;
        QList<double> raw = run.rawFrequencySamples.at(i).second;
        // The two lists may differ in length. Cutting both to the shorter one keeps an index valid
        // in times, samples, averages and deviations alike; raw is a copy, so the run keeps its
        // data.
        raw.resize(std::min(raw.size(), times.size()));
        const QList<double> keys = times.mid(0, raw.size());
        const QList<double> averaged = revolutionAverage(raw, perRotation);

        // Both above the threshold, so the division never meets a speed near 0.
        const double threshold = deviationThreshold(
            freqInputModeFromStored(run.getSettingValue(DynoSettingId_freqInputMode, i, 0).toInt()));
        // A raw value of 102 Hz against an average of 100 Hz gives 2 %. A NaN average fails the
        // comparison with the threshold, so the deviation stays NaN there too.
        QList<double> deviation(raw.size(), kNaN);
        for (qsizetype j = 0; j < raw.size(); ++j)
            if (raw.at(j) > threshold && averaged.at(j) > threshold)
                deviation[j] = (raw.at(j) - averaged.at(j)) / averaged.at(j) * 100.0;

        // The hue follows the input number, so an input keeps its colour
        // whichever others are shown.
        const QColor rawColour = QColor::fromHsv((60 * i) % 360, 255, 255, 255);
        // Twenty degrees from the raw hue, close enough to read as a pair: input 2 has 120 for raw
        // and 140 for averaged.
        const QColor averagedColour = QColor::fromHsv((60 * i + 20) % 360, 255, 255, 255);
        const QString name = inputName(i);
        addGraph(frequencyPlot, keys, raw, rawColour, name + QStringLiteral(" raw"));
        addGraph(frequencyPlot, keys, averaged, averagedColour, name + QStringLiteral(" averaged"));
        addGraph(deviationPlot, keys, deviation, rawColour, name);
    }
}
