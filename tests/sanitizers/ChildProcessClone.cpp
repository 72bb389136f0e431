// Linked into every program of a thread-sanitizer build only (see
// zembo_target_defaults in cmake/Zembo.cmake).
//
// QProcess starts its child the vfork way: clone() with CLONE_VM | CLONE_VFORK,
// the child running on the parent's memory until it execs. The sanitizer's
// clone() interceptor does its fork-child bookkeeping in that child, which
// shares the parent's memory and thread-local state, so it lands in the parent
// thread that started the process: from then on that thread's reads and
// writes, its synchronisation (mutexes, atomics, the hand-overs of
// core/lib/ThreadHandOver.h) and the reports it would raise are all ignored,
// for the rest of the process. A test that starts a helper process in its GUI
// thread would afterwards be checked only from the other threads' side, and
// every hand-over from the GUI thread would look like a race.
//
// A clone that shares the memory goes straight to the C library here, past
// the interceptor: the child only sets up its descriptors and execs, and the
// sanitizer has nothing to record of it. Every other clone (a real fork) keeps
// the interceptor.
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

namespace {

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction libraryClone()
{
    static const CloneFunction function = [] {
        void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
        return libc ? reinterpret_cast<CloneFunction>(dlsym(libc, "clone")) : nullptr;
    }();
    return function;
}

CloneFunction interceptedClone()
{
    static const CloneFunction function = reinterpret_cast<CloneFunction>(dlsym(RTLD_NEXT, "clone"));
    return function;
}

} // namespace

extern "C" int clone(int (*function)(void*), void* stack, int flags, void* argument, ...) noexcept
{
    va_list rest;
    va_start(rest, argument);
    pid_t* parentTid = va_arg(rest, pid_t*);
    void* tls = va_arg(rest, void*);
    pid_t* childTid = va_arg(rest, pid_t*);
    va_end(rest);
    const bool sharedMemoryChild = (flags & CLONE_VM) && !(flags & CLONE_THREAD);
    CloneFunction target = sharedMemoryChild && libraryClone() ? libraryClone() : interceptedClone();
    return target(function, stack, flags, argument, parentTid, tls, childTid);
}
