#pragma once

#include <QObject>

#include <limits>

// A low-pass channel of the run thread's filter bank. Its cut-off follows a
// dyno setting: the run thread applies it from the published settings
// (FilterBox::applyFilterSettings).
class AbstractFilterBoxChannel : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    // The cut-off last applied (Hz; NaN before the first). Run thread.
    double appliedCutoff = std::numeric_limits<double>::quiet_NaN();

public Q_SLOTS:
    // Hz. Re-initialises the coefficients; the output is invalid until it has settled again.
    virtual void setFilterCutoffFrequency(double cutoffFrequency) = 0;
};
