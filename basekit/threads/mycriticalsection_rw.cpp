// The reader/writer lock; see mycriticalsection_rw.h.
#include "basekit/threads/mycriticalsection_rw.h"

#include <chrono>

#include "basekit/locks/threadtid.h"
#include "platform/win/handle.h"

// The kernel's thread id, as GetCurrentThreadId gives it; the same value
// enters the guard and the state word, so a lock or release looks the id up
// once, inline.
DWORD CMyCriticalSection_RW::Get_Thread_ID() { return ZrThreadTid(); }

// Holds the guard for a scope as the thread self: taken here, or (adopt)
// already taken by the caller. Letting go sets the word back to free when
// the lists emptied.
class CMyCriticalSection_RW::CGuardHold {
public:
    struct Adopt {};
    CGuardHold(CMyCriticalSection_RW& lock, DWORD self) : m_lock(lock), m_nSelf(self) { m_lock.m_hMux.LockAs(m_nSelf); }
    CGuardHold(CMyCriticalSection_RW& lock, DWORD self, Adopt) : m_lock(lock), m_nSelf(self) {}
    ~CGuardHold() { Unlock(); }
    CGuardHold(const CGuardHold&) = delete;
    CGuardHold& operator=(const CGuardHold&) = delete;
    void Unlock() {
        if (m_bHeld) m_lock.LeaveGuard(m_nSelf);
        m_bHeld = false;
    }

private:
    CMyCriticalSection_RW& m_lock;
    const DWORD m_nSelf;
    bool m_bHeld = true;
};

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

void CMyCriticalSection_RW::LeaveGuard(DWORD self) {
    // Only a guard holder moves the word from listed; the release pairs with
    // the acquire of the next inline lock, which then sees every update made
    // under the lists.
    if (m_nState.load(std::memory_order_relaxed) == kListed && m_cHolderList.GetSize() == 0 &&
        m_cWriterList.GetSize() == 0)
        m_nState.store(kFree, std::memory_order_release);
    m_hMux.UnlockAs(self);
}

void CMyCriticalSection_RW::EnterListed() {
    uint64_t s = m_nState.load(std::memory_order_acquire);
    for (;;) {
        if (s == kListed) return;
        if (s == kFree) {
            // Nothing held, the lists are empty.
            if (m_nState.compare_exchange_weak(s, kListed, std::memory_order_acq_rel)) return;
            continue;
        }
        // One lock of one thread, kept in the word: written into the lists
        // first, so the word only turns listed with the hold in them. Its
        // holder may release it meanwhile (the word then is free again or
        // held anew), and the entries are taken back.
        const DWORD holder = static_cast<DWORD>(s >> 1);
        const bool bWrite = (s & 1) != 0;
        if (bWrite) m_cWriterList.Add(holder);
        try {
            m_cHolderList.Add(holder);
        } catch (...) {
            if (bWrite) m_cWriterList.DelEndData();
            throw;
        }
        if (m_nState.compare_exchange_strong(s, kListed, std::memory_order_acq_rel)) return;
        if (bWrite) m_cWriterList.DelEndData();
        m_cHolderList.DelEndData();
    }
}

bool CMyCriticalSection_RW::TryEnter(DWORD self, bool bWrite) {
    uint64_t s = kFree;
    // Free: the lock is taken in the word, as inline (the lists are empty).
    if (m_nState.compare_exchange_strong(s, HeldBy(self, bWrite), std::memory_order_acquire)) return true;
    try {
        EnterListed();
    } catch (...) {
        LeaveGuard(self);
        throw;
    }
    return bWrite ? TryAddWriter(self) : TryAddReader(self);
}

bool CMyCriticalSection_RW::TryAddReader(DWORD self) {
    if (m_cWriterList.GetSize() != 0 && m_cWriterList[0] != self) return false;
    try {
        m_cHolderList.InsertDataInSortArray(self);
    } catch (...) {
        LeaveGuard(self);
        throw;
    }
    return true;
}

bool CMyCriticalSection_RW::TryAddWriter(DWORD self) {
    const int n = m_cHolderList.GetSize();
    if (n != 0 && !(m_cHolderList[0] == self && m_cHolderList[n - 1] == self)) return false;
    try {
        m_cWriterList.Add(self);
        try {
            m_cHolderList.InsertDataInSortArray(self);
        } catch (...) {
            m_cWriterList.DelEndData();
            throw;
        }
    } catch (...) {
        LeaveGuard(self);
        throw;
    }
    return true;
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

int CMyCriticalSection_RW::CountHolds(DWORD thread) const {
    // The list is ascending: the thread's entries are one run ending at the
    // last entry not above it.
    int n = 0;
    for (int at = m_cHolderList.FindTargetValLocationInSortArrayFast(thread); at >= 0 && m_cHolderList[at] == thread;
         --at)
        ++n;
    return n;
}

int CMyCriticalSection_RW::LockSlow(DWORD self, int timeoutMs, bool bWrite) {
    m_hMux.LockAs(self);
    if (TryEnter(self, bWrite)) {
        LeaveGuard(self);
        return 1;
    }
    return LockWait(self, timeoutMs, bWrite);
}

int CMyCriticalSection_RW::LockWait(DWORD self, int timeoutMs, bool bWrite) {
    double budget = timeoutMs < 0 ? 1e99 : timeoutMs;
    for (;;) {
        // The check failed with the guard held and the word listed (so the
        // hold in the way is released under the guard, and signals): count
        // as a waiter and read the release count under it, so a release
        // after the check bumps the count after we read it and its wake-up
        // cannot be missed.
        unsigned seen;
        {
            CGuardHold guard(*this, self, CGuardHold::Adopt{});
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
        if (TryEnter(self, bWrite)) {
            LeaveGuard(self);
            return 1;
        }
    }
}

int CMyCriticalSection_RW::UnlockReadSlow(DWORD self) {
    {
        CGuardHold guard(*this, self);
        EnterListed();
        if (m_cWriterList.GetSize() > 0 && m_cWriterList[0] != self) {
            guard.Unlock();
            MY_ASSERT(false, "Unlock_Read while another thread holds the write lock");
        }
        // The holder list counts the writer's write locks too: a writer holds
        // a read lock only while it has more entries there than write locks.
        // Taking a write entry away would let another thread write beside it.
        if (m_cWriterList.GetSize() > 0 && CountHolds(self) <= m_cWriterList.GetSize()) {
            guard.Unlock();
            MY_ASSERT(false, "Unlock_Read by a thread that holds no read lock");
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
        CGuardHold guard(*this, self);
        EnterListed();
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
