// fork: runs a closure once on a new thread, taking the thread's object from
// a pool kept per closure type, and returns at once.
//
//   struct CRun { CBody* body; CSignal* done; void operator()() const; };
//   fork(CRun{&body, &done}, 0, 300000);  // returns as soon as the thread runs
//
// Each closure type has its own pool of CForkRunThread objects (a
// function-local static, so one pool per forking function). Every call first
// joins the threads of finished runs and hands their objects back to the
// pool, then takes a free object (a new one when none is free) and starts a
// new thread on it with the given priority (Windows values, 0 normal) and a
// stack of at least the given bytes, rounded up to whole pages (four times
// that under the address sanitizer, whose instrumentation needs more stack).
// The pool never shrinks. Its destructor (library unload or process end)
// waits for the runs still going and joins every thread, so no thread of the
// pool outlives the code it runs.
//
// In a child made by fork() the threads of the parent's runs do not exist
// and their handles name nothing (joining one reads a thread record the
// child may have given back already): the child joins and waits only for
// the runs it started. An object whose parent's run had ended is free for
// the child's runs; one whose run was still going stays taken. A pool's lock
// is taken before every fork and made anew in the child, so a start by
// another thread at the moment of a fork leaves the child a usable pool.
//
// An exception that leaves the closure ends the process through the crash
// handler, as on any thread of the system: closures catch what they expect.
#pragma once

#include <pthread.h>

#include <atomic>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/forkgeneration.h"
#include "basekit/locks/mycriticalsection.h"

// One pooled thread object: a thread handle and its state.
class CForkRunThread {
public:
    enum EState : int { kIdle = 0, kRunning = 1, kFinished = 2 };

    CForkRunThread() = default;
    virtual ~CForkRunThread() = default;
    // The object is the thread's argument: it never moves.
    CForkRunThread(const CForkRunThread&) = delete;
    CForkRunThread& operator=(const CForkRunThread&) = delete;

    int GetState() const { return m_nState.load(std::memory_order_acquire); }
    // Joins a finished run's thread and makes the object idle; 1 when it did.
    // The thread of a run started before a fork is not joined (it is not
    // this process's).
    int ReclaimIfFinished();
    // Waits for a running thread and joins it (pool destruction); nothing
    // for a run started before a fork.
    void JoinAny();

protected:
    // Starts the thread; 1 started, 0 when the system refused (the object stays idle).
    int StartThread(int priority, int stackBytes);
    // Runs the stored closure on the new thread.
    virtual void RunClosure() = 0;

private:
    static void* Entry(void* self);

    // Whether the current run's thread belongs to this process.
    bool StartedHere() const;

    pthread_t m_hThread{};
    int m_nPriority = 0;
    int m_nForkGeneration = 0;  // ZR_ForkGeneration() of the process that started the run
    std::atomic<int> m_nState{kIdle};
};

// The stack of a forked thread: bytes rounded up to whole pages, four times
// that under the address sanitizer; never below the system's minimum.
int ZR_ForkStackBytes(int requested);

template <typename Closure>
class CForkRunThreadOf final : public CForkRunThread {
public:
    // Stores the closure and starts the thread; 1 started, 0 refused.
    int Start(Closure&& closure, int priority, int stackBytes) {
        m_cClosure.reset(new Closure(std::move(closure)));
        return StartThread(priority, stackBytes);
    }

private:
    void RunClosure() override { (*m_cClosure)(); }
    std::unique_ptr<Closure> m_cClosure;  // the closure of the current run
};

// The lock of a pool: taken before every fork (a holder only starts a run,
// briefly), let go after it in the parent and made anew in the child, where
// the forking thread runs under another thread id and the section would
// refuse its release.
class CForkRunPoolLock final : public CForkAware {
public:
    CForkRunPoolLock() { ZR_AddForkAware(this); }
    ~CForkRunPoolLock() { ZR_RemoveForkAware(this); }
    CForkRunPoolLock(const CForkRunPoolLock&) = delete;
    CForkRunPoolLock& operator=(const CForkRunPoolLock&) = delete;
    void Lock() { m_cSection.Lock(); }
    void Unlock() { m_cSection.Unlock(); }
    // No fork takes the lock any more: the pool's end holds it while it
    // waits for the runs, which a fork must not wait for.
    void LeaveForks() { ZR_RemoveForkAware(this); }

    void BeforeFork() override;
    void AfterForkInParent() override;
    void AfterForkInChild() override;

private:
    CMyCriticalSection m_cSection;
};

// The pool of one closure type.
template <typename Closure>
class CForkRunPool {
public:
    CForkRunPool() = default;
    CForkRunPool(const CForkRunPool&) = delete;
    CForkRunPool& operator=(const CForkRunPool&) = delete;
    ~CForkRunPool() {
        m_cLock.LeaveForks();
        CAutoLock<CForkRunPoolLock> lock(&m_cLock);
        for (auto& t : m_aThread) t->JoinAny();
    }

    // See fork.
    void Start(Closure closure, int priority, int stackBytes) {
        CAutoLock<CForkRunPoolLock> lock(&m_cLock);
        CForkRunThreadOf<Closure>* slot = nullptr;
        for (auto& t : m_aThread) {
            t->ReclaimIfFinished();
            if (!slot && t->GetState() == CForkRunThread::kIdle) slot = t.get();
        }
        if (!slot) {
            auto* created = new (std::nothrow) CForkRunThreadOf<Closure>();
            MY_ASSERT(created != nullptr);
            m_aThread.emplace_back(created);
            slot = created;
        }
        MY_ASSERT(slot->Start(std::move(closure), priority, stackBytes) == 1);
    }
    // Thread objects in the pool (tests).
    int GetPoolSize() {
        CAutoLock<CForkRunPoolLock> lock(&m_cLock);
        return static_cast<int>(m_aThread.size());
    }

private:
    CForkRunPoolLock m_cLock;
    std::vector<std::unique_ptr<CForkRunThreadOf<Closure>>> m_aThread;
};

// The pool of closures of type Closure, built on first use.
template <typename Closure>
CForkRunPool<Closure>& ForkRunPoolOf() {
    static CForkRunPool<Closure> pool;
    return pool;
}

// Starts closure once on a pooled thread (see the header comment) and
// returns at once. Raises the assertion report when no thread can be had.
template <typename Closure>
void fork(Closure closure, int priority, int stackBytes) {
    ForkRunPoolOf<Closure>().Start(std::move(closure), priority, stackBytes);
}
