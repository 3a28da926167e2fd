// In-process events; see waitableevent.h.
#include "basekit/threads/waitableevent.h"

#include "basekit/locks/futexword.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace {
long long MonotonicNs() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}
// Before it sleeps a waiter looks again, with a pause instruction between:
// a signal already on its way (the other side of a hand-off running now) is
// then taken without sleeping and being woken, which on an idle machine
// costs far more than the spin. How long it spins adapts per event: a spin
// that ended in the signal lets the next one go longer (up to kMaxSpins, a
// few microseconds), one that ended asleep halves it (down to kMinSpins), so
// on a loaded machine, where the other side is often not running, waiters
// soon go to sleep at once. The spin never gives the processor up: a waiter
// that yields it waits for others' time slices.
constexpr int kMinSpins = 16;
constexpr int kMaxSpins = 256;
}  // namespace

CWaitableEvent::CWaitableEvent(bool manualReset, bool initialState)
    : m_nState(initialState ? kSignalled : 0u), m_bManualReset(manualReset) {}

int CWaitableEvent::Wait(DWORD milliseconds) {
    unsigned state = m_nState.load(std::memory_order_acquire);
    const unsigned pulse = state / kPulseStep;
    const bool bounded = milliseconds != INFINITE;
    long long deadline = 0;  // set on the first sleep
    bool haveDeadline = false;
    int spins = 0;
    const int spinBudget = m_nSpinBudget.load(std::memory_order_relaxed);
    bool slept = false;
    for (;;) {
        if (state & kClosed) return WAIT_FAILED;
        if (state & kSignalled) {
            if (m_bManualReset) return WAIT_OBJECT_0;
            // An auto-reset event lets one wait pass: the one that clears it.
            if (m_nState.compare_exchange_weak(state, state & ~kSignalled, std::memory_order_acquire,
                                               std::memory_order_acquire)) {
                if (spins) AdaptSpin(spinBudget, slept);
                return WAIT_OBJECT_0;
            }
            continue;
        }
        if (state / kPulseStep != pulse) return WAIT_OBJECT_0;  // pulsed
        if (bounded && !haveDeadline) {
            deadline = MonotonicNs() + static_cast<long long>(milliseconds) * 1000000LL;
            haveDeadline = true;
        }
        if (!slept && spins < spinBudget && (!bounded || milliseconds > 0)) {
            ++spins;
            zr_futex::CpuRelax();
            state = m_nState.load(std::memory_order_acquire);
            continue;
        }
        timespec timeout{};
        if (bounded) {
            const long long left = deadline - MonotonicNs();
            if (left <= 0) return WAIT_TIMEOUT;
            timeout.tv_sec = static_cast<time_t>(left / 1000000000LL);
            timeout.tv_nsec = static_cast<long>(left % 1000000000LL);
        }
        slept = true;
        m_nSleepers.fetch_add(1, std::memory_order_seq_cst);
        // The kernel compares the word with the state seen last: a change
        // made since (counted or not) ends the wait at once.
        zr_futex::Wait(&m_nState, state, bounded ? &timeout : nullptr);
        m_nSleepers.fetch_sub(1, std::memory_order_relaxed);
        state = m_nState.load(std::memory_order_acquire);
    }
}

void CWaitableEvent::AdaptSpin(int budget, bool slept) {
    const int next = slept ? std::max(kMinSpins, budget / 2) : std::min(kMaxSpins, budget * 2);
    if (next != budget) m_nSpinBudget.store(next, std::memory_order_relaxed);
}

void CWaitableEvent::WakeSleepers(bool all) {
    if (m_nSleepers.load(std::memory_order_seq_cst) != 0) zr_futex::Wake(&m_nState, all ? zr_futex::kAll : 1);
}

void CWaitableEvent::Set() {
    // Already signalled: nothing changes (as if it came just before the
    // wait that takes the signal).
    if (m_nState.load(std::memory_order_acquire) & kSignalled) return;
    m_nState.fetch_or(kSignalled, std::memory_order_seq_cst);
    // An auto-reset event lets one waiter pass; waking all of them and letting
    // the losers sleep again would cost a thundering herd on every Set.
    WakeSleepers(m_bManualReset);
}

void CWaitableEvent::Reset() { m_nState.fetch_and(~kSignalled, std::memory_order_acq_rel); }

void CWaitableEvent::Pulse() {
    m_nState.fetch_add(kPulseStep, std::memory_order_seq_cst);  // the count wraps into nothing else
    WakeSleepers(true);
}

void CWaitableEvent::Close() {
    m_nState.fetch_or(kClosed, std::memory_order_seq_cst);
    WakeSleepers(true);
}

bool CWaitableEvent::IsSet() { return (m_nState.load(std::memory_order_acquire) & kSignalled) != 0; }
