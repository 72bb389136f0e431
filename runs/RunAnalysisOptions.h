#pragma once

#include "CorrectionStandard.h"
#include "DisplayRangeMode.h"
#include "MainGraphMasterChannel.h"

// The program options that steer how a recorded run is recalculated and
// evaluated. The SETTINGS pages and the ANALYZE tab own the widgets; they
// install an implementation that reads them. Without one the defaults below
// apply (tests, tools). GUI thread.
class RunAnalysisOptions
{
public:
    virtual ~RunAnalysisOptions() = default;

    // "Analyze sampling frequency [Hz]", 1..1000.
    virtual int analysisSamplingFrequency() const { return 500; }
    // "Automatic display range selection mode".
    virtual DisplayRangeMode selectionMode() const { return DisplayRangeMode::topSpeedBackward; }
    // "Calculate Loss Model on run load to ANALYZE".
    virtual bool calculateLossModelOnRunLoad() const { return false; }
    // "Automatically accept Loss Model".
    virtual bool automaticallyAcceptLossModel() const { return false; }
    // The power-correction standard currently chosen.
    virtual CorrectionStandard correctionStandard() const { return CorrectionStandard::none; }
    // Chooses `standard` again where the operator chose the other (its
    // selectors show it, and its change is handled as the operator's):
    // the loaded runs could not be recalculated with the new one. False
    // where nothing holds the choice (the defaults).
    virtual bool restoreCorrectionStandard(CorrectionStandard standard) const
    {
        (void)standard;
        return false;
    }
    // The analysis master channel.
    virtual MainGraphMasterChannel masterChannel() const { return MainGraphMasterChannel::engineSpeed; }
    // Developer mode: run details list internal fields, oversized vectors are logged.
    virtual bool developerMode() const { return false; }

    // Long passes over every stored run switch the loss-model fit on run load
    // off for their duration without touching the stored option.
    static void setLossModelOnRunLoadSuspended(bool suspended);
    static bool isLossModelOnRunLoadSuspended();

    // The installed options (the defaults when none); never null.
    static const RunAnalysisOptions& current();
    // Not owned; null restores the defaults.
    static void install(const RunAnalysisOptions* options);
};
