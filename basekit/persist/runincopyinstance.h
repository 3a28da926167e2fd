// CRunInCopyInstanceNewThread<T>: runs a callback on copies of an object on
// a thread of its own, so that a save never blocks the caller and the
// object may change while its copy is being saved.
//
// Append_Job copies the object into a new job and queues it; the worker
// thread (300,000-byte stack) is started when it is not running, takes the
// first job, calls RunCallBack() on the copy, keeps its result, removes the
// job and ends when the queue is empty. With a queue limit n (n >= 2) at most
// n - 1 jobs wait behind the running one: a new request first drops the
// waiting jobs, so the newest state replaces older ones that never ran.
// When no thread can be started the queue is run on the caller's thread; a
// job that throws there (anything but the assertion report, which counts as
// a failed job) is dropped, the worker is marked ended and the exception
// goes on to the caller: the next request runs again.
//
// Thread safety: every member may be called from any thread. The destructor
// waits until the worker has ended.
//
// In a child made by fork() a worker the parent started does not exist: the
// child neither joins nor waits for it, and the jobs queued before the fork
// are the parent's (the parent's worker runs them); the child's own jobs
// start a worker of the child's. A lock held by another thread of the
// parent at the fork (a wait for the worker holds one while it waits) is
// free in the child.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/forkgeneration.h"

// The one operation the background worker calls on each job's copy.
class CRunInCopyInstanceNewThread_CallBack {
public:
    virtual ~CRunInCopyInstanceNewThread_CallBack() = default;
    // Does the job's work; the int is kept as the worker's last result.
    virtual int RunCallBack() = 0;
};

// The worker without the job type (see CRunInCopyInstanceNewThread).
class CRunInCopyInstanceNewThread_Base {
public:
    CRunInCopyInstanceNewThread_Base() = default;
    CRunInCopyInstanceNewThread_Base(const CRunInCopyInstanceNewThread_Base&) = delete;  // one worker thread, one owner
    CRunInCopyInstanceNewThread_Base& operator=(const CRunInCopyInstanceNewThread_Base&) = delete;
    virtual ~CRunInCopyInstanceNewThread_Base();

    // 1 while the worker thread runs (jobs queued or running).
    int IsThreadRunning();
    // Waits until the worker has worked off its queue and ended.
    void WaitThreadEnd();
    // The result of the last job the worker ran (0 before any).
    int GetLastResult();

protected:
    // Queues job (see the header comment); nMaxJobs >= 2 (report otherwise).
    void AppendJob(std::shared_ptr<CRunInCopyInstanceNewThread_CallBack> job, int nMaxJobs);

private:
    static void* ThreadMain(void* self);
    void Run();
    void EndRun();  // marks the worker ended and wakes its waiters (the state's lock held)
    void JoinEnded();  // joins a thread that has ended (the handle's lock held)
    // In a child made by fork(): forgets the parent's worker and its jobs
    // (both locks held).
    void ForgetInheritedWorker();

    // The locks, usable in a child made by fork(): the one of the state is
    // taken before every fork (held briefly) and let go after it; the one of
    // the handle (held by a wait for the worker, for as long) and the end's
    // condition are made anew in the child, where no thread waits on them.
    // What the handle's lock guards is the parent's worker there, which the
    // child forgets (ForgetInheritedWorker).
    class CLocks final : public CForkAware {
    public:
        CLocks() { ZR_AddForkAware(this); }
        ~CLocks() { ZR_RemoveForkAware(this); }
        CLocks(const CLocks&) = delete;
        CLocks& operator=(const CLocks&) = delete;
        void BeforeFork() override;
        void AfterForkInParent() override;
        void AfterForkInChild() override;

        std::mutex state;  // guards the queue, the state and the result
        std::condition_variable ended;
        std::mutex handle;  // guards the thread handle
    };
    CLocks m_cLocks;
    std::deque<std::shared_ptr<CRunInCopyInstanceNewThread_CallBack>> m_cJobs;
    bool m_bRunning = false;
    int m_nLastResult = 0;
    pthread_t m_hThread{};
    bool m_bJoinable = false;
    int m_nForkGeneration = 0;  // ZR_ForkGeneration() of the process that started the worker
};

template <class T>
class CRunInCopyInstanceNewThread : public CRunInCopyInstanceNewThread_Base {
public:
    // Copies obj (T's copy constructor) into a new job and queues it.
    void Append_Job(T& obj, int nMaxJobs) {
        MY_ASSERT(nMaxJobs >= 2, "the queue limit of a background saver must be 2 or more");
        AppendJob(std::make_shared<T>(obj), nMaxJobs);
    }
};
