// The controller process; see motioncodeprocess.h.
#include "planning/core/planningstate.h"
#include "pulsehost/engine/process/motioncodeprocess.h"

#include "basekit/system/tracelog.h"
#include "basekit/system/tracewait.h"
#include "basekit/hooks/vcdumpmessage.h"
#include "basekit/threads/autolock.h"
#include "platform/win/wprintf.h"
#include "pulsehost/engine/process/engineconfig.h"
#include "protocol/registers.h"

// ---- global registers ----

CMotionInsThreadEvent::CMotionInsThreadEvent() : m_pRegs(new std::atomic<double>[kGlobalRegCount]) {
    for (int i = 0; i < kGlobalRegCount; ++i) m_pRegs[i].store(0.0, std::memory_order_relaxed);
}

double CMotionInsThreadEvent::ReadGlobalControlerRegVal(int nID) {
    MY_ASSERT(static_cast<unsigned>(nID) < kGlobalRegCount, AFormat("global register %d outside 0..%d", nID, kGlobalRegCount - 1).c_str());
    return m_pRegs[nID].load(std::memory_order_relaxed);
}

void CMotionInsThreadEvent::WriteGlobalControlerRegVal(int nID, double fValue) {
    MY_ASSERT(static_cast<unsigned>(nID) < kGlobalRegCount, AFormat("global register %d outside 0..%d", nID, kGlobalRegCount - 1).c_str());
    m_pRegs[nID].store(fValue, std::memory_order_relaxed);
}

// ---- construction and release ----

namespace {
// CDeferFibers objects alive on this thread.
thread_local int t_nDeferFibers = 0;
// The fiber thread the controller's fibers run on.
constexpr int kFiberBindThread = 0;
std::atomic<void (*)(int)> g_pFiberStartHook{nullptr};  // see SetFiberStartHookForTest
}  // namespace

CMotionCodeProcess::CMotionCodeProcess(int nFlag) { Init(nFlag); }

ArcInterSpaceFrom3PointStackData* CMotionCodeProcess::GetPlanningWorkspace(int n) {
    MY_ASSERT(n >= 0 && n < kPlanningWorkspaces, AFormat("planning workspace %d outside 0..128", n).c_str());
    if (!m_pWorkspaces[n]) {
        m_pPlanningStates[n] = std::make_unique<PlanningState>();
        PlanningStateInitialize(m_pPlanningStates[n].get());
        m_pWorkspaces[n] = std::make_unique<ArcInterSpaceFrom3PointStackData>();
        m_pWorkspaces[n]->pd = m_pPlanningStates[n].get();
    }
    return m_pWorkspaces[n].get();
}

OutLineParameterStruct* CMotionCodeProcess::GetOutLineSlotParameter(int) {
    static OutLineParameterStruct parameter;  // built once, on first use, by whichever thread comes first
    return &parameter;
}

emxArray_real_T* CMotionCodeProcess::GetVectorsDataSlot(int) {
    static CSlotArray empty;
    return &empty;
}

CMotionCodeProcess::~CMotionCodeProcess() {
    // A missing release leaves fibers that still reach this object: a crash.
    MY_ASSERT_IN_DESTRUCTOR(m_bReleased == 1, "CMotionCodeProcess destroyed without ReleaseClass_CMotionCodeProcess");
    // The records a copy section's stores pushed out of a target's history
    // wait with the section's thread, and may give a property back to the
    // target's pool: all are freed before any thread goes.
    for (int i = 0; i < m_cThreads.GetSize(); ++i) m_cThreads[i]->DropCopyClones();
    for (int i = 0; i < m_cThreads.GetSize(); ++i) delete m_cThreads[i];
}

void CMotionCodeProcess::Init(int nFlag) {
    const int n = GetEngineConfig().nThreadCount;
    m_cThreads.SetArraySize(0);
    try {
        for (int i = 0; i < n; ++i) {
            auto thread = std::make_unique<CMotionCodeProcessInsProcThread>();
            m_cThreads.Add(thread.get());
            thread.release();
        }
        BuildThreads(nFlag);
        if (t_nDeferFibers == 0) BeginFibers();
    } catch (...) {
        // The threads' memory, a worker's thread or a fiber was refused (the
        // base kit's assertion reports too): no fiber is left (a refused
        // BeginFibers ends those it began), so ending the workers started
        // lets the threads go before the refusal goes on.
        for (int i = 0; i < m_cThreads.GetSize(); ++i) {
            m_cThreads[i]->EndInterpolationWorkers();
            delete m_cThreads[i];
        }
        m_cThreads.SetArraySize(0);
        throw;
    }
}

