#pragma once

#include "StoredChoice.h"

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

template <>
struct StoredChoices<CorrectionStandard> {
    static constexpr CorrectionStandard all[] = {
        CorrectionStandard::none, CorrectionStandard::din70020, CorrectionStandard::ec95_1, CorrectionStandard::iso1585,
        CorrectionStandard::jisD1001, CorrectionStandard::saeJ1349, CorrectionStandard::eec80_1269,
        CorrectionStandard::saeJ607, CorrectionStandard::fos};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value and corrects nothing.
constexpr CorrectionStandard correctionStandardFromStored(int stored)
{
    return choiceFromStored<CorrectionStandard>(stored);
}
