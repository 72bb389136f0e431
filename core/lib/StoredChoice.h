#pragma once
// A domain choice whose number a file or a setting stores: a run file's
// field, a settings value, a selector's index, a desktop file's attribute.
// The enum's own value is that number and numbers never change meaning, so
// the number read back is cast, not looked up: a number that names no choice
// (a newer program's, a damaged file's) keeps its value and compares unequal
// to every named choice; what that means is the caller's to decide.
//
// Each such enum lists its choices once, right after its declaration:
//
//     template <>
//     struct StoredChoices<DynoType> {
//         static constexpr DynoType all[] = {DynoType::engine, DynoType::roller, DynoType::hub};
//     };
//
// An enum without the list is stored nowhere, and both conversions refuse
// it at compile time; the tests check every listed choice's number through it.
#include <iterator>
#include <type_traits>

template <typename Enum>
struct StoredChoices;

// The number a file or setting stores for `choice`.
template <typename Enum, std::enable_if_t<std::is_enum_v<Enum>, int> = 0>
constexpr int storedNumber(Enum choice)
{
    static_assert(std::size(StoredChoices<Enum>::all) > 0, "a stored choice lists its values");
    return static_cast<int>(choice);
}

// The choice a stored number names; a number outside them keeps its value.
template <typename Enum>
constexpr Enum choiceFromStored(int stored)
{
    static_assert(std::is_enum_v<Enum>, "stored choices are enums");
    static_assert(std::size(StoredChoices<Enum>::all) > 0, "a stored choice lists its values");
    return static_cast<Enum>(stored);
}
