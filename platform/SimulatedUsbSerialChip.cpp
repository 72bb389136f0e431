/*
 * Acts as a USB-serial chip: control requests set each port's state, bytes from a serial peer
 * gather in that port's rx, and collectLocked() packs them behind two status bytes into the queued
 * IN transfers. The mutex used here is the bus's own, so methods ending in Locked need it held
 * already and must not be called without it. Public methods that can let a transfer finish take
 * the lock, make their change, advance the bus, and notify after unlocking. Finished transfers go
 * to the bus's list, and no callback runs from here. Further setters inject faults, and records of
 * past requests can be read back.
 */
#include "SimulatedUsbSerialChip.h"

#include "SimulatedLoopbackPeer.h"
#include "SimulatedUsbSerialBus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {
// One allocation holding a configuration descriptor and everything it points
// at, so the bus can free it as one block.
struct ConfigBlock
{
    libusb_config_descriptor config;
    // Room for four interfaces with two endpoints each; the chip's constructor clamps the
    // interface count to 1 to 4 to fit.
    libusb_interface interfaces[4];
    libusb_interface_descriptor settings[4];
    libusb_endpoint_descriptor endpoints[8];
};

// Tells how a baud request's index is laid out, by the high byte of the device release. For a
// listed one the low byte is the port and the high byte the divisor index: with 0x0700, index
// 0x0201 means port 1, divisor index 2. For others the whole index is the divisor index.
bool wIndexCarriesPort(uint16_t bcdDevice)
{
    switch (bcdDevice >> 8) {
    case 0x05: case 0x07: case 0x08: case 0x09: case 0x10: case 0x15: case 0x16: case 0x18: case 0x19:
    case 0x24: case 0x25: case 0x28: case 0x29: case 0x30: case 0x31: case 0x32: case 0x33: case 0x35: case 0x36:
        return true;
    default:
        return false;
    }
}

// Rate of a divisor: 16-bit word (integer part, two sub-integer bits) plus
// the third fraction bit and the 12 MHz flag of the divisor index.
double decodeBaud(uint16_t value, unsigned index)
{
    const bool high = index & 2;
    const double reference = high ? 12e6 : 3e6;
    // Taking 0 out here also keeps the division below from dividing by zero: any other value has a
    // nonzero integer part or selects a nonzero fraction.
    if (value == 0)
        return reference;
    if (high && value == 1)
        return 8e6;
    static const int eighths[2][4] = {{0, 4, 2, 1}, {3, 5, 6, 7}};
    // For value 0x4138 and index 0, n is 0x138 = 312, s is 1 and the fraction is 4/8, so the rate
    // is 3000000 / 312.5 = 9600.
    const int n = value & 0x3FFF;
    const int s = value >> 14;
    const int x = index & 1;
    return reference / (n + eighths[x][s] / 8.0);
}

// Stands for reading a line at the wrong settings. Byte 0x41 becomes 65 * 5 + 51 = 376, which is
// 0x78 modulo 256; a second pass gives 0x8B. No byte value comes back to itself after one pass or
// two.
std::vector<uint8_t> scrambled(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> out(bytes);
    for (uint8_t& b : out)
        b = uint8_t(b * 5 + 0x33); // garbage; garbled twice (out and back) it stays garbage
    return out;
}
} // namespace

SimulatedUsbSerialChip::SimulatedUsbSerialChip(const SimulatedUsbSerialChipConfig& config, SimulatedUsbSerialBus& bus)
    : m_config(config), m_bus(bus), m_lock(bus.m_lock)
{
    // Must precede the resize: the ports, the claim bits and the descriptor block all go by this
    // count.
    m_config.interfaces = std::clamp(m_config.interfaces, 1, 4);
    m_ports.resize(size_t(m_config.interfaces));
    for (Port& p : m_ports) {
        p.lastPacket = Clock::now();
        if (m_config.peerBaud > 0) {
            auto* loop = new SimulatedLoopbackPeer(m_config.peerBaud);
            // Remembered apart from Port::peer, because attachPeer() may replace that pointer and
            // the chip must still delete the peers it made, and no others.
            m_ownPeers.push_back(loop);
            p.peer = loop;
        }
    }
}

