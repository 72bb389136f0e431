#pragma once

// The label lists the settings store keeps for the selectors and stored
// numbers of other modules (`MySettings::labels`), by what they name. A
// list's place is its number in the store's list of lists.
enum class SettingsLabelList : int {
    powerCorrectionStandard = 0, // "-" and the correction standards, by CorrectionStandard
    interfaceType = 1,           // the OBD / UDS interface kinds, by ObdInterfaceType
    runType = 2,                 // the test modes a run records, by its stored type
    controllerBoard = 3,         // the controller boards, by DeviceCode
    testSpeedMode = 4,           // road or engine speed, of the ramp and sequence tests
    peakSearchRange = 5,         // where a peak is searched in a coast
};
constexpr int kSettingsLabelListCount = 6;
