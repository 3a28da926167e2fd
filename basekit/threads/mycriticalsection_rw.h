// CMyCriticalSection_RW: a reader/writer lock with time-outs, nesting and
// upgrade.
//
// Any number of threads hold read locks at once while no write lock is held;
// a write lock is granted when every lock held belongs to the caller, so a
// thread holding the only read locks upgrades and a writer nests and may also
// read. Read and write locks of one thread nest freely and are released in any
// order, one entry per release. There is no queue, no fairness and no writer
// preference.
//
// One state word says how the holds are kept. While a single lock of a single
// thread is held, the word names that thread and the lock's kind, and nothing
// else is written: an uncontended lock is one compare-and-swap of the word
// from free to held, its release one compare-and-swap back, both inline in the
// caller. Every other case (a second hold, a waiter, a release that does not
// match the word, misuse) takes the guard and keeps the holds in two lists:
// the word is then set to "listed", which makes the inline release of a
// single holder fail over to the guarded one, and goes back to free when the
// last hold leaves the lists. A thread that has to wait always finds the word
// listed before it counts itself as a waiter, so only guarded releases need
// to wake anyone.
//
// Every guarded release wakes every waiter, which re-checks; a wake-one
// signal would let a writer's release admit only one of several waiting
// readers.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "basekit/containers/myarray.h"
#include "basekit/locks/mycriticalsection.h"

class CMyCriticalSection_RW {
public:
    CMyCriticalSection_RW() = default;
    // A new, unlocked lock: nothing of the source is taken.
    CMyCriticalSection_RW(const CMyCriticalSection_RW&) : CMyCriticalSection_RW() {}
    CMyCriticalSection_RW& operator=(const CMyCriticalSection_RW&) { return *this; }
    ~CMyCriticalSection_RW() = default;

    // Takes one read lock: 1 granted, 0 when timeoutMs (negative: no limit)
    // passed first; 0 makes exactly one attempt.
    int Lock_Read(int timeoutMs) {
        const DWORD self = ZrThreadTid();
        uint64_t expected = kFree;
        if (!m_nState.compare_exchange_strong(expected, HeldBy(self, false), std::memory_order_acquire)) [[unlikely]]
            return LockSlow(self, timeoutMs, false);
        return 1;
    }
    // Releases one read lock of the calling thread; a thread holding none, or
    // a reader while another thread writes, raises the assertion report. Returns 1.
    int Unlock_Read() {
        const DWORD self = ZrThreadTid();
        uint64_t expected = HeldBy(self, false);
        if (!m_nState.compare_exchange_strong(expected, kFree, std::memory_order_release)) [[unlikely]]
            return UnlockReadSlow(self);
        return 1;
    }
    // Takes one write lock: 1 granted, 0 on time-out (as Lock_Read).
    int Lock_Write(int timeoutMs) {
        const DWORD self = ZrThreadTid();
        uint64_t expected = kFree;
        if (!m_nState.compare_exchange_strong(expected, HeldBy(self, true), std::memory_order_acquire)) [[unlikely]]
            return LockSlow(self, timeoutMs, true);
        return 1;
    }
    // Releases one write lock of the calling thread; a thread that is not the
    // writer raises the assertion report. Returns 1.
    int Unlock_Write() {
        const DWORD self = ZrThreadTid();
        uint64_t expected = HeldBy(self, true);
        if (!m_nState.compare_exchange_strong(expected, kFree, std::memory_order_release)) [[unlikely]]
            return UnlockWriteSlow(self);
        return 1;
    }
    // Number of read and write locks held (nested ones included), read without the guard.
    int Get_Lock_Count() const {
        const uint64_t s = m_nState.load(std::memory_order_acquire);
        if (s == kFree) return 0;
        if (s != kListed) return 1;
        return m_cHolderList.GetSize();
    }

protected:
    static DWORD Get_Thread_ID();
    // Wakes every waiter (they re-check), when there is one.
    void SetSignal() {
        // A waiter counts itself under m_hMux, with the word listed, before it
        // reads the release count; while the word is listed every release
        // updates the lists under m_hMux before it gets here: a waiter this
        // load misses took m_hMux after the release and saw it.
        if (m_nWaiters.load() != 0) [[unlikely]]
            SignalWaiters();
    }
    // Waits until a release after the one numbered seen, or until budgetMs
    // passes. Returns the milliseconds spent waiting.
    double Wait(double budgetMs, unsigned seen);

private:
    // The state word: free (no lock held, lists empty), one lock of one
    // thread kept in the word alone, or listed (the lists hold every lock;
    // only a guard holder changes them or the word from or to listed).
    static constexpr uint64_t kFree = 0;
    static constexpr uint64_t kListed = ~uint64_t{0};
    static uint64_t HeldBy(DWORD thread, bool bWrite) { return (uint64_t{thread} << 1) | (bWrite ? 1u : 0u); }

    // Guard held, word listed; let go of the guard when the list update
    // throws. A reader enters while no other thread writes; a writer while
    // every lock held is its own (the ascending list's first and last
    // entries are the caller's).
    bool TryAddReader(DWORD self);
    bool TryAddWriter(DWORD self);
    bool EndsHolderList(DWORD self) const {
        const int n = m_cHolderList.GetSize();
        return n > 0 && m_cHolderList[n - 1] == self;
    }
    // Guard held: the word's single hold (if any) moved into the lists and
    // the word set to listed. A list update that throws leaves both as they
    // were.
    void EnterListed();
    // Guard held: grants self the lock, or returns false with the word
    // listed and the lists showing another thread in the way.
    bool TryEnter(DWORD self, bool bWrite);
    // Lets go of the guard; the word goes back to free when the lists
    // emptied.
    void LeaveGuard(DWORD self);
    // Lock_Read / Lock_Write after the word was not free.
    int LockSlow(DWORD self, int timeoutMs, bool bWrite);
    // The waiting half of the lock, entered with the guard held by self after
    // TryEnter failed; lets go of the guard.
    int LockWait(DWORD self, int timeoutMs, bool bWrite);
    // Unlock_Read / Unlock_Write for every release that is not of the word's
    // single hold by the caller (including misuse).
    int UnlockReadSlow(DWORD self);
    int UnlockWriteSlow(DWORD self);
    void SignalWaiters();
    // Removes one holder entry of thread; false when it holds none. Guard held.
    bool RemoveHolder(DWORD thread);
    // Entries of thread in the holder list. Guard held.
    int CountHolds(DWORD thread) const;

    // Holds the guard for a scope (in the source file).
    class CGuardHold;

    std::atomic<uint64_t> m_nState{kFree};
    CMyArray<DWORD> m_cWriterList;  // one entry per write lock held, all of one thread
    CMyArray<DWORD> m_cHolderList;  // one entry per lock held, ascending
    CMyLeanPiLock m_hMux;           // guards both lists (priority-inheriting)
    // Threads between their failed check (under m_hMux) and the end of their
    // wait; a release reads it after its own update under m_hMux.
    std::atomic<int> m_nWaiters{0};
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
    unsigned m_nReleases = 0;  // counts releases; guarded by m_wakeMutex
};
