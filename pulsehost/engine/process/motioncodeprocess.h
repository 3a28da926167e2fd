// CMotionCodeProcess: the engine object of one controller.
//
// Owns the controller's N instruction threads, the 80,960 global registers,
// the interpolation section table and the data FIFOs, and through its bases
// the axis generator and the device maps. Every handler reaches the rest of
// the controller through ICMotionCodeProcess; operations marked "server" stay
// abstract here and are implemented by the server class, which derives from
// CMotionCodeProcessShell.
//
// Construction binds the fibers on fiber-bind thread 0, which must exist and
// hold no other fiber but its own loop's in slot 0: threads are fibers 1..N,
// the axis generator N+1. Every control operation that takes a thread index
// requires 0 <= thread < N (assertion report otherwise); callers check
// indexes that come from a client first. ReleaseClass_CMotionCodeProcess must
// run before destruction; it ends the workers and the fibers.
#pragma once

#include <atomic>
#include <functional>
#include <memory>

#include "mathpack/spaceconvertor.h"
#include "basekit/containers/myarray.h"
#include "basekit/containers/myfifo.h"
#include "basekit/containers/mystringw.h"
#include "basekit/containers/sparsearray.h"
#include "basekit/locks/mycriticalsection.h"
#include "pulsehost/engine/axis/motionaxisrunthread.h"
#include "pulsehost/engine/process/engineclock.h"
#include "pulsehost/engine/process/icmotioncodeprocess.h"
#include "pulsehost/engine/process/motioncodeprocessinsprocthread.h"
#include "pulsehost/engine/maps/basetimeticktask.h"
#include "pulsehost/engine/maps/devicemaps.h"
#include "protocol/registers.h"

// The global registers of a controller.
class ICMotionInsThreadEvent {
public:
    virtual double ReadGlobalControlerRegVal(int nID) = 0;
    virtual void WriteGlobalControlerRegVal(int nID, double fValue) = 0;

protected:
    ~ICMotionInsThreadEvent() = default;
};

class CMotionInsThreadEvent : public ICMotionInsThreadEvent {
public:
    CMotionInsThreadEvent();
    virtual ~CMotionInsThreadEvent() = default;
    // Register nID (unsigned compare with 80,960; outside raises the report).
    // No lock: the fiber's handlers and the server's register messages reach
    // them directly; each value is a relaxed atomic.
    double ReadGlobalControlerRegVal(int nID) override;
    void WriteGlobalControlerRegVal(int nID, double fValue) override;

private:
    std::unique_ptr<std::atomic<double>[]> m_pRegs;
};

// ICMotionCodeProcess with its GetCurAxisPos renamed, so that the axis
// generator's own GetCurAxisPos (the same signature) stays the generator's.
class ICMotionCodeProcessBase : public ICMotionCodeProcess {
public:
    double GetCurAxisPos(int nAxis) final { return GetProcessAxisPos(nAxis); }
    virtual double GetProcessAxisPos(int nAxis) = 0;

protected:
    ~ICMotionCodeProcessBase() = default;
};