SimulatedUsbSerialChip::~SimulatedUsbSerialChip()
{
    for (SimulatedLoopbackPeer* p : m_ownPeers)
        delete p;
}

std::vector<SimulatedUsbSerialChip::ControlRecord> SimulatedUsbSerialChip::controlRequests() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_control;
}

std::vector<SimulatedUsbSerialChip::BulkOutRecord> SimulatedUsbSerialChip::bulkOut() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_bulkOut;
}

std::vector<SimulatedUsbSerialChip::InSubmission> SimulatedUsbSerialChip::inSubmissions() const
{
    std::lock_guard<std::mutex> g(m_lock);
    // The records form a ring where submission k sits in slot k % kSubmissionsKept. Were four kept
    // and six made, k would run from 2 to 5 over slots 2, 3, 0, 1, giving the latest four with the
    // oldest first.
    const size_t kept = std::min(m_inSubmissionCount, kSubmissionsKept);
    std::vector<InSubmission> out;
    out.reserve(kept);
    for (size_t k = m_inSubmissionCount - kept; k < m_inSubmissionCount; ++k)
        out.push_back(m_inSubmissions[k % kSubmissionsKept]);
    return out;
}

void SimulatedUsbSerialChip::clearRecords()
{
    std::lock_guard<std::mutex> g(m_lock);
    m_control.clear();
    m_bulkOut.clear();
    // Resetting the count is enough: old slots are not read again until overwritten. The halt and
    // reset counters are left alone.
    m_inSubmissionCount = 0;
}

SimulatedUsbSerialChip::PortState SimulatedUsbSerialChip::portState(int port) const
{
    std::lock_guard<std::mutex> g(m_lock);
    // at() throws std::out_of_range for a port the chip lacks, including a negative one, which
    // turns into a huge size_t.
    return m_ports.at(size_t(port)).state;
}

int SimulatedUsbSerialChip::clearHaltCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_clearHalts;
}

int SimulatedUsbSerialChip::resetCount() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_resets;
}

int SimulatedUsbSerialChip::claimedInterfaces() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_claimed;
}

int SimulatedUsbSerialChip::openHandles() const
{
    std::lock_guard<std::mutex> g(m_lock);
    return m_openHandles;
}

// Counts what is still queued on the ports; transfers finished but not yet handed over by the bus
// are no longer included.
int SimulatedUsbSerialChip::pendingInTransfers() const
{
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (const Port& p : m_ports)
        n += int(p.inQueue.size());
    return n;
}

// The chip does not own this peer. It must outlive any bulkTransfer() still running, which copies
// the pointer under the lock and calls it after unlocking.
void SimulatedUsbSerialChip::attachPeer(int port, SimulatedSerialPeer* peer)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_ports.at(size_t(port)).peer = peer;
}

// Decides whether bytes pass intact or garbled, in both directions. The top bit of lineControl is
// ignored in the comparison.
bool SimulatedUsbSerialChip::lineMatchesLocked(int port) const
{
    const Port& p = m_ports[size_t(port)];
    if (!p.peer || (p.state.lineControl & 0x7FFF) != 0x0008)
        return false;
    const double peer = p.peer->baudRate();
    // Allows 3 % either way. Against a peer at 115200 that is 3456, so a divisor of 26, giving
    // 3000000 / 26 = 115385, matches. A peer rate of 0 or less never does.
    return peer > 0 && std::abs(p.state.baud - peer) <= 0.03 * peer;
}

