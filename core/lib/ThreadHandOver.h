#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include "BlockingCallDone.h"
#include "BlockingCallWork.h"

#include <memory>
#include <type_traits>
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

// Runs `work` in the thread of `target` and waits until it has run: what the
// caller wrote before is seen by `work`, and what `work` wrote is seen by the
// caller afterwards. Never from the target's own thread, which would wait for
// itself.
//
// The call travels as a queued call and the caller waits on a mutex and
// condition variable of ours (BlockingCallDone), which the target's thread
// signals once `work` has returned. Qt's own blocking call would do the same
// wait on a semaphore inside Qt, out of the thread sanitizer's sight, and
// read its return slot on the caller's stack after the work had run: once
// the caller returned and used that stack again, every such call was
// reported as a race. Here the target's thread touches nothing on the
// caller's stack, and the caller's wakeup is a hand-over the sanitizer sees.
// A call Qt drops unrun (the target deleted before its thread takes it)
// releases the caller all the same, as Qt's did.
template <typename Work>
void blockingCall(QObject* target, Work&& work)
{
    Q_ASSERT_X(target->thread() != QThread::currentThread(), "ThreadHandOver::blockingCall",
               "called from the target's own thread, it would wait for itself");
    if (target->thread() == QThread::currentThread()) {
        // Without assertions: refused as Qt refused it, rather than a frozen thread.
        qWarning("ThreadHandOver::blockingCall: called from the thread of %s, not run",
                 target->metaObject()->className());
        return;
    }
    auto done = std::make_shared<BlockingCallDone>();
    // The work travels in Qt's call object, not by reference to the caller's
    // stack, which the target's thread would otherwise read.
    BlockingCallWork<std::decay_t<Work>> call(std::forward<Work>(work), done);
    // The way there is Qt's event queue, stated here; the way back is the
    // wait below.
    const void* const token = done.get();
    release(token);
    QMetaObject::invokeMethod(
        target,
        [call = std::move(call), token]() mutable {
            acquire(token);
            call();
        },
        Qt::QueuedConnection);
    done->wait();
}

} // namespace ThreadHandOver
