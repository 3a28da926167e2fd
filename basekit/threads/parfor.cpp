/*
 * Turns a thread request into a worker count and runs parallel loops by handing batches of
 * positions to worker threads. Process_OOE puts a loop in the manager's list, wakes workers and
 * waits on the loop's signal. Each worker repeats fetch, call and commit: fetching claims a loop
 * slot and marks positions as fetched under the manager and group locks, the calls run with
 * neither lock held, and the commit gives the slot back and records progress. The worker that
 * finds a finished or stopped loop with no occupied slot removes it from the list and signals the
 * caller.
 */
#include "basekit/threads/parfor.h"

#include <atomic>
#include <mutex>

#include "basekit/hooks/systemhooks.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "basekit/threads/cpuinsdetect.h"
#include "platform/win/handle.h"
#include "platform/win/textconv.h"

// ---- the thread-count rule ----

namespace {

std::once_flag g_cpuOnce;
std::atomic<int> g_nLogical{0};
std::atomic<int> g_nLogicalOverride{0};

std::once_flag g_hostOnce;
std::atomic<int> g_bHost{0};

// 1 when name (a program file name, with or without ".exe") is the
// remote-call host's.
int IsHostName(const CString& name) {
    // Works on a copy so the suffix can be cut: "Vireo.exe" has 9 characters and is resized to 5.
    // A name that is just ".exe" fails the length test and stays whole.
    std::u16string n(name.GetString(), static_cast<size_t>(name.GetLength()));
    if (n.size() > 4 && WStrICmp(n.c_str() + n.size() - 4, u".exe") == 0) n.resize(n.size() - 4);
    return WStrICmp(n.c_str(), u"Vireo") == 0 || WStrICmp(n.c_str(), u"Vireo_x64") == 0 ? 1 : 0;
}

int LogicalProcessors() {
    // A positive override wins before the machine is asked; at 0 the count detected once is used.
    const int o = g_nLogicalOverride.load();
    if (o > 0) return o;
    std::call_once(g_cpuOnce, [] {
        int p = 0, c = 0, l = 0;
        CCPUInsDetect().GetCPUNumCountInformation(p, c, l);
        g_nLogical = l;
    });
    return g_nLogical.load();
}

int BeInsideHost() {
    std::call_once(g_hostOnce, [] { g_bHost = IsHostName(ZR_ProgramFileName()); });
    return g_bHost.load();
}

}  // namespace

int CThreadManage_OOE::Parfor_GetThread(int first, int last, double threads) {
    const int cores = LogicalProcessors();
    MY_ASSERT(cores >= 1);
    double x = threads;
    // With 8 logical processors, 0 gives 8, -1 gives 7 and 0.5 gives 4. A request of -10 gives -2
    // here and is raised to 1 below.
    if (x <= 0) x = cores + x;
    else if (x < 1) x = x * cores;
    // In 64 bits: last - first overflows int for the widest ranges.
    const double span = static_cast<double>(static_cast<long long>(last) - first);
    // Compares with last - first, not with the index count, so a fractional request just above it
    // rounds up: for 0 to 2, both 2.5 and 8 become 3. A reversed range gives 0 or less here, which
    // the next line raises to 1.
    if (x > span) x = span + 1;
    if (x < 1) x = 1;
    if (BeInsideHost()) x = 1;
    return static_cast<int>(x);
}

int CThreadManage_OOE::BeInsideRemoteCallHost() { return BeInsideHost(); }

void CThreadManage_OOE::Parfor_SetLogicalProcessorCountForTest(int n) { g_nLogicalOverride = n > 0 ? n : 0; }

void CThreadManage_OOE::Parfor_SetProgramNameForTest(const WCHAR* name) {
    BeInsideHost();  // the cached value exists before it is replaced
    g_bHost = IsHostName(name ? CString(name) : ZR_ProgramFileName());
}

// ---- C_OOE_Group ----

