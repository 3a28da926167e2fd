// Capabilities of one thread: a test gives one up on the calling thread only
// (capabilities are per thread), so the threads that thread starts from then
// on run without it while the rest of the test program keeps it.
#pragma once

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace zrtest {

// Takes cap (CAP_NET_RAW, CAP_LEASE, ...) out of the calling thread's
// effective set; it stays permitted. true when given up.
inline bool DropCapabilityOnThisThread(int cap) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    data[CAP_TO_INDEX(cap)].effective &= ~CAP_TO_MASK(cap);
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace zrtest
