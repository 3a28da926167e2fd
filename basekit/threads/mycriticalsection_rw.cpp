// The reader/writer lock; see mycriticalsection_rw.h.
#include "basekit/threads/mycriticalsection_rw.h"

#include <chrono>

#include "basekit/locks/threadtid.h"
#include "platform/win/handle.h"

// The kernel's thread id, as GetCurrentThreadId gives it; the same value
// enters the guard, so a lock or release looks the id up once, inline.
DWORD CMyCriticalSection_RW::Get_Thread_ID() { return ZrThreadTid(); }

namespace {

// Holds the guard for a scope as the thread self.
class CGuardHold {
public:
    CGuardHold(CMyLeanPiLock& lock, DWORD self) : m_pLock(&lock), m_nSelf(self) { m_pLock->LockAs(m_nSelf); }
    ~CGuardHold() { Unlock(); }
    CGuardHold(const CGuardHold&) = delete;
    CGuardHold& operator=(const CGuardHold&) = delete;
    void Unlock() {
        if (m_pLock) m_pLock->UnlockAs(m_nSelf);
        m_pLock = nullptr;
    }

private:
    CMyLeanPiLock* m_pLock;
    DWORD m_nSelf;
};

}  // namespace

// Inline (as RemoveHolder): every release calls both, and a call of a member
// function of the shared library would go through its procedure table.
inline void CMyCriticalSection_RW::SetSignal() {
    // A waiter counts itself under m_hMux before it reads the release count,
    // and every release updates the lists under m_hMux before it gets here:
    // a waiter this load misses took m_hMux after the release and saw it.
    if (m_nWaiters.load() == 0) return;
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

// Inline: used only here, and the release path should not pay a call for it.
inline bool CMyCriticalSection_RW::RemoveHolder(DWORD thread) {
    // The usual release: the thread's entries end the list (a sole holder, or
    // the highest id). Dropping the last of equal entries keeps the order.
    const int n = m_cHolderList.GetSize();
    if (n > 0 && m_cHolderList[n - 1] == thread) {
        m_cHolderList.DelEndData();
        return true;
    }
    int at = m_cHolderList.FindTargetValLocationInSortArrayFast(thread);
    if (at < 0 || m_cHolderList[at] != thread) return false;
    m_cHolderList.RemoveData(at, 1);
    return true;
}

int CMyCriticalSection_RW::Lock_Read(int timeoutMs) {
    const DWORD self = ZrThreadTid();
    double budget = timeoutMs < 0 ? 1e99 : timeoutMs;
    for (;;) {
        unsigned seen;
        {
            CGuardHold guard(m_hMux, self);
            if (m_cWriterList.GetSize() == 0 || m_cWriterList[0] == self) {
                m_cHolderList.InsertDataInSortArray(self);
                return 1;
            }
            // Read under the guard: a release after this check bumps the
            // count after we read it, so its wake-up cannot be missed.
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
    }
}

int CMyCriticalSection_RW::Lock_Write(int timeoutMs) {
    const DWORD self = ZrThreadTid();
    double budget = timeoutMs < 0 ? 1e99 : timeoutMs;
    for (;;) {
        unsigned seen;
        {
            CGuardHold guard(m_hMux, self);
            const int n = m_cHolderList.GetSize();
            // Ascending list: first and last equal to the caller means every
            // lock held is the caller's.
            if (n == 0 || (m_cHolderList[0] == self && m_cHolderList[n - 1] == self)) {
                m_cWriterList.Add(self);
                m_cHolderList.InsertDataInSortArray(self);
                return 1;
            }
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
    }
}

int CMyCriticalSection_RW::Unlock_Read() {
    const DWORD self = ZrThreadTid();
    {
        CGuardHold guard(m_hMux, self);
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

int CMyCriticalSection_RW::Unlock_Write() {
    const DWORD self = ZrThreadTid();
    {
        CGuardHold guard(m_hMux, self);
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
