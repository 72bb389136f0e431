#pragma once

#include "StoredChoice.h"

// The kind of dyno ("dynoType" dyno setting; its number is stored in the
// settings and every run file): an engine dyno, a roller (chassis) dyno, or a
// hub dyno whose road speed follows the project's wheel diameter.
enum class DynoType : int {
    engine = 0,
    roller = 1,
    hub = 2
};

template <>
struct StoredChoices<DynoType> {
    static constexpr DynoType all[] = {DynoType::engine, DynoType::roller, DynoType::hub};
};

// From the stored number (`storedNumber` goes back). A number outside the
// known ones keeps its value, so it compares unequal to every kind.
constexpr DynoType dynoTypeFromStored(int stored)
{
    return choiceFromStored<DynoType>(stored);
}
