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

void Hdf5Exit::noteFailedClose()
{
    g_closeFailed.store(true);
}

bool Hdf5Exit::closeFailed()
{
    return g_closeFailed.load();
}
