#pragma once

#include "BlockingCallDone.h"

#include <memory>
#include <utility>

// The work of one blocking call (ThreadHandOver::blockingCall) as it travels
// in Qt's call object to the target's thread: runs the work there and tells
// the caller. Qt drops its call object in whichever thread lets it go last,
// the caller's too, and may drop it unrun when the target is deleted first;
// the destructor therefore tells the end again (the caller of a dropped call
// is released, not left waiting) and takes the end's lock before the work's
// own members go, so their end comes after everything the call did to them.
template <typename Work>
class BlockingCallWork
{
public:
    BlockingCallWork(Work work, std::shared_ptr<BlockingCallDone> done)
        : m_work(std::move(work)), m_done(std::move(done))
    {
    }
    // Moved as Qt builds its call object: the moved-from copy tells nobody.
    BlockingCallWork(BlockingCallWork&&) = default;
    BlockingCallWork& operator=(BlockingCallWork&&) = delete;
    BlockingCallWork(const BlockingCallWork&) = delete;
    BlockingCallWork& operator=(const BlockingCallWork&) = delete;

    ~BlockingCallWork()
    {
        if (m_done)
            m_done->finish();
    }

    void operator()()
    {
        m_work();
        m_done->finish();
    }

    const void* token() const { return m_done.get(); }

private:
    Work m_work;
    std::shared_ptr<BlockingCallDone> m_done;
};
