#include "RunFileLock.h"

#include <QDebug>
#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace {

struct flock wholeFile(short type)
{
    struct flock lock;
    std::memset(&lock, 0, sizeof lock);
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, however far the file grows
    return lock;
}

// A write lock on `handle`, without waiting: a holder elsewhere is a writer.
int lockNow(int handle)
{
    struct flock lock = wholeFile(F_WRLCK);
    int result;
    do
        result = ::fcntl(handle, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : errno;
}

bool heldByOther(int error)
{
    return error == EAGAIN || error == EACCES;
}

} // namespace

bool RunFileLock::create(const QString& path, int* error, bool* taken)
{
    release();
    if (taken)
        *taken = false;
    const QByteArray name = QFile::encodeName(path);
    int handle;
    do
        handle = ::open(name.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        if (error)
            *error = errno;
        return false;
    }
    const int locked = lockNow(handle);
    if (locked != 0) {
        // Nobody else can have locked a file made just now but a program
        // looking at every file of the folder in that instant; it lets go
        // at once. A file system without locks writes the run unmarked.
        qDebug().noquote() << "Run file" << path << "is written without its lock:" << std::strerror(locked);
        ::close(handle);
        if (error)
            *error = 0;
        return true;
    }
    fd.store(handle, std::memory_order_release);
    if (taken)
        *taken = true;
    if (error)
        *error = 0;
    return true;
}

RunFileLock::Result RunFileLock::take(const QString& path, int* error)
{
    release();
    const QByteArray name = QFile::encodeName(path);
    int handle;
    do
        handle = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0) {
        const int why = errno;
        if (error)
            *error = why;
        // Not writable here: whether a writer holds it can still be seen.
        return heldElsewhere(path) ? Result::heldElsewhere : Result::notTaken;
    }
    const int locked = lockNow(handle);
    if (locked != 0) {
        ::close(handle);
        if (error)
            *error = locked;
        return heldByOther(locked) ? Result::heldElsewhere : Result::notTaken;
    }
    fd.store(handle, std::memory_order_release);
    if (error)
        *error = 0;
    return Result::taken;
}

RunFileLock& RunFileLock::operator=(RunFileLock&& other) noexcept
{
    if (this != &other) {
        release();
        fd.store(other.fd.exchange(-1, std::memory_order_acq_rel), std::memory_order_release);
    }
    return *this;
}

RunFileLock::Removal RunFileLock::remove(const QString& path)
{
    RunFileLock deleting;
    if (deleting.take(path) == Result::heldElsewhere) {
        qDebug().noquote() << "Run file being written, not deleted:" << path;
        return Removal::beingWritten;
    }
    // Held (or not lockable here) until the name is gone: a writer only ever
    // makes a new name, and a recovery looking at this one finds it taken.
    if (QFile::remove(path) || !QFile::exists(path))
        return Removal::removed;
    return Removal::failed;
}

void RunFileLock::release()
{
    const int handle = fd.exchange(-1, std::memory_order_acq_rel);
    if (handle >= 0)
        ::close(handle); // the lock goes with its handle
}

bool RunFileLock::heldElsewhere(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    int handle;
    do
        handle = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    while (handle < 0 && errno == EINTR);
    if (handle < 0)
        return false;
    // Asked, not taken: a look never gets in a writer's way.
    struct flock lock = wholeFile(F_RDLCK);
    const bool held = ::fcntl(handle, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(handle);
    return held;
}
