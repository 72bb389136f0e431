#pragma once

// The kind of dyno ("dynoType" dyno setting; its number is stored in the
// settings and every run file): an engine dyno, a roller (chassis) dyno, or a
// hub dyno whose road speed follows the project's wheel diameter.
enum class DynoType : int {
    engine = 0,
    roller = 1,
    hub = 2
};

// The one conversion to and from the stored number. A number outside the
// known ones keeps its value, so it compares unequal to every kind.
constexpr DynoType dynoTypeFromStored(int stored)
{
    return static_cast<DynoType>(stored);
}

constexpr int storedNumber(DynoType type)
{
    return static_cast<int>(type);
}
