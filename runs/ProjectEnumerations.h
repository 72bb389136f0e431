#pragma once

#include "StoredChoice.h"

// The enumeration fields of a project that other code reasons about. Each
// value is the number the projects table and every run file store (the index
// of the field's label, which lives with the project model): numbers never
// change meaning. Each type lists its choices for the one conversion from the
// stored number (a number outside the known ones keeps its value and matches
// no name) and `storedNumber` back.

enum class VehicleType : int {
    engine = 0,
    car = 1,
    truck = 2,
    motorcycle = 3,
    tractor = 4,
    boat = 5,
    kart = 6,
    atv = 7
};

template <>
struct StoredChoices<VehicleType> {
    static constexpr VehicleType all[] = {
        VehicleType::engine, VehicleType::car, VehicleType::truck, VehicleType::motorcycle, VehicleType::tractor,
        VehicleType::boat, VehicleType::kart, VehicleType::atv};
};

enum class FuelType : int {
    gasoline = 0,
    gasolineHybrid = 1,
    diesel = 2,
    dieselHybrid = 3,
    ethanolMix = 4,
    lpg = 5,
    cng = 6,
    electric = 7,
    methanol = 8,
    methanolNitromethane = 9
};

template <>
struct StoredChoices<FuelType> {
    static constexpr FuelType all[] = {
        FuelType::gasoline, FuelType::gasolineHybrid, FuelType::diesel, FuelType::dieselHybrid, FuelType::ethanolMix,
        FuelType::lpg, FuelType::cng, FuelType::electric, FuelType::methanol, FuelType::methanolNitromethane};
};

enum class EngineBoostType : int { none = 0, turbo = 1, compressor = 2, other = 3 };

template <>
struct StoredChoices<EngineBoostType> {
    static constexpr EngineBoostType all[] = {
        EngineBoostType::none, EngineBoostType::turbo, EngineBoostType::compressor, EngineBoostType::other};
};

enum class EngineCycle : int { twoStroke = 0, fourStroke = 1, other = 2 };

template <>
struct StoredChoices<EngineCycle> {
    static constexpr EngineCycle all[] = {EngineCycle::twoStroke, EngineCycle::fourStroke, EngineCycle::other};
};

enum class EngineConfiguration : int { straight = 0, flat = 1, v = 2, vr = 3, w = 4, wankel = 5, other = 6 };

template <>
struct StoredChoices<EngineConfiguration> {
    static constexpr EngineConfiguration all[] = {
        EngineConfiguration::straight, EngineConfiguration::flat, EngineConfiguration::v, EngineConfiguration::vr,
        EngineConfiguration::w, EngineConfiguration::wankel, EngineConfiguration::other};
};

constexpr VehicleType vehicleTypeFromStored(int stored)
{
    return choiceFromStored<VehicleType>(stored);
}

constexpr FuelType fuelTypeFromStored(int stored)
{
    return choiceFromStored<FuelType>(stored);
}

constexpr EngineBoostType engineBoostTypeFromStored(int stored)
{
    return choiceFromStored<EngineBoostType>(stored);
}

constexpr EngineCycle engineCycleFromStored(int stored)
{
    return choiceFromStored<EngineCycle>(stored);
}

constexpr EngineConfiguration engineConfigurationFromStored(int stored)
{
    return choiceFromStored<EngineConfiguration>(stored);
}
