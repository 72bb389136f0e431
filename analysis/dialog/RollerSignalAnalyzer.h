#pragma once

#include "FreqInputMode.h"

#include <QDialog>
#include <QList>

class ComparePlot;
class RunData;

// "Speed Signal Analyzer": for every speed input of a run used as a shaft
// sensor, the raw frequency pulse by pulse, the same frequency averaged over
// one revolution, and the deviation of the raw value from that average in
// percent, so that an uneven tooth wheel, a loose mark or electrical noise
// shows. Copies what it needs from the run; the caller runs it modally.
class RollerSignalAnalyzer : public QDialog
{
    Q_OBJECT
public:
    RollerSignalAnalyzer(QWidget* parent, RunData* run);

    // Below a frequency of this many hertz an input's measuring mode reads
    // nothing reliable: 0 pulse capture, anything else pulse count.
    static double deviationThreshold(FreqInputMode mode);

    // The mean of each sample's revolution: every sample stands for one pulse
    // interval, so a revolution is n of them. For an odd n the n samples
    // centred on the sample; for an even n the n + 1 samples centred on it
    // with half weight at both ends, which is the mean of the two n-sample
    // revolutions around it. Either way a wobble that repeats once per
    // revolution averages out completely. NaN where the revolution reaches
    // past either end of the data or holds a non-finite sample.
    static QList<double> revolutionAverage(const QList<double>& samples, int n);

    ComparePlot* frequencyPlot = nullptr;
    ComparePlot* deviationPlot = nullptr;

private:
    void addInputs(const RunData& run);
};
