// Waits and wakes on a 32-bit word private to the process (Linux futex), and
// the processor's hint for a spin-wait loop. Shared by the locks, the events
// and the request/reply link's short spins.
#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdint>
#include <ctime>

namespace zr_futex {

// Sleeps while *word holds expected, at most timeout (null: no limit). Ends
// at once when the word differs, and may end early (a signal, a wake).
inline void Wait(std::atomic<uint32_t>* word, uint32_t expected, const timespec* timeout = nullptr) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAIT_PRIVATE, expected, timeout, nullptr, 0);
}

// Wakes up to count sleepers of word (kAll: every one).
inline constexpr int kAll = INT_MAX;
inline void Wake(std::atomic<uint32_t>* word, int count) {
    ::syscall(SYS_futex, reinterpret_cast<uint32_t*>(word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

// One step of a spin-wait: lets the other hardware thread of the core run and
// saves power while the awaited store is on its way.
inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

}  // namespace zr_futex
