/*
 * Finds supported USB serial chips through libusb, opens single interfaces of them as devices, and
 * writes to them. A table of vendor and product ids decides which chips enumeration reports and an
 * open accepts; one chip interface counts as one device. An open claims the interface, allocates
 * the receive ring and transfer slots, then starts the reader, processor and write threads; a
 * close stops the threads and waits for transfers before freeing. A polling thread pumps bus
 * events while the library is initialised. glibmutex is held across listing and opening and is not
 * recursive, so code holding it must not call those entry points.
 */
#include "usbserial-private.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>

// ---------------------------------------------------------------------------
// Process-wide state, set-up and tear-down
// ---------------------------------------------------------------------------

// Constant-initialised, so it exists before any static constructor runs and
// is never destroyed: the first calls may come from two threads at once, and
// the tear-down at exit must not depend on the order other statics die in.
std::mutex glibmutex;
// Becomes nonzero only after the id table, the bus and the polling thread are all up, so a nonzero
// value stands for the whole set-up.
std::atomic<uint32_t> gInitialised{0};
IdTable* gIdt = nullptr;
// One calloc'd array, not a linked list. dwNumberOfAttachedDevices is its length, and the two must
// change together because the info readers index and copy by that count.
DeviceInfoNode* pgAttachedList = nullptr;
uint32_t dwNumberOfAttachedDevices = 0;

namespace {
// Run flag of the polling thread: set before the thread is created, cleared before it is joined.
std::atomic<uint32_t> do_libusb_update{0};
pthread_t poll_libusb_thread;

const uint16_t kSupportedPids[] = {
    0x6001, 0x6006, 0x6010, 0x6011, 0x6012, 0x6014, 0x6015, 0x601B, 0x601C, 0x601D, 0x0FEC, 0x6031, 0x6032,
    0x6033, 0x6034, 0x6035, 0x6036, 0x6037, 0x6038, 0x6039, 0x603A, 0x603E, 0x6040, 0x6041, 0x6042, 0x6043,
    0x6044, 0x6045, 0x6047, 0x6048, 0x6049, 0x8372, 0xFAC1, 0xFAC2, 0xFAC3, 0xFAC4, 0xFAC5, 0xFAC6};

// Plain cast without a check. The handle must already have passed IsDeviceValid or TakeDevice, or
// have just come from a successful USS_Open.
DeviceExtension* rec(USS_HANDLE h) { return static_cast<DeviceExtension*>(h); }

// Drives the bus until do_libusb_update is cleared. The timeout of 100 bounds how long a quiet bus
// can keep the loop from seeing the flag, and so how long the join in destroyUsbSerial takes.
void* poll_async_libusb(void*)
{
    while (do_libusb_update.load()) {
        usbBus().handleEventsTimeout(100);
        FinishCompletedRound();
    }
    return nullptr;
}

void ResetAttachedList()
{
    std::free(pgAttachedList);
    pgAttachedList = nullptr;
    dwNumberOfAttachedDevices = 0;
}

// Retries a set-up that failed at load time, so a bus that was unavailable then can still come up
// on a later call. It takes no lock itself; callers hold glibmutex so that two threads cannot both
// run constructUsbSerial.
bool ensureInitialised()
{
    if (!gInitialised.load())
        constructUsbSerial();
    return gInitialised.load() != 0;
}

// Runs the set-up when the program is loaded and the tear-down at exit.
struct Lifetime
{
    // A failure here is not reported. gInitialised stays 0, and the next entry point that calls
    // ensureInitialised tries again.
    Lifetime()
    {
        std::lock_guard<std::mutex> g(glibmutex);
        constructUsbSerial();
    }
    ~Lifetime() { destroyUsbSerial(); }
} gLifetime;
} // namespace

UsbBus& usbBus()
{
    return UsbBus::instance();
}

int LibLock()
{
    glibmutex.lock();
    return 0;
}

void LibUnlock()
{
    glibmutex.unlock();
}

// Expects glibmutex to be held. It can be called repeatedly: an existing table is kept, and a
// finished set-up returns early. When a later step fails, the earlier ones are undone except for
// the table, which the next attempt reuses.
void constructUsbSerial()
{
    if (!gIdt) {
        IdTable* table = IdTable_create(64);
        if (!table)
            return;
        int errors = 0;
        // A key holds the vendor id in the upper 16 bits and the product id in the lower 16, so
        // 0x0403 with 0x6001 becomes 0x04036001. DeviceMatch and USS_SetVIDPID build the same
        // layout.
        for (uint16_t pid : kSupportedPids)
            errors += IdTable_add(table, 0x0403u << 16 | pid);
        errors += IdTable_add(table, 0x08ACu << 16 | 0x1025);
        errors += IdTable_add(table, 0x15D6u << 16 | 0x0001);
        if (errors != 0) {
            std::fprintf(stderr, "usbserial: internal error: errors == 0\n");
            std::abort();
        }
        gIdt = table;
    }
    if (gInitialised.load())
        return;
    if (usbBus().init() != 0)
        return;
    // Must be set before the thread starts. Otherwise the thread could read 0 in its loop
    // condition and return at once, leaving nobody to handle bus events.
    do_libusb_update = 1;
    if (pthread_create(&poll_libusb_thread, nullptr, poll_async_libusb, nullptr) != 0) {
        do_libusb_update = 0;
        usbBus().exit();
        return;
    }
    gInitialised = 1;
}

// The order matters. Devices are closed while the polling thread still runs, because StopThreads
// waits for in-flight transfers whose completion needs event handling. Then the thread is stopped
// and joined, and only after that is the bus shut down, so the thread cannot touch a bus that has
// exited.
void destroyUsbSerial()
{
    // Devices still open would keep submitting to a bus that is going away.
    while (DeviceExtension* open = FirstOpenDevice())
        USS_Close(open);
    if (gInitialised.load()) {
        do_libusb_update = 0;
        pthread_join(poll_libusb_thread, nullptr);
        usbBus().exit();
        gInitialised = 0;
    }
    ResetAttachedList();
    IdTable_destroy(gIdt);
    gIdt = nullptr;
}

