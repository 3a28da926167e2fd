// CMyCriticalSection: the recursive in-process lock that guards shared state
// everywhere in the system, including the control cycle.
//
// Over a recursive pthread mutex with priority inheritance (a lock shared
// with a real-time thread must not let a normal thread hold it up), plus:
//  - a lock count that catches a release without a matching entry;
//  - a spin count: a Lock spins that many attempts before it blocks;
//  - a process-wide "no-yield" thread that spins without limit instead of
//    blocking (the control-cycle tick thread names itself);
//  - an optional boost to time-critical priority from Lock to Unlock.
// Copying or assigning never carries a lock over.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "basekit/locks/threadtid.h"

class CMyCriticalSection {
public:
    CMyCriticalSection();
    // A new, independent, unlocked section: nothing of the source is taken.
    CMyCriticalSection(const CMyCriticalSection&);
    void operator=(const CMyCriticalSection&) {}
    ~CMyCriticalSection();

    // Enters the section; blocks without limit; recursive. Returns 1.
    int Lock();
    // Leaves the section. A release without a matching Lock (or by a thread
    // that does not hold it) raises the assertion report and leaves the
    // section as it was. Returns 1.
    int Unlock();

    // The boost step of Lock and the restore step of Unlock.
    void PremotePirority();
    void ResumePriority();

    // Hands a spin count to the section when it differs from the recorded
    // one. Returns the previous platform spin count, or spinCount itself when
    // nothing changed.
    unsigned SetNotReturnExecuteResourceToOperationSystemTickCount(unsigned spinCount);
    // Sets the boost flag; nothing clears it again.
    void SetHighestExcuteThreadPriorityBetweenLockAndUnLock() { m_bBoost = 1; }
    // Names the process-wide no-yield thread; 0 clears it.
    static void SetNotReturnExecuteResourceToOperationSystemThreadID(int threadId);

    // Entries minus releases (read by the holder or tests).
    int GetLockCount() const { return m_nLockCount; }
    // The spin count that Lock uses now, and the number of times it was
    // changed (tests: "no platform call").
    unsigned GetPlatformSpinCount() const { return m_nPlatformSpin.load(std::memory_order_relaxed); }
    static uint64_t GetSpinCountChanges();

private:
    int m_nLockCount = 0;
    // Every caller of Lock reads and sets it before it holds the section.
    std::atomic<unsigned> m_nRecordedSpin{2000};
    pthread_mutex_t m_mutex;
    int m_bBoost = 0;
    int m_nSavedPriority = 0;
    std::atomic<unsigned> m_nPlatformSpin{0};
    std::atomic<uint32_t> m_nOwner{0};  // thread id of the holder, 0 when free

    // Normal-priority waiters sleep on m_nWakeWord rather than queue in the
    // mutex (see BlockUntilEntered). It is 1 while a waiter may sleep on it;
    // a release that finds 1 clears it and wakes one waiter.
    std::atomic<uint32_t> m_nWakeWord{0};

    void Init();
    void BlockUntilEntered();
};

// CMyLeanPiLock: a recursive, priority-inheriting lock whose uncontended
// Lock and Unlock are one compare-and-swap each, inline. The word holds the
// holder's kernel thread id, so a contended Lock waits in the kernel's
// priority-inheriting futex (a real-time waiter lends its priority to the
// holder, as with CMyCriticalSection); a short spin comes first. It has none
// of CMyCriticalSection's extras (lock count report, spin setting, no-yield
// thread, boost), and Unlock by a thread that does not hold it is a fault of
// the caller. For the hot per-element locks (the FIFO ends).
class CMyLeanPiLock {
public:
    CMyLeanPiLock() = default;
    CMyLeanPiLock(const CMyLeanPiLock&) = delete;
    CMyLeanPiLock& operator=(const CMyLeanPiLock&) = delete;

    void Lock() { LockAs(ThreadTid()); }
    void Unlock() { UnlockAs(ThreadTid()); }
    // Lock and Unlock for a caller that already holds its ThreadTid() (one
    // thread-local look-up for a whole lock and release); self must be it.
    void LockAs(uint32_t self) {
        uint32_t expected = 0;
        if (m_nWord.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
            m_nDepth = 1;
            return;
        }
        if ((expected & kTidMask) == self) {
            ++m_nDepth;
            return;
        }
        LockSlow(self);
        m_nDepth = 1;
    }
    void UnlockAs(uint32_t self) {
        if (--m_nDepth > 0) return;
        uint32_t expected = self;
        if (!m_nWord.compare_exchange_strong(expected, 0, std::memory_order_release)) UnlockSlow();
    }
    // The calling thread's kernel id (kept per thread, read inline).
    static uint32_t ThreadTid() { return ZrThreadTid(); }

    // The contended halves of Lock and Unlock over any such word (the biased
    // lock's word follows the same protocol once it is plain): waits until
    // the word holds self; releases a word whose waiters the kernel queued.
    static void LockWordSlow(std::atomic<uint32_t>& word, uint32_t self);
    static void UnlockWordSlow(std::atomic<uint32_t>& word);
    static constexpr uint32_t kTidMask = 0x3FFFFFFFu;  // below the kernel's waiter and owner-died bits

private:
    void LockSlow(uint32_t self) { LockWordSlow(m_nWord, self); }
    void UnlockSlow() { UnlockWordSlow(m_nWord); }
    std::atomic<uint32_t> m_nWord{0};  // holder's thread id (and the kernel's bits), 0 when free
    int m_nDepth = 0;                  // the holder's entry count
};
