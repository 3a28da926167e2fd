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
// the guard's two compare-and-swaps each and the list update.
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
    int Lock_Read(int timeoutMs);
    // Releases one read lock of the calling thread; a thread holding none, or
    // a reader while another thread writes, raises the assertion report. Returns 1.
    int Unlock_Read();
    // Takes one write lock: 1 granted, 0 on time-out (as Lock_Read).
    int Lock_Write(int timeoutMs);
    // Releases one write lock of the calling thread; a thread that is not the
    // writer raises the assertion report. Returns 1.
    int Unlock_Write();
    // Number of read and write locks held (nested ones included), read without the guard.
    int Get_Lock_Count() const { return m_cHolderList.GetSize(); }

protected:
    static DWORD Get_Thread_ID();
    // Wakes every waiter (they re-check).
    void SetSignal();
    // Waits until a release after the one numbered seen, or until budgetMs
    // passes. Returns the milliseconds spent waiting.
    double Wait(double budgetMs, unsigned seen);

private:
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