// Returns 1 for a listed pair and 0 otherwise, also when there is no table yet. Ids added through
// USS_SetVIDPID take effect at the next bus walk, since the table is consulted afresh for each
// device.
int DeviceMatch(uint32_t vid, uint32_t pid)
{
    return gIdt && IdTable_find(gIdt, vid << 16 | (pid & 0xFFFF)) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Enumeration
// ---------------------------------------------------------------------------

namespace {
// Calls `visit(device, descriptor, config)` for every supported device in
// libusb's order until it returns false. False when the bus cannot be listed.
template <typename Visit>
bool walkBus(Visit visit)
{
    UsbBus& bus = usbBus();
    libusb_device** list = nullptr;
    const ssize_t n = bus.getDeviceList(&list);
    if (n < 0)
        return false;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d;
        // A device whose descriptor cannot be read is passed over just like an unsupported one, so
        // one bad device does not end the walk. It also takes up no index.
        if (bus.getDeviceDescriptor(list[i], &d) != 0 || !DeviceMatch(d.idVendor, d.idProduct))
            continue;
        libusb_config_descriptor* config = nullptr;
        if (bus.getConfigDescriptor(list[i], 0, &config) != 0)
            continue;
        // The answer is kept in a variable so that the config descriptor is freed before the loop
        // can break. A visitor must not hold on to the descriptor after it returns.
        const bool more = visit(list[i], d, config);
        bus.freeConfigDescriptor(config);
        if (!more)
            break;
    }
    bus.freeDeviceList(list, 1);
    return true;
}

// Counts interfaces, not chips: a chip with one interface and a chip with four give 5. The result
// is 0 when the bus cannot be listed, which callers cannot tell from an empty bus.
uint32_t GetDeviceCount()
{
    uint32_t count = 0;
    walkBus([&](libusb_device*, const libusb_device_descriptor&, libusb_config_descriptor* c) {
        count += c->bNumInterfaces;
        return true;
    });
    return count;
}

// Packs bus number and device address, plus a low nibble for k when the chip has several
// interfaces. Bus 1, address 5 gives 0x105 on a single-interface chip; on a larger one k = 2 gives
// 0x1052. Listings pass a k counted from 1; OpenDevice passes 0 to get the bare base for its
// comparison.
USS_STATUS GetOpenDeviceLocation(libusb_device* device, int k, uint32_t* out)
{
    UsbBus& bus = usbBus();
    libusb_config_descriptor* config = nullptr;
    if (bus.getConfigDescriptor(device, 0, &config) != 0)
        return USS_OTHER_ERROR;
    uint32_t location = uint32_t(bus.getBusNumber(device)) << 8 | bus.getDeviceAddress(device);
    if (config->bNumInterfaces > 1)
        location = location << 4 | uint32_t(k);
    bus.freeConfigDescriptor(config);
    *out = location;
    return USS_OK;
}

USS_STATUS GetDeviceLocation(libusb_device* device, int k, uint32_t* out)
{
    // The location itself needs no handle. Opening the device first makes a device that cannot be
    // opened report USS_DEVICE_NOT_FOUND instead of a location.
    libusb_device_handle* h = nullptr;
    if (usbBus().open(device, &h) != 0)
        return USS_DEVICE_NOT_FOUND;
    const USS_STATUS s = GetOpenDeviceLocation(device, k, out);
    usbBus().close(h);
    return s == USS_OK ? USS_OK : USS_INVALID_PARAMETER;
}

// Reads the serial number or product string, chosen by mode, and marks the interface. A k of -1
// means a single-interface chip, whose name gets no letter. The text calls are bounded by 64
// bytes, so the caller's buffer should offer that much.
USS_STATUS GetDeviceDescription(libusb_device* device, const libusb_device_descriptor& d, int k, char* buffer,
                                int mode)
{
    if (k > 7 && k != -1)
        return USS_OTHER_ERROR;
    libusb_device_handle* h = nullptr;
    if (usbBus().open(device, &h) != 0)
        return USS_DEVICE_NOT_FOUND;
    char name[60] = {};
    if (GetOpenDeviceName(h, &d, name, sizeof name, mode) != USS_OK) {
        usbBus().close(h);
        return USS_INVALID_PARAMETER;
    }
    usbBus().close(h);
    if (k == -1) {
        std::snprintf(buffer, 64, "%.59s", name);
    } else if (mode == USS_OPEN_BY_SERIAL_NUMBER) {
        // Copies 16 bytes whatever the string length. The name array was zeroed beforehand, so the
        // bytes after a short serial number are zeros.
        std::memcpy(buffer, name, 16);
        appendInterfaceLetter(buffer, k);
    } else {
        // Fits into 64 bytes: the name array holds at most 59 characters, and a space, the letter
        // and the terminator bring that to 62.
        std::snprintf(buffer, 64, "%.60s %1c", name, interfaceLetter(k));
    }
    return USS_OK;
}

// Translates a flat index over all interfaces into a chip and an interface of it. A mode that is
// none of the three returns USS_OK and leaves the buffer untouched.
USS_STATUS GetDeviceName(uint32_t index, void* buffer, int mode)
{
    if (mode != USS_OPEN_BY_SERIAL_NUMBER && mode != USS_OPEN_BY_DESCRIPTION && mode != USS_OPEN_BY_LOCATION)
        return USS_OK;
    USS_STATUS result = USS_DEVICE_NOT_FOUND;
    uint32_t total = 0;
    const bool listed = walkBus([&](libusb_device* dev, const libusb_device_descriptor& d, libusb_config_descriptor* c) {
        // The running total includes the current chip, so the index falls in this chip once the
        // total exceeds it. With a one-interface chip followed by a two-interface chip, index 2
        // gives totals 1 and then 3, and k becomes 2 - (3 - 2) = 1, the second interface.
        total += c->bNumInterfaces;
        if (total <= index)
            return true;
        if (c->bNumInterfaces == 1)
            result = mode == USS_OPEN_BY_LOCATION ? GetDeviceLocation(dev, 0, static_cast<uint32_t*>(buffer))
                                                  : GetDeviceDescription(dev, d, -1, static_cast<char*>(buffer), mode);
        else {
            const int k = int(index - (total - c->bNumInterfaces));
            // Locations number interfaces from 1, while the letters used in names start from a k
            // of 0, hence the + 1 in one branch only.
            result = mode == USS_OPEN_BY_LOCATION ? GetDeviceLocation(dev, k + 1, static_cast<uint32_t*>(buffer))
                                                  : GetDeviceDescription(dev, d, k, static_cast<char*>(buffer), mode);
        }
        return false;
    });
    return listed ? result : USS_DEVICE_NOT_FOUND;
}

// The mode decides what the array holds: uint32_t values for locations, otherwise pointers to
// caller-supplied text buffers. No capacity is passed in, so the array must have room for the
// number that a count request reports.
USS_STATUS GetDeviceListAll(void* array, uint32_t* count, int mode)
{
    if (!array || !count)
        return USS_INVALID_PARAMETER;
    *count = 0;
    if (mode != USS_OPEN_BY_SERIAL_NUMBER && mode != USS_OPEN_BY_DESCRIPTION && mode != USS_OPEN_BY_LOCATION)
        return USS_INVALID_PARAMETER;
    USS_STATUS result = USS_OK;
    const bool listed = walkBus([&](libusb_device* dev, const libusb_device_descriptor& d, libusb_config_descriptor* c) {
        for (int i = 0; i < c->bNumInterfaces; ++i) {
            // With -1 for a single-interface chip, the name gets no letter and k + 1 yields
            // location nibble 0.
            const int k = c->bNumInterfaces == 1 ? -1 : i;
            if (mode == USS_OPEN_BY_LOCATION)
                result = GetDeviceLocation(dev, k + 1, static_cast<uint32_t*>(array) + *count);
            else
                result = GetDeviceDescription(dev, d, k, static_cast<char**>(array)[*count], mode);
            if (result != USS_OK)
                return false;
            // Serves as the next array position and as the result. It grows only after an entry
            // was filled, so when an entry fails the caller still learns how many before it are
            // valid.
            ++*count;
        }
        return true;
    });
    return listed ? result : USS_DEVICE_NOT_FOUND;
}
} // namespace

