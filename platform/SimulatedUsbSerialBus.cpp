/*
 * Answers libusb-style calls from chips held in memory, passing chip and handle objects through
 * libusb's opaque pointer types by cast. One mutex, m_lock, guards the bus and its chips. A call
 * that may finish transfers changes state under that lock, runs advanceLocked() to move finished
 * ones to m_done, lets the lock go and then passes the resulting Wakes to notify().
 * handleEventsTimeout() takes m_done and runs the callbacks, while the clock thread makes the same
 * advance when only time has passed. Callbacks and serial peers are called without the lock,
 * because they may call back in.
 */
#include "SimulatedUsbSerialBus.h"

#include "PlatformMode.h"
#include "SimulatedSerialPeer.h"

#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <pthread.h>

namespace {
// What a libusb_device_handle pointer really points at: made by open(), deleted by close(). The
// claimed bits are this handle's own share of the chip's m_claimed, so closing one handle leaves
// the claims of another alone.
struct SimHandle
{
    SimulatedUsbSerialChip* chip;
    int claimed = 0;
};

SimHandle* simHandle(libusb_device_handle* handle) { return reinterpret_cast<SimHandle*>(handle); }
SimulatedUsbSerialChip* simChip(libusb_device* device) { return reinterpret_cast<SimulatedUsbSerialChip*>(device); }
} // namespace

SimulatedUsbSerialBus& SimulatedUsbSerialBus::instance()
{
    // Never destroyed: the library's tear-down at exit may still call in.
    static SimulatedUsbSerialBus* bus = [] {
        auto* b = new SimulatedUsbSerialBus;
        const QString configured = qEnvironmentVariable("ZEMBO_SIM_USB");
        if (!configured.isEmpty()) {
            QString error;
            // A parse error only warns: the chips that parseList() returned along with it are
            // still plugged in.
            const auto chips = SimulatedUsbSerialChipConfig::parseList(configured, &error);
            if (!error.isEmpty())
                qWarning("ZEMBO_SIM_USB: %s", qPrintable(error));
            for (const auto& c : chips)
                b->plug(c);
        } else if (PlatformMode::simulated() && !PlatformMode::underTest()) {
            b->plug(SimulatedUsbSerialChipConfig());
        }
        return b;
    }();
    return *bus;
}

SimulatedUsbSerialBus::SimulatedUsbSerialBus()
{
    sem_init(&m_eventsReady, 0, 0);
}

SimulatedUsbSerialBus::~SimulatedUsbSerialBus()
{
    {
        // The flag is set under the lock so that the clock thread cannot test it, miss the notify
        // and then sleep for good.
        std::lock_guard<std::mutex> g(m_lock);
        m_stopClock = true;
    }
    m_clockWake.notify_all();
    if (m_clock.joinable())
        m_clock.join();
    // Comes after the join, because the clock thread posts this semaphore.
    sem_destroy(&m_eventsReady);
}

SimulatedUsbSerialBus::Wakes SimulatedUsbSerialBus::advanceLocked()
{
    return advanceLocked(Clock::now());
}

// Asks the unplugged chips too, since their queued transfers still have to end with
// LIBUSB_TRANSFER_NO_DEVICE.
SimulatedUsbSerialBus::Wakes SimulatedUsbSerialBus::advanceLocked(Clock::time_point now)
{
    Wakes wakes;
    Clock::time_point next = Clock::time_point::max();
    const size_t before = m_done.size();
    for (auto& chip : m_allChips)
        chip->collectLocked(now, m_done, next);
    // One post stands for a whole batch. If two transfers finish while m_done is empty, events is
    // set once; a third that finishes before they are fetched sets nothing, as the waiting post
    // already leads the event thread to all three.
    wakes.events = before == 0 && !m_done.empty();
    // Only an earlier time needs to wake the clock. If it sleeps until 16 ms from now, something
    // due in 10 ms wakes it, while something due in 20 ms can wait, as the clock plans afresh when
    // it wakes at 16.
    if (next < m_clockDue) {
        m_clockDue = next;
        wakes.clock = true;
        startClockLocked();
    }
    return wakes;
}

