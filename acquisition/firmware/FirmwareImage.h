#pragma once

#include <QString>

// A firmware image the program may offer to flash, in the format the
// controller's and the KX4 module's loaders take: a 136-byte header (version
// text ended by a zero within 128 bytes, page size and page count as 16-bit
// little-endian numbers at 128 and 130), then every page followed by its
// check byte (the CRC-8 the loader computes, firmwarePageCheck).
//
// Only an image the program can vouch for is offered: the released one this
// build carries, whole (its size matches its header and every check byte its
// page), made for the device (a KX4 module's version text begins with its
// module name "KX4", a controller's never does) and in pages its loader
// takes (a multiple of 4 bytes). A build without one never offers an update to a real device; on the
// simulated dyno the simulator's test image stands in.
class FirmwareImage
{
public:
    static constexpr int headerSize = 136;

    enum class Device { controller, kx4 };

    // The image to offer for the device: the released one (":/firmware/current",
    // ":/firmware-KX4/current") when this build carries it; else, on the
    // simulated dyno only, the simulator's test image; else empty (none).
    static QString pathFor(Device device);

    // A version text that names the KX4 module first.
    static bool namesKx4Module(const QString& versionText);

    // Reads and checks the whole file; false (with `error` saying why) for a
    // missing, short, inconsistent or corrupt image, or one not for `device`.
    bool load(const QString& path, Device device);
    bool valid() const { return isValid; }

    QString version;
    int pageSize = 0;
    int pageCount = 0;
    QString error;

private:
    bool isValid = false;
};
