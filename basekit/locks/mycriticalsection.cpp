// CMyCriticalSection over a recursive, priority-inheriting pthread mutex.
#include "basekit/locks/mycriticalsection.h"

#include <linux/futex.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "basekit/locks/futexword.h"
#include "basekit/locks/processorcount.h"
#include "basekit/locks/threadtid.h"
#include "platform/win/basekithooks.h"
#include "platform/win/handle.h"
#include "platform/win/threadprio.h"

// Every Lock and Unlock reads the calling thread's id (see threadtid.h).
__thread uint32_t zr_threadtid_detail::t_nThreadTid __attribute__((tls_model("initial-exec"))) = 0;

namespace {

// The process-wide no-yield thread; read by every Lock without a lock.
std::atomic<DWORD> g_noYieldThread{0};
std::atomic<uint64_t> g_spinChanges{0};

// Every Lock that spins re-reads the owner state at most this often before it
// blocks; the no-yield thread's count (all bits set) never blocks.
constexpr unsigned kSpinForever = 0xFFFFFFFFu;

// A child made by fork() runs the forking thread under a new id, but its
// storage keeps the parent's: the child forgets it. The lean lock writes the
// id into a priority-inheriting futex word, and the kernel refuses an owner
// id that is not one of the process's threads (a waiter could never enter).
const int g_forgetIdInChild = pthread_atfork(nullptr, nullptr, [] { zr_threadtid_detail::t_nThreadTid = 0; });

inline DWORD SelfId() { return ZrThreadTid(); }

// A real-time waiter blocks in the priority-inheriting mutex itself, so the
// kernel lends its priority to the holder. A normal waiter gains nothing from
// that (the kernel boosts only to real-time levels) and would make every
// release hand the lock over through the kernel; it sleeps on the section's
// wake word instead and competes again when woken.
bool CallerIsRealTime() {
    int policy = ::sched_getscheduler(0);
    return policy == SCHED_FIFO || policy == SCHED_RR;
}

}  // namespace

