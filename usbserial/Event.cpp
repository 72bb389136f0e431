/*
 * Keeps a counted event on a mutex and condition variable, and turns what one transfer brought
 * into signals for the caller. The receive path tallies packets under the ring lock and hands the
 * tally over once that lock is released. The news then goes one of two ways: into the event status
 * with a wake-up of the registered handle, or into the pending communication events with a set of
 * their counted event.
 */
#include "Event.h"

#include "usbserial-private.h"

#include <chrono>

void EventInit(Event* event)
{
    std::lock_guard<std::mutex> g(event->mutex);
    event->count = 0;
}

void EventDestroy(Event*) {}

void EventSet(Event* event)
{
    std::lock_guard<std::mutex> g(event->mutex);
    event->count++;
    event->cond.notify_all();
}

void EventReset(Event* event)
{
    std::lock_guard<std::mutex> g(event->mutex);
    // Each reset takes back one set, so after two sets a single reset leaves the event signalled;
    // at zero a reset changes nothing.
    if (event->count > 0)
        event->count--;
}

int EventWait(Event* event, uint64_t ms)
{
    std::unique_lock<std::mutex> g(event->mutex);
    if (event->count > 0)
        return 1;
    if (ms == 0) {
        event->cond.wait(g, [event] { return event->count > 0; });
        return 1;
    }
    // A monotonic deadline: a clock step must neither cut a wait short nor stretch it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    // The predicate is tested again at the deadline, so a spurious wake-up does not end the wait
    // and a last-moment set still gives 1.
    return event->cond.wait_until(g, deadline, [event] { return event->count > 0; }) ? 1 : 0;
}

void ReceivedEvents::add(uint8_t modem, uint8_t line, bool stored, bool eventChar)
{
    const int32_t index = packets++;
    // These first-seen tests rely on the totals of earlier packets, so they must run before the
    // ORs below.
    if (stored && !dataStored)
        firstStored = index;
    if (modem && !modemChange)
        firstModemChange = index;
    if (line && !lineErrors)
        firstLineErrors = index;
    modemChange |= modem;
    lineErrors |= line;
    dataStored |= stored;
    eventCharSeen |= eventChar;
}

void signalSomeEvents(DeviceExtension* r, const ReceivedEvents& seen)
{
    if (seen.packets == 0)
        return;
    if (r->notificationOn.load() & 1) {
        uint32_t fired = 0;
        NotificationHandle* notify;
        {
            std::lock_guard<std::mutex> g(r->eventStatusLock);
            const uint32_t mask = r->notificationMask;
            // An uncleared status blocks new ones; USS_GetStatus zeroes it, and USS_Read drops the
            // receive bit on emptying the ring.
            if (r->eventStatus == 0) {
                // Only the first thing the caller asked for is recorded: the
                // earliest packet wins, and in one packet data before a modem
                // change before a line error.
                int32_t at = ReceivedEvents::kNever;
                // The strict comparison lets the earlier call win a tie. With data in packet 2 and
                // a modem change in packet 0, the second call replaces the first one's choice.
                auto consider = [&](bool happened, int32_t index, uint32_t bit) {
                    if (happened && (mask & bit) && index < at) {
                        at = index;
                        fired = bit;
                    }
                };
                consider(seen.dataStored, seen.firstStored, USS_EVENT_RXCHAR);
                consider(seen.modemChange != 0, seen.firstModemChange, USS_EVENT_MODEM_STATUS);
                consider(seen.lineErrors != 0, seen.firstLineErrors, USS_EVENT_LINE_STATUS);
            }
            r->eventStatus |= fired;
            notify = r->notification;
        }
        if (fired && notify) {
            pthread_mutex_lock(&notify->mutex);
            pthread_cond_signal(&notify->cond);
            pthread_mutex_unlock(&notify->mutex);
        }
        return;
    }
    const uint8_t modemChange = seen.modemChange;
    uint32_t raised = 0;
    if (seen.dataStored)
        raised |= USS_EV_RXCHAR;
    if (modemChange & 0x10)
        raised |= USS_EV_CTS;
    if (modemChange & 0x20)
        raised |= USS_EV_DSR;
    if (modemChange & 0x80)
        raised |= USS_EV_RLSD;
    if (modemChange & 0x40)
        raised |= USS_EV_RING;
    if (seen.lineErrors & 0x1E)
        raised |= USS_EV_ERR;
    if (seen.eventCharSeen)
        raised |= USS_EV_RXFLAG;
    // Line errors are collected whatever the mask; anything else nobody
    // waits for needs no lock (a mask changed meanwhile counts from the next
    // transfer).
    if (!(seen.lineErrors & 0x1E) && !(raised & r->commEventMask.load()))
        return;
    bool newlySet = false;
    {
        std::lock_guard<std::mutex> g(r->commLock);
        // Bits already pending are left out: with RXCHAR pending, a transfer raising RXCHAR and
        // CTS makes only CTS fresh, and the event is set once for it.
        const uint32_t fresh = raised & r->commEventMask.load() & ~r->commPending;
        r->commPending |= fresh;
        newlySet = fresh != 0;
        r->commErrors |= seen.lineErrors & 0x1E;
    }
    if (newlySet)
        EventSet(&r->commEvent);
}