int C_OOE_Group::FetchWork(CMyArray<tWork>& works, int n) {
    MY_ASSERT(n >= 1);
    int taken = 0;
    const int positions = m_arrFunState.GetSize();
    // Starts at the hint, below which nothing is ready, and leaves it alone; commits move it.
    for (int p = m_nNextIndex; p < positions && taken < n; ++p) {
        tFunState& s = m_arrFunState[p];
        if (s.nState != 0) continue;
        MY_ASSERT(s.nFun < m_arrFun.GetSize());
        tWork w;
        w.nFun = s.nFun;
        w.nPos = p;
        works.Add(w);
        s.nState = 2;
        ++taken;
    }
    // Halted or fetched positions also count as unfinished, so a worker that got nothing learns
    // that work may still come back.
    return m_nFinishCount != positions ? 1 : 0;
}

void C_OOE_Group::Call(tWork& work) { m_arrFun[work.nFun]->Run(m_nFirst + work.nPos, work.cCtrl); }

void C_OOE_Group::Call(int fun, int index, C_OOE_Ctrl& ctrl) { m_arrFun[fun]->Run(index, ctrl); }

void C_OOE_Group::CommitWork(CMyArray<tWork>& works, int& bFinish) {
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    // Positions halted by earlier commits become ready before this batch is recorded, so those
    // that halt in this batch stay halted until a later commit or an idle worker's fetch.
    Invoke_Halted();
    const int positions = m_arrFunState.GetSize();
    for (int i = 0; i < works.GetSize(); ++i) {
        tWork& r = works[i];
        // The stop flag stays set, so later commits report it too. The rest of the batch is still
        // recorded.
        if (r.cCtrl.m_bStop == 1) m_bFinish = 1;
        tFunState& s = m_arrFunState[r.nPos];
        MY_ASSERT(s.nState == 2);
        if (r.cCtrl.m_nDelay != 0) {
            s.nState = 1;
            m_arrHalted.Add(r.nPos);
            if (m_nNextIndex > r.nPos) m_nNextIndex = r.nPos;
            continue;
        }
        MY_ASSERT(r.nFun == s.nFun);
        // Functions run in order for a position: with two, the first commit makes it ready again
        // with nFun 1, and the second raises nFun to 2 and marks it done.
        ++s.nFun;
        if (s.nFun >= m_arrFun.GetSize()) {
            s.nState = 3;
            ++m_nFinishCount;
            // If position 1 finishes while 0 is still fetched, the hint stays 0. When 0 finishes
            // it becomes 1, and the loop below carries it past 1 to 2.
            if (m_nNextIndex >= r.nPos) m_nNextIndex = r.nPos + 1;
        } else {
            s.nState = 0;
            if (m_nNextIndex > r.nPos) m_nNextIndex = r.nPos;
        }
    }
    while (m_nNextIndex < positions && m_arrFunState[m_nNextIndex].nState == 3) ++m_nNextIndex;
    if (m_nFinishCount == positions) m_bFinish = 1;
    bFinish = m_bFinish;
}

void C_OOE_Group::Invoke_Halted() {
    for (int i = 0; i < m_arrHalted.GetSize(); ++i) {
        tFunState& s = m_arrFunState[m_arrHalted[i]];
        MY_ASSERT(s.nState == 1);
        s.nState = 0;
    }
    m_arrHalted.SetArraySize(0);
}

void C_OOE_Group::AddFun2List_Iterate(CMyArray<CSmartPointer<C_OOE_FunBase>>& list, int index) {
    MY_ASSERT(list.GetSize() == 0);
    MY_ASSERT(index == 0);
}

// ---- CThreadManage_OOE ----

int CThreadManage_OOE::s_nNextItemID = 0;

CThreadManage_OOE::CThreadManage_OOE() { Init(1, 0, 300000); }

// The workers must end here, while the override they run and the lists and lock they use still
// exist.
CThreadManage_OOE::~CThreadManage_OOE() { ReleaseSubClass_CQueueTask_MutiTask_Thread(); }

