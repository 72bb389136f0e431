#pragma once

#include "DynoType.h"
#include "EngineSpeedSource.h"

// On a roller or hub dyno the engine turns faster than what the dyno measures
// by the gearbox's and axle's ratio: a calculated engine speed whose ratio is
// still the setting's default 1 is the rollers' speed, and engine speed and
// torque shown from it are not the engine's. An engine dyno turns with the
// engine, so 1 is right there.
constexpr double defaultEngineSpeedRatio = 1.0;

constexpr bool engineSpeedRatioMissing(DynoType type, EngineSpeedSource source, double ratio)
{
    return (type == DynoType::roller || type == DynoType::hub) && source == EngineSpeedSource::calculated
           && !(ratio > 0.0 && ratio != defaultEngineSpeedRatio);
}
