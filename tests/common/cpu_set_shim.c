/* Preloaded into a test run confined with `taskset` on a machine with more
 * cores than the confinement (CI on two cores, measured on cores 0 and 1 of a
 * bigger machine). The link thread pins itself to the board's link CPU; a
 * taskset mask does not stop that, so on a bigger machine it would run on a
 * core outside the confinement, shared with whatever runs there, while on a
 * machine of two cores the kernel refuses the pin and the link runs among the
 * tests. Here a pin to CPUs none of which lies in the mask the process started
 * with is refused as that kernel refuses it (EINVAL); a pin inside the mask
 * goes through. The mask is read once, when the library is loaded, so every
 * thread judges against what the process was given. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <sched.h>
#include <stddef.h>
#include <sys/types.h>

static cpu_set_t given;
static int haveGiven;

__attribute__((constructor)) static void readGivenMask(void)
{
    CPU_ZERO(&given);
    haveGiven = sched_getaffinity(0, sizeof given, &given) == 0;
}

int sched_setaffinity(pid_t pid, size_t size, const cpu_set_t* mask)
{
    static int (*real)(pid_t, size_t, const cpu_set_t*);
    if (!real)
        real = (int (*)(pid_t, size_t, const cpu_set_t*))dlsym(RTLD_NEXT, "sched_setaffinity");
    if (haveGiven && mask) {
        const size_t bytes = size < sizeof given ? size : sizeof given;
        int overlaps = 0;
        for (size_t cpu = 0; cpu < bytes * 8 && !overlaps; ++cpu)
            overlaps = CPU_ISSET_S(cpu, size, mask) && CPU_ISSET(cpu, &given);
        if (!overlaps) {
            errno = EINVAL;
            return -1;
        }
    }
    return real ? real(pid, size, mask) : -1;
}
