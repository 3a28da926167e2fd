// CMyBiasedPiLock: a recursive, priority-inheriting lock whose Lock and
// Unlock by the one thread that uses it touch only plain memory (no
// read-modify-write, no fence). For locks that one thread takes almost every
// time, such as each end of a FIFO between one producer and one consumer.
//
// Modes (m_nMode):
//  - kMayBias: no owner yet. A Lock (with bias allowed) makes its thread the
//    bias owner. Until then every Lock goes through the gate (m_cGate, a lean
//    priority-inheriting lock), and a Lock that does not grant bias holds the
//    lock by holding the gate.
//  - kBiased: the bias owner's kernel thread id stays in the priority-
//    inheriting futex word for good, so the kernel sees the lock held by it.
//    Its Lock stores "in section" = 1 and then reads the revoke flag; its
//    Unlock stores 0 and reads the flag again. Another thread revokes under
//    the gate: it sets the revoke flag, runs membarrier (every running thread
//    of the process passes a full barrier before the call returns, so of the
//    owner's store/load pair and the revoker's store/barrier/load at least
//    one side sees the other) and then reads "in section".
//      * Inside: the lock turns plain and the revoker waits in the kernel's
//        FUTEX_LOCK_PI on the word, which holds the owner's id, so a real-time
//        revoker lends its priority to the owner. The owner's Unlock sees the
//        flag and releases the word the lean way (FUTEX_UNLOCK_PI when the
//        kernel marked waiters), which hands the lock over.
//      * Outside, owner alive: the lock turns plain and the revoker takes the
//        word from the owner's id with a compare-and-swap. The owner may give
//        the word up at the same moment (its Lock saw the flag); the two
//        compare-and-swaps decide, and the loser takes the plain lock.
//      * Outside, owner ended: nothing can race; the revoker becomes the new
//        bias owner (or, for a Lock without bias, the lock returns to
//        kMayBias held through the gate). A worker that is replaced keeps
//        the cheap path.
//  - kPlain: the lean lock (CMyLeanPiLock's protocol over m_nWord) for good.
// Every wait in every mode is a priority-inheriting futex wait (the gate, or
// the word), never a plain sleep.
//
// When membarrier's private expedited command cannot be registered, and in
// thread-sanitizer builds (the sanitizer cannot see the ordering membarrier
// gives), bias is never granted: the first Lock that would take it turns the
// lock plain.
#pragma once

#include <atomic>
#include <cstdint>

#include "basekit/locks/mycriticalsection.h"

class CMyBiasedPiLock {
public:
    enum : int { kMayBias = 0, kBiased = 1, kPlain = 2 };

    CMyBiasedPiLock() = default;
    CMyBiasedPiLock(const CMyBiasedPiLock&) = delete;
    CMyBiasedPiLock& operator=(const CMyBiasedPiLock&) = delete;

    // Enters; blocks without limit; recursive. allowBias == false never makes
    // the caller the bias owner (for calls from threads that only manage the
    // object now and then, so that they do not take the bias from the thread
    // that will use the lock).
    void Lock(bool allowBias = true) {
        const uint32_t self = Self();
        if (m_nBiasTid.load(std::memory_order_relaxed) == self) [[likely]] {
            if (m_nBiasDepth == 0) [[likely]] {
                m_nInSection.store(1, std::memory_order_relaxed);
                std::atomic_signal_fence(std::memory_order_seq_cst);
                if (m_nRevoke.load(std::memory_order_relaxed) == 0) [[likely]] {
                    m_nBiasDepth = 1;
                    return;
                }
                BackOut(self, allowBias);  // a revoker has come
                return;
            }
            ++m_nBiasDepth;
            return;
        }
        LockSlow(self, allowBias);
    }
    void Unlock() {
        if (m_nBiasDepth == 1) [[likely]] {
            m_nBiasDepth = 0;
            m_nInSection.store(0, std::memory_order_release);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (m_nRevoke.load(std::memory_order_relaxed) != 0) [[unlikely]] GiveUpBias(Self());
            return;
        }
        if (m_nBiasDepth > 1) {
            --m_nBiasDepth;
            return;
        }
        if (--m_nDepth > 0) return;
        UnlockSlow();
    }

    // For tests and reports: the mode, the bias owner's id (0: none), and the
    // futex word (owner id and the kernel's waiter bit).
    int GetMode() const { return m_nMode.load(std::memory_order_acquire); }
    uint32_t GetBiasOwner() const { return m_nBiasTid.load(std::memory_order_acquire); }
    uint32_t PeekWord() const { return m_nWord.load(std::memory_order_acquire); }

    // True when this process can grant bias (membarrier registered, not a
    // thread-sanitizer build).
    static bool BiasAvailable();

private:
    static uint32_t Self() { return ZrThreadTid(); }
    void LockSlow(uint32_t self, bool allowBias);
    void UnlockSlow();
    void BackOut(uint32_t self, bool allowBias);
    void GiveUpBias(uint32_t self);
    bool EnterBiased(uint32_t self);
    void LockPlain(uint32_t self);
    void UnlockPlain(uint32_t self);

    // The holder's line: read and written by the owner on every Lock/Unlock.
    alignas(64) std::atomic<uint32_t> m_nBiasTid{0};  // bias owner's id, 0 when none
    std::atomic<int> m_nInSection{0};                 // the bias owner is inside
    std::atomic<int> m_nRevoke{0};                    // a revoker has come (written under the gate)
    // Entry counts: the bias owner's (written by it alone, so a revoker that
    // takes the lock while the owner looks at its count cannot fool it), and
    // that of a holder through the word or the gate.
    int m_nBiasDepth = 0;
    int m_nDepth = 0;
    std::atomic<uint32_t> m_nWord{0};                 // the priority-inheriting futex word
    std::atomic<int> m_nMode{kMayBias};
    std::atomic<uint32_t> m_nGateHolder{0};  // holds the lock through the gate (kMayBias)
    // Serializes everything but the owner's path while the lock is not plain.
    alignas(64) CMyLeanPiLock m_cGate;
};
