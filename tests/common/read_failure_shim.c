/* Preloaded into a test: reads of files whose path contains a given text fail
 * with EIO, as on a USB stick that starts failing while it is still mounted
 * (the files stay listed, every read of them fails, opening them too). The
 * test switches it on and off in its own process:
 *     void (*set)(const char*) = dlsym(RTLD_DEFAULT, "zembo_fail_reads_of");
 *     set("/runs/");   ...   set(NULL);
 * Off, every call goes straight through. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdatomic.h>
#include <stdio.h>
#include <string.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

static char failing[1024];
static atomic_int active;

void zembo_fail_reads_of(const char* pathPart)
{
    atomic_store(&active, 0);
    if (!pathPart || !*pathPart)
        return;
    strncpy(failing, pathPart, sizeof failing - 1);
    failing[sizeof failing - 1] = '\0';
    atomic_store(&active, 1);
}

static int fails(int fd)
{
    if (!atomic_load(&active))
        return 0;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0)
        return 0;
    path[n] = '\0';
    return strstr(path, failing) != NULL;
}

typedef ssize_t (*ReadFn)(int, void*, size_t);
typedef ssize_t (*PreadFn)(int, void*, size_t, off_t);
typedef ssize_t (*Pread64Fn)(int, void*, size_t, off64_t);
typedef ssize_t (*ReadvFn)(int, const struct iovec*, int);
typedef ssize_t (*PreadvFn)(int, const struct iovec*, int, off_t);

#define REAL(name, type) \
    static type real = NULL; \
    if (!real) \
        real = (type)dlsym(RTLD_NEXT, name)

ssize_t read(int fd, void* buffer, size_t count)
{
    REAL("read", ReadFn);
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count);
}

ssize_t pread(int fd, void* buffer, size_t count, off_t offset)
{
    REAL("pread", PreadFn);
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count, offset);
}

ssize_t pread64(int fd, void* buffer, size_t count, off64_t offset)
{
    REAL("pread64", Pread64Fn);
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, count, offset);
}

ssize_t readv(int fd, const struct iovec* iov, int count)
{
    REAL("readv", ReadvFn);
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, iov, count);
}

ssize_t preadv(int fd, const struct iovec* iov, int count, off_t offset)
{
    REAL("preadv", PreadvFn);
    if (fails(fd)) {
        errno = EIO;
        return -1;
    }
    return real(fd, iov, count, offset);
}