void SimulatedUsbSerialChip::sendFromPeer(int port, const std::vector<uint8_t>& bytes, uint8_t lineErrors)
{
    SimulatedUsbSerialBus::Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        Port& p = m_ports.at(size_t(port));
        // With the bytes, under one lock: set apart, a status packet the
        // latency timer sends between them would take the error.
        if (!bytes.empty())
            p.lineErrors |= lineErrors;
        // A port without a peer does not match either, so bytes sent to it arrive garbled.
        if (lineMatchesLocked(port)) {
            p.rx.append(bytes.data(), bytes.size());
        } else {
            const std::vector<uint8_t> wire = scrambled(bytes);
            p.rx.append(wire.data(), wire.size());
        }
        wakes = m_bus.advanceLocked();
    }
    m_bus.notify(wakes);
}

void SimulatedUsbSerialChip::RxBytes::append(const uint8_t* data, size_t n)
{
    // head counts the bytes already taken. They are dropped only once they make up half the
    // buffer, so the cost of moving the rest stays small: with 100 bytes, head at 40 erases
    // nothing, while head at 60 erases 60 and moves 40.
    if (head > 0 && head >= bytes.size() / 2) {
        bytes.erase(bytes.begin(), bytes.begin() + long(head));
        head = 0;
    }
    bytes.insert(bytes.end(), data, data + n);
}

void SimulatedUsbSerialChip::RxBytes::take(uint8_t* out, size_t n)
{
    // n must not exceed what is waiting. Zero is skipped because data() of an empty vector may be
    // null, which memcpy does not allow.
    if (n > 0)
        std::memcpy(out, bytes.data() + head, n);
    head += n;
    // Once all is taken the buffer starts over without moving a byte.
    if (head == bytes.size())
        clear();
}

void SimulatedUsbSerialChip::RxBytes::clear()
{
    bytes.clear();
    head = 0;
}

void SimulatedUsbSerialChip::setModemLines(int port, uint8_t modemStatus)
{
    SimulatedUsbSerialBus::Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Keeps the four high bits; the low ones are filled in when a status byte is built. A
        // change does not hurry a packet out: the next one to leave carries it.
        m_ports.at(size_t(port)).modem = modemStatus & 0xF0;
        wakes = m_bus.advanceLocked();
    }
    m_bus.notify(wakes);
}

void SimulatedUsbSerialChip::queueRawTransfer(int port, const std::vector<uint8_t>& bytes)
{
    SimulatedUsbSerialBus::Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Goes out as one whole transfer with no status bytes added, ahead of any bytes waiting in
        // rx.
        m_ports.at(size_t(port)).raw.push_back(bytes);
        wakes = m_bus.advanceLocked();
    }
    m_bus.notify(wakes);
}

void SimulatedUsbSerialChip::setSilent(bool silent)
{
    SimulatedUsbSerialBus::Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // While silent, no packets form, but bytes from the peer go on gathering in rx. The
        // advance lets them flow when silence ends.
        m_silent = silent;
        wakes = m_bus.advanceLocked();
    }
    m_bus.notify(wakes);
}

void SimulatedUsbSerialChip::injectStall(int port)
{
    SimulatedUsbSerialBus::Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Stays set until clearHalt(), so requests submitted meanwhile stall too.
        m_ports.at(size_t(port)).halted = true;
        wakes = m_bus.advanceLocked();
    }
    m_bus.notify(wakes);
}

void SimulatedUsbSerialChip::injectOverflow(int port)
{
    SimulatedUsbSerialBus::Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        // Counted rather than flagged: each injected overflow is used up by one transfer.
        m_ports.at(size_t(port)).overflows++;
        wakes = m_bus.advanceLocked();
    }
    m_bus.notify(wakes);
}

void SimulatedUsbSerialChip::setShortControlData(bool on)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_shortControl = on;
}

void SimulatedUsbSerialChip::setRefusedRequest(int bRequest)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_refused = bRequest;
}

void SimulatedUsbSerialChip::setOutputNotTaken(bool on)
{
    SimulatedUsbSerialBus::Wakes wakes;
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_outputNotTaken = on;
        wakes = m_bus.advanceLocked();
        // Set for on and off alike; a sender woken in vain tests its condition again and goes back
        // to waiting.
        wakes.output = true;
    }
    m_bus.notify(wakes);
}

