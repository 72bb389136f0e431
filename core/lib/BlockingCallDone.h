#pragma once

#include <condition_variable>
#include <mutex>

// The end of one blocking call between threads (ThreadHandOver::blockingCall):
// the caller waits for it, the target's thread tells it. A mutex and condition
// variable of our own, so the thread sanitizer sees the hand-over: what the
// target's thread wrote before telling is seen by the caller after its wait.
class BlockingCallDone
{
public:
    // Once or more; every time after the first only takes the lock, which
    // orders what the telling thread does next after what the first teller did.
    void finish()
    {
        // Told under the lock: the caller cannot wake, return and drop its
        // share before the notification is out.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_finished = true;
        m_changed.notify_all();
    }

    void wait()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_finished; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_finished = false;
};
