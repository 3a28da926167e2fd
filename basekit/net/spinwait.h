// Bounded, self-adjusting busy waits of the request/reply link.
//
// On an idle processor a sleeping thread is woken late (tens of
// microseconds on a virtual machine whose idle processors halt), far longer
// than a local round trip takes. Where the awaited reply or frame has lately
// come within microseconds, the link looks for it for a while before it
// sleeps. The length of that look follows the waits it met, in the manner of
// a hypervisor's halt polling: a wait that ended within kMaxSpinUs lengthens
// it (doubling from kSpinGrowStartUs), a longer one halves it (to 0 below
// kSpinGrowStartUs); a wait the look covered leaves it. Sparse traffic
// therefore costs no spinning, and a spin is spent only where the thread
// would have been woken within kMaxSpinUs anyway. docs/arch/net.md ("Short
// spins") gives the figures.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

namespace zr_net {

inline constexpr int kMaxSpinUs = 200;
inline constexpr int kSpinGrowStartUs = 10;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Calls look() until it returns nonzero or the deadline passed; its last result.
template <class Look>
int SpinUntil(std::chrono::steady_clock::time_point deadline, Look look) {
    for (;;) {
        if (const int r = look()) return r;
        if (std::chrono::steady_clock::now() >= deadline) return 0;
        for (int i = 0; i < 16; ++i) CpuRelax();
    }
}

// The look's length for one kind of wait. Any thread; concurrent waiters may
// lose an update to each other, which only delays the adjustment.
class CAdaptiveSpin {
public:
    // Microseconds to look before the next wait sleeps (0: sleep at once).
    int Window() const { return m_nUs.load(std::memory_order_relaxed); }
    // After a wait for something that came (or not) waitedUs after the wait
    // began; covered: it came during the look.
    void Learn(int64_t waitedUs, bool came, bool covered) {
        if (covered) return;
        int w = Window();
        if (came && waitedUs <= kMaxSpinUs)
            w = std::min(kMaxSpinUs, std::max(kSpinGrowStartUs, 2 * w));
        else if (waitedUs > kMaxSpinUs)
            w = w / 2 < kSpinGrowStartUs ? 0 : w / 2;
        m_nUs.store(w, std::memory_order_relaxed);
    }

private:
    std::atomic<int> m_nUs{0};
};

inline int64_t MicrosecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace zr_net