// A descriptor index of 0 means that the device has no such string. That case and a failed read
// both give an empty name with USS_OK, so callers must be ready for an empty string. The length
// must be at least 1, because the last byte is set to the terminator.
USS_STATUS GetOpenDeviceName(libusb_device_handle* h, const libusb_device_descriptor* d, char* buffer, int length,
                             int mode)
{
    if (!d || (mode != USS_OPEN_BY_SERIAL_NUMBER && mode != USS_OPEN_BY_DESCRIPTION))
        return USS_DEVICE_NOT_OPENED;
    std::memset(buffer, 0, size_t(length));
    const uint8_t index = mode == USS_OPEN_BY_SERIAL_NUMBER ? d->iSerialNumber : d->iProduct;
    if (index && usbBus().getStringDescriptorAscii(h, index, reinterpret_cast<unsigned char*>(buffer), length) < 0)
        std::memset(buffer, 0, size_t(length));
    buffer[length - 1] = 0;
    return USS_OK;
}

// Null outputs are skipped. Type and id are stored before any string is read, so they are already
// filled in when a failing string read returns USS_OTHER_ERROR. Serial number and description must
// point to 16 and 64 bytes.
USS_STATUS GetDeviceInfoOf(DeviceExtension* r, uint32_t* type, uint32_t* id, char* serial, char* description)
{
    if (type)
        *type = GetDeviceType(r->dev_desc);
    if (id)
        *id = uint32_t(r->dev_desc->idVendor) << 16 | r->dev_desc->idProduct;
    const bool multi = chipMultiInterface(r->dev_desc);
    if (serial) {
        char text[16] = {};
        if (r->dev_desc->iSerialNumber
            && usbBus().getStringDescriptorAscii(r->usbctx.usb_dev, r->dev_desc->iSerialNumber,
                                                 reinterpret_cast<unsigned char*>(text), 16) < 0)
            return USS_OTHER_ERROR;
        if (multi)
            appendInterfaceLetter(text, r->interfaceNumber);
        std::memcpy(serial, text, 16);
    }
    if (description) {
        char text[64] = {};
        if (r->dev_desc->iProduct
            && usbBus().getStringDescriptorAscii(r->usbctx.usb_dev, r->dev_desc->iProduct,
                                                 reinterpret_cast<unsigned char*>(text), 64) < 0)
            return USS_OTHER_ERROR;
        if (multi) {
            // Holds at most 61 characters, so that a space, the letter and the terminator still
            // fit into the 64 bytes of text. The copy is also needed because snprintf must not
            // read from the buffer it is writing to.
            char product[62] = {};
            std::snprintf(product, sizeof product, "%s", text);
            std::snprintf(text, sizeof text, "%s %c", product, interfaceLetter(r->interfaceNumber));
        }
        std::memcpy(description, text, 64);
    }
    return USS_OK;
}

// Builds the same layout as GetOpenDeviceLocation, but from an open record. Interface 1 on bus 1,
// address 5 gives 0x1052, the value a listing shows for that interface.
USS_STATUS GetDeviceLocIdOf(DeviceExtension* r, uint32_t* locId)
{
    UsbBus& bus = usbBus();
    uint32_t location = uint32_t(bus.getBusNumber(r->device)) << 8 | bus.getDeviceAddress(r->device);
    if (chipMultiInterface(r->dev_desc))
        location = location << 4 | uint32_t(r->interfaceNumber + 1);
    *locId = location;
    return USS_OK;
}

// ---------------------------------------------------------------------------
// Opening and closing
// ---------------------------------------------------------------------------

