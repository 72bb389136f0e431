#include "Hdf5Exit.h"

#include <hdf5.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> g_closeFailed{false};

void closeLibrary()
{
    if (!g_closeFailed.load())
        H5close();
}

} // namespace

void Hdf5Exit::takeOver()
{
    static const bool done = [] {
        // Fails when the library already runs (its handler is then in place).
        if (H5dont_atexit() >= 0)
            std::atexit(&closeLibrary);
        return true;
    }();
    (void)done;
}

#if defined(ZEMBO_SANITIZER_ADDRESS)
// LeakSanitizer reads this at its check at the process's end (not at start),
// so the answer follows what happened. After a failed close the library's
// clean-up is left out and the library has lost the half-closed file's
// blocks: its free lists hand the freed file's structures to the next files
// opened, and with them the only pointers to that file's cache and objects.
// That memory is the library's, left on purpose; in any other process a
// block that stays behind through the library (a name or string it handed us
// that we never gave back) is ours and reported. The library is named by
// its file: its stacks stop in its own allocator, whose functions have no
// symbols in the packaged library, so no function of it can be named.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions()
{
    return g_closeFailed.load() ? "leak:libhdf5_serial.so\n" : "";
}
#endif

void Hdf5Exit::noteFailedClose()
{
    g_closeFailed.store(true);
}

bool Hdf5Exit::closeFailed()
{
    return g_closeFailed.load();
}
