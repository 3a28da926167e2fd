// CMyBiasedPiLock: the slow paths (grant, revocation, the plain lock).
#include "basekit/locks/mybiasedpilock.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// 1: membarrier's private expedited command is registered; -1: not
// available (no bias is granted then); 0: not asked yet.
std::atomic<int> g_barrierState{0};

int RegisterBarrier() {
#if defined(__SANITIZE_THREAD__)
    return -1;  // the sanitizer cannot see the ordering that membarrier gives
#else
    const long commands = ::syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
    if (commands < 0 || (commands & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return -1;
    if (::syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) != 0) return -1;
    return 1;
#endif
}

// A child made by fork() runs the forking thread under a new id (the kept id
// is forgotten with the lean lock's), and its process registers with
// membarrier again (the registration belongs to the process); a lock biased
// to a thread of the parent is taken over there as a lock of an ended thread.
const int g_resetInChild = pthread_atfork(nullptr, nullptr, [] {
    if (g_barrierState.load(std::memory_order_relaxed) > 0)
        g_barrierState.store(RegisterBarrier(), std::memory_order_relaxed);
});

// Every thread of the process that runs passes a full memory barrier before
// this returns (one that does not run passes one when it is switched in).
void ProcessWideBarrier() {
    if (::syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0) == 0) return;
    // The registration was lost (it is per process): the global command needs none.
    if (::syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0, 0) == 0) return;
    // Bias is granted only where membarrier works, so this cannot be reached;
    // without the barrier the lock could let two threads in.
    std::fputs("CMyBiasedPiLock: membarrier failed; cannot revoke safely\n", stderr);
    std::abort();
}

// True when no thread of this process has the id any more.
bool ThreadEnded(uint32_t tid) {
    return ::syscall(SYS_tgkill, ::getpid(), static_cast<pid_t>(tid), 0) != 0 && errno == ESRCH;
}

}  // namespace

bool CMyBiasedPiLock::BiasAvailable() {
    int state = g_barrierState.load(std::memory_order_acquire);
    if (state == 0) {
        state = RegisterBarrier();
        g_barrierState.store(state, std::memory_order_release);
    }
    return state > 0;
}