void CMotionCodeProcess::BuildThreads(int nFlag) {
    const int n = m_cThreads.GetSize();
    m_bReleased = 0;
    m_nFiberExitCount = 0;
    for (int i = 0; i < n; ++i)
        m_cThreads[i]->BindProcess(this, this, this, this, this, this, m_pClock, i);
    BindControlerProcess(this, this, this, this);
    CAxisPositionSenderMap::SetMotionCodeProcess(this);
    CAxisPositionSenderMap::SetAxisRunThread(this);
    CInIOReceiverMap::SetMotionCodeProcess(this);
    COutIOSenderMap::SetMotionCodeProcess(this);
    CGeneralDataSender::SetMotionCodeProcess(this);
    CGeneralDataReciever::SetMotionCodeProcess(this);
    CCheckRegCanDeviceExist::SetMotionCodeProcess(this);
    for (SectionEntry& e : m_cSections) e = SectionEntry();
    m_nRunningSections.store(0, std::memory_order_relaxed);

    MY_ASSERT(nFlag == 0, AFormat("CMotionCodeProcess::Init(%d): the flag must be 0", nFlag).c_str());
    MY_ASSERT(CBaseBindFiber::BeFiberBindThreadExist(0), "CMotionCodeProcess needs fiber-bind thread 0");
    for (int i = 0; i < n && i < 64; ++i) m_cThreads[i]->StartInterpolationWorkers();
}

CMotionCodeProcess::CDeferFibers::CDeferFibers() { ++t_nDeferFibers; }
CMotionCodeProcess::CDeferFibers::~CDeferFibers() { --t_nDeferFibers; }

void CMotionCodeProcess::SetFiberStartHookForTest(void (*hook)(int)) { g_pFiberStartHook.store(hook); }

void CMotionCodeProcess::BeginFibers() {
    MY_ASSERT(!m_bFibersBegun.load(), "the controller's fibers are begun once");
    m_bFibersBegun = 1;
    const auto beforeFiber = [](int nSlot) {
        if (void (*hook)(int) = g_pFiberStartHook.load()) hook(nSlot);
    };
    try {
        for (int i = 0; i < m_cThreads.GetSize(); ++i) {
            auto* t = static_cast<CMotionInsPocMainThread*>(m_cThreads[i]);
            beforeFiber(i + 1);
            t->BeginFiber(kFiberBindThread, 2, 500000, nullptr, i + 1);
            ++m_nThreadFibersBegun;
            MY_ASSERT(t->GetCurRunningFiberIndex() == i + 1,
                      AFormat("controller thread %d got fiber %d", i, t->GetCurRunningFiberIndex()).c_str());
        }
        beforeFiber(m_cThreads.GetSize() + 1);
        CMotionAxisRunThread::BeginFiber(kFiberBindThread, 2, 300000, nullptr, -1);
        m_bAxisFiberBegun = 1;
    } catch (...) {
        // Part of a chain would run into slots that hold no fiber: the
        // fibers begun go before the refusal reaches the caller.
        EndAllFibers();
        throw;
    }
}

void CMotionCodeProcess::SetEngineClock(CEngineClock* pClock) {
    m_pClock = pClock ? pClock : &m_cDefaultClock;
    for (int i = 0; i < m_cThreads.GetSize(); ++i)
        m_cThreads[i]->BindProcess(this, this, this, this, this, this, m_pClock, i);
}

void CMotionCodeProcess::ReleaseClass_CMotionCodeProcess() {
    MY_ASSERT(m_bReleased == 0, "ReleaseClass_CMotionCodeProcess runs once");
    ReleaseAllControlerResource();
    for (int i = 0; i < m_cThreads.GetSize(); ++i)
        if (i < 64) m_cThreads[i]->EndInterpolationWorkers();
    EndAllFibers();
    m_bReleased = 1;
}

