#include "usbserial-private.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <sched.h>
#include <thread>

namespace {
DeviceExtension* rec(USS_HANDLE h) { return static_cast<DeviceExtension*>(h); }

bool stopRequested(DeviceExtension* r) { return r->stopRequest.load() != 0; }

// `n` transfers of this record are back from the bus.
void transfersDone(DeviceExtension* r, int n)
{
    // While other transfers are out the close cannot be waiting for these:
    // no lock. The last ones down count under the lock, so the close neither
    // misses the wake-up nor frees the record before it is given.
    int left = r->inflight.load();
    while (left > n)
        if (r->inflight.compare_exchange_weak(left, left - n))
            return;
    std::lock_guard<std::mutex> g(r->inflightLock);
    r->inflight -= n;
    if (r->inflight == 0)
        r->inflightDone.notify_all();
}

void transferDone(DeviceExtension* r) { transfersDone(r, 1); }

void LIBUSB_CALL InRequestCompletion(libusb_transfer* transfer);

int InRequest(uint32_t size, DeviceExtension* r, int i)
{
    InSlot& slot = r->inSlots[i];
    libusb_fill_bulk_transfer(slot.transfer, r->usbctx.usb_dev, r->inEndpoint, slot.buffer, int(size),
                              InRequestCompletion, &slot, r->usbTimeout.load());
    slot.status = -1;
    slot.received = 0;
    r->inflight++;
    const int result = usbBus().submitTransfer(slot.transfer);
    if (result != 0) {
        slot.status = 1;
        transferDone(r);
    }
    return result;
}

// Submits the slot next in line (under slotLock); libusb's result.
int submitNextLocked(DeviceExtension* r)
{
    const int i = r->nextSubmit;
    InSlot& slot = r->inSlots[i];
    const uint32_t size = r->inTransferSize.load();
    // Before the bus has it: its completion may come before we return.
    slot.state = SlotState::Submitted;
    const int result = InRequest(size, r, i);
    if (result != 0) {
        slot.state = SlotState::Free;
        return result;
    }
    r->nextSubmit = (i + 1) % kInSlots;
    // The open waits for this once; later rounds need not touch the event.
    if (r->nextSubmit == 0 && !r->requestsStartedSet) {
        r->requestsStartedSet = true;
        EventSet(&r->requestsStarted);
    }
    return 0;
}

// What the slot next in line received goes to the ring, unless a purge came
// first (under slotLock and ringLock). The whole transfer is copied and the
// slot emptied under one hold of the ring lock, so a purge comes either
// before the copy (the slot is dropped) or after it (the ring is cleared):
// never between its packets, and never with a mark left over for the slot's
// next transfer.
void drainNextLocked(DeviceExtension* r, ReceivedEvents& seen)
{
    InSlot& slot = r->inSlots[r->nextProcess];
    if (!slot.discard)
        storeBulkInDataLocked(r, slot.buffer, slot.received.load(), seen);
    slot.discard = 0;
    slot.received = 0;
}

void freeNextLocked(DeviceExtension* r)
{
    r->inSlots[r->nextProcess].state = SlotState::Free;
    r->nextProcess = (r->nextProcess + 1) % kInSlots;
}

// drainNextLocked alone (under slotLock): takes the ring lock, wakes the
// ring's readers when data was stored and signals the events once the lock
// is let go.
void drainNextAndSignalLocked(DeviceExtension* r)
{
    ReceivedEvents seen;
    {
        std::lock_guard<std::mutex> g(r->ringLock);
        drainNextLocked(r, seen);
        if (seen.dataStored)
            r->ringChanged.notify_all();
    }
    signalSomeEvents(r, seen);
}

// The completed slot next in line goes to the ring (under slotLock).
void emptyNextLocked(DeviceExtension* r)
{
    drainNextAndSignalLocked(r);
    freeNextLocked(r);
}

// Neither closing nor paused, nor about to pause.
bool runningFreely(DeviceExtension* r)
{
    return r->stopRequest.load() == 0 && r->pauseCount.load() == 0 && r->paused.load() == 0;
}

bool pauseWanted(DeviceExtension* r) { return r->pauseCount.load() > 0 || r->paused.load() != 0; }

// On the USB event thread, under slotLock: empties the completed slots in
// order and resubmits them, as long as nothing needs the processor. False
// when a slot is left for the processor. The slots completed since the last
// round go to the ring under one hold of the ring lock and their events are
// signalled once, as packet-by-packet signalling with nothing read in
// between would.
bool streamLocked(DeviceExtension* r)
{
    if (!runningFreely(r) || !isAlive(r))
        return false;
    bool handOver = false;
    ReceivedEvents seen;
    {
        std::unique_lock<std::mutex> g(r->ringLock, std::defer_lock);
        for (;;) {
            const InSlot& slot = r->inSlots[r->nextProcess];
            if (slot.state != SlotState::Completed)
                break;
            if (slot.status.load() != LIBUSB_TRANSFER_COMPLETED) {
                handOver = true;
                break;
            }
            if (!g.owns_lock())
                g.lock();
            drainNextLocked(r, seen);
            freeNextLocked(r);
        }
        if (seen.dataStored)
            r->ringChanged.notify_all();
    }
    signalSomeEvents(r, seen);
    if (handOver)
        return false;
    while (r->inSlots[r->nextSubmit].state == SlotState::Free) {
        if (submitNextLocked(r) != 0) {
            // As the reader: no further request, so the device is failed
            // rather than deaf.
            markFailed(r);
            break;
        }
    }
    return true;
}

// The event thread's completions of one round that went normally while
// reception ran freely, in the order they came. They are emptied together
// once the round is over, so a burst of transfers takes each lock once;
// until then they count as out with the bus, which keeps the close from
// freeing their record. Only the event thread touches it.
struct CompletedRound
{
    InSlot* first = nullptr;
    InSlot* last = nullptr;
};
thread_local CompletedRound tRound;

void LIBUSB_CALL InRequestCompletion(libusb_transfer* transfer)
{
    InSlot* slot = static_cast<InSlot*>(transfer->user_data);
    DeviceExtension* r = slot->owner;
    slot->received = 0;
    switch (transfer->status) {
    case LIBUSB_TRANSFER_ERROR:
    case LIBUSB_TRANSFER_TIMED_OUT:
    case LIBUSB_TRANSFER_NO_DEVICE:
        markFailed(r);
        break;
    case LIBUSB_TRANSFER_CANCELLED:
        break;
    default:
        slot->received = transfer->actual_length;
        break;
    }
    slot->status = int32_t(transfer->status);
    if (transfer->status == LIBUSB_TRANSFER_COMPLETED && runningFreely(r) && isAlive(r)) {
        slot->roundNext = nullptr;
        if (tRound.last)
            tRound.last->roundNext = slot;
        else
            tRound.first = slot;
        tRound.last = slot;
        return;
    }
    {
        std::lock_guard<std::mutex> g(r->slotLock);
        slot->state = SlotState::Completed;
        if (!streamLocked(r))
            r->slotCompleted.notify_one();
    }
    // Last touch of the record from this thread: after it the close may free everything.
    transferDone(r);
}
} // namespace

