#pragma once

#include "DynoSettingId.h"
#include "DynoType.h"
#include "EngineSpeedSource.h"
#include "FreqInputSettings.h"
#include "RollerSpeedSource.h"

#include <QList>
#include <QPointF>

#include <limits>

// The settings whose values drive an MCU register from an argument every
// 10 ms (the run thread sends them), with the setting and the channel count.
enum class McuArgumentKind : int {
    pwm = 0,
    lsOutput,
    hsOutput,
    analogOutput,
    ainPidSetPoint,
    torquePidSetPoint,
    stepper,
};
constexpr int McuArgumentKindCount = 7;
constexpr int kMaxMcuArgumentChannels = 6;

constexpr DynoSettingId settingOf(McuArgumentKind kind)
{
    constexpr DynoSettingId ids[McuArgumentKindCount] = {
        DynoSettingId_pwmArgument,          DynoSettingId_lsOutputArgument,    DynoSettingId_hsOutputArgument,
        DynoSettingId_analogOutputArgument, DynoSettingId_ainPidSpArgument,    DynoSettingId_torquePidSpArgument,
        DynoSettingId_stepperArgument,
    };
    return ids[int(kind)];
}

// The characteristics (x-y curves) the run thread reads every 10 ms: the
// sensor curves of the inputs and the speed corrections it sends to the MCU.
enum class SettingCurve : int {
    freqInputSensor = 0,       // per MCU frequency slot
    analogInput,               // per analog input
    hpAnalogInput,             // per high-precision input
    torquePidSpeedCorrection,  // per load cell
    speedPidSpeedCorrection,   // per roller
    accPidSpeedCorrection,     // per roller
};
constexpr int SettingCurveCount = 6;
constexpr int kMaxSettingCurveChannels = 12;

constexpr DynoSettingId settingOf(SettingCurve curve)
{
    constexpr DynoSettingId ids[SettingCurveCount] = {
        DynoSettingId_freqInputSensorCharacteristic, DynoSettingId_ainCharacteristic,
        DynoSettingId_hpAinCharacteristic,           DynoSettingId_torquePidSpeedCorrection,
        DynoSettingId_pidSpeedCorrectionSens,        DynoSettingId_accPidSpeedCorrectionSens,
    };
    return ids[int(curve)];
}

// The values of the dyno settings that the run and brake-controller threads
// use, as plain data: the GUI thread fills one from the editors and publishes
// it whole (DynoSettingsSnapshot); the threads never see an editor. Channels a
// board does not have keep the defaults below.
struct DynoSettingValues {
    static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

    DynoSettingValues()
    {
        for (auto& row : filterCutoffs) {
            for (double& cutoff : row)
                cutoff = kNaN;
        }
    }

    struct Roller {
        RollerSpeedSource speedSource = RollerSpeedSource::frequencyInput;
        int supportRoller = 0;
        double inertia = 0.0;      // kg·m²
        double diameter = 1.0;     // m
        double accRampLimit = kNaN; // rad/s², the deceleration limit of its acceleration controller
        QList<double> lossModel;
    };
    struct LoadCell {
        int roller = 0;
        int direction = 0;
        double a = 0.0;
        double b = 0.0;
        double voltageCheckLow = 0.0;
        double voltageCheckHigh = 5.0;
        int pgaGain = 7;
    };
    struct Ain {
        double calibration = 0.0;
        bool ratiometric = false;
    };
    struct HpAin {
        int mode = 0;
        double calibration = 0.0;
    };
    // A channel of an MCU argument setting. A source that is a field of the
    // active project comes with its value as the GUI read it from the project
    // table; other sources are read live (DynoSettingsSnapshot::mcuArguments).
    struct McuArgument {
        bool present = false; // the board has this channel of the setting
        bool fromProject = false;
        double projectValue = kNaN;
    };

    FreqInputSettings freqInputs[6];
    Roller rollers[4];
    LoadCell loadCells[4];
    Ain ains[12];
    HpAin hpAins[8];
    DynoType dynoType = DynoType::roller;
    EngineSpeedSource engineSpeedSource = EngineSpeedSource::calculated;
    double engineSpeedRatio = 1.0;
    double slipEstimationCoefficient = 0.0;
    double lossFromLoadFactor = 0.0;
    QList<double> internalLossModel;
    QList<double> speedLossModel;
    // The points of every characteristic by channel (empty where the board has none).
    QList<QPointF> curves[SettingCurveCount][kMaxSettingCurveChannels];
    McuArgument mcuArguments[McuArgumentKindCount][kMaxMcuArgumentChannels];

    // The cut-offs of the run thread's input filters (Hz), by setting and channel.
    static constexpr int kFilterSettingCount = 5;
    static constexpr int kMaxFilterChannels = 12;
    static constexpr DynoSettingId filterSettings[kFilterSettingCount] = {
        DynoSettingId_freqInputFilter, DynoSettingId_freqInputDiffFilter, DynoSettingId_loadCellFilter,
        DynoSettingId_ainFilter,       DynoSettingId_hpAinFilter,
    };
    double filterCutoffs[kFilterSettingCount][kMaxFilterChannels];
    // NaN for a setting or channel that is not there.
    double filterCutoff(DynoSettingId id, int channel) const
    {
        if (channel < 0 || channel >= kMaxFilterChannels)
            return kNaN;
        for (int k = 0; k < kFilterSettingCount; ++k) {
            if (filterSettings[k] == id)
                return filterCutoffs[k][channel];
        }
        return kNaN;
    }
};
