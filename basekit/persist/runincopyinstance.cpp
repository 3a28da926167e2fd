#include "basekit/persist/runincopyinstance.h"

#include <new>

#include "basekit/persist/persisttrace.h"
#include "basekit/threads/forkgeneration.h"
#include "platform/win/normalthread.h"
#include "platform/win/threadaltstack.h"
#include "platform/win/threadsignalmask.h"

CRunInCopyInstanceNewThread_Base::~CRunInCopyInstanceNewThread_Base() { WaitThreadEnd(); }

void CRunInCopyInstanceNewThread_Base::CLocks::BeforeFork() { state.lock(); }

void CRunInCopyInstanceNewThread_Base::CLocks::AfterForkInParent() { state.unlock(); }

void CRunInCopyInstanceNewThread_Base::CLocks::AfterForkInChild() {
    state.unlock();  // taken by this thread before the fork
    // Held or waited on by threads of the parent, which the child does not
    // have: new ones over them (the old ones are never destroyed, a
    // condition's end would wait for its waiters).
    new (&handle) std::mutex();
    new (&ended) std::condition_variable();
}

int CRunInCopyInstanceNewThread_Base::IsThreadRunning() {
    std::lock_guard<std::mutex> g(m_cLocks.state);
    return m_bRunning && m_nForkGeneration == ZR_ForkGeneration() ? 1 : 0;
}

int CRunInCopyInstanceNewThread_Base::GetLastResult() {
    std::lock_guard<std::mutex> g(m_cLocks.state);
    return m_nLastResult;
}

void CRunInCopyInstanceNewThread_Base::WaitThreadEnd() {
    std::lock_guard<std::mutex> j(m_cLocks.handle);
    {
        std::unique_lock<std::mutex> g(m_cLocks.state);
        ForgetInheritedWorker();
        m_cLocks.ended.wait(g, [this] { return !m_bRunning; });
    }
    JoinEnded();
}

void CRunInCopyInstanceNewThread_Base::JoinEnded() {
    if (!m_bJoinable) return;
    pthread_join(m_hThread, nullptr);
    m_bJoinable = false;
}

void CRunInCopyInstanceNewThread_Base::ForgetInheritedWorker() {
    if (!(m_bRunning || m_bJoinable) || m_nForkGeneration == ZR_ForkGeneration()) return;
    // The handle names a thread of the parent: joining it would read a
    // thread record this process may have given back already.
    m_bJoinable = false;
    m_bRunning = false;
    m_cJobs.clear();
}

void CRunInCopyInstanceNewThread_Base::AppendJob(std::shared_ptr<CRunInCopyInstanceNewThread_CallBack> job,
                                                 int nMaxJobs) {
    MY_ASSERT(nMaxJobs >= 2, "the queue limit of a background saver must be 2 or more");
    std::lock_guard<std::mutex> j(m_cLocks.handle);
    std::unique_lock<std::mutex> g(m_cLocks.state);
    ForgetInheritedWorker();
    // The first job may be running: only the waiting ones are dropped.
    if (static_cast<int>(m_cJobs.size()) >= nMaxJobs) m_cJobs.resize(1);
    m_cJobs.push_back(std::move(job));
    if (m_bRunning) return;
    // A thread that ended has left m_bRunning false and touches nothing any
    // more: join it before its handle is replaced.
    g.unlock();
    JoinEnded();
    g.lock();
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, ThreadStackWithAltStack(300000));
    SetNormalStartScheduling(&attr);
    m_bRunning = true;
    m_nForkGeneration = ZR_ForkGeneration();
    int rc;
    {
        // The saver starts with the asynchronous signals blocked.
        CThreadStartSignalMask mask;
        rc = pthread_create(&m_hThread, &attr, &ThreadMain, this);
    }
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread: run the queue here rather than lose the save.
        ZR_PERSIST_TRACE("background saver: no thread could be started (error %d); saving on the caller's thread", rc);
        g.unlock();
        Run();
        return;
    }
    m_bJoinable = true;
}

void* CRunInCopyInstanceNewThread_Base::ThreadMain(void* self) {
    CThreadAltStack altStack;
    pthread_setname_np(pthread_self(), "BgCopySaver");
    static_cast<CRunInCopyInstanceNewThread_Base*>(self)->Run();
    return nullptr;
}

void CRunInCopyInstanceNewThread_Base::Run() {
    std::unique_lock<std::mutex> g(m_cLocks.state);
    while (!m_cJobs.empty()) {
        std::shared_ptr<CRunInCopyInstanceNewThread_CallBack> job = m_cJobs.front();
        g.unlock();
        int result = 0;
        try {
            result = job->RunCallBack();
        } catch (const CMy_Assert_Exception&) {
            result = 0;  // the report is written; the job failed
        } catch (...) {
            // Anything else goes on to whoever runs the queue (the caller of
            // a save when no thread could be started), with the failed job
            // dropped and the saver no longer marked running, so that the
            // next save runs instead of queueing for good.
            job.reset();
            g.lock();
            m_nLastResult = 0;
            m_cJobs.pop_front();
            EndRun();
            throw;
        }
        job.reset();
        g.lock();
        m_nLastResult = result;
        m_cJobs.pop_front();
    }
    EndRun();
}

void CRunInCopyInstanceNewThread_Base::EndRun() {
    m_bRunning = false;
    m_cLocks.ended.notify_all();
}