void FinishCompletedRound()
{
    InSlot* slot = tRound.first;
    tRound = CompletedRound();
    while (slot) {
        DeviceExtension* r = slot->owner;
        int n = 0;
        {
            std::lock_guard<std::mutex> g(r->slotLock);
            // A purge, pause or failure since the completion is seen here as
            // it would have been there.
            for (; slot && slot->owner == r; slot = slot->roundNext, ++n)
                slot->state = SlotState::Completed;
            if (!streamLocked(r))
                r->slotCompleted.notify_one();
        }
        // The record's slots are not touched after this: the close may free it.
        transfersDone(r, n);
    }
}

void WaitForInflightTransfers(DeviceExtension* r)
{
    std::unique_lock<std::mutex> g(r->inflightLock);
    r->inflightDone.wait(g, [r] { return r->inflight == 0; });
}

void* reader_thread(void* arg)
{
    DeviceExtension* r = static_cast<DeviceExtension*>(arg);
    enum { Running, Paused, Idle } state = Running;
    for (;;) {
        if (state == Running) {
            if (stopRequested(r)) {
                state = Idle;
                continue;
            }
            bool failed = false;
            {
                std::unique_lock<std::mutex> g(r->slotLock);
                const bool freed = r->slotFreed.wait_for(g, std::chrono::milliseconds(r->readerWaitMs), [r] {
                    return r->inSlots[r->nextSubmit].state == SlotState::Free || stopRequested(r);
                });
                // The close wakes us too; submit nothing then.
                if (freed && !stopRequested(r)) {
                    // No further request will be submitted after a refusal,
                    // whatever the reason ("other error" too: the refused
                    // slot never completes, so the processor would wait on
                    // it for ever). A device that stayed "alive" here would
                    // answer every read with nothing.
                    failed = submitNextLocked(r) != 0;
                }
            }
            if (failed) {
                markFailed(r);
                state = Idle;
                continue;
            }
            std::lock_guard<std::mutex> g(r->taskLock);
            if (r->pauseCount > 0)
                state = Paused;
        } else if (state == Paused) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> g(r->taskLock);
            if (r->pauseCount == 0) {
                r->paused = 0;
                state = Running;
            } else {
                r->paused = 1;
            }
            if (r->stopRequest)
                state = Idle;
        } else {
            EventWait(&r->readerWake, 0);
            if (stopRequested(r))
                break;
            EventReset(&r->readerWake);
        }
    }
    // The stop request is set, so once we hold slotLock nothing submits any
    // more: what is with the bus now is all there is to cancel.
    libusb_transfer* outstanding[kInSlots] = {};
    {
        std::lock_guard<std::mutex> g(r->slotLock);
        for (int k = 1; k <= kInSlots; ++k) {
            InSlot& slot = r->inSlots[(r->nextSubmit - k + kInSlots) % kInSlots];
            if (slot.status.load() == -1)
                outstanding[k - 1] = slot.transfer;
        }
        r->slotCompleted.notify_all();
    }
    for (libusb_transfer* t : outstanding)
        if (t)
            usbBus().cancelTransfer(t);
    return nullptr;
}

