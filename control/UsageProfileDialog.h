#pragma once

#include <QDialog>

class UsageHistogram;

// The dyno usage profile: the time spent in each road-speed and wheel-power
// cell as a colour map, and the time per speed and per power band below it.
// Counts become seconds at the rate recalculated runs are resampled to.
class UsageProfileDialog : public QDialog
{
    Q_OBJECT
public:
    UsageProfileDialog(const UsageHistogram& histogram, double samplesPerSecond, QWidget* parent = nullptr);

    // The resample rate of the settings page (samples per second), or its
    // default where the page is not there.
    static double resampleFrequency();
};