void CMotionCodeProcess::EndAllFibers() {
    if (m_bFibersEnded) return;
    m_bFibersEnded = 1;
    // Only the fibers begun: after a refusal part way, the first threads'.
    const int threads = m_nThreadFibersBegun;
    const int axis = m_bAxisFiberBegun;
    if (threads == 0 && !axis) return;
    CBaseBindFiber::PauseFiberBindThread(kFiberBindThread);
    for (int i = 0; i < threads; ++i) static_cast<CMotionInsPocMainThread*>(m_cThreads[i])->EndFiber(1, 0);
    if (axis) CMotionAxisRunThread::EndFiber(1, 0);
    CBaseBindFiber::ResumeFiberBindThread(kFiberBindThread, -1);
    for (int i = 0; i < threads; ++i) static_cast<CMotionInsPocMainThread*>(m_cThreads[i])->WaitForFiberExist(1);
    if (axis) CMotionAxisRunThread::WaitForFiberExist(1);
}

void CMotionCodeProcess::CheckInsFiberSetExitNextFiber(int nStatus) {
    // While the process ends every fiber, the scheduler may end them in any
    // order, so several can find their successor gone: that is no fault.
    if (nStatus != 2 || m_bFibersEnded) return;
    // Outside the end, one fiber of the chain may find its successor gone
    // already (the last to end); a second means the chain was broken.
    MY_ASSERT(m_nFiberExitCount.fetch_add(1) == 0, "two controller fibers found their successor gone");
}

// ---- control operations ----

void CMotionCodeProcess::CheckThread(int nThread) const {
    MY_ASSERT(nThread >= 0 && nThread < m_cThreads.GetSize(),
              AFormat("controller thread %d outside 0..%d", nThread, m_cThreads.GetSize() - 1).c_str());
}

CMotionCodeProcessInsProcThread* CMotionCodeProcess::GetThread(int nThread) {
    CheckThread(nThread);
    return m_cThreads[nThread];
}

int CMotionCodeProcess::AppendMotionCode(int nThread, CMotionCodeStruct* pIns) {
    CheckThread(nThread);
    return m_cThreads[nThread]->AppendMotionCode(pIns) ? 1 : 0;
}

void CMotionCodeProcess::RunProcess(int nThread) {
    CheckThread(nThread);
    m_cThreads[nThread]->SetRunFlag(1);
}

void CMotionCodeProcess::StopProcess(int nThread, int bWait) {
    CheckThread(nThread);
    CMotionCodeProcessInsProcThread* t = m_cThreads[nThread];
    t->SetRunFlag(0);
    if (!bWait) return;
    CMyCriticalSection& exec = t->GetExecutionLock();
    exec.Lock();
    while (t->GetBusyFlag()) {
        exec.Unlock();
        My_Sleep(1);
        exec.Lock();
    }
    exec.Unlock();
}

int CMotionCodeProcess::SetBackJmpInsSize(int nThread, unsigned nWindow) {
    CheckThread(nThread);
    const unsigned bound = GetEngineConfig().nMaxInsFifoSlots;
    if (nWindow > bound) {
        TraceLog2File(__FUNCTION__, __LINE__, AFormat("SetBackJmpInsSize(%d, %u) refused: the window is limited to %u records", nThread,
                              nWindow, bound)
                          .c_str());
        return 0;
    }
    m_cThreads[nThread]->SetBackJmpInsSize(static_cast<int>(nWindow));
    return PreAllocateInsFifoSize(nThread, nWindow + 20);
}

int CMotionCodeProcess::PreAllocateInsFifoSize(int nThread, unsigned nSlots) {
    CheckThread(nThread);
    const unsigned bound = GetEngineConfig().nMaxInsFifoSlots + 20;
    if (nSlots > bound) {
        TraceLog2File(__FUNCTION__, __LINE__, AFormat("PreAllocateInsFifoSize(%d, %u) refused: at most %u slots", nThread, nSlots, bound).c_str());
        return 0;
    }
    m_cThreads[nThread]->PreAllocateInsFifoSize(nSlots);
    return 1;
}

void CMotionCodeProcess::ClearInsBuffer(int nThread, const WCHAR* pName) {
    CheckThread(nThread);
    m_cThreads[nThread]->ClearInsBuffer(1);
    ClearThreadInterpolation(nThread, pName ? pName : u"ClearInsBuffer");
}

void CMotionCodeProcess::Internal_ClearInsBuffer(int nThread, const WCHAR* pName) {
    CheckThread(nThread);
    m_cThreads[nThread]->ClearInsBuffer(0);
    ClearThreadInterpolation(nThread, pName ? pName : u"CLEAR_THREAD_INS");
}