void SimulatedUsbSerialChip::setSlowCancellation(int ms)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Applies to cancellations made from now on; one under way keeps the time fixed in
    // cancelLocked().
    m_slowCancelMs = ms;
}

void SimulatedUsbSerialChip::setSubmitError(int libusbError)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_submitError = libusbError;
}

void SimulatedUsbSerialChip::setKernelDriverAttached(int interfaceNumber, bool attached)
{
    std::lock_guard<std::mutex> g(m_lock);
    // Looked at only when an interface is claimed, so a claim already held is not taken away.
    m_ports.at(size_t(interfaceNumber)).kernelDriver = attached;
}

void SimulatedUsbSerialChip::setHeldElsewhere(int interfaceNumber, bool held)
{
    std::lock_guard<std::mutex> g(m_lock);
    m_ports.at(size_t(interfaceNumber)).heldElsewhere = held;
}

libusb_config_descriptor* SimulatedUsbSerialChip::makeConfigDescriptor() const
{
    // The parentheses zero the whole block, so fields not set below, such as the extra descriptor
    // pointers, are null or 0.
    auto* block = new ConfigBlock();
    libusb_config_descriptor& c = block->config;
    c.bLength = LIBUSB_DT_CONFIG_SIZE;
    c.bDescriptorType = LIBUSB_DT_CONFIG;
    c.bNumInterfaces = uint8_t(m_config.interfaces);
    c.bConfigurationValue = 1;
    c.bmAttributes = 0x80;
    c.MaxPower = 45;
    c.interface = block->interfaces;
    for (int k = 0; k < m_config.interfaces; ++k) {
        libusb_interface_descriptor& s = block->settings[k];
        s.bLength = LIBUSB_DT_INTERFACE_SIZE;
        s.bDescriptorType = LIBUSB_DT_INTERFACE;
        s.bInterfaceNumber = uint8_t(k);
        s.bNumEndpoints = 2;
        s.bInterfaceClass = 0xFF;
        s.bInterfaceSubClass = 0xFF;
        s.bInterfaceProtocol = 0xFF;
        s.iInterface = 2;
        s.endpoint = &block->endpoints[2 * k];
        libusb_endpoint_descriptor* e = &block->endpoints[2 * k];
        e[0].bLength = e[1].bLength = LIBUSB_DT_ENDPOINT_SIZE;
        e[0].bDescriptorType = e[1].bDescriptorType = LIBUSB_DT_ENDPOINT;
        // Port 0 gets 0x81 in and 0x02 out, port 1 gets 0x83 and 0x04. portOfEndpoint() undoes
        // this numbering, so the two must change together.
        e[0].bEndpointAddress = uint8_t(0x81 + 2 * k);
        e[1].bEndpointAddress = uint8_t(0x02 + 2 * k);
        e[0].bmAttributes = e[1].bmAttributes = LIBUSB_TRANSFER_TYPE_BULK;
        e[0].wMaxPacketSize = e[1].wMaxPacketSize = uint16_t(m_config.packetSize);
        block->interfaces[k].altsetting = &s;
        block->interfaces[k].num_altsetting = 1;
    }
    return &block->config;
}

void SimulatedUsbSerialChip::destroyConfigDescriptor(libusb_config_descriptor* config)
{
    // The descriptor is the first member of the block makeConfigDescriptor made.
    delete reinterpret_cast<ConfigBlock*>(config);
}

// Takes 0x83 to (3 - 1) / 2 = 1 and 0x04 to (4 - 2) / 2 = 1; a port beyond the chip's gives -1.
// Direction is not judged here: bulkTransfer() and submitLocked() test the 0x80 bit themselves.
int SimulatedUsbSerialChip::portOfEndpoint(unsigned char endpoint) const
{
    const int k = ((endpoint & 0x7F) - ((endpoint & 0x80) ? 1 : 2)) / 2;
    return k >= 0 && k < m_config.interfaces ? k : -1;
}

