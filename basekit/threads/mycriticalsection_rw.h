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
// Every release wakes every waiter, which re-checks; a wake-one signal would
// let a writer's release admit only one of several waiting readers. A release
// that finds no waiter signals nothing: an uncontended lock and release are
// the guard's two compare-and-swaps each and the list update, inline in the
// caller (no call into the base library); a lock that has to wait, a release
// whose entry is not the list's last, misuse and the wake-up are out of line.
#pragma once

#include <atomic>
#include <condition_variable>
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
        m_hMux.LockAs(self);
        if (!TryAddReader(self)) [[unlikely]]
            return LockWait(self, timeoutMs, false);
        m_hMux.UnlockAs(self);
        return 1;
    }
    // Releases one read lock of the calling thread; a thread holding none, or
    // a reader while another thread writes, raises the assertion report. Returns 1.
    int Unlock_Read() {
        const DWORD self = ZrThreadTid();
        m_hMux.LockAs(self);
        // The usual release: no other thread writes, and the caller's
        // entries end the list (a sole holder, or the highest id).
        if (!((m_cWriterList.GetSize() == 0 || m_cWriterList[0] == self) && EndsHolderList(self))) [[unlikely]]
            return UnlockReadSlow(self);
        m_cHolderList.DelEndData();
        m_hMux.UnlockAs(self);
        SetSignal();
        return 1;
    }
    // Takes one write lock: 1 granted, 0 on time-out (as Lock_Read).
    int Lock_Write(int timeoutMs) {
        const DWORD self = ZrThreadTid();
        m_hMux.LockAs(self);
        if (!TryAddWriter(self)) [[unlikely]]
            return LockWait(self, timeoutMs, true);
        m_hMux.UnlockAs(self);
        return 1;
    }
    // Releases one write lock of the calling thread; a thread that is not the
    // writer raises the assertion report. Returns 1.
    int Unlock_Write() {
        const DWORD self = ZrThreadTid();
        m_hMux.LockAs(self);
        const int n = m_cWriterList.GetSize();
        if (!(n > 0 && m_cWriterList[0] == self && m_cWriterList[n - 1] == self && EndsHolderList(self))) [[unlikely]]
            return UnlockWriteSlow(self);
        m_cWriterList.DelEndData();
        m_cHolderList.DelEndData();
        m_hMux.UnlockAs(self);
        SetSignal();
        return 1;
    }
    // Number of read and write locks held (nested ones included), read without the guard.
    int Get_Lock_Count() const { return m_cHolderList.GetSize(); }

protected:
    static DWORD Get_Thread_ID();
    // Wakes every waiter (they re-check), when there is one.
    void SetSignal() {
        // A waiter counts itself under m_hMux before it reads the release
        // count, and every release updates the lists under m_hMux before it
        // gets here: a waiter this load misses took m_hMux after the release
        // and saw it.
        if (m_nWaiters.load() != 0) [[unlikely]]
            SignalWaiters();
    }
    // Waits until a release after the one numbered seen, or until budgetMs
    // passes. Returns the milliseconds spent waiting.
    double Wait(double budgetMs, unsigned seen);

private:
    // Guard held, and let go of when the list update throws. A reader
    // enters while no other thread writes; a writer while every lock held is
    // its own (the ascending list's first and last entries are the caller's).
    bool TryAddReader(DWORD self) {
        if (m_cWriterList.GetSize() != 0 && m_cWriterList[0] != self) return false;
        try {
            m_cHolderList.InsertDataInSortArray(self);
        } catch (...) {
            m_hMux.UnlockAs(self);
            throw;
        }
        return true;
    }
    bool TryAddWriter(DWORD self) {
        const int n = m_cHolderList.GetSize();
        if (n != 0 && !(m_cHolderList[0] == self && m_cHolderList[n - 1] == self)) return false;
        try {
            m_cWriterList.Add(self);
            m_cHolderList.InsertDataInSortArray(self);
        } catch (...) {
            m_hMux.UnlockAs(self);
            throw;
        }
        return true;
    }
    bool EndsHolderList(DWORD self) const {
        const int n = m_cHolderList.GetSize();
        return n > 0 && m_cHolderList[n - 1] == self;
    }
    // The waiting half of Lock_Read / Lock_Write, entered with the guard
    // held by self after the caller's check failed; lets go of the guard.
    int LockWait(DWORD self, int timeoutMs, bool bWrite);
    // Unlock_Read / Unlock_Write with the guard held by self, for every
    // release that is not the usual one (including misuse); let go of it.
    int UnlockReadSlow(DWORD self);
    int UnlockWriteSlow(DWORD self);
    void SignalWaiters();
    // Removes one holder entry of thread; false when it holds none. Guard held.
    bool RemoveHolder(DWORD thread);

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