CThreadManage_OOE& CThreadManage_OOE::GetShareThread() {
    static CThreadManage_OOE manager;
    return manager;
}

void CThreadManage_OOE::Process_OOE(int nThreads, C_OOE_Param& param) {
    // A loop without a slot could never be served: the caller would wait for ever.
    MY_ASSERT(nThreads >= 1, "Process_OOE needs at least one thread");
    MY_ASSERT(param.m_nFetchCount >= 1);
    tItem item;
    item.pLoopParam = &param;
    item.arrThreadID.SetArraySize(nThreads);
    item.arrThreadID.Fill(0);
    // This copy shares the semaphore with the list's entry, which will be gone by the time the
    // wait ends.
    CSignal signal = item.cSignal;
    bool nested = false;
    int wake = 0;
    m_cLock.Lock();
    item.nID = s_nNextItemID++;
    try {
        const int me = static_cast<int>(GetCurrentThreadId());
        if (m_arrWorkerThreadID.Find(me) >= 0) {
            nested = true;
            ++m_nNestCount;
            // Fetching walks the list from its end, so index 1 puts a nested loop ahead of the
            // oldest loop but behind any others already listed.
            m_arrItem.InsertData(item, m_arrItem.GetSize() < 1 ? m_arrItem.GetSize() : 1);
        } else {
            m_arrItem.Add(item);
        }
        // Each nested call blocks the worker that made it, so one extra worker is counted per
        // nesting: 4 threads with one nested call need 5 workers.
        wake = nThreads + m_nNestCount;
        while (GetTaskCount() < wake) AddNewTask(0, 300000);
        // The wake-ups stay under the manager lock: the worker list may not be
        // read while another Process_OOE grows it.
        for (int w = 0; w < wake; ++w) AddNewDelayProcess(w, 0, 0, nullptr);
    } catch (...) {
        // A worker the system would not start (the report), or no memory for
        // the list: the loop never ran, and no worker has taken a slot of it
        // (they all wait for this lock). It leaves the list, whose entry
        // would point at parameters its caller is about to destroy, and the
        // lock is let go, so later loops run; the caller gets the report.
        for (int i = 0; i < m_arrItem.GetSize(); ++i) {
            if (m_arrItem[i].nID == item.nID) {
                m_arrItem.RemoveData(i, 1);
                break;
            }
        }
        if (nested) --m_nNestCount;
        m_cLock.Unlock();
        throw;
    }
    m_cLock.Unlock();
    // Waits without the manager lock, which workers need to fetch and commit.
    signal.Wait(-1);
    if (nested) {
        m_cLock.Lock();
        --m_nNestCount;
        m_cLock.Unlock();
    }
}

int CThreadManage_OOE::EndItemIfIdle(int nItemIndex) {
    tItem& item = m_arrItem[nItemIndex];
    for (int i = 0; i < item.arrThreadID.GetSize(); ++i)
        if (item.arrThreadID[i] != 0) return 0;
    // The signal is copied because removal ends the entry that item refers to. Signalling comes
    // last: the woken caller may destroy the loop's parameters at once.
    CSignal signal = item.cSignal;
    m_arrItem.RemoveData(nItemIndex, 1);
    signal.Create(1);
    return 1;
}

