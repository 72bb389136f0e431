#pragma once

// The standard that corrects engine power to reference ambient conditions.
// Its number is stored: in the settings (the selector's index), in every run
// file's run field "enginePowerCorrectionStandard" and in the runs table.
// Numbers never change meaning; a new standard takes the next one.
enum class CorrectionStandard : int {
    none = 0,
    din70020 = 1,
    ec95_1 = 2,
    iso1585 = 3,
    jisD1001 = 4,
    saeJ1349 = 5,
    eec80_1269 = 6,
    saeJ607 = 7,
    fos = 8
};

// The highest number a standard has; numbers above it (and below 0) correct nothing.
constexpr int lastCorrectionStandardNumber = 8;

// The one conversion to and from the stored number. A number outside the
// known ones keeps its value and corrects nothing.
constexpr CorrectionStandard correctionStandardFromStored(int stored)
{
    return static_cast<CorrectionStandard>(stored);
}

constexpr int storedNumber(CorrectionStandard standard)
{
    return static_cast<int>(standard);
}