void SimulatedUsbSerialBus::startClockLocked()
{
    // Does nothing when the clock already runs, or once the destructor has begun, when a new
    // thread would never be joined.
    if (m_clock.joinable() || m_stopClock)
        return;
    // The caller holds m_lock, so the new thread stops at the first line of runClock() until the
    // caller lets go.
    m_clock = std::thread([this] { runClock(); });
    // Named before anyone can look for it.
    pthread_setname_np(m_clock.native_handle(), "sim-usb-clock");
}

// Called after m_lock is released, so a thread woken here does not at once block on it.
void SimulatedUsbSerialBus::notify(const Wakes& wakes)
{
    if (wakes.events)
        sem_post(&m_eventsReady);
    if (wakes.clock)
        m_clockWake.notify_all();
    if (wakes.output)
        m_outputWake.notify_all();
}

void SimulatedUsbSerialBus::runClock()
{
    std::unique_lock<std::mutex> g(m_lock);
    while (!m_stopClock) {
        // Forget the old plan: advancing makes the new one.
        m_clockDue = Clock::time_point::max();
        // m_clockDue was just set to max(), so whatever time the chips report becomes the new
        // plan. The clock flag in the result is ignored, as it would only wake this thread.
        if (advanceLocked().events) {
            // Not under the lock: the event thread would wake only to wait for it.
            g.unlock();
            sem_post(&m_eventsReady);
            g.lock();
            // Other threads may have changed the chips or asked for a stop while the lock was
            // open, so both are looked at again before sleeping.
            continue;
        }
        // max() means nothing is due, so the thread sleeps until notified. A spurious wake does no
        // harm: the loop just plans again.
        if (m_clockDue == Clock::time_point::max())
            m_clockWake.wait(g);
        else
            m_clockWake.wait_until(g, m_clockDue);
    }
}

// The returned pointer stays valid as more chips are plugged: growing m_allChips moves the
// unique_ptrs, not the chips.
SimulatedUsbSerialChip* SimulatedUsbSerialBus::plug(const SimulatedUsbSerialChipConfig& config)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_allChips.push_back(std::make_unique<SimulatedUsbSerialChip>(config, *this));
    m_present.push_back(m_allChips.back().get());
    return m_present.back();
}

void SimulatedUsbSerialBus::unplug(SimulatedUsbSerialChip* chip)
{
    Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Marking comes before the advance, which then ends all of the chip's queued transfers
        // with LIBUSB_TRANSFER_NO_DEVICE.
        chip->unplugLocked();
        m_present.erase(std::remove(m_present.begin(), m_present.end(), chip), m_present.end());
        wakes = advanceLocked();
        // A bulkTransfer() blocked on this chip must wake to see that it is gone and return
        // LIBUSB_ERROR_NO_DEVICE.
        wakes.output = true;
    }
    notify(wakes);
}

void SimulatedUsbSerialBus::unplugAll()
{
    Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (SimulatedUsbSerialChip* c : m_present)
            c->unplugLocked();
        m_present.clear();
        wakes = advanceLocked();
        wakes.output = true;
    }
    notify(wakes);
}

std::vector<SimulatedUsbSerialChip*> SimulatedUsbSerialBus::chips() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_present;
}

int SimulatedUsbSerialBus::openHandles() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_openHandles;
}

int SimulatedUsbSerialBus::initCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_inits;
}

int SimulatedUsbSerialBus::init()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_inits++;
    return 0;
}

void SimulatedUsbSerialBus::exit()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_inits--;
}

// Waits up to timeoutMs for finished transfers and runs their callbacks on the calling thread;
// returns 0 whether or not there were some. The deadline is absolute, so going round the loop
// again after a stale post or a signal does not lengthen the wait.
int SimulatedUsbSerialBus::handleEventsTimeout(int timeoutMs)
{
    timespec deadline;
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += long(timeoutMs % 1000) * 1000000L;
    // The nanoseconds must stay below one second or the wait rejects the deadline. With 1500 ms
    // asked at x.7 s, the sum is 1 s and 1200000000 ns, carried to 2 s and 200000000 ns. Both
    // parts are under a second, so one carry is enough.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    // Each thread that handles events keeps a spare list to swap with the
    // bus's: both keep their capacity, so a streaming chip's completions are
    // handed over without an allocation each time (a callback that handled
    // events again would find no spare and allocate).
    thread_local std::vector<libusb_transfer*> spare;
    std::vector<libusb_transfer*> done = std::move(spare);
    done.clear();
    for (;;) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            // Looked at before waiting, so completions already there are handed over even with a
            // timeout of 0.
            if (!m_done.empty()) {
                // Leaves the empty spare in m_done, so the next transfer to finish finds it empty
                // and posts the semaphore again.
                done.swap(m_done);
                break;
            }
        }
        // A post may be left from completions already handed over: then
        // this finds nothing and waits again.
        if (sem_clockwait(&m_eventsReady, CLOCK_MONOTONIC, &deadline) != 0 && errno == ETIMEDOUT)
            break;
    }
    // As libusb does: callbacks run on the thread handling events, with no
    // lock of ours held, and the transfer is not touched afterwards.
    for (libusb_transfer* t : done)
        t->callback(t);
    // Clearing keeps the capacity, which the next line saves for this thread's next call.
    done.clear();
    spare = std::move(done);
    return 0;
}

