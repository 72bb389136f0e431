/*
 * Passes on the result of the chosen chip's own open, null included, without trying the other.
 */
#include "GpioChip.h"

#include "LibgpiodChip.h"
#include "PlatformMode.h"
#include "SimulatedGpioChip.h"

std::unique_ptr<GpioChip> GpioChip::open(const QString& name)
{
    if (PlatformMode::simulated())
        return SimulatedGpioChip::open(name);
    return LibgpiodChip::open(name);
}