void CMotionCodeProcess::ClearThreadInterpolation(int nThread, const WCHAR* pName) {
    if (nThread >= 64) return;
    // The axis generator steps the group's runner under its generation lock;
    // a clear from a server thread checks and resets the runner under it too.
    // The section entry is cleared afterwards, under the status lock alone:
    // handlers take these two locks in either order on MainLoopThread, so a
    // server thread never holds both.
    LockAxisRun();
    // A line still moving cannot be dropped: its axes would stop without a ramp.
    const int moving = beRunnerInterpolationSectionRun(nThread) && beCurInterpolationPhysicRun(nThread);
    if (!moving) ClearInterpolationData(nThread);
    UnlockAxisRun();
    if (moving) {
        ReportErrorMsg(WFormat(u"线程执行 %s 的清除第 %d 条线程指令的时候发生错误， 检测到当前线程正在执行插补运动，且运动还没有停止，"
                               u"在插补运动没有停止之前先执行 TILL_AXIS_PAUSE 暂停插补轴，或者调用 TILLSTOP "
                               u"等带插补运动停止，再调用 %s 清除指令",
                               pName, nThread, pName)
                           .c_str(),
                       -1, -1, 0);
        return;
    }
    CAutoLock<CMyCriticalSection> guard(&m_hInterpolationStatusLock);
    SetSectionRunFlag(nThread, 0);
}

void CMotionCodeProcess::SetThreadInsAppendToShadowFifoMode(int nThread, int bOn) {
    CheckThread(nThread);
    m_cThreads[nThread]->SetThreadInsAppendToShadowFifoMode(bOn);
}

int CMotionCodeProcess::GetRemainInsCount(int nThread) {
    CheckThread(nThread);
    return m_cThreads[nThread]->GetRemainInsCount();
}

void CMotionCodeProcess::WriteLocalRegVal(int nThread, int nID, double fValue) {
    CheckThread(nThread);
    m_cThreads[nThread]->WriteLocalRegVal(nID, fValue);
}

double CMotionCodeProcess::ReadLocalRegVal(int nThread, int nID) {
    CheckThread(nThread);
    return m_cThreads[nThread]->ReadLocalRegVal(nID);
}

int CMotionCodeProcess::BeInsFinish(int nThread) {
    CheckThread(nThread);
    return m_cThreads[nThread]->BeInsFinish();
}

void CMotionCodeProcess::GetInsRange(int nThread, int nBefore, int nAfter, CMyFifo<CMotionCodeStruct*>& records,
                                     CMyFifo<CAppendInsGetDta>& positions) {
    CheckThread(nThread);
    m_cThreads[nThread]->GetInsRange(nBefore, nAfter, records, positions);
}

void CMotionCodeProcess::CopyInsRange(int nThread, int nBefore, int nAfter, CInsRangeCopy& copy) {
    CheckThread(nThread);
    m_cThreads[nThread]->CopyInsRange(nBefore, nAfter, copy);
}

// ---- registers ----

int CMotionCodeProcess::WriteControlRegWithThread(int nThread, int nID, double fValue, const WCHAR* pName,
                                                  int nCallerThread) {
    if (nThread == -1) {
        if (static_cast<unsigned>(nID) < kGlobalRegCount) {
            WriteGlobalControlerRegVal(nID, fValue);
            return 0;
        }
        ReportErrorMsg(WFormat(u"执行 %s 指令的时候, 指定写入寄存器的ID超过了全局寄存器允许范围, 局部寄存器的ID在 [%d - %d] 之间",
                               pName, 0, kGlobalRegCount - 1)
                           .c_str(),
                       -1, -1, 0);
        return 1;
    }
    if (nThread == -2) {
        WriteControlersShareRegVal(nID, fValue);
        return 0;
    }
    MY_ASSERT(nThread >= 0, AFormat("register selector %d below -2", nThread).c_str());
    if (static_cast<unsigned>(nID) >= kLocalRegCount) {
        ReportErrorMsg(WFormat(u"执行 %s 指令的时候, 指定写入寄存器的ID超过了局部寄存器允许范围, 局部寄存器的ID在 [%d - %d] 之间",
                               pName, 0, kLocalRegCount - 1)
                           .c_str(),
                       -1, -1, 0);
        return 1;
    }
    if (nThread >= m_cThreads.GetSize()) {
        ReportErrorMsg(WFormat(u"线程 %d 执行 %s 指令的时候, 指定的读取的目标寄存器的指定线程ID范围不正确, 要求   0 <= "
                               u"nCheckThreadID < %d , 当前的值为 %d ",
                               nCallerThread, pName, m_cThreads.GetSize(), nThread)
                           .c_str(),
                       -1, nCallerThread, 0);
        return 1;
    }
    m_cThreads[nThread]->WriteLocalRegVal(nID, fValue);
    return 0;
}

