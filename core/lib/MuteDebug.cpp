#include "MuteDebug.h"

namespace {
// Per thread: a guard of one thread must never silence another.
thread_local int t_muteDepth = 0;
} // namespace

MuteDebug::MuteDebug()
{
    ++t_muteDepth;
}

MuteDebug::~MuteDebug()
{
    --t_muteDepth;
}

bool MuteDebug::drops(QtMsgType type)
{
    if (t_muteDepth == 0)
        return false;
    switch (type) {
    case QtDebugMsg:
    case QtInfoMsg:
    // The stack's complaints at start-up (no adapter, no system bus) come as
    // warnings: they are the chatter a guard is there for.
    case QtWarningMsg: return true;
    case QtCriticalMsg:
    case QtFatalMsg: return false;
    }
    return false;
}