namespace {
void CloseDevice(DeviceExtension* r)
{
    if (r->usbctx.usb_dev) {
        usbBus().close(r->usbctx.usb_dev);
        r->usbctx.usb_dev = nullptr;
    }
}

// Pointers are cleared after freeing, so that a second pass over the same record does nothing.
void freeDescriptors(DeviceExtension* r)
{
    delete r->dev_desc;
    r->dev_desc = nullptr;
    if (r->config_desc)
        usbBus().freeConfigDescriptor(r->config_desc);
    r->config_desc = nullptr;
}

// Works out the interface from the letter at the end of the caller's string, once OpenDevice has
// found that the string starts with the device's name. For a serial number "AB12", the argument
// "AB12B" is one longer and gives 1. For a description "Dual", "Dual B" is two longer, because of
// the space, and also gives 1. Case does not matter. A single-interface chip needs equal lengths
// and gives 0; a mismatch gives -1.
int GetDeviceInterface(DeviceExtension* r, int mode, const char* argument, const char* name)
{
    const size_t a = std::strlen(argument);
    const size_t n = std::strlen(name);
    if (!chipMultiInterface(r->dev_desc))
        return a == n ? 0 : -1;
    if ((mode == USS_OPEN_BY_SERIAL_NUMBER && a != n + 1) || (mode == USS_OPEN_BY_DESCRIPTION && a != n + 2))
        return -1;
    const int letter = std::tolower(static_cast<unsigned char>(argument[a - 1]));
    return letter >= 'a' && letter <= 'g' ? letter - 'a' : -1;
}

// Checks whether a flat index lands on this chip and moves the counter past it. With the counter
// at 2, index 3 and two reachable interfaces, the offset is 1, so k is 1 and the counter becomes
// 4. The counter advances by the full interface count even if fewer can be reached by index, which
// keeps the numbering in step with the listings.
int IndexWithinRange(DeviceExtension* r, uint32_t* counter, uint32_t index)
{
    const int reachable = chipInterfacesByIndex(r->dev_desc);
    // Signed 64-bit arithmetic, so an index below the counter gives a negative offset instead of
    // wrapping to a huge unsigned one.
    const int64_t offset = int64_t(index) - int64_t(*counter);
    int k = offset >= 0 && offset < reachable ? int(offset) : -1;
    *counter += r->config_desc->bNumInterfaces;
    return k < r->config_desc->bNumInterfaces ? k : -1;
}

void SetDeviceContext(DeviceExtension* r, int k)
{
    r->readTimeout = 0;
    r->writeTimeout = 0;
    r->vid = r->dev_desc->idVendor;
    r->pid = r->dev_desc->idProduct;
    if (k >= r->config_desc->bNumInterfaces || r->config_desc->interface[k].num_altsetting < 1)
        return;
    const libusb_interface_descriptor& alt = r->config_desc->interface[k].altsetting[0];
    const bool zlp = chipZlp(r->dev_desc);
    for (int e = 0; e < alt.bNumEndpoints; ++e) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[e];
        // Bit 7 of a USB endpoint address gives the direction: set means device to host. If an
        // interface has several endpoints in one direction, the last one wins.
        if (ep.bEndpointAddress & 0x80) {
            r->inEndpoint = ep.bEndpointAddress;
        } else {
            r->outEndpoint = ep.bEndpointAddress;
            r->zlpSize = zlp ? ep.wMaxPacketSize : 0;
        }
    }
    if (chipMultiInterface(r->dev_desc)) {
        // portIndex counts from 1 on multi-interface chips, with 0 reserved for single-interface
        // ones, while interfaceNumber counts from 0 on both.
        r->portIndex = uint8_t(alt.bInterfaceNumber + 1);
        r->interfaceNumber = alt.bInterfaceNumber;
    } else {
        r->portIndex = 0;
        r->interfaceNumber = 0;
    }
}

USS_STATUS ConfigureDevice(DeviceExtension* r, int k)
{
    SetDeviceContext(r, k);
    if (usbBus().claimInterface(r->usbctx.usb_dev, k) != 0) {
        // Marks the interface as not claimed, so that releaseAndClose will not release something
        // this record does not own.
        r->interfaceNumber = -1;
        return USS_DEVICE_NOT_OPENED;
    }
    GetDeviceConfigSettings(r);
    // The write strategy is fixed here for as long as the device stays open. USS_Write calls
    // through this pointer without looking at the flags again.
    r->writer = (r->configFlags & USS_CONFIG_MULTITHREAD_WRITE) ? USS_WriteMultiThread : USS_WriteSingleThread;
    return USS_OK;
}

// A claimed interface is given back on every way out.
void releaseAndClose(DeviceExtension* r)
{
    if (r->usbctx.usb_dev && r->interfaceNumber != -1)
        usbBus().releaseInterface(r->usbctx.usb_dev, r->interfaceNumber);
    r->interfaceNumber = -1;
    CloseDevice(r);
    freeDescriptors(r);
}

// Walks the bus and tries candidates one at a time, using r as scratch space. An index other than
// -1 selects by position; otherwise mode says how to read the argument. A candidate that does not
// match is fully undone before the next one. The first match settles the result: if it cannot be
// claimed, the search ends with that error and does not go on to another device of the same name.
USS_STATUS OpenDevice(void* argument, int mode, DeviceExtension* r, int index)
{
    UsbBus& bus = usbBus();
    libusb_device** list = nullptr;
    const ssize_t n = bus.getDeviceList(&list);
    if (n < 0)
        return USS_DEVICE_NOT_FOUND;
    USS_STATUS result = USS_DEVICE_NOT_FOUND;
    uint32_t counter = 0;
    for (ssize_t i = 0; i < n; ++i) {
        libusb_device_descriptor d;
        if (bus.getDeviceDescriptor(list[i], &d) != 0 || !DeviceMatch(d.idVendor, d.idProduct))
            continue;
        if (bus.open(list[i], &r->usbctx.usb_dev) != 0) {
            r->usbctx.usb_dev = nullptr;
            continue;
        }
        r->device = list[i];
        // The record needs its own copy, since d lives only for this pass of the loop.
        r->dev_desc = new (std::nothrow) libusb_device_descriptor(d);
        if (!r->dev_desc || bus.getConfigDescriptor(list[i], 0, &r->config_desc) != 0) {
            // The failed call may not have set the pointer, so it is cleared before
            // freeDescriptors looks at it.
            r->config_desc = nullptr;
            releaseAndClose(r);
            continue;
        }
        int k = -1;
        if (index != -1) {
            k = IndexWithinRange(r, &counter, uint32_t(index));
        } else if (mode == USS_OPEN_BY_SERIAL_NUMBER || mode == USS_OPEN_BY_DESCRIPTION) {
            char name[256];
            if (GetOpenDeviceName(r->usbctx.usb_dev, r->dev_desc, name, sizeof name, mode) != USS_OK) {
                releaseAndClose(r);
                result = USS_DEVICE_NOT_OPENED;
                break;
            }
            const char* arg = static_cast<const char*>(argument);
            // Only tests that the argument begins with the device's name. GetDeviceInterface then
            // checks the exact length, so a longer argument that merely shares the prefix is
            // turned down.
            if (std::strncmp(arg, name, std::strlen(name)) == 0) {
                k = GetDeviceInterface(r, mode, arg, name);
                if (k >= r->config_desc->bNumInterfaces) {
                    releaseAndClose(r);
                    result = USS_DEVICE_NOT_FOUND;
                    break;
                }
            }
        } else if (mode == USS_OPEN_BY_LOCATION) {
            uint32_t location = 0;
            // For this mode the argument is the location number itself carried in a pointer, not
            // the address of one.
            const uint32_t wanted = uint32_t(reinterpret_cast<uintptr_t>(argument));
            const bool multi = chipMultiInterface(r->dev_desc);
            if (GetOpenDeviceLocation(list[i], 0, &location) == USS_OK
                && (multi ? (wanted & ~0xFu) : wanted) == location) {
                if (multi) {
                    const int nibble = int(wanted & 0xF);
                    if (nibble == 0 || nibble > r->config_desc->bNumInterfaces) {
                        releaseAndClose(r);
                        result = USS_DEVICE_NOT_FOUND;
                        break;
                    }
                    k = nibble - 1;
                } else {
                    k = 0;
                }
            }
        }
        if (k == -1) {
            releaseAndClose(r);
            continue;
        }
        result = ConfigureDevice(r, k);
        if (result != USS_OK)
            releaseAndClose(r);
        break;
    }
    // Drops the list's references to the devices. r->device stays usable because libusb keeps a
    // reference of its own for an open handle.
    bus.freeDeviceList(list, 1);
    return result;
}

