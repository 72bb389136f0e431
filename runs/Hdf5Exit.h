#pragma once

// The HDF5 library's own clean-up at process exit closes every file still
// open. A file whose close failed (a full disk) is still in its lists, half
// torn down, and closing it again there ends the process with a crash, after
// the run was saved as well as it could be. So the library's exit handler is
// replaced by ours, which does the same clean-up unless a close has failed.
class Hdf5Exit
{
public:
    // Before the library's first call (the first Hdf5Lock does it); later
    // calls do nothing.
    static void takeOver();
    // A file's H5Fclose failed: the library is left alone at exit.
    static void noteFailedClose();
    static bool closeFailed();
};
