#pragma once

#include "SimulatedUsbSerialChip.h"
#include "UsbBus.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <thread>
#include <vector>

// Stand-in for the USB host with USB-serial chips plugged in. Chips are added
// and removed at run time (plug, unplug); every chip ever plugged stays
// allocated, so a handle or device pointer the library still holds never
// dangles.
//
// The chips are hardware: they form packets in whichever thread gives them
// cause (bytes from the serial side, a request submitted, a request
// cancelled), and what only time brings (a latency timer running out, a
// request timing out, a slow cancellation) happens on the bus's own clock
// thread, "sim-usb-clock", started when first needed. Finished transfers
// wait on the bus until handleEventsTimeout() hands them over: completions
// arrive on the library's event thread, as with libusb, which that thread
// learns by being woken, as libusb's is by the kernel, never by a timer of
// its own.
class SimulatedUsbSerialBus : public UsbBus
{
public:
    // The process's simulated bus; at creation it plugs the chips of
    // ZEMBO_SIM_USB, or one class-06 chip when the program runs simulated and
    // not under tests (tests plug their own).
    static SimulatedUsbSerialBus& instance();

    SimulatedUsbSerialBus();
    ~SimulatedUsbSerialBus() override;

    SimulatedUsbSerialChip* plug(const SimulatedUsbSerialChipConfig& config);
    void unplug(SimulatedUsbSerialChip* chip);
    void unplugAll();
    std::vector<SimulatedUsbSerialChip*> chips() const;
    int openHandles() const;
    int initCount() const;

    int init() override;
    void exit() override;
    int handleEventsTimeout(int timeoutMs) override;

    ssize_t getDeviceList(libusb_device*** list) override;
    void freeDeviceList(libusb_device** list, int unrefDevices) override;
    int getDeviceDescriptor(libusb_device* device, libusb_device_descriptor* descriptor) override;
    int getConfigDescriptor(libusb_device* device, uint8_t index, libusb_config_descriptor** config) override;
    void freeConfigDescriptor(libusb_config_descriptor* config) override;
    uint8_t getBusNumber(libusb_device* device) override;
    uint8_t getDeviceAddress(libusb_device* device) override;

    int open(libusb_device* device, libusb_device_handle** handle) override;
    void close(libusb_device_handle* handle) override;
    int claimInterface(libusb_device_handle* handle, int interfaceNumber) override;
    int releaseInterface(libusb_device_handle* handle, int interfaceNumber) override;
    int getStringDescriptorAscii(libusb_device_handle* handle, uint8_t index, unsigned char* data, int length) override;

    int controlTransfer(libusb_device_handle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                        uint16_t index, unsigned char* data, uint16_t length, unsigned int timeoutMs) override;
    int bulkTransfer(libusb_device_handle* handle, unsigned char endpoint, unsigned char* data, int length,
                     int* transferred, unsigned int timeoutMs) override;

    libusb_transfer* allocTransfer(int isoPackets) override;
    void freeTransfer(libusb_transfer* transfer) override;
    int submitTransfer(libusb_transfer* transfer) override;
    int cancelTransfer(libusb_transfer* transfer) override;

    int clearHalt(libusb_device_handle* handle, unsigned char endpoint) override;
    int resetDevice(libusb_device_handle* handle) override;

private:
    friend class SimulatedUsbSerialChip;
    using Clock = std::chrono::steady_clock;
    // Whom a change must wake once the lock is let go.
    struct Wakes
    {
        bool events = false; // transfers finished: the event thread
        bool clock = false;  // something is due sooner than the clock thread waits for
        bool output = false; // a bulk OUT may go through now
    };
    // Under m_lock, after anything that may let transfers finish: moves what
    // is finished to m_done and plans the clock thread's next wake.
    Wakes advanceLocked();
    Wakes advanceLocked(Clock::time_point now);
    void notify(const Wakes& wakes);
    void runClock();
    void startClockLocked();

    mutable std::mutex m_lock;
    // handleEventsTimeout waits here, posted when m_done stops being empty. A
    // semaphore rather than a condition variable: the event thread wakes
    // with no lock to take back, so it hands over its completions with no
    // system call besides the wait.
    sem_t m_eventsReady;
    std::condition_variable m_clockWake;  // the clock thread waits here
    std::condition_variable m_outputWake; // a bulk OUT the chip does not take waits here
    std::vector<libusb_transfer*> m_done;
    Clock::time_point m_clockDue = Clock::time_point::max();
    std::thread m_clock;
    bool m_stopClock = false;
    std::vector<std::unique_ptr<SimulatedUsbSerialChip>> m_allChips;
    std::vector<SimulatedUsbSerialChip*> m_present;
    int m_openHandles = 0;
    int m_inits = 0;
};