// Needs a claimed interface, since it talks to the chip. It has to finish before StartThreads,
// because it prepares the events, ring counters and stop flags that the threads work with.
USS_STATUS InitDeviceStructure(DeviceExtension* r)
{
    USS_STATUS s = ResetDeviceAndPurge(r);
    if (s != USS_OK)
        return s;
    s = GetModemStatus(r);
    if (s != USS_OK)
        return s;
    const libusb_interface& first = r->config_desc->interface[0];
    uint32_t packet = 0;
    if (first.num_altsetting > 0 && first.altsetting[0].bNumEndpoints > 0)
        packet = first.altsetting[0].endpoint[0].wMaxPacketSize;
    // Falls back to 64 when the first interface describes no endpoint or gives a size of 0, so the
    // packet size is never 0.
    r->maxPacketSize = packet ? packet : 64;
    {
        std::lock_guard<std::mutex> g(r->taskLock);
        r->stopRequest = 0;
        r->pauseCount = 0;
        r->paused = 0;
    }
    {
        std::lock_guard<std::mutex> g(r->ringLock);
        r->ringSize = kRingSize;
        r->ringWrite = 0;
        r->ringRead = 0;
        r->ringFree = kRingSize;
        r->inTransferSize = 4096;
    }
    r->inTransferSizeLimit = 65536;
    r->outTransferSizeLimit = 65536;
    r->outTransferSize = 4096;
    r->processorWaitMs = 300;
    r->readerWaitMs = 500;
    r->deadmanTimeout = 5000;
    r->usbTimeout = 5000;
    uint8_t latency = 16;
    // An unreadable latency timer does not fail the open; 16 is assumed instead. The names and ids
    // below are treated the same way, but a missing location does end the open.
    if (GetLatencyTimer(r, &latency) != USS_OK)
        latency = 16;
    r->latencyTimer = latency;
    uint32_t type = 0, id = 0;
    if (GetDeviceInfoOf(r, &type, &id, r->info.serialNumber, r->info.description) == USS_OK) {
        r->info.type = type;
        r->info.id = id;
        r->info.handle = r;
    }
    s = GetDeviceLocIdOf(r, &r->info.locId);
    if (s != USS_OK)
        return s;
    EventInit(&r->commEvent);
    EventInit(&r->readerWake);
    EventInit(&r->processorWake);
    EventInit(&r->writeGo);
    EventInit(&r->writeDone);
    EventInit(&r->requestsStarted);
    r->prevCommState = CommState{};
    r->eventChar = 0;
    r->eventCharEnabled = 0;
    r->errorChar = 0;
    r->errorCharEnabled = 0;
    r->lineControl = 8;
    std::lock_guard<std::mutex> g(r->aliveLock);
    r->alive = 1;
    return USS_OK;
}

// Copes with a partly started set, since only threads whose running flag is set are joined. The
// stop request is stored before anyone is woken, so that a thread coming out of a wait can see it.
void StopThreads(DeviceExtension* r)
{
    {
        std::lock_guard<std::mutex> g(r->taskLock);
        r->stopRequest = 1;
    }
    {
        std::lock_guard<std::mutex> g(r->slotLock);
        r->slotFreed.notify_all();
        r->slotCompleted.notify_all();
    }
    if (r->readerRunning) {
        EventSet(&r->readerWake);
        pthread_join(r->readerThread, nullptr);
        r->readerRunning = false;
    }
    if (r->processorRunning) {
        EventSet(&r->processorWake);
        pthread_join(r->processorThread, nullptr);
        r->processorRunning = false;
    }
    if (r->writeThreadRunning) {
        // Length 0 makes the write thread's last pass skip the transfer, and the null count
        // pointer keeps it from storing through the pointer of an earlier write. writeRun must be
        // 0 before writeGo is set, or the thread would go back to waiting and the join would hang.
        r->writeLength = 0;
        r->writeRun = 0;
        r->writeCount = nullptr;
        EventSet(&r->writeGo);
        pthread_join(r->writeThread, nullptr);
        r->writeThreadRunning = false;
    }
    // Every transfer handed to the bus comes back, cancelled or not; only
    // then may its memory and the record go.
    WaitForInflightTransfers(r);
}

// Call it only after StopThreads, because transfers still in flight use these buffers. Pointers
// that were not allocated must be null; then a half-built record can be freed too.
void FreeResources(DeviceExtension* r)
{
    for (InSlot& slot : r->inSlots) {
        std::free(slot.buffer);
        slot.buffer = nullptr;
        if (slot.transfer)
            usbBus().freeTransfer(slot.transfer);
        slot.transfer = nullptr;
    }
    std::free(r->ring);
    r->ring = nullptr;
    releaseAndClose(r);
}