void* processor_thread(void* arg)
{
    DeviceExtension* r = static_cast<DeviceExtension*>(arg);
    enum { Running, Paused, Idle } state = Running;
    for (;;) {
        if (state == Running) {
            if (stopRequested(r)) {
                state = Idle;
                continue;
            }
            std::unique_lock<std::mutex> g(r->slotLock);
            const bool completed = r->slotCompleted.wait_for(g, std::chrono::milliseconds(r->processorWaitMs), [r] {
                return r->inSlots[r->nextProcess].state == SlotState::Completed || stopRequested(r);
            });
            if (completed) {
                if (stopRequested(r) || !isAlive(r)) {
                    state = Idle;
                    continue;
                }
                // While paused, completions wait (the pause check below).
                if (!pauseWanted(r)) {
                    InSlot& slot = r->inSlots[r->nextProcess];
                    const int32_t status = slot.status.load();
                    if (status == LIBUSB_TRANSFER_STALL) {
                        // The packets that came before the endpoint halted
                        // are data like any other.
                        drainNextAndSignalLocked(r);
                        g.unlock();
                        usbBus().clearHalt(r->usbctx.usb_dev, r->inEndpoint);
                        sched_yield();
                        g.lock();
                        freeNextLocked(r);
                        r->slotFreed.notify_one();
                        continue;
                    }
                    if (status != LIBUSB_TRANSFER_COMPLETED) {
                        // Overflow, a cancellation nobody asked for, a lost
                        // request: nothing more would arrive, so the device
                        // is failed rather than silently deaf.
                        g.unlock();
                        markFailed(r);
                        state = Idle;
                        continue;
                    }
                    emptyNextLocked(r);
                    r->slotFreed.notify_one();
                }
            }
            g.unlock();
            if (pauseWanted(r))
                state = Paused;
        } else if (state == Paused) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> g(r->taskLock);
            if (!r->paused && r->pauseCount == 0)
                state = Running;
            if (r->stopRequest)
                state = Idle;
        } else {
            EventWait(&r->processorWake, 0);
            if (stopRequested(r))
                break;
            EventReset(&r->processorWake);
        }
    }
    return nullptr;
}

