#pragma once

// The enumeration fields of a project that other code reasons about. Each
// value is the number the projects table and every run file store (the index
// of the field's label, which lives with the project model): numbers never
// change meaning. Each type has its one conversion from the stored number
// (a number outside the known ones keeps its value and matches no name) and
// `storedNumber` back.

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

enum class EngineBoostType : int { none = 0, turbo = 1, compressor = 2, other = 3 };

enum class EngineCycle : int { twoStroke = 0, fourStroke = 1, other = 2 };

enum class EngineConfiguration : int { straight = 0, flat = 1, v = 2, vr = 3, w = 4, wankel = 5, other = 6 };

constexpr VehicleType vehicleTypeFromStored(int stored)
{
    return static_cast<VehicleType>(stored);
}

constexpr FuelType fuelTypeFromStored(int stored)
{
    return static_cast<FuelType>(stored);
}

constexpr EngineBoostType engineBoostTypeFromStored(int stored)
{
    return static_cast<EngineBoostType>(stored);
}

constexpr EngineCycle engineCycleFromStored(int stored)
{
    return static_cast<EngineCycle>(stored);
}

constexpr EngineConfiguration engineConfigurationFromStored(int stored)
{
    return static_cast<EngineConfiguration>(stored);
}

constexpr int storedNumber(VehicleType type)
{
    return static_cast<int>(type);
}

constexpr int storedNumber(FuelType type)
{
    return static_cast<int>(type);
}

constexpr int storedNumber(EngineBoostType type)
{
    return static_cast<int>(type);
}

constexpr int storedNumber(EngineCycle cycle)
{
    return static_cast<int>(cycle);
}

constexpr int storedNumber(EngineConfiguration configuration)
{
    return static_cast<int>(configuration);
}