// ---- errors ----

void CMotionCodeProcess::ReportErrorMsg(const WCHAR* pText, int nCode, int nThread, int nExtra) {
    const CMyStringW copy(pText);
    OnControlerError(nThread, -1, nullptr, copy.GetBuffer() ? copy.GetBuffer() : u"", nCode, nExtra);
}

void CMotionCodeProcess::ReportErrorCode(EControlerError eCode) {
    ProcessDumpErrorMsg(0, 0, nullptr, static_cast<int>(eCode));
}

// ---- interpolation sections ----

void CMotionCodeProcess::SetInterpolationSectionRun(int nThread, int bRun, CInterpolationProperty* pProperty) {
    MY_ASSERT(nThread >= 0 && nThread < 64, AFormat("interpolation group %d outside 0..63", nThread).c_str());
    CAutoLock<CMyCriticalSection> guard(&m_hInterpolationStatusLock);
    SetSectionRunFlag(nThread, bRun);
    m_cSections[nThread].pProperty = pProperty;
}

void CMotionCodeProcess::SetSectionRunFlag(int nThread, int bRun) {
    m_cSections[nThread].bRun = bRun;
    const uint64_t bit = uint64_t{1} << nThread;
    const uint64_t was = m_nRunningSections.load(std::memory_order_relaxed);
    m_nRunningSections.store(bRun ? was | bit : was & ~bit, std::memory_order_relaxed);
}

int CMotionCodeProcess::beInterpolationSectionRun(int nThread, CInterpolationProperty*& pProperty, int bLock) {
    MY_ASSERT(nThread >= 0 && nThread < 64, AFormat("interpolation group %d outside 0..63", nThread).c_str());
    if (bLock) m_hInterpolationStatusLock.Lock();
    pProperty = m_cSections[nThread].pProperty;
    const int run = m_cSections[nThread].bRun;
    if (bLock) m_hInterpolationStatusLock.Unlock();
    return run;
}

uint64_t CMotionCodeProcess::GetRunningInterpolationSections(CInterpolationProperty* pProperties[64], int bLock) {
    if (bLock) m_hInterpolationStatusLock.Lock();
    const uint64_t running = m_nRunningSections.load(std::memory_order_relaxed);
    for (uint64_t rest = running; rest; rest &= rest - 1) {
        const int h = __builtin_ctzll(rest);
        pProperties[h] = m_cSections[h].pProperty;
    }
    if (bLock) m_hInterpolationStatusLock.Unlock();
    return running;
}

int CMotionCodeProcess::beRunnerInterpolationSectionRun(int nThread) {
    return CMotionAxisRunThread::beInterpolationSectionRun(nThread);
}

void CMotionCodeProcess::ClearCurInterpolationStatus(int nThread) {
    MY_ASSERT(nThread >= 0 && nThread < 64, AFormat("interpolation group %d outside 0..63", nThread).c_str());
    CAutoLock<CMyCriticalSection> guard(&m_hInterpolationStatusLock);
    SetSectionRunFlag(nThread, 0);
    ClearInterpolationData(nThread);
}

void CMotionCodeProcess::ClearLastSeamLessConnectStatus(int nThread) {
    MY_ASSERT(nThread >= 0 && nThread < 64, AFormat("interpolation group %d outside 0..63", nThread).c_str());
    if (nThread < m_cThreads.GetSize()) m_cThreads[nThread]->ClearLastSeamLessConnectStatus();
}

int CMotionCodeProcess::beCurInterpolationPhysicRun(int nThread) {
    return CMotionAxisRunThread::beCurInterpolationPhysicRun(nThread);
}

int CMotionCodeProcess::GetCurInterpolationRunAxis(int nThread, int*& pAxes, int& nCount) {
    return CMotionAxisRunThread::GetCurInterpolationRunAxis(nThread, pAxes, nCount);
}

