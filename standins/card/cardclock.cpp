/*
 * Keeps one current card clock for the whole process, either real monotonic time or a manual count
 * that moves only when told to. CardClock() reads an atomic pointer without locking and builds a
 * real clock on first use; UseCardClock() swaps in a new one under the lock. A reference taken
 * before a swap stays valid but still reads the old clock.
 */
#include "standins/card/cardclock.h"

#include <time.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int64_t MonotonicUs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class CRealCardClock final : public ICardClock {
public:
    int64_t NowUs() override { return MonotonicUs(); }
    void SleepMs(int ms) override {
        if (ms <= 0) {
            std::this_thread::yield();
            return;
        }
        timespec ts{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
        // An interrupted nanosleep writes the time left back into ts, so the loop sleeps only the
        // rest.
        while (nanosleep(&ts, &ts) != 0) {
        }
    }
    int IsManual() const override { return 0; }
    void AdvanceUs(int64_t) override {}
};

class CManualCardClock final : public ICardClock {
public:
    int64_t NowUs() override { return m_nNow.load(std::memory_order_acquire); }
    void SleepMs(int ms) override {
        // Sleeping moves the time instead of waiting: SleepMs(5) adds 5000 us and returns.
        if (ms > 0) Add(static_cast<int64_t>(ms) * 1000);
        std::this_thread::yield();
    }
    int IsManual() const override { return 1; }
    void AdvanceUs(int64_t us) override {
        if (us > 0) Add(us);
    }

private:
    // Moves the time on, stopping at the end of its range: it never wraps
    // and runs backwards.
    void Add(int64_t us) {
        int64_t now = m_nNow.load(std::memory_order_acquire);
        // A failed exchange reloads now, so concurrent advances all count. Testing against
        // INT64_MAX - us avoids signed overflow and needs us > 0, which both callers check.
        while (!m_nNow.compare_exchange_weak(now, now > INT64_MAX - us ? INT64_MAX : now + us, std::memory_order_acq_rel)) {
        }
    }

    std::atomic<int64_t> m_nNow{0};
};

// Clocks are never freed: a layer may still hold the one it took last.
std::atomic<ICardClock*> g_pClock{nullptr};
std::mutex g_hClockLock;
std::vector<ICardClock*>& KeptClocks() {
    static auto* kept = new std::vector<ICardClock*>();
    return *kept;
}

}  // namespace

// Stays on real time even while a manual clock is in use.
int64_t CardWallClockUs() { return MonotonicUs(); }

ICardClock& CardClock() {
    ICardClock* clock = g_pClock.load(std::memory_order_acquire);
    if (clock != nullptr) return *clock;
    std::lock_guard<std::mutex> hold(g_hClockLock);
    // Another thread may have installed a clock before the lock was taken.
    clock = g_pClock.load(std::memory_order_acquire);
    if (clock == nullptr) {
        clock = new CRealCardClock();
        KeptClocks().push_back(clock);
        g_pClock.store(clock, std::memory_order_release);
    }
    return *clock;
}

ICardClock& UseCardClock(int manual) {
    std::lock_guard<std::mutex> hold(g_hClockLock);
    // Each manual clock starts again at 0.
    ICardClock* clock = manual ? static_cast<ICardClock*>(new CManualCardClock())
                               : static_cast<ICardClock*>(new CRealCardClock());
    KeptClocks().push_back(clock);
    g_pClock.store(clock, std::memory_order_release);
    return *clock;
}