int SimulatedUsbSerialChip::portOfIndex(uint16_t wIndex) const
{
    const int low = wIndex & 0xFF;
    // Ports count from 1 in the low byte, with 0 also meaning the first. The clamp matters when
    // the index holds divisor bits instead of a port: on a one-port chip any value still lands on
    // port 0.
    return std::clamp(low == 0 ? 0 : low - 1, 0, m_config.interfaces - 1);
}

// Each path out adds a record, failures included, so controlRequests() shows what was attempted.
// For an IN request the recorded data is what was returned. The result is a byte count or a libusb
// error.
int SimulatedUsbSerialChip::controlLocked(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                                          unsigned char* data, uint16_t length)
{
    ControlRecord rec{requestType, request, value, index, {}};
    const bool in = requestType & 0x80;
    if (!in && data && length)
        rec.data.assign(data, data + length);
    if (!m_plugged) {
        m_control.push_back(rec);
        return LIBUSB_ERROR_NO_DEVICE;
    }
    if (request == m_refused) {
        m_control.push_back(rec);
        return LIBUSB_ERROR_PIPE;
    }
    Port& p = m_ports[size_t(portOfIndex(index))];
    PortState& s = p.state;
    std::vector<uint8_t> reply;
    switch (request) {
    case 0:
        // Only value 1 drops the received bytes still waiting; other values are accepted without
        // effect.
        if (value == 1)
            p.rx.clear();
        break;
    case 1:
        // The high byte says which lines to change and the low byte their new levels: 0x0101
        // raises DTR, 0x0100 lowers it, and both leave RTS as it was.
        if (value & 0x0100)
            s.dtr = value & 0x01;
        if (value & 0x0200)
            s.rts = value & 0x02;
        break;
    case 2:
        s.flowControl = index & 0xFF00;
        s.xon = uint8_t(value);
        s.xoff = uint8_t(value >> 8);
        break;
    case 3: {
        const unsigned divisorIndex = wIndexCarriesPort(m_config.bcdDevice) ? unsigned(index >> 8) : unsigned(index);
        s.divisor = value;
        s.divisorIndex = uint16_t(divisorIndex);
        s.baud = decodeBaud(value, divisorIndex);
        break;
    }
    case 4:
        s.lineControl = value;
        break;
    case 5:
        // Built like the status bytes that head a packet, but pending line errors are neither
        // shown nor cleared.
        reply = {uint8_t(p.modem | 0x01), 0x60};
        break;
    case 6:
        s.eventChar = value;
        break;
    case 7:
        s.errorChar = value;
        break;
    case 9:
        // The running timer follows at once, because collectLocked() works out the due time from
        // the last packet and the current latency.
        s.latencyMs = uint8_t(value);
        break;
    case 10:
        reply = {s.latencyMs};
        break;
    case 11:
        s.bitMask = uint8_t(value);
        s.bitMode = uint8_t(value >> 8);
        break;
    case 12:
        reply = {0x00};
        break;
    case 0x20:
        // Fills the reply with a running count that wraps after 255, so each address reads
        // differently from its neighbours.
        for (int i = 0; i < length; ++i)
            reply.push_back(uint8_t(i));
        break;
    case 0x21:
        break;
    default:
        // A request the chip does not know fails as a stalled control pipe does in libusb.
        m_control.push_back(rec);
        return LIBUSB_ERROR_PIPE;
    }
    if (!in) {
        m_control.push_back(rec);
        return length;
    }
    int n = std::min<int>(int(reply.size()), length);
    // Returns one byte less than was due, to exercise callers' length checks: a two-byte status
    // reply comes back as one byte.
    if (m_shortControl && n > 0)
        --n;
    if (n > 0)
        std::memcpy(data, reply.data(), size_t(n));
    rec.data.assign(reply.begin(), reply.begin() + n);
    m_control.push_back(rec);
    return n;
}

