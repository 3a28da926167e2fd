// The reader/writer lock; see mycriticalsection_rw.h.
#include "basekit/threads/mycriticalsection_rw.h"

#include <chrono>

#include "basekit/locks/threadtid.h"
#include "platform/win/handle.h"

// The kernel's thread id, as GetCurrentThreadId gives it; the same value
// enters the guard, so a lock or release looks the id up once, inline.
DWORD CMyCriticalSection_RW::Get_Thread_ID() { return ZrThreadTid(); }

namespace {

// Holds the guard for a scope as the thread self: taken here, or (adopt)
// already taken by the caller.
class CGuardHold {
public:
    struct Adopt {};
    CGuardHold(CMyLeanPiLock& lock, DWORD self) : m_lock(lock), m_nSelf(self) { m_lock.LockAs(m_nSelf); }
    CGuardHold(CMyLeanPiLock& lock, DWORD self, Adopt) : m_lock(lock), m_nSelf(self) {}
    ~CGuardHold() { Unlock(); }
    CGuardHold(const CGuardHold&) = delete;
    CGuardHold& operator=(const CGuardHold&) = delete;
    void Unlock() {
        if (m_bHeld) m_lock.UnlockAs(m_nSelf);
        m_bHeld = false;
    }

private:
    CMyLeanPiLock& m_lock;
    const DWORD m_nSelf;
    bool m_bHeld = true;
};

}  // namespace

void CMyCriticalSection_RW::SignalWaiters() {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        ++m_nReleases;
    }
    m_wake.notify_all();
}

double CMyCriticalSection_RW::Wait(double budgetMs, unsigned seen) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    auto released = [&] { return m_nReleases != seen; };
    if (budgetMs >= 1e9) {
        m_wake.wait(lock, released);
    } else {
        m_wake.wait_for(lock, std::chrono::duration<double, std::milli>(budgetMs), released);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Inline: used only by the releases below.
inline bool CMyCriticalSection_RW::RemoveHolder(DWORD thread) {
    // The usual release: the thread's entries end the list (a sole holder, or
    // the highest id). Dropping the last of equal entries keeps the order.
    if (EndsHolderList(thread)) {
        m_cHolderList.DelEndData();
        return true;
    }
    int at = m_cHolderList.FindTargetValLocationInSortArrayFast(thread);
    if (at < 0 || m_cHolderList[at] != thread) return false;
    m_cHolderList.RemoveData(at, 1);
    return true;
}

int CMyCriticalSection_RW::LockWait(DWORD self, int timeoutMs, bool bWrite) {
    double budget = timeoutMs < 0 ? 1e99 : timeoutMs;
    for (;;) {
        // The check failed with the guard held: count as a waiter and read
        // the release count under it, so a release after the check bumps the
        // count after we read it and its wake-up cannot be missed.
        unsigned seen;
        {
            CGuardHold guard(m_hMux, self, CGuardHold::Adopt{});
            m_nWaiters.fetch_add(1);
            std::lock_guard<std::mutex> lock(m_wakeMutex);
            seen = m_nReleases;
        }
        if (budget <= 0) {
            m_nWaiters.fetch_sub(1);
            return 0;
        }
        budget -= Wait(budget, seen);
        m_nWaiters.fetch_sub(1);
        m_hMux.LockAs(self);
        if (bWrite ? TryAddWriter(self) : TryAddReader(self)) {
            m_hMux.UnlockAs(self);
            return 1;
        }
    }
}

int CMyCriticalSection_RW::UnlockReadSlow(DWORD self) {
    {
        CGuardHold guard(m_hMux, self, CGuardHold::Adopt{});
        if (m_cWriterList.GetSize() > 0 && m_cWriterList[0] != self) {
            guard.Unlock();
            MY_ASSERT(false, "Unlock_Read while another thread holds the write lock");
        }
        if (!RemoveHolder(self)) {
            guard.Unlock();
            MY_ASSERT(false, "Unlock_Read by a thread that holds no read lock");
        }
    }
    SetSignal();
    return 1;
}

int CMyCriticalSection_RW::UnlockWriteSlow(DWORD self) {
    {
        CGuardHold guard(m_hMux, self, CGuardHold::Adopt{});
        const int n = m_cWriterList.GetSize();
        if (n == 0 || m_cWriterList[0] != self || m_cWriterList[n - 1] != self) {
            guard.Unlock();
            MY_ASSERT(false, "Unlock_Write by a thread that is not the writer");
        }
        m_cWriterList.DelEndData();
        if (!RemoveHolder(self)) {
            guard.Unlock();
            MY_ASSERT(false);
        }
    }
    SetSignal();
    return 1;
}
