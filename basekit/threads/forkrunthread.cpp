#include "basekit/threads/forkrunthread.h"

#include <unistd.h>

#include <climits>
#include <new>

#include "basekit/threads/forkgeneration.h"
#include "platform/win/threadaltstack.h"
#include "platform/win/threadprio.h"
#include "platform/win/threadsignalmask.h"

int ZR_ForkStackBytes(int requested) {
    const long page = sysconf(_SC_PAGESIZE) > 0 ? sysconf(_SC_PAGESIZE) : 4096;
    long long bytes = requested > 0 ? requested : 0;
#if defined(__SANITIZE_ADDRESS__)
    bytes *= 4;
#endif
    if (bytes < PTHREAD_STACK_MIN) bytes = PTHREAD_STACK_MIN;
    bytes = (bytes + page - 1) / page * page;
    return bytes > INT_MAX ? INT_MAX / page * page : static_cast<int>(bytes);
}

bool CForkRunThread::StartedHere() const { return m_nForkGeneration == ZR_ForkGeneration(); }

int CForkRunThread::ReclaimIfFinished() {
    if (m_nState.load(std::memory_order_acquire) != kFinished) return 0;
    if (StartedHere()) pthread_join(m_hThread, nullptr);
    m_nState.store(kIdle, std::memory_order_release);
    return 1;
}

void CForkRunThread::JoinAny() {
    if (m_nState.load(std::memory_order_acquire) == kIdle || !StartedHere()) return;
    pthread_join(m_hThread, nullptr);
    m_nState.store(kIdle, std::memory_order_release);
}

int CForkRunThread::StartThread(int priority, int stackBytes) {
    MY_ASSERT(m_nState.load() == kIdle);
    m_nPriority = priority;
    m_nForkGeneration = ZR_ForkGeneration();
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return 0;
    // Entry carves the thread's alternate signal stack from its stack.
    pthread_attr_setstacksize(&attr, ThreadStackWithAltStack(static_cast<size_t>(ZR_ForkStackBytes(stackBytes))));
    m_nState.store(kRunning, std::memory_order_release);
    int rc;
    {
        // The thread starts with the asynchronous signals blocked.
        CThreadStartSignalMask mask;
        rc = pthread_create(&m_hThread, &attr, &CForkRunThread::Entry, this);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        m_nState.store(kIdle, std::memory_order_release);
        return 0;
    }
    return 1;
}

void* CForkRunThread::Entry(void* self) {
    CThreadAltStack altStack;
    auto* t = static_cast<CForkRunThread*>(self);
    // Also a normal priority: the thread has its creator's policy, which may be real time.
    ApplyCurrentThreadPriority(t->m_nPriority);
    t->RunClosure();
    // Last touch of the object by this thread: the pool may reuse it at once
    // (after joining this thread).
    t->m_nState.store(kFinished, std::memory_order_release);
    return nullptr;
}

void CForkRunPoolLock::BeforeFork() { m_cSection.Lock(); }

void CForkRunPoolLock::AfterForkInParent() { m_cSection.Unlock(); }

void CForkRunPoolLock::AfterForkInChild() {
    // The old section is held by the forking thread's former id: a new one
    // over it, never destroyed (its mutex is locked).
    new (&m_cSection) CMyCriticalSection();
}
