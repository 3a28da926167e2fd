// Capabilities of one thread: a test gives one up on the calling thread only
// (capabilities are per thread), so the threads that thread starts from then
// on run without it while the rest of the test program keeps it. And what
// real-time scheduling the process is granted.
#pragma once

#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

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

// true when a thread of this process may run SCHED_FIFO at level (tried on
// a short-lived thread): a process without CAP_SYS_NICE is held to its
// RLIMIT_RTPRIO, which may grant the table's levels but not the control
// cycle's one above them.
inline bool MayRunFifoAt(int level) {
    bool granted = false;
    std::thread([&granted, level] {
        sched_param param{};
        param.sched_priority = level;
        granted = ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param) == 0;
    }).join();
    return granted;
}

}  // namespace zrtest
