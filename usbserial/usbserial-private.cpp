/*
 * Answers what a chip can do by looking up the high byte of its bcdDevice in one table; each query
 * reads a column of the row found. A null descriptor or an unlisted chip has no row and yields
 * false, 0 or type 3. The interface letter helpers and the step that marks a device as failed are
 * here too.
 */
#include "usbserial-private.h"

namespace {
// The rows of kClasses are filled by position, so a field added or moved here means changing every
// row; two swapped bools would still compile.
struct ChipClass
{
    uint8_t high;
    uint8_t type;
    bool multi, zlp, extended, highSpeed, indexWithPort, vendor;
    int8_t byIndex; // 0: cannot be opened by index
};

// Type code, multi-interface, ZLP, extended divisor/latency/bit mode,
// high-speed divisor, wIndex with port, vendor commands, interfaces by index.
const ChipClass kClasses[] = {
    {0x02, 0, false, false, true, false, false, false, 1}, // type and extended depend on the serial string
    {0x04, 0, false, false, true, false, false, false, 1},
    {0x05, 4, true, false, true, false, true, false, 2},
    {0x06, 5, false, false, true, false, false, false, 1},
    {0x07, 6, true, false, true, true, true, false, 2},
    {0x08, 7, true, false, true, true, true, false, 4},
    {0x09, 8, false, false, true, true, true, false, 1},
    {0x10, 9, false, false, true, false, true, false, 1},
    {0x14, 3, false, true, true, false, false, true, 0},
    {0x15, 3, true, true, true, false, true, true, 0},
    {0x16, 3, true, true, true, false, true, true, 0},
    {0x17, 12, false, true, true, true, false, true, 1},
    {0x18, 10, true, true, true, true, true, true, 2},
    {0x19, 11, true, true, true, true, true, true, 4},
    {0x21, 13, false, false, true, false, false, true, 0},
    {0x24, 14, true, false, false, true, true, false, 0},
    {0x25, 15, true, false, false, true, true, false, 7},
    {0x27, 16, false, false, false, false, false, false, 0},
    {0x28, 17, true, false, true, true, true, false, 2},
    {0x29, 18, true, false, true, true, true, false, 4},
    {0x30, 19, true, false, true, true, true, false, 2},
    {0x31, 20, true, false, true, true, true, false, 4},
    {0x32, 21, false, false, true, true, true, false, 1},
    {0x33, 22, false, false, true, true, true, false, 1},
    {0x35, 23, true, false, true, true, true, false, 2},
    {0x36, 24, true, false, true, true, true, false, 4},
};

const ChipClass* classOf(const libusb_device_descriptor* d)
{
    if (!d)
        return nullptr;
    const uint8_t high = uint8_t(d->bcdDevice >> 8);
    for (const ChipClass& c : kClasses)
        if (c.high == high)
            return &c;
    return nullptr;
}
} // namespace

uint32_t GetDeviceType(const libusb_device_descriptor* d)
{
    const ChipClass* c = classOf(d);
    // A type other than 3 needs a low byte of zero: 0x0700 is type 6 but 0x0701 is type 3. The
    // capability queries ignore the low byte, so 0x0701 still counts as multi-interface.
    if (!c || (d->bcdDevice & 0xFF) != 0)
        return 3;
    if (c->high == 0x02)
        return d->iSerialNumber ? 1 : 0;
    return c->type;
}

bool chipMultiInterface(const libusb_device_descriptor* d)
{
    const ChipClass* c = classOf(d);
    return c && c->multi;
}

bool chipZlp(const libusb_device_descriptor* d)
{
    const ChipClass* c = classOf(d);
    return c && c->zlp;
}

bool chipExtended(const libusb_device_descriptor* d)
{
    const ChipClass* c = classOf(d);
    // For 0x02 the serial string index decides instead of the table: without one the chip is type
    // 0 and extended, with one it is type 1 and not extended.
    if (c && c->high == 0x02)
        return d->iSerialNumber == 0;
    return c && c->extended;
}

bool chipHighSpeedDivisor(const libusb_device_descriptor* d)
{
    const ChipClass* c = classOf(d);
    return c && c->highSpeed;
}

bool chipIndexWithPort(const libusb_device_descriptor* d)
{
    const ChipClass* c = classOf(d);
    return c && c->indexWithPort;
}

bool chipVendorCommands(const libusb_device_descriptor* d)
{
    const ChipClass* c = classOf(d);
    return c && c->vendor;
}

int chipInterfacesByIndex(const libusb_device_descriptor* d)
{
    const ChipClass* c = classOf(d);
    return c ? c->byIndex : 0;
}

char interfaceLetter(int interfaceNumber)
{
    return char('A' + interfaceNumber);
}

void appendInterfaceLetter(char* buffer, int interfaceNumber)
{
    int at = 0;
    // Stopping at 14 leaves position 15 for the terminator. "ABC" on interface 1 becomes "ABCB".
    while (at < 14 && buffer[at])
        ++at;
    buffer[at] = interfaceLetter(interfaceNumber);
    buffer[at + 1] = 0;
}

bool isAlive(DeviceExtension* r) { return r->alive.load() != 0; }

void markFailed(DeviceExtension* r)
{
    {
        // The inner block lets go of aliveLock before ringLock is taken, so the two are never held
        // together here.
        std::lock_guard<std::mutex> g(r->aliveLock);
        r->alive = 0;
    }
    // A reader waiting for bytes must learn at once that none will come.
    std::lock_guard<std::mutex> g(r->ringLock);
    // The flag is cleared before ringLock is taken. A reader that tests it under that lock
    // therefore either sees 0 or is already waiting when the notification comes, and cannot miss
    // both.
    r->ringChanged.notify_all();
}