// Each running flag is set only after its thread exists, so on failure the caller can run
// StopThreads and join exactly those that started.
USS_STATUS StartThreads(DeviceExtension* r)
{
    if (pthread_create(&r->readerThread, nullptr, reader_thread, r) != 0)
        return USS_INSUFFICIENT_RESOURCES;
    r->readerRunning = true;
    if (pthread_create(&r->processorThread, nullptr, processor_thread, r) != 0)
        return USS_INSUFFICIENT_RESOURCES;
    r->processorRunning = true;
    // Set before the thread is created, because write_thread checks it before its first wait and
    // would otherwise return at once.
    r->writeRun = 1;
    if (pthread_create(&r->writeThread, nullptr, write_thread, r) != 0)
        return USS_INSUFFICIENT_RESOURCES;
    r->writeThreadRunning = true;
    return USS_OK;
}

// Common body of both open calls, with glibmutex held throughout, so opens and listings exclude
// each other. The steps share one status: after a failure the remaining ones are skipped and a
// single clean-up path stops threads, frees resources and deletes the record. The record is
// linked, and the handle handed out, only when everything succeeded.
USS_STATUS UssCommonOpen(void* argument, int mode, int index, USS_HANDLE* handle)
{
    if (!handle)
        return USS_INVALID_PARAMETER;
    if (LibLock() != 0)
        return USS_OTHER_ERROR;
    if (!ensureInitialised()) {
        LibUnlock();
        return USS_OTHER_ERROR;
    }
    DeviceExtension* r = AddDevice();
    if (!r) {
        LibUnlock();
        return USS_INSUFFICIENT_RESOURCES;
    }
    // Set before OpenDevice, so that clean-up after an early failure does not take interface 0 for
    // a claimed one.
    r->interfaceNumber = -1;
    USS_STATUS s = OpenDevice(argument, mode, r, index);
    if (s == USS_OK) {
        r->ring = static_cast<uint8_t*>(std::malloc(size_t(kRingSize)));
        r->ringSize = kRingSize;
        r->ringFree = kRingSize;
        if (!r->ring)
            s = USS_INSUFFICIENT_RESOURCES;
    }
    for (int i = 0; s == USS_OK && i < kInSlots; ++i) {
        InSlot& slot = r->inSlots[i];
        slot.buffer = static_cast<unsigned char*>(std::malloc(kSlotBufferSize));
        slot.transfer = usbBus().allocTransfer(0);
        // Buffer and transfer are checked together. If only one was obtained, it is already stored
        // in the slot, and FreeResources releases it.
        if (!slot.buffer || !slot.transfer) {
            s = USS_INSUFFICIENT_RESOURCES;
            break;
        }
        slot.state = SlotState::Free;
        slot.discard = 0;
        slot.status = 0;
        slot.owner = r;
    }
    if (s == USS_OK)
        s = InitDeviceStructure(r);
    if (s == USS_OK)
        s = StartThreads(r);
    if (s != USS_OK) {
        StopThreads(r);
        FreeResources(r);
        delete r;
        LibUnlock();
        return s;
    }
    LinkDevice(r);
    *handle = r;
    // Gives the new threads time to get the first requests going before the caller uses the
    // handle. The wait is given deadmanTimeout, set to 5000 during initialisation, and its outcome
    // does not change the result.
    EventWait(&r->requestsStarted, r->deadmanTimeout.load());
    LibUnlock();
    return USS_OK;
}
} // namespace

// ---------------------------------------------------------------------------
// Transmit path
// ---------------------------------------------------------------------------

int USS_WriteSingleThread(DeviceExtension* r, uint8_t* buffer, uint32_t n, uint32_t* written)
{
    int count = 0;
    int result = usbBus().bulkTransfer(r->usbctx.usb_dev, r->outEndpoint, buffer, int(n), &count, r->writeTimeout.load());
    *written = uint32_t(count);
    if (result == LIBUSB_ERROR_TIMEOUT || result == LIBUSB_ERROR_OTHER)
        result = 0;
    return result;
}

// Hands the request to write_thread and blocks until it is done, so buffer and written stay valid
// throughout. There is a single set of request fields, which is why USS_Write holds writeLock
// around the call. The fields are filled before writeGo is set.
int USS_WriteMultiThread(DeviceExtension* r, uint8_t* buffer, uint32_t n, uint32_t* written)
{
    r->writeBuffer = buffer;
    r->writeLength = n;
    r->writeCount = written;
    EventSet(&r->writeGo);
    EventWait(&r->writeDone, 0);
    EventReset(&r->writeDone);
    return r->writeResult;
}