void CMyCriticalSection::Init() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    // A lock shared with a real-time thread must lend the waiter's priority
    // to the holder, or a normal thread could stall the control cycle.
    pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
    pthread_mutex_init(&m_mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

CMyCriticalSection::CMyCriticalSection() { Init(); }

CMyCriticalSection::CMyCriticalSection(const CMyCriticalSection&) { Init(); }

CMyCriticalSection::~CMyCriticalSection() { pthread_mutex_destroy(&m_mutex); }

void CMyCriticalSection::SetNotReturnExecuteResourceToOperationSystemThreadID(int threadId) {
    g_noYieldThread.store(static_cast<DWORD>(threadId), std::memory_order_relaxed);
}

uint64_t CMyCriticalSection::GetSpinCountChanges() { return g_spinChanges.load(std::memory_order_relaxed); }

unsigned CMyCriticalSection::SetNotReturnExecuteResourceToOperationSystemTickCount(unsigned spinCount) {
    if (spinCount == m_nRecordedSpin.load(std::memory_order_relaxed)) return spinCount;
    unsigned previous = m_nPlatformSpin.exchange(spinCount, std::memory_order_relaxed);
    g_spinChanges.fetch_add(1, std::memory_order_relaxed);
    m_nRecordedSpin.store(spinCount, std::memory_order_relaxed);
    return previous;
}

void CMyCriticalSection::PremotePirority() {
    if (!m_bBoost) return;
    // Saved before the wait, restored by the holder in Unlock: only the
    // holder's own saved value is read back, since a waiter saves again after
    // it has entered (see Lock).
    m_nSavedPriority = GetCurrentThreadPriority();
    SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
}

void CMyCriticalSection::ResumePriority() {
    if (!m_bBoost) return;
    SetCurrentThreadPriority(m_nSavedPriority);
}

int CMyCriticalSection::Lock() {
    DWORD noYield = g_noYieldThread.load(std::memory_order_relaxed);
    if (noYield == 0) {
        SetNotReturnExecuteResourceToOperationSystemTickCount(2000);
    } else if (noYield == SelfId()) {
        SetNotReturnExecuteResourceToOperationSystemTickCount(kSpinForever);
    }
    int saved = 0;
    if (m_bBoost) {
        saved = GetCurrentThreadPriority();
        SetCurrentThreadPriority(THREAD_PRIORITY_TIME_CRITICAL);
    }
    if (pthread_mutex_trylock(&m_mutex) != 0) {
        // On one allowed processor the holder cannot release while the
        // waiter spins, and a real-time spinner (the no-yield thread spins
        // without end) would keep it from running at all: the spin count is
        // not used there, and the waiter blocks at once.
        unsigned spin = AllowedProcessorCount() > 1 ? m_nPlatformSpin.load(std::memory_order_relaxed) : 0;
        bool entered = false;
        for (unsigned i = 0; spin == kSpinForever || i < spin; ++i) {
            zr_futex::CpuRelax();
            // Reads the holder first: an attempt while it is held would only
            // pull the lock's cache line away from the holder.
            if (m_nOwner.load(std::memory_order_relaxed) != 0) continue;
            if (pthread_mutex_trylock(&m_mutex) == 0) {
                entered = true;
                break;
            }
        }
        if (!entered) BlockUntilEntered();
    }
    // The saved priority belongs to the holder: write it only once inside, and
    // only for the outermost entry, so a nested Lock does not overwrite it.
    if (m_nLockCount == 0) {
        m_nOwner.store(SelfId(), std::memory_order_relaxed);
        if (m_bBoost) m_nSavedPriority = saved;
    }
    ++m_nLockCount;
    return 1;
}

void CMyCriticalSection::BlockUntilEntered() {
    if (CallerIsRealTime()) {
        pthread_mutex_lock(&m_mutex);
        return;
    }
    for (;;) {
        // Marked before the attempt: a holder that releases after the attempt
        // failed finds the mark, clears it and wakes one sleeper, so no
        // release is missed. A woken waiter marks the word again before it
        // competes, so a sleeper is always either marked or being woken. A
        // release that finds no mark makes no system call: a holder that
        // enters again at once pays no wake per release while others sleep
        // (one wake per waiter's turn, as a plain mutex does).
        m_nWakeWord.exchange(1, std::memory_order_seq_cst);
        if (pthread_mutex_trylock(&m_mutex) == 0) return;
        zr_futex::Wait(&m_nWakeWord, 1);
    }
}

int CMyCriticalSection::Unlock() {
    // Only the holder may change the count. A release without an entry, or
    // by a thread that does not hold the section, raises the report and
    // leaves the section as it was, so it stays usable afterwards.
    if (m_nOwner.load(std::memory_order_relaxed) != SelfId()) {
        MY_ASSERT(m_nLockCount > 0 && m_nOwner.load(std::memory_order_relaxed) == SelfId());
    }
    --m_nLockCount;
    bool outermost = m_nLockCount == 0;
    // Read before the release: the next holder overwrites it.
    int restore = m_nSavedPriority;
    if (outermost) m_nOwner.store(0, std::memory_order_relaxed);
    pthread_mutex_unlock(&m_mutex);
    if (outermost) {
        // The release and the look at the wake word must not be reordered (a
        // waiter marks the word, then tries the mutex). On x86 the release is
        // a locked instruction or a system call, a full barrier already.
#if defined(__x86_64__) || defined(__i386__)
        std::atomic_signal_fence(std::memory_order_seq_cst);
#else
        std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
        if (m_nWakeWord.load(std::memory_order_relaxed) != 0 &&
            m_nWakeWord.exchange(0, std::memory_order_seq_cst) != 0) {
            zr_futex::Wake(&m_nWakeWord, 1);
        }
    }
    if (outermost && m_bBoost) SetCurrentThreadPriority(restore);
    return 1;
}

// ---- CMyLeanPiLock ----

uint32_t zr_threadtid_detail::FetchThreadTid() { return t_nThreadTid = GetCurrentThreadId(); }

void CMyLeanPiLock::LockWordSlow(std::atomic<uint32_t>& word, uint32_t self) {
    for (int i = 0; i < 200; ++i) {
        zr_futex::CpuRelax();
        if (word.load(std::memory_order_relaxed) != 0) continue;
        uint32_t expected = 0;
        if (word.compare_exchange_weak(expected, self, std::memory_order_acquire)) return;
    }
    for (;;) {
        // The kernel queues the waiter by priority, lends it to the holder and
        // writes our id into the word when it hands the lock over.
        if (syscall(SYS_futex, &word, FUTEX_LOCK_PI_PRIVATE, 0, nullptr, nullptr, 0) == 0) break;
        if (errno != EINTR && errno != EAGAIN) {
            // No priority-inheriting futex here: take it by spinning.
            for (;;) {
                uint32_t expected = 0;
                if (word.compare_exchange_weak(expected, self, std::memory_order_acquire)) return;
                sched_yield();
            }
        }
    }
    (void)word.load(std::memory_order_acquire);  // pairs with the release in UnlockSlow
}

void CMyLeanPiLock::UnlockWordSlow(std::atomic<uint32_t>& word) {
    // Waiters are queued in the kernel: it hands the lock to the first of them.
    word.fetch_or(0, std::memory_order_release);
    syscall(SYS_futex, &word, FUTEX_UNLOCK_PI_PRIVATE, 0, nullptr, nullptr, 0);
}
