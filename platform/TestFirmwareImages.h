#pragma once

#include <QString>

// The firmware test images the simulated controller and KX4 module are
// flashed with (platform/firmware, built by tools/fwimage). Only the
// simulated dyno is ever offered them; a real controller or module gets only
// a released image (see FirmwareImage in acquisition/).
class TestFirmwareImages
{
public:
    TestFirmwareImages() = delete;

    static QString controllerPath();
    static QString kx4Path();
};
