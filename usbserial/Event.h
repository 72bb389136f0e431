#pragma once

#include "usbserial.h"

#include <condition_variable>
#include <climits>
#include <cstdint>
#include <mutex>

// A manual-reset event with a count: signalled while the count is above zero.
// Waiting does not consume a signal; only a reset does.
struct Event
{
    std::mutex mutex;
    std::condition_variable cond;
    int32_t count = 0;
};

void EventInit(Event* event);
void EventDestroy(Event* event);
void EventSet(Event* event);
void EventReset(Event* event);
// 1 when signalled (at once if it already is), 0 after `ms` without a signal;
// ms = 0 waits without limit.
int EventWait(Event* event, uint64_t ms);

struct DeviceExtension;

// What the packets of one transfer brought, in a form that gives the same
// events as signalling packet by packet: the changes ORed together, and for
// the event status (which records only the first thing to happen) the packet
// where each kind was first seen.
struct ReceivedEvents
{
    static constexpr int kNever = INT32_MAX;
    uint8_t modemChange = 0;
    uint8_t lineErrors = 0;
    bool dataStored = false;
    bool eventCharSeen = false;
    int32_t firstStored = kNever;
    int32_t firstModemChange = kNever;
    int32_t firstLineErrors = kNever;
    int32_t packets = 0;

    // The next packet in arrival order brought these.
    void add(uint8_t modem, uint8_t line, bool stored, bool eventChar);
};

// What the receive path noticed, turned into event status or communication
// events, as if each packet had been signalled in turn with nothing read in
// between.
void signalSomeEvents(DeviceExtension* record, const ReceivedEvents& seen);