int CMotionCodeProcess::GetAxisInterpolationRunThread(int bCheckPaused, int nAxis, int bLock) {
    if (!bCheckPaused) {
        // Only a running section counts: the groups whose section runs, read
        // in one pass (one lock hold), in ascending order.
        CInterpolationProperty* running[64];
        for (uint64_t rest = GetRunningInterpolationSections(running, bLock); rest; rest &= rest - 1) {
            const int h = __builtin_ctzll(rest);
            CInterpolationProperty* property = running[h];
            MY_ASSERT(property != nullptr, AFormat("running interpolation group %d has no property", h).c_str());
            for (int k = 0; k < property->nPointDem; ++k)
                if (property->pInterAxisIDs[k] == nAxis) return h;
        }
        return -1;
    }
    // A paused group counts while its axes still move, whether its section
    // runs or not: every group is asked.
    for (int h = 0; h < 64; ++h) {
        CInterpolationProperty* property = nullptr;
        int counts;
        if (bCheckPaused && bePauseInterpolation(h)) {
            counts = CMotionAxisRunThread::beCurInterpolationPhysicRun(h);
            beInterpolationSectionRun(h, property, bLock);
        } else {
            counts = beInterpolationSectionRun(h, property, bLock);
        }
        if (!counts) continue;
        MY_ASSERT(property != nullptr, AFormat("running interpolation group %d has no property", h).c_str());
        for (int k = 0; k < property->nPointDem; ++k)
            if (property->pInterAxisIDs[k] == nAxis) return h;
    }
    return -1;
}

void CMotionCodeProcess::GetAllMapAxisInfo(CMyArray<int>& axes, CMyArray<int>& canIDs, CMyArray<int>& channels,
                                           CMyArray<double>& positions, CMyArray<int>& interpolationThreads,
                                           CMyArray<int>& moving, CMyArray<int>& paused, CMyArray<int>& ownerThreads,
                                           int& nCount) {
    const int axisCount = GetEngineConfig().nLogicalAxisCount;
    MY_ASSERT(nCount >= axisCount, AFormat("GetAllMapAxisInfo: room for %d axes, %d needed", nCount, axisCount).c_str());
    int mapped = 0;
    GetMapAxisList(axes, canIDs, channels, mapped);
    for (int a = 0; a < axisCount; ++a) {
        if (!beAxisBindReg(a)) continue;
        axes.Add(a);
        canIDs.Add(-1);
        channels.Add(-1);
    }
    nCount = axes.GetSize();
    positions.SetArraySize(nCount);
    interpolationThreads.SetArraySize(nCount);
    moving.SetArraySize(nCount);
    paused.SetArraySize(nCount);
    ownerThreads.SetArraySize(nCount);
    for (int k = 0; k < nCount; ++k) {
        const int axis = axes[k];
        positions[k] = GetServerAxisCurPos(axis);
        interpolationThreads[k] = GetAxisInterpolationRunThread(0, axis, 1);
        // The section clock, queue, pause flag and owner change under the
        // generation lock (the generator, and instructions under
        // CAxisRunLock); the snapshot is taken on another thread (the status
        // display), so it reads them under that lock, held alone.
        LockAxisRun();
        moving[k] = beSingleAxisRunFinish(axis) ? 0 : 1;
        paused[k] = beAxisPause(axis);
        ownerThreads[k] = GetAxisOwnerThread(axis);
        UnlockAxisRun();
    }
}

int CMotionCodeProcess::BeAxisFree(int nAxis, int bPausedCountsFree, int bLock) {
    // The pause flag, the section clock and the queue change under the
    // generation lock (the generator, and instructions under CAxisRunLock),
    // and a client's BeAxisRun asks on a server thread: each is read under
    // that lock, held alone, as the group check between them takes the
    // status lock.
    LockAxisRun();
    const int paused = beAxisPause(nAxis);
    UnlockAxisRun();
    if (paused && !bPausedCountsFree) return 0;
    if (GetAxisInterpolationRunThread(bPausedCountsFree, nAxis, bLock) != -1) return 0;
    LockAxisRun();
    const int finished = beSingleAxisRunFinish(nAxis);
    UnlockAxisRun();
    return finished;
}

// ---- data FIFOs ----

CMyFifo<double>* CMotionCodeProcess::GetFifoObject(int nID) {
    CAutoLock<CMyCriticalSection> guard(&m_hDataFifoLock);
    CMyFifo<double>* fifo = m_cDataFifos.GetData(&nID, sizeof(nID));
    if (!fifo) fifo = m_cDataFifos.ExpandNewData(&nID, sizeof(nID));
    return fifo;
}

int CMotionCodeProcessShell::GetOrgThreadID(int nThread) {
    MY_ASSERT(false, AFormat("GetOrgThreadID(%d) is not supported in PulseHost", nThread).c_str());
    return -1;
}