void storeBulkInDataLocked(DeviceExtension* r, const uint8_t* data, int length, ReceivedEvents& seen)
{
    int remaining = length;
    const bool eventCharOn = length > 2 && r->eventCharEnabled.load();
    const uint8_t eventChar = r->eventChar.load();
    const int packet = int(r->maxPacketSize);
    uint8_t modemStatus = r->modemStatus.load();
    uint8_t lineStatus = r->lineStatus.load();
    while (remaining > 0) {
        const int chunk = std::min(remaining, packet);
        // A fragment without its two status bytes carries nothing we may read.
        if (chunk < 2)
            break;
        const uint8_t modem = data[0] & 0xF0;
        const uint8_t modemChange = uint8_t(modemStatus ^ modem);
        modemStatus = modem;
        lineStatus = data[1];
        const uint8_t lineErrors = remaining > 2 ? (data[1] & 0x1E) : 0;
        bool packetStored = false;
        bool eventSeen = false;
        if (chunk > 2) {
            const int32_t payload = chunk - 2;
            const uint8_t* src = data + 2;
            if (payload <= r->ringFree) {
                const int32_t first = std::min(payload, r->ringSize - r->ringWrite);
                if (eventCharOn) {
                    for (int32_t k = 0; k < payload; ++k) {
                        const uint8_t b = src[k];
                        if (b == eventChar)
                            eventSeen = true;
                        r->ring[(r->ringWrite + k) % r->ringSize] = b;
                    }
                } else {
                    std::memcpy(r->ring + r->ringWrite, src, size_t(first));
                    std::memcpy(r->ring, src + first, size_t(payload - first));
                }
                r->ringWrite = (r->ringWrite + payload) % r->ringSize;
                r->ringFree -= payload;
                packetStored = true;
            }
        }
        seen.add(modemChange, lineErrors, packetStored, eventSeen);
        data += chunk;
        remaining -= chunk;
    }
    r->modemStatus = modemStatus;
    r->lineStatus = lineStatus;
}

void ProcessBulkInData(DeviceExtension* r, const uint8_t* data, int length)
{
    ReceivedEvents seen;
    {
        std::lock_guard<std::mutex> g(r->ringLock);
        storeBulkInDataLocked(r, data, length, seen);
        if (seen.dataStored)
            r->ringChanged.notify_all();
    }
    signalSomeEvents(r, seen);
}

void UpdateDeadmanTimeout(DeviceExtension* r)
{
    const uint32_t payload = r->maxPacketSize - 2;
    if (payload == 0)
        return;
    const uint32_t size = r->inTransferSize.load();
    r->usbTimeout = (size / payload) * r->latencyTimer.load() + r->deadmanTimeout.load();
}

void PurgeReceiveSide(DeviceExtension* r)
{
    std::lock_guard<std::mutex> g(r->ringLock);
    for (InSlot& slot : r->inSlots)
        if (slot.received.load() > 2)
            slot.discard = 1;
    r->ringWrite = 0;
    r->ringRead = 0;
    r->ringFree = r->ringSize;
    r->ringChanged.notify_all();
}

