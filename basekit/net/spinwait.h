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
// would have been woken within kMaxSpinUs anyway, and at most half the
// processors spin at once. docs/arch/net.md ("Short spins") gives the figures.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>

#include "basekit/locks/futexword.h"
#include "basekit/locks/processorcount.h"

namespace zr_net {

inline constexpr int kMaxSpinUs = 200;
inline constexpr int kSpinGrowStartUs = 10;
// The idle dispatch thread's spin ends when a reply it stored is still
// waiting for its caller this long after the spin began.
inline constexpr int kUntakenReplySpinUs = 30;

// Threads of the process that may spin at once: half the processors it may
// run on (its affinity mask, not the machine's count), at least one where it
// has two or more. With more spinners than processors a spin only keeps the
// processor from the thread that would end the wait; the others sleep at
// once, and on a single processor nobody spins.
inline std::atomic<int>& SpinnersNow() {
    static std::atomic<int> count{0};
    return count;
}
inline int MaxSpinners() {
    static const int most = AllowedProcessorCount() < 2 ? 0 : std::max(1, AllowedProcessorCount() / 2);
    return most;
}

// Calls look() until it returns nonzero or the deadline passed; its last
// result. 0 at once when the process has MaxSpinners() spinning already.
template <class Look>
int SpinUntil(std::chrono::steady_clock::time_point deadline, Look look) {
    std::atomic<int>& spinners = SpinnersNow();
    if (spinners.fetch_add(1, std::memory_order_relaxed) >= MaxSpinners()) {
        spinners.fetch_sub(1, std::memory_order_relaxed);
        return look();
    }
    int r;
    for (;;) {
        if ((r = look()) != 0 || std::chrono::steady_clock::now() >= deadline) break;
        for (int i = 0; i < 16; ++i) zr_futex::CpuRelax();
    }
    spinners.fetch_sub(1, std::memory_order_relaxed);
    return r;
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