ssize_t SimulatedUsbSerialBus::getDeviceList(libusb_device*** list)
{
    std::lock_guard<std::mutex> g(m_lock);
    // The extra slot, zeroed by calloc, is the null that ends a libusb device list. The caller
    // gives the array back through freeDeviceList().
    auto** out = static_cast<libusb_device**>(std::calloc(m_present.size() + 1, sizeof(libusb_device*)));
    if (!out)
        return LIBUSB_ERROR_NO_MEM;
    for (size_t i = 0; i < m_present.size(); ++i)
        out[i] = reinterpret_cast<libusb_device*>(m_present[i]);
    *list = out;
    return ssize_t(m_present.size());
}

// The flag for dropping references is ignored: the bus owns the chips for its whole life and
// counts no references to them.
void SimulatedUsbSerialBus::freeDeviceList(libusb_device** list, int)
{
    std::free(list);
}

int SimulatedUsbSerialBus::getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* d)
{
    const SimulatedUsbSerialChipConfig& c = simChip(device)->config();
    std::memset(d, 0, sizeof(*d));
    d->bLength = LIBUSB_DT_DEVICE_SIZE;
    d->bDescriptorType = LIBUSB_DT_DEVICE;
    // Full-speed bulk packets stop at 64 bytes, so a larger size, such as 512, reports USB 2.0 and
    // 64 or less reports 1.1.
    d->bcdUSB = c.packetSize > 64 ? 0x0200 : 0x0110;
    d->bMaxPacketSize0 = 8;
    d->idVendor = c.vid;
    d->idProduct = c.pid;
    d->bcdDevice = c.bcdDevice;
    // These numbers are the indexes that getStringDescriptorAscii() answers; 0 is USB's way of
    // saying there is no such string.
    d->iManufacturer = c.manufacturer.isEmpty() ? 0 : 1;
    d->iProduct = c.product.isEmpty() ? 0 : 2;
    d->iSerialNumber = c.serial.isEmpty() ? 0 : 3;
    d->bNumConfigurations = 1;
    return 0;
}

int SimulatedUsbSerialBus::getConfigDescriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config)
{
    // Matches the bNumConfigurations of 1 in the device descriptor.
    if (index != 0)
        return LIBUSB_ERROR_NOT_FOUND;
    *config = simChip(device)->makeConfigDescriptor();
    return 0;
}

void SimulatedUsbSerialBus::freeConfigDescriptor(libusb_config_descriptor* config)
{
    SimulatedUsbSerialChip::destroyConfigDescriptor(config);
}

uint8_t SimulatedUsbSerialBus::getBusNumber(libusb_device* device) { return simChip(device)->config().bus; }
uint8_t SimulatedUsbSerialBus::getDeviceAddress(libusb_device* device) { return simChip(device)->config().address; }

int SimulatedUsbSerialBus::open(libusb_device* device, libusb_device_handle** handle)
{
    SimulatedUsbSerialChip* chip = simChip(device);
    std::lock_guard<std::mutex> g(m_lock);
    // A device from an older list may have been unplugged since; its pointer is still valid, so
    // the flag can be read.
    if (!chip->m_plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    *handle = reinterpret_cast<libusb_device_handle*>(new SimHandle{chip});
    chip->m_openHandles++;
    m_openHandles++;
    return 0;
}

void SimulatedUsbSerialBus::close(libusb_device_handle* handle)
{
    SimHandle* h = simHandle(handle);
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Works for an unplugged chip as well, and takes away just the bits this handle holds.
        h->chip->m_claimed &= ~h->claimed;
        h->chip->m_openHandles--;
        m_openHandles--;
    }
    delete h;
}