// Serves one request per writeGo. Count and result are stored before writeDone is set, because the
// waiting writer reads them as soon as it wakes.
void* write_thread(void* arg)
{
    DeviceExtension* r = static_cast<DeviceExtension*>(arg);
    while (r->writeRun.load()) {
        EventWait(&r->writeGo, 0);
        EventReset(&r->writeGo);
        int result = 0;
        uint32_t count = 0;
        if (r->writeLength != 0)
            result = USS_WriteSingleThread(r, r->writeBuffer, r->writeLength, &count);
        if (r->writeCount)
            *r->writeCount = count;
        r->writeResult = result;
        EventSet(&r->writeDone);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

extern "C" {

// A pair of zeros is accepted and ignored. Otherwise the low 16 bits of both values form the key,
// and higher bits are dropped.
USS_STATUS USS_SetVIDPID(uint32_t vid, uint32_t pid)
{
    if (vid == 0 && pid == 0)
        return USS_OK;
    if (LibLock() != 0)
        return USS_OTHER_ERROR;
    USS_STATUS s = USS_OK;
    if (!ensureInitialised() || !gIdt)
        s = USS_OTHER_ERROR;
    else if (IdTable_add(gIdt, (vid & 0xFFFF) << 16 | (pid & 0xFFFF)) != 0)
        s = USS_INSUFFICIENT_RESOURCES;
    LibUnlock();
    return s;
}

USS_STATUS USS_GetVIDPID(uint32_t* vid, uint32_t* pid)
{
    if (!vid || !pid)
        return USS_INVALID_PARAMETER;
    std::lock_guard<std::mutex> g(glibmutex);
    if (!ensureInitialised() || !gIdt)
        return USS_OTHER_ERROR;
    const uint32_t key = IdTable_finalEntry(gIdt);
    *vid = key >> 16;
    *pid = key & 0xFFFF;
    return USS_OK;
}

USS_STATUS USS_ListDevices(void* first, void* second, uint32_t flags)
{
    if (LibLock() != 0)
        return USS_OTHER_ERROR;
    if (!ensureInitialised()) {
        LibUnlock();
        return USS_OTHER_ERROR;
    }
    // The low three bits choose what identifies a device, with 0 standing for the serial number.
    // The top three bits choose the operation, and these decide how the two pointers are read.
    int mode = int(flags & 7);
    if (mode == 0)
        mode = USS_OPEN_BY_SERIAL_NUMBER;
    USS_STATUS s;
    switch (flags & 0xE0000000u) {
    case USS_LIST_NUMBER_ONLY:
        if (!first)
            s = USS_INVALID_PARAMETER;
        else {
            *static_cast<uint32_t*>(first) = GetDeviceCount();
            s = USS_OK;
        }
        break;
    case USS_LIST_BY_INDEX:
        s = !second ? USS_INVALID_PARAMETER
                    : GetDeviceName(uint32_t(reinterpret_cast<uintptr_t>(first)), second, mode);
        break;
    case USS_LIST_ALL:
        s = !first && !second ? USS_INVALID_PARAMETER : GetDeviceListAll(first, static_cast<uint32_t*>(second), mode);
        break;
    default:
        s = USS_INVALID_PARAMETER;
        break;
    }
    LibUnlock();
    return s;
}

// Takes a snapshot for the two info readers. Each device is opened for a moment, its details
// copied, and closed again. The calls to USS_ListDevices and USS_Open lock glibmutex themselves,
// so it must not be held here. If counting fails, the old snapshot is already gone and the count
// is 0.
USS_STATUS USS_CreateDeviceInfoList(uint32_t* count)
{
    if (!count)
        return USS_INVALID_PARAMETER;
    ResetAttachedList();
    *count = 0;
    uint32_t n = 0;
    USS_STATUS s = USS_ListDevices(&n, nullptr, USS_LIST_NUMBER_ONLY);
    if (s != USS_OK)
        return s;
    dwNumberOfAttachedDevices = n;
    if (n == 0)
        return USS_OK;
    pgAttachedList = static_cast<DeviceInfoNode*>(std::calloc(n, sizeof(DeviceInfoNode)));
    if (!pgAttachedList) {
        dwNumberOfAttachedDevices = 0;
        return USS_INSUFFICIENT_RESOURCES;
    }
    for (uint32_t i = 0; i < n; ++i) {
        DeviceInfoNode& node = pgAttachedList[i];
        USS_HANDLE h = nullptr;
        if (USS_Open(int(i), &h) == USS_OK) {
            DeviceExtension* r = rec(h);
            // A packet size of 512 gives 2, and one of 64 gives 0.
            node.flags = r->maxPacketSize > 64 ? 2 : 0;
            node.type = r->info.type;
            node.id = r->info.id;
            node.locId = r->info.locId;
            std::memcpy(node.serialNumber, r->info.serialNumber, 16);
            std::memcpy(node.description, r->info.description, 64);
            // The handle is closed just below, so the snapshot must not keep it.
            node.handle = nullptr;
            USS_Close(h);
            continue;
        }
        // The device is open, here or in another program. Describe it from
        // our own record only when that record is this very device.
        std::memset(&node, 0, sizeof node);
        uint32_t location = 0;
        const bool described =
            USS_ListDevices(reinterpret_cast<void*>(uintptr_t(i)), &location,
                            USS_LIST_BY_INDEX | USS_OPEN_BY_LOCATION) == USS_OK
            && DescribeOpenDevice(location, &node);
        if (!described) {
            // Wiped again, because DescribeOpenDevice may have been given the node before it
            // failed.
            std::memset(&node, 0, sizeof node);
            node.flags = 1;
            node.type = 3;
        }
    }
    *count = n;
    return USS_OK;
}

// Copies the whole snapshot, so nodes must have room for the count that USS_CreateDeviceInfoList
// returned. With null nodes only the count is delivered. The bus is not consulted, so devices
// plugged in since then do not appear.
USS_STATUS USS_GetDeviceInfoList(DeviceInfoNode* nodes, uint32_t* count)
{
    if (!count)
        return USS_INVALID_PARAMETER;
    if (nodes && pgAttachedList)
        std::memcpy(nodes, pgAttachedList, sizeof(DeviceInfoNode) * dwNumberOfAttachedDevices);
    *count = dwNumberOfAttachedDevices;
    return USS_OK;
}

// Null outputs are skipped. Serial number and description are copied at their full sizes of 16 and
// 64 bytes, however short the text is.
USS_STATUS USS_GetDeviceInfoDetail(uint32_t index, uint32_t* flags, uint32_t* type, uint32_t* id, uint32_t* locId,
                                   void* serialNumber, void* description, USS_HANDLE* handle)
{
    if (!pgAttachedList || index >= dwNumberOfAttachedDevices)
        return USS_DEVICE_NOT_FOUND;
    const DeviceInfoNode& node = pgAttachedList[index];
    if (flags) *flags = node.flags;
    if (type) *type = node.type;
    if (id) *id = node.id;
    if (locId) *locId = node.locId;
    if (serialNumber) std::memcpy(serialNumber, node.serialNumber, 16);
    if (description) std::memcpy(description, node.description, 64);
    if (handle) *handle = node.handle;
    return USS_OK;
}

USS_STATUS USS_GetDeviceInfo(USS_HANDLE h, uint32_t* type, uint32_t* id, char* serialNumber, char* description,
                             void*)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    return GetDeviceInfoOf(rec(h), type, id, serialNumber, description);
}

USS_STATUS USS_GetDeviceLocId(USS_HANDLE h, uint32_t* locId)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if (!locId)
        return USS_INVALID_PARAMETER;
    return GetDeviceLocIdOf(rec(h), locId);
}

USS_STATUS USS_GetLibraryVersion(uint32_t* version)
{
    if (!version)
        return USS_INVALID_PARAMETER;
    *version = USS_LIBRARY_VERSION;
    return USS_OK;
}

USS_STATUS USS_GetDriverVersion(USS_HANDLE, uint32_t* version)
{
    return USS_GetLibraryVersion(version);
}

USS_STATUS USS_Rescan(void) { return USS_NOT_SUPPORTED; }
USS_STATUS USS_Reload(uint16_t, uint16_t) { return USS_NOT_SUPPORTED; }
USS_STATUS USS_GetComPortNumber(USS_HANDLE, int32_t*) { return USS_NOT_SUPPORTED; }
USS_STATUS USS_ComPortIdle(USS_HANDLE) { return USS_NOT_SUPPORTED; }
USS_STATUS USS_ComPortCancelIdle(USS_HANDLE) { return USS_NOT_SUPPORTED; }
USS_STATUS USS_IoCtl(USS_HANDLE, uint32_t, void*, uint32_t, void*, uint32_t, uint32_t*, void*) { return USS_NOT_SUPPORTED; }
USS_STATUS USS_SetResetPipeRetryCount(USS_HANDLE, uint32_t) { return USS_NOT_SUPPORTED; }
USS_STATUS USS_ResetPort(USS_HANDLE) { return USS_NOT_SUPPORTED; }

// Index -1 tells OpenDevice to search by the argument instead of by position.
USS_STATUS USS_OpenEx(void* argument, uint32_t flags, USS_HANDLE* handle)
{
    return UssCommonOpen(argument, int(flags & 7), -1, handle);
}

// Uses the numbering of USS_ListDevices, counting interfaces over all supported chips. An index of
// -1 finds nothing, because mode 0 matches no search method.
USS_STATUS USS_Open(int index, USS_HANDLE* handle)
{
    return UssCommonOpen(nullptr, 0, index, handle);
}

USS_STATUS USS_Close(USS_HANDLE h)
{
    // Comes first so that the record is claimed for closing before it is touched. A handle that is
    // refused here is never dereferenced.
    if (!TakeDevice(h))
        return USS_INVALID_HANDLE;
    DeviceExtension* r = rec(h);
    StopThreads(r);
    FreeResources(r);
    // A USS_W32_WaitCommEvent still inside returns FALSE; the record goes
    // only once every such waiter has left.
    {
        std::lock_guard<std::mutex> g(r->commLock);
        r->commEventMask = 0;
        r->waitAbort = 1;
        // Set under commLock before the event is signalled, so that a waiter woken by it finds the
        // closing state in place. The loop below then holds back the delete until commWaiters is
        // 0.
        r->closing = 1;
    }
    EventSet(&r->commEvent);
    while (r->commWaiters.load() != 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    delete r;
    return USS_OK;
}

// Writers to one device are serialised by writeLock, which is held for the whole transfer. A short
// write that timed out still returns USS_OK, so callers have to compare the written count with n.
USS_STATUS USS_Write(USS_HANDLE h, void* buffer, uint32_t n, uint32_t* written)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if ((!buffer && n) || !written)
        return USS_INVALID_PARAMETER;
    DeviceExtension* r = rec(h);
    int result;
    {
        std::lock_guard<std::mutex> g(r->writeLock);
        *written = 0;
        result = r->writer(r, static_cast<uint8_t*>(buffer), n, written);
        if (*written == n) {
            // USB ends a bulk transfer at a packet shorter than the maximum. With zlpSize 64, 100
            // bytes end in a 36-byte packet, but 128 bytes fill two packets exactly and lead to a
            // second writer call of length 0. Its result is ignored, as the data has already been
            // counted. A zlpSize of 0 turns this off.
            if (n != 0 && r->zlpSize != 0 && n % r->zlpSize == 0) {
                uint32_t none = 0;
                r->writer(r, static_cast<uint8_t*>(buffer), 0, &none);
            }
            bool wake = false;
            {
                // commLock is taken inside writeLock here. Code that needs both has to keep this
                // order to avoid a deadlock.
                std::lock_guard<std::mutex> c(r->commLock);
                if (r->commEventMask & USS_EV_TXEMPTY) {
                    if (r->commPending == 0)
                        r->commPending |= USS_EV_TXEMPTY;
                    wake = true;
                }
            }
            if (wake)
                EventSet(&r->commEvent);
        }
    }
    std::this_thread::yield();
    return result != 0 ? USS_IO_ERROR : USS_OK;
}

// Events and notifications.

USS_STATUS USS_SetEventNotification(USS_HANDLE h, uint32_t mask, void* notification)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if (!notification)
        return USS_INVALID_PARAMETER;
    DeviceExtension* r = rec(h);
    std::lock_guard<std::mutex> g(r->eventStatusLock);
    if (mask) {
        r->eventStatus = 0;
        r->notification = static_cast<NotificationHandle*>(notification);
        r->notificationMask = mask;
        r->notificationOn |= 1;
    } else {
        r->notificationOn &= ~1u;
    }
    return USS_OK;
}