extern "C" {

USS_STATUS USS_Read(USS_HANDLE h, void* buffer, uint32_t n, uint32_t* got)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if (!buffer || !got)
        return USS_INVALID_PARAMETER;
    DeviceExtension* r = rec(h);
    *got = 0;
    if (n == 0)
        return USS_OK;
    using Clock = std::chrono::steady_clock;
    const uint32_t timeout = r->readTimeout.load();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout);
    // Bytes arrive under the ring lock with a notification, so waiting on the
    // condition returns as soon as enough are there, without spinning. The
    // slice bounds how long a failed device can go unnoticed.
    const auto slice = std::chrono::milliseconds(100);
    std::unique_lock<std::mutex> g(r->ringLock);
    int32_t want = int32_t(std::min<uint32_t>(n, uint32_t(r->ringSize)));
    for (;;) {
        if (!isAlive(r))
            return USS_IO_ERROR;
        const int32_t waiting = r->ringSize - r->ringFree;
        if (waiting >= want)
            break;
        const Clock::time_point now = Clock::now();
        if (timeout != 0 && now >= deadline) {
            want = waiting;
            break;
        }
        const Clock::time_point wake = timeout == 0 ? now + slice : std::min(deadline, now + slice);
        r->ringChanged.wait_until(g, wake);
    }
    uint8_t* out = static_cast<uint8_t*>(buffer);
    const int32_t first = std::min(want, r->ringSize - r->ringRead);
    std::memcpy(out, r->ring + r->ringRead, size_t(first));
    std::memcpy(out + first, r->ring, size_t(want - first));
    r->ringRead = (r->ringRead + want) % r->ringSize;
    r->ringFree += want;
    *got = uint32_t(want);
    if (r->ringFree == r->ringSize) {
        std::lock_guard<std::mutex> e(r->eventStatusLock);
        r->eventStatus &= ~uint32_t(USS_EVENT_RXCHAR);
    }
    return USS_OK;
}

static USS_STATUS queueStatus(USS_HANDLE h, uint32_t* n, bool capped)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if (!n)
        return USS_INVALID_PARAMETER;
    DeviceExtension* r = rec(h);
    *n = 0;
    if (!isAlive(r))
        return USS_IO_ERROR;
    std::lock_guard<std::mutex> g(r->ringLock);
    const uint32_t waiting = uint32_t(r->ringSize - r->ringFree);
    *n = capped ? std::min<uint32_t>(waiting, 65536) : waiting;
    return USS_OK;
}

USS_STATUS USS_GetQueueStatus(USS_HANDLE h, uint32_t* n) { return queueStatus(h, n, true); }
USS_STATUS USS_GetQueueStatusEx(USS_HANDLE h, uint32_t* n) { return queueStatus(h, n, false); }

USS_STATUS USS_GetStatus(USS_HANDLE h, uint32_t* rx, uint32_t* tx, uint32_t* events)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if (!rx || !tx || !events)
        return USS_INVALID_PARAMETER;
    const USS_STATUS s = queueStatus(h, rx, true);
    if (s != USS_OK)
        return s;
    DeviceExtension* r = rec(h);
    *tx = 0;
    std::lock_guard<std::mutex> g(r->eventStatusLock);
    *events = r->eventStatus;
    r->eventStatus = 0;
    return USS_OK;
}

USS_STATUS USS_SetTimeouts(USS_HANDLE h, uint32_t readMs, uint32_t writeMs)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    rec(h)->readTimeout = readMs;
    rec(h)->writeTimeout = writeMs;
    return USS_OK;
}

USS_STATUS USS_SetUSBParameters(USS_HANDLE h, uint32_t inSize, uint32_t outSize)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    DeviceExtension* r = rec(h);
    inSize = std::min(inSize, r->inTransferSizeLimit);
    if (inSize >= r->maxPacketSize) {
        std::lock_guard<std::mutex> g(r->ringLock);
        r->inTransferSize = inSize;
    }
    outSize = std::min(outSize, r->outTransferSizeLimit);
    if (outSize >= r->maxPacketSize)
        r->outTransferSize = outSize;
    return USS_OK;
}

USS_STATUS USS_SetDeadmanTimeout(USS_HANDLE h, uint32_t ms)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    if (ms == 0)
        return USS_INVALID_PARAMETER;
    rec(h)->deadmanTimeout = ms;
    UpdateDeadmanTimeout(rec(h));
    return USS_OK;
}

USS_STATUS USS_StopInTask(USS_HANDLE h)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(rec(h)->taskLock);
    rec(h)->pauseCount++;
    return USS_OK;
}

USS_STATUS USS_RestartInTask(USS_HANDLE h)
{
    if (!IsDeviceValid(h))
        return USS_INVALID_HANDLE;
    std::lock_guard<std::mutex> g(rec(h)->taskLock);
    if (rec(h)->pauseCount > 0)
        rec(h)->pauseCount--;
    return USS_OK;
}

} // extern "C"