// The bias owner enters (depth 0): false when a revoker has come, after the
// bias was given up.
bool CMyBiasedPiLock::EnterBiased(uint32_t self) {
    m_nInSection.store(1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (m_nRevoke.load(std::memory_order_relaxed) == 0) {
        m_nBiasDepth = 1;
        return true;
    }
    m_nInSection.store(0, std::memory_order_release);
    GiveUpBias(self);
    return false;
}

void CMyBiasedPiLock::BackOut(uint32_t self, bool allowBias) {
    m_nInSection.store(0, std::memory_order_release);
    GiveUpBias(self);
    LockSlow(self, allowBias);
}

// The bias owner, outside its section, has seen the revoke flag: it releases
// the word unless the revoker already took it. A revoker that waits in the
// kernel on our id is handed the lock by FUTEX_UNLOCK_PI.
void CMyBiasedPiLock::GiveUpBias(uint32_t self) {
    m_nBiasTid.store(0, std::memory_order_relaxed);
    uint32_t word = self;
    if (m_nWord.compare_exchange_strong(word, 0, std::memory_order_release, std::memory_order_relaxed)) return;
    if ((word & CMyLeanPiLock::kTidMask) == self) CMyLeanPiLock::UnlockWordSlow(m_nWord);
}

void CMyBiasedPiLock::LockPlain(uint32_t self) {
    uint32_t expected = 0;
    if (!m_nWord.compare_exchange_strong(expected, self, std::memory_order_acquire)) {
        if ((expected & CMyLeanPiLock::kTidMask) == self) {
            ++m_nDepth;
            return;
        }
        CMyLeanPiLock::LockWordSlow(m_nWord, self);
    }
    m_nDepth = 1;
}

void CMyBiasedPiLock::UnlockPlain(uint32_t self) {
    uint32_t expected = self;
    if (!m_nWord.compare_exchange_strong(expected, 0, std::memory_order_release))
        CMyLeanPiLock::UnlockWordSlow(m_nWord);
}

void CMyBiasedPiLock::UnlockSlow() {
    const uint32_t self = Self();
    if (m_nGateHolder.load(std::memory_order_relaxed) == self) {
        m_nGateHolder.store(0, std::memory_order_relaxed);
        m_cGate.Unlock();
        return;
    }
    UnlockPlain(self);
}

void CMyBiasedPiLock::LockSlow(uint32_t self, bool allowBias) {
    for (;;) {
        if (m_nMode.load(std::memory_order_acquire) == kPlain) {
            LockPlain(self);
            return;
        }
        // Only the gate holder itself can find its own id here.
        if (m_nGateHolder.load(std::memory_order_relaxed) == self) {
            ++m_nDepth;
            return;
        }
        m_cGate.Lock();
        const int mode = m_nMode.load(std::memory_order_relaxed);
        if (mode == kPlain) {
            m_cGate.Unlock();
            continue;
        }
        if (mode == kMayBias) {
            if (!allowBias) {
                // Held through the gate; the mode cannot change meanwhile.
                m_nGateHolder.store(self, std::memory_order_relaxed);
                m_nDepth = 1;
                return;
            }
            if (!BiasAvailable()) {
                m_nMode.store(kPlain, std::memory_order_release);
                m_cGate.Unlock();
                continue;
            }
            // Nobody waits on the word: every other taker comes through the gate.
            m_nWord.store(self, std::memory_order_relaxed);
            m_nRevoke.store(0, std::memory_order_relaxed);
            m_nBiasTid.store(self, std::memory_order_relaxed);
            m_nMode.store(kBiased, std::memory_order_release);
            m_cGate.Unlock();
            if (EnterBiased(self)) return;
            continue;
        }

        // Biased to another thread: revoke. After the barrier either the owner
        // sees the flag at its next entry or exit, or we see it inside.
        const uint32_t owner = m_nBiasTid.load(std::memory_order_relaxed);
        m_nRevoke.store(1, std::memory_order_relaxed);
        ProcessWideBarrier();
        if (m_nInSection.load(std::memory_order_acquire) != 0) {
            // Inside: wait in the kernel on the owner's id (a real-time waiter
            // lends it its priority); its exit releases the word to us.
            m_nMode.store(kPlain, std::memory_order_release);
            m_cGate.Unlock();
            LockPlain(self);
            return;
        }
        if (ThreadEnded(owner)) {
            // Outside for good: nothing races with us on the word.
            m_nRevoke.store(0, std::memory_order_relaxed);
            if (allowBias) {
                m_nWord.store(self, std::memory_order_relaxed);
                m_nBiasTid.store(self, std::memory_order_relaxed);
                m_cGate.Unlock();
                if (EnterBiased(self)) return;
                continue;
            }
            m_nWord.store(0, std::memory_order_relaxed);
            m_nBiasTid.store(0, std::memory_order_relaxed);
            m_nMode.store(kMayBias, std::memory_order_release);
            m_nGateHolder.store(self, std::memory_order_relaxed);
            m_nDepth = 1;
            return;
        }
        // Outside and alive: plain from now on. Take the word from the owner's
        // id unless the owner gives it up first (then take it the plain way).
        m_nBiasTid.store(0, std::memory_order_relaxed);
        m_nMode.store(kPlain, std::memory_order_release);
        uint32_t word = owner;
        const bool took = m_nWord.compare_exchange_strong(word, self, std::memory_order_acquire,
                                                          std::memory_order_relaxed);
        m_cGate.Unlock();
        if (took) {
            m_nDepth = 1;
            return;
        }
        LockPlain(self);
        return;
    }
}