USS_STATUS USS_GetEventStatus(USS_HANDLE h, uint32_t* status)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if (!status)
        return USS_INVALID_PARAMETER;
    DeviceExtension* r = rec(h);
    std::lock_guard<std::mutex> g(r->eventStatusLock);
    *status = r->eventStatus;
    // Read and cleared under one lock, so an event recorded under that lock between the two steps
    // cannot be lost. Each event is reported once.
    r->eventStatus = 0;
    return USS_OK;
}

USS_STATUS USS_GetModemStatus(USS_HANDLE h, uint32_t* status)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if (!status)
        return USS_INVALID_PARAMETER;
    DeviceExtension* r = rec(h);
    *status = r->modemStatus.load();
    std::lock_guard<std::mutex> g(r->eventStatusLock);
    // Reading the modem status also acknowledges the modem event, so the next USS_GetEventStatus
    // does not report it again. Other pending events are left alone.
    r->eventStatus &= ~uint32_t(USS_EVENT_MODEM_STATUS);
    return USS_OK;
}

USS_STATUS USS_SetWaitMask(USS_HANDLE, uint32_t) { return USS_NOT_SUPPORTED; }
USS_STATUS USS_WaitOnMask(USS_HANDLE, uint32_t*) { return USS_NOT_SUPPORTED; }

} // extern "C"