int SimulatedUsbSerialChip::submitLocked(libusb_transfer* transfer, Clock::time_point now, bool* first)
{
    *first = false;
    if (!m_plugged)
        return LIBUSB_ERROR_NO_DEVICE;
    // Fails before anything is queued or recorded, so the caller still owns the transfer and gets
    // no callback for it.
    if (m_submitError)
        return m_submitError;
    const int port = portOfEndpoint(transfer->endpoint);
    if (port < 0 || !(transfer->endpoint & 0x80))
        return LIBUSB_ERROR_NOT_FOUND;
    PendingIn pending;
    pending.transfer = transfer;
    pending.submitted = now;
    auto& queue = m_ports[size_t(port)].inQueue;
    queue.push_back(pending);
    *first = queue.size() == 1;
    m_inSubmissions[m_inSubmissionCount++ % kSubmissionsKept] = InSubmission{port, transfer->length, transfer->timeout};
    return 0;
}

bool SimulatedUsbSerialChip::cancelLocked(libusb_transfer* transfer, Clock::time_point now)
{
    for (Port& p : m_ports) {
        for (PendingIn& in : p.inQueue) {
            // A second cancel of the same transfer finds nothing and returns false, which also
            // keeps it from pushing the due time back.
            if (in.transfer == transfer && !in.cancelled) {
                in.cancelled = true;
                in.cancelDue = now + std::chrono::milliseconds(m_slowCancelMs);
                return true;
            }
        }
    }
    return false;
}

// Only sets the flag. The caller must advance the bus afterwards, or the queued transfers would
// not end.
void SimulatedUsbSerialChip::unplugLocked()
{
    m_plugged = false;
}

