// The affinity mask's processor count; see processorcount.h.
#include "basekit/locks/processorcount.h"

#include <sched.h>
#include <unistd.h>

namespace {

int CountAllowed() {
    // A mask sized for any machine this runs on (CPU_SETSIZE is 1024).
    cpu_set_t set;
    CPU_ZERO(&set);
    // The main thread's mask (its id is the process id) is the one the
    // process was started with, whichever thread asks first.
    if (::sched_getaffinity(::getpid(), sizeof set, &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return n;
    }
    // No mask to read: the online processors.
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace

int AllowedProcessorCount() {
    static const int count = CountAllowed();
    return count;
}