int SimulatedUsbSerialBus::claimInterface(libusb_device_handle* handle, int n)
{
    SimHandle* h = simHandle(handle);
    std::lock_guard<std::mutex> g(m_lock);
    SimulatedUsbSerialChip* c = h->chip;
    if (!c->m_plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    if (n < 0 || n >= c->m_config.interfaces)
        return LIBUSB_ERROR_NOT_FOUND;
    // Claiming again through the same handle succeeds. The test must come before the busy test,
    // which would find this handle's own bit in m_claimed and refuse.
    if (h->claimed & (1 << n))
        return 0;
    const auto& port = c->m_ports[size_t(n)];
    if ((c->m_claimed & (1 << n)) || port.kernelDriver || port.heldElsewhere)
        return LIBUSB_ERROR_BUSY;
    c->m_claimed |= 1 << n;
    h->claimed |= 1 << n;
    return 0;
}

int SimulatedUsbSerialBus::releaseInterface(libusb_device_handle* handle, int n)
{
    SimHandle* h = simHandle(handle);
    std::lock_guard<std::mutex> g(m_lock);
    // The range is tested first, because shifting a 32-bit int by a negative count or by 32 and
    // more is undefined.
    if (n < 0 || n >= 32 || !(h->claimed & (1 << n)))
        return LIBUSB_ERROR_NOT_FOUND;
    h->claimed &= ~(1 << n);
    h->chip->m_claimed &= ~(1 << n);
    // The claim is given up even when the chip is gone; only the result differs.
    return h->chip->m_plugged ? 0 : LIBUSB_ERROR_NO_DEVICE;
}

int SimulatedUsbSerialBus::getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data,
                                                    int length)
{
    SimHandle* h = simHandle(handle);
    std::lock_guard<std::mutex> g(m_lock);
    const SimulatedUsbSerialChipConfig& c = h->chip->m_config;
    if (!h->chip->m_plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    QByteArray text;
    switch (index) {
    case 1: text = c.manufacturer.toLatin1(); break;
    case 2: text = c.product.toLatin1(); break;
    case 3: text = c.serial.toLatin1(); break;
    default: return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (text.isEmpty())
        return LIBUSB_ERROR_INVALID_PARAM;
    // As libusb: at most length − 1 characters, always terminated.
    const int n = std::min<int>(int(text.size()), length - 1);
    // Reached when length is 0 or less, leaving no room for the terminator. A length of 1 passes,
    // with n = 0 and an empty string.
    if (n < 0)
        return LIBUSB_ERROR_INVALID_PARAM;
    std::memcpy(data, text.constData(), size_t(n));
    data[n] = 0;
    return n;
}

int SimulatedUsbSerialBus::controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request,
                                           uint16_t value, uint16_t index, unsigned char* data, uint16_t length,
                                           unsigned int)
{
    SimHandle* h = simHandle(handle);
    int r;
    Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        r = h->chip->controlLocked(requestType, request, value, index, data, length);
        // A request can change what is due: a shorter latency, for one, brings the next packet
        // forward.
        wakes = advanceLocked();
    }
    notify(wakes);
    return r;
}

