#include "basekit/threads/parjobpool.h"

#include <unistd.h>

#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/handle.h"

namespace {
// The exclusion table: thread ids of every pool worker, ascending.
CMyCriticalSection& ExcludeLock() {
    static CMyCriticalSection lock;
    return lock;
}
CMyArray<int>& ExcludeTable() {
    static CMyArray<int> table;
    return table;
}
}  // namespace

CParForMutiThreadProcess::CParForMutiThreadProcess() { m_bConstructed = 1; }

CParForMutiThreadProcess::~CParForMutiThreadProcess() {
    CMyArray<int> ids;
    for (int s = 0; s < m_nWorkerCount; ++s) ids.Add(GetThreadIDOfTaskSlot(s));
    ReleaseSubClass_CQueueTask_MutiTask_Thread();
    // Ids of ended workers leave the table: the kernel may give them to new threads.
    CAutoLock<CMyCriticalSection> g(&ExcludeLock());
    CMyArray<int>& t = ExcludeTable();
    for (int i = 0; i < ids.GetSize(); ++i) {
        const int at = t.Find(ids[i]);
        if (at >= 0) t.RemoveData(at, 1);
    }
}

CParForMutiThreadProcess* CParForMutiThreadProcess::GetObjectW() {
    ExcludeLock();  // constructed first, so destroyed after the pool
    ExcludeTable();
    static CParForMutiThreadProcess pool;
    pool.init();
    return &pool;
}

void CParForMutiThreadProcess::init() {
    while (m_bConstructed != 1) Sleep(1);
}

int CParForMutiThreadProcess::WorkerCountFor(int nProcessors, int nReserve) {
    const int n = nProcessors - nReserve;
    return n < 1 ? 1 : n;
}

int CParForMutiThreadProcess::BeParForPoolThread(int nThreadID) {
    CAutoLock<CMyCriticalSection> g(&ExcludeLock());
    CMyArray<int>& t = ExcludeTable();
    const int at = t.FindTargetValLocationInSortArrayFast(nThreadID);
    return at >= 0 && t[at] == nThreadID ? 1 : 0;
}

void CParForMutiThreadProcess::SetThreadRunCount(int nReserve, int nPriority) {
    CAutoLock<CMyCriticalSection> g(&m_hStartLock);
    if (m_nWorkerCount != -1) {
        MY_ASSERT(nPriority == m_nPriority);
        MY_ASSERT(nReserve == m_nReserve);
        return;
    }
    const int processors =
        m_nProcessorsForTest > 0 ? m_nProcessorsForTest : static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN));
    MY_ASSERT(processors >= 1);
    const int count = WorkerCountFor(processors, nReserve);
    m_nReserve = nReserve;
    m_nPriority = nPriority;
    Init(count, nPriority, 300000);
    {
        CAutoLock<CMyCriticalSection> gx(&ExcludeLock());
        for (int s = 0; s < count; ++s) {
            int id = 0;
            // The id exists once the worker's thread has started.
            while ((id = GetThreadIDOfTaskSlot(s)) == 0) Sleep(1);
            ExcludeTable().InsertDataInSortArray(id);
        }
    }
    CAutoLock<CMyCriticalSection> gj(&m_hJobLock);
    m_nWorkerCount = count;
    // Jobs appended before the start get their pass now.
    if (!m_cJobs.empty()) {
        for (int s = 0; s < count && s < static_cast<int>(m_cJobs.size()); ++s) {
            AddNewDelayProcess(s, 0, 0, nullptr);
            ++m_nPendingPass;
        }
    }
}

void CParForMutiThreadProcess::AppendJob(CParForJobBase* pJob) {
    CAutoLock<CMyCriticalSection> g(&m_hJobLock);
    m_cJobs.push_back(pJob);
    if (m_nWorkerCount < 1) return;
    for (int s = 0; s < m_nWorkerCount; ++s) {
        if (GetCurRunDelayProcess(s, nullptr) == 0) {
            MY_ASSERT(AddNewDelayProcess(s, 0, 0, nullptr) != 0);
            ++m_nPendingPass;
            return;
        }
    }
    // Every worker looks busy. When none of them is inside a pass (they are
    // only finishing their last one, which has already found the list empty),
    // nobody would take this job: queue a pass behind the current one.
    if (m_nPendingPass == 0) {
        MY_ASSERT(AddNewDelayProcess(0, 0, 0, nullptr) != 0);
        ++m_nPendingPass;
    }
}

void CParForMutiThreadProcess::OnProcessQueueTask_Thread(int, int, void*) {
    for (;;) {
        CParForJobBase* job;
        {
            CAutoLock<CMyCriticalSection> g(&m_hJobLock);
            if (m_cJobs.empty()) {
                --m_nPendingPass;
                return;
            }
            job = m_cJobs.front();
            m_cJobs.pop_front();
        }
        job->ProcessJob();
        job->FinishJob();
    }
}