class CMotionCodeProcess : public CBaseTimeTickTask,
                           public CMotionAxisRunThread,
                           public CAxisPositionSenderMap,
                           public CInIOReceiverMap,
                           public COutIOSenderMap,
                           public CMotionInsThreadEvent,
                           public ICMotionCodeProcessBase,
                           public CGeneralDataSender,
                           public CGeneralDataReciever,
                           public CVovoziVuzodovMathPack_SpaceConvertor,
                           public CCheckRegCanDeviceExist {
public:
    explicit CMotionCodeProcess(int nFlag);
    // Requires ReleaseClass_CMotionCodeProcess to have run.
    virtual ~CMotionCodeProcess();
    CMotionCodeProcess(const CMotionCodeProcess&) = delete;  // owns fibers and threads
    CMotionCodeProcess& operator=(const CMotionCodeProcess&) = delete;

    // A thread's memory or a worker's thread the system refuses ends what
    // was made and started, and the refusal goes on (std::bad_alloc,
    // std::system_error).
    void Init(int nFlag);
    // While an object of this class lives on a thread, the processes that
    // thread constructs bind no fibers: their owner calls BeginFibers once
    // the fiber slots are free (a rebuilt server is built while its
    // predecessor still runs the slots it will take).
    class CDeferFibers {
    public:
        CDeferFibers();
        ~CDeferFibers();
        CDeferFibers(const CDeferFibers&) = delete;
        CDeferFibers& operator=(const CDeferFibers&) = delete;
    };
    // Binds the controller threads' fibers (slots 1..N) and the axis
    // generator's to fiber thread 0; the constructor does it unless deferred.
    // Once only. A fiber the system refuses (its stack or its memory: the
    // base kit raises the report, or std::bad_alloc) ends the fibers begun
    // before it, waiting for them on fiber thread 0 (which runs again, even
    // when its caller had paused it), and the refusal goes on: the process
    // then has no fiber, and a later EndAllFibers finds none to end.
    void BeginFibers();
    // 1 once every fiber is begun, until they are ended: a process whose
    // fibers were refused has none for the cycle to run.
    int BeFibersRunning() const { return m_bFibersBegun.load() && !m_bFibersEnded.load() ? 1 : 0; }
    // Called before each fiber BeginFibers begins, with its slot (tests
    // refuse the fiber there); null ends it.
    static void SetFiberStartHookForTest(void (*hook)(int nSlot));

    // ---- control operations (server threads) ----
    int AppendMotionCode(int nThread, CMotionCodeStruct* pIns) override;
    void RunProcess(int nThread);
    // Run flag 0; with bWait, returns once the thread is outside any instruction.
    void StopProcess(int nThread, int bWait);
    // Back-jump window n (records kept behind the read pointer), then a FIFO
    // pre-allocation of n + 20 slots. Returns 1; 0 when n is above the
    // configured bound (nothing changes; the refusal is traced).
    int SetBackJmpInsSize(int nThread, unsigned nWindow);
    // Prepares a spare FIFO buffer of n slots when the FIFO is smaller.
    // Returns 1; 0 when n is above the configured bound (traced, nothing changes).
    int PreAllocateInsFifoSize(int nThread, unsigned nSlots);
    void ClearInsBuffer(int nThread, const WCHAR* pName);
    void Internal_ClearInsBuffer(int nThread, const WCHAR* pName) override;
    // The interpolation part of a clear (groups 0..63): refused while the line moves.
    void ClearThreadInterpolation(int nThread, const WCHAR* pName);
    void SetThreadInsAppendToShadowFifoMode(int nThread, int bOn);
    int GetRemainInsCount(int nThread) override;
    void WriteLocalRegVal(int nThread, int nID, double fValue);
    double ReadLocalRegVal(int nThread, int nID);
    int BeInsFinish(int nThread) override;
    void GetInsRange(int nThread, int nBefore, int nAfter, CMyFifo<CMotionCodeStruct*>& records,
                     CMyFifo<CAppendInsGetDta>& positions);
    // The range copied out (see CMotionCodeProcessInsProcThread::CopyInsRange).
    void CopyInsRange(int nThread, int nBefore, int nAfter, CInsRangeCopy& copy);
    int GetAxisInterpolationRunThread(int bCheckPaused, int nAxis, int bLock);
    // Every mapped axis (hardware first, then the axes bound to registers with
    // CAN id and channel -1) with its position, running interpolation group
    // (-1 none), moving and paused flags and owner thread. nCount on entry
    // must be at least the logical axis count; on return the number listed.
    void GetAllMapAxisInfo(CMyArray<int>& axes, CMyArray<int>& canIDs, CMyArray<int>& channels,
                           CMyArray<double>& positions, CMyArray<int>& interpolationThreads, CMyArray<int>& moving,
                           CMyArray<int>& paused, CMyArray<int>& ownerThreads, int& nCount);
    void ReleaseClass_CMotionCodeProcess();
    void EndAllFibers();
    // The thread object (tests, the server's shadow swap).
    CMotionCodeProcessInsProcThread* GetThread(int nThread);
    int GetThreadCount() const { return m_cThreads.GetSize(); }

    // Replaces the clock and system facts (a test harness; before the fibers run).
    void SetEngineClock(CEngineClock* pClock);
    CEngineClock* GetEngineClock() { return m_pClock; }

    // Builds the text of error code nCode 0..46 from the running record and
    // hands it to the error sink; the first three arguments are not used.
    void ProcessDumpErrorMsg(int, __int64, CMotionCodeStruct*, int nCode);

    // ---- ICMotionCodeProcess ----
    void OnInsExecuteBegin(int, __int64, CMotionCodeStruct*) override {}
    void OnInsCopyToThread(int, int, CMotionCodeStruct*) override {}
    double GetProcessAxisPos(int nAxis) override { return GetServerAxisCurPos(nAxis); }
    void OnInsExecuteEnd(int, __int64, CMotionCodeStruct*, int) override {}
    void OnInsAppend(int, __int64, CMotionCodeStruct*) override {}
    void ReportErrorMsg(const WCHAR* pText, int nCode, int nThread, int nExtra) override;
    void ReportErrorCode(EControlerError eCode) override;
    __int64 GetTaskData() override { return CBaseTimeTickTask::GetTaskData(); }
    int OnOutIOStatus(ULONGLONG nOutIoID, int nValue) override { return COutIOSenderMap::OnOutIOStatus(nOutIoID, nValue); }
    CMyCriticalSection* GetInterpolationStatusLock() override { return &m_hInterpolationStatusLock; }
    void SetInterpolationSectionRun(int nThread, int bRun, CInterpolationProperty* pProperty) override;
    int beInterpolationSectionRun(int nThread, CInterpolationProperty*& pProperty, int bLock) override;
    uint64_t GetRunningInterpolationSections(CInterpolationProperty* pProperties[64], int bLock) override;
    int beRunnerInterpolationSectionRun(int nThread) override;
    int BeAxisFree(int nAxis, int bPausedCountsFree, int bLock) override;
    int WriteControlRegWithThread(int nThread, int nID, double fValue, const WCHAR* pName, int nCallerThread) override;
    int GetCurInterpolationRunAxis(int nThread, int*& pAxes, int& nCount) override;
    void ClearCurInterpolationStatus(int nThread) override;
    void ClearLastSeamLessConnectStatus(int nThread) override;
    int beCurInterpolationPhysicRun(int nThread) override;
    CMotionCodeProcessInsProcThread* GetOtherThreadObject(int nThread) override { return GetThread(nThread); }
    void CheckInsFiberSetExitNextFiber(int nStatus) override;
    CMyFifo<double>* GetFifoObject(int nID) override;
    void SetCheckDisconnectCanID(int nCanID) override { CCheckRegCanDeviceExist::SetCheckDisconnectCanID(nCanID); }
    // Created on first use, seeded 5489; each entry serves one thread.
    ArcInterSpaceFrom3PointStackData* GetPlanningWorkspace(int n) override;

    // ---- the space convertor of the controller ----
    // One outline parameter record for the whole program, built on first use;
    // the controller keeps no outline slots of its own.
    OutLineParameterStruct* GetOutLineSlotParameter(int iOutLineSlot) override;
    // The controller keeps no data slots: an empty record.
    emxArray_real_T* GetVectorsDataSlot(int iDataSlot) override;
    // The initial values of conversion slot i (0..7; the container's check outside).
    CMyArray<double>& GetSpaceCoordinatesInitValues(int iConversionSlot) { return m_cSpaceInitValues[iConversionSlot]; }

private:
    void CheckThread(int nThread) const;
    // Init's wiring of the threads made and the start of their workers.
    void BuildThreads(int nFlag);

    CMyArray<CMotionCodeProcessInsProcThread*> m_cThreads;  // owned
    struct SectionEntry {
        int bRun = 0;
        CInterpolationProperty* pProperty = nullptr;
    };
    SectionEntry m_cSections[64];
    // Bit h set while m_cSections[h].bRun is not 0; written with it, under
    // m_hInterpolationStatusLock (read without it by a caller that passes
    // bLock 0, as the entries are).
    std::atomic<uint64_t> m_nRunningSections{0};
    void SetSectionRunFlag(int nThread, int bRun);
    CSparseArray<CMyFifo<double>> m_cDataFifos;
    CMyCriticalSection m_hDataFifoLock;
    CMyCriticalSection m_hInterpolationStatusLock;
    CMyArray<CMyArray<double>> m_cSpaceInitValues{kConversionSlotCount};  // SET_SPACECOORDINATES_INIT_VAL
    int m_bReleased = 0;
    std::atomic<int> m_bFibersBegun{0};  // read by the cycle (BeFibersRunning)
    // The controller threads whose fibers are begun (the first ones), and
    // the axis generator's.
    int m_nThreadFibersBegun = 0;
    int m_bAxisFiberBegun = 0;
    std::atomic<int> m_bFibersEnded{0};  // read by the fibers while they end
    std::atomic<int> m_nFiberExitCount{0};
    CEngineClock m_cDefaultClock;
    CEngineClock* m_pClock = &m_cDefaultClock;
    enum { kPlanningWorkspaces = 129 };
    std::unique_ptr<struct PlanningState> m_pPlanningStates[kPlanningWorkspaces];
    std::unique_ptr<ArcInterSpaceFrom3PointStackData> m_pWorkspaces[kPlanningWorkspaces];
};

// The slots of the instruction builder base that PulseHost fills.
class CMotionCodeProcessFunPackSlots {
public:
    virtual int AppendMotionCode(int nThread, CMotionCodeStruct* pIns) = 0;
    virtual int GetOrgThreadID(int nThread) = 0;
    virtual int OnAppendMotionCode(int nThread, CMotionCodeStruct* pIns) = 0;

protected:
    ~CMotionCodeProcessFunPackSlots() = default;
};

// The base of the server classes: the builder slots and the process.
class CMotionCodeProcessShell : public CMotionCodeProcessFunPackSlots, public CMotionCodeProcess {
public:
    explicit CMotionCodeProcessShell(int nFlag) : CMotionCodeProcess(nFlag) {}
    int AppendMotionCode(int nThread, CMotionCodeStruct* pIns) override {
        return CMotionCodeProcess::AppendMotionCode(nThread, pIns);
    }
    // Not supported in PulseHost: raises the assertion report.
    int GetOrgThreadID(int nThread) override;
};