// Sends on the caller's thread and completes before returning, without going through m_done. A
// timeout of 0 waits without limit, as in libusb.
int SimulatedUsbSerialBus::bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data,
                                        int length, int* transferred, unsigned int timeoutMs)
{
    SimHandle* h = simHandle(handle);
    SimulatedUsbSerialChip* c = h->chip;
    *transferred = 0;
    std::vector<uint8_t> bytes;
    SimulatedSerialPeer* peer = nullptr;
    int port;
    {
        std::unique_lock<std::mutex> g(m_lock);
        port = c->portOfEndpoint(endpoint);
        if (port < 0 || (endpoint & 0x80))
            return LIBUSB_ERROR_NOT_FOUND;
        // Recorded before the checks below, so attempts that end in LIBUSB_ERROR_NO_DEVICE or
        // LIBUSB_ERROR_TIMEOUT also show in bulkOut().
        c->m_bulkOut.push_back({port, std::vector<uint8_t>(data, data + std::max(0, length))});
        if (!c->m_plugged)
            return LIBUSB_ERROR_NO_DEVICE;
        if (c->m_outputNotTaken) {
            auto stillStuck = [c] { return c->m_outputNotTaken && c->m_plugged; };
            if (timeoutMs == 0)
                m_outputWake.wait(g, [&] { return !stillStuck(); });
            else
                m_outputWake.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return !stillStuck(); });
            // Unplugging also ends the wait, so it is told apart from a timeout first.
            if (!c->m_plugged)
                return LIBUSB_ERROR_NO_DEVICE;
            if (c->m_outputNotTaken)
                return LIBUSB_ERROR_TIMEOUT;
        }
        *transferred = length;
        if (length > 0 && c->m_ports[size_t(port)].peer) {
            peer = c->m_ports[size_t(port)].peer;
            bytes.assign(data, data + length);
            if (!c->lineMatchesLocked(port))
                for (uint8_t& b : bytes)
                    b = uint8_t(b * 5 + 0x33); // garbage; garbled twice (out and back) it stays garbage
        }
    }
    // Called with the lock released: a peer that answers through sendFromPeer() takes the same
    // mutex, which a thread must not lock twice.
    if (peer)
        peer->receiveFromChip(*c, port, bytes);
    return 0;
}

// The packet count is ignored, so there is no room for isochronous descriptors; zeroing gives each
// field a defined start.
libusb_transfer* SimulatedUsbSerialBus::allocTransfer(int)
{
    return static_cast<libusb_transfer*>(std::calloc(1, sizeof(libusb_transfer)));
}

// The transfer must have been handed back first: until then a chip's queue or m_done still holds
// this pointer.
void SimulatedUsbSerialBus::freeTransfer(libusb_transfer* transfer)
{
    std::free(transfer);
}

int SimulatedUsbSerialBus::submitTransfer(libusb_transfer* transfer)
{
    SimHandle* h = simHandle(transfer->dev_handle);
    int r;
    Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // One reading serves both the submission time and the advance, so the two agree.
        const Clock::time_point now = Clock::now();
        bool first = false;
        r = h->chip->submitLocked(transfer, now, &first);
        // Bytes already waiting flow into it at once, as into a request the
        // host controller has just been given; it completes later, on the
        // event thread, never inside this call. Behind another request it
        // takes nothing until that one is done, which whatever ends it
        // advances the queue for: a streaming host's resubmits then cost the
        // chip's state nothing.
        if (first)
            wakes = advanceLocked(now);
    }
    notify(wakes);
    return r;
}

// Only marks the transfer; its end comes through the callback with LIBUSB_TRANSFER_CANCELLED. A
// transfer that has already finished, or is already being cancelled, gives LIBUSB_ERROR_NOT_FOUND.
int SimulatedUsbSerialBus::cancelTransfer(libusb_transfer* transfer)
{
    SimHandle* h = simHandle(transfer->dev_handle);
    bool found;
    Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        found = h->chip->cancelLocked(transfer, Clock::now());
        wakes = advanceLocked();
    }
    notify(wakes);
    return found ? 0 : LIBUSB_ERROR_NOT_FOUND;
}

int SimulatedUsbSerialBus::clearHalt(libusb_device_handle* handle, unsigned char endpoint)
{
    SimHandle* h = simHandle(handle);
    Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        SimulatedUsbSerialChip* c = h->chip;
        if (!c->m_plugged)
            return LIBUSB_ERROR_NO_DEVICE;
        const int port = c->portOfEndpoint(endpoint);
        if (port < 0)
            return LIBUSB_ERROR_NOT_FOUND;
        // Either endpoint of the port clears this one flag. The advance then lets packets flow
        // into the requests still queued.
        c->m_ports[size_t(port)].halted = false;
        c->m_clearHalts++;
        wakes = advanceLocked();
    }
    notify(wakes);
    return 0;
}

int SimulatedUsbSerialBus::resetDevice(libusb_device_handle* handle)
{
    SimHandle* h = simHandle(handle);
    std::lock_guard<std::mutex> g(m_lock);
    if (!h->chip->m_plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    // Only counted: handles, claims and port settings stay as they are.
    h->chip->m_resets++;
    return 0;
}