int CThreadManage_OOE::FetchWork(tWorker& worker, int bInvokeHalted) {
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    worker.arrWork.SetArraySize(0);
    int result = 0;
    // Going downwards makes removal at k harmless, since the entries that shift down were already
    // visited.
    for (int k = m_arrItem.GetSize() - 1; k >= 0; --k) {
        tItem& item = m_arrItem[k];
        MY_ASSERT(item.pLoopParam != nullptr);
        const int state = item.pLoopParam->m_nState.load(std::memory_order_relaxed);
        // A paused loop still yields 1, so workers keep polling and resuming it needs no new
        // wake-up.
        if (state == 1) {
            result = 1;
            continue;
        }
        if (state == 2) {
            // A loop stopped from outside ends once no worker is inside it;
            // the workers inside end it at their commit.
            if (EndItemIfIdle(k) == 0) result = 1;
            continue;
        }
        // A loop has as many slots as threads were requested, which caps the workers inside it.
        int slot = item.arrThreadID.Find(0);
        if (slot < 0) {
            result = 1;
            continue;
        }
        C_OOE_Group& group = item.pLoopParam->m_cGroup;
        CAutoLock<CMyCriticalSection> gg(&group.GetLock());
        if (bInvokeHalted == 1) group.Invoke_Halted();
        if (group.FetchWork(worker.arrWork, item.pLoopParam->m_nFetchCount) == 1) result = 1;
        if (worker.arrWork.GetSize() == 0) continue;
        worker.nID = item.nID;
        worker.pLoopParam = item.pLoopParam;
        worker.nThreadSlot = slot;
        // An occupied slot keeps EndItemIfIdle from ending the loop, so pLoopParam stays valid
        // while the batch runs without locks.
        item.arrThreadID[slot] = static_cast<int>(GetCurrentThreadId());
        for (int i = 0; i < worker.arrWork.GetSize(); ++i) {
            C_OOE_Ctrl& c = worker.arrWork[i].cCtrl;
            c.m_nThread = slot;
            c.m_nDelay = 0;
            c.m_bStop = 0;
        }
        return 1;
    }
    return result;
}

void CThreadManage_OOE::CommitWork(tWorker& worker) {
    CAutoLock<CMyCriticalSection> g(&m_cLock);
    int k = -1;
    // Looks the loop up by id because its index may have shifted while the functions ran.
    for (int i = 0; i < m_arrItem.GetSize(); ++i)
        if (m_arrItem[i].nID == worker.nID) k = i;
    MY_ASSERT(k >= 0);
    tItem& item = m_arrItem[k];
    MY_ASSERT(item.arrThreadID[worker.nThreadSlot] == static_cast<int>(GetCurrentThreadId()));
    // Freed before the idle check below, which would otherwise count this worker as still inside.
    item.arrThreadID[worker.nThreadSlot] = 0;
    int bFinish = 0;
    item.pLoopParam->m_cGroup.CommitWork(worker.arrWork, bFinish);
    if (bFinish == 1 || item.pLoopParam->m_nState.load(std::memory_order_relaxed) == 2) EndItemIfIdle(k);
}

void CThreadManage_OOE::OnProcessQueueTask_Thread(int, int, void*) {
    const int me = static_cast<int>(GetCurrentThreadId());
    m_cLock.Lock();
    // While its id is listed here, a Process_OOE called from this thread counts as nested.
    m_arrWorkerThreadID.InsertDataInSortArray(me);
    m_cLock.Unlock();
    tWorker worker;
    for (;;) {
        // The batch is empty at the start or after an idle fetch. After a commit it still holds
        // the old records, so that fetch prefers ready positions over halted ones.
        const int bInvokeHalted = worker.arrWork.GetSize() == 0 ? 1 : 0;
        if (FetchWork(worker, bInvokeHalted) != 1) break;
        if (worker.arrWork.GetSize() == 0) {
            Sleep(1);
            continue;
        }
        C_OOE_Group& group = worker.pLoopParam->m_cGroup;
        for (int i = 0; i < worker.arrWork.GetSize(); ++i) group.Call(worker.arrWork[i]);
        CommitWork(worker);
    }
    m_cLock.Lock();
    const int at = m_arrWorkerThreadID.Find(me);
    if (at >= 0) m_arrWorkerThreadID.RemoveData(at, 1);
    m_cLock.Unlock();
    // Checked after unlocking, so a failed assertion does not leave the manager lock held.
    MY_ASSERT(at >= 0);
}
