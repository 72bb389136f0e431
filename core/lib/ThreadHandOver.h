#pragma once

#include <QMetaObject>
#include <QObject>

#include <utility>

#if defined(ZEMBO_SANITIZER_THREAD)
#include <sanitizer/tsan_interface.h>
#endif

// Hand-overs between threads that Qt synchronises inside its own library: the
// event queue behind a blocking call, the wait for a finished QThread. Qt is
// not built with the thread sanitizer, so it cannot see that synchronisation
// and takes what one thread wrote before the hand-over and the other reads
// after it for a race. In a thread-sanitizer build these calls state the
// hand-over at its two ends (release before, acquire after, on the same
// token); in every other build they are empty. They describe an ordering Qt
// already guarantees and add none.
namespace ThreadHandOver {

inline void release(const void* token)
{
#if defined(ZEMBO_SANITIZER_THREAD)
    __tsan_release(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}

inline void acquire(const void* token)
{
#if defined(ZEMBO_SANITIZER_THREAD)
    __tsan_acquire(const_cast<void*>(token));
#else
    Q_UNUSED(token);
#endif
}

// Runs `work` in the thread of `target` and waits for it
// (Qt::BlockingQueuedConnection): what the caller wrote before is seen by
// `work`, and what `work` wrote is seen by the caller afterwards. Never from
// the target's own thread (that would wait for itself).
template <typename Work>
void blockingCall(QObject* target, Work&& work)
{
    // A fixed address, not one on the caller's stack: the call reads nothing
    // of the caller's before it has taken the hand-over.
    static int token = 0;
    release(&token);
    // The work travels in Qt's call object, not by reference to the caller's
    // stack, which the target's thread would otherwise read.
    QMetaObject::invokeMethod(
        target,
        [work = std::forward<Work>(work)]() mutable {
            acquire(&token);
            work();
            release(&token);
        },
        Qt::BlockingQueuedConnection);
    acquire(&token);
}

} // namespace ThreadHandOver