// Carries each port as far as it can go at the time now: finished transfers are appended to done,
// and nextWake is lowered to the earliest moment at which time alone would change something. The
// bus calls it after each change, so running it with nothing to do must be harmless.
void SimulatedUsbSerialChip::collectLocked(Clock::time_point now, std::vector<libusb_transfer*>& done,
                                           Clock::time_point& nextWake)
{
    const int packet = m_config.packetSize;
    for (size_t port = 0; port < m_ports.size(); ++port) {
        Port& p = m_ports[port];
        // Cancellations and a vanished chip end transfers anywhere in the queue.
        for (auto it = p.inQueue.begin(); it != p.inQueue.end();) {
            libusb_transfer* t = it->transfer;
            if (!m_plugged) {
                t->status = LIBUSB_TRANSFER_NO_DEVICE;
                t->actual_length = 0;
            } else if (it->cancelled && it->cancelDue <= now) {
                t->status = LIBUSB_TRANSFER_CANCELLED;
                // Data that arrived before the cancellation is still reported, so the host does
                // not lose it.
                t->actual_length = it->filled;
            } else {
                if (it->cancelled)
                    nextWake = std::min(nextWake, it->cancelDue);
                ++it;
                continue;
            }
            done.push_back(t);
            it = p.inQueue.erase(it);
        }
        // Only the front transfer fills, so data reaches the host in the order of submission. The
        // cases below are ranked: a halt hides an overflow, which hides raw transfers, then
        // silence, then normal packets.
        while (!p.inQueue.empty()) {
            PendingIn& head = p.inQueue.front();
            libusb_transfer* t = head.transfer;
            if (head.cancelled)
                break; // nothing more flows into a transfer being cancelled
            bool finished = false;
            if (p.halted) {
                // As libusb: the packets received before the halt are the host's.
                t->status = LIBUSB_TRANSFER_STALL;
                t->actual_length = head.filled;
                finished = true;
            } else if (p.overflows > 0) {
                p.overflows--;
                t->status = LIBUSB_TRANSFER_OVERFLOW;
                t->actual_length = 0;
                finished = true;
            } else if (!p.raw.empty()) {
                const std::vector<uint8_t> bytes = p.raw.front();
                p.raw.pop_front();
                const int n = std::min<int>(int(bytes.size()), t->length);
                std::memcpy(t->buffer, bytes.data(), size_t(n));
                // Data longer than the buffer is cut and reported as an overflow: 600 bytes into a
                // 512-byte transfer deliver 512 and drop the rest.
                t->status = int(bytes.size()) > t->length ? LIBUSB_TRANSFER_OVERFLOW : LIBUSB_TRANSFER_COMPLETED;
                t->actual_length = n;
                finished = true;
            } else if (m_silent) {
                // A timeout of 0 means none: the transfer waits until something other than time
                // ends it.
                if (t->timeout == 0)
                    break;
                const Clock::time_point due = head.submitted + std::chrono::milliseconds(t->timeout);
                if (due > now) {
                    nextWake = std::min(nextWake, due);
                    break;
                }
                t->status = LIBUSB_TRANSFER_TIMED_OUT;
                t->actual_length = head.filled;
                finished = true;
            } else {
                // At least 1 ms: with 0 the timer would have run out at each look, and every
                // queued transfer would end at once with little but status bytes.
                const auto latency = std::chrono::milliseconds(std::max<int>(1, p.state.latencyMs));
                // Packets flow while the transfer has room: full ones as soon
                // as enough bytes wait, a short one when the latency timer runs out.
                while (!finished) {
                    const int room = t->length - head.filled;
                    // A packet needs its two status bytes, so less room than that ends the
                    // transfer.
                    if (room < 2) {
                        finished = true;
                        break;
                    }
                    const int maxPayload = std::min(packet, room) - 2;
                    // With 64-byte packets and ample room, 62 waiting bytes make a full packet.
                    // With room for 40 the packet is cut to 38 bytes of payload, does not count as
                    // full and waits for the timer.
                    const bool full = int(p.rx.size()) >= maxPayload && 2 + maxPayload == packet;
                    if (!full && now - p.lastPacket < latency) {
                        nextWake = std::min(nextWake, p.lastPacket + latency);
                        break;
                    }
                    // May be 0: when the timer runs out on an idle line, a packet of status bytes
                    // alone goes out.
                    const int payload = std::min<int>(int(p.rx.size()), maxPayload);
                    uint8_t* out = t->buffer + head.filled;
                    // Written for every packet, not once per transfer, so a long transfer has
                    // status bytes at each multiple of the packet size.
                    out[0] = uint8_t(p.modem | 0x01);
                    out[1] = uint8_t(p.lineErrors | 0x60);
                    // An error is reported in one packet and then forgotten.
                    p.lineErrors = 0;
                    p.rx.take(out + 2, size_t(payload));
                    head.filled += 2 + payload;
                    // Restarts the latency timer. With 100 bytes waiting, 64-byte packets and a
                    // 512-byte transfer, 62 leave at once; the other 38 go one latency later as a
                    // short packet, ending the transfer at 64 + 40 = 104 bytes.
                    p.lastPacket = now;
                    // A short packet ends a bulk transfer, as USB has it; after a full one the
                    // transfer goes on unless its buffer is full.
                    if (2 + payload < packet || head.filled == t->length)
                        finished = true;
                }
                if (finished) {
                    t->status = LIBUSB_TRANSFER_COMPLETED;
                    t->actual_length = head.filled;
                }
            }
            if (!finished)
                break;
            done.push_back(t);
            p.inQueue.pop_front();
        }
        // The latency timer runs on while the host has no request out (the
        // host resubmits at once): keeping it in the plan spares whoever
        // resubmits from waking the clock.
        if (p.inQueue.empty() && m_plugged && m_openHandles > 0) {
            // A time already past is left out of the plan, or the clock would wake again and again
            // with no request to fill.
            const Clock::time_point due = p.lastPacket + std::chrono::milliseconds(std::max<int>(1, p.state.latencyMs));
            if (due > now)
                nextWake = std::min(nextWake, due);
        }
    }
}
